// Settings snapshots and page records. The devmode and printer record of a snapshot are
// allocated once and copied into in place: message records and the pages hold pointers
// to them for as long as a window of the record is open.
#include "framework/page_records.h"

#include <cstring>
#include <new>
#include <utility>

#include "framework/ptr_list.h"
#include "settings/items/item_access.h"
#include "settings/services/trace_log.h"
#include "ui/fax/send_list.h"

namespace kelv::ui {

namespace {

int g_failing_blob_copies = 0;

// A global copy of `length` bytes; *copy null for an empty blob. FALSE when out of memory.
bool CopyBlob(const BYTE* blob, uint32_t length, BYTE** copy) {
    *copy = nullptr;
    if (blob == nullptr || length == 0) return true;
    if (g_failing_blob_copies > 0) {
        --g_failing_blob_copies;
        return false;
    }
    *copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, length));
    if (*copy == nullptr) return false;
    std::memcpy(*copy, blob, length);
    return true;
}

void FreeBlob(BYTE** blob) {
    if (*blob != nullptr) GlobalFree(*blob);
    *blob = nullptr;
}

// Frees a list of the record when it is empty; one that still holds entries belongs to
// the page code that filled it and is kept.
void FreeRecordList(PtrList** list, const char16_t* name) {
    if (*list == nullptr) return;
    const int32_t count = GetPtrListCount(*list);
    if (count != 0) {
        (void)settings::TracePrint(u"FreePageRecord: %s still holds %d entries, kept\n", name, count);
        *list = nullptr;
        return;
    }
    (void)DestroyPtrList(list);
}

// A new send list holding a copy of `source` (an empty one for a snapshot without a
// list). FALSE, nothing made, when it cannot be built.
bool CopySendList(const FaxSendListRecord* source, FaxSendListRecord** copy) {
    *copy = CreateFaxSendList();
    if (*copy == nullptr) return false;
    if (source != nullptr && !CopyFaxSendList(*copy, source)) {
        (void)FreeFaxSendList(*copy);
        *copy = nullptr;
        return false;
    }
    return true;
}

// The target's list takes over the copy's contents and stays where it is (the fax pages
// hold it); the copy goes, with the recipients the target had.
void TakeSendList(FaxSendListRecord** target, FaxSendListRecord* copy) {
    if (*target == nullptr) {
        *target = copy;
        return;
    }
    std::memcpy((*target)->CoverLine, copy->CoverLine, sizeof copy->CoverLine);
    std::memcpy((*target)->CoverNotes, copy->CoverNotes, sizeof copy->CoverNotes);
    std::swap((*target)->Recipients, copy->Recipients);
    (void)FreeFaxSendList(copy);
}

}  // namespace

void FailSnapshotBlobCopiesForTest(int count) {
    g_failing_blob_copies = count;
}

BOOL InitSettingsSnapshot(SettingsSnapshot* snapshot) {
    if (snapshot == nullptr) return FALSE;
    *snapshot = SettingsSnapshot{};
    snapshot->devmode = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
    snapshot->printer_data = static_cast<settings::PrinterData*>(GlobalAlloc(GPTR, sizeof(settings::PrinterData)));
    snapshot->fax_list = CreateFaxSendList();
    if (snapshot->devmode == nullptr || snapshot->printer_data == nullptr || snapshot->fax_list == nullptr) {
        (void)FreeSettingsSnapshot(snapshot);
        return FALSE;
    }
    return TRUE;
}

BOOL FreeSettingsSnapshot(SettingsSnapshot* snapshot) {
    if (snapshot == nullptr) return TRUE;
    if (snapshot->devmode != nullptr) settings::FreeDevmodeBuffer(snapshot->devmode);
    snapshot->devmode = nullptr;
    if (snapshot->printer_data != nullptr) GlobalFree(snapshot->printer_data);
    snapshot->printer_data = nullptr;
    FreeBlob(&snapshot->tmb);
    snapshot->tmb_length = 0;
    FreeBlob(&snapshot->sp);
    snapshot->sp_length = 0;
    (void)FreeFaxSendList(snapshot->fax_list);
    snapshot->fax_list = nullptr;
    return TRUE;
}

