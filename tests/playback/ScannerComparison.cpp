/*
 * Drives the scanner and the reference over one text in lockstep and words the first mismatch
 * between them. scanReal() turns a step or a thrown ConversionError into the reference's Result
 * form, same() compares two of these and describe() prints them. Both scanners keep their own
 * position, so a pass of the loop must advance each of them once before their remaining texts can
 * be compared.
 */
#include "ScannerComparison.h"

#include <cstdio>

#include "ReferenceScanner.h"
#include "Scanner.h"

namespace quibbet {
namespace {

using reference::ReferenceScanner;
using reference::Result;

// An exception becomes a Result of kind Error, so failures compare like other outcomes. Fields
// that a kind does not fill stay as Result initialises them, and same() compares those too.
Result scanReal(Scanner& scanner) {
    Result result;
    try {
        const Step step = scanner.next();
        switch (step.kind) {
            case Step::Kind::End:
                result.kind = Result::Kind::End;
                break;
            case Step::Kind::Halt:
                result.kind = Result::Kind::Halt;
                break;
            case Step::Kind::Frame:
                result.kind = Result::Kind::Frame;
                result.frame = std::string(step.frame);
                result.delay = step.delay;
                break;
        }
    } catch (const ConversionError& e) {
        result.kind = Result::Kind::Error;
        result.message = e.message();
    }
    return result;
}

std::string describe(const Result& r) {
    switch (r.kind) {
        case Result::Kind::End:
            return "end";
        case Result::Kind::Halt:
            return "halt";
        case Result::Kind::Error:
            return "error \"" + escaped(r.message) + "\"";
        case Result::Kind::Frame:
            break;
    }
    return "frame \"" + escaped(r.frame) + "\" delay " + std::to_string(r.delay);
}

bool same(const Result& a, const Result& b) {
    return a.kind == b.kind && a.frame == b.frame && a.delay == b.delay && a.message == b.message;
}

}  // namespace

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, 0xff would be negative and %02x would print it as ffffffff; as an
        // unsigned byte it gives \xff.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            // Doubling the backslash keeps a backslash followed by n apart from an escaped line
            // feed.
            out += "\\\\";
        } else if (byte < 32 || byte > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string firstDifference(const std::string& text, std::uint32_t askPattern) {
    Scanner scanner(text);
    ReferenceScanner expected(text);
    for (unsigned step = 0;; ++step) {
        const auto at = [step] { return "step " + std::to_string(step) + ": "; };
        // The 32 bits are reused in turn: step 33 looks at bit 1 again.
        if ((askPattern >> (step % 32)) & 1u) {
            // A '>' alone does not count as a marker here, just a '<' in the text still to be
            // scanned.
            const bool hasMarker = expected.remaining().find('<') != std::string::npos;
            if (scanner.hasMarker() != hasMarker) {
                return at() + "hasMarker() is " + (hasMarker ? "false" : "true") + ", expected " +
                       (hasMarker ? "true" : "false");
            }
        }
        const Result want = expected.scan();
        const Result got = scanReal(scanner);
        if (!same(got, want)) return at() + "got " + describe(got) + ", expected " + describe(want);
        if (scanner.remaining() != expected.remaining()) {
            return at() + "remaining text is \"" + escaped(std::string(scanner.remaining())) +
                   "\", expected \"" + escaped(expected.remaining()) + "\"";
        }
        // A frame leads to the next step; any other result ends the comparison after one repeated
        // call.
        if (want.kind == Result::Kind::Frame) continue;

        // End, halt and error leave the text alone, so asking again gives the same.
        const Result again = scanReal(scanner);
        if (!same(again, want))
            return at() + "asked again, got " + describe(again) + ", expected " + describe(want);
        if (scanner.remaining() != expected.remaining())
            return at() + "asking again changed the remaining text";
        return {};
    }
}

}  // namespace quibbet
