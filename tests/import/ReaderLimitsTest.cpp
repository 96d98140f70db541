// What the readers do with input no recorder writes: bytes that never end
// (/dev/zero, a line or a record that goes on and on) are refused after a
// bounded amount, and hostile JSON (nesting a million deep, numbers of a
// hundred digits, lone surrogates) gives an error or text, never a crash.
#include <gtest/gtest.h>

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "Readers.h"
#include "Recording.h"

namespace quibbet::importing {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Bytes as /dev/zero gives them: `start`, then `pattern` again and again,
// never the end. It gives up after kGiven bytes, so that a reader that reads
// on and on fails the test instead of filling the machine's memory. It
// counts what it gave in `given`, which outlives the reader that owns it.
class Endless : public QIODevice {
public:
    static constexpr qint64 kGiven = 160 * kMiB;

    Endless(QByteArray start, QByteArray pattern, qint64& given)
        : start_(std::move(start)), pattern_(std::move(pattern)), given_(given) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, kGiven - given_);
        for (qint64 done = 0; done < count;) {
            const qint64 at = given_ + done;
            const QByteArray& from = at < start_.size() ? start_ : pattern_;
            const qint64 offset = at < start_.size() ? at : (at - start_.size()) % pattern_.size();
            const qint64 piece = std::min(count - done, from.size() - offset);
            std::memcpy(data + done, from.constData() + offset, size_t(piece));
            done += piece;
        }
        given_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray start_;
    QByteArray pattern_;
    qint64& given_;
};

QByteArray ttyrecHeader(quint32 length) {
    char head[12] = {};
    qToLittleEndian<quint32>(length, head + 8);
    return QByteArray(head, 12);
}

