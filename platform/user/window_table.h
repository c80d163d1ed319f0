// The headless windows of the user-interface stand-in: a table of live windows and
// their window longs, shared by the area's files.
#pragma once

#include "win/wintypes.h"

namespace kelv::platform {

bool IsKnownWindow(HWND window);

}  // namespace kelv::platform
