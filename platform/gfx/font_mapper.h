// The font mapper of printer DCs: a logical font becomes the printer's own font when the
// driver reports a face of that name, else the TrueType face of that name from the
// root's C:\Windows\Fonts, else DejaVu Sans (with a warning). TrueType realisations
// bring their IFIMETRICS, advances, outlines (quadratic pieces raised to cubics) and
// 1-bit glyph rows; every realisation gets a realisation number of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform::gfx {

struct FontRealisation {
    FONTOBJ* font = nullptr;  // owned
    bool device = false;
    LONG em = 0;              // pixels
    LONG ascent = 0;          // pixels above the baseline
    LONG descent = 0;         // pixels below it
    LONG underline_position = 0, underline_size = 0, strikeout_position = 0;  // pixels, down positive
    FontRealisation() = default;
    FontRealisation(const FontRealisation&) = delete;
    FontRealisation& operator=(const FontRealisation&) = delete;
    ~FontRealisation();

    // Glyph handles for the text: glyph indices of a TrueType face, character codes of a
    // device font.
    std::vector<HGLYPH> Glyphs(const std::u16string_view& text) const;
    // Advances in 1/64 pixel; false when they cannot be had.
    bool Advances(const std::vector<HGLYPH>& glyphs, std::vector<LONG>* advances) const;

    // Set for the realisation's kind.
    void* face = nullptr;  // FT_Face of a TrueType realisation
    PFN query_widths = nullptr;
    DHPDEV pdev = nullptr;
};

// Asks the driver's DrvQueryFont for faces 1..count; a face named like the logical font
// is taken. `query_font` and `query_widths` may be null (no device fonts).
std::unique_ptr<FontRealisation> RealiseFont(const LOGFONTW& logical, LONG dpi_y, DHPDEV pdev, ULONG device_fonts,
                                             PFN query_font, PFN query_widths);

}  // namespace kelv::platform::gfx
