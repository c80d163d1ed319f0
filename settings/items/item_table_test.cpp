// The item table as data: its fixed counts, the places of its fields (inside
// their block, overlapping only where the layout says so), the bit masks, and the
// direct lookup against a plain search of the groups row by row.
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"
#include "settings/items/item_table_internal.h"

namespace kelv::settings {
namespace {

// Indexed by the block number of a group: an item of that block must end at or before this byte.
// The public and the private part are both block 0, so they share the first limit.
constexpr size_t kBlockBytes[] = {1604, 4292, 6148};

// The expected groups stand here as decimal literals, not taken from the table's own constants, so
// a change to a range or a row count has to be made in both places. Groups are compared by
// position, so their search order counts too.
TEST(ItemTableTest, GroupsRangesAndRowCounts) {
    struct Group {
        uint16_t block;
        DDMID first, last;
        size_t rows;
    };
    const Group expected[] = {
        {0, 257, 303, 45},   {0, 304, 351, 46},   {0, 352, 399, 47},   {0, 400, 447, 28},
        {0, 448, 483, 36},   {0, 1281, 1376, 96}, {1, 1793, 1887, 95}, {1, 2305, 2560, 256},
        {2, 4097, 4371, 84}, {2, 4609, 4640, 32}, {2, 5121, 5209, 79}, {2, 5633, 8215, 297},
        {0, 1, 25, 25},
    };
    const auto groups = ItemLayoutTable();
    // Stops the test here on a mismatch, because the loop below indexes expected by the table's
    // own group count.
    ASSERT_EQ(groups.size(), 13u);
    size_t total = 0;
    // Collected across all groups, so an identifier repeated in another group is caught as well.
    // The index keeps only the first row of an identifier; a second one could never be looked up.
    std::set<DDMID> ids;
    for (size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(groups[g].block, expected[g].block);
        EXPECT_EQ(groups[g].first, expected[g].first);
        EXPECT_EQ(groups[g].last, expected[g].last);
        EXPECT_EQ(groups[g].rows.size(), expected[g].rows);
        for (const ItemLayoutRow& row : groups[g].rows) {
            EXPECT_GE(row.id, groups[g].first);
            EXPECT_LE(row.id, groups[g].last);
            EXPECT_TRUE(ids.insert(row.id).second) << "duplicate row " << row.id;
            EXPECT_NE(GetValueTypeSize(row.type), 0) << row.id;
            if (row.type == kTypeString) {
                EXPECT_GT(row.length, 0u) << row.id;
            }
            if (row.type == kTypeLogFont) {
                EXPECT_EQ(row.length, 92u) << row.id;
            }
            // Strings and fonts carry their own length; other rows take the size of their type, at
            // least one byte. Item 5209, for instance, starts at 5452 + 346 = 5798 and ends at
            // 6144, inside the 6148 bytes of block 2.
            const size_t width = row.length ? row.length : std::max(GetValueTypeSize(row.type), 1);
            EXPECT_LE(row.offset + width, kBlockBytes[groups[g].block]) << row.id;
        }
        total += groups[g].rows.size();
    }
    EXPECT_EQ(total, 1166u);
    // Identifiers inside a range without a row.
    for (DDMID id : {289,  290,  337,  347,  378,  415,  434,  4162, 4352, 5122, 5124, 5125, 5128, 5133,
                     5139, 5140, 5151, 5154, 5158, 5655, 5888, 5949, 6144, 6325, 6400, 6421, 8200}) {
        EXPECT_EQ(ids.count(id), 0u) << id;
    }
}

// The header words and a sample of the layout, row by row.
TEST(ItemTableTest, FieldsSitInTheirPlaces) {
    struct Place {
        DDMID id;
        ItemValueType type, exchange;
        size_t offset;
        uint32_t length;
    };
    // Many of these are the last item of a run, where a wrong step shows most. 6219 is the 15th
    // item of its run: 1616 + 14 * 10 = 1756. For bit runs the word advances instead: 2400 is 95
    // past 2305, and 95 / 32 = 2 words gives 3960 + 8 = 3968.
    const Place places[] = {
        {3, 3, 0, 66, 0},
        {257, 3, 0, 220, 0},
        {258, 3, 0, 222, 0},
        {259, 6, 0, 224, 64},
        {1793, 3, 0, 0, 0},
        {8202, 3, 0, 0, 0},
        {8204, 3, 0, 2, 0},
        {8203, 3, 0, 4, 0},
        {14, 5, 0, 90, 0},
        {270, 8, 3, 316, 0},
        {298, 6, 0, 382, 66},
        {318, 8, 0, 615, 0},
        {375, 6, 0, 1188, 258},
        {466, 8, 0, 1548, 0},
        {1284, 1, 5, 288, 0},
        {1322, 1, 3, 292, 0},
        {1818, 6, 0, 1300, 42},
        {2400, 1, 0, 3968, 0},
        {4145, 1, 0, 4444, 0},
        {5161, 6, 0, 3120, 34},
        {6219, 3, 0, 1756, 0},
        {6294, 3, 0, 4722, 0},
        {6420, 6, 0, 5254, 50},
        {5948, 6, 0, 3160 + 9 * 68, 64},
        {5928, 3, 0, 3158 + 9 * 68, 0},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.id);
        ItemLocation at;
        DriverDevmode dm{};
        PrinterData pd{};
        ASSERT_EQ(LookupItemLayout(p.id, &dm, &pd, &at), kItemDone);
        EXPECT_EQ(at.type, p.type);
        EXPECT_EQ(at.exchange, p.exchange);
        EXPECT_EQ(at.offset, p.offset);
        EXPECT_EQ(at.length, p.length);
    }
}

// Bytes an item's value covers; bit items are left out (they share their words).
std::vector<size_t> Footprint(const ItemLayoutRow& row) {
    std::vector<size_t> bytes;
    auto add = [&](size_t from, size_t count) {
        for (size_t i = 0; i < count; ++i) bytes.push_back(from + i);
    };
    if (IsBitItem(row.id)) return bytes;
    // The row gives only offset 90, but the two halves are not adjacent: items 15 and 16 lie
    // between them at 92 and 94. Taking one stretch from 90 would report overlaps that do not
    // exist.
    if (row.id == 14) {
        add(90, 2);  // dmPrintQuality
        add(96, 2);  // dmYResolution
    } else if (row.id >= 392 && row.id <= 403) {
        add(row.offset + (row.id - 392) % 3, 1);
    } else if (row.id == 311 || row.id == 364) {
        add(row.offset, 8);
    } else if (row.length != 0) {
        add(row.offset, row.length);
    } else {
        add(row.offset, static_cast<size_t>(GetValueTypeSize(row.type)));
    }
    return bytes;
}

TEST(ItemTableTest, FieldsOverlapOnlyWhereTheLayoutSharesThem) {
    // The block is part of the key because offsets start again from 0 in blocks 1 and 2; without
    // it, unrelated records would seem to overlap.
    std::map<std::pair<uint16_t, size_t>, std::vector<DDMID>> owners;
    for (const ItemLayoutGroup& g : ItemLayoutTable()) {
        for (const ItemLayoutRow& row : g.rows) {
            for (size_t b : Footprint(row)) owners[{g.block, b}].push_back(row.id);
        }
    }
    std::set<std::pair<DDMID, DDMID>> found;
    for (const auto& [place, ids] : owners) {
        // Every two owners of a byte form a pair, smaller identifier first, so the order of the
        // rows does not matter. The set folds repeats: 297 and 298 share 66 bytes but give one
        // pair.
        for (size_t i = 0; i < ids.size(); ++i)
            for (size_t j = i + 1; j < ids.size(); ++j) found.insert(std::minmax(ids[i], ids[j]));
    }
    // 335 and 483 meet at byte 749: 335 is the second item of the run that starts at 748, and 483
    // has a run of its own there.
    std::set<std::pair<DDMID, DDMID>> expected = {{14, 20},     {14, 21},   {297, 298},
                                                    {1831, 1877}, {309, 311}, {310, 311},
                                                    {362, 364},   {363, 364}, {335, 483}};
    for (DDMID field = 305; field <= 319; ++field)
        expected.insert({304, field});  // fields of the first font
    for (DDMID field = 358; field <= 372; ++field)
        expected.insert({357, field});  // fields of the second font
    // Equality works both ways: a new overlap fails, and so does a listed one that has vanished
    // because a field moved.
    EXPECT_EQ(found, expected);
}

TEST(ItemTableTest, EveryBitItemHasItsBit) {
    const auto lists = ItemBitMaskTable();
    ASSERT_EQ(lists.size(), 4u);
    // Without the closing entry of identifier 0, which the check below adds as one more. The third
    // range spans 65 identifiers, but 0x1031 is left out, hence 64.
    const size_t sizes[] = {96, 256, 64, 32};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lists[i].size(), sizes[i] + 1);
        EXPECT_EQ(lists[i].back().id, 0);
    }
    struct Bit {
        DDMID id;
        size_t word;
        int bit;
    };
    // The offset comes from the run and the mask from the identifier's place in its range, so both
    // must agree on where a word begins. 2528 is 223 past 2305: word 223 / 32 = 6, at 3960 + 24 =
    // 3984, bit 223 % 32 = 31. 4146 keeps bit 17 although 4145 before it has no mask.
    const Bit bits[] = {
        {1281, 288, 0},  {1284, 288, 3},   {1296, 288, 15},  {1312, 288, 31},  {1313, 292, 0},
        {1332, 292, 19}, {1344, 292, 31},  {1345, 1516, 0},  {1376, 1516, 31}, {2305, 3960, 0},
        {2337, 3964, 0}, {2528, 3984, 31}, {2529, 4260, 0},  {2560, 4260, 31}, {4097, 8, 0},
        {4111, 8, 14},   {4128, 8, 31},    {4129, 4444, 0},  {4146, 4444, 17}, {4160, 4444, 31},
        {4161, 8, 14},   {4609, 2988, 0},  {4640, 2988, 31},
    };
    for (const Bit& b : bits) {
        SCOPED_TRACE(b.id);
        ItemLocation at;
        DriverDevmode dm{};
        PrinterData pd{};
        ASSERT_EQ(LookupItemLayout(b.id, &dm, &pd, &at), kItemDone);
        EXPECT_EQ(at.offset, b.word);
        EXPECT_EQ(at.mask, 1u << b.bit);
    }
    // Every bit item has a mask but 0x1031, and no two share a bit but 0x1041 and 0x100F.
    std::map<std::pair<size_t, uint32_t>, std::vector<DDMID>> by_bit;
    for (const ItemLayoutGroup& g : ItemLayoutTable()) {
        for (const ItemLayoutRow& row : g.rows) {
            if (!IsBitItem(row.id)) continue;
            uint32_t mask = 0;
            if (row.id == 0x1031) {
                EXPECT_FALSE(GetItemBitMask(row.id, &mask));
                continue;
            }
            ASSERT_TRUE(GetItemBitMask(row.id, &mask)) << row.id;
            // Block and offset are folded into one number. This stays unique because offsets are
            // below 10000: word 3960 of block 1 becomes 13960, word 8 of block 2 becomes 20008.
            by_bit[{g.block * 10000 + row.offset, mask}].push_back(row.id);
        }
    }
    for (const auto& [bit, ids] : by_bit) {
        if (ids.size() > 1) {
            // The comparison depends on order: 4111 comes first because its run stands before that
            // of 4161 in the table.
            EXPECT_EQ(ids, (std::vector<DDMID>{4111, 4161}));
        }
    }
    // Counts distinct bits, not items: the 64 masks of the third list give 63, since 4111 and 4161
    // share one.
    EXPECT_EQ(by_bit.size(), 96u + 256u + 63u + 32u);
}

