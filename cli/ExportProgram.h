#pragma once

namespace quibbet::cli {

// quibbet-cli export ...: runs the export's own program in this process's
// place, with the same arguments, standard streams and environment, so that
// its output and exit status are quibbet-cli's. It draws with QtGui and
// encodes with FFmpeg, whose loading alone would take longer than the other
// commands take to run. Returns only when it cannot be started, having said
// why.
int runExportProgram(char* argv[]);

}  // namespace quibbet::cli
