// Bitmap transfers: the raster operation picks a solid fill, a brush fill, nothing or a
// source image; fills go out as a rectangle, source images through the image output.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "graphics/band_list.h"
#include "graphics/color_match.h"
#include "graphics/image_compression.h"
#include "graphics/image_output.h"
#include "graphics/path_render.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Carries out bit block transfers by sorting them on their ROP4. RenderBlt checks the target,
// flushes held bands for a no-op, sends fills to RenderFill and everything else to
// RenderSourceImage. RenderFill flushes the held bands first, then sets clip, colour or brush and
// adds a rectangle. RenderSourceImage trims the source, sets raster operation, brush and clip, may
// reduce the image, and passes it to the image output. Both work on the command layer of the Pdev,
// so state must be set before the shape or image that uses it.
constexpr uint8_t kBrushUse = 2;
constexpr uint8_t kGreyKind = 3;
constexpr uint8_t kRgbKind = 4;
constexpr uint8_t kAlternate = 1;
constexpr uint8_t kFillPaint = 2;
constexpr uint8_t kCopyPen = 13;

// ROP4s that paint the brush without a source.
constexpr ULONG kBrushFills[] = {0x0505, 0x0A0A, 0x0F0F, 0x5050, 0x5555, 0x5A5A, 0x5F5F, 0xA0A0,
                                 0xA5A5, 0xAAA0, 0xAAF0, 0xAFAF, 0xF0F0, 0xF5F5, 0xFAFA};

// The table leaves out 0x0000 and 0xFFFF, which RenderBlt tests separately. 0xAAA0 and 0xAAF0 have
// unequal halves, so in page-hook mode they are turned away before this test.
bool IsBrushFill(ULONG rop4) {
    for (ULONG r : kBrushFills)
        if (r == rop4) return true;
    return false;
}

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// A mirrored rectangle has its edges swapped: left 300 and right 100 become 100 and 300. Clipping
// and fills need this form.
RECTL Normalised(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// A brush colour (0x00RRGGBB, blue in the low byte, as the engine hands solid brushes)
// classified for the page colour, colour-matched and set as the fill colour.
bool SetBrushColor(Pdev* pdev, ULONG color, bool classify) {
    // Pixels lie blue, green, red in memory.
    const uint8_t pixel[3] = {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                              static_cast<uint8_t>((color >> 16) & 0xFF)};
    // The colour is handled as a 24-bit image of one pixel. Constant black and white fills pass
    // classify as false and so do not affect the page colour state.
    auto* cell = static_cast<ColorClassCell*>(pdev->color_class_cell);
    if (classify &&
        ClassifyImageColor(cell, &pdev->doc_page.page_colors, pdev, pixel, 1, 1, nullptr, 0, kImageFormatRgb, 24) != 0)
        return false;
    uint8_t out[3] = {pixel[0], pixel[1], pixel[2]};
    int kind = 1;
    if (auto* match = static_cast<ColorMatchState*>(pdev->color_match); match != nullptr) {
        // Result 1 means three colour bytes and 2 a grey value in the first byte; anything else is
        // a failure. Without a match state the brush colour is used as it is.
        kind = ConvertSolidColor(match, cell, IsOverlayPass(pdev), &pdev->devmode, pdev->printer_data, pixel, out, 1,
                                 1, kObjectGraphics, classify ? TRUE : FALSE);
        if (kind != 1 && kind != 2) return false;
    }
    // Colour operands go red, green, blue; a grey one is a single byte.
    const uint8_t operand[3] = {kind == 2 ? out[0] : out[2], out[1], out[0]};
    return device::SetColor(Layer(pdev), kBrushUse, kind == 2 ? kGreyKind : kRgbKind, operand) == 0;
}

bool AddRectPath(Pdev* pdev, const RECTL& r) {
    // The paint operation has to be in place before the rectangle is added; if setting it fails,
    // no rectangle is sent.
    return device::SetPaintOperation(Layer(pdev), kFillPaint) == 0 && device::AddRectangle(Layer(pdev), r) == 0;
}

BOOL RenderFill(Pdev* pdev, CLIPOBJ* clip, const RECTL& source_size, const RECTL& normalised, BRUSHOBJ* brush,
                const POINTL* brush_origin, ULONG rop4) {
    // Held bands were drawn earlier than this fill, so they must be sent first or they would cover
    // it.
    if (FlushBands(pdev, 1) != 0) return FALSE;
    const LONG width = source_size.right - source_size.left, height = source_size.bottom - source_size.top;
    // An unscaled fill whose rectangular clip cuts into the target can do without a clip region:
    // the rectangle itself is trimmed below. A target of 0,0 to 100,100 with a clip of 20,0 to
    // 100,50 becomes a rectangle of 20,0 to 100,50.
    const bool simple = width == normalised.right - normalised.left && height == normalised.bottom - normalised.top &&
                        clip != nullptr && clip->iDComplexity == DC_RECT &&
                        (clip->rclBounds.left > normalised.left || clip->rclBounds.top > normalised.top ||
                         clip->rclBounds.right < normalised.right || clip->rclBounds.bottom < normalised.bottom);
    if (SetClipRegion(pdev, simple ? nullptr : clip, &normalised) != 1) return FALSE;
    auto* layer = Layer(pdev);
    // These two ROP4s ignore brush and source: 0x0000 gives black and 0xFFFF white, so a fixed
    // colour with the copy pen does the work.
    if (rop4 == 0x0000 || rop4 == 0xFFFF) {
        if (!SetBrushColor(pdev, rop4 == 0xFFFF ? 0xFFFFFF : 0, false)) return FALSE;
        if (device::SetFillRule(layer, kAlternate) != 0 || device::SetRasterOp(layer, 1, kCopyPen) != 0) return FALSE;
    } else {
        // A missing brush origin counts as 0,0. The ROP4 is handed to SelectBrush, so no raster
        // operation is set in this branch.
        const POINTL at = brush_origin != nullptr ? *brush_origin : POINTL{0, 0};
        if (SelectBrush(pdev, kBrushFill, &at, brush, static_cast<int32_t>(rop4)) != 1 ||
            device::SetFillRule(layer, kAlternate) != 0)
            return FALSE;
    }
    RECTL r = normalised;
    if (simple) {
        r.left = std::max(r.left, clip->rclBounds.left);
        r.top = std::max(r.top, clip->rclBounds.top);
        r.right = std::min(r.right, clip->rclBounds.right);
        r.bottom = std::min(r.bottom, clip->rclBounds.bottom);
    }
    return AddRectPath(pdev, r) ? TRUE : FALSE;
}

// The top byte is masked off, so flag bits there do not spoil the comparison.
bool AllBlackOrWhite(ULONG c) { return (c & 0xFFFFFF) == 0 || (c & 0xFFFFFF) == 0xFFFFFF; }

}  // namespace

