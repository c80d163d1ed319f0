// Defaults and validation of single items through the item registry: a fixed default,
// the item's handler or the model, then the model's enforced settings on top. Strings
// and LOGFONTWs come out as global blocks owned by the caller until ReleaseItemDefault.
#include <cstring>

#include "settings/items/item_registry_internal.h"
#include "settings/services/le_bytes.h"
#include "settings/model/enforced_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/items/typed_values.h"

namespace kelv::settings {
namespace {

// `DevmodeFieldTable`: {DM_ bit, public item, masks for the families 0x101, 0x102, 0x201, 0x202}.
constexpr DevmodeFieldRow kDevmodeFieldTable[] = {
    {0x1, 7, {3, 3, 3, 3}},         // DM_ORIENTATION
    {0x2, 8, {3, 3, 3, 3}},         // DM_PAPERSIZE
    {0x10, 11, {3, 3, 3, 3}},       // DM_SCALE
    {0x100, 12, {3, 3, 3, 3}},      // DM_COPIES
    {0x200, 13, {3, 3, 3, 3}},      // DM_DEFAULTSOURCE
    {0x400, 20, {3, 3, 3, 3}},      // DM_PRINTQUALITY
    {0x800, 15, {3, 3, 3, 3}},      // DM_COLOR
    {0x1000, 16, {3, 3, 3, 3}},     // DM_DUPLEX
    {0x2000, 21, {3, 3, 3, 3}},     // DM_YRESOLUTION
    {0x4000, 17, {3, 3, 3, 3}},     // DM_TTOPTION
    {0x8000, 18, {3, 3, 3, 3}},     // DM_COLLATE
    {0x10000, 19, {0, 0, 3, 3}},    // DM_FORMNAME
    {0x800000, 22, {7, 7, 7, 7}},   // DM_ICMMETHOD
    {0x1000000, 23, {7, 7, 7, 7}},  // DM_ICMINTENT
    {0x2000000, 24, {7, 7, 7, 7}},  // DM_MEDIATYPE
    {0x4000000, 25, {7, 7, 7, 7}},  // DM_DITHERTYPE
};

// A mask of 3 passes this test and needs no model, 7 also carries the model condition, and 0
// leaves the field out, as for DM_FORMNAME in the first two families. Bit 0x2 is not tested in
// this function's loop.
constexpr uint16_t kFieldAsked = 0x1;       // the default asks for the field
constexpr uint16_t kFieldNeedsModel = 0x4;  // ... only when the model's section 7 is set

// Null means either an unknown id or a row without a record; OwnsDefault treats both as not owned.
const ItemHandlerRecord* RecordOf(DDMID id) {
    const ItemRegistryRow* row = FindItemRegistryEntry(id);
    return row == nullptr ? nullptr : row->record();
}

// Decides both where a default comes from and how it is released. GetItemDefault and
// ReleaseItemDefault must get the same answer for an item, or a block would go to the wrong
// release function.
bool OwnsDefault(const ItemHandlerRecord* record) {
    return record != nullptr && (record->mask & kMaskDefault) != 0;
}

// The slot is plain bytes, so the pointer is copied out rather than read through a cast. Clearing
// the slot afterwards makes a second call find null and free nothing.
void FreeSlotBlock(void* value_slot) {
    void* block = nullptr;
    std::memcpy(&block, value_slot, sizeof block);
    if (block != nullptr) GlobalFree(block);
    std::memset(value_slot, 0, kValueSlotBytes);
}

// A global copy of a string value: `length` characters at most.
WCHAR* CopyString(const WCHAR* text, LONG length, LONG* size) {
    // A negative length counts as 0 and yields a block that holds just the terminator.
    const size_t room = static_cast<size_t>(length < 0 ? 0 : length);
    // GPTR zero-fills the block, so the text is terminated without a separate store. The reported
    // size is the room and not the text: length 10 with a two-character text gives 22 bytes.
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (room + 1) * sizeof(WCHAR)));
    if (block == nullptr) return nullptr;
    size_t n = 0;
    while (text != nullptr && n < room && text[n] != 0) ++n;
    if (n > 0) std::memcpy(block, text, n * sizeof(WCHAR));
    *size = static_cast<LONG>(room * sizeof(WCHAR) + sizeof(WCHAR));
    return block;
}

