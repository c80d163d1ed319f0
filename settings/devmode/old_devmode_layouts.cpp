// The older DEVMODE layouts and their one reader.
#include "settings/devmode/old_devmode_layouts.h"

#include <cstring>

#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {
namespace {

using W = OldWidth;

// The single-field builders leave the rest of the row at its defaults: `bytes` 0, `count` 1,
// `stride` 0. ForEachOldField therefore yields exactly one field for such a row, and the width
// letter alone decides how many bytes are read.
constexpr OldLayoutRow U(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kUInt16}; }
constexpr OldLayoutRow S(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kInt16}; }
constexpr OldLayoutRow D(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kUInt32}; }
constexpr OldLayoutRow L(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kInt32}; }
constexpr OldLayoutRow F(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kOnOff}; }
constexpr OldLayoutRow B(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kByte}; }
// Text is the one width that takes its size from the row, and it is given in bytes, not
// characters. T(v, 1, 0, 64) covers bytes 0 to 63, so item 2 can start at 64.
constexpr OldLayoutRow T(uint16_t from, DDMID item, uint16_t off, uint16_t bytes) {
    return {from, item, off, W::kText, bytes};
}
// The size comes from sizeof(LOGFONTW), 92 bytes: the font of item 304 at 1236 ends at 1328, where
// item 1288 begins.
constexpr OldLayoutRow LF(uint16_t from, DDMID item, uint16_t off) { return {from, item, off, W::kLogFont}; }
// Items `first`-`last` at `off`, `stride` bytes apart.
constexpr OldLayoutRow Run(uint16_t from, DDMID first, DDMID last, uint16_t off, W width, uint8_t stride) {
    // Both ends count: items 274 to 285 at 360 with stride 2 are 12 fields, the last at 382. The
    // count is kept in 8 bits, so a longer range than 255 items would have to be split into
    // several runs.
    return {from, first, off, width, 0, static_cast<uint8_t>(last - first + 1), stride};
}
// Items `first`-`last` each taking its own byte of the 32-bit word at `off`.
constexpr OldLayoutRow Bytes(uint16_t from, DDMID first, DDMID last, uint16_t off) {
    // The stride stays 0 because all items of the run read the same word; the position in the run
    // picks the byte instead. Bytes(0x100, 392, 394, 392) gives item 392 byte 0, item 393 byte 1
    // and item 394 byte 2. The byte is masked but not shifted down: from the word 0x00030201 item
    // 393 gets 0x00000200, so an item using byte 2 needs a type wider than 16 bits.
    return {from, first, off, W::kByteOfWord, 0, static_cast<uint8_t>(last - first + 1), 0};
}

// Items 1 to 25 and 257 to 259: the same places in both layouts.
#define KELV_OLD_PUBLIC_PART(v)                                                                              \
    T(v, 1, 0, 64), U(v, 2, 64), U(v, 3, 66), U(v, 4, 68), U(v, 5, 70), D(v, 6, 72), S(v, 7, 76), S(v, 8, 78), \
        S(v, 9, 80), S(v, 10, 82), S(v, 11, 84), S(v, 12, 86), S(v, 13, 88), D(v, 14, 90), S(v, 15, 92),       \
        S(v, 16, 94), S(v, 17, 98), S(v, 18, 100), T(v, 19, 102, 64), S(v, 20, 90), S(v, 21, 96),              \
        D(v, 22, 188), D(v, 23, 192), D(v, 24, 196), D(v, 25, 200), U(v, 257, 220), U(v, 258, 222),             \
        T(v, 259, 224, 64)

