#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quibbet::exporting {

// Compresses a picture's palette indices into a GIF's LZW codes. A pixel may
// be given two indices, either of which shows the same (an unchanged pixel is
// clear or its colour drawn again): at each code the longest string of the
// table that some choice of them matches is taken, so that runs of clear and
// of drawn pixels both join the strings the table already holds.
class GifLzw {
public:
    GifLzw();

    // Replaces `out` with the codes of the pixels `first[i]`, or `second[i]`
    // where that differs, packed in blocks of at most 255 bytes, each after
    // its length. `codeSize`: the bits of the colours' codes, 2 to 8. Gives
    // up, returning false with `out` unfinished, once the codes take more
    // than `most` bytes.
    bool compress(int codeSize, const std::uint8_t* first, const std::uint8_t* second,
                  std::size_t pixels, std::vector<std::uint8_t>& out,
                  std::size_t most = std::size_t(-1));

private:
    static constexpr int kCodes = 4096;

    struct Match {
        int code = -1;
        std::size_t length = 0;
    };

    Match longest(std::size_t at, std::uint8_t start);
    int child(int code, std::uint8_t index) const;
    void add(int code, std::uint8_t index);
    void reset();
    void put(int code);

    int codeSize_ = 2;
    int clear_ = 4;
    int next_ = 0;
    int bits_ = 0;

    // The table's strings: the code of a string one index longer than the
    // string `code` is at [code * kIndices + index], 0 where there is none. A
    // row holds something only while its generation is the current one.
    static constexpr int kIndices = 256;
    std::vector<std::uint16_t> children_;
    std::vector<std::uint32_t> rowGeneration_;
    std::uint32_t generation_ = 0;
    // The string the next code will add, known once its last index is chosen:
    // a match may already use it.
    int pendingCode_ = -1;
    std::uint8_t pendingIndex_ = 0;

    const std::uint8_t* first_ = nullptr;
    const std::uint8_t* second_ = nullptr;
    std::size_t pixels_ = 0;
    struct Step {
        int code;
        std::size_t length;
    };
    std::vector<Step> stack_;

    std::uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    std::vector<std::uint8_t> out_;
    std::size_t blockStart_ = 0;
};

}  // namespace quibbet::exporting
