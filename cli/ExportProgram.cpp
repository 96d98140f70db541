#include "ExportProgram.h"

#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "ErrorReport.h"

namespace quibbet::cli {
namespace {

// The folder of the running program itself, symbolic links resolved; empty
// when the system does not say.
std::string ownFolder() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) return {};
        if (std::size_t(length) < path.size()) {
            path.resize(std::size_t(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the export's program may be, best first: beside quibbet-cli (as it is
// built), where installing puts it relative to quibbet-cli (wherever the
// installed tree was moved), and where installing puts it. Never found through
// PATH or anything else a user's input could point elsewhere.
std::vector<std::string> candidates() {
    std::vector<std::string> paths;
    const std::string folder = ownFolder();
    if (!folder.empty()) {
        paths.push_back(folder + "/" QUIBBET_EXPORT_PROGRAM);
        paths.push_back(folder + "/" QUIBBET_EXPORT_FROM_BIN "/" QUIBBET_EXPORT_PROGRAM);
    }
    paths.push_back(QUIBBET_EXPORT_DIR "/" QUIBBET_EXPORT_PROGRAM);
    return paths;
}

}  // namespace

int runExportProgram(char* argv[]) {
    const std::vector<std::string> paths = candidates();
    for (const std::string& path : paths) {
        execv(path.c_str(), argv);
        // Only a program that is not there makes way for the next place.
        if (errno == ENOENT || errno == ENOTDIR) continue;
        reportError(standardError(), QByteArray("cannot run export's program ") + path.c_str() +
                                         ": " + std::strerror(errno));
        return kCannotRun;
    }
    reportError(standardError(),
                QByteArray("export is not installed: there is no ") + paths.back().c_str());
    return kCannotRun;
}

}  // namespace quibbet::cli
