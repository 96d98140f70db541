#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "Check.h"

namespace quibbet::importing {

// A frame as Play shows it: its text, CR LF line breaks, and its delay.
struct PlayedFrame {
    QByteArray text;
    std::int32_t delay = 0;

    bool operator==(const PlayedFrame& other) const {
        return text == other.text && delay == other.delay;
    }
};

inline void PrintTo(const PlayedFrame& frame, std::ostream* os) {
    *os << '"' << frame.text.toStdString() << "\" <" << frame.delay << '>';
}

// The frames Play would show of `text`; a text that does not play to its end
// without a warning gives none, so that the comparison shows it.
inline std::vector<PlayedFrame> playedFrames(const QByteArray& text) {
    std::vector<PlayedFrame> frames;
    const CheckReport report = checkAnimation(text, [&](const CheckedFrame& frame) {
        frames.push_back({frame.text.toByteArray(), frame.delay});
    });
    if (report.result != CheckReport::Result::End || !report.diagnostics.empty()) return {};
    return frames;
}

// A ttyrec record at `seconds` after an arbitrary start of the clock.
inline QByteArray ttyrecRecord(double seconds, const QByteArray& data) {
    const std::int64_t us = std::llround((1700000000 + seconds) * 1e6);
    char head[12];
    qToLittleEndian<quint32>(quint32(us / 1000000), head);
    qToLittleEndian<quint32>(quint32(us % 1000000), head + 4);
    qToLittleEndian<quint32>(quint32(data.size()), head + 8);
    return QByteArray(head, 12) + data;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Outcome {
    int status;
    QByteArray out;
    QByteArray err;
};

// Runs `program` in `folder` to its end; a status of -2 when it did not start.
inline Outcome runProgram(const QString& program, const QStringList& args, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    if (!process.waitForStarted()) return {-2, {}, program.toUtf8() + " did not start"};
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

}  // namespace quibbet::importing
