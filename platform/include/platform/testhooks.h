// Test-only switches of the stand-in: a test sets what the host would otherwise
// decide (clock, OS version, code page, locale, user, rights) and injects faults.
// Every switch is process-wide; each test runs in its own process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/wintypes.h"

namespace kelv::testhooks {

// The system root of this process (default: $KELV_ROOT, else ~/.local/share/kelv).
KELV_API void SetRoot(const std::string& host_folder);
KELV_API std::string Root();

// Clock: a fixed local time and tick count instead of the host's.
KELV_API void SetFixedClock(const SYSTEMTIME& local_time, DWORD tick_count);
KELV_API void ClearFixedClock();

// Operating system version answered by GetVersionExW and VerifyVersionInfoW.
KELV_API void SetOsVersion(DWORD major, DWORD minor, DWORD build, DWORD platform_id);

// ANSI code page answered by GetACP and used for CP_ACP (default 1252).
KELV_API void SetAnsiCodePage(UINT code_page);

// Locale values answered by GetLocaleInfoW (LOCALE_ICOUNTRY, LOCALE_IMEASURE, ...).
KELV_API void SetLocaleValue(LCTYPE type, const std::u16string& value);
KELV_API void SetUserDefaultLcid(LCID lcid);

// User and computer names; an empty user name makes GetUserNameW fail.
KELV_API void SetUserName(const std::u16string& name);
KELV_API void SetComputerName(const std::u16string& name);
// Processes that EnumProcesses lists beside this one and its children, such as the
// shell's "explorer.exe" running as another user; each gets an id of its own.
KELV_API DWORD PlantProcess(const std::u16string& module_name, const std::u16string& user);
KELV_API void ClearPlantedProcesses();

// Statements the store of the process's root has run since this process opened it,
// reads and writes alike (SQLite's count of each prepared statement's runs): what a
// step read from the store, for tests that check it reads nothing it read before.
KELV_API uint64_t StoreStatementsRun();

// Whether the caller is an administrator of the spooler (default: yes).
KELV_API void SetAdministrator(bool administrator);

// Faults.
enum class WriteFault { kNone, kFailingWrites, kDiskFull };
KELV_API void SetWriteFault(WriteFault fault);
// Every open of a file, key or printer for writing answers ERROR_ACCESS_DENIED.
KELV_API void SetAccessDenied(bool denied);
// Keys under HKEY_LOCAL_MACHINE refuse changes, as for a user without write rights
// there: opens and creates asking to write answer ERROR_ACCESS_DENIED, RegOpenKey
// grants reading only, and the predefined key itself cannot be written through. The
// user's keys, files and printers stay writable.
KELV_API void SetMachineRegistryReadOnly(bool read_only);
// GetProcAddress answers ERROR_PROC_NOT_FOUND for this export of any module.
KELV_API void HideExport(const std::string& module, const std::string& export_name);
KELV_API void ClearHiddenExports();

// UDP port map: datagrams the process sends to `port` go to `used_port` of the same
// address, and datagrams from `used_port` read as coming from `port`, so that code
// that always talks to a well-known port reaches a test's agent on a free port.
// Mapping a port onto itself removes its entry.
KELV_API void MapUdpPort(uint16_t port, uint16_t used_port);
KELV_API void ClearUdpPortMap();
// The socket libraries' start-up count ("ws2_32.dll", "wsock32.dll"): sets it and
// answers the one it replaces, so that a test can start as a new process does (none
// outstanding) and put the process's own back after.
KELV_API int SetSocketStartups(int count);
// Registers "ws2_32.dll" and "wsock32.dll" again with every export, as a process first
// finds them, after a test unregistered or replaced them.
KELV_API void RestoreSocketLibraries();

// Debugger output: while captured, each OutputDebugStringW/A call is kept as one
// entry instead of going to stderr; TakeDebugOutput answers and clears them.
KELV_API void CaptureDebugOutput(bool capture);
KELV_API std::vector<std::u16string> TakeDebugOutput();

// Message boxes (platform/user): answers given in order, one per box; when the script
// runs out a box answers with its default button. Every box shown is recorded.
struct MessageBoxRecord {
    HWND owner;
    std::u16string caption;
    std::u16string text;
    UINT type;
    int answer;
};
KELV_API void ScriptMessageBoxAnswers(const std::vector<int>& answers);
KELV_API std::vector<MessageBoxRecord> TakeMessageBoxes();
// A headless window (no class, no procedure) that holds window longs, for code that
// finds its records through a window; DestroyWindow ends it.
KELV_API HWND CreateHeadlessWindow(bool dialog);

// Steps of writers that change shared data in several calls (a chunked printer-data
// save): the code names each step as it reaches it, and a test's hook, when set, runs
// there; it may stop the process or kill it, to see what others find at that point.
KELV_API void SetStepHook(void (*hook)(const char* step));
KELV_API void ReachStep(const char* step);
// Windowing (platform/user). Scripts drive dialogs in place of a user: each
// "dialog ID" section attaches to the next dialog made from that template and its
// steps run in whatever message loop waits (see platform/user/scripts.cpp for the
// steps). A script with a fault is refused whole with "script line N: why".
KELV_API bool LoadWindowScript(const std::string& text, std::string* error);
KELV_API void ClearWindowScripts();
struct WindowSnapshot {
    std::string name;
    std::string data;  // one line per window: class, id, text, checked, state, selection, items
};
KELV_API std::vector<WindowSnapshot> TakeSnapshots();
// Where `png NAME` steps write (default: the current folder), and the files written.
KELV_API void SetScriptPictureFolder(const std::string& host_folder);
KELV_API std::vector<std::string> TakeScriptPictures();
KELV_API std::string SnapshotWindow(HWND window);
// The window painted with its children (what their procedures and subclasses paint)
// as a PNG file; false when the file cannot be written.
KELV_API bool SnapshotWindowPng(HWND window, const std::string& host_path);
// The same pixels in memory: 0x00RRGGBB per pixel, rows top-down.
KELV_API std::vector<uint32_t> SnapshotWindowPixels(HWND window, int* width, int* height);
// Failures the windowing reports instead of crashing or hanging (recursion, scripts
// naming a missing control, loops with nothing left to do), oldest first.
KELV_API std::vector<std::string> TakeWindowingErrors();
// Answers of TrackPopupMenu, one per menu (0: dismissed).
KELV_API void ScriptMenuAnswers(const std::vector<int>& commands);
// Moves a fixed clock on; a real clock is left alone.
KELV_API void AdvanceClock(DWORD milliseconds);
// Drops posted messages and timers (between cases of one test program).
KELV_API void ResetMessageQueue();
// Screen DPI answered to the windowing (96, 120 or 144).
KELV_API void SetScreenDpi(int dpi);
KELV_API std::vector<HCURSOR> TakeCursorHistory();
// The sounds MessageBeep was asked for (its type argument), oldest first: controls
// that refuse a key beep (an ES_NUMBER edit given a letter) and show no balloon.
KELV_API std::vector<UINT> TakeBeeps();
// Tooltips are never shown: their tools as the control keeps them (text empty and
// `callback` set for LPSTR_TEXTCALLBACKW), and the maximum width (-1 when unset).
struct ToolTipTool {
    HWND window;
    UINT_PTR id;
    UINT flags;
    RECT rect;
    std::u16string text;
    bool callback;
};
KELV_API std::vector<ToolTipTool> ToolTipTools(HWND tooltip);
KELV_API int ToolTipMaxWidth(HWND tooltip);
// Property sheets of "compstui.dll": a frame title every sheet takes (empty: the
// callers' own), the most pages one sheet accepts (0: 100; an add beyond it answers
// 0), and the header the top callback gave the last sheet.
KELV_API void SetSheetFrameTitle(const std::u16string& title);
KELV_API void SetSheetPageLimit(int pages);
struct SheetHeaderRecord {
    WORD flags;
    std::u16string title;
    ULONG_PTR icon_id;  // 0 with PSUIHDRF_USEHICON
    HICON icon;
};
KELV_API SheetHeaderRecord LastSheetHeader();
// Common dialogs and the shell (platform/user): answers given in order, one per
// dialog (none left: Cancel); every call is recorded. A file answer is a Windows
// path; an answer that OFN_PATHMUSTEXIST or OFN_FILEMUSTEXIST rejects is skipped as a
// user's refused entry would be, and the next one is taken.
struct FileDialogAnswer {
    bool ok;
    std::u16string path;
};
struct FileDialogRecord {
    bool save;
    HWND owner;
    std::u16string title;
    std::u16string initial_dir;
    std::u16string preset;  // the file name buffer as given
    std::vector<std::pair<std::u16string, std::u16string>> filter;
    DWORD filter_index;
    std::u16string default_ext;
    DWORD flags;
    DWORD max_file;
    std::u16string result;  // empty when cancelled
};
KELV_API void ScriptFileDialogAnswers(const std::vector<FileDialogAnswer>& answers);
KELV_API std::vector<FileDialogRecord> TakeFileDialogs();
struct ColorDialogRecord {
    HWND owner;
    DWORD initial;  // colours as COLORREF values
    DWORD flags;
    std::vector<DWORD> custom;
    bool ok;
    DWORD result;
};
// One colour per dialog; -1 cancels.
KELV_API void ScriptColorDialogAnswers(const std::vector<long long>& answers);
KELV_API std::vector<ColorDialogRecord> TakeColorDialogs();
struct HelpCallRecord {
    HWND caller;
    std::u16string file;
    UINT command;
    DWORD_PTR data;
    std::u16string data_text;  // the window type of HH_GET_WIN_HANDLE
};
KELV_API std::vector<HelpCallRecord> TakeHelpCalls();
struct ShellExecuteRecord {
    HWND window;
    std::u16string operation, file, parameters, directory;
    int show;
};
KELV_API std::vector<ShellExecuteRecord> TakeShellExecutes();

// Back to the defaults (the root is kept).
KELV_API void ResetAll();

}  // namespace kelv::testhooks
