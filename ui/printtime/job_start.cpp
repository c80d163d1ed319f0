// Start of a document and the job-data push. At STARTDOC kelvui collects what only the
// user-interface side knows (names, the settings package, fax recipients, the prompt's
// answers) and settles the job's settings with kelvgr; at STARTDOCPOST it runs its
// three checks and pushes the job data between the push's begin and end escapes. The
// same push runs again after a reset DC.
#include <algorithm>
#include <cstring>
#include <string>

#include "settings/devmode/devmode_input.h"
#include "settings/devmode/job_settings_check.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/jobticket/job_header.h"
#include "settings/jobticket/passcode.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_locale.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "ui/printtime/document_events.h"
#include "ui/printtime/stored_print_file.h"

namespace kelv::ui::printtime {
namespace {

using settings::ReadItemNumber;

// Null until SetFaxSendSheet is called; ShowFaxSendSheet then answers 0, which AskFaxRecipients
// treats like a cancelled sheet.
FaxSendSheetFn g_fax_sheet = nullptr;

LONG Item(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    LONG v = 0;
    return ReadItemNumber(id, d, p, &v) ? v : 0;
}

// A string item of the settings (a pointer into them), or null.
const char16_t* ItemText(DriverDevmode* d, PrinterData* p, settings::DDMID id) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    // An item of another type gives null as well, so a number is not read as text.
    if (settings::GetItemValue(id, d, p, &type, &size, &text) != settings::kItemDone ||
        type != settings::kTypeString)
        return nullptr;
    return text;
}

// The capacity counts units including the terminator and must be at least 1. Longer text is cut:
// with a capacity of 4, "ABCDE" becomes "ABC". A null text gives an empty string.
void CopyText(char16_t* target, size_t capacity, const char16_t* text) {
    size_t n = 0;
    while (text != nullptr && n + 1 < capacity && text[n] != 0) ++n;
    if (n > 0) std::memcpy(target, text, n * 2);
    target[n] = 0;
}

// The offset is in bytes, the length in 16-bit units. Just the text and its terminator are
// written, so a five-letter owner name fills 12 bytes from 1076 and the rest of the field keeps
// what it held.
void CopyName(uint8_t* block, size_t offset, size_t units, const char16_t* text) {
    char16_t buffer[300];
    CopyText(buffer, std::min<size_t>(units, std::size(buffer)), text);
    std::memcpy(block + offset, buffer, (std::char_traits<char16_t>::length(buffer) + 1) * 2);
}

// -1 means that a text could not be loaded and no box was shown. The callers differ on it:
// ConfirmJobType goes on only after OK and so refuses the job, while CheckSharedPrinter stops only
// on Cancel and so lets it pass.
int ShowBox(UINT text_id, const char16_t* caption_text, UINT type) {
    HINSTANCE resources = settings::GetResourceModule();
    char16_t text[261] = {}, caption[261] = {};
    if (resources == nullptr || LoadStringW(resources, text_id, text, 261) <= 0) return -1;
    if (caption_text == nullptr && LoadStringW(resources, 265, caption, 261) <= 0) return -1;
    return MessageBoxW(GetActiveWindow(), text, caption_text != nullptr ? caption_text : caption, type);
}

// Accounting (5203) writes the job's owner line through the job-control string library
// the model names: a library that cannot be loaded refuses the job here, with a message
// that names it and the setting, rather than at the job's first drawing.
bool JobControlLibraryLoads(DocumentEventJob* job) {
    std::u16string name;
    // Without accounting, or when the model names no library, there is nothing to test and the job
    // passes.
    if (Item(&job->settings, &job->printer_data, 5203) == 0 ||
        settings::GetModelUiString(job->model->main, 3, &name) != settings::kModelOk || name.empty())
        return true;
    WCHAR folder[MAX_PATH + 1] = {};
    // Only a bare file name is accepted. One with a path separator, a colon, or just dots is not
    // loaded at all and counts as a library that is missing.
    const bool plain = name.find_first_of(u"\\/:") == std::u16string::npos && name != u"." && name != u"..";
    const std::u16string path = (settings::GetModuleDirectory(folder, sizeof folder) ? folder : u"") + name;
    if (plain) {
        // A trial load: the library is released at once, since only the answer matters here.
        if (HMODULE library = LoadLibraryW(path.c_str())) {
            FreeLibrary(library);
            return true;
        }
    }
    HINSTANCE resources = settings::GetResourceModule();
    char16_t caption[261] = {};
    const std::u16string text = settings::JobControlMissingText(job->model->main);
    if (resources != nullptr && !text.empty() && LoadStringW(resources, 265, caption, 261) > 0)
        (void)MessageBoxW(GetActiveWindow(), text.c_str(), caption, MB_OK | MB_ICONWARNING);
    // The job is refused even when the message itself could not be put together.
    return false;
}

// Page Processing Hook (1343) hands every page to the page-processing library the model
// names (user-interface string 14) at document end: without one that loads and has its
// entry, no page would reach the printer, so the job is refused here with a message that
// says which.
bool PageHookLibraryLoads(DocumentEventJob* job) {
    constexpr UINT kHookNoneMessage = 9395, kHookMissingMessage = 9396;
    // Only the value 1 switches the hook on; any other value, or an unreadable item, lets the job
    // pass untested.
    if (Item(&job->settings, &job->printer_data, 1343) != 1) return true;
    std::u16string name;
    const bool named = settings::GetModelUiString(job->model->main, 14, &name) == settings::kModelOk && !name.empty();
    WCHAR folder[MAX_PATH + 1] = {};
    const std::u16string path = (settings::GetModuleDirectory(folder, sizeof folder) ? folder : u"") + name;
    if (named && name.find_first_of(u"\\/:") == std::u16string::npos && name != u"." && name != u"..") {
        // With a full path, this flag makes Windows look for the library's own dependencies in the
        // library's folder rather than in that of the printing application.
        if (HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
            // A library that loads but does not export this entry is reported with the same
            // message as one that does not load.
            const bool entry = GetProcAddress(library, "callHB") != nullptr;
            FreeLibrary(library);
            if (entry) return true;
        }
    }
    HINSTANCE resources = settings::GetResourceModule();
    char16_t caption[261] = {}, format[261] = {}, text[700] = {};
    if (resources != nullptr && LoadStringW(resources, 265, caption, 261) > 0 &&
        LoadStringW(resources, named ? kHookMissingMessage : kHookNoneMessage, format, 261) > 0 &&
        settings::FormatPositionalText(text, static_cast<int>(std::size(text)), format, path.c_str()) > 0)
        (void)MessageBoxW(GetActiveWindow(), text, caption, MB_OK | MB_ICONWARNING);
    return false;
}

// Does its work only inside a protected-mode process. It removes two subkeys below the key of
// selector 1 and one below that of selector 0, then the user's stored setting info. A key that
// cannot be found or opened is passed over, so the cleaning never stops a document.
void CleanProtectedModeKeys(HANDLE printer, ModelContext* model) {
    if (!settings::IsIeProtectedModeProcess()) return;
    const struct {
        int selector;
        const char16_t* subkeys[2];
    } steps[] = {{1, {u"AddressBookFiles", u"CoverSheetForms"}}, {0, {u"SenderInfo", nullptr}}};
    for (const auto& step : steps) {
        std::u16string base;
        if (settings::GetModelRegistryKey(model->main, step.selector, &base) != settings::kModelOk) continue;
        base += u"Telsend";
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
        for (const char16_t* sub : step.subkeys)
            if (sub != nullptr) (void)RegDeleteKeyW(key, sub);
        RegCloseKey(key);
    }
    (void)settings::DeleteUserSettingInfo(printer, model);
}

// The record owns the package block and frees the one it replaces. Without a package the size is
// forced to 0, so pointer and size always agree for PushJobData. The settings and the printer
// record must be loaded before this call, as both are handed to it.
void LoadPackage(HANDLE printer, DocumentEventJob* job) {
    BYTE* sp = nullptr;
    DWORD sp_length = 0;
    settings::LoadDocumentPackage(printer, job->model, &job->settings, &job->printer_data, &sp, &sp_length);
    if (job->spinfo != nullptr) GlobalFree(job->spinfo);
    job->spinfo = sp;
    job->spinfo_size = sp != nullptr ? sp_length : 0;
}

int AskFaxRecipients(HANDLE printer, DocumentEventJob* job) {
    DriverDevmode* d = &job->settings;
    PrinterData* p = &job->printer_data;
    // Item 375 names the send-list file that ImportFaxAddressFile reads later. If the file exists,
    // the recipients are already chosen and nobody is asked. A name whose file is gone is cleared
    // first, so that the sheet does not start from it.
    const char16_t* file = ItemText(d, p, 375);
    if (file != nullptr && file[0] != 0) {
        if (GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES) return 1;
        const char16_t empty[1] = {0};
        (void)settings::SetItemValueDirect(d, p, 375, settings::kTypeString, 2, static_cast<const void*>(empty));
    }
    if (Item(d, p, 381) == 1) return 1;
    // The sheet writes to a copy, which replaces the job's settings only after a confirmed answer;
    // cancelling leaves them as they were.
    auto* copy = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kDevmodeBytes));
    if (copy == nullptr) return -1;
    std::memcpy(copy, d, kDevmodeBytes);
    const int answer = ShowFaxSendSheet(GetActiveWindow(), printer, job->document_name, copy, d, 14);
    if (answer == 1) std::memcpy(d, copy, kDevmodeBytes);
    GlobalFree(copy);
    return answer == 1 ? 1 : -1;
}

