// The engine's string and font objects as the stand-in makes them for DrvTextOut: a
// font realisation (FONTOBJ with its IFIMETRICS, its transform and a source of glyph
// outlines and bitmaps) and a string (STROBJ with its glyph positions, handed over whole
// or in runs). The printer DC's text calls build them from a selected font; tests build
// them with glyph sources of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/winddi.h"

namespace kelv::platform {

// One piece of a glyph outline as PATHOBJ_bEnum hands it on: PD_BEGINSUBPATH starts a
// figure with its first point, PD_BEZIERS marks points in threes, PD_ENDSUBPATH with
// PD_CLOSEFIGURE ends it. Points are 28.4 device units from the glyph's origin.
struct GlyphPathRun {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
};

// A glyph's 1-bit rows, each (width + 7) / 8 bytes, first row on top; the origin is the
// top-left pixel's offset from the glyph's position.
struct GlyphBitmap {
    POINTL origin{};
    LONG width = 0;
    LONG height = 0;
    std::vector<uint8_t> rows;
};

class GlyphSource {
  public:
    virtual ~GlyphSource() = default;
    // False when the glyph has no outline (a bitmap-only face, a broken glyph).
    virtual bool Outline(HGLYPH glyph, std::vector<GlyphPathRun>* runs) = 0;
    virtual bool Bits(HGLYPH glyph, GlyphBitmap* bitmap) = 0;
};

struct FontObjectSpec {
    ULONG iUniq = 0;  // 0: a new realisation number
    ULONG iFace = 0;
    ULONG cxMax = 0;
    FLONG flFontType = FO_TYPE_TRUETYPE;
    std::vector<uint8_t> ifimetrics;  // the whole IFIMETRICS block with its names; empty: none
    XFORML transform{1, 0, 0, 1, 0, 0};  // font units to device pixels
    std::shared_ptr<GlyphSource> source;
};

// A new realisation number, never 0, different for every call in the process.
KELV_API ULONG NewFontRealisationId();
KELV_API FONTOBJ* CreateFontObject(const FontObjectSpec& spec);
KELV_API void DeleteFontObject(FONTOBJ* font);

struct StringObjectSpec {
    std::vector<GLYPHPOS> positions;  // pgdf is filled by the object
    std::u16string text;              // empty: pwszOrg is null
    FLONG flAccel = SO_HORIZONTAL;
    ULONG ulCharInc = 0;
    // 0: pgp holds every position; n: pgp is null and STROBJ_bEnum gives runs of n.
    ULONG run_length = 0;
};

// The object takes over the positions and text it is given (moved, not copied).
KELV_API STROBJ* CreateStringObject(StringObjectSpec spec);
KELV_API void DeleteStringObject(STROBJ* string);
// Deletes the object and hands its positions and text back into `room` as they were,
// for the next string object the caller makes to reuse their storage.
KELV_API void DeleteStringObject(STROBJ* string, StringObjectSpec* room);

// Builds a whole IFIMETRICS block with face and family names behind the fixed part.
KELV_API std::vector<uint8_t> BuildIfiMetrics(const IFIMETRICS& fixed, const std::u16string& face,
                                              const std::u16string& family);

// A TrueType realisation straight from font bytes at `em` pixels, as the printer DC's
// font mapper makes them: null with `why` for bytes the font library cannot read or a
// face with PostScript outlines. Glyph handles are the face's glyph indices.
KELV_API FONTOBJ* CreateFontObjectFromBytes(const std::vector<uint8_t>& bytes, LONG em, std::string* why);
KELV_API HGLYPH GlyphOfCharacter(FONTOBJ* font, char16_t c);
KELV_API void DeleteFontObjectFromBytes(FONTOBJ* font);

}  // namespace kelv::platform
