// The phone-book tool exchange. The CSV file is the tool's input format, so every text
// goes in its exact ANSI form or not at all; the tool's registry values are read into
// bounded buffers; and the files of a run are removed however the run ends.
#include "ui/fax/phone_book.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/ui_utilities.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/services/trace_log.h"
#include "ui/fax/fax_store.h"
#include "ui/fax/number_rules.h"
#include "win/commdlg.h"

namespace kelv::ui {
namespace {

// Passes one fax recipient to an external phone-book program as a CSV file. RegisterInPhoneBook
// leads the run: it finds the program through the registry, checks its version, writes the CSV to
// the temp folder, backs up an existing book or asks to create one, then starts the program and
// waits. If the run is cancelled, the backup is copied back over the book. Temporary files belong
// to local objects whose destructors delete them, so the early returns need no cleanup.
// StartPhoneBookViewer is a separate way in that shares only the string, registry and folder
// helpers.
constexpr UINT kToolKeyString = 4653;
constexpr UINT kToolFolderString = 4654;
constexpr UINT kToolVersionString = 4655;
constexpr UINT kToolFileString = 4628;
constexpr UINT kSectionString = 5228;
// Both sizes are in bytes: 520 is room for 260 characters, 256 for 128, terminator included.
constexpr DWORD kFolderBytes = 520;
constexpr DWORD kVersionBytes = 256;

constexpr char kTagLine[] = "\"VORN_KALDO_FAX_PHONEBOOK_TOOL\",\"0060000\"";
constexpr char kGroupLine[] = "FPBGID,FPBGCN,FPBGNICKNAME,FPBGMEMCOUNT,FPBGMEMID";
// Indexed by LinePrefix, which FormatPhoneBookCsvLine first limits to 2.
constexpr const char* kLinePrefixes[3] = {"[None]", "[Extension]", "[Outside Line]"};

// Eighteen fixed columns, then FPBRLYNUM01 to FPBRLYNUM20. FormatPhoneBookCsvLine writes its
// fields in this order, so the two must change together.
std::string ColumnLine() {
    std::string line =
        "FPBID,FPBCN,FPBNICKNAME,FPBCOM,FPBADDRT,FPBFAX,FPBIPFAX,FPBDN,FPBVNUM,FPBEMAIL,FPBMEMO,FPBCMODE,"
        "FPBFCODE,FPBPCODE,FPBMBOXID,FPBMBOXPS,FPBRLYID,FPBRLYPRN";
    for (int i = 1; i <= 20; ++i) {
        // The longest name takes 12 characters and a terminator, so it fits.
        char name[16];
        std::snprintf(name, sizeof name, ",FPBRLYNUM%02d", i);
        line += name;
    }
    return line;
}

// Null or empty text succeeds with an empty result, so optional fields pass. On failure *out is
// empty.
bool Exact(const WCHAR* text, std::string* out) {
    out->clear();
    if (text == nullptr || text[0] == 0) return true;
    char* ansi = nullptr;
    DWORD length = 0;
    if (!WideToAnsiExact(text, &ansi, &length) || ansi == nullptr) return false;
    out->assign(ansi, length);
    GlobalFree(ansi);
    return true;
}

// A missing or empty string counts as failure, and LoadStringW cuts a text longer than 259
// characters.
bool LoadText(HINSTANCE module, UINT id, std::u16string* out) {
    WCHAR text[MAX_PATH] = {};
    if (module == nullptr || LoadStringW(module, id, text, MAX_PATH) <= 0) return false;
    *out = text;
    return true;
}

// A REG_SZ value ended inside `bytes`.
bool ReadBoundedText(HKEY key, const std::u16string& name, DWORD bytes, std::u16string* out) {
    std::vector<WCHAR> buffer(bytes / 2, 0);
    if (!ReadRegistryText(key, name.c_str(), buffer.data(), bytes)) return false;
    *out = buffer.data();
    return true;
}

// Accepts "C:\Tools" and paths that start with two backslashes, but not "C:Tools". An accepted
// folder is never empty, which the folder.back() calls rely on.
bool IsAbsoluteFolder(const std::u16string& f) {
    const bool drive = f.size() >= 3 && ((f[0] >= u'A' && f[0] <= u'Z') || (f[0] >= u'a' && f[0] <= u'z')) &&
                       f[1] == u':' && f[2] == u'\\';
    return drive || (f.size() > 2 && f[0] == u'\\' && f[1] == u'\\');
}

// The user's own temp folder; no other folder stands in for it.
bool TempFolder(std::u16string* out) {
    WCHAR folder[MAX_PATH] = {};
    // When the buffer is too small, GetTempPathW returns the size it needs, so a result of
    // MAX_PATH or more is a failure too.
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) return false;
    *out = folder;
    return true;
}

bool WriteWhole(const std::u16string& path, const std::string& bytes, DWORD disposition) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write also counts as failure, so a cut-off file is not reported as good.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    // Closed before returning, since callers go on to delete the file or hand it to the tool.
    CloseHandle(file);
    return ok;
}

