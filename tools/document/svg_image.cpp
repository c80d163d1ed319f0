// PNG and JPEG pictures for SVG pages. Both libraries report errors through handlers of
// ours that jump back with longjmp (never an exception through C); the frames that call
// setjmp hold plain data only, and every buffer lives with the caller. Sizes are checked
// against the limits before any row is allocated.
#include "document/svg_image.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/jpeg/jpeg_binding.h"

namespace kelv::document {
namespace {

constexpr size_t kMessageChars = 200;
// What a picture may hold while it is decoded, past the rows it is decoded into: an
// interlaced PNG's rows, a progressive JPEG's coefficients.
constexpr uint64_t kLargestInterlacedBytes = uint64_t{128} << 20;
constexpr uint64_t kLargestCoefficientBytes = uint64_t{128} << 20;

bool WithinLimits(uint64_t width, uint64_t height, char* message) {
    if (width == 0 || height == 0) {
        std::snprintf(message, kMessageChars, "the picture has no pixels");
        return false;
    }
    if (width > kLargestPictureSide || height > kLargestPictureSide) {
        std::snprintf(message, kMessageChars, "%llu x %llu pixels: a side is larger than %u",
                      static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                      kLargestPictureSide);
        return false;
    }
    if (width * height > kLargestPicturePixels) {
        std::snprintf(message, kMessageChars, "%llu x %llu pixels: more than 2^28 pixels",
                      static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return false;
    }
    return true;
}

// Makes room for `bytes` in `block` (emptied) on huge pages where the system allows: a
// picture of megabytes is written fresh, and the heap's small pages cost a fault each,
// which took longer than decoding into them.
template <class Block>
void ReserveLarge(Block* block, size_t bytes) {
    constexpr size_t kLarge = size_t{4} << 20, kHugePage = size_t{2} << 20;
    block->clear();
    if (bytes < kLarge) return;
    if (block->capacity() < bytes) {
        Block().swap(*block);
        block->reserve(bytes);
    }
    const auto start = reinterpret_cast<uintptr_t>(block->data());
    const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t end = (start + bytes) / kHugePage * kHugePage;
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // only advice
}

uint8_t OverWhite(uint32_t value, uint32_t alpha) {
    return static_cast<uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

void StartPicture(SvgPicture* p, uint32_t width, uint32_t height, uint16_t bits) {
    p->width = width;
    p->height = height;
    p->bits_per_pixel = bits;
    p->stride = (width * (bits / 8u) + 3u) & ~3u;
    ReserveLarge(&p->bits, static_cast<size_t>(p->stride) * height);
    p->bits.resize(static_cast<size_t>(p->stride) * height);
    // Only the padding at each row's end is not written by the decoder.
    const size_t used = static_cast<size_t>(width) * (bits / 8u);
    if (used < p->stride)
        for (uint32_t y = 0; y < height; ++y)
            std::memset(p->bits.data() + static_cast<size_t>(y) * p->stride + used, 0, p->stride - used);
    p->palette.clear();
    p->mask.clear();
    p->mask_stride = 0;
}

void GreyPalette(SvgPicture* p) {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<BYTE>(i);
        p->palette.push_back(RGBQUAD{v, v, v, 0});
    }
}

// Marks pixel (x, y) transparent, making the mask (all painted) on first use.
void Transparent(SvgPicture* p, uint32_t x, uint32_t y) {
    if (p->mask.empty()) {
        p->mask_stride = ((p->width + 31u) / 32u) * 4u;
        p->mask.assign(static_cast<size_t>(p->mask_stride) * p->height, 0xFF);
    }
    p->mask[static_cast<size_t>(y) * p->mask_stride + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
}

bool IsGreyPalette(const SvgPicture& p) {
    if (p.bits_per_pixel != 8 || p.palette.size() != 256) return false;
    for (size_t i = 0; i < 256; ++i) {
        const RGBQUAD& q = p.palette[i];
        if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return false;
    }
    return true;
}

// The rows of each strip of a picture of `height` rows of `stride` bytes: at most about
// `bytes` of them, the strips alike, so that none is a sliver.
uint32_t StripRows(size_t bytes, size_t stride, uint32_t height) {
    const size_t most = std::clamp<size_t>(bytes / stride, 1, height);
    const size_t strips = (height + most - 1) / most;
    return static_cast<uint32_t>((height + strips - 1) / strips);
}

// Takes a picture's rows one by one, top down, into a picture of `width` x `height`
// (no larger than the source): source column x falls in output column x * width /
// source width, and likewise for rows; each output pixel is the mean of the painted
// source pixels it covers, and painted itself when at least half of them are. Only
// one output row is summed at a time. With `strip_bytes`, `out` holds only a strip of
// about that many bytes of rows, from the row last given to Rebase.
class Reducer {
  public:
    // `source`: the source's size, bits per pixel and palette (its rows are not read).
    Reducer(const SvgPicture& source, uint32_t width, uint32_t height, bool masked, SvgPicture* out,
            size_t strip_bytes = 0)
        : source_(source), out_(out), grey_(IsGreyPalette(source)), masked_(masked), width_(width), height_(height) {
        channels_ = grey_ ? 1 : 3;
        *out = SvgPicture{};
        out->width = width;
        out->bits_per_pixel = static_cast<uint16_t>(8 * channels_);
        out->stride = (width * channels_ + 3u) & ~3u;
        out->height = strip_bytes == 0 ? height : StripRows(strip_bytes, out->stride, height);
        out->bits.assign(static_cast<size_t>(out->stride) * out->height, 0);
        if (grey_) out->palette = source.palette;
        column_.resize(source.width);
        for (uint32_t x = 0; x < source.width; ++x)
            column_[x] = static_cast<uint32_t>(uint64_t{x} * width / source.width);
        sums_.assign(static_cast<size_t>(width) * 4, 0);
        covered_.assign(width, 0);
    }
    // The next source row, with its 1-bit mask row (null: every pixel painted).
    void Add(const uint8_t* row, const uint8_t* mask_row) {
        const uint32_t oy = static_cast<uint32_t>(uint64_t{y_} * height_ / source_.height);
        if (oy != row_) Flush();
        row_ = oy;
        ++y_;
        for (uint32_t x = 0; x < source_.width; ++x) {
            uint64_t* sum = &sums_[static_cast<size_t>(column_[x]) * 4];
            ++covered_[column_[x]];
            if (mask_row != nullptr && !(mask_row[x / 8] & (0x80u >> (x % 8)))) continue;
            ++sum[3];
            if (grey_) {
                sum[0] += row[x];
            } else if (source_.bits_per_pixel == 8) {
                const RGBQUAD& q = source_.palette[row[x] < source_.palette.size() ? row[x] : 0];
                sum[0] += q.rgbBlue, sum[1] += q.rgbGreen, sum[2] += q.rgbRed;
            } else {
                sum[0] += row[3 * x], sum[1] += row[3 * x + 1], sum[2] += row[3 * x + 2];
            }
        }
    }
    // Writes the last output row; call once all source rows are added.
    void Finish() { Flush(); }
    // The output rows written so far.
    uint32_t Written() const { return written_; }
    // The strip's rows are taken (and its mask cleared): `out` holds the rows from `first` on.
    void Rebase(uint32_t first) { base_ = first; }

  private:
    void Flush() {
        if (row_ >= height_) return;
        const uint32_t at = row_ - base_;  // the row within what `out` holds
        uint8_t* row = out_->bits.data() + static_cast<size_t>(at) * out_->stride;
        for (uint32_t ox = 0; ox < width_; ++ox) {
            const uint64_t* sum = &sums_[static_cast<size_t>(ox) * 4];
            // A pixel with nothing painted is black, as a fresh row has it, in a strip
            // whose rows are used again too.
            for (uint32_t c = 0; c < channels_; ++c)
                row[channels_ * ox + c] = sum[3] != 0 ? static_cast<uint8_t>((sum[c] + sum[3] / 2) / sum[3]) : 0;
            // The mask is made once a pixel is left unpainted (or the source has one); the
            // rows written before were painted in full.
            const bool painted = 2 * sum[3] >= covered_[ox];
            if (!painted || masked_) {
                if (out_->mask.empty()) {
                    out_->mask_stride = ((out_->width + 31u) / 32u) * 4u;
                    out_->mask.assign(static_cast<size_t>(out_->mask_stride) * out_->height, 0);
                    for (uint32_t y = 0; y < at; ++y)
                        for (uint32_t x = 0; x < width_; ++x)
                            out_->mask[static_cast<size_t>(y) * out_->mask_stride + x / 8] |=
                                static_cast<uint8_t>(0x80u >> (x % 8));
                    for (uint32_t x = 0; x < ox; ++x)
                        out_->mask[static_cast<size_t>(at) * out_->mask_stride + x / 8] |=
                            static_cast<uint8_t>(0x80u >> (x % 8));
                }
            }
            if (painted && !out_->mask.empty())
                out_->mask[static_cast<size_t>(at) * out_->mask_stride + ox / 8] |=
                    static_cast<uint8_t>(0x80u >> (ox % 8));
        }
        std::fill(sums_.begin(), sums_.end(), 0);
        std::fill(covered_.begin(), covered_.end(), 0);
        written_ = row_ + 1;
        row_ = height_;
    }
    const SvgPicture& source_;
    SvgPicture* out_;
    bool grey_, masked_;
    uint32_t width_, height_;     // the whole output's
    uint32_t base_ = 0;           // the first output row `out` holds
    uint32_t written_ = 0;
    uint32_t channels_ = 3;
    std::vector<uint32_t> column_;
    std::vector<uint64_t> sums_;
    std::vector<uint64_t> covered_;
    uint32_t y_ = 0;
    uint32_t row_ = UINT32_MAX;
};

// Takes a picture decoded a strip at a time: `strip` holds `strip.height` rows from
// output row `first` of `height`; false stops the strips after it.
class StripTaker {
  public:
    virtual bool Take(const SvgPicture& strip, uint32_t first, uint32_t height) = 0;

  protected:
    ~StripTaker() = default;
};

// Where a decoder writes its rows: straight into the picture when it is kept whole, else
// one row at a time into a row of its own that is reduced into the picture. The
// decoder sets the format (StartPicture on `Format()`, a palette), then for each row
// writes `Row()`, marks its transparent pixels and calls `Next()`. With `strips`, the
// picture holds a strip of rows at a time (about kPictureStripBytes), handed on as its
// last row comes, its mask made again for each strip that has transparent pixels.
class RowSink {
  public:
    RowSink(SvgPicture* out, uint32_t largest_width, uint32_t largest_height, StripTaker* strips = nullptr)
        : out_(out), largest_width_(largest_width), largest_height_(largest_height), strips_(strips) {}
    // The source's format: `width` x `height` pixels of `bits`.
    void Start(uint32_t width, uint32_t height, uint16_t bits) {
        reduced_ = width > largest_width_ || height > largest_height_;
        uint32_t rows = height;
        if (strips_ != nullptr && !reduced_) {
            rows = StripRows(kPictureStripBytes, (size_t{width} * (bits / 8u) + 3u) & ~size_t{3}, height);
        }
        StartPicture(reduced_ ? &row_ : out_, width, reduced_ ? 1 : rows, bits);
        row_.height = height;  // the reducer counts the source's rows
        height_ = height;
        y_ = 0;
        first_ = 0;
    }
    SvgPicture& Format() { return reduced_ ? row_ : *out_; }
    uint8_t* Row() {
        return reduced_ ? row_.bits.data() : out_->bits.data() + static_cast<size_t>(y_ - first_) * out_->stride;
    }
    void Transparent(uint32_t x) {
        if (!reduced_) return document::Transparent(out_, x, y_ - first_);
        if (row_mask_.empty()) row_mask_.assign(((row_.width + 31u) / 32u) * 4u, 0xFF);
        row_mask_[x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
        masked_row_ = true;
    }
    void Next() {
        ++y_;
        if (!reduced_) {
            if (strips_ != nullptr && y_ - first_ == out_->height) Hand(out_->height, height_);
            return;
        }
        if (!reducer_)
            reducer_.emplace(row_, std::min(largest_width_, row_.width), std::min(largest_height_, row_.height), false,
                             out_, strips_ != nullptr ? kPictureStripBytes : 0);
        reducer_->Add(row_.bits.data(), masked_row_ ? row_mask_.data() : nullptr);
        if (masked_row_) std::fill(row_mask_.begin(), row_mask_.end(), 0xFF);
        masked_row_ = false;
        if (strips_ != nullptr && reducer_->Written() - first_ == out_->height) {
            Hand(out_->height, std::min(largest_height_, row_.height));
            reducer_->Rebase(first_);
        }
    }
    void Finish() {
        if (reducer_) reducer_->Finish();
        if (strips_ == nullptr) return;
        const uint32_t written = reducer_ ? reducer_->Written() : reduced_ ? 0 : y_;
        if (written > first_) Hand(written - first_, reduced_ ? std::min(largest_height_, row_.height) : height_);
    }
    // Whether a strip could not be handed on.
    bool StripRefused() const { return refused_; }

  private:
    // The first `rows` rows of the strip to `strips_`; the rows are used again after.
    void Hand(uint32_t rows, uint32_t height) {
        const uint32_t held = out_->height;
        out_->height = rows;
        if (!refused_) refused_ = !strips_->Take(*out_, first_, height);
        out_->height = held;
        first_ += rows;
        out_->mask.clear();
        out_->mask_stride = 0;
    }

    SvgPicture* out_;
    uint32_t largest_width_, largest_height_;
    StripTaker* strips_;
    bool reduced_ = false;
    SvgPicture row_;  // the source's format, and its current row when reduced
    std::vector<uint8_t> row_mask_;
    bool masked_row_ = false;
    std::optional<Reducer> reducer_;
    uint32_t y_ = 0;
    uint32_t height_ = 0;  // the source's rows
    uint32_t first_ = 0;   // the first row the picture holds
    bool refused_ = false;
};

// --- PNG ---

// The PNG's bytes: in memory, or read from an open file through `buffer` (kPngPiece bytes).
struct PngInput {
    const uint8_t* data;
    size_t size;
    size_t position;
    int fd = -1;
    uint8_t* buffer = nullptr;
    size_t filled = 0, taken = 0;  // bytes in the buffer, and those handed on
};
constexpr size_t kPngPiece = size_t{64} << 10;

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngInput input{};
    char message[kMessageChars] = {};
    RowSink* sink = nullptr;
    PictureBytes pixels;  // the library's rows: one, or all of an interlaced picture
    std::vector<png_bytep> rows;
    uint32_t width = 0, height = 0, channels = 0, row_bytes = 0;
    int colour_type = 0;
    png_colorp palette = nullptr;
    int palette_entries = 0;
    png_bytep palette_alpha = nullptr;
    int palette_alpha_entries = 0;
};

[[noreturn]] void PngFailed(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, kMessageChars, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > in->size - in->position) png_error(png, "the data ends early (truncated)");
    if (in->fd < 0) {
        std::memcpy(out, in->data + in->position, count);
        in->position += count;
        return;
    }
    while (count > 0) {
        if (in->taken == in->filled) {
            // The next piece from where the buffer's bytes end; a file cut short meanwhile
            // ends the picture as truncated.
            const size_t want = std::min(kPngPiece, in->size - in->position);
            const ssize_t n = pread(in->fd, in->buffer, want, static_cast<off_t>(in->position));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) png_error(png, "the data ends early (truncated)");
            in->filled = static_cast<size_t>(n);
            in->taken = 0;
        }
        const size_t piece = std::min(count, in->filled - in->taken);
        std::memcpy(out, in->buffer + in->taken, piece);
        in->taken += piece, in->position += piece, out += piece, count -= piece;
    }
}

// One row of the library's pixels into the picture: palette indices as they are, grey
// and colour laid over white, fully transparent pixels masked. False for an index
// outside the palette.
bool PngRow(PngJob* job, const uint8_t* in, uint32_t y) {
    RowSink& sink = *job->sink;
    uint8_t* out = sink.Row();
    const uint32_t w = job->width;
    if (job->colour_type == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t index = in[x];
            if (index >= job->palette_entries) {
                std::snprintf(job->message, kMessageChars, "pixel %u,%u has palette index %u, outside its palette of %d colours",
                              x, y, index, job->palette_entries);
                return false;
            }
            out[x] = index;
            if (index < job->palette_alpha_entries && job->palette_alpha[index] == 0) sink.Transparent(x);
        }
    } else if (job->channels <= 2) {  // grey, with alpha as second channel
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = in + static_cast<size_t>(x) * job->channels;
            const uint32_t alpha = job->channels == 2 ? px[1] : 255u;
            out[x] = OverWhite(px[0], alpha);
            if (alpha == 0) sink.Transparent(x);
        }
    } else {  // RGB, with alpha as fourth channel
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = in + static_cast<size_t>(x) * job->channels;
            const uint32_t alpha = job->channels == 4 ? px[3] : 255u;
            out[3 * x] = OverWhite(px[2], alpha);
            out[3 * x + 1] = OverWhite(px[1], alpha);
            out[3 * x + 2] = OverWhite(px[0], alpha);
            if (alpha == 0) sink.Transparent(x);
        }
    }
    sink.Next();
    return true;
}

