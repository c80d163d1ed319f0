// kelvui's sheet entry points: the document and device sheets through the common
// property-sheet library, document properties with and without a window, the printer's
// colour profile, the fax send sheet of the print-time events, the temporary file names
// of the sheets and the printer's directory-service values.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "settings/devmode/devmode_merge.h"
#include "settings/items/default_settings.h"
#include "settings/items/devmode_fields.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "ui/kelvui.h"
#include "ui/printtime/document_events.h"
#include "ui/property_sheets.h"

namespace kelv::ui {
namespace {

using settings::DriverDevmode;
using settings::ModelContext;
using settings::PrinterData;

// Section of the model's main data whose string 0 names the colour profile file.
constexpr int kColourProfileSection = 13;
constexpr DWORD kDevmodeTraceCategory = 0x40000;
constexpr int kFullDevmodeClass = 2;  // any class but the base one: the whole DriverDevmode
// DM_PROMPT is part of it, so RunDocumentProperties takes the way through the property sheets.
constexpr DWORD kAdvancedMode = DM_COPY | DM_PROMPT | DM_ADVANCED;
// Room for 127 characters and the terminator.
constexpr size_t kNameUnits = 128;

// The value is zeroed before the read, so a caller that ignores the answer sees a failed item as
// 0, that is, as off. The devmode may be null for items read from the printer's record, as
// WriteDsDriverValues does.
bool ReadItem(DriverDevmode* d, PrinterData* p, uint16_t id, uint64_t* value) {
    WORD type = 0;
    LONG size = 0;
    *value = 0;
    return settings::GetItemValue(id, d, p, &type, &size, value) == settings::kItemDone;
}

// Asks for the exact size, not a minimum, so a header of another layout is refused before any
// further field is read.
bool IsValidDocumentHeader(const DOCUMENTPROPERTYHEADER* header) {
    return header != nullptr && header->cbSize == sizeof(DOCUMENTPROPERTYHEADER);
}

// Gives callers the -1 of a failed call together with a last error that names the cause.
LONG RefuseRecord() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

// The input DEVMODE's public fields are read only when it declares at least them.
bool DeclaresPublicFields(const DEVMODEW* input) {
    // The bound is the offset of dmFields, 72 bytes: the 64-byte device name and the four WORDs
    // after it.
    return input != nullptr && input->dmSize >= offsetof(DEVMODEW, dmFields);
}

// An application's DEVMODE traced item by item: only the bytes it declares are read, the
// rest of the driver's layout reads as zeros.
void TraceDeclaredDevmode(const WCHAR* heading, const DEVMODEW* devmode) {
    if (!DeclaresPublicFields(devmode)) return;
    auto* copy = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(kFullDevmodeClass));
    // Tracing is optional, so a failed allocation drops the dump and nothing else.
    if (copy == nullptr) return;
    const size_t declared = static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra;
    // The declared length is capped at the buffer's size: a caller may declare more than the
    // driver's layout holds, and the copy must not run past its end.
    std::memcpy(copy, devmode, std::min(declared, settings::GetDevmodeBufferSize(kFullDevmodeClass)));
    (void)settings::TraceItemDump(kDevmodeTraceCategory, heading, copy, nullptr);
    settings::FreeDevmodeBuffer(copy);
}

}  // namespace

