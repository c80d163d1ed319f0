// The life of a page or dialog: initialisation with the sheet's one initial check,
// activation, deactivation, apply (saving once per pass and reporting to the common
// property-sheet UI), reset, destruction, context help, the queued warning boxes and the
// read-only presentation of a sheet that may not be changed.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "settings/items/outside_service.h"

namespace kelv::ui {

// Property-sheet notification codes the bodies set or test.
inline constexpr int32_t kPsnSetActive = -200;
inline constexpr int32_t kPsnKillActive = -201;
inline constexpr int32_t kPsnApply = -202;
inline constexpr int32_t kPsnReset = -203;
inline constexpr int32_t kPsnHelp = -205;
// WPARAM of the activation that follows a refused deactivation: the unit is kept.
inline constexpr WPARAM kReactivation = static_cast<WPARAM>(-201);

// Results of `ApplyWindow` beyond the controls' answer.
inline constexpr int32_t kApplyRefused = 2;

// Slot handlers.
int32_t DefaultPageInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                        HandlerArgs* args);
int32_t DefaultSubPageInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args);
int32_t DefaultDialogInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                          HandlerArgs* args);
int32_t DefaultSetActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                         HandlerArgs* args);
int32_t DefaultKillActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                          HandlerArgs* args);
int32_t DefaultReset(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                     HandlerArgs* args);
int32_t DefaultApply(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                     HandlerArgs* args);
int32_t DefaultHelp(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                    HandlerArgs* args);
int32_t DefaultDestroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                       HandlerArgs* args);
int32_t DefaultShowWarnings(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                            HandlerArgs* args);

// Bodies, also called by the push-button actions and by pages.
// With a pending title setting in the sheet, its display name (line feeds removed, the
// lines joined directly) becomes the window's caption and the setting is cleared; FALSE
// when the name cannot be had or shown.
[[nodiscard]] BOOL ApplyPendingTitle(HWND window, SheetState* state);
int32_t InitWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam, PageRecord* page, int32_t window_number,
                   MessageRecord* record, const ControlDescriptor** controls, int32_t* count, uint16_t frame_kind);
// 0 when it posted UM_SHOWWARNINGS, 1 otherwise.
int32_t RunInitialCheck(HWND window, PageRecord* page);
int32_t ActivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* controls, int32_t count);
int32_t DeactivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* controls, int32_t count);
// The controls' answer; 2 when the apply is refused, and when the settings the first
// window of a pass must read or keep cannot be read or kept (traced).
int32_t ApplyWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                    const ControlDescriptor* controls, int32_t count, uint16_t frame_kind);
void ResetWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                 const ControlDescriptor* controls, int32_t count, uint16_t frame_kind);
int32_t ShowContextHelp(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number);
[[nodiscard]] BOOL FinalizeSettingsOnApply(HWND window, SheetState* state, settings::DriverDevmode* devmode,
                                           settings::PrinterData* printer_data);
[[nodiscard]] BOOL CheckServiceOnApply(HWND window, SheetState* state, settings::DriverDevmode* devmode,
                                       settings::PrinterData* printer_data, SettingsSnapshot* current,
                                       const SettingsSnapshot* initial);
void DisableWindowControls(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           const HandlerArgs* args);

// The outside service's entry points as the apply asks them (the settings core's by
// default); a test puts a recording double in their place and null back.
struct OutsideServiceCalls {
    int (*state)(const void* subject);
    int (*prepare)(void* devmode, void* printer_data, void* model_name, void* request_out);
    int (*run)(void* window, const void* blob);
    int (*free_result)(settings::ServiceResult* request);
};
void SetOutsideServiceForTest(const OutsideServiceCalls* calls);

// Reports CPSUI_OK to the common property-sheet UI; only a sheet that has its callback
// and its page handles can be told, so FALSE for any other.
[[nodiscard]] BOOL ReportSheetResult(const SheetState* state);

// The whole dialog procedure of a framework window without overrides: the slot's handler
// through the framework, and at WM_NCDESTROY the window forgets its page record, so that
// nothing reaches the record once it is freed after its windows.
INT_PTR DispatchFrameworkMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                                 uint16_t frame_kind);
// TRUE (and DWLP_USER cleared) for WM_NCDESTROY; dialog procedures with overrides call it first.
BOOL ForgetPageRecordAtEnd(HWND window, UINT message);

// The help partner table: {container, inner control} pairs ended by 0.
struct HelpPartner {
    uint16_t container;
    uint16_t inner;
};
inline constexpr int kHelpPartnerCount = 7;
extern const HelpPartner kHelpPartnerTable[kHelpPartnerCount + 1];

}  // namespace kelv::ui
