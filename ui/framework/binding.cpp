// Binding of controls to settings. Option lists are shared per sheet by reference count;
// control states are per control and window (the pages of a sheet share one page
// record), constraint states per setting and page record.
#include "framework/binding.h"

#include <limits>
#include <new>

#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/page_services.h"
#include "framework/setting_change.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/model/device_class.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/option_lists.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "win/commctrl.h"

namespace kelv::ui {

namespace {

// While this is null, AcquireCachedOptionList builds lists from the sheet's printer and the
// current records. Once set, the builder takes the place of that whole step, including the reading
// of the size display options. It is one pointer for the process, so a test that sets it has to
// set it back to null.
OptionListBuilder g_builder = nullptr;

// The window is the second half of a control state's key, so the same control id in two windows of
// a sheet gives two states. Going through uintptr_t widens the handle without sign extension where
// pointers have 32 bits.
uint64_t WindowKey(HWND window) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
}

// A bound id carries two values: the setting in the low 16 bits and, in the high 16 bits, flags
// that EvaluateWindowConstraints tests against its mask. 0x00020132 is setting 306 with flag 2.
uint16_t SettingOf(uint32_t bound_id) {
    return static_cast<uint16_t>(bound_id & 0xFFFF);
}

// Display states in which SyncControlSelections lets a binding be the selected one.
// SelectNextOption is stricter and goes on with state 0 alone.
bool Selectable(uint16_t state) {
    return state == 0 || state == 14 || state == 15;
}

// Looks at the descriptor alone, so it also works before a control state exists. An index of -1,
// as a failed lookup gives, is refused here.
bool ValidBinding(const ControlDescriptor* descriptor, int32_t index) {
    return descriptor != nullptr && descriptor->bound_ids != nullptr && index >= 0 &&
           index < descriptor->bound_count;
}

// Also takes a half-made state whose values could not be allocated, since delete[] of null does
// nothing. A state that is in a list must be taken out of it first, because the list holds the
// bare pointer.
void FreeControlState(ControlState* state) {
    if (state == nullptr) return;
    delete[] state->values;
    delete state;
}

// Leaves the state empty but usable: with the pointer null and the count 0, GetOptionResult
// answers null, and ReloadOptionList can fill the same state again.
void FreeOptionResults(ConstraintState* state) {
    if (state->option_results != nullptr) {
        for (int32_t i = 0; i < state->option_count; ++i) (void)settings::FreeConstraintResult(state->option_results[i]);
        delete[] state->option_results;
    }
    state->option_results = nullptr;
    state->option_count = 0;
}

// One result per option; on failure none are kept.
bool AllocOptionResults(ConstraintState* state, int32_t option_count) {
    // A list without options is a success with no array; a negative count is refused. The state
    // must have no results when this is called, because the pointer is overwritten.
    if (option_count <= 0) return option_count == 0;
    state->option_results = new (std::nothrow) settings::ConstraintResult*[option_count]();
    if (state->option_results == nullptr) return false;
    for (int32_t i = 0; i < option_count; ++i) {
        state->option_results[i] = settings::AllocConstraintResult();
        // The count goes up before the null test, so FreeOptionResults reaches all the results
        // made so far. If the third allocation fails, the count is 3 and the loop there covers
        // slots 0 to 2.
        state->option_count = i + 1;
        if (state->option_results[i] == nullptr) {
            FreeOptionResults(state);
            return false;
        }
    }
    return true;
}

// Serves both for dropping a finished state and for undoing a half-made one in
// CreateConstraintState. The results go before the record, which is the way to reach them.
void FreeConstraintStateRecord(ConstraintState* state) {
    if (state == nullptr) return;
    (void)settings::FreeConstraintResult(state->item_result);
    FreeOptionResults(state);
    delete state;
}

// The setting's cached list, taken into the cache when it is not there yet.
settings::OptionList* CachedOrAcquired(const MessageRecord* record, uint16_t setting) {
    // Taking a list into the cache adds a reference that the callers in this file do not give
    // back. A list first needed for its title or current entry therefore stays cached when the
    // windows have released theirs, until FreeOptionListCache. Later calls find it and add no
    // reference.
    if (record == nullptr) return nullptr;
    settings::OptionList* list = FindCachedOptionList(record, setting);
    if (list == nullptr &&
        AcquireCachedOptionList(record->window, settings::GetResourceModule(), record->context, setting, 0, nullptr,
                                &list) != 0)
        return nullptr;
    return list;
}

// Releases the first `bindings` bindings of the table in load order: control states,
// one reference of each list, constraint states.
void ReleaseBindings(HWND window, const ControlDescriptor* controls, int32_t count, int64_t bindings) {
    // The limit counts bindings across controls. With controls of 2 and 3 bindings and a limit of
    // 3, both bindings of the first and one of the second are released, and the states of both
    // controls are dropped. The order has to match that of LoadWindowOptionLists, or an undone
    // load would give back references it did not take.
    PageRecord* page = GetPageRecord(window);
    if (page == nullptr || controls == nullptr) return;
    for (int32_t c = 0; c < count && bindings > 0; ++c) {
        const ControlDescriptor& d = controls[c];
        if (d.bound_ids == nullptr || d.bound_count <= 0) continue;
        (void)DropControlState(window, d.control_id, page->control_states);
        for (int32_t b = 0; b < d.bound_count && bindings > 0; ++b, --bindings) {
            // A binding whose list could not be built has no cache entry; its release finds
            // nothing and returns FALSE, which is ignored here.
            const uint16_t setting = SettingOf(d.bound_ids[b]);
            (void)ReleaseCachedOptionList(window, setting);
            (void)DropConstraintState(setting, page->constraint_states);
        }
    }
}

}  // namespace

void SetOptionListBuilderForTest(OptionListBuilder builder) {
    g_builder = builder;
}

