// The spooler's standard forms, in paper-code order.
#pragma once

#include "win/wintypes.h"

namespace kelv::platform::store {

struct StandardForm {
    int paper;  // DMPAPER code
    const char16_t* name;
    LONG width;   // 0.001 mm
    LONG height;  // 0.001 mm
};

inline constexpr int kStandardFormCount = DMPAPER_JAPANESE_POSTCARD;
extern const StandardForm kStandardForms[kStandardFormCount];

}  // namespace kelv::platform::store
