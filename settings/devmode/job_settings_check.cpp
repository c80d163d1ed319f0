// A job's settings against the model's rules at print time. Each setting is resolved at
// most once per call, so rules whose changes do not settle cannot make the check loop.
#include "settings/devmode/job_settings_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/devmode/devmode_input.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"

namespace kelv::settings {
namespace {

// Codes under which the stored value cannot go to the printer as it stands: 3 proposes
// the rules' changes, 1, 2, 6 and 10-13 refuse the value.
bool NeedsResolution(ConflictCode code) {
    return code == 1 || code == 2 || code == 3 || code == 6 || (code >= 10 && code <= 13);
}
bool Refused(ConflictCode code) {
    return NeedsResolution(code) && code != 3;
}

// The stored value checked as the sheet checks a value the user chooses (mode 1 with the
// value proposed): without a value the rules answer the setting's display state. A value
// that the rules already hide (a tray the printer lacks) comes back with code 0 and the
// rules that fired; asked without a value, they give its code 6.
bool CheckStored(HANDLE printer, const SettingsRef& s, DDMID id, WORD type, ConstraintResult* result) {
    ResetConstraintResult(result);
    uint64_t slot = 0;
    if (ReadItemSlot(&s, id, &type, &slot) != kItemDone) return false;
    if (CheckConstraints(1, printer, s.context, s.devmode, s.printer_data, nullptr, id, type, &slot, result, nullptr,
                         0) != kConstraintDone)
        return false;
    if (result->code != 0 || (result->fired7.count == 0 && result->fired8.count == 0)) return true;
    ConstraintResult stored;
    if (CheckConstraints(1, printer, s.context, s.devmode, s.printer_data, nullptr, id, type, nullptr, &stored,
                         nullptr, 0) != kConstraintDone) {
        ResetConstraintResult(&stored);
        return false;
    }
    if (stored.code == 6) {
        ResetConstraintResult(result);
        *result = stored;  // takes over the lists
    } else {
        ResetConstraintResult(&stored);
    }
    return true;
}

void AddRuleMessages(const SettingsRef& s, const ConstraintResult& result, std::vector<std::u16string>* reasons) {
    for (WORD i = 0; i < result.fired7.count; ++i) {
        ModelRecord* record = nullptr;
        if (GetModelRecordAt(true, ContextMainReader(&s), ContextLinkedReader(&s), 7, result.fired7[i], &record) !=
            kModelOk)
            continue;
        const ModelRecordPtr owned(record);
        const auto* rule = static_cast<const ModelRule*>(record);
        if (rule->message && !rule->message->empty() &&
            std::find(reasons->begin(), reasons->end(), *rule->message) == reasons->end())
            reasons->push_back(*rule->message);
    }
}

std::u16string Number(uint64_t v) {
    const std::string digits = std::to_string(v);
    return std::u16string(digits.begin(), digits.end());
}

// The setting's value as the user reads it; the number without a resource module.
std::u16string ValueText(HINSTANCE module, const SettingsRef& s, DDMID id, WORD type, const uint64_t& slot) {
    const SizeDisplayOptions metric = {0, 0};
    std::u16string text;
    if (module != nullptr && FormatItemValueText(false, module, &s, &text, id, type, &slot, metric)) return text;
    return type == kTypeString ? std::u16string() : Number(slot);
}

bool SameValue(WORD type, uint64_t a, uint64_t b) {
    if (type != kTypeString) return a == b;
    const auto* x = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(a));
    const auto* y = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(b));
    return x != nullptr && y != nullptr ? std::u16string(x) == std::u16string(y) : x == y;
}

// Item 8 as the job holds it: the form the job named when the rules left its paper, else
// the form of the paper the rules chose (a paper without a form keeps its id).
bool PaperBackToForm(HANDLE printer, ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                     LONG named_form, DriverDevmode* checked) {
    LONG now = 0, was = 0;
    if (!ReadItemNumber(kItemPaperSize, devmode, printer_data, &now) ||
        !ReadItemNumber(kItemPaperSize, checked, printer_data, &was))
        return false;
    if (now == was) return named_form < 0 || WriteItemNumber(kItemPaperSize, devmode, printer_data, named_form);
    WORD form = 0;
    if (now <= 0 || now > 0xFFFF || IsUserOrCustomPaperId(static_cast<WORD>(now)) ||
        MapPaperIdToFormIndex(printer, context, static_cast<WORD>(now), &form) != kFormsOk || form == now)
        return true;
    return WriteItemNumber(kItemPaperSize, devmode, printer_data, form);
}

}  // namespace

