// ITEM=VALUE pairs of the command line, in each item's own type.
#include "item_change.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "command.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/items/default_settings.h"
#include "settings/storage/printer_data.h"

namespace kelv::tool {

using namespace kelv::settings;

bool ApplyItemChange(DriverDevmode* devmode, PrinterData* printer_data, const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    char* end = nullptr;
    const unsigned long item = std::strtoul(text.c_str(), &end, 0);
    if (end != text.c_str() + eq || item == 0 || item > 0xFFFF) return false;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (GetItemValue(static_cast<DDMID>(item), devmode, printer_data, &type, &size, &slot) != kItemDone)
        return false;
    const std::string value = text.substr(eq + 1);
    if (type == kTypeString) {
        const std::u16string wide = Wide(value);
        return SetItemValueDirect(devmode, printer_data, static_cast<DDMID>(item), kTypeString,
                                  static_cast<LONG>((wide.size() + 1) * 2), wide.c_str()) == kItemDone;
    }
    errno = 0;
    const long long v = std::strtoll(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX) return false;
    const LONG width = type == kTypeInt16 || type == kTypeUInt16 ? 2 : type == kTypeByte ? 1 : 4;
    return SetItemValueDirect(devmode, printer_data, static_cast<DDMID>(item), type, width,
                              static_cast<uint64_t>(v) & 0xFFFFFFFFu) == kItemDone;
}

bool LoadPrinterDefaults(HANDLE printer, ModelContext* context, const char16_t* device,
                         DriverDevmode* devmode, PrinterData* printer_data, bool* filled) {
    const BOOL complete = FillDefaultSettings(context, devmode, printer_data, device);
    if (filled != nullptr) *filled = complete != FALSE;
    // The base an application holds when it passes no DEVMODE: the user's printing
    // preferences, else the printer's default DEVMODE. The settings-package part behind
    // it keeps the model's defaults; a job takes that part from the printer's package.
    auto* stored = static_cast<DriverDevmode*>(AllocDevmodeBuffer(kDevmodeBaseClass));
    if (stored != nullptr) {
        LONG size = static_cast<LONG>(GetDevmodeBufferSize(kDevmodeBaseClass));
        BOOL ok = FALSE;
        PRINTER_INFO_2W* info = GetPrinterDefaultDevmode(printer, context, &stored->dm, &size, &ok);
        if (info != nullptr) GlobalFree(info);
        if (ok) {
            // The working copy stays a whole driver DEVMODE, as the model's defaults made it.
            const WORD extra = devmode->dm.dmDriverExtra;
            std::memcpy(devmode, stored, kDevmodeBaseBytes);
            devmode->dm.dmDriverExtra = extra;
        }
        FreeDevmodeBuffer(stored);
    }
    return LoadPrinterData(printer, printer_data, context) != FALSE;
}

const char* DefaultDevmodeSource(HANDLE printer) {
    for (const auto& [level, source] : {std::pair<DWORD, const char*>{9, "this user's printing preferences"},
                                        std::pair<DWORD, const char*>{8, "the printer's defaults"}}) {
        DWORD needed = 0;
        (void)GetPrinterW(printer, level, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        if (needed >= sizeof(PRINTER_INFO_9W) && GetPrinterW(printer, level, buffer.data(), needed, &needed) &&
            reinterpret_cast<const PRINTER_INFO_9W*>(buffer.data())->pDevMode != nullptr)
            return source;
    }
    return "the model's defaults";
}

int StartFromPrinterDefaults(const char* command, HANDLE printer, ModelContext* context,
                             const char16_t* device, DriverDevmode* devmode, PrinterData* printer_data,
                             const std::vector<std::string>& pairs, bool* loaded) {
    bool filled = false;
    const bool read = LoadPrinterDefaults(printer, context, device, devmode, printer_data, &filled);
    if (!filled) std::printf("note: some default settings could not be filled\n");
    if (loaded != nullptr) *loaded = read;
    if (!read) {
        std::fprintf(stderr, "kelv %s: the printer data cannot be read: %s\n", command,
                     ErrorText(GetLastError()).c_str());
        return 1;
    }
    for (const std::string& pair : pairs) {
        if (!ApplyItemChange(devmode, printer_data, pair)) {
            std::fprintf(stderr, "kelv %s: bad change \"%s\" (ITEM=VALUE with a known item)\n", command,
                         pair.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace kelv::tool
