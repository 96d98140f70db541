#pragma once

#include <cstdint>
#include <string>

namespace quibbet {

// Scans text to the end with both the scanner and the slow reference and
// returns the first place where they disagree (step, error message or
// remaining text), or an empty string when they agree throughout. Bit k of
// askPattern says whether the player's loop test (hasMarker) is asked before
// step k, so that both orders of calls get exercised.
std::string firstDifference(const std::string& text, std::uint32_t askPattern);

// The text with CR, LF and bytes outside printable ASCII written as escapes.
std::string escaped(const std::string& text);

}  // namespace quibbet
