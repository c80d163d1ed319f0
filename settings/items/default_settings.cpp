// Default settings and per-application presets. The fill walks the registry groups
// printer-wide first, then the public fields, the private part and the extension, so
// that items derived from others find them already set.
#include "settings/items/default_settings.h"

#include <cstring>
#include <new>
#include <string>

#include "settings/items/item_ids.h"
#include "settings/model/enforced_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"
#include "settings/model/model_context.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {
namespace {

// Builds a printer's default settings and, for a known program, overlays the model's preset on
// them. A fill of both buffers is kept in the context without the device name and copied out by
// later calls while the system version and resource module stay the same; other fills go item by
// item straight into the caller's buffers. Presets are a separate step on a filled DEVMODE: the
// command line gives the program's name, the first matching record is found by number, and its
// values are set one at a time. The applied number is stored in the DEVMODE, so a second call
// changes nothing.
constexpr uint16_t kPresetKind = 24;

// Reads one item as a signed number, whatever width it is stored in. `value` is untouched when the
// read fails, so callers test the result first.
bool ReadNumber(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG* value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    *value = GetTypedValueAsInt(type, slot);
    return true;
}

}  // namespace

// The defaults of a context as one fill of both buffers made them, but for the device
// name. Besides the model and its INI file (fixed while the context is open) a default
// may depend on the system's version and on the resource module's texts: the copy
// holds for the ones it was made under.
struct DefaultsSnapshot {
    // The system version and the resource module are the key of the copy: when either differs from
    // the current one, the records below are filled again in the same allocation.
    WORD os_code = 0;
    HINSTANCE resources = nullptr;
    BOOL all_filled = FALSE;  // of every item but the device name
    DriverDevmode devmode;
    PrinterData printer_data;
};

// The header only forward-declares the type, so the delete sits here, where the full definition is
// visible.
void FreeDefaultsSnapshot(DefaultsSnapshot* snapshot) {
    delete snapshot;
}

namespace {

// Fills every item with a default; the device name only when `with_name`.
BOOL FillItems(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data, const WCHAR* device_name,
               bool with_name) {
    // Zeroing first gives items without a default a known value and keeps bytes of an earlier use
    // out of the result.
    if (devmode != nullptr) std::memset(devmode, 0, sizeof *devmode);
    if (printer_data != nullptr) std::memset(printer_data, 0, sizeof *printer_data);
    BOOL all_filled = TRUE;
    for (uint16_t group = 0; group < kRegistryGroupCount; ++group) {
        const ItemRegistryRow* rows = nullptr;
        size_t count = 0;
        uint16_t block = 0;
        // A group that cannot be looked up makes the result FALSE but does not end the loop.
        if (!GetItemRegistryGroup(group, &rows, &count, &block)) {
            all_filled = FALSE;
            continue;
        }
        // The group's block decides which buffer its items live in. A missing buffer skips the
        // group without counting as a failure, so one record can be filled alone.
        const bool has_buffer = block == kBlockPrinterData ? printer_data != nullptr : devmode != nullptr;
        if (!has_buffer || count == 0) continue;
        for (size_t i = 0; i < count; ++i) {
            const DDMID id = rows[i].id;
            if (id == kItemDeviceName && !with_name) continue;
            ItemValueType type = 0;
            LONG size = 0;
            uint8_t slot[kValueSlotBytes] = {};
            const int made = GetItemDefault(context, id, &type, &size, slot, printer_data,
                                            id == kItemDeviceName ? device_name : nullptr);
            if (made == kDefaultNone) continue;
            if (made != kDefaultProduced) {
                all_filled = FALSE;  // skipped; the rest of the group is still filled
                continue;
            }
            if (!PutItemValue(id, devmode, printer_data, size, type, slot)) all_filled = FALSE;
            // A produced default is released even when storing it failed. The release must follow
            // the store, which still reads the slot.
            ReleaseItemDefault(id, slot, type);
        }
    }
    return all_filled;
}

}  // namespace

