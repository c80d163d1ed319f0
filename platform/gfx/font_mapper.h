// The font mapper of printer DCs: a logical font becomes the printer's own font when the
// driver reports a face of that name, else the TrueType face of that name from the
// root's C:\Windows\Fonts, else DejaVu Sans (with a warning). TrueType realisations
// bring their IFIMETRICS, advances, outlines (quadratic pieces raised to cubics) and
// 1-bit glyph rows; every realisation gets a realisation number of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

    // Glyph handles for the text: glyph indices of a TrueType face; for a device font,
    // the handles of the driver's glyph set (a character the set lacks takes the default
    // character's handle), or the character codes when the driver gives no set.
    std::vector<HGLYPH> Glyphs(const std::u16string_view& text) const;
    // Advances in 1/64 pixel; false when they cannot be had.
    bool Advances(const std::vector<HGLYPH>& glyphs, std::vector<LONG>* advances) const;

    // Set for the realisation's kind.
    void* face = nullptr;  // FT_Face of a TrueType realisation
    PFN query_widths = nullptr;
    DHPDEV pdev = nullptr;
    // A device font's glyph set, copied from the driver's: runs by first character, and
    // the handles of all runs.
    struct Run {
        char16_t low;
        uint16_t count;
        uint32_t first;  // index of the run's first handle
    };
    std::vector<Run> runs;
    std::vector<HGLYPH> handles;
    char16_t default_char = 0;
    // A TrueType realisation's advances as FreeType gave them, by glyph index.
    mutable std::unordered_map<HGLYPH, LONG> advance_cache;
    // Its glyph indices of the characters below 256 once looked up (kUnknownGlyph before):
    // a page of text asks for the same few characters thousands of times.
    static constexpr HGLYPH kUnknownGlyph = 0xFFFFFFFF;
    mutable std::vector<HGLYPH> low_glyphs;
};

// The driver's font queries (DrvQueryFont, DrvQueryAdvanceWidths, DrvQueryFontTree); any
// may be null, and without the first there are no device fonts.
struct DeviceFontQueries {
    PFN font = nullptr;
    PFN widths = nullptr;
    PFN tree = nullptr;
};

// Asks the driver's DrvQueryFont for faces 1..count; a face named like the logical font
// is taken, with the glyph set DrvQueryFontTree gives for it.
std::unique_ptr<FontRealisation> RealiseFont(const LOGFONTW& logical, LONG dpi_y, DHPDEV pdev, ULONG device_fonts,
                                             const DeviceFontQueries& queries);

}  // namespace kelv::platform::gfx