// `from` does two jobs: its range picks the layout, and within that layout it is the lowest
// version that has the field. Version 0x3001 thus reads the 0x100, 0x2000 and 0x3000 rows but not
// the 0x3002 ones, and no 0x5000 row. This is why the public part is listed once per layout. A
// `from` outside both ranges belongs to no layout and its row would be skipped silently. Offsets
// need not ascend, and two items may share one place, as 297 and 298 do.
constexpr OldLayoutRow kOldLayouts[] = {
    // ---- versions 0x100 to 0x4007 ----
    KELV_OLD_PUBLIC_PART(0x100),
    F(0x100, 1323, 288), U(0x100, 262, 292), F(0x100, 1281, 296), U(0x100, 263, 300), F(0x100, 1282, 304),
    U(0x100, 264, 308), U(0x100, 265, 310), U(0x100, 266, 312), U(0x100, 388, 320), U(0x100, 267, 322),
    U(0x100, 268, 324), U(0x100, 269, 326), F(0x100, 1283, 328), F(0x100, 1313, 336), U(0x100, 389, 340),
    U(0x100, 270, 342), U(0x100, 271, 344), U(0x100, 390, 346), F(0x100, 1314, 348), U(0x100, 272, 352),
    D(0x100, 273, 356), Run(0x100, 274, 285, 360, W::kInt16, 2), F(0x100, 1315, 384), U(0x100, 391, 388),
    Bytes(0x100, 392, 394, 392), Bytes(0x100, 395, 397, 396), Bytes(0x100, 398, 400, 400),
    Bytes(0x100, 401, 403, 404), U(0x100, 286, 408), U(0x100, 287, 410), U(0x100, 288, 412),
    T(0x100, 1832, 414, 258), F(0x100, 1303, 672), T(0x100, 1833, 676, 258), Run(0x100, 1304, 1311, 936, W::kOnOff, 4),
    U(0x100, 291, 968), Run(0x100, 1316, 1320, 972, W::kOnOff, 4), F(0x100, 1324, 992), U(0x100, 292, 996),
    U(0x100, 293, 998), U(0x100, 294, 1000), F(0x100, 1321, 1004),

    D(0x2000, 1284, 1008), U(0x2000, 295, 1012), U(0x2000, 296, 1014), F(0x2000, 1285, 1016),
    T(0x2000, 297, 1020, 66), T(0x2000, 298, 1020, 66), F(0x2000, 1286, 1088), T(0x2000, 299, 1092, 130),
    U(0x2000, 300, 1222), D(0x2000, 301, 1224), F(0x2000, 1287, 1228), U(0x2000, 302, 1232), U(0x2000, 303, 1234),
    LF(0x2000, 304, 1236), F(0x2000, 1288, 1328), F(0x2000, 1289, 1332),

    U(0x3000, 320, 1340), U(0x3000, 321, 1342), U(0x3000, 322, 1344), F(0x3000, 1290, 1348), U(0x3000, 323, 1352),
    F(0x3000, 1291, 1356), F(0x3000, 1292, 1360), U(0x3000, 324, 1364), U(0x3000, 325, 1366), U(0x3000, 326, 1368),
    U(0x3000, 327, 1370), U(0x3000, 328, 1372), T(0x3000, 329, 1374, 49), U(0x3000, 330, 1424),
    F(0x3000, 1293, 1428), F(0x3000, 1294, 1432), F(0x3000, 1295, 1436),

    U(0x3002, 1322, 1444), U(0x3002, 331, 1446), U(0x3002, 332, 1448), U(0x3002, 333, 1450), U(0x3002, 334, 1452),
    U(0x3002, 335, 1454), U(0x3002, 336, 1482), T(0x3002, 1829, 1484, 256), T(0x3002, 338, 1740, 18),
    U(0x3002, 339, 1758), T(0x3002, 340, 1760, 18), U(0x3002, 341, 1784), U(0x3002, 342, 1786),
    U(0x3002, 343, 1788), U(0x3002, 344, 1790), U(0x3002, 345, 1792),

    B(0x4000, 346, 1800), T(0x4000, 1831, 1802, 50), U(0x4000, 348, 1852),
    U(0x4001, 349, 1860),
    B(0x4002, 1302, 1868), U(0x4002, 350, 1870),
    Run(0x4003, 404, 414, 1992, W::kUInt16, 2), Run(0x4003, 1834, 1853, 2014, W::kUInt16, 2),

    Run(0x4004, 1296, 1301, 1876, W::kByte, 1), Run(0x4004, 351, 356, 1882, W::kUInt16, 2), LF(0x4004, 357, 1896),
    D(0x4004, 373, 1988), U(0x4004, 1794, 2060), T(0x4004, 1795, 2062, 258), U(0x4004, 1796, 2320),
    T(0x4004, 1797, 2322, 82), T(0x4004, 1798, 2404, 166), T(0x4004, 1799, 2570, 522), U(0x4004, 1800, 3092),
    U(0x4004, 1801, 3094), U(0x4004, 1802, 3096), U(0x4004, 1803, 3098), U(0x4004, 376, 3100),
    U(0x4004, 377, 3102), T(0x4004, 1830, 3104, 258), U(0x4004, 1804, 3362), T(0x4004, 1805, 3364, 10),
    U(0x4004, 379, 3374), T(0x4004, 1806, 3376, 58), Run(0x4004, 1807, 1812, 3434, W::kUInt16, 2),
    T(0x4004, 1813, 3446, 10), U(0x4004, 1814, 3456), U(0x4004, 1815, 3458), T(0x4004, 1816, 3460, 120),
    T(0x4004, 1817, 3580, 42), T(0x4004, 1818, 3622, 42), T(0x4004, 1819, 3664, 82), T(0x4004, 1820, 3746, 82),
    T(0x4004, 1821, 3828, 418), T(0x4004, 1822, 4246, 62), T(0x4004, 1823, 4308, 62), T(0x4004, 374, 4370, 258),
    T(0x4004, 375, 4628, 258), U(0x4004, 380, 4886), U(0x4004, 381, 4888), U(0x4004, 382, 4890),
    U(0x4004, 383, 4892), U(0x4004, 1824, 4894), L(0x4004, 1825, 4896), L(0x4004, 1826, 4900),
    L(0x4004, 1827, 4904), L(0x4004, 1828, 4908), U(0x4004, 384, 4912), U(0x4004, 385, 4914),
    U(0x4004, 386, 4916), U(0x4004, 387, 4918),

    T(0x4005, 435, 4924, 10), T(0x4005, 436, 4934, 10),
    // 0x4006 and 0x4007 add nothing.

    // ---- versions 0x5000 to 0x5002 ----
    KELV_OLD_PUBLIC_PART(0x5000),
    D(0x5000, 260, 288), D(0x5000, 261, 292), U(0x5000, 262, 296), U(0x5000, 263, 298), U(0x5000, 264, 300),
    U(0x5000, 265, 302), U(0x5000, 266, 304), U(0x5000, 267, 308), U(0x5000, 268, 310), U(0x5000, 269, 312),
    U(0x5000, 270, 316), U(0x5000, 271, 318), U(0x5000, 272, 321), D(0x5000, 273, 324),
    Run(0x5000, 274, 285, 328, W::kInt16, 2), U(0x5000, 286, 372), U(0x5000, 287, 373), U(0x5000, 288, 374),
    T(0x5000, 1832, 376, 258), T(0x5000, 1833, 634, 258), U(0x5000, 291, 892), U(0x5000, 292, 893),
    U(0x5000, 293, 894), U(0x5000, 294, 895), U(0x5000, 295, 896), U(0x5000, 296, 898), T(0x5000, 297, 900, 66),
    T(0x5000, 298, 900, 66), T(0x5000, 299, 966, 130), U(0x5000, 300, 1096), D(0x5000, 301, 1100),
    U(0x5000, 302, 1104), U(0x5000, 303, 1106), LF(0x5000, 304, 1108), U(0x5000, 320, 1200), U(0x5000, 321, 1201),
    U(0x5000, 322, 1202), U(0x5000, 323, 1203), U(0x5000, 324, 1204), U(0x5000, 325, 1206), U(0x5000, 326, 1208),
    U(0x5000, 327, 1210), U(0x5000, 328, 1212), T(0x5000, 329, 1213, 49), U(0x5000, 330, 1262),
    U(0x5000, 331, 1263), U(0x5000, 332, 1264), U(0x5000, 333, 1266), U(0x5000, 334, 1268), U(0x5000, 335, 1269),
    U(0x5000, 336, 1270), T(0x5000, 1829, 1272, 256), T(0x5000, 338, 1528, 18), U(0x5000, 339, 1546),
    T(0x5000, 340, 1548, 18), U(0x5000, 341, 1566), U(0x5000, 342, 1567), U(0x5000, 343, 1568),
    U(0x5000, 344, 1570), U(0x5000, 345, 1572), B(0x5000, 346, 1573), T(0x5000, 1831, 1574, 50),
    U(0x5000, 348, 1624), U(0x5000, 349, 1626), U(0x5000, 350, 1628), Run(0x5000, 351, 356, 1630, W::kUInt16, 2),
    LF(0x5000, 357, 1644), D(0x5000, 373, 1736), T(0x5000, 374, 1798, 258), T(0x5000, 375, 2056, 258),
    U(0x5000, 376, 2314), U(0x5000, 377, 2315), T(0x5000, 1830, 2316, 258), U(0x5000, 379, 2574),
    U(0x5000, 380, 2576), U(0x5000, 381, 2578), U(0x5000, 382, 2579), U(0x5000, 383, 2580), U(0x5000, 384, 2582),
    U(0x5000, 385, 2584), U(0x5000, 386, 2586), U(0x5000, 387, 2587), U(0x5000, 388, 306), U(0x5000, 389, 314),
    U(0x5000, 390, 320), U(0x5000, 391, 352), Bytes(0x5000, 392, 394, 356), Bytes(0x5000, 395, 397, 360),
    Bytes(0x5000, 398, 400, 364), Bytes(0x5000, 401, 403, 368), U(0x5000, 404, 1740), U(0x5000, 405, 1741),
    U(0x5000, 406, 1742), U(0x5000, 407, 1744), U(0x5000, 408, 1746), U(0x5000, 409, 1748), U(0x5000, 410, 1750),
    U(0x5000, 411, 1754), U(0x5000, 412, 1752), U(0x5000, 413, 1753), U(0x5000, 414, 1756),
    Run(0x5000, 1834, 1853, 1758, W::kUInt16, 2), T(0x5000, 435, 2588, 10), T(0x5000, 436, 2598, 10),
    Run(0x5000, 437, 443, 2608, W::kByte, 1),
    // 0x5001 adds nothing.
    Run(0x5002, 444, 450, 2620, W::kByte, 1),
};

