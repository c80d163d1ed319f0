// Pointer lists and the page data lists of a window's page record.
#include "framework/ptr_list.h"

#include <gtest/gtest.h>

#include "framework/sheet_state.h"
#include "platform/testhooks.h"

namespace kelv::ui {
namespace {

// Checks a linked list that grows at its head while its indexes count from its tail, and then the
// page data lists that a window reaches through the record stored at DWLP_USER. The first test
// pushes three entries, then walks, finds, removes and destroys them. The second publishes a local
// record on a headless window, adds and removes entries by list index, key and subkey, and takes
// the pointer away again before the lists and the window go.
TEST(PtrList, IndexesCountFromTheOldestEntry) {
    PtrList* list = CreatePtrList();
    ASSERT_NE(list, nullptr);
    int a = 1, b = 2, c = 3;
    ASSERT_TRUE(PtrListPush(list, 10, 1, &a));
    ASSERT_TRUE(PtrListPush(list, 20, 2, &b));
    ASSERT_TRUE(PtrListPush(list, 10, 3, &c));
    EXPECT_FALSE(PtrListPush(list, 30, 0, nullptr));  // no data
    EXPECT_EQ(GetPtrListCount(list), 3);
    EXPECT_EQ(PtrListAt(list, 0), &a);
    EXPECT_EQ(PtrListAt(list, 2), &c);
    PtrListNode* next = nullptr;
    EXPECT_EQ(PtrListFirst(list, &next), &c);
    // The same variable is the node to read and the place for the following one, so the walk runs
    // c, b, a and leaves it null.
    EXPECT_EQ(PtrListNext(next, &next), &b);
    EXPECT_EQ(PtrListNext(next, &next), &a);
    EXPECT_EQ(next, nullptr);
    // Indexes outside 0..count-1, negative ones included, are absent.
    for (int32_t index : {3, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(PtrListAt(list, index), nullptr) << index;
        EXPECT_FALSE(PtrListRemoveAt(list, index)) << index;
    }
    // Any subkey finds the newest entry of the key; an exact one its own.
    EXPECT_EQ(PtrListFind(list, 10, kAnySubkey), &c);
    EXPECT_EQ(PtrListFind(list, 10, 1), &a);
    EXPECT_EQ(PtrListFind(list, 10, 2), nullptr);
    PtrListNode* before = nullptr;
    ASSERT_NE(PtrListFindNode(list, 20, kAnySubkey, &before), nullptr);
    EXPECT_EQ(before->data, &c);
    // Index 2 of three is the head.
    ASSERT_TRUE(PtrListRemoveAt(list, 2));
    EXPECT_EQ(PtrListFirst(list, nullptr), &b);
    EXPECT_EQ(PtrListAt(list, 0), &a);
    // With c gone, a is the last entry under key 10, so the second removal finds nothing.
    ASSERT_TRUE(PtrListRemove(list, 10, kAnySubkey));
    EXPECT_FALSE(PtrListRemove(list, 10, kAnySubkey));
    EXPECT_EQ(GetPtrListCount(list), 1);
    ASSERT_TRUE(DestroyPtrList(&list));
    EXPECT_EQ(list, nullptr);
    // The first call set the pointer to null, and a null list counts as destroyed; a missing
    // address of the pointer is a failure.
    EXPECT_TRUE(DestroyPtrList(&list));
    EXPECT_FALSE(DestroyPtrList(nullptr));
    EXPECT_EQ(GetPtrListCount(nullptr), -1);
    EXPECT_EQ(PtrListFirst(nullptr, nullptr), nullptr);
}

TEST(PageDataList, EntriesUnderKeyAndSubkey) {
    HWND window = kelv::testhooks::CreateHeadlessWindow(true);
    ASSERT_NE(window, nullptr);
    PageRecord record;
    for (PtrList*& list : record.page_data) list = CreatePtrList();
    EXPECT_EQ(GetPageDataList(0, window), nullptr);  // no record yet
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
    int first = 1, second = 2;
    EXPECT_EQ(AddPageData(1, window, 4016, 7, &first), 0);
    EXPECT_EQ(AddPageData(1, window, 4016, 7, &second), 2);  // the first data stays
    EXPECT_EQ(FindPageData(1, window, 4016, 7), &first);
    EXPECT_EQ(FindPageData(0, window, 4016, 7), nullptr);
    EXPECT_EQ(AddPageData(1, window, 1, 1, nullptr), -1);
    // List indexes 3 and -1 get the same -1 as null data, apart from the 2 for a key and subkey
    // already taken.
    EXPECT_EQ(AddPageData(3, window, 1, 1, &first), -1);
    EXPECT_EQ(AddPageData(-1, window, 1, 1, &first), -1);
    EXPECT_TRUE(RemovePageData(1, window, 4016, 7));
    EXPECT_FALSE(RemovePageData(1, window, 4016, 7));
    EXPECT_EQ(GetPtrListCount(record.page_data[1]), 0);
    // The record is a local variable, so the window lets go of it before its lists are destroyed.
    SetWindowLongPtrW(window, DWLP_USER, 0);
    for (PtrList*& list : record.page_data) ASSERT_TRUE(DestroyPtrList(&list));
    DestroyWindow(window);
}

}  // namespace
}  // namespace kelv::ui
