// Printer events, form registration and upgrade: what kelvui does when the spooler adds,
// initialises, deletes or upgrades a printer or a connection to it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/font_substitution.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/printer_data_lock.h"
#include "settings/storage/user_settings.h"
#include "ui/kelvui.h"
#include "ui/property_sheets.h"

namespace kelv::ui {
namespace {

using settings::ModelContext;

constexpr uint16_t kPaperRecordKind = 10;
constexpr uint16_t kCustomPaperId = 256;
// Form sizes are in thousandths of a millimetre, so this is 210 x 297 mm, the A4 size given to
// each user slot.
constexpr LONG kUserSlotFormWidth = 210000;
constexpr LONG kUserSlotFormLength = 297000;
constexpr DWORD kExtensionBytes = 4292;
// A fax block is this head plus 742 bytes for each recipient: 2184 bytes for one.
constexpr DWORD kFaxHeadBytes = 1442;
constexpr DWORD kFaxRecipientBytes = 742;
constexpr int kJobOwnerToolCapability = 43;
// Counted in process ids, not in bytes.
constexpr DWORD kProcessRoom = 4096;
constexpr char16_t kLocalOnly[] = u",LocalOnly";

// Makes sure the printer has its identifier.
void EnsurePrnId(HANDLE printer) {
    // An identifier that can be read is kept; a new one is stored only when its creation
    // succeeded. A failure is not reported to the caller.
    BYTE id[16] = {};
    if (settings::ReadPrnId(printer, id)) return;
    if (settings::CreatePrnId(printer, id)) (void)settings::StorePrnId(printer, id);
}

// Folds ASCII letters only and compares other characters as they are, so the result does not
// depend on the locale: "Explorer.EXE" equals "explorer.exe".
bool EqualsIgnoringCase(const std::u16string& a, const char16_t* b) {
    const std::u16string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = other[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Adds a spooler form for each named paper of the model that the spooler does not know yet. One
// paper's failure turns the result to FALSE but does not stop the rest, and a repeated call skips
// the forms already there.
BOOL AddModelPaperForms(HANDLE printer, ModelContext* context) {
    if (printer == nullptr || context == nullptr) return FALSE;
    BOOL result = TRUE;
    // Record indices start at 1, and the first one that yields no record ends the walk; that is
    // the normal way out, not an error.
    for (uint16_t index = 1;; ++index) {
        settings::ModelRecord* raw = nullptr;
        if (settings::GetModelRecordAt(true, context->main, context->linked, kPaperRecordKind, index, &raw) !=
                settings::kModelOk ||
            raw == nullptr)
            break;
        // Takes ownership at once, so that each continue below releases the record.
        settings::ModelRecordPtr record(raw);
        const uint16_t id = record->id;
        if (id == kCustomPaperId) continue;
        const bool user_slot = settings::IsUserPaperId(id) != FALSE;
        std::u16string name;
        // A user slot is named from its slot index, not from the record's own name.
        if (user_slot) {
            WCHAR text[64] = {};
            if (!settings::FormatUserPaperName(settings::GetUserPaperSlotIndex(id), text)) {
                result = FALSE;
                continue;
            }
            name = text;
        } else if (const std::u16string* own = settings::GetModelRecordName(record.get())) {
            name = *own;
        }
        // A paper without a name cannot become a form; it is passed over without counting as a
        // failure.
        if (name.empty()) continue;
        // Asked with no buffer, GetFormW fails either way, but for a known form it reports the
        // size required. A zero left here therefore means the form is missing.
        DWORD needed = 0;
        (void)GetFormW(printer, name.data(), 1, nullptr, 0, &needed);
        if (needed != 0) continue;  // the spooler has the form
        FORM_INFO_1W form{};
        form.Flags = FORM_PRINTER;
        form.pName = name.data();
        if (user_slot) {
            form.Size = {kUserSlotFormWidth, kUserSlotFormLength};
        } else {
            settings::ModelPoint size;
            if (settings::GetPaperSize(record.get(), &size) != settings::kModelOk) {
                result = FALSE;
                continue;
            }
            // The model counts in tenths of a millimetre and the form in thousandths: 2100 becomes
            // 210000.
            form.Size = {static_cast<LONG>(size.x * 100), static_cast<LONG>(size.y * 100)};
        }
        // A user slot's form takes its record's margins as well: its printable area.
        settings::ModelPoint first, second;
        // Without readable margins the whole sheet counts as printable.
        if (settings::GetPaperMargins(record.get(), &first, &second) != settings::kModelOk) first = second = {};
        // The first point holds the left and bottom margins, the second the right and top. With 42
        // for each on a 210000 x 297000 sheet, the area runs from 4200, 4200 to 205800, 292800.
        form.ImageableArea.left = static_cast<LONG>(first.x * 100);
        form.ImageableArea.top = static_cast<LONG>(second.y * 100);
        form.ImageableArea.right = form.Size.cx - static_cast<LONG>(second.x * 100);
        form.ImageableArea.bottom = form.Size.cy - static_cast<LONG>(first.y * 100);
        if (!AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form))) result = FALSE;
    }
    return result;
}

// Brings the printer's stored data up to date in a fixed order: record, settings package, job
// owner value, font table. A failure in one of the first three returns FALSE and leaves the later
// steps undone, while what was already saved stays. Without `full`, the font table is the only
// step.
BOOL UpgradePrinterData(HANDLE printer, ModelContext* context, BOOL full) {
    if (printer == nullptr || context == nullptr) return FALSE;
    if (!full) {
        (void)settings::EnsureFontSubstitutionTable(printer, context);
        return TRUE;
    }
    auto record = std::make_unique<settings::PrinterData>();
    {
        // Loaded and saved under the lock, so that no other writer's save falls between.
        settings::PrinterDataLock lock;
        // An unheld lock counts as a failure here, and the record is then neither loaded nor
        // saved.
        if (!lock.held() || !settings::LoadPrinterData(printer, record.get(), context) ||
            !settings::SavePrinterData(printer, record.get(), context, TRUE))
            return FALSE;
    }
    std::vector<BYTE> extension(kExtensionBytes, 0);
    BYTE* fax = nullptr;
    BYTE* tmb = nullptr;
    BYTE* sp = nullptr;
    DWORD tmb_length = 0, sp_length = 0;
    if (!settings::LoadSettingsPackage(printer, context, nullptr, settings::kPackageTargetPrinterData, &fax,
                                       extension.data(), &tmb, &tmb_length, &sp, &sp_length)) {
        // A package that cannot be loaded does not end the upgrade: whatever the load left in the
        // extension is cleared and defaults are built in its place.
        std::fill(extension.begin(), extension.end(), 0);
        if (!settings::MakeDefaultExtension(printer, extension.data())) return FALSE;
    }
    // The fax block's size comes from its count: a list of more than 86 recipients is
    // larger than 16 bits can say and is saved whole all the same.
    DWORD fax_length = 0;
    // The count is copied out bytewise, so its offset need not be aligned. 86 recipients give
    // 65254 bytes and 87 give 65996, past the 16-bit limit of 65535; a DWORD holds even the
    // largest count.
    if (fax != nullptr) {
        uint16_t count = 0;
        std::memcpy(&count, fax + settings::kFaxCountOffset, sizeof count);
        fax_length = count * kFaxRecipientBytes + kFaxHeadBytes;
    }
    BOOL ok = settings::SaveSettingsPackage(printer, context, nullptr, settings::kPackageTargetPrinterData, fax,
                                            fax_length, extension.data(), tmb, tmb_length, sp, sp_length);
    // The blocks belong to this function after the load, so they are freed before the save's
    // result is looked at.
    for (BYTE* block : {fax, tmb, sp})
        if (block != nullptr) GlobalFree(block);
    if (!ok) return FALSE;
    // Written as 0 too, so that a 1 from an earlier model does not stay behind.
    DWORD owner_tool = settings::HasModelCapability(context->main, settings::CapabilityBit(kJobOwnerToolCapability))
                           ? 1
                           : 0;
    if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"SupportJobOwnerTool"), REG_DWORD,
                        reinterpret_cast<LPBYTE>(&owner_tool), sizeof owner_tool) != ERROR_SUCCESS)
        return FALSE;
    (void)settings::EnsureFontSubstitutionTable(printer, context);
    return TRUE;
}