#undef KELV_OLD_PUBLIC_PART

// Building the number byte by byte, lowest first, makes it independent of the alignment of the old
// field: the bytes 34 12 give 0x1234. `n` must not exceed 4, since a shift by 32 or more is
// undefined for a 32-bit value.
uint32_t LoadLe(const BYTE* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Stores a number in the item with the item's own type, cut to the item's width.
bool StoreNumber(DDMID id, DriverDevmode* target, uint32_t value) {
    // The item is read first only to learn its present type and size, which the store below has to
    // pass on. The value that lands in `slot` is not used.
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, target, nullptr, &type, &size, slot) != kItemDone) return false;
    // The old width and the item's type today may differ, so the cut follows the item and not the
    // old row. An on/off item is tested against zero before anything is masked: an old 0x00000100
    // becomes 1, where keeping the low byte would have made it 0. Types not named here take all 32
    // bits.
    switch (type) {
        case kTypeOnOff:
            value = value != 0 ? 1 : 0;
            break;
        case kTypeByte:
            value &= 0xFF;
            break;
        case kTypeInt16:
        case kTypeUInt16:
            value &= 0xFFFF;
            break;
        default:
            break;
    }
    return SetItemValueDirect(target, nullptr, id, type, size, static_cast<uint64_t>(value)) == kItemDone;
}