// Returns 1 when the source merely chooses between brush and destination, so that the transfer can
// be sent as a stencil in the brush colour. This holds for ROP3 0xB8 and 0xE2 when every source
// pixel is pure black or white. Failure to read the rows gives 0, which leaves the transfer on the
// ordinary image route.
int IsBlackWhiteMaskBlt(const SURFOBJ* source, SIZEL size, POINTL origin, XLATEOBJ* xlate, BRUSHOBJ* brush,
                        uint8_t kind, uint32_t code) {
    // A solid colour of 0xFFFFFFFF marks a brush that is not solid, and a stencil needs one single
    // colour.
    if (kind != 2 || (code != 0xB8 && code != 0xE2) || brush == nullptr || brush->iSolidColor == 0xFFFFFFFFu ||
        source == nullptr || size.cx <= 0 || size.cy <= 0)
        return 0;
    const uint32_t bits = BitmapFormatBits(source->iBitmapFormat);
    // With one bit per pixel two palette entries cover every possible pixel, so the rows need not
    // be read.
    if (bits == 1) {
        return xlate != nullptr && xlate->pulXlate != nullptr && xlate->cEntries >= 2 &&
                       AllBlackOrWhite(xlate->pulXlate[0]) && AllBlackOrWhite(xlate->pulXlate[1])
                   ? 1
                   : 0;
    }
    if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    // Rows as the image output reads them: every pixel in 24 bits, or indices.
    // (4-bit indices expanded to a byte each).
    HGLOBAL handle = nullptr;
    const bool indexed = bits <= 8;
    // The rows are a temporary copy made for this test; the handle is unlocked and freed after the
    // scan.
    uint8_t* rows = ConvertImageRows(source, size, origin, xlate, 0, &handle, nullptr, kMethodRowCoder);
    if (rows == nullptr) return 0;
    int result = 1;
    // Multiplied in 64 bits, since 70000 by 70000 would not fit in 32.
    const uint64_t pixels = uint64_t(size.cx) * uint64_t(size.cy);
    // Stops at the first pixel of another colour. The rows are scanned as one packed run, so with
    // a width of 5 the third pixel of the second row is number 7 and starts at byte 21.
    for (uint64_t i = 0; i < pixels && result; ++i) {
        if (indexed) {
            if (!AllBlackOrWhite(TranslateColor(xlate, rows[i]))) result = 0;
        } else {
            const uint8_t* p = rows + 3 * i;
            const ULONG c = ULONG{p[0]} | ULONG{p[1]} << 8 | ULONG{p[2]} << 16;
            if (!AllBlackOrWhite(c)) result = 0;
        }
    }
    (void)GlobalUnlock(handle);
    (void)GlobalFree(handle);
    return result;
}