// The library part: the job holds everything, so the jump back skips no destructor.
bool ReadPng(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png)) != 0) return false;
    png_set_read_fn(job->png, &job->input, PngRead);
    png_set_user_limits(job->png, kLargestPictureSide, kLargestPictureSide);
    png_read_info(job->png, job->info);
    job->width = png_get_image_width(job->png, job->info);
    job->height = png_get_image_height(job->png, job->info);
    if (!WithinLimits(job->width, job->height, job->message)) return false;
    // Deflate packs at most 1032 bytes into one: a picture declaring more rows than its
    // data can hold is refused before its rows are allocated.
    const uint64_t packed_bits = uint64_t{job->width} * png_get_bit_depth(job->png, job->info) *
                                 png_get_channels(job->png, job->info);
    const uint64_t raw = (packed_bits + 7) / 8 + 1;
    if (raw * job->height > uint64_t{1032} * job->input.size + 1032) {
        std::snprintf(job->message, kMessageChars, "%u x %u pixels declared, but only %zu bytes of data", job->width,
                      job->height, job->input.size);
        return false;
    }
    job->colour_type = png_get_color_type(job->png, job->info);
    png_set_strip_16(job->png);
    if (job->colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(job->png);
        if (png_get_PLTE(job->png, job->info, &job->palette, &job->palette_entries) == 0) {
            png_error(job->png, "a palette picture without a palette");
        }
        png_color_16p unused = nullptr;
        if (png_get_tRNS(job->png, job->info, &job->palette_alpha, &job->palette_alpha_entries, &unused) == 0) {
            job->palette_alpha = nullptr;
            job->palette_alpha_entries = 0;
        }
    } else {
        png_set_expand_gray_1_2_4_to_8(job->png);
        if (png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(job->png);
    }
    const bool interlaced = png_set_interlace_handling(job->png) > 1;
    // Colour rows without transparency come from the library as the picture holds them
    // (blue, green, red): straight into it, with nothing to lay over white.
    const bool direct = !interlaced && job->colour_type == PNG_COLOR_TYPE_RGB &&
                        png_get_valid(job->png, job->info, PNG_INFO_tRNS) == 0;
    if (direct) png_set_bgr(job->png);
    png_read_update_info(job->png, job->info);
    job->channels = png_get_channels(job->png, job->info);
    job->row_bytes = static_cast<uint32_t>(png_get_rowbytes(job->png, job->info));
    if (job->row_bytes < job->width * job->channels || (direct && job->channels != 3))
        png_error(job->png, "unexpected row length");
    RowSink& sink = *job->sink;
    if (job->colour_type == PNG_COLOR_TYPE_PALETTE) {
        sink.Start(job->width, job->height, 8);
        for (int i = 0; i < job->palette_entries; ++i) {
            const uint32_t alpha = i < job->palette_alpha_entries ? job->palette_alpha[i] : 255u;
            const png_color& c = job->palette[i];
            sink.Format().palette.push_back(
                RGBQUAD{OverWhite(c.blue, alpha), OverWhite(c.green, alpha), OverWhite(c.red, alpha), 0});
        }
    } else if (job->channels <= 2) {
        sink.Start(job->width, job->height, 8);
        GreyPalette(&sink.Format());
    } else {
        sink.Start(job->width, job->height, 24);
    }
    // An interlaced picture's rows come whole only once every pass is read: its rows are
    // held, within bounds; other pictures are read a row at a time.
    if (interlaced) {
        if (uint64_t{job->row_bytes} * job->height > kLargestInterlacedBytes) {
            std::snprintf(job->message, kMessageChars, "an interlaced picture of %u x %u pixels is larger than %llu MiB",
                          job->width, job->height, static_cast<unsigned long long>(kLargestInterlacedBytes >> 20));
            return false;
        }
        job->pixels.resize(static_cast<size_t>(job->row_bytes) * job->height);
        job->rows.resize(job->height);
        for (uint32_t y = 0; y < job->height; ++y)
            job->rows[y] = job->pixels.data() + static_cast<size_t>(y) * job->row_bytes;
        png_read_image(job->png, job->rows.data());
        for (uint32_t y = 0; y < job->height; ++y)
            if (!PngRow(job, job->rows[y], y)) return false;
    } else if (direct) {
        for (uint32_t y = 0; y < job->height; ++y) {
            png_read_row(job->png, sink.Row(), nullptr);
            sink.Next();
        }
    } else {
        job->pixels.resize(job->row_bytes);
        for (uint32_t y = 0; y < job->height; ++y) {
            png_read_row(job->png, job->pixels.data(), nullptr);
            if (!PngRow(job, job->pixels.data(), y)) return false;
        }
    }
    sink.Finish();
    png_read_end(job->png, nullptr);
    return true;
}

