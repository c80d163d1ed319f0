// Text on printer DCs: the selected HFONT goes through the font mapper once per logical
// font and DC (the realisation keeps its number, so the driver can reuse downloaded
// glyphs), and TextOutW/ExtTextOutW hand the string, the font and the text colour to the
// driver's DrvTextOut, with the opaque rectangle and underline and strike-out bars.
// DrawTextW measures its lines with the same realisation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine_objects.h"
#include "font_mapper.h"
#include "platform/text_objects.h"
#include "text_layout.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace kelv::platform::gfx {
namespace {

constexpr ULONG kCopyPenMix = 0x0D0D;

struct PrinterText {
    HGDIOBJ font = nullptr;
    COLORREF color = 0;
    UINT align = TA_TOP | TA_LEFT;
    // Realised by the driver's physical device `pdev`: a ResetDC that gives the DC another
    // one drops them (a device font's realisation asks its own device for widths).
    DHPDEV pdev = nullptr;
    std::map<std::string, std::unique_ptr<FontRealisation>> realisations;  // by LOGFONTW and turn bytes
    // The realisation last used, its logical font and turn: text comes in runs of one font.
    FontRealisation* last = nullptr;
    LOGFONTW last_logical{};
    TextTurn last_turn;
    struct Saved {
        HGDIOBJ font;
        COLORREF color;
        UINT align;
    };
    std::vector<Saved> saved;  // SaveDC's levels
};

struct TextTable {
    std::mutex lock;
    std::unordered_map<HDC, std::unique_ptr<PrinterText>> dcs;
};
TextTable& Texts() {
    static TextTable table;
    return table;
}

PrinterText& StateOf(HDC dc) {
    auto& slot = Texts().dcs[dc];
    if (slot == nullptr) slot = std::make_unique<PrinterText>();
    return *slot;
}

using TextOutFn = BOOL(WINAPI*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                                ULONG);

constexpr double kPi = 3.14159265358979323846;

// The font's escapement (tenths of a degree, counter-clockwise as seen on the page) turns
// its baseline, and the world transform's 2 x 2 part turns, stretches or skews that;
// whole turns under the identity leave the text exactly upright.
TextTurn TurnOf(const LOGFONTW& logical, const XFORM& world) {
    TextTurn turn;
    const LONG tenths = logical.lfEscapement % 3600;
    if (tenths != 0) {
        const double a = tenths / 10.0 * kPi / 180.0, c = std::cos(a), s = std::sin(a);
        turn.along_x = c, turn.along_y = -s;
        turn.down_x = s, turn.down_y = c;
    }
    if (world.eM11 == 1 && world.eM12 == 0 && world.eM21 == 0 && world.eM22 == 1) return turn;
    const auto map = [&world](double x, double y, double* ox, double* oy) {
        *ox = x * world.eM11 + y * world.eM21;
        *oy = x * world.eM12 + y * world.eM22;
    };
    TextTurn out;
    map(turn.along_x, turn.along_y, &out.along_x, &out.along_y);
    map(turn.down_x, turn.down_y, &out.down_x, &out.down_y);
    return out;
}

XFORM WorldOf(HDC dc) {
    XFORM world{1, 0, 0, 1, 0, 0};
    if (!GetWorldTransform(dc, &world)) world = XFORM{1, 0, 0, 1, 0, 0};
    return world;
}

// The realisation of the DC's selected font (the driver's default font when none is),
// made once per logical font and DC, with the DC's text colour and alignment. The font
// is read from its handle on every call: a handle deleted and made again for another
// font must not find the old one's realisation.
FontRealisation* SelectedRealisation(HDC dc, const PrinterDcDriver& driver, LOGFONTW* logical, COLORREF* color,
                                     UINT* align, TextTurn* turn = nullptr, const XFORM& world = XFORM{1, 0, 0, 1, 0, 0}) {
    std::lock_guard guard(Texts().lock);
    PrinterText& state = StateOf(dc);
    *color = state.color;
    *align = state.align;
    if (state.font == nullptr || GetObjectW(state.font, sizeof *logical, logical) != sizeof *logical)
        *logical = driver.dev_info.lfDefaultFont;
    if (state.pdev != driver.pdev) {
        state.last = nullptr;
        state.realisations.clear();
        state.pdev = driver.pdev;
    }
    // Text is measured along its own baseline: only drawing asks for the turned realisation.
    const TextTurn turned = turn != nullptr ? TurnOf(*logical, world) : TextTurn{};
    if (turn != nullptr) *turn = turned;
    if (state.last != nullptr && std::memcmp(&state.last_logical, logical, sizeof *logical) == 0 &&
        std::memcmp(&state.last_turn, &turned, sizeof turned) == 0)
        return state.last;
    std::string key(reinterpret_cast<const char*>(logical), sizeof *logical);
    key.append(reinterpret_cast<const char*>(&turned), sizeof turned);
    auto& slot = state.realisations[key];
    if (slot == nullptr) {
        PrinterDcDriver query_font, query_widths, query_tree;
        (void)GetPrinterDcDriver(dc, INDEX_DrvQueryFont, &query_font);
        (void)GetPrinterDcDriver(dc, INDEX_DrvQueryAdvanceWidths, &query_widths);
        (void)GetPrinterDcDriver(dc, INDEX_DrvQueryFontTree, &query_tree);
        slot = RealiseFont(*logical, static_cast<LONG>(driver.gdi_info.ulLogPixelsY), driver.pdev,
                           driver.dev_info.cFonts,
                           DeviceFontQueries{query_font.function, query_widths.function, query_tree.function}, turned);
    }
    if (slot != nullptr) {
        state.last = slot.get();
        state.last_logical = *logical;
        state.last_turn = turned;
    }
    return slot.get();
}

}  // namespace

