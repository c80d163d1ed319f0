// Settings snapshots and page records. The devmode and printer record of a snapshot are
// allocated once and copied into in place: message records and the pages hold pointers
// to them for as long as a window of the record is open.
#include "framework/page_records.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "framework/dispatch.h"
#include "framework/page_services.h"
#include "framework/ptr_list.h"
#include "settings/items/item_access.h"
#include "settings/model/device_class.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::ui {

namespace {

// While this is above zero, each copy of a non-empty blob takes one off it and fails. It is a
// plain global without a lock, so only one thread at a time may copy while it is in use.
int g_failing_blob_copies = 0;

// A global copy of `length` bytes; *copy null for an empty blob. FALSE when out of memory.
bool CopyBlob(const BYTE* blob, uint32_t length, BYTE** copy) {
    *copy = nullptr;
    // A null pointer with a non-zero length counts as empty too. The check comes before the
    // failure counter, so an empty blob does not use up a planned failure.
    if (blob == nullptr || length == 0) return true;
    if (g_failing_blob_copies > 0) {
        --g_failing_blob_copies;
        return false;
    }
    *copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, length));
    // *copy is null on this path as well, so a caller can hand it to FreeBlob whatever the outcome
    // was.
    if (*copy == nullptr) return false;
    std::memcpy(*copy, blob, length);
    return true;
}

// Takes the address of the pointer so that it is cleared together with the block; a second call on
// the same field then does nothing.
void FreeBlob(BYTE** blob) {
    if (*blob != nullptr) GlobalFree(*blob);
    *blob = nullptr;
}

// Frees a list of the record when it is empty; one that still holds entries belongs to
// the page code that filled it and is kept.
void FreeRecordList(PtrList** list, const char16_t* name) {
    // A record whose creation stopped halfway still has null lists, and those are passed over.
    if (*list == nullptr) return;
    const int32_t count = GetPtrListCount(*list);
    if (count != 0) {
        (void)settings::TracePrint(u"FreePageRecord: %s still holds %d entries, kept\n", name, count);
        *list = nullptr;
        // Only the record's pointer is dropped here, so page code that must still free the entries
        // needs its own pointer to the list.
        return;
    }
    (void)DestroyPtrList(list);
}

}  // namespace

// A count of 1 fails the next non-empty blob copy, 2 the next two. Setting 0 ends the failures
// early.
void FailSnapshotBlobCopiesForTest(int count) {
    g_failing_blob_copies = count;
}

// Builds a snapshot with default devmode memory, zeroed printer data, an empty send list and no
// blobs. It overwrites the structure without releasing what it held, so a snapshot in use must go
// through FreeSettingsSnapshot first.
BOOL InitSettingsSnapshot(SettingsSnapshot* snapshot) {
    if (snapshot == nullptr) return FALSE;
    *snapshot = SettingsSnapshot{};
    snapshot->devmode = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
    snapshot->printer_data = static_cast<settings::PrinterData*>(GlobalAlloc(GPTR, sizeof(settings::PrinterData)));
    // The three allocations are all tried before one check. The release skips a null devmode or
    // printer record, so a single cleanup path serves whichever of them failed.
    const BOOL listed = GetSendListOps().create(&snapshot->fax_list);
    if (snapshot->devmode == nullptr || snapshot->printer_data == nullptr || !listed) {
        (void)FreeSettingsSnapshot(snapshot);
        return FALSE;
    }
    return TRUE;
}

// Clears the pointers and lengths as it goes, so the structure afterwards fails IsSnapshotValid
// and can be initialised again. The structure itself stays the caller's.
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
    (void)GetSendListOps().free(snapshot->fax_list);
    snapshot->fax_list = nullptr;
    return TRUE;
}

