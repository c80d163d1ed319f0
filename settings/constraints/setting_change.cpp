// A setting change without a dialog: the check, its report, and the change applied with
// the fired rules' resolution when the conflict allows it.
#include "settings/constraints/setting_change.h"

#include <cstring>
#include <string>

#include "settings/constraints/constraint_internal.h"

namespace kelv::settings {

namespace {

// Each char is widened on its own, which is right for ASCII only; the callers here pass the digits
// of std::to_string.
std::u16string Text(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Copies the ids out, so the report keeps them after the list itself has been reset.
template <size_t N>
std::vector<WORD> ToVector(const IdList<N>& list) {
    return std::vector<WORD>(list.data(), list.data() + list.count);
}

// Ids 8 and 262 become "8, 262"; an empty list becomes "-", so the line never ends in nothing.
std::u16string Numbers(const std::vector<WORD>& ids) {
    std::u16string out;
    for (WORD id : ids) out += (out.empty() ? u"" : u", ") + Text(std::to_string(id));
    return out.empty() ? u"-" : out;
}

}  // namespace

bool ConflictAllowsChange(ConflictCode code) {
    switch (code) {
        case 0:
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
        case 9:
            return true;
        default:
            return false;
    }
}

ConstraintStatus ApplySettingChange(HINSTANCE module, HANDLE printer, const SettingsRef* settings,
                                    const ItemChange* change, bool apply, SettingChangeReport* report) {
    // A null report cannot be filled, and on this return a valid one keeps its old content; past
    // this point it starts from defaults.
    if (settings == nullptr || change == nullptr || report == nullptr || change->value == nullptr)
        return kConstraintFailed;
    *report = SettingChangeReport();
    ConstraintResult result;
    WORD* involved = nullptr;
    // The check runs before anything is written. Its result and the involved list belong to this
    // function and are copied into the report before they are released.
    report->status =
        CheckConstraints(1, printer, settings->context, settings->devmode, settings->printer_data, nullptr,
                         change->item, change->type, change->value, &result, &involved, 0);
    if (report->status != kConstraintDone) {
        ResetConstraintResult(&result);
        return report->status;
    }
    report->code = result.code;
    report->detail = result.detail;
    report->fired7 = ToVector(result.fired7);
    report->fired8 = ToVector(result.fired8);
    report->affected = ToVector(result.affected);
    for (WORD* p = involved; p != nullptr && *p != 0; ++p) report->involved.push_back(*p);
    if (involved != nullptr) GlobalFree(involved);
    // A failed collection may leave some entries behind, so the list is emptied rather than
    // reported in part.
    if (!CollectRuleChanges(settings, &result, &report->proposed)) report->proposed.clear();
    const int32_t metric[2] = {0, 0};
    // The message is built while the result still holds its lists, so this must stay ahead of the
    // reset. A failure leaves the message empty but does not fail the call.
    if (result.code != 0 && module != nullptr &&
        !BuildConflictText(module, settings, change, nullptr, nullptr, &result, !report->proposed.empty(),
                           metric, &report->message))
        report->message.clear();
    ResetConstraintResult(&result);
    // A change that is not applied still returns done; the caller tells the cases apart by `code`
    // and `applied`.
    if (!apply || !ConflictAllowsChange(report->code)) return kConstraintDone;
    ChangedList changed;
    const ConstraintStatus s = SettleRuleChanges(printer, settings, change, &changed);
    // The changed items are reported even when settling fails, while `applied` is set only on
    // success.
    report->changed = ToVector(changed);
    ClearIdList(&changed);
    report->applied = s == kConstraintDone;
    return s;
}

// `change` is read without a null test, so it must be valid. Names and value texts are optional,
// and numbers stand in where they are missing.
std::u16string FormatSettingChangeReport(HINSTANCE module, const SettingsRef* settings,
                                         const ItemChange* change, const SettingChangeReport& report) {
    const int32_t metric[2] = {0, 0};
    auto name_of = [&](DDMID item, ItemValueType type, const void* value) {
        std::u16string text;
        // Without a module or a text the answer is an empty string, which the callers below take
        // as the sign to fall back.
        if (module != nullptr &&
            FormatItemValueText(false, module, settings, &text, item, type, value, metric))
            return text;
        return std::u16string();
    };
    std::u16string out = u"item " + Text(std::to_string(change->item));
    const std::u16string name = name_of(change->item, change->type, nullptr);
    if (!name.empty()) out += u" (" + name + u")";
    out += u": conflict code " + Text(std::to_string(report.code)) + u"\n";
    out += u"  fired rules: " + Numbers(report.fired7);
    if (!report.fired8.empty()) out += u"; kind 8: " + Numbers(report.fired8);
    out += u"\n  involved items: " + Numbers(report.involved) + u"\n";
    out += u"  affected items: " + Numbers(report.affected) + u"\n";
    for (const ProposedChange& p : report.proposed) {
        // The formatter takes the address of a value slot. For a string the slot holds a pointer
        // to the characters, which stay owned by the report entry.
        uint64_t slot = p.value;
        const char16_t* text = p.text.c_str();
        if (p.type == kTypeString) std::memcpy(&slot, &text, sizeof text);
        std::u16string line = u"  proposed: item " + Text(std::to_string(p.item));
        const std::u16string item_name = name_of(p.item, p.type, nullptr);
        const std::u16string value_text = name_of(p.item, p.type, &slot);
        if (!item_name.empty()) line += u" (" + item_name + u")";
        // The formatted text comes first, then the raw string for string items, then the plain
        // number.
        line +=
            u" = " + (value_text.empty() ? (p.type == kTypeString ? p.text : Text(std::to_string(p.value)))
                                         : value_text);
        out += line + u"\n";
    }
    if (!report.message.empty()) out += u"  message: " + report.message + u"\n";
    if (report.applied)
        out += u"  applied; changed items: " + Numbers(report.changed) + u"\n";
    else
        out += u"  not applied\n";
    return out;
}

}  // namespace kelv::settings