bool SelectPrinterFont(HDC dc, HGDIOBJ font, HGDIOBJ* previous) {
    if (!GetPrinterDcDriver(dc)) return false;
    std::lock_guard guard(Texts().lock);
    PrinterText& state = StateOf(dc);
    *previous = state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT);
    state.font = font;
    return true;
}

bool SetPrinterTextColor(HDC dc, COLORREF color, COLORREF* previous) {
    if (!GetPrinterDcDriver(dc)) return false;
    std::lock_guard guard(Texts().lock);
    *previous = std::exchange(StateOf(dc).color, color);
    return true;
}

bool SetPrinterTextAlign(HDC dc, UINT align, UINT* previous) {
    if (!GetPrinterDcDriver(dc)) return false;
    std::lock_guard guard(Texts().lock);
    *previous = std::exchange(StateOf(dc).align, align);
    return true;
}

void ForgetPrinterText(HDC dc) {
    std::lock_guard guard(Texts().lock);
    Texts().dcs.erase(dc);
}

int PrinterTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    PrinterDcDriver driver;
    if (!GetPrinterDcDriver(dc, INDEX_DrvTextOut, &driver)) return -1;
    auto text_out = reinterpret_cast<TextOutFn>(reinterpret_cast<void (*)()>(driver.function));
    if (text_out == nullptr || driver.surface == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    LOGFONTW logical{};
    COLORREF color = 0;
    UINT align = TA_TOP | TA_LEFT;
    TextTurn turn;
    const XFORM world = WorldOf(dc);  // before the text lock
    FontRealisation* font = SelectedRealisation(dc, driver, &logical, &color, &align, &turn, world);
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The reference point through the world transform; text that is neither turned nor
    // moved by it is laid out in whole device pixels as before.
    const double ref_x = x * static_cast<double>(world.eM11) + y * static_cast<double>(world.eM21) + world.eDx;
    const double ref_y = x * static_cast<double>(world.eM12) + y * static_cast<double>(world.eM22) + world.eDy;
    const bool upright = turn.Upright() && world.eDx == 0 && world.eDy == 0;
    // The positions and text of the string object before, kept by the thread for their
    // storage: a page is many short runs. Every position is written below.
    thread_local StringObjectSpec room;
    StringObjectSpec spec = std::move(room);
    spec.text.assign(text != nullptr ? reinterpret_cast<const char16_t*>(text) : u"", count);
    spec.flAccel = turn.along_y == 0 && turn.along_x > 0 ? SO_HORIZONTAL : 0;
    // Kept by the thread from call to call: a page is many short runs. Both are read
    // only before the driver is called.
    thread_local std::vector<HGLYPH> glyphs;
    thread_local std::vector<LONG> advances;
    if (dx != nullptr) {
        glyphs = font->Glyphs(spec.text);
        advances.resize(count);
        for (UINT i = 0; i < count; ++i) advances[i] = static_cast<LONG>(dx[i]) * 64;
    } else if (!font->GlyphsAndAdvances(spec.text, &glyphs, &advances)) {
        return FALSE;
    }
    int64_t width = 0;
    for (LONG a : advances) width += a;
    // The reference point by the alignment; positions on the baseline in 1/64 pixel.
    int64_t start = static_cast<int64_t>(x) * 64;
    if ((align & TA_CENTER) == TA_CENTER) start -= width / 2;
    else if (align & TA_RIGHT) start -= width;
    LONG baseline = y;
    if ((align & TA_BASELINE) == TA_BASELINE) baseline = y;
    else if (align & TA_BOTTOM) baseline = y - font->descent;
    else baseline = y + font->ascent;

    int64_t pen = start;
    spec.positions.resize(count);
    GLYPHPOS* const placed = spec.positions.data();
    const HGLYPH* const glyph = glyphs.data();
    const LONG* const advance = advances.data();
    if (upright) {
        for (UINT i = 0; i < count; ++i) {
            placed[i] = GLYPHPOS{glyph[i], nullptr, POINTL{static_cast<LONG>((pen + 32) >> 6), baseline}};
            pen += advance[i];
        }
    } else {
        // Turned text: the same offsets from the reference point, along the turned
        // baseline and down from it.
        const double down = static_cast<double>(baseline - y);
        for (UINT i = 0; i < count; ++i) {
            const double along = static_cast<double>(pen - static_cast<int64_t>(x) * 64) / 64;
            const POINTL at{static_cast<LONG>(std::lround(ref_x + turn.along_x * along + turn.down_x * down)),
                            static_cast<LONG>(std::lround(ref_y + turn.along_y * along + turn.down_y * down))};
            placed[i] = GLYPHPOS{glyph[i], nullptr, at};
            pen += advance[i];
        }
    }
    STROBJ* str = CreateStringObject(std::move(spec));
    if (str == nullptr) return FALSE;

    const LONG left = static_cast<LONG>((start + 32) >> 6), right = static_cast<LONG>((pen + 32) >> 6);
    // Underline and strike-out bars are upright rectangles: turned text goes without them.
    std::vector<RECTL> extra;
    if (upright && logical.lfUnderline)
        extra.push_back(RECTL{left, baseline + font->underline_position, right,
                              baseline + font->underline_position + font->underline_size});
    if (upright && logical.lfStrikeOut)
        extra.push_back(RECTL{left, baseline + font->strikeout_position, right,
                              baseline + font->strikeout_position + font->underline_size});
    if (!extra.empty()) extra.push_back(RECTL{0, 0, 0, 0});

    ClipState clip;
    clip.obj.iDComplexity = DC_TRIVIAL;
    clip.obj.rclBounds = RECTL{0, 0, driver.surface->sizlBitmap.cx, driver.surface->sizlBitmap.cy};
    RECTL opaque{};
    if (rect != nullptr && (options & ETO_CLIPPED)) {
        clip.obj.iDComplexity = DC_RECT;
        clip.obj.rclBounds = RECTL{rect->left, rect->top, rect->right, rect->bottom};
    }
    const bool opaque_given = rect != nullptr && (options & ETO_OPAQUE);
    if (opaque_given) opaque = RECTL{rect->left, rect->top, rect->right, rect->bottom};
    BRUSHOBJ foreground{};
    foreground.iSolidColor = DeviceColor(color & 0xFFFFFF);  // as the shape calls hand colours over
    BRUSHOBJ background{};
    if (opaque_given) {
        const COLORREF back = GetBkColor(dc);
        background.iSolidColor = back == CLR_INVALID ? 0xFFFFFF : DeviceColor(back & 0xFFFFFF);
    }
    POINTL origin{0, 0};
    const BOOL drawn = text_out(driver.surface, str, font->font, &clip.obj, extra.empty() ? nullptr : extra.data(),
                                opaque_given ? &opaque : nullptr, &foreground, opaque_given ? &background : nullptr,
                                &origin, kCopyPenMix);
    DeleteStringObject(str, &room);
    return drawn ? TRUE : FALSE;
}

