// The watermark preview, painted off-screen at every WM_PAINT from the page's settings.
// Sizes are floats; every float that becomes a pixel coordinate is range-checked first,
// so a strange font size or angle leaves the preview undrawn instead of drawing garbage.
#include "ui/watermark_preview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "framework/page_records.h"
#include "framework/picture.h"
#include "framework/picture_control.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"

namespace kelv::ui {
namespace {

// DrawWatermarkPage takes the portrait bitmap when the orientation is 1 and the landscape one for
// every other value.
constexpr int kPortraitPageBitmap = 530;
constexpr int kLandscapePageBitmap = 529;
// With 2 in its high byte a COLORREF is palette-relative: GDI matches it to the nearest entry of
// the palette selected into the DC. That is why PaintPreview selects the palette before any text
// or frame is drawn.
constexpr COLORREF kPaletteRelative = 0x02000000;

// The kinds of value a caller may ask for. The 16-bit and 32-bit kinds accept either signedness,
// because Read extends by the type that was stored, not by the type wanted.
enum class Want { k16, k32, kByte, kText, kOnOff };

// The switch has no default, so a kind added to Want without a case here fits no type and its
// reads fail.
bool TypeFits(Want want, WORD type) {
    switch (want) {
        case Want::k16: return type == settings::kTypeInt16 || type == settings::kTypeUInt16;
        case Want::k32:
            return type == settings::kTypeInt32 || type == settings::kTypeUInt32 ||
                   type == settings::kTypeLogFontField;
        case Want::kByte: return type == settings::kTypeByte;
        case Want::kText: return type == settings::kTypeString;
        case Want::kOnOff: return type == settings::kTypeOnOff;
    }
    return false;
}

// A setting read with the type the preview expects; numbers sign-extended by their type.
bool Read(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t setting, Want want,
          int64_t* value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // The null checks come first so that GetItemValue gets real pointers. On any failure *value
    // keeps what the caller put there.
    if (devmode == nullptr || printer_data == nullptr ||
        settings::GetItemValue(setting, devmode, printer_data, &type, &size, &slot) != settings::kItemDone ||
        !TypeFits(want, type))
        return false;
    // The low bits are cut out before widening, so a slot ending in 0xFFFF reads as -1 for a
    // signed 16-bit item and as 65535 for an unsigned one. The default covers signed 32-bit, log
    // font and on/off items.
    switch (type) {
        case settings::kTypeInt16: *value = static_cast<int16_t>(slot & 0xFFFF); break;
        case settings::kTypeUInt16: *value = static_cast<uint16_t>(slot & 0xFFFF); break;
        case settings::kTypeByte: *value = static_cast<uint8_t>(slot & 0xFF); break;
        case settings::kTypeUInt32: *value = static_cast<uint32_t>(slot & 0xFFFFFFFF); break;
        default: *value = static_cast<int32_t>(slot & 0xFFFFFFFF); break;
    }
    return true;
}

// A text setting read no further than its field: the stored text need not be ended.
bool ReadText(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t setting,
              std::u16string* out) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (devmode == nullptr || printer_data == nullptr ||
        settings::GetItemValue(setting, devmode, printer_data, &type, &size, &slot) != settings::kItemDone ||
        type != settings::kTypeString)
        return false;
    // For a string item the slot holds the address of the text, not the text itself.
    const auto* text = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
    out->clear();
    // A missing or zero-sized field is a successful read of empty text. DrawWatermark then shows
    // the bare page, where a false result would leave the preview undrawn.
    if (text == nullptr || size <= 0) return true;
    // The size is in bytes, so a 7-byte field gives 3 whole units and the odd byte is dropped. The
    // scan ends at the first zero or at the end of the field, whichever comes first.
    const size_t units = static_cast<size_t>(size) / sizeof(WCHAR);
    size_t length = 0;
    while (length < units && text[length] != 0) ++length;
    out->assign(text, length);
    return true;
}

bool ToInt(double value, int* out) {
    // Converting a float that does not fit an int is undefined in C++, so NaN, infinities and
    // large values are refused first. The upper bound is exclusive at INT_MAX + 1: 2147483647.5
    // still passes and truncates to INT_MAX.
    if (!std::isfinite(value) || value < static_cast<double>(INT_MIN) || value >= static_cast<double>(INT_MAX) + 1.0)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// Moves each channel halfway to white: 0 becomes 128, 100 becomes 178 and 255 stays 255, so no
// channel can overflow.
COLORREF Light(COLORREF c) {
    return RGB(128 + GetRValue(c) / 2, 128 + GetGValue(c) / 2, 128 + GetBValue(c) / 2);
}

// One slot serves all the preview controls of a sheet; WatermarkPreviewHandler fills it with the
// first procedure it replaces.
WNDPROC SavedProc(SheetState* state) {
    return state != nullptr ? reinterpret_cast<WNDPROC>(state->preview_procedures[0]) : nullptr;
}

LRESULT CallSaved(SheetState* state, HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    WNDPROC saved = SavedProc(state);
    return saved != nullptr ? CallWindowProcW(saved, control, message, wparam, lparam) : 0;
}

// Everything one paint makes, released in reverse order whatever step failed.
struct PaintObjects {
    // Borrowed from BeginPaint, so the destructor only puts its palette back and never deletes it.
    HDC paint_dc = nullptr;
    HDC memory = nullptr;
    HPALETTE palette = nullptr;
    HPALETTE old_paint_palette = nullptr;
    // Each old_ handle is what a selection returned. It stays null when that step was not reached,
    // and the destructor then skips the matching restore.
    HPALETTE old_memory_palette = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old_bitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;
    HRGN region = nullptr;

    ~PaintObjects() {
        // GDI objects must not be deleted while selected into a DC, so the old ones go back first,
        // then the memory DC goes, and the font, bitmap and palette are deleted last.
        if (memory != nullptr) {
            SelectClipRgn(memory, nullptr);
            if (old_font != nullptr) SelectObject(memory, old_font);
            if (old_bitmap != nullptr) SelectObject(memory, old_bitmap);
            if (old_memory_palette != nullptr) SelectPalette(memory, old_memory_palette, FALSE);
            DeleteDC(memory);
        }
        // The same palette is selected into the paint DC too, so it has to leave that DC before it
        // is deleted below. This needs a paint DC that is still valid, hence before EndPaint.
        if (old_paint_palette != nullptr) SelectPalette(paint_dc, old_paint_palette, FALSE);
        if (region != nullptr) DeleteObject(region);
        if (font != nullptr) DeleteObject(font);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (palette != nullptr) DeleteObject(palette);
    }
};

// The watermark drawn into the memory DC over the page; false for a failed step (nothing
// is shown then), true also when the page stays without text.
bool DrawWatermark(HWND parent, SheetState* state, settings::DriverDevmode* devmode,
                   settings::PrinterData* printer_data, PaintObjects& o, COLORREF text_colour,
                   const WatermarkPage& page) {
    // The name is only tested for being empty; what gets drawn is the text.
    std::u16string name, text;
    if (!ReadText(devmode, printer_data, 297, &name) || !ReadText(devmode, printer_data, 299, &text)) return false;
    int64_t resolution = 0;
    // The resolution is checked here as well as in PrepareWatermarkFont, which fails when it is
    // not positive. Without this test such a setting would drop the page along with the text.
    if (!Read(devmode, printer_data, 20, Want::k16, &resolution)) return false;
    // No name, no text or no resolution to scale by: the page alone.
    if (name.empty() || text.empty() || resolution <= 0) return true;
    int32_t font_kind = 0;
    BYTE charset = 0, pitch = 0;
    const LOGFONTW* source = ResolveFontSetting(parent, state, 305, &font_kind, &charset, &pitch);
    LOGFONTW font{};
    LOGPEN pen{};
    // Fills the pen together with the font. The pen width matters even before a frame is drawn,
    // since it enters the stamp size below.
    if (source == nullptr || !PrepareWatermarkFont(o.paint_dc, devmode, printer_data, text_colour, source, &font, &pen))
        return false;
    // The tile points computed below are the top left corner of the text, so the alignment must
    // match. The transparent background keeps the page visible between the letters.
    SetTextAlign(o.memory, TA_TOP | TA_LEFT);
    SetTextColor(o.memory, text_colour);
    SetBkMode(o.memory, TRANSPARENT);
    o.font = CreateFontIndirectW(&font);
    if (o.font == nullptr) return false;
    o.old_font = SelectObject(o.memory, o.font);
    int64_t italic = 0, position = 0, frame = 0, angle = 0, fixed_position = 0;
    if (!Read(devmode, printer_data, 308, Want::kByte, &italic) ||
        !Read(devmode, printer_data, 303, Want::k16, &position))
        return false;
    RECT extent{0, 0, 0, 0};
    // Only measures, with the font selected above; the stamp size and the text's place inside it
    // follow from this extent.
    DrawTextW(o.memory, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_NOCLIP);
    float width = static_cast<float>(extent.right - extent.left);
    const float height = static_cast<float>(extent.bottom - extent.top);
    if (italic != 0) width = ItalicTextWidth(width, height);
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!ToInt(page.x, &left) || !ToInt(page.y, &top) || !ToInt(page.x + page.width, &right) ||
        !ToInt(page.y + page.height, &bottom))
        return false;
    // Clips to the page so that tiles hanging over its edge are cut off. A portrait page gives 42
    // to 148 across and 7 to 158 down.
    o.region = CreateRectRgn(left, top, right, bottom);
    if (o.region == nullptr || SelectClipRgn(o.memory, o.region) == RGN_ERROR) return false;
    if (!Read(devmode, printer_data, 302, Want::k16, &frame) || !Read(devmode, printer_data, 311, Want::k32, &angle) ||
        !Read(devmode, printer_data, 1288, Want::kOnOff, &fixed_position))
        return false;
    // The on/off setting overrides the stored position with 0.
    if (fixed_position != 0) position = 0;
    WatermarkStamp stamp{};
    if (!ComputeWatermarkStamp(static_cast<uint16_t>(frame), width, height, pen.lopnWidth.x, &stamp)) return false;
    settings::StampPlacement placement{};
    // The angle is in tenths of a degree, as the font needs it, while the placement gets whole
    // degrees: 450 becomes 45, and 455 also becomes 45.
    const int tiles = settings::ComputeStampPlacement(page.width, page.height, stamp.width, stamp.height,
                                                      static_cast<int16_t>(angle / 10), static_cast<uint16_t>(frame),
                                                      static_cast<uint16_t>(position), &placement);
    // A negative count is a failure. Zero is not: the loop does not run and the page is shown
    // without text.
    if (tiles < 0) return false;
    for (int tile = 0; tile < std::min(tiles, kMaxPreviewTiles); ++tile) {
        float px = 0, py = 0;
        int x = 0, y = 0;
        // Tile points are relative to the page, so the page's corner is added before the range
        // check. text_x and text_y are the text's inset within the stamp.
        if (settings::GetStampTilePoint(&placement, stamp.text_x, stamp.text_y, tile, &px, &py) != 0 ||
            !ToInt(static_cast<double>(px + page.x), &x) || !ToInt(static_cast<double>(py + page.y), &y))
            return false;
        // One point is enough for turned text, because the font's escapement does the rotation
        // about it.
        TextOutW(o.memory, x, y, text.c_str(), static_cast<int>(text.size()));
        // GetWatermarkFrame returns FALSE for frame 0, so without this skip a watermark with no
        // frame would count as a failure.
        if (frame == 0) continue;
        WatermarkFramePoints points{};
        if (!GetWatermarkFrame(&placement, static_cast<uint16_t>(frame), stamp, pen.lopnWidth.x, tile, page,
                               &points) ||
            !DrawWatermarkFrame(o.memory, static_cast<uint16_t>(frame), &pen, points))
            return false;
    }
    return true;
}

// Everything is composed in a memory DC and copied to the screen in one step at the end. When any
// step fails the copy is skipped, and EndPaint still runs.
void PaintPreview(HWND control, HWND parent, SheetState* state, int id) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(control, &ps);
    if (dc == nullptr) return;
    {
        // The inner block ends this object's life before EndPaint, because its destructor still
        // uses the paint DC.
        PaintObjects o;
        o.paint_dc = dc;
        RECT client{};
        GetClientRect(control, &client);
        settings::DriverDevmode* devmode = nullptr;
        settings::PrinterData* printer_data = nullptr;
        COLORREF text_colour = 0;
        int64_t orientation = 0;
        WatermarkPage page{};
        o.memory = CreateCompatibleDC(dc);
        // The order matters: the palette is built from the settings that GetPageDevmodes delivers.
        bool ok = o.memory != nullptr && GetPageDevmodes(parent, &devmode, &printer_data) &&
                  CreateWatermarkPalette(devmode, printer_data, state, &text_colour, &o.palette);
        if (ok) {
            o.old_paint_palette = SelectPalette(dc, o.palette, FALSE);
            o.old_memory_palette = SelectPalette(o.memory, o.palette, FALSE);
            RealizePalette(o.memory);
            // Made from the paint DC, not the memory DC: a new memory DC holds a monochrome
            // bitmap, and one compatible with it would have no colours.
            o.bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
            ok = o.bitmap != nullptr && (o.old_bitmap = SelectObject(o.memory, o.bitmap)) != nullptr;
        }
        // The page goes first, both to lie beneath the text and because it fills in the page
        // rectangle that DrawWatermark clips to and scales in. The tab preview passes 0 to get its
        // saved background, the others 1 for the button face.
        ok = ok && Read(devmode, printer_data, 7, Want::k16, &orientation) &&
             DrawWatermarkPage(settings::GetResourceModule(), control, o.memory, &client,
                               static_cast<int16_t>(orientation), &page, id == kWatermarkTabPreview ? 0 : 1) &&
             DrawWatermark(parent, state, devmode, printer_data, o, text_colour, page);
        if (ok) BitBlt(dc, 0, 0, client.right, client.bottom, o.memory, 0, 0, SRCCOPY);
    }
    EndPaint(control, &ps);
}

}  // namespace

