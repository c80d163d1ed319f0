// Document tabs 2 (image and colour) and 4 (detailed settings) and the windows they
// open: their window tables, dialog procedures and the handlers of their controls.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

// Window numbers.
inline constexpr uint32_t kImageTabWindow = 3;
inline constexpr uint32_t kFontDialogWindow = 4;
inline constexpr uint32_t kAboutDialogWindow = 8;
inline constexpr uint32_t kImageAdjustWindow = 11;
inline constexpr uint32_t kDetailTabWindow = 13;
inline constexpr uint32_t kColourSampleWindow = 26;
inline constexpr uint32_t kColourProfileWindow = 27;
inline constexpr uint32_t kSizeDialogWindow = 56;

// The tables, one per window (tab 2 has one per variant).
extern const ControlTable kImageTabTable;
extern const ControlTable kImageTabMonoTable;
extern const ControlTable kImageAdjustTable;
extern const ControlTable kColourSampleTable;
extern const ControlTable kColourProfileTable;
extern const ControlTable kDetailTabTable;
extern const ControlTable kFontDialogTable;
extern const ControlTable kSizeDialogTable;

// The tabs' dialog procedures (frame kind 1).
INT_PTR CALLBACK ImageTabProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK DetailTabProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// One template and the table it must hold, for the template checks.
struct PageTemplate {
    uint16_t template_id;
    const ControlTable* table;
};
const PageTemplate* ImageDetailTemplates(uint32_t* count);

// ---- tab 2 ----
int32_t ColourChoiceListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data);
int32_t ColourChoiceNameHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data);
int32_t ColourNoteHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data);
int32_t ColourDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data);

// ---- image adjustment and colour sample ----
int32_t AdjustmentBindingHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data);
// The image type list (1098): the type matters only with adjustment per image type;
// with the same adjustment for every type the list is disabled.
int32_t ImageTypeListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);
LRESULT SamplePictureHandler(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor);
int32_t ColourSampleBindingHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data);
int32_t ColourSampleRowLabelHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                    const ControlDescriptor* descriptor, const void* kind_data);
int32_t ColourSamplePainter(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
// The colour of cell `column` (0-6, level column - 3) of `row` (0-2) for the component
// and the row's stored level value; white when the cell is not filled.
COLORREF ColourSampleCell(int component, int row, int column, uint32_t value);

// ---- colour profile ----
// The stored path of a profile is outside input (an application's DEVMODE): only an
// absolute drive path without "." or ".." parts, naming a plain file name, of at most
// `max_bytes` ANSI bytes, is used. FALSE for any other text.
[[nodiscard]] BOOL IsUsableProfilePath(const WCHAR* path, size_t max_bytes);
// 1 accepted, 0 rejected (its message shown).
int32_t ProfileFileCheck(HWND window, HINSTANCE module, const WCHAR* path);
BOOL FirstProfileAccepted(MessageRecord* record, const WCHAR* path, int32_t name_offset, int32_t extension_offset);
BOOL SecondProfileAccepted(MessageRecord* record, const WCHAR* path, int32_t name_offset, int32_t extension_offset);
int32_t FirstProfileComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data);
int32_t SecondProfileComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data);
int32_t ProfileLabelHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
int32_t ProfileDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data);

// ---- tab 4 ----
int32_t DetailListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data);
int32_t DetailValueComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data);
int32_t ScaleFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data);
int32_t RequiredTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
int32_t RequiredTextButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data);
int32_t AboutButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
int32_t SizePresetComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data);
// The states of settings 475 and 477 (and their labels) for setting 474's value and
// display state.
void DetailValueStates(int value, uint16_t state, uint16_t* first, uint16_t* second);

}  // namespace kelv::ui
