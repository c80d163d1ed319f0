// Common dialogs, the shell's ShellExecuteW and HTML Help without a screen: the file
// and colour dialogs take a test's scripted answers (Cancel when none is left), and
// every call is recorded for tests to read. "comdlg32.dll", "shell32.dll" and
// "hhctrl.ocx" are in-process modules with these exports.
#include <algorithm>
#include <deque>
#include <mutex>

#include "core/core.h"
#include "loader/built_in_modules.h"
#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "user/window_manager.h"
#include "win/commdlg.h"
#include "win/fs.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

// Test answers enter through the Script and Add functions, a dialog takes them from the front of
// its queue, and the Take functions hand out what the calls recorded. One mutex covers all of this
// state; HelpWindow relies on its caller to hold it. The mutex is not recursive, so code running
// under it must not call back into a function that locks it. Only the file and colour dialogs
// write last_error, and help_windows keeps its entries until HH_CLOSE_ALL.
struct Records {
    std::mutex mutex;
    std::deque<testhooks::FileDialogAnswer> file_answers;
    std::vector<testhooks::FileDialogRecord> files;
    std::deque<long long> colour_answers;
    std::vector<testhooks::ColorDialogRecord> colours;
    std::vector<testhooks::HelpCallRecord> help;
    std::vector<testhooks::ShellExecuteRecord> shell;
    std::vector<std::pair<std::u16string, HWND>> help_windows;  // file -> viewer window
    DWORD last_error = 0;
};
// Built on first use, so a call made during another file's static initialisation still finds a
// constructed object.
Records& All() {
    static Records r;
    return r;
}

// A string parameter may be null or hold a small integer in place of a pointer. Both become an
// empty string here, because reading through them would fault.
std::u16string Text(LPCWSTR text) {
    return text != nullptr && !IS_INTRESOURCE(text) ? std::u16string(View(text)) : std::u16string();
}