// The target must already have been through InitSettingsSnapshot, because its devmode and printer
// record are written over and not allocated here. The blobs do get new addresses, so a pointer to
// an old blob must not be kept across a copy.
BOOL CopySettingsSnapshot(SettingsSnapshot* target, const SettingsSnapshot* source) {
    if (target == nullptr || source == nullptr || !IsSnapshotValid(target) || !IsSnapshotValid(source)) return FALSE;
    // A snapshot copied onto itself would otherwise reach memcpy with the same block on both
    // sides, which is undefined.
    if (target == source) return TRUE;
    // Both blobs and the send list are copied before anything of the target changes, so
    // a failure leaves it whole.
    BYTE* tmb = nullptr;
    BYTE* sp = nullptr;
    FaxSendListRecord* fax = nullptr;
    // The chain stops at the first failure. A blob that was not reached is still null, so the two
    // FreeBlob calls release just what was made.
    if (!CopyBlob(source->tmb, source->tmb_length, &tmb) || !CopyBlob(source->sp, source->sp_length, &sp) ||
        !GetSendListOps().copy(source->fax_list, &fax)) {
        FreeBlob(&tmb);
        FreeBlob(&sp);
        return FALSE;
    }
    // The target changes from here on. Its new blobs already exist and are merely handed over
    // below, so running out of memory for them can no longer leave a mixture of old and new.
    settings::CopyDevmodeBuffer(target->devmode, source->devmode, 0);
    std::memcpy(target->printer_data, source->printer_data, sizeof(settings::PrinterData));
    FreeBlob(&target->tmb);
    target->tmb = tmb;
    // The length follows the copy and not the source: a source with a null blob but a length of 12
    // leaves the target with null and 0.
    target->tmb_length = tmb != nullptr ? source->tmb_length : 0;
    FreeBlob(&target->sp);
    target->sp = sp;
    target->sp_length = sp != nullptr ? source->sp_length : 0;
    // Passes the copied list over to the target, so it is not released here.
    GetSendListOps().take(&target->fax_list, fax);
    return TRUE;
}

// Blobs and the send list do not count, since a snapshot without blobs is normal. A zeroed
// snapshot is invalid, and that is how a record without applied settings is recognised.
BOOL IsSnapshotValid(const SettingsSnapshot* snapshot) {
    return snapshot != nullptr && snapshot->devmode != nullptr && snapshot->printer_data != nullptr;
}

