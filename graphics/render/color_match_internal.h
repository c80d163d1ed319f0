// The profile part of the colour-matching set-up, apart from the DEVMODE that names the
// profiles, so that paths longer than the DEVMODE holds can be tried as well.
#pragma once

#include <string>

#include "graphics/color_match.h"

namespace kelv::graphics {

// The profiles a job's settings name.
struct ColorProfilePaths {
    std::u16string text_path;
    std::u16string image_path;  // the text/graphics path when images use that profile
    bool image_uses_text_profile = false;
};

// Loads the profiles the set-up flags ask for into `state` (a path is converted to the
// ANSI code page whole, at most 258 bytes, or the profile fails), binds the outside
// library when asked and, when a profile failed, asks the user. 0 (printing goes on
// without the failed profile), or -3 / -4 when the user chose Cancel for the
// text/graphics or image profile; the caller then frees the state.
[[nodiscard]] int SetUpColorProfiles(ColorMatchState* state, WORD flags, const ColorProfilePaths& paths,
                                     HINSTANCE resource_module, const WCHAR* driver_folder,
                                     const ColorLibraryFiles* files);

}  // namespace kelv::graphics