bool DecodePng(const PngInput& input, RowSink* sink, SvgPicture* p, std::string* error) {
    PngJob job;
    job.input = input;
    job.sink = sink;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngFailed, PngWarning);
    job.info = job.png != nullptr ? png_create_info_struct(job.png) : nullptr;
    if (job.info == nullptr) {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        *error = "PNG: no memory";
        return false;
    }
    const bool read = ReadPng(&job);
    if (!read) {
        *error = std::string("PNG: ") + job.message;
        *p = SvgPicture{};
    }
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return read;
}

// --- JPEG ---

struct JpegErrors {
    jpeg_error_mgr standard;
    jmp_buf jump;
    char message[kMessageChars];
};

[[noreturn]] void JpegFailed(j_common_ptr decoder) {
    auto* e = reinterpret_cast<JpegErrors*>(decoder->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*decoder->err->format_message)(decoder, text);
    std::snprintf(e->message, kMessageChars, "%s", text);
    std::longjmp(e->jump, 1);
}

// A warning is damaged or missing data (the library would pad the picture and go on):
// the picture is refused there and then, not decoded to its end first.
void JpegMessage(j_common_ptr decoder, int level) {
    if (level >= 0) return;
    auto* e = reinterpret_cast<JpegErrors*>(decoder->err);
    std::snprintf(e->message, kMessageChars, "the data ends early or is damaged (truncated)");
    std::longjmp(e->jump, 1);
}

