// The font substitution table: pairs of UTF-16 strings (TrueType face, device font)
// ended by an empty string, built from the model's device-font records and stored
// per printer as the chunked value `FontSubTable`.
#pragma once

#include <cstddef>

#include "settings/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

// Longest new pair (both names with their terminators), in UTF-16 units.
inline constexpr size_t kFontPairMaxUnits = 76;

// Blocks are zero-filled global blocks, freed with GlobalFree.
WCHAR* BuildFontSubstitutionTable(ModelContext* context);
const WCHAR* FindFontSubstitute(const WCHAR* table, const WCHAR* face);
WCHAR* ReplaceFontSubstitute(const WCHAR* table, const WCHAR* face, const WCHAR* device_font);
// The stored table; null when absent, unreadable, or not a whole table (every key with
// its value, ending in the empty string).
WCHAR* ReadFontSubstitutionTable(HANDLE printer);
WCHAR* GetFontSubstitutionTable(HANDLE printer);
[[nodiscard]] BOOL WriteFontSubstitutionTable(HANDLE printer, const WCHAR* table);
[[nodiscard]] BOOL EnsureFontSubstitutionTable(HANDLE printer, ModelContext* context);

// Units of a table up to and including its final NUL; 0 when `units_limit` units hold
// no whole table.
size_t FontTableUnits(const WCHAR* table, size_t units_limit);

}  // namespace kelv::settings
