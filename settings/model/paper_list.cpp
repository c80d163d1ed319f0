// The paper list and the spooler's forms. Two numbering systems meet here: the 1-based
// form index of a DEVMODE paper number and the driver's paper ids. The list binds every
// model paper to the form of the same name (case ignored) and adds the forms that fit
// the custom-size range of paper record 262 under ids from 512.
#include "settings/items/item_ids.h"
#include "settings/model/paper_list.h"

#include <cstring>
#include <new>
#include <vector>

#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"

namespace kelv::settings {
namespace {

// Same bits as DM_PAPERLENGTH (4) and DM_PAPERWIDTH (8) in dmFields; IsMappedCustomPaper wants
// both set.
constexpr DWORD kFieldPaperLength = 4;
constexpr DWORD kFieldPaperWidth = 8;
// Number of the model section value that sets how many entries the list may hold, driver papers
// and added forms together.
constexpr int kSectionPaperCapacity = 41;
constexpr uint16_t kKindPaper = 10;
constexpr uint16_t kCustomBoundsPaper = 262;
// The model and the item layer give sizes in 0.1 mm, the spooler's forms in 0.001 mm. List entries
// are kept in the finer unit, so model values are multiplied by this on the way in and answers
// divided by it on the way out.
constexpr int32_t kMicronsPerTenth = 100;  // 0.001 mm per 0.1 mm

// Lets the readers tell a missing context from a context that has no list; the pointer is null
// exactly when the status is not kPaperListOk.
const PaperList* ListOf(const ModelContext* context, int* status) {
    if (context == nullptr) {
        *status = kPaperListNoContext;
        return nullptr;
    }
    if (context->paper_list == nullptr) {
        *status = kPaperListNone;
        return nullptr;
    }
    *status = kPaperListOk;
    return context->paper_list;
}

// Driver papers fill the front of entries and added forms follow without a gap, so this sum is
// also the end of the used part. The array itself may be longer.
DWORD EntryCount(const PaperList* list) {
    return static_cast<DWORD>(list->driver_papers) + list->added_forms;
}

// Cuts a long name at kPaperNameChars and writes the terminator only if there is room left, so a
// full field must be read with a length limit, as NameOf does. A null name becomes an empty one.
void CopyName(WCHAR* target, const WCHAR* name) {
    size_t i = 0;
    for (; name != nullptr && name[i] != 0 && i < kPaperNameChars; ++i) target[i] = name[i];
    if (i < kPaperNameChars) target[i] = 0;
}

// The entry's name as a terminated string (the field is not terminated when full).
std::u16string NameOf(const PaperListEntry& e) {
    size_t n = 0;
    while (n < kPaperNameChars && e.name[n] != 0) ++n;
    return std::u16string(e.name, n);
}

// The name answer is a pointer into the entry itself: it dies with the list, and the text has no
// terminator when it fills the field. An unknown kind leaves the answer untouched.
int Answer(const PaperListEntry& e, int answer_kind, ULONG_PTR* answer) {
    switch (answer_kind) {
        case kPaperAnswerId:
            *answer = e.paper_id;
            return kPaperListOk;
        case kPaperAnswerFormIndex:
            *answer = e.form_index;
            return kPaperListOk;
        case kPaperAnswerName:
            *answer = reinterpret_cast<ULONG_PTR>(e.name);
            return kPaperListOk;
        // Packs both sides into one value in 0.1 mm, width in the low 32 bits and length above
        // them: 210000 by 297000 gives 2100 low and 2970 high.
        case kPaperAnswerSize:
            *answer = static_cast<ULONG_PTR>(static_cast<uint32_t>(e.width / kMicronsPerTenth)) |
                      static_cast<ULONG_PTR>(static_cast<uint32_t>(e.length / kMicronsPerTenth)) << 32;
            return kPaperListOk;
        default:
            return kPaperListBad;
    }
}

// Fills the driver papers (kind-10 records in table order); false when one has no form.
bool FillDriverPapers(ModelContext* context, const FORM_INFO_1W* forms, DWORD form_count, PaperList* list,
                      uint16_t papers) {
    // Record positions count from 1 and entries from 0, so the paper at position p lands in entry
    // p - 1.
    for (uint16_t p = 1; p <= papers; ++p) {
        ModelRecord* rec = nullptr;
        if (GetModelRecordAt(true, context->main, context->linked, kKindPaper, p, &rec) != kModelOk)
            return false;
        // Takes over the record so that each early return below releases it; the name taken from
        // it is used only while this owner is alive.
        ModelRecordPtr owner(rec);
        PaperListEntry& e = list->entries[p - 1];
        const std::u16string* name = GetModelRecordName(rec);
        ModelPoint lb, rt;
        if (GetPaperMargins(rec, &lb, &rt) != kModelOk) return false;
        // The custom paper has no spooler form, so its size comes from the default paper size and
        // its printable area from the record's margins.
        if (rec->id == kCustomPaperId) {
            SHORT width = 0, length = 0;
            if (!GetDefaultPaperSize(context, kItemPaperSize, &width, &length, nullptr)) return false;
            // Form numbers start at 1, so 0 is free to mark the custom paper; counting and array
            // building recognise it by this value alone.
            e.form_index = 0;
            e.width = width * kMicronsPerTenth;
            e.length = length * kMicronsPerTenth;
            // The area follows the spooler's layout, with edges measured from the top left corner.
            // The right and bottom margins are therefore subtracted from the size: width 210000
            // with a right margin of 42 gives a right edge of 205800.
            e.left = lb.x * kMicronsPerTenth;
            e.top = rt.y * kMicronsPerTenth;
            e.right = e.width - rt.x * kMicronsPerTenth;
            e.bottom = e.length - lb.y * kMicronsPerTenth;
        } else {
            DWORD f = 0;
            for (; f < form_count; ++f)
                if (name != nullptr && forms[f].pName != nullptr &&
                    lstrcmpiW(forms[f].pName, name->c_str()) == 0)
                    break;
            // One driver paper without a matching form, or without a name, fails the whole fill,
            // and BuildPaperList then drops the list.
            if (f == form_count) return false;
            // The array position becomes the 1-based number used for a DEVMODE paper, so the forms
            // must stay in the order the spooler listed them.
            e.form_index = static_cast<uint16_t>(f + 1);
            e.width = forms[f].Size.cx;
            e.length = forms[f].Size.cy;
            e.left = forms[f].ImageableArea.left;
            e.top = forms[f].ImageableArea.top;
            e.right = forms[f].ImageableArea.right;
            e.bottom = forms[f].ImageableArea.bottom;
        }
        CopyName(e.name, name != nullptr ? name->c_str() : nullptr);
        e.paper_id = rec->id;
    }
    // Set only after every entry is filled. FillAddedForms relies on it both as its starting
    // position and as the range of names to compare.
    list->driver_papers = papers;
    return true;
}

// Adds the spooler forms that fit the custom-size range into the remaining capacity.
bool FillAddedForms(ModelContext* context, const FORM_INFO_1W* forms, DWORD form_count, PaperList* list,
                    uint16_t capacity) {
    ModelRecord* rec = nullptr;
    // Fetched by record id, unlike the driver papers, which are fetched by position.
    if (GetModelRecord(true, context->main, context->linked, kKindPaper, kCustomBoundsPaper, 0, &rec) !=
        kModelOk)
        return false;
    ModelRecordPtr owner(rec);
    ModelPoint low, high, lb, rt;
    if (GetCustomSizeMin(rec, &low) != kModelOk || GetCustomSizeMax(rec, &high) != kModelOk ||
        GetPaperMargins(rec, &lb, &rt) != kModelOk)
        return false;
    // Bounds with both margins added, in 0.001 mm.
    const int32_t min_w = (low.x + lb.x + rt.x) * kMicronsPerTenth;
    const int32_t min_l = (low.y + lb.y + rt.y) * kMicronsPerTenth;
    const int32_t max_w = (high.x + lb.x + rt.x) * kMicronsPerTenth;
    const int32_t max_l = (high.y + lb.y + rt.y) * kMicronsPerTenth;
    uint16_t used = list->driver_papers;
    // Stops quietly when the array is full; fitting forms further down the spooler's list are then
    // left out and the result is still true.
    for (DWORD f = 0; f < form_count && used < capacity; ++f) {
        const FORM_INFO_1W& form = forms[f];
        if (form.pName == nullptr) continue;
        bool known = false;
        // Skips forms already bound to a driver paper, ignoring case. Only the driver papers are
        // compared, not the forms added by this loop.
        for (uint16_t d = 0; d < list->driver_papers && !known; ++d)
            known = lstrcmpiW(NameOf(list->entries[d]).c_str(), form.pName) == 0;
        if (known) continue;
        // Both limits are inclusive and apply to the full sheet. With a lower width of 1000 and
        // side margins of 50 each, min_w is 110000, so a form 110000 wide is kept and one of
        // 109999 is not.
        if (form.Size.cx < min_w || form.Size.cx > max_w || form.Size.cy < min_l || form.Size.cy > max_l)
            continue;
        PaperListEntry& e = list->entries[used++];
        e.form_index = static_cast<uint16_t>(f + 1);
        // Uses the count before it is raised below, so the added forms get consecutive ids: 512,
        // 513 and so on. The ids depend on which forms fit and on their order, so a rebuilt list
        // may number them differently.
        e.paper_id = static_cast<uint16_t>(kFirstAddedFormId + list->added_forms);
        CopyName(e.name, form.pName);
        e.width = form.Size.cx;
        e.length = form.Size.cy;
        e.left = form.ImageableArea.left;
        e.top = form.ImageableArea.top;
        e.right = form.ImageableArea.right;
        e.bottom = form.ImageableArea.bottom;
        ++list->added_forms;
    }
    return true;
}

// A printer-wide item as a number; 0 when it cannot be read.
DWORD ReadPrinterItem(PrinterData* printer_data, DDMID item) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(item, nullptr, printer_data, &type, &size, slot) != kItemDone) return 0;
    DWORD v = 0;
    // Puts the value together from its low byte up and uses at most four bytes: 05 01 reads as
    // 0x0105, or 261.
    for (LONG i = 0; i < size && i < 4; ++i) v |= static_cast<DWORD>(slot[i]) << (8 * i);
    return v;
}

