// Test-only switch of the display the stand-in's GDI answers for, beside the screen
// DPI of testhooks.h: its colour depth. Process-wide, as every test switch.
#pragma once

#include "win/wintypes.h"

namespace kelv::testhooks {

// The display's colour depth: 8, 16, 24 or 32 bits per pixel (32 by default).
KELV_API void SetScreenDepth(int bits);

}  // namespace kelv::testhooks
