// DEVMODE merge: folding what a caller's DEVMODE validly says into a DriverDevmode that
// already holds complete settings, and the check of the model's defaults against the
// constraint rules.
#pragma once

#include <cstdint>
#include <span>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_context.h"

namespace kelv::settings {

struct ModelContext;
struct ItemRegistryRow;

// Validation operations of a merge: 2 the model's options (strict), 16 ranges only.
inline constexpr WORD kMergeStrict = 2;
inline constexpr WORD kMergeLenient = 16;

// One row of the merge field table: a dmFields bit and the item it names.
struct MergeFieldRow {
    DWORD field;
    DDMID item;
};
std::span<const MergeFieldRow> MergeFieldTable();

// A caller's DEVMODE below this size is not merged at all.
inline constexpr WORD kMergeMinimumSize = 188;

// TRUE when the DEVMODE is this driver's for this model: items 2, 4, 5, 257 and 259 all
// pass ValidateItemValue with operation 2 and its declared size holds the whole
// private part.
[[nodiscard]] BOOL IsOwnDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data);

[[nodiscard]] BOOL MergeDevmode(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                                PrinterData* printer_data, HANDLE printer, WORD operation, BOOL use_map);
[[nodiscard]] BOOL MergeInputDevmode(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                                     PrinterData* printer_data, HANDLE printer, WORD operation);
[[nodiscard]] BOOL MergeInputDevmodeTraced(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                                           PrinterData* printer_data, HANDLE printer, WORD operation);

[[nodiscard]] BOOL CopyPrivatePart(DriverDevmode* target, DriverDevmode* input);
// 1 accept, 0 reject.
[[nodiscard]] int ValidateMergedField(ModelContext* context, DriverDevmode* input, PrinterData* printer_data,
                                      DDMID item, WORD operation);
[[nodiscard]] BOOL MergeFixups(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                               PrinterData* printer_data, HANDLE printer, DWORD supported, DWORD input_fields,
                               WORD operation, BOOL use_map);
[[nodiscard]] BOOL MergeResolution(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                                   PrinterData* printer_data, WORD operation);

// The item's list kind and option count, as the first part of building its option list
// does; false for an item without a list.
[[nodiscard]] bool GetListKindAndCount(ModelContext* context, const ItemRegistryRow& row, DriverDevmode* devmode,
                                       PrinterData* printer_data, WORD* kind, LONG* count);

// Results of CheckDefaultConflicts.
inline constexpr int kDefaultsAgree = 1;
inline constexpr int kDefaultConflictMet = 2;
inline constexpr int kDefaultCheckFailed = -1;
// `conflicts` is the caller's 100-entry list (AllocConflictList); `last_item` the last
// conflicting item, kept by the caller between calls.
[[nodiscard]] int CheckDefaultConflicts(HINSTANCE resources, HANDLE printer, ModelContext* context,
                                        DriverDevmode* devmode, PrinterData* printer_data, WORD** involved,
                                        HWND owner, ConflictEntry* conflicts, DDMID* last_item);

}  // namespace kelv::settings
