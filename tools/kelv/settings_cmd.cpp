// kelv settings NAME: opens the printer's model context through the driver's settings
// core and prints the model's option lists (every feature with its choices, the
// model's default marked) and what the model's INI file presets. Read-only.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "settings/devmode_map.h"
#include "settings/enforced_settings.h"
#include "settings/model_context.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;

constexpr uint16_t kKindInstallable = 3;
constexpr uint16_t kKindFeature = 4;

std::u16string Wide(const std::string& text) {
    if (text.empty()) return {};
    int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(chars > 0 ? chars : 0), u'\0');
    if (chars > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
    return out;
}

std::string Narrow(const std::u16string& text) {
    if (text.empty()) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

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

// An option's value as text: numbers by their type, strings as quoted text, anything
// else as its bytes in hexadecimal.
std::string ValueText(const std::vector<uint8_t>& bytes, WORD type) {
    if (type == kTypeString) {
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return "\"" + Narrow(text) + "\"";
    }
    if (bytes.size() <= 4 && type != 0) {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes.size(); ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        WCHAR buffer[32] = {};
        if (FormatTypedValue(type, v, buffer) != nullptr) return Narrow(buffer);
    }
    std::string hex;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex.empty() ? "-" : "0x" + hex;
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
    std::printf("item %u: %s [%s]\n", static_cast<unsigned>(item),
                name != nullptr ? Narrow(name).c_str() : "", ListKindName(list_kind));
    if (name != nullptr) GlobalFree(name);
    for (WORD n = 1; n <= count; ++n) {
        ModelOptionEntry* entry = nullptr;
        if (!GetItemOption(context, item, n, &entry, nullptr)) {
            std::printf("  %2u  (unreadable)\n", static_cast<unsigned>(n));
            continue;
        }
        const bool is_default = !default_bytes.empty() && entry->value == default_bytes;
        std::printf("  %2u%c %-24s %s\n", static_cast<unsigned>(n), is_default ? '*' : ' ',
                    Narrow(entry->display_name).c_str(), ValueText(entry->value, entry->value_type).c_str());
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

int Run(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].starts_with("--")) {
        std::fprintf(stderr, "usage: kelv settings NAME\n");
        return 2;
    }
    std::u16string name = Wide(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv settings: no printer \"%s\" (error %u)\n", args[0].c_str(),
                     static_cast<unsigned>(GetLastError()));
        return 1;
    }
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) {
        ClosePrinter(printer);
        std::fprintf(stderr, "kelv settings: the driver of \"%s\" has no readable model data file\n",
                     args[0].c_str());
        return 1;
    }
    WCHAR* model = GetModelName(context, nullptr);
    std::printf("printer \"%s\": model %s\n", args[0].c_str(),
                model != nullptr ? Narrow(model).c_str() : "?");
    if (model != nullptr) GlobalFree(model);
    PrintPresets(context);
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
    return 0;
}

const CommandRegistrar kRegistrar({"settings", "settings NAME (the model's option lists of a printer)", Run});

}  // namespace
}  // namespace kelv::tool
