// The free fonts the stand-in's dialogs and drawing use, installed into the root.
#pragma once

#include <string>

#include "win/wintypes.h"

namespace kelv::platform {

// Copies the Liberation faces (Sans, Serif, Mono; regular, bold, italic, bold italic)
// of the host's font package into the root's C:\Windows\Fonts, leaving files already
// there. True when at least the sans-serif regular face is in place afterwards.
KELV_API bool InstallFreeFonts();

// Whether a face of the family is installed, in the root's C:\Windows\Fonts or on the
// system, or one that the system's font configuration gives for that name (Liberation
// Serif for Times), for the printer DC's font mapper to take by the name.
KELV_API bool FontFamilyInstalled(const std::u16string& family);

}  // namespace kelv::platform
