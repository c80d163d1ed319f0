// Outline and bitmap glyph records: the path of a glyph turned into type codes and
// points once, the record's length and coordinate form decided from that one result,
// and the record written big-endian through the command layer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/text_output.h"

namespace kelv::graphics {
namespace {

// Each code fits in four bits, as the writer packs two to a byte.
constexpr uint8_t kCodeMove = 1, kCodeLine = 2, kCodeBezier = 4, kCodeClose = 5, kCodeEnd = 6;
constexpr uint8_t kOutlinePad = 0x22, kBitmapPad = 0x11;

// A FIX counts 1/16 pixel, so times 4 gives 1/64 pixel. Values from -8192 to 8191 fit; the product
// is formed in 64 bits so that it can't overflow before the test.
bool FitsShort(FIX v) {
    const int64_t w = static_cast<int64_t>(v) * 4;
    return w >= INT16_MIN && w <= INT16_MAX;
}

// These four return 0 on success, like the call they wrap.
int U32(device::CommandLayer* l, uint32_t v) { return device::WriteTypedValue(l, 14, &v, 4); }
int U16(device::CommandLayer* l, uint16_t v) { return device::WriteTypedValue(l, 4, &v, 2); }
int F32(device::CommandLayer* l, float v) { return device::WriteTypedValue(l, 3, &v, 4); }
int Raw(device::CommandLayer* l, const void* bytes, uint32_t n) { return device::WriteTypedValue(l, 8, bytes, n); }

// The em size in points, truncated, as the 16-bit box adds it to 1/64-pixel values.
int64_t BoxEmShort(const OutlineForm& form) {
    const float em = form.em_points;
    // An em that is negative, too large or not a number becomes 65536. No 16-bit corner can take
    // that on top, so box_fits fails and the outline uses floats.
    return em >= 0 && em < 65536.0f ? static_cast<int64_t>(em) : 65536;
}

}  // namespace

// Gives the smallest integer whose square is at least a² + b², so inexact roots round up: 3 and 4
// give 5, while 1 and 1 give 2.
int64_t IntegerHypotenuse(int64_t a, int64_t b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    if (a == 0) return b;
    if (b == 0) return a;
    const long double exact = std::sqrt(static_cast<long double>(a) * a + static_cast<long double>(b) * b);
    // Starts just below the floating-point root, but not below the longer side, and lets the exact
    // loop climb to the answer. The result thus doesn't hang on the rounding of sqrt.
    int64_t r = std::max<int64_t>(std::max(a, b), static_cast<int64_t>(exact) - 1);
    // Squares of 64-bit values need 128 bits.
    const auto square = [](int64_t v) { return static_cast<__int128>(v) * v; };
    const __int128 target = square(a) + square(b);
    while (square(r) < target) ++r;
    return r;
}

// Collects codes and points and settles the length and coordinate form. WriteOutlineGlyph relies
// on these, so it must be given the same form. Returns -1 for a malformed path or one too large
// for the record.
int BuildOutlineGlyph(PATHOBJ* path, const OutlineForm& form, OutlineGlyph* out) {
    if (path == nullptr || out == nullptr) return -1;
    *out = OutlineGlyph{};
    PATHOBJ_vEnumStart(path);
    PATHDATA data{};
    BOOL more = TRUE;
    while (more) {
        // The last batch arrives together with a FALSE return, so the batch is handled before the
        // loop tests the flag.
        more = PATHOBJ_bEnum(path, &data);
        if (data.count != 0 && data.pptfx == nullptr) return -1;
        ULONG i = 0;
        // Only a batch that begins a subpath spends its first point on a move; a continuing batch
        // draws from the previous point.
        if ((data.flags & PD_BEGINSUBPATH) && data.count > 0) {
            out->codes.push_back(kCodeMove);
            out->points.push_back(data.pptfx[0]);
            i = 1;
        }
        const ULONG rest = data.count - i;
        if (data.flags & PD_BEZIERS) {
            // Each curve takes three points: two controls and an end.
            if (rest % 3 != 0) return -1;
            for (; i < data.count; i += 3) {
                out->codes.push_back(kCodeBezier);
                out->points.insert(out->points.end(), data.pptfx + i, data.pptfx + i + 3);
            }
        } else {
            for (; i < data.count; ++i) {
                out->codes.push_back(kCodeLine);
                out->points.push_back(data.pptfx[i]);
            }
        }
        if ((data.flags & PD_ENDSUBPATH) && (data.flags & PD_CLOSEFIGURE)) out->codes.push_back(kCodeClose);
        // Both counts are 16-bit in the record, and checking per batch stops an oversized path
        // early.
        if (out->points.size() > 0xFFFF || out->codes.size() > 0xFFFF) return -1;
    }
    if (form.bold_box) {
        // The box's corner: the top-left of the glyph's bounds; both box points lead the outline.
        POINTFIX corner{0, 0};
        if (!out->points.empty()) {
            corner = out->points[0];
            for (const POINTFIX& p : out->points) {
                corner.x = std::min(corner.x, p.x);
                corner.y = std::min(corner.y, p.y);
            }
        }
        out->box = true;
        out->box_corner = corner;
        // Adds codes for two box points, but the points themselves stay out of the list. That is
        // why the count below and the writer each add 2.
        out->codes.insert(out->codes.begin(), {kCodeMove, kCodeClose, kCodeMove, kCodeClose});
    }
    out->codes.push_back(kCodeEnd);
    // The page hook takes 2 points and 4 codes that are not stored in the outline either; the
    // writer emits them from the form.
    const uint64_t p = out->points.size() + (out->box ? 2 : 0) + (form.page_hook ? 2 : 0);
    const uint64_t t = out->codes.size() + (form.page_hook ? 4 : 0);
    if (p > 0xFFFF || t > 0xFFFF) return -1;
    const auto box_fits = [&] {
        if (!out->box) return true;
        const int64_t em = BoxEmShort(form);
        const int64_t x = int64_t{out->box_corner.x} * 4, y = int64_t{out->box_corner.y} * 4;
        return x >= INT16_MIN && y >= INT16_MIN && x + em <= INT16_MAX && y + em <= INT16_MAX;
    };
    // The page hook rules out the short form because its own points are written as floats.
    out->short_coordinates = form.short_allowed && !form.page_hook &&
                             std::all_of(out->points.begin(), out->points.end(),
                                         [](const POINTFIX& q) { return FitsShort(q.x) && FitsShort(q.y); }) &&
                             box_fits();
    // The 11 is 8 header bytes plus 3 for rounding up to a multiple of 4. Four short points and
    // six codes give 16 + 3 + 11 = 30, cut to 28: 27 bytes of content and one of padding.
    const uint64_t length = (p * (out->short_coordinates ? 4 : 8) + (t + 1) / 2 + 11) & ~uint64_t{3};
    // A longer value would run into the flag bits that share the header word.
    if (length > kOutlineLengthMask) return -1;
    out->length = static_cast<uint32_t>(length);
    return 0;
}

int WriteOutlineGlyph(device::CommandLayer* l, const OutlineGlyph& g, const OutlineForm& form) {
    const uint32_t extra_points = form.page_hook ? 2 : 0, extra_codes = form.page_hook ? 4 : 0;
    uint32_t header = g.length;
    if (!g.short_coordinates) header |= kOutlineFloatCoordinates;
    if (form.thin) header |= kOutlineThinGlyph;
    if (form.bold_box) header |= kOutlineBoldBox;
    const uint32_t box_points = g.box ? 2 : 0;
    if (U32(l, header) != 0 || U16(l, static_cast<uint16_t>(g.points.size() + box_points + extra_points)) != 0 ||
        U16(l, static_cast<uint16_t>(g.codes.size() + extra_codes)) != 0)
        return -1;
    // Four floats make up the hook's two points, matching the 2 added to the point count.
    if (form.page_hook)
        for (int i = 0; i < 4; ++i)
            if (F32(l, form.em_points) != 0) return -1;
    if (g.box) {
        const FIX x = g.box_corner.x, y = g.box_corner.y;
        int r = 0;
        if (g.short_coordinates) {
            const auto em = static_cast<int32_t>(BoxEmShort(form));
            r = U16(l, static_cast<uint16_t>(x * 4)) | U16(l, static_cast<uint16_t>(y * 4)) |
                U16(l, static_cast<uint16_t>(x * 4 + em)) | U16(l, static_cast<uint16_t>(y * 4 + em));
        } else {
            const float px = static_cast<float>(x) / 16, py = static_cast<float>(y) / 16;
            r = F32(l, px) | F32(l, py) | F32(l, px + form.em_points) | F32(l, py + form.em_points);
        }
        if (r != 0) return -1;
    }
    for (const POINTFIX& q : g.points) {
        const int r = g.short_coordinates
                          ? (U16(l, static_cast<uint16_t>(q.x * 4)) | U16(l, static_cast<uint16_t>(q.y * 4)))
                          : (F32(l, static_cast<float>(q.x) / 16) | F32(l, static_cast<float>(q.y) / 16));
        if (r != 0) return -1;
    }
    std::vector<uint8_t> codes;
    // Two bytes hold the hook's four codes: move, close, move, close.
    if (form.page_hook) codes = {0x15, 0x15};
    // The first code of a pair goes into the high half, so move and line make 0x12. An odd last
    // code leaves the low half zero.
    for (size_t i = 0; i < g.codes.size(); i += 2)
        codes.push_back(static_cast<uint8_t>(g.codes[i] << 4 | (i + 1 < g.codes.size() ? g.codes[i + 1] : 0)));
    if (Raw(l, codes.data(), static_cast<uint32_t>(codes.size())) != 0) return -1;
    // Counts the bytes as Build did, but without rounding, so the gap to g.length is at most the
    // three bytes of pad.
    const uint32_t written = 8 + (form.page_hook ? 16 : 0) +
                             static_cast<uint32_t>(g.points.size() + box_points) * (g.short_coordinates ? 4 : 8) +
                             static_cast<uint32_t>(codes.size());
    if (written > g.length) return 0;
    const uint8_t pad[3] = {kOutlinePad, kOutlinePad, kOutlinePad};
    return Raw(l, pad, g.length - written);
}

// Returns 0 if the stride doesn't fit a byte or the height 16 bits. The 21 is 18 header bytes plus
// 3 for rounding: a 10 by 12 bitmap has 2 * 12 = 24 bytes, and 45 is cut to 44, two of them
// padding. An empty bitmap gives 20, not 0.
uint32_t BitmapGlyphLength(LONG width, LONG height) {
    if (width < 0 || height < 0 || (width + 7) / 8 > 0xFF || height > 0xFFFF) return 0;
    const uint32_t length = (static_cast<uint32_t>((width + 7) / 8) * static_cast<uint32_t>(height) + 21) & ~3u;
    // A length that reached the header's flag bits would turn the record into another.
    return length <= kBitmapLengthMask ? length : 0;
}

// Compression is optional: without a compressor, or when one of its steps fails, the raw rows are
// written.
int WriteBitmapGlyph(device::CommandLayer* l, const GLYPHBITS* bits, CompressionLibBinding* compressor) {
    if (bits == nullptr) return -1;
    const LONG width = bits->sizlBitmap.cx, height = bits->sizlBitmap.cy;
    if (BitmapGlyphLength(width, height) == 0) return -1;
    const uint32_t stride = static_cast<uint32_t>((width + 7) / 8);
    const uint32_t raw = stride * static_cast<uint32_t>(height);
    const uint8_t* data = bits->aj;
    uint32_t n = raw;
    std::vector<uint8_t> packed;
    bool compressed = false;
    if (compressor != nullptr && compressor->init_bitmap != nullptr && raw != 0 &&
        compressor->init_bitmap(compressor->context, 2, width, height, static_cast<int>(stride)) == 0) {
        uint32_t length = 0;
        // A result larger than the raw bitmap is dropped. This also keeps the length within the
        // limit checked above for the raw size.
        if (compressor->compress_bitmap(compressor->context, data, height, &length) == 0 && length <= raw) {
            packed.resize(length);
            if (compressor->get_bitmap(compressor->context, packed.data()) == 0) compressed = true;
        }
        (void)compressor->finish_bitmap(compressor->context);
    }
    if (compressed) {
        data = packed.data();
        n = static_cast<uint32_t>(packed.size());
    }
    // Computed anew because n may now be the packed size.
    const uint32_t length = (n + 21) & ~3u;
    const float x = static_cast<float>(bits->ptlOrigin.x), y = static_cast<float>(bits->ptlOrigin.y);
    const uint8_t row_info[2] = {static_cast<uint8_t>(stride), 1};
    // The fields before the data take 4 + 4 + 4 + 2 + 2 + 2 = 18 bytes, the figure used for the
    // padding below.
    if (U32(l, kBitmapHeader | (compressed ? kBitmapCompressed : 0) | length) != 0 || F32(l, x) != 0 ||
        F32(l, y) != 0 || U16(l, static_cast<uint16_t>(height)) != 0 || U16(l, static_cast<uint16_t>(width)) != 0 ||
        Raw(l, row_info, 2) != 0 || Raw(l, data, n) != 0)
        return -1;
    const uint8_t pad[3] = {kBitmapPad, kBitmapPad, kBitmapPad};
    return Raw(l, pad, length - 18 - n);
}

}  // namespace kelv::graphics
