#include "GifLzw.h"

#include <algorithm>

namespace quibbet::exporting {
namespace {

// Codes below this are added to the table; once it is reached the table is
// cleared, as every decoder expects.
constexpr int kLastCode = 4095;
constexpr int kLongestCode = 12;
constexpr std::size_t kBlock = 255;
// The strings tried for one code; two choices a pixel could otherwise make
// the search grow without bound on a picture of clear and drawn stripes.
constexpr int kMostTried = 256;

}  // namespace

GifLzw::GifLzw()
    : children_(std::size_t(kCodes) * kIndices), rowGeneration_(std::size_t(kCodes), 0) {}

void GifLzw::reset() {
    if (++generation_ == 0) {
        // The generations went round once: no row may look current.
        std::fill(rowGeneration_.begin(), rowGeneration_.end(), 0);
        generation_ = 1;
    }
    next_ = clear_ + 2;
    bits_ = codeSize_ + 1;
}

int GifLzw::child(int code, std::uint8_t index) const {
    if (code == pendingCode_ && index == pendingIndex_) return next_;
    if (rowGeneration_[std::size_t(code)] != generation_) return -1;
    const int found = children_[std::size_t(code) * kIndices + index];
    return found ? found : -1;
}

void GifLzw::add(int code, std::uint8_t index) {
    std::uint16_t* row = &children_[std::size_t(code) * kIndices];
    if (rowGeneration_[std::size_t(code)] != generation_) {
        // A row is emptied when its string first gains a longer one.
        std::fill(row, row + kIndices, std::uint16_t(0));
        rowGeneration_[std::size_t(code)] = generation_;
    }
    row[index] = std::uint16_t(next_++);
}

GifLzw::Match GifLzw::longest(std::size_t at, std::uint8_t start) {
    Match best{start, 1};
    stack_.clear();
    Step step{start, 1};
    for (int tried = 0; tried < kMostTried; ++tried) {
        if (step.length > best.length) best = {step.code, step.length};
        const std::size_t i = at + step.length;
        const int a = i < pixels_ ? child(step.code, first_[i]) : -1;
        const int b = i < pixels_ && second_[i] != first_[i] ? child(step.code, second_[i]) : -1;
        // The first index is followed first and kept when the second leads no
        // further: clear pixels make long runs, drawn ones break them.
        if (a >= 0) {
            if (b >= 0) stack_.push_back({b, step.length + 1});
            step = {a, step.length + 1};
        } else if (b >= 0) {
            step = {b, step.length + 1};
        } else if (!stack_.empty()) {
            step = stack_.back();
            stack_.pop_back();
        } else {
            break;
        }
    }
    return best;
}

void GifLzw::put(int code) {
    bitBuffer_ |= std::uint32_t(code) << bitCount_;
    bitCount_ += bits_;
    while (bitCount_ >= 8) {
        if (out_.size() - blockStart_ == kBlock + 1) {
            blockStart_ = out_.size();
            out_.push_back(0);
        }
        out_.push_back(std::uint8_t(bitBuffer_));
        ++out_[blockStart_];
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
    }
}

bool GifLzw::compress(int codeSize, const std::uint8_t* first, const std::uint8_t* second,
                      std::size_t pixels, std::vector<std::uint8_t>& out, std::size_t most) {
    codeSize_ = std::max(codeSize, 2);
    clear_ = 1 << codeSize_;
    out_.swap(out);
    first_ = first;
    second_ = second;
    pixels_ = pixels;
    out_.assign(1, 0);
    blockStart_ = 0;
    bitBuffer_ = 0;
    bitCount_ = 0;
    pendingCode_ = -1;
    reset();
    put(clear_);

    // The code before the one being chosen, whose string the table gains
    // with the first index of the next.
    int previous = -1;
    for (std::size_t at = 0; at < pixels;) {
        pendingCode_ = previous;
        pendingIndex_ = first[at];
        Match match = longest(at, first[at]);
        std::uint8_t start = first[at];
        if (second[at] != first[at]) {
            pendingIndex_ = second[at];
            const Match other = longest(at, second[at]);
            if (other.length > match.length) match = other, start = second[at];
        }
        pendingCode_ = -1;
        if (previous >= 0) add(previous, start);
        put(match.code);
        if (out_.size() > most) {
            out_.swap(out);
            return false;
        }
        at += match.length;
        // A decoder widens its codes one code after the table outgrows them.
        if (next_ >= (1 << bits_) && bits_ < kLongestCode) ++bits_;
        if (next_ >= kLastCode) {
            put(clear_);
            reset();
            previous = -1;
        } else {
            previous = match.code;
        }
    }
    put(clear_ + 1);
    if (bitCount_ > 0) {
        bits_ = 8 - bitCount_;
        put(0);
    }
    if (out_[blockStart_] == 0) out_.pop_back();
    out_.swap(out);
    return out.size() <= most;
}

}  // namespace quibbet::exporting
