// Consistency checks of a sheet's settings. Model records fetched here are released on
// every path; a repair that fails leaves its item as it was.
#include "settings/items/item_ids.h"
#include "ui/consistency_checks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "framework/sheet_state.h"
#include "framework/text_rules.h"
#include "settings/constraints/paper_limits.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/finishing_maps.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"
#include "settings/services/settings_utilities.h"
#include "ui/sheet_host.h"

namespace kelv::ui {
namespace {

// The same number as DMPAPER_USER, the Windows paper size value for a user-defined paper.
constexpr LONG kUserPaper = 256;
constexpr WORD kResolveMode = 2;                   // the rules' changes are carried out
constexpr LONG kPaperLength = 4, kPaperWidth = 8;  // DM_PAPERLENGTH, DM_PAPERWIDTH

bool WritePaper(const settings::SettingsRef* s, LONG value) {
    return settings::WriteItemNumber(settings::kItemPaperSize, s->devmode, s->printer_data, value);
}

// dmPaperSize 256 with both sides given, where the printer lets a DEVMODE define the size.
bool IsDevmodeDefinedSize(const settings::SettingsRef* s, LONG paper) {
    // The chain reads the fields item only when the paper is 256, so any other size stops at the
    // first test. Both bits must be set: fields of 12 (4 + 8) pass, 4 alone does not.
    LONG fields = 0;
    return paper == kUserPaper &&
           settings::ReadItemNumber(settings::kItemFields, s->devmode, s->printer_data, &fields) &&
           (fields & kPaperLength) != 0 && (fields & kPaperWidth) != 0 &&
           settings::IsDevmodeCustomSizeEnabled(s->devmode, s->printer_data) != 0;
}

// The user-defined or a user paper that the paper size offers: its size is the stored
// one, so the value names the model's paper, not a spooler form.
bool IsOfferedStoredSize(const settings::SettingsRef* s, LONG paper) {
    // The range test must come before the cast to WORD. Without it 65537 would wrap to 1 and be
    // tested as a different paper.
    if (paper <= 0 || paper > 0xFFFF || !settings::IsUserOrCustomPaperId(static_cast<WORD>(paper))) return false;
    // The lookup gets exactly two bytes, so an id above 32767 goes in as the negative number with
    // the same bits: 40000 becomes -25536. The view points at this local and must not outlive it.
    const int16_t value = static_cast<int16_t>(paper);
    const settings::ItemValueView view{&value, sizeof value};
    return settings::IsModelValueDefined(s->context, settings::kItemPaperSize, &view) != FALSE;
}

// lstrcmpiW compares by the user's locale, not code unit by code unit. A null `b` is a mismatch,
// not an empty text.
bool SameTextIgnoringCase(const std::u16string& a, const WCHAR* b) {
    return b != nullptr && lstrcmpiW(a.c_str(), b) == 0;
}

}  // namespace

// The returned text still belongs to the block, so it is good only until FreeWarningTexts runs.
// Status 1 means an index of 2 or more; null `texts` gives null with status 0, the same answer as
// a slot that holds no text.
const WCHAR* GetWarningText(const WarningTexts* texts, uint32_t index, int* status) {
    int code = 0;
    const WCHAR* text = nullptr;
    if (texts != nullptr) {
        if (index < 2)
            text = texts->text[index];
        else
            code = 1;
    }
    if (status != nullptr) *status = code;
    return text;
}

// Takes the address of the caller's pointer so that it can be cleared; a second call then finds
// null and just returns TRUE. FALSE is kept for a null argument.
BOOL FreeWarningTexts(WarningTexts** texts) {
    if (texts == nullptr) return FALSE;
    if (*texts != nullptr) {
        // Each text is a global block of its own, so the texts have to go before the block that
        // holds their addresses.
        for (WCHAR* text : (*texts)->text)
            if (text != nullptr) GlobalFree(text);
        GlobalFree(*texts);
        *texts = nullptr;
    }
    return TRUE;
}

// Treats the stored paper size as a form number and rewrites it as the model's own paper value.
// Sizes that name no form are left alone first. After that a paper list, if the model has one,
// decides by itself; without one the spooler's form name is compared with the names behind the
// model's paper options. kReconcileNoMatch means that nothing was written.
int ReconcilePaperWithForms(HANDLE printer, const settings::SettingsRef* s) {
    if (s == nullptr || s->context == nullptr || s->devmode == nullptr || s->printer_data == nullptr)
        return kReconcileFailed;
    LONG paper = 0;
    if (!settings::ReadItemNumber(settings::kItemPaperSize, s->devmode, s->printer_data, &paper))
        return kReconcileFailed;
    if (IsDevmodeDefinedSize(s, paper)) return kReconcileDone;
    if (IsOfferedStoredSize(s, paper)) return kReconcileDone;
    // The number is looked up as a form index and replaced by the id of the same entry. A number
    // that the list lacks ends as a failure, not as a missing match, and the comparison by name
    // below is not tried.
    if (settings::HasPaperList(s->context)) {
        ULONG_PTR id = 0;
        if (settings::FindPaperListEntry(s->context, settings::kPaperKeyFormIndex,
                                         static_cast<ULONG_PTR>(paper), settings::kPaperAnswerId,
                                         &id) != settings::kPaperListOk)
            return kReconcileFailed;
        return WritePaper(s, static_cast<LONG>(id)) ? kReconcileDone : kReconcileFailed;
    }
    // A paper of zero or less is never sent to the spooler, where the cast to DWORD would turn -1
    // into 4294967295. The name is a global block owned here and freed after the loop.
    WCHAR* form = paper > 0 ? settings::GetFormNameByIndex(printer, static_cast<DWORD>(paper)) : nullptr;
    if (form == nullptr) return kReconcileNoMatch;
    int result = kReconcileNoMatch;
    settings::ModelReader* main = s->context->main;
    settings::ModelReader* linked = s->context->linked;
    // Options are numbered from 1 and their count is not asked for: the first index that yields no
    // option ends the walk. A matching name ends it too, because the result is then either done or
    // failed.
    for (uint16_t n = 1; result == kReconcileNoMatch; ++n) {
        uint16_t kind = 0;
        settings::ModelRecord* option = nullptr;
        if (settings::GetOptionByIndex(true, main, linked, settings::kItemPaperSize, n, &kind, &option) !=
                settings::kModelOk ||
            option == nullptr)
            break;
        settings::ModelRecord* target = nullptr;
        uint16_t target_kind = 0;
        // The form's name is compared with the name of the record the option points to, not with a
        // name of the option itself. An option whose target cannot be fetched is passed over and
        // the walk goes on.
        if (settings::GetOptionTargetRecord(true, main, linked, option, &target_kind, &target) ==
                settings::kModelOk &&
            target != nullptr) {
            const std::u16string* name = settings::GetModelRecordName(target);
            if (name != nullptr && SameTextIgnoringCase(*name, form)) {
                std::u16string option_name;
                std::vector<uint8_t> value;
                uint16_t type = 0;
                LONG v = 0;
                // Once the name matches, an entry that cannot be read or has fewer than two bytes
                // makes the whole call fail; later options are not tried.
                bool ok =
                    settings::FillOptionEntry(option, &option_name, &value, &type) == settings::kModelOk &&
                    value.size() >= 2;
                if (ok) {
                    int16_t v16 = 0;
                    // The bytes are copied out because a byte vector promises no alignment for a
                    // 16-bit read. The value is then widened with its sign, so the bytes FF FF
                    // give -1, not 65535.
                    std::memcpy(&v16, value.data(), 2);
                    v = v16;
                }
                result = ok && WritePaper(s, v) ? kReconcileDone : kReconcileFailed;
            }
            (void)settings::ReleaseModelRecord(&target, -1);
        }
        (void)settings::ReleaseModelRecord(&option, -1);
    }
    GlobalFree(form);
    return result;
}

// Works out the output tray that suits the current finisher and carries out the rules of that
// tray's option. TRUE also covers the cases with nothing to do: the capability is missing, the
// finisher is 15, or the tray has no option. FALSE is left for null arguments, failed reads and
// lookups, and failed rules.
BOOL UpdateFinisherDependentSetting(settings::ModelContext* context, settings::DriverDevmode* devmode,
                                    settings::PrinterData* printer_data) {
    if (context == nullptr || devmode == nullptr || printer_data == nullptr) return FALSE;
    if (!settings::HasModelCapability(context->main, settings::CapabilityBit(40))) return TRUE;
    LONG finisher = 0;
    if (!settings::ReadItemNumber(settings::kItemOptionFinisher, devmode, printer_data, &finisher))
        return FALSE;
    // Only the low byte is compared, so 0x010F counts as 15 just as 0x000F does.
    if ((finisher & 0xFF) == 15) return TRUE;
    settings::ItemChange change;
    uint64_t value = 0;
    if (!settings::ResolveOutputTray(context, devmode, printer_data, &change, &value)) return FALSE;
    // The item and the value pointer are set after ResolveOutputTray has filled the change, so
    // they hold whatever it put there. The change only borrows `value`, which must stay alive
    // until the rules have run.
    change.item = settings::kItemOutputTray;
    change.value = &value;
    // Two bytes of the 64-bit value are compared; on little-endian Windows these are its low 16
    // bits.
    const settings::ItemValueView view{&value, 2};
    uint16_t kind = 0;
    settings::ModelRecord* option = nullptr;
    const settings::ModelResult found = settings::FindOptionByValue(
        true, context->main, context->linked, settings::kItemOutputTray, &view, &kind, &option);
    if (found == settings::kModelBad) return FALSE;
    if (found != settings::kModelOk) return TRUE;  // a destination without an option has no rules
    const settings::SettingsRef s{context, devmode, printer_data};
    // A failed allocation does not return at once. It becomes a failed status below, so the option
    // record is released on the same path as after a normal run.
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    // This list is local and cleared again, so the ids of items changed by these rules do not
    // reach the caller's list or its message.
    settings::ChangedList changed;
    const settings::ConstraintStatus status =
        result != nullptr ? settings::EvaluateRuleList(kResolveMode, 0, 0, nullptr, &s, &change, result,
                                                       option, &changed, nullptr)
                          : settings::kConstraintFailed;
    settings::ClearIdList(&changed);
    if (result != nullptr) (void)settings::FreeConstraintResult(result);
    (void)settings::ReleaseModelRecord(&option, -1);
    // Only kConstraintFailed counts as failure; any other status of the rules is a success here.
    return status == settings::kConstraintFailed ? FALSE : TRUE;
}

// ---- the checks of a sheet that opens --------------------------------------------------

namespace {

// String resource ids. The first three are loaded as plain text by LoadText; kPaperLineText is a
// pattern that takes the paper's text and the margin as its inserts.
constexpr UINT kUnitText = 460, kSizeSeparatorText = 736, kMarginsLabelText = 729, kPaperLineText = 706;
// The kind under which the model's paper records are counted, fetched and named.
constexpr uint16_t kPaperRecordKind = 10;
// As a message id it makes BuildPaperMarginWarning return the bare lines instead of loading a
// message to put them in.
constexpr int kBareMessage = -3;

// Both ends of a range belong to it: {5121, 5209} covers 89 ids. Ids that cannot be read are
// skipped by RecheckItem, so a range may have gaps.
constexpr ItemIdRange kRecheckRanges[] = {{0x9029, 0x9029}, {4097, 4371}, {5121, 5209}};
// Single ids, written as ranges of one. They are walked in the order given here, not sorted. Each
// item is read only when its turn comes, so it sees what the rules of the items before it have
// changed; reordering the table can change the outcome.
constexpr ItemIdRange kRecheckItems[] = {{8, 8},   {16, 16},     {13, 13},    {7, 7},
                                         {12, 12}, {262, 262},   {265, 265},  {14, 14},
                                         {18, 18}, {1354, 1354}, {1321, 1321}};
constexpr ItemIdTable kRecheckRangeTable{kRecheckRanges, std::size(kRecheckRanges)};
constexpr ItemIdTable kRecheckItemTable{kRecheckItems, std::size(kRecheckItems)};

bool Valid(const settings::SettingsRef* s) {
    return s != nullptr && s->context != nullptr && s->devmode != nullptr && s->printer_data != nullptr;
}

// A caller's value as the model lookups take it: a text's characters, a number's bytes.
settings::ItemValueView ViewOf(settings::ItemValueType type, const uint64_t* slot) {
    // For a text the slot holds the address of the characters, so the view has to point at the
    // text and not at the slot. Its size is in bytes and includes the terminator: "A4" gives (2 +
    // 1) * 2 = 6. A null text gives size 0.
    if (type == settings::kTypeString) {
        const char16_t* text = nullptr;
        std::memcpy(&text, slot, sizeof text);
        return {text, text != nullptr ? (std::char_traits<char16_t>::length(text) + 1) * 2 : 0};
    }
    // A number's view points into the caller's slot, which must outlive it. A type without a
    // positive width gives a view of size 0.
    const int width = settings::GetValueTypeSize(type);
    return {slot, static_cast<size_t>(width > 0 ? width : 0)};
}

// GPTR asks for fixed, zeroed memory, so the handle is also the pointer and the receiver frees it
// with GlobalFree. Null means that the allocation failed.
WCHAR* GlobalText(const std::u16string& text) {
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
    if (block != nullptr) std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return block;
}

bool LoadText(HINSTANCE module, UINT id, std::u16string* out) {
    // The buffer takes 255 characters and the terminator; LoadStringW cuts a longer string. It
    // returns 0 for a missing string and for an empty one, so both count as not loaded, and `out`
    // then keeps its old text.
    WCHAR buffer[256] = {};
    if (module == nullptr || LoadStringW(module, id, buffer, 256) <= 0) return false;
    out->assign(buffer);
    return true;
}

// The model's registry key of its settings (empty when it names none).
std::u16string ModelRegistryKey(settings::ModelContext* context) {
    std::u16string key;
    if (context == nullptr || settings::GetModelRegistryKey(context->main, 0, &key) != settings::kModelOk)
        key.clear();
    return key;
}

// The pointer is into `text`, so the string must live as long as the pointer is used; callers keep
// the key in a local for that reason.
const WCHAR* OrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// `FindOptionByValue` for the item's current value, then the rules of that option carried
// out: its kind-7 rules with the value, its kind-8 rules without. 0 done or no option.
int CarryOutRulesOfValue(HANDLE printer, const settings::SettingsRef* s, settings::DDMID item,
                         settings::ItemValueType type, uint64_t* slot, settings::ConstraintResult* result,
                         settings::ChangedList* changed) {
    const settings::ItemValueView view = ViewOf(type, slot);
    uint16_t kind = 0;
    settings::ModelRecord* found = nullptr;
    // Copies are looked up with no value at all, while the other items are matched by their
    // current value.
    const settings::ModelResult r =
        settings::FindOptionByValue(true, s->context->main, s->context->linked, item,
                                    item == settings::kItemCopies ? nullptr : &view, &kind, &found);
    // From here the smart pointer owns the record, so none of the returns below has to release it.
    settings::ModelRecordPtr option(found);
    // A value that no option stands for has no rules to carry out, which is a normal end and not
    // an error.
    if (r == settings::kModelNotFound) return 0;
    if (r != settings::kModelOk || option == nullptr) return 1;
    // The two changes differ only in the value pointer. The rules without a value run only if
    // those with it ended in kConstraintDone.
    const settings::ItemChange with_value{item, type, slot};
    const settings::ItemChange without_value{item, type, nullptr};
    if (settings::EvaluateRuleList(kResolveMode, 0, 0, printer, s, &with_value, result, option.get(), changed,
                                   nullptr) != settings::kConstraintDone ||
        settings::EvaluateRuleList(kResolveMode, 0, 1, printer, s, &without_value, result, option.get(),
                                   changed, nullptr) != settings::kConstraintDone)
        return 1;
    return 0;
}

// 0 done or skipped, 1 failure, 2 the orientation could not be put back.
int RecheckItem(HANDLE printer, const settings::SettingsRef* s, settings::DDMID item,
                settings::ConstraintResult* result, settings::ChangedList* changed) {
    settings::ItemValueType type = 0;
    uint64_t slot = 0;
    // An item that cannot be read is passed over, which lets the tables name ids that these
    // settings do not hold.
    if (settings::ReadItemSlot(s, item, &type, &slot) != settings::kItemDone) return 0;
    if (item != settings::kItemOrientation)
        return CarryOutRulesOfValue(printer, s, item, type, &slot, result, changed);
    // The orientation's rules run while the item holds the other orientation. It is put
    // back on every path, a failed rule included, so a failure never leaves it turned.
    const LONG orientation = settings::GetTypedValueAsInt(type, &slot);
    // A stored 2 is written as 1, and anything else as 2.
    if (!settings::WriteItemNumber(settings::kItemOrientation, s->devmode, s->printer_data,
                                   orientation == 2 ? 1 : 2))
        return 1;
    // The slot still holds the value read at the start. The option looked up is therefore that of
    // the original orientation, although the item itself now reads as the other one.
    const int r = CarryOutRulesOfValue(printer, s, item, type, &slot, result, changed);
    // A failed restore outranks the result of the rules. ReapplyItemRules needs to tell it apart,
    // because the settings are then left with the wrong orientation.
    if (!settings::WriteItemNumber(settings::kItemOrientation, s->devmode, s->printer_data, orientation))
        return 2;
    return r;
}

// The user-side binding edge, staple and punch positions from their device-side values.
bool DeriveUserFinishing(const settings::SettingsRef* s, settings::ChangedList* changed) {
    LONG orientation = 0, pages = 0;
    if (!settings::ReadItemNumber(settings::kItemOrientation, s->devmode, s->printer_data, &orientation) ||
        !settings::ReadItemNumber(settings::kItemPagesPerSheet, s->devmode, s->printer_data, &pages))
        return false;
    struct Derived {
        settings::DDMID user;
        settings::DDMID device;
    };
    // Each pair names the user-side item first and the device-side item it follows second. Item
    // 267 has a derivation function of its own; the other two share one that is told which item is
    // wanted.
    for (const Derived d : {Derived{267, 325}, Derived{320, 326}, Derived{341, 344}}) {
        LONG device = 0, current = 0;
        if (!settings::ReadItemNumber(d.device, s->devmode, s->printer_data, &device) ||
            !settings::ReadItemNumber(d.user, s->devmode, s->printer_data, &current))
            return false;
        // The layout is made of 16-bit fields, so all four numbers are narrowed here, and the
        // comparison below is made in 16 bits as well.
        const settings::FinishingLayout layout{static_cast<uint16_t>(orientation),
                                               static_cast<uint16_t>(pages), static_cast<uint16_t>(current),
                                               static_cast<uint16_t>(device)};
        uint16_t user = 0;
        const int r = d.user == 267 ? settings::DeriveUserBindingEdge(&layout, &user)
                                    : settings::DeriveUserFinishingPosition(d.user, &layout, &user);
        // A failure ends the loop at once; pairs handled before it keep the values already
        // written.
        if (r != 0) return false;
        // An item that already has the derived value is neither written nor listed, so the message
        // does not name it.
        if (static_cast<uint16_t>(current) == user) continue;
        if (!settings::WriteItemNumber(d.user, s->devmode, s->printer_data, user) ||
            settings::AddUniqueId(d.user, changed) != settings::kConstraintDone)
            return false;
    }
    return true;
}

// Item 334 (secure print) of 1 or 2 needs a user id (item 5129); 1 also a passcode of a
// valid length. TRUE when the rule holds.
bool SecurePrintHolds(settings::ModelContext* context, settings::DriverDevmode* devmode,
                      settings::PrinterData* printer_data, LONG secure) {
    if (secure != 1 && secure != 2) return true;
    settings::ItemValueType type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(settings::kItemUserId, devmode, printer_data, &type, &size, &slot) ==
            settings::kItemDone &&
        type == settings::kTypeString) {
        // The slot holds the address of the text, not its characters. A null address and an empty
        // text both count as no user id.
        const WCHAR* text = nullptr;
        std::memcpy(&text, &slot, sizeof text);
        if (text == nullptr || text[0] == 0) return false;
    }
    // A value of 2 is finished here; the passcode's length matters for 1 alone.
    if (secure != 1) return true;
    const int scrambled = settings::HasModelCapability(context->main, 0x40000000) ? 1 : 0;
    DWORD maximum = 0, minimum = 0;  // not used here; the length check wants somewhere to put them
    return settings::CheckPasscodeLength(devmode, printer_data, scrambled, &maximum, &minimum) != FALSE;
}

}  // namespace