// The sheet state is stored by pointer, not copied, and FreePageRecord leaves it alone, so it must
// outlive the record. The snapshots are copied, so the caller keeps its own.
PageRecord* CreatePageRecord(HWND owner, SheetState* state, const SettingsSnapshot* source,
                             const SettingsSnapshot* applied) {
    if (state == nullptr || !IsSnapshotValid(source)) return nullptr;
    auto* record = new (std::nothrow) PageRecord{};
    if (record == nullptr) return nullptr;
    record->sheet = state;
    record->owner = owner;
    // Stops at the first step that fails. The record started out zeroed, so whatever was not
    // reached is null and FreePageRecord can release the half-built record.
    bool made = InitSettingsSnapshot(&record->current) && CopySettingsSnapshot(&record->current, source) &&
                InitSettingsSnapshot(&record->initial) && CopySettingsSnapshot(&record->initial, source);
    // A null or invalid applied snapshot is no error: record->applied stays zeroed, and
    // RestoreCurrentSnapshot then falls back to the initial settings.
    if (made && IsSnapshotValid(applied))
        made = InitSettingsSnapshot(&record->applied) && CopySettingsSnapshot(&record->applied, applied);
    // Iterates by reference because the new list is written back into the array. After a failure
    // the remaining rounds do nothing and leave their entries null.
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

// Releases the settings but keeps the record and its lists. Pointers obtained through
// GetPageDevmodes or GetInitialDevmodes are dead after this call.
void FreePageSnapshots(PageRecord* record) {
    if (record == nullptr) return;
    (void)FreeSettingsSnapshot(&record->current);
    (void)FreeSettingsSnapshot(&record->initial);
    (void)FreeSettingsSnapshot(&record->applied);
}

// FALSE means a null address; a null record behind a valid address counts as already released.
// Just the caller's variable is cleared, so a copy of the pointer stored elsewhere, such as in a
// window, has to be dropped separately.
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

// The applied settings are taken when use_initial is FALSE and they are valid, the initial ones
// otherwise. The copy goes into the existing blocks of the current snapshot, and if it fails the
// current settings stay as they were.
BOOL RestoreCurrentSnapshot(PageRecord* record, BOOL use_initial) {
    if (record == nullptr || record->current.devmode == nullptr) return FALSE;
    const SettingsSnapshot* source =
        use_initial || !IsSnapshotValid(&record->applied) ? &record->initial : &record->applied;
    return CopySettingsSnapshot(&record->current, source);
}

// The first call allocates the applied snapshot and later calls reuse its devmode and printer
// blocks. When a later copy fails, the previously applied settings remain and a restore still
// finds them.
BOOL SaveAppliedSnapshot(PageRecord* record) {
    if (record == nullptr) return FALSE;
    const bool made = !IsSnapshotValid(&record->applied);
    if (made && !InitSettingsSnapshot(&record->applied)) return FALSE;
    if (CopySettingsSnapshot(&record->applied, &record->current)) return TRUE;
    // A new applied snapshot that could not be filled goes again: a later Cancel would
    // otherwise restore its empty settings.
    if (made) (void)FreeSettingsSnapshot(&record->applied);
    return FALSE;
}

// Lends pointers into the current snapshot: edits through them change the page's settings, and the
// caller must not free them.
BOOL GetPageDevmodes(HWND window, settings::DriverDevmode** devmode, settings::PrinterData** printer_data) {
    PageRecord* record = GetPageRecord(window);
    if (record == nullptr || devmode == nullptr) return FALSE;
    *devmode = record->current.devmode;
    // The devmode has been written by now, so a caller that passes no printer_data still receives
    // it although the result is FALSE.
    if (printer_data == nullptr) return FALSE;
    *printer_data = record->current.printer_data;
    return TRUE;
}

// Checks both outputs before writing, so unlike GetPageDevmodes it leaves them alone when it
// refuses. Writing through these pointers changes what a later restore of the initial settings
// brings back.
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

namespace {

WCHAR* HeapCopy(const WCHAR* text) {
    if (text == nullptr) return nullptr;
    // The terminator is counted: "LPT1:" gives 5 + 1 = 6 characters, so 12 bytes are allocated and
    // copied. The result is released with GlobalFree.
    const size_t n = std::char_traits<char16_t>::length(text) + 1;
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, n * sizeof(WCHAR)));
    if (copy != nullptr) std::memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

// The port name of printer information `level` (5 or 2) as a heap copy; null when none.
WCHAR* ReadPortName(HANDLE printer, DWORD level) {
    DWORD needed = 0;
    (void)GetPrinterW(printer, level, nullptr, 0, &needed);
    // The first call passes no buffer and is expected to fail; what matters is the size it
    // reports. A size of 0 means that there is nothing to read.
    if (needed == 0) return nullptr;
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(printer, level, info.data(), needed, &needed)) return nullptr;
    const WCHAR* port = level == 5 ? reinterpret_cast<const PRINTER_INFO_5W*>(info.data())->pPortName
                                   : reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName;
    // pPortName points into `info`, which goes away on return, so the text has to be copied out
    // first.
    return HeapCopy(port);
}

// The field type and the value type are deduced separately, so a wide value can be given for a
// narrow field; the cast then cuts it without notice. A null state is the one way to fail.
template <typename T, typename V>
BOOL Store(SheetState* state, T SheetState::*field, V value) {
    if (state == nullptr) return FALSE;
    state->*field = static_cast<T>(value);
    return TRUE;
}

template <typename T, typename V>
BOOL Load(const SheetState* state, T SheetState::*field, V* out) {
    // On failure *out is not written, so a default set by the caller survives.
    if (state == nullptr || out == nullptr) return FALSE;
    *out = static_cast<V>(state->*field);
    return TRUE;
}

}  // namespace

// Returns 1 when the name was already loaded. 0 covers a null state and an attempt made just now,
// successful or not, so a caller has to look at port_name to learn whether there is a name.
int LoadSheetPortName(SheetState* state) {
    if (state == nullptr) return 0;
    if (state->port_name != nullptr) return 1;
    state->port_name = ReadPortName(state->printer, 5);
    // Level 2 is asked when level 5 yields no name; if both fail, port_name stays null and the
    // next call tries again.
    if (state->port_name == nullptr) state->port_name = ReadPortName(state->printer, 2);
    return 0;
}

