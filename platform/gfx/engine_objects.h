// The engine's objects as the stand-in keeps them: each public record is the first
// member of its own, so a record the driver hands back finds its state again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine_objects.h"
#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform::gfx {

// Bounds of every point of a path, in 28.4.
RECTFX PathBounds(const std::vector<PathRecord>& records);

// The driver side of a printer DC as the drawing calls meet it (printer_dc.cpp): its
// surface and device, the capability records, whether a page is open, and the driver
// function at `index` (null when the driver does not hook it).
struct PrinterDcDriver {
    SURFOBJ* surface = nullptr;
    DHPDEV pdev = nullptr;
    DEVINFO dev_info{};
    GDIINFO gdi_info{};
    PFN function = nullptr;
    HDEV device = nullptr;
    bool page_open = false;
};
// False for a DC that is no printer DC or an index past the table. With no `out` it only
// answers whether `dc` is a printer DC.
bool GetPrinterDcDriver(HDC dc, ULONG index = 0, PrinterDcDriver* out = nullptr);
// A COLORREF in the printer's palette order: blue, green, red in memory, as the driver's
// surfaces keep their pixels.
ULONG DeviceColor(COLORREF color);

// Printer DCs and brushes as the other GDI calls meet them.
bool DeletePrinterDc(HDC dc);
bool GetSolidBrushColor(HBRUSH brush, COLORREF* color);
int FillPrinterRect(HDC dc, const RECT* rect, HBRUSH brush);

// Shapes, paths and clips on printer DCs (printer_draw.cpp). The drawing state of a
// printer DC, null for any other DC; call with the object table's lock held.
struct DcState;
DcState* PrinterDcDrawState(HDC dc);
void ForgetPrinterDraw(HDC dc);
// The DC's selected brush as the driver meets it (realised on first use), and its origin;
// `present` false for a null brush. False for a DC that is no printer DC.
bool PrinterDcBrush(HDC dc, BrushState* out, bool* present, POINTL* origin);
// The DC's clip (its clip path, else its region, else the whole surface) as the driver
// meets it; false for a DC that is no printer DC.
bool PrinterDcClip(HDC dc, SURFOBJ* surface, ClipState* clip);
BOOL PrinterMoveTo(HDC dc, int x, int y, POINT* previous);
BOOL PrinterLineTo(HDC dc, int x, int y);
BOOL PrinterPolyline(HDC dc, const POINT* points, int count);
BOOL PrinterPolygon(HDC dc, const POINT* points, int count);
BOOL PrinterPolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
BOOL PrinterRectangle(HDC dc, int left, int top, int right, int bottom);
BOOL PrinterEllipse(HDC dc, int left, int top, int right, int bottom);
int PrinterSelectClipRgn(HDC dc, HRGN region);
int PrinterIntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// Text on printer DCs (printer_text.cpp): the font selected into one, its text colour
// and alignment, and ExtTextOutW; false or -1 for a DC that is no printer DC.
bool SelectPrinterFont(HDC dc, HGDIOBJ font, HGDIOBJ* previous);
bool SetPrinterTextColor(HDC dc, COLORREF color, COLORREF* previous);
bool SetPrinterTextAlign(HDC dc, UINT align, UINT* previous);
int PrinterTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
// GetTextExtentPoint32W on a printer DC: measured in the face the text prints in.
int PrinterTextExtent(HDC dc, LPCWSTR text, UINT count, SIZE* size);
void ForgetPrinterText(HDC dc);
// Block transfers onto a printer DC, sent to the driver's transfer calls (printer_blt.cpp):
// TRUE or FALSE, or -1 for a DC that is no printer DC.
int PrinterTransfer(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                    DWORD rop);

// SaveDC and RestoreDC on printer DCs (printer_draw.cpp): the drawing state and the text
// state (printer_text.cpp) are kept and put back together; -1 for a DC that is no
// printer DC, else the level saved (SaveDC) or TRUE/FALSE (RestoreDC).
int SavePrinterDc(HDC dc);
int RestorePrinterDc(HDC dc, int saved);
void PushPrinterText(HDC dc);
void RestorePrinterText(HDC dc, size_t depth);
// The advance of each character of `text` in the font selected into a memory DC
// (text.cpp); false for a handle that is no DC.
bool TextAdvances(HDC dc, std::u16string_view text, std::vector<int>* out);
// DrawTextW on printer DCs (printer_text.cpp): measured with the selected font as the font
// mapper realises it and drawn with the driver's text call; -1 for a DC that is no
// printer DC, else the text's height (0 on failure). `writable` takes DT_MODIFYSTRING.
int PrinterDrawText(HDC dc, std::u16string_view text, LPWSTR writable, RECT* rect, UINT format);

// The SURFOBJ of a device surface, or null for a handle the engine does not know.
SURFOBJ* FindSurface(HSURF surface);

}  // namespace kelv::platform::gfx