// Returns 0 with a reference added, -2 when no list could be built, and -1 for a missing record or
// lack of memory. LoadWindowOptionLists goes on after -2 and gives up after -1, so the two must
// stay apart. The cache key is the setting alone: value and list_data have an effect just when the
// list is built, not when it is found.
int AcquireCachedOptionList(HWND window, HINSTANCE resources, settings::ModelContext* context, uint16_t setting,
                            WORD value, const void* list_data, settings::OptionList** out) {
    PageRecord* page = GetPageRecord(window);
    PtrList* cache = GetOptionListCache(window);
    if (page == nullptr || page->sheet == nullptr || cache == nullptr || out == nullptr) return -1;
    *out = nullptr;
    if (auto* entry = static_cast<OptionCacheEntry*>(PtrListFind(cache, setting, kAnySubkey))) {
        // The list is shared, not copied: each successful acquire needs its own release, even if
        // the same window asks twice.
        ++entry->references;
        *out = entry->list;
        return 0;
    }
    settings::OptionList* list = nullptr;
    if (g_builder != nullptr) {
        list = g_builder(setting);
    } else {
        // The units in which paper sizes are shown go into the texts of the list when it is built.
        // A list already in the cache is not built again for other units.
        int32_t options[2] = {0, 0};
        (void)GetSizeDisplayOptions(page->sheet, options);
        const settings::PaperSizeUnits units{static_cast<WORD>(options[0]), static_cast<WORD>(options[1])};
        list = settings::BuildOptionList(page->sheet->printer, context, setting, resources, value, list_data,
                                         page->current.devmode, page->current.printer_data, &units);
    }
    // Nothing is stored about the failure, so the next call for this setting tries to build the
    // list again.
    if (list == nullptr) return -2;
    auto* entry = new (std::nothrow) OptionCacheEntry{setting, list, 1};
    // Until the push succeeds, entry and list belong to this function, so both are freed on
    // failure. Deleting a null entry is harmless.
    if (entry == nullptr || !PtrListPush(cache, setting, kAnySubkey, entry)) {
        delete entry;
        (void)settings::FreeOptionList(list);
        return -1;
    }
    *out = list;
    return 0;
}

// With two references the first release just lowers the count to 1 and the list stays valid for
// the other holder; the second frees the list, its node and the entry. Pointers got from the find
// functions must not be used after that. FALSE means the setting was not cached.
BOOL ReleaseCachedOptionList(HWND window, uint16_t setting) {
    PtrList* cache = GetOptionListCache(window);
    auto* entry = static_cast<OptionCacheEntry*>(PtrListFind(cache, setting, kAnySubkey));
    if (entry == nullptr) return FALSE;
    if (--entry->references <= 0) {
        (void)settings::FreeOptionList(entry->list);
        (void)PtrListRemove(cache, setting, kAnySubkey);
        delete entry;
    }
    return TRUE;
}

// Adds no reference. The pointer is good as long as somebody else keeps the entry in the cache.
settings::OptionList* FindCachedOptionList(const MessageRecord* record, uint16_t setting) {
    if (record == nullptr) return nullptr;
    auto* entry = static_cast<OptionCacheEntry*>(PtrListFind(GetOptionListCache(record->window), setting, kAnySubkey));
    return entry != nullptr ? entry->list : nullptr;
}

// Frees the lists whatever their reference counts say, so it belongs where no window uses them any
// more. The entries go before the list, because its nodes are the way to find them.
void FreeOptionListCache(PtrList** cache) {
    if (cache == nullptr || *cache == nullptr) return;
    PtrListNode* next = nullptr;
    for (void* data = PtrListFirst(*cache, &next); data != nullptr; data = PtrListNext(next, &next)) {
        auto* entry = static_cast<OptionCacheEntry*>(data);
        (void)settings::FreeOptionList(entry->list);
        delete entry;
    }
    (void)DestroyPtrList(cache);
}

// Null is an ordinary answer: a control without bound settings gets no state, and the functions
// that walk a control table skip it.
ControlState* FindControlState(HWND window, const ControlDescriptor* descriptor) {
    PageRecord* page = GetPageRecord(window);
    if (page == nullptr || descriptor == nullptr) return nullptr;
    return static_cast<ControlState*>(
        PtrListFind(page->control_states, static_cast<uint32_t>(descriptor->control_id), WindowKey(window)));
}

// Returns 0 for a new state, 2 when the control already has one, which is kept as it is, and -1 on
// failure. Callers test for >= 0, so both of the first count as success. A new state knows its
// setting ids but has no values and no selection until ReadControlValues and SyncControlSelections
// have run.
int CreateControlState(HWND window, const ControlDescriptor* descriptor, PtrList* list) {
    if (window == nullptr || descriptor == nullptr || list == nullptr || descriptor->bound_count <= 0 ||
        descriptor->bound_ids == nullptr)
        return -1;
    // Converting through uint32_t keeps the key the same in create, find and drop. A control id of
    // -1 becomes 4294967295; converted straight to 64 bits it would be a different key.
    const uint64_t key = static_cast<uint32_t>(descriptor->control_id);
    if (PtrListFind(list, key, WindowKey(window)) != nullptr) return 2;
    auto* state = new (std::nothrow) ControlState{descriptor->control_id, kNoBinding, nullptr, descriptor->bound_count};
    if (state != nullptr) state->values = new (std::nothrow) BoundValue[descriptor->bound_count]();
    if (state == nullptr || state->values == nullptr) {
        FreeControlState(state);
        return -1;
    }
    for (int32_t i = 0; i < state->count; ++i) {
        state->values[i].option_index = -1;
        state->values[i].value.setting = SettingOf(descriptor->bound_ids[i]);
    }
    // A failed push leaves the state with this function, so it is freed here.
    if (!PtrListPush(list, key, WindowKey(window), state)) {
        FreeControlState(state);
        return -1;
    }
    return 0;
}

// The node is removed before the state is freed, so the list holds no pointer to freed memory.
// FALSE means that there was no state, which the undoing of a load may meet.
BOOL DropControlState(HWND window, int32_t control_id, PtrList* list) {
    const uint64_t key = static_cast<uint32_t>(control_id);
    auto* state = static_cast<ControlState*>(PtrListFind(list, key, WindowKey(window)));
    if (state == nullptr) return FALSE;
    (void)PtrListRemove(list, key, WindowKey(window));
    FreeControlState(state);
    return TRUE;
}

// A control with a single binding answers 0 even before its state exists or a selection was made;
// the other getters here need the state and its selected index.
int32_t GetSelectedBindingIndex(HWND window, const ControlDescriptor* descriptor) {
    if (descriptor == nullptr) return -1;
    if (descriptor->bound_count == 1) return 0;
    ControlState* state = FindControlState(window, descriptor);
    return state != nullptr ? state->selected : -1;
}

// Sets the index without looking at the display state of the setting. If that state is not
// selectable, the next SyncControlSelections of a control with several bindings moves the
// selection on.
BOOL SelectBinding(HWND window, const ControlDescriptor* descriptor, int32_t index) {
    ControlState* state = FindControlState(window, descriptor);
    if (state == nullptr || index < 0 || index >= state->count) return FALSE;
    state->selected = index;
    return TRUE;
}

