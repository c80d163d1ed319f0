// kelv settings NAME: opens the printer's model context through the driver's settings
// core and prints what the model's INI file presets, the default DEVMODE, the printer's
// `PrinterData` as the driver loads it (stored record, the user's own items merged in,
// passcodes masked) and the model's option lists.
// kelv settings NAME --set ITEM=VALUE ...: applies changes to the printer's settings
// through the constraint engine and reports each conflict with the changes its rules
// propose. Applied changes of printer-wide items are saved as the driver saves them
// (the user's own items in the user's store); DEVMODE changes are not stored.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "driver_module.h"
#include "item_change.h"
#include "platform/testhooks.h"
#include "settings/constraints/setting_change.h"
#include "settings/items/default_settings.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;

constexpr uint16_t kKindInstallable = 3;
constexpr uint16_t kKindFeature = 4;

const char* ListKindName(WORD kind) {
    switch (kind) {
        case kListOnOff:
            return "on/off";
        case kListChoice:
            return "choice";
        case kListFixedValue:
            return "fixed";
        case kListRange:
            return "range";
        case kListFreeText:
            return "text";
        default:
            return "none";
    }
}

// One item: its record, its options, the model's default marked with '*'.
void PrintItem(ModelContext* context, DDMID item) {
    WORD list_kind = 0, count = 0;
    WCHAR* name = nullptr;
    ModelRecord* record = nullptr;
    if (!GetItemModelRecord(context, item, &list_kind, &count, &name, &record, nullptr)) return;
    ReleaseItemModelRecord(record);
    std::vector<uint8_t> default_bytes;
    BYTE* block = nullptr;
    DWORD size = 0;
    if (GetModelDefaultBlock(context, item, &block, &size, nullptr)) {
        default_bytes.assign(block, block + size);
        GlobalFree(block);
    }
    // An on/off list of more than two values is a choice to the user.
    std::printf("item %u: %s [%s]\n", static_cast<unsigned>(item), OneLine(name).c_str(),
                ListKindName(list_kind == kListOnOff && count > 2 ? kListChoice : list_kind));
    if (name != nullptr) GlobalFree(name);
    for (WORD n = 1; n <= count; ++n) {
        ModelOptionEntry* entry = nullptr;
        if (!GetItemOption(context, item, n, &entry, nullptr)) {
            std::printf("  %2u  (unreadable)\n", static_cast<unsigned>(n));
            continue;
        }
        const bool is_default = !default_bytes.empty() && entry->value == default_bytes;
        std::printf("  %2u%c %-24s %s\n", static_cast<unsigned>(n), is_default ? '*' : ' ',
                    OneLine(entry->display_name.c_str()).c_str(),
                    OptionValueText(entry->value, entry->value_type).c_str());
        ReleaseItemOption(&entry);
    }
}

void PrintPresets(const ModelContext* context) {
    const EnforcedSettings* e = context->enforced;
    if (e == nullptr) {
        std::printf("enforced settings: none\n");
    } else {
        std::printf("enforced settings: %u items, %u switches\n", static_cast<unsigned>(e->item_count),
                    static_cast<unsigned>(e->switch_count));
        for (uint16_t i = e->item_count; i-- > 0;) {
            const EnforcedItem& it = e->items[i];
            std::printf("  item %u = %d%s%s%s%s%s\n", static_cast<unsigned>(it.item), it.value,
                        (it.flags & kEnforcedLocked) != 0 ? " enforced" : "",
                        (it.flags & kEnforcedDefault) != 0 ? " default" : "",
                        (it.flags & kEnforcedHide) != 0 ? " hide" : "",
                        (it.flags & kEnforcedDimout) != 0 ? " dimout" : "",
                        (it.flags & kEnforcedShow) != 0 ? " show" : "");
        }
        for (uint16_t i = e->switch_count; i-- > 0;) {
            for (const EnforcedSwitchRow& row : kEnforcedSwitches)
                if (row.id == e->switches[i].id)
                    std::printf("  switch %s = %d\n", Narrow(row.name).c_str(), e->switches[i].value);
        }
    }
    const DevmodeMap* map = context->devmode_map;
    std::printf("field map: %s, form list mode %d\n",
                map == nullptr ? "none" : (map->found != 0 ? "from the INI file" : "defaults"),
                map != nullptr ? map->formdb_mode : 0);
}

