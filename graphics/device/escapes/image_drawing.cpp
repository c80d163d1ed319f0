// Application image drawing and page marks: image pieces passed through as they come,
// behind one image header that announces their total, with every offset of a piece
// measured against the escape's input; the crop and centre marks of a sheet; the
// conversion of device-unit page matrices into the printer's point space.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "settings/services/le_bytes.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {

// Applies three steps to a copy of the source in turn: scale device units to 72 per inch, flip y
// against page_height, then shift by the offsets. The height and offsets are therefore in points.
// At 600 dpi, with an identity source and a height of 842, device y 600 becomes 72 and then 770.
int MakeDeviceToPointTransform(const AffineMatrix* source, AffineMatrix* result, float resolution_x,
                               float resolution_y, float page_height, float x_offset, float y_offset) {
    if (source == nullptr || result == nullptr || resolution_x == 0 || resolution_y == 0) return -1;
    AffineMatrix m = *source;
    MultiplyMatrix(&m, AffineMatrix{{72.0f / resolution_x, 0, 0, 72.0f / resolution_y, 0, 0}});
    MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, -1, 0, page_height}});
    MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, 1, x_offset, y_offset}});
    // Extreme inputs can overflow to infinity or NaN. The check stands before the store, so a
    // failed call leaves *result as it was.
    for (float v : m.m)
        if (!std::isfinite(v)) return -1;
    *result = m;
    return 0;
}

// ---- poster tiles -----------------------------------------------------------------------------

