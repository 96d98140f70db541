// asciicast v1 (one JSON object whose "stdout" holds [delay, data] pairs), v2
// (a header line, then [time, code, data] lines with times since the start)
// and v3 (a header with "term", then [interval, code, data] lines, "#"
// comment lines).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Readers.h"
#include "TextCodec.h"

namespace quibbet::importing {
namespace {

const QString kHeaderExpected = QStringLiteral(
    "an asciicast header, a JSON object such as {\"version\": 2, \"width\": 80, \"height\": 24}");
const QString kEventExpected = QStringLiteral("an event [time, code, data]");

// A number, or a string that is a plain decimal number ("80", "1.5"), as some
// writers give the header's numbers and players read them. Nothing else in
// a string counts: no sign, blanks, exponent or other digits.
std::optional<double> numberOf(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    std::string plain;
    plain.reserve(std::size_t(text.size()));
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool digitsAround = i > 0 && i + 1 < text.size() && plain.back() != '.';
        if (c == '.' && !point && digitsAround) {
            point = true;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
        plain += char(c);
    }
    if (plain.empty()) return std::nullopt;
    double number = 0;
    const std::from_chars_result read =
        std::from_chars(plain.data(), plain.data() + plain.size(), number);
    if (read.ec != std::errc() || read.ptr != plain.data() + plain.size()) return std::nullopt;
    return number;
}

bool isSize(const QJsonValue& value) {
    const std::optional<double> number = numberOf(value);
    return number && *number == std::floor(*number) && *number >= 1 && *number <= kLargestTerminal;
}

// Both ends are allowed, and NaN fails the comparisons.
bool isTime(double seconds) { return seconds >= 0 && seconds <= kLongestTimeSeconds; }

// UTF-8 of a string from JSON, whose escapes may give half a surrogate pair:
// that half becomes U+FFFD, as a byte that is no UTF-8 does on the terminal,
// where toUtf8() alone would make it a "?".
QByteArray utf8Of(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text.toUtf8();
}

// Output lines [time, "o", "data"] are most of a recording, and decoding each
// into a JSON document costs more than all the rest of the import. The
// common ones are read here directly; a line with anything this does not
// know (an exponent, a surrogate pair, a control character, other spacing
// than JSON's) returns false and goes to QJsonDocument, so both give the same.
class OutputLine {
public:
    // Keeps pointers into `line`, which must outlive this object and stay unchanged.
    explicit OutputLine(const QByteArray& line)
        : at_(line.constData()), end_(line.constData() + line.size()) {}

    // Reads [1.5, "o", "hi\n"] as 1.5 and the three bytes h, i and a line feed. On false, `time`
    // and `data` may already be overwritten and must not be used. The code is matched with
    // exactly(), as blanks inside the quotes would make it another code.
    bool parse(double& time, QByteArray& data) {
        if (!take('[') || !number(time) || !take(',') || !take('"') || !exactly("o\"") ||
            !take(',') || !take('"') || !string(data) || !take(']')) {
            return false;
        }
        // The line still has its newline, which counts as a blank; anything else after the bracket
        // makes this fail.
        skipBlanks();
        return at_ == end_;
    }

private:
    void skipBlanks() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) {
            ++at_;
        }
    }