// Returns a negative code when the library, its entry point or the call fails, otherwise the
// sheet's own result. The caller's result pointer is optional; a local stands in for it when it is
// null.
LONG RunCommonPropertySheet(HWND owner, PFNPROPSHEETUI callback, LPARAM lparam, DWORD* result) {
    HMODULE library = LoadLibraryW(u"compstui.dll");
    if (library == nullptr) return ERR_CPSUI_GETLASTERROR;
    auto run = reinterpret_cast<CommonPropertySheetUIWProc>(
        reinterpret_cast<void*>(GetProcAddress(library, "CommonPropertySheetUIW")));
    if (run == nullptr) {
        FreeLibrary(library);
        return ERR_CPSUI_GETLASTERROR;
    }
    // The result starts as an error, so a run that ends without writing one is not taken for a
    // cancel or an OK.
    DWORD local = static_cast<DWORD>(ERR_CPSUI_GETLASTERROR);
    DWORD* location = result != nullptr ? result : &local;
    *location = static_cast<DWORD>(ERR_CPSUI_GETLASTERROR);
    const LONG answer = run(owner, callback, lparam, location);
    // The library may go only now, because the sheet and its callbacks run inside the call above.
    FreeLibrary(library);
    if (answer < 0) return answer;
    return static_cast<LONG>(*location);
}

// A nonzero answer to the page's create message lets the page be made; 0 would keep it from
// appearing.
UINT CALLBACK AcceptPropertyPage(HWND, UINT, LPPROPSHEETPAGEW) { return 1; }

// Builds the settings in a buffer of its own: the printer's defaults, then the caller's input
// merged in, then the application preset. The output is written only once all of these have
// succeeded, so a failed call leaves it as it was.
LONG DocumentPropertiesWithoutUi(DOCUMENTPROPERTYHEADER* header) {
    if (!IsValidDocumentHeader(header)) return RefuseRecord();
    // Set before the mode is looked at, so a mere size query gets its answer here as well.
    header->cbOut = kReportedDevmodeBytes;
    if (header->fMode == 0 || header->pdmOut == nullptr) return kReportedDevmodeBytes;
    // Doubles as the go-on flag: once it is -1, the later steps are skipped but the clean-up still
    // runs. A mode with neither DM_UPDATE nor DM_COPY, such as DM_MODIFY alone, starts out as -1.
    LONG result = (header->fMode & (DM_UPDATE | DM_COPY)) != 0 ? 1 : -1;
    DEVMODEW* input = header->pdmIn;
    ModelContext* context = result > 0 ? settings::OpenModelContext(header->hPrinter) : nullptr;
    auto* buffer = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(settings::kDevmodeBaseClass));
    auto* record = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    if (result > 0) {
        LONG size = kReportedDevmodeBytes;
        BOOL ok = FALSE;
        PRINTER_INFO_2W* info = nullptr;
        // The order matters: the defaults fill the buffer and LoadPrinterData the record, and
        // UpdateCollateFlag works on both. A missing allocation ends the chain before anything
        // uses it.
        if (context == nullptr || buffer == nullptr || record == nullptr ||
            (info = settings::GetPrinterDefaultDevmode(header->hPrinter, context, &buffer->dm, &size, &ok)) ==
                nullptr ||
            !settings::LoadPrinterData(header->hPrinter, record, context) ||
            !settings::UpdateCollateFlag(context, buffer, record))
            result = -1;
        // Freed outside the chain, because a later step may fail after the defaults were already
        // returned.
        if (info != nullptr) GlobalFree(info);
    }
    // The input takes part only when its declared size validates; then only what it
    // declares is read.
    const bool input_usable = result > 0 && DeclaresPublicFields(input) &&
                              settings::ValidateItemValue(context, 4, reinterpret_cast<DriverDevmode*>(input),
                                                          nullptr, 2);
    // An unusable input is not an error; the printer's defaults go out instead. DM_USER_DEFAULT
    // asks for those defaults outright, so the merge is skipped then too.
    if (input_usable && (header->fMode & DM_USER_DEFAULT) == 0 &&
        !settings::MergeInputDevmode(context, buffer, reinterpret_cast<DriverDevmode*>(input), record,
                                     header->hPrinter, 2))
        result = -1;
    LONG length = kReportedDevmodeBytes;
    if (result > 0) {
        uint64_t block_switch = 0;
        const SIZE_T block = settings::GetGlobalBlockSize(header->pdmOut);
        // With the item switched on and an output block of known size, that size decides: a block
        // below kReportedDevmodeBytes gets the public part only. Otherwise the input decides
        // below, and without a usable one the full length stays.
        if (ReadItem(buffer, record, kelv::settings::kItemBlockLength, &block_switch) && block_switch != 0 &&
            block != 0) {
            length = block < static_cast<SIZE_T>(kReportedDevmodeBytes) ? kPublicDevmodeBytes : kReportedDevmodeBytes;
        } else if (input_usable && settings::ValidateItemValue(
                                       context, 2, reinterpret_cast<DriverDevmode*>(input), nullptr, 2)) {
            // A caller whose input carries no driver data gets none back, so no more than the
            // public part is written to its output.
            if (input->dmSize < offsetof(DEVMODEW, dmFields) || input->dmDriverExtra == 0) length = kPublicDevmodeBytes;
        }
        if (!settings::ApplyApplicationPreset(context, buffer, record)) result = -1;
    }
    if (result > 0) {
        std::memcpy(header->pdmOut, buffer, static_cast<size_t>(length));
        // With only the public part written, the output must not announce driver data behind it,
        // or a reader would go past what was filled in.
        if (length != kReportedDevmodeBytes) header->pdmOut->dmDriverExtra = 0;
        result = 1;
    }
    if (context != nullptr) (void)settings::CloseModelContext(context);
    if (buffer != nullptr) settings::FreeDevmodeBuffer(buffer);
    if (record != nullptr) GlobalFree(record);
    // Traced on failure as well, when the input is of most interest; the output is traced only
    // once it has been filled.
    TraceDeclaredDevmode(u"<INPUT  DEVMODE>", input);
    if (result > 0) TraceDeclaredDevmode(u"<OUTPUT DEVMODE>", header->pdmOut);
    return result;
}

