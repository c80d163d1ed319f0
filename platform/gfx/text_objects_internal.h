// The glyph outline path of a font object: enumerated by PATHOBJ_bEnum like the paths
// of the drawing calls, told apart by a flag of its own.
#pragma once

#include "win/winddi.h"

namespace kelv::platform::gfx {

inline constexpr FLONG kGlyphPathFlag = 0x40000000;

inline bool IsGlyphPath(const PATHOBJ* path) { return path != nullptr && (path->fl & kGlyphPathFlag) != 0; }
void GlyphPathEnumStart(PATHOBJ* path);
BOOL GlyphPathEnum(PATHOBJ* path, PATHDATA* data);

}  // namespace kelv::platform::gfx
