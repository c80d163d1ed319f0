// Paper and form resolution. The request comes from a DEVMODE; the printer's spooler
// forms are listed once per search and every block is freed on all paths. Sizes of
// forms come in 0.001 mm and are compared in 0.1 mm within 1 mm, crosswise when the
// orientations differ.
#include "settings/items/item_ids.h"
#include "settings/model/form_resolution.h"

#include "settings/devmode/devmode_convert.h"

#include <cstring>
#include <utility>

#include "settings/services/le_bytes.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"
#include "settings/items/typed_values.h"

namespace kelv::settings {
namespace {

// Turns a paper request, made of a paper id, a size and a form name, into a spooler form or custom
// paper and writes the result back into a DEVMODE. MergePaperAndForm drives this: it reads the
// request, picks the search order, lets ResolveForm run the index, name and size searches, then
// stores the answer and updates the field mask. When nothing fits and there is no target, the
// printer's default paper is loaded instead. SyncFormName enters the same path after deriving the
// form name from the paper id. The other functions map user paper ids to slots and handle custom
// sizes and limits.
constexpr WORD kCustomLimitsPaper = 262;
constexpr uint16_t kPaperRecordKind = 10;
// Divides 0.001 mm form sizes down to the 0.1 mm unit of the request: 210000 becomes 2100. The
// integer division drops any remainder.
constexpr int kFormUnitsPerTenthMm = 100;
constexpr DWORD kPaperFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;
constexpr DWORD kLengthWidthFields = DM_PAPERLENGTH | DM_PAPERWIDTH;

// User paper ids come in two separate runs, 262 to 266 and 287 to 301, while slots count through
// without a gap. These constants carry the offset between the two numberings.
constexpr WORD kFirstUserIds = 262;   // slots 0-4
constexpr WORD kSecondUserIds = 287;  // slots 5-19
constexpr WORD kFirstUserSlots = 5;

// The spooler's forms, freed with the holder.
class Forms {
  public:
    explicit Forms(HANDLE printer) {
        DWORD needed = 0;
        // A failed listing resets both members, so ok() reports false and neither a stale pointer
        // nor a stale count reaches the loops or the destructor.
        if (EnumPrinterForms(printer, &forms_, &needed, &count_) != kFormsOk) {
            forms_ = nullptr;
            count_ = 0;
        }
    }
    ~Forms() {
        if (forms_ != nullptr) GlobalFree(forms_);
    }
    // The holder owns the block, so a copy would free it twice.
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;
    bool ok() const { return forms_ != nullptr; }
    DWORD count() const { return count_; }
    // No bounds check here: the index must be below count(). It counts from 0, while the paper id
    // handed out for a form is the index plus 1.
    const FORM_INFO_1W& at(DWORD i) const { return forms_[i]; }
    LONG width(DWORD i) const { return forms_[i].Size.cx / kFormUnitsPerTenthMm; }
    LONG length(DWORD i) const { return forms_[i].Size.cy / kFormUnitsPerTenthMm; }