// Stores old text bytes in a string item: cut to the item's field, always terminated.
bool StoreText(DDMID id, DriverDevmode* target, const BYTE* text, size_t bytes) {
    // The item's own field length decides how much fits. A field under 2 bytes could not even hold
    // the terminator and is refused.
    ItemLocation where;
    if (LookupItemLayout(id, target, nullptr, &where) != kItemDone || where.length < 2) return false;
    // The zeroed buffer supplies both the terminator and the padding behind a short text. An item
    // longer than this buffer makes the store fail instead of being filled in part.
    BYTE field[1024] = {};
    if (where.length > sizeof field) return false;
    // Two bytes are held back for the terminating UTF-16 NUL: 258 old bytes going into a 66-byte
    // field are cut to 64.
    const size_t n = bytes < where.length - 2 ? bytes : where.length - 2;
    std::memcpy(field, text, n);
    // The full field length is stored, not just the copied bytes, so the rest of the field is
    // written as zeros along with the text.
    return SetItemValueDirect(target, nullptr, id, kTypeString, static_cast<LONG>(where.length),
                              static_cast<const void*>(field)) == kItemDone;
}

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// callers may keep it.
std::span<const OldLayoutRow> OldDevmodeLayoutTable() { return kOldLayouts; }

// Versions between the two ranges, such as 0x4008, get 0 like those below 0x100 or above 0x5002.
// Adding rows for a newer version also needs its range widened here; otherwise ForEachOldField
// turns the version away before it looks at the table.
int OldLayoutKind(WORD version) {
    if (version >= 0x100 && version <= 0x4007) return 1;
    if (version >= 0x5000 && version <= 0x5002) return 2;
    return 0;
}