BOOL FreeSheetPortName(SheetState* state) {
    if (state == nullptr || state->port_name == nullptr) return FALSE;
    GlobalFree(state->port_name);
    state->port_name = nullptr;
    return TRUE;
}

// Tests the capability words that LoadModelCapabilities fills, so that call has to come first.
// Without the capability bit the value stays 0 and the locale is not consulted.
BOOL LoadMeasureSystem(SheetState* state) {
    if (state == nullptr) return FALSE;
    state->measure_system = 0;
    if (!settings::TestCapabilityBit(&state->capabilities, 0x800000)) return TRUE;
    WCHAR text[4] = {};
    // Windows reports "0" for metric and "1" for U.S. measurement. A failed query keeps the 0 set
    // above.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4) > 0 && text[0] == u'1')
        state->measure_system = 1;
    return TRUE;
}

BOOL ResetSheetUnit(SheetState* state) {
    // The null test cannot be left to Store, because measure_system is read before Store is
    // entered.
    return state != nullptr && Store(state, &SheetState::current_unit, state->measure_system);
}
BOOL SetSheetUnit(SheetState* state, int16_t unit) {
    return Store(state, &SheetState::current_unit, unit);
}
BOOL GetSkipEditCheck(const SheetState* state, int32_t* out) {
    return Load(state, &SheetState::skip_edit_check, out);
}
BOOL SetSkipEditCheck(SheetState* state, int32_t value) {
    return Store(state, &SheetState::skip_edit_check, value);
}
BOOL GetSavedSettingValue(const SheetState* state, uint16_t* out) {
    return Load(state, &SheetState::saved_setting_value, out);
}
BOOL SaveSettingValue(SheetState* state, uint16_t value) {
    return Store(state, &SheetState::saved_setting_value, value);
}
BOOL GetPendingTitleSetting(const SheetState* state, uint16_t* out) {
    return Load(state, &SheetState::pending_title_setting, out);
}
BOOL SetPendingTitleSetting(SheetState* state, uint16_t setting) {
    return Store(state, &SheetState::pending_title_setting, setting);
}

// `bytes` is a size and not a number of titles, and it must include a null slot at the end: three
// titles with 8-byte pointers need 4 * 8 = 32. The memory is zeroed, so the end mark is there as
// long as the last slot is left unused.
WCHAR** AllocPageTitles(SheetState* state, size_t bytes) {
    if (state == nullptr || bytes == 0) return nullptr;
    (void)FreePageTitles(state);  // an earlier array would leak
    state->page_titles = static_cast<WCHAR**>(GlobalAlloc(GPTR, bytes));
    return state->page_titles;
}

BOOL FreePageTitles(SheetState* state) {
    if (state == nullptr || state->page_titles == nullptr) return FALSE;
    // Stops at the first null entry, so titles must be filled in from the front without gaps, each
    // as a GlobalAlloc block of its own.
    for (WCHAR** title = state->page_titles; *title != nullptr; ++title) GlobalFree(*title);
    GlobalFree(state->page_titles);
    state->page_titles = nullptr;
    return TRUE;
}

HWND GetSheetTooltipWindow(const SheetState* state, uint16_t frame_kind) {
    if (state == nullptr) return nullptr;
    // There are two slots: the main page uses 0 and any other frame kind uses 1.
    // SetSheetTooltipWindow has to keep the same mapping.
    return state->tooltip_windows[frame_kind == kFrameMainPage ? 0 : 1];
}

BOOL SetSheetTooltipWindow(SheetState* state, uint16_t frame_kind, HWND window) {
    if (state == nullptr) return FALSE;
    state->tooltip_windows[frame_kind == kFrameMainPage ? 0 : 1] = window;
    return TRUE;
}

