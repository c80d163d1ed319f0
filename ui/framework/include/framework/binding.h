// Binding of controls to settings: the sheet's reference-counted cache of option lists,
// the per-window control states (which binding a control shows, the values of its bound
// settings) and the per-setting constraint states, their loading and release per window,
// the choice of what a control shows, and value ranges.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "framework/window_tables.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/model/model_context.h"

namespace kelv::ui {

// No binding selected.
inline constexpr int32_t kNoBinding = -6;

// Control kinds this layer tells apart.
inline constexpr uint16_t kKindComboBox = 1;
inline constexpr uint16_t kKindEditField = 4;

// One cached list per setting and sheet.
struct OptionCacheEntry {
    uint16_t setting;
    settings::OptionList* list;
    int32_t references;
};

struct SettingValue {
    uint16_t setting;
    uint16_t type;
    int32_t size;
    uint64_t slot;  // strings and LOGFONTs: a pointer into the settings record
};

struct BoundValue {
    int32_t option_index;  // -1: the value is not among the options
    SettingValue value;
};

struct ControlState {
    int32_t control_id;
    int32_t selected;  // binding index or kNoBinding
    BoundValue* values;
    int32_t count;
};

struct ConstraintState {
    uint16_t setting;
    int32_t option_count;
    settings::ConstraintResult* item_result;
    settings::ConstraintResult** option_results;
};

// ---- option-list cache --------------------------------------------------------------------------

// 0 and the list (a new entry with one reference, or one reference more); -2 when the
// list cannot be built; -1 on any other failure.
int AcquireCachedOptionList(HWND window, HINSTANCE resources, settings::ModelContext* context,
                            uint16_t setting, WORD value, const void* list_data, settings::OptionList** out);
// One reference less; the list is freed with the last one. FALSE when not cached.
BOOL ReleaseCachedOptionList(HWND window, uint16_t setting);
settings::OptionList* FindCachedOptionList(const MessageRecord* record, uint16_t setting);
// Frees every list still cached and the cache; used when the sheet's table goes.
void FreeOptionListCache(PtrList** cache);
// Test hook: builds lists in place of the model (null: the model's lists).
using OptionListBuilder = settings::OptionList* (*)(uint16_t setting);
void SetOptionListBuilderForTest(OptionListBuilder builder);

// ---- control and constraint states --------------------------------------------------------------

ControlState* FindControlState(HWND window, const ControlDescriptor* descriptor);
// 0 created, 2 present already, -1 failure.
int CreateControlState(HWND window, const ControlDescriptor* descriptor, PtrList* list);
BOOL DropControlState(HWND window, int32_t control_id, PtrList* list);
int32_t GetSelectedBindingIndex(HWND window, const ControlDescriptor* descriptor);
[[nodiscard]] BOOL SelectBinding(HWND window, const ControlDescriptor* descriptor, int32_t index);
int32_t GetBindingOptionIndex(HWND window, const ControlDescriptor* descriptor, int32_t index);
int32_t GetSelectedOptionIndex(HWND window, const ControlDescriptor* descriptor);
uint16_t GetSelectedSettingId(HWND window, const ControlDescriptor* descriptor);
const uint32_t* GetBoundIdEntry(const ControlDescriptor* descriptor, int32_t index);
SettingValue* GetControlBinding(const MessageRecord* record, const ControlDescriptor* descriptor,
                                int32_t index);
SettingValue* GetSelectedBinding(HWND window, const ControlDescriptor* descriptor);
settings::OptionList* GetBoundOptionList(HWND window, const ControlDescriptor* descriptor, int32_t index);
settings::OptionList* GetSelectedOptionList(HWND window, const ControlDescriptor* descriptor);
int32_t FindOptionIndex(const settings::OptionList* list, const void* value_slot, uint16_t type);

// Titles and current choices. The texts belong to the cached list.
const WCHAR* GetOptionListTitle(const settings::OptionList* list);
const WCHAR* GetBoundSettingTitle(HWND window, const ControlDescriptor* descriptor, int32_t index);
// These two take the setting's list into the cache when it is not there yet; the cache
// keeps it until the sheet's table goes.
[[nodiscard]] BOOL GetSettingTitle(const MessageRecord* record, uint16_t setting, const WCHAR** title);
[[nodiscard]] BOOL GetCurrentOptionEntry(const MessageRecord* record, uint16_t setting,
                                         const settings::OptionListEntry** entry);
[[nodiscard]] BOOL GetCurrentOptionText(const MessageRecord* record, uint16_t setting, const WCHAR** text);

// The fields of a binding's value; each out is optional. FALSE for a null value.
[[nodiscard]] BOOL UnpackSettingValue(const SettingValue* value, uint16_t* setting, uint16_t* type,
                                      int32_t* size, const uint64_t** slot);
[[nodiscard]] BOOL GetSettingValueId(const SettingValue* value, uint16_t* setting);
[[nodiscard]] BOOL GetSettingValueType(const SettingValue* value, uint16_t* type);
[[nodiscard]] BOOL GetSettingValueSlot(const SettingValue* value, const uint64_t** slot);

int CreateConstraintState(HWND window, uint16_t setting, int32_t option_count);
ConstraintState* FindConstraintState(HWND window, uint16_t setting);
BOOL DropConstraintState(uint16_t setting, PtrList* list);
// The setting's display state: the model's enforced display flag, else the code of its
// item result (and the result's first word when asked).
[[nodiscard]] BOOL GetSettingDisplayState(HWND window, uint16_t setting, uint16_t* state, uint16_t* second);
[[nodiscard]] BOOL SetSettingDisplayState(HWND window, uint16_t setting, uint16_t state);
settings::ConstraintResult* GetOptionResult(const ConstraintState* state, int32_t index);
[[nodiscard]] BOOL GetOptionDisplayState(HWND window, uint16_t setting, int32_t index, uint16_t* state,
                                         uint16_t* second);
[[nodiscard]] BOOL SetOptionDisplayState(HWND window, uint16_t setting, int32_t index, uint16_t state);
// The display state of the control's selected binding; FALSE when none is selected.
[[nodiscard]] BOOL GetControlDisplayState(HWND window, const ControlDescriptor* descriptor, uint16_t* state,
                                          uint16_t* second);
// The settings a change of the selected binding's setting may affect (the list of its
// item result, written only when the setting has a constraint state); FALSE without a
// selected binding.
[[nodiscard]] BOOL GetAffectedSettings(HWND window, const ControlDescriptor* descriptor, const WORD** ids,
                                       int32_t* count);

// ---- whole windows ------------------------------------------------------------------------------

// Control states, option lists and constraint states of every binding; on failure
// everything loaded for the window is released.
[[nodiscard]] BOOL LoadWindowOptionLists(HWND window, MessageRecord* record, PageRecord* page,
                                         const ControlDescriptor* controls, int32_t count);
// Matches every acquisition of the load with one release.
void ReleaseWindowCaches(MessageRecord* record, const ControlDescriptor* controls, int32_t count);
[[nodiscard]] BOOL ReadBindingValues(MessageRecord* record, const ControlDescriptor* controls, int32_t count);
[[nodiscard]] BOOL ReadControlValues(MessageRecord* record, const ControlDescriptor* descriptor);
[[nodiscard]] BOOL SyncControlSelections(MessageRecord* record, const ControlDescriptor* controls,
                                         int32_t count);

// The value range of an up-down, scroll bar, trackbar or numeric edit field. FALSE
// (both outputs 0) for a range list of fewer than two entries, a minimum above the
// maximum or a negative text length.
[[nodiscard]] BOOL GetControlValueRange(const MessageRecord* record, const ControlDescriptor* descriptor,
                                        int32_t* minimum, int32_t* maximum);

}  // namespace kelv::ui

