// Shared internals of the stand-in's areas: the root folder, the hook settings,
// UTF-16 conversion for host calls and the kernel handle table. Not for driver code.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/testhooks.h"
#include "win/wintypes.h"

namespace kelv::platform {

// Host folder of the system root, created on first use.
std::string RootFolder();
// The root as asked for (the override or KELV_ROOT, else the default), without looking
// at the file system: a cheap way to tell whether the root has changed since.
std::string RootAskedFor();
// A folder name for a user of the root (under its users/ folder): letters, digits, '-'
// and '_' kept, every other byte of the UTF-8 name as %XX, so no name can leave it.
std::string UserFolderName(const std::u16string& user);
// `bytes` with ASCII letters, digits and the bytes of `plain` kept, every other byte as %XX.
std::string PercentEncoded(std::string_view bytes, std::string_view plain);

// The settings the test hooks change; read under `mutex`.
struct HookState {
    std::mutex mutex;
    std::optional<SYSTEMTIME> fixed_local_time;
    DWORD fixed_tick = 0;
    DWORD os_major = 10, os_minor = 0, os_build = 19045, os_platform = 2;
    UINT ansi_code_page = 1252;
    LCID user_lcid = 0x0409;
    std::map<LCTYPE, std::u16string> locale_values;
    std::optional<std::u16string> user_name;
    std::optional<std::u16string> computer_name;
    bool administrator = true;
    testhooks::WriteFault write_fault = testhooks::WriteFault::kNone;
    bool access_denied = false;
    bool machine_registry_read_only = false;
    std::set<std::pair<std::string, std::string>> hidden_exports;  // (lower-case module, export)
    std::map<uint16_t, uint16_t> udp_port_map;                     // destination port -> port used
};
HookState& Hooks();

// UTF-8 for host calls and UTF-16 for the API; ill-formed input is replaced by U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view utf8);
// Length of a NUL-terminated UTF-16 text (0 for null).
size_t Utf16Length(const WCHAR* text);
std::u16string_view View(const WCHAR* text);
// ASCII-only case folding, as the stand-in compares names.
std::u16string FoldCase(std::u16string_view text);
std::string FoldCase(std::string_view text);

// Maps a Windows path ("C:\Windows\x.dll", "c:/temp/a") or a relative one (against
// the current folder) to a host path under the root. Existing components are found
// case-insensitively. Refuses (nullopt, ERROR_ACCESS_DENIED or ERROR_INVALID_NAME as
// last error) paths that would leave the root: "..", host-absolute paths, UNC and
// device names.
std::optional<std::string> HostPath(std::u16string_view windows_path);
// HostPath, also telling how much of the path exists.
struct ResolvedPath {
    std::string host;
    // Length of the leading part of `host` that exists (the root at least): all of it
    // when the whole path exists.
    size_t existing = 0;
    // The whole path exists as written with no link anywhere on it, so `host` is
    // already its own canonical form.
    bool plain = false;
};
std::optional<ResolvedPath> ResolveHostPath(std::u16string_view windows_path);
// Opens the file `windows_path` names exactly as written under a root free of links, with
// no link anywhere on the way (the host checks it as it opens): the descriptor, its host
// path in *host. -1 otherwise (a name in another case, a link, no such file, a root not
// known to be plain), the last error as it was: the caller then resolves the path.
int OpenAsWritten(std::u16string_view windows_path, int flags, std::string* host);
// The host path of the running program as the host names it (empty when it cannot
// say), read once per process: a process keeps its program until it starts another.
const std::string& ProgramLink();
// The running program's host path in canonical form.
const std::string& ProgramHostPath();
// The current folder of the process, a Windows path ("C:\\" at start).
std::u16string CurrentDirectory();
void SetCurrentDirectoryPath(std::u16string windows_path);
// The Windows form of a host path under the root (C:\...), nullopt outside it.
std::optional<std::u16string> WindowsPath(const std::string& host_path);

// Kernel objects behind HANDLEs. CloseHandle deletes the object.
class KernelObject {
public:
    virtual ~KernelObject() = default;
};
HANDLE RegisterHandle(std::unique_ptr<KernelObject> object);
// The object behind the handle (kept alive while the caller holds it), else null.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
bool CloseKernelHandle(HANDLE handle);

}  // namespace kelv::platform
