#include "ReferenceScanner.h"

#include <cstddef>
#include <string>

namespace quibbet::reference {
namespace {

// Position of the first c in s, counting from 1; 0 when there is none.
std::size_t Pos(char c, const std::string& s) {
    for (std::size_t i = 1; i <= s.length(); ++i) {
        if (s[i - 1] == c) return i;
    }
    return 0;
}

// The count characters of s from position index on (fewer at the end of s).
std::string Copy(const std::string& s, std::size_t index, std::size_t count) {
    if (index > s.length()) return "";
    return s.substr(index - 1, count);
}

void Delete(std::string& s, std::size_t index, std::size_t count) {
    if (index <= s.length()) s.erase(index - 1, count);
}

bool IsBlank(char c) { return static_cast<int>(static_cast<unsigned char>(c)) <= 32; }

std::string Trim(std::string s) {
    while (s.length() > 0 && IsBlank(s[0])) Delete(s, 1, 1);
    while (s.length() > 0 && IsBlank(s[s.length() - 1])) Delete(s, s.length(), 1);
    return s;
}

bool AllOf(const std::string& s, const std::string& allowed) {
    for (std::size_t i = 1; i <= s.length(); ++i) {
        if (Pos(s[i - 1], allowed) == 0) return false;
    }
    return true;
}

void DropLeadingZeros(std::string& digits) {
    while (digits.length() > 1 && digits[0] == '0') Delete(digits, 1, 1);
}

long long HexValue(const std::string& digits) {
    const std::string table = "0123456789abcdef0123456789ABCDEF";
    long long value = 0;
    for (std::size_t i = 1; i <= digits.length(); ++i) {
        value = value * 16 + static_cast<long long>((Pos(digits[i - 1], table) - 1) % 16);
    }
    return value;
}

long long DecimalValue(const std::string& digits) {
    long long value = 0;
    for (std::size_t i = 1; i <= digits.length(); ++i) value = value * 10 + (digits[i - 1] - '0');
    return value;
}

// The whole text must spell the integer: decimal with an optional sign, or
// hexadecimal after "$", "x", "X", "0x" or "0X" with no sign, 32 bits.
bool StrToInt(const std::string& s, long long& value) {
    std::string hexDigits;
    bool hex = false;
    if (Copy(s, 1, 1) == "$" || Copy(s, 1, 1) == "x" || Copy(s, 1, 1) == "X") {
        hex = true;
        hexDigits = Copy(s, 2, s.length());
    } else if (Copy(s, 1, 2) == "0x" || Copy(s, 1, 2) == "0X") {
        hex = true;
        hexDigits = Copy(s, 3, s.length());
    }
    if (hex) {
        if (hexDigits.length() == 0 || !AllOf(hexDigits, "0123456789abcdefABCDEF")) return false;
        DropLeadingZeros(hexDigits);
        if (hexDigits.length() > 8) return false;
        value = HexValue(hexDigits);
        // From 80000000 up the bits are those of a negative number.
        if (value >= 2147483648LL) value -= 4294967296LL;
        return true;
    }

    bool negative = false;
    std::string digits = s;
    if (Copy(s, 1, 1) == "+" || Copy(s, 1, 1) == "-") {
        negative = Copy(s, 1, 1) == "-";
        digits = Copy(s, 2, s.length());
    }
    if (digits.length() == 0 || !AllOf(digits, "0123456789")) return false;
    DropLeadingZeros(digits);
    const std::string limit = negative ? "2147483648" : "2147483647";
    // Same length, so comparing the strings compares the numbers.
    if (digits.length() > limit.length()) return false;
    if (digits.length() == limit.length() && digits > limit) return false;
    value = negative ? -DecimalValue(digits) : DecimalValue(digits);
    return true;
}

}  // namespace

Result ReferenceScanner::scan() {
    Result result;

    // 1. The first "<"; none means the end.
    const std::size_t L = Pos('<', R_);
    if (L == 0) {
        result.kind = Result::Kind::End;
        return result;
    }

    // 2. The first ">" (0 if none) must come after it, or the scan halts.
    const std::size_t G = Pos('>', R_);
    if (!(G > L)) {
        result.kind = Result::Kind::Halt;
        return result;
    }

    // 3. The frame is everything before the "<".
    std::string frame = Copy(R_, 1, L - 1);

    // 4. Its leading CR LF pairs go, and nothing else.
    while (frame.length() >= 2 && frame[0] == '\r' && frame[1] == '\n') Delete(frame, 1, 2);

    // 5. The delay text lies strictly between "<" and ">", trimmed.
    const std::string delayText = Trim(Copy(R_, L + 1, G - L - 1));

    // 6. Empty is 0; otherwise it must spell an integer, and R stays as it was if not.
    long long delay = 0;
    if (delayText.length() > 0 && !StrToInt(delayText, delay)) {
        result.kind = Result::Kind::Error;
        result.message = "'" + delayText + "' is not a valid integer value";
        return result;
    }

    // 7. Everything up to and including the ">" is consumed.
    Delete(R_, 1, G);
    result.kind = Result::Kind::Frame;
    result.frame = frame;
    result.delay = delay;
    return result;
}

}  // namespace quibbet::reference
