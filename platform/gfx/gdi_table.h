// The GDI object table of the stand-in, shared by the files of the area: memory DCs
// with their drawing state, bitmaps with real pixels, brushes, pens, fonts, regions,
// palettes and icons. Every handle is checked against the table under its lock, so a
// stale or foreign handle fails cleanly instead of being dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win/gdi.h"

namespace kelv::platform::gfx {

enum class Kind { kDc, kBitmap, kPalette, kIcon, kBrush, kPen, kFont, kRegion };

struct Bitmap {
    LONG width = 0;
    LONG height = 0;
    WORD bits_per_pixel = 1;  // 1 or 32
    // A device bitmap of a display of 8, 16 or 24 bits per pixel: kept in 32 bits with
    // each colour as that depth holds it, and answering for that depth (0: none).
    WORD device_bits = 0;
    WORD shown_bits() const { return device_bits != 0 ? device_bits : bits_per_pixel; }
    std::vector<BYTE> rows;   // top-down, padded to 16 bits
    LONG stride() const { return ((width * bits_per_pixel + 15) / 16) * 2; }
    // 0x00RRGGBB; a monochrome 0 is black, 1 white.
    uint32_t Get(LONG x, LONG y) const;
    // A colour into a monochrome bitmap becomes white at or above half brightness.
    void Set(LONG x, LONG y, uint32_t rgb);
};

Bitmap MakeBitmap(LONG width, LONG height, WORD bits_per_pixel);

// A region: disjoint rectangles in device units.
using Rects = std::vector<RECT>;

// What SaveDC keeps: everything a drawing call reads from the DC.
struct DcState {
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
    int bk_mode = 2;  // OPAQUE
    UINT text_align = 0;
    int rop2 = 13;  // R2_COPYPEN
    int poly_fill_mode = 1;  // ALTERNATE
    int stretch_mode = 1;    // BLACKONWHITE
    int map_mode = 1;        // MM_TEXT
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
    HPALETTE palette = nullptr;  // null: the default palette
    bool palette_background = false;
    POINT position{0, 0};
    POINT window_org{0, 0};
    POINT viewport_org{0, 0};
    POINT brush_org{0, 0};
    int graphics_mode = 1;               // GM_COMPATIBLE
    XFORM world{1, 0, 0, 1, 0, 0};       // set only in GM_ADVANCED
    bool has_clip = false;
    Rects clip;  // device units; only read when has_clip
};

struct Object {
    Kind kind = Kind::kDc;
    bool stock = false;  // stock objects outlive DeleteObject
    // kDc
    HGDIOBJ stock_bitmap = nullptr;
    DcState dc;
    std::vector<DcState> saved;
    // kBitmap (and the two images of an icon; a pattern brush's pattern)
    Bitmap bitmap;
    Bitmap mask;
    int selected_in = 0;  // number of DCs holding the bitmap
    // kPalette
    std::vector<PALETTEENTRY> entries;
    // kBrush
    UINT brush_style = 0;  // BS_SOLID
    ULONG_PTR hatch = 0;
    COLORREF color = 0;
    // kPen
    LOGPEN pen{};
    std::vector<DWORD> user_style;  // PS_USERSTYLE: dash, gap, ... lengths
    // kFont
    LOGFONTW font{};
    // kRegion
    Rects rects;
};

struct Table {
    std::recursive_mutex lock;
    std::unordered_map<void*, std::unique_ptr<Object>> objects;
};

Table& Objects();
std::unique_ptr<Object> New(Kind kind);
Object* Find(void* handle, Kind kind);
// Handles are small numbers, as on Windows, so they survive a round trip through a
// signed 32-bit value; they are never reused within a process.
void* Add(std::unique_ptr<Object> object);
// The stock object of GetStockObject (made on first use); call with the lock held.
HGDIOBJ Stock(int index);

// The display's DPI (the test switch of the windowing stand-in: 96, 120 or 144).
int DisplayDpi();
void SetDisplayDpi(int dpi);
// The display's colour depth (8, 16, 24 or 32 bits per pixel; 32 unless switched).
int DisplayBits();
void SetDisplayBits(int bits);
// A bitmap of the display's depth, as the screen DC and CreateDIBitmap make them.
HBITMAP CreateDisplayBitmap(int width, int height);

// Region arithmetic over rectangle lists (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF).
Rects CombineRects(const Rects& a, const Rects& b, int mode);
bool RectsContain(const Rects& rects, LONG x, LONG y);

// A COLORREF resolved against the DC's palette (PALETTEINDEX, PALETTERGB) to 0x00BBGGRR.
COLORREF ResolveColor(const Object& dc, COLORREF color);

// Colour of a system-colour brush of the windowing stand-in ((HBRUSH)(COLOR_x + 1),
// GetSysColorBrush); the windowing area answers it.
bool SystemBrushColor(HBRUSH brush, COLORREF* color);

// The windowing area's view of palettes: `foreground` tells whether a DC belongs to
// the active window or the screen (1), another window (0) or no window (-1, a memory
// DC); `changed` runs after a realisation changed the system palette (the windowing
// area tells the top-level windows). Null hooks: every DC realises in the foreground.
using DcWindowHook = int (*)(HDC dc);
using PaletteChangedHook = void (*)(HDC dc);
void SetPaletteHooks(DcWindowHook foreground, PaletteChangedHook changed);
int DcForeground(HDC dc);
void NotifyPaletteChanged(HDC dc);

// FillRect on a memory DC (false for a handle or brush it cannot use).
bool FillRectOnDc(HDC dc, const RECT& rect, HBRUSH brush);
// A polygon in device units filled with one colour, within the clip.
void FillPolygonColor(HDC dc, const std::vector<POINT>& device_points, COLORREF color);

}  // namespace kelv::platform::gfx
