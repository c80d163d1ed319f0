// Text output: the string and font objects of DrvTextOut become device-font text
// ('DA', 'Db', 'DC'...), glyphs downloaded into printer memory ('DL'/'DH' with an outline
// or bitmap record, drawn with 'DM'/'DI') or inline glyphs ('DE' with the record).
#pragma once

#include <cstdint>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/korva/command_layer.h"
#include "graphics/image_compression.h"
#include "win/winddi.h"

namespace kelv::graphics {

struct Pdev;

// Glyph formats.
inline constexpr uint8_t kGlyphOutline = 17;
inline constexpr uint8_t kGlyphOutlineBlack = 18;
inline constexpr uint8_t kGlyphBitmap = 33;

// Outline records: header bits beside the length, and the longest length its field holds.
inline constexpr uint32_t kOutlineFloatCoordinates = 0x00200000;
inline constexpr uint32_t kOutlineThinGlyph = 0x01000000;
inline constexpr uint32_t kOutlineBoldBox = 0x38000000;
inline constexpr uint32_t kOutlineLengthMask = 0x3FFFF;
inline constexpr uint32_t kBitmapHeader = 0x00400000;
inline constexpr uint32_t kBitmapCompressed = 0x02000000;
inline constexpr uint32_t kBitmapLengthMask = 0x3FFFFF;  // below the bitmap flag

// How an outline record is laid out, decided before it is measured.
struct OutlineForm {
    bool page_hook = false;     // two extra points and the codes 1, 5, 1, 5
    bool short_allowed = false; // 16-bit coordinates when every point fits too
    bool bold_box = false;      // the simulated-bold box in front of the outline
    bool thin = false;          // the thin-glyph flag
    float em_points = 0;        // em size in points
};

// One glyph's outline as it goes into its record: points in 28.4 device units from the
// glyph's origin and type codes (1 move, 2 line, 4 Bezier, 5 close, 6 end).
struct OutlineGlyph {
    std::vector<POINTFIX> points;
    std::vector<uint8_t> codes;
    bool short_coordinates = false;
    uint32_t length = 0;  // record length in bytes
    // The simulated-bold box's two points lead the glyph's own: the top-left corner of its
    // bounds, and that corner moved by the em size in points on both axes (1/64-pixel
    // units in the 16-bit form, pixels in the float form).
    bool box = false;
    POINTFIX box_corner{};
};

// The glyph's path through its codes and the record's size in one decision; -1 when the
// path is malformed (a Bezier count not a multiple of 3) or the record would not fit
// (counts over 16 bits, length over the header's field).
[[nodiscard]] int BuildOutlineGlyph(PATHOBJ* path, const OutlineForm& form, OutlineGlyph* out);
[[nodiscard]] int WriteOutlineGlyph(device::CommandLayer* layer, const OutlineGlyph& glyph, const OutlineForm& form);
// Record length of a bitmap glyph, or 0 when its row length, height or length does not fit.
uint32_t BitmapGlyphLength(LONG width, LONG height);
// The bitmap record; the compressor is tried when bound. -1 on a failed write or a
// bitmap whose sides do not fit the record.
[[nodiscard]] int WriteBitmapGlyph(device::CommandLayer* layer, const GLYPHBITS* bits,
                                   CompressionLibBinding* compressor);

// Smallest r >= max(|a|, |b|) with r * r >= a * a + b * b.
int64_t IntegerHypotenuse(int64_t a, int64_t b);

BOOL RenderTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                   RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaque_brush, POINTL* brush_origin, ULONG mix);


// Test hook: the next `count` glyphs defined in printer memory find it full when they are
// recorded, as a printer whose memory the host cannot track would (0 ends it).
void SetGlyphMemoryFullForTest(int count);

}  // namespace kelv::graphics