// Gives what SyncControlSelections last stored. The index stays -1 for ranges and free text, and
// for a value that matches no option.
int32_t GetBindingOptionIndex(HWND window, const ControlDescriptor* descriptor, int32_t index) {
    ControlState* state = FindControlState(window, descriptor);
    if (state == nullptr || index < 0 || index >= state->count) return -1;
    return state->values[index].option_index;
}

int32_t GetSelectedOptionIndex(HWND window, const ControlDescriptor* descriptor) {
    ControlState* state = FindControlState(window, descriptor);
    if (state == nullptr) return -1;
    return GetBindingOptionIndex(window, descriptor, state->selected);
}

// 0 stands for no selected setting, and SelectBindingLikeControl relies on that.
uint16_t GetSelectedSettingId(HWND window, const ControlDescriptor* descriptor) {
    const SettingValue* value = GetSelectedBinding(window, descriptor);
    return value != nullptr ? value->setting : 0;
}

const uint32_t* GetBoundIdEntry(const ControlDescriptor* descriptor, int32_t index) {
    return ValidBinding(descriptor, index) ? &descriptor->bound_ids[index] : nullptr;
}

// The pointer leads into the control state itself: writing through it changes the stored value,
// and it dies with DropControlState. The index is that of the binding, not of an option.
SettingValue* GetControlBinding(const MessageRecord* record, const ControlDescriptor* descriptor, int32_t index) {
    if (record == nullptr) return nullptr;
    ControlState* state = FindControlState(record->window, descriptor);
    if (state == nullptr || index < 0 || index >= state->count) return nullptr;
    return &state->values[index].value;
}

SettingValue* GetSelectedBinding(HWND window, const ControlDescriptor* descriptor) {
    ControlState* state = FindControlState(window, descriptor);
    if (state == nullptr || state->selected < 0 || state->selected >= state->count) return nullptr;
    return &state->values[state->selected].value;
}

// Finds the list through the descriptor and the cache, so it needs no control state. An index
// outside the table, such as that of a missing selection, gives null.
settings::OptionList* GetBoundOptionList(HWND window, const ControlDescriptor* descriptor, int32_t index) {
    if (!ValidBinding(descriptor, index)) return nullptr;
    auto* entry = static_cast<OptionCacheEntry*>(
        PtrListFind(GetOptionListCache(window), SettingOf(descriptor->bound_ids[index]), kAnySubkey));
    return entry != nullptr ? entry->list : nullptr;
}

settings::OptionList* GetSelectedOptionList(HWND window, const ControlDescriptor* descriptor) {
    ControlState* state = FindControlState(window, descriptor);
    if (state == nullptr) return nullptr;
    return GetBoundOptionList(window, descriptor, state->selected);
}

// value_slot is the address of a value slot, read as the given type. The first equal entry wins
// when a list holds a value twice, and -1 means the value is not among the options.
int32_t FindOptionIndex(const settings::OptionList* list, const void* value_slot, uint16_t type) {
    if (list == nullptr || value_slot == nullptr || list->entries == nullptr) return -1;
    for (int32_t i = 0; i < list->count; ++i) {
        if (settings::CompareTypedValues(type, &list->entries[i].value, value_slot) == 0) return i;
    }
    return -1;
}

const WCHAR* GetOptionListTitle(const settings::OptionList* list) {
    return list != nullptr ? list->title : nullptr;
}

const WCHAR* GetBoundSettingTitle(HWND window, const ControlDescriptor* descriptor, int32_t index) {
    return GetOptionListTitle(GetBoundOptionList(window, descriptor, index));
}

// Works for settings that no control of the window is bound to as well, because a missing list is
// taken into the cache on the way.
BOOL GetSettingTitle(const MessageRecord* record, uint16_t setting, const WCHAR** title) {
    if (title == nullptr) return FALSE;
    *title = GetOptionListTitle(CachedOrAcquired(record, setting));
    return *title != nullptr;
}

// Reads the value from the record's devmode and printer data, not from a control state, so it also
// sees changes that the controls have not read yet. The entry points into the shared list and is
// valid while that list stays cached.
BOOL GetCurrentOptionEntry(const MessageRecord* record, uint16_t setting, const settings::OptionListEntry** entry) {
    if (entry == nullptr) return FALSE;
    *entry = nullptr;
    const settings::OptionList* list = CachedOrAcquired(record, setting);
    if (list == nullptr) return FALSE;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return FALSE;
    const int32_t index = FindOptionIndex(list, &slot, type);
    if (index < 0) return FALSE;
    *entry = &list->entries[index];
    return TRUE;
}

BOOL GetCurrentOptionText(const MessageRecord* record, uint16_t setting, const WCHAR** text) {
    if (text == nullptr) return FALSE;
    *text = nullptr;
    const settings::OptionListEntry* entry = nullptr;
    if (!GetCurrentOptionEntry(record, setting, &entry) || entry->text == nullptr) return FALSE;
    *text = entry->text;
    return TRUE;
}

// Out pointers may be null, which is how the three getters below ask for one part each. The slot
// is returned as an address inside the value, so it follows later changes and must not outlive it.
BOOL UnpackSettingValue(const SettingValue* value, uint16_t* setting, uint16_t* type, int32_t* size,
                        const uint64_t** slot) {
    if (value == nullptr) return FALSE;
    if (setting != nullptr) *setting = value->setting;
    if (type != nullptr) *type = value->type;
    if (size != nullptr) *size = value->size;
    if (slot != nullptr) *slot = &value->slot;
    return TRUE;
}

BOOL GetSettingValueId(const SettingValue* value, uint16_t* setting) {
    return setting != nullptr && UnpackSettingValue(value, setting, nullptr, nullptr, nullptr);
}

BOOL GetSettingValueType(const SettingValue* value, uint16_t* type) {
    return type != nullptr && UnpackSettingValue(value, nullptr, type, nullptr, nullptr);
}

BOOL GetSettingValueSlot(const SettingValue* value, const uint64_t** slot) {
    return slot != nullptr && UnpackSettingValue(value, nullptr, nullptr, nullptr, slot);
}

// The key is the setting within the page record, so two controls bound to one setting share a
// state. The second call returns 2 and leaves the existing results and their number alone. No
// options is a valid case: the state then has a result for the setting itself and none per option.
int CreateConstraintState(HWND window, uint16_t setting, int32_t option_count) {
    PageRecord* page = GetPageRecord(window);
    if (page == nullptr || page->constraint_states == nullptr || option_count < 0) return -1;
    if (PtrListFind(page->constraint_states, setting, kAnySubkey) != nullptr) return 2;
    auto* state = new (std::nothrow) ConstraintState{setting, 0, nullptr, nullptr};
    if (state == nullptr) return -1;
    state->item_result = settings::AllocConstraintResult();
    const bool made = state->item_result != nullptr && AllocOptionResults(state, option_count);
    // Whichever step failed, the record function frees what was made, since the count of option
    // results matches what was allocated.
    if (!made || !PtrListPush(page->constraint_states, setting, kAnySubkey, state)) {
        FreeConstraintStateRecord(state);
        return -1;
    }
    return 0;
}

