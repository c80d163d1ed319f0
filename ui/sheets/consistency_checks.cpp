// Consistency checks of a sheet's settings. Model records fetched here are released on
// every path; a repair that fails leaves its item as it was.
#include "ui/consistency_checks.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/constraints/paper_limits.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_context.h"
#include "settings/model/model_records.h"
#include "settings/model/paper_list.h"

namespace kelv::ui {
namespace {

constexpr settings::DDMID kPaperSize = 8, kFields = 6, kOutputTray = 266, kFinisher = 4359;
constexpr LONG kUserPaper = 256;
constexpr LONG kPaperLength = 4, kPaperWidth = 8;  // DM_PAPERLENGTH, DM_PAPERWIDTH

bool WritePaper(const settings::SettingsRef* s, LONG value) {
    return settings::WriteItemNumber(kPaperSize, s->devmode, s->printer_data, value);
}

// dmPaperSize 256 with both sides given, where the printer lets a DEVMODE define the size.
bool IsDevmodeDefinedSize(const settings::SettingsRef* s, LONG paper) {
    LONG fields = 0;
    return paper == kUserPaper && settings::ReadItemNumber(kFields, s->devmode, s->printer_data, &fields) &&
           (fields & kPaperLength) != 0 && (fields & kPaperWidth) != 0 &&
           settings::IsDevmodeCustomSizeEnabled(s->devmode, s->printer_data) != 0;
}

bool SameTextIgnoringCase(const std::u16string& a, const WCHAR* b) {
    return b != nullptr && lstrcmpiW(a.c_str(), b) == 0;
}

}  // namespace

int ReconcilePaperWithForms(HANDLE printer, const settings::SettingsRef* s) {
    if (s == nullptr || s->context == nullptr || s->devmode == nullptr || s->printer_data == nullptr)
        return kReconcileFailed;
    LONG paper = 0;
    if (!settings::ReadItemNumber(kPaperSize, s->devmode, s->printer_data, &paper)) return kReconcileFailed;
    if (IsDevmodeDefinedSize(s, paper)) return kReconcileDone;
    if (settings::HasPaperList(s->context)) {
        ULONG_PTR id = 0;
        if (settings::FindPaperListEntry(s->context, settings::kPaperKeyFormIndex, static_cast<ULONG_PTR>(paper),
                                         settings::kPaperAnswerId, &id) != settings::kPaperListOk)
            return kReconcileFailed;
        return WritePaper(s, static_cast<LONG>(id)) ? kReconcileDone : kReconcileFailed;
    }
    WCHAR* form = paper > 0 ? settings::GetFormNameByIndex(printer, static_cast<DWORD>(paper)) : nullptr;
    if (form == nullptr) return kReconcileNoMatch;
    int result = kReconcileNoMatch;
    settings::ModelReader* main = s->context->main;
    settings::ModelReader* linked = s->context->linked;
    for (uint16_t n = 1; result == kReconcileNoMatch; ++n) {
        uint16_t kind = 0;
        settings::ModelRecord* option = nullptr;
        if (settings::GetOptionByIndex(true, main, linked, kPaperSize, n, &kind, &option) != settings::kModelOk ||
            option == nullptr)
            break;
        settings::ModelRecord* target = nullptr;
        uint16_t target_kind = 0;
        if (settings::GetOptionTargetRecord(true, main, linked, option, &target_kind, &target) == settings::kModelOk &&
            target != nullptr) {
            const std::u16string* name = settings::GetModelRecordName(target);
            if (name != nullptr && SameTextIgnoringCase(*name, form)) {
                std::u16string option_name;
                std::vector<uint8_t> value;
                uint16_t type = 0;
                LONG v = 0;
                bool ok = settings::FillOptionEntry(option, &option_name, &value, &type) == settings::kModelOk &&
                          value.size() >= 2;
                if (ok) {
                    int16_t v16 = 0;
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

BOOL UpdateFinisherDependentSetting(settings::ModelContext* context, settings::DriverDevmode* devmode,
                                    settings::PrinterData* printer_data) {
    if (context == nullptr || devmode == nullptr || printer_data == nullptr) return FALSE;
    if (!settings::HasModelCapability(context->main, settings::CapabilityBit(40))) return TRUE;
    LONG finisher = 0;
    if (!settings::ReadItemNumber(kFinisher, devmode, printer_data, &finisher)) return FALSE;
    if ((finisher & 0xFF) == 15) return TRUE;
    settings::ItemChange change;
    uint64_t value = 0;
    if (!settings::ResolveOutputTray(context, devmode, printer_data, &change, &value)) return FALSE;
    change.item = kOutputTray;
    change.value = &value;
    const settings::ItemValueView view{&value, 2};
    uint16_t kind = 0;
    settings::ModelRecord* option = nullptr;
    const settings::ModelResult found =
        settings::FindOptionByValue(true, context->main, context->linked, kOutputTray, &view, &kind, &option);
    if (found == settings::kModelBad) return FALSE;
    if (found != settings::kModelOk) return TRUE;  // a destination without an option has no rules
    const settings::SettingsRef s{context, devmode, printer_data};
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    settings::ChangedList changed;
    const settings::ConstraintStatus status =
        result != nullptr ? settings::EvaluateRuleList(0, 0, 0, nullptr, &s, &change, result, option, &changed, nullptr)
                          : settings::kConstraintFailed;
    settings::ClearIdList(&changed);
    if (result != nullptr) (void)settings::FreeConstraintResult(result);
    (void)settings::ReleaseModelRecord(&option, -1);
    return status == settings::kConstraintFailed ? FALSE : TRUE;
}

}  // namespace kelv::ui
