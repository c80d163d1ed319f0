// Raster image output: rows cut out of the engine's surface and brought to one of four
// pixel forms, the 'Cq' image with its palette and optional mask, the 'Cp' mask, and
// the quarter turn of an image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "graphics/band_list.h"
#include "graphics/color_match.h"
#include "graphics/image_compression.h"
#include "graphics/image_output.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Translation flags of the engine's colour translation.
constexpr FLONG kXlateTrivial = 0x1;
// With this flag the low-level translation goes through the pulXlate table, as TranslateColor does
// below.
constexpr FLONG kXlateTable = 0x2;

// The image records hold their sides in uint16_t fields, so a larger side would be cut off
// silently by the casts.
constexpr uint32_t kMaxSide = 65535;
// The limit is exclusive: lengths are stored in uint32_t fields, so the largest size accepted is 4
// GiB less one byte.
constexpr uint64_t kMaxData = uint64_t{1} << 32;

// A locked movable block; freed unless released.
struct Block {
    // A block can also adopt memory made elsewhere: callers of ConvertImageRows set data and
    // handle from its results, and the destructor then frees them.
    HGLOBAL handle = nullptr;
    uint8_t* data = nullptr;
    // Blocks the caller fills whole need no zeroing.
    bool Allocate(uint64_t bytes, bool zeroed = true) {
        // Zero bytes is refused like an oversized request, so a successful call leaves data
        // pointing to at least one byte.
        if (bytes == 0 || bytes >= kMaxData) return false;
        handle = GlobalAlloc(GMEM_MOVEABLE | (zeroed ? GMEM_ZEROINIT : 0), static_cast<SIZE_T>(bytes));
        if (handle == nullptr) return false;
        data = static_cast<uint8_t*>(GlobalLock(handle));
        // With data still null, Free skips the unlock and releases just the handle, so a failed
        // lock leaves the block empty.
        if (data == nullptr) Free();
        return data != nullptr;
    }
    // Works from handle alone and clears both fields, so a second call, or the destructor after a
    // release, does nothing.
    void Free() {
        if (handle == nullptr) return;
        if (data != nullptr) (void)GlobalUnlock(handle);
        (void)GlobalFree(handle);
        handle = nullptr;
        data = nullptr;
    }
    ~Block() { Free(); }
};

// Reads low byte first and a byte at a time, so p needs no alignment. With bytes = 2, the bytes 34
// 12 give 0x1234. At most 4 bytes fit the result.
uint32_t ReadPixel(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

// Index i of a 1, 4 or 8-bit row.
uint32_t IndexAt(const uint8_t* row, uint32_t i, uint32_t bits) {
    // In the packed forms the leftmost pixel sits in the high bits. The 4-bit byte 0xA3 gives 0xA
    // for i = 0 and 3 for i = 1; in a 1-bit row, i = 9 is bit 6 of the second byte.
    if (bits == 8) return row[i];
    if (bits == 4) return (i & 1) ? row[i / 2] & 0x0F : row[i / 2] >> 4;
    return (row[i / 8] >> (7 - i % 8)) & 1;
}

// Copies the row starting `shift` bits into `source` to the byte boundary, reading only
// the bytes that hold the row's pixels.
void ShiftRow(const uint8_t* source, uint8_t* out, uint32_t shift, uint64_t bits) {
    // The bytes read can be one more than the bytes written. With shift 3 and 6 bits, the row
    // straddles two source bytes but fills one output byte; with 5 bits it ends inside the first,
    // and the second must not be touched.
    const uint64_t read = (shift + bits + 7) / 8;
    const uint64_t write = (bits + 7) / 8;
    for (uint64_t i = 0; i < write; ++i) {
        // The promotion to int makes a shift of 0 work as a plain copy: the next byte moved right
        // by 8 is 0. Bits after the last pixel in the last output byte are not cleared.
        const uint8_t hi = static_cast<uint8_t>(source[i] << shift);
        const uint8_t lo = i + 1 < read ? static_cast<uint8_t>(source[i + 1] >> (8 - shift)) : 0;
        out[i] = hi | lo;
    }
}

// A negative lDelta, as in a bottom-up surface, works because the row offset is computed signed
// and in 64 bits. For 1- and 4-bit rows the first pixel may lie inside the byte returned; the
// caller works out that remaining bit shift itself.
const uint8_t* FirstByte(const SURFOBJ* s, POINTL origin, uint32_t bits) {
    return static_cast<const uint8_t*>(s->pvScan0) + static_cast<int64_t>(origin.y) * s->lDelta +
           (static_cast<int64_t>(origin.x) * bits) / 8;
}

// Matches the quarter turn done by TurnRows and TurnedBands, so the turned pixels still land where
// the original would. The identity 1, 0, 0, 1 becomes 0, 1, -1, 0. The last two terms are zeroed,
// as the position travels in the first two placement values.
AffineMatrix TurnedMatrix(const float* m) {
    return AffineMatrix{{-m[1], m[0], -m[3], m[2], 0, 0}};
}

void TraceRefused(const char16_t* what) { settings::TracePrint(u"%s\n", what); }

}  // namespace

// Takes the engine's surface format number and gives bits per pixel. The 0 for any other format is
// what callers use to refuse a surface they cannot read as plain rows.
uint32_t BitmapFormatBits(ULONG format) {
    switch (format) {
        case 1: return 1;
        case 2: return 4;
        case 3: return 8;
        case 4: return 16;
        case 5: return 24;
        case 6: return 32;
        default: return 0;
    }
}