ConstraintState* FindConstraintState(HWND window, uint16_t setting) {
    PageRecord* page = GetPageRecord(window);
    if (page == nullptr) return nullptr;
    return static_cast<ConstraintState*>(PtrListFind(page->constraint_states, setting, kAnySubkey));
}

// A missing state counts as success, unlike in DropControlState: when two bindings share a
// setting, the first drop removes the state for both.
BOOL DropConstraintState(uint16_t setting, PtrList* list) {
    auto* state = static_cast<ConstraintState*>(PtrListFind(list, setting, kAnySubkey));
    if (state == nullptr) return TRUE;
    (void)PtrListRemove(list, setting, kAnySubkey);
    FreeConstraintStateRecord(state);
    return TRUE;
}

// Enforced flags win over the result of the last constraint check, and among them 4 wins over 8
// and 8 over 16. Flags 12 give state 6, flags 8 state 1 and flags 16 state 0. With none of the
// three set, the code of the check is returned, and FALSE if the page has no state for the
// setting.
BOOL GetSettingDisplayState(HWND window, uint16_t setting, uint16_t* state, uint16_t* second) {
    if (state == nullptr) return FALSE;
    SheetState* sheet = GetSheetState(window);
    uint16_t flags = 0;
    if (sheet != nullptr && sheet->context != nullptr && sheet->context->enforced != nullptr &&
        settings::GetEnforcedFlags(setting, sheet->context->enforced, &flags) && (flags & (4 | 8 | 16)) != 0) {
        *state = (flags & 4) != 0 ? 6 : (flags & 8) != 0 ? 1 : 0;
        if (second != nullptr) *second = 0;
        return TRUE;
    }
    ConstraintState* constraint = FindConstraintState(window, setting);
    if (constraint == nullptr || constraint->item_result == nullptr) return FALSE;
    *state = constraint->item_result->code;
    if (second != nullptr) *second = constraint->item_result->detail;
    return TRUE;
}

// Changes the stored result alone. While an enforced flag covers the setting,
// GetSettingDisplayState goes on returning the state of that flag, and the next constraint check
// can replace what is set here.
BOOL SetSettingDisplayState(HWND window, uint16_t setting, uint16_t state) {
    ConstraintState* constraint = FindConstraintState(window, setting);
    if (constraint == nullptr || constraint->item_result == nullptr) return FALSE;
    constraint->item_result->code = state;
    return TRUE;
}

settings::ConstraintResult* GetOptionResult(const ConstraintState* state, int32_t index) {
    if (state == nullptr || index < 0 || index >= state->option_count || state->option_results == nullptr)
        return nullptr;
    return state->option_results[index];
}

// Reads the option's own result; enforced flags play no part here, so callers that care ask
// GetSettingDisplayState as well, as SelectNextOption does.
BOOL GetOptionDisplayState(HWND window, uint16_t setting, int32_t index, uint16_t* state, uint16_t* second) {
    settings::ConstraintResult* result = GetOptionResult(FindConstraintState(window, setting), index);
    if (result == nullptr || state == nullptr) return FALSE;
    *state = result->code;
    if (second != nullptr) *second = result->detail;
    return TRUE;
}

BOOL SetOptionDisplayState(HWND window, uint16_t setting, int32_t index, uint16_t state) {
    settings::ConstraintResult* result = GetOptionResult(FindConstraintState(window, setting), index);
    if (result == nullptr) return FALSE;
    result->code = state;
    return TRUE;
}

BOOL GetControlDisplayState(HWND window, const ControlDescriptor* descriptor, uint16_t* state, uint16_t* second) {
    const SettingValue* value = GetSelectedBinding(window, descriptor);
    if (value == nullptr) return FALSE;
    return GetSettingDisplayState(window, value->setting, state, second);
}

// TRUE does not mean that the outputs were written: without a constraint state they keep their old
// values, so callers should set them beforehand. The ids are not copied; they belong to the result
// of the check.
BOOL GetAffectedSettings(HWND window, const ControlDescriptor* descriptor, const WORD** ids, int32_t* count) {
    const SettingValue* value = GetSelectedBinding(window, descriptor);
    if (value == nullptr || ids == nullptr || count == nullptr) return FALSE;
    const ConstraintState* state = FindConstraintState(window, value->setting);
    if (state != nullptr && state->item_result != nullptr) {
        *ids = state->item_result->affected.data();
        *count = state->item_result->affected.count;
    }
    return TRUE;
}

// Builds up what the other functions look up: a state per control, then per binding a list
// reference and a constraint state with a result for each option. Values and selections are not
// read here. On failure the steps are undone in the same order by number of bindings: if the
// second of two controls with 2 and 3 bindings fails at its second list, 3 bindings are released.
BOOL LoadWindowOptionLists(HWND window, MessageRecord* record, PageRecord* page, const ControlDescriptor* controls,
                           int32_t count) {
    if (record == nullptr || record->context == nullptr || page == nullptr || page->control_states == nullptr ||
        page->constraint_states == nullptr || GetOptionListCache(window) == nullptr || controls == nullptr)
        return FALSE;
    HINSTANCE resources = settings::GetResourceModule();
    int64_t loaded = 0;  // bindings whose list was acquired (or could not be built)
    for (int32_t c = 0; c < count; ++c) {
        const ControlDescriptor& d = controls[c];
        if (d.bound_ids == nullptr || d.bound_count <= 0) continue;
        bool ok = CreateControlState(window, &d, page->control_states) >= 0;
        for (int32_t b = 0; ok && b < d.bound_count; ++b) {
            const uint16_t setting = SettingOf(d.bound_ids[b]);
            settings::OptionList* list = nullptr;
            const int acquired = AcquireCachedOptionList(window, resources, record->context, setting, 0, nullptr, &list);
            if (acquired == -2) {
                ++loaded;  // this binding simply shows no choices
                continue;
            }
            if (acquired != 0) {
                ok = false;
                break;
            }
            // Counted before the constraint state is made, so that a failure there still gives
            // back the list reference just taken.
            ++loaded;
            ok = list->count >= 0 && CreateConstraintState(window, setting, list->count) >= 0;
        }
        // If the failing control had no binding counted yet, ReleaseBindings stops before reaching
        // it, so its state is dropped separately. If it was reached, the second drop finds
        // nothing.
        if (!ok) {
            // Only what this load took is given back: other windows hold the rest.
            ReleaseBindings(window, controls, count, loaded);
            (void)DropControlState(window, d.control_id, page->control_states);
            return FALSE;
        }
    }
    return TRUE;
}