  private:
    FORM_INFO_1W* forms_ = nullptr;
    DWORD count_ = 0;
};

// The target needs room for kRequestNameChars characters plus the terminator. Longer names are
// cut, and a null source gives an empty string.
void CopyName(WCHAR* target, const WCHAR* source) {
    size_t n = 0;
    if (source != nullptr) {
        while (n < kRequestNameChars && source[n] != 0) ++n;
        std::memcpy(target, source, n * sizeof(WCHAR));
    }
    target[n] = 0;
}

// Sizes are narrowed to WORD, so they must already be in 0.1 mm. A null name clears the answer's
// name, which MergePaperAndForm takes as a sign to leave the stored form name alone.
void SetAnswer(PaperRequest* answer, WORD paper_id, LONG width, LONG length, const WCHAR* name) {
    answer->paper_id = paper_id;
    answer->width = static_cast<WORD>(width);
    answer->length = static_cast<WORD>(length);
    CopyName(answer->name, name);
}

// On failure *value keeps what the caller put there. Callers initialise it to 0, so an unreadable
// switch counts as off.
bool ReadNumber(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG* value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    *value = GetTypedValueAsInt(type, slot);
    return true;
}

bool WriteWord(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The item is read first just to learn its type and size, which the write then reuses. An item
    // that cannot be read is therefore not written either.
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    return SetItemValueDirect(devmode, printer_data, id, type, size, value) == kItemDone;
}

bool WriteName(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, const WCHAR* name) {
    constexpr size_t kFieldChars = 32;  // dmFormName: 31 characters and the NUL
    WCHAR text[kFieldChars] = {};
    size_t n = 0;
    while (n < kFieldChars - 1 && name[n] != 0) ++n;
    // Cuts the name at 31 characters; the zeroed buffer supplies the terminator. The size passed
    // on is in bytes and includes the NUL, so "A4" gives (2 + 1) * 2 = 6.
    std::memcpy(text, name, n * sizeof(WCHAR));
    return SetItemValueDirect(devmode, printer_data, id, kTypeString,
                              static_cast<LONG>((n + 1) * sizeof(WCHAR)),
                              static_cast<const void*>(text)) == kItemDone;
}

bool ModelKnowsPaperName(ModelContext* context, const WCHAR* name) {
    PaperOptionKey key;
    // The key's name member is not const, hence the cast.
    key.name = const_cast<WCHAR*>(name);
    PaperOptionKey result;
    ModelApiError error = 0;
    if (!FindPaperOption(context, kItemPaperSize, kPaperMatchName, &key, &result, &error)) return false;
    // A successful lookup hands back a name that has to be released, even though only the yes or
    // no matters here.
    FreePaperOptionName(&result);
    return true;
}

// Both ends of each range count as inside. If the limits cannot be read the size is rejected. The
// comparison is not crosswise: width is held against the width limits and length against the
// length limits.
bool WithinCustomLimits(ModelContext* context, LONG width, LONG length) {
    LONG min_width = 0;
    LONG min_length = 0;
    LONG max_width = 0;
    LONG max_length = 0;
    if (!GetCustomPaperLimits(context, kCustomLimitsPaper, &min_width, &min_length, &max_width, &max_length))
        return false;
    return width >= min_width && width <= max_width && length >= min_length && length <= max_length;
}

bool RequestHasSize(const PaperRequest* request) {
    return request->width != 0 && request->length != 0;
}

// Answers with the request itself, without looking at any form. A zero width or length makes it
// fail and leaves the answer untouched.
bool OwnAnswer(const PaperRequest* request, PaperRequest* answer) {
    if (!RequestHasSize(request)) return false;
    SetAnswer(answer, request->paper_id, request->width, request->length, request->name);
    return true;
}

// The slot's stored name, or its formatted name when it has none.
bool SlotDisplayName(DriverDevmode* devmode, PrinterData* printer_data, int slot, WCHAR* display) {
    WORD type = 0;
    LONG size = 0;
    uint8_t value[kValueSlotBytes] = {};
    if (GetItemValue(static_cast<DDMID>(kItemUserPaperNameFirst + slot), devmode, printer_data, &type, &size,
                     value) == kItemDone &&
        SlotString(value) != nullptr && SlotString(value)[0] != 0) {
        const WCHAR* stored = SlotString(value);
        // Counts at most kUserPaperDisplayChars - 1 characters, so the terminator written below
        // still fits in the caller's buffer.
        size_t n = 0;
        while (n < kUserPaperDisplayChars - 1 && stored[n] != 0) ++n;
        std::memcpy(display, stored, n * sizeof(WCHAR));
        display[n] = 0;
        return true;
    }
    return FormatUserPaperName(slot, display) != FALSE;
}

bool ReadRequest(DriverDevmode* input, PrinterData* printer_data, PaperRequest* request) {
    LONG paper = 0;
    LONG width = 0;
    LONG length = 0;
    if (!ReadNumber(kItemPaperSize, input, printer_data, &paper) ||
        !ReadNumber(kItemPaperWidth, input, printer_data, &width) ||
        !ReadNumber(kItemPaperLength, input, printer_data, &length)) {
        return false;
    }
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(kItemFormName, input, printer_data, &type, &size, slot) != kItemDone) return false;
    // The request is filled only after all four items have been read, so a failed read leaves it
    // as it was.
    request->paper_id = static_cast<WORD>(paper);
    request->width = static_cast<WORD>(width);
    request->length = static_cast<WORD>(length);
    CopyName(request->name, SlotString(slot));
    return true;
}

// The index-first flag of an own DEVMODE: bit item 1353 on, else the value of 1331.
bool IndexFirstOf(DriverDevmode* devmode, PrinterData* printer_data) {
    LONG first = 0;
    LONG switch_value = 0;
    if (ReadNumber(kItemIndexFirstFormMatch, devmode, printer_data, &first) && first != 0) return true;
    return ReadNumber(kItemPaperSizeSwitch, devmode, printer_data, &switch_value) && switch_value != 0;
}

}  // namespace

