// The status tick's cost with a 2 MB, 50,000-line text in the editor, over
// its cost with an empty editor; and the time from widening the window to the
// first correct line count.
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "EditorLines.h"
#include "Memo.h"
#include "Platform.h"
#include "Unit1.h"

namespace {

using quibbet::bench::median;

QString bigText() {
    // 50,000 lines of 40 bytes on average, one in seven long enough to wrap.
    QStringList lines;
    lines.reserve(50000);
    const QString words = QStringLiteral("the quick frame jumps over the lazy delay marker ");
    for (int i = 0; i < 50000; ++i) {
        const int length = i % 7 == 0 ? 130 : 10 + (i * 37) % 30;
        lines << words.repeated(3).left(length);
    }
    return lines.join(u'\n');
}

void settle(quibbet::TForm1& form) { form.editorLineCount(); }

// Times a run of ticks with nothing changed in between.
void recordTicks(quibbet::TForm1& form, std::vector<double>& ticks) {
    QElapsedTimer clock;
    for (int i = 0; i < 51; ++i) {
        clock.start();
        form.Timer1Timer();
        ticks.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
}

// Rows found by laying each line out alone at the editor's row width: an
// independent check of the count.
int rowsShown(quibbet::TMemo* editor) {
    const QTextDocument* document = editor->document();
    const qreal width = qreal(editor->rows()->rowWidth()) / 64;
    int rows = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), document->defaultFont());
        layout.setTextOption(document->defaultTextOption());
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
        rows += std::max(lines, 1);
    }
    if (document->lastBlock().length() == 1) --rows;
    return rows;
}

}  // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    quibbet::TApplication application(argc, argv);
    quibbet::TForm1 empty({QStringLiteral("quibbet")});
    quibbet::TForm1 full({QStringLiteral("quibbet")});
    empty.show();
    full.show();
    const QString text = bigText();
    full.Memo1->setPlainText(text);
    settle(full);
    application.processEvents();

    std::vector<double> emptyTicks, fullTicks;
    for (int round = 0; round < 10; ++round) {
        recordTicks(empty, emptyTicks);
        recordTicks(full, fullTicks);
    }
    const double emptyTick = median(emptyTicks), fullTick = median(fullTicks);

    // Widen the window, then tick and let the slices run until the count is in.
    QElapsedTimer clock;
    full.resize(full.width() + 200, full.height());
    application.processEvents();
    clock.start();
    full.Timer1Timer();
    settle(full);
    full.Timer1Timer();
    const double widened = double(clock.nsecsElapsed()) / 1e6;
    const int counted = full.editorLineCount();
    const bool correct = counted == rowsShown(full.Memo1);

    std::printf(
        "tick: %.1f us with %lld bytes in %d lines, %.1f us empty; widened: %d rows counted in "
        "%.0f ms (%s)\n",
        fullTick, static_cast<long long>(text.toUtf8().size()), full.Memo1->blockCount(), emptyTick,
        counted, widened, correct ? "checked" : "WRONG");
    std::printf(
        "BENCH tick ratio %.2f (status tick with a 2 MB, 50,000-line text, %.1f us, over one with "
        "an empty editor, %.1f us; first correct count %.0f ms after widening)\n",
        fullTick / emptyTick, fullTick, emptyTick, widened);
    return 0;
}
