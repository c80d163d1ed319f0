// ITEM=VALUE pairs of the command line, in each item's own type.
#include "item_change.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_engine.h"
#include "settings/storage/printer_data.h"

namespace kelv::tool {

using namespace kelv::settings;

namespace {
// Longest value a value file's line gives (string items hold far less).
constexpr size_t kMaxValueChars = 4096;
}  // namespace

bool ReadValueLine(const std::string& path, std::string* out, std::string* why) {
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *why = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n' && line.size() <= kMaxValueChars;)
        line.push_back(static_cast<char>(c));
    if (in != stdin) std::fclose(in);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxValueChars) {
        *why = path + " holds a line longer than any setting";
        return false;
    }
    *out = line;
    return true;
}

bool ReadValueFile(const std::string& pair, std::string* out, std::string* why) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size()) {
        *why = "bad value file \"" + pair + "\" (ITEM=FILE, or ITEM=- for standard input)";
        return false;
    }
    std::string line;
    if (!ReadValueLine(pair.substr(eq + 1), &line, why)) return false;
    *out = pair.substr(0, eq + 1) + line;
    return true;
}

bool ItemValueFits(DDMID item, DriverDevmode* devmode, PrinterData* printer_data, long long value,
                   std::string* range) {
    ItemLocation where;
    if (LookupItemLayout(item, devmode, printer_data, &where) != kItemDone) return true;
    long long low = 0, high = UINT32_MAX;
    if (where.is_bit) {
        high = 1;
    } else if (where.type == kTypeByte) {
        high = UINT8_MAX;
    } else if (where.type == kTypeInt16) {
        low = INT16_MIN;
        high = INT16_MAX;
    } else if (where.type == kTypeUInt16) {
        high = UINT16_MAX;
    } else if (where.type == kTypeInt32) {
        low = INT32_MIN;
        high = INT32_MAX;
    }
    if (range != nullptr) *range = std::to_string(low) + " to " + std::to_string(high);
    return value >= low && value <= high;
}

bool ApplyItemChange(DriverDevmode* devmode, PrinterData* printer_data, const std::string& text,
                     std::string* range) {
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
    if (value.empty() || *end != '\0' || errno != 0 ||
        !ItemValueFits(static_cast<DDMID>(item), devmode, printer_data, v, range))
        return false;
    if (range != nullptr) range->clear();
    const LONG width = type == kTypeInt16 || type == kTypeUInt16 ? 2 : type == kTypeByte ? 1 : 4;
    return SetItemValueDirect(devmode, printer_data, static_cast<DDMID>(item), type, width,
                              static_cast<uint64_t>(v) & 0xFFFFFFFFu) == kItemDone;
}

bool LoadPrinterDefaults(HANDLE printer, ModelContext* context, const char16_t* device,
                         DriverDevmode* devmode, PrinterData* printer_data, bool* filled) {
    const BOOL complete = FillDefaultSettings(context, devmode, printer_data, device);
    if (filled != nullptr) *filled = complete != FALSE;
    return LoadPrinterData(printer, printer_data, context) != FALSE;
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
        std::string range;
        if (!ApplyItemChange(devmode, printer_data, pair, &range)) {
            if (!range.empty())
                std::fprintf(stderr, "kelv %s: the value of \"%s\" is out of the item's range (%s)\n", command,
                             pair.c_str(), range.c_str());
            else
                std::fprintf(stderr, "kelv %s: bad change \"%s\" (ITEM=VALUE with a known item)\n", command,
                             pair.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace kelv::tool
