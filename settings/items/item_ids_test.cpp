// The names of the settings items: each number has one name, and each name is an item of
// the item table (a typo in a number would name a hole in a range or nothing at all).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/items/item_ids.h"
#include "settings/items/item_table_internal.h"

namespace kelv::settings {
namespace {

TEST(ItemIdsTest, NoTwoNamesShareANumber) {
    std::map<DDMID, std::string> seen;
    for (const NamedItemId& item : kNamedItemIds) {
        const auto [at, added] = seen.emplace(item.id, item.name);
        EXPECT_TRUE(added) << item.name << " and " << at->second << " are both item " << item.id;
    }
}

TEST(ItemIdsTest, EveryNameIsARowOfTheItemTable) {
    for (const NamedItemId& item : kNamedItemIds) {
        EXPECT_GE(detail::ItemRowIndex(item.id), 0) << item.name << " = " << item.id << " is no item";
    }
}

}  // namespace
}  // namespace kelv::settings
