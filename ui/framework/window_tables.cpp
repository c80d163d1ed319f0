// Window and control tables. Window numbers, indexes and kinds are compared as unsigned
// numbers against their bounds before any use as an index, so -4, 59 and 0xFFFFFFFF
// are absent rather than reads outside the 59 slots.
#include "framework/window_tables.h"

#include <cstring>

#include "framework/binding.h"
#include "framework/sheet_state.h"

namespace kelv::ui {
namespace {

// GetControlFlags reads one value through a pointer, so each button points at a single element
// here. The defaults button uses element 0 and has no flag set; the other four use element 1.
constexpr uint16_t kCommonButtonFlags[2] = {0, kFlagEnabledWhenReadOnly};
constexpr ButtonActionData kOkAction = {kActionOk, nullptr};
constexpr ButtonActionData kCancelAction = {kActionCancel, nullptr};
constexpr ButtonActionData kDefaultsAction = {kActionRestoreDefaults, nullptr};
constexpr ButtonActionData kHelpAction = {kActionHelp, nullptr};

// The action and flags pointers are stored as given, so what they point at must live as long as
// the table. File-scope constants meet that and also let the call be a constant expression.
constexpr ControlDescriptor CommonButton(int32_t id, const ButtonActionData* action, const uint16_t* flags) {
    return {id, 0, nullptr, kKindPushButton, nullptr, action, kNoId, kNoId, flags};
}

bool InWindowRange(int32_t number) {
    return static_cast<uint32_t>(number) < kWindowCount;
}

// SheetState holds the table as an untyped pointer, so only a WindowTable may be stored there. A
// window without state and a state without a table both give null.
WindowTable* TableOf(HWND window) {
    SheetState* state = GetSheetState(window);
    return state != nullptr ? static_cast<WindowTable*>(state->window_table) : nullptr;
}

}  // namespace

// Ids 1091 and 2 share the cancel action. Id 2 is IDCANCEL, which the dialog manager also sends
// for Esc.
const ControlDescriptor kCommonButtonTable[kCommonButtonCount] = {
    CommonButton(1092, &kOkAction, &kCommonButtonFlags[1]),
    CommonButton(1091, &kCancelAction, &kCommonButtonFlags[1]),
    CommonButton(2, &kCancelAction, &kCommonButtonFlags[1]),
    CommonButton(1090, &kDefaultsAction, &kCommonButtonFlags[0]),
    CommonButton(1341, &kHelpAction, &kCommonButtonFlags[1]),
};

// Window, templates, frame kind (1 main-sheet page, 3 nested-sheet page, 4 modal dialog),
// help base. Window 15 has a control table but no dialog.
const WindowInventoryRow kWindowInventory[kWindowInventoryCount] = {
    {0, {4000, 0}, 1, 9999},     {1, {4701, 0}, 1, 9999},     {3, {505, 537}, 1, 9999},
    {4, {869, 0}, 4, 3080},      {5, {4702, 0}, 1, 9999},     {6, {503, 0}, 1, 9999},
    {8, {510, 0}, 4, 9999},      {11, {506, 0}, 3, 8888},     {26, {512, 0}, 3, 8888},
    {27, {507, 0}, 3, 8888},     {13, {504, 0}, 1, 9999},     {14, {2590, 508}, 3, 1630},
    {15, {0, 0}, 0, 1430},       {17, {524, 0}, 1, 9999},     {18, {525, 0}, 4, 7250},
    {19, {525, 0}, 4, 7250},     {22, {533, 0}, 4, 90080},    {42, {3340, 0}, 4, 90150},
    {43, {3377, 0}, 4, 90160},   {44, {3400, 0}, 4, 90170},   {23, {513, 0}, 4, 4150},
    {24, {514, 0}, 4, 4270},     {25, {536, 0}, 4, 9260},     {28, {2440, 0}, 3, 9060},
    {29, {2770, 0}, 3, 8040},    {39, {3430, 0}, 3, 95050},   {30, {4100, 0}, 4, 38100},
    {31, {4400, 0}, 4, 39500},   {32, {4300, 0}, 4, 32300},   {33, {4200, 0}, 4, 38000},
    {49, {4423, 0}, 4, 39500},   {45, {4800, 0}, 4, 41300},   {46, {4703, 0}, 1, 9999},
    {47, {3520, 0}, 4, 42570},   {55, {3790, 0}, 4, 43200},   {56, {3820, 0}, 4, 99550},
    {57, {3880, 0}, 4, 0},       {58, {3909, 0}, 4, 0},
};

// Rows are not sorted by number (27 is followed by 13), so the search is linear. A found row does
// not prove that a dialog exists: window 15 is found with both templates zero.
const WindowInventoryRow* FindWindowInventoryRow(uint32_t number) {
    for (const WindowInventoryRow& row : kWindowInventory)
        if (row.number == number) return &row;
    return nullptr;
}

// Each ControlTable is copied shallowly: the copy has its own count and stale fields but shares
// the controls array with its source, which must outlive it. A null list gives an array of empty
// slots, not a failure. The caller releases the result with FreeControlTables.
ControlTable** CopyControlTables(const WndInfo* const* list, uint32_t count) {
    // GPTR zeroes the memory. The duplicate test below and FreeControlTables both take a null slot
    // to mean unused.
    auto** slots = static_cast<ControlTable**>(GlobalAlloc(GPTR, kWindowCount * sizeof(ControlTable*)));
    if (slots == nullptr) return nullptr;
    for (uint32_t i = 0; list != nullptr && i < count; ++i) {
        const WndInfo* info = list[i];
        // The first entry of a number counts; later ones naming it again are left out.
        if (info == nullptr || info->table == nullptr || info->number >= kWindowCount || slots[info->number] != nullptr)
            continue;
        auto* copy = static_cast<ControlTable*>(GlobalAlloc(GPTR, sizeof(ControlTable)));
        // The slot stays null, so lookups treat this window as absent, while a later entry with
        // the same number can still fill it.
        if (copy == nullptr) continue;
        *copy = *info->table;
        // The copy starts as not stale, whatever its source held.
        copy->stale = 0;
        slots[info->number] = copy;
    }
    return slots;
}

// Copies go before the array, which holds the only pointers to them. Their controls arrays are
// borrowed and stay.
BOOL FreeControlTables(ControlTable** slots) {
    if (slots == nullptr) return FALSE;
    for (uint32_t n = 0; n < kWindowCount; ++n)
        if (slots[n] != nullptr) GlobalFree(slots[n]);
    GlobalFree(slots);
    return TRUE;
}

WindowTable* CreateWindowTable(const WndInfo* const* list, uint32_t count) {
    auto* table = static_cast<WindowTable*>(GlobalAlloc(GPTR, sizeof(WindowTable)));
    if (table == nullptr) return nullptr;
    table->slots = CopyControlTables(list, count);
    table->option_cache = CreatePtrList();
    // Both parts are needed. FreeWindowTable skips null slots, so it can also release a half-built
    // table.
    if (table->slots == nullptr || table->option_cache == nullptr) {
        (void)FreeWindowTable(table);
        return nullptr;
    }
    return table;
}

// Only the table is passed in, so the caller must see that no SheetState still points at it before
// the next lookup. The cache is released through the address of a field, so that has to come
// before the table itself is freed.
BOOL FreeWindowTable(WindowTable* table) {
    if (table == nullptr) return FALSE;
    if (table->slots != nullptr) (void)FreeControlTables(table->slots);
    // Lists still cached when the sheet ends go with it.
    FreeOptionListCache(&table->option_cache);
    GlobalFree(table);
    return TRUE;
}

ControlTable** GetWindowTable(HWND window) {
    WindowTable* table = TableOf(window);
    return table != nullptr ? table->slots : nullptr;
}

PtrList* GetOptionListCache(HWND window) {
    WindowTable* table = TableOf(window);
    return table != nullptr ? table->option_cache : nullptr;
}

// The range test must precede the indexing. Null can mean a number out of range, a window without
// a table, or an empty slot.
ControlTable* FindControlTable(HWND window, int32_t number) {
    if (!InWindowRange(number)) return nullptr;
    ControlTable** slots = GetWindowTable(window);
    return slots != nullptr ? slots[number] : nullptr;
}

// The controls output is optional, count is required. On FALSE neither output is written.
BOOL GetControlTable(HWND window, int32_t number, const ControlDescriptor** controls, int32_t* count) {
    if (count == nullptr) return FALSE;
    ControlTable* table = FindControlTable(window, number);
    if (table == nullptr) return FALSE;
    if (controls != nullptr) *controls = table->controls;
    *count = table->count;
    return TRUE;
}

const ControlDescriptor* GetControlArray(HWND window, int32_t number) {
    ControlTable* table = FindControlTable(window, number);
    return table != nullptr ? table->controls : nullptr;
}

// -1 means no table, which keeps it apart from a table with 0 controls.
int32_t GetControlCount(HWND window, int32_t number) {
    ControlTable* table = FindControlTable(window, number);
    return table != nullptr ? table->count : -1;
}

const ControlDescriptor* FindControlDescriptor(HWND window, int32_t number, int32_t control_id) {
    ControlTable* table = FindControlTable(window, number);
    if (table == nullptr || table->controls == nullptr) return nullptr;
    for (uint16_t i = 0; i < table->count; ++i)
        if (table->controls[i].control_id == control_id) return &table->controls[i];
    return nullptr;
}

BOOL GetControlId(const ControlDescriptor* descriptor, int32_t* id) {
    if (descriptor == nullptr || id == nullptr) return FALSE;
    *id = descriptor->control_id;
    return TRUE;
}

int32_t GetBoundSettingCount(const ControlDescriptor* descriptor) {
    return descriptor != nullptr ? descriptor->bound_count : -1;
}

const void* GetKindData(const ControlDescriptor* descriptor) {
    return descriptor != nullptr ? descriptor->kind_data : nullptr;
}

BOOL GetDescriptorKind(const ControlDescriptor* descriptor, uint16_t* kind) {
    if (descriptor == nullptr || kind == nullptr) return FALSE;
    *kind = descriptor->kind;
    return TRUE;
}

// The bound only rejects indexes that don't fit 16 bits, such as -1, which becomes 0xFFFFFFFF. It
// knows nothing of the array's length, so callers must keep the index below the control count.
const ControlDescriptor* GetDescriptorAt(const ControlDescriptor* controls, int32_t index) {
    if (controls == nullptr || static_cast<uint32_t>(index) > 0xFFFF) return nullptr;
    return &controls[index];
}

// A failed search also leaves 0 in index, the same as a match on the first entry, so the return
// value decides.
BOOL FindBoundSetting(const ControlDescriptor* descriptor, uint16_t setting, int32_t* index) {
    if (descriptor == nullptr || index == nullptr) return FALSE;
    *index = 0;
    if (descriptor->bound_count < 0 || descriptor->bound_ids == nullptr) return FALSE;
    for (int32_t i = 0; i < descriptor->bound_count; ++i) {
        // Only the low 16 bits identify the setting: a bound id of 0x00030012 matches setting
        // 0x0012.
        if ((descriptor->bound_ids[i] & 0xFFFF) == setting) {
            *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

uint16_t GetControlFlags(const ControlDescriptor* descriptor) {
    return descriptor != nullptr && descriptor->flags != nullptr ? *descriptor->flags : 0;
}

const ControlDescriptor* FindSiblingControl(HWND window, int32_t window_number, const ControlDescriptor* descriptor,
                                            uint16_t kind) {
    // Without the null test on bound_ids, controls that have none would all count as siblings of
    // one another.
    if (descriptor == nullptr || descriptor->bound_ids == nullptr) return nullptr;
    ControlTable* table = FindControlTable(window, window_number);
    if (table == nullptr || table->controls == nullptr) return nullptr;
    for (uint16_t i = 0; i < table->count; ++i) {
        const ControlDescriptor& d = table->controls[i];
        // Siblings share the same bound_ids array by address; equal ids in separate arrays don't
        // match. The descriptor itself isn't excluded, so asking for its own kind can return it.
        if (d.bound_ids == descriptor->bound_ids && d.kind == kind) return &d;
    }
    return nullptr;
}

// The caller owns the returned array and frees it with GlobalFree, but the pages still belong to
// the list entries. Entries without a page are dropped: four entries with two pages give a tab
// count of 2.
const PageInfo** CollectTabPages(const WndInfo* const* list, uint32_t count, uint16_t* tab_count) {
    if (tab_count != nullptr) *tab_count = 0;
    if (list == nullptr || tab_count == nullptr) return nullptr;
    // The extra zeroed element keeps a null after the last page and makes the size nonzero for an
    // empty list.
    auto** pages = static_cast<const PageInfo**>(GlobalAlloc(GPTR, (count + 1) * sizeof(PageInfo*)));
    if (pages == nullptr) return nullptr;
    uint16_t n = 0;
    // Stopping at 0xFFFF keeps the 16-bit counter from wrapping to 0 and overwriting the first
    // pages.
    for (uint32_t i = 0; i < count && n < 0xFFFF; ++i)
        if (list[i] != nullptr && list[i]->page != nullptr) pages[n++] = list[i]->page;
    *tab_count = n;
    return pages;
}

// As in GetDescriptorAt, the caller must know the array's real length.
const SubDialogDescriptor* GetSubDialogAt(const SubDialogDescriptor* dialogs, int32_t index) {
    if (dialogs == nullptr || static_cast<uint32_t>(index) > 0xFFFF) return nullptr;
    return &dialogs[index];
}

}  // namespace kelv::ui