// Size first, then the corner inside the control. The corner lies 2 pixels in from where
// DrawWatermarkPage puts the bitmap: 42, 7 against 40, 5 in portrait.
WatermarkPage WatermarkPageOf(int16_t orientation) {
    if (orientation == 1) return {106.0f, 151.0f, 42.0f, 7.0f};
    return {151.0f, 106.0f, 7.0f, 42.0f};
}

// The weights 85, 86 and 85 add up to 256, so the shift divides exactly: white stays 255, and pure
// red becomes 255 * 85 / 256, cut to 84.
COLORREF WatermarkGrey(COLORREF c) {
    const unsigned grey = ((GetRValue(c) + GetBValue(c)) * 85u + GetGValue(c) * 86u) >> 8;
    return RGB(grey, grey, grey);
}

// Builds 16 colours, eight base ones and their eight light versions, and picks the text colour
// from them. On success the caller owns the palette and must delete it; *text_colour is written
// only then.
BOOL CreateWatermarkPalette(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                            SheetState* state, COLORREF* text_colour, HPALETTE* palette) {
    if (state == nullptr || text_colour == nullptr || palette == nullptr) return FALSE;
    *palette = nullptr;
    int64_t custom = 0, light = 0;
    if (!Read(devmode, printer_data, 301, Want::k32, &custom) || !Read(devmode, printer_data, 1287, Want::kOnOff, &light))
        return FALSE;
    const int16_t output = GetOutputColorClass(devmode, state->context);
    if (output == -1) return FALSE;
    COLORREF colours[16] = {};
    for (int i = 0; i < settings::kStampColorCount; ++i) {
        DWORD rgb = 0;
        if (!settings::GetStampColorRgb(0, &rgb, i)) return FALSE;
        colours[i] = rgb;
    }
    // The custom colour replaces slot 7, so this must follow the loop that fills the table. The
    // mask clears the high byte, which would otherwise change how GDI reads the colour.
    colours[7] = static_cast<COLORREF>(custom) & 0x00FFFFFF;
    // Runs after the custom colour is in place, so slot 15 becomes its light version.
    for (int i = 0; i < 8; ++i) colours[8 + i] = Light(colours[i]);
    // Output class 1 turns all 16 entries grey. It comes after the lightening, so the light
    // versions are converted too.
    if (output == 1)
        for (COLORREF& c : colours) c = WatermarkGrey(c);
    // LOGPALETTE declares room for a single entry, so this struct repeats its header with 16
    // entries and is passed through a cast.
    struct {
        WORD version;
        WORD count;
        PALETTEENTRY entries[16];
    } logical{0x300, 16, {}};
    // PC_NOCOLLAPSE asks for a system palette entry of its own for each colour instead of a match
    // with an existing one.
    for (int i = 0; i < 16; ++i)
        logical.entries[i] = {GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i]), PC_NOCOLLAPSE};
    *palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
    if (*palette == nullptr) return FALSE;
    *text_colour = kPaletteRelative | colours[light != 0 ? 15 : 7];
    return TRUE;
}