// ---- user paper slots ---------------------------------------------------------------------------

BOOL IsUserPaperId(WORD paper_id) {
    // Ids 267 to 286 lie between the two runs and are not user papers.
    return (paper_id >= 262 && paper_id <= 266) || (paper_id >= 287 && paper_id <= 301);
}

BOOL IsUserOrCustomPaperId(WORD paper_id) {
    return IsUserPaperId(paper_id) || paper_id == kCustomPaper;
}

// The inverse of GetUserPaperIdOfSlot. Id 264 gives 264 - 262 = slot 2, and id 301 gives 301 - 287
// + 5 = slot 19. Other ids give kNoUserPaperSlot, which must be ruled out before the result is
// used as an offset.
WORD GetUserPaperSlotIndex(WORD paper_id) {
    if (paper_id >= 262 && paper_id <= 266) return static_cast<WORD>(paper_id - kFirstUserIds);
    if (paper_id >= 287 && paper_id <= 301)
        return static_cast<WORD>(paper_id - kSecondUserIds + kFirstUserSlots);
    return kNoUserPaperSlot;
}

WORD GetUserPaperIdOfSlot(WORD slot) {
    if (slot < kFirstUserSlots) return static_cast<WORD>(kFirstUserIds + slot);
    // Slot 5 gives 287 - 5 + 5 = 287 and slot 19 gives 301.
    if (slot < kUserPaperSlots) return static_cast<WORD>(kSecondUserIds - kFirstUserSlots + slot);
    return kNoUserPaperSlot;
}

BOOL IsUserPaperSlotSizeItem(DDMID id) {
    // One range test covers widths and lengths together. It relies on both groups of item ids
    // lying from the first width item up to, but not including, the first name item.
    return id >= kItemUserPaperWidthFirst && id < kItemUserPaperNameFirst;
}

// Turns a paper id held in an item value into the ids of that slot's width, length and name items.
// Each output pointer may be null. For id 288 the slot is 6, so each item id is the first of its
// group plus 6.
BOOL FindUserPaperSlot(const void* value_slot, ItemValueType type, DDMID* width_item, DDMID* length_item,
                       DDMID* name_item, WCHAR* display) {
    if (value_slot == nullptr) return FALSE;
    const LONG value = GetTypedValueAsInt(type, value_slot);
    for (WORD slot = 0; slot < kUserPaperSlots; ++slot) {
        if (value != GetUserPaperIdOfSlot(slot)) continue;
        if (width_item != nullptr) *width_item = static_cast<DDMID>(kItemUserPaperWidthFirst + slot);
        if (length_item != nullptr) *length_item = static_cast<DDMID>(kItemUserPaperLengthFirst + slot);
        if (name_item != nullptr) *name_item = static_cast<DDMID>(kItemUserPaperNameFirst + slot);
        // The item ids above are already stored when formatting fails, so outputs count only after
        // TRUE.
        if (display != nullptr && !FormatUserPaperName(slot, display)) return FALSE;
        return TRUE;
    }
    return FALSE;
}