// A JPEG file read a piece at a time from where the library's bytes end.
struct JpegFileSource {
    jpeg_source_mgr standard;
    int fd;
    uint64_t size, position;  // the file's size, and where the next piece starts
    JOCTET* buffer;           // kPngPiece bytes
};

struct JpegJob {
    jpeg_decompress_struct decoder;
    JpegErrors errors;
    RowSink* sink;
    uint32_t largest_width, largest_height;
    bool cmyk;
    JpegFileSource file;  // used when file.fd is open
};

void NoSourceAction(j_decompress_ptr) {}

// The next piece; a file ending early (or cut short meanwhile) is a warning, which
// refuses the picture as truncated.
boolean FillFromFile(j_decompress_ptr decoder) {
    auto* f = reinterpret_cast<JpegFileSource*>(decoder->src);
    ssize_t n = -1;
    if (f->position < f->size) {
        do {
            n = pread(f->fd, f->buffer, static_cast<size_t>(std::min<uint64_t>(kPngPiece, f->size - f->position)),
                      static_cast<off_t>(f->position));
        } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        WARNMS(decoder, JWRN_JPEG_EOF);
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};  // as the library's own sources end
        f->standard.next_input_byte = kEnd;
        f->standard.bytes_in_buffer = 2;
        return TRUE;
    }
    f->position += static_cast<uint64_t>(n);
    f->standard.next_input_byte = f->buffer;
    f->standard.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void SkipInFile(j_decompress_ptr decoder, long count) {
    if (count <= 0) return;
    auto* f = reinterpret_cast<JpegFileSource*>(decoder->src);
    const auto skip = static_cast<uint64_t>(count);
    if (skip <= f->standard.bytes_in_buffer) {
        f->standard.next_input_byte += skip;
        f->standard.bytes_in_buffer -= skip;
        return;
    }
    f->position = std::min(f->size, f->position + (skip - f->standard.bytes_in_buffer));
    f->standard.bytes_in_buffer = 0;
}

