// The row coder's encoder: runs from five move-to-front references (longest match, ties
// to the lower position), literals as differences from the left pixel, runs that stay
// pending across row ends, and a table switch at row end when one kind of item dominates.
// Every write is bounded by the caller's capacity.
#include "graphics/row_coder.h"

#include <bit>
#include <cstring>
#include <new>

#include "row_code_tables.h"

namespace kelv::graphics {

using namespace rowcode;

struct RowCoder {
    int32_t state;  // 1 working, 0 more rows than declared, -4 output failure
    uint32_t declared_rows;
    uint32_t rows_coded;
    uint32_t width;
    uint32_t row_length;   // bytes of a stored row
    uint32_t pixel_bytes;  // of an input pixel: 1, 3 or 4
    uint8_t fill;
    uint8_t* buffers[2];
    uint8_t* previous;  // row starts, kLeadBytes into their buffers
    uint8_t* current;
    uint64_t pending_length;  // of a run that reached the row end, 0 for none
    uint32_t pending_position;
    uint32_t after_run;
    uint8_t references[kPositions];
    // Bit writer.
    uint32_t bit_count;  // pending bits, fewer than 8
    uint32_t bits;
    uint32_t table_flag;
    uint8_t* output;
    uint32_t capacity;
    uint32_t length;
};

namespace {

// Writes `length` bits (at most 56) most significant first; false once out of room.
bool Put(RowCoder* c, uint64_t bits, uint32_t length) {
    if (c->state != 1) return false;
    uint64_t acc = (static_cast<uint64_t>(c->bits) << length) | bits;
    uint32_t count = c->bit_count + length;
    while (count >= 8) {
        if (c->output == nullptr || c->length >= c->capacity) {
            c->state = -4;
            return false;
        }
        count -= 8;
        c->output[c->length++] = static_cast<uint8_t>(acc >> count);
    }
    c->bits = static_cast<uint32_t>(acc & ((1u << count) - 1));
    c->bit_count = count;
    return true;
}

bool Put(RowCoder* c, const BitCode& code) {
    return Put(c, code.bits, code.length);
}

bool PutRunLength(RowCoder* c, uint32_t n) {
    for (const RunLengthCode& row : kRunLengthCodes) {
        if (n < row.first + (1u << row.extra_bits)) {
            return Put(c, row.code, row.code_length) && Put(c, n - row.first, row.extra_bits);
        }
    }
    return false;  // longer than a piece: the caller splits runs
}

// Code of each byte difference 0..255 (taken modulo 256 as -127..128).
struct DifferenceTable {
    BitCode codes[256];
    constexpr DifferenceTable() : codes() {
        for (int d = 0; d < 256; ++d) {
            const int m = d > kLargestDifference ? d - 256 : d;
            const int magnitude = m < 0 ? -m : m;
            for (const DifferenceCode& row : kDifferenceCodes) {
                if (!row.signed_value) {
                    if (row.first == m) codes[d] = {row.code, row.code_length};
                    continue;
                }
                if (magnitude >= row.first && magnitude < row.first + (1 << row.extra_bits) && magnitude > 1) {
                    const uint32_t sign = m < 0 ? 1u : 0u;
                    const uint32_t extra = static_cast<uint32_t>(magnitude - row.first);
                    codes[d] = {(((row.code << 1) | sign) << row.extra_bits) | extra,
                                static_cast<uint8_t>(row.code_length + 1 + row.extra_bits)};
                    break;
                }
            }
        }
    }
};
constexpr DifferenceTable kDifferences;

// Writes one run as pieces of at most kMaxRunPiece; the first piece's index comes from
// its list position and the after-run flag, every later one is position 1 unshifted.
// Answers the first piece's index, or -1 on failure.
int WriteRun(RowCoder* c, uint32_t position, uint64_t n) {
    const uint32_t index = c->after_run != 0 ? position - 1 : position;
    uint64_t left = n;
    uint32_t piece_index = index;
    bool first = true;
    while (left > 0) {
        const uint32_t piece = left > kMaxRunPiece ? kMaxRunPiece : static_cast<uint32_t>(left);
        if (!Put(c, kPrefixCodes[c->table_flag][piece_index]) || !PutRunLength(c, piece)) return -1;
        if (first) {
            // The reference moves to the front; positions before it move back.
            const uint8_t code = c->references[position - 1];
            std::memmove(c->references + 1, c->references, position - 1);
            c->references[0] = code;
            first = false;
        }
        piece_index = 1;
        left -= piece;
    }
    c->after_run = n % kMaxRunPiece != 0 ? 1 : 0;
    return static_cast<int>(index);
}

// Bytes from the start on that are equal in both ranges (the ranges may overlap): eight
// bytes at a time, long equal stretches (white areas) by whole blocks.
inline size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr size_t kBlock = 128;
        bool first = true;
        while (i + 8 <= n) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) >> 3);
            i += 8;
            if (first) {
                first = false;
                while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
            }
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