// Returns 1 when the image was passed on or there was nothing to draw, and 0 on failure. It takes
// the target in both forms: the raw one keeps its direction for the matrix, the normalised one
// serves the clip.
int RenderSourceImage(Pdev* pdev, CLIPOBJ* clip, const SURFOBJ* source, const SURFOBJ* mask, SIZEL size,
                      POINTL origin, const POINTL* mask_origin, const RECTL& destination, const RECTL& normalised,
                      XLATEOBJ* xlate, BRUSHOBJ* brush, const POINTL* brush_origin, uint8_t kind, uint32_t code) {
    if (source != nullptr) {
        // Without a colour translation just 24-bit sources can be read, as their pixels already
        // hold the colour.
        if (xlate == nullptr && BitmapFormatBits(source->iBitmapFormat) != 24) return 0;
        // The size shrinks before the origin is set to 0, because the origin is the amount to take
        // off. From -10 with a width of 100 this gives 0 and 90, which the source width then
        // limits further.
        if (origin.x < 0) size.cx += origin.x, origin.x = 0;
        if (origin.y < 0) size.cy += origin.y, origin.y = 0;
        size.cx = std::min<LONG>(size.cx, source->sizlBitmap.cx - origin.x);
        size.cy = std::min<LONG>(size.cy, source->sizlBitmap.cy - origin.y);
    }
    POINTL mask_at{0, 0};
    // A mask cannot be placed without its origin and is dropped; negative origins are moved to 0.
    if (mask != nullptr && mask_origin == nullptr) mask = nullptr;
    if (mask != nullptr) mask_at = POINTL{std::max<LONG>(mask_origin->x, 0), std::max<LONG>(mask_origin->y, 0)};
    const LONG dest_width = destination.right - destination.left, dest_height = destination.bottom - destination.top;
    // An empty source or destination draws nothing.
    if ((source != nullptr && (size.cx <= 0 || size.cy <= 0)) || dest_width == 0 || dest_height == 0) return 1;

    // Tested after trimming, so the pixel scan stays inside the source bitmap.
    const bool as_mask = IsBlackWhiteMaskBlt(source, size, origin, xlate, brush, kind, code) == 1;
    auto* layer = Layer(pdev);
    // A stencil is painted with the copy pen in the brush colour, so it replaces the original ROP3
    // here. EmitMaskBlt still receives the original code.
    if (device::SetRasterOp(layer, as_mask ? 1 : kind, as_mask ? kCopyPen : code) != 0) return 0;
    if (brush != nullptr) {
        // A stencil needs the plain fill colour, classified for the page. Otherwise the brush is
        // selected with kNoRop, since the raster operation was set just above.
        const bool ok = as_mask ? SetBrushColor(pdev, brush->iSolidColor, true)
                                : SelectBrush(pdev, kBrushFill, brush_origin, brush, kNoRop) == 1;
        if (!ok) return 0;
    }
    auto* match = static_cast<ColorMatchState*>(pdev->color_match);
    // In colour match mode 4 the clip region is not set at this point; EmitSourceImage is given
    // the clip object as well.
    if (!(match != nullptr && GetColorMatchMode(match) == 4) &&
        SetClipRegion(pdev, clip, &normalised) != 1)
        return 0;

    ReductionState reduction{};
    uint32_t out_width = static_cast<uint32_t>(std::max<LONG>(size.cx, 0));
    uint32_t out_height = static_cast<uint32_t>(std::max<LONG>(size.cy, 0));
    // Both steps must return 1 before the reduced size is used. If either does not, active stays
    // unset and the image keeps its trimmed size.
    if (source != nullptr &&
        PrepareImageReduction(&pdev->devmode, &reduction, source, out_width, out_height, &destination, kind, code) == 1 &&
        ConfigureImageReducer(reduction.reducer, out_width, out_height, reduction.output_width,
                              reduction.output_height) == 1) {
        reduction.active = 1;
        out_width = reduction.output_width;
        out_height = reduction.output_height;
    }
    // The scales are image pixels per target unit: 300 pixels over 600 units give 0.5. A mirrored
    // target has a negative width and so a negative scale. Zero sizes returned earlier, so there
    // is no division by zero.
    const float matrix[6] = {static_cast<float>(out_width) / static_cast<float>(dest_width), 0, 0,
                             static_cast<float>(out_height) / static_cast<float>(dest_height), 0, 0};
    const LONG saved_rotation = pdev->doc_page.image_rotation;
    // Masked transfers go out unrotated. The page-wide flag is changed just for this one call and
    // put back right after it, with no return in between.
    if (kind == 3) pdev->doc_page.image_rotation = 0;
    const int sent = as_mask ? EmitMaskBlt(pdev, source, size, origin, destination, xlate, matrix, code, &reduction)
                             : EmitSourceImage(pdev, source, mask, size, origin, mask_at, destination, xlate, matrix,
                                               clip, &reduction);
    pdev->doc_page.image_rotation = saved_rotation;
    // Runs even when the reduction was not used, since a reducer may have been made before its
    // setup failed.
    DestroyImageReducer(reduction.reducer);
    return sent != 0 ? 1 : 0;
}