// Deletes a run's file on every way out.
struct FileRemover {
    // Stays empty until a file exists, so a run that fails earlier has nothing to delete.
    std::u16string path;
    ~FileRemover() {
        if (!path.empty()) (void)DeleteFileW(path.c_str());
    }
};

}  // namespace

// Appends to *out. Quotes are added only when the text needs them, and a quote inside is doubled:
// a"b becomes "a""b".
void QuoteCsvField(std::string* out, const std::string& text) {
    if (text.find_first_of(",\n\r\"") == std::string::npos) {
        *out += text;
        return;
    }
    *out += '"';
    for (char c : text) {
        if (c == '"') *out += '"';
        *out += c;
    }
    *out += '"';
}

// Turns the text into bytes, writes them as Base64 and then rotates the letters by 13 places: "1"
// is byte 0x31, which gives "MQ==" and then "ZD==".
void EncodeCodeField(const WCHAR* text, std::string* out) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out->clear();
    if (text == nullptr || text[0] == 0) return;
    std::string bytes;
    for (const WCHAR* p = text; *p != 0; ++p) {
        // A character from 0x100 up gives two bytes, high byte first; a lower one gives a single
        // byte.
        if (*p >= 0x100) bytes += static_cast<char>(*p >> 8);
        bytes += static_cast<char>(*p & 0xFF);
    }
    // Each group of up to three bytes becomes four characters; places without a source byte are
    // filled with "=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        *out += kAlphabet[(v >> 18) & 63];
        *out += kAlphabet[(v >> 12) & 63];
        *out += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        *out += left > 2 ? kAlphabet[v & 63] : '=';
    }
    // Digits, "+", "/" and "=" are left as they are.
    for (char& c : *out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
        else if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    }
}

// Refuses speed-dial entries (address kind 1) and line prefixes that have no text in
// kLinePrefixes. Every refusal comes before *line is touched.
BOOL FormatPhoneBookCsvLine(const FaxRecipient& r, std::string* line) {
    if (line == nullptr || r.AddressKind == 1 || r.AddressKind > 2 || r.LinePrefix > 2) return FALSE;
    // Relay numbers go out unquoted: their commas are the relay columns.
    if (r.BoxKind == 2 && CheckRelayNumbers(r.RelayNumbers) != 0) return FALSE;
    std::string name, company, number, fcode, relay;
    // One character without an exact ANSI form in any of these texts stops the whole line.
    if (!Exact(r.Name, &name) || !Exact(r.Company, &company) || !Exact(r.Number, &number) ||
        !Exact(r.FCode, &fcode) || !Exact(r.RelayNumbers, &relay))
        return FALSE;
    // Unquoted, a quote or line break in them would end or split the line.
    if (r.BoxKind == 2 && relay.find_first_of("\"\r\n") != std::string::npos) return FALSE;
    // The prefix stands before the number in one field: a number that would need quotes
    // cannot be written there.
    if (r.AddressKind == 0 && number.find_first_of(",\n\r\"") != std::string::npos) return FALSE;
    std::string out;
    out += ',';  // FPBID
    QuoteCsvField(&out, name);
    out += ",,";  // FPBNICKNAME
    QuoteCsvField(&out, company);
    out += r.AddressKind == 0 ? ",0," : ",1,";
    // Kind 0 fills FPBFAX and leaves FPBIPFAX empty, kind 2 the reverse. Both branches write one
    // comma between the two, so later columns stay in place. Line prefix 1 and number 12 give
    // "[Extension]12".
    if (r.AddressKind == 0) {
        out += kLinePrefixes[r.LinePrefix];
        QuoteCsvField(&out, number);
        out += ',';
    } else {
        out += ',';
        QuoteCsvField(&out, number);
    }
    // Five commas: the first ends FPBIPFAX and the others pass over the four empty columns.
    out += ",,,,,";  // FPBDN, FPBVNUM, FPBEMAIL, FPBMEMO
    out += std::to_string(r.CommMode) + ',';
    QuoteCsvField(&out, fcode);
    std::string code;
    EncodeCodeField(r.FCodePassword, &code);
    out += ',' + code + ',';
    // Without a mailbox a single comma stands for the two empty fields, number and password.
    if (r.BoxKind == 1) {
        EncodeCodeField(r.BoxPassword, &code);
        out += std::to_string(r.BoxNumber) + ',' + code;
    } else {
        out += ',';
    }
    out += ',';
    if (r.BoxKind == 2) out += std::to_string(r.RelayId);
    // The print flag is written even without a relay box, unlike the id before it.
    out += ',' + std::to_string(r.RelayPrint);
    // The list's own commas spread it over the FPBRLYNUM columns; CheckRelayNumbers has already
    // limited it to twenty entries.
    if (r.BoxKind == 2) out += ',' + relay;
    *line = std::move(out);
    return TRUE;
}

