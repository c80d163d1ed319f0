// Decoder of the row coder's stream, written as the printer reads it: the same reference
// list, table flag and after-run shift as the encoder, runs copied pixel by pixel from
// their reference and carried across row ends. Every length is checked against the data
// and the image before it is used; a fault is reported with its byte offset.
#include <bit>
#include <cstring>

#include "graphics/row_coder.h"
#include "row_code_tables.h"

namespace kelv::graphics {

using namespace rowcode;

namespace {

class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next 57 bits or more from the top down, zeros past the end of the data.
    uint64_t Window() const { return WindowAt(position_); }
    uint64_t WindowAt(size_t position) const {
        const size_t byte = position >> 3;
        uint64_t v = 0;
        if (byte + 8 <= size_) {
            std::memcpy(&v, data_ + byte, 8);
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        } else {
            for (size_t i = 0; i < 8; ++i) v = (v << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
        }
        return v << (position & 7);
    }
    // The next `count` bits (1 to 32), zeros past the end of the data.
    uint32_t Peek(uint32_t count) const { return static_cast<uint32_t>(Window() >> (64 - count)); }
    // False when the data ends first.
    bool Fits(uint32_t count) const { return position_ + count <= size_ * 8; }
    bool Skip(uint32_t count) {
        if (position_ + count > size_ * 8) return false;
        position_ += count;
        return true;
    }
    bool Get(uint32_t count, uint32_t* value) {
        *value = count == 0 ? 0 : Peek(count);
        return Skip(count);
    }
    size_t byte_offset() const { return position_ >> 3; }
    size_t bit_position() const { return position_; }
    const uint8_t* data() const { return data_; }
    void Seek(size_t position) { position_ = position; }
    size_t size() const { return size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;  // in bits
};

// Lookup of a prefix-free code by its next `kBits` bits: the row and the code's length.
template <int kBits>
struct CodeLookup {
    uint8_t row[1 << kBits];
    uint8_t length[1 << kBits];
};

template <int kBits, typename Row, size_t kRows>
constexpr CodeLookup<kBits> MakeLookup(const Row (&rows)[kRows]) {
    CodeLookup<kBits> lookup{};
    for (uint32_t bits = 0; bits < (1u << kBits); ++bits) {
        for (size_t i = 0; i < kRows; ++i) {
            const uint32_t length = rows[i].code_length;
            if ((bits >> (kBits - length)) == rows[i].code) {
                lookup.row[bits] = static_cast<uint8_t>(i);
                lookup.length[bits] = static_cast<uint8_t>(length);
            }
        }
    }
    return lookup;
}

struct PrefixRow {
    uint32_t code;
    uint8_t code_length;
};
constexpr PrefixRow kPrefixRows[2][7] = {
    {{kPrefixCodes[0][0].bits, kPrefixCodes[0][0].length}, {kPrefixCodes[0][1].bits, kPrefixCodes[0][1].length},
     {kPrefixCodes[0][2].bits, kPrefixCodes[0][2].length}, {kPrefixCodes[0][3].bits, kPrefixCodes[0][3].length},
     {kPrefixCodes[0][4].bits, kPrefixCodes[0][4].length}, {kPrefixCodes[0][5].bits, kPrefixCodes[0][5].length},
     {kPrefixCodes[0][6].bits, kPrefixCodes[0][6].length}},
    {{kPrefixCodes[1][0].bits, kPrefixCodes[1][0].length}, {kPrefixCodes[1][1].bits, kPrefixCodes[1][1].length},
     {kPrefixCodes[1][2].bits, kPrefixCodes[1][2].length}, {kPrefixCodes[1][3].bits, kPrefixCodes[1][3].length},
     {kPrefixCodes[1][4].bits, kPrefixCodes[1][4].length}, {kPrefixCodes[1][5].bits, kPrefixCodes[1][5].length},
     {kPrefixCodes[1][6].bits, kPrefixCodes[1][6].length}},
};
constexpr CodeLookup<5> kPrefixLookup[2] = {MakeLookup<5>(kPrefixRows[0]), MakeLookup<5>(kPrefixRows[1])};
constexpr CodeLookup<6> kRunLengthLookup = MakeLookup<6>(kRunLengthCodes);
constexpr CodeLookup<4> kDifferenceLookup = MakeLookup<4>(kDifferenceCodes);

// Whole difference codes (at most 4 + 1 + 6 bits) by their next 11 bits: the value and the
// code's length; length 0 for a magnitude past 128.
constexpr int kDifferenceBits = 11;
struct DifferenceEntry {
    int16_t value;
    uint8_t length;
};
struct DifferenceLookup {
    DifferenceEntry entries[1 << kDifferenceBits];
};
constexpr DifferenceLookup MakeDifferenceLookup() {
    DifferenceLookup lookup{};
    for (uint32_t bits = 0; bits < (1u << kDifferenceBits); ++bits) {
        const uint32_t head = bits >> (kDifferenceBits - 4);
        const DifferenceCode& row = kDifferenceCodes[kDifferenceLookup.row[head]];
        const uint32_t used = kDifferenceLookup.length[head];
        if (!row.signed_value) {
            lookup.entries[bits] = {static_cast<int16_t>(row.first), static_cast<uint8_t>(used)};
            continue;
        }
        const uint32_t sign = (bits >> (kDifferenceBits - used - 1)) & 1u;
        const uint32_t rest = kDifferenceBits - used - 1 - row.extra_bits;
        const uint32_t extra = (bits >> rest) & ((1u << row.extra_bits) - 1);
        const int32_t magnitude = row.first + static_cast<int32_t>(extra);
        lookup.entries[bits] = {static_cast<int16_t>(sign != 0 ? -magnitude : magnitude),
                                magnitude > kLargestDifference ? uint8_t{0} : static_cast<uint8_t>(used + 1 + row.extra_bits)};
    }
    return lookup;
}
constexpr DifferenceLookup kWholeDifferences = MakeDifferenceLookup();

// Lengths of the whole difference codes by their first 4 bits, 4 bits each: the length
// comes from a shift, not a load, so the next code's start is known sooner.
constexpr uint64_t MakeDifferenceLengths() {
    uint64_t lengths = 0;
    for (uint32_t head = 0; head < 16; ++head) {
        const DifferenceCode& row = kDifferenceCodes[kDifferenceLookup.row[head]];
        const uint64_t length = kDifferenceLookup.length[head] + (row.signed_value ? 1u + row.extra_bits : 0u);
        lengths |= length << (4 * head);
    }
    return lengths;
}
constexpr uint64_t kDifferenceLengths = MakeDifferenceLengths();
static_assert(((kDifferenceLengths >> 60) & 15) == 11, "the longest difference code is 11 bits");

// Two short difference codes at once by their next 12 bits: both differences (modulo
// 256) and their lengths together; count 0 where the two do not both fit or one is bad.
constexpr int kPairBits = 13;
struct DifferencePair {
    uint8_t first;
    uint8_t second;
    uint8_t length;
    uint8_t count;
};
struct PairLookup {
    DifferencePair entries[1 << kPairBits];
};
constexpr PairLookup MakePairLookup() {
    PairLookup lookup{};
    for (uint32_t bits = 0; bits < (1u << kPairBits); ++bits) {
        const uint32_t first_length = (kDifferenceLengths >> (4 * (bits >> (kPairBits - 4)))) & 15;
        const DifferenceEntry first = kWholeDifferences.entries[bits >> (kPairBits - kDifferenceBits)];
        if (first.length == 0 || first_length + 4 > kPairBits) continue;
        const uint32_t rest = (bits << first_length) & ((1u << kPairBits) - 1);
        const uint32_t second_length = (kDifferenceLengths >> (4 * (rest >> (kPairBits - 4)))) & 15;
        const DifferenceEntry second = kWholeDifferences.entries[rest >> (kPairBits - kDifferenceBits)];
        if (second.length == 0 || first_length + second_length > kPairBits) continue;
        lookup.entries[bits] = {static_cast<uint8_t>(first.value), static_cast<uint8_t>(second.value),
                                static_cast<uint8_t>(first_length + second_length), 2};
    }
    return lookup;
}
constexpr PairLookup kDifferencePairs = MakePairLookup();

class RowDecoder {
  public:
    RowDecoder(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t pixel_bytes,
               std::vector<uint8_t>* rows, RowDecodeError* error)
        : in_(data, size), width_(width), height_(height), pixel_bytes_(pixel_bytes),
          step_(pixel_bytes), fill_(pixel_bytes == 1 ? 0x00 : 0xFF), rows_(rows), error_(error) {}

    bool Run();

  private:
    bool Fail(size_t offset, const std::string& reason) {
        error_->offset = offset;
        error_->reason = reason;
        return false;
    }
    bool ReadRunLength(uint32_t* n);
    template <uint32_t kPixel>
    bool ReadLiterals(uint64_t window, const BitCode& literal);
    template <uint32_t kPixel>
    bool Decode();
    bool CopyRun(uint8_t code, uint32_t n, size_t at);
    void EndRow();
    uint64_t pixels_left() const { return left_; }

    BitReader in_;
    uint32_t width_, height_, pixel_bytes_, step_;
    uint8_t fill_;
    std::vector<uint8_t>* rows_;
    RowDecodeError* error_;
    std::vector<uint8_t> buffers_[2];
    uint8_t* previous_ = nullptr;
    uint8_t* current_ = nullptr;
    uint32_t x_ = 0;
    uint64_t left_ = 0;  // pixels still to decode
    uint32_t rows_done_ = 0;
    uint8_t references_[kPositions];
    uint32_t table_flag_ = 0;
    bool after_run_ = false;
};

bool RowDecoder::ReadRunLength(uint32_t* n) {
    const uint32_t bits = in_.Peek(6);
    const RunLengthCode& row = kRunLengthCodes[kRunLengthLookup.row[bits]];
    uint32_t extra;
    if (!in_.Skip(kRunLengthLookup.length[bits]) || !in_.Get(row.extra_bits, &extra)) return false;
    *n = row.first + extra;
    return true;
}

template <uint32_t kPixel>
bool RowDecoder::ReadLiterals(uint64_t window, const BitCode& literal) {
    // Literals one after another with the reader's state in locals. The bits wait in
    // `buffer` (at least 56 of them, zeros past the data); each refill loads from where
    // the one before stopped, so the load does not wait for the pixel being decoded.
    const size_t end = in_.size() * 8;
    const uint8_t* data = in_.data();
    const size_t size = in_.size();
    const size_t start = in_.bit_position();
    uint64_t buffer = window;
    uint32_t count = 64 - static_cast<uint32_t>(start & 7);
    size_t next = (start >> 3) + 8;  // byte after the buffer's bits
    uint32_t x = x_;
    uint64_t left_pixels = left_;
    uint8_t* pixel = current_ + static_cast<size_t>(x) * kPixel;
    const auto position = [&] { return next * 8 - count; };
    const auto fail = [&](const std::string& reason) {
        in_.Seek(position());
        x_ = x;
        left_ = left_pixels;
        return Fail(position() >> 3, reason);
    };
    for (;;) {
        const uint8_t* left = pixel - kPixel;
        uint32_t used = literal.length;
        uint32_t i = 0;
        if constexpr (kPixel >= 3) {
            const DifferencePair pair = kDifferencePairs.entries[(buffer << used) >> (64 - kPairBits)];
            if (pair.count == 2) {
                pixel[0] = static_cast<uint8_t>(left[0] + pair.first);
                pixel[1] = static_cast<uint8_t>(left[1] + pair.second);
                used += pair.length;
                i = 2;
            }
        }
        for (; i < kPixel; ++i) {
            const uint64_t rest = buffer << used;
            const DifferenceEntry entry = kWholeDifferences.entries[rest >> (64 - kDifferenceBits)];
            const int32_t difference = entry.value;
            if (entry.length == 0) {
                return fail("difference " + std::to_string(difference < 0 ? -difference : difference) +
                            " is larger than 128");
            }
            used += static_cast<uint32_t>((kDifferenceLengths >> ((rest >> 60) * 4)) & 15);
            pixel[i] = static_cast<uint8_t>(left[i] + difference);
        }
        if (position() + used > end) return fail("data ends inside a literal");
        buffer <<= used;
        count -= used;
        uint64_t more = 0;
        if (next + 8 <= size) {
            std::memcpy(&more, data + next, 8);
            if constexpr (std::endian::native == std::endian::little) more = __builtin_bswap64(more);
        } else {
            for (size_t i = 0; i < 8; ++i) more = (more << 8) | (next + i < size ? data[next + i] : 0u);
        }
        buffer |= more >> count;
        next += (63 - count) >> 3;
        count |= 56;
        --left_pixels;
        pixel += kPixel;
        if (++x == width_) {
            EndRow();
            x = 0;
            pixel = current_;
        }
        if ((buffer >> (64 - literal.length)) != literal.bits || left_pixels == 0 ||
            position() + literal.length > end)
            break;
    }
    in_.Seek(position());
    x_ = x;
    left_ = left_pixels;
    return true;
}

void RowDecoder::EndRow() {
    // The row is done: out to the image, then it becomes the row above.
    uint8_t* out = rows_->data() + static_cast<size_t>(rows_done_) * width_ * pixel_bytes_;
    std::memcpy(out, current_, static_cast<size_t>(width_) * step_);
    ++rows_done_;
    x_ = 0;
    std::swap(previous_, current_);
}

bool RowDecoder::CopyRun(uint8_t code, uint32_t n, size_t at) {
    if (n > pixels_left()) {
        return Fail(at, "run of " + std::to_string(n) + " pixels passes the image end (" +
                            std::to_string(pixels_left()) + " pixels left)");
    }
    const ReferenceSource source = ReferenceOf(code, pixel_bytes_ == 1);
    const ptrdiff_t offset = static_cast<ptrdiff_t>(source.offset) * step_;
    while (n > 0) {
        // Up to the row end at a time: the row above is another buffer; a reference in this
        // row lies behind the pixels it gives (the left neighbour, or eight back).
        const uint32_t k = n < width_ - x_ ? n : width_ - x_;
        uint8_t* to = current_ + static_cast<size_t>(x_) * step_;
        const uint8_t* from = (source.row_above ? previous_ : current_) + static_cast<size_t>(x_) * step_ + offset;
        const size_t bytes = static_cast<size_t>(k) * step_;
        if (source.row_above) {
            std::memcpy(to, from, bytes);
        } else if (offset == -static_cast<ptrdiff_t>(step_)) {
            if (step_ == 1) {
                std::memset(to, *from, bytes);
            } else {
                // One pixel, then the filled part copied onto the rest, doubling each time.
                std::memcpy(to, from, step_);
                for (size_t filled = step_; filled < bytes;) {
                    const size_t n = filled < bytes - filled ? filled : bytes - filled;
                    std::memcpy(to + filled, to, n);
                    filled += n;
                }
            }
        } else {
            for (size_t i = 0; i < bytes; ++i) to[i] = from[i];
        }
        x_ += k;
        n -= k;
        left_ -= k;
        if (x_ == width_) EndRow();
    }
    return true;
}

bool RowDecoder::Run() {
    // The longest row is counted in 4-byte pixels for 24 bits too, as the coder does.
    const uint64_t row_length = uint64_t{width_} * pixel_bytes_;
    if (width_ == 0 || height_ == 0) return Fail(0, "the image has no pixels");
    if ((pixel_bytes_ == 1 ? width_ : 4ull * width_) + kRowSlack > kLargestBuffer) {
        return Fail(0, "rows of " + std::to_string(width_) + " pixels are too long for the row coder");
    }
    for (std::vector<uint8_t>& buffer : buffers_) buffer.assign(row_length + kRowSlack, fill_);
    previous_ = buffers_[0].data() + kLeadBytes;
    current_ = buffers_[1].data() + kLeadBytes;
    rows_->resize(static_cast<size_t>(width_) * height_ * pixel_bytes_);  // every byte is written
    left_ = static_cast<uint64_t>(width_) * height_;
    std::memcpy(references_, kInitialReferences, kPositions);

    switch (pixel_bytes_) {
        case 1: return Decode<1>();
        case 3: return Decode<3>();
        default: return Decode<4>();
    }
}

template <uint32_t kPixel>
bool RowDecoder::Decode() {
    size_t end_at = 0;
    for (;;) {
        const size_t at = in_.byte_offset();
        const uint64_t window = in_.Window();
        // Literals first, told by their prefix alone.
        const BitCode& literal = kPrefixCodes[table_flag_][kLiteralIndex];
        if ((window >> (64 - literal.length)) == literal.bits && pixels_left() != 0 && in_.Fits(literal.length)) {
            if (!ReadLiterals<kPixel>(window, literal)) return false;
            after_run_ = false;
            continue;
        }
        const uint32_t top = static_cast<uint32_t>(window >> 59);
        const uint32_t index = kPrefixLookup[table_flag_].row[top];
        const uint32_t prefix_length = kPrefixLookup[table_flag_].length[top];
        if (!in_.Skip(prefix_length)) {
            return Fail(at, "data ends after " + std::to_string(rows_done_) + " of " + std::to_string(height_) +
                                " rows without an end code");
        }
        if (index == kControlIndex) {
            uint32_t bit;
            if (!in_.Get(1, &bit)) return Fail(at, "data ends inside a control code");
            if (bit == kSwitchTable.bits) {
                table_flag_ ^= 1u;
                continue;
            }
            uint32_t rest;
            if (!in_.Get(2, &rest)) return Fail(at, "data ends inside a control code");
            if (rest != 0b11) return Fail(at, "unknown control code");
            end_at = at;
            break;
        }
        if (index == kLiteralIndex) return Fail(at, "literal past the image end");
        const uint32_t position = after_run_ ? index + 1 : index;
        if (position > kPositions) return Fail(at, "run index 5 just after a run");
        uint32_t n;
        if (!ReadRunLength(&n)) return Fail(at, "data ends inside a run length");
        const uint8_t code = references_[position - 1];
        std::memmove(references_ + 1, references_, position - 1);
        references_[0] = code;
        if (!CopyRun(code, n, at)) return false;
        after_run_ = n < kMaxRunPiece;
    }
    // The end code: the rest of its byte is 1 bits, nothing follows.
    if (pixels_left() != 0) {
        return Fail(end_at, "end code after " + std::to_string(rows_done_) + " of " + std::to_string(height_) +
                                " rows (" + std::to_string(pixels_left()) + " pixels missing)");
    }
    while (in_.bit_position() % 8 != 0) {
        uint32_t bit;
        (void)in_.Get(1, &bit);
        if (bit != 1) return Fail(end_at, "the byte of the end code is not completed with 1 bits");
    }
    if (in_.byte_offset() != in_.size()) {
        return Fail(in_.byte_offset(), std::to_string(in_.size() - in_.byte_offset()) + " bytes after the end code");
    }
    return true;
}

}  // namespace

bool DecodeRowCodedImage(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                         uint32_t bits_per_pixel, std::vector<uint8_t>* rows, RowDecodeError* error) {
    RowDecodeError ignored;
    if (error == nullptr) error = &ignored;
    if (rows == nullptr || (data == nullptr && size != 0)) {
        error->offset = 0;
        error->reason = "no data";
        return false;
    }
    if (bits_per_pixel != 8 && bits_per_pixel != 24 && bits_per_pixel != 32) {
        error->offset = 0;
        error->reason = std::to_string(bits_per_pixel) + " bits per pixel cannot be row-coded";
        return false;
    }
    RowDecoder decoder(data, size, width, height, bits_per_pixel / 8, rows, error);
    return decoder.Run();
}

}  // namespace kelv::graphics
