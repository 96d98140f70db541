/*
 * Writes a terminal recording, one JSON value per line: the header from begin, then an array for
 * each event. timeline_ sums the delays so far and is not reset between rounds, so repeated frames
 * follow on in time.
 */
#include "CastWriter.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TerminalRows.h"

namespace quibbet::exporting {
namespace {

QByteArray drawnAsTerminalPlayerDoes(QByteArrayView frame) {
    // Clears the screen and homes the cursor, so that nothing of the frame before remains.
    QByteArray out = "\x1b[2J\x1b[H";
    bool first = true;
    for (const std::string& line :
         terminalLines(std::string_view(frame.data(), std::size_t(frame.size())))) {
        // No line end follows the last line: on the bottom row it would scroll the frame up.
        if (!first) out += "\r\n";
        out += QByteArray::fromStdString(line);
        first = false;
    }
    return out;
}

}  // namespace

void CastWriter::begin(const AnimationSummary& summary) {
    QJsonObject header{{"version", 2},
                       {"width", summary.columns},
                       {"height", summary.rows},
                       {"title", summary.title}};
    // Players shorten longer pauses to this; none of the delays may be cut.
    if (summary.longestDelay > 0) header.insert("idle_time_limit", summary.longestDelay / 1000.0);
    out_.write(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n');
}

void CastWriter::writeEvent(std::int64_t ms, const QString& data) {
    const QJsonArray event{double(ms) / 1000.0, "o", data};
    if (out_.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n') < 0) {
        throw ExportError(
            QStringLiteral("Cannot write the cast: %1").arg(out_.errorString()).toStdString());
    }
}

void CastWriter::addFrame(const ExportFrame& frame) {
    // Stamped before its own delay is added: delays of 100 and 200 ms give events at 0 and 0.1 s,
    // and the closing one at 0.3 s.
    writeEvent(timeline_, QString::fromUtf8(drawnAsTerminalPlayerDoes(frame.bytes)));
    timeline_ += std::max<std::int64_t>(frame.delay, 0);
}

void CastWriter::finish(std::vector<Diagnostic>&) { writeEvent(timeline_, QString()); }

}  // namespace quibbet::exporting
