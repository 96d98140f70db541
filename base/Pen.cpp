/*
 * Translates between a Pen and the SGR escape sequences that set it, in both directions.
 * styledRuns() goes through a frame from one ESC to the next: readSgr() collects a sequence's
 * parameters into arrays that styledRuns() owns, applySgr() turns them into the next pen, and
 * addRun() closes the text gathered under the old one. appendSgrChange() goes the other way and
 * writes the sequence that leads from one pen to another. No state outlives a call.
 */
#include "Pen.h"

#include <cstring>

namespace quibbet {

namespace {

// Sizes the arrays in styledRuns() and bounds the writes of readSgr(), so the two must use the
// same constant.
constexpr int kMaxSgrParameters = 32;
// Eight nines: readSgr() takes another digit only while the value is at most a tenth of this, so a
// long number cannot overflow an int.
constexpr int kMaxSgrValue = 99999999;

// An empty parameter is stored as -1 and counts as 0: `;1` resets the pen, then sets bold.
int valueAt(SgrParameters parameters, int i) {
    return parameters.values[i] < 0 ? 0 : parameters.values[i];
}

bool isByte(int value) { return value >= 0 && value <= 255; }

// The colour of a 38 or 48 from its kind and the numbers after it; false
// when they are too few or out of range.
bool readColour(int kind, const int* numbers, int count, Colour& colour) {
    // The numbers come straight from the parameter array, so an empty one is still -1 here;
    // `38:5:` gives index 0.
    auto number = [&](int i) { return numbers[i] < 0 ? 0 : numbers[i]; };
    if (kind == 5 && count >= 1 && isByte(number(0))) {
        colour = Colour::indexed(std::uint8_t(number(0)));
        return true;
    }
    if (kind == 2 && count >= 3 && isByte(number(0)) && isByte(number(1)) && isByte(number(2))) {
        colour =
            Colour::rgb(std::uint8_t(number(0)), std::uint8_t(number(1)), std::uint8_t(number(2)));
        return true;
    }
    return false;
}

// `attributes` may hold several bits at once, as when 22 ends both bold and faint.
void setAttribute(Pen& pen, std::uint8_t attributes, bool on) {
    pen.attributes =
        on ? std::uint8_t(pen.attributes | attributes) : std::uint8_t(pen.attributes & ~attributes);
}

}  // namespace

void applySgr(Pen& pen, SgrParameters parameters) {
    if (parameters.count == 0) {
        pen = Pen();
        return;
    }
    // The body moves i to the last parameter a code used up, and the loop's own step then goes to
    // the next code.
    for (int i = 0; i < parameters.count; ++i) {
        const int code = valueAt(parameters, i);
        // The sub-parameters of `code` are those up to `last`.
        int last = i;
        while (last + 1 < parameters.count && parameters.colonAfter[last]) ++last;
        if (code == 38 || code == 48 || code == 58) {
            Colour colour;
            bool read = false;
            if (last > i) {
                const int kind = valueAt(parameters, i + 1);
                int numbers = last - i - 1;
                int first = i + 2;
                // 38:2:id:r:g:b names a colour space first, and 38:2:r:g:b
                // leaves it out.
                if (kind == 2 && numbers >= 4) {
                    ++first;
                    --numbers;
                }
                // A kind without numbers, as in `38:5`, passes a count of 0, which readColour()
                // tests before it reads a number.
                read = readColour(kind, parameters.values + first, numbers, colour);
                // The whole colon group is used up even when the colour is not read, so none of
                // its numbers is taken for a code.
                i = last;
            } else {
                const int kind = i + 1 < parameters.count ? valueAt(parameters, i + 1) : -1;
                // Counts the parameters after the code, the kind included: 2 for `5;n`, 4 for
                // `2;r;g;b`, 1 for an unknown kind and 0 when nothing follows. In `38;5;196;1` the
                // colour takes two, and the 1 is then read as bold.
                const int claimed = kind == 5 ? 2 : kind == 2 ? 4 : kind < 0 ? 0 : 1;
                const int available = parameters.count - 1 - i;
                // `38;2;10;20` claims 4 but has 3, so the pen keeps its colour; the step below
                // still passes over those 3.
                if (claimed <= available) {
                    read = readColour(kind, parameters.values + i + 2, claimed - 1, colour);
                }
                i += claimed < available ? claimed : available;
                // A sub-parameter after the numbers taken belongs to them.
                while (i + 1 < parameters.count && parameters.colonAfter[i]) ++i;
            }
            // 58, the underline's colour, is read only to be skipped.
            if (read && code == 38) pen.foreground = colour;
            if (read && code == 48) pen.background = colour;
            continue;
        }
        const bool hasSub = last > i;
        const int sub = hasSub ? valueAt(parameters, i + 1) : 0;
        // Moving on here drops the sub-parameters of other codes: `1:3` sets bold and not italic.
        i = last;
        // A 0 in the middle undoes what came before it in the same sequence: `1;0;3` leaves italic
        // alone.
        if (code == 0) {
            pen = Pen();
        } else if (code == 1) {
            setAttribute(pen, Pen::kBold, true);
        } else if (code == 2) {
            setAttribute(pen, Pen::kFaint, true);
        } else if (code == 3) {
            setAttribute(pen, Pen::kItalic, true);
        } else if (code == 4) {
            // 4:0 is no underline; 4:1 to 4:5 the underline's styles.
            setAttribute(pen, Pen::kUnderline, !hasSub || sub != 0);
        } else if (code == 5) {
            setAttribute(pen, Pen::kBlink, true);
        } else if (code == 7) {
            setAttribute(pen, Pen::kReverse, true);
        } else if (code == 8) {
            setAttribute(pen, Pen::kHidden, true);
        } else if (code == 9) {
            setAttribute(pen, Pen::kStrike, true);
        } else if (code == 21) {
            setAttribute(pen, Pen::kUnderline, true);
        } else if (code == 22) {
            setAttribute(pen, Pen::kBold | Pen::kFaint, false);
        } else if (code == 23) {
            setAttribute(pen, Pen::kItalic, false);
        } else if (code == 24) {
            setAttribute(pen, Pen::kUnderline, false);
        } else if (code == 25) {
            setAttribute(pen, Pen::kBlink, false);
        } else if (code == 27) {
            setAttribute(pen, Pen::kReverse, false);
        } else if (code == 28) {
            setAttribute(pen, Pen::kHidden, false);
        } else if (code == 29) {
            setAttribute(pen, Pen::kStrike, false);
        } else if (code >= 30 && code <= 37) {
            pen.foreground = Colour::indexed(std::uint8_t(code - 30));
        } else if (code == 39) {
            pen.foreground = Colour();
        } else if (code >= 40 && code <= 47) {
            pen.background = Colour::indexed(std::uint8_t(code - 40));
        } else if (code == 49) {
            pen.background = Colour();
        } else if (code >= 90 && code <= 97) {
            // The bright colours follow the first eight: 90 becomes index 8 and 97 index 15.
            pen.foreground = Colour::indexed(std::uint8_t(code - 90 + 8));
        } else if (code >= 100 && code <= 107) {
            pen.background = Colour::indexed(std::uint8_t(code - 100 + 8));
        }
    }
}

namespace {

// Numbers of 0 to 255 without an allocation: rows of colour write many.
void appendNumber(std::string& out, int n) {
    if (n >= 100) out += char('0' + n / 100);
    // Tests n and not the digit, so that an inner zero is kept: 205 gives 2, 0, 5.
    if (n >= 10) out += char('0' + n / 10 % 10);
    out += char('0' + n % 10);
}

// `base` is 30 for the foreground and 40 for the background; the other codes are offsets from it.
// With base 30, index 12 gives 30 + 60 + 12 - 8 = 94, and index 196 gives `38;5;196`.
void appendColour(std::string& out, const Colour& colour, int base) {
    if (!out.empty() && out.back() != '[') out += ';';
    switch (colour.kind) {
        case Colour::kDefault:
            appendNumber(out, base + 9);
            return;
        case Colour::kIndexed:
            if (colour.index < 8) {
                appendNumber(out, base + colour.index);
            } else if (colour.index < 16) {
                appendNumber(out, base + 60 + colour.index - 8);
            } else {
                appendNumber(out, base + 8);
                out += ";5;";
                appendNumber(out, colour.index);
            }
            return;
        case Colour::kRgb:
            appendNumber(out, base + 8);
            out += ";2;";
            appendNumber(out, colour.red);
            out += ';';
            appendNumber(out, colour.green);
            out += ';';
            appendNumber(out, colour.blue);
            return;
    }
}

}  // namespace

void appendSgrChange(const Pen& from, const Pen& to, std::string& out) {
    if (from == to) return;
    if (to.isDefault()) {
        out += "\x1b[0m";
        return;
    }
    out += "\x1b[";
    // An attribute that goes needs a reset, after which all is written again.
    const bool reset = (from.attributes & ~to.attributes) != 0;
    // The pen in force once the optional reset is done; what follows writes only differences from
    // it. From bold red to italic red, bold must go, so the result is `0;3;31`, with the red
    // written again.
    const Pen base = reset ? Pen() : from;
    if (reset) out += '0';
    // Indexed by bit number, so the order must follow Pen::Attribute: kReverse is bit 5 and has
    // code 7.
    static constexpr char kAttributeCodes[8] = {'1', '2', '3', '4', '5', '7', '8', '9'};
    for (int bit = 0; bit < 8; ++bit) {
        const auto attribute = std::uint8_t(1u << bit);
        if ((to.attributes & attribute) && !(base.attributes & attribute)) {
            if (out.back() != '[') out += ';';
            out += kAttributeCodes[bit];
        }
    }
    // A colour that ends needs no reset, since 39 and 49 bring back the default one.
    if (to.foreground != base.foreground) appendColour(out, to.foreground, 30);
    if (to.background != base.background) appendColour(out, to.background, 40);
    // The pens differ, so at least one parameter has been written; an empty `ESC [ m` would reset
    // the pen instead.
    out += 'm';
}

namespace {

// Reads `ESC [ digits ; : m` at `at`, as the terminal collects its
// parameters; returns its length, or 0 when it is anything else.
std::size_t readSgr(std::string_view text, std::size_t at, int* values, bool* colonAfter,
                    int& count) {
    if (at + 1 >= text.size() || text[at + 1] != '[') return 0;
    count = 0;
    bool overflow = false;
    for (std::size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'm') return i + 1 - at;
        if (c >= '0' && c <= '9') {
            // Past the limit the scan still goes on to the `m`, so that the whole sequence leaves
            // the text.
            if (overflow) continue;
            // The count stays 0 until a digit or separator comes, which keeps `ESC [ m` without
            // parameters, while `ESC [ ; m` has two empty ones.
            if (count == 0) {
                count = 1;
                values[0] = -1;
                colonAfter[0] = false;
            }
            int& value = values[count - 1];
            value = value < 0 ? 0 : value;
            if (value <= kMaxSgrValue / 10) value = value * 10 + (c - '0');
        } else if (c == ';' || c == ':') {
            if (overflow) continue;
            if (count == 0) {
                count = 1;
                values[0] = -1;
            }
            colonAfter[count - 1] = c == ':';
            // Checked before the next slot is opened, which would lie past the end of both arrays.
            if (count == kMaxSgrParameters) {
                overflow = true;
                continue;
            }
            values[count] = -1;
            colonAfter[count] = false;
            ++count;
        } else {
            return 0;
        }
    }
    // The text ended before an `m`.
    return 0;
}

void addRun(std::vector<StyledRun>& runs, const Pen& pen, std::string& text) {
    if (text.empty()) return;
    // The pens are equal when the pen changed and came back with no text between, as bold switched
    // on and off at once.
    if (!runs.empty() && runs.back().pen == pen) {
        runs.back().text += text;
    } else {
        runs.push_back({pen, std::move(text)});
    }
    // A moved-from string has no specified content, and the caller goes on appending to this one.
    text.clear();
}

}  // namespace

