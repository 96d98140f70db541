#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>

namespace quibbet::exporting {

// Writes to a file device in large pieces and writes each piece whole: a
// write that stops short (a full disk, a file size limit) is tried again for
// the rest, so that the failure that follows names its errno's reason rather
// than none. Seeks go through to the file.
class WholeWrites : public QIODevice {
public:
    explicit WholeWrites(QFileDevice& file);

    bool isSequential() const override { return file_.isSequential(); }
    bool seek(qint64 pos) override;
    qint64 size() const override;
    // Writes what is held; false, with the reason as errorString(), when it cannot.
    bool flushHeld();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool writeWhole(const char* data, qint64 length);

    QFileDevice& file_;
    QByteArray held_;
};

}  // namespace quibbet::exporting
