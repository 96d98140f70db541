#include "Check.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Scanner.h"
#include "TextCodec.h"

namespace quibbet {
namespace {

// Characters the editor shows for a run of bytes that holds no line break:
// one per code point, one per byte that is not valid UTF-8.
int countCharacters(QByteArrayView bytes) {
    const QString decoded = decodeAnimationText(bytes);
    int count = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (decoded[i].isHighSurrogate() && i + 1 < decoded.size() &&
            decoded[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

// Turns byte offsets into lines and columns. Offsets only grow while a text is
// checked, so each byte is looked at once.
class PositionTracker {
public:
    explicit PositionTracker(std::string_view text) : text_(text) {}

    // Offsets always fall on a byte that is not blank ("<", ">" or the first
    // byte of text), so a UTF-8 sequence or a CR LF pair is never cut in two.
    TextPosition at(std::size_t offset) {
        const std::string_view run = text_.substr(offset_, offset - offset_);
        const std::size_t lastBreak = run.rfind('\n');
        if (lastBreak == std::string_view::npos) {
            position_.column += countCharacters(QByteArrayView(run.data(), run.size()));
        } else {
            position_.line += static_cast<int>(std::count(run.begin(), run.end(), '\n'));
            const std::string_view tail = run.substr(lastBreak + 1);
            position_.column = 1 + countCharacters(QByteArrayView(tail.data(), tail.size()));
        }
        offset_ = offset;
        return position_;
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    TextPosition position_;
};

}  // namespace

CheckReport checkAnimation(QByteArrayView text,
                           const std::function<void(const CheckedFrame&)>& onFrame) {
    CheckReport report;
    Scanner scanner(std::string(text.data(), static_cast<std::size_t>(text.size())));
    const std::string_view whole(scanner.remaining());
    PositionTracker positions(whole);

    // Step by step as Play goes, which is never stopped here.
    for (;;) {
        Step step;
        try {
            step = scanner.next();
        } catch (const ConversionError& e) {
            report.result = CheckReport::Result::Error;
            report.diagnostics.push_back({Diagnostic::Severity::Error, positions.at(e.marker()),
                                          decodeFileName(QByteArrayView(e.message()))});
            return report;
        }

        switch (step.kind) {
            case Step::Kind::End:
                if (step.unshown != std::string_view::npos) {
                    report.diagnostics.push_back(
                        {Diagnostic::Severity::Warning, positions.at(step.unshown),
                         report.frames == 0
                             ? QStringLiteral("text without a marker is never shown")
                             : QStringLiteral("text after the last marker is never shown")});
                }
                return report;
            case Step::Kind::Halt:
                report.result = CheckReport::Result::Halt;
                report.diagnostics.push_back(
                    {Diagnostic::Severity::Warning, positions.at(step.stop),
                     step.stop < step.marker
                         ? QStringLiteral("playback stops here: this '>' comes before the next "
                                          "marker's '<'")
                         : QStringLiteral("playback stops here: this '<' has no closing '>'")});
                return report;
            case Step::Kind::Frame:
                break;
        }

        const TextPosition marker = positions.at(step.marker);
        ++report.frames;
        if (onFrame) {
            const auto offset = static_cast<qsizetype>(step.frame.data() - whole.data());
            onFrame({report.frames, marker, step.delay,
                     text.sliced(offset, static_cast<qsizetype>(step.frame.size()))});
        }
        report.totalMs += std::max<std::int32_t>(step.delay, 0);
        if (step.delay < 0) {
            report.diagnostics.push_back(
                {Diagnostic::Severity::Warning, marker,
                 QStringLiteral("negative delay %1: the frame is shown and not waited on, as 0 ms")
                     .arg(step.delay)});
        }
    }
}

}  // namespace quibbet