BOOL FillDefaultSettings(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                         const WCHAR* device_name) {
    WORD os_code = 0;
    // With a buffer missing or the system version unknown, the snapshot can be neither keyed nor
    // copied whole, so the items are filled directly.
    if (context == nullptr || devmode == nullptr || printer_data == nullptr || GetOsVersionCode(&os_code) != 1)
        return FillItems(context, devmode, printer_data, device_name, true);
    const HINSTANCE resources = GetResourceModule();
    DefaultsSnapshot* snapshot = context->defaults;
    if (snapshot == nullptr || snapshot->os_code != os_code || snapshot->resources != resources) {
        if (snapshot == nullptr) snapshot = new (std::nothrow) DefaultsSnapshot();
        if (snapshot == nullptr) return FillItems(context, devmode, printer_data, device_name, true);
        // From here the context holds the snapshot and the next call finds it; a stale one is
        // refilled in place.
        context->defaults = snapshot;
        snapshot->os_code = os_code;
        snapshot->resources = resources;
        snapshot->all_filled = FillItems(context, &snapshot->devmode, &snapshot->printer_data, nullptr, false);
    }
    std::memcpy(devmode, &snapshot->devmode, sizeof *devmode);
    std::memcpy(printer_data, &snapshot->printer_data, sizeof *printer_data);
    // Starts from the result of the kept fill: a row that failed then makes later copies report
    // FALSE too.
    BOOL all_filled = snapshot->all_filled;
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The copy has just overwritten the whole DEVMODE with a nameless one, so the name must be set
    // after it.
    const int made = GetItemDefault(context, kItemDeviceName, &type, &size, slot, printer_data, device_name);
    if (made == kDefaultProduced) {
        if (!PutItemValue(kItemDeviceName, devmode, printer_data, size, type, slot)) all_filled = FALSE;
        ReleaseItemDefault(kItemDeviceName, slot, type);
    } else if (made != kDefaultNone) {
        all_filled = FALSE;
    }
    return all_filled;
}

BOOL PresetNameMatches(const WCHAR* record_name, const WCHAR* program) {
    if (record_name == nullptr || program == nullptr) return FALSE;
    if (record_name[0] != u'*') return lstrcmpiW(record_name, program) == 0 ? TRUE : FALSE;
    // Upper case on both sides: the platform's case-blind comparison over each window.
    const std::u16string pattern(record_name + 1);
    const std::u16string name(program);
    if (pattern.size() > name.size()) return FALSE;
    // Slides a window of the pattern's length over the name: "*CALC" meets "mycalc2.exe" at
    // position 2. A lone "*" leaves an empty pattern, which matches at position 0.
    for (size_t at = 0; at + pattern.size() <= name.size(); ++at) {
        if (lstrcmpiW(name.substr(at, pattern.size()).c_str(), pattern.c_str()) == 0) return TRUE;
    }
    return FALSE;
}

WCHAR* GetProgramFileName() {
    const WCHAR* line = GetCommandLineW();
    if (line == nullptr) return nullptr;
    // The first argument, quoted or up to the first blank.
    const WCHAR* start = line;
    WCHAR end_mark = u' ';
    // A quoted path may contain blanks, so only the closing quote ends it: "C:\My Apps\calc.exe"
    // /p yields calc.exe.
    if (*start == u'"') {
        ++start;
        end_mark = u'"';
    }
    const WCHAR* end = start;
    while (*end != 0 && *end != end_mark && !(end_mark == u' ' && *end == u'\t')) ++end;
    const WCHAR* name = start;
    for (const WCHAR* p = start; p < end; ++p) {
        if (*p == u'\\') name = p + 1;
    }
    const auto length = static_cast<size_t>(end - name);
    // GPTR zero-fills the block, so the extra character is already the terminator, also for an
    // empty name. The caller releases the block with GlobalFree.
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
    if (block == nullptr) return nullptr;
    if (length > 0) std::memcpy(block, name, length * sizeof(WCHAR));
    return block;
}

