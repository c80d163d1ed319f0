// The framework's one container: a counted, singly linked list of data pointers, each
// under a 64-bit key and subkey. New entries go to the head; index access counts from
// the tail (index 0 is the oldest entry). The list never owns the data it points to.
#pragma once

#include <cstdint>

#include "win/windows.h"

namespace kelv::ui {

// A subkey that matches any subkey in a search.
inline constexpr uint64_t kAnySubkey = 0xFFFF;

struct PtrListNode {
    uint64_t key;
    uint64_t subkey;
    PtrListNode* next;
    void* data;
};

struct PtrList {
    int32_t count;
    PtrListNode* head;
};

PtrList* CreatePtrList();
[[nodiscard]] BOOL PtrListPush(PtrList* list, uint64_t key, uint64_t subkey, void* data);
void* PtrListFind(const PtrList* list, uint64_t key, uint64_t subkey);
PtrListNode* PtrListFindNode(const PtrList* list, uint64_t key, uint64_t subkey, PtrListNode** predecessor);
[[nodiscard]] BOOL PtrListRemove(PtrList* list, uint64_t key, uint64_t subkey);
void* PtrListFirst(const PtrList* list, PtrListNode** next);
void* PtrListNext(const PtrListNode* node, PtrListNode** next);
// Index 0 is the oldest entry; a negative index or one not below the count is absent.
void* PtrListAt(const PtrList* list, int32_t index);
[[nodiscard]] BOOL PtrListRemoveAt(PtrList* list, int32_t index);
int32_t GetPtrListCount(const PtrList* list);
// Frees the nodes and the header (never the data) and clears the caller's pointer.
[[nodiscard]] BOOL DestroyPtrList(PtrList** list);

// The three per-page data lists of a window's page record (index 0-2). Each entry's
// data is a {key, data} record made by `AddPageData`; the data belongs to the page code.
struct PageDataEntry {
    int32_t key;
    void* data;
};
PtrList* GetPageDataList(int index, HWND window);
// 0 stored, 2 an entry with that key and subkey exists already, -1 failure.
int AddPageData(int index, HWND window, uint64_t key, uint64_t subkey, void* data);
void* FindPageData(int index, HWND window, uint64_t key, uint64_t subkey);
[[nodiscard]] BOOL RemovePageData(int index, HWND window, uint64_t key, uint64_t subkey);

}  // namespace kelv::ui