template <bool kBytes>
inline bool Same(const uint8_t* a, const uint8_t* b) {
    if constexpr (kBytes) {
        return *a == *b;
    } else {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
}

// Pixels from x on that equal the reference's pixels, up to the row end (8-bit pixels
// byte by byte, wider ones as whole 4-byte slots).
template <bool kBytes>
uint32_t MatchLength(const RowCoder* c, uint8_t code, uint32_t x) {
    constexpr uint32_t kStep = kBytes ? 1 : 4;
    const ReferenceSource source = ReferenceOf(code, kBytes);
    const uint8_t* row = c->current + static_cast<size_t>(x) * kStep;
    const uint8_t* ref = (source.row_above ? c->previous : c->current) + static_cast<ptrdiff_t>(x) * kStep +
                         static_cast<ptrdiff_t>(source.offset) * static_cast<ptrdiff_t>(kStep);
    return static_cast<uint32_t>(CommonPrefix(row, ref, static_cast<size_t>(c->width - x) * kStep) / kStep);
}

bool WriteLiteral(RowCoder* c, uint32_t x) {
    // The prefix and every difference code go out as one write (at most 2 + 4 x 11 bits).
    const BitCode& prefix = kPrefixCodes[c->table_flag][kLiteralIndex];
    uint64_t bits = prefix.bits;
    uint32_t length = prefix.length;
    const uint32_t step = c->pixel_bytes == 1 ? 1 : 4;
    const uint8_t* pixel = c->current + static_cast<size_t>(x) * step;
    const uint8_t* left = pixel - step;  // the fill bytes at the row start
    for (uint32_t i = 0; i < c->pixel_bytes; ++i) {
        const BitCode& code = kDifferences.codes[static_cast<uint8_t>(pixel[i] - left[i])];
        bits = (bits << code.length) | code.bits;
        length += code.length;
    }
    return Put(c, bits, length);
}

template <bool kBytes>
bool CodeRow(RowCoder* c) {
    int balance = 0;
    uint32_t x = 0;
    if (c->pending_length != 0) {
        const uint32_t n = MatchLength<kBytes>(c, c->references[c->pending_position - 1], 0);
        c->pending_length += n;
        if (n == c->width) return true;  // still pending
        const int index = WriteRun(c, c->pending_position, c->pending_length);
        if (index < 0) return false;
        if (index == 1) ++balance;
        c->pending_length = 0;
        x = n;
    }
    // Where each reference code reads pixel x: bases[code] + x pixels.
    constexpr size_t kStep = kBytes ? 1 : 4;
    const uint8_t* bases[kPositions];
    for (uint8_t code = 0; code < kPositions; ++code) {
        const ReferenceSource source = ReferenceOf(code, kBytes);
        bases[code] = (source.row_above ? c->previous : c->current) +
                      static_cast<ptrdiff_t>(source.offset) * static_cast<ptrdiff_t>(kStep);
    }
    while (x < c->width) {
        uint32_t best = 0;
        uint32_t best_position = 0;
        const uint8_t* pixel = c->current + x * kStep;
        const size_t rest = (c->width - x - 1) * kStep;
        // Just after a run the front reference is the one that stopped: it cannot match.
        for (uint32_t position = c->after_run != 0 ? 2 : 1; position <= kPositions; ++position) {
            const uint8_t* ref = bases[c->references[position - 1]] + x * kStep;
            if (!Same<kBytes>(pixel, ref)) continue;  // most positions of a photograph end here
            const auto n = static_cast<uint32_t>(1 + CommonPrefix(pixel + kStep, ref + kStep, rest) / kStep);
            if (n > best) {
                best = n;
                best_position = position;
            }
        }
        if (best == 0) {
            if (!WriteLiteral(c, x)) return false;
            c->after_run = 0;
            --balance;
            ++x;
        } else if (x + best == c->width) {
            c->pending_length = best;
            c->pending_position = best_position;
            x = c->width;
        } else {
            const int index = WriteRun(c, best_position, best);
            if (index < 0) return false;
            if (index == 1) ++balance;
            x += best;
        }
    }
    if ((balance <= -8 && c->table_flag != 1) || (balance >= 8 && c->table_flag != 0)) {
        const uint32_t next = c->table_flag ^ 1u;
        if (!Put(c, kPrefixCodes[next][kControlIndex]) || !Put(c, kSwitchTable)) return false;
        c->table_flag = next;
    }
    return true;
}

void FreeCoder(RowCoder* c) {
    delete[] c->buffers[0];
    delete[] c->buffers[1];
    delete c;
}

}  // namespace