// The largest limit is not reached by a control table, so the whole table is released.
void ReleaseWindowCaches(MessageRecord* record, const ControlDescriptor* controls, int32_t count) {
    if (record == nullptr) return;
    ReleaseBindings(record->window, controls, count, std::numeric_limits<int64_t>::max());
}

BOOL ReadControlValues(MessageRecord* record, const ControlDescriptor* descriptor) {
    if (record == nullptr || descriptor == nullptr) return FALSE;
    ControlState* state = FindControlState(record->window, descriptor);
    if (state == nullptr) return TRUE;
    for (int32_t b = 0; b < state->count; ++b) {
        SettingValue& value = state->values[b].value;
        // Settings from 0x9000 up are not read through the item functions; their values in the
        // state stay as they are.
        if (value.setting >= 0x9000) continue;
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(value.setting, record->devmode, record->printer_data, &type, &size, &slot) !=
            settings::kItemDone)
            return FALSE;
        // Stored after the read has succeeded, so a failing binding keeps its former type, size
        // and value together. Bindings before it are already updated by then.
        value.type = type;
        value.size = size;
        value.slot = slot;
    }
    return TRUE;
}

BOOL ReadBindingValues(MessageRecord* record, const ControlDescriptor* controls, int32_t count) {
    if (record == nullptr || controls == nullptr) return FALSE;
    for (int32_t c = 0; c < count; ++c)
        if (!ReadControlValues(record, &controls[c])) return FALSE;
    return TRUE;
}

// Keeps a selection that is still usable, otherwise moves to the first usable binding, and
// refreshes the option indexes on the way. With binding 0 selected but in state 1 and binding 1 in
// state 0, the selection goes to 1. It needs the values from ReadControlValues and the states from
// a constraint check, so it runs after both.
BOOL SyncControlSelections(MessageRecord* record, const ControlDescriptor* controls, int32_t count) {
    if (record == nullptr || controls == nullptr) return FALSE;
    HWND window = record->window;
    for (int32_t c = 0; c < count; ++c) {
        const ControlDescriptor* d = &controls[c];
        ControlState* state = FindControlState(window, d);
        if (state == nullptr) continue;
        uint16_t display = 0;
        if (state->selected >= 0 && state->selected < state->count) {
            settings::OptionList* list = GetBoundOptionList(window, d, state->selected);
            // Without a list the binding has no choices to show, so it cannot stay selected.
            if (list == nullptr) {
                state->selected = kNoBinding;
            } else {
                if (!GetSettingDisplayState(window, state->values[state->selected].value.setting, &display, nullptr))
                    return FALSE;
                if (!Selectable(display)) state->selected = kNoBinding;
            }
        }
        for (int32_t j = 0; j < state->count; ++j) {
            settings::OptionList* list = GetBoundOptionList(window, d, j);
            if (list == nullptr) continue;
            BoundValue& bound = state->values[j];
            // True until a usable binding is found, so the lowest index wins and later bindings
            // just get their option index refreshed.
            if (state->selected == kNoBinding) {
                if (!GetSettingDisplayState(window, bound.value.setting, &display, nullptr)) return FALSE;
                if (Selectable(display)) state->selected = j;
            }
            if (list->kind == settings::kListOnOff || list->kind == settings::kListChoice)
                bound.option_index = FindOptionIndex(list, &bound.value.slot, bound.value.type);
        }
        // A control with one binding shows it even if its state is not selectable. This agrees
        // with GetSelectedBindingIndex, which answers 0 for such controls.
        if (state->count == 1 && state->selected == kNoBinding) state->selected = 0;
    }
    return TRUE;
}

BOOL GetControlValueRange(const MessageRecord* record, const ControlDescriptor* descriptor, int32_t* minimum,
                          int32_t* maximum) {
    if (minimum == nullptr || maximum == nullptr) return FALSE;
    if (record == nullptr || descriptor == nullptr) {
        *minimum = *maximum = 0;
        return FALSE;
    }
    const uint16_t setting = GetSelectedSettingId(record->window, descriptor);
    if (descriptor->kind == kKindComboBox && setting != 1795) {
        // These ranges are fixed whatever the lists hold; other combo boxes keep the
        // range their caller set.
        switch (setting) {
            case 306: *minimum = 7, *maximum = 600; return TRUE;
            case 359: *minimum = 5, *maximum = 24; return TRUE;
            case 385: *minimum = 50, *maximum = 240; return TRUE;
            default: return TRUE;
        }
    }
    *minimum = *maximum = 0;
    const settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    if (list == nullptr) return FALSE;
    int64_t low = 0;
    int64_t high = 0;
    // The range of a choice is the position counted from 1: five options give 1 to 5, whatever
    // their values are.
    if (list->kind == settings::kListChoice) {
        if (list->count < 1) return FALSE;
        low = 1;
        high = list->count;
    } else if (list->kind == settings::kListRange || list->kind == settings::kListFreeText) {
        if (list->count < 2 || list->entries == nullptr) return FALSE;
        if (list->kind == settings::kListRange) {
            // An unsigned 32-bit bound is read as unsigned and widened to 64 bits. 3000000000 thus
            // stays positive and is refused by the INT32_MAX test below instead of turning
            // negative.
            low = list->value_type == settings::kTypeUInt32
                      ? static_cast<int64_t>(settings::GetTypedValueAsUInt(list->value_type, &list->entries[0].value))
                      : settings::GetTypedValueAsInt(list->value_type, &list->entries[0].value);
            high = list->value_type == settings::kTypeUInt32
                       ? static_cast<int64_t>(settings::GetTypedValueAsUInt(list->value_type, &list->entries[1].value))
                       : settings::GetTypedValueAsInt(list->value_type, &list->entries[1].value);
        } else {
            // Free text bounds use the low 16 bits as a signed number: 0xFFFF reads as -1 and is
            // refused.
            low = static_cast<int16_t>(list->entries[0].value);
            high = static_cast<int16_t>(list->entries[1].value);
            if (low < 0 || high < 0) return FALSE;
        }
    } else {
        return FALSE;
    }
    if (low > high || low < INT32_MIN || high > INT32_MAX) return FALSE;
    int64_t limit = high;
    if (setting == 12) {
        // For setting 12 the upper end is not simply that of the list: the records and the main
        // and linked context can replace it. The result is unsigned, so it is kept in 64 bits and
        // tested once more against INT32_MAX before the cast.
        DWORD copies = static_cast<DWORD>(high);
        settings::ModelContext* context = record->context;
        if (context == nullptr ||
            !settings::GetCopiesLimitOverride(record->devmode, record->printer_data, context->main, context->linked,
                                              &copies))
            return FALSE;
        limit = copies;
    } else if (setting == 1795) {
        // While setting 1794 reads 2, the upper end of 1795 is 128 whatever its list says. If 1794
        // cannot be read, the list's own limit stays.
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (settings::GetItemValue(1794, record->devmode, record->printer_data, &type, &size, &slot) ==
                settings::kItemDone &&
            settings::GetTypedValueAsInt(type, &slot) == 2)
            limit = 128;
    }
    if (limit > INT32_MAX) return FALSE;
    *minimum = static_cast<int32_t>(low);
    *maximum = static_cast<int32_t>(limit);
    return TRUE;
}

}  // namespace kelv::ui

