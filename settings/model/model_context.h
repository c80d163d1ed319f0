// The model context: the per-printer handle on the model (the two model readers, the
// enforced settings and DEVMODE field map of the model's INI file, the paper list),
// opened from a printer handle, and the option access the rest of the driver uses.
// Strings and blocks handed out here are zero-filled global blocks (GlobalFree).
#pragma once

#include <cstdint>

#include "settings/items/item_types.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "win/windows.h"

namespace kelv::settings {

struct EnforcedSettings;
struct DevmodeMap;
struct PaperList;
struct DefaultsSnapshot;
struct ItemShapes;

// 16-bit out code of the operations of the model context.
using ModelApiError = uint16_t;
inline constexpr ModelApiError kModelApiNone = 0;
inline constexpr ModelApiError kModelApiFailure = 1;
inline constexpr ModelApiError kModelApiNotFound = 2;  // also the end of a list
inline constexpr ModelApiError kModelApiNoMemory = 3;
// 2 gives 2, 4 gives 3, any other result 1 (and 0 for success).
ModelApiError ToModelApiError(ModelResult result);

struct ModelContext {
    ModelReader* main = nullptr;
    ModelReader* linked = nullptr;
    EnforcedSettings* enforced = nullptr;  // none without an INI file or section
    DevmodeMap* devmode_map = nullptr;     // none without an INI file
    PaperList* paper_list = nullptr;       // built on demand
    DefaultsSnapshot* defaults = nullptr;  // the model's default settings, made on demand
    ItemShapes* item_shapes = nullptr;     // list kinds and option counts read so far
    // The size every user paper starts with (the model's own paper for them), read at the
    // first user paper's default: the fill asks for it once per user paper.
    bool user_paper_size_known = false;
    SHORT user_paper_width = 0;
    SHORT user_paper_length = 0;
};

// ---- opening and closing -----------------------------------------------------------------------

// Null when the printer's driver names no loadable model data file.
ModelContext* OpenModelContext(HANDLE printer);
// The data-file path of the printer's driver (DRIVER_INFO_2), or null.
WCHAR* GetDriverDataFile(HANDLE printer);
// Why the printer's model data files cannot be opened: the file and what is wrong with
// it, in words; empty when they open.
std::u16string DescribeModelFault(HANDLE printer);
// TRUE only when both readers released a loaded file (FALSE without a linked file).
BOOL CloseModelContext(ModelContext* context);
void FreeModelContext(ModelContext* context);
ModelContext* AllocModelContext();

// A zero-filled global copy of a text (null when memory runs out).
WCHAR* DuplicateHeapString(const char16_t* text, size_t length);
WCHAR* DuplicateHeapString(const std::u16string& text);

// ---- model values of items ----------------------------------------------------------------------

// Type 6: `value` is a WCHAR* block (ReleaseModelDefaultValue); other types: the value
// in the low 32 bits.
[[nodiscard]] BOOL GetModelDefaultValue(ModelContext* context, DDMID item, ULONG_PTR* value, WORD* type,
                                        ModelApiError* error);
BOOL ReleaseModelDefaultValue(ULONG_PTR value, WORD type);
// The default's bytes as a global block (caller frees) and their count.
[[nodiscard]] BOOL GetModelDefaultBlock(ModelContext* context, DDMID item, BYTE** block, DWORD* size,
                                        ModelApiError* error);

// The record that describes the item itself; for a feature its list kind, option count
// and name (a global block). The record goes back with ReleaseItemModelRecord.
[[nodiscard]] BOOL GetItemModelRecord(ModelContext* context, DDMID item, WORD* list_kind, WORD* option_count,
                                      WCHAR** name, ModelRecord** record, ModelApiError* error);
BOOL ReleaseItemModelRecord(ModelRecord* record);
// What GetItemModelRecord answers of the item's list: for a feature its list kind (left
// alone otherwise) and its option count (0 otherwise). Kept per context once read.
[[nodiscard]] BOOL GetItemListShape(ModelContext* context, DDMID item, WORD* list_kind, WORD* option_count);

// n = 0 the item's own record, n >= 1 its n-th option, as a composite entry (kind 523).
[[nodiscard]] BOOL GetItemOption(ModelContext* context, DDMID item, WORD n, ModelOptionEntry** entry,
                                 ModelApiError* error);
BOOL ReleaseItemOption(ModelOptionEntry** entry);
// The entry's fields, still owned by the entry.
BOOL GetOptionEntryFields(const ModelOptionEntry* entry, const std::vector<uint8_t>** value,
                          const std::u16string** name, WORD* value_type, const std::vector<uint8_t>** image);

[[nodiscard]] BOOL IsModelValueDefined(ModelContext* context, DDMID item, const ItemValueView* value);
// The record that the option with the value stands for (caller releases), or null.
ModelRecord* GetOptionTargetByValue(ModelContext* context, DDMID item, const ItemValueView* value, WORD* kind,
                                    ModelApiError* error);

WCHAR* GetModelName(ModelContext* context, ModelApiError* error);
inline constexpr WORD kModelColorUnknown = 0xFFFF;
// 2 colour, 1 monochrome, 0xFFFF not stated (or no context).
WORD GetModelColorKind(ModelContext* context);
WORD GetModelSection4Value(ModelContext* context);
int GetModelSection7Value(ModelContext* context);

// ---- paper options ------------------------------------------------------------------------------

[[nodiscard]] BOOL GetPaperSizeByValue(ModelContext* context, DDMID item, const ItemValueView* value,
                                       SHORT* width, SHORT* length, SHORT* second_x, SHORT* second_y,
                                       ModelApiError* error);
[[nodiscard]] BOOL GetDefaultPaperSize(ModelContext* context, DDMID item, SHORT* width, SHORT* length,
                                       ModelApiError* error);
WCHAR* GetDefaultPaperName(ModelContext* context, DDMID item, ModelApiError* error);

inline constexpr int kPaperMatchId = 1;
inline constexpr int kPaperMatchSize = 2;
inline constexpr int kPaperMatchName = 3;
struct PaperOptionKey {
    WORD paper_id = 0;
    WORD width = 0;         // 0.1 mm
    WORD length = 0;        // 0.1 mm
    WCHAR* name = nullptr;  // a result's name is a global block (FreePaperOptionName)
};
[[nodiscard]] BOOL FindPaperOption(ModelContext* context, DDMID item, int mode, const PaperOptionKey* key,
                                   PaperOptionKey* result, ModelApiError* error);
void FreePaperOptionName(PaperOptionKey* result);
// Both differences at most 1 mm, side by side when both are strictly portrait or
// both strictly landscape, crosswise otherwise.
BOOL PaperSizesMatch(LONG width1, LONG length1, LONG width2, LONG length2);

// ---- option lists -------------------------------------------------------------------------------

inline constexpr WORD kListNone = 0;
inline constexpr WORD kListOnOff = 1;
inline constexpr WORD kListChoice = 2;
inline constexpr WORD kListFixedValue = 3;
inline constexpr WORD kListRange = 4;
inline constexpr WORD kListFreeText = 6;

struct OptionListEntry {
    ULONG_PTR value = 0;    // the value, or for type 6 a WCHAR* global block
    WCHAR* text = nullptr;  // global block
    HICON icon = nullptr;
    HPALETTE palette = nullptr;  // made for the icon; released with it by FreeOptionList
};

// The choices of one item for the user interface. Made by AllocOptionList, freed by
// FreeOptionList.
struct OptionList {
    DDMID item = 0;
    WCHAR* title = nullptr;  // global block
    WORD kind = kListNone;
    ItemValueType value_type = 0;
    int32_t count = -1;  // -1: no entries
    OptionListEntry* entries = nullptr;
};

// A list with `count` zero-filled entries (count -1 or 0: none), or null.
OptionList* AllocOptionList(DDMID item, int32_t count);
WORD GetOptionListKind(const OptionList* list);
BOOL SetOptionListKind(OptionList* list, WORD kind);
int32_t GetOptionListCount(const OptionList* list);
// Frees the title, texts, icons with their palettes and (type 6, kind not 6) values.
BOOL FreeOptionList(OptionList* list);
// A palette of the bitmap's colour table (the used-colour count, or 2^bits up to 8 bits
// per pixel); null for a bitmap without one or when memory runs out.
HPALETTE CreateImagePalette(const BITMAPINFOHEADER* header);

// ---- services for the item handlers -------------------------------------------------------------

// The value as text ("%d" / "%ld", or the string a type-6 value points to) in a buffer
// of `capacity` characters, NUL included: a string is cut to fit, a number that does
// not fit whole gives null (a cut number would read as another number). Null for a
// capacity of 0 (nothing is written), a null buffer, and any other type.
WCHAR* FormatTypedValue(ItemValueType type, ULONG_PTR value, WCHAR* buffer, size_t capacity);
// The same into an array, whose size is the capacity.
template <size_t N>
WCHAR* FormatTypedValue(ItemValueType type, ULONG_PTR value, WCHAR (&buffer)[N]) {
    return FormatTypedValue(type, value, buffer, N);
}

// Answer of the list-entry operation of an item handler. The value and a loaded text
// are kept in the answer itself, so callers on several threads never share them.
struct HandlerListAnswer {
    HMODULE module = nullptr;
    const WCHAR* text = nullptr;
    const void* value = nullptr;
    WORD value_type = 0;
    int32_t entry_index = 0;
    ULONG_PTR value_storage = 0;
    WCHAR text_storage[256] = {};
};
// The value goes to the answer's own slot and a loaded text to its own buffer.
[[nodiscard]] BOOL SetHandlerListEntry(UINT string_base, const WCHAR* text, ULONG_PTR value, WORD value_type,
                                       HandlerListAnswer* answer);

inline constexpr int kConflictListEntries = 100;
struct ConflictEntry {
    DDMID item = 0;
    int32_t flag = 0;
};
// 100 zero-filled entries (a global block), or null.
ConflictEntry* AllocConflictList();

}  // namespace kelv::settings
