// script(1): the typescript holds the output, the timing file says when each
// piece of it came. The classic timing lines are "DELAY BYTES"; the advanced
// ones start with a type: "O DELAY BYTES" output, "I DELAY BYTES" input,
// "S DELAY SIGWINCH ROWS=R COLS=C" a resize, "H DELAY NAME VALUE" what script
// knew about the session. Delays are seconds since the line before.
#include <QRegularExpression>

#include "Readers.h"
#include "TextCodec.h"

namespace quibbet::importing {
namespace {

// script writes the date, the command and the terminal there.
constexpr qint64 kLongestFirstLine = 64 * 1024;
// A timing line holds a delay and a count, or a name of the session and its
// value; the longest value is the command, which Linux keeps below 128 KiB.
constexpr qint64 kLongestTimingLine = 1024 * 1024;

const QString kTimingExpected =
    QStringLiteral("a timing line \"DELAY BYTES\", or \"O\", \"I\", \"S\" or \"H\" and a delay");

class ScriptReader : public RecordingReader {
public:
    ScriptReader(RecordingSource typescript, RecordingSource timing)
        : path_(std::move(typescript.name)),
          timingPath_(std::move(timing.name)),
          typescript_(std::move(typescript.device)),
          timing_(std::move(timing.device)),
          timingLines_(*timing_, kLongestTimingLine) {
        size_ = knownSize(*typescript_);
        // script's own first line, which the timing does not count; newer
        // versions give the terminal's size there.
        static const QByteArray kStarted = "Script started on ";
        if (typescript_->peek(kStarted.size()) == kStarted) {
            const QByteArray first = typescript_->readLine(kLongestFirstLine);
            bytesRead_ += first.size();
            static const QRegularExpression columns(QStringLiteral("COLUMNS=\"(\\d{1,4})\""));
            static const QRegularExpression rows(QStringLiteral("LINES=\"(\\d{1,4})\""));
            const QString text = QString::fromUtf8(first);
            setSize(columns.match(text).captured(1).toInt(), rows.match(text).captured(1).toInt());
        }
        // The advanced format names the session's size and files first.
        while (readTimingLine()) {
            if (line_.type != 'H') {
                queued_ = true;
                break;
            }
            if (line_.name == "COLUMNS") setSize(line_.value.toInt(), header_.rows);
            if (line_.name == "LINES") setSize(header_.columns, line_.value.toInt());
            if (line_.name == "OUTPUT_LOG") outputLog_ = line_.value;
            if (line_.name == "INPUT_LOG") inputLog_ = line_.value;
            elapsedUs_ = addTimes(elapsedUs_, line_.delayUs);
            carriedUs_ = addTimes(carriedUs_, line_.delayUs);
        }
    }

    const RecordingHeader& header() const override { return header_; }
    qint64 bytesRead() const override { return bytesRead_; }
    qint64 size() const override { return size_; }
    QString name() const override { return path_; }

    bool next(RecordingEvent& event) override {
        while (queued_ || readTimingLine()) {
            queued_ = false;
            event = RecordingEvent{};
            // Lines that show nothing still become events, since dropping one would lose its delay
            // and make what follows come early.
            event.kind = RecordingEvent::Kind::Other;
            event.intervalUs = addTimes(line_.delayUs, carriedUs_);
            carriedUs_ = 0;
            elapsedUs_ = addTimes(elapsedUs_, line_.delayUs);
            switch (line_.type) {
                case 'O':
                    event.kind = RecordingEvent::Kind::Output;
                    event.data = readTypescript(line_.bytes);
                    break;
                // Input logged to the same file lies between the pieces of output, so it is read
                // and thrown away to put the next O line at its right byte.
                case 'I':
                    // Input is in the typescript only when script logged both there.
                    if (!inputLog_.isEmpty() && inputLog_ == outputLog_)
                        readTypescript(line_.bytes);
                    break;
                case 'S':
                    // Zero columns mean a signal other than SIGWINCH.
                    if (line_.columns > 0) {
                        event.kind = RecordingEvent::Kind::Resize;
                        event.columns = line_.columns;
                        event.rows = line_.rows;
                    }
                    break;
                case 'H':
                    // The session's length, given at its end: the time after the
                    // last output.
                    if (line_.name == "DURATION") {
                        bool ok = false;
                        const double seconds = line_.value.toDouble(&ok);
                        // A value that is not a number in range is ignored rather than refused;
                        // NaN fails the comparisons too.
                        if (ok && seconds >= 0 && seconds <= kLongestTimeSeconds) {
                            // elapsedUs_ already includes this line's own delay. With DURATION 10,
                            // 7.5 s elapsed and a delay of 0.5 s, the interval is 0.5 + 2.5 = 3 s.
                            // A duration shorter than the delays adds nothing, so time never runs
                            // backwards.
                            event.intervalUs = addTimes(
                                event.intervalUs,
                                std::max<std::int64_t>(microseconds(seconds) - elapsedUs_, 0));
                        }
                    }
                    break;
            }
            return true;
        }
        return false;
    }

private:
    struct TimingLine {
        // The default serves the classic lines, which have no letter and are output.
        char type = 'O';
        std::int64_t delayUs = 0;
        qint64 bytes = 0;
        QByteArray name;
        QByteArray value;
        int columns = 0;
        int rows = 0;
    };