int ConfirmJobType(DocumentEventJob* job) {
    DriverDevmode* d = &job->settings;
    PrinterData* p = &job->printer_data;
    // Item 334 at 1 needs a passcode of acceptable length. Without one the user may press OK,
    // which sets the item to 0 and prints the job without that type, or cancel, which returns 0
    // and makes StartJobDocument refuse the job.
    if (Item(d, p, 334) != 1) return 1;
    const int scrambled = settings::HasModelCapability(job->model->main, 0x40000000) ? 1 : 0;
    DWORD maximum = 0, minimum = 0;
    if (settings::CheckPasscodeLength(d, p, scrambled, &maximum, &minimum)) return 1;
    if (ShowBox(9390, nullptr, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return 0;
    (void)settings::WriteItemNumber(334, d, p, 0);
    return 1;
}

}  // namespace

void ResolveJobSettingsFor(DocumentEventJob* job, HANDLE printer, ModelContext* model, DriverDevmode* settings,
                           PrinterData* printer_data) {
    std::u16string told;
    // A resolution that fails midway keeps what it resolved; the job goes on with it.
    (void)settings::ResolveJobSettings(settings::GetResourceModule(), printer, model, settings, printer_data, &told);
    if (job == nullptr || told.empty()) return;
    const std::u16string note = job->settings_note;
    // The settings can be resolved more than once before the user is told, so text that the note
    // already contains is not added again.
    if (note.find(told) != std::u16string::npos) return;
    // Separate findings stand on lines of their own; a note beyond 2047 characters is cut.
    CopyText(job->settings_note, kSettingsNoteUnits, (note.empty() ? told : note + u"\n" + told).c_str());
}

void TellJobSettings(DocumentEventJob* job) {
    if (job == nullptr || job->settings_note[0] == 0) return;
    // The texts are compared by content: if a reset brings up the same note again, no second box
    // appears, while a note that differs in any character is shown. The note is emptied in both
    // cases, so the next finding starts a new one.
    if (std::u16string(job->settings_note) != job->settings_told) {
        char16_t caption[261] = {};
        HINSTANCE resources = settings::GetResourceModule();
        if (resources != nullptr) (void)LoadStringW(resources, 265, caption, 261);
        (void)MessageBoxW(GetActiveWindow(), job->settings_note, caption, MB_OK | MB_ICONWARNING);
        CopyText(job->settings_told, kSettingsNoteUnits, job->settings_note);
    }
    job->settings_note[0] = 0;
}

void SetFaxSendSheet(FaxSendSheetFn sheet) { g_fax_sheet = sheet; }

int ShowFaxSendSheet(HWND owner, HANDLE printer, const char16_t* title, DriverDevmode* out, DriverDevmode* in,
                     DWORD mode) {
    return g_fax_sheet != nullptr ? g_fax_sheet(owner, printer, title, out, in, mode) : 0;
}

// ExtEscape answers 0 for an escape the driver does not support and a negative value for an error;
// both become FALSE here.
BOOL SendEscape(HDC dc, int escape, const void* in, size_t in_size, void* out, size_t out_size) {
    return ExtEscape(dc, escape, static_cast<int>(in_size), static_cast<LPCSTR>(in), static_cast<int>(out_size),
                     static_cast<LPSTR>(out)) > 0;
}

// Answers 1 when the document may start and -1 when it must not. Failures to get the basic data
// return at once. A refusal by the user or by a library check is kept in the result instead, so
// the settings are still resolved and handed back to kelvgr before the function returns.
int StartJobDocument(HANDLE printer, HDC dc, const DOCINFOW* const* info) {
    DocumentEventJob* job = dc != nullptr ? FindDocumentEventJob(printer) : nullptr;
    if (job == nullptr) return -1;
    // The record lives as long as the DC's printer handle and can see several documents, so the
    // data of the previous one goes before anything new is collected.
    ReleaseJobData(job);
    ResetJobData(job);
    if (job->model == nullptr) return -1;
    job->job_active = 1;
    if (!SendEscape(dc, kEscSetResetKeep, &job->job_active, 4)) return -1;
    // From here on the work is done on this copy of kelvgr's settings. Changes made by the
    // package, the fax sheet or the prompt reach kelvgr only through the kEscSetDevmode call near
    // the end.
    if (!SendEscape(dc, kEscGetDevmode, nullptr, 0, &job->settings, kDevmodeBytes)) return -1;
    if (info != nullptr && *info != nullptr) {
        const DOCINFOW* doc = *info;
        if (doc->lpszDocName != nullptr) CopyText(job->document_name, kMaxNameChars + 1, doc->lpszDocName);
        char16_t computer[261] = {};
        DWORD length = 261;
        if (!GetComputerNameW(computer, &length)) return -1;
        CopyName(job->job_names, kJobNamesComputer, 261, computer);
        // Taken from the record's copy, already cut to 260 characters, so both places hold the
        // same name.
        if (doc->lpszDocName != nullptr) CopyName(job->job_names, kJobNamesDocument, kMaxNameChars + 1, job->document_name);
        char16_t owner[kOwnerUnits] = {};
        // The length is both input and output, so it is set again before the next call. A missing
        // owner name is tolerated here, unlike a missing computer name or printer info.
        length = kOwnerUnits;
        if (settings::GetJobOwnerName(owner, &length)) CopyName(job->job_names, kJobNamesOwner, kOwnerUnits, owner);
        auto* printer_info = static_cast<PRINTER_INFO_1W*>(settings::GetPrinterInfo(printer, 1));
        if (printer_info == nullptr) return -1;
        CopyName(job->job_names, kJobNamesPrinter, kMaxNameChars + 1, printer_info->pName);
        GlobalFree(printer_info);
    }
    CleanProtectedModeKeys(printer, job->model);
    // Must come before the package and the item tests below, which read the printer record along
    // with the settings.
    if (!LoadJobPrinterData(printer, job, &job->printer_data)) return -1;
    DWORD owner_length = kOwnerUnits;
    if (!settings::GetJobOwnerName(job->owner_name, &owner_length)) job->owner_name[0] = 0;
    if (!SendEscape(dc, kEscGetAppState, nullptr, 0, job->app_state, kAppStateBytes)) return -1;
    settings::PurgeFaxTempFiles(job->model->main, nullptr, nullptr);
    LoadPackage(printer, job);
    // The fax steps below, and later the send list and the job headers, go by this answer of
    // kelvgr.
    if (!SendEscape(dc, kEscGetFaxFlag, nullptr, 0, &job->fax_job, 4)) return -1;
    int result = 1;
    if (job->fax_job != 0 && AskFaxRecipients(printer, job) == -1) result = -1;
    if (result == 1) {
        // The order spares the user needless questions: a job refused over its type or a missing
        // library never gets to the prompt.
        if (ConfirmJobType(job) == 0 || !JobControlLibraryLoads(job) || !PageHookLibraryLoads(job)) {
            result = -1;
        } else if (PromptAtPrintTime(printer, &job->settings, &job->printer_data, job->model, TRUE) == 0) {
            result = -1;
        } else if (job->fax_job != 0 && Item(&job->settings, &job->printer_data, 376) == 1 &&
                   (Item(&job->settings, &job->printer_data, 377) == 1 ||
                    Item(&job->settings, &job->printer_data, 377) == 2)) {
            (void)RegisterStoredForm(printer, &job->settings, &job->printer_data, job->model);
        }
    }
    // What the job's settings package, fax sheet or prompt set passes the rules too; the
    // user is told what the printer could not carry out, once for the document.
    job->settings_told[0] = 0;
    // Runs for a refused job too, but the user is told of changes only when the job goes on.
    ResolveJobSettingsFor(job, printer, job->model, &job->settings, &job->printer_data);
    if (result == 1) TellJobSettings(job);
    (void)ApplyMonitorEligibility(job->model, &job->settings, &job->printer_data);
    if (!SendEscape(dc, kEscSetDevmode, &job->settings, kDevmodeBytes)) result = -1;
    if (FillStartAnnotation(job->annotation, printer, dc, &job->settings, &job->printer_data, job->document_name,
                            job->model) == -1)
        return -1;
    return result;
}

// 1 lets the job continue, also when the printer info cannot be read; -1 stops it. The warning is
// due only when kelvgr reports a nonzero document state and item 336 is 1.
int CheckSharedPrinter(HANDLE printer, HDC dc) {
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr || job->job_active == 0) return -1;
    if (!SendEscape(dc, kEscQueryDocState, nullptr, 0, &job->document_state, 4)) return -1;
    if (job->document_state == 0 || Item(&job->settings, &job->printer_data, 336) != 1) return 1;
    auto* info = static_cast<PRINTER_INFO_5W*>(settings::GetPrinterInfo(printer, 5));
    if (info == nullptr) return 1;
    const DWORD attributes = info->Attributes;
    GlobalFree(info);
    // Both bits must be set. A printer that is shared (0x8) but not a network printer (0x10) gives
    // 0x8 instead of 0x18 and passes without a warning.
    if ((attributes & (PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK)) !=
        (PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK))
        return 1;
    // A device name that fills its 32 units may have no terminator; the extra unit makes room for
    // one.
    char16_t device[CCHDEVICENAME + 1] = {};
    CopyText(device, std::size(device), job->settings.dm.dmDeviceName);
    const int answer = ShowBox(3, device, MB_OKCANCEL | MB_ICONWARNING);
    // PushJobData passes this on to kelvgr with kEscSetWarningShown.
    job->warning_answered = 1;
    return answer == IDCANCEL ? -1 : 1;
}