// Joins five lines: the tag, the columns, the group columns, the section title from the resources
// and the recipient. No line break follows the last one.
BOOL FormatPhoneBookCsv(HINSTANCE resources, const FaxRecipient& r, std::string* text) {
    if (text == nullptr) return FALSE;
    std::string line;
    if (!FormatPhoneBookCsvLine(r, &line)) return FALSE;
    std::u16string section;
    std::string ansi_section;
    if (!LoadText(resources, kSectionString, &section) || !Exact(section.c_str(), &ansi_section))
        return FALSE;
    *text = std::string(kTagLine) + "\r\n" + ColumnLine() + "\r\n" + kGroupLine + "\r\n" + ansi_section + "\r\n" +
            line;
    return TRUE;
}

// On success the caller owns the file named in *path and has to delete it.
BOOL WritePhoneBookCsv(HINSTANCE resources, const FaxRecipient& r, std::u16string* path) {
    if (path == nullptr || r.Number[0] == 0) return FALSE;
    std::string text;
    std::u16string folder;
    WCHAR name[MAX_PATH] = {};
    // With a unique value of 0, GetTempFileNameW creates an empty file under the name it returns.
    // That file is removed next, and the CSV takes the same name with .csv added.
    if (!FormatPhoneBookCsv(resources, r, &text) || !TempFolder(&folder) || GetTempFileNameW(folder.c_str(), u"CSV", 0, name) == 0)
        return FALSE;
    (void)DeleteFileW(name);
    const std::u16string csv = std::u16string(name) + u".csv";
    if (!WriteWhole(csv, text, CREATE_NEW)) {
        (void)DeleteFileW(csv.c_str());
        return FALSE;
    }
    *path = csv;
    return TRUE;
}

BOOL FindPhoneBookTool(HINSTANCE resources, std::u16string* path, DWORD* version) {
    std::u16string key_name, folder_name, version_name, file;
    if (!LoadText(resources, kToolKeyString, &key_name) || !LoadText(resources, kToolFolderString, &folder_name) ||
        !LoadText(resources, kToolVersionString, &version_name) || !LoadText(resources, kToolFileString, &file))
        return FALSE;
    return FindPhoneBookToolIn(key_name.c_str(), folder_name.c_str(), version_name.c_str(), file.c_str(), path,
                               version);
}

