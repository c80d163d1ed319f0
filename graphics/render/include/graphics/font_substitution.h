// Which device font stands in for a TrueType font: the printer's substitution table
// first, then (when the job allows it) a score of every device font by character set,
// alias groups of well-known face names, family, pitch, italic and weight.
#pragma once

#include <cstdint>
#include <string>

#include "device/jobs/drawing_services.h"
#include "win/winddi.h"

namespace kelv::graphics {

struct Pdev;

inline constexpr uint16_t kNoDeviceFont = 0xFFFF;

// Module lock slot guarding the choice of the alias table.
inline constexpr int kLockFontAlias = 3;

int SelectedFontAliasTable();
int GetFontAliasGroupCount();
// False past the table's end or the group's end.
bool GetFontAliasName(int group, int position, std::u16string* name);

// 1 answered (`id` a device font id, kNoDeviceFont for none), 0 failed. With `plain`
// the id is the device font record's own; otherwise the style bits are added.
int FindDeviceFontFor(Pdev* pdev, FONTOBJ* font, uint16_t* id, bool plain);
// The same with the settings 17 and 292 (their effective values) already read.
int FindDeviceFontFor(Pdev* pdev, FONTOBJ* font, uint16_t* id, bool plain, uint64_t item17, uint64_t item292);

}  // namespace kelv::graphics