// The table has static storage, so the reference stays good for the whole run of the program.
const ItemIdTable& RuleRecheckRanges() {
    return kRecheckRangeTable;
}
const ItemIdTable& RuleRecheckItems() {
    return kRecheckItemTable;
}

// Walks the table in order and stops at the first item that does not end in 0. The user-side
// finishing items are derived afterwards even if a rule failed with 1, and that 1 is still
// returned. After a 2 they are not, because the derivation reads the orientation, which then holds
// the wrong value. The caller sees only 0 or 1.
int ReapplyItemRules(HANDLE printer, const settings::SettingsRef* s, settings::ChangedList* changed,
                     const ItemIdTable& table) {
    if (!Valid(s) || changed == nullptr || (table.count > 0 && table.ranges == nullptr)) return 1;
    // One result object serves all items of the walk and is freed once, after the last.
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    if (result == nullptr) return 1;
    int walk = 0;
    // The id counter is 32 bits wide so that a range ending at 0xFFFF comes to an end; a 16-bit
    // counter would wrap to 0 and start again.
    for (size_t i = 0; i < table.count && walk == 0; ++i)
        for (uint32_t id = table.ranges[i].first; id <= table.ranges[i].last && walk == 0; ++id)
            walk = RecheckItem(printer, s, static_cast<settings::DDMID>(id), result, changed);
    (void)settings::FreeConstraintResult(result);
    if (walk == 2) return 1;
    if (!DeriveUserFinishing(s, changed)) return 1;
    return walk;
}

