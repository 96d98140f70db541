#pragma once

namespace quibbet::cli {

// quibbet-cli record ...: runs a program on a terminal of its own and makes
// an animation file of what it showed.
int recordCommand(int argc, char* argv[]);

}  // namespace quibbet::cli
