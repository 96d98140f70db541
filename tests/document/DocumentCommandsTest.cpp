/*
 * Runs the New, Load, Save, close and command-line commands against a fake view and real files in
 * temporary directories. The view plays the user: a test queues answers and file choices, the
 * command consumes them, and the view logs what it was asked to do. The test then compares the
 * log, the editor text, the file bytes and the saved flag. That flag is a local variable of the
 * test which the view is built on and most commands also receive, so it has to be declared before
 * the view.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "AnimationFile.h"
#include "DocumentCommands.h"
#include "FakeDocumentView.h"

namespace quibbet {
namespace {

using test::FakeDocumentView;

// Returns a marker for a file that cannot be opened, so that an absent file differs from an empty
// one.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// The size check catches a short write, which would otherwise surface as a puzzling failure in the
// command under test.
void writeBytes(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), bytes.size()), bytes.size());
}

// Turns the outcome into text, so success and failure can be compared in the same way. Only
// FileError is caught; another exception leaves the function and fails the test.
std::string errorOf(const std::function<void()>& command) {
    try {
        command();
    } catch (const FileError& e) {
        return e.what();
    }
    return "<no error>";
}

// ---- The question, as New, Load and the close request ask it ----

enum class Command { New, Load, Close };
// Yes appears three times because its result depends on the save that follows: written, cancelled
// in the dialog, or failed. None queues no answer, for the cases where no question is expected.
enum class Reply { None, Cancel, No, YesSaving, YesDialogCancelled, YesWriteFails };

// The fields up to `reply` set the scene; those after it are the expected results.
struct QuestionCase {
    const char* name;
    Command command;
    bool saved;
    QString text;
    Reply reply;
    bool asked;
    // Whether the command itself happens: New clears the editor, Load gets as far as the Open
    // dialog, Close returns true.
    bool goesAhead;
    // Whether saved.txt exists afterwards.
    bool written;
    bool savedAfter;
};

// Close leaves the switch for the final return, which gives the function a result on every path
// without a default label. A compiler can then still warn about an enumerator that is not handled.
QString questionOf(Command command) {
    switch (command) {
        case Command::New:
            return QString::fromUtf16(kNewQuestion);
        case Command::Load:
            return QString::fromUtf16(kLoadQuestion);
        case Command::Close:
            break;
    }
    return QString::fromUtf16(kExitQuestion);
}

// Builds the same seven rows for the three commands, 21 cases in all. The only expected result
// that differs between commands is the flag after a successful save.
std::vector<QuestionCase> questionCases() {
    const QString text = QStringLiteral("(o_o)\n<400>\n");
    std::vector<QuestionCase> cases;
    for (const Command command : {Command::New, Command::Load, Command::Close}) {
        // The save made from the close question does not set the flag.
        const bool savedBySave = command != Command::Close;
        // An empty editor asks nothing even though the flag is false, and the flag stays false.
        // After Yes the command goes ahead only if the save succeeded; cancelling the dialog or
        // failing to write stops it, so the text is not lost.
        const std::vector<QuestionCase> rows = {
            {"SavedAsksNothing", command, true, text, Reply::None, false, true, false, true},
            {"EmptyAsksNothing", command, false, QString(), Reply::None, false, true, false, false},
            {"Cancel", command, false, text, Reply::Cancel, true, false, false, false},
            {"No", command, false, text, Reply::No, true, true, false, false},
            {"YesSaves", command, false, text, Reply::YesSaving, true, true, true, savedBySave},
            {"YesThenSaveDialogCancelled", command, false, text, Reply::YesDialogCancelled, true,
             false, false, false},
            {"YesThenWriteFails", command, false, text, Reply::YesWriteFails, true, false, false,
             false},
        };
        cases.insert(cases.end(), rows.begin(), rows.end());
    }
    return cases;
}

std::string commandName(Command command) {
    switch (command) {
        case Command::New:
            return "New";
        case Command::Load:
            return "Load";
        case Command::Close:
            break;
    }
    return "Close";
}

class QuestionTest : public testing::TestWithParam<QuestionCase> {};

// Queues the reply, runs one command, and checks first what the commands have in common and then
// what `goesAhead` means for this one.
TEST_P(QuestionTest, AnswerDecidesTheCommand) {
    const QuestionCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("saved.txt"));
    // The parent directory is never created, so the save fails whatever rights the test runs with.
    const QString unwritable = dir.filePath(QStringLiteral("no such dir/saved.txt"));

    bool saved = c.saved;
    FakeDocumentView view(saved);
    view.text = c.text;
    switch (c.reply) {
        case Reply::None:
            break;
        case Reply::Cancel:
            view.answers = {Answer::Cancel};
            break;
        case Reply::No:
            view.answers = {Answer::No};
            break;
        case Reply::YesSaving:
            view.answers = {Answer::Yes};
            view.saveChoices = {target};
            break;
        case Reply::YesDialogCancelled:
            view.answers = {Answer::Yes};
            // An empty optional is a dialog closed without a choice.
            view.saveChoices = {std::nullopt};
            break;
        case Reply::YesWriteFails:
            view.answers = {Answer::Yes};
            view.saveChoices = {unwritable};
            break;
    }

    // Stays false if confirmClose throws, so a failed save counts as not closing.
    bool closes = false;
    const std::string error = errorOf([&] {
        switch (c.command) {
            case Command::New:
                newDocument(view, saved);
                break;
            case Command::Load:
                loadDocument(view, saved);
                break;
            case Command::Close:
                closes = confirmClose(view, saved);
                break;
        }
    });

    // Looks for the exact wording of this command, so asking with another command's question fails
    // too.
    EXPECT_EQ(view.log.contains(QStringLiteral("ask: ") + questionOf(c.command)), c.asked);
    if (c.reply == Reply::YesWriteFails) {
        EXPECT_EQ(error, "Cannot create file " + unwritable.toStdString());
    } else {
        EXPECT_EQ(error, "<no error>");
    }
    switch (c.command) {
        case Command::New:
            EXPECT_EQ(view.log.contains(QStringLiteral("clear")), c.goesAhead);
            // The editor ends up empty either because New cleared it or because it was empty from
            // the start.
            EXPECT_EQ(view.text.isEmpty(), c.goesAhead || c.text.isEmpty());
            break;
        case Command::Load:
            // The Open dialog is cancelled in these cases: the editor stays.
            EXPECT_EQ(view.log.contains(QStringLiteral("open dialog")), c.goesAhead);
            EXPECT_EQ(view.text, c.text);
            break;
        case Command::Close:
            EXPECT_EQ(closes, c.goesAhead);
            break;
    }
    // The text in the editor has bare line feeds, while the saved file must have CR LF. In the
    // cases that write nothing, fileBytes gives the marker.
    EXPECT_EQ(fileBytes(target), c.written ? QByteArray("(o_o)\r\n<400>\r\n") : "<missing>");
    EXPECT_EQ(saved, c.savedAfter);
}

INSTANTIATE_TEST_SUITE_P(Commands, QuestionTest, testing::ValuesIn(questionCases()),
                         [](const testing::TestParamInfo<QuestionCase>& info) {
                             // The row names repeat for each command, and test names must be
                             // unique, hence the prefix, as in New_Cancel.
                             return commandName(info.param.command) + "_" + info.param.name;
                         });

TEST(CommandsTest, NewRightAfterSaveAsksNothingAndClears) {
    QTemporaryDir dir;
    bool saved = false;
    FakeDocumentView view(saved);
    view.text = QStringLiteral("frame\n<1>");
    view.saveChoices = {dir.filePath(QStringLiteral("a.txt"))};
    saveDocument(view, saved);
    // The text is not empty, so only the flag set by the save can keep the question away.
    newDocument(view, saved);
    EXPECT_EQ(view.log, QStringList({"save dialog", "clear"}));
    EXPECT_TRUE(view.text.isEmpty());
    // Clearing runs no change handler, so the flag stays set.
    EXPECT_TRUE(saved);
}

TEST(CommandsTest, LoadYesSavesThenShowsOpenDialogAndReads) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("old.txt"));
    const QString source = dir.filePath(QStringLiteral("new.txt"));
    writeBytes(source, "new\n");
    bool saved = false;
    FakeDocumentView view(saved);
    view.text = QStringLiteral("old");
    view.answers = {Answer::Yes};
    view.saveChoices = {target};
    view.openChoices = {source};
    loadDocument(view, saved);
    // The old text is saved before the Open dialog appears, so a later cancel or read error cannot
    // lose it.
    EXPECT_EQ(view.log, QStringList({"ask: Do you want to save before loading?", "save dialog",
                                     "open dialog", "replace", "line count"}));
    // No line break is added at the end of the file.
    EXPECT_EQ(fileBytes(target), "old");
    EXPECT_EQ(view.text, QStringLiteral("new\n"));
    // Reading is a change: a later New asks again.
    EXPECT_FALSE(saved);
}

TEST(CommandsTest, LoadWithOpenDialogCancelledKeepsTheSaveFromTheQuestion) {
    QTemporaryDir dir;
    bool saved = false;
    FakeDocumentView view(saved);
    view.text = QStringLiteral("old");
    view.answers = {Answer::Yes};
    view.saveChoices = {dir.filePath(QStringLiteral("old.txt"))};
    // No open choice is queued, which the fake view treats as a cancelled dialog. The save made
    // before it is not undone.
    loadDocument(view, saved);
    EXPECT_EQ(view.text, QStringLiteral("old"));
    EXPECT_TRUE(saved);
}

TEST(CommandsTest, SaveWritesExactlyTheEditorTextAndSetsSaved) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.txt"));
    // Longer than the nine bytes saved below, so leftovers of the old content would show in the
    // comparison.
    writeBytes(target, "a longer previous content that must not linger");
    bool saved = false;
    FakeDocumentView view(saved);
    // The editor may hold a line break as "\n" or as U+2029; both are CR LF.
    view.text = QStringLiteral("a\nb") + QChar(0x2029) + QStringLiteral("\u00e9") + QChar(0xDCFF);
    view.saveChoices = {target};
    saveDocument(view, saved);
    // U+00E9 becomes its UTF-8 bytes C3 A9. The lone surrogate U+DCFF stands for a raw byte that
    // is not valid UTF-8 and is written as FF.
    EXPECT_EQ(fileBytes(target), QByteArray("a\r\nb\r\n\xc3\xa9\xff"));
    EXPECT_TRUE(saved);
    EXPECT_EQ(view.log, QStringList({"save dialog"}));
}

TEST(CommandsTest, SaveCancelledDoesNothing) {
    bool saved = false;
    FakeDocumentView view(saved);
    view.text = QStringLiteral("x");
    // With no save choice queued the dialog counts as cancelled, which is neither an error nor a
    // save.
    saveDocument(view, saved);
    EXPECT_FALSE(saved);
    EXPECT_EQ(view.log, QStringList({"save dialog"}));
}

// ---- Reading a file into the editor ----

struct ReadCase {
    const char* name;
    QByteArray file;
    QString before;
    QString after;
    // Whether the editor text is replaced; if not, the flag must stay set as well.
    bool changes;
};

class ReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, NormalisesAndReplacesOnlyADifferentText) {
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    writeBytes(path, c.file);
    // Starts as saved, so that Load asks nothing and a cleared flag can only come from the
    // replacement.
    bool saved = true;
    FakeDocumentView view(saved);
    view.text = c.before;
    view.openChoices = {path};
    loadDocument(view, saved);
    EXPECT_EQ(view.text, c.after);
    // An equal text must not reach the editor at all: replacing it would count as a change and
    // clear the flag.
    const QStringList expected = c.changes ? QStringList({"open dialog", "replace", "line count"})
                                           : QStringList({"open dialog"});
    EXPECT_EQ(view.log, expected);
    EXPECT_EQ(saved, !c.changes);
}

const QString kParagraph = QString(QChar(0x2029));

// Only CR followed by LF is one break, so "a\n\rb" has two. The comparison ignores how a break is
// spelled: "a\r\nb" in the file equals both "a\nb" and the U+2029 form in the editor, and the
// editor keeps its own form.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTest,
    testing::Values(ReadCase{"LfOnly", "a\nb\n", "x", "a\nb\n", true},
                    ReadCase{"CrOnly", "a\rb\r", "x", "a\nb\n", true},
                    ReadCase{"LfCrIsTwoBreaks", "a\n\rb", "x", "a\n\nb", true},
                    ReadCase{"CrLfStays", "a\r\nb", "x", "a\nb", true},
                    ReadCase{"EmptyFileEmptiesTheEditor", "", "x", "", true},
                    ReadCase{"EqualText", "a\r\nb", "a\nb", "a\nb", false},
                    ReadCase{"EqualAfterNormalising", "a\nb\r", "a\nb\n", "a\nb\n", false},
                    // The editor reports its line breaks as U+2029.
                    ReadCase{"EqualToEditorParagraphs", "a\r\nb", "a" + kParagraph + "b",
                             "a" + kParagraph + "b", false},
                    ReadCase{"EmptyFileEmptyEditor", "", "", "", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// In "\r\r\n\n" the first CR stands alone, the next two bytes are a pair and the last LF stands
// alone, which gives three breaks. The last case has explicit lengths because of the NUL inside
// it; they count the literal's closing NUL too. Its two lone breaks add a byte each, from 11 to
// 13.
TEST(NormaliseTest, LoneBreaksBecomeCrLf) {
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        {"\r", "\r\n"},
        {"\n", "\r\n"},
        {"\r\n", "\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {QByteArray("a\0\rb\x85\nc\r\nd", 11), QByteArray("a\0\r\nb\x85\r\nc\r\nd", 13)},
    };
    for (const auto& [in, out] : cases) {
        // Percent encoding keeps control bytes readable in a failure message.
        EXPECT_EQ(normaliseLineBreaks(in), out) << in.toPercentEncoding().toStdString();
    }
}

// ---- Faults: the message, and the editor, the flag and the files as they were ----

TEST(ReadFaultTest, LoadFailuresKeepEditorAndFlag) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    const QString directory = dir.filePath(QStringLiteral("folder.txt"));
    // A directory has a valid name and exists, but cannot be opened as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    const QString huge = dir.filePath(QStringLiteral("huge.txt"));
    {
        // Sparse: no data is written.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit. The enclosing block closes the file before it is loaded.
        ASSERT_TRUE(file.resize(kEditorCapacity + 1));
    }
    const std::pair<QString, std::string> cases[] = {
        {missing, "Cannot open file " + missing.toStdString()},
        {directory, "Cannot open file " + directory.toStdString()},
        {huge, "Text exceeds memo capacity"},
    };
    for (const auto& [path, message] : cases) {
        // Tries both values, as a flag that was always set or always cleared would pass with just
        // one of them.
        for (const bool savedBefore : {false, true}) {
            bool saved = savedBefore;
            FakeDocumentView view(saved);
            view.text = QStringLiteral("kept");
            // Used only when the flag starts false; the text is not empty, so Load then asks
            // first.
            view.answers = {Answer::No};
            view.openChoices = {path};
            EXPECT_EQ(errorOf([&] { loadDocument(view, saved); }), message);
            EXPECT_EQ(view.text, QStringLiteral("kept"));
            EXPECT_EQ(saved, savedBefore);
        }
    }
}

TEST(ReadFaultTest, TextThatOutgrowsTheCapacityByNormalisingIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("breaks.txt"));
    // The file itself is within the limit, but each LF grows to two bytes. For an even capacity n
    // that makes 2 * (n / 2 + 1) = n + 2, so checking the file size alone would not be enough.
    writeBytes(path, QByteArray(kEditorCapacity / 2 + 1, '\n'));
    EXPECT_EQ(errorOf([&] { readAnimationFile(path); }), "Text exceeds memo capacity");
}

TEST(WriteFaultTest, SaveFailuresKeepFlagAndFiles) {
    QTemporaryDir dir;
    const QString noDir = dir.filePath(QStringLiteral("no such dir/out.txt"));
    const QString directory = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A missing parent, a directory in the way, and an empty name. The last is a choice that was
    // made, unlike a cancelled dialog, so it has to be reported as an error.
    for (const QString& path : {noDir, directory, QString()}) {
        bool saved = false;
        FakeDocumentView view(saved);
        view.text = QStringLiteral("text");
        view.saveChoices = {path};
        EXPECT_EQ(errorOf([&] { saveDocument(view, saved); }),
                  "Cannot create file " + path.toStdString());
        EXPECT_FALSE(saved);
    }
    EXPECT_TRUE(QFileInfo(directory).isDir());
    // The failed saves must leave nothing behind, neither a partial file nor a temporary one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"folder"}));
}

// Saving into a named pipe writes into it; the pipe is not swapped for a file.
TEST(WriteTest, NamedPipeIsWrittenInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.txt"));
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(mkfifo(name.constData(), 0600), 0);
    // The reader must exist first, because opening a pipe for writing normally blocks until there
    // is one. O_NONBLOCK lets this open return without waiting for a writer in turn.
    const int reader = open(name.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    writeAnimationFile(path, "A<1>\r\n");
    // Zeroed and larger than the six bytes expected, so the text is terminated when it is compared
    // below.
    char buffer[16] = {};
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 6);
    close(reader);
    EXPECT_EQ(QByteArray(buffer), "A<1>\r\n");
    struct stat info {};
    // lstat looks at the name itself and does not follow a link, so a pipe replaced by a link or a
    // regular file is noticed.
    ASSERT_EQ(lstat(name.constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// ---- The file named on the command line ----

TEST(CommandLineTest, ExtensionMustBeExactlyTxt) {
    // The case of the letters matters, and only the end of the last name part counts. '/', '\\'
    // and ':' all separate parts, so "dir.txt\\a" and "x.txt:a" both come down to "a", while
    // "c:a.txt" comes down to "a.txt".
    const std::pair<QString, bool> cases[] = {
        {"a.txt", true},    {".txt", true},    {"dir.d/a.txt", true}, {"c:a.txt", true},
        {"a.TXT", false},   {"a.Txt", false},  {"a.txt.bak", false},  {"a.txtx", false},
        {"a", false},       {"", false},       {"dir.txt/a", false},  {"dir.txt\\a", false},
        {"x.txt:a", false}, {"a b.txt", true},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(hasAnimationExtension(name), expected) << name.toStdString();
    }
}

TEST(CommandLineTest, OpensATxtFileAndIgnoresOtherNames) {
    QTemporaryDir dir;
    const QString txt = dir.filePath(QStringLiteral("anim.txt"));
    const QString upper = dir.filePath(QStringLiteral("anim.TXT"));
    writeBytes(txt, "(o_o)\n<400>");
    writeBytes(upper, "other");

    bool saved = true;
    FakeDocumentView view(saved);
    // The file exists and is readable, so it is ignored for its extension alone. The null string
    // after it is ignored in the same way, without an error.
    openCommandLineFile(view, upper);
    openCommandLineFile(view, QString());
    EXPECT_TRUE(view.log.isEmpty());
    openCommandLineFile(view, txt);
    EXPECT_EQ(view.text, QStringLiteral("(o_o)\n<400>"));
    EXPECT_EQ(view.log, QStringList({"replace", "line count"}));
    // The command does not receive the flag; it is cleared through the view when the text is
    // replaced.
    EXPECT_FALSE(saved);
}

TEST(CommandLineTest, MissingFileIsAnError) {
    bool saved = false;
    FakeDocumentView view(saved);
    const QString missing = QStringLiteral("/nonexistent dir/anim.txt");
    // A name with the right extension is really opened, so the failure reaches the caller instead
    // of being ignored like a wrong extension.
    EXPECT_EQ(errorOf([&] { openCommandLineFile(view, missing); }),
              "Cannot open file " + missing.toStdString());
    EXPECT_TRUE(view.text.isEmpty());
}

}  // namespace
}  // namespace quibbet
