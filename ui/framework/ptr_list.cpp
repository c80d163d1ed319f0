// Pointer lists. Nodes and headers come from the global heap zero-filled, as every
// record of the framework does; index arguments are checked as a whole 32-bit number so
// a negative index is absent rather than a walk off the list.
#include "framework/ptr_list.h"

#include "framework/sheet_state.h"

namespace kelv::ui {
namespace {

// Keeps singly linked lists of caller pointers under a key and a subkey, with kAnySubkey matching
// whatever subkey a node has. New nodes go in at the head, so searches meet the newest match
// first, while an index counts from the oldest node. That index is worked out from the count, so
// each insertion and removal must update it. Lists free their nodes but not the data; the page
// functions add an entry record of their own around the data and free that.
bool Matches(const PtrListNode* node, uint64_t key, uint64_t subkey) {
    return node->key == key && (subkey == kAnySubkey || node->subkey == subkey);
}

bool InRange(const PtrList* list, int32_t index) {
    return list != nullptr && index >= 0 && index < list->count;
}

// The node `index` places from the tail: count - 1 - index steps from the head.
PtrListNode** LinkOf(PtrList* list, int32_t index) {
    // A pointer to the link, not to the node, lets a caller unlink the head like any other node.
    PtrListNode** link = &list->head;
    // After pushing A, B, C the chain is C, B, A: index 0 takes 3 - 1 - 0 = 2 steps to A, index 2
    // none.
    for (int32_t steps = list->count - 1 - index; steps > 0 && *link != nullptr; --steps) link = &(*link)->next;
    return link;
}

}  // namespace

// Zero-filled memory is already a valid empty list; null if the allocation fails.
PtrList* CreatePtrList() {
    return static_cast<PtrList*>(GlobalAlloc(GPTR, sizeof(PtrList)));
}

BOOL PtrListPush(PtrList* list, uint64_t key, uint64_t subkey, void* data) {
    // Null data is refused, so a null from PtrListFind means that nothing was found.
    if (list == nullptr || data == nullptr) return FALSE;
    auto* node = static_cast<PtrListNode*>(GlobalAlloc(GPTR, sizeof(PtrListNode)));
    if (node == nullptr) return FALSE;
    node->key = key;
    node->subkey = subkey;
    node->data = data;
    node->next = list->head;
    list->head = node;
    ++list->count;
    return TRUE;
}

PtrListNode* PtrListFindNode(const PtrList* list, uint64_t key, uint64_t subkey, PtrListNode** predecessor) {
    // Stays null for a match at the head as well as for no match; the return value tells them
    // apart.
    if (predecessor != nullptr) *predecessor = nullptr;
    if (list == nullptr) return nullptr;
    PtrListNode* before = nullptr;
    for (PtrListNode* node = list->head; node != nullptr; before = node, node = node->next) {
        if (Matches(node, key, subkey)) {
            if (predecessor != nullptr) *predecessor = before;
            return node;
        }
    }
    return nullptr;
}

void* PtrListFind(const PtrList* list, uint64_t key, uint64_t subkey) {
    PtrListNode* node = PtrListFindNode(list, key, subkey, nullptr);
    return node != nullptr ? node->data : nullptr;
}

BOOL PtrListRemove(PtrList* list, uint64_t key, uint64_t subkey) {
    PtrListNode* before = nullptr;
    PtrListNode* node = PtrListFindNode(list, key, subkey, &before);
    if (node == nullptr) return FALSE;
    (before != nullptr ? before->next : list->head) = node->next;
    // The data is left to the caller.
    GlobalFree(node);
    --list->count;
    return TRUE;
}

// Hands out the successor in advance, so the caller may remove the current node before going on
// with PtrListNext.
void* PtrListFirst(const PtrList* list, PtrListNode** next) {
    if (next != nullptr) *next = nullptr;
    if (list == nullptr || list->head == nullptr) return nullptr;
    if (next != nullptr) *next = list->head->next;
    return list->head->data;
}

void* PtrListNext(const PtrListNode* node, PtrListNode** next) {
    if (next != nullptr) *next = nullptr;
    if (node == nullptr) return nullptr;
    if (next != nullptr) *next = node->next;
    return node->data;
}

void* PtrListAt(const PtrList* list, int32_t index) {
    if (!InRange(list, index)) return nullptr;
    PtrListNode* node = *LinkOf(const_cast<PtrList*>(list), index);
    return node != nullptr ? node->data : nullptr;
}

BOOL PtrListRemoveAt(PtrList* list, int32_t index) {
    if (!InRange(list, index)) return FALSE;
    PtrListNode** link = LinkOf(list, index);
    PtrListNode* node = *link;
    if (node == nullptr) return FALSE;
    *link = node->next;
    GlobalFree(node);
    --list->count;
    return TRUE;
}

int32_t GetPtrListCount(const PtrList* list) {
    // An empty list gives 0, a missing one -1.
    return list != nullptr ? list->count : -1;
}

BOOL DestroyPtrList(PtrList** list) {
    if (list == nullptr) return FALSE;
    // Destroying twice is harmless, as the caller's pointer is set to null below.
    if (*list == nullptr) return TRUE;
    for (PtrListNode* node = (*list)->head; node != nullptr;) {
        PtrListNode* next = node->next;
        GlobalFree(node);
        node = next;
    }
    GlobalFree(*list);
    *list = nullptr;
    return TRUE;
}

PtrList* GetPageDataList(int index, HWND window) {
    if (index < 0 || index > 2) return nullptr;
    PageRecord* record = GetPageRecord(window);
    return record != nullptr ? record->page_data[index] : nullptr;
}

// Returns 0 when added, 2 when the key pair is already there and -1 on failure.
int AddPageData(int index, HWND window, uint64_t key, uint64_t subkey, void* data) {
    PtrList* list = GetPageDataList(index, window);
    if (data == nullptr || list == nullptr) return -1;
    if (PtrListFindNode(list, key, subkey, nullptr) != nullptr) return 2;
    auto* entry = static_cast<PageDataEntry*>(GlobalAlloc(GPTR, sizeof(PageDataEntry)));
    if (entry == nullptr) return -1;
    entry->key = static_cast<int32_t>(key);
    entry->data = data;
    if (!PtrListPush(list, key, subkey, entry)) {
        // The entry is not in the list yet, so nothing else could free it.
        GlobalFree(entry);
        return -1;
    }
    return 0;
}

void* FindPageData(int index, HWND window, uint64_t key, uint64_t subkey) {
    auto* entry = static_cast<PageDataEntry*>(PtrListFind(GetPageDataList(index, window), key, subkey));
    return entry != nullptr ? entry->data : nullptr;
}

BOOL RemovePageData(int index, HWND window, uint64_t key, uint64_t subkey) {
    PtrList* list = GetPageDataList(index, window);
    // Fetched before the removal, which frees the node holding the last pointer to the entry.
    auto* entry = static_cast<PageDataEntry*>(PtrListFind(list, key, subkey));
    if (entry == nullptr || !PtrListRemove(list, key, subkey)) return FALSE;
    GlobalFree(entry);
    return TRUE;
}

}  // namespace kelv::ui