void UseSource(JpegJob* job, const uint8_t* data, size_t size) {
    if (job->file.fd < 0) return jpeg_mem_src(&job->decoder, data, static_cast<unsigned long>(size));
    JpegFileSource& f = job->file;
    f.standard.init_source = NoSourceAction;
    f.standard.fill_input_buffer = FillFromFile;
    f.standard.skip_input_data = SkipInFile;
    f.standard.resync_to_restart = jpeg_resync_to_restart;
    f.standard.term_source = NoSourceAction;
    f.standard.next_input_byte = nullptr;
    f.standard.bytes_in_buffer = 0;
    f.position = 0;
    job->decoder.src = &f.standard;
}

// Whether the data can hold the blocks the picture declares: Huffman coding spends at
// least a bit on each block's DC and one on its end (a progressive picture's first
// scan at least one bit), so a few hundred bytes declaring 16384 x 16384 pixels are
// refused before anything is allocated for them.
bool JpegDataHoldsBlocks(jpeg_decompress_struct* d, size_t size, char* message) {
    if (d->arith_code) return true;
    uint64_t blocks = 0;
    for (int i = 0; i < d->num_components; ++i)
        blocks += uint64_t{d->comp_info[i].width_in_blocks} * d->comp_info[i].height_in_blocks;
    const uint64_t bits = blocks * (d->progressive_mode ? 1 : 2);
    if (bits <= uint64_t{size} * 8) return true;
    std::snprintf(message, kMessageChars, "%u x %u pixels declared, but only %zu bytes of data", d->image_width,
                  d->image_height, size);
    return false;
}