// Opens the printer under the account of the running Explorer shell, for a caller whose own
// account was refused. On success the caller owns the handle and must close it; the impersonation
// ends before the return.
BOOL OpenPrinterAsShellUser(const WCHAR* name, HANDLE* printer, PRINTER_DEFAULTSW* defaults) {
    if (name == nullptr || printer == nullptr) return FALSE;
    std::vector<DWORD> ids(kProcessRoom);
    DWORD needed = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &needed)) return FALSE;
    HANDLE token = nullptr;
    // `needed` holds the bytes filled in, so the division gives the number of ids.
    for (DWORD i = 0; i < needed / sizeof(DWORD) && token == nullptr; ++i) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        // Processes that this account may not open are passed over.
        if (process == nullptr) continue;
        HMODULE module = nullptr;
        DWORD module_bytes = 0;
        WCHAR base[MAX_PATH] = {};
        // There is room for one module handle, and the first module listed is the process's
        // executable, whose base name is then compared.
        const bool is_shell = EnumProcessModules(process, &module, sizeof module, &module_bytes) &&
                              GetModuleBaseNameW(process, module, base, MAX_PATH) != 0 &&
                              EqualsIgnoringCase(base, u"explorer.exe");
        if (is_shell) {
            if (!OpenProcessToken(process, TOKEN_ALL_ACCESS, &token)) token = nullptr;
            CloseHandle(process);
            if (token == nullptr) return FALSE;  // the first shell process decides
            break;
        }
        CloseHandle(process);
    }
    if (token == nullptr) return FALSE;
    std::u16string copy(name);
    // "Office,LocalOnly" becomes "Office": the name is cut where the suffix begins, along with
    // anything after it. The search is case-sensitive.
    if (const size_t cut = copy.find(kLocalOnly); cut != std::u16string::npos) copy.resize(cut);
    BOOL opened = FALSE;
    // If impersonation fails, no open is tried, so the printer is not opened under the wrong
    // account.
    if (ImpersonateLoggedOnUser(token)) {
        opened = OpenPrinterW(copy.data(), printer, defaults);
        // Taken before RevertToSelf, which may change the last error, so that the caller sees why
        // the open failed.
        const DWORD error = GetLastError();
        (void)RevertToSelf();
        SetLastError(error);
    }
    CloseHandle(token);
    return opened;
}

}  // namespace kelv::ui