// Makes sure that the paper size is one the model knows and otherwise sets the model's default.
// Returns 0 when the setting is good or was replaced, 1 on failure. Only the replacement by the
// default is added to `changed`; a value merely translated by ReconcilePaperWithForms is not
// listed.
int CheckPaperSetting(int form_check, HANDLE printer, const settings::SettingsRef* s,
                      settings::ChangedList* changed) {
    if (!Valid(s) || changed == nullptr) return 1;
    LONG paper = 0;
    if (!settings::ReadItemNumber(settings::kItemPaperSize, s->devmode, s->printer_data, &paper)) return 1;
    bool known = false;
    bool reset = false;
    // A size defined by the DEVMODE is no form number, so the comparison with the forms is skipped
    // for it. Its dimensions are copied instead, and the value 256 must still be known to the
    // model below.
    if (IsDevmodeDefinedSize(s, paper)) {
        if (!settings::CopyCustomPaperSize(1, s->devmode, s->printer_data)) return 1;
    } else if (form_check != 0) {
        // Every answer but done leads to the default paper, kReconcileFailed included. After done
        // the size is read again, because the reconciliation may have written a different value.
        if (ReconcilePaperWithForms(printer, s) != kReconcileDone)
            reset = true;
        else if (!settings::ReadItemNumber(settings::kItemPaperSize, s->devmode, s->printer_data, &paper))
            return 1;
    }
    if (!reset) {
        // By now the number is a paper id and no longer a form index, so the list is searched by
        // the id key, unlike in ReconcilePaperWithForms. Only the success of the search counts;
        // the id it returns is not used.
        if (settings::HasPaperList(s->context)) {
            ULONG_PTR id = 0;
            known =
                settings::FindPaperListEntry(s->context, settings::kPaperKeyId, static_cast<ULONG_PTR>(paper),
                                             settings::kPaperAnswerId, &id) == settings::kPaperListOk;
        } else {
            // Without a list, the paper is known if one of the model's options has this 16-bit
            // value. The record found is of no further use and is released straight away.
            const int16_t value = static_cast<int16_t>(paper);
            const settings::ItemValueView view{&value, sizeof value};
            uint16_t kind = 0;
            settings::ModelRecord* found = nullptr;
            known = settings::FindOptionByValue(true, s->context->main, s->context->linked,
                                                settings::kItemPaperSize, &view, &kind,
                                                &found) == settings::kModelOk;
            (void)settings::ReleaseModelRecord(&found, -1);
        }
        if (known) return 0;
    }
    std::vector<uint8_t> value;
    uint16_t type = 0;
    if (settings::ReadItemDefaultFromModel(s->context->main, s->context->linked, settings::kItemPaperSize,
                                           &value, &type) != settings::kModelOk)
        return 1;
    // The slot starts at zero and takes at most eight bytes, so a short default leaves the rest
    // zero: the two bytes 01 00 give 1. A longer one is cut instead of overrunning the slot.
    uint64_t slot = 0;
    std::memcpy(&slot, value.data(), std::min(value.size(), sizeof slot));
    const settings::ItemChange change{settings::kItemPaperSize, type, &slot};
    if (settings::ApplyItemChange(s, &change) != settings::kConstraintDone ||
        settings::AddUniqueId(settings::kItemPaperSize, changed) != settings::kConstraintDone)
        return 1;
    return 0;
}

