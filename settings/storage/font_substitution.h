// The font substitution table: pairs of UTF-16 strings (TrueType face, device font)
// ended by an empty string, built from the model's device-font records and stored
// per printer as the chunked value `FontSubTable`.
#pragma once

#include <cstddef>

#include "settings/model/model_context.h"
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

// The installed TrueType faces by full name, collected by a font enumeration on the
// owner's device context for the stamp font choice and the substitution sheet.
struct TrueTypeFontNode {
    TrueTypeFontNode* next;
    WCHAR* name;       // full name, a global block
    DWORD substitute;  // the sheet's combo entry for the face: 0 none, i device font i
};
// `TrueTypeFontList`. Everything it points to is a global block; `table` and
// `device_fonts` are the owner's and are freed with the list.
struct TrueTypeFontList {
    HDC dc;                  // the device context to enumerate on
    WORD count;              // names in the list
    TrueTypeFontNode* head;  // in enumeration order
    WCHAR* table;            // owner's: the working substitution table
    WCHAR* device_fonts;     // owner's: device font names
    WORD device_font_count;  // owner's
    DWORD succeeded;         // 1 until an allocation fails
    WORD total_bytes;        // bytes of the names with their terminators
};

// Font enumeration callbacks (FONTENUMPROCW) over a TrueTypeFontList passed as the data.
// The caller sets `dc` and `succeeded` = 1 and runs EnumFontFamiliesW(dc, null,
// EnumTrueTypeFamilies, list); each TrueType family's faces are then enumerated with
// CollectTrueTypeFaces, which appends a face's full name once. A failing allocation
// clears `succeeded` and ends the enumeration. A name that would overflow the 16-bit
// count or total is left out.
int CALLBACK EnumTrueTypeFamilies(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD font_type,
                                  LPARAM list);
int CALLBACK CollectTrueTypeFaces(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD font_type,
                                  LPARAM list);
// Frees nodes, names, the two attached blocks and the list, and clears the owner's pointer.
void FreeTrueTypeFontList(TrueTypeFontList** owner);

// Units of a table up to and including its final NUL; 0 when `units_limit` units hold
// no whole table.
size_t FontTableUnits(const WCHAR* table, size_t units_limit);

}  // namespace kelv::settings
