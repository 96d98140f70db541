#include "AsciiLineBreaks.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <cstdint>

namespace quibbet {
namespace {

// The line-breaking classes of printable ASCII, and the pair table of the
// line-breaking rules for them: whether a break may come between a character
// of one class and the next of another, directly (D), only after spaces (I),
// or never (P); "-" and "|" allow a break after them (D as well here, no
// Hebrew letter standing before them in ASCII).
enum Class : std::uint8_t { OP, CL, CP, QU, EX, SY, IS, PR, PO, NU, AL, HY, BA, SP };

constexpr char kClasses[] =
    // space to "/", "0" to "?", "@" to "O", "P" to "_", "`" to "o", "p" to "~"
    "\x0D\x04\x03\x0A\x07\x08\x0A\x03\x00\x02\x0A\x07\x06\x0B\x06\x05"
    "\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x06\x06\x0A\x0A\x0A\x04"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x00\x07\x02\x0A\x0A"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x00\x0C\x01\x0A";

Class classOf(QChar c) { return Class(kClasses[c.unicode() - 0x20]); }

constexpr const char* kPairs[] = {
    //          OP CL CP QU EX SY IS PR PO NU AL HY BA
    /* OP */ "PPPPPPPPPPPPP",
    /* CL */ "DPPIPPPDDDDII",
    /* CP */ "DPPIPPPDDIIII",
    /* QU */ "PPPIPPPIIIIII",
    /* EX */ "DPPIPPPDDDDII",
    /* SY */ "DPPIPPPDDDDII",
    /* IS */ "DPPIPPPDDDIII",
    /* PR */ "DPPIPPPDDIIII",
    /* PO */ "DPPIPPPDDIIII",
    /* NU */ "IPPIPPPIIIIII",
    /* AL */ "IPPIPPPIIIIII",
    /* HY */ "DPPIPPPDDIDII",
    /* BA */ "DPPIPPPDDDDII",
};

// The classes the rule for numbers, (PR|PO)? (OP|HY)? NU (NU|SY|IS)* (CL|CP)?
// (PR|PO)?, tells apart; "<", "=", ">" and "~", being mathematical symbols,
// count as SY there.
enum NumberClass : std::uint8_t { XX, PRPO, OPHY, NUM, SYIS, CLCP };
enum NumberAction : std::uint8_t { None, Start, Continue, End };

NumberClass numberClassOf(QChar c) {
    switch (classOf(c)) {
        case PR:
        case PO:
            return PRPO;
        case OP:
        case HY:
            return OPHY;
        case NU:
            return NUM;
        case SY:
        case IS:
            return SYIS;
        case CL:
        case CP:
            return CLCP;
        default:
            return c == u'<' || c == u'=' || c == u'>' || c == u'~' ? SYIS : XX;
    }
}

constexpr NumberAction kNumberActions[6][6] = {
    // XX, PRPO, OPHY, NUM, SYIS, CLCP
    {None, Start, Start, Start, None, None},        // XX
    {None, Start, Continue, Continue, None, None},  // PRPO
    {None, Start, Start, Continue, None, None},     // OPHY
    {End, End, End, Continue, Continue, Continue},  // NUM
    {End, End, End, Continue, Continue, Continue},  // SYIS
    {End, Continue, End, End, End, End},            // CLCP
};

}  // namespace

bool isPrintableAscii(QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; }

bool asciiDirectBreak(QChar before, QChar after) {
    return kPairs[classOf(before)][classOf(after)] == 'D';
}

bool asciiMayBeInANumber(QChar c) { return numberClassOf(c) != XX; }

bool asciiEndsContext(QChar c) { return classOf(c) != SP && numberClassOf(c) == XX; }

void asciiLineBreaks(QStringView line, std::vector<char>& breakBefore) {
    const int n = int(line.size());
    breakBefore.assign(std::size_t(n) + 1, 0);
    if (n == 0) return;
    // A number's characters are not broken apart; spaces do not end one.
    int numberStart = 0;
    NumberClass numberLast = XX;
    // The class of the last character that is not a space; leading spaces
    // count as a letter before what follows them.
    Class last = classOf(line[0]) == SP ? AL : classOf(line[0]);
    bool afterSpace = line[0] == u' ';
    // Written to avoid branches the processor cannot foresee: character art
    // mixes the classes at random.
    static const auto rules = [] {
        std::array<std::array<std::array<char, 2>, 13>, 13> table{};
        for (int x = 0; x < 13; ++x) {
            for (int y = 0; y < 13; ++y) {
                table[x][y] = {kPairs[x][y] == 'D', kPairs[x][y] != 'P'};
            }
        }
        return table;
    }();
    static const auto numberClasses = [] {
        std::array<NumberClass, 95> table{};
        for (char16_t c = 0x20; c <= 0x7E; ++c) table[c - 0x20] = numberClassOf(QChar(c));
        return table;
    }();
    const QChar* s = line.data();
    char* out = breakBefore.data();
    for (int i = 1; i < n; ++i) {
        const int c = s[i].unicode() - 0x20;
        const Class next = Class(kClasses[c]);
        if (next == SP) {
            afterSpace = true;
            continue;
        }
        const NumberClass number = numberClasses[std::size_t(c)];
        const NumberAction action = kNumberActions[numberLast][number];
        if (Q_UNLIKELY(action == End)) std::fill(out + numberStart + 1, out + i, 0);
        numberStart = action == Start ? i : numberStart;
        numberLast = action == Start || action == Continue ? number : XX;
        out[i] = rules[last][next][afterSpace];
        last = next;
        afterSpace = false;
    }
    if (kNumberActions[numberLast][XX] == End) {
        std::fill(breakBefore.begin() + numberStart + 1, breakBefore.begin() + n, 0);
    }
}

namespace {

// Whether the rules above are those of this Qt's line breaking: every pair of
// characters, and numbers with their signs and brackets, are broken alike.
bool checkAgainstQt() {
    QString probe = QStringLiteral("$(1,000.50)% -12 1/2 a-b (x) [3]+ 4 , 5 x$-6 <7> ~8 \"9\" ");
    for (char16_t x = 0x21; x <= 0x7E; ++x) {
        for (char16_t y = 0x21; y <= 0x7E; ++y) {
            probe += QChar(x);
            probe += QChar(y);
            probe += u' ';
        }
    }
    std::vector<char> ours;
    asciiLineBreaks(probe, ours);
    ours.back() = 0;
    std::vector<char> qts(ours.size(), 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, probe);
    for (qsizetype p = finder.toNextBoundary(); p >= 0 && p < probe.size();
         p = finder.toNextBoundary()) {
        qts[std::size_t(p)] = 1;
    }
    return ours == qts;
}

}  // namespace

bool asciiBreaksAsQtDoes() {
    static const bool same = checkAgainstQt();
    return same;
}

}  // namespace quibbet