// *path and *version are written only on success.
BOOL FindPhoneBookToolIn(const WCHAR* key_name, const WCHAR* folder_name, const WCHAR* version_name,
                         const WCHAR* file, std::u16string* path, DWORD* version) {
    if (key_name == nullptr || folder_name == nullptr || version_name == nullptr || file == nullptr ||
        path == nullptr || version == nullptr)
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
    std::u16string folder, text;
    const bool ok = ReadBoundedText(key, folder_name, kFolderBytes, &folder) &&
                    ReadBoundedText(key, version_name, kVersionBytes, &text);
    // Closed before the result is tested, so both outcomes release the key.
    RegCloseKey(key);
    if (!ok) return FALSE;
    // A relative folder would make the program that gets started depend on the current directory.
    if (!IsAbsoluteFolder(folder)) {
        settings::TracePrint(u"phone book: the tool's folder is not an absolute path");
        return FALSE;
    }
    if (folder.back() != u'\\') folder += u'\\';
    DWORD v = 0;
    for (char16_t c : text) {
        // Reads the leading digits only, so "0060000" gives 60000. The bound keeps v from
        // overflowing: 100000000 may take one more digit, at most 1000000009.
        if (c < u'0' || c > u'9' || v > 100000000) break;
        v = v * 10 + static_cast<DWORD>(c - u'0');
    }
    *path = folder + file;
    *version = v;
    return TRUE;
}

BOOL BackupFile(const WCHAR* existing, std::u16string* backup) {
    std::u16string folder;
    WCHAR name[MAX_PATH] = {};
    if (existing == nullptr || backup == nullptr || !TempFolder(&folder) ||
        GetTempFileNameW(folder.c_str(), u"tel", 0, name) == 0)
        return FALSE;
    // GetTempFileNameW has already created the target, so the copy must be allowed to overwrite
    // it.
    if (!CopyFileW(existing, name, FALSE)) {
        (void)DeleteFileW(name);
        return FALSE;
    }
    *backup = name;
    return TRUE;
}

BOOL BuildPhoneBookCommandLine(const std::u16string& csv, const std::u16string& book, std::u16string* line) {
    if (line == nullptr || csv.empty() || book.empty()) return FALSE;
    // Both paths stand between quotes, where a quote of their own would end the argument early.
    // Control characters are refused as well.
    for (const std::u16string* p : {&csv, &book})
        for (char16_t c : *p)
            if (c == u'"' || c < 0x20 || c == 0x7F) return FALSE;
    *line = u"-I\"" + csv + u"\" -O\"" + book + u"\"";
    return TRUE;
}

BOOL StartPhoneBookTool(const std::u16string& tool, const std::u16string& line, PhoneBookRun* run) {
    if (run == nullptr) return FALSE;
    *run = PhoneBookRun{};
    // CreateProcessW may write into its command line, so it gets a copy.
    std::u16string command = line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The program comes from the first argument; the command line carries just the two options,
    // without a program name in front.
    if (!CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &run->process)) {
        // started stays false, so closing or cancelling this run later does nothing.
        run->process = PROCESS_INFORMATION{};
        return FALSE;
    }
    run->started = true;
    return TRUE;
}

// True means there is nothing left to wait for. A run that never started and a failed wait both
// count as that, so a polling loop cannot hang on them.
bool PollPhoneBookTool(PhoneBookRun* run, DWORD wait_ms) {
    if (run == nullptr || !run->started) return true;
    return WaitForSingleObject(run->process.hProcess, wait_ms) != WAIT_TIMEOUT;
}

void CancelPhoneBookTool(PhoneBookRun* run) {
    if (run == nullptr || !run->started) return;
    DWORD code = 0;
    // A tool that has already ended is not marked as cancelled, so its finished work is not
    // replaced by the backup.
    if (!GetExitCodeProcess(run->process.hProcess, &code) || code != STILL_ACTIVE) return;
    // TerminateProcess returns before the process is gone. The wait makes sure it no longer holds
    // the book open when the backup is copied back.
    if (TerminateProcess(run->process.hProcess, 1)) {
        (void)WaitForSingleObject(run->process.hProcess, INFINITE);
        run->cancelled = true;
    }
}

void ClosePhoneBookRun(PhoneBookRun* run) {
    if (run == nullptr || !run->started) return;
    CloseHandle(run->process.hThread);
    CloseHandle(run->process.hProcess);
    run->process = PROCESS_INFORMATION{};
    // A second call finds started false and does not close the handles again.
    run->started = false;
}

