// asciicast v1 (one JSON object whose "stdout" holds [delay, data] pairs), v2
// (a header line, then [time, code, data] lines with times since the start)
// and v3 (a header with "term", then [interval, code, data] lines, "#"
// comment lines).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "Readers.h"
#include "TextCodec.h"

namespace quibbet::cli {
namespace {

const QString kHeaderExpected = QStringLiteral(
    "an asciicast header, a JSON object such as {\"version\": 2, \"width\": 80, \"height\": 24}");
const QString kEventExpected = QStringLiteral("an event [time, code, data]");

bool isSize(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() == std::floor(value.toDouble()) &&
           value.toDouble() >= 1 && value.toDouble() <= kLargestTerminal;
}

bool isTime(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= kLongestTimeSeconds;
}

// "COLUMNSxROWS", as a resize event gives the new size.
bool parseResize(const QString& data, int& columns, int& rows) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(data);
    if (!match.hasMatch()) return false;
    columns = match.captured(1).toInt();
    rows = match.captured(2).toInt();
    return columns >= 1 && rows >= 1 && columns <= kLargestTerminal && rows <= kLargestTerminal;
}

class CastReader : public RecordingReader {
public:
    explicit CastReader(const QString& path) : path_(path), file_(path) {
        openForReading(file_);
        size_ = file_.size();
        QByteArray first;
        if (!readLine(first) || !first.trimmed().startsWith('{')) {
            throw malformedLine(path_, std::max<qint64>(line_, 1), kHeaderExpected);
        }
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(first, &error);
        if (error.error != QJsonParseError::NoError) {
            // v1 may spread its one object over many lines.
            readWholeFile(document);
        }
        const QJsonObject header = document.object();
        const QJsonValue version = header.value(QLatin1String("version"));
        version_ = version.isDouble() ? version.toInt() : 0;
        if (version_ < 1 || version_ > 3 || version.toDouble() != version_) {
            throw malformedLine(path_, 1, QStringLiteral("\"version\": 1, 2 or 3 in the header"));
        }
        if (version_ == 1) {
            const QJsonValue events = header.value(QLatin1String("stdout"));
            if (!events.isArray()) {
                throw malformedLine(path_, 1,
                                    QStringLiteral("the \"stdout\" events of asciicast v1"));
            }
            v1Events_ = events.toArray();
        }
        readHeader(header);
    }

    const RecordingHeader& header() const override { return header_; }
    qint64 bytesRead() const override { return file_.pos(); }
    qint64 size() const override { return size_; }

    bool next(RecordingEvent& event) override {
        return version_ == 1 ? nextV1(event) : nextLine(event);
    }

private:
    // The next line that is not blank and, from v3 on, no comment.
    bool readLine(QByteArray& line) {
        while (!file_.atEnd()) {
            line = file_.readLine();
            ++line_;
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty() || (version_ >= 3 && trimmed.startsWith('#'))) continue;
            return true;
        }
        return false;
    }

    void readWholeFile(QJsonDocument& document) {
        file_.seek(0);
        const QByteArray all = file_.readAll();
        QJsonParseError error;
        document = QJsonDocument::fromJson(all, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            const qint64 line = all.left(error.offset).count('\n') + 1;
            throw malformedLine(path_, line, kHeaderExpected);
        }
    }

    void readHeader(const QJsonObject& header) {
        QJsonValue columns = header.value(QLatin1String("width"));
        QJsonValue rows = header.value(QLatin1String("height"));
        QString expected =
            QStringLiteral("the header's \"width\" and \"height\", whole numbers from 1 to %1");
        if (version_ >= 3) {
            const QJsonObject term = header.value(QLatin1String("term")).toObject();
            columns = term.value(QLatin1String("cols"));
            rows = term.value(QLatin1String("rows"));
            expected = QStringLiteral(
                "the header's \"term\" with \"cols\" and \"rows\", whole numbers from 1 to %1");
        }
        if (!isSize(columns) || !isSize(rows)) {
            throw malformedLine(path_, 1, expected.arg(kLargestTerminal));
        }
        header_.columns = columns.toInt();
        header_.rows = rows.toInt();
        const QJsonValue idle = header.value(QLatin1String("idle_time_limit"));
        if (isTime(idle) && idle.toDouble() > 0) header_.idleLimitSeconds = idle.toDouble();
        const QJsonValue duration = header.value(QLatin1String("duration"));
        if (isTime(duration)) header_.durationUs = microseconds(duration.toDouble());
    }

