// Shared helpers of the `DMA_` calls.
#include <cstring>

#include "settings/services/text_conversion.h"
#include "settingsaccess/dma_internal.h"
#include "win/nls.h"

namespace kelv::settingsaccess {
namespace {

// Holds the byte layouts of the element types and the lookups and conversions that the `DMA_`
// calls share. A layout row ties a byte range of an element to a settings item, and callers walk
// the rows to copy an element to or from the settings. LocateItem turns an item into its block and
// offset, then into a pointer inside the handle's structures. Text passes through the wide-field
// and code-page helpers, and ElementAt guards the way into an element array.
constexpr ElementField kStampFields[] = {
    {0, 66, 297},   {66, 130, 299}, {196, 4, 301}, {200, 1, 300}, {204, 4, 1287},
    {208, 1, 302},  {210, 2, 303},  {212, 4, 1288}, {216, 92, 304},
};
// The first row must stay the name at offset 0, because the name code reads and writes fields[0]
// from the start of the element.
constexpr ElementField kSenderFields[] = {
    {0, 82, 1819}, {82, 82, 1820}, {164, 418, 1821}, {582, 62, 1822}, {644, 62, 1823},
};
constexpr ElementField kLongSenderFields[] = {
    {0, 82, 1819}, {82, 82, 1820}, {164, 418, 1821}, {582, 62, 1822}, {644, 62, 1823}, {706, 258, 1876},
};
// The rows leave no gap and end at 700 + 42 = 742, the size ParseDocPropFile counts for each
// recipient in a file.
constexpr ElementField kRecipientFields[] = {
    {0, 2, 1794},    {2, 258, 1795},  {260, 2, 1796},  {262, 82, 1797},  {344, 166, 1798},
    {510, 2, 1810},  {512, 2, 1811},  {514, 2, 1812},  {516, 18, 1813},  {534, 2, 1814},
    {536, 2, 1815},  {538, 120, 1816}, {658, 42, 1817}, {700, 42, 1818},
};

constexpr ElementLayout kLayouts[] = {
    {kTargetStamp, kStampBytes, kStampFields},
    {kTargetSender, kSenderBytes, kSenderFields},
    {kTargetRecipient, kRecipientBytes, kRecipientFields},
    {kTargetLongSender, kLongSenderBytes, kLongSenderFields},
};

// Every field lies inside its element.
consteval bool FieldsInside() {
    for (const ElementLayout& layout : kLayouts)
        for (const ElementField& f : layout.fields)
            if (f.offset + f.bytes > layout.size) return false;
    return true;
}
static_assert(FieldsInside());

UINT AnsiCodePage() {
    return settings::ResolveCodePage(0);
}

}  // namespace

const ElementLayout* ElementLayoutOf(DWORD type) {
    for (const ElementLayout& layout : kLayouts)
        if (layout.type == type) return &layout;
    return nullptr;
}

ItemValueType ItemValueTypeOf(DDMID item) {
    // A group whose range holds the item but has no row for it does not end the search; 0 means no
    // group has one.
    for (const settings::ItemLayoutGroup& group : settings::ItemLayoutTable()) {
        if (item < group.first || item > group.last) continue;
        for (const settings::ItemLayoutRow& row : group.rows)
            if (row.id == item) return row.type;
    }
    return 0;
}

uint8_t* ItemStoragePointer(uint16_t block, size_t offset, settings::DriverDevmode* devmode,
                            settings::PrinterData* printer_data) {
    switch (block) {
        case settings::kBlockDevmodeBase:
            return devmode ? reinterpret_cast<uint8_t*>(devmode) + offset : nullptr;
        case settings::kBlockExtension:
            // Offsets count from the start of their block, so an extension offset of 8 lands
            // kDevmodeBaseBytes + 8 into the devmode.
            return devmode ? reinterpret_cast<uint8_t*>(devmode) + settings::kDevmodeBaseBytes + offset : nullptr;
        case settings::kBlockPrinterData:
            return printer_data ? reinterpret_cast<uint8_t*>(printer_data) + offset : nullptr;
        default:
            return nullptr;
    }
}

bool LocateItem(const DMAHandle* handle, DDMID item, ItemPlace* place) {
    if (settings::LookupItemLayout(item, handle->devmode, handle->printer_data, &place->at) != settings::kItemDone)
        return false;
    place->storage = ItemStoragePointer(place->at.block, place->at.offset, handle->devmode, handle->printer_data);
    return place->storage != nullptr;
}

std::u16string ReadWideField(const uint8_t* field, size_t bytes) {
    std::u16string text;
    // Units are built low byte first from single bytes, so the field needs no alignment; an odd
    // last byte is ignored, as 5 bytes give two units.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t c = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

bool WriteWideField(uint8_t* field, size_t bytes, const std::u16string& text) {
    // Room for the terminator is required: 66 bytes take at most 32 units, since (32 + 1) * 2 =
    // 66.
    if ((text.size() + 1) * 2 > bytes) return false;
    // Clearing the whole field removes the tail of a longer old text and supplies the terminator.
    std::memset(field, 0, bytes);
    for (size_t i = 0; i < text.size(); ++i) {
        field[2 * i] = static_cast<uint8_t>(text[i]);
        field[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return true;
}

bool WideToAnsi(const std::u16string& text, std::string* out) {
    out->clear();
    // WideCharToMultiByte fails on a zero length, so empty text is answered here.
    if (text.empty()) return true;
    const UINT cp = AnsiCodePage();
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(cp, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    out->resize(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(cp, 0, text.data(), units, out->data(), bytes, nullptr, nullptr) != bytes) {
        out->clear();
        return false;
    }
    return true;
}

bool AnsiToWide(const char* text, size_t bytes, std::u16string* out) {
    out->clear();
    if (bytes == 0) return true;
    // The Windows call takes an int length, so a larger size would turn negative.
    if (bytes > 0x7FFFFFFF) return false;
    const UINT cp = AnsiCodePage();
    const int n = static_cast<int>(bytes);
    const int units = MultiByteToWideChar(cp, 0, text, n, nullptr, 0);
    if (units <= 0) return false;
    out->resize(static_cast<size_t>(units));
    if (MultiByteToWideChar(cp, 0, text, n, out->data(), units) != units) {
        out->clear();
        return false;
    }
    return true;
}

size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

DMAElementArray* ElementArrayOf(DMAHandle* handle, DWORD type) {
    switch (type) {
        case kTargetStamp:
            return &handle->stamps;
        case kTargetSender:
            return &handle->senders;
        case kTargetMarginSet:
            return &handle->margin_sets;
        case kTargetRecipient:
            return &handle->recipients;
        case kTargetLongSender:
            return &handle->long_senders;
        default:
            return nullptr;
    }
}

BYTE* ElementAt(const DMAElementArray& array, DWORD index, DWORD size) {
    // Callers read flags[index] after a hit, so a missing flag array is refused too.
    if (index >= array.count || array.flags == nullptr || array.elements == nullptr || array.stride < size)
        return nullptr;
    return array.elements + static_cast<size_t>(index) * array.stride;
}

}  // namespace kelv::settingsaccess
