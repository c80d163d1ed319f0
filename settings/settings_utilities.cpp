// Small shared routines: slot values as numbers and the number syntax of INI values.
#include "settings/settings_utilities.h"

#include <cstring>

namespace kelv::settings {

// Turns a typed value slot into a LONG and INI text into a DWORD; the two routines share no state
// and need no order. Slot bytes are copied out and joined low byte first, so the slot needs no
// alignment. A null slot or a type without a case gives 0, the same answer as a stored zero.
LONG GetTypedValueAsInt(ItemValueType type, const void* value_slot) {
    if (value_slot == nullptr) return 0;
    uint8_t slot[4] = {};
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField: {
            std::memcpy(slot, value_slot, 4);
            return static_cast<LONG>(slot[0] | (slot[1] << 8) | (slot[2] << 16) |
                                     (static_cast<uint32_t>(slot[3]) << 24));
        }
        case kTypeInt16:
            std::memcpy(slot, value_slot, 2);
            // The cast carries the sign: bytes FE FF give -2 here but 65534 as kTypeUInt16.
            return static_cast<int16_t>(slot[0] | (slot[1] << 8));
        case kTypeUInt16:
            std::memcpy(slot, value_slot, 2);
            return slot[0] | (slot[1] << 8);
        case kTypeByte:
            return *static_cast<const uint8_t*>(value_slot);
        default:
            return 0;
    }
}

// Takes decimal digits, or hex digits after 0x or 0X, with no sign or blanks. *value is written
// only on success, so a caller's default survives a FALSE.
BOOL ParseIniNumber(const WCHAR* text, DWORD* value) {
    if (text == nullptr || value == nullptr || text[0] == 0) return FALSE;
    DWORD result = 0;
    if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        const WCHAR* p = text + 2;
        if (*p == 0) return FALSE;
        for (; *p != 0; ++p) {
            DWORD digit = 0;
            if (*p >= u'0' && *p <= u'9')
                digit = *p - u'0';
            else if (*p >= u'a' && *p <= u'f')
                digit = *p - u'a' + 10;
            else if (*p >= u'A' && *p <= u'F')
                digit = *p - u'A' + 10;
            else
                return FALSE;
            // For 0x1F: 1, then 1 * 16 + 15 = 31.
            result = result * 16 + digit;
        }
    } else {
        for (const WCHAR* p = text; *p != 0; ++p) {
            if (*p < u'0' || *p > u'9') return FALSE;
            result = result * 10 + static_cast<DWORD>(*p - u'0');
        }
    }
    *value = result;
    return TRUE;
}

}  // namespace kelv::settings