bool ReadJpegHeader(JpegJob* job, const uint8_t* data, size_t size) {
    if (setjmp(job->errors.jump) != 0) return false;
    jpeg_create_decompress(&job->decoder);
    jpeg_mem_src(&job->decoder, data, static_cast<unsigned long>(size));
    (void)jpeg_read_header(&job->decoder, TRUE);
    return true;
}

// `data` and `size`: the bytes, or null and the file's size when job->file is open.
bool ReadJpeg(JpegJob* job, const uint8_t* data, size_t size) {
    if (setjmp(job->errors.jump) != 0) return false;
    jpeg_create_decompress(&job->decoder);
    UseSource(job, data, size);
    (void)jpeg_read_header(&job->decoder, TRUE);
    jpeg_decompress_struct* d = &job->decoder;
    if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK || d->num_components == 4) {
        job->cmyk = true;
        return false;
    }
    if (!WithinLimits(d->image_width, d->image_height, job->errors.message)) return false;
    if (!JpegDataHoldsBlocks(d, size, job->errors.message)) return false;
    // A progressive picture keeps every coefficient of the whole picture until its last
    // scan, whatever size it is decoded at.
    if (d->progressive_mode || jpeg_has_multiple_scans(d)) {
        uint64_t bytes = 0;
        for (int i = 0; i < d->num_components; ++i)
            bytes += uint64_t{d->comp_info[i].width_in_blocks} * d->comp_info[i].height_in_blocks * sizeof(JBLOCK);
        if (bytes > kLargestCoefficientBytes) {
            std::snprintf(job->errors.message, kMessageChars,
                          "a progressive picture of %u x %u pixels needs more than %llu MiB to decode", d->image_width,
                          d->image_height, static_cast<unsigned long long>(kLargestCoefficientBytes >> 20));
            return false;
        }
    }
    const bool grey = d->num_components == 1;
    d->out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // The smallest of the library's scalings (eighths) that still gives the pixels wanted.
    const uint32_t want_width = std::min<uint32_t>(job->largest_width, d->image_width);
    const uint32_t want_height = std::min<uint32_t>(job->largest_height, d->image_height);
    d->scale_denom = 8;
    for (unsigned eighths = 1; eighths <= 8; ++eighths) {
        d->scale_num = eighths;
        jpeg_calc_output_dimensions(d);
        if (d->output_width >= want_width && d->output_height >= want_height) break;
    }
    (void)jpeg_start_decompress(d);
    RowSink& sink = *job->sink;
    sink.Start(d->output_width, d->output_height, grey ? 8 : 24);
    if (grey) GreyPalette(&sink.Format());
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = sink.Row();
        (void)jpeg_read_scanlines(d, &row, 1);
        sink.Next();
    }
    sink.Finish();
    (void)jpeg_finish_decompress(d);
    return true;
}

// `file`: an open JPEG file of `size` bytes to read through `buffer` (kPngPiece bytes)
// instead of `data`.
bool DecodeJpeg(const uint8_t* data, size_t size, RowSink* sink, uint32_t largest_width, uint32_t largest_height,
                SvgPicture* p, std::string* error, int file = -1, uint8_t* buffer = nullptr) {
    if (std::string why; !jpeg::JpegLibraryBound(&why)) {
        *error = "JPEG: " + why;
        *p = SvgPicture{};
        return false;
    }
    auto* job = new JpegJob{};
    job->file.fd = file;
    job->file.size = size;
    job->file.buffer = buffer;
    job->sink = sink;
    job->largest_width = largest_width;
    job->largest_height = largest_height;
    job->decoder.err = jpeg_std_error(&job->errors.standard);
    job->errors.standard.error_exit = JpegFailed;
    job->errors.standard.emit_message = JpegMessage;
    const bool read = ReadJpeg(job, data, size);
    if (job->cmyk) {
        *error = "JPEG: CMYK pictures are not supported";
    } else if (!read) {
        *error = std::string("JPEG: ") + job->errors.message;
    }
    if (!read) *p = SvgPicture{};
    jpeg_destroy_decompress(&job->decoder);
    delete job;
    return read;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool DecodeBase64(std::string_view text, size_t from, std::vector<uint8_t>* out) {
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return true;
}

// An open PNG or JPEG file of `size` bytes decoded into `sink`, read a piece at a time.
bool DecodeOpenFile(int fd, uint64_t size, bool jpeg, RowSink* sink, uint32_t largest_width, uint32_t largest_height,
                    SvgPicture* picture, std::string* error) {
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPngPiece]);
    if (jpeg)
        return DecodeJpeg(nullptr, static_cast<size_t>(size), sink, largest_width, largest_height, picture, error, fd,
                          buffer.get());
    PngInput input{nullptr, static_cast<size_t>(size), 0};
    input.fd = fd;
    input.buffer = buffer.get();
    return DecodePng(input, sink, picture, error);
}

}  // namespace