void* GetSummaryTips(const SheetState* state) {
    return state != nullptr ? state->summary_tips : nullptr;
}
// Replaces the stored pointer without releasing the previous one, which its owner has to take care
// of. SetDevicePictureTips works the same way.
BOOL SetSummaryTips(SheetState* state, void* tips) {
    return Store(state, &SheetState::summary_tips, tips);
}
void* GetDevicePictureTips(const SheetState* state) {
    return state != nullptr ? state->device_picture_tips : nullptr;
}
BOOL SetDevicePictureTips(SheetState* state, void* tips) {
    return Store(state, &SheetState::device_picture_tips, tips);
}

namespace {

void FreePictureNode(PictureCacheNode* node) {
    // The DC goes first: GDI does not delete a bitmap that is still selected into a DC.
    if (node->memory_dc != nullptr) DeleteDC(node->memory_dc);
    if (node->bitmap != nullptr) DeleteObject(node->bitmap);
    GlobalFree(node);
}

}  // namespace

// Finds the sheet through the parent of the picture control. The node still belongs to the cache
// and is valid until it is removed there.
PictureCacheNode* FindPictureCacheNode(HWND picture) {
    SheetState* state = GetSheetState(GetParent(picture));
    if (state == nullptr) return nullptr;
    for (auto* node = static_cast<PictureCacheNode*>(state->picture_cache); node != nullptr; node = node->next)
        if (node->control == picture) return node;
    return nullptr;
}

// On success the cache owns the DC and the bitmap; on FALSE they are still the caller's. An
// existing node for the same control is not looked for, and as new nodes go to the end,
// FindPictureCacheNode would return the older one.
BOOL AddPictureCacheNode(HWND picture, HDC memory_dc, HBITMAP bitmap, int32_t repaint_requested, int32_t repainted) {
    SheetState* state = GetSheetState(GetParent(picture));
    if (state == nullptr) return FALSE;
    auto* node = static_cast<PictureCacheNode*>(GlobalAlloc(GPTR, sizeof(PictureCacheNode)));
    if (node == nullptr) return FALSE;
    *node = {GetDlgCtrlID(picture), picture, memory_dc, bitmap, repaint_requested, repainted, nullptr};
    // Follows the address of each link instead of the node, so an empty list needs no special
    // case: the first node is written straight into picture_cache.
    auto** link = reinterpret_cast<PictureCacheNode**>(&state->picture_cache);
    while (*link != nullptr) link = &(*link)->next;
    *link = node;
    return TRUE;
}

BOOL RemovePictureCacheNode(SheetState* state, HWND picture) {
    if (state == nullptr || picture == nullptr) return FALSE;
    for (auto** link = reinterpret_cast<PictureCacheNode**>(&state->picture_cache); *link != nullptr;
         link = &(*link)->next) {
        if ((*link)->control != picture) continue;
        // The link that led here may be picture_cache itself or the `next` of the node before;
        // writing to it unhooks the first node and an inner one alike.
        PictureCacheNode* node = *link;
        *link = node->next;
        FreePictureNode(node);
        return TRUE;
    }
    return FALSE;
}

// Gets just the head of the list, so the sheet's picture_cache keeps its old value and the caller
// must clear it if the sheet lives on.
void FreePictureCache(PictureCacheNode* node) {
    while (node != nullptr) {
        // Read before the release, since the node's memory is gone afterwards.
        PictureCacheNode* next = node->next;
        FreePictureNode(node);
        node = next;
    }
}

// Gathers the values in a local record first and replaces the stored one at the very end, so a
// failed load keeps the earlier metrics.
BOOL InitFaxListMetrics(SheetState* state) {
    if (state == nullptr) return FALSE;
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // At 96 dpi the strings 4640 to 4642 are read; at another resolution, for example 120, it is
    // 4643 to 4645. Without a screen DC, 96 is assumed.
    const UINT first = dpi == 96 ? 4640 : 4643;
    FaxListMetrics metrics{};
    for (UINT i = 0; i < 3; ++i) {
        WCHAR text[4] = {};  // at most three characters
        if (LoadStringW(settings::GetResourceModule(), first + i, text, 4) <= 0) return FALSE;
        // Three characters give 999 at most, which fits 16 bits. Text that does not start with a
        // number becomes 0.
        metrics.values[i] = static_cast<uint16_t>(_wtoi(text));
    }
    auto* record = static_cast<FaxListMetrics*>(GlobalAlloc(GPTR, sizeof(FaxListMetrics)));
    if (record == nullptr) return FALSE;
    *record = metrics;
    (void)FreeFaxListMetrics(state);
    state->fax_list_metrics = record;
    return TRUE;
}