int PrinterTextExtent(HDC dc, LPCWSTR text, UINT count, SIZE* size) {
    PrinterDcDriver driver;
    if (!GetPrinterDcDriver(dc, 0, &driver)) return -1;
    LOGFONTW logical{};
    COLORREF color = 0;
    UINT align = 0;
    FontRealisation* font = SelectedRealisation(dc, driver, &logical, &color, &align);
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string string(text != nullptr ? reinterpret_cast<const char16_t*>(text) : u"", count);
    std::vector<LONG> advances;
    if (!font->Advances(font->Glyphs(string), &advances)) return FALSE;
    int64_t width = 0;
    for (LONG a : advances) width += a;
    *size = SIZE{static_cast<LONG>((width + 32) >> 6), font->ascent + font->descent};
    return TRUE;
}

void PushPrinterText(HDC dc) {
    std::lock_guard guard(Texts().lock);
    PrinterText& state = StateOf(dc);
    state.saved.push_back(PrinterText::Saved{state.font, state.color, state.align});
}

void RestorePrinterText(HDC dc, size_t depth) {
    std::lock_guard guard(Texts().lock);
    PrinterText& state = StateOf(dc);
    if (depth < 1 || depth > state.saved.size()) return;
    const PrinterText::Saved& back = state.saved[depth - 1];
    state.font = back.font;
    state.color = back.color;
    state.align = back.align;
    state.saved.resize(depth - 1);
}

