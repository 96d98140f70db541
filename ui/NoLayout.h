#pragma once

#include <QAbstractTextDocumentLayout>

namespace quibbet {

// A document layout that lays out nothing: the editor lays out its rows
// itself, a few at a time, and a cursor's moves must not lay out a block of
// megabytes to find where its line is.
class NoLayout : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

}  // namespace quibbet
