// The engine's questions about a device font's glyphs and extents, answered from the
// device font table through the font's transform. Lengths are integer hypotenuses of
// vectors mapped to 28.4 device units unless whole units are named.
#include "graphics/font_queries.h"

#include <cstdlib>

#include "device/jobs/pdev.h"
#include "graphics/device_fonts.h"
#include "graphics/text_output.h"
#include "settings/items/item_access.h"

namespace kelv::graphics {
namespace {

// Answers the engine by finding a face in the Pdev's table and scaling its font units through the
// transform of the font object. Each query goes through FaceOf, which accepts reported faces only.
// Advance widths and glyph data share WidthOf, so both start from the same width. Returned
// metrics, kerning pairs and glyph sets stay owned by the font table or the shared glyph-set
// state, so callers must not free them or keep them beyond its life.
LONG MulDivRound(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return -1;
    const int64_t p = a * b;
    // Adds half the divisor in the direction of the result's sign, so halves round away from zero:
    // 5 / 2 gives 3 and -5 / 2 gives -3.
    return static_cast<LONG>((p < 0) != (c < 0) ? (p - c / 2) / c : (p + c / 2) / c);
}

// Rounds 28.4 to a multiple of 16, one whole pixel: 23 gives 16 and 24 gives 32.
LONG RoundFix(int64_t v) { return static_cast<LONG>((v + 8) & ~int64_t{15}); }

const DeviceFont* FaceOf(Pdev* pdev, ULONG face) {
    // Faces count from 1. The held-back fonts sit behind the reported ones in the same vector, so
    // the reported bound keeps them out of reach.
    if (!IsValidPdev(pdev) || pdev->fonts == nullptr || face < 1 || face > pdev->fonts->reported ||
        face > pdev->fonts->fonts.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &pdev->fonts->fonts[face - 1];
}

bool Map(XFORMOBJ* xform, ULONG mode, LONG x, LONG y, POINTL* out) {
    POINTL in{x, y};
    return XFORMOBJ_bApplyXform(xform, mode, 1, &in, out) != FALSE;
}

// Length of a vector in font units through the transform; -1 when it cannot be mapped.
int64_t Length(XFORMOBJ* xform, LONG x, LONG y) {
    POINTL p{};
    if (!Map(xform, XF_LTOFX, x, y, &p)) return -1;
    return IntegerHypotenuse(p.x, p.y);
}

// A signed length rounded to whole pixels.
LONG SignedLength(XFORMOBJ* xform, LONG value) {
    // A hypotenuse has no sign, so the sign is taken off first and put back afterwards. A failed
    // mapping gives -1, which rounds to 0.
    const int64_t n = Length(xform, 0, value < 0 ? -value : value);
    return RoundFix(value < 0 ? -n : n);
}

int32_t WidthOf(const DeviceFont& font, HGLYPH glyph) {
    // The low 16 bits of the glyph handle serve as the character code. Without a code map, or with
    // no entry for the code, the average width stands in.
    int32_t w = font.has_code_map ? MapCharCodeToGlyph(&font.code_map, static_cast<uint16_t>(glyph & 0xFFFF)) : -1;
    if (w == -1) w = font.ifi.fwdAveCharWidth;
    return w;
}

}  // namespace

IFIMETRICS* QueryDeviceFont(Pdev* pdev, ULONG_PTR, ULONG face, ULONG_PTR* id) {
    if (id != nullptr) *id = 0;
    const DeviceFont* font = FaceOf(pdev, face);
    return font != nullptr ? reinterpret_cast<IFIMETRICS*>(const_cast<uint8_t*>(font->ifi_block.data())) : nullptr;
}

PVOID QueryDeviceFontTree(Pdev* pdev, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id) {
    if (id != nullptr) *id = 0;
    const DeviceFont* font = FaceOf(pdev, face);
    if (font == nullptr) return nullptr;
    if (mode == QFT_KERNPAIRS)
        return font->kerning.empty() ? nullptr : const_cast<FD_KERNINGPAIR*>(font->kerning.data());
    if (mode != QFT_GLYPHSET) return nullptr;
    // The Shift-JIS answer is null when its resource cannot be loaded or read.
    return font->ifi.jWinCharSet == 0x80 ? GetShiftJisGlyphSet() : GetSharedGlyphSet();
}

BOOL QueryDeviceAdvanceWidths(Pdev* pdev, FONTOBJ* font, ULONG mode, const HGLYPH* glyphs, USHORT* widths,
                              ULONG count) {
    if (font == nullptr) return FALSE;
    const DeviceFont* face = FaceOf(pdev, font->iFace);
    if (face == nullptr || (mode != 0 && mode != 1) || glyphs == nullptr || widths == nullptr) return FALSE;
    if (count == 0) return TRUE;
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    // Mapping 4096 units once gives a scale with 12 fraction bits, which the shift below removes.
    // If 4096 units span 256 pixels, s is 4096, and a width of 600 gives 600, rounded to 608 or 38
    // pixels.
    const int64_t s = xform == nullptr ? -1 : Length(xform, 4096, 0);
    if (s < 0) return FALSE;
    for (ULONG i = 0; i < count; ++i)
        widths[i] = static_cast<USHORT>(RoundFix((s * WidthOf(*face, glyphs[i])) >> 12));
    return TRUE;
}

LONG QueryDeviceFontData(Pdev* pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer,
                         ULONG size) {
    if (font == nullptr) return 0;
    const DeviceFont* face = FaceOf(pdev, font->iFace);
    if (face == nullptr) return -1;
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    if (xform == nullptr) return -1;
    const IFIMETRICS& ifi = face->ifi;
    if (mode == QFD_GLYPHANDBITMAP) {
        if (data == nullptr) return 0;
        const int64_t w = WidthOf(*face, glyph);
        POINTL unit{};
        if (!Map(xform, XF_LTOFX, 4096, 0, &unit)) return -1;
        const int64_t s = IntegerHypotenuse(unit.x, unit.y);
        data->hg = glyph;
        data->fxInkTop = SignedLength(xform, ifi.rclFontBox.top);
        data->fxInkBottom = SignedLength(xform, ifi.rclFontBox.bottom);
        data->fxD = data->fxAB = RoundFix((s * w) >> 12);
        data->fxA = 0;
        // Shifting a 28.4 value up by 32 bits gives the 28.36 format of ptqD. The components keep
        // the direction of rotated text, which fxD loses.
        data->ptqD.x.QuadPart = static_cast<LONGLONG>(RoundFix((unit.x * w) >> 12)) << 32;
        data->ptqD.y.QuadPart = static_cast<LONGLONG>(RoundFix((unit.y * w) >> 12)) << 32;
        return 0;
    }
    if (mode != QFD_MAXEXTENTS) return -1;
    // A null buffer asks for the required size.
    if (buffer == nullptr) return sizeof(FD_DEVICEMETRICS);
    if (size < sizeof(FD_DEVICEMETRICS)) return -1;
    auto* m = static_cast<FD_DEVICEMETRICS*>(buffer);
    const LONG u = ifi.fwdUnitsPerEm;
    POINTL base{}, side{};
    if (!Map(xform, XF_LTOFX, u, 0, &base) || !Map(xform, XF_LTOFX, 0, -u, &side)) return -1;
    const int64_t base_length = IntegerHypotenuse(base.x, base.y), side_length = IntegerHypotenuse(side.x, side.y);
    // These lengths and u are divisors below.
    if (base_length == 0 || side_length == 0 || u == 0) return -1;
    m->flRealizedType = 0;
    m->pteBase = POINTE{static_cast<FLOATL>(base.x) / static_cast<FLOATL>(base_length),
                        static_cast<FLOATL>(base.y) / static_cast<FLOATL>(base_length)};
    m->pteSide = POINTE{static_cast<FLOATL>(side.x) / static_cast<FLOATL>(side_length),
                        static_cast<FLOATL>(side.y) / static_cast<FLOATL>(side_length)};
    const int64_t h = side_length >> 4;
    const uint64_t dpi = settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 21);
    const LONG resolution = dpi == 0 || dpi > 0xFFFF ? 600 : static_cast<LONG>(dpi);
    // The em height in points: 100 pixels at 600 dpi give 12.
    const LONG p = MulDivRound(h, 72, resolution);
    const BYTE family = ifi.jWinPitchAndFamily & 0xF0;
    LONG gap = 0;
    // The gap is in points: 2 for roman, 2 to 4 by size for swiss, otherwise 196 thousandths of
    // the size, so 12 points give 2.
    if (family == 0x10) gap = 2;
    else if (family == 0x20) gap = p <= 12 ? 2 : p < 14 ? 3 : 4;
    else gap = MulDivRound(p, 196, u);
    const LONG top = ifi.rclFontBox.top, bottom = ifi.rclFontBox.bottom;
    // What the font box has beyond the em, in pixels: top 900, bottom -250 and a 100-pixel em give
    // 150 * 100 / 1000 = 15.
    LONG internal = MulDivRound(top - bottom - u, h, u);
    if (internal < 0) internal = 0;
    const bool fixed = (ifi.jWinPitchAndFamily & 3) == 1;
    const bool double_byte_fixed = (ifi.flInfo & 0x10000000) != 0;
    // The internal leading already supplies part of the gap. Two points at 600 dpi are 17 pixels;
    // less 15 leaves 2, or 32 in 28.4.
    LONG external = (MulDivRound(gap, resolution, 72) - internal) * 16;
    m->lNonLinearExtLeading = (fixed || double_byte_fixed) && external > 0 ? external : 0;
    m->lNonLinearIntLeading = fixed || double_byte_fixed ? 0 : internal * 16;
    POINTL widest{};
    // This mapping yields whole device units, not 28.4, so cxMax needs no shift.
    if (!Map(xform, XF_LTOL, ifi.fwdMaxCharInc, 0, &widest)) return -1;
    m->cxMax = static_cast<ULONG>(IntegerHypotenuse(widest.x, widest.y));
    m->lD = (ifi.flInfo & 0x1000) ? static_cast<LONG>(m->cxMax) : 0;
    m->fxMaxAscender = RoundFix(Length(xform, 0, top));
    LONG descent = std::abs(bottom);
    // With a negative bottom this reduces to u - top, so ascender and descender add up to the em:
    // top 900 leaves 100 instead of 250. A top above the em would go negative and becomes 0 below.
    if (fixed && !double_byte_fixed) descent += u - top + bottom;
    m->fxMaxDescender = descent < 0 ? 0 : RoundFix(Length(xform, 0, descent));
    if (!Map(xform, XF_LTOL, 0, -ifi.fwdUnderscorePosition, &m->ptlUnderline1) ||
        !Map(xform, XF_LTOL, 0, -ifi.fwdStrikeoutPosition, &m->ptlStrikeOut) ||
        !Map(xform, XF_LTOL, 0, ifi.fwdUnderscoreSize, &m->ptlULThickness) ||
        !Map(xform, XF_LTOL, 0, ifi.fwdUnderscoreSize, &m->ptlSOThickness))
        return -1;
    return sizeof(FD_DEVICEMETRICS);
}

}  // namespace kelv::graphics