BOOL GetUserPaperSlotSize(DriverDevmode* devmode, PrinterData* printer_data, const void* value_slot,
                          ItemValueType type, PaperRequest* out) {
    DDMID width_item = 0;
    DDMID length_item = 0;
    DDMID name_item = 0;
    if (out == nullptr ||
        !FindUserPaperSlot(value_slot, type, &width_item, &length_item, &name_item, nullptr))
        return FALSE;
    LONG width = 0;
    LONG length = 0;
    if (!ReadNumber(width_item, devmode, printer_data, &width) ||
        !ReadNumber(length_item, devmode, printer_data, &length)) {
        return FALSE;
    }
    WORD name_type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(name_item, devmode, printer_data, &name_type, &size, slot) != kItemDone) return FALSE;
    // Nothing is stored in out before this point, so a failed read leaves the caller's request
    // unchanged.
    out->paper_id = static_cast<WORD>(GetTypedValueAsInt(type, value_slot));
    out->width = static_cast<WORD>(width);
    out->length = static_cast<WORD>(length);
    CopyName(out->name, SlotString(slot));
    return TRUE;
}

// Tests whether the text begins with the name of some user slot, not whether the two are equal: a
// slot named "Card" also matches "Card 2". The comparison is case-sensitive. The mode chooses
// between stored names alone and display names, which fall back to a formatted name for slots
// without one.
BOOL IsUserPaperName(DriverDevmode* devmode, PrinterData* printer_data, const WCHAR* text, int mode) {
    if (text == nullptr || (mode != kStoredUserPaperNames && mode != kDisplayUserPaperNames)) return FALSE;
    for (int slot = 0; slot < kUserPaperSlots; ++slot) {
        WCHAR name[kUserPaperDisplayChars] = {};
        if (mode == kDisplayUserPaperNames) {
            if (!SlotDisplayName(devmode, printer_data, slot, name)) continue;
        } else {
            WORD type = 0;
            LONG size = 0;
            uint8_t value[kValueSlotBytes] = {};
            if (GetItemValue(static_cast<DDMID>(kItemUserPaperNameFirst + slot), devmode, printer_data, &type,
                             &size, value) != kItemDone ||
                SlotString(value) == nullptr) {
                continue;
            }
            CopyName(name, SlotString(value));
        }
        // An empty name is no name: it would be a prefix of every text.
        if (name[0] == 0) continue;
        size_t n = 0;
        while (name[n] != 0 && text[n] == name[n]) ++n;
        // The end of the slot name was reached without a difference, so the text starts with it.
        if (name[n] == 0) return TRUE;
    }
    return FALSE;
}

// ---- custom paper -------------------------------------------------------------------------------

BOOL GetCustomPaperSize(DriverDevmode* devmode, PrinterData* printer_data, WORD* width, WORD* length) {
    LONG w = 0;
    LONG l = 0;
    // Both values are read before either output is written, so the caller never gets a width
    // without its length.
    if (width == nullptr || length == nullptr || !ReadNumber(kItemCustomWidth, devmode, printer_data, &w) ||
        !ReadNumber(kItemCustomLength, devmode, printer_data, &l)) {
        return FALSE;
    }
    *width = static_cast<WORD>(w);
    *length = static_cast<WORD>(l);
    return TRUE;
}

// Direction 0 copies the custom size to the paper size, and 1 copies the paper size to the custom
// size. Other values are refused before anything is read.
BOOL CopyCustomPaperSize(int direction, DriverDevmode* devmode, PrinterData* printer_data) {
    DDMID from_width = kItemCustomWidth;
    DDMID from_length = kItemCustomLength;
    DDMID to_width = kItemPaperWidth;
    DDMID to_length = kItemPaperLength;
    if (direction == 1) {
        std::swap(from_width, to_width);
        std::swap(from_length, to_length);
    } else if (direction != 0) {
        return FALSE;
    }
    LONG width = 0;
    LONG length = 0;
    // Both sources are read before the first write, so an unreadable length cannot leave a
    // half-copied size behind.
    if (!ReadNumber(from_width, devmode, printer_data, &width) ||
        !ReadNumber(from_length, devmode, printer_data, &length)) {
        return FALSE;
    }
    return WriteWord(to_width, devmode, printer_data, static_cast<WORD>(width)) &&
                   WriteWord(to_length, devmode, printer_data, static_cast<WORD>(length))
               ? TRUE
               : FALSE;
}