// Passcodes are never printed.
constexpr char kMaskedValue[] = "********";

// An item's value as text; `empty` tells an empty string or a zero number.
bool ItemValueText(DDMID item, DriverDevmode* devmode, PrinterData* printer_data, std::string* value,
                   bool* empty) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(item, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    if (type == kTypeLogFont) {
        LOGFONTW font{};
        std::memcpy(&font, SlotString(slot), sizeof font);
        const std::u16string face(font.lfFaceName,
                                  font.lfFaceName + WideStrLenBounded(font.lfFaceName, LF_FACESIZE));
        *value = "font \"" + Shown(face) + "\", height " + std::to_string(font.lfHeight);
        *empty = false;
        return true;
    }
    WCHAR text[256] = {};
    if (!FormatTypedValueText(type, slot, text, 256)) return false;
    *value = type == kTypeString ? "\"" + Shown(text) + "\"" : Narrow(text);
    const DWORD number = GetTypedValueAsUInt(type, slot);
    if ((type == kTypeUInt16 || type == kTypeUInt32) && number >= 0x100) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " (0x%X)", static_cast<unsigned>(number));
        *value += hex;
    }
    *empty = type == kTypeString ? text[0] == 0 : *value == "0";
    if (IsSecretItem(item) && !*empty) *value = kMaskedValue;
    return true;
}

// The item's name: a fixed one, else the model's.
std::string ItemName(ModelContext* context, DDMID item) {
    if (const char* fixed = DevmodeItemName(item)) return fixed;
    WORD kind = 0;
    WORD options = 0;
    WCHAR* model_name = nullptr;
    ModelRecord* record = nullptr;
    std::string name;
    if (GetItemModelRecord(context, item, &kind, &options, &model_name, &record, nullptr)) {
        ReleaseItemModelRecord(record);
        if (model_name != nullptr) {
            name = OneLine(model_name);
            GlobalFree(model_name);
        }
    }
    return name;
}

void PrintItemLine(ModelContext* context, DDMID item, DriverDevmode* devmode, PrinterData* printer_data) {
    std::string value;
    bool empty = false;
    if (!ItemValueText(item, devmode, printer_data, &value, &empty)) return;
    if (empty && DevmodeItemName(item) == nullptr) return;  // unset items are left out
    const std::string name = ItemName(context, item);
    std::printf("  %5u %-28s %s\n", static_cast<unsigned>(item), name.c_str(), value.c_str());
}

