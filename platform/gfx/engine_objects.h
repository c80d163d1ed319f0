// The engine's objects as the stand-in keeps them: each public record is the first
// member of its own, so a record the driver hands back finds its state again.
#pragma once

#include <vector>

#include "platform/engine_objects.h"
#include "win/gdi.h"
#include "win/winddi.h"

namespace kelv::platform::gfx {

// Bounds of every point of a path, in 28.4.
RECTFX PathBounds(const std::vector<PathRecord>& records);

// Printer DCs and brushes as the other GDI calls meet them.
bool DeletePrinterDc(HDC dc);
bool GetSolidBrushColor(HBRUSH brush, COLORREF* color);
int FillPrinterRect(HDC dc, const RECT* rect, HBRUSH brush);

// The SURFOBJ of a device surface, or null for a handle the engine does not know.
SURFOBJ* FindSurface(HSURF surface);

}  // namespace kelv::platform::gfx