// Returns the switch's value as stored, and 0 if it cannot be read; callers here test only for
// non-zero.
DWORD IsDevmodeCustomSizeEnabled(DriverDevmode* devmode, PrinterData* printer_data) {
    LONG value = 0;
    return ReadNumber(kItemCustomSizeSwitch, devmode, printer_data, &value) ? static_cast<DWORD>(value) : 0;
}

// Adds the paper margins to the record's smallest and largest custom size. With a minimum x of 900
// and left and right margins of 40 each, the smallest width is 980. The four outputs are set
// together or not at all.
BOOL GetCustomPaperLimits(ModelContext* context, WORD paper_id, LONG* min_width, LONG* min_length,
                          LONG* max_width, LONG* max_length) {
    if (context == nullptr || min_width == nullptr || min_length == nullptr || max_width == nullptr ||
        max_length == nullptr) {
        return FALSE;
    }
    ModelRecord* record = nullptr;
    if (GetModelRecord(true, context->main, context->linked, kPaperRecordKind, paper_id, 0, &record) !=
        kModelOk)
        return FALSE;
    ModelPoint low;
    ModelPoint high;
    ModelPoint left_bottom;
    ModelPoint right_top;
    // The chain stops at the first failure, and the result is tested only after the record has
    // been released, so a failed read does not keep the record.
    const bool ok = GetCustomSizeMin(record, &low) == kModelOk &&
                    GetCustomSizeMax(record, &high) == kModelOk &&
                    GetPaperMargins(record, &left_bottom, &right_top) == kModelOk;
    (void)ReleaseModelRecord(&record, -1);
    if (!ok) return FALSE;
    const LONG across = left_bottom.x + right_top.x;  // left + right
    const LONG along = left_bottom.y + right_top.y;   // bottom + top
    *min_width = low.x + across;
    *min_length = low.y + along;
    *max_width = high.x + across;
    *max_length = high.y + along;
    return TRUE;
}

// ---- form searches ------------------------------------------------------------------------------

BOOL FindFormBySize(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data, HANDLE printer,
                    int methods, const PaperRequest* request, PaperRequest* answer) {
    if (request == nullptr || answer == nullptr) return FALSE;
    Forms forms(printer);
    if (!forms.ok()) return FALSE;
    auto matches = [&](DWORD i) {
        return PaperSizesMatch(request->width, request->length, forms.width(i), forms.length(i)) != FALSE;
    };
    auto take = [&](DWORD i) {
        // A form of the right size is still passed over when the model has no paper of that name,
        // and the search goes on with the next one.
        if (!ModelKnowsPaperName(context, forms.at(i).pName)) return false;
        SetAnswer(answer, static_cast<WORD>(i + 1), forms.width(i), forms.length(i), forms.at(i).pName);
        return true;
    };
    if ((methods & kSearchByIndex) != 0) {
        for (DWORD i = 0; i < forms.count(); ++i) {
            // Paper id 9 can only hit the form at index 8, and its size must match as well. An id
            // that points to a form of another size falls through to the later passes.
            if (matches(i) && i + 1 == request->paper_id && take(i)) return TRUE;
        }
    }
    // A name that starts with a stored user paper name is not looked up among the spooler's forms.
    // The size pass below still runs for it.
    if ((methods & kSearchByName) != 0 && request->name[0] != 0 &&
        !IsUserPaperName(devmode, printer_data, request->name, kStoredUserPaperNames)) {
        for (DWORD i = 0; i < forms.count(); ++i) {
            if (matches(i) && lstrcmpiW(forms.at(i).pName, request->name) == 0 && take(i)) return TRUE;
        }
    }
    for (DWORD i = 0; i < forms.count(); ++i) {
        if (matches(i) && take(i)) return TRUE;
    }
    // Last resort: a size no accepted form has is answered as custom paper with the requested size
    // and an empty name.
    if (WithinCustomLimits(context, request->width, request->length)) {
        SetAnswer(answer, kCustomPaper, request->width, request->length, nullptr);
        return TRUE;
    }
    return FALSE;
}