BOOL CopySettingsSnapshot(SettingsSnapshot* target, const SettingsSnapshot* source) {
    if (target == nullptr || source == nullptr || !IsSnapshotValid(target) || !IsSnapshotValid(source)) return FALSE;
    if (target == source) return TRUE;
    // Both blobs and the send list are copied before anything of the target changes, so
    // a failure leaves it whole.
    BYTE* tmb = nullptr;
    BYTE* sp = nullptr;
    FaxSendListRecord* fax = nullptr;
    if (!CopyBlob(source->tmb, source->tmb_length, &tmb) || !CopyBlob(source->sp, source->sp_length, &sp) ||
        !CopySendList(source->fax_list, &fax)) {
        FreeBlob(&tmb);
        FreeBlob(&sp);
        return FALSE;
    }
    settings::CopyDevmodeBuffer(target->devmode, source->devmode, 0);
    std::memcpy(target->printer_data, source->printer_data, sizeof(settings::PrinterData));
    FreeBlob(&target->tmb);
    target->tmb = tmb;
    target->tmb_length = tmb != nullptr ? source->tmb_length : 0;
    FreeBlob(&target->sp);
    target->sp = sp;
    target->sp_length = sp != nullptr ? source->sp_length : 0;
    TakeSendList(&target->fax_list, fax);
    return TRUE;
}

BOOL IsSnapshotValid(const SettingsSnapshot* snapshot) {
    return snapshot != nullptr && snapshot->devmode != nullptr && snapshot->printer_data != nullptr;
}

PageRecord* CreatePageRecord(HWND owner, SheetState* state, const SettingsSnapshot* source,
                             const SettingsSnapshot* applied) {
    if (state == nullptr || !IsSnapshotValid(source)) return nullptr;
    auto* record = new (std::nothrow) PageRecord{};
    if (record == nullptr) return nullptr;
    record->sheet = state;
    record->owner = owner;
    bool made = InitSettingsSnapshot(&record->current) && CopySettingsSnapshot(&record->current, source) &&
                InitSettingsSnapshot(&record->initial) && CopySettingsSnapshot(&record->initial, source);
    if (made && IsSnapshotValid(applied))
        made = InitSettingsSnapshot(&record->applied) && CopySettingsSnapshot(&record->applied, applied);
    for (PtrList*& list : record->page_data) {
        if (made) made = (list = CreatePtrList()) != nullptr;
    }
    if (made) made = (record->control_states = CreatePtrList()) != nullptr;
    if (made) made = (record->constraint_states = CreatePtrList()) != nullptr;
    if (!made) {
        (void)FreePageRecord(&record);
        return nullptr;
    }
    return record;
}

void FreePageSnapshots(PageRecord* record) {
    if (record == nullptr) return;
    (void)FreeSettingsSnapshot(&record->current);
    (void)FreeSettingsSnapshot(&record->initial);
    (void)FreeSettingsSnapshot(&record->applied);
}

BOOL FreePageRecord(PageRecord** record) {
    if (record == nullptr) return FALSE;
    if (*record == nullptr) return TRUE;
    PageRecord* page = *record;
    FreePageSnapshots(page);
    FreeRecordList(&page->page_data[0], u"page data list 0");
    FreeRecordList(&page->page_data[1], u"page data list 1");
    FreeRecordList(&page->page_data[2], u"page data list 2");
    FreeRecordList(&page->control_states, u"the control state list");
    FreeRecordList(&page->constraint_states, u"the constraint state list");
    delete page;
    *record = nullptr;
    return TRUE;
}

BOOL RestoreCurrentSnapshot(PageRecord* record, BOOL use_initial) {
    if (record == nullptr || record->current.devmode == nullptr) return FALSE;
    const SettingsSnapshot* source =
        use_initial || !IsSnapshotValid(&record->applied) ? &record->initial : &record->applied;
    return CopySettingsSnapshot(&record->current, source);
}

BOOL SaveAppliedSnapshot(PageRecord* record) {
    if (record == nullptr) return FALSE;
    if (!IsSnapshotValid(&record->applied) && !InitSettingsSnapshot(&record->applied)) return FALSE;
    return CopySettingsSnapshot(&record->applied, &record->current);
}

BOOL GetPageDevmodes(HWND window, settings::DriverDevmode** devmode, settings::PrinterData** printer_data) {
    PageRecord* record = GetPageRecord(window);
    if (record == nullptr || devmode == nullptr) return FALSE;
    *devmode = record->current.devmode;
    if (printer_data == nullptr) return FALSE;
    *printer_data = record->current.printer_data;
    return TRUE;
}

BOOL GetInitialDevmodes(HWND window, settings::DriverDevmode** devmode, settings::PrinterData** printer_data) {
    PageRecord* record = GetPageRecord(window);
    if (record == nullptr || devmode == nullptr || printer_data == nullptr) return FALSE;
    *devmode = record->initial.devmode;
    *printer_data = record->initial.printer_data;
    return TRUE;
}

settings::ModelContext* GetWindowModelContext(HWND window) {
    SheetState* state = GetSheetState(window);
    return state != nullptr ? state->context : nullptr;
}

}  // namespace kelv::ui