// Not the engine's XLATEOBJ_iXlate: that one gives 0 for an index past the table and keeps
// the top byte of untranslated values, where image rows need the value itself and 24 bits.
ULONG TranslateColor(XLATEOBJ* xlate, ULONG value) {
    // The order of the tests matters: a table entry wins over the trivial flag, and an index past
    // the table falls through to be returned as a value. A trivial translation keeps all 32 bits,
    // which GetXlateKind relies on to tell it from one that drops the top byte.
    if (xlate == nullptr) return value;
    if ((xlate->flXlate & kXlateTable) && xlate->pulXlate != nullptr && value < xlate->cEntries)
        return xlate->pulXlate[value];
    if (xlate->flXlate & kXlateTrivial) return value;
    return value & 0xFFFFFF;
}

// Finds out how a translation treats 24- and 32-bit pixels by translating four probe values, each
// with one byte set, so that rows of a known kind can be converted without a call per pixel. A
// result of 0 means the rows need no colour conversion; indexed sources get 0 as their colours are
// translated in the palette.
uint32_t GetXlateKind(const SURFOBJ* source, XLATEOBJ* xlate) {
    const uint32_t bits = BitmapFormatBits(source->iBitmapFormat);
    // Every 16-bit pixel has to be widened, whatever the translation, so no probing is needed.
    if (bits == 16) return kXlateTo24;
    if (bits != 24 && bits != 32) return 0;
    if (xlate == nullptr) return 0;
    const ULONG p1 = TranslateColor(xlate, 0xFF), p2 = TranslateColor(xlate, 0xFF00),
                p3 = TranslateColor(xlate, 0xFF0000), p4 = TranslateColor(xlate, 0xFF000000u);
    const bool same = p1 == 0xFF && p2 == 0xFF00 && p3 == 0xFF0000;
    // All four bytes came back unchanged, so 24-bit rows can go out as they lie. EmitSourceImage
    // needs this 0 to read the surface in place.
    if (bits == 24 && same && p4 == 0xFF000000u) return 0;
    // The three colour bytes are unchanged and the top one vanishes. For 32-bit pixels that makes
    // the conversion a copy of three bytes out of four.
    if (same && p4 == 0) return bits == 24 ? kXlateTo24 : kXlateTo24 | kXlateDropTop;
    if (p1 == 0xFF0000 && p2 == 0xFF00 && p3 == 0xFF && p4 == 0) return kXlateTo24 | kXlateSwap;
    // No shortcut fits, so ConvertRowTo24 translates pixel by pixel.
    return kXlateTo24;
}

// Writes 3 bytes per pixel, low byte of the translated colour first. The row must start on a byte
// boundary and bits must be 16, 24 or 32, as the step is whole bytes. The kind has to come from
// GetXlateKind for the same surface and translation, or the shortcuts give wrong colours.
void ConvertRowTo24(const uint8_t* row, uint8_t* out, uint32_t width, uint32_t bits, uint32_t kind, XLATEOBJ* xlate) {
    const uint32_t step = bits / 8;
    for (uint32_t i = 0; i < width; ++i, row += step, out += 3) {
        if (bits == 16) {
            const ULONG c = TranslateColor(xlate, ReadPixel(row, 2));
            out[0] = c & 0xFF, out[1] = (c >> 8) & 0xFF, out[2] = (c >> 16) & 0xFF;
        } else if (kind & kXlateSwap) {
            out[0] = row[2], out[1] = row[1], out[2] = row[0];
        } else if (bits == 32 && (kind & kXlateDropTop)) {
            // The pixel bytes 11 22 33 00 go out as 11 22 33.
            out[0] = row[0], out[1] = row[1], out[2] = row[2];
        } else {
            const ULONG c = TranslateColor(xlate, ReadPixel(row, step));
            out[0] = c & 0xFF, out[1] = (c >> 8) & 0xFF, out[2] = (c >> 16) & 0xFF;
        }
    }
}