std::vector<StyledRun> styledRuns(std::string_view frame) {
    std::vector<StyledRun> runs;
    Pen pen;
    std::string text;
    int values[kMaxSgrParameters];
    bool colonAfter[kMaxSgrParameters];
    std::size_t i = 0;
    while (i < frame.size()) {
        const void* found = std::memchr(frame.data() + i, '\x1b', frame.size() - i);
        const std::size_t escape =
            found ? std::size_t(static_cast<const char*>(found) - frame.data()) : frame.size();
        text.append(frame.data() + i, escape - i);
        if (escape == frame.size()) break;
        int count = 0;
        const std::size_t length = readSgr(frame, escape, values, colonAfter, count);
        if (length == 0) {
            // Only the ESC is taken as text here; the scan resumes right after it, so a sequence
            // that begins inside the rejected one is still found.
            text += '\x1b';
            i = escape + 1;
            continue;
        }
        // Worked out on a copy, because the text gathered so far belongs to the old pen. A
        // sequence that changes nothing does not split the run.
        Pen next = pen;
        applySgr(next, {values, colonAfter, count});
        if (next != pen) {
            addRun(runs, pen, text);
            pen = next;
        }
        i = escape + length;
    }
    // Closes the text after the last change of pen; addRun() ignores it when empty.
    addRun(runs, pen, text);
    return runs;
}

}  // namespace quibbet
