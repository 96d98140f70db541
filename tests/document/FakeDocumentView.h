#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "DocumentCommands.h"

namespace quibbet::test {

// Stands in for the window: answers from scripts, and a log of what the
// commands asked for, in order.
class FakeDocumentView : public DocumentView {
public:
    explicit FakeDocumentView(bool& saved) : saved_(saved) {}

    QString text;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> saveChoices;
    std::deque<std::optional<QString>> openChoices;
    QStringList log;

    QString textInEditor() override { return text; }
    void replaceEditorText(const QString& newText) override {
        text = newText;
        log << QStringLiteral("replace");
        // The window's change handler: the line count first, then the flag.
        log << QStringLiteral("line count");
        saved_ = false;
    }
    void clearEditor() override {
        text.clear();
        log << QStringLiteral("clear");
    }
    Answer ask(const QString& message) override {
        log << QStringLiteral("ask: ") + message;
        return take(answers, Answer::Cancel);
    }
    std::optional<QString> chooseSaveFile() override {
        log << QStringLiteral("save dialog");
        return take(saveChoices, std::optional<QString>());
    }
    std::optional<QString> chooseOpenFile() override {
        log << QStringLiteral("open dialog");
        return take(openChoices, std::optional<QString>());
    }

private:
    template <typename T>
    static T take(std::deque<T>& script, T fallback) {
        if (script.empty()) return fallback;
        // Into the parameter, not a new local: with optimisation GCC 12 takes
        // a new std::optional<QString> copied from the deque for uninitialised.
        fallback = std::move(script.front());
        script.pop_front();
        return fallback;
    }

    bool& saved_;
};

}  // namespace quibbet::test
