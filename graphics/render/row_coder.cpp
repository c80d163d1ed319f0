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
    uint32_t pixel_bytes;  // 1, 3 or 4, stored as they come
    uint8_t fill;
    uint8_t* buffers[2];
    uint8_t* previous;  // row starts, kLeadBytes into their buffers
    uint8_t* current;
    uint64_t pending_length;  // of a run that reached the row end, 0 for none
    uint32_t pending_position;
    uint32_t after_run;
    uint8_t references[kPositions];
    // Bit writer: the low bit_count bits of acc are not written yet (fewer than 8
    // between rows; bits above them are stale).
    uint32_t bit_count;
    uint64_t acc;
    uint32_t table_flag;
    uint8_t* output;
    uint32_t capacity;
    uint32_t length;
};

namespace {

// Longest item per pixel, in bits: a literal (prefix and one difference code per byte)
// or a run piece of one pixel (prefix and run length).
constexpr uint32_t kLongestRunItem = 5 + 20;
constexpr uint32_t LongestBitsPerPixel(uint32_t pixel_bytes) {
    return 2 + 11 * pixel_bytes > kLongestRunItem ? 2 + 11 * pixel_bytes : kLongestRunItem;
}

// Bytes a row can write at most: its pixels, the pieces of a pending run, the table
// switch, and the eight-byte stores of the writer.
uint64_t RowRoom(const RowCoder* c) {
    const uint64_t bits = uint64_t{c->width} * LongestBitsPerPixel(c->pixel_bytes) +
                          (c->pending_length / kMaxRunPiece + 2) * kLongestRunItem + 6 + 7;
    return bits / 8 + 16;
}

// Writes of `length` bits (at most 56) most significant first. The checked sink bounds
// every byte and fails the coder once out of room; the fast one serves a row whose room
// is made sure of, keeps the bits in registers and stores whole bytes eight at a time.
struct CheckedSink {
    RowCoder* c;
    bool Put(uint64_t bits, uint32_t length) {
        if (c->state != 1) return false;
        const uint64_t acc = (c->acc << length) | bits;
        uint32_t count = c->bit_count + length;
        while (count >= 8) {
            if (c->output == nullptr || c->length >= c->capacity) {
                c->state = -4;
                return false;
            }
            count -= 8;
            c->output[c->length++] = static_cast<uint8_t>(acc >> count);
        }
        c->acc = acc;
        c->bit_count = count;
        return true;
    }
    bool Put(const BitCode& code) { return Put(code.bits, code.length); }
    void Done() {}
};

struct FastSink {
    RowCoder* c;
    uint64_t acc;
    uint32_t count;
    uint8_t* out;
    explicit FastSink(RowCoder* coder)
        : c(coder), acc(coder->acc), count(coder->bit_count), out(coder->output + coder->length) {}
    bool Put(uint64_t bits, uint32_t length) {
        if (count + length > 64) {
            uint64_t v = acc << (64 - count);
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
            std::memcpy(out, &v, 8);
            out += count >> 3;
            count &= 7;
        }
        acc = (acc << length) | bits;
        count += length;
        return true;
    }
    // The whole bytes out and the state back to the coder.
    void Done() {
        while (count >= 8) {
            count -= 8;
            *out++ = static_cast<uint8_t>(acc >> count);
        }
        c->acc = acc;
        c->bit_count = count;
        c->length = static_cast<uint32_t>(out - c->output);
    }
};

// The run-length code of n (1 to kMaxRunPiece) with its extra bits, as one write.
struct RunLengthBits {
    uint64_t bits;
    uint32_t length;
};
inline RunLengthBits RunLengthOf(uint32_t n) {
    for (const RunLengthCode& row : kRunLengthCodes) {
        if (n < row.first + (1u << row.extra_bits)) {
            return {(uint64_t{row.code} << row.extra_bits) | (n - row.first),
                    static_cast<uint32_t>(row.code_length + row.extra_bits)};
        }
    }
    return {0, 0};  // longer than a piece: the caller splits runs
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
template <class Sink>
int WriteRun(RowCoder* c, Sink& sink, uint32_t position, uint64_t n) {
    const uint32_t index = c->after_run != 0 ? position - 1 : position;
    uint64_t left = n;
    uint32_t piece_index = index;
    bool first = true;
    while (left > 0) {
        const uint32_t piece = left > kMaxRunPiece ? kMaxRunPiece : static_cast<uint32_t>(left);
        const BitCode& prefix = kPrefixCodes[c->table_flag][piece_index];
        const RunLengthBits run = RunLengthOf(piece);
        if (!sink.Put(run.bits | (uint64_t{prefix.bits} << run.length), prefix.length + run.length))
            return -1;
        if (first) {
            // The reference moves to the front; positions before it move back.
            const uint8_t code = c->references[position - 1];
            for (uint32_t i = position - 1; i > 0; --i) c->references[i] = c->references[i - 1];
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

// Whether two pixels are equal. A 3-byte pixel is read as 4 bytes with the fourth left
// out: the row buffers have slack past every pixel that is read.
template <uint32_t kPixel>
inline bool Same(const uint8_t* a, const uint8_t* b) {
    if constexpr (kPixel == 1) {
        return *a == *b;
    } else {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        if constexpr (kPixel == 4) return x == y;
        constexpr uint32_t kLow3 = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
        return ((x ^ y) & kLow3) == 0;
    }
}

// Pixels from x on that equal the reference's pixels, up to the row end.
template <uint32_t kPixel>
uint32_t MatchLength(const RowCoder* c, uint8_t code, uint32_t x) {
    const ReferenceSource source = ReferenceOf(code, kPixel == 1);
    const uint8_t* row = c->current + static_cast<size_t>(x) * kPixel;
    const uint8_t* ref = (source.row_above ? c->previous : c->current) + static_cast<ptrdiff_t>(x) * kPixel +
                         static_cast<ptrdiff_t>(source.offset) * static_cast<ptrdiff_t>(kPixel);
    return static_cast<uint32_t>(CommonPrefix(row, ref, static_cast<size_t>(c->width - x) * kPixel) / kPixel);
}

template <uint32_t kPixel, class Sink>
inline bool WriteLiteral(Sink& sink, const BitCode& prefix, const uint8_t* pixel) {
    // The prefix and every difference code go out as one write (at most 2 + 4 x 11 bits).
    uint64_t bits = prefix.bits;
    uint32_t length = prefix.length;
    const uint8_t* left = pixel - kPixel;  // the fill bytes at the row start
    for (uint32_t i = 0; i < kPixel; ++i) {
        const BitCode& code = kDifferences.codes[static_cast<uint8_t>(pixel[i] - left[i])];
        bits = (bits << code.length) | code.bits;
        length += code.length;
    }
    return sink.Put(bits, length);
}

template <uint32_t kPixel, class Sink>
bool CodeRow(RowCoder* c, Sink& sink) {
    int balance = 0;
    uint32_t x = 0;
    const uint32_t width = c->width;
    if (c->pending_length != 0) {
        const uint32_t n = MatchLength<kPixel>(c, c->references[c->pending_position - 1], 0);
        c->pending_length += n;
        if (n == width) return true;  // still pending
        const int index = WriteRun(c, sink, c->pending_position, c->pending_length);
        if (index < 0) return false;
        if (index == 1) ++balance;
        c->pending_length = 0;
        x = n;
    }
    // Where each reference code reads pixel x: bases[code] + x pixels.
    const uint8_t* bases[kPositions];
    for (uint8_t code = 0; code < kPositions; ++code) {
        const ReferenceSource source = ReferenceOf(code, kPixel == 1);
        bases[code] = (source.row_above ? c->previous : c->current) +
                      static_cast<ptrdiff_t>(source.offset) * static_cast<ptrdiff_t>(kPixel);
    }
    const uint8_t* row = c->current;
    while (x < width) {
        const uint8_t* pixel = row + static_cast<size_t>(x) * kPixel;
        const size_t at = static_cast<size_t>(x) * kPixel;
        // Most pixels of a photograph match no reference: one test of all five first.
        const int any = int{Same<kPixel>(pixel, bases[0] + at)} | int{Same<kPixel>(pixel, bases[1] + at)} |
                        int{Same<kPixel>(pixel, bases[2] + at)} | int{Same<kPixel>(pixel, bases[3] + at)} |
                        int{Same<kPixel>(pixel, bases[4] + at)};
        if (!any) {
            if (!WriteLiteral<kPixel>(sink, kPrefixCodes[c->table_flag][kLiteralIndex], pixel)) return false;
            c->after_run = 0;
            --balance;
            ++x;
            continue;
        }
        uint32_t best = 0;
        uint32_t best_position = 0;
        const uint32_t most = width - x;  // pixels to the row end
        // Just after a run the front reference is the one that stopped: it cannot match.
        for (uint32_t position = c->after_run != 0 ? 2 : 1; position <= kPositions && best < most; ++position) {
            const uint8_t* ref = bases[c->references[position - 1]] + at;
            if (!Same<kPixel>(pixel, ref)) continue;
            // Ties go to the earlier position: a later one must also match pixel x + best.
            if (best != 0 && !Same<kPixel>(pixel + static_cast<size_t>(best) * kPixel,
                                           ref + static_cast<size_t>(best) * kPixel))
                continue;
            const auto n = static_cast<uint32_t>(
                1 + CommonPrefix(pixel + kPixel, ref + kPixel, static_cast<size_t>(most - 1) * kPixel) / kPixel);
            if (n > best) {
                best = n;
                best_position = position;
            }
        }
        if (best == 0) {
            if (!WriteLiteral<kPixel>(sink, kPrefixCodes[c->table_flag][kLiteralIndex], pixel)) return false;
            c->after_run = 0;
            --balance;
            ++x;
        } else if (best == most) {
            c->pending_length = best;
            c->pending_position = best_position;
            x = width;
        } else {
            const int index = WriteRun(c, sink, best_position, best);
            if (index < 0) return false;
            if (index == 1) ++balance;
            x += best;
        }
    }
    if ((balance <= -8 && c->table_flag != 1) || (balance >= 8 && c->table_flag != 0)) {
        const uint32_t next = c->table_flag ^ 1u;
        const BitCode& control = kPrefixCodes[c->table_flag ^ 1u][kControlIndex];
        if (!sink.Put((uint64_t{control.bits} << kSwitchTable.length) | kSwitchTable.bits,
                      control.length + kSwitchTable.length))
            return false;
        c->table_flag = next;
    }
    return true;
}

template <uint32_t kPixel>
bool CodeRow(RowCoder* c) {
    if (c->output != nullptr && c->length <= c->capacity && c->capacity - c->length >= RowRoom(c)) {
        FastSink sink(c);
        (void)CodeRow<kPixel>(c, sink);
        sink.Done();
        return true;
    }
    CheckedSink sink{c};
    return CodeRow<kPixel>(c, sink);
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
    // The longest row is counted in 4-byte pixels for 24 bits too, as the printer keeps it.
    if ((pixel_bytes == 1 ? width : 4ull * width) + kRowSlack > kLargestBuffer) return nullptr;
    const uint64_t row_length = uint64_t{pixel_bytes} * width;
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
    std::memcpy(c->current, row, c->row_length);
    c->output = output;
    c->capacity = output == nullptr ? 0 : capacity;
    c->length = 0;
    const bool coded = c->pixel_bytes == 1   ? CodeRow<1>(c)
                       : c->pixel_bytes == 3 ? CodeRow<3>(c)
                                             : CodeRow<4>(c);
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
    CheckedSink sink{c};
    if (done && c->pending_length != 0) done = WriteRun(c, sink, c->pending_position, c->pending_length) >= 0;
    done = done && sink.Put(kPrefixCodes[c->table_flag][kControlIndex]) && sink.Put(kEndOfData);
    if (done && c->bit_count != 0) done = sink.Put((1u << (8 - c->bit_count)) - 1, 8 - c->bit_count);
    const int64_t written = done ? static_cast<int64_t>(c->length) : -1;
    FreeCoder(c);
    return written;
}

}  // namespace kelv::graphics