// Starts from a copy of the source font, so the face and the other fields not set below carry
// over. Size, width, angle, weight and slant then come from the settings.
BOOL PrepareWatermarkFont(HDC, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                          COLORREF text_colour, const LOGFONTW* source, LOGFONTW* font, LOGPEN* pen) {
    if (source == nullptr || font == nullptr || pen == nullptr) return FALSE;
    *font = *source;
    int64_t resolution = 0, points = 0, char_width = 0, angle = 0, weight = 0, italic = 0;
    if (!Read(devmode, printer_data, 20, Want::k16, &resolution) || !Read(devmode, printer_data, 306, Want::k32, &points) ||
        !Read(devmode, printer_data, 319, Want::k32, &char_width) || !Read(devmode, printer_data, 311, Want::k32, &angle) ||
        !Read(devmode, printer_data, 307, Want::k32, &weight) || !Read(devmode, printer_data, 308, Want::kByte, &italic))
        return FALSE;
    // The scale below divides by the resolution, so zero must not get through.
    if (resolution <= 0) return FALSE;
    const int r = static_cast<int>(resolution);
    // 106 pixels of the preview page stand for 202 mm at the printer's resolution.
    const float scale = 106.0f / (static_cast<float>(r) * 202.0f / 25.4f);
    // A stored stamp keeps its size as a character height (negative), the edit dialog as
    // points: either way the magnitude is the size, so both previews draw one scale.
    const int size = MulDiv(static_cast<int>(points < 0 ? -points : points), r, 72);
    // At 600 dpi the scale is about 0.0222. A size of 72 gives 600 printer pixels and a height of
    // 13 on the preview; the pen comes to 0.8, which truncates to 0 and is raised to 1 below. The
    // resolution nearly cancels out, so other printers give about the same picture.
    int height = 0, width = 0, pen_width = 0;
    if (!ToInt(static_cast<double>(static_cast<float>(size) * scale), &height) ||
        !ToInt(static_cast<double>(static_cast<float>(MulDiv(static_cast<int>(char_width), r, 72)) * scale), &width) ||
        !ToInt(static_cast<double>(size) * 0.06 * static_cast<double>(scale), &pen_width))
        return FALSE;
    // A negative lfHeight asks for a character height rather than a cell height. The minimum of 4
    // also keeps it from being 0, which would select a default size.
    font->lfHeight = -std::max(4, height);
    font->lfWidth = width;
    font->lfEscapement = static_cast<LONG>(angle);
    font->lfOrientation = static_cast<LONG>(angle);
    font->lfWeight = static_cast<LONG>(weight);
    font->lfItalic = static_cast<BYTE>(italic);
    pen->lopnStyle = PS_SOLID;
    pen->lopnColor = text_colour;
    // Only x counts as the width in a LOGPEN. It is at least 1, because the stamp and frame sizes
    // are computed from this same number.
    pen->lopnWidth = {pen_width < 2 ? 1 : pen_width, 0};
    return TRUE;
}