LONG RunDocumentProperties(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output, DEVMODEW* input,
                           DWORD mode) {
    // The header takes the input before the output, the reverse of this function's parameters. It
    // lives on this stack frame, which outlasts the sheet because the call below returns only
    // after the sheet has closed.
    DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, device_name, input, output, 0, mode};
    // Without a prompt no sheet library is loaded at all, and the settings are worked out
    // directly.
    if ((mode & DM_PROMPT) == 0) return DocumentPropertiesWithoutUi(&header);
    DWORD result = 0;
    return RunCommonPropertySheet(owner, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result);
}

LONG CALLBACK FaxSendSheetCallback(PPROPSHEETUI_INFO info, LPARAM lparam) {
    if (info == nullptr) {
        // Without sheet info, lparam is the document header itself and the call is answered
        // without a window.
        if (lparam == 0) return -1;
        return DocumentPropertiesWithoutUi(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lparam));
    }
    if (!IsValidSheetInfo(info)) return RefuseRecord();
    // This is the header that ShowFaxSendSheet passed as lparam when it started the sheet.
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (header == nullptr) return -1;
    if (!IsValidDocumentHeader(header)) return RefuseRecord();
    const LONG answer = PropertySheetCallback(kFaxSendSheet, info, lparam, header, AcceptPropertyPage);
    // Only a set-result call that went through is written back. For that reason code lparam points
    // to a SETRESULT_INFO, which is why the cast below comes after the check.
    if (answer != 0 || info->Reason != PROPSHEETUI_REASON_SET_RESULT) return answer;
    return WriteBackFaxSendSheet(info, reinterpret_cast<const SETRESULT_INFO*>(lparam));
}

LONG ShowFaxSendSheet(HWND owner, HANDLE printer, const WCHAR* name, DEVMODEW* output, DEVMODEW* input,
                      DWORD mode) {
    // The header wants a writable name, so the caller's constant one is copied.
    WCHAR copy[kNameUnits] = {};
    // Stops at 127 characters, and the zeroed array supplies the terminator. A null name gives an
    // empty string.
    for (size_t i = 0; name != nullptr && i + 1 < kNameUnits && name[i] != 0; ++i) copy[i] = name[i];
    DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, copy, input, output, 0, mode};
    if ((mode & DM_PROMPT) == 0) return DocumentPropertiesWithoutUi(&header);
    DWORD result = 0;
    return RunCommonPropertySheet(owner, FaxSendSheetCallback, reinterpret_cast<LPARAM>(&header), &result);
}

