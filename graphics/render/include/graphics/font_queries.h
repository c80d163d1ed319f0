// The engine's glyph and extent questions about a reported device font.
#pragma once

#include "win/winddi.h"

namespace kelv::graphics {

struct Pdev;

// The face's IFIMETRICS; null, ERROR_INVALID_PARAMETER, for a face outside the reported ones.
IFIMETRICS* QueryDeviceFont(Pdev* pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
// QFT_KERNPAIRS: the face's kerning pairs; QFT_GLYPHSET: the Shift-JIS glyph set for a
// Shift-JIS face, else the shared one; null for none, a bad face or another mode.
PVOID QueryDeviceFontTree(Pdev* pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
// Modes 0 and 1; TRUE at once for a count of 0.
BOOL QueryDeviceAdvanceWidths(Pdev* pdev, FONTOBJ* font, ULONG mode, const HGLYPH* glyphs, USHORT* widths,
                              ULONG count);
// QFD_GLYPHANDBITMAP: 0; QFD_MAXEXTENTS: the size of FD_DEVICEMETRICS; -1 on failure.
LONG QueryDeviceFontData(Pdev* pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer,
                         ULONG size);

}  // namespace kelv::graphics