// Slanted letters reach past the measured extent by a share of their height: text 100 wide and 20
// high comes to about 105.4.
float ItalicTextWidth(float width, float height) {
    return width + static_cast<float>(static_cast<double>(height) * 0.2679492);
}

// Turns the text size into the size of the whole stamp, frame included, and the place of the text
// within it. Unknown frame values fail.
BOOL ComputeWatermarkStamp(uint16_t frame, float w, float h, int pen_width, WatermarkStamp* stamp) {
    if (stamp == nullptr) return FALSE;
    const auto c = static_cast<float>(pen_width);
    switch (frame) {
        case 0: *stamp = {w, h, 0.0f, 0.0f}; return TRUE;
        case 1:
            // Text of 100 by 20 with a pen of 1 makes a stamp of 121 by 25, with the text at 10.5,
            // 2.5.
            stamp->width = w * 1.2f + c;
            stamp->height = h * 1.2f + c;
            break;
        case 2: {
            // The circle has to pass around the corners of the text, so its diameter is the text's
            // diagonal plus a pen width on each side. Text of 30 by 40 with a pen of 1 gives a
            // square of 52, with the text at 11, 6.
            const float squares = w * w + h * h;
            stamp->width = stamp->height = static_cast<float>(std::sqrt(static_cast<double>(squares))) + 2.0f * c;
            break;
        }
        default: return FALSE;
    }
    stamp->text_x = (stamp->width - w) * 0.5f;
    stamp->text_y = (stamp->height - h) * 0.5f;
    return TRUE;
}

