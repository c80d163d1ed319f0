// Processes of this system: CreateProcessW runs a program under the root (a host
// executable or script) with the words of a Windows command line as its arguments,
// in the root's world (KELV_ROOT set); waits with time-outs, exit codes with
// STILL_ACTIVE, termination. The process status functions see this process, the
// ones it started and the ones a test planted (the shell's "explorer.exe" under
// another user); a process's token impersonated makes this thread that user.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/core.h"
#include "loader/built_in_modules.h"
#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "win/kernel.h"
#include "win/loader.h"

// Turns Windows process calls into posix_spawn, waitpid and kill around one table of entries.
// CreateProcessW splits the command line, finds the program, builds arguments and environment,
// spawns, and records an entry; handles point to that entry, so waiting, reading the code and
// terminating share one state. No thread watches the children: whichever call looks first collects
// the exit status through Reap. Entries with pid 0, this process and planted ones, are not waited
// for or killed. A token carries just a user name, which impersonation copies into the calling
// thread.
extern char** environ;

namespace kelv::platform {
// This thread's impersonated user (process.cpp keeps it for GetUserNameW).
extern thread_local std::optional<std::u16string> t_impersonated;
namespace {

// Shared between the table and the handles' objects, so an entry lasts as long as either refers to
// it. id, pid, module and user are set before others can see the entry and then stay; exited,
// exit_code and terminated_with change only with the table's mutex held.
struct ProcessEntry {
    DWORD id = 0;
    pid_t pid = 0;  // 0 for planted processes and this one
    std::u16string module;  // the first module's base name
    std::u16string user;
    bool exited = false;
    DWORD exit_code = STILL_ACTIVE;
    // The code passed to TerminateProcess. The host reports only the kill signal, so Reap answers
    // this in its place.
    std::optional<DWORD> terminated_with;
};

struct Table {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<ProcessEntry>> processes;  // started and planted
    // Far above Linux's highest process id, 4194304, so a planted id cannot match a started
    // process.
    DWORD next_planted = 0x7F000000;
};
Table& Processes() {
    static Table* table = new Table;
    return *table;
}

struct ProcessObject : KernelObject {
    std::shared_ptr<ProcessEntry> entry;
};
struct ThreadObject : KernelObject {};
struct TokenObject : KernelObject {
    std::u16string user;
};

std::u16string OwnUser() {
    WCHAR name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    return GetUserNameW(name, &size) ? std::u16string(name) : std::u16string(u"user");
}

// Built on the first call and kept outside the table, which is why OpenProcess and EnumProcesses
// add this process themselves. Its user stays empty, so that OpenProcessToken asks for the name of
// the moment.
std::shared_ptr<ProcessEntry> Self() {
    static std::shared_ptr<ProcessEntry> self = [] {
        auto e = std::make_shared<ProcessEntry>();
        e->id = GetCurrentProcessId();
        const std::string& link = ProgramLink();
        std::string base = link.empty() ? std::string("kelv") : link;
        // With no slash, rfind gives npos, and npos + 1 is 0, which keeps the whole name.
        // "/usr/bin/tool" ends up as "tool.exe".
        base = base.substr(base.rfind('/') + 1);
        e->module = ToUtf16(base.find('.') == std::string::npos ? base + ".exe" : base);
        return e;
    }();
    return self;
}

// Reaps a started process that has ended; true once it has.
bool Reap(ProcessEntry& e) {
    // The caller must hold the table's mutex. waitpid hands out a status only once, so the result
    // is kept in the entry. pid 0 has to stop here, because waitpid would take it to mean a child
    // of the process group.
    if (e.exited || e.pid == 0) return e.exited;
    int status = 0;
    if (waitpid(e.pid, &status, WNOHANG) != e.pid) return false;
    e.exited = true;
    // After TerminateProcess with code 5 the child has died of signal 9, and the answer is 5, not
    // 128 + 9 = 137.
    if (e.terminated_with)
        e.exit_code = *e.terminated_with;
    else if (WIFEXITED(status))
        e.exit_code = static_cast<DWORD>(WEXITSTATUS(status));
    else
        e.exit_code = 128u + static_cast<DWORD>(WTERMSIG(status));  // a signal, as shells report it
    return true;
}

std::shared_ptr<ProcessEntry> EntryOf(HANDLE handle) {
    auto object = LookupHandleAs<ProcessObject>(handle);
    return object ? object->entry : nullptr;
}

// Splits a command line into words as Windows programs do: spaces separate words
// outside quotes; 2n backslashes before a quote give n and the quote toggles; 2n+1
// give n and a literal quote; other backslashes stay.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            // Backslashes are counted before one is added, since their meaning hangs on the
            // character after the run. With \\\" the count is 3: one backslash is added, and the
            // odd one makes the quote literal.
            size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                word.append(backslashes / 2, u'\\');
                if (backslashes % 2) {
                    word += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    word += u'"';  // "" inside quotes is a quote
                    // Steps over the first of the two quotes, and the common step below over the
                    // second; the quoted part stays open. So "say ""hi""" gives say "hi".
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                word.append(backslashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

bool HasExtension(std::u16string_view name) {
    // A dot in a folder name does not count: C:\my.dir\tool has no extension.
    const size_t slash = name.find_last_of(u"\\/");
    const size_t dot = name.find_last_of(u'.');
    return dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
}

bool IsFileAt(const std::u16string& windows_path) {
    std::optional<std::string> host = HostPath(windows_path);
    struct stat st;
    return host && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <class F>
VirtualExport Export(const char* name, F* function) {
    return {name, reinterpret_cast<void*>(function)};
}

// "KERNEL32" by name, for code that takes the loader's functions from it.
void RegisterKernelLibrary() {
    RegisterVirtualModule("kernel32.dll",
                          {Export("LoadLibraryExA", &LoadLibraryExA), Export("LoadLibraryExW", &LoadLibraryExW),
                           Export("LoadLibraryA", &LoadLibraryA), Export("LoadLibraryW", &LoadLibraryW),
                           Export("FreeLibrary", &FreeLibrary), Export("GetProcAddress", &GetProcAddress),
                           Export("GetModuleHandleW", &GetModuleHandleW), Export("CreateProcessW", &CreateProcessW),
                           Export("WaitForSingleObject", &WaitForSingleObject),
                           Export("GetExitCodeProcess", &GetExitCodeProcess),
                           Export("TerminateProcess", &TerminateProcess), Export("CloseHandle", &CloseHandle)});
}

const BuiltInModules g_registered(&RegisterKernelLibrary, "kernel32.dll");

}  // namespace

}  // namespace kelv::platform

using namespace kelv::platform;

// Returns the length without the terminator when the path fits, the size with it when the buffer
// is missing or too small, and 0 when nothing is found or no name is given. Folders are tried in
// order and the first match wins.
DWORD WINAPI SearchPathW(LPCWSTR path, LPCWSTR file, LPCWSTR extension, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
    if (file == nullptr || *file == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name(View(file));
    if (extension != nullptr && *extension != 0 && !HasExtension(name)) name += View(extension);
    std::vector<std::u16string> folders;
    const bool qualified = name.find(u'\\') != std::u16string::npos || name.find(u':') != std::u16string::npos;
    if (qualified) {
        folders.push_back(u"");
    } else if (path != nullptr) {
        std::u16string list(View(path));
        // A separator that is not found is clamped to the list's size, so the last folder needs no
        // semicolon; start then passes the size and ends the loop. Empty parts are skipped.
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(u';', start), list.size());
            if (end > start) folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    } else {
        folders = {CurrentDirectory(), u"C:\\Windows\\System32", u"C:\\Windows"};
    }
    for (std::u16string folder : folders) {
        if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
        const std::u16string full = folder + name;
        if (!IsFileAt(full)) continue;
        const DWORD needed = static_cast<DWORD>(full.size() + 1);
        if (buffer == nullptr || size < needed) return needed;
        full.copy(buffer, full.size());
        buffer[full.size()] = 0;
        if (file_part != nullptr) *file_part = buffer + full.find_last_of(u'\\') + 1;
        return needed - 1;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

// Paths and parameters are checked before the spawn, and the table entry and handles come after
// it, so a failed call leaves no process or entry behind. The unnamed parameters are ignored, and
// startup only has to be non-null.
BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD, LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                           LPPROCESS_INFORMATION info) {
    if (info == nullptr || startup == nullptr || (application == nullptr && command_line == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::u16string> words = SplitCommandLine(command_line != nullptr ? View(command_line) : std::u16string_view());
    std::u16string program = application != nullptr ? std::u16string(View(application)) : u"";
    if (program.empty()) {
        if (words.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        program = words.front();
    }
    // A bare name is looked for where Windows looks (".exe" added when it has none).
    WCHAR found[MAX_PATH];
    if (program.find(u'\\') == std::u16string::npos && program.find(u':') == std::u16string::npos) {
        if (SearchPathW(nullptr, program.c_str(), u".exe", MAX_PATH, found, nullptr) == 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        program = found;
    } else if (!HasExtension(program) && !IsFileAt(program)) {
        // C:\tools\child becomes C:\tools\child.exe, but a file that exists under the plain name
        // is run as it is.
        program += u".exe";
    }
    std::optional<std::string> host = HostPath(program);
    if (!host) return FALSE;  // outside the root: HostPath set the error
    struct stat st;
    if (stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (access(host->c_str(), X_OK) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    std::optional<std::string> folder;
    if (directory != nullptr) {
        folder = HostPath(View(directory));
        if (!folder) return FALSE;
    }
    // The program's arguments are the command line's words after its own name.
    std::vector<std::string> args = {*host};
    // Word 0 is taken as the program's own name, also when application is given, and gives way to
    // the host path in args[0].
    for (size_t i = 1; i < words.size(); ++i) args.push_back(ToUtf8(words[i]));
    if (application != nullptr && command_line != nullptr && words.empty()) args.resize(1);
    std::vector<std::string> env;
    if (environment != nullptr) {
        // A caller's block of NAME=VALUE strings (UTF-16), ending with an empty one.
        for (auto* p = static_cast<const char16_t*>(environment); *p != 0;) {
            std::u16string entry(View(p));
            env.push_back(ToUtf8(entry));
            // Each step goes past one string and its zero: for A=1 the size is 3 and p moves 4. A
            // zero at the new place ends the block.
            p += entry.size() + 1;
        }
    } else {
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("KELV_ROOT=", 0) != 0) env.emplace_back(*e);
    }
    // The prefix also matches KELV_COMMAND_LINE_PARENT. Both may have come from this process's own
    // parent, and left in place they would describe the wrong command line to the child.
    std::erase_if(env, [](const std::string& e) { return e.rfind("KELV_COMMAND_LINE", 0) == 0; });
    env.push_back("KELV_ROOT=" + RootFolder());  // the child lives in the same system
    // The child's GetCommandLineW answers the command line exactly as given, as a
    // Windows program sees it (its words need not start with the program's name).
    if (command_line != nullptr) {
        env.push_back("KELV_COMMAND_LINE=" + ToUtf8(View(command_line)));
        env.push_back("KELV_COMMAND_LINE_PARENT=" + std::to_string(getpid()));
    }
    // These arrays point into args and env, so neither may change from here until the spawn
    // returns. Both must end with a null pointer.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, host->c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        SetLastError(failed == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto entry = std::make_shared<ProcessEntry>();
    entry->id = static_cast<DWORD>(pid);
    entry->pid = pid;
    entry->module = program.substr(program.find_last_of(u'\\') + 1);
    entry->user = OwnUser();
    {
        std::lock_guard lock(Processes().mutex);
        // If the host reuses the id of an ended process, this replaces the old entry; handles
        // already open keep theirs.
        Processes().processes[entry->id] = entry;
    }
    auto object = std::make_unique<ProcessObject>();
    object->entry = entry;
    info->hProcess = RegisterHandle(std::move(object));
    info->hThread = RegisterHandle(std::make_unique<ThreadObject>());
    info->dwProcessId = entry->id;
    info->dwThreadId = entry->id;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<ProcessEntry> e = EntryOf(handle);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (e->pid == 0) {
        if (milliseconds != INFINITE) return WAIT_TIMEOUT;  // this process and planted ones never end
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        {
            // The lock covers one look and not the sleep, so other threads can terminate, wait or
            // list meanwhile.
            std::lock_guard lock(Processes().mutex);
            if (Reap(*e)) return WAIT_OBJECT_0;
        }
        // Tested after Reap, so a time-out of 0 still looks once and reports a process that has
        // ended.
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(pause);
        // Pauses grow through 200, 400, 800, 1600 and 3200 and then stay at 5000 microseconds: a
        // quick end is noticed soon, a long wait costs little.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD code) {
    std::shared_ptr<ProcessEntry> e = EntryOf(process);
    if (!e || code == nullptr) {
        SetLastError(e ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(Processes().mutex);
    // Reaping here lets a caller read the final code without having waited. A program that itself
    // exits with STILL_ACTIVE looks like a running one; WaitForSingleObject tells them apart.
    Reap(*e);
    *code = e->exited ? e->exit_code : STILL_ACTIVE;
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT code) {
    std::shared_ptr<ProcessEntry> e = EntryOf(process);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(Processes().mutex);
    // Reap and kill happen under one lock. Until a child is reaped its id cannot be reused, so the
    // signal cannot reach a different process.
    if (e->pid == 0 || Reap(*e)) {
        SetLastError(ERROR_ACCESS_DENIED);  // ended already, or not ours to end
        return FALSE;
    }
    e->terminated_with = code;
    kill(e->pid, SIGKILL);
    return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD process_id) {
    std::shared_ptr<ProcessEntry> e;
    if (process_id == GetCurrentProcessId()) {
        e = Self();
    } else {
        std::lock_guard lock(Processes().mutex);
        // Entries of ended processes stay in the table, so their ids can still be opened and their
        // codes read.
        auto it = Processes().processes.find(process_id);
        if (it != Processes().processes.end()) e = it->second;
    }
    if (!e) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_unique<ProcessObject>();
    object->entry = e;
    return RegisterHandle(std::move(object));
}

BOOL WINAPI EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed) {
    if (ids == nullptr || needed == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<DWORD> all = {GetCurrentProcessId()};
    {
        std::lock_guard lock(Processes().mutex);
        for (auto& [id, e] : Processes().processes)
            if (!Reap(*e)) all.push_back(id);
    }
    // As on Windows, a short buffer gets what fits and `needed` says how much that was.
    const size_t fit = std::min<size_t>(all.size(), bytes / sizeof(DWORD));
    // With three processes and room for 8 bytes, two ids are copied and needed is 8. A completely
    // filled buffer is thus the caller's hint to retry with a larger one.
    std::copy_n(all.begin(), fit, ids);
    *needed = static_cast<DWORD>(fit * sizeof(DWORD));
    return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD needed) {
    std::shared_ptr<ProcessEntry> e = EntryOf(process);
    if (!e || needed == nullptr) {
        SetLastError(e ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *needed = sizeof(HMODULE);
    // The main module of another process is a token only GetModuleBaseNameW reads.
    if (modules != nullptr && bytes >= sizeof(HMODULE)) modules[0] = reinterpret_cast<HMODULE>(uintptr_t{0x400000});
    return TRUE;
}

DWORD WINAPI GetModuleBaseNameW(HANDLE process, HMODULE, LPWSTR name, DWORD size) {
    std::shared_ptr<ProcessEntry> e = EntryOf(process);
    if (!e || name == nullptr || size == 0) {
        SetLastError(e ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // Keeps room for the terminator: "explorer.exe" with size 5 gives "expl" and returns 4.
    const size_t n = std::min<size_t>(e->module.size(), size - 1);
    e->module.copy(name, n);
    name[n] = 0;
    return static_cast<DWORD>(n);
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
    std::shared_ptr<ProcessEntry> e = EntryOf(process);
    if (!e || token == nullptr) {
        SetLastError(e ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto object = std::make_unique<TokenObject>();
    // The name is copied into the token now, so later changes do not reach it. An empty user with
    // pid 0, as in Self, means whoever this thread is at the moment.
    object->user = e->pid == 0 && e->user.empty() ? OwnUser() : e->user;
    *token = RegisterHandle(std::move(object));
    return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token) {
    auto object = LookupHandleAs<TokenObject>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Changes the name alone, and for this thread alone: the host user id is untouched, so file
    // access stays as it was. The name is copied, so the token may be closed afterwards.
    t_impersonated = object->user;
    return TRUE;
}

BOOL WINAPI RevertToSelf(void) {
    t_impersonated.reset();
    return TRUE;
}

namespace kelv::testhooks {

DWORD PlantProcess(const std::u16string& module_name, const std::u16string& user) {
    auto e = std::make_shared<ProcessEntry>();
    e->module = module_name;
    e->user = user;
    std::lock_guard lock(Processes().mutex);
    e->id = Processes().next_planted++;
    Processes().processes[e->id] = e;
    return e->id;
}

void ClearPlantedProcesses() {
    std::lock_guard lock(Processes().mutex);
    // Started entries stay, because their children still have to be reaped. erase hands back the
    // following iterator, which is why the loop header does not advance.
    for (auto it = Processes().processes.begin(); it != Processes().processes.end();)
        it = it->second->pid == 0 ? Processes().processes.erase(it) : std::next(it);
}

}  // namespace kelv::testhooks
