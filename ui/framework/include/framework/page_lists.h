// Which tabs a property sheet has, the windows each tab brings with it (the dialogs and
// nested pages it can open), and the property-page records of the tabs.
#pragma once

#include <cstdint>

#include "framework/sheet_state.h"
#include "framework/window_tables.h"
#include "settings/items/driver_devmode.h"
#include "win/commctrl.h"

namespace kelv::ui {

// Sheet kinds of the page lists.
inline constexpr uint16_t kSheetKindDevice = 1;
inline constexpr uint16_t kSheetKindDocument = 2;
inline constexpr uint16_t kSheetKindFaxSend = 4;
inline constexpr uint32_t kMaxSheetTabs = 20;
// The capability mask that gives the device sheet its other first tab.
inline constexpr settings::CapabilityId kDeviceTabVariantMask = 0x2000000;

// The windows of kelvui's sheets: the description of a window number (for window 3 its
// colour form), null for numbers without one; and the monochrome form of window 3.
const WndInfo* FindWindowInfo(uint32_t number);
const WndInfo* MonochromeImageTabInfo();

// The tabs of a sheet kind into `tabs` (room for kMaxSheetTabs). Models of device class
// 3 or 4 (`class3or4`) get the lists of the other classes. FALSE for other kinds, and
// the count is not written.
[[nodiscard]] BOOL local_SetWndInfoList(uint16_t sheet_kind, int32_t device_class, BOOL class3or4, uint32_t* count,
                                        const WndInfo** tabs);
// The window that stands for `tab` in this sheet: the monochrome image tab, the device
// tab of models with the variant mask, or the tab itself.
const WndInfo* SelectPageVariant(BOOL class3or4, settings::DriverDevmode* devmode,
                                 settings::PrinterData* printer_data, const WndInfo* tab, SheetState* state);
// A new array (GlobalFree) with the fax page and its sub-windows when tab 1 of a
// document sheet is reached, the caller asked for the page and the model is not of
// class 3 or 4; null otherwise (count 0).
const WndInfo** InsertFaxPage(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                              uint32_t tab_number, SheetState* state, BOOL class3or4, uint32_t* count,
                              uint16_t sheet_kind, BOOL insert);
// Each tab followed by its sub-windows, in a new array (GlobalFree); null without memory.
const WndInfo** ExpandPageWindows(const WndInfo* const* tabs, uint32_t count, uint32_t* out_count);
// A zero-filled array (GlobalFree) of as many entries as the sheet has windows, and that
// number; null for a kind without tabs or without a sheet.
const WndInfo** CountSheetWindows(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                  uint16_t sheet_kind, SheetState* state, uint32_t* count, BOOL insert,
                                  int32_t device_class);
// Fills `list` of `capacity` entries with the sheet's windows; FALSE, with nothing written
// past the end, when they do not fit.
[[nodiscard]] BOOL ListSheetWindows(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                    uint16_t sheet_kind, SheetState* state, const WndInfo** list, uint32_t capacity,
                                    BOOL insert, int32_t device_class);
// One property-page record per tab of the list (GlobalFree); the model titles go into
// the sheet's page-title array. Null and a page count of 0 on failure.
PROPSHEETPAGEW* BuildPropertyPages(const WndInfo* const* list, SheetState* state, uint32_t length,
                                   uint16_t* page_count);

}  // namespace kelv::ui
