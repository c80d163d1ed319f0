// Element arrays of the handle: stamps, senders, margin sets and recipients copied
// between an element and the current settings, marked deleted, and named. Every
// element is reached through its array's count and stride, so an empty array or a
// stride shorter than the element is refused before anything is written.
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/items/item_ids.h"
#include "settings/services/le_bytes.h"
#include "settings/storage/paper_margins.h"
#include "settingsaccess/dma_internal.h"

namespace kelv::settingsaccess {
namespace {

// Moves element data between the handle's arrays and the current settings. The calls that take a
// handle check the type and then pick the element: by name, by a 1-based number for recipients, or
// as the last one of the array. The layout rows then steer a field-by-field copy in one direction
// or the other; margin sets take their own path because their four margins are rotated by the
// paper orientation. Deleting changes only the flag byte. DMA_GetNameFromInfo works on a bare
// element and needs no handle.
constexpr BYTE kReadMask = 0xFD;
// A search accepts an element when its flag shares a bit with the mask: a flag of 0x02 alone
// passes this mask but not kReadMask, and a zero flag passes neither.
constexpr BYTE kAnyMask = 0xFF;
// The 16-bit paper id sits at the start of a margin set; the four 32-bit margins fill bytes 4 to
// 19.
constexpr size_t kMarginsOffset = 4;
constexpr char16_t kFaxTag[8] = u"TSND001";

// Zero marks a type without a known element, which the exported calls use as their type test.
DWORD ElementSize(DWORD type) {
    if (type == kTargetMarginSet) return kMarginSetBytes;
    const ElementLayout* layout = ElementLayoutOf(type);
    return layout ? layout->size : 0;
}

// `ElementNameAsAnsi`: the name field converted, or the paper id as decimal text.
bool ElementNameAsAnsi(const BYTE* element, DWORD type, std::string* name) {
    if (type == kTargetMarginSet) {
        char text[8];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(settings::detail::get_le16(element)));
        *name = text;
        return true;
    }
    const ElementLayout* layout = ElementLayoutOf(type);
    if (layout == nullptr || type == kTargetRecipient) return false;
    return WideToAnsi(ReadWideField(element, layout->fields[0].bytes), name);
}

// `FindElementByName`: the first element whose name matches exactly and whose flag
// shares a bit with the mask; an unconvertible name ends the search.
BYTE* FindElementByName(const DMAElementArray& array, DWORD type, const char* name, BYTE mask, DWORD* index) {
    const DWORD size = ElementSize(type);
    for (DWORD i = 0; i < array.count; ++i) {
        BYTE* element = ElementAt(array, i, size);
        if (element == nullptr) return nullptr;
        std::string element_name;
        // The name is converted before the flag is looked at, so a name that fails to convert
        // stops the search even in an element the mask would skip.
        if (!ElementNameAsAnsi(element, type, &element_name)) return nullptr;
        // For margin sets the name is the id in plain decimal, so 9 matches but 09 does not.
        if ((array.flags[i] & mask) != 0 && element_name == name) {
            *index = i;
            return element;
        }
    }
    return nullptr;
}

// `ElementByIndex`: 1-based.
BYTE* ElementByIndex(const DMAElementArray& array, DWORD type, uintptr_t index, BYTE mask, DWORD* at) {
    // The range is tested at full pointer width before the narrowing below; number 3 with a count
    // of 3 gives index 2.
    if (index == 0 || index > array.count) return nullptr;
    const DWORD i = static_cast<DWORD>(index - 1);
    BYTE* element = ElementAt(array, i, ElementSize(type));
    if (element == nullptr || (array.flags[i] & mask) == 0) return nullptr;
    *at = i;
    return element;
}

DMAResult NotFound(DWORD type) {
    switch (type) {
        case kTargetMarginSet:
            return kDmaNoMarginSet;
        case kTargetRecipient:
            return kDmaNoRecipient;
        default:
            return kDmaNoElement;
    }
}

// Finds an element of any supported type by name or index.
BYTE* FindElement(DMAHandle* handle, DWORD type, const char* name, BYTE mask, DWORD* index) {
    DMAElementArray* array = ElementArrayOf(handle, type);
    if (array == nullptr) return nullptr;
    // For recipients the name argument is not a string: the pointer value itself is the number and
    // is never dereferenced, so null means 0 and finds nothing.
    if (type == kTargetRecipient) return ElementByIndex(*array, type, reinterpret_cast<uintptr_t>(name), mask, index);
    if (name == nullptr) return nullptr;
    return FindElementByName(*array, type, name, mask, index);
}

bool ReadOrientation(const DMAHandle* handle, int* orientation) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[settings::kValueSlotBytes] = {};
    if (settings::dma_GetValue(settings::kItemOrientation, handle->devmode, handle->printer_data, &type,
                               &size, slot, nullptr) != settings::kItemDone)
        return false;
    *orientation = static_cast<int>(settings::detail::get_le16(slot));
    return *orientation == settings::kMarginPortrait || *orientation == settings::kMarginLandscape;
}