bool PictureSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    static constexpr uint8_t kPngHeader[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const auto big_endian = [&](size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    if (data != nullptr && size >= 24 && std::memcmp(data, kPngHeader, 16) == 0) {
        *width = big_endian(16);
        *height = big_endian(20);
        return true;
    }
    if (data == nullptr || size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return false;
    if (!jpeg::JpegLibraryBound(nullptr)) return false;  // the decoder says why
    auto* job = new JpegJob{};
    job->file.fd = -1;
    job->decoder.err = jpeg_std_error(&job->errors.standard);
    job->errors.standard.error_exit = JpegFailed;
    job->errors.standard.emit_message = JpegMessage;
    const bool read = ReadJpegHeader(job, data, size);
    if (read) *width = job->decoder.image_width, *height = job->decoder.image_height;
    jpeg_destroy_decompress(&job->decoder);
    delete job;
    return read;
}

bool DecodePicture(const uint8_t* data, size_t size, SvgPicture* picture, std::string* error, uint32_t largest_width,
                   uint32_t largest_height) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    RowSink sink(picture, std::max<uint32_t>(largest_width, 1), std::max<uint32_t>(largest_height, 1));
    if (data != nullptr && size >= 8 && std::memcmp(data, kPng, 8) == 0)
        return DecodePng(PngInput{data, size, 0}, &sink, picture, error);
    if (data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size, &sink, largest_width, largest_height, picture, error);
    *error = "neither a PNG nor a JPEG picture";
    return false;
}

void PictureFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
    jpeg_ = false;
}

bool DecodePictureFile(PictureFile* file, SvgPicture* picture, std::string* error, uint32_t largest_width,
                       uint32_t largest_height) {
    if (file == nullptr || !file->IsOpen()) {
        *error = "cannot be read";
        return false;
    }
    RowSink sink(picture, std::max<uint32_t>(largest_width, 1), std::max<uint32_t>(largest_height, 1));
    const bool decoded =
        DecodeOpenFile(file->fd_, file->size_, file->jpeg_, &sink, largest_width, largest_height, picture, error);
    file->Close();
    return decoded;
}

int DrawPictureFile(HDC dc, const PictureFile& file, uint32_t largest_width, uint32_t largest_height,
                    const RECT& place, std::string* error) {
    if (!file.IsOpen()) {
        *error = "cannot be read";
        return 1;
    }
    const LONG width = place.right - place.left, height = place.bottom - place.top;
    if (width == 0 || height == 0) return 0;
    // The driver gets no more pixels than the device pixels the picture covers.
    largest_width = std::clamp<uint32_t>(largest_width, 1, static_cast<uint32_t>(std::labs(width)));
    largest_height = std::clamp<uint32_t>(largest_height, 1, static_cast<uint32_t>(std::labs(height)));
    // Each strip covers its share of the place's rows; the shares of neighbouring strips
    // meet on the same device row, and the last ends where the place ends.
    struct Drawer final : StripTaker {
        HDC dc;
        RECT place;
        bool Take(const SvgPicture& strip, uint32_t first, uint32_t height) override {
            const int64_t down = place.bottom - place.top;  // negative: mirrored
            const auto at = [&](uint32_t row) { return static_cast<LONG>(place.top + down * row / height); };
            return DrawSvgPicture(dc, strip, RECT{place.left, at(first), place.right, at(first + strip.height)});
        }
    } drawer;
    drawer.dc = dc;
    drawer.place = place;
    SvgPicture strip;
    RowSink sink(&strip, largest_width, largest_height, &drawer);
    if (!DecodeOpenFile(file.fd_, file.size_, file.jpeg_, &sink, largest_width, largest_height, &strip, error))
        return 1;
    return sink.StripRefused() ? 2 : 0;
}

bool LoadPictureBytes(std::string_view href, const std::string& page_path, std::vector<uint8_t>* bytes,
                      std::string* error, bool* outside, PictureFile* streamed) {
    constexpr uintmax_t kMaxPictureFileBytes = uintmax_t{256} << 20;
    constexpr uintmax_t kStreamedPicture = uintmax_t{256} << 10;
    bytes->clear();
    if (outside != nullptr) *outside = false;
    if (href.rfind("data:", 0) == 0) {
        const size_t comma = href.find(',');
        if (comma == std::string_view::npos || href.substr(0, comma).find(";base64") == std::string_view::npos) {
            *error = "a data: URI must hold base64 data";
            return false;
        }
        // Four characters hold three bytes: the bytes are reserved once, not grown.
        bytes->reserve((href.size() - comma) / 4 * 3 + 3);
        if (!DecodeBase64(href, comma + 1, bytes)) {
            bytes->clear();
            *error = "the data: URI is not valid base64";
            return false;
        }
        return true;
    }
    std::string name(href);
    if (name.rfind("file://", 0) == 0) name = name.substr(7);
    if (name.empty()) {
        *error = "the image names no picture";
        return false;
    }
    // A page someone sent must not print the reader's own files: pictures come only from
    // the page's folder and below. The same words whether or not the file exists.
    const auto refuse = [&] {
        if (outside != nullptr) *outside = true;
        *error = "is not read: pictures come only from the page's folder and below, or from data: URIs";
        return false;
    };
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path page_folder = fs::absolute(fs::path(page_path), failed).parent_path().lexically_normal();
    if (failed) return refuse();
    const fs::path wanted = fs::path(name).is_absolute() ? fs::path(name) : page_folder / name;
    const auto within = [](const fs::path& folder, const fs::path& path) {
        auto f = folder.begin(), p = path.begin();
        for (; f != folder.end() && !f->empty(); ++f, ++p)
            if (p == path.end() || *f != *p) return false;
        return p != path.end();
    };
    if (!within(page_folder, wanted.lexically_normal())) return refuse();
    // Links are followed only as far as they stay below the page's folder.
    const fs::path real_folder = fs::weakly_canonical(page_folder, failed);
    if (failed) return refuse();
    const fs::path real = fs::weakly_canonical(wanted, failed);
    if (failed || !within(real_folder, real)) return refuse();
    // Only a regular file of bounded size: a device or a pipe named by a document would
    // never end, and no picture the decoders accept comes near the cap. Opened without
    // waiting for a pipe's writer, and checked again once open: a link swapped in the
    // meantime is caught by where the open file is.
    const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = "cannot be read";
        return false;
    }
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failed);
    const auto give_up = [&](const char* why) {
        close(fd);
        *error = why;
        return false;
    };
    if (!failed && !within(real_folder, opened)) {
        close(fd);
        return refuse();
    }
    if (!regular) return give_up("is not a regular file");
    const auto size = static_cast<uintmax_t>(st.st_size);
    if (size > kMaxPictureFileBytes) return give_up("the picture file is larger than 256 MiB");
    size_t got = 0;
    if (streamed != nullptr && size >= kStreamedPicture) {
        // Its head first: a PNG, or a JPEG whose header lies in the head, stays open, to be
        // decoded as it is read.
        static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        bytes->resize(kPngPiece);
        while (got < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        const bool png = got == bytes->size() && std::memcmp(bytes->data(), kPng, 8) == 0;
        uint32_t width = 0, height = 0;
        const bool jpeg = got == bytes->size() && !png && bytes->data()[0] == 0xFF &&
                          PictureSize(bytes->data(), bytes->size(), &width, &height);
        if (png || jpeg) {
            streamed->Close();
            streamed->fd_ = fd;
            streamed->size_ = size;
            streamed->jpeg_ = jpeg;
            return true;
        }
        got = 0;  // another picture: read whole from its start
        if (lseek(fd, 0, SEEK_SET) != 0) return give_up("cannot be read");
    }
    ReserveLarge(bytes, static_cast<size_t>(size));
    bytes->resize(static_cast<size_t>(size));
    while (got < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != size) {
        bytes->clear();
        *error = "cannot be read";
        return false;
    }
    return true;
}

}  // namespace kelv::document