// The enforced value of the item, when the model's INI file has one, replaces the
// default. A string is copied into a block of its own, so that the caller's release
// never frees memory of the enforced settings.
bool ApplyEnforcedDefault(ModelContext* context, DDMID id, ItemValueType type, LONG* size, void* value_slot,
                          bool owns_default) {
    // True means that the slot is usable, whether or not anything was enforced; only a failed
    // string copy gives false.
    if (context == nullptr || context->enforced == nullptr) return true;
    uint8_t enforced[kValueSlotBytes] = {};
    if (!GetEnforcedValue(id, context->enforced, enforced, type)) return true;
    if (type == kTypeLogFont) return true;  // presets carry numbers and texts only
    if (type != kTypeString) {
        // A number owns no memory, so the old value can be overwritten without a release.
        std::memcpy(value_slot, enforced, kValueSlotBytes);
        *size = SizeOfTypedValue(value_slot, type, -1);
        return true;
    }
    const WCHAR* text = SlotString(enforced);
    size_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    LONG copy_size = 0;
    // The copy is made before the old value is released. If it fails, the slot still holds the old
    // default and GetItemDefault can release it.
    WCHAR* copy = CopyString(text, static_cast<LONG>(n), &copy_size);
    if (copy == nullptr) return false;
    if (owns_default) {
        FreeSlotBlock(value_slot);
    } else {
        ULONG_PTR old = 0;
        std::memcpy(&old, value_slot, sizeof old);
        ReleaseModelDefaultValue(old, kTypeString);
    }
    std::memset(value_slot, 0, kValueSlotBytes);
    std::memcpy(value_slot, &copy, sizeof copy);
    *size = copy_size;
    return true;
}

}  // namespace

// The span refers to a constant with static storage, so callers may keep it.
std::span<const DevmodeFieldRow> DevmodeFieldTable() {
    return kDevmodeFieldTable;
}

BOOL GetDefaultDevmodeFields(int section7_byte, DWORD* fields) {
    if (fields == nullptr) return FALSE;
    WORD code = 0;
    // On any failure the caller's fields stay untouched, since the result is stored only at the
    // very end.
    if (GetOsVersionCode(&code) != 1) return FALSE;
    int column = 0;
    switch (code) {
        case 0x101:
            column = 0;
            break;
        case 0x102:
            column = 1;
            break;
        case 0x201:
            column = 2;
            break;
        case 0x202:
            column = 3;
            break;
        default:
            return FALSE;
    }
    WORD level = 0;
    // 0, 0xFFFF and -1 all count as not set; a value such as 1 counts as set.
    const bool model_set = section7_byte != 0 && section7_byte != 0xFFFF && section7_byte != -1;
    // The OS level is asked for only when the model has the section, and both must hold.
    const bool model_fields = model_set && IsOsLevel2OrLater(&level) == 1;
    DWORD result = 0;
    for (const DevmodeFieldRow& row : kDevmodeFieldTable) {
        // Family 0x102 without model fields gives 0xFF13. Family 0x201 adds DM_FORMNAME for
        // 0x1FF13, and with model fields the four rows masked 7 raise that to 0x781FF13.
        const uint16_t mask = row.family_mask[column];
        if ((mask & kFieldAsked) == 0) continue;
        if ((mask & kFieldNeedsModel) != 0 && !model_fields) continue;
        result |= row.field_bit;
    }
    *fields = result;
    return TRUE;
}