// Finds one form by name or by index without comparing its size with the request. If the form
// cannot be used directly, its size is what the later steps try to satisfy, first through a model
// paper and then as custom paper.
BOOL FindFormByNameOrIndex(ModelContext* context, DriverDevmode*, PrinterData* printer_data, HANDLE printer,
                           int method, const PaperRequest* request, PaperRequest* answer) {
    if (request == nullptr || answer == nullptr || (method != kSearchByName && method != kSearchByIndex))
        return FALSE;
    if (method == kSearchByName && request->name[0] == 0) return FALSE;
    Forms forms(printer);
    if (!forms.ok()) return FALSE;
    // The count stands for "not found", since valid indexes are below it. It also ends the loop at
    // the first hit and covers an empty list.
    DWORD found = forms.count();
    for (DWORD i = 0; i < forms.count() && found == forms.count(); ++i) {
        if (method == kSearchByName ? lstrcmpiW(forms.at(i).pName, request->name) == 0
                                    : i + 1 == request->paper_id)
            found = i;
    }
    if (found == forms.count()) return FALSE;
    // With the form list enabled the form is accepted as it is; otherwise the model must know its
    // name.
    if (IsFormListEnabled(context, printer_data) != 0 ||
        ModelKnowsPaperName(context, forms.at(found).pName)) {
        SetAnswer(answer, static_cast<WORD>(found + 1), forms.width(found), forms.length(found),
                  forms.at(found).pName);
        return TRUE;
    }
    // A model paper of the form's size: the form named like that paper answers.
    PaperOptionKey key;
    key.width = static_cast<WORD>(forms.width(found));
    key.length = static_cast<WORD>(forms.length(found));
    PaperOptionKey paper;
    ModelApiError error = 0;
    if (FindPaperOption(context, kItemPaperSize, kPaperMatchSize, &key, &paper, &error)) {
        BOOL taken = FALSE;
        for (DWORD i = 0; i < forms.count() && !taken && paper.name != nullptr; ++i) {
            if (lstrcmpiW(forms.at(i).pName, paper.name) == 0) {
                SetAnswer(answer, static_cast<WORD>(i + 1), forms.width(i), forms.length(i),
                          forms.at(i).pName);
                taken = TRUE;
            }
        }
        // The name is released only after the loop has finished comparing with it, and before
        // either way out.
        FreePaperOptionName(&paper);
        if (taken) return TRUE;
    }
    if (WithinCustomLimits(context, forms.width(found), forms.length(found))) {
        SetAnswer(answer, kCustomPaper, forms.width(found), forms.length(found), nullptr);
        return TRUE;
    }
    return FALSE;
}

// The field mask decides which parts of the request count, and index_first decides their order.
// With a paper id and size both set, index_first takes the form at that index whatever its size.
// Otherwise the size rules, and the index merely picks among matching forms.
BOOL ResolveForm(ModelContext* context, DriverDevmode* input, PrinterData* printer_data, HANDLE printer,
                 const PaperRequest* request, PaperRequest* answer, DWORD fields, BOOL index_first) {
    if (request == nullptr || answer == nullptr || (fields & kPaperFields) == 0) return FALSE;
    bool by_index = (fields & DM_PAPERSIZE) != 0;
    bool by_name = (fields & DM_FORMNAME) != 0;
    bool by_size = (fields & kLengthWidthFields) != 0 && RequestHasSize(request);
    const bool custom = request->paper_id == kCustomPaper;
    const bool custom_enabled = custom && IsDevmodeCustomSizeEnabled(input, printer_data) != 0;
    if (custom_enabled) {
        // With custom size enabled and both dimension bits set, the request is its own answer; no
        // form is searched and the limits are not checked.
        if ((fields & kLengthWidthFields) == kLengthWidthFields)
            return OwnAnswer(request, answer) ? TRUE : FALSE;
        by_name = false;  // the paper id alone
        by_size = false;
    } else if (custom && RequestHasSize(request)) {
        by_index = false;  // the size alone
        by_name = false;
        by_size = true;
    }
    const int order_index_first[] = {kSearchByIndex, kSearchByName, kSearchBySize};
    const int order_size_first[] = {kSearchBySize, kSearchByIndex, kSearchByName};
    // Passed to the size search as preferences, so the id and name still count when the size comes
    // first. For custom paper with the switch off this is 0, leaving only the plain size pass and
    // the custom limits.
    const int methods = (by_index ? kSearchByIndex : 0) | (by_name ? kSearchByName : 0);
    for (int method : index_first ? order_index_first : order_size_first) {
        // The size search is final: its failure is returned without trying the index or name
        // afterwards.
        if (method == kSearchBySize && by_size)
            return FindFormBySize(context, input, printer_data, printer, methods, request, answer);
        if (method == kSearchByIndex && by_index) {
            if (FindFormByNameOrIndex(context, input, printer_data, printer, kSearchByIndex, request, answer))
                return TRUE;
            // No form sits at the custom id, so the request's own size is used even though its
            // dimension bits were not both set.
            if (custom_enabled) return OwnAnswer(request, answer) ? TRUE : FALSE;
        }
        if (method == kSearchByName && by_name &&
            FindFormByNameOrIndex(context, input, printer_data, printer, kSearchByName, request, answer)) {
            return TRUE;
        }
    }
    return FALSE;
}

