// The font mapper of printer DCs: a logical font becomes the printer's own font when the
// driver reports a face of that name, else the TrueType face of that name from the
// root's C:\Windows\Fonts, else DejaVu Sans (with a warning). TrueType realisations
// bring their IFIMETRICS, advances, outlines (quadratic pieces raised to cubics) and
// 1-bit glyph rows; every realisation gets a realisation number of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform::gfx {

// How a font's text lies on the device: the device-space images (y down) of one pixel
// along its baseline and one pixel down from it. Upright text has {1, 0} and {0, 1}; a
// font's escapement turns both, a world transform may also stretch or skew them.
struct TextTurn {
    double along_x = 1, along_y = 0, down_x = 0, down_y = 1;
    bool Upright() const { return along_x == 1 && along_y == 0 && down_x == 0 && down_y == 1; }
};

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
    // Both of a text at once, as the two calls above give them.
    bool GlyphsAndAdvances(std::u16string_view text, std::vector<HGLYPH>* glyphs, std::vector<LONG>* advances) const;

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
    // A TrueType realisation's advances as FreeType gave them, by glyph index in blocks
    // of kAdvanceBlock made when a glyph of theirs is first measured (kUnknownAdvance
    // before): a page asks for the same few glyphs thousands of times.
    static constexpr size_t kAdvanceBlock = 256;
    static constexpr LONG kUnknownAdvance = INT32_MIN;
    mutable std::vector<std::unique_ptr<LONG[]>> advance_blocks;
    // Its glyph indices of the characters below 256 once looked up (kUnknownGlyph before):
    // a page of text asks for the same few characters thousands of times.
    static constexpr HGLYPH kUnknownGlyph = 0xFFFFFFFF;
    static constexpr char16_t kLowCharacters = 256;
    mutable std::vector<HGLYPH> low_glyphs;
    mutable std::vector<LONG> low_advances;  // of their glyphs, once kept by glyph

  private:
    // A TrueType realisation's glyph of a character and advance of a glyph, with the
    // font library's lock held. FaceAdvance sets the face's size once per call
    // (`sized`); an advance is kept unless the glyph could not be loaded (0, asked again
    // next time).
    enum class Measured { kKept, kOnce, kFailed };
    HGLYPH FaceGlyph(char16_t c) const;
    Measured FaceAdvance(HGLYPH glyph, bool* sized, LONG* advance) const;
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
// A turned realisation's font transform, outlines and glyph rows are turned with it;
// its metrics and advances stay those along its own baseline.
std::unique_ptr<FontRealisation> RealiseFont(const LOGFONTW& logical, LONG dpi_y, DHPDEV pdev, ULONG device_fonts,
                                             const DeviceFontQueries& queries, const TextTurn& turn = {});

}  // namespace kelv::platform::gfx