// Gives the outline of one tile in control coordinates: four corners for the rectangle, or two
// opposite corners of the bounding box, in the first two slots, for the circle.
BOOL GetWatermarkFrame(const settings::StampPlacement* placement, uint16_t frame, const WatermarkStamp& stamp,
                       int pen_width, int tile, const WatermarkPage& page, WatermarkFramePoints* out) {
    if (placement == nullptr || out == nullptr) return FALSE;
    const float c = static_cast<float>(pen_width);
    if (frame == 1) {
        // A pen draws centred on its path, so the path runs half a pen width inside the stamp and
        // the stroke stays within it. The corners go around in order, as Polygon needs them.
        const float xs[4] = {c / 2, stamp.width - c / 2, stamp.width - c / 2, c / 2};
        const float ys[4] = {c / 2, c / 2, stamp.height - c / 2, stamp.height - c / 2};
        for (int i = 0; i < 4; ++i) {
            if (settings::GetStampTilePoint(placement, xs[i], ys[i], tile, &out->x[i], &out->y[i]) != 0) return FALSE;
            out->x[i] += page.x;
            out->y[i] += page.y;
        }
        return TRUE;
    }
    if (frame == 2) {
        float cx = 0, cy = 0;
        // A circle looks the same at every angle, so only its centre goes through the placement.
        // The width serves for both coordinates because this stamp is square.
        if (settings::GetStampTilePoint(placement, stamp.width / 2, stamp.width / 2, tile, &cx, &cy) != 0)
            return FALSE;
        const float half_x = (stamp.width - c) / 2, half_y = (stamp.height - c) / 2;
        *out = {{cx - half_x + page.x, cx + half_x + page.x, 0, 0}, {cy - half_y + page.y, cy + half_y + page.y, 0, 0}};
        return TRUE;
    }
    return FALSE;
}