namespace kelv::document {

bool ReducePicture(const SvgPicture& p, uint32_t width, uint32_t height, SvgPicture* out) {
    width = std::min(width, p.width), height = std::min(height, p.height);
    if (width == 0 || height == 0 || (width == p.width && height == p.height)) return false;
    Reducer reducer(p, width, height, !p.mask.empty(), out);
    for (uint32_t y = 0; y < p.height; ++y)
        reducer.Add(p.bits.data() + static_cast<size_t>(y) * p.stride,
                    p.mask.empty() ? nullptr : p.mask.data() + static_cast<size_t>(y) * p.mask_stride);
    reducer.Finish();
    return true;
}

bool DrawSvgPicture(HDC dc, const SvgPicture& source, const RECT& place) {
    // A negative width or height mirrors the picture, as StretchDIBits takes it.
    const LONG width = place.right - place.left, height = place.bottom - place.top;
    if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return true;
    // The driver gets no more pixels than the device pixels the picture covers.
    SvgPicture reduced;
    const SvgPicture& picture = ReducePicture(source, static_cast<uint32_t>(std::labs(width)),
                                              static_cast<uint32_t>(std::labs(height)), &reduced)
                                    ? reduced
                                    : source;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } dib{};
    dib.header.biSize = sizeof(BITMAPINFOHEADER);
    dib.header.biWidth = static_cast<LONG>(picture.width);
    dib.header.biHeight = -static_cast<LONG>(picture.height);  // rows top-down
    dib.header.biPlanes = 1;
    dib.header.biCompression = BI_RGB;
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    if (picture.mask.empty()) {
        dib.header.biBitCount = picture.bits_per_pixel;
        dib.header.biClrUsed = static_cast<DWORD>(picture.palette.size());
        std::copy(picture.palette.begin(), picture.palette.end(), dib.colors);
        return StretchDIBits(dc, place.left, place.top, width, height, 0, 0, w, h, picture.bits.data(),
                             reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY) != 0;
    }
    // Transparent pixels, as applications draw them: the mask clears the painted pixels
    // (white where the page shows through), then the picture, black where transparent,
    // is laid over it.
    dib.header.biBitCount = 1;
    dib.header.biClrUsed = 2;
    dib.colors[0] = RGBQUAD{255, 255, 255, 0};
    dib.colors[1] = RGBQUAD{0, 0, 0, 0};
    if (StretchDIBits(dc, place.left, place.top, width, height, 0, 0, w, h, picture.mask.data(),
                      reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCAND) == 0)
        return false;
    const uint32_t stride = (picture.width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * picture.height, 0);
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (!(picture.mask[size_t{y} * picture.mask_stride + x / 8] & (0x80 >> (x % 8)))) continue;
            uint8_t* out = rows.data() + size_t{y} * stride + 3 * x;
            const uint8_t* in = picture.bits.data() + size_t{y} * picture.stride;
            if (picture.bits_per_pixel == 8) {
                const RGBQUAD& q = picture.palette[in[x] < picture.palette.size() ? in[x] : 0];
                out[0] = q.rgbBlue, out[1] = q.rgbGreen, out[2] = q.rgbRed;
            } else {
                std::memcpy(out, in + 3 * x, 3);
            }
        }
    dib.header.biBitCount = 24;
    dib.header.biClrUsed = 0;
    return StretchDIBits(dc, place.left, place.top, width, height, 0, 0, w, h, rows.data(),
                         reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCPAINT) != 0;
}

}  // namespace kelv::document
