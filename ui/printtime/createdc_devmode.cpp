// The CreateDC DEVMODE: kelvgr accepts a DC's DEVMODE only as its full settings
// followed by a 24-byte tail with the page paper, its margins, the form-list flag and
// the colour-mode lock. kelvui builds that form from the application's DEVMODE and the
// printer's defaults when a DC is created or reset.
#include <cstring>
#include <string>

#include "settings/devmode/devmode_convert.h"
#include "settings/devmode/devmode_input.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/device_class.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_reader.h"
#include "settings/model/paper_list.h"
#include "settings/services/trace_log.h"
#include "settings/storage/paper_margins.h"
#include "settings/storage/printer_data.h"
#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {
namespace {

using settings::ReadItemNumber;
using settings::WriteItemNumber;

// An item that can't be read counts as 0, so callers here can't tell a missing item from one that
// is off.
LONG Item(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    LONG v = 0;
    return ReadItemNumber(id, d, p, &v) ? v : 0;
}

// Without a model or its enforced table nothing counts as enforced, and the rules below may then
// write the item.
bool Enforced(ModelContext* model, settings::DDMID id) {
    return model != nullptr && model->enforced != nullptr && settings::IsItemEnforced(id, model->enforced);
}

// Copies bytes because the tail is addressed as a plain byte array, so no offset has to suit a
// WORD or DWORD pointer.
void Put16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

}  // namespace

// The declared sizes are checked first, so the marker is read only from a DEVMODE that claims to
// reach past byte 5896. With a dmSize of 220 the extra must be 5700, giving 5920 in total. Passing
// says nothing about whose DEVMODE it is; BuildCreateDcDevmode checks that separately.
BOOL IsCreateDcForm(const DEVMODEW* devmode) {
    if (devmode == nullptr || static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra != kCreateDcBytes)
        return FALSE;
    WORD marker = 0;
    std::memcpy(&marker, reinterpret_cast<const BYTE*>(devmode) + kDevmodeBytes, 2);
    return marker == kCreateDcMarker;
}

// Fills margins with the default before anything can fail, so a caller may ignore the result and
// still have four usable values. Returns -1 when the printer has no job record or model, and 0
// otherwise, even when no stored margins were found.
int ResolveJobPaperMargins(HANDLE printer, WORD paper_id, BOOL per_user, WORD margins[4]) {
    for (int i = 0; i < 4; ++i) margins[i] = static_cast<WORD>(settings::kDefaultPaperMargin);
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr || job->model == nullptr) return -1;
    LONG m[4] = {};
    bool found = false;
    if (per_user) {
        std::u16string base;
        if (settings::GetModelSectionString(job->model->main, 30, 0, &base) == 0)
            found = settings::ReadUserPaperMargins(printer, job->model, base.c_str(), paper_id, m) == settings::kMarginOk;
    } else {
        // The set is freed before the fallback runs; m holds its own values by then. The per-user
        // branch has no such fallback and keeps the defaults filled in above.
        settings::PaperMarginSet* set = settings::LoadPaperMarginSet(printer);
        found = set != nullptr && settings::FindPaperMargins(printer, set, paper_id, m) == settings::kMarginOk;
        if (set != nullptr) (void)settings::FreePaperMarginSet(set);
        if (!found) found = settings::GetDefaultPaperMargins(m) == settings::kMarginOk;
    }
    // The stored order differs from the form's: the two pairs change places, so stored 10, 20, 30,
    // 40 goes out as 30, 40, 10, 20.
    if (found) {
        margins[0] = static_cast<WORD>(m[2]);
        margins[1] = static_cast<WORD>(m[3]);
        margins[2] = static_cast<WORD>(m[0]);
        margins[3] = static_cast<WORD>(m[1]);
    }
    return 0;
}