// Also clears up half-built lists: entries may still be null here, which delete[] accepts.
void DeleteList(PaperList* list) {
    if (list == nullptr) return;
    delete[] list->entries;
    delete list;
}

}  // namespace

// ---- spooler forms ------------------------------------------------------------------------------

int EnumPrinterForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* needed, DWORD* count) {
    // On success the caller owns the block and frees it with GlobalFree. The names point into that
    // same block, so a name needed for longer must be copied first.
    if (forms == nullptr || needed == nullptr || count == nullptr) return kFormsFailure;
    *forms = nullptr;
    *needed = 0;
    *count = 0;
    // With no buffer the call can succeed only if there is nothing to return; the normal outcome
    // is a failure that reports the size needed.
    if (EnumFormsW(printer, 1, nullptr, 0, needed, count)) return kFormsUnavailable;  // no forms at all
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || *needed == 0) return kFormsUnavailable;
    auto* block = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, *needed));
    if (block == nullptr) return kFormsFailure;
    // If the forms grow between the two calls, the size is too small and the result is
    // kFormsUnavailable; there is no retry.
    if (!EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(block), *needed, needed, count) || *count == 0) {
        GlobalFree(block);
        *count = 0;
        return kFormsUnavailable;
    }
    *forms = block;
    return kFormsOk;
}

