// Derived lookups over the item table: a direct index from identifier to row, and
// each row's block, bit mask and slot size, built at compile time from the tables so
// that the engine reaches a row in one step. The index holds positions, never
// pointers: a table of pointers is rewritten by the loader at every start, page by page,
// in each module that links the settings core.
#pragma once

#include <array>
#include <cstdint>

#include "settings/items/item_engine.h"

namespace kelv::settings::detail {

// Highest identifier of any layout group.
inline constexpr DDMID kLastItemId = 8215;
inline constexpr size_t kItemRowCount = 1166;

// What the engine needs at hand beside a row.
struct IndexedRow {
    uint16_t block;
    uint32_t mask;  // bit items: their bit (0: none)
    bool is_bit;
};

// Index entry of an identifier: a row, or none inside a range, or outside all ranges.
inline constexpr int16_t kIndexNoRow = -1;
inline constexpr int16_t kIndexOutside = -2;

struct ItemIndex {
    std::array<int16_t, kLastItemId + 1> by_id;
    std::array<ItemLayoutRow, kItemRowCount> layout;  // the table's rows, group after group
    std::array<IndexedRow, kItemRowCount> rows;       // beside the row of the same position
};
extern const ItemIndex kItemIndex;

// Index value for `id` (>= 0: position in the rows).
inline int16_t ItemRowIndex(DDMID id) {
    return id <= kLastItemId ? kItemIndex.by_id[id] : kIndexOutside;
}
inline const IndexedRow& IndexedRowAt(int16_t index) {
    return kItemIndex.rows[static_cast<size_t>(index)];
}
inline const ItemLayoutRow& LayoutRowAt(int16_t index) {
    return kItemIndex.layout[static_cast<size_t>(index)];
}

}  // namespace kelv::settings::detail
