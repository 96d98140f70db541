#include "CheckOutput.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include "ErrorReport.h"
#include "TextCodec.h"

namespace quibbet::cli {
namespace {

const char* severityName(Diagnostic::Severity severity) {
    return severity == Diagnostic::Severity::Error ? "error" : "warning";
}

const char* resultName(CheckReport::Result result) {
    switch (result) {
        case CheckReport::Result::End:
            return "end";
        case CheckReport::Result::Halt:
            return "halt";
        case CheckReport::Result::Error:
            return "error";
    }
    return "end";
}

// A diagnostic's message as JSON gives it: a byte of a delay marker that is
// not UTF-8 as U+FFFD.
QString jsonMessage(const QString& message) {
    QString text = message;
    for (QChar& c : text) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) c = QChar::ReplacementCharacter;
    }
    return text;
}

// The length of a character at `at` that a terminal or a line of text would
// obey and that JSON may hold as it is, with the character, else 0: DEL, C1
// controls, the line and paragraph separators and the bidirectional controls.
// JSON already escapes the C0 controls.
int obeyedCharacterAt(const QByteArray& json, qsizetype at, char16_t& c) {
    const auto byte = [&](qsizetype i) { return i < json.size() ? quint8(json[i]) : 0; };
    const quint8 lead = byte(at);
    if (lead == 0x7F) {
        c = 0x7F;
        return 1;
    }
    if (lead == 0xC2 || lead == 0xD8) {
        c = char16_t(((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F));
        const bool obeyed =
            lead == 0xC2 ? byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F : byte(at + 1) == 0x9C;
        return obeyed ? 2 : 0;
    }
    if (lead == 0xE2 && (byte(at + 1) == 0x80 || byte(at + 1) == 0x81) &&
        (byte(at + 2) & 0xC0) == 0x80) {
        c = char16_t(0x2000 | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F));
        const bool obeyed = c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
                            (c >= 0x2066 && c <= 0x2069);
        return obeyed ? 3 : 0;
    }
    return 0;
}

// One JSON line, with "\u" escapes for what a terminal would obey: the same
// text for a JSON reader, shown safely when printed.
QByteArray jsonLine(const QJsonObject& object) {
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(json.size() + 1);
    for (qsizetype i = 0; i < json.size();) {
        char16_t c = 0;
        const int length = obeyedCharacterAt(json, i, c);
        if (length == 0) {
            out += json[i++];
            continue;
        }
        out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')).toLatin1();
        i += length;
    }
    return out + '\n';
}

}  // namespace

QByteArray formatPlain(const QString& file, const CheckReport& report) {
    return shownDecoded(file) + ": " + QByteArray::number(report.frames) +
           (report.frames == 1 ? " frame, " : " frames, ") +
           QByteArray::number(qint64(report.totalMs)) + " ms\n" +
           formatDiagnostics(file, report.diagnostics);
}

QByteArray formatDiagnostics(const QString& file, const std::vector<Diagnostic>& diagnostics) {
    const QByteArray name = shownDecoded(file);
    QByteArray out;
    for (const Diagnostic& d : diagnostics) {
        out += name + ':' + QByteArray::number(d.where.line) + ':' +
               QByteArray::number(d.where.column) + ": " + severityName(d.severity) + ": " +
               shownDecoded(d.message) + '\n';
    }
    return out;
}

CheckReport checkAsJson(const QString& file, QByteArrayView text, QIODevice& out) {
    const CheckReport report = checkAnimation(text, [&](const CheckedFrame& frame) {
        const QJsonObject object{
            {"file", file},
            {"index", frame.index},
            {"line", frame.marker.line},
            {"column", frame.marker.column},
            {"delay", frame.delay},
            {"text", decodeAnimationText(frame.text)},
        };
        out.write(jsonLine(object));
    });

    QJsonObject closing{
        {"file", file},
        {"result", resultName(report.result)},
        {"frames", report.frames},
        {"total_ms", qint64(report.totalMs)},
    };
    if (report.result != CheckReport::Result::End) {
        const Diagnostic& last = report.diagnostics.back();
        closing.insert("message", jsonMessage(last.message));
        closing.insert("line", last.where.line);
        closing.insert("column", last.where.column);
    }
    out.write(jsonLine(closing));
    return report;
}

}  // namespace quibbet::cli