// Sets a bit for each pixel whose translated colour is white, leftmost pixel in the high bit. A
// 1-bit row is not handled here: ConvertImageRows copies such rows as they are, and EmitMaskBlt
// allows for their palette through the polarity.
void ConvertRowToMask(const uint8_t* row, uint8_t* out, uint32_t width, uint32_t bits, uint32_t kind,
                      XLATEOBJ* xlate) {
    // The loop sets bits but does not clear them, and the buffer is reused from row to row.
    // Clearing first also leaves the padding bits of the last byte at 0.
    std::memset(out, 0, (uint64_t{width} + 7) / 8);
    for (uint32_t i = 0; i < width; ++i) {
        bool white = false;
        if (bits == 4 || bits == 8) {
            white = (TranslateColor(xlate, IndexAt(row, i, bits)) & 0xFFFFFF) == 0xFFFFFF;
        } else if (bits >= 16) {
            const uint8_t* p = row + uint64_t{i} * (bits / 8);
            // White is FF FF FF in either byte order, so the raw bytes can be compared without
            // translating when the translation keeps, swaps or just drops bytes.
            if (bits != 16 && (kind == 0 || (kind & (kXlateSwap | kXlateDropTop))))
                white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
            else
                white = (TranslateColor(xlate, ReadPixel(p, bits / 8)) & 0xFFFFFF) == 0xFFFFFF;
        }
        if (white) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
}

// Makes a packed copy of the source area, top row first, and returns its locked data with the
// owning handle in *handle; the caller must unlock and free it. A purpose of 1 asks for a 1-bit
// mask, any other for image data. On failure the result is null, *handle stays null if it was
// given, and the local blocks release what was allocated.
uint8_t* ConvertImageRows(const SURFOBJ* source, SIZEL size, POINTL origin, XLATEOBJ* xlate, int purpose,
                          HGLOBAL* handle, ReductionState* reduction, uint8_t band_compression) {
    if (source == nullptr || handle == nullptr || size.cx <= 0 || size.cy <= 0) return nullptr;
    *handle = nullptr;
    const uint32_t b = BitmapFormatBits(source->iBitmapFormat);
    if (b == 0) return nullptr;
    const uint32_t width = static_cast<uint32_t>(size.cx), height = static_cast<uint32_t>(size.cy);
    // FirstByte rounds the start down to a byte; this is the rest in bits. At x = 3 with 4 bits
    // per pixel, the start is bit 12: byte 1, shift 4. Pixels of 8 bits or more start on a byte,
    // so the shift step applies to 1- and 4-bit rows.
    const uint32_t shift = static_cast<uint32_t>((int64_t{origin.x} * b) % 8);
    uint32_t kind = GetXlateKind(source, xlate);
    if (shift != 0) kind |= kXlateShift;
    const bool mask = purpose == 1;
    const uint64_t source_bits = uint64_t{b} * width;
    // Rows are padded to whole bytes, not to the surface's row alignment. Ten pixels take 5 bytes
    // from a 4-bit source, 30 from a 16-bit one and 2 as a mask.
    const uint64_t row_bytes = mask ? (uint64_t{width} + 7) / 8 : ((b <= 8 ? source_bits : 24ull * width) + 7) / 8;
    // The same test as in EmitSourceImage, which counts such rows as 8-bit. The two must agree, or
    // the record's data length would not fit the rows made here.
    const bool expand = !mask && b == 4 && band_compression != kMethodNone;
    const bool reduce = !mask && reduction != nullptr && reduction->active != 0;
    uint64_t out_row = expand ? width : row_bytes;
    uint64_t out_rows = height;
    // A reduced image is 24-bit, with the sides the reducer was set up for rather than those of
    // the source area.
    if (reduce) out_row = 3ull * reduction->output_width, out_rows = reduction->output_height;
    // Expanded rows get one extra zero byte behind the data. It is set by hand below because the
    // block is not zeroed.
    const uint64_t total = out_row * out_rows + (expand ? 1 : 0);
    Block block, shifted, converted;
    // Sized for the longer of a source row and an output row, since the shift buffer holds the
    // first and the conversion buffer the second.
    const uint64_t work = std::max<uint64_t>(row_bytes, (source_bits + 7) / 8) + 1;
    if (!block.Allocate(total, false) || ((kind & kXlateShift) && !shifted.Allocate(work))) return nullptr;
    if (expand) block.data[total - 1] = 0;
    const bool to24 = !mask && (kind & kXlateTo24);
    const bool to_mask = mask && b != 1;
    if ((to24 || to_mask) && !converted.Allocate(work)) return nullptr;
    const uint8_t* line = FirstByte(source, origin, b);
    uint8_t* out = block.data;
    uint64_t produced = 0;
    for (uint32_t y = 0; y < height; ++y, line += source->lDelta) {
        // The steps run in a fixed order: shift to the byte boundary, convert, then reduce, expand
        // or copy. The conversions address pixels from the row's first byte and would misread an
        // unshifted row.
        const uint8_t* row = line;
        if (kind & kXlateShift) {
            ShiftRow(line, shifted.data, shift, source_bits);
            row = shifted.data;
        }
        if (to24) {
            ConvertRowTo24(row, converted.data, width, b, kind, xlate);
            row = converted.data;
        } else if (to_mask) {
            ConvertRowToMask(row, converted.data, width, b, kind, xlate);
            row = converted.data;
        }
        if (reduce) {
            // The reducer takes in every source row but has an output row ready only after some of
            // them. A negative result is a failure.
            const int64_t ready = ReduceRow(reduction->reducer, row, 3ull * width, 24);
            if (ready < 0) return nullptr;
            // The bound keeps a reducer that yields more rows than announced from writing past the
            // block.
            if (ready > 0 && produced < out_rows) {
                if (CopyReducedRow(reduction->reducer, out + produced * out_row, out_row) != out_row) return nullptr;
                ++produced;
            }
        } else if (expand) {
            // Each 4-bit index gets a byte of its own, so the byte 0xA3 becomes 0A 03.
            for (uint32_t i = 0; i < width; ++i) out[uint64_t{y} * width + i] = static_cast<uint8_t>(IndexAt(row, i, 4));
        } else {
            std::memcpy(out + uint64_t{y} * row_bytes, row, row_bytes);
        }
    }
    if (reduce && produced != out_rows) return nullptr;  // short rows would print black
    uint8_t* data = block.data;
    *handle = block.handle;
    // The handle now belongs to the caller; clearing both fields keeps the destructor from freeing
    // the memory just returned.
    block.handle = nullptr;
    block.data = nullptr;
    return data;
}

// Copies the mask area into rows packed to whole bytes, under the same ownership rule as
// ConvertImageRows. Unlike there, the area is checked against the surface, with 64-bit sums so
// that a large origin cannot wrap round the test.
uint8_t* CopyMaskRows(const SURFOBJ* mask, SIZEL size, POINTL origin, HGLOBAL* handle) {
    if (mask == nullptr || handle == nullptr || size.cx <= 0 || size.cy <= 0) return nullptr;
    *handle = nullptr;
    // The mask must cover the source area.
    if (BitmapFormatBits(mask->iBitmapFormat) != 1 || origin.x < 0 || origin.y < 0 ||
        int64_t{origin.x} + size.cx > mask->sizlBitmap.cx || int64_t{origin.y} + size.cy > mask->sizlBitmap.cy)
        return nullptr;
    const uint64_t row_bytes = (uint64_t(size.cx) + 7) / 8;
    Block block;
    if (!block.Allocate(row_bytes * uint64_t(size.cy), false)) return nullptr;
    const uint32_t shift = static_cast<uint32_t>(origin.x % 8);
    const uint8_t* line = FirstByte(mask, origin, 1);
    // ShiftRow serves the aligned case too, as a shift of 0 is a plain copy. The line moves by
    // lDelta, which may be negative, while the output runs forward.
    for (LONG y = 0; y < size.cy; ++y, line += mask->lDelta) ShiftRow(line, block.data + row_bytes * y, shift, size.cx);
    uint8_t* data = block.data;
    *handle = block.handle;
    block.handle = nullptr;
    block.data = nullptr;
    return data;
}

namespace {

// Source rows become target columns, bottom row first; each target line ends in zeros up
// to its alignment. Tiles keep the target lines being written in the cache.
template <uint64_t P>
void TurnRows(const uint8_t* data, uint64_t row_bytes, uint64_t width, uint64_t height, uint64_t line,
              uint8_t* target) {
    constexpr uint64_t kTile = 64;
    const uint64_t used = height * P;
    // The main loops write just the pixels, so the alignment bytes of each target line are cleared
    // here; without this a reused buffer would show its old contents there.
    for (uint64_t i = 0; i < width; ++i) std::memset(target + i * line + used, 0, line - used);
    for (uint64_t j0 = 0; j0 < height; j0 += kTile) {
        const uint64_t j1 = std::min(height, j0 + kTile);
        for (uint64_t i0 = 0; i0 < width; i0 += kTile) {
            const uint64_t i1 = std::min(width, i0 + kTile);
            for (uint64_t j = j0; j < j1; ++j) {
                const uint8_t* row = data + j * row_bytes;
                // Source row j fills target column height - 1 - j and source column i becomes
                // target row i, a clockwise quarter turn. In an image 2 wide and 3 high, the top
                // left pixel lands in target row 0, column 2, the top right corner.
                uint8_t* column = target + (height - 1 - j) * P;
                for (uint64_t i = i0; i < i1; ++i) std::memcpy(column + i * line, row + i * P, P);
            }
        }
    }
}

// The rows of a 24-bit image turned as RotateImage turns it, made a band at a time from the
// rows read: a turned image that goes uncompressed, JPEG- or row-coded needs no turned
// copy of the whole image, only this band.
class TurnedBands {
  public:
    // Also the step of the sending loop in EmitSourceImage, which depends on bands starting at
    // multiples of it.
    static constexpr uint32_t kBand = 32;
    // The image as read: `width` x `height` pixels, rows `row_bytes` apart.
    TurnedBands(const uint8_t* rows, uint64_t row_bytes, uint32_t width, uint32_t height)
        : rows_(rows), row_bytes_(row_bytes), width_(width), height_(height), line_(uint64_t{height} * 3) {}
    // Must succeed before Row is called. On failure EmitSourceImage drops the object and turns the
    // whole image through RotateImage.
    bool Allocate() {
        // Each turned line has one pixel per source row, so the band takes 32 * 3 * height bytes
        // whatever the width.
        band_.reset(new (std::nothrow) uint8_t[kBand * line_]);
        return band_ != nullptr;
    }
    uint64_t Line() const { return line_; }
    // Turned row i (source column i), with the rest of its band behind it.
    const uint8_t* Row(uint32_t i) {
        // The index runs over source columns, which are the turned rows, hence the test against
        // width_.
        if (i >= width_) return nullptr;
        // Bands start at multiples of kBand: row 40 loads rows 32 to 63 and the pointer is 8 lines
        // in. Loading another band overwrites this one, so a pointer returned earlier holds its
        // row only until then. Reading in ascending order fills each band once.
        if (i < first_ || i >= first_ + count_) Fill(i - i % kBand);
        return band_.get() + (i - first_) * line_;
    }
    // The plain function form of Row that the JPEG and row coders take as a callback, with the
    // object passed as the untyped pointer.
    static const uint8_t* RowAt(void* bands, uint32_t i) { return static_cast<TurnedBands*>(bands)->Row(i); }

  private:
    // Goes through all source rows for a single band, taking up to 32 neighbouring pixels from
    // each. The last band may be shorter: with a width of 70 the third starts at 64 and holds 6
    // rows.
    void Fill(uint32_t first) {
        first_ = first;
        count_ = std::min(kBand, width_ - first);
        for (uint64_t j = 0; j < height_; ++j) {
            const uint8_t* row = rows_ + j * row_bytes_ + uint64_t{first} * 3;
            uint8_t* column = band_.get() + (height_ - 1 - j) * 3;
            for (uint32_t k = 0; k < count_; ++k) std::memcpy(column + k * line_, row + k * 3, 3);
        }
    }
    // Not owned. The rows must stay allocated and unchanged as long as bands are still being
    // filled from them.
    const uint8_t* rows_;
    uint64_t row_bytes_;
    uint32_t width_, height_;
    // Turned lines carry no padding, so the turned image is exactly as long as the packed
    // original.
    uint64_t line_;
    std::unique_ptr<uint8_t[]> band_;
    // A count of 0 makes the first call of Row load a band, whichever row it asks for.
    uint32_t first_ = 0, count_ = 0;
};

}  // namespace

// Turns a whole image clockwise into the shared buffer and returns 0, or 1 if it refuses. The
// result in *out points into that buffer: the caller must not free it, and the next turn through
// the same buffer overwrites it.
int RotateImage(RotateBuffer* buffer, uint32_t width, uint32_t height, uint64_t row_bytes, uint32_t bits,
                const uint8_t* data, uint32_t alignment, uint8_t** out) {
    if (buffer == nullptr || data == nullptr || out == nullptr || alignment == 0) return 1;
    // Pixels are moved as whole bytes, so 1- and 4-bit rows are refused; EmitSourceImage then
    // sends them unturned.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 1;
    const uint64_t p = bits / 8;
    // A turned line holds one pixel per source row, rounded up to the alignment. With height 10, 3
    // bytes per pixel and alignment 4, 30 bytes become 32.
    const uint64_t line = alignment * ((uint64_t{height} * p + alignment - 1) / alignment);
    const uint64_t need = uint64_t{width} * line;
    // Keeps the size within the buffer's 32-bit capacity field.
    if (need == 0 || need >= kMaxData) return 1;
    // The buffer grows but does not shrink, so images up to the largest size so far need no
    // allocation.
    if (buffer->capacity < need) {
        // A global block, not zeroed (every byte is written below): one of an image's size
        // sits on huge pages, where the heap's small pages cost a fault each when first turned.
        void* block = GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(need));
        // The old block is released only after the new one exists, so a failure leaves the buffer
        // as it was.
        if (block == nullptr) return 1;
        if (buffer->data != nullptr) (void)GlobalFree(buffer->data);
        buffer->data = block;
        buffer->capacity = static_cast<uint32_t>(need);
    }
    auto* target = static_cast<uint8_t*>(buffer->data);
    // The pixel size is a template argument, so the copy in the innermost loop has a length known
    // at compile time. The default case is 4 bytes, the one size left after the test above.
    switch (p) {
        case 1: TurnRows<1>(data, row_bytes, width, height, line, target); break;
        case 2: TurnRows<2>(data, row_bytes, width, height, line, target); break;
        case 3: TurnRows<3>(data, row_bytes, width, height, line, target); break;
        default: TurnRows<4>(data, row_bytes, width, height, line, target); break;
    }
    *out = target;
    return 0;
}