BOOL DrawWatermarkFrame(HDC dc, uint16_t frame, const LOGPEN* pen, const WatermarkFramePoints& points) {
    if (dc == nullptr || pen == nullptr || (frame != 1 && frame != 2)) return FALSE;
    POINT corners[4] = {};
    const int count = frame == 1 ? 4 : 2;
    // All points are converted before any GDI object is made, so this early return has nothing to
    // release.
    for (int i = 0; i < count; ++i)
        if (!ToInt(points.x[i], &corners[i].x) || !ToInt(points.y[i], &corners[i].y)) return FALSE;
    // The frame is drawn after the text, so its inside must stay unfilled or it would cover the
    // letters.
    const LOGBRUSH hollow{BS_HOLLOW, RGB(255, 255, 255), 4};
    HPEN frame_pen = CreatePenIndirect(pen);
    HBRUSH brush = CreateBrushIndirect(&hollow);
    BOOL drawn = FALSE;
    if (frame_pen != nullptr && brush != nullptr) {
        HGDIOBJ old_pen = SelectObject(dc, frame_pen);
        HGDIOBJ old_brush = SelectObject(dc, brush);
        // Polygon closes the shape itself, from the last corner to the first.
        drawn = frame == 1 ? Polygon(dc, corners, 4)
                           : Ellipse(dc, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
        // The old objects go back first, because the pen and brush are deleted next and must not
        // be selected then.
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
    }
    if (brush != nullptr) DeleteObject(brush);
    if (frame_pen != nullptr) DeleteObject(frame_pen);
    return drawn;
}

BOOL DrawWatermarkPage(HMODULE module, HWND control, HDC dc, const RECT* rect, int16_t orientation,
                       WatermarkPage* page, int background) {
    if (module == nullptr || dc == nullptr || rect == nullptr || page == nullptr) return FALSE;
    *page = WatermarkPageOf(orientation);
    // GPTR clears the memory, so the second entry stays all zero. From here on each path goes
    // through FreeBitmapList, also when the bitmap fails to load.
    auto* list = static_cast<BitmapListEntry*>(GlobalAlloc(GPTR, 2 * sizeof(BitmapListEntry)));
    if (list == nullptr) return FALSE;
    list[0].x = orientation == 1 ? 40 : 5;
    list[0].y = orientation == 1 ? 5 : 40;
    // The page is drawn without a palette: one made for a 256-colour page goes again.
    HPALETTE palette = nullptr;
    const PictureResult loaded = LoadResourceBitmap(
        module, control, orientation == 1 ? kPortraitPageBitmap : kLandscapePageBitmap, &palette, &list[0].bitmap);
    if (palette != nullptr) DeleteObject(palette);
    // The control's saved pixels behind the page (the button face when it keeps none), or
    // the button face.
    const COLORREF code = background == 0 ? kBackgroundSaved : GetSysColor(COLOR_BTNFACE);
    // Nothing is drawn when loading failed, but the result is kept in a flag so that the list is
    // still freed before returning.
    const bool drawn = loaded == kPictureOk &&
                       DrawBitmapList(module, control, dc, rect, list, nullptr, TRUE, TRUE, code) == kPictureOk;
    (void)FreeBitmapList(list);
    return drawn ? TRUE : FALSE;
}

LRESULT CALLBACK WatermarkPreviewProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    const int id = GetDlgCtrlID(control);
    HWND parent = GetParent(control);
    SheetState* state = GetSheetState(parent);
    if (id == 0 || parent == nullptr || state == nullptr) return 0;
    switch (message) {
        case WM_ERASEBKGND:
            // Only the tab preview keeps the pixels behind it. The old capture is dropped before a
            // new one is taken, and the paint that follows uses it as the page's background.
            // Returning 1 tells Windows that the erasing is done.
            if (id != kWatermarkTabPreview) return CallSaved(state, control, message, wparam, lparam);
            (void)RemovePictureCacheNode(state, control);
            return CapturePictureBackground(control, 0, 0) == kPictureOk ? 1 : 0;
        case WM_PAINT:
            // The static has no text of its own to add: its procedure is not asked to
            // paint over the preview.
            PaintPreview(control, parent, state, id);
            return 0;
        case WM_NCDESTROY: {
            // The control goes back to its own procedure before it is gone.
            WNDPROC saved = SavedProc(state);
            // The saved procedure is read beforehand and still gets this message through
            // CallSaved, so it can do its own cleanup.
            if (saved != nullptr) SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
            return CallSaved(state, control, message, wparam, lparam);
        }
        default: return CallSaved(state, control, message, wparam, lparam);
    }
}