// This compares the layout only. Whether the DEVMODE is new enough for the row is a separate test,
// which ForEachOldField makes with `version < row.from`.
bool OldLayoutRowIn(const OldLayoutRow& row, int kind) { return OldLayoutKind(row.from) == kind; }

// The copy stops at the first field that fails, and items stored before that keep their new
// values. On FALSE the target may therefore be partly converted, and the caller must not take it
// for either the old or the untouched state.
BOOL CopyOldDevmodeItems(WORD version, const BYTE* old, size_t declared, DriverDevmode* target) {
    if (old == nullptr || target == nullptr) return FALSE;
    // ForEachOldField also returns true when the visitor breaks off, so a failure inside the
    // visitor has to be carried out through this flag.
    bool ok = true;
    const bool known = ForEachOldField(version, [&](const OldField& f) {
        // A field may end exactly at the declared size. The last field of a version 0x100 DEVMODE
        // starts at 1004 and is 4 bytes wide, so 1008 declared bytes are enough and 1007 make the
        // copy fail.
        if (f.offset + f.width > declared) {  // never read past what the caller declared
            ok = false;
            return false;
        }
        const BYTE* at = old + f.offset;
        switch (f.kind) {
            case OldWidth::kText:
                ok = StoreText(f.item, target, at, f.width);
                break;
            case OldWidth::kLogFont:
                // A font goes over as one block under its own type, as neither the number masking
                // nor the text cutting applies to it.
                ok = SetItemValueDirect(target, nullptr, f.item, kTypeLogFont, sizeof(LOGFONTW),
                                        static_cast<const void*>(at)) == kItemDone;
                break;
            case OldWidth::kByteOfWord:
                // The item owns its byte lane of the word, in place.
                ok = StoreNumber(f.item, target, LoadLe(at, 4) & (0xFFu << (8 * f.byte_index)));
                break;
            case OldWidth::kInt16:
                // The casts extend the sign before the value is widened: 0xFFFF becomes
                // 0xFFFFFFFF, which is still -1 in a 32-bit item. For a 16-bit item StoreNumber
                // cuts it back to 0xFFFF.
                ok = StoreNumber(f.item, target,
                                 static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(LoadLe(at, 2)))));
                break;
            default:
                // The remaining widths need only their byte count here, 1, 2 or 4. An old on/off
                // value passes as a plain 32-bit number and becomes 0 or 1 in StoreNumber, by the
                // type of the item.
                ok = StoreNumber(f.item, target, LoadLe(at, f.width));
                break;
        }
        // Returning false ends the walk, so no later field is stored after a failure.
        return ok;
    });
    // `known` is false only for a version without a layout, in which case the visitor never ran
    // and `ok` is still true; both have to be checked.
    return known && ok ? TRUE : FALSE;
}

}  // namespace kelv::settings