// With a target, the result goes there and the input only supplies the request. Without one, the
// input is updated in place. The input must not be null; the target may be.
BOOL MergePaperAndForm(ModelContext* context, DriverDevmode* target, DriverDevmode* input,
                       PrinterData* printer_data, HANDLE printer, DWORD fields) {
    if (input == nullptr) return FALSE;
    PaperRequest request;
    if (!ReadRequest(input, printer_data, &request)) return FALSE;
    bool index_first = false;
    // The input's own setting takes precedence, and the target's is used only if the input is not
    // an own DEVMODE. If neither is, the size comes first.
    if (IsOwnDevmode(context, input, printer_data))
        index_first = IndexFirstOf(input, printer_data);
    else if (target != nullptr && IsOwnDevmode(context, target, printer_data))
        index_first = IndexFirstOf(target, printer_data);
    PaperRequest answer;
    if (!ResolveForm(context, input, printer_data, printer, &request, &answer, fields,
                     index_first ? TRUE : FALSE)) {
        if (target != nullptr) return TRUE;  // the target keeps its paper
        // Without a target there is no earlier paper to keep, so the input takes the printer's
        // default.
        return LoadPaperFromPrinterDefault(context, input, printer_data, printer);
    }
    DriverDevmode* out = target != nullptr ? target : input;
    if (!WriteWord(kItemPaperLength, out, printer_data, answer.length) ||
        !WriteWord(kItemPaperWidth, out, printer_data, answer.width) ||
        !WriteWord(kItemPaperSize, out, printer_data, answer.paper_id)) {
        return FALSE;
    }
    if (answer.name[0] != 0 && !WriteName(kItemFormName, out, printer_data, answer.name)) return FALSE;
    LONG input_fields = 0;
    LONG out_fields = 0;
    if (!ReadNumber(kItemFields, input, printer_data, &input_fields) ||
        !ReadNumber(kItemFields, out, printer_data, &out_fields)) {
        return FALSE;
    }
    constexpr DWORD kTaken = DM_PAPERSIZE | DM_FORMNAME;
    // The paper size and form name bits come from the input, the rest from the output. With output
    // 0x1 and input 0x10002 the result is 0x10003; index_first adds 0xC and makes it 0x1000F.
    auto merged = (static_cast<DWORD>(out_fields) & ~kTaken) | (static_cast<DWORD>(input_fields) & kTaken);
    if (index_first) merged |= kLengthWidthFields;
    // Custom paper is described by its dimensions, not by a form, so the form name bit goes and
    // both dimension bits are set: 0x10003 becomes 0xF.
    if (answer.paper_id == kCustomPaper)
        merged = (merged & ~static_cast<DWORD>(DM_FORMNAME)) | kLengthWidthFields;
    return SetItemValueDirect(out, printer_data, kItemFields, kTypeUInt32, 4, merged) == kItemDone ? TRUE
                                                                                                   : FALSE;
}