// A name is looked up for every page printed, and the spooler's size query lists every
// form as the full call does: a block of a usual size is tried first, and the forms are
// listed the long way only when they do not fit in it.
int GetFormName(HANDLE printer, DWORD index, WCHAR** name) {
    // The index counts from 1 in the spooler's order. The name handed back is a separate heap copy
    // that the caller releases with GlobalFree.
    if (name == nullptr || index == 0) return kFormsFailure;
    *name = nullptr;
    constexpr DWORD kUsualBytes = 16384;
    auto* forms = static_cast<FORM_INFO_1W*>(GlobalAlloc(GMEM_FIXED, kUsualBytes));
    if (forms == nullptr) return kFormsFailure;
    DWORD needed = 0, count = 0;
    if (EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(forms), kUsualBytes, &needed, &count)) {
        if (count == 0) {
            GlobalFree(forms);
            return kFormsUnavailable;
        }
    } else {
        // The error code is read before GlobalFree, which could replace it. Only a buffer that is
        // too small leads to the second attempt.
        const bool longer = GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        GlobalFree(forms);
        if (!longer) return kFormsUnavailable;
        // On failure this leaves forms null, so returning at once leaks nothing; on success the
        // shared code below frees the new block.
        const int r = EnumPrinterForms(printer, &forms, &needed, &count);
        if (r != kFormsOk) return r;
    }
    int result = kFormsPastEnd;
    if (index <= count) {
        // A form without a name yields an empty string, so a null result is left to mean that the
        // copy failed.
        const WCHAR* n = forms[index - 1].pName;
        *name = DuplicateHeapString(n != nullptr ? std::u16string(n) : std::u16string());
        result = *name != nullptr ? kFormsOk : kFormsFailure;
    }
    GlobalFree(forms);
    return result;
}

