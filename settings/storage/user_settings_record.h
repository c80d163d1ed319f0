// Helpers of the `UserSettingInfo` record format shared by the per-user store and the
// settings-access library: string fields read and written within their widths.
#pragma once

#include <cstddef>
#include <string>

#include "win/wintypes.h"

namespace kelv::settings::detail {

// The text of a string field, read within its width: at most bytes/2 - 1 units, so
// that it always fits the field again with its terminator.
std::u16string FieldText(const BYTE* field, size_t bytes);
// Zero-fills the field and writes at most `max_units` units of the text, terminated.
void PutFieldText(BYTE* field, size_t bytes, const char16_t* text, size_t max_units);

}  // namespace kelv::settings::detail
