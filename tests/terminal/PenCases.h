#pragma once

// What SGR sequences and the operations after them leave in a cell, shared by
// the tests of the terminal, of a frame's runs and of libvterm's reading.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Pen.h"

namespace quibbet {

inline void PrintTo(const Pen& pen, std::ostream* out) {
    auto colour = [](const Colour& c) {
        switch (c.kind) {
            case Colour::kDefault:
                return std::string("default");
            case Colour::kIndexed:
                return "#" + std::to_string(c.index);
            case Colour::kRgb:
                return "rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                       std::to_string(c.blue) + ")";
        }
        return std::string("?");
    };
    *out << "{fg " << colour(pen.foreground) << ", bg " << colour(pen.background) << ", attributes "
         << int(pen.attributes) << "}";
}

inline void PrintTo(const StyledRun& run, std::ostream* out) {
    PrintTo(run.pen, out);
    *out << " " << testing::PrintToString(run.text);
}

namespace testing_pens {

constexpr Colour kDefault = Colour();
inline Pen pen(Colour foreground, Colour background = Colour(), unsigned attributes = 0) {
    return Pen{foreground, background, std::uint8_t(attributes)};
}
inline Pen attributes(unsigned attributes) { return pen(kDefault, kDefault, attributes); }
inline Colour idx(int n) { return Colour::indexed(std::uint8_t(n)); }
inline Colour rgb(int r, int g, int b) {
    return Colour::rgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
}

}  // namespace testing_pens

// The pen a character gets after `ESC [ parameters m`.
struct SgrCase {
    const char* name;
    std::string parameters;
    Pen pen;
    // libvterm 0.1.4 reads a few of these otherwise (see the table); it keeps
    // neither faint nor hidden, which its comparison leaves out.
    bool libvtermAgrees = true;
};

inline std::string sgrCaseName(const testing::TestParamInfo<SgrCase>& info) {
    return info.param.name;
}

inline std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

