#pragma once

namespace quibbet::cli {

// quibbet-cli import ...: turns a terminal recording into an animation file.
int importCommand(int argc, char* argv[]);

}  // namespace quibbet::cli
