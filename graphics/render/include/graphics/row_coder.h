// Compression method 8 of KORVA images: the system's own lossless predictive row coder
// for 8-, 24- and 32-bit rows, and a decoder of the same bit stream. The printer decodes
// it, so every bit is fixed; pending bits carry over from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::graphics {

struct RowCoder;

// The longest run one run code holds; longer runs are sent as pieces.
inline constexpr uint32_t kMaxRunPiece = 17057;

// A coder for rows of `width` pixels of 8, 24 or 32 bits; declared_rows 0 = no limit.
// Null for another depth, a zero width, a row too long to hold, or no memory.
RowCoder* CreateRowCoder(uint32_t width, uint32_t declared_rows, uint32_t bits_per_pixel);
// Codes one row (width, width x 3 or width x 4 bytes) into `output`: the bytes completed
// by this row, or -1 when the coder is not working, the declared rows are done, or the
// output is too small (the coder then stays failed).
[[nodiscard]] int64_t EncodeRow(RowCoder* coder, const uint8_t* row, uint8_t* output, uint32_t capacity);
// Writes the pending run and the end code and completes the last byte: the bytes of this
// call, or -1. Always frees the coder; without an output buffer it only frees it (0).
[[nodiscard]] int64_t FinishRowCoder(RowCoder* coder, uint8_t* output, uint32_t capacity);

// Why a row-coded stream could not be decoded: the byte offset in the data where the
// faulty code starts and the reason.
struct RowDecodeError {
    size_t offset = 0;
    std::string reason;
};

// Decodes a whole row-coded image of width x height pixels of 8, 24 or 32 bits into
// `rows` (width x 1, 3 or 4 bytes per row, no padding). The stream must end with the
// end code exactly where the last pixel is done; anything else is an error.
[[nodiscard]] bool DecodeRowCodedImage(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                                       uint32_t bits_per_pixel, std::vector<uint8_t>* rows,
                                       RowDecodeError* error);

}  // namespace kelv::graphics