    // The next character after blanks is `c`.
    bool take(char c) {
        skipBlanks();
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    // The next characters are `text`, blanks and all.
    bool exactly(const char* text) {
        for (; *text != 0; ++text, ++at_) {
            if (at_ == end_ || *at_ != *text) return false;
        }
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A number as 0 or 12.5: no sign, no exponent, at most 15 digits before
    // the point, so that it reads as the same double everywhere.
    bool number(double& value) {
        skipBlanks();
        const char* const begin = at_;
        // JSON allows no digit after a leading zero. For 01 this stops at the 1, the comma
        // expected next is not found, and the line goes to QJsonDocument.
        if (at_ < end_ && *at_ == '0') {
            ++at_;
        } else {
            while (at_ < end_ && isDigit(*at_)) ++at_;
            // No digit at all, as with a minus sign, ends here too.
            if (at_ == begin || at_ - begin > 15) return false;
        }
        if (at_ < end_ && *at_ == '.') {
            // `fraction` is the first place after the point, so "1." is caught as having no
            // digits.
            const char* const fraction = ++at_;
            while (at_ < end_ && isDigit(*at_)) ++at_;
            if (at_ == fraction || at_ - fraction > 30) return false;
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) return false;
        // from_chars does not depend on the locale, so the point is a point everywhere. It must
        // use up exactly the characters checked above.
        const std::from_chars_result read = std::from_chars(begin, at_, value);
        return read.ec == std::errc() && read.ptr == at_;
    }

    // The second test finds the last two code points of each plane: 0x1FFFE & 0xFFFE is 0xFFFE.
    static bool isNoncharacter(std::uint32_t code) {
        return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The rest of a string after its opening quote, as UTF-8.
    bool string(QByteArray& out) {
        const char* const begin = at_;
        // Plain text is copied in runs; escapes take at most as many bytes
        // as they decode to.
        out = QByteArray(end_ - begin, Qt::Uninitialized);
        char* put = out.data();
        while (at_ < end_) {
            // Where char is signed, bytes from 0x80 up would be negative and look like control
            // characters below.
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                ++at_;
                out.truncate(put - out.constData());
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const int length = utf8Length();
                if (length == 0) return false;
                put = std::copy_n(at_, length, put);
                at_ += length;
                continue;
            }
            if (c != '\\') {
                *put++ = char(c);
                ++at_;
                continue;
            }
            // A backslash at the very end has nothing to escape.
            if (end_ - at_ < 2) return false;
            const char escape = at_[1];
            at_ += 2;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    *put++ = escape;
                    break;
                case 'b':
                    *put++ = '\b';
                    break;
                case 'f':
                    *put++ = '\f';
                    break;
                case 'n':
                    *put++ = '\n';
                    break;
                case 'r':
                    *put++ = '\r';
                    break;
                case 't':
                    *put++ = '\t';
                    break;
                case 'u': {
                    // Checked before the loop, which reads four characters without looking at the
                    // end.
                    if (end_ - at_ < 4) return false;
                    std::uint32_t code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hexDigit(at_[i]);
                        if (digit < 0) return false;
                        code = code * 16 + std::uint32_t(digit);
                    }
                    at_ += 4;
                    // Surrogates, paired or not, and noncharacters are left
                    // to QJsonDocument.
                    if ((code >= 0xD800 && code <= 0xDFFF) || isNoncharacter(code)) return false;
                    // Four hex digits reach at most U+FFFF, so three bytes are enough: U+00E9
                    // becomes C3 A9 and U+20AC becomes E2 82 AC.
                    if (code < 0x80) {
                        *put++ = char(code);
                    } else if (code < 0x800) {
                        *put++ = char(0xC0 | (code >> 6));
                        *put++ = char(0x80 | (code & 0x3F));
                    } else {
                        *put++ = char(0xE0 | (code >> 12));
                        *put++ = char(0x80 | ((code >> 6) & 0x3F));
                        *put++ = char(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default:
                    return false;
            }
        }
        // The line ended before the closing quote.
        return false;
    }

    // The length of the well-formed UTF-8 sequence at `at_` of a character
    // that is no surrogate and no noncharacter, or 0.
    int utf8Length() const {
        // The caller makes sure that there is a byte at `at_`; the ones after it are checked
        // against the end by `continues`.
        const auto* const s = reinterpret_cast<const unsigned char*>(at_);
        const qsizetype left = end_ - at_;
        const auto continues = [&](int i) { return i < left && (s[i] & 0xC0) == 0x80; };
        std::uint32_t code = 0;
        int length = 0;
        if (s[0] >= 0xC2 && s[0] <= 0xDF) {
            length = 2;
            code = s[0] & 0x1F;
        } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
            length = 3;
            code = s[0] & 0x0F;
        } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
            length = 4;
            code = s[0] & 0x07;
        } else {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        for (int i = 1; i < length; ++i) {
            if (!continues(i)) return 0;
            code = code << 6 | (s[i] & 0x3F);
        }
        // Indexed by length, this is the smallest code that needs so many bytes. E0 80 80 decodes
        // to 0, below 0x800, and is refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF) return 0;
        if (code >= 0xD800 && code <= 0xDFFF) return 0;
        if (isNoncharacter(code)) return 0;
        return length;
    }

    const char* at_;
    const char* end_;
};

// "COLUMNSxROWS", as a resize event gives the new size.
bool parseResize(const QString& data, int& columns, int& rows) {
    // At most four digits each, so toInt() cannot overflow. "0x24" matches the pattern but fails
    // the range test, with both outputs already set.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(data);
    if (!match.hasMatch()) return false;
    columns = match.captured(1).toInt();
    rows = match.captured(2).toInt();
    return columns >= 1 && rows >= 1 && columns <= kLargestTerminal && rows <= kLargestTerminal;
}

// The length of the UTF-8 sequence at `s`, of which `left` bytes are there:
// 1 to 4; 0 for bytes that are no UTF-8; -1 for a sequence well-formed until
// the bytes run out, as a cut leaves it.
int utf8SequenceAt(const unsigned char* s, qsizetype left) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    int length = 0;
    // The second byte's range excludes overlong forms, surrogates and code
    // points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (i == left) return -1;
        if (i == 1 ? s[1] < low || s[1] > high : (s[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Where `text` stops being well-formed UTF-8, or -1 where it is.
qsizetype invalidUtf8At(QByteArrayView text) {
    const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size;) {
        const int length = utf8SequenceAt(s + at, size - at);
        if (length <= 0) return at;
        at += length;
    }
    return -1;
}

// Whether `text` is the beginning of a JSON value and no more, what the end
// of a file leaves of a value it cut: every byte could be followed by the
// rest of one. Whole values and wrong ones are not.
bool isCutJson(QByteArrayView text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    const auto blank = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    // The arrays and objects begun and not ended, as '[' and '{'.
    std::vector<char> open;
    enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, Nothing };
    Want want = Want::Value;
    const auto valueDone = [&] { want = open.empty() ? Want::Nothing : Want::CommaOrClose; };
    const auto close = [&](unsigned char c) {
        if (open.empty() || (c == ']') != (open.back() == '[')) return false;
        open.pop_back();
        valueDone();
        return true;
    };
    bool began = false;
    for (;;) {
        while (at < end && blank(*at)) ++at;
        if (at == end) return began && want != Want::Nothing;
        const unsigned char c = *at;
        began = true;
        switch (want) {
            case Want::Nothing:
                return false;
            case Want::Colon:
                if (c != ':') return false;
                ++at;
                want = Want::Value;
                continue;
            case Want::CommaOrClose:
                if (c == ',') {
                    ++at;
                    want = open.back() == '[' ? Want::Value : Want::Key;
                } else if (close(c)) {
                    ++at;
                } else {
                    return false;
                }
                continue;
            case Want::ValueOrClose:
            case Want::KeyOrClose:
                if ((c == ']' && want == Want::ValueOrClose) ||
                    (c == '}' && want == Want::KeyOrClose)) {
                    close(c);
                    ++at;
                    continue;
                }
                break;
            case Want::Value:
            case Want::Key:
                break;
        }
        const bool key = want == Want::Key || want == Want::KeyOrClose;
        if (c == '"') {
            for (++at;;) {
                if (at == end) return true;
                if (*at == '"') break;
                if (*at < 0x20) return false;
                if (*at == '\\') {
                    if (++at == end) return true;
                    if (*at == 'u') {
                        for (int i = 0; i < 4; ++i) {
                            if (++at == end) return true;
                            if (!std::isxdigit(*at)) return false;
                        }
                    } else if (!std::strchr("\"\\/bfnrt", *at) || *at == 0) {
                        return false;
                    }
                    ++at;
                    continue;
                }
                const int length = utf8SequenceAt(at, end - at);
                if (length < 0) return true;
                if (length == 0) return false;
                at += length;
            }
            ++at;
            if (key) {
                want = Want::Colon;
            } else {
                valueDone();
            }
            continue;
        }
        if (key) return false;
        if (c == '[' || c == '{') {
            open.push_back(char(c));
            ++at;
            want = c == '[' ? Want::ValueOrClose : Want::KeyOrClose;
            continue;
        }
        if (c == '-' || digit(c)) {
            // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, any beginning
            // of which a cut may leave.
            if (c == '-' && ++at == end) return true;
            if (!digit(*at)) return false;
            if (*at++ == '0') {
                if (at < end && digit(*at)) return false;
            } else {
                while (at < end && digit(*at)) ++at;
            }
            if (at < end && *at == '.') {
                if (++at == end) return true;
                if (!digit(*at)) return false;
                while (at < end && digit(*at)) ++at;
            }
            if (at < end && (*at == 'e' || *at == 'E')) {
                if (++at < end && (*at == '+' || *at == '-')) ++at;
                if (at == end) return true;
                if (!digit(*at)) return false;
                while (at < end && digit(*at)) ++at;
            }
            valueDone();
            continue;
        }
        for (const char* literal : {"true", "false", "null"}) {
            if (c != literal[0]) continue;
            for (const char* l = literal; *l != 0; ++l, ++at) {
                if (at == end) return true;
                if (*at != *l) return false;
            }
            valueDone();
            break;
        }
        if (c != 't' && c != 'f' && c != 'n') return false;
    }
}

class CastReader : public RecordingReader {
public:
    explicit CastReader(RecordingSource input)
        : device_(std::move(input.device)),
          lines_(*device_, kLongestEvent),
          name_(std::move(input.name)) {
        size_ = knownSize(*device_);
        QByteArray first;
        if (!readLine(first)) throw malformedLine(name_, 1, kHeaderExpected);
        if (first.startsWith(kUtf8ByteOrderMark)) {
            throw ImportError(QStringLiteral("%1:%2: error: the file starts with a UTF-8 byte "
                                             "order mark, which asciicast's JSON does not allow")
                                  .arg(shownFileName(name_))
                                  .arg(line_));
        }
        if (firstNonBlank(first) != '{') throw malformedLine(name_, line_, kHeaderExpected);
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(first, &error);
        if (error.error != QJsonParseError::NoError) {
            // v1 may spread its one object over many lines.
            readWholeFile(first, document);
        }
        const QJsonObject header = document.object();
        const std::optional<double> version = numberOf(header.value(QLatin1String("version")));
        version_ = version && *version >= 1 && *version <= 3 ? int(*version) : 0;
        if (version_ == 0 || *version != version_) {
            throw malformedLine(name_, 1, QStringLiteral("\"version\": 1, 2 or 3 in the header"));
        }
        if (version_ == 1) {
            const QJsonValue events = header.value(QLatin1String("stdout"));
            if (!events.isArray()) {
                throw malformedLine(name_, 1,
                                    QStringLiteral("the \"stdout\" events of asciicast v1"));
            }
            v1Events_ = events.toArray();
        }
        readHeader(header);
    }

    const RecordingHeader& header() const override { return header_; }
    qint64 bytesRead() const override { return bytesRead_; }
    qint64 size() const override { return size_; }
    QString name() const override { return name_; }

    bool next(RecordingEvent& event) override {
        return version_ == 1 ? nextV1(event) : nextLine(event);
    }

private:
    // The first byte of `line` that is no blank, or 0.
    static char firstNonBlank(const QByteArray& line) {
        for (const char c : line) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
                return c;
            }
        }
        return 0;
    }

    // The next line that is not blank and, from v3 on, no comment.
    bool readLine(QByteArray& line) {
        for (;;) {
            if (!lines_.next(line)) return false;
            ++line_;
            if (line.size() > kLongestEvent) {
                throw lineTooLong(name_, line_, kLongestEvent, QStringLiteral("an asciicast line"));
            }
            bytesRead_ += line.size();
            const char first = firstNonBlank(line);
            if (first == 0 || (version_ >= 3 && first == '#')) continue;
            return true;
        }
    }

    // Whether JSON that did not read, with `error`, is a value that the end
    // of the file cut short. What is nested deeper than JSON reads is not,
    // however it ends.
    static bool isCut(const QByteArray& text, const QJsonParseError& error) {
        return error.error != QJsonParseError::DeepNesting && isCutJson(text);
    }

    // The error for JSON that does not read from line `firstLine` on: bytes
    // that are no UTF-8 named as such, else what was `expected`.
    [[noreturn]] void notJson(const QByteArray& text, qint64 firstLine,
                              const QString& expected) const {
        const qsizetype bad = invalidUtf8At(text);
        if (bad < 0) {
            throw malformedLine(name_, firstLine, expected);
        }
        const qsizetype lineStart = text.lastIndexOf('\n', bad) + 1;
        throw ImportError(
            QStringLiteral("%1:%2: error: invalid UTF-8 at byte %3 of the line (0x%4): asciicast "
                           "files are UTF-8 JSON")
                .arg(shownFileName(name_))
                .arg(firstLine + text.left(lineStart).count('\n'))
                .arg(bad - lineStart + 1)
                .arg(QStringLiteral("%1")
                         .arg(uint(quint8(text[bad])), 2, 16, QLatin1Char('0'))
                         .toUpper()));
    }

    void readWholeFile(const QByteArray& first, QJsonDocument& document) {
        const qint64 firstLine = line_;
        const QByteArray all = first + lines_.rest(kLongestEvent + 1 - first.size());
        bytesRead_ += all.size() - first.size();
        if (all.size() > kLongestEvent) {
            throw ImportError(QStringLiteral("%1:%2: error: the JSON object begun on this line "
                                             "goes on past %3 MiB, the most an asciicast v1 "
                                             "file may hold")
                                  .arg(shownFileName(name_))
                                  .arg(firstLine)
                                  .arg(kLongestEvent / (1024 * 1024)));
        }
        QJsonParseError error;
        document = QJsonDocument::fromJson(all, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            if (error.error != QJsonParseError::NoError && isCut(all, error)) {
                const qsizetype breaks = all.count('\n') - (all.endsWith('\n') ? 1 : 0);
                throw ImportError(QStringLiteral("%1:%2: error: the file ends inside the JSON "
                                                 "object begun on line %3, after %4 bytes: the "
                                                 "recording was cut short")
                                      .arg(shownFileName(name_))
                                      .arg(firstLine + breaks)
                                      .arg(firstLine)
                                      .arg(bytesRead_));
            }
            if (invalidUtf8At(all) >= 0) notJson(all, firstLine, kHeaderExpected);
            const qint64 line = firstLine + all.left(error.offset).count('\n');
            throw malformedLine(name_, line, kHeaderExpected);
        }
    }

    void readHeader(const QJsonObject& header) {
        QJsonValue columns = header.value(QLatin1String("width"));
        QJsonValue rows = header.value(QLatin1String("height"));
        QString expected =
            QStringLiteral("the header's \"width\" and \"height\", whole numbers from 1 to %1");
        if (version_ >= 3) {
            const QJsonObject term = header.value(QLatin1String("term")).toObject();
            columns = term.value(QLatin1String("cols"));
            rows = term.value(QLatin1String("rows"));
            expected = QStringLiteral(
                "the header's \"term\" with \"cols\" and \"rows\", whole numbers from 1 to %1");
        }
        if (!isSize(columns) || !isSize(rows)) {
            throw malformedLine(name_, 1, expected.arg(kLargestTerminal));
        }
        header_.columns = int(*numberOf(columns));
        header_.rows = int(*numberOf(rows));
        const std::optional<double> idle = numberOf(header.value(QLatin1String("idle_time_limit")));
        if (idle && isTime(*idle) && *idle > 0) header_.idleLimitSeconds = *idle;
        const std::optional<double> duration = numberOf(header.value(QLatin1String("duration")));
        if (duration && isTime(*duration)) header_.durationUs = microseconds(*duration);
    }

    bool nextV1(RecordingEvent& event) {
        if (v1Next_ >= v1Events_.size()) return false;
        const QJsonValue item = v1Events_.at(v1Next_++);
        const QJsonArray pair = item.toArray();
        // A missing or malformed delay is read as -1, which is no time.
        const double delay = pair.isEmpty() ? -1.0 : numberOf(pair.at(0)).value_or(-1.0);
        if (pair.size() < 2 || !isTime(delay) || !pair.at(1).isString()) {
            throw ImportError(QStringLiteral("%1: error: expected \"stdout\" event %2 as "
                                             "[delay, data], a number of seconds and a string")
                                  .arg(shownFileName(name_))
                                  .arg(v1Next_));
        }
        event = RecordingEvent{};
        event.intervalUs = microseconds(delay);
        event.data = utf8Of(pair.at(1).toString());
        return true;
    }

    [[noreturn]] void badTime() const {
        throw malformedLine(name_, line_,
                            QStringLiteral("the event's time, seconds from 0 to %1, first "
                                           "in [time, code, data]")
                                .arg(kLongestTimeSeconds, 0, 'f', 0));
    }

    // The event's interval from its time as the version counts it.
    std::int64_t intervalUs(double seconds) {
        // Moves lastTimeUs_ on in v2, so it must be called exactly once for each event, whatever
        // its kind. Times of 1.5 and 2.25 s give 1,500,000 and 750,000; equal times give 0.
        // Subtracting whole microseconds keeps the sum of the intervals equal to the last time,
        // without drift.
        const std::int64_t time = microseconds(seconds);
        // v3 lines already hold intervals.
        if (version_ != 2) return time;
        // v2 counts from the start.
        if (time < lastTimeUs_) {
            throw malformedLine(name_, line_,
                                QStringLiteral("a time of %1 s or more: the events' times count "
                                               "from the start and never go back")
                                    .arg(double(lastTimeUs_) / 1e6, 0, 'f', 6));
        }
        const std::int64_t interval = time - lastTimeUs_;
        lastTimeUs_ = time;
        return interval;
    }

    bool nextLine(RecordingEvent& event) {
        QByteArray line;
        if (!readLine(line)) return false;
        double seconds = 0;
        QByteArray output;
        if (OutputLine(line).parse(seconds, output)) {
            if (!isTime(seconds)) badTime();
            event = RecordingEvent{};
            event.intervalUs = intervalUs(seconds);
            event.kind = RecordingEvent::Kind::Output;
            event.data = std::move(output);
            return true;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError) {
            // A recorder ends each line with a line break: a last line without
            // one that is the beginning of an event was cut, as a recorder
            // stopped mid-write leaves it. Players show the events before it.
            if (!line.endsWith('\n') && isCut(line, error)) {
                warn(QStringLiteral("%1:%2: warning: the file ends inside this line, after %3 "
                                    "bytes of it; the events before it are imported")
                         .arg(shownFileName(name_))
                         .arg(line_)
                         .arg(line.size()));
                return false;
            }
            notJson(line, line_, kEventExpected);
        }
        const QJsonArray fields = document.array();
        if (fields.size() != 3) throw malformedLine(name_, line_, kEventExpected);
        const std::optional<double> time = numberOf(fields.at(0));
        if (!time || !isTime(*time)) badTime();
        if (!fields.at(1).isString() || !fields.at(2).isString()) {
            throw malformedLine(name_, line_,
                                QStringLiteral("the event's code and data as strings, such as "
                                               "[1.5, \"o\", \"text\"]"));
        }
        event = RecordingEvent{};
        event.intervalUs = intervalUs(*time);
        const QString code = fields.at(1).toString();
        const QJsonValue data = fields.at(2);
        if (code == QLatin1String("o")) {
            event.kind = RecordingEvent::Kind::Output;
            event.data = utf8Of(data.toString());
        } else if (code == QLatin1String("r")) {
            event.kind = RecordingEvent::Kind::Resize;
            if (!parseResize(data.toString(), event.columns, event.rows)) {
                throw malformedLine(name_, line_,
                                    QStringLiteral("a resize to \"COLUMNSxROWS\" such as "
                                                   "\"100x40\", each from 1 to %1")
                                        .arg(kLargestTerminal));
            }
        } else if (code == QLatin1String("m")) {
            event.kind = RecordingEvent::Kind::Marker;
            event.data = utf8Of(data.toString());
        } else if (code == QLatin1String("x")) {
            event.kind = RecordingEvent::Kind::Exit;
        } else {
            event.kind = RecordingEvent::Kind::Other;
        }
        return true;
    }

    std::unique_ptr<QIODevice> device_;
    LineReader lines_;
    QString name_;
    qint64 size_ = 0;
    qint64 bytesRead_ = 0;
    // The number of the last line read, from 1, for messages.
    qint64 line_ = 0;
    int version_ = 0;
    RecordingHeader header_;
    // The time of the last v2 event, from which the next interval is counted.
    std::int64_t lastTimeUs_ = 0;
    QJsonArray v1Events_;
    qsizetype v1Next_ = 0;
};

}  // namespace

// The header has been read and checked by the time this returns; a bad one throws from here.
std::unique_ptr<RecordingReader> openCast(RecordingSource input) {
    return std::make_unique<CastReader>(std::move(input));
}

}  // namespace quibbet::importing