    // Each side is judged alone and ignored when out of range: setSize(0, 50) changes only the
    // rows.
    void setSize(int columns, int rows) {
        if (columns >= 1 && columns <= kLargestTerminal) header_.columns = columns;
        if (rows >= 1 && rows <= kLargestTerminal) header_.rows = rows;
    }

    bool readTimingLine() {
        QByteArray text;
        do {
            if (!timingLines_.next(text)) return false;
            ++lineNumber_;
            if (text.size() > kLongestTimingLine) {
                throw lineTooLong(timingPath_, lineNumber_, kLongestTimingLine,
                                  QStringLiteral("a timing line"));
            }
            text = text.trimmed();
        } while (text.isEmpty());
        line_ = TimingLine{};
        QList<QByteArray> fields = text.split(' ');
        if (!fields.first().isEmpty() && QByteArray("OISH").contains(fields.first()) &&
            fields.first().size() == 1) {
            line_.type = fields.takeFirst().at(0);
        }
        if (fields.isEmpty()) throw malformedLine(timingPath_, lineNumber_, kTimingExpected);
        bool ok = false;
        const double delay = fields.takeFirst().toDouble(&ok);
        if (!ok || !(delay >= 0 && delay <= kLongestTimeSeconds)) {
            throw malformedLine(timingPath_, lineNumber_,
                                QStringLiteral("a delay in seconds from 0 to %1 in %2")
                                    .arg(kLongestTimeSeconds, 0, 'f', 0)
                                    .arg(kTimingExpected));
        }
        line_.delayUs = microseconds(delay);
        switch (line_.type) {
            case 'O':
            case 'I':
                if (fields.size() != 1 || (line_.bytes = fields.first().toLongLong(&ok), !ok) ||
                    line_.bytes < 0) {
                    throw malformedLine(timingPath_, lineNumber_,
                                        QStringLiteral("a count of bytes after the delay"));
                }
                // The typescript is read as far as it goes: no more than an
                // event may hold.
                if (line_.bytes > kLongestEvent) {
                    throw malformedLine(timingPath_, lineNumber_,
                                        QStringLiteral("a count of at most %1 bytes (%2 MiB) "
                                                       "after the delay, not %3")
                                            .arg(kLongestEvent)
                                            .arg(kLongestEvent / (1024 * 1024))
                                            .arg(line_.bytes));
                }
                break;
            case 'S':
                for (const QByteArray& field : fields) {
                    if (field.startsWith("ROWS=")) line_.rows = field.mid(5).toInt();
                    if (field.startsWith("COLS=")) line_.columns = field.mid(5).toInt();
                }
                if (fields.value(0) == "SIGWINCH" &&
                    !(line_.columns >= 1 && line_.columns <= kLargestTerminal && line_.rows >= 1 &&
                      line_.rows <= kLargestTerminal)) {
                    throw malformedLine(timingPath_, lineNumber_,
                                        QStringLiteral("SIGWINCH ROWS=R COLS=C, each from 1 to %1")
                                            .arg(kLargestTerminal));
                }
                if (fields.value(0) != "SIGWINCH") line_.columns = line_.rows = 0;
                break;
            case 'H':
                line_.name = fields.value(0);
                line_.value = text.mid(text.indexOf(line_.name, 2) + line_.name.size()).trimmed();
                break;
        }
        return true;
    }

    QByteArray readTypescript(qint64 bytes) {
        QByteArray data = readUpTo(*typescript_, bytes);
        bytesRead_ += data.size();
        // Fewer bytes than promised is an error, not a shorter event. lineNumber_ still names the
        // line at fault, because no more than one line is read ahead.
        if (data.size() != bytes) {
            throw ImportError(QStringLiteral("%1:%2: error: expected %3 bytes more of %4, which "
                                             "ends before them")
                                  .arg(shownFileName(timingPath_))
                                  .arg(lineNumber_)
                                  .arg(bytes)
                                  .arg(shownFileName(path_)));
        }
        return data;
    }

    QString path_;
    QString timingPath_;
    std::unique_ptr<QIODevice> typescript_;
    std::unique_ptr<QIODevice> timing_;
    LineReader timingLines_;
    qint64 size_ = 0;
    qint64 bytesRead_ = 0;
    qint64 lineNumber_ = 0;
    // The line read last, either waiting for next() or already turned into an event.
    TimingLine line_;
    bool queued_ = false;
    // The sum of the delays so far, needed to work out what DURATION adds.
    std::int64_t elapsedUs_ = 0;
    // The delays of the lines read before the first event.
    std::int64_t carriedUs_ = 0;
    // The two log names are only compared with each other and never opened.
    QByteArray outputLog_;
    QByteArray inputLog_;
    RecordingHeader header_;
};

}  // namespace

std::unique_ptr<RecordingReader> openScript(RecordingSource typescript, RecordingSource timing) {
    if (!timing.device) {
        throw ImportError(QStringLiteral("%1 is a typescript of script(1): its timing file is "
                                         "needed too, --timing FILE")
                              .arg(shownFileName(typescript.name)));
    }
    return std::make_unique<ScriptReader>(std::move(typescript), std::move(timing));
}

}  // namespace quibbet::importing
