#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace quibbet {

class AnimationStream;

enum class Answer { Yes, No, Cancel };

inline constexpr char16_t kNewQuestion[] = u"Do you want to save before closing?";
inline constexpr char16_t kLoadQuestion[] = u"Do you want to save before loading?";
inline constexpr char16_t kExitQuestion[] = u"Do you want to save before exiting?";

// What the document commands need from the window.
class DocumentView {
public:
    // The editor's text as the editor holds it; a line break there is "\n" or
    // U+2029, and both are written as CR LF.
    virtual QString textInEditor() = 0;
    // Replaces the editor's text, then runs the editor's change handler.
    virtual void replaceEditorText(const QString& text) = 0;
    // Empties the editor without running the change handler.
    virtual void clearEditor() = 0;
    // The save question with the given message.
    virtual Answer ask(const QString& message) = 0;
    // The Save and Open dialogs: the chosen file, or nothing when cancelled.
    virtual std::optional<QString> chooseSaveFile() = 0;
    virtual std::optional<QString> chooseOpenFile() = 0;

protected:
    ~DocumentView() = default;
};

// The commands below let a FileError pass out; whatever comes after the failed
// step is skipped, and `saved` is only set after a complete write.

// File > New: the question, then an empty editor. `saved` keeps its value.
void newDocument(DocumentView& view, bool& saved);

// File > Load: the question, then the Open dialog and the chosen file read
// into the editor.
void loadDocument(DocumentView& view, bool& saved);

// File > Save: the Save dialog, then the editor's text written to the chosen
// file.
void saveDocument(DocumentView& view, bool& saved);

// The main window's close request: the question. True when the window may
// close. A save made from the question leaves `saved` as it was.
bool confirmClose(DocumentView& view, bool& saved);

// Reads the file into the editor. When the file's text equals the editor's,
// nothing happens; otherwise the editor's text is replaced (and the change
// handler runs).
void readIntoEditor(DocumentView& view, const QString& path);

// Whether a name's extension is exactly ".txt": the part from the last "."
// after the last "/", "\" or ":".
bool hasAnimationExtension(const QString& name);

// Puts a file's text, as readAnimationFile() gives it, into the editor as
// readIntoEditor() does.
void putIntoEditor(DocumentView& view, QByteArray bytes);

// The file named first on the command line, read as Load reads it, without
// question or dialog; any other argument is ignored. A named pipe or a device
// is not waited on: it is opened and returned, for the window to read as its
// text comes (AnimationStream) and put it into the editor at its end; nothing
// is returned for anything else.
std::unique_ptr<AnimationStream> openCommandLineFile(DocumentView& view,
                                                     const QString& firstArgument);

}  // namespace quibbet