const FaxListMetrics* GetFaxListMetrics(const SheetState* state) {
    return state != nullptr ? static_cast<const FaxListMetrics*>(state->fax_list_metrics) : nullptr;
}

BOOL FreeFaxListMetrics(SheetState* state) {
    if (state == nullptr || state->fax_list_metrics == nullptr) return FALSE;
    GlobalFree(state->fax_list_metrics);
    state->fax_list_metrics = nullptr;
    return TRUE;
}

BOOL SetLinePrefixWasNone(SheetState* state, int32_t value) {
    return Store(state, &SheetState::line_prefix_was_none, value);
}
BOOL GetLinePrefixWasNone(const SheetState* state, int32_t* out) {
    return Load(state, &SheetState::line_prefix_was_none, out);
}

// Takes ownership of `fonts`, which must come from GlobalAlloc. The array held so far is freed
// first, so the same array must not be passed in again.
BOOL SetSheetTrueTypeFonts(SheetState* state, LOGFONTW* fonts, uint32_t count) {
    if (state == nullptr) return FALSE;
    (void)FreeSheetTrueTypeFonts(state);
    state->truetype_fonts = fonts;
    // Null fonts clear the list, and the count is then 0 whatever was passed.
    state->truetype_font_count = fonts != nullptr ? count : 0;
    return TRUE;
}
// Lends the array. TRUE is also returned when no fonts are set, with null and 0 as the outputs.
BOOL GetSheetTrueTypeFonts(const SheetState* state, const LOGFONTW** fonts, uint32_t* count) {
    if (state == nullptr || fonts == nullptr || count == nullptr) return FALSE;
    *fonts = state->truetype_fonts;
    *count = state->truetype_font_count;
    return TRUE;
}
BOOL FreeSheetTrueTypeFonts(SheetState* state) {
    if (state == nullptr || state->truetype_fonts == nullptr) return FALSE;
    GlobalFree(state->truetype_fonts);
    state->truetype_fonts = nullptr;
    state->truetype_font_count = 0;
    return TRUE;
}

BOOL LoadModelCapabilities(SheetState* state, settings::ModelReader* main) {
    return state != nullptr && settings::GetCapabilityWords(main, &state->capabilities);
}

BOOL ResetInitialCheck(SheetState* state) {
    return Store(state, &SheetState::initial_check_done, 0);
}
BOOL GetInitialCheckDone(const SheetState* state, int32_t* out) {
    return Load(state, &SheetState::initial_check_done, out);
}
BOOL SetInitialCheckDone(SheetState* state, int32_t value) {
    return Store(state, &SheetState::initial_check_done, value);
}

// The result says whether the probe worked; whether the component is there goes into the flag. A
// failed probe stores FALSE, so an earlier answer does not linger.
BOOL DetectPromptComponent(SheetState* state, settings::ModelReader* main) {
    if (state == nullptr) return FALSE;
    DWORD available = 0;
    const BOOL asked = settings::ProbeAuthComponent(main, &available);
    state->prompt_component_present = asked && available != 0 ? TRUE : FALSE;
    return asked;
}

BOOL GetPromptComponentPresent(const SheetState* state, int32_t* out) {
    return Load(state, &SheetState::prompt_component_present, out);
}

BOOL GetApplyPassFlag(const MessageRecord* record, int32_t* out) {
    // The flag is kept in the sheet, so pages with the same sheet state share it. A window without
    // a sheet yields a null state, which Load answers with FALSE.
    return record != nullptr && Load(GetSheetState(record->window), &SheetState::apply_pass, out);
}

BOOL SetApplyPassFlag(const MessageRecord* record, int32_t value) {
    return record != nullptr && Store(GetSheetState(record->window), &SheetState::apply_pass, value);
}

}  // namespace kelv::ui
