// Text output. Each character of a string takes the device road (a printer font that
// has a glyph for it) or the TrueType road (its outline or bitmap downloaded once into
// printer memory and drawn from there, or sent inline when the printer keeps no glyph
// memory). Consecutive characters of one road go out together, in string order.
//
// The glyph cache key holds 16 bits for the font realisation, but realisation numbers
// are wider: each distinct number gets a 16-bit number of its own per job, and the
// glyph memory is cleared when those run out, so a key never names another font's glyph.
#include "graphics/text_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/pages/page_color.h"
#include "graphics/color_match.h"
#include "graphics/device_fonts.h"
#include "graphics/font_substitution.h"
#include "graphics/path_render.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/module_services.h"
#include "win/nls.h"

namespace kelv::graphics {
namespace {

using device::CommandLayer;

// Device-font runs: 'DC' and its kin carry the codes' byte length in 16 bits.
constexpr uint32_t kMaxDeviceRun = 32767;

// Counts the coming RecordGlyph calls that must report full memory. It stays 0 unless
// SetGlyphMemoryFullForTest sets it.
std::atomic<int> g_memory_full_for_test{0};

// The allocating step after a glyph's definition; the test hook makes it find memory full.
int64_t RecordGlyph(device::CommandLayer* layer, int16_t code, int16_t key, uint8_t format, uint32_t size) {
    // A failed exchange reloads `left`, and the loop tests it again, so the counter cannot go
    // below zero and one unit fails one call.
    for (int left = g_memory_full_for_test.load(); left > 0;)
        if (g_memory_full_for_test.compare_exchange_weak(left, left - 1)) return -1;
    // The earlier call in CachedGlyphs passes 0 as the last argument and uses the offset it gets;
    // this one passes 1 once the definition is written. Code, key, format and size have to match
    // that earlier call.
    return device::AllocGlyphMemory(layer, code, key, format, size, 1);
}
// Font numbers run from 1 to 65535. TextState::next is 32 bits wide so that it can reach 65536 and
// be seen as past the end instead of wrapping to 0.
constexpr uint16_t kLastFontNumber = 0xFFFF;

// The settings every text call reads: read again only once they may have changed.
struct TextSettings {
    // The value 1 keeps fonts that are not device fonts from being replaced by a device font;
    // other values are handed to FindDeviceFontFor.
    uint64_t tt_option = 0;       // item 17
    // The value 1 sends runs of fonts that are not device fonts straight down the TrueType road.
    uint64_t download_all = 0;    // item 292
    // The value 1 makes DeviceRoad pass its glyphs on to the TrueType road.
    uint64_t no_device_font = 0;  // item 336
    // Nonzero gives black glyphs a cache format of their own and lets IsThinBlackGlyph answer
    // true.
    uint64_t black_text = 0;      // item 1307
    // Nonzero rules outlines out in CanDownloadOutline, ahead of its other tests.
    uint64_t no_outlines = 0;     // item 1335
    // The low byte is a size in points; fonts above it go out as outlines.
    uint64_t outline_points = 0;  // item 346
    uint64_t dpi_x = 0;           // item 20
    uint64_t dpi_y = 0;           // item 21
    // While this is false, SendSolidColor fails, and with it the text call that needed the colour.
    bool colour_read = false;     // false: a colour item could not be read
    SolidColorItems colour;
    bool outline_capability = false;  // the model's capability 0x2000
};

// The per-job state behind pdev->text_state, which owns it as an untyped pointer. StateOf creates
// it, FreeTextState deletes it and CarryTextState moves it to another Pdev.
struct TextState {
    // Compared with the Pdev's current layer and not dereferenced, so it may outlive the layer it
    // names.
    const void* layer = nullptr;  // the job's command layer the numbers belong to
    // Full realisation number to the 16-bit number used in glyph keys.
    std::unordered_map<ULONG, uint16_t> numbers;
    uint32_t next = 1;
    bool settings_read = false;
    uint32_t settings_changes = 0;  // the Pdev's count of changes when they were read
    TextSettings settings;
    // Overwritten by each CachedGlyphs call; it is kept here to reuse its allocation, and its
    // contents mean nothing between calls.
    std::vector<device::HeldGlyph> run;  // a run's glyphs, kept for the next run
};

// A failed read comes back as kEffectiveValueFailed, which callers have to tell apart from a real
// value where it matters, as ModelValue does.
uint64_t Item(Pdev* pdev, DDMID id) { return settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, id); }

uint64_t ModelValue(Pdev* pdev, DDMID id, uint64_t fallback) {
    const uint64_t v = Item(pdev, id);
    return v == settings::kEffectiveValueFailed ? fallback : v;
}

// a * b / c rounded half away from zero, as the font size in points wants it.
LONG MulDivRound(int64_t a, int64_t b, int64_t c) {
    // A zero divisor gives -1, as the Win32 MulDiv does.
    if (c == 0) return -1;
    const int64_t p = a * b;
    // Integer division truncates toward zero, so half the divisor is first added away from zero.
    // For 55 pixels at 600 dpi, 55 * 72 = 3960, plus 300 is 4260, and 4260 / 600 gives 7 points;
    // without the half it would give 6.
    const int64_t q = (p < 0) != (c < 0) ? (p - c / 2) / c : (p + c / 2) / c;
    return static_cast<LONG>(q);
}

// Puts the corners in order, since callers may give rectangles upside down: left 100, top 210,
// right 140, bottom 205 becomes 100, 205, 140, 210.
RECTL Normalised(RECTL r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// What one RenderTextOut call works with, gathered once and passed by reference to the helpers.
// The pointers are borrowed. `settings` points into the job's TextState, so it holds only while
// that state is neither reset nor freed.
struct TextCall {
    Pdev* pdev = nullptr;
    CommandLayer* layer = nullptr;
    STROBJ* string = nullptr;
    FONTOBJ* font = nullptr;
    IFIMETRICS* ifi = nullptr;
    XFORMOBJ* xform = nullptr;
    BRUSHOBJ* foreground = nullptr;
    ULONG mix = 0;
    const TextSettings* settings = nullptr;
    // These defaults stay in force when the resolution items are zero or 0x10000 and above, which
    // also keeps the divisions by dpi away from zero.
    LONG dpi_x = 600, dpi_y = 600;
    // Set from the job's page_hook_mode. It forces the TrueType road for fonts that are not device
    // fonts and rules out the short coordinate form.
    bool page_hook = false;
    int64_t em_length = 0;  // 28.4
    // Rounded to whole points by the vertical resolution, while em_points keeps its fraction and
    // uses the horizontal one. Both stay 0 when MeasureFont cannot measure the font.
    LONG font_points = 0;
    float em_points = 0;

    bool is_device() const { return (font->flFontType & FO_TYPE_DEVICE) != 0; }
    bool is_truetype() const { return (font->flFontType & FO_TYPE_TRUETYPE) != 0; }
    bool is_raster() const { return (font->flFontType & FO_TYPE_RASTER) != 0; }
    bool sim_bold() const { return (font->flFontType & FO_SIM_BOLD) != 0; }
    bool sim_italic() const { return (font->flFontType & FO_SIM_ITALIC) != 0; }
};

// ---- colour, brushes and clip -------------------------------------------------------------

// A solid colour as one 24-bit pixel: classified for the page, then matched; 'AM'.
bool SendSolidColor(TextCall& c, ULONG colour, uint8_t use) {
    Pdev* pdev = c.pdev;
    // The low byte of the colour becomes the first byte of the pixel: 0x112233 gives 33, 22, 11 in
    // hexadecimal.
    const uint8_t pixel[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                              static_cast<uint8_t>(colour >> 16)};
    auto* cell = static_cast<ColorClassCell*>(pdev->color_class_cell);
    // The page's colour record gets the application's own pixel, before matching changes it.
    if (ClassifyImageColor(cell, &pdev->doc_page.page_colors, pdev, pixel, 1, 1, nullptr, 0, kImageFormatRgb, 24) !=
        0)
        return false;
    uint8_t out[3] = {};
    const int kind = c.settings->colour_read
                         ? ConvertSolidColor(static_cast<ColorMatchState*>(pdev->color_match), cell,
                                             IsOverlayPass(pdev) ? TRUE : FALSE, c.settings->colour, pixel,
                                             out, 1, 1, kObjectText, TRUE)
                         : -1;
    // Kind 2 is sent as it stands, as colour type 3. Kind 1 is still a pixel and has its bytes
    // reordered for type 4. Other results, among them the -1 for unreadable settings, end the
    // call.
    if (kind != 1 && kind != 2) return false;
    if (kind == 2) return device::SetColor(c.layer, use, 3, out) == 0;
    uint8_t wire[3];
    PixelToWireColor(out, wire);  // pixels are blue first, a colour operand red first
    return device::SetColor(c.layer, use, 4, wire) == 0;
}

bool SendTextColor(TextCall& c) {
    // The low byte of a MIX is the foreground raster operation: 0x0D0D sends 13, plain copy.
    if (device::SetRasterOp(c.layer, 1, c.mix & 0xFF) != 0) return false;
    const ULONG colour = c.foreground->iSolidColor;
    // Outside the overlay pass the colour is matched. In the overlay pass the steps below send it
    // unmatched.
    if (!IsOverlayPass(c.pdev)) return SendSolidColor(c, colour, 2);
    // 0xFFFFFFFF is what iSolidColor holds for a brush that is not solid; the overlay pass draws
    // such text black.
    const ULONG plain = colour == 0xFFFFFFFF ? 0 : colour;
    const uint8_t pixel[3] = {static_cast<uint8_t>(plain), static_cast<uint8_t>(plain >> 8),
                              static_cast<uint8_t>(plain >> 16)};
    if (ClassifyImageColor(static_cast<ColorClassCell*>(c.pdev->color_class_cell), &c.pdev->doc_page.page_colors,
                           c.pdev, pixel, 1, 1, nullptr, 0, kImageFormatRgb, 24) != 0)
        return false;
    if (c.pdev->job_options.watermark_see_through != 0) {
        // Swaps the outer bytes for the dot-screen brush: 0x112233 becomes 0x332211.
        const uint32_t swapped = (plain & 0xFF00) | (plain & 0xFF) << 16 | (plain >> 16 & 0xFF);
        return device::SelectDotScreenBrush(c.layer, 2, swapped) == 0;
    }
    uint8_t wire[3];
    PixelToWireColor(pixel, wire);
    return device::SetColor(c.layer, 2, 4, wire) == 0;
}

// The fill brush of the opaque and extra rectangles, with the MIX's ROP3 pair.
bool SelectRectangleBrush(TextCall& c, BRUSHOBJ* brush, const POINTL* origin) {
    return SelectBrush(c.pdev, kBrushFill, origin, brush, MixToRop3(c.mix)) == 1;
}

// The overlay pass draws without the application's clip, unless it keeps the one in force.
bool ApplyTextClip(TextCall& c, CLIPOBJ* clip) {
    // Success without sending anything: the clip already in force has to stay for the overlay.
    if (OverlayKeepsClip(c.pdev)) return true;
    return SetClipRegion(c.pdev, IsOverlayPass(c.pdev) ? nullptr : clip, nullptr) == 1;
}

// ---- glyph numbers of the job -------------------------------------------------------------

TextState& StateOf(Pdev* pdev) {
    // Created on first use, so a Pdev that draws no text holds no state.
    if (pdev->text_state == nullptr) pdev->text_state = new TextState;
    auto& s = *static_cast<TextState*>(pdev->text_state);
    // Font numbers describe one layer's glyph memory. With another layer, numbers, cached settings
    // and the run buffer are all dropped together, and numbering starts again at 1.
    if (s.layer != pdev->command_layer) {
        s = TextState{};
        s.layer = pdev->command_layer;
    }
    return s;
}

const TextSettings& SettingsOf(Pdev* pdev) {
    TextState& s = StateOf(pdev);
    // The cache is good only as long as changes to the settings also raise pdev->settings_changes.
    // A change that leaves the count alone is not seen here.
    if (s.settings_read && s.settings_changes == pdev->settings_changes) return s.settings;
    // Refilled in place, so a reference handed out earlier shows the new values too.
    TextSettings& t = s.settings;
    t.tt_option = Item(pdev, 17);
    t.download_all = Item(pdev, 292);
    t.no_device_font = Item(pdev, 336);
    t.black_text = Item(pdev, 1307);
    t.no_outlines = Item(pdev, 1335);
    t.outline_points = Item(pdev, 346);
    t.dpi_x = Item(pdev, 20);
    t.dpi_y = Item(pdev, 21);
    t.colour_read = ReadSolidColorItems(&pdev->devmode, pdev->printer_data, &t.colour);
    t.outline_capability = settings::HasModelCapability(pdev->main_reader, 0x2000) != FALSE;
    s.settings_read = true;
    s.settings_changes = pdev->settings_changes;
    return t;
}

// The 16-bit number of a font realisation in this job's glyph keys; -1 when the glyph
// memory could not be cleared for a new round of numbers.
int32_t FontNumber(TextCall& c) {
    TextState& s = StateOf(c.pdev);
    // The lookup uses the whole iUniq: 0x10005 and 0x20005 share their low 16 bits but get two
    // different numbers.
    if (auto it = s.numbers.find(c.font->iUniq); it != s.numbers.end()) return it->second;
    if (s.next > kLastFontNumber) {
        // The memory is cleared before the numbers are reused; otherwise number 1 could find
        // glyphs stored for its former font. On failure the old numbers stay as they were.
        if (device::ResetGlyphMemory(c.layer) != 0) return -1;
        s.numbers.clear();
        s.next = 1;
    }
    const auto n = static_cast<uint16_t>(s.next++);
    s.numbers.emplace(c.font->iUniq, n);
    return n;
}

// ---- outline decisions ----------------------------------------------------------------------

bool IsScaledPageTransform(TextCall& c) {
    float m[6] = {};
    // A matrix that cannot be read counts as unscaled.
    if (device::GetCachedMatrix(c.layer, m) != 0) return false;
    const double x = c.dpi_x, y = c.dpi_y;
    // Sums the terms for both axes, so a quarter turn gives the same result as an upright page. At
    // 600 dpi and a scale of 0.12 points a pixel, 0.12 * 600 * 10000 = 720000.
    const auto a = static_cast<int64_t>(std::fabs(m[0] * x + m[2] * y) * 10000);
    const auto b = static_cast<int64_t>(std::fabs(m[1] * x + m[3] * y) * 10000);
    // Allows about 0.015 percent either side of 720000 for float rounding. A page at half size
    // gives 360000 and counts as scaled.
    auto plain = [](int64_t v) { return v >= 719892 && v <= 720108; };
    return !(plain(a) && plain(b));
}

bool CanDownloadOutline(TextCall& c) {
    // These refusals come first, so neither the model's capability nor the font's size can
    // override them.
    if (c.settings->no_outlines != 0 || (c.is_raster() && !c.is_truetype())) return false;
    if (c.settings->outline_capability) return true;
    if (IsScaledPageTransform(c) || c.sim_bold()) return true;
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // numbers. With a limit of 10, a 6-point font goes as bitmaps and a 12-point one as outlines.
    return static_cast<uint64_t>(std::max<LONG>(c.font_points, 0)) > (c.settings->outline_points & 0xFF);
}

bool FitsShortGlyphCoordinates(TextCall& c) {
    if (c.page_hook) return false;
    // The limit shrinks with resolution so that the em keeps its size in pixels: 40 points at 600
    // dpi and 20 points at 1200 dpi are both about 333 pixels.
    const LONG max_points = c.dpi_y <= 600 ? 40 : 24000 / c.dpi_y;
    // The same 333 pixels at 600 dpi, and 166 at 300 dpi. In units of 1/64 pixel 333 is 21312,
    // which leaves room in a signed 16-bit coordinate.
    const LONG max_width = c.dpi_x <= 600 ? c.dpi_x * 5 / 9 : 333;
    return c.font_points <= max_points && static_cast<LONG>(c.font->cxMax) <= max_width;
}

bool IsThinBlackGlyph(TextCall& c, size_t points) {
    // Only plain copy (13) of a font that is neither simulated bold or italic nor marked bold in
    // its metrics (0x20) qualifies.
    if (c.settings->black_text == 0 || (c.mix & 0xFF) != 13 || c.sim_bold() || c.sim_italic() ||
        (c.ifi->fsSelection & 0x20))
        return false;
    const ULONG colour = c.foreground->iSolidColor;
    if (colour != 0 && colour != 0xFFFFFFFF) return false;
    // Glyphs with few points are turned away here, before the page matrix is read; the minimum is
    // 50 unless the model gives another.
    if (points < ModelValue(c.pdev, 0x800A, 50)) return false;
    float m[6] = {};
    if (device::GetCachedMatrix(c.layer, m) != 0) return false;
    const double h = static_cast<double>(c.em_length >> 4);
    // The em carried through the page matrix along both axes, taking the smaller. With a matrix
    // scale of 0.12, an em of 50 pixels gives 6 and one of 75 pixels gives 9.
    const auto size = static_cast<uint64_t>(
        std::lround(std::min(std::fabs((m[0] + m[2]) * h), std::fabs((m[1] + m[3]) * h))));
    // Both bounds are exclusive: with the fallbacks 7 and 16, sizes 8 to 15 qualify.
    return size > ModelValue(c.pdev, 0x8008, 7) && size < ModelValue(c.pdev, 0x8009, 16);
}

OutlineForm FormFor(TextCall& c) {
    OutlineForm form;
    form.page_hook = c.page_hook;
    form.short_allowed = FitsShortGlyphCoordinates(c);
    form.bold_box = c.sim_bold() && !settings::IsWindowsXpOrLater();
    form.em_points = c.em_points;
    return form;
}

// Hands back the form along with the outline, because WriteOutlineGlyph has to be given the same
// form the outline was built with.
bool GlyphOutline(TextCall& c, HGLYPH glyph, OutlineGlyph* out, OutlineForm* form) {
    void* data = nullptr;
    if (FONTOBJ_cGetGlyphs(c.font, FO_PATHOBJ, 1, &glyph, &data) != 1 || data == nullptr) return false;
    *form = FormFor(c);
    if (BuildOutlineGlyph(static_cast<GLYPHDATA*>(data)->gdf.ppo, *form, out) != 0) return false;
    // Set after the build because the test needs the number of points. The metrics are checked
    // first, since IsThinBlackGlyph reads them without a check of its own.
    form->thin = c.ifi != nullptr && IsThinBlackGlyph(c, out->points.size());
    return true;
}

// The returned bits stay the engine's: callers write them out at once and do not free them.
const GLYPHBITS* GlyphBits(TextCall& c, HGLYPH glyph) {
    void* data = nullptr;
    if (FONTOBJ_cGetGlyphs(c.font, FO_GLYPHBITS, 1, &glyph, &data) != 1 || data == nullptr) return nullptr;
    return static_cast<GLYPHDATA*>(data)->gdf.pgb;
}

CompressionLibBinding* GlyphCompressor(TextCall& c) {
    return static_cast<CompressionLibBinding*>(c.pdev->compression[0]);
}

// Positions a single glyph whose record has to follow directly, so callers make sure they have a
// glyph to send before they call this.
bool PlaceInline(TextCall& c, const POINTL& at) {
    const device::GlyphAdvanceRecord record{0, static_cast<float>(at.x), static_cast<float>(at.y), 1, 1,
                                            nullptr, nullptr, 1};
    return device::SetGlyphAdvances(c.layer, record) == 0;
}

// ---- TrueType road --------------------------------------------------------------------------

bool InlineBitmap(TextCall& c, const GLYPHPOS& g) {
    const GLYPHBITS* bits = GlyphBits(c, g.hg);
    // Tested before PlaceInline, so a bitmap that has no valid record length does not leave a
    // position command with nothing behind it.
    if (bits == nullptr || BitmapGlyphLength(bits->sizlBitmap.cx, bits->sizlBitmap.cy) == 0) return false;
    return PlaceInline(c, g.ptl) && WriteBitmapGlyph(c.layer, bits, GlyphCompressor(c)) == 0;
}

bool InlineOutline(TextCall& c, const GLYPHPOS& g) {
    OutlineGlyph outline;
    OutlineForm form;
    if (!GlyphOutline(c, g.hg, &outline, &form)) return false;
    return PlaceInline(c, g.ptl) && WriteOutlineGlyph(c.layer, outline, form) == 0;
}

bool InlineGlyphs(TextCall& c, const GLYPHPOS* gp, ULONG n) {
    // A font without bitmaps goes as outlines whatever the settings say, as there is no other form
    // to fall back on.
    const bool outlines = CanDownloadOutline(c) || !c.is_raster();
    for (ULONG i = 0; i < n; ++i) {
        if (!outlines) {
            if (!InlineBitmap(c, gp[i])) return false;
            continue;
        }
        if (InlineOutline(c, gp[i])) continue;
        // A raster font whose outline cannot be sent goes out as bitmaps from here on.
        if (!c.is_raster()) return false;
        // Starts at i itself: the glyph that failed as an outline is tried again as a bitmap,
        // while the ones before it have already gone out as outlines.
        for (ULONG j = i; j < n; ++j)
            if (!InlineBitmap(c, gp[j])) return false;
        return true;
    }
    return true;
}

bool CachedGlyphs(TextCall& c, const GLYPHPOS* gp, ULONG n, const char16_t* text) {
    // The character codes are part of the cache key, so this path cannot work without text.
    if (text == nullptr) return false;
    uint8_t format = kGlyphBitmap;
    // The format is part of the key too: the same letter drawn in black and then in red is stored
    // twice when black text has its own format.
    if (CanDownloadOutline(c))
        format = c.settings->black_text != 0 && c.foreground->iSolidColor == 0 ? kGlyphOutlineBlack : kGlyphOutline;
    // The font keeps its number for the whole piece: only a font new to the job draws one.
    const int32_t number = FontNumber(c);
    // Tested as a 32-bit value, because number 65535 also becomes -1 once it is narrowed to the
    // key.
    if (number < 0) return false;
    const auto key = static_cast<int16_t>(number);
    std::vector<device::HeldGlyph>& run = StateOf(c.pdev).run;
    run.resize(n);
    for (ULONG i = 0; i < n; ++i) run[i] = {static_cast<int16_t>(text[i]), gp[i].ptl.x, gp[i].ptl.y};
    for (ULONG i = 0; i < n;) {
        // The glyphs the printer's memory holds are drawn from it up to the first it does not.
        const int64_t drawn = device::DrawHeldGlyphs(c.layer, key, format, run.data() + i, n - i);
        if (drawn < 0) return false;
        // `drawn` may be 0, when the very next glyph is not held; the steps below then define that
        // one glyph and the loop asks again.
        i += static_cast<ULONG>(drawn);
        if (i == n) break;
        const GLYPHPOS& g = gp[i];
        const int16_t code = run[i].code;
        OutlineGlyph outline;
        OutlineForm form;
        const GLYPHBITS* bits = nullptr;
        uint32_t size = 0;
        if (format != kGlyphBitmap) {
            if (!GlyphOutline(c, g.hg, &outline, &form)) {
                format = kGlyphBitmap;  // this glyph and the rest of the piece as bitmaps
                // i does not move, so the same glyph is looked up again under the bitmap format,
                // in which the printer may already hold it.
                continue;
            }
            size = outline.length;
        } else {
            bits = GlyphBits(c, g.hg);
            if (bits == nullptr) return false;
            size = BitmapGlyphLength(bits->sizlBitmap.cx, bits->sizlBitmap.cy);
            if (size == 0) return false;
        }
        // The sequence matters: ask for a place, point the printer at it, write the definition,
        // record the glyph as stored, then draw it from that offset.
        const int64_t offset = device::AllocGlyphMemory(c.layer, code, key, format, size, 0);
        if (offset < 0 || device::SetGlyphMemoryOffset(c.layer, static_cast<uint32_t>(offset)) != 0)
            return false;
        const int written = format == kGlyphBitmap ? WriteBitmapGlyph(c.layer, bits, GlyphCompressor(c))
                                                   : WriteOutlineGlyph(c.layer, outline, form);
        if (written != 0) return false;
        // Moves on before the outcome is known, since the glyph is drawn or the call fails in both
        // branches below. `g` is bound to its element and still names this glyph.
        ++i;
        if (RecordGlyph(c.layer, code, key, format, size) < 0) {
            // Printer memory full: start again from an empty memory; this glyph goes inline.
            if (device::ResetGlyphMemory(c.layer) != 0) return false;
            // The font keeps its number after the memory is cleared, as no stored glyph is left to
            // confuse it with. With A and B and one failure at A, A goes inline and B is defined
            // afresh.
            if (!(format == kGlyphBitmap ? InlineBitmap(c, g) : InlineOutline(c, g))) return false;
            continue;
        }
        if (device::DrawStoredGlyph(c.layer, static_cast<float>(g.ptl.x), static_cast<float>(g.ptl.y),
                                    static_cast<uint32_t>(offset)) != 0)
            return false;
    }
    return true;
}

bool TrueTypeRoad(TextCall& c, const GLYPHPOS* gp, ULONG n, const char16_t* text) {
    if (n == 0) return true;
    return device::IsGlyphCacheOn(c.layer) ? CachedGlyphs(c, gp, n, text) : InlineGlyphs(c, gp, n);
}

// ---- device road ----------------------------------------------------------------------------

bool ShowRun(TextCall& c, const GLYPHPOS* gp, ULONG n, const uint16_t* codes) {
    // A lone glyph and text that does not run along one horizontal line take the glyph-by-glyph
    // branch, which places each one exactly. The positions are compared only when neither
    // direction flag is set.
    const bool one_line = n > 1 && ((c.string->flAccel & SO_HORIZONTAL) ||
                                    (!(c.string->flAccel & SO_VERTICAL) &&
                                     std::all_of(gp, gp + n, [&](const GLYPHPOS& g) { return g.ptl.y == gp[0].ptl.y; })));
    if (!one_line) {
        const float zero = 0;
        for (ULONG i = 0; i < n; ++i)
            if (device::ShowGlyphs(c.layer, gp[i].ptl.x, gp[i].ptl.y, 1, 0, &codes[i], &zero) != 0) return false;
        return true;
    }
    // Holds one step fewer than there are glyphs; n is at least 2 here.
    std::vector<float> steps(n - 1);
    for (ULONG i = 1; i < n; ++i) steps[i - 1] = static_cast<float>(gp[i].ptl.x - gp[i - 1].ptl.x);
    // Equal steps are sent as a single advance instead of a list. Two glyphs have one step, so
    // they need no comparison.
    const bool uniform = n == 2 || std::all_of(steps.begin(), steps.end(), [&](float s) { return s == steps[0]; });
    // Longer runs go out in pieces that the code length field holds, each from its own first glyph.
    for (ULONG first = 0; first < n; first += kMaxDeviceRun) {
        // 40000 glyphs from x = 100 at steps of 20 go out as 32767 glyphs (65534 code bytes) and
        // then 7233 starting at x = 655440.
        const ULONG count = std::min<ULONG>(kMaxDeviceRun, n - first);
        // The list for a later piece begins with the step after its first glyph; the step across
        // the break is covered by the new start position.
        const float* advances = uniform ? steps.data() : steps.data() + first;
        if (device::ShowGlyphs(c.layer, gp[first].ptl.x, gp[first].ptl.y, count, uniform ? 0 : 1, codes + first,
                               advances) != 0)
            return false;
    }
    return true;
}

bool DeviceFontText(TextCall& c, uint16_t id, const GLYPHPOS* gp, ULONG n, const char16_t* text) {
    // Without text the codes stay zero.
    std::vector<uint16_t> codes(n, 0);
    const bool shift_jis = c.ifi != nullptr && c.ifi->jWinCharSet == 0x80;
    for (ULONG i = 0; i < n && text != nullptr; ++i) {
        char16_t ch = text[i];
        // Symbol fonts keep their characters in the private range: U+F041 becomes 0x41.
        if (!shift_jis && ch > 0xEFFF) ch &= 0xFFF;
        // Shift-JIS has the yen sign at the backslash code, and the no-break space below becomes a
        // plain space.
        if (shift_jis && ch == 0x00A5) ch = 0x005C;
        if (shift_jis && ch == 0x00A0) ch = 0x0020;
        codes[i] = ch;
    }
    if (device::SelectFont(c.layer, id | 1) != 0) return false;
    if (c.xform == nullptr || c.ifi == nullptr) return false;
    // The em square's two sides through the font transform, to 1/16 pixel.
    const LONG u = c.ifi->fwdUnitsPerEm;
    // The transform answers in 28.4, hence the division by 16. An em of 1000 units at 0.05 pixels
    // a unit maps to 800, which is 50 pixels.
    POINTL sides[2] = {{u, 0}, {0, u}}, mapped[2] = {};
    if (!XFORMOBJ_bApplyXform(c.xform, XF_LTOFX, 2, sides, mapped)) return false;
    // The second side is negated because y grows downwards on the surface: upright text gets 50 0
    // 0 50.
    const float matrix[6] = {static_cast<float>(mapped[0].x) / 16, static_cast<float>(mapped[0].y) / 16,
                             -static_cast<float>(mapped[1].x) / 16, -static_cast<float>(mapped[1].y) / 16, 0, 0};
    if (device::SetFontMatrix(c.layer, matrix) != 0) return false;
    return ShowRun(c, gp, n, codes.data());
}

bool DeviceRoad(TextCall& c, const GLYPHPOS* gp, ULONG n, const char16_t* text) {
    if (n == 0) return true;
    if (c.is_device() && c.settings->no_device_font != 1) {
        const DeviceFontTable* table = c.pdev->fonts;
        // iFace counts from 1, and 0 or a number past the reported fonts fails the call.
        if (table == nullptr || c.font->iFace < 1 || c.font->iFace > table->reported) return false;
        const DeviceFont& face = table->fonts[c.font->iFace - 1];
        uint32_t id = face.font_id & 0xFFFF;
        if (c.sim_italic() || (face.ifi.fsSelection & 0x1)) id |= 0x8;
        // Bold adds 0x30 to the second-lowest hex digit and stops at 0xF0: 0x1230 becomes 0x1260,
        // and 0x12D0 becomes 0x12F0. Without the stop, the carry would change the byte above and
        // name another font.
        if (c.sim_bold() || (face.ifi.fsSelection & 0x20)) id = (id & 0xF0) + 0x30 > 0xF0 ? (id | 0xF0) : id + 0x30;
        if ((id & 0xFFFF) == 0) return false;
        return DeviceFontText(c, static_cast<uint16_t>(id), gp, n, text);
    }
    const bool glyph_indices = (c.string->flAccel & SO_GLYPHINDEX_TEXTOUT) != 0;
    // Strings of glyph indices hold no character codes that a device font could look up, so they
    // skip the substitution.
    if (!(c.settings->no_device_font == 1 || glyph_indices || c.settings->tt_option == 1)) {
        uint16_t id = kNoDeviceFont;
        if (FindDeviceFontFor(c.pdev, c.font, &id, false, c.settings->tt_option, c.settings->download_all) != 1)
            return false;
        // A successful search may still find no substitute; the glyphs then go on to the TrueType
        // road.
        if (id != kNoDeviceFont) return DeviceFontText(c, id, gp, n, text);
    }
    return TrueTypeRoad(c, gp, n, text);
}

// ---- run split ------------------------------------------------------------------------------

enum class Road { kNone, kDevice, kTrueType };

// The device road may itself hand the piece to the TrueType road, so `road` is the first choice
// and not a promise.
bool SendPiece(TextCall& c, Road road, const GLYPHPOS* gp, ULONG n, const char16_t* text) {
    return road == Road::kDevice ? DeviceRoad(c, gp, n, text) : TrueTypeRoad(c, gp, n, text);
}

bool RenderRun(TextCall& c, const GLYPHPOS* engine_positions, ULONG n, const char16_t* text) {
    const GLYPHPOS* gp = engine_positions;
    std::vector<GLYPHPOS> stepped;
    // With a fixed increment the engine vouches only for the first position, so the others are
    // worked out in a copy; the engine's own array is left alone.
    if (n > 1 && c.string->ulCharInc != 0) {
        stepped.assign(engine_positions, engine_positions + n);
        const FLONG accel = c.string->flAccel;
        const LONG step = static_cast<LONG>(c.string->ulCharInc) * ((accel & SO_REVERSED) ? -1 : 1);
        for (ULONG i = 1; i < n; ++i) {
            // Builds on the previous glyph: from x = 100 with an increment of 20 come 120 and 140,
            // or 80 and 60 when the string is reversed.
            stepped[i].ptl = stepped[i - 1].ptl;
            if (accel & SO_HORIZONTAL) stepped[i].ptl.x += step;
            if (accel & SO_VERTICAL) stepped[i].ptl.y += step;
        }
        gp = stepped.data();
    }
    // Skips the search for a device font. Device fonts carry on below even with these settings.
    if ((c.page_hook || c.settings->download_all == 1) && !c.is_device())
        return TrueTypeRoad(c, engine_positions, n, text);

    const DeviceFont* candidate = nullptr;
    bool found = false;
    const DeviceFontTable* table = c.pdev->fonts;
    if (c.is_device() && table != nullptr && c.font->iFace >= 1 && c.font->iFace <= table->fonts.size()) {
        candidate = &table->fonts[c.font->iFace - 1];
        found = true;
    }
    if (c.settings->tt_option != 1) {
        uint16_t id = kNoDeviceFont;
        // A substitute found here replaces the candidate, so its code map decides which characters
        // the printer font can take.
        if (FindDeviceFontFor(c.pdev, c.font, &id, true, c.settings->tt_option, c.settings->download_all) == 1) {
            if (c.is_device()) found = true;
            if (table != nullptr)
                for (const DeviceFont& f : table->fonts)
                    if (f.font_id == id) {
                        candidate = &f;
                        found = true;
                        break;
                    }
        }
    } else if (!c.is_device()) {
        found = false;
    }
    // The character set below is read from the metrics.
    if (c.ifi == nullptr) return false;
    // Without a device font whose code map could take a character, every character of a
    // TrueType font goes the TrueType road, converted or not: the run is one piece.
    const bool mapped = found && candidate != nullptr && candidate->has_code_map;
    if (!mapped && c.is_truetype()) return n == 0 || SendPiece(c, Road::kTrueType, gp, n, text);
    // Character set 2 is the symbol set, which has its own code page.
    const UINT code_page = c.ifi->jWinCharSet == 2 ? CP_SYMBOL : CP_ACP;

    Road road = Road::kNone;
    ULONG start = 0;
    for (ULONG i = 0; i < n; ++i) {
        Road here = Road::kTrueType;
        char bytes[2] = {};
        BOOL used_default = FALSE;
        // Best fit is switched off so that a merely similar character does not count as one the
        // font has; such a character is reported through used_default.
        const int got = text == nullptr ? 0
                                        : WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS,
                                                              reinterpret_cast<LPCWSTR>(text + i), 1, bytes, 2,
                                                              nullptr, &used_default);
        // Without a usable code the font's own kind decides: TrueType fonts draw their glyph,
        // others rely on the device road.
        if (got <= 0) {
            here = c.is_truetype() ? Road::kTrueType : Road::kDevice;
        } else if (!used_default && mapped) {
            // Two bytes join with the lead byte on top: 0x82 and 0xA0 give 0x82A0.
            const auto code = static_cast<uint16_t>(got == 1 ? static_cast<uint8_t>(bytes[0])
                                                             : static_cast<uint8_t>(bytes[0]) << 8 |
                                                                   static_cast<uint8_t>(bytes[1]));
            // A character the map lacks stays on the TrueType road. "abxcd" with no x in the
            // device font becomes the pieces "ab", "x" and "cd".
            if (MapCharCodeToGlyph(&candidate->code_map, code) > 0) here = Road::kDevice;
        }
        // A change of road sends the piece collected so far, which keeps the string's order on the
        // page.
        if (road != Road::kNone && here != road) {
            if (!SendPiece(c, road, gp + start, i - start, text == nullptr ? nullptr : text + start)) return false;
            start = i;
        }
        road = here;
    }
    // Sends the last piece, which no change of road has ended. The road is still kNone only for an
    // empty run.
    if (road != Road::kNone && !SendPiece(c, road, gp + start, n - start, text == nullptr ? nullptr : text + start))
        return false;
    return true;
}

bool RenderGlyphs(TextCall& c) {
    if (device::SetPaintOperation(c.layer, 2) != 0 || !SendTextColor(c)) return false;
    const char16_t* text = reinterpret_cast<const char16_t*>(c.string->pwszOrg);
    // With pgp set the engine has given every position at once; otherwise they are fetched in
    // batches.
    if (c.string->pgp != nullptr) return RenderRun(c, c.string->pgp, c.string->cGlyphs, text);
    STROBJ_vEnumStart(c.string);
    ULONG done = 0;
    BOOL more = TRUE;
    while (more) {
        ULONG count = 0;
        GLYPHPOS* positions = nullptr;
        // The result says whether more batches follow, so the last one arrives with FALSE and
        // still has to be drawn.
        more = STROBJ_bEnum(c.string, &count, &positions);
        if (count == 0) continue;
        if (positions == nullptr) return false;
        // `done` keeps the text in step with the glyphs of the current batch.
        if (!RenderRun(c, positions, count, text == nullptr ? nullptr : text + done)) return false;
        done += count;
    }
    return true;
}

void MeasureFont(TextCall& c) {
    if (c.ifi == nullptr || c.xform == nullptr) return;
    POINTL em{0, c.ifi->fwdUnitsPerEm}, mapped{};
    // On failure the sizes stay 0, so the font counts as small in the outline decisions.
    if (!XFORMOBJ_bApplyXform(c.xform, XF_LTOFX, 1, &em, &mapped)) return;
    // The length of the mapped em side, so rotated text measures the same as upright text.
    c.em_length = IntegerHypotenuse(mapped.x, mapped.y);
    c.font_points = MulDivRound(c.em_length >> 4, 72, c.dpi_y);
    c.em_points = static_cast<float>(c.em_length) / 16 * 72 / static_cast<float>(c.dpi_x);
}

}  // namespace