// Repairs the settings in a fixed order: paper size, rules of the id ranges, rules of the single
// items, secure print, then the finisher's tray. The ids of changed items gather in one list, from
// which the message is built. With kPassReported `*text` is a global block that the caller frees;
// with the other results it gets no text.
int RunConsistencyPass(int form_check, HINSTANCE module, HANDLE printer, settings::ModelContext* context,
                       settings::DriverDevmode* devmode, const void* /*second_devmode*/,
                       settings::PrinterData* printer_data, int message_id,
                       const settings::SizeDisplayOptions options, WCHAR** text) {
    if (module == nullptr || printer == nullptr || context == nullptr || devmode == nullptr ||
        printer_data == nullptr || options == nullptr || text == nullptr)
        return kPassFailed;
    *text = nullptr;
    const settings::SettingsRef s{context, devmode, printer_data};
    settings::ChangedList changed;
    int result = kPassFailed;
    // The steps sit in a lambda so that an early return leaves only the lambda and the list is
    // still cleared below.
    [&] {
        // The paper goes first, because the rules that follow are evaluated on the same settings
        // and should see the repaired size.
        if (CheckPaperSetting(form_check, printer, &s, &changed) != 0) return;
        (void)ReapplyItemRules(printer, &s, &changed, kRecheckRangeTable);
        // The outcome of the ranges above is ignored, so a failure there does not stop the pass. A
        // failure among these single items does.
        result = ReapplyItemRules(printer, &s, &changed, kRecheckItemTable);
        if (result != 0) {
            result = kPassFailed;
            return;
        }
        // With this capability the secure print rule is not checked at all.
        if (!settings::HasModelCapability(context->main, settings::CapabilityBit(46))) {
            LONG secure = 0;
            if (!settings::ReadItemNumber(settings::kItemJobType, devmode, printer_data, &secure)) return;
            settings::ItemValueType type = 0;
            uint64_t stored = 0;
            // Secure print is checked after the item rules have run, so it is the job type they
            // leave behind that counts. ReadItemSlot is called for the item's type; the stored
            // value it also returns is not used.
            if (!SecurePrintHolds(context, devmode, printer_data, secure)) {
                // Off, in the item's own 16-bit type.
                if (settings::ReadItemSlot(&s, settings::kItemJobType, &type, &stored) != settings::kItemDone)
                    return;
                const uint64_t off = 0;
                const settings::ItemChange change{settings::kItemJobType, type, &off};
                if (settings::ApplyItemChange(&s, &change) != settings::kConstraintDone ||
                    settings::AddUniqueId(settings::kItemJobType, &changed) != settings::kConstraintDone)
                    return;
            }
        }
        if (!UpdateFinisherDependentSetting(context, devmode, printer_data)) return;
        // The message is built before the enforced settings are applied, so it names the repairs
        // only. Those settings go on last, over whatever the repairs have written. An empty
        // message counts as nothing to report, even though items were changed.
        if (changed.count > 0) {
            std::u16string message;
            if (!settings::BuildItemListMessage(&message, module, &s, changed.data(), changed.count,
                                                message_id, options))
                result = kPassFailed;
            else if (message.empty())
                result = kPassNothingToReport;
            else if ((*text = GlobalText(message)) != nullptr)
                result = kPassReported;
            else
                result = kPassFailed;
        } else {
            result = kPassNothingToReport;
        }
        (void)settings::ApplyEnforcedSettings(context->enforced, devmode, printer_data,
                                              settings::kApplyLocks);
    }();
    settings::ClearIdList(&changed);
    return result;
}

