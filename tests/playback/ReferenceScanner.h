#pragma once

#include <string>

namespace quibbet::reference {

// One scan's outcome as the slow reference sees it. A conversion error is a
// result here rather than an exception, so that it compares like the others.
struct Result {
    enum class Kind { Frame, End, Halt, Error };

    Kind kind = Kind::End;
    std::string frame;
    long long delay = 0;
    std::string message;
};

// The scanning rule written out as plainly as possible, for checking the real
// scanner against it: positions count from 1, the consumed text is deleted
// from the front of the string at every step, and the integer rules are
// checked digit string by digit string. Deliberately slow; never use it to play.
class ReferenceScanner {
public:
    explicit ReferenceScanner(std::string text) : R_(std::move(text)) {}

    Result scan();
    const std::string& remaining() const { return R_; }

private:
    std::string R_;
};

}  // namespace quibbet::reference