// Sends one image with its optional mask. Returns 1 when it was sent, was taken by the band list
// or had nothing to draw, and 0 on failure. The order is binding: read the rows, classify their
// colours, hold or convert them, turn, compress, and only then emit the record, since the later
// steps change its format, sides, placement and length.
int EmitSourceImage(Pdev* pdev, const SURFOBJ* source, const SURFOBJ* mask, SIZEL size, POINTL origin,
                    POINTL mask_origin, const RECTL& destination, XLATEOBJ* xlate, const float matrix[6],
                    CLIPOBJ* clip, ReductionState* reduction) {
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    auto* store = static_cast<BandStore*>(pdev->band_state);
    auto* match = static_cast<ColorMatchState*>(pdev->color_match);
    const uint8_t band_compression = store != nullptr ? store->compression : uint8_t{kMethodNone};
    // In this mode the image is offered to the band list further down instead of being sent
    // directly.
    bool outside = match != nullptr && GetColorMatchMode(match) == 4;

    device::ImageRecord record{};
    // The first two values are the position and the six after them the matrix; the turn below
    // rewrites both parts.
    record.placement[0] = static_cast<float>(destination.left);
    record.placement[1] = static_cast<float>(destination.top);
    std::memcpy(record.placement + 2, matrix, 6 * sizeof(float));
    const bool reduced = reduction != nullptr && reduction->active != 0;
    const uint64_t width = reduced ? reduction->output_width : uint64_t(size.cx);
    const uint64_t height = reduced ? reduction->output_height : uint64_t(size.cy);
    if (width > kMaxSide || height > kMaxSide) {
        TraceRefused(u"EmitSourceImage: an image side is over 65535 pixels");
        return 0;
    }
    record.width = static_cast<uint16_t>(width);
    record.height = static_cast<uint16_t>(height);
    record.mask_flag = mask != nullptr ? 2 : 1;
    if (mask != nullptr) record.mask_length = static_cast<uint32_t>((width + 7) / 8 * height);
    record.source_flag = source != nullptr ? 2 : 1;
    if (source == nullptr) {
        // A raster operation that needs a source but came without one: nothing to draw.
        TraceRefused(u"EmitSourceImage: a source image without a source surface is not drawn");
        return 1;
    }
    uint32_t b = BitmapFormatBits(source->iBitmapFormat);
    const bool expanded = b == 4 && band_compression != kMethodNone;
    // From here b is the depth of the rows sent, not of the surface: 4 becomes 8 when
    // ConvertImageRows expands, and 16 and 32 become 24.
    if (expanded) b = 8;
    if (b > 8) b = 24;
    record.colour_format = b <= 8 ? kFormatRgbPalette : kFormatRgb;
    record.method[0] = 1;
    // This is bits per component for RGB but bits per index for palette images.
    record.method[1] = static_cast<uint8_t>(b == 24 ? 8 : b);
    record.method[2] = kMethodNone;
    // Each row is padded to a whole byte before multiplying: 10 pixels of 4 bits take 5 bytes a
    // row. It must equal what ConvertImageRows produces.
    const uint64_t data_length = (uint64_t{b} * width + 7) / 8 * height;
    if (data_length >= kMaxData) {
        TraceRefused(u"EmitSourceImage: the image data is over 4 GiB");
        return 0;
    }
    record.data_length = static_cast<uint32_t>(data_length);

    // 24-bit rows that the engine holds packed and top down and that go out as they are (no
    // translation, reduction or colour step) are read where they lie when they are only read
    // on the way: sent uncompressed, or JPEG- or row-coded while turned a band at a time.
    const bool turn = pdev->doc_page.image_rotation && record.width > 64 && record.height > 64;
    // The stride must be exactly the packed row length, because later steps walk the pixels as one
    // unbroken run. The equality also rules out bottom-up surfaces, whose stride is negative.
    bool in_place = BitmapFormatBits(source->iBitmapFormat) == 24 && !reduced && !outside && origin.x == 0 &&
                    origin.y >= 0 && int64_t{origin.y} + size.cy <= source->sizlBitmap.cy &&
                    size.cx <= source->sizlBitmap.cx && source->lDelta == static_cast<LONG>(3 * width) &&
                    GetXlateKind(source, xlate) == 0 && KeepsImageRows(match);
    if (in_place) {
        uint8_t rop_kind = 0, method = kMethodNone;
        uint32_t rop_code = 0;
        (void)device::GetCachedRasterOp(layer, &rop_kind, &rop_code);
        CompressionRequest probe{};
        probe.image_present = 1;
        probe.bits_per_pixel = 24;
        probe.method_asked = band_compression;
        probe.colour_format = &record.colour_format;
        probe.data_length = &record.data_length;
        probe.rop_kind = rop_kind;
        probe.rop_code = rop_code;
        // A nonzero result means the rows go uncompressed. The coders qualify only with a turn,
        // where they read from the bands instead of writing into the rows.
        in_place = ChooseCompression(&probe, &method) != 0 ||
                   (turn && (method == kMethodJpeg || (method == kMethodRowCoder && store != nullptr)));
    }
    // Stays empty when the rows are read in place. Later steps test rows.data for null to know
    // that the pixels belong to the engine.
    Block rows;
    uint8_t* pixels = nullptr;  // the rows read; the engine's own when read in place, never written then
    if (in_place) {
        pixels = const_cast<uint8_t*>(FirstByte(source, origin, 24));
    } else {
        rows.data = ConvertImageRows(source, size, origin, xlate, 0, &rows.handle, reduction, band_compression);
        // If the rows cannot be made while images are being held, the held bands are flushed and
        // the conversion is tried once more. The image is then sent directly, so that it follows
        // what was flushed.
        if (rows.data == nullptr && outside) {
            if (FlushBands(pdev, 0) != 0) return 0;
            outside = false;
            rows.data = ConvertImageRows(source, size, origin, xlate, 0, &rows.handle, reduction, band_compression);
        }
        if (rows.data == nullptr) return 0;
        pixels = rows.data;
    }

    // The palette in the rows' byte order, and whether it is only black and white.
    uint8_t palette[256 * 3] = {};
    uint16_t entries = 0;
    BOOL black_and_white = FALSE;
    if (record.colour_format == kFormatRgbPalette) {
        if (xlate == nullptr || xlate->pulXlate == nullptr) return 0;
        // Limited both by the table and by what the index bits can address: a 16-entry table with
        // 8-bit rows gives 16 entries and 48 bytes.
        entries = static_cast<uint16_t>(std::min<ULONG>(xlate->cEntries, 1u << b));
        uint8_t kind = 0;
        uint32_t code = 0;
        (void)device::GetCachedRasterOp(layer, &kind, &code);
        // Starts true unless the operation is kind 2 with code 0xCC, the plain source copy; the
        // loop then clears it at the first colour other than black or white.
        black_and_white = !(kind == 2 && code == 0xCC);
        for (uint16_t i = 0; i < entries; ++i) {
            const ULONG c = xlate->pulXlate[i] & 0xFFFFFF;
            palette[3 * i] = c & 0xFF, palette[3 * i + 1] = (c >> 8) & 0xFF, palette[3 * i + 2] = (c >> 16) & 0xFF;
            if (c != 0 && c != 0xFFFFFF) black_and_white = FALSE;
        }
        record.palette_form = 8;
        record.palette.entries = entries;
        record.palette.byte_length = static_cast<uint16_t>(entries * 3);
        // Points at the local array, so copying converted colours into that array later updates
        // the record too.
        record.palette.bytes = palette;
    }
    // Runs before the colour conversion and the turn, so it sees the colours and sides of the
    // image as read.
    if (ClassifyImageColor(static_cast<ColorClassCell*>(pdev->color_class_cell), &pdev->doc_page.page_colors, pdev,
                           pixels, record.width, record.height, entries != 0 ? palette : nullptr, entries,
                           record.colour_format, record.colour_format == kFormatRgb ? 24 : record.method[1]) != 0)
        return 0;

    if (outside) {
        auto* list = static_cast<BandList*>(pdev->band_store);
        // A result of 0 means the list took the image and nothing is sent now. At -2 the bands are
        // flushed and the image goes on to be sent directly; anything else is a failure.
        const int held = HoldBandImage(list, clip, destination, record, &rows.data, &rows.handle);
        if (held == 0) return 1;
        if (held != -2 || FlushBands(pdev, 0) != 0) return 0;
    }

    // Rows are converted in place; a palette into a block of its own.
    uint8_t grey_palette[256 * 3] = {};
    if (match != nullptr) {
        const bool with_palette = entries != 0;
        // Palette images have just their palette converted, into grey_palette, and the indices
        // stay as they are. Other images are converted over their own rows.
        const int result = ConvertImageColors(match, pixels, with_palette ? nullptr : pixels, record.width,
                                              record.height, with_palette ? palette : nullptr,
                                              with_palette ? grey_palette : nullptr, entries, record.colour_format,
                                              with_palette ? record.method[1] : 24, black_and_white);
        // Result 1 keeps the colour format, so the new palette is copied over the old one. Result
        // 2 means grey with one byte per entry or pixel, which changes the format and the lengths.
        if (result == 1) {
            if (with_palette) std::memcpy(palette, grey_palette, record.palette.byte_length);
        } else if (result == 2) {
            if (with_palette) {
                record.colour_format = kFormatGreyPalette;
                record.palette.byte_length = entries;
                record.palette.bytes = grey_palette;
            } else {
                record.colour_format = kFormatGrey;
                // Three bytes per pixel became one: 300 by 200 pixels go from 180000 to 60000
                // bytes.
                record.data_length /= 3;
            }
        } else {
            return 0;
        }
    }

    uint8_t* data = pixels;
    uint8_t* free_rows = nullptr;  // the rows read, once turned into the rotation buffer
    // Grey rows take their 8 bits from method[1], so this has to be worked out after the colour
    // conversion.
    const uint32_t bpp = record.colour_format == kFormatRgb ? 24 : record.method[1];
    uint8_t kind = 0;
    uint32_t code = 0;
    (void)device::GetCachedRasterOp(layer, &kind, &code);
    std::optional<TurnedBands> bands;
    if (pdev->doc_page.image_rotation && record.width > 64 && record.height > 64) {
        // RGB rows that go uncompressed, JPEG- or row-coded are turned a band at a time as
        // they are sent or coded; the choice does not depend on the image's sides.
        uint8_t method = kMethodNone;
        CompressionRequest probe{};
        probe.image_present = record.source_flag == 2 ? 1 : 0;
        probe.bits_per_pixel = static_cast<uint8_t>(bpp);
        probe.method_asked = expanded ? uint8_t{kMethodRowCoder} : band_compression;
        probe.colour_format = &record.colour_format;
        probe.data_length = &record.data_length;
        probe.rop_kind = kind;
        probe.rop_code = code;
        if (bpp == 24 && record.colour_format == kFormatRgb &&
            (ChooseCompression(&probe, &method) != 0 || method == kMethodJpeg ||
             (method == kMethodRowCoder && store != nullptr))) {
            // The bands read from these rows on demand, so the rows must not be freed or
            // overwritten until the bands are finished.
            bands.emplace(data, uint64_t{record.width} * 3, record.width, record.height);
            // Without memory for a band, the turn falls back to RotateImage just below.
            if (!bands->Allocate()) bands.reset();
        }
        uint8_t* turned = nullptr;
        // If the turn is refused, the record is left alone and the image goes out unturned, which
        // is still correct. An alignment of 1 keeps the data length unchanged.
        if (bands || RotateImage(static_cast<RotateBuffer*>(pdev->rotate_buffer), record.width, record.height,
                                 (uint64_t{bpp} * record.width + 7) / 8, bpp, data, 1, &turned) == 0) {
            std::swap(record.width, record.height);
            // Sides, position and matrix change together with the pixels; the turned image is
            // placed from the bottom edge of the destination instead of the top.
            record.placement[1] = static_cast<float>(destination.bottom);
            const AffineMatrix m = TurnedMatrix(record.placement + 2);
            std::memcpy(record.placement + 2, m.m, sizeof(m.m));
            if (!bands) {
                data = turned;
                free_rows = rows.data;  // none when read in place
            }
        }
    }

    // Several fields point into the record, so the compression updates its method, colour format
    // and data length directly. That is why EmitImage has to come after it.
    CompressionRequest r{};
    r.image_present = record.source_flag == 2 ? 1 : 0;
    r.bits_per_pixel = static_cast<uint8_t>(bpp);
    r.width = record.width;
    r.height = record.height;
    r.method = &record.method[2];
    // Rows expanded to a byte per index ask for the row coder, whichever band compression is set.
    r.method_asked = expanded ? uint8_t{kMethodRowCoder} : band_compression;
    r.colour_format = &record.colour_format;
    r.data_length = &record.data_length;
    r.band_store = store != nullptr ? &store->spool : nullptr;
    r.rop_kind = kind;
    r.rop_code = code;
    r.palette = record.palette.bytes;
    r.palette_entry_kind = record.palette_form;
    r.palette_entries = record.palette.entries;
    r.palette_length = record.palette.byte_length;
    r.binding = static_cast<CompressionLibBinding*>(pdev->compression[0]);
    r.scratch = free_rows;  // as long as the data: rotation keeps the length
    bool coded_in_store = false;  // the coded bytes wait at the band store's start
    // True only for the engine's own rows that have not been turned, by bands or as a whole.
    if (!bands && data == pixels && rows.data == nullptr) {
        // Rows read in place that are to be coded after all (no room to turn them a band at
        // a time): the coder writes into its rows, so they are copied first.
        if (uint8_t method = kMethodNone; ChooseCompression(&r, &method) == 0) {
            rows.data = ConvertImageRows(source, size, origin, xlate, 0, &rows.handle, reduction, band_compression);
            if (rows.data == nullptr) return 0;
            data = rows.data;
        }
    }
    if (!bands) {
        // Any result other than kCompressFailed goes on to send what data holds, as the record
        // then describes it.
        if (CompressImage(&r, data) == kCompressFailed) return 0;
    } else if (uint8_t method = kMethodNone; ChooseCompression(&r, &method) == 0 && method == kMethodJpeg) {
        // The JPEG bytes replace the rows read, which the turned bands no longer need, or,
        // when the rows are the engine's, are sent from the band store a piece at a time.
        const uint32_t result = JpegCompressRgbRows(r.band_store, record.width, record.height, TurnedBands::RowAt,
                                                    &*bands, &record.data_length, rows.data, nullptr,
                                                    &record.colour_format, &record.method[2]);
        // A nonzero result without the failure bit leaves the bands in place, and the image goes
        // out uncompressed from them. After a result of 0 the bands are dropped so that the coded
        // bytes are sent instead.
        if (result != 0 && (result & kCompressFailed) != 0) return 0;
        if (result == 0) {
            bands.reset();
            coded_in_store = rows.data == nullptr;
            data = rows.data;
        }
    } else if (method == kMethodRowCoder) {
        // Row-coded as the bands are turned, into the band store, from where it is sent.
        const uint32_t result = RowCodeRowsInStore(r.band_store, record.width, record.height, TurnedBands::RowAt,
                                                   &*bands, &record.data_length, &record.method[2]);
        if (result != 0 && (result & kCompressFailed) != 0) return 0;
        if (result == 0) {
            bands.reset();
            coded_in_store = true;
        }
    }

    // The stream order is the record, then the mask rows, then the image data, whichever of the
    // paths below supplies it.
    if (device::EmitImage(layer, record) != 0) return 0;
    if (mask != nullptr) {
        Block mask_rows;
        mask_rows.data = CopyMaskRows(mask, size, mask_origin, &mask_rows.handle);
        if (mask_rows.data == nullptr || device::WriteRawData(layer, mask_rows.data, record.mask_length) != 0)
            return 0;
    }
    if (coded_in_store) {
        constexpr uint32_t kPiece = 64 * 1024;
        Block piece;
        if (!piece.Allocate(std::min(kPiece, record.data_length), false)) return 0;
        // A length of 150000 bytes goes out as two pieces of 65536 and one of 18928. A short read
        // counts as a failure, since the record has already announced the full length.
        for (uint32_t sent = 0; sent < record.data_length;) {
            const uint32_t n = std::min(kPiece, record.data_length - sent);
            if (device::ReadSpoolFile(r.band_store, piece.data, n) != n ||
                device::WriteRawData(layer, piece.data, n) != 0)
                return 0;
            sent += n;
        }
        return 1;
    }
    if (bands) {
        // Uncompressed and turned: one band of rows at a time.
        for (uint32_t i = 0; i < record.height; i += TurnedBands::kBand) {
            // The height is that of the turned image. As i is a multiple of kBand, Row returns the
            // start of a band and the whole band can be written at once; with 70 rows the writes
            // cover 32, 32 and 6.
            const uint8_t* band = bands->Row(i);
            const uint64_t length = std::min<uint64_t>(TurnedBands::kBand, record.height - i) * bands->Line();
            if (band == nullptr || device::WriteRawData(layer, band, static_cast<uint32_t>(length)) != 0) return 0;
        }
        return 1;
    }
    return device::WriteRawData(layer, data, record.data_length) == 0 ? 1 : 0;
}