// Settles item 1333 against the settings that exclude it. If it is already 0 nothing is touched,
// so this can switch it off but not on.
int ApplyMonitorEligibility(ModelContext* model, DriverDevmode* d, PrinterData* p) {
    if (Item(d, p, 1333) == 0) return 1;
    // One match is enough. With item 406 at 1, for example, 1333 becomes 0 while 5146 and 1321
    // keep their values, since those are adjusted only when 1333 stays on.
    const bool off = Item(d, p, 334) != 0 || Item(d, p, 5203) != 0 || Item(d, p, 406) == 1 || Item(d, p, 286) == 2 ||
                     Item(d, p, 1332) == 1 || Item(d, p, 336) != 0 || Item(d, p, 339) != 0;
    if (!off) {
        if (Item(d, p, 5146) == 1 && !Enforced(model, 5146)) (void)WriteItemNumber(5146, d, p, 0);
        if (Item(d, p, 8201) != 0 && Item(d, p, 1321) != 0) (void)WriteItemNumber(1321, d, p, 0);
    }
    // When it stays on, a nonzero value other than 1 is also brought to 1. An enforced item keeps
    // its value in both cases.
    if (!Enforced(model, 1333)) (void)WriteItemNumber(1333, d, p, off ? 0 : 1);
    return 1;
}

// Writes bytes 2 to 13 of the tail: paper size, paper id, then four margins. When item 387 is off
// or the paper can't be mapped it writes nothing and still returns 1, so the caller must pass a
// zeroed tail.
int FillCreateDcPaper(HANDLE printer, DriverDevmode* d, PrinterData* p, BYTE* tail) {
    if (Item(d, p, 387) == 0) return 1;
    WORD paper_id = 0;
    DocumentEventJob* job = FindDocumentEventJob(printer);
    const int mapped = job != nullptr && job->model != nullptr
                           ? settings::MapFormIndexToPaperId(printer, job->model, d, p, d->dm.dmPaperSize, &paper_id)
                           : settings::MapFormIndexToPaperId(printer, d, p, d->dm.dmPaperSize, &paper_id);
    if (mapped != 1) return 1;
    WORD margins[4];
    (void)ResolveJobPaperMargins(printer, paper_id, Item(d, p, 463) != 0, margins);
    Put16(tail + 2, static_cast<WORD>(d->dm.dmPaperSize));
    Put16(tail + 4, paper_id);
    for (int i = 0; i < 4; ++i) Put16(tail + 6 + 2 * i, margins[i]);
    return 1;
}

// Builds the settings part of the form in output, which must hold a whole driver DEVMODE. The
// order matters: printer defaults, default extension, the application's values over them, then the
// rules that correct the mixture. Returns 1, or -1 with output possibly half filled.
int MergeApplicationDevmode(HANDLE printer, ModelContext* model, PrinterData* p, const DEVMODEW* app, BYTE* output) {
    auto* out = reinterpret_cast<DriverDevmode*>(output);
    LONG size = static_cast<LONG>(settings::GetDevmodeBufferSize(settings::kDevmodeBaseClass));
    BOOL ok = FALSE;
    PRINTER_INFO_2W* info =
        settings::GetPrinterDefaultDevmode(printer, model, reinterpret_cast<DEVMODEW*>(output), &size, &ok);
    // Success is judged by ok alone, so the block is released before that check and no return path
    // has to free it.
    if (info != nullptr) GlobalFree(info);
    if (!ok) return -1;
    // The printer's default DEVMODE is the 1604-byte base; the form is a whole driver
    // DEVMODE, so its extension starts as the printer's default one.
    if (!settings::MakeDefaultExtension(model, reinterpret_cast<BYTE*>(&out->extension))) return -1;
    // Read now because the merge below may overwrite item 266 in out, and the printer's default
    // would be lost.
    LONG default_266 = 0;
    const bool keep_rule = Item(out, p, 1359) == 1 && ReadItemNumber(266, out, p, &default_266);
    // The application's DEVMODE is read only as far as it declares itself.
    DriverDevmode* input = nullptr;
    if (app != nullptr) {
        size_t declared = 0;
        input = settings::CopyInputDevmode(app, &declared);
        if (input == nullptr) return -1;
        if (!settings::MergeInputDevmodeTraced(model, out, input, p, printer, 2)) {
            settings::FreeDevmodeBuffer(input);
            return -1;
        }
    }
    // A job takes only what the printer can carry out: the rules resolve the merged
    // settings as the sheet's would be, and the document's start tells the user.
    ResolveJobSettingsFor(FindDocumentEventJob(printer), printer, model, out, p);
    // If this returns false, the eligibility rule, the item 266 rule and the traces are skipped,
    // yet the merge still counts as done.
    if (settings::CapResolutionForPaper(out)) {
        (void)ApplyMonitorEligibility(model, out, p);
        LONG app_266 = 0;
        // Compares the application's own 266, not the merged one. With a default of 5, an
        // application value of 23 or 1 goes back to 5 and clears 331; a value of 12 is outside the
        // list and stays, with 331 as merged.
        if (keep_rule && input != nullptr && ReadItemNumber(266, input, p, &app_266) && default_266 != app_266 &&
            default_266 >= 2 && default_266 <= 11 && (app_266 == 1 || (app_266 >= 2 && app_266 <= 11) || app_266 == 23)) {
            (void)WriteItemNumber(266, out, p, default_266);
            (void)WriteItemNumber(331, out, p, 0);
        }
        if (input != nullptr) (void)settings::TraceItemDump(0x30000, u"<INPUT  DEVMODE>", input, p);
        (void)settings::TraceItemDump(0x30000, u"<OUTPUT DEVMODE>", out, p);
    }
    if (input != nullptr) settings::FreeDevmodeBuffer(input);
    return 1;
}