// The value type an element field is exchanged in: the item's stored type, or its
// exchange type when that one has the field's width.
ItemValueType FieldType(const settings::ItemLocation& at, uint16_t bytes) {
    if (at.type == settings::kTypeString || at.type == settings::kTypeLogFont) return at.type;
    // A one-byte field whose item is stored in two bytes uses the exchange type if that is one
    // byte wide; when neither width fits, the stored type stays.
    if (at.exchange != 0 && settings::GetValueTypeSize(at.type) != bytes &&
        settings::GetValueTypeSize(at.exchange) == bytes)
        return at.exchange;
    return at.type;
}

// `CopyElementToSettings`.
DMAResult CopyElementToSettings(DMAHandle* handle, DWORD type, const BYTE* element) {
    if (type == kTargetMarginSet) {
        int orientation = 0;
        if (!ReadOrientation(handle, &orientation)) return kDmaBadArgument;
        LONG stored[4];
        LONG displayed[4];
        std::memcpy(stored, element + kMarginsOffset, sizeof stored);
        if (settings::RotatePaperMargins(settings::kDisplayedFromStored, orientation, stored, displayed) !=
            settings::kMarginOk)
            return kDmaBadArgument;
        for (int i = 0; i < 4; ++i) {
            uint8_t slot[settings::kValueSlotBytes] = {};
            settings::detail::put_le32(slot, static_cast<uint32_t>(displayed[i]));
            // Items are set one after another with no undo, so a refusal midway leaves the earlier
            // margins changed.
            if (settings::dma_SetValue(kMarginItems[i], handle->devmode, handle->printer_data,
                                       ItemValueTypeOf(kMarginItems[i]), 4, slot) != settings::kItemDone)
                return kDmaBadArgument;
        }
        return kDmaOk;
    }
    // The layout is not tested for null, so callers must have refused types of size zero first.
    for (const ElementField& f : ElementLayoutOf(type)->fields) {
        settings::ItemLocation at;
        if (settings::LookupItemLayout(f.item, handle->devmode, handle->printer_data, &at) != settings::kItemDone)
            return kDmaBadArgument;
        uint8_t slot[settings::kValueSlotBytes] = {};
        LONG size = f.bytes;
        if (at.type == settings::kTypeString) {
            // The text's bytes with its terminator; a field without one is refused.
            const std::u16string text = ReadWideField(element + f.offset, f.bytes);
            size = static_cast<LONG>((text.size() + 1) * 2);
            // A 66-byte field with 33 units and no terminator gives (33 + 1) * 2 = 68 and is
            // refused; five characters give a size of 12.
            if (size > f.bytes) return kDmaBadArgument;
        }
        if (at.type == settings::kTypeString || at.type == settings::kTypeLogFont) {
            const BYTE* pointer = element + f.offset;
            // Text and font values travel by address: the slot receives the pointer, not the data,
            // so the element must stay in place during the call.
            std::memcpy(slot, &pointer, sizeof pointer);
        } else {
            std::memcpy(slot, element + f.offset, f.bytes);
        }
        if (settings::dma_SetValue(f.item, handle->devmode, handle->printer_data, FieldType(at, f.bytes), size,
                                   slot) != settings::kItemDone)
            return kDmaBadArgument;
    }
    return kDmaOk;
}