WORD FindApplicationPreset(ModelReader* main, ModelReader* linked, const WCHAR* program) {
    WCHAR* own = nullptr;
    if (program == nullptr) {
        own = GetProgramFileName();
        program = own;
    }
    WORD found = 0;
    // Without a program name the count is 0, the loop does not run and the result is 0.
    const uint16_t count = program != nullptr ? GetModelRecordCount(main, kPresetKind) : 0;
    // Numbers start at 1, which leaves 0 free for "none". The first match ends the loop, so record
    // order decides between overlapping patterns.
    for (uint16_t n = 1; n <= count && found == 0; ++n) {
        ModelRecord* record = nullptr;
        if (GetModelRecordAt(false, main, linked, kPresetKind, n, &record) != kModelOk) continue;
        const auto* preset = dynamic_cast<const ModelPreset*>(record);
        if (preset != nullptr && preset->name && PresetNameMatches(preset->name->c_str(), program)) found = n;
        (void)ReleaseModelRecord(&record, -1);
    }
    // Only the name fetched here is freed; one passed in stays the caller's.
    if (own != nullptr) GlobalFree(own);
    return found;
}

BOOL ApplyApplicationPreset(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data) {
    if (context == nullptr || devmode == nullptr) return FALSE;
    LONG enabled = 0;
    if (!ReadNumber(kItemPresetSwitch, devmode, printer_data, &enabled)) return FALSE;
    if (enabled == 0) return TRUE;
    LONG applied = 0;
    if (!ReadNumber(kItemAppliedPreset, devmode, printer_data, &applied)) return FALSE;
    // A nonzero number means a preset was applied earlier, so values changed since then are not
    // overwritten.
    if (applied != 0) return TRUE;
    const WORD number = FindApplicationPreset(context->main, context->linked);
    if (number == 0) return TRUE;
    ModelRecord* record = nullptr;
    if (GetModelRecordAt(true, context->main, context->linked, kPresetKind, number, &record) != kModelOk)
        return FALSE;
    uint16_t count = 0;
    bool ok = GetAppPresetCount(record, &count) == kModelOk;
    for (uint16_t n = 1; ok && n <= count; ++n) {
        uint16_t item = 0;
        uint16_t length = 0;
        uint16_t type = 0;
        const ModelValue* value = nullptr;
        if (GetAppPresetEntry(record, n, &item, &length, &type, &value) != kModelOk || value == nullptr) {
            ok = false;
            break;
        }
        uint8_t slot[kValueSlotBytes] = {};
        LONG size = length;
        if (type == kTypeString) {
            // For a string the slot carries a pointer, not the characters, and the size counts
            // bytes with the terminator: five characters give 12. The text belongs to the record,
            // which must therefore be held until the loop is done.
            const WCHAR* text = value->text.c_str();
            std::memcpy(slot, &text, sizeof text);
            size = static_cast<LONG>((value->text.size() + 1) * sizeof(WCHAR));
        } else {
            const uint8_t* bytes = value->Bytes();
            // Limits the copy to the slot; shorter values leave the remaining slot bytes zero.
            const size_t take = value->length < kValueSlotBytes ? value->length : kValueSlotBytes;
            if (bytes != nullptr && take > 0) std::memcpy(slot, bytes, take);
        }
        // The first entry that cannot be set ends the loop, while entries set before it stay in
        // the DEVMODE.
        ok = SetItemValue(item, devmode, nullptr, type, size, slot) == kItemDone;
    }
    (void)ReleaseModelRecord(&record, -1);
    if (!ok) return FALSE;
    // Stored only after all entries succeeded, so a failed preset is not marked as applied and a
    // later call tries again.
    if (SetItemValueDirect(devmode, nullptr, kItemAppliedPreset, kTypeByte, 1, number) != kItemDone)
        return FALSE;
    (void)ApplyEnforcedSettings(context->enforced, devmode, nullptr, 1);
    return TRUE;
}

}  // namespace kelv::settings