// Asks whether the paper fits the limits under the current settings and, if not, builds a warning
// that lists the items involved. It changes no setting itself. With kLimitWarningMade the caller
// owns `*text`; otherwise `*text` is null.
int CheckPaperLimitWarning(HINSTANCE module, HANDLE /*printer*/, settings::ModelContext* context,
                           settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                           const settings::SizeDisplayOptions options, WCHAR** text) {
    if (text == nullptr) return kPassFailed;
    *text = nullptr;
    const settings::SettingsRef s{context, devmode, printer_data};
    if (!Valid(&s) || options == nullptr) return kPassFailed;
    // An empty change: the check is about the settings as they stand, not about a value someone is
    // about to set.
    const settings::ItemChange none{};
    // Receives a list of item ids that ends with 0 and is freed here on each path. It may stay
    // null, which counts as an empty list.
    WORD* related = nullptr;
    const int conflict = settings::CheckPaperLimitConflict(&s, &none, &related);
    if (conflict == settings::kPaperFits) {
        if (related != nullptr) GlobalFree(related);
        return kLimitNoConflict;
    }
    if (conflict != settings::kPaperTooLarge && conflict != settings::kPaperTooSmall) {
        if (related != nullptr) GlobalFree(related);
        return kPassFailed;
    }
    // Counts up to the closing 0, which is not included: {13, 8, 0} gives 2.
    size_t n = 0;
    while (related != nullptr && related[n] != 0) ++n;
    std::u16string items, message;
    // The item list is built first as bare text and then set into the conflict message, 19 for a
    // paper that is too large and 18 for one too small. If the list fails, the second call is not
    // made.
    const bool built =
        settings::BuildItemListMessage(&items, module, &s, related, n, settings::kBareList, options) &&
        settings::BuildConflictMessage(&message, conflict == settings::kPaperTooLarge ? 19 : 18, module, &s,
                                       &none, u"", u"", items);
    if (related != nullptr) GlobalFree(related);
    if (!built) return kPassFailed;
    // At least the 1024 bytes the sheet's message box takes, the whole text always.
    const size_t units = std::max<size_t>(512, message.size() + 1);
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, units * sizeof(WCHAR)));
    if (block == nullptr) return kPassFailed;
    // GPTR has zeroed the block, so the units behind a short text are zeros. A message of 100
    // characters fills 101 of 512 units; one of 600 gets a block of 601.
    std::memcpy(block, message.c_str(), (message.size() + 1) * sizeof(WCHAR));
    *text = block;
    return kLimitWarningMade;
}

// ---- paper margins -----------------------------------------------------------------------

