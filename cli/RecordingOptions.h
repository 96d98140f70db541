#pragma once

#include <QString>

namespace quibbet::cli {

// The values of the options that import and record share. Each throws a
// CommandLineError that names its option.
int parseMinDelay(const QString& value);      // --min-delay MS
double parseIdleLimit(const QString& value);  // --idle-limit SECONDS

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};
TerminalSize parseTerminalSize(const QString& value);  // --size COLSxROWS

}  // namespace quibbet::cli
