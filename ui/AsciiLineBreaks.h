#pragma once

#include <QChar>
#include <QStringView>
#include <vector>

namespace quibbet {

// The line-breaking rules (those of QTextBoundaryFinder::Line) for lines of
// printable ASCII, from a table rather than Qt's breaking, which takes far
// longer over a long text.

bool isPrintableAscii(QChar c);

// Where the rules allow `line`, printable ASCII, to break: breakBefore[i] for
// a break before line[i].
void asciiLineBreaks(QStringView line, std::vector<char>& breakBefore);

// Whether the rules let a line break between `before` and `after` whatever
// comes around them; a break between two characters that may belong to a
// number is decided by the whole line.
bool asciiDirectBreak(QChar before, QChar after);
bool asciiMayBeInANumber(QChar c);

// Whether the breaks after `c`, printable ASCII, no longer depend on what
// came before it: it is no space and cannot belong to a number.
bool asciiEndsContext(QChar c);

// Whether this Qt breaks as the table does: every pair of characters, and
// numbers with their signs and brackets. Found once, at the first call.
bool asciiBreaksAsQtDoes();

}  // namespace quibbet