// The DEVMODE an application that passes none starts from, item by item: the public
// fields, then every item of the private part and the extension that holds a value,
// with the model's name of the item.
void PrintDefaultDevmode(HANDLE printer, ModelContext* context, const std::string& printer_name) {
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    if (devmode == nullptr || printer_data == nullptr) {
        FreeDevmodeBuffer(devmode);
        GlobalFree(printer_data);
        return;
    }
    const std::u16string device = Wide(printer_name);
    bool complete = false;
    (void)LoadPrinterDefaults(printer, context, device.c_str(), devmode, printer_data, &complete);
    std::printf("default DEVMODE, from %s%s:\n", DefaultDevmodeSource(printer),
                complete ? "" : " (some items have no usable default)");
    // Public fields first (registry group 4), then the private part and the extension.
    for (uint16_t group : {4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        const ItemRegistryRow* rows = nullptr;
        size_t count = 0;
        uint16_t block = 0;
        if (!GetItemRegistryGroup(group, &rows, &count, &block) || block == kBlockPrinterData) continue;
        for (size_t i = 0; i < count; ++i) PrintItemLine(context, rows[i].id, devmode, printer_data);
    }
    FreeDevmodeBuffer(devmode);
    GlobalFree(printer_data);
}

// The printer-wide record as the driver loads it for this user, item by item; false
// (with the reason on standard error) when it cannot be read.
bool PrintPrinterData(HANDLE printer, ModelContext* context, const std::string& name) {
    auto* record = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    if (record == nullptr) return false;
    if (!LoadPrinterData(printer, record, context)) {
        const DWORD error = GetLastError();
        std::printf("printer data: not readable\n");
        std::fprintf(stderr, "kelv settings: the printer data of \"%s\" cannot be read: %s\n", name.c_str(),
                     ErrorText(error).c_str());
        GlobalFree(record);
        return false;
    }
    std::printf("printer data:\n");
    for (const ItemLayoutGroup& group : ItemLayoutTable()) {
        if (group.block != kBlockPrinterData) continue;
        for (const ItemLayoutRow& row : group.rows) PrintItemLine(context, row.id, nullptr, record);
    }
    GlobalFree(record);
    return true;
}

// The resource module installed with the driver, for item names and conflict texts.
constexpr char16_t kInstalledResources[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs";

// One ITEM=VALUE: the item by number, the value in the item's own type (text for
// string items). False for a malformed pair or an item the settings do not have, and
// for a number out of the item's range (`range` then names it).
bool ParseChange(const SettingsRef& settings, const std::string& text, ItemChange* change, uint64_t* slot,
                 std::u16string* string_value, std::string* range) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    char* end = nullptr;
    const unsigned long item = std::strtoul(text.c_str(), &end, 0);
    if (end != text.c_str() + eq || item == 0 || item > 0xFFFF) return false;
    WORD type = 0;
    if (ReadItemSlot(&settings, static_cast<DDMID>(item), &type, slot) != kItemDone) return false;
    const std::string value = text.substr(eq + 1);
    *slot = 0;
    if (type == kTypeString) {
        *string_value = Wide(value);
        ItemLocation where;
        if (LookupItemLayout(static_cast<DDMID>(item), settings.devmode, settings.printer_data, &where) == kItemDone &&
            where.length >= 2 && (string_value->size() + 1) * 2 > where.length) {
            *range = "a text of at most " + std::to_string(where.length / 2 - 1) + " characters";
            return false;
        }
        const char16_t* p = string_value->c_str();
        std::memcpy(slot, &p, sizeof p);
    } else {
        errno = 0;
        const long long v = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || *end != '\0' || errno != 0) return false;
        if (!ItemValueFits(static_cast<DDMID>(item), settings.devmode, settings.printer_data, v, range)) return false;
        range->clear();
        *slot = static_cast<uint64_t>(v) & 0xFFFFFFFFu;
    }
    *change = ItemChange{static_cast<DDMID>(item), type, slot};
    return true;
}

bool IsPrinterDataItem(DDMID item, PrinterData* printer_data) {
    ItemLocation where;
    return LookupItemLayout(item, nullptr, printer_data, &where) == kItemDone &&
           where.block == kBlockPrinterData;
}

// A refused save of another user than the root's owner: printer-wide settings are the
// machine's. False when the caller owns the root (the refusal has another cause).
bool SaidWhoMaySave(const std::string& name) {
    std::string owner, me;
    if (!RootOwnedByAnother(&owner, &me)) return false;
    std::fprintf(stderr,
                 "kelv settings: only the owner of the root %s (%s) changes the printer-wide settings of \"%s\"; "
                 "you are %s: your own items (such as passcodes and user IDs) are yours to change\n",
                 testhooks::Root().c_str(), owner.c_str(), name.c_str(), me.c_str());
    return true;
}

// Saves the changes made to the printer-wide record through a handle opened for
// administration, on the record as it stands (another process may have stored it since
// `before` was loaded); the user's own items go to the user's store.
bool SaveChanges(const std::string& name, ModelContext* context, const PrinterData* before, PrinterData* record,
                 bool user_items) {
    std::u16string wide = Wide(name);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    if (!OpenPrinterW(wide.data(), &admin, &defaults)) {
        std::fprintf(stderr, "kelv settings: \"%s\" cannot be opened to save its settings: %s\n", name.c_str(),
                     ErrorText(GetLastError()).c_str());
        return false;
    }
    const bool ok = UpdatePrinterData(admin, context, before, record, user_items ? TRUE : FALSE) != FALSE;
    const DWORD error = ok ? 0 : GetLastError();
    const bool removed = !ok && PrinterRemovedMeanwhile(admin, name);
    ClosePrinter(admin);
    if (removed) {
        std::fprintf(stderr, "kelv settings: \"%s\" was removed by another process meanwhile\n", name.c_str());
        return false;
    }
    if (!ok) {
        if (error != ERROR_ACCESS_DENIED || !SaidWhoMaySave(name))
            std::fprintf(stderr, "kelv settings: the printer data of \"%s\" could not be saved: %s\n", name.c_str(),
                         ErrorText(error).c_str());
        return false;
    }
    std::printf("printer data saved\n");
    return true;
}