struct EndlessCase {
    const char* name;
    RecordingFormat format;
    QByteArray start;
    QByteArray pattern;
    // For script(1): the timing file, when the endless bytes are the
    // typescript; empty when they are the timing and the typescript is empty.
    QByteArray timing;
    const char* message;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessInput : public testing::TestWithParam<EndlessCase> {};

// The bound is the editor's capacity, 64 MiB: a reader may read that much and
// a piece more, not what the input would go on giving.
TEST_P(EndlessInput, IsRefusedWithWhereItWentPastTheBound) {
    const EndlessCase& c = GetParam();
    qint64 given = 0;
    RecordingSource input{std::make_unique<Endless>(c.start, c.pattern, given),
                          QStringLiteral("rec")};
    RecordingSource timing;
    if (c.format == RecordingFormat::Script) {
        if (c.timing.isEmpty()) {
            timing = std::move(input);
            timing.name = QStringLiteral("timing");
            input = sourceOf({}, QStringLiteral("rec"));
        } else {
            timing = sourceOf(c.timing, QStringLiteral("timing"));
        }
    }
    try {
        const auto reader = openRecording(c.format, std::move(input), std::move(timing));
        RecordingEvent event;
        while (reader->next(event)) {
        }
        ADD_FAILURE() << "no error after " << given << " bytes";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_LE(given, 65 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EndlessInput,
    testing::Values(
        EndlessCase{"DevZeroAsACast",
                    RecordingFormat::Cast,
                    {},
                    QByteArray(1, '\0'),
                    {},
                    "rec:1: error: the line is longer than 64 MiB, the most an asciicast "
                    "line may hold"},
        EndlessCase{"HeaderOfSpaces",
                    RecordingFormat::Cast,
                    {},
                    " ",
                    {},
                    "rec:1: error: the line is longer than 64 MiB, the most an asciicast "
                    "line may hold"},
        EndlessCase{"EventThatNeverEnds",
                    RecordingFormat::Cast,
                    "{\"version\": 2, \"width\": 8, \"height\": 2}\n[0, \"o\", \"a\"]\n"
                    "[1, \"o\", \"",
                    "abc",
                    {},
                    "rec:3: error: the line is longer than 64 MiB, the most an asciicast "
                    "line may hold"},
        // Version 1 is one JSON object over many short lines.
        EndlessCase{"V1ThatNeverEnds",
                    RecordingFormat::Cast,
                    "{\"version\": 1, \"width\": 8, \"height\": 2, \"stdout\": [\n",
                    "[0.1, \"x\"],\n",
                    {},
                    "rec:1: error: the JSON object begun on this line goes on past 64 MiB, the "
                    "most an asciicast v1 file may hold"},
        EndlessCase{"TtyrecRecordPastTheBound",
                    RecordingFormat::Ttyrec,
                    ttyrecHeader(0x7FFFFFFF),
                    "x",
                    {},
                    "rec: record 1 at byte 0: error: expected a record of at most 67108864 "
                    "bytes (64 MiB), not 2147483647"},
        EndlessCase{"ScriptTimingLineThatNeverEnds",
                    RecordingFormat::Script,
                    "0.1 ",
                    "1",
                    {},
                    "timing:1: error: the line is longer than 1 MiB, the most a timing line "
                    "may hold"},
        EndlessCase{"ScriptCountPastTheBound",
                    RecordingFormat::Script,
                    {},
                    QByteArray(1, '\0'),
                    "0.1 2\n0.1 999999999999\n",
                    "timing:2: error: expected a count of at most 67108864 bytes (64 MiB) "
                    "after the delay, not 999999999999"}),
    [](const testing::TestParamInfo<EndlessCase>& info) { return info.param.name; });

struct HostileCase {
    const char* name;
    QByteArray cast;
    // Each event as "INTERVAL_US DATA", or "error: MESSAGE".
    QByteArray read;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileJson : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileJson, GivesAnErrorOrTheText) {
    const HostileCase& c = GetParam();
    QByteArray read;
    try {
        const auto reader = openRecording(RecordingFormat::Cast, sourceOf(c.cast, "rec"));
        RecordingEvent event;
        while (reader->next(event))
            read += QByteArray::number(event.intervalUs) + ' ' + event.data + '\n';
    } catch (const ImportError& e) {
        read += "error: " + QByteArray::fromStdString(e.message()) + '\n';
    }
    EXPECT_EQ(read.toStdString(), c.read.toStdString());
}

const QByteArray kHeader = "{\"version\": 3, \"term\": {\"cols\": 8, \"rows\": 2}}\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileJson,
    testing::Values(
        // JSON reads no deeper than 1024: such a line is no event, however
        // it ends, and no cut one either.
        HostileCase{"EventNestedAMillionDeep",
                    kHeader + QByteArray(1000000, '[') + QByteArray(1000000, ']') + '\n',
                    "error: rec:2: error: expected an event [time, code, data]\n"},
        HostileCase{"LastLineAMillionDeepWithoutLineBreak",
                    kHeader + "[0, \"o\", \"a\"]\n" + QByteArray(1000000, '['),
                    "0 a\nerror: rec:3: error: expected an event [time, code, data]\n"},
        HostileCase{
            "HeaderNestedAMillionDeep",
            "{\"version\": 1, \"width\": 8, \"height\": 2, \"x\": " + QByteArray(1000000, '{'),
            "error: rec:1: error: expected an asciicast header, a JSON object such as "
            "{\"version\": 2, \"width\": 80, \"height\": 24}\n"},
        // Brackets in strings are text.
        HostileCase{"BracketsInAStringAreNoNesting",
                    kHeader + "[0e0, \"o\", \"" + QByteArray(100000, '[') + "\\\"{\"]\n",
                    "0 " + QByteArray(100000, '[') + "\"{\n"},
        HostileCase{"HundredDigitTime", kHeader + "[" + QByteArray(100, '9') + ", \"o\", \"a\"]\n",
                    "error: rec:2: error: expected the event's time, seconds from 0 to "
                    "1000000000, first in [time, code, data]\n"},
        HostileCase{"HundredDigitFraction",
                    kHeader + "[0." + QByteArray(100, '9') + ", \"o\", \"a\"]\n", "1000000 a\n"},
        HostileCase{"HundredDigitSize",
                    "{\"version\": 2, \"width\": " + QByteArray(100, '9') + ", \"height\": 2}\n",
                    "error: rec:1: error: expected the header's \"width\" and \"height\", whole "
                    "numbers from 1 to 1000\n"},
        // As the terminal shows a byte that is no UTF-8: U+FFFD.
        HostileCase{"LoneSurrogates",
                    kHeader + "[0, \"o\", \"a\\udcffb\\ud800\"]\n[0, \"o\", \"\\udcff\\ud83d\"]\n",
                    "0 a\uFFFDb\uFFFD\n0 \uFFFD\uFFFD\n"},
        HostileCase{"SurrogatePairIsOneCharacter", kHeader + "[0, \"o\", \"\\ud83d\\ude00\"]\n",
                    "0 \U0001F600\n"},
        HostileCase{"LoneSurrogateInVersion1",
                    "{\"version\": 1, \"width\": 8, \"height\": 2, \"stdout\": [[0.5, "
                    "\"\\ud800!\"]]}\n",
                    "500000 \uFFFD!\n"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quibbet::importing
