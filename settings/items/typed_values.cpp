// Values of any item value type in an 8-byte slot: size, widening, storing and
// ordering. Slots are read bytewise, so a caller's slot needs no alignment.
#include "settings/items/typed_values.h"

#include <cstring>

#include "settings/services/le_bytes.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {

namespace {
// Measures, stores, compares and formats values whose meaning depends on an item value type passed
// beside the slot. Numbers are read from the slot's low bytes at the width of their type, while a
// string slot holds just a pointer, which SlotString extracts for the other functions.
// PutItemValue joins this to the item engine: it measures the value if asked to, then hands slot,
// type and size to SetItemValue.
constexpr LONG kLogFontBytes = 92;
}  // namespace

// Copies the pointer and not the text, so the result is valid only as long as the caller's string
// is.
const WCHAR* SlotString(const void* value_slot) {
    if (value_slot == nullptr) return nullptr;
    const WCHAR* text = nullptr;
    std::memcpy(&text, value_slot, sizeof text);
    return text;
}

LONG SizeOfTypedValue(const void* value_slot, ItemValueType type, LONG size) {
    switch (type) {
        case kTypeLogFont:
            return kLogFontBytes;
        case kTypeString: {
            // Only -1 asks for measuring; another size is returned as given, without reading the
            // slot.
            if (size != -1) return size;
            const WCHAR* text = SlotString(value_slot);
            if (text == nullptr) return 0;
            LONG units = 0;
            while (text[units] != 0) ++units;
            // "ABC" has 3 units, so with its NUL it takes (3 + 1) * 2 = 8 bytes.
            return (units + 1) * static_cast<LONG>(sizeof(WCHAR));
        }
        default:
            return GetValueTypeSize(type);  // the numbers: the width of their slot
    }
}

DWORD GetTypedValueAsUInt(ItemValueType type, const void* value_slot) {
    // The cast keeps the bit pattern, so a 16-bit signed -1, widened to 32 bits, comes out as
    // 0xFFFFFFFF.
    return static_cast<DWORD>(GetTypedValueAsInt(type, value_slot));
}

BOOL StoreTypedValue(ItemValueType type, void* value_slot, const void* value) {
    if (value_slot == nullptr || value == nullptr) return FALSE;
    auto* slot = static_cast<uint8_t*>(value_slot);
    const auto* source = static_cast<const uint8_t*>(value);
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField:
            detail::put_le32(slot, detail::get_le32(source));
            return TRUE;
        case kTypeInt16:
        case kTypeUInt16:
            // The 16 bits are zero-extended even for the signed type: -1 is stored as 0x0000FFFF,
            // so readers must take the sign from the type and not from the 32-bit slot.
            detail::put_le32(slot, detail::get_le16(source));
            return TRUE;
        case kTypeByte:
            detail::put_le32(slot, source[0]);
            return TRUE;
        case kTypeString:
            // Copies the parameter's own bytes, that is the address of the text, and so fills the
            // whole slot; the text must outlive it.
            std::memcpy(slot, &value, sizeof value);
            return TRUE;
        default:
            return FALSE;
    }
}

namespace {
template <class T>
int Order(T a, T b) {
    // Compares instead of subtracting, since a difference such as INT32_MIN - 1 would overflow.
    return a == b ? 0 : (a > b ? 1 : -1);
}
}  // namespace

int CompareTypedValues(ItemValueType type, const void* first, const void* second) {
    if (first == nullptr || second == nullptr) return kValuesNotComparable;
    const auto* a = static_cast<const uint8_t*>(first);
    const auto* b = static_cast<const uint8_t*>(second);
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeLogFontField:
            return Order(static_cast<int32_t>(detail::get_le32(a)),
                         static_cast<int32_t>(detail::get_le32(b)));
        case kTypeUInt32:
            return Order(detail::get_le32(a), detail::get_le32(b));
        case kTypeInt16:
            return Order(static_cast<int16_t>(detail::get_le16(a)),
                         static_cast<int16_t>(detail::get_le16(b)));
        case kTypeUInt16:
            return Order(detail::get_le16(a), detail::get_le16(b));
        case kTypeByte:
            return Order(a[0], b[0]);
        case kTypeString: {
            const WCHAR* s = SlotString(first);
            const WCHAR* t = SlotString(second);
            if (s == nullptr || t == nullptr) return kValuesNotComparable;
            // Orders by the numeric value of each UTF-16 unit, so case counts and no locale is
            // involved. A prefix sorts first: "AB" against "ABC" meets 0 against 'C' at index 2
            // and gives -1.
            for (size_t i = 0;; ++i) {
                const auto u = static_cast<uint16_t>(s[i]);
                const auto v = static_cast<uint16_t>(t[i]);
                if (u != v) return u > v ? 1 : -1;
                if (u == 0) return 0;
            }
        }
        default:
            return kValuesNotComparable;
    }
}

BOOL FormatTypedValueText(ItemValueType type, const void* value_slot, WCHAR* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0 || value_slot == nullptr) return FALSE;
    // Emptied before anything can fail, so each later FALSE leaves an empty string.
    buffer[0] = 0;
    if (type == kTypeString) {
        const WCHAR* text = SlotString(value_slot);
        if (text == nullptr) return FALSE;
        size_t n = 0;
        while (n + 1 < capacity && text[n] != 0) ++n;
        std::memcpy(buffer, text, n * sizeof(WCHAR));
        buffer[n] = 0;
        return TRUE;
    }
    // 64 bits hold the signed and the unsigned 32-bit ranges alike, so 0x80000000 prints as
    // 2147483648 for kTypeUInt32, and negating the lowest int32 below does not overflow.
    int64_t number = 0;
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeLogFontField:
        case kTypeInt16:
            number = GetTypedValueAsInt(type, value_slot);
            break;
        case kTypeUInt32:
        case kTypeUInt16:
        case kTypeByte:
            number = GetTypedValueAsUInt(type, value_slot);
            break;
        default:
            return FALSE;
    }
    // Digits from the right, then the sign; the whole text must fit.
    WCHAR digits[24] = {};
    size_t n = 0;
    uint64_t magnitude = number < 0 ? static_cast<uint64_t>(-number) : static_cast<uint64_t>(number);
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        digits[n++] = static_cast<WCHAR>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) digits[n++] = u'-';
    // One more character is needed for the NUL: "65535" has n = 5 and needs a capacity of 6. A
    // number is refused whole, unlike a string, which is cut.
    if (n + 1 > capacity) return FALSE;
    for (size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
    return TRUE;
}

BOOL PutItemValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG size, ItemValueType type,
                  const void* value_slot) {
    if (value_slot == nullptr) return FALSE;
    if (size == -1) size = SizeOfTypedValue(value_slot, type, -1);
    // Each engine result other than kItemDone becomes FALSE, so a caller that needs the reason has
    // to call SetItemValue itself.
    return SetItemValue(id, devmode, printer_data, type, size, value_slot) == kItemDone ? TRUE : FALSE;
}

}  // namespace kelv::settings