namespace kelv::ui {

namespace {

// Set while a change of the sheet runs; cleared on every return of the call that set it.
class ChangeGuard {
  public:
    // Needs a sheet that is not null. If a change is already running, the guard forgets the sheet,
    // so its destructor leaves the flag for the outer guard to clear, and taken() tells the caller
    // to stop.
    explicit ChangeGuard(SheetState* sheet) : sheet_(sheet) {
        if (sheet_->change_guard != 0) {
            sheet_ = nullptr;  // another change is running: its guard is not ours
            return;
        }
        sheet_->change_guard = 1;
    }
    ~ChangeGuard() {
        if (sheet_ != nullptr) sheet_->change_guard = 0;
    }
    // A copy would clear the flag a second time, possibly during a later change.
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
    bool taken() const { return sheet_ != nullptr; }

  private:
    SheetState* sheet_;
};

HANDLE SheetPrinter(HWND window) {
    SheetState* sheet = GetSheetState(window);
    return sheet != nullptr ? sheet->printer : nullptr;
}

}  // namespace

// Checks the setting itself first, then its options. Ranges and free text have no options to go
// through and are done after the first check; a list of kind kListNone fails. The option index
// stored by SyncControlSelections must be up to date when the mask lacks bit 1.
BOOL EvaluateSettingConstraints(HWND window, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                const ControlDescriptor* descriptor, uint16_t setting, settings::ItemValueType type,
                                const settings::OptionList* list, int32_t binding, uint32_t mask,
                                const WORD* changed) {
    ConstraintState* state = FindConstraintState(window, setting);
    SheetState* sheet = GetSheetState(window);
    if (state == nullptr || sheet == nullptr || list == nullptr) return FALSE;
    if (settings::CheckConstraints(0, sheet->printer, sheet->context, devmode, printer_data, changed, setting, type,
                                   nullptr, state->item_result, nullptr, 0) != settings::kConstraintDone)
        return FALSE;
    if (list->kind == settings::kListNone) return FALSE;
    if (list->kind == settings::kListRange || list->kind == settings::kListFreeText) return TRUE;
    int32_t first = 0;
    int32_t last = list->count - 1;
    // Bit 1 of the mask asks for all options, otherwise just the one the control holds is checked.
    // For six options that means 0 to 5, or 3 to 3 when option 3 is held. A value that is no
    // option leaves nothing to check.
    if ((mask & 1) == 0) {
        const int32_t held = GetBindingOptionIndex(window, descriptor, binding);
        if (held < 0) return TRUE;
        first = last = held;
    }
    return CheckOptionConstraints(window, devmode, printer_data, setting, type, list, first, last, changed);
}

// Both ends are included. An empty list gives first 0 and last -1, so the loop does not run and
// the answer is TRUE. On failure the results of earlier options are already replaced.
BOOL CheckOptionConstraints(HWND window, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                            uint16_t setting, settings::ItemValueType type, const settings::OptionList* list,
                            int32_t first, int32_t last, const WORD* changed) {
    ConstraintState* state = FindConstraintState(window, setting);
    SheetState* sheet = GetSheetState(window);
    if (state == nullptr || sheet == nullptr || list == nullptr) return FALSE;
    for (int32_t i = first; i <= last; ++i) {
        settings::ConstraintResult* result = GetOptionResult(state, i);
        if (result == nullptr || list->entries == nullptr || i >= list->count) return FALSE;
        if (settings::CheckConstraints(0, sheet->printer, sheet->context, devmode, printer_data, changed, setting,
                                       type, &list->entries[i].value, result, nullptr, 0) != settings::kConstraintDone)
            return FALSE;
    }
    return TRUE;
}

BOOL EvaluateWindowConstraints(MessageRecord* record, const ControlDescriptor* controls, int32_t count, uint32_t mask,
                               const WORD* changed) {
    if (record == nullptr || controls == nullptr) return FALSE;
    for (int32_t c = 0; c < count; ++c) {
        const ControlDescriptor* d = &controls[c];
        ControlState* state = FindControlState(record->window, d);
        if (state == nullptr) continue;
        for (int32_t b = 0; b < state->count && b < d->bound_count; ++b) {
            // The flags in the high half of the bound id decide when a binding takes part:
            // 0x00020132 is checked with mask 2 and skipped with mask 1.
            if (((d->bound_ids[b] >> 16) & mask) == 0) continue;
            const settings::OptionList* list = GetBoundOptionList(record->window, d, b);
            if (list == nullptr) continue;
            const SettingValue& value = state->values[b].value;
            if (!EvaluateSettingConstraints(record->window, record->devmode, record->printer_data, d, value.setting,
                                            value.type, list, b, mask, changed))
                return FALSE;
        }
    }
    return TRUE;
}

// Tries a value against the constraints before writing it. The outcomes are kept apart: the same
// value again, a change refused by a lock, a running change or the constraints, a failure, and a
// change made. The list of changed ids goes to the caller, who has to free it with GlobalFree also
// when the change was not made, as SelectNextOption does.
int ChangeControlSetting(MessageRecord* record, const ControlDescriptor* descriptor, SettingValue* binding,
                         settings::ItemValueType, const void* value, WORD** changed) {
    if (record == nullptr || descriptor == nullptr || binding == nullptr || value == nullptr || changed == nullptr)
        return kChangeFailed;
    SheetState* sheet = GetSheetState(record->window);
    if (record->window == nullptr || sheet == nullptr) return kChangeFailed;
    *changed = nullptr;
    // Held until the function returns, so a second change started from within this one ends with
    // kChangeNotMade instead of working on half-changed records.
    const ChangeGuard guard(sheet);
    if (!guard.taken()) return kChangeNotMade;
    settings::ModelContext* context = record->context;
    const uint16_t setting = binding->setting;
    // The binding's own type is what counts.
    const settings::ItemValueType type = binding->type;
    if (context != nullptr && context->enforced != nullptr && settings::IsItemEnforced(setting, context->enforced))
        return kChangeNotMade;
    // Compares with the value the control last read, not with the records, so the binding must
    // have been read before.
    if (settings::CompareTypedValues(type, &binding->slot, value) == 0) return kChangeSameValue;
    const settings::OptionList* list = FindCachedOptionList(record, setting);
    ConstraintState* state = FindConstraintState(record->window, setting);
    if (list == nullptr || state == nullptr || list->kind == settings::kListNone) return kChangeFailed;
    settings::ConstraintResult* result = nullptr;
    WORD lookup = 0;
    if (list->kind == settings::kListRange || list->kind == settings::kListFreeText) {
        result = state->item_result;
        lookup = 1;
    } else {
        // A value that is none of the options gets index -1 and so no result, and the change fails
        // below.
        result = GetOptionResult(state, FindOptionIndex(list, value, type));
        lookup = 2;
    }
    if (result == nullptr) return kChangeFailed;
    if (settings::CheckConstraints(0, sheet->printer, context, record->devmode, record->printer_data, nullptr, setting,
                                   type, value, result, nullptr, lookup) != settings::kConstraintDone)
        return kChangeFailed;
    const settings::ConstraintStatus status =
        ChangeSettingChecked(record->window, sheet->printer, kUserChange, context, record->devmode,
                             record->printer_data, setting, type, value, changed, result);
    // Status 4 is the one outcome treated as a change made. The finisher setting is brought into
    // line next, and the enforced settings are applied last, so that they work on the records as
    // both steps left them.
    if (status == 4) {
        if (!GetSheetChecks().update_finisher_setting(context, record->devmode, record->printer_data))
            return kChangeFailed;
        if (context->enforced != nullptr)
            (void)settings::ApplyEnforcedSettings(context->enforced, record->devmode, record->printer_data,
                                                  settings::kApplyLocks);
        return kChangeDone;
    }
    return status == 1 ? kChangeFailed : kChangeNotMade;
}

// The order matters. The values must be read before the first sync can find the held options, the
// check with mask 2 looks at just those options, and the second sync is needed because the check
// may have made the selected binding unusable. Controls and labels are told last, when the states
// are final.
BOOL RefreshWindowControls(MessageRecord* record, const WORD* changed) {
    if (record == nullptr || record->window == nullptr) return FALSE;
    record->message = kUmRefresh;
    // PSM_CHANGED tells the property sheet that this page has changes, which enables its Apply
    // button. Other kinds of frame skip it.
    if (record->frame_kind == kFrameMainPage)
        SendMessageW(GetParent(record->window), PSM_CHANGED, reinterpret_cast<WPARAM>(record->window), 0);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetControlTable(record->window, record->window_number, &controls, &count)) return FALSE;
    if (!ReadBindingValues(record, controls, count) || !SyncControlSelections(record, controls, count) ||
        !EvaluateWindowConstraints(record, controls, count, 2, changed) ||
        !SyncControlSelections(record, controls, count))
        return FALSE;
    (void)BroadcastToControls(record, kUmRefresh, 0, reinterpret_cast<LPARAM>(changed), controls, count, 0);
    (void)UpdateValueTexts(record, controls, count, kLabelsChanged);
    return TRUE;
}

