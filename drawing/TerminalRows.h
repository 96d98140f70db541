#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quibbet {

// One line of a frame as the terminal shows it: "&&" draws one "&", a single
// "&" underlines the character after it, tabs become spaces, and control
// characters and bytes that are not UTF-8 show as U+FFFD.
std::string renderFrameLine(std::string_view line);

// A frame's lines as the terminal shows them, `most` of them at most: split at
// CR LF and rendered each by renderFrameLine.
std::vector<std::string> terminalLines(std::string_view frame,
                                       std::size_t most = std::string_view::npos);

// Columns a line takes on a terminal once renderFrameLine has rendered it:
// escapes take none, wide characters two.
int terminalColumns(std::string_view rendered);

}  // namespace quibbet