// `CopySettingsToElement`.
DMAResult CopySettingsToElement(DMAHandle* handle, DWORD type, BYTE* element) {
    if (type == kTargetMarginSet) {
        int orientation = 0;
        if (!ReadOrientation(handle, &orientation)) return kDmaBadArgument;
        LONG displayed[4];
        for (int i = 0; i < 4; ++i) {
            WORD value_type = 0;
            LONG size = 0;
            uint8_t slot[settings::kValueSlotBytes] = {};
            if (settings::dma_GetValue(kMarginItems[i], handle->devmode, handle->printer_data, &value_type, &size,
                                       slot, nullptr) != settings::kItemDone)
                return kDmaBadArgument;
            displayed[i] = static_cast<LONG>(settings::detail::get_le32(slot));
        }
        LONG stored[4];
        if (settings::RotatePaperMargins(settings::kStoredFromDisplayed, orientation, stored, displayed) !=
            settings::kMarginOk)
            return kDmaBadArgument;
        // Only the margins are written; the paper id in the first bytes is left to the caller.
        std::memcpy(element + kMarginsOffset, stored, sizeof stored);
        return kDmaOk;
    }
    for (const ElementField& f : ElementLayoutOf(type)->fields) {
        ItemPlace place;
        if (!LocateItem(handle, f.item, &place)) return kDmaBadArgument;
        if (place.at.type == settings::kTypeString || place.at.type == settings::kTypeLogFont) {
            // The shorter of item and field limits the copy, and the cleared field gives a shorter
            // item a zero tail.
            const size_t n = place.at.length < f.bytes ? place.at.length : f.bytes;
            std::memset(element + f.offset, 0, f.bytes);
            std::memcpy(element + f.offset, place.storage, n);
            continue;
        }
        WORD value_type = 0;
        LONG size = 0;
        uint8_t slot[settings::kValueSlotBytes] = {};
        if (settings::dma_GetValue(f.item, handle->devmode, handle->printer_data, &value_type, &size, slot,
                                   nullptr) != settings::kItemDone)
            return kDmaBadArgument;
        std::memcpy(element + f.offset, slot, f.bytes);
    }
    return kDmaOk;
}

// `ParseDecimalName`: at most 5 characters, the digits up to the first other one,
// 1 to 65535; 0 when none.
WORD ParseDecimalName(const char* name) {
    uint32_t value = 0;
    // The digits stop at five, so 123456 gives 12345, while 70000 exceeds 65535 and gives 0; 9x
    // gives 9.
    for (int i = 0; i < 5 && name[i] >= '0' && name[i] <= '9'; ++i) value = value * 10 + (name[i] - '0');
    return value <= 0xFFFF ? static_cast<WORD>(value) : 0;
}

}  // namespace
}  // namespace kelv::settingsaccess

using namespace kelv::settingsaccess;
namespace settings = kelv::settings;

DMA_EXPORT DMAResult DMA_CALL DMA_AccessibleData(DMAHandle* handle, DWORD type, const char* name) {
    if (handle == nullptr) return kDmaBadArgument;
    if (ElementSize(type) == 0 || type == kTargetFaxHeader) return kDmaTypeUnsupported;
    DWORD index = 0;
    const BYTE* element = FindElement(handle, type, name, kReadMask, &index);
    if (element == nullptr) return NotFound(type);
    return CopyElementToSettings(handle, type, element);
}