// For callers that need no reason for a failure: index 0, a missing form and a spooler error all
// give null. The caller frees the name with GlobalFree.
WCHAR* GetFormNameByIndex(HANDLE printer, DWORD index) {
    WCHAR* name = nullptr;
    if (index == 0 || GetFormName(printer, index, &name) != kFormsOk) return nullptr;
    return name;
}

namespace {

// The custom size counts as mapped only when it is on and the settings carry both its sides.
bool IsMappedCustomPaper(DriverDevmode* devmode, PrinterData* printer_data, WORD paper_number) {
    // Other paper numbers leave here before any item is read.
    if (paper_number != kCustomPaperId) return false;
    const bool custom_on = ReadPrinterItem(printer_data, kItemCustomSizeSwitch) != 0;
    // dmFields is a flag word: every bit set is a value, so the read reports apart.
    uint64_t fields = 0;
    const bool read = ReadEffectiveItemValue(devmode, printer_data, kItemFields, &fields) != FALSE;
    return custom_on && read && (fields & kFieldPaperLength) != 0 && (fields & kFieldPaperWidth) != 0;
}

}  // namespace

// Tests for the custom size first, so that case needs no model context. Otherwise it opens one
// just for this call and closes it again; callers that already hold a context use the other
// overload.
int MapFormIndexToPaperId(HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data,
                          WORD paper_number, WORD* paper_id) {
    if (paper_id == nullptr) return kFormsFailure;
    *paper_id = 0;
    if (IsMappedCustomPaper(devmode, printer_data, paper_number)) {
        *paper_id = kCustomPaperId;
        return 1;
    }
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr) return kFormsFailure;
    const int result = MapFormIndexToPaperId(printer, context, devmode, printer_data, paper_number, paper_id);
    CloseModelContext(context);
    return result;
}

// Returns 1 when a paper was found, 2 when the options ran out without a match, 0 when an option
// led to no named record, and kFormsFailure for bad arguments or an unknown form. The paper id is
// 0 unless the result is 1.
int MapFormIndexToPaperId(HANDLE printer, ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                          WORD paper_number, WORD* paper_id) {
    if (paper_id == nullptr || context == nullptr) return kFormsFailure;
    *paper_id = 0;
    if (IsMappedCustomPaper(devmode, printer_data, paper_number)) {
        *paper_id = kCustomPaperId;
        return 1;
    }
    // The paper number is now taken as a form index. This includes the custom number itself when
    // the switch is off or a side is missing.
    WCHAR* form = GetFormNameByIndex(printer, paper_number);
    if (form == nullptr) return kFormsFailure;
    int result = 2;
    // Options count from 1, and the first number without an option ends the loop with the result
    // still 2.
    for (WORD n = 1;; ++n) {
        ModelOptionEntry* entry = nullptr;
        if (!GetItemOption(context, kItemPaperSize, n, &entry, nullptr)) break;
        // The view only points at the bytes held by the entry, so the target lookup and the
        // decoding of the value must both come before the entry is released.
        const ItemValueView view{entry->value.data(), entry->value.size()};
        WORD kind = 0;
        ModelRecord* target = GetOptionTargetByValue(context, kItemPaperSize, &view, &kind, nullptr);
        // The paper id is the option's first two bytes, low byte first: 09 01 gives 265. A shorter
        // value counts as 0.
        const uint16_t value =
            entry->value.size() >= 2 ? static_cast<uint16_t>(entry->value[0] | (entry->value[1] << 8)) : 0;
        ReleaseItemOption(&entry);
        ModelRecordPtr owner(target);
        const std::u16string* name = target != nullptr ? GetModelRecordName(target) : nullptr;
        if (name == nullptr) {
            result = 0;
            break;
        }
        if (lstrcmpiW(name->c_str(), form) == 0) {
            *paper_id = value;
            result = 1;
            break;
        }
    }
    // The loop leaves by break and not by return, so the form name is freed on each way out.
    GlobalFree(form);
    return result;
}