TEST(ItemTableTest, DirectLookupAgreesWithThePlainSearch) {
    DriverDevmode dm{};
    PrinterData pd{};
    // The counter is wider than 16 bits so that the loop can pass 0xFFFF and end. Identifiers
    // above 8215 exercise the bound check in front of the index array.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        // The plain search: the group whose range holds the id, then its rows in order.
        ItemResult expected = kItemUnknownId;
        const ItemLayoutRow* row = nullptr;
        uint16_t block = 0;
        for (const ItemLayoutGroup& g : ItemLayoutTable()) {
            if (id < g.first || id > g.last) continue;
            // From here the identifier is known to lie in a range, so failing to find a row means
            // missing, not unknown: 289 gives kItemMissing, while 500, between two ranges, stays
            // kItemUnknownId.
            expected = kItemMissing;
            for (const ItemLayoutRow& r : g.rows) {
                if (r.id == id) {
                    row = &r;
                    block = g.block;
                    expected = kItemDone;
                    break;
                }
            }
            break;
        }
        ItemLocation at;
        const ItemResult result = LookupItemLayout(static_cast<DDMID>(id), &dm, &pd, &at);
        ASSERT_EQ(result, expected) << id;
        if (row == nullptr) continue;
        ASSERT_EQ(at.offset, row->offset) << id;
        ASSERT_EQ(at.type, row->type) << id;
        ASSERT_EQ(at.exchange, row->exchange) << id;
        ASSERT_EQ(at.block, block) << id;
    }
}

