#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quibbet {

// The base of every error the user is shown: a bad delay marker, a file that
// cannot be read or written. The message is the error box's text without its
// closing period, as UTF-8 bytes; message() keeps every byte, while what()
// ends at the first NUL byte a delay marker may hold.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace quibbet