// The reverse mapping: paper id to option, option name to the form with that name, position to
// 1-based index. An unknown id and a name no form carries both give kFormsPastEnd, with the index
// left at 0.
int MapPaperIdToFormIndex(HANDLE printer, ModelContext* context, WORD paper_id, WORD* form_index) {
    if (form_index == nullptr || context == nullptr) return kFormsFailure;
    *form_index = 0;
    PaperOptionKey key;
    key.paper_id = paper_id;
    PaperOptionKey paper;
    ModelApiError error = 0;
    if (!FindPaperOption(context, kItemPaperSize, kPaperMatchId, &key, &paper, &error)) return kFormsPastEnd;
    FORM_INFO_1W* forms = nullptr;
    DWORD needed = 0, count = 0;
    // A paper without a name cannot match a form, so the spooler is not asked at all.
    const int listed = paper.name != nullptr ? EnumPrinterForms(printer, &forms, &needed, &count) : kFormsPastEnd;
    int result = listed == kFormsOk ? kFormsPastEnd : listed;
    // The limit keeps i + 1 within a WORD: the last position tried is 65534, giving index 65535.
    for (DWORD i = 0; listed == kFormsOk && i < count && i < 0xFFFF; ++i) {
        if (forms[i].pName != nullptr && lstrcmpiW(forms[i].pName, paper.name) == 0) {
            *form_index = static_cast<WORD>(i + 1);
            result = kFormsOk;
            break;
        }
    }
    if (forms != nullptr) GlobalFree(forms);
    // The option's name is compared in the loop above, so it may be freed only now; each path
    // after a successful lookup gets here.
    FreePaperOptionName(&paper);
    return result;
}

// ---- the paper list -----------------------------------------------------------------------------

DWORD IsFormListEnabled(ModelContext* context, PrinterData* printer_data) {
    // Both conditions are needed: form database mode one, and a public map switch that is not 0.
    // The raw switch value is returned, so test it for nonzero and not for 1.
    if (context == nullptr || !IsFormDbModeOne(context->devmode_map)) return 0;
    return ReadPrinterItem(printer_data, kItemPublicMapSwitch);
}

// Builds into a private list and attaches it to the context only when complete. After a failure
// past the argument checks the context has no list, not even the earlier one.
int BuildPaperList(HANDLE printer, ModelContext* context, PrinterData* printer_data) {
    if (printer == nullptr || printer_data == nullptr) return kPaperListBad;
    if (context == nullptr) return kPaperListNoContext;
    FreePaperList(context);  // a list built before would otherwise be lost
    // Being switched off is not an error: the result is kPaperListOk but no list exists. Callers
    // tell the two apart with HasPaperList.
    if (IsFormListEnabled(context, printer_data) == 0) return kPaperListOk;
    const uint16_t capacity =
        static_cast<uint16_t>(GetModelSectionValue(context->main, kSectionPaperCapacity, 2, 0));
    const uint16_t papers = GetModelRecordCount(context->main, kKindPaper);
    // FillDriverPapers writes one entry per paper without checking the capacity, so this test is
    // what keeps it inside the array.
    if (capacity < papers || capacity == 0) return kPaperListBad;
    auto* list = new (std::nothrow) PaperList();
    if (list == nullptr) return kPaperListBad;
    list->entries = new (std::nothrow) PaperListEntry[capacity]();
    FORM_INFO_1W* forms = nullptr;
    DWORD needed = 0, count = 0;
    // A failed listing leaves forms null, so only the list has to be released here.
    if (list->entries == nullptr || EnumPrinterForms(printer, &forms, &needed, &count) != kFormsOk) {
        DeleteList(list);
        return kPaperListBad;
    }
    // The order matters: added forms go behind the driver papers and are checked against their
    // names. If the first step fails, the second does not run.
    const bool ok = FillDriverPapers(context, forms, count, list, papers) &&
                    FillAddedForms(context, forms, count, list, capacity);
    // The entries hold copies of names and sizes, so the spooler's block is no longer needed,
    // whatever the outcome.
    GlobalFree(forms);
    if (!ok) {
        DeleteList(list);
        return kPaperListBad;
    }
    context->paper_list = list;
    return kPaperListOk;
}

