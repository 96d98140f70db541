#pragma once

#include <string>
#include <string_view>

namespace quibbet {

// Text from outside the program (a delay marker, a file name, a field of a
// recording) as a message shows it, so that printing it on a terminal shows
// it and never makes the terminal do something: every character a terminal
// or a line of text would obey, and every byte that is not UTF-8, becomes an
// escape in plain ASCII.
//   - C0 controls, DEL and bytes that are not part of valid UTF-8: "\x1b",
//     "\x7f", "\xfe" (lowercase hexadecimal, two digits);
//   - C1 controls written as UTF-8 (U+0080..U+009F), the line and paragraph
//     separators (U+2028, U+2029) and the bidirectional controls (U+061C,
//     U+200E, U+200F, U+202A..U+202E, U+2066..U+2069): "\u009b", "\u202e".
// Everything else, the backslash included, stays as it is, so that shown text
// shown again does not change.
std::string shownText(std::string_view bytes);

}  // namespace quibbet