namespace {

// 72 points and 254 tenths of a millimetre both make an inch, so a width of 2100 comes to about
// 595.3 points.
constexpr float kPointsPerTenthMm = 72.0f / 254.0f;

int Sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

// The overlap is 10 mm, about 28.35 points, when marks are wanted and nothing otherwise.
// PosterTileGeometry takes it off both ends of each sheet axis.
float PosterOverlap(int marks) { return marks ? 100 * kPointsPerTenthMm : 0.0f; }

// Lays out a poster in points: choose the sheet's turn and grid, take the overlap off the
// printable area to get a tile, fit the page to the joined tiles, then derive the matrix and
// reading order. The work is done in a local record, so *tile is written only on success.
int PosterTileGeometry(const PageGeometry& g, const PosterPageRecord& page, PosterTileRecord* tile) {
    if (tile == nullptr || g.resolution_x == 0 || g.resolution_y == 0 || page.columns == 0 || page.rows == 0)
        return -1;
    PosterTileRecord t{};
    // A 2 x 1 poster of a portrait page is two landscape sheets one above the other; a
    // landscape page is otherwise printed on landscape sheets, and a 2 x 1 one on two
    // portrait sheets side by side.
    const bool two_by_one = page.columns == 2 && page.rows == 1;
    const bool portrait = page.orientation == 0;
    t.turned = two_by_one ? (portrait ? 1 : 0) : (portrait ? 0 : 1);
    if (two_by_one && portrait) {
        // The two columns of a portrait page become one tile across and two along, because the
        // sheets lie one above the other.
        t.counts[0] = 1, t.counts[1] = page.columns;
    } else {
        t.counts[0] = page.columns, t.counts[1] = page.rows;
    }
    const PaperBlock& sheet = g.sheet_paper;
    float across = sheet.printable_width * kPointsPerTenthMm, along = sheet.printable_length * kPointsPerTenthMm;
    float left = sheet.h_offset * kPointsPerTenthMm, lower = sheet.v_offset * kPointsPerTenthMm;
    // Sizes and offsets must swap together: once the sheet is turned, its vertical offset is the
    // one that applies across.
    if (t.turned) std::swap(across, along), std::swap(left, lower);
    t.overlap = PosterOverlap(static_cast<int>(page.marks));
    t.paper[0] = across, t.paper[1] = along;
    // A sheet no larger than two overlaps gives a tile of zero or less. Nothing tests for it here;
    // SetTileOrientation refuses it below.
    t.tile[0] = across - 2 * t.overlap, t.tile[1] = along - 2 * t.overlap;
    t.poster[0] = t.tile[0] * static_cast<float>(t.counts[0]);
    t.poster[1] = t.tile[1] * static_cast<float>(t.counts[1]);
    const float page_w = page.paper.printable_width * kPointsPerTenthMm;
    const float page_h = page.paper.printable_length * kPointsPerTenthMm;
    if (page_w <= 0 || page_h <= 0) return -1;
    // The smaller ratio keeps the page's proportions and fits both axes. A 1000 x 1400 poster of a
    // 500 x 800 page has ratios 2 and 1.75, so the scale is 1.75 and the spare width stays empty.
    t.scale = std::min(t.poster[0] / page_w, t.poster[1] / page_h);
    // The page's device units (y down from its printable corner) to the poster, top
    // left aligned, on the first tile's sheet.
    const float sx = t.scale * 72.0f / static_cast<float>(g.resolution_x);
    const float sy = t.scale * 72.0f / static_cast<float>(g.resolution_y);
    // The last term is the poster's top edge, and the negative y factor runs down from it. At
    // scale 2 and 600 dpi one device unit covers 0.24 points.
    t.matrix = AffineMatrix{{sx, 0, 0, -sy, left + t.overlap, lower + t.overlap + t.poster[1]}};
    // Must come last, as it reads the matrix, counts, tile and paper sizes set above. With this
    // unturned matrix, the first tile is column 0 of the highest row index and the last tile is in
    // row 0.
    if (SetTileOrientation(&t) != 0) return -1;
    *tile = t;
    return 0;
}

// Derives the reading order from the signs of the matrix. Only axis-aligned matrices pass; skewed
// or degenerate ones return -1. The record is changed in place, so a failure at the later size
// check leaves the axis and directions already overwritten.
int SetTileOrientation(PosterTileRecord* t) {
    if (t == nullptr) return -1;
    const float* m = t->matrix.m;
    if (m[1] == 0 && m[2] == 0 && m[0] != 0 && m[3] != 0) {
        // The page's x runs along the sheet's x; its y (downward) along the sheet's y.
        t->long_axis = 0;
        t->direction[0] = Sign(m[0]);
        t->direction[1] = Sign(m[3]);
    } else if (m[0] == 0 && m[3] == 0 && m[1] != 0 && m[2] != 0) {
        // Turned a quarter: the page's x runs along the sheet's y.
        t->long_axis = 1;
        // direction is indexed by sheet axis, not page axis. In a quarter turn the sheet's x is
        // driven by the page's y through m[2], and the sheet's y by the page's x through m[1].
        t->direction[0] = Sign(m[2]);
        t->direction[1] = Sign(m[1]);
    } else {
        return -1;
    }
    for (int a = 0; a < 2; ++a) {
        // The negated comparisons refuse NaN as well as zero and negative sizes.
        if (t->counts[a] <= 0 || !(t->tile[a] > 0) || !(t->paper[a] > 0)) return -1;
        // Tile indices count from the sheet axis's low end; the page reads from the
        // other end where its direction runs backwards.
        t->first[a] = t->direction[a] > 0 ? 0 : t->counts[a] - 1;
        // With three tiles and a backward direction, first is 2 and last is 0; forward, they are 0
        // and 2.
        t->last[a] = t->direction[a] > 0 ? t->counts[a] - 1 : 0;
    }
    return 0;
}

// Turns the tile record into a start, signed step and last position per axis, measured in page
// points. A scale of zero, below zero or NaN is refused because it divides the tile sizes.
int PosterGridFromTiles(const PosterTileRecord& t, PosterGeometry* out) {
    if (out == nullptr || !(t.scale > 0)) return -1;
    PosterGeometry g{};
    g.c1 = t.counts[0], g.c2 = t.counts[1];
    g.order = t.long_axis == 0 ? 1 : 0;
    for (int a = 0; a < 2; ++a) {
        const float size = t.tile[a] / t.scale;  // one tile in page points
        // The sign makes start plus (count - 1) steps end at last. Three backward tiles of 540
        // points at scale 2 give a size of 270, a start of 540, a step of -270 and a last of 0.
        g.step[a] = t.direction[a] > 0 ? size : -size;
        g.start[a] = static_cast<float>(t.first[a]) * size;
        g.last[a] = static_cast<float>(t.last[a]) * size;
        g.scale[a] = t.scale;
    }
    g.base = t.matrix;
    *out = g;
    return 0;
}

// Fills one rectangle in a solid colour and enters that colour in the page's colour tracking. The
// brush colour and fill operation are set before the path is built. Only drawing errors reach the
// result; tracking failures are ignored.
int FillRectangleMark(Pdev* pdev, const RECTL& rect, ULONG rgb) {
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    // Red sits in the low byte here, whereas the page colour set is given red in the high one:
    // 0x0000FF is recorded as 0xFF0000.
    const uint8_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    if (!(r == g && g == b)) (void)MarkPageColor(pdev);
    (void)AddPageColor(&pdev->doc_page.page_colors, static_cast<uint32_t>(r) << 16 | g << 8 | b);
    const uint8_t colour[3] = {r, g, b};
    constexpr uint8_t kBrushTarget = 2;
    constexpr uint8_t kRgb = 4;
    constexpr uint8_t kFill = 2;
    // The results are OR-ed, so a failure does not stop the later calls; any nonzero code ends up
    // as -1.
    int result = device::SetColor(layer, kBrushTarget, kRgb, colour);
    result |= device::SetPaintOperation(layer, kFill);
    result |= device::BeginPath(layer);
    result |= device::AddRectangle(layer, rect);
    result |= device::EndPath(layer);
    return result != 0 ? -1 : 0;
}


// ---- application image drawing ----------------------------------------------------------------

namespace {

using settings::detail::get_le16;
using settings::detail::get_le32;
namespace ai = app_image;

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// An image block whose every offset was measured against the escape's input.
struct ImageBlockView {
    // The pointers lead into the escape's input and nothing is copied, so the view is usable only
    // while that input lives and after ReadImageBlock has returned 0.
    const uint8_t* block;
    const uint8_t* description;
    const uint8_t* bitmap;  // the bitmap header, its colour table behind it
    const uint8_t* clip;    // null when none
    // Null when the piece has no bytes; such a piece can still open a block.
    const uint8_t* piece;   // the piece's bytes
    uint32_t total;
    uint32_t offset;
    uint32_t length;
    // Zero on an image's first piece, afterwards the id that TrackAppImageBlock handed out.
    uint16_t id;
    uint16_t rotation;
    // How many entries there is room for, not how many the bitmap header claims.
    uint32_t palette_entries;  // colour table entries inside the block
};

// The bytes [at, at + size) inside the block; at 0 means none.
bool Inside(uint64_t at, uint64_t size, uint64_t limit) { return at != 0 && at + size <= limit; }

// -1 with a trace line naming the field that does not fit.
int ReadImageBlock(const uint8_t* block, ULONG in_size, ImageBlockView* v) {
    // The fixed fields below may be read only once the input is known to hold kBytes.
    if (block == nullptr || in_size < ai::kBytes) {
        settings::TracePrint(u"ESC_APP_DRAW_IMAGE: an input of %u bytes holds no image block\n",
                             static_cast<unsigned>(in_size));
        return -1;
    }
    // The block's own size bounds the offsets too, but never beyond what was given.
    const uint32_t declared = GetField32(block, ai::kBlockSize);
    // A declared size of 0 means the input's own size. A block declaring 200 bytes in an input of
    // 120 is limited to 120, one declaring 80 to 80.
    const uint64_t limit = declared != 0 && declared < in_size ? declared : in_size;
    v->block = block;
    v->total = GetField32(block, ai::kTotal);
    v->offset = GetField32(block, ai::kPieceOffset);
    v->length = GetField32(block, ai::kPieceLength);
    v->id = GetField16(block, ai::kBlockId);
    v->rotation = GetField16(block, ai::kRotation);
    const uint32_t description = GetField32(block, ai::kDescription);
    const char16_t* wrong = nullptr;
    // Inside adds in 64 bits, so an offset near the 32-bit top cannot wrap back into range. It
    // refuses offset 0, which makes the description and bitmap header mandatory.
    if (!Inside(description, ai::kDescriptionBytes, limit)) {
        wrong = u"image description";
    } else {
        v->description = block + description;
        // The offsets kept in the description count from the start of the block, not from the
        // description.
        const uint32_t header = GetField32(v->description, ai::kHeaderOffset);
        const uint32_t data = GetField32(v->description, ai::kDataOffset);
        const uint32_t clip = GetField32(block, ai::kClip);
        if (!Inside(header, ai::kBitmapHeaderBytes, limit)) {
            wrong = u"bitmap header";
        } else {
            v->bitmap = block + header;
            const uint32_t used = GetField32(v->bitmap, ai::kBiClrUsed);
            // Only as many colour entries as the header claims and the block holds, at most 256.
            const uint64_t room = (limit - header - ai::kBitmapHeaderBytes) / 4;
            // The subtraction behind room cannot go below zero, since the header was just found to
            // lie inside the limit. 44 bytes behind it give room for 11 entries. The claimed count
            // is compared with this in EmitAppImageHeader, where 8-bit images need it.
            v->palette_entries = static_cast<uint32_t>(std::min<uint64_t>(room, ai::kMaxColours));
            if (used > ai::kMaxColours) {
                wrong = u"colour count";
            } else if (clip != 0 && !Inside(clip, ai::kClipBytes, limit)) {
                wrong = u"clip rectangle";
            } else if (v->length != 0 && !Inside(data, v->length, limit)) {
                // A piece without bytes skips this test, so its data offset may hold anything and
                // piece stays null.
                wrong = u"piece bytes";
            } else {
                v->clip = clip != 0 ? block + clip : nullptr;
                v->piece = v->length != 0 ? block + data : nullptr;
            }
        }
    }
    if (wrong != nullptr) {
        settings::TracePrint(u"ESC_APP_DRAW_IMAGE: the %s lies outside the %u-byte block\n", wrong,
                             static_cast<unsigned>(limit));
        return -1;
    }
    return 0;
}

// The counter is left alone, so the next block gets a fresh id instead of repeating the last one.
void CloseTracker(AppImageTracker* t) {
    t->block_id = 0;
    t->total = t->received = 0;
    t->announced = t->written = 0;
}

// The image header: placement, size, formats and the length of the whole image.
int EmitAppImageHeader(Pdev* pdev, const ImageBlockView& v) {
    const uint8_t* d = v.description;
    const float width = GetField16(d, ai::kWidth), height = GetField16(d, ai::kHeight);
    const float source_width = GetField16(d, ai::kSourceWidth), source_height = GetField16(d, ai::kSourceHeight);
    float sx = width / source_width, sy = height / source_height;
    // If either source size is 0, both scales fall back to 1 and the quotients above are
    // discarded. Otherwise a width of 800 from a source of 400 gives sx 2.
    if (source_width == 0 || source_height == 0) sx = sy = 1;
    device::ImageRecord r{};
    // Positions are signed 16-bit values, so 0xFFF6 means -10, while the sizes are read as
    // unsigned. The six matrix values follow the two positions in placement.
    r.placement[0] = static_cast<float>(static_cast<int16_t>(GetField16(d, ai::kX)));
    r.placement[1] = static_cast<float>(static_cast<int16_t>(GetField16(d, ai::kY)));
    if (SetImageOrientation(r.placement + 2, v.rotation, sx, sy, width, height) != 0) return -1;
    r.width = GetField16(d, ai::kWidth);
    r.height = GetField16(d, ai::kHeight);
    r.mask_flag = 1;
    r.source_flag = 2;
    constexpr uint8_t kDataJpeg = 4, kDataPng = 8;
    constexpr uint8_t kImageJpeg = 5, kImageRgb = 4, kImagePalette = 11;
    constexpr uint8_t kBitsPerComponent = 8, kMethodLast = 1;
    // Declared outside the 8-bit branch because r.palette.bytes points at it until EmitImage
    // returns.
    uint8_t palette[ai::kMaxColours * 3];
    if (GetField32(v.bitmap, ai::kBiCompression) == ai::kCompressionJpeg) {
        r.method[0] = kDataJpeg;
        r.colour_format = kImageJpeg;
    } else {
        r.method[0] = kDataPng;
        const uint16_t bits = GetField16(v.bitmap, ai::kBiBitCount);
        if (bits == 24) {
            r.colour_format = kImageRgb;
        } else if (bits == 8) {
            r.colour_format = kImagePalette;
            const uint32_t used = GetField32(v.bitmap, ai::kBiClrUsed);
            // A count of 0 stands for the full table, as usual in bitmap headers. ReadImageBlock
            // has already refused counts above the maximum.
            const uint32_t entries = used == 0 || used >= ai::kMaxColours ? ai::kMaxColours : used;
            // This must precede the copy, which would otherwise read past the block: a count of 0
            // with only 100 entries present is refused.
            if (entries > v.palette_entries) {
                settings::TracePrint(u"ESC_APP_DRAW_IMAGE: %u colours announced, %u in the block\n",
                                     static_cast<unsigned>(entries), static_cast<unsigned>(v.palette_entries));
                return -1;
            }
            const uint8_t* table = v.bitmap + ai::kBitmapHeaderBytes;
            // Table entries are four bytes wide and palette entries three; the fourth byte is
            // dropped and the order of the others kept.
            for (uint32_t i = 0; i < entries; ++i) std::memcpy(palette + i * 3, table + i * 4, 3);
            r.palette.entries = static_cast<uint16_t>(entries);
            r.palette.byte_length = static_cast<uint16_t>(entries * 3);
            r.palette.bytes = palette;
        } else {
            settings::TracePrint(u"ESC_APP_DRAW_IMAGE: a PNG of %u bits per pixel is not drawn\n",
                                 static_cast<unsigned>(bits));
            return -1;
        }
    }
    r.method[1] = kBitsPerComponent;
    r.method[2] = kMethodLast;
    // The length is that of the whole image, not of this piece. Later pieces follow as raw data
    // without a header, so the bytes sent must add up to exactly this number.
    r.data_length = v.total;
    return device::EmitImage(Layer(pdev), r);
}

// 0, kAppImageRefused for an image the checks refuse, or -1.
LONG DrawAppImagePiece(Pdev* pdev, const ImageBlockView& v, AppImageTracker* t) {
    const uint8_t* d = v.description;
    const uint32_t compression = GetField32(v.bitmap, ai::kBiCompression);
    // The bitmap's size must equal the description's unsigned 16-bit size. A top-down bitmap with
    // a height of -600 is therefore refused even when the description says 600.
    if (GetField16(d, ai::kMustBeZero1) != 0 || GetField16(d, ai::kMustBeZero2) != 0 ||
        static_cast<int32_t>(GetField32(v.bitmap, ai::kBiWidth)) != GetField16(d, ai::kWidth) ||
        static_cast<int32_t>(GetField32(v.bitmap, ai::kBiHeight)) != GetField16(d, ai::kHeight) ||
        (v.rotation != 0 && v.rotation != 90 && v.rotation != 180 && v.rotation != 270))
        return kAppImageRefused;
    if (compression != ai::kCompressionJpeg && compression != ai::kCompressionPng) return -1;
    device::CommandLayer* layer = Layer(pdev);
    // The first piece sends the header; a block whose empty first piece already did so
    // must not announce the image a second time inside the first one's data.
    if (t->announced == 0) {
        RECTL clip{};
        if (v.clip != nullptr) {
            // The clip is four signed 16-bit values in the order left, top, right, bottom.
            clip = RECTL{static_cast<int16_t>(get_le16(v.clip)), static_cast<int16_t>(get_le16(v.clip + 2)),
                         static_cast<int16_t>(get_le16(v.clip + 4)), static_cast<int16_t>(get_le16(v.clip + 6))};
        } else {
            NupLayout layout{};
            if (BuildNupLayout(pdev->geometry, &layout) != 0) return -1;
            // The layout's corners are inclusive: x0 of 100 and x1 of 4899 make a width of 4800.
            // The rectangle itself starts at 0, 0.
            clip = RECTL{0, 0, static_cast<LONG>(layout.x1 - layout.x0 + 1), static_cast<LONG>(layout.y1 - layout.y0 + 1)};
        }
        constexpr uint8_t kRopKindTernary = 2;
        // The chain stops at the first failure, leaving announced at 0 so that no padding is
        // written. The shift keeps the raster code's high word, which is 0xCC for GDI's SRCCOPY.
        if (device::SetClipRect(layer, clip) != 0 ||
            device::SetRasterOp(layer, kRopKindTernary, GetField32(d, ai::kRasterOp) >> 16) != 0 ||
            EmitAppImageHeader(pdev, v) != 0)
            return -1;
        // A nonzero announced also marks the header as sent. That works because ServeAppDrawImage
        // turns away a total of 0 before coming here.
        t->announced = v.total;
        t->written = 0;
    }
    if (v.length != 0 && device::WriteRawData(layer, v.piece, v.length) != 0) return -1;
    // Counted only after a successful write; the gap up to announced is what PadAbandonedAppImage
    // fills.
    t->written += v.length;
    return 0;
}

}  // namespace

// Accepts pieces in strict order and returns the block's id, or 0 for a refusal. For a total of
// 1000, a piece with id 0, offset 0 and 600 bytes opens block 1. A second with id 1, offset 600
// and 400 bytes completes it, also returns 1 and closes the block.
uint16_t TrackAppImageBlock(AppImageTracker* t, uint16_t id, uint32_t total, uint32_t offset, uint32_t length) {
    if (t->block_id == 0) {
        if (offset != 0 || id != 0) return 0;
        // The counter runs from 1 to kIdLimit and starts again at 1. It skips 0, which means both
        // "no open block" and "refused".
        t->counter = t->counter >= ai::kIdLimit ? 1 : static_cast<uint16_t>(t->counter + 1);
        t->block_id = t->counter;
        // The total is fixed by the opening piece; totals sent with later pieces are not compared
        // with it.
        t->total = total;
        t->received = 0;
    } else if (id != t->block_id) {
        // A foreign id drops the open block, and so does an id of 0 meant to start another image.
        // That call is refused too; the next one can open a block.
        t->block_id = 0;
        return 0;
    }
    // A wrong offset refuses the piece but keeps the block open. After 600 bytes, a piece at 500
    // returns 0 and one at 600 is still welcome.
    if (offset != t->received) return 0;
    // Added in 64 bits, so a huge length cannot wrap around to a sum below the total.
    const uint64_t received = static_cast<uint64_t>(t->received) + length;
    // Saved now because completing the image clears block_id before the return.
    const uint16_t block = t->block_id;
    if (received > t->total) {
        // An overshoot cannot be completed: the block ends here.
        t->block_id = 0;
        return 0;
    }
    t->received = static_cast<uint32_t>(received);
    // announced and written are left standing, since the last piece has yet to be drawn when this
    // runs.
    if (received == t->total) t->block_id = 0, t->total = t->received = 0;
    return block;
}

// Closes the open image, filling whatever its header announced and the pieces did not deliver. The
// tracker is cleared even when a write fails, so a second call writes nothing.
int PadAbandonedAppImage(Pdev* pdev) {
    auto* s = static_cast<EscapeState*>(pdev->escapes);
    if (s == nullptr) return 0;
    AppImageTracker& t = s->image;
    int result = 0;
    if (t.announced > t.written) {
        // The printer reads the announced length whatever happens: zeros end the image.
        static const uint8_t kZeros[4096] = {};
        // With 10000 bytes announced and 4000 written, 6000 are left and go out as 4096 and 1904.
        uint32_t left = t.announced - t.written;
        while (left != 0 && result == 0) {
            const uint32_t n = std::min<uint32_t>(left, sizeof kZeros);
            result = device::WriteRawData(Layer(pdev), kZeros, n);
            left -= n;
        }
    }
    CloseTracker(&t);
    return result != 0 ? -1 : 0;
}

// Builds the scale and turn for one of four angles; any other returns -1 with m untouched. An axis
// with a negative factor gets its extent, w or h, as an offset to bring the image back. At 180
// degrees with sx 2 and w 800, source x 400 lands at 0 and source x 0 at 800.
int SetImageOrientation(float m[6], int rotation, float sx, float sy, float w, float h) {
    switch (rotation) {
        case 0:
            m[0] = sx, m[1] = 0, m[2] = 0, m[3] = sy, m[4] = 0, m[5] = 0;
            return 0;
        case 90:
            m[0] = 0, m[1] = -sy, m[2] = sx, m[3] = 0, m[4] = 0, m[5] = h;
            return 0;
        case 180:
            m[0] = -sx, m[1] = 0, m[2] = 0, m[3] = -sy, m[4] = w, m[5] = h;
            return 0;
        case 270:
            m[0] = 0, m[1] = sy, m[2] = -sx, m[3] = 0, m[4] = w, m[5] = 0;
            return 0;
        default:
            return -1;
    }
}

// Serves one image piece per call and returns the block id the application must send with the next
// piece, or an error code. The block is measured first because everything after it reads through
// the view. The tracker then judges the order of the pieces before anything is drawn.
LONG ServeAppDrawImage(const EscapeCall& c) {
    Pdev* pdev = c.pdev;
    ImageBlockView v{};
    if (ReadImageBlock(c.in, c.in_size, &v) != 0) return kEscBadData;
    if (!pdev->app_escape.enabled || CheckAppEscape(pdev, 4354, nullptr) != 0 ||
        GetField32(v.description, ai::kRasterOp) != ai::kSrcCopy)
        return kEscRefused;
    // Pieces arrive in separate calls, so the tracker has to live in the device's escape state.
    EscapeState* s = GetEscapeState(pdev);
    if (s == nullptr) return kEscBadData;
    AppImageTracker& t = s->image;
    // A piece the printer could never be sent whole, an empty image or a total the pieces
    // could not reach refuse the piece and drop the block it belongs to.
    if (v.length > ai::kMaxPiece || v.total == 0) {
        settings::TracePrint(u"ESC_APP_DRAW_IMAGE: piece of %u bytes of an image of %u bytes refused\n",
                             static_cast<unsigned>(v.length), static_cast<unsigned>(v.total));
        // Only a piece carrying the open block's id ends that block; a bad piece with another id
        // leaves it waiting.
        if (t.block_id != 0 && v.id == t.block_id) (void)PadAbandonedAppImage(pdev);
        return kEscBadData;
    }
    // Done before the tracker moves, so a page that cannot be opened does not count the piece as
    // received.
    if (EnsurePageForDrawing(pdev) != 0) return kEscBadData;
    // Comparing the id before and after tells a dropped block, which needs padding, from a piece
    // refused for its offset, whose block stays open.
    const uint16_t open_before = t.block_id;
    const uint16_t id = TrackAppImageBlock(&t, v.id, v.total, v.offset, v.length);
    if (id == 0) {
        // A block the tracker dropped leaves its announced length to fill.
        if (open_before != 0 && t.block_id == 0 && PadAbandonedAppImage(pdev) != 0) return kEscBadData;
        return kAppWrongSize;
    }
    // The tracker has already counted this piece. If the flush fails, the block is closed rather
    // than left expecting an offset beyond the bytes sent.
    if (FlushBands(pdev, 0) != 0) {
        (void)PadAbandonedAppImage(pdev);
        return kEscBadData;
    }
    const LONG drawn = DrawAppImagePiece(pdev, v, &t);
    // This works for the last piece too: the tracker has closed the block by then, but announced
    // and written still show the gap.
    if (drawn != 0) {
        (void)PadAbandonedAppImage(pdev);
        return drawn;
    }
    // Clearing announced makes the next image send a header of its own.
    if (t.block_id == 0) t.announced = t.written = 0;  // the image is complete
    // The image's own colours are not examined, so a page still in class 0 is marked whatever the
    // piece holds.
    if (pdev->doc_page.page_color_class == 0) (void)MarkPageColor(pdev);
    (void)DisablePageColorSet(&pdev->doc_page.page_colors);
    return id;
}

// ---- page marks -------------------------------------------------------------------------------

int SetupMarkPen(Pdev* pdev, int x_width, int y_width) {
    device::CommandLayer* layer = Layer(pdev);
    const PageGeometry& g = pdev->geometry;
    // A resolution of 0 falls back to 600, as in DrawPageMarks.
    const int rx = g.resolution_x != 0 ? g.resolution_x : 600;
    // Dashes of 40 and gaps of 10 units at 600 dpi, scaled by the x resolution alone: 80 and 20 at
    // 1200.
    const int32_t dashes[2] = {rx * 40 / 600, rx * 10 / 600};
    constexpr uint8_t kJoin = 2, kCap = 2, kDashStyle = 6, kStroke = 1, kRopKind = 1, kCopyPen = 13, kPen = 1;
    static constexpr uint8_t kBlack[3] = {0, 0, 0};
    // The mean of both widths, rounded up: 2 and 3 give 3.
    int result = device::SetLineWidth(layer, static_cast<float>((x_width + y_width + 1) / 2));
    result |= device::SetLineJoin(layer, kJoin);
    result |= device::SetLineCap(layer, kCap);
    result |= device::SetDashPatternInt(layer, kDashStyle, 0, 2, dashes);
    result |= device::SetPaintOperation(layer, kStroke);
    result |= device::SetRasterOp(layer, kRopKind, kCopyPen);
    result |= device::SetColor(layer, kPen, device::kColourRgb, kBlack);
    return result != 0 ? -1 : 0;
}

// Draws one line as a path of its own with the pen SetupMarkPen has set. Path points are in
// sixteenths of a device unit, so 100 is sent as 1600.
int DrawMarkLine(Pdev* pdev, LONG x0, LONG y0, LONG x1, LONG y1) {
    device::CommandLayer* layer = Layer(pdev);
    const device::PointFix end{x1 * 16, y1 * 16};
    int result = device::MoveTo(layer, device::PointFix{x0 * 16, y0 * 16});
    result |= device::AddPolyline(layer, 1, &end);
    result |= device::EndPath(layer);
    return result != 0 ? -1 : 0;
}

// Draws two 10 mm lines at each corner of the sheet and one centred on each edge, twelve in all,
// then resets the layer for the page.
int DrawPageMarks(Pdev* pdev) {
    device::CommandLayer* layer = Layer(pdev);
    if (layer == nullptr) return -1;
    const PageGeometry& g = pdev->geometry;
    const LONG rx = g.resolution_x != 0 ? g.resolution_x : 600;
    const LONG ry = g.resolution_y != 0 ? g.resolution_y : 600;
    constexpr LONG kTenthsPerInch = 254;
    constexpr LONG kMarkTenths = 100;  // 10 mm
    // Paper sizes are in tenths of a millimetre and the division truncates: 2100 at 600 dpi gives
    // 4960 units.
    LONG wd = g.sheet_paper.width * rx / kTenthsPerInch, hd = g.sheet_paper.length * ry / kTenthsPerInch;
    // Only the paper sizes trade places; each resolution stays with its own axis.
    if (g.page_orientation == 1) wd = g.sheet_paper.length * rx / kTenthsPerInch, hd = g.sheet_paper.width * ry / kTenthsPerInch;
    const LONG lx = kMarkTenths * rx / kTenthsPerInch, ly = kMarkTenths * ry / kTenthsPerInch;
    // The former setting is kept so that it can be put back once the marks are drawn.
    const uint32_t cached = device::EnableStateCache(layer, 0);
    int result = device::ResetClip(layer);
    // A quarter-point pen, truncated to whole units: 2 at 600 dpi.
    const int ux = static_cast<int>(static_cast<float>(rx) * 0.25f / 72);
    const int uy = static_cast<int>(static_cast<float>(ry) * 0.25f / 72);
    result |= SetupMarkPen(pdev, ux, uy);
    // Half the pen width, rounded up: 2 gives 1 and 3 gives 2. Lines are inset by this much so
    // that their outer half stays on the sheet.
    const LONG ix = static_cast<LONG>((ux + 1.999) / 2), iy = static_cast<LONG>((uy + 1.999) / 2);
    const LONG yb = hd - iy, yt = iy, xr = wd - ix;
    // The first eight lines are the corners, the last four the centre marks. At 600 dpi lx is 236,
    // so on a width of 4960 the centre mark runs from 2362 to 2598.
    const LONG lines[12][4] = {
        {ix, yb, ix + lx, yb},           {ix, yb, ix, yb - ly},           {ix, yt, ix + lx, yt},
        {ix, yt, ix, yt + ly},           {xr, yb, xr - lx, yb},           {xr, yb, xr, yb - ly},
        {xr, yt, xr - lx, yt},           {xr, yt, xr, yt + ly},           {wd / 2 - lx / 2, yb, wd / 2 + lx / 2, yb},
        {wd / 2 - lx / 2, yt, wd / 2 + lx / 2, yt}, {ix, hd / 2 + ly / 2, ix, hd / 2 - ly / 2},
        {xr, hd / 2 + ly / 2, xr, hd / 2 - ly / 2},
    };
    for (const auto& l : lines) result |= DrawMarkLine(pdev, l[0], l[1], l[2], l[3]);
    static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
    // The closing calls run even if a mark failed, so the layer does not keep the marks' state.
    // The cache setting is restored before the reset.
    int closing = device::SetTransform(layer, kIdentity);
    (void)device::EnableStateCache(layer, cached);
    closing |= device::ResetCommandLayerForPage(layer);
    return closing != 0 || result != 0 ? -1 : 0;
}

}  // namespace kelv::graphics