// Installs WatermarkPreviewProc on the previews when the dialog starts and refreshes them later.
// It returns 0 on every path, whatever it did.
int32_t WatermarkPreviewHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void*) {
    HWND dialog = GetMessageWindow(record);
    SheetState* state = GetSheetState(dialog);
    if (dialog == nullptr || state == nullptr || descriptor == nullptr || settings::GetResourceModule() == nullptr)
        return 0;
    const int previews[] = {kWatermarkTabPreview, kWatermarkEditPreview, kWatermarkExtraPreview};
    if (message == WM_INITDIALOG) {
        for (int id : previews) {
            HWND control = GetDlgItem(dialog, id);
            // A dialog need not hold all three previews; the ones it lacks are passed over.
            if (control == nullptr) continue;
            const LONG_PTR replaced =
                SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatermarkPreviewProc));
            // Only the first replaced procedure is kept. The preview's own procedure is never
            // stored here, since CallSaved would then call back into it without end.
            if (state->preview_procedures[0] == nullptr && replaced != reinterpret_cast<LONG_PTR>(&WatermarkPreviewProc))
                state->preview_procedures[0] = reinterpret_cast<void*>(replaced);
            state->preview_procedures[1] = reinterpret_cast<void*>(&WatermarkPreviewProc);
        }
    } else if (IsActivationOrRefresh(message, lparam) || message == WM_PAINT) {
        for (int id : previews) {
            // When the dialog itself is painted, only the extra preview is refreshed; activation
            // and refresh messages reach all of them.
            if (message == WM_PAINT && id != kWatermarkExtraPreview) continue;
            if (GetDlgItem(dialog, id) != nullptr) (void)RefreshPicture(dialog, id);
        }
    }
    return 0;
}

}  // namespace kelv::ui