namespace {
// Fits ShowFaxSendSheet to the signature of the print-time hook by handing over the DEVMODEW
// inside each driver record.
int FaxSendSheetForPrintTime(HWND owner, HANDLE printer, const char16_t* title, DriverDevmode* output,
                             DriverDevmode* input, DWORD mode) {
    return static_cast<int>(ShowFaxSendSheet(owner, printer, title, &output->dm, &input->dm, mode));
}
}  // namespace

// The print-time events reach the fax sheet through this pointer, so it has to be set before one
// of them wants to show the sheet.
void RegisterFaxSendSheet() { printtime::SetFaxSendSheet(FaxSendSheetForPrintTime); }

// The buffer must hold MAX_PATH characters, as GetTempFileNameW requires. The kind changes only
// the trace text, not the name.
BOOL MakeTempFileName(WCHAR* buffer, int kind) {
    if (buffer == nullptr) return FALSE;
    WCHAR folder[MAX_PATH] = {};
    DWORD length = GetTempPathW(MAX_PATH, folder);
    // A length of MAX_PATH or more is the size that would have been needed, not a path that was
    // written, so it counts as a failure like 0. Each following line tries the next folder under
    // the same test.
    if (length == 0 || length >= MAX_PATH) length = GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) length = GetCurrentDirectoryW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) folder[0] = 0;
    // With 0 as the unique number, Windows picks a free name and creates the empty file, which
    // reserves it. Removing that file is left to the caller.
    if (GetTempFileNameW(folder, u"QZF", 0, buffer) != 0) return TRUE;
    // The fixed names of old ("c:\qzfot.tmp", "c:\qzfdp.tmp") would be one file for every
    // user and process: no name is given instead.
    buffer[0] = 0;
    (void)settings::TracePrint(kind == kTempFaxList ? u"MakeTempFileName: no temporary name for the fax list\n"
                                                    : u"MakeTempFileName: no temporary name for the settings\n");
    return FALSE;
}

// A file counts as the driver's own only if its base name starts with the prefix MakeTempFileName
// uses and the model's reader has it registered. The prefix here and there must change together.
bool IsOwnSettingsFile(settings::ModelReader* reader, const WCHAR* name) {
    if (reader == nullptr || name == nullptr) return false;
    const std::u16string file(name);
    if (file.empty() || file.size() >= kSettingsFileUnits) return false;
    const size_t slash = file.find_last_of(u"\\/");
    // Both kinds of slash end a folder, so a folder that starts with the prefix does not count,
    // only the file name itself.
    const std::u16string base = slash == std::u16string::npos ? file : file.substr(slash + 1);
    if (base.size() < 3) return false;
    // Clearing bit 0x20 folds ASCII lower case to upper, 'q' (0x71) to 'Q' (0x51), so "qzf1A.tmp"
    // passes like "QZF1A.tmp".
    for (size_t i = 0; i < 3; ++i)
        if ((base[i] & ~0x20) != u"QZF"[i]) return false;
    return settings::IsFaxTempFileRegistered(reader, name) != FALSE;
}