// DrawTextW through the shared layout, measured with the selected font's realisation
// and drawn with the driver's text call; underlines are bars in the text colour.
int PrinterDrawText(HDC dc, std::u16string_view text, LPWSTR writable, RECT* rect, UINT format) {
    PrinterDcDriver driver;
    if (!GetPrinterDcDriver(dc, INDEX_DrvTextOut, &driver)) return -1;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LOGFONTW logical{};
    COLORREF color = 0;
    UINT align = 0;
    FontRealisation* font = SelectedRealisation(dc, driver, &logical, &color, &align);
    std::vector<LONG> probe;
    if (font == nullptr || !font->Advances(font->Glyphs(u"x"), &probe)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    TextFace face;
    face.height = static_cast<int>(font->ascent + font->descent);
    face.ascent = static_cast<int>(font->ascent);
    face.average_width = std::max(1, static_cast<int>((probe[0] + 32) >> 6));
    // Whole pixels from the running sum, so a run measures as it is drawn.
    face.advances = [font](std::u16string_view run, std::vector<int>* out) {
        std::vector<LONG> fine;
        out->clear();
        if (!font->Advances(font->Glyphs(run), &fine)) return;
        int64_t sum = 0;
        int previous = 0;
        for (LONG a : fine) {
            sum += a;
            const int at = static_cast<int>((sum + 32) >> 6);
            out->push_back(at - previous);
            previous = at;
        }
    };
    UINT previous = 0;
    (void)SetPrinterTextAlign(dc, TA_LEFT | TA_TOP, &previous);
    bool ok = true;
    HBRUSH bar = nullptr;
    const int height = DrawLaidOutText(text, writable, rect, format, face, [&](const TextLine& line, const RECT* clip) {
        for (const TextPiece& piece : line.pieces)
            ok = PrinterTextOut(dc, piece.x, line.top, clip != nullptr ? ETO_CLIPPED : 0, clip,
                                reinterpret_cast<LPCWSTR>(piece.text.c_str()), static_cast<UINT>(piece.text.size()),
                                nullptr) == TRUE && ok;
        for (RECT u : line.underlines) {
            if (bar == nullptr) bar = CreateSolidBrush(color);
            if (!ClipTo(&u, clip)) continue;
            (void)FillPrinterRect(dc, &u, bar);
        }
    });
    if (bar != nullptr) DeleteObject(bar);
    (void)SetPrinterTextAlign(dc, previous, &previous);
    return ok ? height : 0;
}

}  // namespace kelv::platform::gfx