// Copies paper size, length, width and form name from the printer's default into the DEVMODE. The
// field mask is not written here. The writes stop at the first failure, and earlier ones stay in
// place.
BOOL LoadPaperFromPrinterDefault(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                                 HANDLE printer) {
    if (devmode == nullptr) return FALSE;
    // The printer's default DEVMODE in the current layout, enforced settings applied.
    auto* stored = static_cast<DEVMODEW*>(AllocDevmodeBuffer(kDevmodeBaseClass));
    if (stored == nullptr) return FALSE;
    LONG size = static_cast<LONG>(kDevmodeBaseBytes);
    BOOL built = FALSE;
    PRINTER_INFO_2W* info = GetPrinterDefaultDevmode(printer, context, stored, &size, &built);
    BOOL ok = FALSE;
    // A returned info block alone is not enough: stored is read only if the call also reports it
    // as built.
    if (info != nullptr && built) {
        WCHAR name[CCHFORMNAME] = {};
        std::memcpy(name, stored->dmFormName, sizeof name);
        // The stored name may fill all 32 characters, so the last one is forced to NUL.
        name[CCHFORMNAME - 1] = 0;
        ok = WriteWord(kItemPaperSize, devmode, printer_data, static_cast<WORD>(stored->dmPaperSize)) &&
             WriteWord(kItemPaperLength, devmode, printer_data, static_cast<WORD>(stored->dmPaperLength)) &&
             WriteWord(kItemPaperWidth, devmode, printer_data, static_cast<WORD>(stored->dmPaperWidth)) &&
             WriteName(kItemFormName, devmode, printer_data, name);
    }
    if (info != nullptr) GlobalFree(info);
    FreeDevmodeBuffer(stored);
    return ok;
}

// Derives the form name from the paper id, stores it, and then resolves the paper by that name
// alone. As the DEVMODE is passed as input with no target, a name that resolves to nothing ends in
// the printer's default paper being loaded.
BOOL SyncFormName(ModelContext* context, HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data) {
    LONG paper = 0;
    if (devmode == nullptr || !ReadNumber(kItemPaperSize, devmode, printer_data, &paper)) return FALSE;
    const auto paper_id = static_cast<WORD>(paper);
    DWORD fields = DM_FORMNAME;
    if (paper_id == kCustomPaper) {
        LONG own = 0;
        if (!ReadNumber(kItemFields, devmode, printer_data, &own)) return FALSE;
        // Custom paper has no name to look up, so the DEVMODE's own field mask decides how it is
        // resolved.
        fields = static_cast<DWORD>(own);
    } else {
        WCHAR name[kUserPaperDisplayChars] = {};
        if (IsUserPaperId(paper_id)) {
            if (!SlotDisplayName(devmode, printer_data, GetUserPaperSlotIndex(paper_id), name)) return FALSE;
        } else if (HasPaperList(context)) {
            ULONG_PTR entry_name = 0;
            if (FindPaperListEntry(context, kPaperKeyId, paper_id, kPaperAnswerName, &entry_name) !=
                kPaperListOk)
                return FALSE;
            const auto* text = reinterpret_cast<const WCHAR*>(entry_name);
            // Bounded by the entry's name length as well as by the buffer, so an entry without a
            // terminator is not read past its end. The zeroed buffer terminates the copy.
            for (size_t n = 0; n < kPaperNameChars && n < kUserPaperDisplayChars - 1 && text[n] != 0; ++n)
                name[n] = text[n];
        } else {
            PaperOptionKey key;
            key.paper_id = paper_id;
            PaperOptionKey result;
            ModelApiError error = 0;
            if (!FindPaperOption(context, kItemPaperSize, kPaperMatchId, &key, &result, &error)) return FALSE;
            if (result.name != nullptr) {
                for (size_t n = 0; n < kUserPaperDisplayChars - 1 && result.name[n] != 0; ++n)
                    name[n] = result.name[n];
            }
            FreePaperOptionName(&result);
        }
        // An empty name stops here, because a search by name alone could not find anything with
        // it.
        if (name[0] == 0 || !WriteName(kItemFormName, devmode, printer_data, name)) return FALSE;
    }
    return MergePaperAndForm(context, nullptr, devmode, printer_data, printer, fields);
}

}  // namespace kelv::settings