inline const auto& sgrCases() {
    using namespace testing_pens;
    static const std::vector<SgrCase> cases = {
        {"Bold", "1", attributes(Pen::kBold)},
        {"Faint", "2", attributes(Pen::kFaint)},
        {"Italic", "3", attributes(Pen::kItalic)},
        {"Underline", "4", attributes(Pen::kUnderline)},
        {"Blink", "5", attributes(Pen::kBlink)},
        {"Reverse", "7", attributes(Pen::kReverse)},
        {"Hidden", "8", attributes(Pen::kHidden)},
        {"Strike", "9", attributes(Pen::kStrike)},
        {"EveryAttribute", "1;2;3;4;5;7;8;9", attributes(0xFF)},
        {"EveryReset", "1;2;3;4;5;7;8;9;22;23;24;25;27;28;29", Pen()},
        {"TwentyTwoEndsBoldAndFaint", "1;2;3;22", attributes(Pen::kItalic)},
        // xterm: doubly underlined, drawn here as one underline.
        {"TwentyOneUnderlines", "1;21", attributes(Pen::kBold | Pen::kUnderline)},
        {"TwentyFourEndsDoubleUnderline", "21;24", Pen()},
        {"UnderlineStyleIsUnderline", "4:3", attributes(Pen::kUnderline)},
        {"UnderlineStyleZeroEndsIt", "4;4:0", Pen()},
        {"Foreground", "31", pen(idx(1))},
        {"ForegroundWhite", "37", pen(idx(7))},
        {"BrightForeground", "90", pen(idx(8))},
        {"BrightForegroundWhite", "97", pen(idx(15))},
        {"Background", "40", pen(kDefault, idx(0))},
        {"BackgroundWhite", "47", pen(kDefault, idx(7))},
        {"BrightBackground", "100", pen(kDefault, idx(8))},
        {"BrightBackgroundWhite", "107", pen(kDefault, idx(15))},
        {"DefaultForeground", "1;31;44;39", pen(kDefault, idx(4), Pen::kBold)},
        {"DefaultBackground", "1;31;44;49", pen(idx(1), kDefault, Pen::kBold)},
        {"IndexedForeground", "38;5;196", pen(idx(196))},
        {"IndexedBackground", "48;5;21", pen(kDefault, idx(21))},
        {"IndexedWithColons", "38:5:196;48:5:0", pen(idx(196), idx(0))},
        {"RgbForeground", "38;2;1;2;3", pen(rgb(1, 2, 3))},
        {"RgbBackground", "48;2;255;128;0", pen(kDefault, rgb(255, 128, 0))},
        {"RgbWithColons", "38:2:1:2:3", pen(rgb(1, 2, 3))},
        // libvterm takes the empty colour space as the red.
        {"RgbWithEmptyColourSpace", "38:2::1:2:3;1", pen(rgb(1, 2, 3), kDefault, Pen::kBold),
         false},
        {"RgbWithColourSpace", "48:2:0:10:20:30", pen(kDefault, rgb(10, 20, 30)), false},
        {"ColourThenAttribute", "38;5;1;4", pen(idx(1), kDefault, Pen::kUnderline)},
        {"ZeroResetsAll", "1;31;44;0", Pen()},
        {"EmptyIsZero", "1;31;", Pen()},
        {"EmptyFirstIsZero", ";1", attributes(Pen::kBold)},
        {"NoParameterIsZero", "", Pen()},
        // A colour cut short takes what is left and changes nothing (xterm
        // takes the numbers missing at the end as 0s).
        {"RgbCutShort", "38;2;1;2", Pen()},
        {"RgbMissingItsNumbers", "1;38;2", attributes(Pen::kBold)},
        {"IndexedMissingItsNumber", "1;48;5", attributes(Pen::kBold)},
        {"ColourAlone", "4;38", attributes(Pen::kUnderline)},
        // libvterm reads on past the colons, into the next parameter.
        {"ColonRgbCutShort", "38:2:1:2;1", attributes(Pen::kBold), false},
        {"ColonIndexedWithoutIndex", "38:5;3", attributes(Pen::kItalic), false},
        // Out of range: the numbers are taken, the colour ignored.
        {"IndexOutOfRange", "38;5;256;1", attributes(Pen::kBold), false},
        {"RgbOutOfRange", "38;2;300;1;1;4", attributes(Pen::kUnderline), false},
        {"UnknownColourKind", "38;7;1", attributes(Pen::kBold), false},
        // The underline's colour is skipped with its numbers.
        {"UnderlineColourSkipped", "58;2;1;2;3;4", attributes(Pen::kUnderline), false},
        {"UnderlineColourWithColons", "58:5:1;3", attributes(Pen::kItalic), false},
        {"SubParameterOfAnAttribute", "1:2", attributes(Pen::kBold), false},
        {"UnknownNumbersIgnored", "6;10;26;50;1", attributes(Pen::kBold)},
        // libvterm loses the bold before such a number.
        {"HundredDigits", "1;" + std::string(100, '9'), attributes(Pen::kBold), false},
        {"HundredDigitsOfZeros", std::string(99, '0') + "1", attributes(Pen::kBold)},
        {"HundredDigitIndex", "38;5;" + std::string(100, '1') + ";3", attributes(Pen::kItalic),
         false},
        // Past the 32nd parameter, the rest is ignored, as the terminal
        // ignores it; libvterm overflows its buffer there.
        {"ThirtySecondParameterCounts", repeated("0;", 31) + "1", attributes(Pen::kBold), false},
        {"ThirtyThirdParameterIgnored", repeated("0;", 32) + "1", Pen(), false},
        {"TenThousandParameters", "1;" + repeated("31;", 10000), pen(idx(1), kDefault, Pen::kBold),
         false},
        {"TenThousandSubParameters", "4" + repeated(":1", 10000), attributes(Pen::kUnderline),
         false},
    };
    return cases;
}

}  // namespace quibbet
