// The DEVMODE layouts of older driver versions (driver-part versions 0x100 to 0x4007
// and 0x5000 to 0x5002): where each item lay and how wide it was, as one constant table
// that the converter reads and that tests write old DEVMODEs from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

// How an old field is read.
enum class OldWidth : uint8_t {
    kUInt16,     // 2 bytes (entries without a width)
    kInt16,      // 2 bytes
    kUInt32,     // 4 bytes
    kInt32,      // 4 bytes
    kOnOff,      // 4 bytes, non-zero is on
    kByte,       // 1 byte
    kText,       // `bytes` bytes
    kLogFont,    // 92 bytes
    kByteOfWord  // the item's own byte lane of the 32-bit word at the offset (4 bytes read)
};

// One entry, or a run of `count` items from `item` whose offsets step by `stride`
// (byte-of-word runs share the one word: item n takes byte n - item).
struct OldLayoutRow {
    uint16_t from;  // the entry applies from this driver-part version on
    DDMID item;
    uint16_t offset;
    OldWidth width;
    uint16_t bytes = 0;  // text length in bytes
    uint8_t count = 1;
    uint8_t stride = 0;
};

// Both layouts, each in the order of its sub-lists (versions ascending).
std::span<const OldLayoutRow> OldDevmodeLayoutTable();

// The version range a layout serves: 1 is 0x100-0x4007, 2 is 0x5000-0x5002; 0 none.
int OldLayoutKind(WORD version);
// Whether a row belongs to the layout of `kind`.
bool OldLayoutRowIn(const OldLayoutRow& row, int kind);

// One expanded field of a layout.
struct OldField {
    DDMID item;
    size_t offset;
    size_t width;      // bytes read
    OldWidth kind;
    int byte_index;    // kByteOfWord only
};
// Calls `visit` for every field a DEVMODE of `version` holds, in table order; false
// when the version has no layout.
template <typename Visit>
bool ForEachOldField(WORD version, Visit&& visit) {
    const int kind = OldLayoutKind(version);
    if (kind == 0) return false;
    for (const OldLayoutRow& row : OldDevmodeLayoutTable()) {
        if (!OldLayoutRowIn(row, kind) || version < row.from) continue;
        for (int i = 0; i < row.count; ++i) {
            OldField f{};
            f.item = static_cast<DDMID>(row.item + i);
            f.kind = row.width;
            f.byte_index = row.width == OldWidth::kByteOfWord ? i : 0;
            f.offset = row.offset + (row.width == OldWidth::kByteOfWord ? 0 : static_cast<size_t>(i) * row.stride);
            switch (row.width) {
                case OldWidth::kUInt16:
                case OldWidth::kInt16:
                    f.width = 2;
                    break;
                case OldWidth::kByte:
                    f.width = 1;
                    break;
                case OldWidth::kText:
                    f.width = row.bytes;
                    break;
                case OldWidth::kLogFont:
                    f.width = sizeof(LOGFONTW);
                    break;
                default:
                    f.width = 4;
                    break;
            }
            if (!visit(f)) return true;
        }
    }
    return true;
}

// Sets every item of the new DEVMODE from the old one (`declared` bytes). FALSE when the
// version has no layout, a field lies beyond the declared bytes, or an item cannot be
// stored.
[[nodiscard]] BOOL CopyOldDevmodeItems(WORD version, const BYTE* old, size_t declared, DriverDevmode* target);

}  // namespace kelv::settings
