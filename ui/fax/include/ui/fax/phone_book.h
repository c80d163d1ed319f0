// The exchange with the outside phone-book tool: the one-recipient CSV import file
// with its encoded code fields, the tool's registration under HKLM, the run with its
// backup of the phone book, and the poll, cancel and restore the wait dialog calls.
// The CSV file and the backup live in the user's temp folder, are the user's alone and
// are deleted on every way out.
#pragma once

#include <functional>
#include <string>

#include "settings/model/model_reader.h"
#include "ui/fax/send_list.h"
#include "win/windows.h"

namespace kelv::ui {

inline constexpr UINT kMsgPhoneBookStartFailed = 4624;
inline constexpr UINT kMsgPhoneBookNotInstalled = 5226;
inline constexpr UINT kMsgPhoneBookTooOld = 5227;
inline constexpr UINT kMsgPhoneBookCreate = 5229;
inline constexpr DWORD kPhoneBookMinVersion = 60100;
// The wait dialog's poll period.
inline constexpr DWORD kPhoneBookPollMs = 500;

// CSV quoting: a text with a comma, LF, CR or double quote goes between double quotes
// with its quotes doubled; any other text unchanged.
void QuoteCsvField(std::string* out, const std::string& text);
// The code-field encoding: bytes of the UTF-16 units (one below 0x100, else two, high
// first), Base64, then ROT13 of its letters. An empty text gives an empty field.
void EncodeCodeField(const WCHAR* text, std::string* out);
// The recipient line (ANSI). FALSE for a speed-dial entry, a line prefix other than 0-2,
// relay numbers the relay rule refuses, or a text without an exact ANSI form.
[[nodiscard]] BOOL FormatPhoneBookCsvLine(const FaxRecipient& recipient, std::string* line);
// The whole file: the tool's tag line, the column names, the group names, string 5228
// and the recipient line, lines separated by CR LF.
[[nodiscard]] BOOL FormatPhoneBookCsv(HINSTANCE resources, const FaxRecipient& recipient, std::string* text);
// Writes the file as a new "CSV*.csv" in the user's temp folder; FALSE (no file left)
// when it cannot be formatted or written.
[[nodiscard]] BOOL WritePhoneBookCsv(HINSTANCE resources, const FaxRecipient& recipient, std::u16string* path);

// The tool's program path and version from HKLM (string 4653's key, values 4654 and
// 4655, file name 4628). FALSE unless the folder is a REG_SZ absolute path ended
// inside 520 bytes and the version a REG_SZ ended inside 256 bytes.
[[nodiscard]] BOOL FindPhoneBookTool(HINSTANCE resources, std::u16string* path, DWORD* version);
// The same with the key, value and file names given.
[[nodiscard]] BOOL FindPhoneBookToolIn(const WCHAR* key, const WCHAR* folder_value, const WCHAR* version_value,
                                       const WCHAR* file, std::u16string* path, DWORD* version);
// A copy of `existing` in a new "tel*.tmp" of the user's temp folder.
[[nodiscard]] BOOL BackupFile(const WCHAR* existing, std::u16string* backup);
// -I"csv" -O"book"; FALSE for a path with a double quote or a control character.
[[nodiscard]] BOOL BuildPhoneBookCommandLine(const std::u16string& csv, const std::u16string& book,
                                             std::u16string* line);

// One run of the tool, as the wait dialog sees it.
struct PhoneBookRun {
    PROCESS_INFORMATION process{};
    bool started = false;
    bool cancelled = false;
};
[[nodiscard]] BOOL StartPhoneBookTool(const std::u16string& tool, const std::u16string& line, PhoneBookRun* run);
// True once the tool has ended (or there is none), waiting up to `wait_ms`.
bool PollPhoneBookTool(PhoneBookRun* run, DWORD wait_ms);
// The cancel button: a tool still running is ended and the run counts as cancelled; a
// tool that has already ended keeps its output.
void CancelPhoneBookTool(PhoneBookRun* run);
void ClosePhoneBookRun(PhoneBookRun* run);

// What the page supplies: its question box (Yes is true), its wait dialog, and the
// model whose temporary-file register records the files (none: not recorded).
struct PhoneBookHooks {
    std::function<bool(UINT message)> ask;
    std::function<void(PhoneBookRun* run)> wait;
    settings::ModelReader* reader = nullptr;
    HWND window = nullptr;
};

struct PhoneBookOutcome {
    UINT message = 0;  // warning to show (5226, 5227), or 0
    bool ran = false;
    bool cancelled = false;
    bool restored = false;
};

// Registers `recipient` in the phone book `book` (the file chosen in the file dialog);
// `resources` holds the tool's registration strings and string 5228.
PhoneBookOutcome RegisterInPhoneBook(const FaxRecipient& recipient, const WCHAR* book, HINSTANCE resources,
                                     const PhoneBookHooks& hooks);

// The start button: the four registered candidates in order; 0 when one opened, else
// 4624.
UINT StartPhoneBookViewer(HINSTANCE resources);

}  // namespace kelv::ui
