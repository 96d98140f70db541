#pragma once

namespace quibbet::cli {

// quibbet-cli export ...: its own command line and application object, since
// drawing frames takes a GUI application where check and play need none.
int exportCommand(int argc, char* argv[]);

}  // namespace quibbet::cli
