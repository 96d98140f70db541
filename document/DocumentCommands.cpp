#include "DocumentCommands.h"

#include <sys/stat.h>

#include "AnimationFile.h"
#include "TextCodec.h"

namespace quibbet {
namespace {

QString message(const char16_t* text) { return QString::fromUtf16(text); }

// What a save made from the question does to `saved`: New and Load set it,
// while the program is leaving anyway after the exit question.
enum class QuestionSave { SetsSaved, LeavesSaved };

// The question before the editor's text is replaced or left. True when the
// command goes ahead. Cancelling the Save dialog after Yes stops the command
// like Cancel does, since the user asked for the text to be kept.
bool askToSave(DocumentView& view, bool& saved, const QString& question,
               QuestionSave questionSave) {
    if (saved) return true;
    const QString text = view.textInEditor();
    if (text.isEmpty()) return true;
    switch (view.ask(question)) {
        case Answer::Cancel:
            return false;
        case Answer::No:
            return true;
        case Answer::Yes:
            break;
    }
    const std::optional<QString> path = view.chooseSaveFile();
    if (!path) return false;
    writeAnimationFile(*path, encodeAnimationText(text));
    if (questionSave == QuestionSave::SetsSaved) saved = true;
    return true;
}

}  // namespace

void newDocument(DocumentView& view, bool& saved) {
    if (askToSave(view, saved, message(kNewQuestion), QuestionSave::SetsSaved)) view.clearEditor();
}

void loadDocument(DocumentView& view, bool& saved) {
    if (!askToSave(view, saved, message(kLoadQuestion), QuestionSave::SetsSaved)) return;
    if (const std::optional<QString> path = view.chooseOpenFile()) readIntoEditor(view, *path);
}

void saveDocument(DocumentView& view, bool& saved) {
    const std::optional<QString> path = view.chooseSaveFile();
    if (!path) return;
    writeAnimationFile(*path, encodeAnimationText(view.textInEditor()));
    saved = true;
}

bool confirmClose(DocumentView& view, bool& saved) {
    return askToSave(view, saved, message(kExitQuestion), QuestionSave::LeavesSaved);
}

void readIntoEditor(DocumentView& view, const QString& path) {
    putIntoEditor(view, readAnimationFile(path));
}

void putIntoEditor(DocumentView& view, QByteArray bytes) {
    if (bytes == encodeAnimationText(view.textInEditor())) return;
    QString text = decodeAnimationText(bytes);
    // The file's bytes go before the editor makes its own copy of the text, so
    // that a large file is not held three times over.
    bytes = QByteArray();
    view.replaceEditorText(text);
}

bool hasAnimationExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return false;
    for (const char16_t separator : {u'/', u'\\', u':'}) {
        if (name.lastIndexOf(separator) > dot) return false;
    }
    return QStringView(name).mid(dot) == u".txt";
}

std::unique_ptr<AnimationStream> openCommandLineFile(DocumentView& view,
                                                     const QString& firstArgument) {
    if (firstArgument.isEmpty() || !hasAnimationExtension(firstArgument)) return nullptr;
    auto stream = std::make_unique<AnimationStream>(firstArgument);
    struct stat info {};
    if (fstat(stream->descriptor(), &info) == 0 && !S_ISREG(info.st_mode)) return stream;
    // A plain file is read at once, before the window shows.
    stream.reset();
    readIntoEditor(view, firstArgument);
    return nullptr;
}

}  // namespace quibbet