// The folder part of a path exists (OFN_PATHMUSTEXIST); the file too (OFN_FILEMUSTEXIST).
bool Acceptable(const std::u16string& path, DWORD flags) {
    // This test comes first and is the stricter one: a file that exists also proves its folder, so
    // OFN_PATHMUSTEXIST needs no look of its own.
    if (flags & OFN_FILEMUSTEXIST) {
        const DWORD a = GetFileAttributesW(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }
    if (flags & OFN_PATHMUSTEXIST) {
        const size_t slash = path.find_last_of(u'\\');
        // A bare name has no folder to look up, so it passes.
        if (slash == std::u16string::npos) return true;
        // A slash at index 2 means a file in a drive's root. For "C:\memo" the folder is "C:\"
        // with its slash kept, since "C:" alone means the current directory of that drive;
        // "C:\Forms\memo" gives "C:\Forms".
        const std::u16string folder = slash == 2 ? path.substr(0, 3) : path.substr(0, slash);
        const DWORD a = GetFileAttributesW(folder.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    return true;
}

BOOL FileDialog(LPOPENFILENAMEW ofn, bool save) {
    Records& r = All();
    std::unique_lock lock(r.mutex);
    // Cleared on entry, so that a Cancel later reads as 0 and is told apart from a failure.
    r.last_error = 0;
    // Two structure sizes are accepted, the current one and the shorter Windows NT 4 layout. A
    // call refused here or by the buffer check below leaves no record and uses up no scripted
    // answer.
    if (ofn == nullptr || (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
        r.last_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
        r.last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    testhooks::FileDialogRecord record{};
    record.save = save;
    record.owner = ofn->hwndOwner;
    record.title = Text(ofn->lpstrTitle);
    record.initial_dir = Text(ofn->lpstrInitialDir);
    // Copied now because an accepted answer overwrites the same buffer with the chosen path.
    record.preset = std::u16string(View(ofn->lpstrFile)).substr(0, ofn->nMaxFile);
    // The filter is a run of name and pattern pairs, each string with its own terminator, ended by
    // an empty name. For "Cover pages\0*.cov\0" the pointer moves 12 characters past the name,
    // then 6 past the pattern.
    for (LPCWSTR p = ofn->lpstrFilter; p != nullptr && *p != 0;) {
        std::u16string name(View(p));
        p += name.size() + 1;
        std::u16string pattern(View(p));
        p += pattern.size() + 1;
        record.filter.emplace_back(std::move(name), std::move(pattern));
    }
    record.filter_index = ofn->nFilterIndex;
    record.default_ext = Text(ofn->lpstrDefExt);
    record.flags = ofn->Flags;
    record.max_file = ofn->nMaxFile;
    BOOL answer = FALSE;
    // One call may use several answers: a path that fails the existence flags is dropped and the
    // next is tried, as a dialog stays open after refusing a name. Running out of answers leaves
    // FALSE, which is Cancel.
    while (!r.file_answers.empty()) {
        testhooks::FileDialogAnswer a = r.file_answers.front();
        r.file_answers.pop_front();
        if (!a.ok) break;
        std::u16string path = a.path;
        // Index of the first character after the last backslash, or 0 for a bare name. Looking for
        // a dot from here on keeps one in a folder name from counting as an extension.
        const size_t name_at = path.find_last_of(u'\\') == std::u16string::npos ? 0 : path.find_last_of(u'\\') + 1;
        // A name typed without an extension takes the default one.
        if (!record.default_ext.empty() && path.find(u'.', name_at) == std::u16string::npos)
            path += u"." + record.default_ext;
        // Checked after the default extension is added, so OFN_FILEMUSTEXIST looks for the name
        // the caller would receive.
        if (!Acceptable(path, ofn->Flags)) continue;
        // The terminator counts towards the size. A path of 22 characters needs 23, so it fails
        // with nMaxFile at 22 and fits at 23.
        if (path.size() + 1 > ofn->nMaxFile) {
            // The buffer's first two bytes receive the size it needs.
            const WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
            if (ofn->nMaxFile >= 1) ofn->lpstrFile[0] = need;
            r.last_error = FNERR_BUFFERTOOSMALL;
            break;
        }
        std::copy(path.begin(), path.end(), ofn->lpstrFile);
        ofn->lpstrFile[path.size()] = 0;
        ofn->nFileOffset = static_cast<WORD>(name_at);
        const size_t dot = path.find_last_of(u'.');
        // Index just after the last dot of the name, or the index of the terminator when the name
        // has no dot. "C:\Forms\memo.cov" has its name at 9 and its dot at 13, which gives 14.
        ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= name_at ? dot + 1 : path.size());
        if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
            const std::u16string title = path.substr(name_at);
            // A title too long for its buffer is cut without an error; a buffer of 16 takes 15
            // characters and the terminator.
            const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
            std::copy_n(title.begin(), n, ofn->lpstrFileTitle);
            ofn->lpstrFileTitle[n] = 0;
        }
        record.result = path;
        answer = TRUE;
        break;
    }
    // Reached by accepted, cancelled and too-small calls alike; result stays empty in the last
    // two.
    r.files.push_back(std::move(record));
    return answer;
}

// Finds the viewer for a file by its folded name. An entry whose window is gone does not match, so
// with open set a fresh window is made and added beside the old entry. The caller must hold the
// mutex, as the list changes here.
HWND HelpWindow(Records& r, const std::u16string& file, bool open) {
    for (auto& [name, window] : r.help_windows)
        if (Fold(name) == Fold(file) && IsWindow(window)) return window;
    if (!open) return nullptr;
    HWND window = testhooks::CreateHeadlessWindow(false);
    // The file name becomes the window title.
    SetWindowTextW(window, file.c_str());
    r.help_windows.emplace_back(file, window);
    return window;
}

template <class F>
VirtualExport Export(const char* name, F* function) {
    return {name, reinterpret_cast<void*>(function)};
}

void RegisterDialogLibraries() {
    RegisterVirtualModule("comdlg32.dll", {Export("GetOpenFileNameW", &GetOpenFileNameW),
                                           Export("GetSaveFileNameW", &GetSaveFileNameW),
                                           Export("CommDlgExtendedError", &CommDlgExtendedError),
                                           Export("ChooseColorW", &ChooseColorW)});
    // The shell names its own file in capitals, and callers compare that name exactly.
    RegisterVirtualModule("SHELL32.dll", {Export("ShellExecuteW", &ShellExecuteW)});
    RegisterVirtualModule("hhctrl.ocx", {Export("HtmlHelpW", &HtmlHelpW)});
}

// A namespace-scope object, so its constructor takes the function and the module names during
// static initialisation.
const BuiltInModules g_registered(&RegisterDialogLibraries, "comdlg32.dll", "SHELL32.dll", "hhctrl.ocx");

}  // namespace
// Adds to the end of the queue, where ScriptFileDialogAnswers replaces whatever is left in it.
void AddFileDialogAnswer(bool ok, const std::u16string& path) {
    std::lock_guard lock(All().mutex);
    All().file_answers.push_back({ok, path});
}

// A negative value stands for Cancel; any other supplies the colour in its low 24 bits.
void AddColourDialogAnswer(long long colour) {
    std::lock_guard lock(All().mutex);
    All().colour_answers.push_back(colour);
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    return FileDialog(ofn, false);
}

// The save flag goes into the record and changes nothing else; both dialogs treat answers and
// existence flags alike.
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    return FileDialog(ofn, true);
}

// The value is shared by the whole process, not kept per thread, and reading it does not clear it.
DWORD WINAPI CommDlgExtendedError(void) {
    std::lock_guard lock(All().mutex);
    return All().last_error;
}

BOOL WINAPI ChooseColorW(LPCHOOSECOLORW cc) {
    Records& r = All();
    std::lock_guard lock(r.mutex);
    r.last_error = 0;
    if (cc == nullptr || cc->lStructSize != sizeof(CHOOSECOLORW)) {
        r.last_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (cc->lpCustColors == nullptr) {
        r.last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    kelv::testhooks::ColorDialogRecord record{};
    record.owner = cc->hwndOwner;
    // The caller's rgbResult counts as input only with CC_RGBINIT; otherwise the record holds 0.
    record.initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
    record.flags = cc->Flags;
    // Sixteen entries are read whatever the flags say, so the caller's array must have that many.
    record.custom.assign(cc->lpCustColors, cc->lpCustColors + 16);
    if (!r.colour_answers.empty()) {
        const long long a = r.colour_answers.front();
        r.colour_answers.pop_front();
        // A negative answer and an empty queue both cancel, and then the caller's rgbResult keeps
        // its value.
        if (a >= 0) {
            record.ok = true;
            // Drops the bits above the three colour bytes: 0x1FF00FF becomes 0xFF00FF.
            record.result = static_cast<COLORREF>(a) & 0xFFFFFF;
            cc->rgbResult = record.result;
        }
    }
    r.colours.push_back(record);
    return record.ok ? TRUE : FALSE;
}

HINSTANCE WINAPI ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT show) {
    Records& r = All();
    std::lock_guard lock(r.mutex);
    // Recorded before the outcome is decided, so calls that fail for want of a file name show up
    // too.
    r.shell.push_back({window, Text(operation), Text(file), Text(parameters), Text(directory), show});
    // Nothing is started; a missing file name fails as Windows answers it.
    const uintptr_t answer = file == nullptr || *file == 0 ? ERROR_FILE_NOT_FOUND : 42;
    // ShellExecuteW reports through a number dressed as a handle: above 32 is success, so 42
    // succeeds and ERROR_FILE_NOT_FOUND, 2, fails.
    return reinterpret_cast<HINSTANCE>(answer);
}

HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    Records& r = All();
    std::lock_guard lock(r.mutex);
    kelv::testhooks::HelpCallRecord record{caller, Text(file), command, data, {}};
    // "file>window" names a window type; HH_GET_WIN_HANDLE names it in data.
    std::u16string help_file = record.file.substr(0, record.file.find(u'>'));
    // Only this command has its data read as a string. With others it may be a plain number, such
    // as a context id.
    if (command == HH_GET_WIN_HANDLE && data != 0) record.data_text = Text(reinterpret_cast<LPCWSTR>(data));
    // Stored ahead of the switch, so commands that fall to the default are recorded as well.
    r.help.push_back(record);
    switch (command) {
    case HH_CLOSE_ALL:
        // Windows already destroyed by other means are skipped, then the whole list is dropped so
        // that no stale handle remains.
        for (auto& [name, window] : r.help_windows)
            if (IsWindow(window)) DestroyWindow(window);
        r.help_windows.clear();
        return nullptr;
    // Asking for the handle never opens a viewer; the answer is null until a display command has
    // made one.
    case HH_GET_WIN_HANDLE: return HelpWindow(r, help_file, false);
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_DISPLAY_SEARCH:
    // A viewer already open for the file is reused, so repeated display commands return the same
    // handle.
    case HH_HELP_CONTEXT: return help_file.empty() ? nullptr : HelpWindow(r, help_file, true);
    default: return nullptr;
    }
}

namespace kelv::testhooks {

// Replaces any answers still waiting. An empty list makes the dialogs that follow cancel.
void ScriptFileDialogAnswers(const std::vector<FileDialogAnswer>& answers) {
    std::lock_guard lock(All().mutex);
    All().file_answers.assign(answers.begin(), answers.end());
}

// Swapping with an empty vector hands over the records and resets the list in one step under the
// lock, so a second call returns only what came later.
std::vector<FileDialogRecord> TakeFileDialogs() {
    std::lock_guard lock(All().mutex);
    std::vector<FileDialogRecord> out;
    out.swap(All().files);
    return out;
}

void ScriptColorDialogAnswers(const std::vector<long long>& answers) {
    std::lock_guard lock(All().mutex);
    All().colour_answers.assign(answers.begin(), answers.end());
}

std::vector<ColorDialogRecord> TakeColorDialogs() {
    std::lock_guard lock(All().mutex);
    std::vector<ColorDialogRecord> out;
    out.swap(All().colours);
    return out;
}

std::vector<HelpCallRecord> TakeHelpCalls() {
    std::lock_guard lock(All().mutex);
    std::vector<HelpCallRecord> out;
    out.swap(All().help);
    return out;
}

std::vector<ShellExecuteRecord> TakeShellExecutes() {
    std::lock_guard lock(All().mutex);
    std::vector<ShellExecuteRecord> out;
    out.swap(All().shell);
    return out;
}

}  // namespace kelv::testhooks