BOOL RenderBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target_rect,
               RECTL* source_rect, POINTL* source_origin, POINTL* mask_origin, BRUSHOBJ* brush, POINTL* brush_origin,
               ULONG rop4, int, void*, ULONG) {
    // The pdev is taken from the surface's device handle, or from its surface handle when that is
    // null. IsValidPdev then checks the result.
    Pdev* pdev = target != nullptr ? reinterpret_cast<Pdev*>(target->dhpdev != nullptr
                                                                 ? reinterpret_cast<void*>(target->dhpdev)
                                                                 : reinterpret_cast<void*>(target->dhsurf))
                                   : nullptr;
    if (!IsValidPdev(pdev) || target_rect == nullptr || source_rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pdev->flags & kPdevError) return FALSE;
    if (EnsurePageForDrawing(pdev) != 0) return FALSE;
    // The ROP4 lies in the low 16 bits; later comparisons and the split into halves rely on the
    // rest being zero.
    rop4 &= 0xFFFF;
    // Unequal halves mean that the mask chooses between two operations. The held bands are still
    // sent, although the transfer itself is refused.
    if (pdev->job_options.page_hook_mode != 0 && (rop4 >> 8) != (rop4 & 0xFF)) {
        // The page hook's own rendering of masked transfers is not part of this engine.
        (void)FlushBands(pdev, 1);
        settings::TracePrint(u"RenderBlt: a masked transfer in page-hook mode is not drawn\n");
        return FALSE;
    }
    const RECTL normalised = Normalised(*target_rect);
    if (rop4 == 0x0000 || rop4 == 0xFFFF || IsBrushFill(rop4))
        return RenderFill(pdev, clip, *source_rect, normalised, brush, brush_origin, rop4);
    // 0xAAAA leaves the destination as it is, so nothing is drawn and sending the held bands is
    // the whole job.
    if (rop4 == 0xAAAA) return FlushBands(pdev, 1) == 0 ? TRUE : FALSE;

    // Equal halves give the same result on either side of the mask, so a mask has no effect and is
    // removed.
    if ((rop4 >> 8) == (rop4 & 0xFF)) mask = nullptr, mask_origin = nullptr;
    const bool rop4_kind = mask != nullptr && mask_origin != nullptr;
    const uint8_t kind = rop4_kind ? 3 : 2;
    // With a mask 0xAACC stays whole as kind 3. Without one its low half 0xCC is used as kind 2,
    // and 0xCCCC gives the same.
    const uint32_t code = rop4_kind ? rop4 : rop4 & 0xFF;
    const SIZEL size{source_rect->right - source_rect->left, source_rect->bottom - source_rect->top};
    // An explicit source origin wins over the corner of the source rectangle, but the size still
    // comes from the rectangle.
    const POINTL origin = source_origin != nullptr ? *source_origin : POINTL{source_rect->left, source_rect->top};
    if (auto* match = static_cast<ColorMatchState*>(pdev->color_match); match != nullptr) {
        // Colour matching is told about the image before it is rendered. The callbacks let it ask
        // for the group decision and flush the held bands.
        ColorBandList bands = MakeColorBandList(pdev);
        (void)PrepareImageColor(match, &bands, &pdev->devmode, pdev->printer_data, pdev,
                                source != nullptr ? source->pvBits : nullptr, size.cx, size.cy,
                                source != nullptr ? static_cast<int>(BitmapFormatBits(source->iBitmapFormat)) : 0,
                                kind, code, 3);
    }
    return RenderSourceImage(pdev, clip, source, mask, size, origin, mask_origin, *target_rect, normalised, xlate,
                             brush, brush_origin, kind, code) != 0
               ? TRUE
               : FALSE;
}

}  // namespace kelv::graphics
