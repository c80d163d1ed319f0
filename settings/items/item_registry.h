// The item registry: for every settings item that has a default of its own, where the
// default comes from (a fixed value, the item's handler or the model), which rule
// decides whether a value is acceptable and who lists the item's choices. A constant
// table of 13 registry groups over the item identifiers, with handler records for the
// few items whose rules are the driver's own rather than the model's.
#pragma once

#include <cstdint>
#include <span>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

struct ModelContext;
struct OptionList;

// Operations of an item handler (`ItemOperation`).
inline constexpr WORD kItemOpDefault = 1;
inline constexpr WORD kItemOpValidate = 2;
inline constexpr WORD kItemOpListKind = 4;
inline constexpr WORD kItemOpListEntry = 8;
inline constexpr WORD kItemOpValidateForMerge = 16;

// Bits of a handler record's operation mask.
inline constexpr uint16_t kMaskDefault = 0x1;
inline constexpr uint16_t kMaskValidate = 0x2;
inline constexpr uint16_t kMaskListKind = 0x4;
inline constexpr uint16_t kMaskListEntry = 0x8;
inline constexpr uint16_t kMaskMergeCheck = 0x10;
inline constexpr uint16_t kMaskAll = 0xFFFF;

// A fixed default (`ItemDefaultValue`); `text` is used for strings, `number` otherwise.
inline constexpr WORD kDefaultPresent = 0x1;
struct ItemDefaultValue {
    WORD flags;
    ItemValueType type;
    LONG length;  // characters of a string, else -1
    uint64_t number;
    const WCHAR* text;
};

// Argument of operation 1. Strings and LOGFONTWs come back as global blocks whose
// pointer is in the slot.
struct ItemDefaultArgs {
    PrinterData* printer_data = nullptr;
    const WCHAR* device_name = nullptr;
    ItemValueType type = 0;      // out
    uint8_t value_slot[8] = {};  // out
    LONG size = 0;               // out
};

// Argument of operations 2 and 16.
struct ItemValidateArgs {
    const void* value_slot = nullptr;
    DriverDevmode* devmode = nullptr;
    PrinterData* printer_data = nullptr;
};

// Room for one entry's display text: model texts hold up to 511 characters.
inline constexpr size_t kListEntryTextCapacity = 512;

// Argument of operations 4 and 8: the option list being built and, for operation 8,
// the entry's answer. The answer lives in this record (one per call of
// BuildOptionList), so several threads can build lists at once.
struct OptionListBuild {
    HINSTANCE resources = nullptr;  // texts of the resource module
    OptionList* list = nullptr;
    WORD caller_value = 0;            // a count for items 305 and 358
    const void* list_data = nullptr;  // stamp names (298) or face names (305, 358)
    ModelContext* context = nullptr;
    DriverDevmode* devmode = nullptr;
    PrinterData* printer_data = nullptr;
    // Operation 4 out.
    WORD list_kind = 0;
    LONG count = 0;
    ItemValueType list_value_type = 0;
    // Operation 8 in and out.
    LONG entry_index = 0;
    uint8_t entry_value[8] = {};  // for type 6 a pointer to `entry_text_value`
    ItemValueType entry_type = 0;
    WCHAR entry_text[kListEntryTextCapacity] = {};
    WCHAR entry_text_value[kListEntryTextCapacity] = {};
};

// An item's handler routine (`ItemHandler`): 0 for an operation it does not serve.
using ItemHandler = LONG (*)(ModelContext* context, WORD operation, DDMID id, void* args);

// `ItemHandlerRecord`.
struct ItemHandlerRecord {
    const ItemDefaultValue* fixed_default;
    ItemHandler handler;
    uint16_t mask;
};

// One registry row: an identifier and its handler record, or none. The row names its
// record by number, so that the table holds no pointers for the loader to rewrite.
struct ItemRegistryRow {
    DDMID id;
    uint8_t record_number;  // the record's place among the handler records, from 1; 0: none
    const ItemHandlerRecord* record() const;
};

// A registry range {group, first, last}, in search order.
struct ItemRegistryRange {
    uint16_t group;
    DDMID first;
    DDMID last;
};

inline constexpr int kRegistryGroupCount = 13;
inline constexpr size_t kRegistryRowCount = 1056;

std::span<const ItemRegistryRange> ItemRegistryRanges();

[[nodiscard]] BOOL GetItemRegistryGroup(uint16_t group, const ItemRegistryRow** rows, size_t* row_count,
                                        uint16_t* block);
// The item's registry row; null when no range or row holds it.
const ItemRegistryRow* FindItemRegistryEntry(DDMID id);
// The position of the item's row among all rows (0 .. kRegistryRowCount - 1), for
// tables kept per item; kRegistryRowCount when the registry has no row for it.
size_t ItemRegistryRowNumber(DDMID id);

// Results of GetItemDefault.
inline constexpr int kDefaultProduced = 1;
inline constexpr int kDefaultNone = 2;
inline constexpr int kDefaultFailed = -1;

// The item's default in `value_slot`; strings and LOGFONTWs as global blocks that the
// caller gives back to ReleaseItemDefault. `device_name` serves item 1.
[[nodiscard]] int GetItemDefault(ModelContext* context, DDMID id, ItemValueType* type, LONG* size,
                                 void* value_slot, PrinterData* printer_data = nullptr,
                                 const WCHAR* device_name = nullptr);
void ReleaseItemDefault(DDMID id, void* value_slot, ItemValueType type);

// Nonzero when the item's current value is acceptable (operation 2 or 16).
[[nodiscard]] BOOL ValidateItemValue(ModelContext* context, DDMID id, DriverDevmode* devmode,
                                     PrinterData* printer_data, WORD operation);

// Writes the slot's value; size -1 takes SizeOfTypedValue. TRUE when the engine took it.
[[nodiscard]] BOOL PutItemValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG size,
                                ItemValueType type, const void* value_slot);

// Sets the item to its default; TRUE when the item has none (or none could be made).
[[nodiscard]] BOOL ApplyItemDefault(ModelContext* context, DriverDevmode* devmode, DDMID id,
                                    PrinterData* printer_data);

// The dmFields default from `DevmodeFieldTable` for the running Windows family and
// the model's section-7 byte; FALSE when the family cannot be told.
[[nodiscard]] BOOL GetDefaultDevmodeFields(int section7_byte, DWORD* fields);

// One row of `DevmodeFieldTable`.
struct DevmodeFieldRow {
    DWORD field_bit;
    DDMID item;
    uint16_t family_mask[4];  // Windows families 0x101, 0x102, 0x201, 0x202
};
std::span<const DevmodeFieldRow> DevmodeFieldTable();

}  // namespace kelv::settings
