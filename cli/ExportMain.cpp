// The program behind quibbet-cli export, which runs it in its own place with
// its whole command line, "export" included.
#include <cstring>

#include "Commands.h"
#include "ErrorReport.h"
#include "ExportCommand.h"

int main(int argc, char* argv[]) {
    using namespace quibbet::cli;
    if (argc < 2 || std::strcmp(argv[1], "export") != 0) {
        reportError(standardError(), "this program runs for 'quibbet-cli export'; use that");
        return kCannotRun;
    }
    return exportCommand(argc, argv);
}
