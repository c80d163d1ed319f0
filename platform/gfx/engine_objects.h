// The engine's objects as the stand-in keeps them: each public record is the first
// member of its own, so a record the driver hands back finds its state again.
#pragma once

#include <vector>

#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform::gfx {

struct ClipState {
    CLIPOBJ obj{};
    std::vector<RECTL> rects;  // the visible rectangles; empty for a trivial clip
    size_t next = 0;
};

struct PathState {
    PATHOBJ obj{};
    std::vector<std::vector<POINTFIX>> figures;  // closed polygons
    size_t next = 0;
};

// A surface of the engine: the SURFOBJ the driver sees and the device it belongs to.
struct SurfaceState {
    SURFOBJ obj{};
    FLONG hooks = 0;
};

// Printer DCs and brushes as the other GDI calls meet them.
bool DeletePrinterDc(HDC dc);
bool GetSolidBrushColor(HBRUSH brush, COLORREF* color);
int FillPrinterRect(HDC dc, const RECT* rect, HBRUSH brush);

// What the text calls need of a printer DC: its surface and device, the capability
// records and the driver function at an index (null when the driver has none).
struct PrinterDcDriver {
    SURFOBJ* surface = nullptr;
    DHPDEV pdev = nullptr;
    DEVINFO dev_info{};
    GDIINFO gdi_info{};
    PFN function = nullptr;
    HDEV device = nullptr;
};
bool GetPrinterDcDriver(HDC dc, ULONG index, PrinterDcDriver* out);
// Text on printer DCs (printer_text.cpp): the font selected into one, its text colour
// and alignment, and ExtTextOutW; false or -1 for a DC that is no printer DC.
bool SelectPrinterFont(HDC dc, HGDIOBJ font, HGDIOBJ* previous);
bool SetPrinterTextColor(HDC dc, COLORREF color, COLORREF* previous);
bool SetPrinterTextAlign(HDC dc, UINT align, UINT* previous);
int PrinterTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
void ForgetPrinterText(HDC dc);

// The SURFOBJ of a device surface, or null for a handle the engine does not know.
SURFOBJ* FindSurface(HSURF surface);

}  // namespace kelv::platform::gfx