namespace kelv::ui {

// Checks options first..last of the list, each as the proposed value, into its result
// of the setting's constraint state.
[[nodiscard]] BOOL CheckOptionConstraints(HWND window, settings::DriverDevmode* devmode,
                                          settings::PrinterData* printer_data, uint16_t setting,
                                          settings::ItemValueType type, const settings::OptionList* list,
                                          int32_t first, int32_t last, const WORD* changed);
// Checks the setting with its current value, then (list kinds other than range and text)
// every option (mask 1) or only the option the binding holds (mask 2).
[[nodiscard]] BOOL EvaluateSettingConstraints(HWND window, settings::DriverDevmode* devmode,
                                              settings::PrinterData* printer_data,
                                              const ControlDescriptor* descriptor, uint16_t setting,
                                              settings::ItemValueType type, const settings::OptionList* list,
                                              int32_t binding, uint32_t mask, const WORD* changed);
[[nodiscard]] BOOL EvaluateWindowConstraints(MessageRecord* record, const ControlDescriptor* controls,
                                             int32_t count, uint32_t mask, const WORD* changed);

// Results of `ChangeControlSetting`.
inline constexpr int kChangeFailed = -1;
inline constexpr int kChangeDone = 1;
inline constexpr int kChangeNotMade = 2;
inline constexpr int kChangeSameValue = 3;
// Writes a value chosen in a control through the constraint engine. A change that starts
// while another change of the sheet runs answers 2 and leaves the other's guard alone.
int ChangeControlSetting(MessageRecord* record, const ControlDescriptor* descriptor, SettingValue* binding,
                         settings::ItemValueType type, const void* value, WORD** changed);
// Redisplays the window after a change: Apply enabled, bindings read and evaluated again,
// UM_REFRESH to every control with the changed list.
[[nodiscard]] BOOL RefreshWindowControls(MessageRecord* record, const WORD* changed);

// Moves a list-bound control (choices or on/off) to its next option that may be chosen
// (states 0, 4, 9), cyclically from the current one; a change asks for a refresh. TRUE
// also when the walk comes back to the current option; FALSE when the setting is not
// shown (state other than 0), there is no such list, or the change is not made.
[[nodiscard]] BOOL SelectNextOption(MessageRecord* record, WPARAM wparam, LPARAM lparam,
                                    const ControlDescriptor* descriptor);
// Makes this control show the setting that control `control_id` of window
// `window_number` shows.
[[nodiscard]] BOOL SelectBindingLikeControl(HWND window, MessageRecord* record,
                                            const ControlDescriptor* descriptor, int32_t window_number,
                                            int32_t control_id);
// Builds the setting's cached list again (when this window held its last reference) and
// sizes the option results of its constraint state to the new list. On failure the
// window keeps the one reference it had, or none when the list could not be built.
[[nodiscard]] BOOL ReloadOptionList(HWND window, int32_t window_number, uint16_t setting);

// Defaults.
[[nodiscard]] BOOL DefaultFaxAddressKind(settings::DriverDevmode* devmode, uint16_t setting,
                                         settings::PrinterData* printer_data);
[[nodiscard]] BOOL RestoreSettingDefault(HWND window, settings::ModelContext* context,
                                         settings::DriverDevmode* devmode, uint16_t setting,
                                         settings::PrinterData* printer_data);
[[nodiscard]] BOOL CountWindowSettings(MessageRecord* record, settings::DriverDevmode* devmode,
                                       settings::PrinterData* printer_data, int32_t* total, int32_t* restored,
                                       WORD* ids, BOOL restore);
// *ids: a 0-ended GlobalAlloc'ed list of the restored settings.
[[nodiscard]] BOOL RestoreWindowDefaults(MessageRecord* record, settings::DriverDevmode* devmode,
                                         settings::PrinterData* printer_data, int32_t* count, WORD** ids);

}  // namespace kelv::ui
