/*
 * Keeps three tables of function pointers that can be swapped at run time, each backed by a
 * constant table of do-nothing functions. A Set call exchanges an atomic pointer and returns the
 * one it replaced, null if there was none, so a caller can put it back later; passing null
 * restores the fallback. A Get call returns the table in force by reference. Only the pointer is
 * stored, so a table must outlive its registration and every reference handed out by a Get call.
 */
#include "framework/page_services.h"

#include <atomic>

namespace kelv::ui {

namespace {

// ---- what the framework does without the pages' tables -----------------------------------------

BOOL NoFinisherSetting(settings::ModelContext*, settings::DriverDevmode*, settings::PrinterData*) {
    return TRUE;
}
int NoPaperReconciled(HANDLE, const settings::SettingsRef*) {
    return 0;
}
// Succeeds with no texts: *out is nulled when given, so a caller doesn't go on to read a stale
// pointer.
BOOL NoApplyWarnings(HINSTANCE, HANDLE, settings::ModelContext*, settings::DriverDevmode*, const void*,
                     settings::PrinterData*, int, DWORD, int, int, const settings::SizeDisplayOptions, HWND,
                     WarningTexts** out) {
    if (out != nullptr) *out = nullptr;
    return TRUE;
}
// Leaves *texts untouched, so a TRUE here doesn't mean that a value was written.
BOOL NoWarningTexts(WarningTexts** texts) {
    return texts != nullptr ? TRUE : FALSE;
}
WORD ApplicationHost(HWND, const WCHAR*, WORD) {
    return 1;
}
constexpr SheetChecks kNoSheetChecks{&NoFinisherSetting, &NoPaperReconciled, &NoApplyWarnings,
                                     &NoWarningTexts, &ApplicationHost};

BOOL NoWebPage(HWND) {
    return FALSE;
}
BOOL NoCustomNameSetting(int, uint16_t, settings::DDMID*) {
    return FALSE;
}
BOOL NoTraySettings(uint16_t, settings::DDMID*, settings::DDMID*, settings::DDMID*) {
    return FALSE;
}
constexpr DeviceLookups kNoDeviceLookups{&NoWebPage, &NoCustomNameSetting, &NoTraySettings};

BOOL NoSendList(FaxSendListRecord** list) {
    *list = nullptr;
    return TRUE;
}
BOOL NoSendListCopy(const FaxSendListRecord*, FaxSendListRecord** copy) {
    *copy = nullptr;
    return TRUE;
}
void NoSendListTaken(FaxSendListRecord**, FaxSendListRecord*) {}
BOOL NoSendListFreed(FaxSendListRecord*) {
    return TRUE;
}
constexpr SendListOps kNoSendListOps{&NoSendList, &NoSendListCopy, &NoSendListTaken, &NoSendListFreed};

std::atomic<const SheetChecks*> g_sheet_checks{nullptr};
std::atomic<const DeviceLookups*> g_device_lookups{nullptr};
std::atomic<const SendListOps*> g_send_list_ops{nullptr};

}  // namespace

const SheetChecks* SetSheetChecks(const SheetChecks* table) {
    return g_sheet_checks.exchange(table);
}
const DeviceLookups* SetDeviceLookups(const DeviceLookups* table) {
    return g_device_lookups.exchange(table);
}
const SendListOps* SetSendListOps(const SendListOps* table) {
    return g_send_list_ops.exchange(table);
}

const SheetChecks& GetSheetChecks() {
    // Loaded once into a local. A second load after the null test could see a null stored
    // meanwhile by another thread.
    const SheetChecks* table = g_sheet_checks.load();
    return table != nullptr ? *table : kNoSheetChecks;
}
const DeviceLookups& GetDeviceLookups() {
    const DeviceLookups* table = g_device_lookups.load();
    return table != nullptr ? *table : kNoDeviceLookups;
}
const SendListOps& GetSendListOps() {
    const SendListOps* table = g_send_list_ops.load();
    return table != nullptr ? *table : kNoSendListOps;
}

}  // namespace kelv::ui