int GetItemDefault(ModelContext* context, DDMID id, ItemValueType* type, LONG* size, void* value_slot,
                   PrinterData* printer_data, const WCHAR* device_name) {
    // All three outputs are required because type and size tell the caller how to read and release
    // the slot.
    if (type == nullptr || size == nullptr || value_slot == nullptr) return kDefaultFailed;
    const ItemRegistryRow* row = FindItemRegistryEntry(id);
    if (row == nullptr) return kDefaultFailed;
    // Cleared before any source is tried, so a failure further down leaves no stale pointer in the
    // slot.
    std::memset(value_slot, 0, kValueSlotBytes);
    const ItemHandlerRecord* record = row->record();
    const bool owns = OwnsDefault(record);
    if (!owns) {
        ULONG_PTR value = 0;
        WORD model_type = 0;
        ModelApiError error = 0;
        // An item the model does not know is reported as having no default, apart from a real
        // failure.
        if (!GetModelDefaultValue(context, id, &value, &model_type, &error))
            return error == kModelApiNotFound ? kDefaultNone : kDefaultFailed;
        detail::put_le64(static_cast<uint8_t*>(value_slot), value);
        *type = model_type;
        *size = SizeOfTypedValue(value_slot, model_type, -1);
    } else if (record->fixed_default != nullptr) {
        const ItemDefaultValue& fixed = *record->fixed_default;
        *type = fixed.type;
        // The text belongs to the constant record, so the caller gets a global copy that it can
        // free.
        if (fixed.type == kTypeString) {
            WCHAR* copy = CopyString(fixed.text, fixed.length, size);
            if (copy == nullptr) return kDefaultFailed;
            std::memcpy(value_slot, &copy, sizeof copy);
        } else {
            detail::put_le64(static_cast<uint8_t*>(value_slot), fixed.number);
            *size = SizeOfTypedValue(value_slot, fixed.type, -1);
        }
    } else {
        // The mask can claim a default while the record has neither a fixed value nor a handler;
        // that counts as a failure.
        if (record->handler == nullptr) return kDefaultFailed;
        ItemDefaultArgs args;
        args.printer_data = printer_data;
        args.device_name = device_name;
        // A string or LOGFONTW from the handler must be a global block, because ReleaseItemDefault
        // passes it to GlobalFree.
        if (record->handler(context, kItemOpDefault, id, &args) == 0) return kDefaultFailed;
        *type = args.type;
        *size = args.size;
        std::memcpy(value_slot, args.value_slot, kValueSlotBytes);
    }
    // The enforced value is requested in the type of the default just produced, so this has to
    // come after the type is set. On failure the default is released here, and the caller has
    // nothing to free.
    if (!ApplyEnforcedDefault(context, id, *type, size, value_slot, owns)) {
        ReleaseItemDefault(id, value_slot, *type);
        return kDefaultFailed;
    }
    return kDefaultProduced;
}

// The type must be the one GetItemDefault reported: it alone decides whether the slot's bytes are
// taken as a pointer. For items that own their default, numbers are left in the slot as they are.
void ReleaseItemDefault(DDMID id, void* value_slot, ItemValueType type) {
    if (value_slot == nullptr) return;
    if (OwnsDefault(RecordOf(id))) {
        if (type == kTypeString || type == kTypeLogFont) FreeSlotBlock(value_slot);
        return;
    }
    ULONG_PTR value = 0;
    std::memcpy(&value, value_slot, sizeof value);
    if (type == kTypeString) {
        ReleaseModelDefaultValue(value, type);
        std::memset(value_slot, 0, kValueSlotBytes);
    }
}

BOOL ValidateItemValue(ModelContext* context, DDMID id, DriverDevmode* devmode, PrinterData* printer_data,
                       WORD operation) {
    const ItemRegistryRow* row = FindItemRegistryEntry(id);
    if (row == nullptr) return FALSE;
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The value checked is the one already stored in the buffers. Strings and fonts come back as
    // pointers into them, so nothing is released here.
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return FALSE;
    const ItemHandlerRecord* record = row->record();
    // Validation for a merge runs the handler even when the record lacks the validate bit; any
    // other operation needs that bit, and otherwise the model decides.
    if (record != nullptr && record->handler != nullptr &&
        (operation == kItemOpValidateForMerge || (record->mask & kMaskValidate) != 0)) {
        ItemValidateArgs args;
        args.value_slot = slot;
        args.devmode = devmode;
        args.printer_data = printer_data;
        return record->handler(context, operation, id, &args) != 0 ? TRUE : FALSE;
    }
    // The model's options decide: the value must be one of them.
    ItemValueView view{slot, static_cast<size_t>(size)};
    // For strings and fonts the slot holds just a pointer, so the view is redirected to the data
    // itself; the size already counts that data.
    if (type == kTypeString || type == kTypeLogFont) view.data = SlotString(slot);
    return IsModelValueDefined(context, id, &view) ? TRUE : FALSE;
}

BOOL ApplyItemDefault(ModelContext* context, DriverDevmode* devmode, DDMID id, PrinterData* printer_data) {
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // Having no default and failing to get one both leave the buffers unchanged and count as
    // success; FALSE comes only from the store.
    if (GetItemDefault(context, id, &type, &size, slot, printer_data) != kDefaultProduced) return TRUE;
    // The store must finish before the release, because a string slot points at the block that is
    // about to be freed. Note that size comes before type in this call.
    const BOOL stored = PutItemValue(id, devmode, printer_data, size, type, slot);
    ReleaseItemDefault(id, slot, type);
    return stored;
}

}  // namespace kelv::settings
