// ITEM=VALUE pairs of the command line, in each item's own type.
#include "item_change.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "command.h"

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

}  // namespace kelv::tool