// Ends the life of name pointers handed out by the lookups. Clearing the field makes a repeated
// call harmless, and a context without a list still gives kPaperListOk.
int FreePaperList(ModelContext* context) {
    if (context == nullptr) return kPaperListNoContext;
    DeleteList(context->paper_list);
    context->paper_list = nullptr;
    return kPaperListOk;
}

BOOL HasPaperList(const ModelContext* context) {
    return context != nullptr && context->paper_list != nullptr ? TRUE : FALSE;
}

int GetPaperListCount(const ModelContext* context, DWORD* count, int mode) {
    int status = kPaperListOk;
    const PaperList* list = ListOf(context, &status);
    if (list == nullptr) return status;
    if (count == nullptr) return kPaperListBad;
    switch (mode) {
        case kCountDriverPapers:
            *count = list->driver_papers;
            return kPaperListOk;
        case kCountAddedForms:
            *count = list->added_forms;
            return kPaperListOk;
        case kCountAll:
        case kCountAllButCustom: {
            DWORD n = EntryCount(list);
            // Takes off one for the first entry with form index 0, if there is one: 20 driver
            // papers including the custom one plus 3 added forms count as 23, or 22 without
            // custom.
            if (mode == kCountAllButCustom)
                for (DWORD i = 0; i < EntryCount(list); ++i)
                    if (list->entries[i].form_index == 0) {
                        --n;
                        break;
                    }
            *count = n;
            return kPaperListOk;
        }
        default:
            return kPaperListBad;
    }
}

// Searches in list order and answers from the first match, so driver papers win over added forms.
// Form index 0 as key finds the custom paper.
int FindPaperListEntry(const ModelContext* context, int key_kind, ULONG_PTR key, int answer_kind,
                       ULONG_PTR* answer) {
    int status = kPaperListOk;
    const PaperList* list = ListOf(context, &status);
    if (list == nullptr) return status;
    // The range tests rely on the key and answer constants being consecutive, with the id first
    // and the name or size last.
    if (answer == nullptr || key_kind < kPaperKeyId || key_kind > kPaperKeyName ||
        answer_kind < kPaperAnswerId || answer_kind > kPaperAnswerSize ||
        (key_kind == kPaperKeyName && key == 0))
        return kPaperListBad;
    for (DWORD i = 0; i < EntryCount(list); ++i) {
        const PaperListEntry& e = list->entries[i];
        bool match = false;
        if (key_kind == kPaperKeyId)
            match = e.paper_id == key;
        else if (key_kind == kPaperKeyFormIndex)
            match = e.form_index == key;
        else
            match = NameOf(e) == reinterpret_cast<const WCHAR*>(key);
        if (match) return Answer(e, answer_kind, answer);
    }
    return kPaperListNotFound;
}

// The index counts from 0 over the whole list, custom paper included, and is neither a form index
// nor a paper id.
int GetPaperListEntryAt(const ModelContext* context, DWORD index, int answer_kind, ULONG_PTR* answer) {
    int status = kPaperListOk;
    const PaperList* list = ListOf(context, &status);
    if (list == nullptr) return status;
    if (answer == nullptr) return kPaperListBad;
    if (index >= EntryCount(list)) return kPaperListNotFound;
    return Answer(list->entries[index], answer_kind, answer);
}

