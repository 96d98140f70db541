#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <vector>

#include "EditorLines.h"
#include "StatusBar.h"
#include "Unit1.h"

namespace quibbet {

// The count as the editor's own layout gives it, every block laid out.
inline int laidOutCount(QPlainTextEdit& editor) {
    QTextDocument* document = editor.document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    int rows = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        rows += block.layout()->lineCount();
    }
    return rows - (document->lastBlock().length() <= 1 ? 1 : 0);
}

// The count as a layout of each whole block gives it, at the editor's width.
inline int laidOutCount(TMemo& editor) {
    QTextDocument* document = editor.document();
    editor.rows()->count();
    const qreal width = qreal(editor.rows()->rowWidth()) / 64;
    int rows = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), document->defaultFont());
        layout.setTextOption(document->defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++rows;
        }
        layout.endLayout();
    }
    return rows - (document->lastBlock().length() <= 1 ? 1 : 0);
}

// Answers every message box that comes up, with OK or with the button of the
// given caption (such as "&No"), and keeps what it said.
class MessageBoxAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    explicit MessageBoxAnswerer(QString answer = {}) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            for (QAbstractButton* button : box->buttons()) {
                if (answer.isEmpty() ? box->buttonRole(button) == QMessageBox::AcceptRole
                                     : button->text() == answer) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << answer.toStdString();
            box->reject();
        });
        timer_.start(10);
    }

    std::vector<Box> boxes;

private:
    QTimer timer_;
};

// A shown, active main window started without arguments.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>(QStringList{QStringLiteral("quibbet")});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override {
        Playing = false;
        form.reset();
    }

    void setEditorText(const QString& text) { form->Memo1->setPlainText(text); }

    // Presses a key in the editor; F5 returns once the playback is over.
    void press(Qt::Key key) { QTest::keyClick(form->Memo1, key); }

    // Runs an action at the first event processing of the coming playback.
    static void atFirstFrame(std::function<void()> action) {
        QTimer::singleShot(0, qApp, std::move(action));
    }

    QString panel(int index) const { return form->StatusBar1->panelText(index); }

    std::unique_ptr<TForm1> form;
};

}  // namespace quibbet

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
