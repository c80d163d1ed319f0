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

// The driver side of a printer DC: its surface and the driver's function at `index`
// (null when the driver does not hook it); false for a DC that is no printer DC.
bool GetPrinterDriverCall(HDC dc, ULONG index, SURFOBJ** surface, PFN* function);
// Block transfers onto a printer DC, sent to the driver's transfer calls (printer_blt.cpp):
// TRUE or FALSE, or -1 for a DC that is no printer DC.
int PrinterTransfer(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                    DWORD rop);

// The SURFOBJ of a device surface, or null for a handle the engine does not know.
SURFOBJ* FindSurface(HSURF surface);

}  // namespace kelv::platform::gfx
