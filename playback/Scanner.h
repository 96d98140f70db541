#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Error.h"

namespace quibbet {

// A delay marker whose text spells no integer: "'10 ms' is not a valid
// integer value".
class ConversionError : public Error {
public:
    ConversionError(std::string_view delayText, std::size_t marker);
    // Offset of the marker's "<" in the text the scanner was given.
    std::size_t marker() const { return marker_; }

private:
    std::size_t marker_;
};

struct Step {
    enum class Kind { Frame, End, Halt };

    Kind kind = Kind::End;
    // For a frame: its text (a view into the scanner's copy, valid while the
    // scanner lives) and its display time in milliseconds.
    std::string_view frame;
    std::int32_t delay = 0;

    // Offsets in the text the scanner was given, npos where they do not apply.
    // For a frame or a halt: the "<" of the marker.
    std::size_t marker = std::string_view::npos;
    // For a halt: where the playback stops, the ">" that comes before the
    // marker's "<", or that "<" itself when no ">" follows it.
    std::size_t stop = std::string_view::npos;
    // For the end: the first byte past the last marker that is not blank (see
    // trimDelayText), where text that is never shown begins.
    std::size_t unshown = std::string_view::npos;
};

// Reads "frame<delay>" steps off an animation text. The text is bytes; the
// scanner never decodes it. Consuming a step only moves an offset, so a whole
// animation is scanned in time linear in its length.
class Scanner {
public:
    explicit Scanner(std::string text) : text_(std::move(text)) {}
    // Frames are views into the scanner's own copy, which must stay put.
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // One step; the end once no "<" is left. Throws ConversionError for a
    // delay that is not an integer, leaving the remaining text as it was.
    Step next();

    // Whether the remaining text still holds a "<".
    bool hasMarker() const;

    std::string_view remaining() const { return std::string_view(text_).substr(pos_); }
    // Offset of the remaining text in the text the scanner was given.
    std::size_t offset() const { return pos_; }

private:
    // Finds the first "<" of the remaining text; kept until the remaining text
    // changes, so that the player's loop test and the step that follows it
    // search once.
    void locate() const;

    std::string text_;
    std::size_t pos_ = 0;
    mutable std::size_t locatedAt_ = std::string::npos;
    mutable std::size_t lt_ = std::string::npos;
};

// The integer rules of a delay text: decimal with an optional sign, or
// hexadecimal after "$", "x", "X", "0x" or "0X" (no sign, at most FFFFFFFF,
// two's complement from 80000000 up). Returns false when the text spells none.
bool parseDelay(std::string_view text, std::int32_t& value);

// The delay text with every blank (a character of code 32 or below) removed
// from both ends.
std::string_view trimDelayText(std::string_view text);

}  // namespace quibbet