int CheckMarginsAgainstPaper(HANDLE printer, const settings::SettingsRef* s, WORD paper_id, int index,
                             const EdgeValues* margins, const settings::PaperSize* size,
                             const settings::PaperMarginSet* set, BOOL per_user, int mode) {
    if (!Valid(s) || index < 0) return kMarginsCheckFailed;
    LONG orientation = 0;
    if (!settings::ReadItemNumber(settings::kItemOrientation, s->devmode, s->printer_data, &orientation))
        return kMarginsCheckFailed;
    const bool portrait = orientation == settings::kMarginPortrait;
    LONG edges[4] = {};
    LONG dimension = 0;
    if (mode == kMarginModeEdit) {
        if (margins == nullptr || index > 3) return kMarginsCheckFailed;
        settings::PaperSize paper;
        if (!settings::GetPaperSizeById(s, paper_id, &paper)) return kMarginsCheckFailed;
        std::memcpy(edges, margins->edge, sizeof edges);
        // Portrait edges lie on the axes {width, length, width, length}, landscape ones
        // on {length, width, length, width}.
        const bool width_axis = (index % 2 == 0) == portrait;
        // For edge 1 in landscape the test reads false == false, so the width is taken; in
        // portrait the same edge takes the length.
        dimension = width_axis ? paper.width : paper.length;
    } else if (mode == kMarginModeSize) {
        if (size == nullptr || index > 1) return kMarginsCheckFailed;
        LONG shown[4] = {};
        const std::u16string key = ModelRegistryKey(s->context);
        if (settings::ResolvePaperMargins(printer, s->context, paper_id, shown, OrNull(key), set, per_user,
                                          static_cast<int>(orientation)) != settings::kMarginOk)
            return kMarginsCheckFailed;
        // ResolvePaperMargins uses another order than the edges do. The sum below needs opposite
        // edges two places apart, so entries 3 and 2 become edges 0 and 2, and entries 0 and 1
        // become edges 1 and 3.
        const LONG stored_as_edges[4] = {shown[3], shown[0], shown[2], shown[1]};
        std::memcpy(edges, stored_as_edges, sizeof edges);
        // From here `index` changes its meaning from axis to first edge. For the length in
        // landscape both sides of the comparison below are false, so edges 0 and 2 are added.
        const bool width_axis = index == 0;
        dimension = width_axis ? size->width : size->length;
        // The edges of the axis: 0 and 2 for the width in portrait, 1 and 3 in landscape.
        index = (width_axis == portrait) ? 0 : 1;
    } else {
        return kMarginsCheckFailed;
    }
    // The opposite edge is two places on, wrapping round: edge 3 pairs with edge 1. The sum is
    // made in 64 bits, as two large LONG values could overflow 32.
    const int64_t sum = int64_t{edges[index]} + edges[(index + 2) % 4];
    // Some printable space must remain, so equality does not fit: margins of 1000 and 1100 are too
    // large for a dimension of 2100 but fit one of 2101.
    return dimension > sum ? kMarginsFit : kMarginsTooLarge;
}

// Tests a value being entered in a sheet before it is stored: the sheet, model and settings come
// from the message, and the new value is put into a local copy of the margins or into a local
// size. No setting is written here.
int CheckMarginsFitPaper(const MessageRecord* record, const EdgeValues* margins, WORD paper_id, int index,
                         LONG value, int mode) {
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    SheetState* sheet = GetSheetState(GetMessageWindow(record));
    settings::ModelContext* context = GetMessageModelContext(record);
    if (sheet == nullptr || context == nullptr || !GetMessageSettings(record, &devmode, &printer_data))
        return kMarginsCheckFailed;
    EdgeValues edited{};
    settings::PaperSize size;
    if (mode == kMarginModeEdit) {
        if (margins == nullptr || index < 0 || index > 3) return kMarginsCheckFailed;
        // The new value goes into a copy, so the caller's margins stay as they were whatever the
        // check says.
        edited = *margins;
        edited.edge[index] = value;
    } else if (mode == kMarginModeSize) {
        // Sizes are held in a WORD. Without this test 65536 would be cut to 0 and checked as such.
        if (value < 0 || value > 0xFFFF) return kMarginsCheckFailed;
        (index == 0 ? size.width : size.length) = static_cast<WORD>(value);
        // Only the dimension just filled in is compared, so the other one can keep its initial
        // value.
        index = index == 0 ? 0 : 1;
    } else {
        return kMarginsCheckFailed;
    }
    const settings::SettingsRef s{context, devmode, printer_data};
    LONG per_user = 0;
    if (!settings::ReadItemNumber(settings::kItemMarginsPerUser, devmode, printer_data, &per_user))
        return kMarginsCheckFailed;
    // The set is loaded for this one check and freed right after it; a set that cannot be loaded
    // fails the check in both modes.
    settings::PaperMarginSet* set = settings::LoadPaperMarginSet(sheet->printer);
    if (set == nullptr) return kMarginsCheckFailed;
    const int r = CheckMarginsAgainstPaper(sheet->printer, &s, paper_id, index, &edited, &size, set,
                                           per_user != 0 ? TRUE : FALSE, mode);
    (void)settings::FreePaperMarginSet(set);
    return r;
}

// Collects the user and custom papers that have a size, then tests the width and length of each
// against its stored margins. `ids` gets the id of each paper whose margins are too large, at the
// paper's place in the collected list, so zeros may stand between entries and must be skipped by
// the reader.
int FindPapersWithBadMargins(HANDLE printer, settings::DriverDevmode* devmode,
                             settings::PrinterData* printer_data, settings::ModelContext* context,
                             BOOL per_user, WORD (&ids)[kMarginPaperCount]) {
    // Cleared before anything can fail, so that the caller never reads stale ids.
    std::memset(ids, 0, sizeof ids);
    const settings::SettingsRef s{context, devmode, printer_data};
    if (!Valid(&s)) return kMarginsCheckFailed;
    struct Paper {
        WORD id;
        settings::PaperSize size;
    };
    std::vector<Paper> papers;
    const uint16_t records = settings::GetModelRecordCount(context->main, kPaperRecordKind);
    // Record numbers start at 1. The limit on collected papers keeps `ids[i]` below within the
    // array.
    for (uint16_t n = 1; n <= records && papers.size() < kMarginPaperCount; ++n) {
        settings::ModelRecord* found = nullptr;
        if (settings::GetModelRecordAt(false, context->main, context->linked, kPaperRecordKind, n, &found) !=
                settings::kModelOk ||
            found == nullptr) {
            (void)settings::ReleaseModelRecord(&found, -1);
            return kMarginsCheckFailed;
        }
        // The id is copied out first, because the record must not be read after its release.
        const WORD id = found->id;
        (void)settings::ReleaseModelRecord(&found, -1);
        if (!settings::IsUserOrCustomPaperId(id)) continue;
        Paper paper{id, {}};
        if (!settings::GetPaperSizeById(&s, id, &paper.size)) return kMarginsCheckFailed;
        // A size not given yet (0) has no margins to fit: checked, it would be reset and
        // reported at every opening of every sheet.
        if (paper.size.width == 0 || paper.size.length == 0) continue;
        papers.push_back(paper);
    }
    settings::PaperMarginSet* set = settings::LoadPaperMarginSet(printer);
    if (set == nullptr) return kMarginsCheckFailed;
    int result = kMarginsFit;
    for (size_t i = 0; i < papers.size(); ++i) {
        // Axis 0 is the width and 1 the length. One axis that fails is enough, so the second is
        // then not tested.
        for (int axis = 0; axis < 2; ++axis) {
            // Size mode takes no margins from the caller, hence the null; the check resolves the
            // stored ones for the paper itself.
            const int r = CheckMarginsAgainstPaper(printer, &s, papers[i].id, axis, nullptr, &papers[i].size,
                                                   set, per_user, kMarginModeSize);
            if (r == kMarginsFit) continue;
            result = r;
            if (r == kMarginsTooLarge) ids[i] = papers[i].id;
            break;
        }
    }
    (void)settings::FreePaperMarginSet(set);
    return result;
}