// Negative counts become 0, which turns the hook off.
void SetGlyphMemoryFullForTest(int count) { g_memory_full_for_test = count < 0 ? 0 : count; }

// The pointer is cleared after the delete, so a second call does nothing.
void FreeTextState(Pdev* pdev) {
    if (pdev == nullptr) return;
    delete static_cast<TextState*>(pdev->text_state);
    pdev->text_state = nullptr;
}

void CarryTextState(Pdev* from, Pdev* to) {
    // Carrying a state to its own Pdev has to stop here, or FreeTextState would delete the very
    // state being carried.
    if (from == nullptr || to == nullptr || from == to) return;
    FreeTextState(to);
    to->text_state = from->text_state;
    // Ownership moves, so the source has to let go or the state would be deleted twice.
    from->text_state = nullptr;
    // The stored count of changes came from the other Pdev and could match by chance, so the
    // settings are read again. The font numbers survive if the new Pdev has the same command
    // layer; otherwise StateOf drops them.
    if (to->text_state != nullptr) static_cast<TextState*>(to->text_state)->settings_read = false;
}

BOOL RenderTextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                   BRUSHOBJ* foreground, BRUSHOBJ* opaque_brush, POINTL* brush_origin, ULONG mix) {
    if (surface == nullptr || string == nullptr || font == nullptr || foreground == nullptr) return FALSE;
    // The device surface carries the Pdev as its driver handle until the engine fills dhpdev.
    auto* pdev = reinterpret_cast<Pdev*>(surface->dhpdev != nullptr ? static_cast<void*>(surface->dhpdev)
                                                                     : static_cast<void*>(surface->dhsurf));
    if (!IsValidPdev(pdev) || (pdev->flags & kPdevError)) return FALSE;
    // Reports success without drawing anything, so the engine takes the text as handled.
    if (pdev->fax_device != 0 && Item(pdev, 381) == 1) return TRUE;
    if (EnsurePageForDrawing(pdev) == -1) return FALSE;
    (void)FlushBands(pdev, 1);
    TextCall c;
    c.pdev = pdev;
    c.layer = static_cast<CommandLayer*>(pdev->command_layer);
    c.string = string;
    c.font = font;
    c.foreground = foreground;
    c.mix = mix;
    if (c.layer == nullptr) return FALSE;
    c.ifi = FONTOBJ_pifi(font);
    c.xform = FONTOBJ_pxoGetXform(font);
    const TextSettings& settings = SettingsOf(pdev);
    c.settings = &settings;
    const uint64_t dpi_x = settings.dpi_x, dpi_y = settings.dpi_y;
    if (dpi_x != 0 && dpi_x < 0x10000) c.dpi_x = static_cast<LONG>(dpi_x);
    if (dpi_y != 0 && dpi_y < 0x10000) c.dpi_y = static_cast<LONG>(dpi_y);
    c.page_hook = pdev->job_options.page_hook_mode != 0;
    // Comes after the resolution is set, since the sizes in points depend on it.
    MeasureFont(c);

    if (!ApplyTextClip(c, clip)) return FALSE;
    // Drawn before the glyphs, because it is the background the text lies on.
    if (opaque != nullptr) {
        if (!SelectRectangleBrush(c, opaque_brush, brush_origin) || device::SetFillRule(c.layer, 1) != 0 ||
            device::SetPaintOperation(c.layer, 2) != 0 || device::AddRectangle(c.layer, Normalised(*opaque)) != 0)
            return FALSE;
    }
    if (!RenderGlyphs(c)) return FALSE;
    if (extra != nullptr) {
        // The paint operation is not set again: RenderGlyphs has already set the value that the
        // rectangles need.
        if (!SelectRectangleBrush(c, foreground, brush_origin) || device::SetFillRule(c.layer, 1) != 0) return FALSE;
        // The list carries no count, so the caller has to end it with an all-zero rectangle. If
        // that comes first, the brush and fill rule are still sent but nothing is drawn.
        for (const RECTL* r = extra; !(r->left == 0 && r->right == 0 && r->top == 0 && r->bottom == 0); ++r)
            if (device::AddRectangle(c.layer, Normalised(*r)) != 0) return FALSE;
    }
    return TRUE;
}

}  // namespace kelv::graphics