bool ResolveJobSettings(HINSTANCE module, HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                        PrinterData* printer_data, std::u16string* told) {
    told->clear();
    if (context == nullptr || devmode == nullptr || printer_data == nullptr) return false;
    const SettingsRef s{context, devmode, printer_data};
    // The job names its paper by spooler form, the rules by the model's paper id: the two
    // differ for a paper whose form the driver added (B5 may be form 45). The rules see
    // the paper id; the job gets its form back.
    LONG form = 0;
    WORD paper_id = 0;
    const bool by_form = ReadItemNumber(kItemPaperSize, devmode, printer_data, &form) && form > 0 && form <= 0xFFFF &&
                         MapFormIndexToPaperId(printer, context, devmode, printer_data, static_cast<WORD>(form),
                                               &paper_id) == 1 &&
                         paper_id != form && WriteItemNumber(kItemPaperSize, devmode, printer_data, paper_id);
    const auto old_devmode = std::make_unique<DriverDevmode>(*devmode);
    const auto old_record = std::make_unique<PrinterData>(*printer_data);
    const SettingsRef before{context, old_devmode.get(), old_record.get()};
    ConstraintResult result;
    std::vector<DDMID> resolved, changed;
    std::vector<std::u16string> reasons;
    bool ok = true;
    // After each resolution the walk starts again: the changes may bring other settings
    // into conflict or out of it.
    for (bool again = true; again && ok;) {
        again = false;
        for (uint16_t group = 0; group < kRegistryGroupCount && !again && ok; ++group) {
            const ItemRegistryRow* rows = nullptr;
            size_t row_count = 0;
            uint16_t block = 0;
            if (!GetItemRegistryGroup(group, &rows, &row_count, &block)) continue;
            for (size_t r = 0; r < row_count && !again && ok; ++r) {
                const DDMID id = rows[r].id;
                WORD kind = 0;
                LONG count = 0;
                if (std::find(resolved.begin(), resolved.end(), id) != resolved.end() ||
                    !GetListKindAndCount(context, rows[r], devmode, printer_data, &kind, &count) ||
                    kind == kListRange || kind == kListFreeText || kind == kListNone)
                    continue;
                WORD type = 0;
                uint64_t slot = 0;
                if (ReadItemSlot(&s, id, &type, &slot) != kItemDone) continue;
                // A value the model does not offer goes back to the default at once.
                const bool offered = (kind != kListOnOff && kind != kListChoice) ||
                                     ValidateItemValue(context, id, devmode, printer_data, kItemOpValidate);
                if (offered && !CheckStored(printer, s, id, type, &result)) {
                    ok = false;
                    break;
                }
                if (offered && !NeedsResolution(result.code)) continue;
                resolved.push_back(id);
                again = true;
                if (offered) AddRuleMessages(s, result, &reasons);
                // The rules' changes first, then, when the value is still refused, the
                // model's default with the changes its own rules make.
                for (int step = offered ? 0 : 1; step < 2 && ok; ++step) {
                    if (step == 1 && offered) {
                        if (ReadItemSlot(&s, id, &type, &slot) != kItemDone || !CheckStored(printer, s, id, type, &result)) {
                            ok = false;
                            break;
                        }
                        if (!Refused(result.code)) break;
                    }
                    if (step == 1) {
                        if (!ApplyItemDefault(context, devmode, id, printer_data) ||
                            ReadItemSlot(&s, id, &type, &slot) != kItemDone) {
                            ok = false;
                            break;
                        }
                    }
                    ChangedList list;
                    const ItemChange now{id, type, &slot};
                    ok = SettleRuleChanges(printer, &s, &now, &list) == kConstraintDone;
                    for (WORD i = 0; i < list.count; ++i)
                        if (std::find(changed.begin(), changed.end(), list[i]) == changed.end()) changed.push_back(list[i]);
                    ClearIdList(&list);
                }
            }
        }
    }
    ResetConstraintResult(&result);

    std::u16string lines;
    const SizeDisplayOptions metric = {0, 0};
    for (DDMID id : changed) {
        WORD type = 0, old_type = 0;
        uint64_t now = 0, was = 0;
        if (ReadItemSlot(&s, id, &type, &now) != kItemDone || ReadItemSlot(&before, id, &old_type, &was) != kItemDone ||
            SameValue(type, now, was))
            continue;
        std::u16string name, line;
        if (module == nullptr || !FormatItemValueText(false, module, &s, &name, id, type, nullptr, metric) || name.empty())
            name = Number(id);
        const std::u16string value = ValueText(module, s, id, type, now), old_value = ValueText(module, before, id, type, was);
        if (module == nullptr || !FormatMessageText(module, kMsgJobSettingLine, {name, value, old_value}, &line))
            line = name + u": " + value + u" (" + old_value + u")";
        lines += line + u"\n";
    }
    ok = PaperBackToForm(printer, context, devmode, printer_data, by_form ? form : -1, old_devmode.get()) && ok;
    if (lines.empty()) return ok;
    std::u16string heading;
    WCHAR text[261] = {};
    if (module != nullptr && LoadStringW(module, kMsgJobSettingsChanged, text, 261) > 0) heading = text;
    for (const std::u16string& reason : reasons) heading += (heading.empty() ? u"" : u"\n") + reason;
    *told = heading + (heading.empty() ? u"" : u"\n") + lines;
    told->pop_back();  // the last line's end
    return ok;
}

}  // namespace kelv::settings
