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

}  // namespace quibbet::cli
