// Derived lookups over the item table: a direct index from identifier to row, and
// each row's block, bit mask and slot size, built at compile time from the tables so
// that the engine reaches a row in one step.
#pragma once

#include <array>
#include <cstdint>

#include "settings/items/item_engine.h"

namespace kelv::settings::detail {

// Highest identifier of any layout group.
inline constexpr DDMID kLastItemId = 8215;
inline constexpr size_t kItemRowCount = 1166;

// A row with what the engine needs at hand.
struct IndexedRow {
    const ItemLayoutRow* row;
    uint16_t block;
    uint32_t mask;  // bit items: their bit (0: none)
    bool is_bit;
};

// Index entry of an identifier: a row, or none inside a range, or outside all ranges.
inline constexpr int16_t kIndexNoRow = -1;
inline constexpr int16_t kIndexOutside = -2;

struct ItemIndex {
    std::array<int16_t, kLastItemId + 1> by_id;
    std::array<IndexedRow, kItemRowCount> rows;
};
extern const ItemIndex kItemIndex;

// Index value for `id` (>= 0: position in the rows).
inline int16_t ItemRowIndex(DDMID id) {
    return id <= kLastItemId ? kItemIndex.by_id[id] : kIndexOutside;
}
inline const IndexedRow& IndexedRowAt(int16_t index) {
    return kItemIndex.rows[static_cast<size_t>(index)];
}

}  // namespace kelv::settings::detail