DMA_EXPORT DMAResult DMA_CALL DMA_ApplyData(DMAHandle* handle, DWORD type, DWORD mode, const char* name) {
    if (handle == nullptr) return kDmaBadArgument;
    if (ElementSize(type) == 0 || type == kTargetFaxHeader) return kDmaTypeUnsupported;
    DMAElementArray* array = ElementArrayOf(handle, type);
    // A recipient goes into the fax block, which must be there.
    if (type == kTargetRecipient && handle->fax_block == nullptr) return kDmaBadArgument;
    BYTE* element = nullptr;
    DWORD index = 0;
    if (mode == 0) {
        element = FindElement(handle, type, name, kAnyMask, &index);
        if (element == nullptr) return NotFound(type);
    } else if (mode == 1) {
        // The last element; an empty array has none.
        if (array->count == 0) return kDmaBadArgument;
        // Mode 1 overwrites the last existing element whatever its flag says; the count is not
        // raised, so the array must already have the place.
        index = array->count - 1;
        element = ElementAt(*array, index, ElementSize(type));
        if (element == nullptr) return kDmaBadArgument;
    } else {
        return kDmaBadMode;
    }
    // The settings go in first: for named types the layout's first field is the name, and copying
    // it later would overwrite the name given by the caller.
    if (DMAResult rc = CopySettingsToElement(handle, type, element); rc != kDmaOk) return rc;
    array->flags[index] = kElementInUse;
    switch (type) {
        case kTargetStamp:
        case kTargetSender:
        case kTargetLongSender: {
            if (name == nullptr) return kDmaBadArgument;
            std::u16string wide;
            const ElementField& field = ElementLayoutOf(type)->fields[0];
            // The text has to fit with its terminator: 32 units for a stamp name, 40 for a sender.
            if (!AnsiToWide(name, std::strlen(name), &wide) || !WriteWideField(element, field.bytes, wide))
                return kDmaBadArgument;
            break;
        }
        case kTargetMarginSet: {
            // A missing name, one without leading digits and an id of 0 all end as 0 and are
            // refused.
            const WORD paper = name ? ParseDecimalName(name) : 0;
            if (paper == 0) return kDmaBadArgument;
            settings::detail::put_le16(element, paper);
            break;
        }
        default:
            // Writes the tag ParseDocPropFile expects at the start of the fax section; seven
            // characters and a terminator fill the 16 bytes exactly, so the write cannot fail.
            WriteWideField(handle->fax_block, sizeof kFaxTag, kFaxTag);
            break;
    }
    return kDmaOk;
}

DMA_EXPORT DMAResult DMA_CALL DMA_DeleteData(DMAHandle* handle, DWORD type, const char* name) {
    if (handle == nullptr) return kDmaBadArgument;
    if (type != kTargetStamp && type != kTargetSender && type != kTargetLongSender && type != kTargetMarginSet)
        return kDmaTypeUnsupported;
    DWORD index = 0;
    if (FindElement(handle, type, name, kAnyMask, &index) == nullptr) return NotFound(type);
    // The element keeps its bytes and its place, so the indexes of the others do not shift.
    ElementArrayOf(handle, type)->flags[index] = kElementDeleted;
    return kDmaOk;
}

// The element's length is not passed, so it must hold the whole name field of its type, or the two
// id bytes of a margin set.
DMA_EXPORT DMAResult DMA_CALL DMA_GetNameFromInfo(const BYTE* element, DWORD type, DWORD* size, char* buffer) {
    if (element == nullptr || size == nullptr) return kDmaBadArgument;
    if (type != kTargetStamp && type != kTargetSender && type != kTargetLongSender && type != kTargetMarginSet)
        return kDmaTypeUnsupported;
    std::string name;
    if (!ElementNameAsAnsi(element, type, &name)) return kDmaBadArgument;
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    // A null or short buffer gets the needed size, terminator included: paper id 9 needs 2 bytes.
    // On success the size is left as it was.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return kDmaBufferTooSmall;
    }
    std::memcpy(buffer, name.c_str(), needed);
    return kDmaOk;
}