// Returns at the first step that fails. A message is set only when the tool is missing, too old or
// cannot be started; the other early returns leave it at its default.
PhoneBookOutcome RegisterInPhoneBook(const FaxRecipient& recipient, const WCHAR* book, HINSTANCE resources,
                                     const PhoneBookHooks& hooks) {
    PhoneBookOutcome out;
    std::u16string tool;
    DWORD version = 0;
    if (!FindPhoneBookTool(resources, &tool, &version)) {
        out.message = kMsgPhoneBookNotInstalled;
        return out;
    }
    if (version < kPhoneBookMinVersion) {
        out.message = kMsgPhoneBookTooOld;
        return out;
    }
    if (book == nullptr || book[0] == 0) return out;
    const std::u16string book_path = book;
    // Destructors run in reverse order: the purge first, then the backup and the CSV are deleted.
    FileRemover csv, backup;
    struct Purge {
        settings::ModelReader* reader;
        ~Purge() {
            if (reader != nullptr) settings::PurgeFaxTempFiles(reader, nullptr, nullptr);
        }
    } purge{hooks.reader};
    if (!WritePhoneBookCsv(resources, recipient, &csv.path)) return out;
    if (hooks.reader != nullptr) (void)settings::RegisterFaxTempFile(hooks.reader, hooks.window, csv.path.c_str());
    // An existing book is backed up. A new one needs an existing folder and a yes from hooks.ask;
    // without that hook the run stops.
    if (GetFileAttributesW(book) != INVALID_FILE_ATTRIBUTES) {
        if (!BackupFile(book, &backup.path)) return out;
        if (hooks.reader != nullptr)
            (void)settings::RegisterFaxTempFile(hooks.reader, hooks.window, backup.path.c_str());
    } else {
        const size_t slash = book_path.find_last_of(u'\\');
        if (slash == std::u16string::npos) return out;
        // The backslash stays on the folder, so a book in a drive's root is looked up as "C:\" and
        // not as "C:".
        const DWORD attributes = GetFileAttributesW(book_path.substr(0, slash + 1).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return out;
        if (!hooks.ask || !hooks.ask(kMsgPhoneBookCreate)) return out;
    }
    std::u16string line;
    if (!BuildPhoneBookCommandLine(csv.path, book_path, &line)) return out;
    PhoneBookRun run;
    if (!StartPhoneBookTool(tool, line, &run)) {
        out.message = kMsgPhoneBookNotInstalled;
        return out;
    }
    out.ran = true;
    if (hooks.wait) {
        hooks.wait(&run);
    } else {
        // Each poll waits up to kPhoneBookPollMs, so the empty loop body does not spin.
        while (!PollPhoneBookTool(&run, kPhoneBookPollMs)) {
        }
    }
    // The wait may end with the tool still running (a dialog closed some other way).
    if (!PollPhoneBookTool(&run, 0)) CancelPhoneBookTool(&run);
    out.cancelled = run.cancelled;
    // The tool may have been stopped while writing. The copy has to happen here, before the backup
    // is deleted on return. A newly created book has no backup, so nothing is restored.
    if (run.cancelled && !backup.path.empty())
        out.restored = CopyFileW(backup.path.c_str(), book, FALSE) != FALSE;
    ClosePhoneBookRun(&run);
    return out;
}

// Tries the candidates in order and returns 0 for the first program that starts; a failure at any
// step moves on to the next one.
UINT StartPhoneBookViewer(HINSTANCE resources) {
    // Each row holds string ids for the registry key, the value name and the program file. The
    // last two rows repeat the value and file of the first two under other keys.
    static constexpr UINT kCandidates[4][3] = {
        {4626, 4630, 4628}, {4625, 4629, 4627}, {5201, 4630, 4628}, {5200, 4629, 4627}};
    for (const auto& c : kCandidates) {
        std::u16string key_name, value_name, file, folder;
        if (!LoadText(resources, c[0], &key_name) || !LoadText(resources, c[1], &value_name) ||
            !LoadText(resources, c[2], &file))
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
        const bool ok = ReadBoundedText(key, value_name, kFolderBytes, &folder);
        RegCloseKey(key);
        if (!ok || !IsAbsoluteFolder(folder)) continue;
        if (folder.back() != u'\\') folder += u'\\';
        const std::u16string program = folder + file;
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, u"open", program.c_str(), nullptr, nullptr, SW_SHOW));
        // ShellExecuteW reports success with a value above 32.
        if (result > 32) return 0;
    }
    return kMsgPhoneBookStartFailed;
}

}  // namespace kelv::ui
