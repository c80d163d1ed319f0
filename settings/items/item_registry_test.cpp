// The item registry table against its fixed layout: groups, row counts,
// the items that have no row, and the handler record of each item with one.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"

namespace kelv::settings {
namespace {

// Compares the compiled registry, read through its public lookups, with expectations written out
// by hand, so that an edit to the registry spans has to be repeated here on purpose. The group
// test walks the ranges in search order and fetches each group's rows by number; the order test
// then pins single positions inside two groups. The coverage test sets the registry against the
// item layout table in both directions, with a list of exceptions, and the last test looks at the
// handler records behind sampled rows.
struct GroupRow {
    uint16_t group;
    DDMID first;
    DDMID last;
    uint16_t block;
    size_t rows;
};
// The registry range table in search order.
constexpr GroupRow kExpectedGroups[] = {
    {5, 257, 303, 0, 45},   {6, 304, 351, 0, 34},    {7, 352, 399, 0, 36},    {8, 400, 447, 0, 27},
    {9, 448, 483, 0, 36},   {10, 1281, 1376, 0, 95}, {11, 1793, 1887, 1, 94}, {12, 2305, 2560, 1, 256},
    {0, 4097, 4371, 2, 84}, {1, 4609, 4640, 2, 32},  {2, 5121, 5209, 2, 79},  {3, 5633, 8215, 2, 215},
    {4, 1, 25, 0, 23},
};

// Both ends are included, so {20, 21} stands for two items and {304, 304} for one.
struct Span {
    DDMID first;
    DDMID last;
};
// Items of the item table that get no default of their own.
constexpr Span kWithoutRow[] = {{20, 21},     {304, 304},   {309, 310},   {312, 319},
                                {329, 329},   {362, 372},   {442, 442},   {1295, 1295},
                                {1879, 1879}, {5633, 5654}, {6190, 6219}, {6265, 6294}};

TEST(ItemRegistry, GroupsHaveTheirRangesAndCounts) {
    const auto ranges = ItemRegistryRanges();
    // The loop indexes kExpectedGroups by the same position, so a difference in size has to end
    // the test here.
    ASSERT_EQ(ranges.size(), std::size(kExpectedGroups));
    size_t total = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const GroupRow& expected = kExpectedGroups[i];
        EXPECT_EQ(ranges[i].group, expected.group);
        EXPECT_EQ(ranges[i].first, expected.first);
        EXPECT_EQ(ranges[i].last, expected.last);
        const ItemRegistryRow* rows = nullptr;
        size_t count = 0;
        uint16_t block = 0;
        ASSERT_TRUE(GetItemRegistryGroup(expected.group, &rows, &count, &block));
        EXPECT_EQ(count, expected.rows) << "group " << expected.group;
        EXPECT_EQ(block, expected.block) << "group " << expected.group;
        // A range may be wider than its rows: group 3 runs from 5633 to 8215 but holds 215 rows.
        // The bounds are therefore checked row by row and not derived from the count.
        for (size_t r = 0; r < count; ++r) {
            EXPECT_GE(rows[r].id, expected.first);
            EXPECT_LE(rows[r].id, expected.last);
        }
        total += count;
    }
    EXPECT_EQ(total, kRegistryRowCount);
    // Groups are numbered 0 to 12, so 13 is the first number refused.
    EXPECT_FALSE(GetItemRegistryGroup(13, nullptr, nullptr, nullptr));
}

// Rows follow the order of the spans and not of the identifiers, so code that walks a group must
// not expect ascending numbers.
TEST(ItemRegistry, RowsKeepTheRegistryOrder) {
    const ItemRegistryRow* rows = nullptr;
    size_t count = 0;
    ASSERT_TRUE(GetItemRegistryGroup(0, &rows, &count, nullptr));
    // The first span, 4097 to 4111, fills positions 0 to 14.
    EXPECT_EQ(rows[14].id, 4111);
    EXPECT_EQ(rows[15].id, 4161);  // between 4111 and 4112
    EXPECT_EQ(rows[16].id, 4112);
    ASSERT_TRUE(GetItemRegistryGroup(3, &rows, &count, nullptr));
    EXPECT_EQ(rows[0].id, 8201);
    // Items 8201 to 8207 take the first 7 positions and 6145 to 6159 the next 15, which puts 6220
    // at 7 + 15 = 22.
    EXPECT_EQ(rows[7].id, 6145);
    EXPECT_EQ(rows[22].id, 6220);
    EXPECT_EQ(rows[count - 1].id, 8215);
}

// Every row names an item of the item table, and every item of the table has a
// row unless it is one of the items that have none.
TEST(ItemRegistry, RowsCoverTheItemTableExceptItemsWithoutHandlers) {
    std::set<DDMID> without;
    for (const Span& s : kWithoutRow) {
        for (uint32_t id = s.first; id <= s.last; ++id) without.insert(static_cast<DDMID>(id));
    }
    // A set, because only membership matters here: an identifier listed in several layout groups
    // counts once.
    std::set<DDMID> table_items;
    for (const ItemLayoutGroup& group : ItemLayoutTable()) {
        for (const ItemLayoutRow& row : group.rows) table_items.insert(row.id);
    }
    for (DDMID id : table_items) {
        const bool has_row = FindItemRegistryEntry(id) != nullptr;
        EXPECT_EQ(has_row, without.count(id) == 0) << "item " << id;
    }
    // The loop above asks only about items of the layout table; a registry row for an identifier
    // unknown to that table shows up only in this opposite direction.
    for (const ItemRegistryRange& range : ItemRegistryRanges()) {
        const ItemRegistryRow* rows = nullptr;
        size_t count = 0;
        ASSERT_TRUE(GetItemRegistryGroup(range.group, &rows, &count, nullptr));
        for (size_t r = 0; r < count; ++r)
            EXPECT_EQ(table_items.count(rows[r].id), 1u) << "item " << rows[r].id;
    }
    // One identifier for each way to miss: 0 lies below all ranges, 26 just past group 4, 289 in a
    // gap inside group 5's range, and 9000 above the highest range.
    for (DDMID outside : {DDMID{0}, DDMID{26}, DDMID{289}, DDMID{9000}}) {
        EXPECT_EQ(FindItemRegistryEntry(outside), nullptr) << outside;
    }
}

// The handler masks: {item, mask, has a handler, has a fixed
// default}.
TEST(ItemRegistry, HandlerRecordsCarryTheirMasks) {
    // 0x12 joins validate (2) and merge check (16), 0xC joins the two list operations (4 and 8).
    // Items 439 and 463 carry a fixed default although their mask is 0. Of the user paper items
    // only 5889, 5928 and 5948 are sampled: both ends and one between.
    struct Row {
        DDMID item;
        uint16_t mask;
        bool handler;
        bool fixed;
    } rows[] = {
        {1, 0xFFFF, true, false},    {2, 0xFFFF, true, false},    {3, 0xFFFF, true, false},
        {4, 0xFFFF, true, false},    {5, 0xFFFF, true, false},    {6, 0xFFFF, true, false},
        {7, 0x12, true, false},      {8, 0xC, true, false},       {9, 0xFFFF, true, false},
        {10, 0xFFFF, true, false},   {11, 0x12, true, false},     {12, 0xFFFF, true, false},
        {13, 0x12, true, false},     {15, 0xFFFF, true, false},   {16, 0x10, true, false},
        {17, 0x12, true, false},     {18, 0x12, true, false},     {19, 0xFFFF, true, false},
        {22, 0xFFFF, true, false},   {23, 0x12, true, false},     {24, 0, true, false},
        {25, 0, true, false},        {257, 0xFFFF, true, false},  {258, 0xFFFF, true, false},
        {259, 0xFFFF, true, false},  {298, 0xFFFF, true, false},  {305, 0xFFFF, true, false},
        {357, 0xFFFF, true, false},  {358, 0xFFFF, true, false},  {439, 0, false, true},
        {463, 0, false, true},       {1793, 0xFFFF, true, false}, {5889, 0xFFFF, true, false},
        {5928, 0xFFFF, true, false}, {5948, 0xFFFF, true, false}, {8202, 0xFFFF, false, true},
        {8203, 0xFFFF, true, false}, {8204, 0xFFFF, true, false},
    };
    std::set<DDMID> with_record;
    for (const Row& r : rows) {
        const ItemRegistryRow* row = FindItemRegistryEntry(r.item);
        ASSERT_NE(row, nullptr) << r.item;
        ASSERT_NE(row->record(), nullptr) << r.item;
        EXPECT_EQ(row->record()->mask, r.mask) << r.item;
        EXPECT_EQ(row->record()->handler != nullptr, r.handler) << r.item;
        EXPECT_EQ(row->record()->fixed_default != nullptr, r.fixed) << r.item;
        with_record.insert(r.item);
    }
    // Items 14, 260 and the rest have no record: the model decides for them.
    for (DDMID id : {DDMID{14}, DDMID{260}, DDMID{1281}, DDMID{4097}, DDMID{5200}, DDMID{5949}}) {
        const ItemRegistryRow* row = FindItemRegistryEntry(id);
        // Item 5949 lies just past the last user paper row and has no row at all, which is
        // accepted here as well.
        if (row != nullptr) {
            EXPECT_EQ(row->record(), nullptr) << id;
        }
    }
    // Needs no null check of its own: 8202 is among the rows above, where a missing row or record
    // ends the test.
    const ItemRegistryRow* size_row = FindItemRegistryEntry(8202);
    EXPECT_EQ(size_row->record()->fixed_default->type, kTypeUInt16);
    EXPECT_EQ(size_row->record()->fixed_default->number, 6148u);
}

}  // namespace
}  // namespace kelv::settings