// Sends the source as a 1-bit mask with a polarity, not as an image with colours. Returns 1 on
// success and 0 on failure.
int EmitMaskBlt(Pdev* pdev, const SURFOBJ* source, SIZEL size, POINTL origin, const RECTL& destination,
                XLATEOBJ* xlate, const float matrix[6], uint32_t code, ReductionState*) {
    if (source == nullptr) return 0;
    if (size.cx > LONG(kMaxSide) || size.cy > LONG(kMaxSide)) {
        TraceRefused(u"EmitMaskBlt: a mask side is over 65535 pixels");
        return 0;
    }
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    device::MaskImageRecord record{};
    record.x = static_cast<float>(destination.left);
    record.y = static_cast<float>(destination.top);
    record.width = static_cast<uint16_t>(size.cx);
    record.height = static_cast<uint16_t>(size.cy);
    record.polarity = code == 0xB8 ? 1 : 0;
    // 1-bit rows are copied without translation, so a first palette entry other than black is made
    // up for by reversing the polarity. Code 0xB8 gives 1 normally and 0 with such a palette.
    // Deeper sources were already compared with white after translation.
    if (BitmapFormatBits(source->iBitmapFormat) == 1 && xlate != nullptr && xlate->pulXlate != nullptr &&
        xlate->cEntries > 0 && (xlate->pulXlate[0] & 0xFFFFFF) != 0)
        record.polarity = code != 0xB8 ? 1 : 0;
    std::memcpy(record.matrix, matrix, sizeof(record.matrix));
    // Same row length as ConvertImageRows uses for a mask. With both sides at 65535 it comes to
    // 8192 * 65535 bytes, well inside 32 bits.
    record.data_length = static_cast<uint32_t>((uint64_t(size.cx) + 7) / 8 * uint64_t(size.cy));
    Block rows;
    // The rows are made before the record is emitted, so a failed conversion leaves no record in
    // the stream without its data.
    rows.data = ConvertImageRows(source, size, origin, xlate, 1, &rows.handle, nullptr, kMethodNone);
    if (rows.data == nullptr) return 0;
    if (device::EmitMaskImage(layer, record) != 0) return 0;
    return device::WriteRawData(layer, rows.data, record.data_length) == 0 ? 1 : 0;
}

}  // namespace kelv::graphics