BOOL IsValidFaxAddressBlock(const uint8_t* block, uint64_t size) {
    if (block == nullptr || size < kFaxListHeadBytes) return FALSE;
    static constexpr char16_t kTag[8] = u"TSND001";
    // The tag is compared with its terminator, 16 bytes in all, and the recipient count follows
    // directly at byte 16.
    if (std::memcmp(block, kTag, sizeof kTag) != 0) return FALSE;
    uint16_t count = 0;
    std::memcpy(&count, block + 16, 2);
    // The size must match exactly: 2 recipients need 1442 + 1484 = 2926 bytes, and a file cut
    // short or with bytes added is refused. The count is limited as well, to 600.
    return count <= kFaxMaxRecipients && size == kFaxListHeadBytes + static_cast<uint64_t>(kFaxRecipientBytes) * count;
}

namespace {

// TRUE when the path lies directly in the user's temp folder.
bool InsideTempFolder(const char16_t* path) {
    char16_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // A result above MAX_PATH is the size that would have been needed, not a path that was
    // written.
    if (n == 0 || n > MAX_PATH) return false;
    std::u16string folder(temp), file(path);
    // The closing backslash keeps a neighbour such as C:\TempOld\a.dat from matching the folder
    // C:\Temp.
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    if (file.size() <= folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (std::towlower(file[i]) != std::towlower(folder[i])) return false;
    // After the folder there may be just a file name: C:\Temp\a.dat passes, C:\Temp\sub\a.dat does
    // not, nor does a path with ".." anywhere in it.
    return file.find_first_of(u"\\/", folder.size()) == std::u16string::npos && file.find(u"..") == std::u16string::npos;
}

}  // namespace

// A fax job cannot go on without a valid list, so an empty name or an unreadable file gives -1,
// and AfterStartDocument stops there. Other jobs pass with 1.
int ImportFaxAddressFile(HANDLE printer) {
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr) return -1;
    if (job->fax_job == 0) return 1;
    const char16_t* path = ItemText(&job->settings, &job->printer_data, 375);
    if (path == nullptr || path[0] == 0) return -1;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    const uint64_t cap = kFaxListHeadBytes + static_cast<uint64_t>(kFaxRecipientBytes) * kFaxMaxRecipients;
    uint8_t* block = nullptr;
    DWORD read = 0;
    // The order of the tests matters: the size is held to the cap of 446642 bytes before memory is
    // allocated, which also keeps it within a DWORD for the read. A short read fails the
    // comparison, and the content is checked last.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) <= cap &&
              (block = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(size.QuadPart)))) != nullptr &&
              ReadFile(file, block, static_cast<DWORD>(size.QuadPart), &read, nullptr) &&
              read == static_cast<DWORD>(size.QuadPart) && IsValidFaxAddressBlock(block, read);
    CloseHandle(file);
    if (!ok) {
        if (block != nullptr) GlobalFree(block);
        return -1;
    }
    // From here the block belongs to the record.
    job->fax_address = block;
    job->fax_address_size = read;
    // Only a file inside the user's temp folder is deleted when the job data goes.
    if (InsideTempFolder(path)) CopyText(job->fax_address_file, std::size(job->fax_address_file), path);
    return 1;
}