// Whether `address` lies in a segment its object loads read-only from the file. A table
// there is shared by every process and never touched at start-up; a table holding
// pointers lands instead in the writable segment that the loader rewrites, a fresh
// page at a time, in kelv and in each driver module at every start.
bool InReadOnlySegment(const void* address) {
    struct Search {
        uintptr_t address;
        int found;  // 1 read-only, 0 writable, -1 in no segment
    } search{reinterpret_cast<uintptr_t>(address), -1};
    // The callback captures nothing, as it must convert to a plain function pointer; its state
    // travels through the data argument. A nonzero return ends the walk over the loaded objects.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                // Segment addresses in the program header are relative to the object's load base.
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type != PT_LOAD || s->address < start || s->address >= start + segment.p_memsz)
                    continue;
                // Judged by the flags in the file, not by the current page protection: constant
                // data that needs relocation sits in a writable segment even if the loader
                // protects it afterwards, and so counts as writable.
                s->found = (segment.p_flags & PF_W) == 0 ? 1 : 0;
                return 1;
            }
            return 0;
        },
        &search);
    // An address in no loaded segment, such as one on the heap, also gives false.
    return search.found == 1;
}

TEST(ItemTableTest, TablesStayInReadOnlyPages) {
    const struct {
        const char* table;
        const void* address;
    } tables[] = {
        {"item index", &detail::kItemIndex},
        {"layout rows", ItemLayoutTable()[0].rows.data()},
        {"registry rows", FindItemRegistryEntry(1)},
    };
    for (const auto& t : tables) {
        // Tells a lookup that found nothing apart from a table in a writable segment.
        ASSERT_NE(t.address, nullptr) << t.table;
        EXPECT_TRUE(InReadOnlySegment(t.address)) << t.table;
    }
}

}  // namespace
}  // namespace kelv::settings
