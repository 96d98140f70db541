#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quibbet {

// A delay marker whose text spells no integer. The message is exactly what
// the user sees in the error box (which adds the closing period).
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view delayText);
    const std::string& delayText() const { return delayText_; }
    // The whole message: what() ends at the first NUL byte of the delay text.
    const std::string& message() const { return message_; }

private:
    std::string delayText_;
    std::string message_;
};

struct Step {
    enum class Kind { Frame, End, Halt };

    Kind kind = Kind::End;
    // For a frame: its text (a view into the scanner's copy, valid while the
    // scanner lives) and its display time in milliseconds.
    std::string_view frame;
    std::int32_t delay = 0;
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

    // One step. Throws ConversionError for a delay that is not an integer,
    // leaving the remaining text as it was.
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

// The delay text with every character of code 32 or below removed from both ends.
std::string_view trimDelayText(std::string_view text);

}  // namespace quibbet