// Moves the control to the next available option, wrapping at the end, and goes through the same
// checked change as a choice made by hand. Works for on/off and choice lists, and just while the
// setting itself is in display state 0.
BOOL SelectNextOption(MessageRecord* record, WPARAM, LPARAM, const ControlDescriptor* descriptor) {
    if (record == nullptr || descriptor == nullptr) return FALSE;
    HWND window = record->window;
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    SettingValue* binding = GetSelectedBinding(window, descriptor);
    if (list == nullptr || binding == nullptr || list->entries == nullptr || list->count <= 0 ||
        (list->kind != settings::kListOnOff && list->kind != settings::kListChoice))
        return FALSE;
    // A combo box's option states are only evaluated when its list drops down.
    if (descriptor->kind == kKindComboBox && !EvaluateOptionStates(record, descriptor)) return FALSE;
    uint16_t display = 0;
    if (!GetSettingDisplayState(window, binding->setting, &display, nullptr) || display != 0) return FALSE;
    const int32_t current = GetSelectedOptionIndex(window, descriptor);
    int32_t next = -1;
    for (int32_t step = 1; step <= list->count && next < 0; ++step) {
        // With four options and option 2 held, the steps try 3, 0, 1 and finally 2 itself. Adding
        // the count keeps the sum from being negative when no option is held: -1 + 1 + 4 is 4,
        // which gives option 0. The 64-bit sum cannot overflow.
        const int32_t i = static_cast<int32_t>((int64_t{current} + step + list->count) % list->count);
        uint16_t state = 0;
        if (GetOptionDisplayState(window, binding->setting, i, &state, nullptr) &&
            (state == 0 || state == 4 || state == 9))
            next = i;
    }
    if (next < 0) return FALSE;
    // The search came back to the held option, so there is no other to move to; that counts as
    // success without a change.
    if (next == current) return TRUE;
    WORD* changed = nullptr;
    if (ChangeControlSetting(record, descriptor, binding, binding->type, &list->entries[next].value, &changed) !=
        kChangeDone) {
        // A change that was not made can still leave a list of ids. On success the list is passed
        // on to the refresh request instead.
        if (changed != nullptr) GlobalFree(changed);
        return FALSE;
    }
    return RequestControlRefresh(record, 1, changed, descriptor);
}

// Selects in this control the setting that the other control has selected, not the same index: the
// two may list their settings in a different order. Fails if the other has no selection or its
// setting is not bound here.
BOOL SelectBindingLikeControl(HWND window, MessageRecord*, const ControlDescriptor* descriptor, int32_t window_number,
                              int32_t control_id) {
    const ControlDescriptor* other = FindControlDescriptor(window, window_number, control_id);
    if (other == nullptr || descriptor == nullptr) return FALSE;
    const uint16_t setting = GetSelectedSettingId(window, other);
    int32_t index = -1;
    if (setting == 0 || !FindBoundSetting(descriptor, setting, &index)) return FALSE;
    return SelectBinding(window, descriptor, index);
}