using namespace kelv::ui;
using namespace kelv::settings;

// Handles the spooler's printer events as best it can: a printer or model that cannot be opened
// skips its work, and the answer is TRUE in every case. The resource module is held from before
// the first step until after the last, so each branch must leave through break, not return.
extern "C" KELV_API BOOL DrvPrinterEvent(LPWSTR printer_name, INT event, DWORD, LPARAM) {
    TraceEntry(u"DrvPrinterEvent");
    AcquireResourceModule();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    switch (event) {
    case PRINTER_EVENT_ADD_CONNECTION:
        // Full access, because a value is written to the printer.
        if (OpenPrinterW(printer_name, &printer, &all)) {
            (void)WriteUserModeDriverValue(printer);
            ClosePrinter(printer);
        }
        break;
    case PRINTER_EVENT_DELETE_CONNECTION:
    case PRINTER_EVENT_DELETE:
        // Null defaults ask for no particular access rights, unlike the other events.
        if (OpenPrinterW(printer_name, &printer, nullptr)) {
            // Without a model context the per-user keys stay, but the lock files of a deleted
            // printer are still removed.
            if (ModelContext* context = OpenModelContext(printer)) {
                (void)PurgePerUserKeys(printer, context);
                (void)CloseModelContext(context);
            }
            // The printer's lock files go with it: names of printers come and go, and
            // their files would gather in the shared temp folder for good.
            if (event == PRINTER_EVENT_DELETE) RemoveStoredValueLockFiles(printer);
            ClosePrinter(printer);
        }
        break;
    case PRINTER_EVENT_INITIALIZE:
        if (OpenPrinterW(printer_name, &printer, &all)) {
            if (ModelContext* context = OpenModelContext(printer)) {
                (void)WriteUserModeDriverValue(printer);
                // The identifier is made sure of first, then the data is upgraded and the forms
                // are added; none of these steps depends on the success of another.
                EnsurePrnId(printer);
                (void)UpgradePrinterData(printer, context, TRUE);
                (void)AddModelPaperForms(printer, context);
                (void)CloseModelContext(context);
            }
            ClosePrinter(printer);
        }
        break;
    default: break;
    }
    ReleaseResourceModule();
    TraceExit(u"DrvPrinterEvent");
    return TRUE;
}

// Upgrades one printer after a driver change. The result is FALSE until UpgradePrinterData
// succeeds, so a bad argument, a printer that does not open or a missing model context all report
// failure.
extern "C" KELV_API BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
    TraceEntry(u"DrvUpgradePrinter");
    AcquireResourceModule();
    BOOL result = FALSE;
    const auto* upgrade = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(info);
    if (level != 1 || upgrade == nullptr || upgrade->pPrinterName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        bool opened = OpenPrinterW(upgrade->pPrinterName, &printer, &all) != FALSE;
        if (!opened) {
            const DWORD first = GetLastError();
            // Only a refusal for lack of rights is tried again as the shell user; another error,
            // such as an unknown name, would not change with the account.
            opened = first == ERROR_ACCESS_DENIED && OpenPrinterAsShellUser(upgrade->pPrinterName, &printer, &all);
            // When the second attempt fails too, the error of the first is reported.
            if (!opened) SetLastError(first);
        }
        if (opened) {
            if (ModelContext* context = OpenModelContext(printer)) {
                EnsurePrnId(printer);
                (void)AddModelPaperForms(printer, context);
                // This alone decides the result; a form that could not be added does not fail the
                // upgrade.
                result = UpgradePrinterData(printer, context, TRUE);
                (void)CloseModelContext(context);
            }
            ClosePrinter(printer);
        }
    }
    // Saved across the release and the trace, which may overwrite it, and restored just before the
    // return.
    const DWORD error = GetLastError();
    ReleaseResourceModule();
    TraceExit(u"DrvUpgradePrinter RetValue = %d", result);
    SetLastError(error);
    return result;
}