// Gives the listed papers the default margins, in the user's own store or in the printer's set as
// `per_user` says, and then records that choice in the settings. Zero entries of `ids` are
// skipped.
BOOL ResetPaperMargins(HANDLE printer, const settings::SettingsRef* s, BOOL per_user,
                       const WORD (&ids)[kMarginPaperCount]) {
    if (!Valid(s)) return FALSE;
    LONG orientation = 0;
    LONG defaults[4] = {};
    // The defaults are turned to the current orientation, and the same orientation is passed on
    // with them when they are written, so the two must stay together.
    if (!settings::ReadItemNumber(settings::kItemOrientation, s->devmode, s->printer_data, &orientation) ||
        settings::GetDefaultMarginsRotated(defaults, static_cast<int>(orientation)) != settings::kMarginOk)
        return FALSE;
    if (per_user) {
        const std::u16string key = ModelRegistryKey(s->context);
        // Each paper is written by a call of its own, so a failure leaves the papers before it
        // already reset.
        for (const WORD id : ids)
            if (id != 0 &&
                settings::WriteUserPaperMargins(printer, s->context, id, defaults, OrNull(key),
                                                static_cast<int>(orientation)) != settings::kMarginOk)
                return FALSE;
    } else {
        settings::PaperMarginSet* set = settings::LoadPaperMarginSet(printer);
        if (set == nullptr) return TRUE;  // no set in memory: nothing to reset
        bool ok = true;
        // The papers are first changed in the loaded set and saved together afterwards. After the
        // first failure the remaining ones are skipped and SavePaperMarginSet is not called.
        for (const WORD id : ids)
            if (ok && id != 0)
                ok = settings::SetPaperMarginsRotated(printer, id, defaults, set,
                                                      static_cast<int>(orientation)) == settings::kMarginOk;
        ok = ok && settings::SavePaperMarginSet(printer, set) == settings::kMarginOk;
        (void)settings::FreePaperMarginSet(set);
        if (!ok) return FALSE;
    }
    // Written last, so the settings switch to the other store only after the margins there have
    // been reset.
    return settings::WriteItemNumber(settings::kItemMarginsPerUser, s->devmode, s->printer_data,
                                     per_user ? 1 : 0)
               ? TRUE
               : FALSE;
}

// Gives the text "number unit" for the default margin, taken from a single entry of the portrait
// defaults. `out` is written only when both the number and the unit are at hand.
BOOL FormatDefaultMarginText(HINSTANCE module, std::u16string* out) {
    if (out == nullptr) return FALSE;
    LONG defaults[4] = {};
    std::u16string unit;
    if (settings::GetDefaultMarginsRotated(defaults, settings::kMarginPortrait) != settings::kMarginOk ||
        !LoadText(module, kUnitText, &unit))
        return FALSE;
    WCHAR* number = nullptr;
    // FormatNumberText hands over a global block, which is freed once its text has been copied.
    if (!FormatNumberText(&number, 1, FALSE, settings::kTypeInt32, defaults[3])) return FALSE;
    *out = std::u16string(number) + u" " + unit;
    GlobalFree(number);
    return TRUE;
}

// Makes the text that names one paper in the margin warning. The custom paper is given by its
// model name alone; a user paper by its stored name and size. The margins label follows in both
// cases, and `out` stays untouched on failure.
BOOL FormatUserPaperLine(HINSTANCE module, const settings::SettingsRef* s, WORD paper_id,
                         std::u16string* out) {
    if (!Valid(s) || out == nullptr) return FALSE;
    std::u16string paper, label;
    if (paper_id == settings::kCustomPaper) {
        if (settings::ReadModelRecordName(s->context->main, s->context->linked, kPaperRecordKind, paper_id, 0,
                                          &paper) != settings::kModelOk)
            return FALSE;
    } else {
        // The slot is the offset of this paper in three parallel runs of items: names, widths and
        // lengths. A paper without a slot has no such items, so the call ends here.
        const WORD slot = settings::GetUserPaperSlotIndex(paper_id);
        if (slot == settings::kNoUserPaperSlot) return FALSE;
        settings::ItemValueType type = 0;
        LONG size = 0;
        uint64_t name_slot = 0;
        LONG width = 0, length = 0;
        std::u16string separator, unit;
        if (settings::GetItemValue(static_cast<settings::DDMID>(settings::kItemUserPaperNameFirst + slot),
                                   s->devmode, s->printer_data, &type, &size,
                                   &name_slot) != settings::kItemDone ||
            type != settings::kTypeString ||
            !settings::ReadItemNumber(static_cast<settings::DDMID>(settings::kItemUserPaperWidthFirst + slot),
                                      s->devmode, s->printer_data, &width) ||
            !settings::ReadItemNumber(
                static_cast<settings::DDMID>(settings::kItemUserPaperLengthFirst + slot), s->devmode,
                s->printer_data, &length) ||
            !LoadText(module, kSizeSeparatorText, &separator) || !LoadText(module, kUnitText, &unit))
            return FALSE;
        const WCHAR* name = nullptr;
        std::memcpy(&name, &name_slot, sizeof name);
        // The division by ten drops the remainder: 2159 gives "215". The digits are plain ASCII,
        // so copying them one by one into 16-bit characters is enough.
        const auto number = [](LONG v) {
            const std::string digits = std::to_string(static_cast<uint32_t>(v) / 10);
            return std::u16string(digits.begin(), digits.end());
        };
        // A paper named Card with width 1000 and length 1500 gives "Card (100", the separator,
        // "150", the unit and ")". A null name is shown as empty text.
        paper = std::u16string(name != nullptr ? name : u"") + u" (" + number(width) + separator +
                number(length) + unit + u")";
    }
    if (!LoadText(module, kMarginsLabelText, &label)) return FALSE;
    *out = paper + u" " + label;
    return TRUE;
}

