// Text on printer DCs: the selected HFONT goes through the font mapper once per logical
// font and DC (the realisation keeps its number, so the driver can reuse downloaded
// glyphs), and TextOutW/ExtTextOutW hand the string, the font and the text colour to the
// driver's DrvTextOut, with the opaque rectangle and underline and strike-out bars.
// DrawTextW measures and places its line with the same realisation.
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
#include "win/kernel.h"
#include "win/user.h"

namespace kelv::platform::gfx {
namespace {

constexpr ULONG kCopyPenMix = 0x0D0D;

struct PrinterText {
    HGDIOBJ font = nullptr;
    COLORREF color = 0;
    UINT align = TA_TOP | TA_LEFT;
    std::map<std::string, std::unique_ptr<FontRealisation>> realisations;  // by LOGFONTW bytes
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

// The realisation of the DC's selected font (the driver's default font when none is),
// made once per logical font and DC, with the DC's text colour and alignment.
FontRealisation* SelectedRealisation(HDC dc, const PrinterDcDriver& driver, LOGFONTW* logical, COLORREF* color,
                                     UINT* align) {
    PrinterDcDriver query_font, query_widths, query_tree;
    (void)GetPrinterDcDriver(dc, INDEX_DrvQueryFont, &query_font);
    (void)GetPrinterDcDriver(dc, INDEX_DrvQueryAdvanceWidths, &query_widths);
    (void)GetPrinterDcDriver(dc, INDEX_DrvQueryFontTree, &query_tree);
    std::lock_guard guard(Texts().lock);
    PrinterText& state = StateOf(dc);
    *color = state.color;
    *align = state.align;
    if (state.font == nullptr || GetObjectW(state.font, sizeof *logical, logical) != sizeof *logical)
        *logical = driver.dev_info.lfDefaultFont;
    const std::string key(reinterpret_cast<const char*>(logical), sizeof *logical);
    auto& slot = state.realisations[key];
    if (slot == nullptr)
        slot = RealiseFont(*logical, static_cast<LONG>(driver.gdi_info.ulLogPixelsY), driver.pdev,
                           driver.dev_info.cFonts,
                           DeviceFontQueries{query_font.function, query_widths.function, query_tree.function});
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
    FontRealisation* font = SelectedRealisation(dc, driver, &logical, &color, &align);
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string string(text != nullptr ? reinterpret_cast<const char16_t*>(text) : u"", count);
    const std::vector<HGLYPH> glyphs = font->Glyphs(string);
    std::vector<LONG> advances;
    if (dx != nullptr) {
        for (UINT i = 0; i < count; ++i) advances.push_back(static_cast<LONG>(dx[i]) * 64);
    } else if (!font->Advances(glyphs, &advances)) {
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

    StringObjectSpec spec;
    spec.text = string;
    spec.flAccel = SO_HORIZONTAL;
    int64_t pen = start;
    for (UINT i = 0; i < count; ++i) {
        spec.positions.push_back(GLYPHPOS{glyphs[i], nullptr, POINTL{static_cast<LONG>((pen + 32) >> 6), baseline}});
        pen += advances[i];
    }
    STROBJ* str = CreateStringObject(spec);
    if (str == nullptr) return FALSE;

    const LONG left = static_cast<LONG>((start + 32) >> 6), right = static_cast<LONG>((pen + 32) >> 6);
    std::vector<RECTL> extra;
    if (logical.lfUnderline)
        extra.push_back(RECTL{left, baseline + font->underline_position, right,
                              baseline + font->underline_position + font->underline_size});
    if (logical.lfStrikeOut)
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
    background.iSolidColor = GetBkColor(dc) == CLR_INVALID ? 0xFFFFFF : DeviceColor(GetBkColor(dc) & 0xFFFFFF);
    POINTL origin{0, 0};
    const BOOL drawn = text_out(driver.surface, str, font->font, &clip.obj, extra.empty() ? nullptr : extra.data(),
                                opaque_given ? &opaque : nullptr, &foreground, opaque_given ? &background : nullptr,
                                &origin, kCopyPenMix);
    DeleteStringObject(str);
    return drawn ? TRUE : FALSE;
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

std::u16string DrawTextShown(std::u16string_view text, UINT format) {
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < text.size() && text[i + 1] == u'&') shown += u'&', ++i;
            continue;
        }
        shown += text[i] == u'\t' ? u' ' : text[i];
    }
    return shown;
}

// DrawTextW on a line of the shown text; the box is the text's advance by the font's
// ascent plus descent.
int PrinterDrawText(HDC dc, std::u16string_view text, RECT* rect, UINT format) {
    PrinterDcDriver driver;
    if (!GetPrinterDcDriver(dc, INDEX_DrvTextOut, &driver)) return -1;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string shown = DrawTextShown(text, format);
    LOGFONTW logical{};
    COLORREF color = 0;
    UINT align = 0;
    FontRealisation* font = SelectedRealisation(dc, driver, &logical, &color, &align);
    std::vector<LONG> advances;
    if (font == nullptr || !font->Advances(font->Glyphs(shown), &advances)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int64_t sum = 0;
    for (LONG a : advances) sum += a;
    const LONG width = static_cast<LONG>((sum + 32) >> 6);
    const LONG height = font->ascent + font->descent;
    if (format & DT_CALCRECT) {
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return static_cast<int>(height);
    }
    LONG x = rect->left;
    if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - width) / 2;
    if (format & DT_RIGHT) x = rect->right - width;
    LONG top = rect->top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) top = rect->top + (rect->bottom - rect->top - height) / 2;
    if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) top = rect->bottom - height;
    UINT previous = 0;
    (void)SetPrinterTextAlign(dc, TA_LEFT | TA_TOP, &previous);
    const int drawn = PrinterTextOut(dc, static_cast<int>(x), static_cast<int>(top), (format & DT_NOCLIP) ? 0 : ETO_CLIPPED,
                                     rect, reinterpret_cast<LPCWSTR>(shown.c_str()), static_cast<UINT>(shown.size()),
                                     nullptr);
    (void)SetPrinterTextAlign(dc, previous, &previous);
    return drawn == TRUE ? static_cast<int>(height) : 0;
}

}  // namespace kelv::platform::gfx