// Returns 1 with *out null when the application's DEVMODE can go on as it is, 1 with a GlobalAlloc
// block that the caller must free, or -1 with *out null. The job record must exist beforehand, as
// it supplies the model and the printer data.
int BuildCreateDcDevmode(HANDLE printer, const DEVMODEW* app, DEVMODEW** out) {
    *out = nullptr;
    auto* p = static_cast<PrinterData*>(GlobalAlloc(GPTR, kPrinterDataBytes));
    if (p == nullptr) return -1;
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr || job->model == nullptr || !LoadJobPrinterData(printer, job, p)) {
        GlobalFree(p);
        return -1;
    }
    // A DEVMODE already in the form goes on unchanged only when it is also this
    // driver's own for this model; any other is rebuilt.
    if (IsCreateDcForm(app)) {
        // The copy serves the ownership check only and is freed before the decision. A failed copy
        // counts as not own and leads to the rebuild.
        DriverDevmode* copy = settings::CopyInputDevmode(app, nullptr);
        const bool own = copy != nullptr && settings::IsOwnDevmode(job->model, copy, p);
        if (copy != nullptr) settings::FreeDevmodeBuffer(copy);
        if (own) {
            GlobalFree(p);
            return 1;
        }
    }
    // GPTR zeroes the block, which FillCreateDcPaper relies on when it leaves the paper part
    // unwritten.
    auto* form = static_cast<BYTE*>(GlobalAlloc(GPTR, kCreateDcBytes));
    int result = form != nullptr ? MergeApplicationDevmode(printer, job->model, p, app, form) : -1;
    if (result == 1) {
        auto* d = reinterpret_cast<DriverDevmode*>(form);
        BYTE* tail = form + kDevmodeBytes;
        (void)FillCreateDcPaper(printer, d, p, tail);
        Put32(tail + 16, settings::IsFormListEnabled(job->model, p));
        Put32(tail + 20, Enforced(job->model, 270) ? 1 : 0);
        Put16(tail, kCreateDcMarker);
        // The merged settings don't count the tail in their declared size. Item 5 sets the extra
        // size to include it; otherwise IsCreateDcForm would reject the finished form. If this
        // write fails, the form is dropped.
        if (settings::SetItemValueDirect(d, p, 5, settings::kTypeUInt16, 2, static_cast<uint64_t>(kCreateDcExtra)) !=
            settings::kItemDone)
            result = -1;
    }
    GlobalFree(p);
    if (result != 1) {
        if (form != nullptr) GlobalFree(form);
        return -1;
    }
    *out = reinterpret_cast<DEVMODEW*>(form);
    return 1;
}

}  // namespace kelv::ui::printtime