BOOL ReloadOptionList(HWND window, int32_t window_number, uint16_t setting) {
    PageRecord* page = GetPageRecord(window);
    SheetState* sheet = GetSheetState(window);
    if (page == nullptr || sheet == nullptr || page->constraint_states == nullptr ||
        FindControlTable(window, window_number) == nullptr)
        return FALSE;
    ConstraintState* state = FindConstraintState(window, setting);
    if (state == nullptr || !ReleaseCachedOptionList(window, setting)) return FALSE;
    // The results are one per option of the old list, so they go before the new count is known.
    // The setting's own result stays in place.
    FreeOptionResults(state);
    settings::OptionList* list = nullptr;
    if (AcquireCachedOptionList(window, settings::GetResourceModule(), sheet->context, setting, 0, nullptr, &list) != 0)
        return FALSE;
    // The new reference stays when the results cannot be made: the window's release at
    // apply or reset gives it back, where releasing it here as well would take another
    // window's reference.
    return AllocOptionResults(state, list->count < 0 ? 0 : list->count);
}

// Picks the value from two other items: 0 if item 4125 is not zero, otherwise 2 if item 4142 is
// not zero, otherwise 1. Item 4142 is not read when 4125 already decides, so a failure to read it
// matters just in the other case.
BOOL DefaultFaxAddressKind(settings::DriverDevmode* devmode, uint16_t setting, settings::PrinterData* printer_data) {
    if (devmode == nullptr || printer_data == nullptr) return FALSE;
    WORD type = 0;
    LONG size = 0;
    uint64_t kit = 0;
    uint64_t sip = 0;
    if (settings::GetItemValue(4125, devmode, printer_data, &type, &size, &kit) != settings::kItemDone) return FALSE;
    uint64_t kind = 1;
    if (kit != 0) {
        kind = 0;
    } else {
        if (settings::GetItemValue(4142, devmode, printer_data, &type, &size, &sip) != settings::kItemDone)
            return FALSE;
        if (sip != 0) kind = 2;
    }
    return settings::SetItemValue(setting, devmode, printer_data, settings::kTypeUInt16, 2, &kind) ==
           settings::kItemDone;
}

// Setting 12 and setting 1794 have their own ways to a default; the others are looked up, checked
// and then changed like a user's choice, but with kDefaultChange. A setting without a default
// counts as restored, because there is nothing to do.
BOOL RestoreSettingDefault(HWND window, settings::ModelContext* context, settings::DriverDevmode* devmode,
                           uint16_t setting, settings::PrinterData* printer_data) {
    if (context == nullptr || devmode == nullptr || printer_data == nullptr) return FALSE;
    if (setting == 12) return settings::ApplyItemDefault(context, devmode, setting, printer_data);
    if (setting == 1794) return DefaultFaxAddressKind(devmode, setting, printer_data);
    settings::ItemValueType type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    const int found = settings::GetItemDefault(context, setting, &type, &size, &slot, printer_data);
    if (found == settings::kDefaultNone) return TRUE;
    if (found != settings::kDefaultProduced) return FALSE;
    settings::ConstraintResult result;
    BOOL ok = settings::CheckConstraints(3, SheetPrinter(window), context, devmode, printer_data, nullptr, setting,
                                         type, &slot, &result, nullptr, 0) == settings::kConstraintDone;
    if (ok) {
        // The answer reports the lookup and the check, not the outcome of the change. The ids of
        // settings changed along the way are dropped here; RestoreWindowDefaults reports the
        // settings it asked for instead.
        WORD* changed = nullptr;
        (void)ChangeSettingChecked(window, SheetPrinter(window), kDefaultChange, context, devmode, printer_data,
                                   setting, type, &slot, &changed, &result);
        if (changed != nullptr) GlobalFree(changed);
    }
    // Runs whether the check passed or not, since either may have filled the lists. The default
    // value is released last, after the check and the change have read it through the slot.
    settings::ClearIdList(&result.fired7);
    settings::ClearIdList(&result.fired8);
    settings::ClearIdList(&result.affected);
    settings::ReleaseItemDefault(setting, &slot, type);
    return ok;
}

// One loop serves for counting and for restoring, so both passes skip the same controls and the
// total of the first is enough room for the ids of the second. A setting bound twice counts twice.
// Settings that could not be restored are in the total but not among the ids, and do not make the
// call fail.
BOOL CountWindowSettings(MessageRecord* record, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                         int32_t* total, int32_t* restored, WORD* ids, BOOL restore) {
    if (record == nullptr || total == nullptr) return FALSE;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetControlTable(record->window, record->window_number, &controls, &count)) return FALSE;
    *total = 0;
    if (restored != nullptr) *restored = 0;
    for (int32_t c = 0; c < count; ++c) {
        const ControlDescriptor& d = controls[c];
        if (d.control_id == kNoId || (GetControlFlags(&d) & kFlagNoDefaults) != 0 || d.bound_ids == nullptr) continue;
        for (int32_t b = 0; b < d.bound_count; ++b) {
            const uint16_t setting = SettingOf(d.bound_ids[b]);
            ++*total;
            if (!restore) continue;
            if (RestoreSettingDefault(record->window, record->context, devmode, setting, printer_data) &&
                restored != nullptr && ids != nullptr)
                ids[(*restored)++] = setting;
        }
    }
    return TRUE;
}

BOOL RestoreWindowDefaults(MessageRecord* record, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                           int32_t* count, WORD** ids) {
    if (count == nullptr || ids == nullptr) return FALSE;
    *ids = nullptr;
    int32_t total = 0;
    if (!CountWindowSettings(record, devmode, printer_data, &total, nullptr, nullptr, FALSE)) return FALSE;
    // GPTR zeroes the memory and the extra element stays unused, so the ids end in a 0: for a
    // total of 3, four WORDs are allocated. It also keeps the size above zero when the window has
    // no settings to restore.
    auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (static_cast<size_t>(total) + 1) * sizeof(WORD)));
    if (list == nullptr) return FALSE;
    int32_t restored = 0;
    // This pass can fail just on finding the control table, before a setting is touched, so
    // freeing the array is all there is to undo. On success the array belongs to the caller.
    if (!CountWindowSettings(record, devmode, printer_data, &total, &restored, list, TRUE)) {
        GlobalFree(list);
        return FALSE;
    }
    *count = restored;
    *ids = list;
    return TRUE;
}

}  // namespace kelv::ui