// Copies one property of each entry into a packed block that the caller frees with GlobalFree.
// custom_slot, if wanted, points into that block at the custom paper's element and stays null when
// that paper is absent or excluded.
int GetPaperListArrays(const ModelContext* context, int answer_kind, void** array, DWORD* bytes,
                       BOOL include_custom, void** custom_slot) {
    int status = kPaperListOk;
    const PaperList* list = ListOf(context, &status);
    if (list == nullptr) return status;
    if (array == nullptr || bytes == nullptr) return kPaperListBad;
    *array = nullptr;
    *bytes = 0;
    if (custom_slot != nullptr) *custom_slot = nullptr;
    size_t element = 0;
    switch (answer_kind) {
        case kPaperAnswerId:
        case kPaperAnswerFormIndex:
            element = sizeof(uint16_t);
            break;
        case kPaperAnswerName:
            // Name slots have a fixed width, so entry k starts at k times this size; a name that
            // fills its slot has no terminator.
            element = kPaperNameChars * sizeof(WCHAR);
            break;
        case kPaperAnswerSize:
            element = 2 * sizeof(int32_t);
            break;
        default:
            return kPaperListBad;
    }
    DWORD n = 0;
    if (GetPaperListCount(context, &n, include_custom ? kCountAll : kCountAllButCustom) != kPaperListOk)
        return kPaperListBad;
    // An empty result still gets a block of one byte, so the array is non-null on success and the
    // byte count of 0 tells that it is empty.
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, n == 0 ? 1 : n * element));
    if (block == nullptr) return kPaperListBad;
    DWORD k = 0;
    // The block holds n elements, so the second condition keeps the copy inside it; k advances
    // only for entries that are kept and leaves no gap for a skipped custom paper.
    for (DWORD i = 0; i < EntryCount(list) && k < n; ++i) {
        const PaperListEntry& e = list->entries[i];
        if (e.form_index == 0 && !include_custom) continue;
        uint8_t* slot = block + k * element;
        if (e.form_index == 0 && custom_slot != nullptr) *custom_slot = slot;
        if (answer_kind == kPaperAnswerId || answer_kind == kPaperAnswerFormIndex) {
            const uint16_t v = answer_kind == kPaperAnswerId ? e.paper_id : e.form_index;
            std::memcpy(slot, &v, sizeof(v));
        } else if (answer_kind == kPaperAnswerName) {
            std::memcpy(slot, e.name, element);
        } else {
            // Two 32-bit numbers, width then length, in 0.1 mm; this differs from the single
            // packed value that Answer gives for the same kind.
            const int32_t size[2] = {e.width / kMicronsPerTenth, e.length / kMicronsPerTenth};
            std::memcpy(slot, size, sizeof(size));
        }
        ++k;
    }
    *array = block;
    *bytes = static_cast<DWORD>(n * element);
    return kPaperListOk;
}

// Each output may be null and is then skipped. If the id is not in the list, none of them is
// written.
int GetPaperListArea(const ModelContext* context, WORD paper_id, SIZE* size, SIZE* printable,
                     POINT* left_bottom, POINT* right_top) {
    int status = kPaperListOk;
    const PaperList* list = ListOf(context, &status);
    if (list == nullptr) return status;
    for (DWORD i = 0; i < EntryCount(list); ++i) {
        const PaperListEntry& e = list->entries[i];
        if (e.paper_id != paper_id) continue;
        // Differences are formed in 0.001 mm and divided once, dropping the remainder: 98425
        // becomes 984.
        const auto tenth = [](int32_t v) { return static_cast<LONG>(v / kMicronsPerTenth); };
        if (size != nullptr) *size = {tenth(e.width), tenth(e.length)};
        if (printable != nullptr) *printable = {tenth(e.right - e.left), tenth(e.bottom - e.top)};
        // Turns edges measured from the top left back into margins: length 297000 with a bottom
        // edge of 292800 leaves 4200, a bottom margin of 42.
        if (left_bottom != nullptr) *left_bottom = {tenth(e.left), tenth(e.length - e.bottom)};
        if (right_top != nullptr) *right_top = {tenth(e.width - e.right), tenth(e.top)};
        return kPaperListOk;
    }
    return kPaperListNotFound;
}

}  // namespace kelv::settings