BOOL WriteDsDriverValues(HANDLE printer, PrinterData* record) {
    if (record == nullptr) return FALSE;
    uint64_t duplex = 0;
    (void)ReadItem(nullptr, record, 4103, &duplex);
    // A failed read left 0 in duplex, so duplex is then published as not supported.
    BYTE value = duplex != 0 ? 1 : 0;
    const bool first = SetPrinterDataExW(printer, u"DsDriver", u"printDuplexSupported", REG_BINARY, &value, 1) ==
                       ERROR_SUCCESS;
    uint64_t finisher = 0;
    // Without the finisher value the stapling entry is left as it was, although the duplex entry
    // has been written by now.
    if (!ReadItem(nullptr, record, 4359, &finisher)) return FALSE;
    uint64_t stapler = 0, a = 0, b = 0;
    (void)ReadItem(nullptr, record, 5134, &stapler);
    (void)ReadItem(nullptr, record, 4101, &a);
    (void)ReadItem(nullptr, record, 4116, &b);
    // Stapling needs the low word of 5134 to be exactly 1 and one of three others to be set. For
    // the finisher only the low byte counts, so 0x0100 with both other items at 0 gives 0.
    value = (stapler & 0xFFFF) == 1 && (a != 0 || b != 0 || (finisher & 0xFF) != 0) ? 1 : 0;
    const bool second = SetPrinterDataExW(printer, u"DsDriver", u"printStaplingSupported", REG_BINARY, &value, 1) ==
                        ERROR_SUCCESS;
    // The second value is written even when the first write failed; TRUE needs both.
    return first && second;
}

}  // namespace kelv::ui

using namespace kelv::ui;
using namespace kelv::settings;

extern "C" KELV_API LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lparam) {
    TraceEntry(u"DrvDocumentPropertySheets");
    // Paired with the release at the end, so every branch sets the result and falls through
    // instead of returning early.
    AcquireResourceModule();
    LONG result = -1;
    if (info == nullptr) {
        // A call without sheet info carries the document header in lparam and is answered without
        // a window.
        if (lparam != 0) result = DocumentPropertiesWithoutUi(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lparam));
    } else if (!IsValidSheetInfo(info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit); header == nullptr) {
        result = -1;
    } else if (header->cbSize != sizeof(DOCUMENTPROPERTYHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        result = PropertySheetCallback(kDocumentSheet, info, lparam, header, AcceptPropertyPage);
        // On this reason lparam is a SETRESULT_INFO, and the chosen settings go back to the
        // caller's output. Any nonzero answer from the shared callback is returned as it is.
        if (result == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT)
            result = WriteBackDocumentSheet(info, reinterpret_cast<const SETRESULT_INFO*>(lparam));
    }
    ReleaseResourceModule();
    TraceExit(u"DrvDocumentPropertySheets RetValue = %ld", result);
    return result;
}

extern "C" KELV_API LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lparam) {
    TraceEntry(u"DrvDevicePropertySheets");
    AcquireResourceModule();
    LONG result = -1;
    auto* header = info != nullptr ? reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit) : nullptr;
    if (info == nullptr || header == nullptr) {
        result = -1;
    } else if (!IsValidSheetInfo(info) || header->cbSize != sizeof(DEVICEPROPERTYHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        result = PropertySheetCallback(kDeviceSheet, info, lparam, header, AcceptPropertyPage);
        if (result == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
            const auto* set = reinterpret_cast<const SETRESULT_INFO*>(lparam);
            // The sheet's root page record, kept in UserData between the calls; without it there
            // is nothing to apply.
            auto* root = reinterpret_cast<PageRecord*>(info->UserData);
            if (set == nullptr || set->cbSize != sizeof(SETRESULT_INFO)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                result = -1;
            } else if (root == nullptr) {
                result = -1;
            } else if (set->Result == CPSUI_OK && !ApplyDeviceSheet(root)) {
                result = -1;
            } else {
                // Hands OK or cancel on to whoever opened the sheet. Cancel gets here too, since
                // ApplyDeviceSheet runs for CPSUI_OK only; if applying fails, the result is not
                // set.
                info->Result = static_cast<ULONG_PTR>(set->Result);
                result = 1;
            }
        }
    }
    ReleaseResourceModule();
    TraceExit(u"DrvDevicePropertySheets RetValue = %ld", result);
    return result;
}