    bool nextV1(RecordingEvent& event) {
        if (v1Next_ >= v1Events_.size()) return false;
        const QJsonValue item = v1Events_.at(v1Next_++);
        const QJsonArray pair = item.toArray();
        if (pair.size() < 2 || !isTime(pair.at(0)) || !pair.at(1).isString()) {
            throw ImportError(QStringLiteral("%1: error: expected \"stdout\" event %2 as "
                                             "[delay, data], a number of seconds and a string")
                                  .arg(shownFileName(path_))
                                  .arg(v1Next_));
        }
        event = RecordingEvent{};
        event.intervalUs = microseconds(pair.at(0).toDouble());
        event.data = pair.at(1).toString().toUtf8();
        return true;
    }

    bool nextLine(RecordingEvent& event) {
        QByteArray line;
        if (!readLine(line)) return false;
        const QJsonArray fields = QJsonDocument::fromJson(line).array();
        if (fields.size() != 3) throw malformedLine(path_, line_, kEventExpected);
        if (!isTime(fields.at(0))) {
            throw malformedLine(path_, line_,
                                QStringLiteral("the event's time, seconds from 0 to %1, first "
                                               "in [time, code, data]")
                                    .arg(kLongestTimeSeconds, 0, 'f', 0));
        }
        if (!fields.at(1).isString() || !fields.at(2).isString()) {
            throw malformedLine(path_, line_,
                                QStringLiteral("the event's code and data as strings, such as "
                                               "[1.5, \"o\", \"text\"]"));
        }
        event = RecordingEvent{};
        const std::int64_t time = microseconds(fields.at(0).toDouble());
        if (version_ == 2) {
            // v2 counts from the start.
            if (time < lastTimeUs_) {
                throw malformedLine(
                    path_, line_,
                    QStringLiteral("a time of %1 s or more: the events' times count from the "
                                   "start and never go back")
                        .arg(double(lastTimeUs_) / 1e6, 0, 'f', 6));
            }
            event.intervalUs = time - lastTimeUs_;
            lastTimeUs_ = time;
        } else {
            event.intervalUs = time;
        }
        const QString code = fields.at(1).toString();
        const QJsonValue data = fields.at(2);
        if (code == QLatin1String("o")) {
            event.kind = RecordingEvent::Kind::Output;
            event.data = data.toString().toUtf8();
        } else if (code == QLatin1String("r")) {
            event.kind = RecordingEvent::Kind::Resize;
            if (!parseResize(data.toString(), event.columns, event.rows)) {
                throw malformedLine(path_, line_,
                                    QStringLiteral("a resize to \"COLUMNSxROWS\" such as "
                                                   "\"100x40\", each from 1 to %1")
                                        .arg(kLargestTerminal));
            }
        } else if (code == QLatin1String("m")) {
            event.kind = RecordingEvent::Kind::Marker;
            event.data = data.toString().toUtf8();
        } else if (code == QLatin1String("x")) {
            event.kind = RecordingEvent::Kind::Exit;
        } else {
            event.kind = RecordingEvent::Kind::Other;
        }
        return true;
    }

    QString path_;
    QFile file_;
    qint64 size_ = 0;
    qint64 line_ = 0;
    int version_ = 0;
    RecordingHeader header_;
    std::int64_t lastTimeUs_ = 0;
    QJsonArray v1Events_;
    qsizetype v1Next_ = 0;
};

}  // namespace

std::unique_ptr<RecordingReader> openCast(const QString& path) {
    return std::make_unique<CastReader>(path);
}

}  // namespace quibbet::cli
