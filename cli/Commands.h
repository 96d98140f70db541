#pragma once

#include <QStringList>

class QIODevice;

namespace quibbet::cli {

// Exit statuses of quibbet-cli.
inline constexpr int kPlaysToEnd = 0;
inline constexpr int kStopsEarly = 1;  // a file halts or has a bad delay
// A file cannot be read, the report cannot be written, or a wrong command line.
inline constexpr int kCannotRun = 2;

// quibbet-cli check: reads each file as Load does and reports what Play would
// do with it, as plain text or as JSON Lines on `out`. Files that cannot be
// read are reported on `err`, and the others are still checked.
int runCheck(const QStringList& files, bool json, QIODevice& out, QIODevice& err);

// The command line as the program received it, for QCommandLineParser: file
// names are bytes, so a byte that is not UTF-8 is kept as decodeFileName()
// keeps it, and such a name opens and is written by its bytes.
QStringList commandLine(int argc, char* argv[]);

}  // namespace quibbet::cli