extern "C" KELV_API BOOL PrinterProperties(HWND owner, HANDLE printer) {
    TraceEntry(u"PrinterProperties");
    AcquireResourceModule();
    DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, printer, nullptr};
    DWORD probe = 1;
    // A trial write: only its success matters, as it shows whether this user may change the
    // printer's data. If it fails, the flag tells the sheet so.
    if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"Permission"), REG_DWORD, reinterpret_cast<LPBYTE>(&probe),
                        sizeof probe) != ERROR_SUCCESS)
        header.Flags |= DPS_NOPERMISSION;
    DWORD sheet = 0;
    const LONG answer = RunCommonPropertySheet(owner, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &sheet);
    // Cancel (0) and errors (negative) both become FALSE.
    const BOOL result = answer > 0 ? TRUE : FALSE;
    ReleaseResourceModule();
    TraceExit(u"PrinterProperties RetValue = %d", result);
    return result;
}

extern "C" KELV_API LONG DrvDocumentProperties(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output,
                                               DEVMODEW* input, DWORD mode) {
    TraceEntry(u"DrvDocumentProperties");
    AcquireResourceModule();
    // Without a mode or an output the call is a size query, and this is its answer.
    LONG result = kReportedDevmodeBytes;
    if (mode != 0 && output != nullptr) {
        const LONG r = RunDocumentProperties(owner, printer, device_name, output, input, mode);
        // The internal 1 and 0 become IDOK (1) and IDCANCEL (2), so a cancel is never returned as
        // 0. Negative errors pass through unchanged.
        result = r > 0 ? IDOK : r == 0 ? IDCANCEL : r;
    }
    ReleaseResourceModule();
    TraceExit(u"DrvDocumentProperties RetValue = %ld", result);
    return result;
}

extern "C" KELV_API LONG DrvAdvancedDocumentProperties(HWND owner, HANDLE printer, LPWSTR device_name,
                                                       DEVMODEW* output, DEVMODEW* input) {
    TraceEntry(u"DrvAdvancedDocumentProperties");
    AcquireResourceModule();
    const LONG worker = output == nullptr
                            ? kReportedDevmodeBytes
                            : RunDocumentProperties(owner, printer, device_name, output, input, kAdvancedMode);
    ReleaseResourceModule();
    TraceExit(u"DrvAdvancedDocumentProperties RetValue = %ld", worker);
    // Only a positive result counts as success; a cancel (0) and an error both give FALSE.
    return worker > 0 ? TRUE : FALSE;
}

extern "C" KELV_API BOOL DrvQueryColorProfile(HANDLE printer, DEVMODEW* devmode, ULONG query, VOID* profile,
                                              ULONG* size, ULONG* flags) {
    TraceEntry(u"DrvQueryColorProfile");
    AcquireResourceModule();
    BOOL result = FALSE;
    // The devmode has to be given but its contents play no part: the profile depends on the
    // printer's model alone.
    if (printer != nullptr && devmode != nullptr && profile != nullptr && size != nullptr && flags != nullptr &&
        query == QCP_DEVICEPROFILE) {
        if (ModelContext* context = OpenModelContext(printer)) {
            std::u16string name;
            if (GetModelSectionString(context->main, kColourProfileSection, 0, &name) == kModelOk) {
                // Counted in bytes with the terminator, so a name of 10 characters needs 22.
                const ULONG needed = static_cast<ULONG>((name.size() + 1) * sizeof(WCHAR));
                if (needed > *size) {
                    *size = needed;
                    // The needed size has been stored by now, so the caller can enlarge its buffer
                    // and ask again.
                    SetLastError(ERROR_INSUFFICIENT_BUFFER);
                } else {
                    // Copies the profile's file name, not its data; QCP_PROFILEDISK in the flags
                    // tells the caller so.
                    std::memcpy(profile, name.c_str(), needed);
                    *flags = QCP_PROFILEDISK;
                    result = TRUE;
                }
            }
            (void)CloseModelContext(context);
        }
    }
    ReleaseResourceModule();
    TraceExit(u"DrvQueryColorProfile RetValue = %d", result);
    return result;
}