// Builds one line for each listed paper and delivers the lines in one of three ways: added to the
// existing text, as they are, or as the insert of a loaded message. When appending, `message_id`
// plays no part. With no ids it returns TRUE and leaves `*text` alone.
BOOL BuildPaperMarginWarning(HINSTANCE module, const settings::SettingsRef* s, int message_id,
                             const WORD (&ids)[kMarginPaperCount], WCHAR** text, BOOL append) {
    if (text == nullptr || (append && *text == nullptr)) return FALSE;
    bool any = false;
    for (const WORD id : ids) any = any || id != 0;
    if (!any) return TRUE;
    std::u16string margin, lines;
    if (!FormatDefaultMarginText(module, &margin)) return FALSE;
    for (const WORD id : ids) {
        if (id == 0) continue;
        std::u16string paper, line;
        if (!FormatUserPaperLine(module, s, id, &paper) ||
            !settings::FormatMessageText(module, kPaperLineText, {paper, margin}, &line))
            return FALSE;
        // Every line is closed by a newline, the last one included, so the finished text ends with
        // one.
        lines += line;
        lines += u'\n';
    }
    WCHAR* made = nullptr;
    if (append) {
        made = GlobalText(std::u16string(*text) + lines);
    } else if (message_id == kBareMessage) {
        made = GlobalText(lines);
    } else {
        // The message call takes its inserts as 64-bit slots, so the address of the text is copied
        // into one. `lines` must stay unchanged until the call returns.
        const char16_t* p = lines.c_str();
        uint64_t arg = 0;
        std::memcpy(&arg, &p, sizeof p);
        if (!settings::LoadFormattedMessage(module, &made, 0, static_cast<UINT>(message_id), &arg, 1))
            return FALSE;
    }
    // The old text is freed only once the new one exists; a failure therefore leaves the caller's
    // text in place and still owned by the caller.
    if (made == nullptr) return FALSE;
    if (append) GlobalFree(*text);
    *text = made;
    return TRUE;
}

// Runs the consistency pass, the margin check and the paper limit check in that order, and gathers
// their texts in one block. TRUE with `*out` null means that there is nothing to warn about.
// Otherwise the caller owns the block and gives it back through FreeWarningTexts.
BOOL CollectApplyWarnings(HINSTANCE module, HANDLE printer, settings::ModelContext* context,
                          settings::DriverDevmode* devmode, const void* second_devmode,
                          settings::PrinterData* printer_data, int form_check, DWORD check_flags,
                          int paper_check, int message_id, const settings::SizeDisplayOptions options,
                          HWND window, WarningTexts** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    // GPTR zeroes the block, so both texts start as null; the tests for a free place below and the
    // clean-up rely on it.
    auto* texts = static_cast<WarningTexts*>(GlobalAlloc(GPTR, sizeof(WarningTexts)));
    if (texts == nullptr) return FALSE;
    // Holds `texts` by reference, so it also frees whatever text has been stored by the time it is
    // called.
    const auto fail = [&texts] {
        (void)FreeWarningTexts(&texts);
        return FALSE;
    };
    if ((check_flags & kCheckConsistency) != 0) {
        WCHAR* text = nullptr;
        // A failed pass does not end the function; it just adds no text, and the checks below
        // still run.
        if (RunConsistencyPass(form_check, module, printer, context, devmode, second_devmode, printer_data,
                               message_id, options, &text) == kPassReported)
            texts->text[0] = text;
        else if (text != nullptr)
            GlobalFree(text);
    }
    // Read after the consistency pass, so it reflects whatever that pass has left in the settings.
    LONG kept_per_user = 0;
    if (!settings::ReadItemNumber(settings::kItemMarginsPerUser, devmode, printer_data, &kept_per_user))
        return fail();
    // Two stores are in play: `kept_per_user` tells where the margins are now and is used for the
    // check, while `target` tells where the reset writes. Without a window the two are the same.
    BOOL target = kept_per_user != 0 ? TRUE : FALSE;
    bool check_papers = false;
    if (window != nullptr) {
        const SheetState* sheet = GetSheetState(window);
        const SheetHost host = DetectSheetHost(window, sheet != nullptr ? sheet->printer_name : nullptr,
                                               sheet != nullptr ? sheet->sheet_kind : 0);
        // With a window the kind of sheet decides: printer defaults are reset in the printer's
        // set, any other sheet in the user's store.
        target = host != kSheetHostPrinterDefaults ? TRUE : FALSE;
        check_papers = paper_check != 0;
    } else {
        // Without a window the papers are checked only when the margins are stored per user, which
        // means a value of exactly 1.
        check_papers = kept_per_user == 1 && paper_check != 0;
    }
    if (check_papers) {
        WORD ids[kMarginPaperCount] = {};
        const int found = FindPapersWithBadMargins(printer, devmode, printer_data, context,
                                                   kept_per_user != 0 ? TRUE : FALSE, ids);
        if (found == kMarginsCheckFailed) return fail();
        // A text from the consistency pass is already in the first place at this point, if there
        // was one. The margin lines are then appended to it instead of taking the second place.
        if (found == kMarginsTooLarge) {
            const settings::SettingsRef s{context, devmode, printer_data};
            if (!ResetPaperMargins(printer, &s, target, ids)) return fail();
            // A warning that cannot be built (a missing string) is left out; the reset stands.
            (void)BuildPaperMarginWarning(module, &s, message_id, ids, &texts->text[0],
                                          texts->text[0] != nullptr ? TRUE : FALSE);
        }
    }
    // Checked last, so it sees the repaired settings. Its text takes the first place if that is
    // still empty and otherwise the second, and is never joined to the texts before it.
    if ((check_flags & kCheckPaperLimits) != 0) {
        WCHAR* text = nullptr;
        if (CheckPaperLimitWarning(module, printer, context, devmode, printer_data, options, &text) ==
            kLimitWarningMade)
            texts->text[texts->text[0] == nullptr ? 0 : 1] = text;
        else if (text != nullptr)
            GlobalFree(text);
    }
    // An empty block is not handed out, so a caller that gets a non-null `*out` finds at least one
    // text in it.
    if (texts->text[0] == nullptr && texts->text[1] == nullptr) {
        (void)FreeWarningTexts(&texts);
        return TRUE;
    }
    *out = texts;
    return TRUE;
}

}  // namespace kelv::ui