RowCoder* CreateRowCoder(uint32_t width, uint32_t declared_rows, uint32_t bits_per_pixel) {
    if (width == 0 || (bits_per_pixel != 8 && bits_per_pixel != 24 && bits_per_pixel != 32)) return nullptr;
    const uint32_t pixel_bytes = bits_per_pixel / 8;
    const uint64_t row_length = pixel_bytes == 1 ? width : 4ull * width;
    if (row_length + kRowSlack > kLargestBuffer) return nullptr;
    auto* c = new (std::nothrow) RowCoder{};
    if (c == nullptr) return nullptr;
    const size_t size = static_cast<size_t>(row_length) + kRowSlack;
    c->fill = pixel_bytes == 1 ? 0x00 : 0xFF;
    for (uint8_t*& buffer : c->buffers) {
        buffer = new (std::nothrow) uint8_t[size];
        if (buffer == nullptr) {
            FreeCoder(c);
            return nullptr;
        }
        std::memset(buffer, c->fill, size);
    }
    c->state = 1;
    c->declared_rows = declared_rows;
    c->width = width;
    c->row_length = static_cast<uint32_t>(row_length);
    c->pixel_bytes = pixel_bytes;
    c->previous = c->buffers[0] + kLeadBytes;
    c->current = c->buffers[1] + kLeadBytes;
    std::memcpy(c->references, kInitialReferences, kPositions);
    return c;
}

int64_t EncodeRow(RowCoder* c, const uint8_t* row, uint8_t* output, uint32_t capacity) {
    if (c == nullptr || c->state != 1 || row == nullptr) return -1;
    if (c->declared_rows != 0 && c->rows_coded >= c->declared_rows) {
        c->state = 0;
        return -1;
    }
    if (c->pixel_bytes == 3) {
        // Each pixel into its 4-byte slot with the fill byte last; 4 bytes are read at a
        // time except for the last pixel, which ends the input.
        uint8_t* slot = c->current;
        const uint32_t fill_byte = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
        for (uint32_t x = 0; x + 1 < c->width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 3 * static_cast<size_t>(x), 4);
            v |= fill_byte;
            std::memcpy(slot + 4 * static_cast<size_t>(x), &v, 4);
        }
        std::memcpy(slot + 4 * static_cast<size_t>(c->width - 1), row + 3 * static_cast<size_t>(c->width - 1), 3);
    } else {
        std::memcpy(c->current, row, c->row_length);
    }
    c->output = output;
    c->capacity = output == nullptr ? 0 : capacity;
    c->length = 0;
    const bool coded = c->pixel_bytes == 1 ? CodeRow<true>(c) : CodeRow<false>(c);
    c->output = nullptr;
    if (!coded) {
        c->state = -4;
        return -1;
    }
    ++c->rows_coded;
    uint8_t* swap = c->previous;
    c->previous = c->current;
    c->current = swap;
    return c->length;
}

int64_t FinishRowCoder(RowCoder* c, uint8_t* output, uint32_t capacity) {
    if (c == nullptr) return -1;
    if (output == nullptr) {
        FreeCoder(c);
        return 0;
    }
    c->output = output;
    c->capacity = capacity;
    c->length = 0;
    bool done = c->state == 1;
    if (done && c->pending_length != 0) done = WriteRun(c, c->pending_position, c->pending_length) >= 0;
    done = done && Put(c, kPrefixCodes[c->table_flag][kControlIndex]) && Put(c, kEndOfData);
    if (done && c->bit_count != 0) done = Put(c, (1u << (8 - c->bit_count)) - 1, 8 - c->bit_count);
    const int64_t written = done ? static_cast<int64_t>(c->length) : -1;
    FreeCoder(c);
    return written;
}

}  // namespace kelv::graphics
