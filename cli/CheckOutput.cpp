/*
 * Turns the outcome of checkAnimation into bytes: plain text built in memory from a finished
 * report, or JSON Lines written to a device while the check runs. The JSON path runs the check
 * itself and writes each frame from the callback, so no list of frames is held. The caller of
 * either path has the report and can derive an exit status from it.
 */
#include "CheckOutput.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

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

}  // namespace

QByteArray formatPlain(const QString& file, const CheckReport& report) {
    // A report with 1 frame and 40 ms gives "a.txt: 1 frame, 40 ms"; 0 frames take the plural, as
    // 2 do.
    return file.toUtf8() + ": " + QByteArray::number(report.frames) +
           (report.frames == 1 ? " frame, " : " frames, ") +
           QByteArray::number(qint64(report.totalMs)) + " ms\n" +
           formatDiagnostics(file, report.diagnostics);
}

QByteArray formatDiagnostics(const QString& file, const std::vector<Diagnostic>& diagnostics) {
    const QByteArray name = file.toUtf8();
    QByteArray out;
    for (const Diagnostic& d : diagnostics) {
        out += name + ':' + QByteArray::number(d.where.line) + ':' +
               QByteArray::number(d.where.column) + ": " + severityName(d.severity) + ": " +
               d.message.toUtf8() + '\n';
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
        out.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    });

    QJsonObject closing{
        {"file", file},
        {"result", resultName(report.result)},
        {"frames", report.frames},
        {"total_ms", qint64(report.totalMs)},
    };
    // Relies on checkAnimation adding a diagnostic for the stop as its last one: back() on an
    // empty vector is undefined.
    if (report.result != CheckReport::Result::End) {
        const Diagnostic& last = report.diagnostics.back();
        closing.insert("message", last.message);
        closing.insert("line", last.where.line);
        closing.insert("column", last.where.column);
    }
    out.write(QJsonDocument(closing).toJson(QJsonDocument::Compact) + '\n');
    return report;
}

}  // namespace quibbet::cli
