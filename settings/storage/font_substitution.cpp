// The font substitution table. Hard parts: the table is a run of NUL-terminated
// strings with no length of its own, so every table read from printer data is walked
// within its stored length and refused unless it is whole pairs ending in the empty
// string; a built table grows to whatever the model's records hold.
#include "settings/storage/font_substitution.h"

#include <cstring>
#include <string>

#include "settings/storage/printer_data.h"

namespace kelv::settings {
namespace {

constexpr size_t kNoLimit = static_cast<size_t>(-1);
// The first block of a built table and its growth step, in bytes.
constexpr size_t kInitialTableBytes = 1279;
constexpr size_t kTableGrowthBytes = 1280;

size_t Length(const WCHAR* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

WCHAR* ToBlock(const std::u16string& units, size_t minimum_bytes = 0) {
    size_t bytes = units.size() * sizeof(WCHAR);
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes > minimum_bytes ? bytes : minimum_bytes));
    if (block && bytes) std::memcpy(block, units.data(), bytes);
    return block;
}

// The table as units (with its final NUL), walked within `limit` units.
bool TableUnits(const WCHAR* table, size_t limit, std::u16string* out) {
    size_t units = FontTableUnits(table, limit);
    if (!units) return false;
    out->assign(table, units);
    return true;
}

}  // namespace

size_t FontTableUnits(const WCHAR* table, size_t units_limit) {
    if (!table) return 0;
    size_t at = 0;
    for (bool key = true;; key = !key) {
        if (at >= units_limit) return 0;
        if (table[at] == 0) return key ? at + 1 : 0;  // the empty string ends it only in a key's place
        while (at < units_limit && table[at]) ++at;
        if (at >= units_limit) return 0;
        ++at;
    }
}

WCHAR* BuildFontSubstitutionTable(ModelContext* context) {
    if (!context || !context->main) return nullptr;
    std::u16string table;
    size_t capacity = kInitialTableBytes;
    for (uint16_t index = 1;; ++index) {
        ModelRecord* record = nullptr;
        ModelResult rc = GetModelRecordAt(false, context->main, context->linked, 11, index, &record);
        if (rc == kModelNotFound) break;
        if (rc != kModelOk || !record) return nullptr;
        const std::u16string* name = GetModelRecordName(record);
        if (!name) {
            ReleaseModelRecord(&record, 11);
            return nullptr;
        }
        std::u16string face;
        for (uint16_t n = 1; GetDeviceFontFaceName(record, n, &face) == kModelOk; ++n) {
            table += face;
            table.push_back(0);
            table += *name;
            table.push_back(0);
        }
        if (ReleaseModelRecord(&record, 11) != kModelOk) return nullptr;
    }
    table.push_back(0);
    // The block grows in steps until the pairs and the final NUL fit.
    while (capacity < table.size() * sizeof(WCHAR)) capacity += kTableGrowthBytes;
    return ToBlock(table, capacity);
}

const WCHAR* FindFontSubstitute(const WCHAR* table, const WCHAR* face) {
    if (!table || !face) return nullptr;
    const WCHAR* at = table;
    while (*at) {
        const WCHAR* value = at + Length(at) + 1;
        if (std::u16string_view(at) == std::u16string_view(face)) return value;
        at = value + Length(value) + 1;
    }
    return nullptr;
}

WCHAR* ReplaceFontSubstitute(const WCHAR* table, const WCHAR* face, const WCHAR* device_font) {
    if (!table || !face) return nullptr;
    std::u16string units;
    if (!TableUnits(table, kNoLimit, &units)) return nullptr;
    std::u16string_view wanted(face);
    size_t at = 0;
    while (units[at]) {
        size_t key_end = units.find(u'\0', at);
        size_t value_start = key_end + 1;
        size_t value_end = units.find(u'\0', value_start);
        if (std::u16string_view(units).substr(at, key_end - at) == wanted) {
            if (device_font)
                units.replace(value_start, value_end - value_start, device_font);
            else
                units.erase(at, value_end + 1 - at);
            return ToBlock(units);
        }
        at = value_end + 1;
    }
    if (!device_font) return ToBlock(units);
    if (Length(face) + 1 + Length(device_font) + 1 > kFontPairMaxUnits) return nullptr;
    units.pop_back();
    units += face;
    units.push_back(0);
    units += device_font;
    units.push_back(0);
    units.push_back(0);
    return ToBlock(units);
}

WCHAR* ReadFontSubstitutionTable(HANDLE printer) {
    BYTE* block = nullptr;
    DWORD size = 0;
    if (!ReadChunkedPrinterData(printer, &block, &size, StoredValueBaseName(kStoredFontSubTable),
                                StoredValueSizeName(kStoredFontSubTable)))
        return nullptr;
    std::u16string units(size / sizeof(WCHAR), u'\0');
    if (size) std::memcpy(units.data(), block, units.size() * sizeof(WCHAR));
    GlobalFree(block);
    // Whole pairs and the final NUL exactly at the stored end, nothing after it.
    if (size % sizeof(WCHAR) != 0 || FontTableUnits(units.data(), units.size()) != units.size())
        return nullptr;
    return ToBlock(units);
}

WCHAR* GetFontSubstitutionTable(HANDLE printer) {
    if (WCHAR* stored = ReadFontSubstitutionTable(printer)) return stored;
    ModelContext* context = OpenModelContext(printer);
    if (!context) return nullptr;
    WCHAR* built = BuildFontSubstitutionTable(context);
    (void)CloseModelContext(context);
    return built;
}

BOOL WriteFontSubstitutionTable(HANDLE printer, const WCHAR* table) {
    size_t units = FontTableUnits(table, kChunkMaxBytes / sizeof(WCHAR));
    if (!units) return FALSE;
    return WriteStoredPrinterValue(printer, table, static_cast<DWORD>(units * sizeof(WCHAR)),
                                   kStoredFontSubTable);
}

BOOL EnsureFontSubstitutionTable(HANDLE printer, ModelContext* context) {
    if (WCHAR* stored = ReadFontSubstitutionTable(printer)) {
        GlobalFree(stored);
        return TRUE;
    }
    WCHAR* built = BuildFontSubstitutionTable(context);
    if (!built) return FALSE;
    BOOL ok = WriteFontSubstitutionTable(printer, built);
    GlobalFree(built);
    return ok;
}

}  // namespace kelv::settings