// --set: each change in turn on one working copy of the printer's default settings.
int RunChanges(HANDLE printer, ModelContext* context, const std::string& name,
               const std::vector<std::string>& pairs) {
    auto* devmode = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    auto* printer_data = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    if (devmode == nullptr || printer_data == nullptr) {
        FreeDevmodeBuffer(devmode);
        GlobalFree(printer_data);
        return 1;
    }
    const std::u16string device = Wide(name);
    // The printer-wide items start from what the printer holds. A record that is stored
    // but cannot be read is never saved over with the defaults.
    bool loaded = false;
    (void)StartFromPrinterDefaults("settings", printer, context, device.c_str(), devmode, printer_data, {},
                                   &loaded);
    const auto before = std::make_unique<PrinterData>(*printer_data);
    HMODULE resources = LoadLibraryExW(kInstalledResources, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const SettingsRef settings{context, devmode, printer_data};
    int status = 0;
    bool printer_wide = false;
    bool user_items = false;
    std::vector<WORD> document_items;
    for (const std::string& pair : pairs) {
        ItemChange change;
        uint64_t slot = 0;
        std::u16string text;
        std::string range;
        if (!ParseChange(settings, pair, &change, &slot, &text, &range)) {
            if (!range.empty())
                std::fprintf(stderr, "kelv settings: the value of \"%s\" is out of the item's range (%s)\n",
                             ShownChange(pair).c_str(), range.c_str());
            else
                std::fprintf(stderr, "kelv settings: bad change \"%s\" (ITEM=VALUE with a known item)\n",
                             ShownChange(pair).c_str());
            status = 2;
            break;
        }
        std::string item_name, choices;
        if (!ModelOffersValue(context, settings, change, &item_name, &choices)) {
            std::fprintf(stderr, "kelv settings: item %u (%s) does not offer the value %s; its choices: %s\n",
                         static_cast<unsigned>(change.item), item_name.c_str(),
                         ShownChange(pair).substr(pair.find('=') + 1).c_str(), choices.c_str());
            status = 2;
            break;
        }
        SettingChangeReport report;
        const ConstraintStatus s = ApplySettingChange(reinterpret_cast<HINSTANCE>(resources), printer,
                                                      &settings, &change, true, &report);
        std::printf("%s",
                    PrintableLines(Narrow(FormatSettingChangeReport(reinterpret_cast<HINSTANCE>(resources),
                                                                    &settings, &change, report)))
                        .c_str());
        if (s != kConstraintDone) {
            std::fprintf(stderr, "kelv settings: the change \"%s\" failed (status %u)\n", ShownChange(pair).c_str(),
                         static_cast<unsigned>(s));
            status = 1;
        } else if (report.applied) {
            for (WORD item : report.changed) {
                const bool wide = IsPrinterDataItem(item, printer_data);
                printer_wide = printer_wide || wide;
                user_items = user_items || IsUserSettingItem(item);
                if (!wide && std::find(document_items.begin(), document_items.end(), item) == document_items.end())
                    document_items.push_back(item);
            }
        }
    }
    // Items of the document's DEVMODE live in no stored record here: the change goes
    // nowhere, which is said rather than left to look stored. A user's own item goes
    // to the user's store with the printer's record.
    std::string unstored;
    for (WORD item : document_items)
        if (!(printer_wide && IsUserSettingItem(item))) unstored += (unstored.empty() ? "" : ", ") + std::to_string(item);
    if (status == 0 && !unstored.empty())
        std::printf("items %s belong to the document's settings (DEVMODE): this changes no stored setting; give them "
                    "to kelv print NAME ... --set, or keep them with kelv ui NAME document --host defaults\n",
                    unstored.c_str());
    if (status == 0 && printer_wide && !loaded) {
        std::fprintf(stderr, "kelv settings: the printer data of \"%s\" cannot be read; it is not saved over\n",
                     name.c_str());
        status = 1;
    } else if (status == 0 && printer_wide && !SaveChanges(name, context, before.get(), printer_data, user_items)) {
        status = 1;
    }
    if (resources != nullptr) FreeLibrary(resources);
    FreeDevmodeBuffer(devmode);
    GlobalFree(printer_data);
    return status;
}

int Run(const std::vector<std::string>& args) {
    std::vector<std::string> pairs;
    bool bad = args.empty() || args[0].starts_with("--");
    for (size_t i = 1; !bad && i < args.size(); i += 2) {
        bad = (args[i] != "--set" && args[i] != "--set-file") || i + 1 >= args.size();
        if (bad) break;
        if (args[i] == "--set") {
            pairs.push_back(args[i + 1]);
            continue;
        }
        std::string pair, why;
        if (!ReadValueFile(args[i + 1], &pair, &why)) {
            std::fprintf(stderr, "kelv settings: %s\n", why.c_str());
            return 2;
        }
        pairs.push_back(pair);
    }
    if (bad) {
        std::fprintf(stderr, "usage: kelv settings NAME [--set ITEM=VALUE ...] [--set-file ITEM=FILE|- ...]\n");
        return 2;
    }
    std::u16string name = Wide(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv settings: %s\n", OpenPrinterFailure(args[0], GetLastError()).c_str());
        return 1;
    }
    const DriverModuleScope driver_module;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) {
        const DWORD error = GetLastError();
        const bool removed = PrinterRemovedMeanwhile(printer, args[0]);
        ClosePrinter(printer);
        if (removed)
            std::fprintf(stderr, "kelv settings: \"%s\" was removed by another process meanwhile\n", args[0].c_str());
        else
            std::fprintf(stderr, "kelv settings: the driver of \"%s\" has no readable model data file: %s\n",
                         args[0].c_str(), ErrorText(error).c_str());
        return 1;
    }
    WCHAR* model = GetModelName(context, nullptr);
    std::printf("printer \"%s\": model %s\n", args[0].c_str(), model != nullptr ? Shown(model).c_str() : "?");
    if (model != nullptr) GlobalFree(model);
    if (!pairs.empty()) {
        const int status = RunChanges(printer, context, args[0], pairs);
        CloseModelContext(context);
        ClosePrinter(printer);
        return status;
    }
    PrintPresets(context);
    PrintDefaultDevmode(printer, context, args[0]);
    const bool read = PrintPrinterData(printer, context, args[0]);
    // Features first, then installable options, in the order of the model's tables.
    for (uint16_t kind : {kKindFeature, kKindInstallable}) {
        const uint16_t records = GetModelRecordCount(context->main, kind);
        for (uint16_t p = 1; p <= records; ++p) {
            ModelRecord* rec = nullptr;
            if (GetModelRecordAt(false, context->main, context->linked, kind, p, &rec) != kModelOk) continue;
            const DDMID item = rec->id;
            ReleaseModelRecord(&rec, -1);
            PrintItem(context, item);
        }
    }
    CloseModelContext(context);
    ClosePrinter(printer);
    return read ? 0 : 1;
}

// What "kelv help settings" prints.
constexpr char kHelp[] = R"(usage: kelv settings NAME [--set ITEM=VALUE ...] [--set-file ITEM=FILE ...]

Without changes, shows what printer NAME's model offers (every feature and
installable option with its choices), the presets of its INI file, the
default DEVMODE item by item and the printer's stored settings
(PrinterData), passcodes as ********. With changes, applies each through the
constraint engine, prints what the rules say and saves changed printer-wide
items as the driver does. The document's settings (DEVMODE items such as 16,
2-sided printing) are not stored here: give them to kelv print --set, or keep
them with kelv ui NAME document (docs/concepts.md).

options:
  --set ITEM=VALUE      change an item (by number); repeatable
  --set-file ITEM=FILE  take the value from FILE's first line (- for standard
                        input), so a passcode need not be on the command line

example:
  kelv settings Office --set 4359=2

reference: docs/kelv-settings.md
)";

const CommandRegistrar kRegistrar({"settings", "show the printer's settings; change them", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