// The order is fixed: the shared-printer warning can end the job before any file is read, the
// imported list is needed to register fax recipients, and the ids from that registration go into
// the headers the push builds. A failed registration does not stop the job.
int AfterStartDocument(HANDLE printer, HDC dc) {
    int result = CheckSharedPrinter(printer, dc);
    if (result != 1) return result;
    result = ImportFaxAddressFile(printer);
    if (result != 1) return result;
    (void)RegisterMonitorJobs(printer);
    return PushJobData(printer, dc);
}

int PushJobData(HANDLE printer, HDC dc) {
    DocumentEventJob* job = FindDocumentEventJob(printer);
    if (job == nullptr) return -1;
    // Without a started document there is nothing to push, which is no failure.
    if (job->job_active == 0) return 1;
    TellJobSettings(job);  // what the reset's DEVMODE could not keep
    (void)SendEscape(dc, kEscGetDevmode, nullptr, 0, &job->settings, kDevmodeBytes);
    // Built after the settings were read again, so that the headers match what kelvgr now holds,
    // and before the push begins, so that the block is ready to send.
    int result = BuildJobHeaderBlock(printer, dc);
    // A failed escape is remembered but does not end the push: the remaining data and the closing
    // kEscDataPush still go out, and kelvgr is not left waiting inside an open push.
    auto send = [&](int escape, const void* in, size_t size) {
        if (!SendEscape(dc, escape, in, size)) result = -1;
    };
    const WORD begin = 0, end = 1;
    send(kEscDataPush, &begin, 2);
    if (job->model != nullptr) {
        // Bit 0x400000 of this model word makes the paper family depend on the locale; without it
        // the family is 2.
        const uint32_t word0 = settings::GetModelSectionValue(job->model->main, 26, 4, 0);
        const WORD family =
            (word0 & 0x400000) != 0 ? static_cast<WORD>(settings::GetLocalePaperFamily(1)) : static_cast<WORD>(2);
        send(kEscSetPaperFamily, &family, 2);
    } else {
        result = -1;
    }
    // 522 bytes are the whole 261-unit field, not just the text in use.
    send(kEscSetDocumentName, job->document_name, 522);
    send(kEscSetDevmode, &job->settings, kDevmodeBytes);
    send(kEscSetPrinterData, &job->printer_data, kPrinterDataBytes);
    send(kEscSetAnnotation, job->annotation, kAnnotationBytes);
    send(kEscSetAppState, job->app_state, kAppStateBytes);
    if (job->warning_answered != 0) send(kEscSetWarningShown, &job->warning_answered, 4);
    if (job->fax_job != 0) send(kEscSetFaxList, job->fax_address, job->fax_address_size);
    // After a failed build the record holds no block, so this escape is left out and the push
    // reports -1.
    if (job->job_headers != nullptr) send(kEscSetJobHeaders, job->job_headers, job->job_headers_size);
    send(kEscSetJobNames, job->job_names, kJobNamesBytes);
    if (job->spinfo != nullptr) send(kEscSetSpinfo, job->spinfo, job->spinfo_size);
    send(kEscDataPush, &end, 2);
    return result;
}

}  // namespace kelv::ui::printtime
