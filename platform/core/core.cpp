// Shared internals of the stand-in: root folder, hook settings, UTF conversion,
// Windows-path mapping under the root and the kernel handle table. The path mapping
// is the one place that decides what the driver may touch on the host.
#include "core/core.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "win/kernel.h"
#include "platform/lock_wait.h"
#include "platform/utf8.h"

namespace kelv::platform {
namespace {

std::mutex g_root_mutex;
std::string g_root_override;
std::string g_root_cached;
// The root asked for when g_root_cached was worked out, and the identity of its folder
// then: while the same root is asked for and leads to the same folder, the canonical
// form is not worked out again (one stat instead of a readlink per component).
std::string g_root_wanted;
std::optional<std::pair<dev_t, ino_t>> g_root_identity;

std::mutex g_cwd_mutex;
std::u16string g_cwd = u"C:\\";

bool MakeFolders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // Written by their maker alone, whatever the umask: a root its owner shares is
        // shared by the owner's one step, never by a loose umask.
        if (mkdir(partial.c_str(), 0755) == 0)
            chmod(partial.c_str(), 0755);
        else if (errno != EEXIST)
            return false;
    }
    return true;
}

std::string DefaultRoot() {
    if (const char* env = getenv("KELV_ROOT"); env && *env) return env;
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/kelv";
}

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

// Compared in place: every name of every path is checked, and most are no device.
bool IsDeviceName(std::u16string_view component) {
    std::u16string_view base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    if (base.size() < 3 || base.size() > 7) return false;
    char folded[7];
    for (size_t i = 0; i < base.size(); ++i) {
        const char16_t c = base[i];
        if (c >= 0x80) return false;
        folded[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    const std::string_view name(folded, base.size());
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (name == device) return true;
    return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) && name[3] >= '1' &&
           name[3] <= '9';
}

bool HasInvalidCharacter(std::u16string_view component) {
    for (char16_t c : component)
        if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
            return true;
    return false;
}

// The entry of `folder` that matches `component` without regard to case, if any, with
// its type as the folder listing gives it (DT_UNKNOWN when it does not).
struct FoundEntry {
    std::string name;
    unsigned char type;
};
// Whether `name` is `folded` (lower case) without regard to ASCII case.
bool MatchesFolded(std::string_view name, std::string_view folded) {
    if (name.size() != folded.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != folded[i]) return false;
    }
    return true;
}

std::optional<FoundEntry> FindWithoutCase(const std::string& folder, std::string_view component) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::nullopt;
    const std::string wanted = FoldCase(component);
    std::optional<FoundEntry> found;
    while (dirent* entry = readdir(dir)) {
        if (MatchesFolded(entry->d_name, wanted)) {
            found = FoundEntry{entry->d_name, entry->d_type};
            break;
        }
    }
    closedir(dir);
    return found;
}

// Whether the host path exists with no symbolic link anywhere on it (the last
// component included), asked in one host call. Nullopt when the host cannot answer
// that way (then the caller looks at each component).
std::optional<bool> ExistsWithoutLinks(const std::string& path) {
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) return std::nullopt;
    struct open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
        close(static_cast<int>(fd));
        return true;
    }
    if (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM) {
        unsupported.store(true, std::memory_order_relaxed);
        return std::nullopt;
    }
    return false;
}

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x1000;
};
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;  // lives until exit, past static destructors
    return *table;
}

}  // namespace

namespace {

std::optional<std::pair<dev_t, ino_t>> IdentityOfFolder(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

// The canonical root while it is the root asked for, unchanged since it was worked out
// and free of links in its own name: paths under it need no further check of the root
// when the host finds them free of links. Called with g_root_mutex held.
std::optional<std::string> PlainRootLocked() {
    if (!g_root_identity) return std::nullopt;
    if ((g_root_override.empty() ? DefaultRoot() : g_root_override) != g_root_wanted) return std::nullopt;
    if (g_root_cached == g_root_wanted) return g_root_cached;
    // A root named relative to the current host folder ("--root out") is its canonical
    // form while it names, from the folder current now, that very path: plain names
    // only, no "." or "..", which a link on the way would make mean another folder.
    if (g_root_wanted.empty() || g_root_wanted[0] == '/') return std::nullopt;
    std::string joined;
    for (size_t at = 0; at <= g_root_wanted.size();) {
        const size_t end = std::min(g_root_wanted.find('/', at), g_root_wanted.size());
        const std::string_view name = std::string_view(g_root_wanted).substr(at, end - at);
        if (name == "." || name == "..") return std::nullopt;
        if (!name.empty()) {
            joined += '/';
            joined += name;
        }
        at = end + 1;
    }
    char current[PATH_MAX];
    if (joined.empty() || getcwd(current, sizeof current) == nullptr) return std::nullopt;
    const std::string_view folder = std::strcmp(current, "/") == 0 ? std::string_view() : std::string_view(current);
    if (g_root_cached.size() != folder.size() + joined.size() || !g_root_cached.starts_with(folder) ||
        !g_root_cached.ends_with(joined))
        return std::nullopt;
    return g_root_cached;
}

}  // namespace

std::string RootAskedFor() {
    std::lock_guard lock(g_root_mutex);
    return g_root_override.empty() ? DefaultRoot() : g_root_override;
}

std::string PercentEncoded(std::string_view bytes, std::string_view plain) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            plain.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string UserFolderName(const std::u16string& user) {
    return PercentEncoded(ToUtf8(user), "-_");
}

std::string RootFolder() {
    std::lock_guard lock(g_root_mutex);
    std::string wanted = g_root_override.empty() ? DefaultRoot() : g_root_override;
    if (g_root_identity && wanted == g_root_wanted && IdentityOfFolder(wanted) == g_root_identity)
        return g_root_cached;
    if (g_root_cached.empty() || g_root_cached != Canonical(wanted)) {
        // One look at the drive folder spares a make of each folder on the way to it.
        struct stat drive;
        if (stat((wanted + "/c").c_str(), &drive) != 0 || !S_ISDIR(drive.st_mode)) MakeFolders(wanted + "/c");
        g_root_cached = Canonical(wanted);
    }
    g_root_wanted = wanted;
    g_root_identity = IdentityOfFolder(g_root_cached);
    return g_root_cached;
}

HookState& Hooks() {
    static HookState* state = new HookState;
    return *state;
}

namespace {
void AppendUtf8(std::u16string_view text, std::string* out) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {  // most text, and nearly every path
            out->push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        utf8::Append(c, out);
    }
}
}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf8(text, &out);
    return out;
}

std::u16string ToUtf16(std::string_view utf8) { return utf8::ToUtf16(utf8); }

size_t Utf16Length(const WCHAR* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

std::u16string_view View(const WCHAR* text) { return std::u16string_view(text ? text : u"", Utf16Length(text)); }

std::u16string FoldCase(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

const std::string& ProgramLink() {
    static const std::string link = [] {
        char path[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::string();
        return std::string(path, static_cast<size_t>(n));
    }();
    return link;
}

const std::string& ProgramHostPath() {
    // The host's answer names the file itself, free of links, unless the file has been
    // removed or lies out of the process's sight: only then is the link resolved.
    static const std::string path = [] {
        const std::string& link = ProgramLink();
        if (link.starts_with('/') && !link.ends_with(" (deleted)")) return link;
        return Canonical("/proc/self/exe");
    }();
    return path;
}

std::u16string CurrentDirectory() {
    std::lock_guard lock(g_cwd_mutex);
    return g_cwd;
}

void SetCurrentDirectoryPath(std::u16string windows_path) {
    std::lock_guard lock(g_cwd_mutex);
    g_cwd = std::move(windows_path);
}

namespace {

// A Windows path taken apart: its drive letter (lower case) and its names under the
// drive's folder in UTF-8, each after a slash ("/Windows/System32"), "." and ".."
// applied. Worked out on the path in place, without a string for each name: every
// file call asks for it.
struct PathNames {
    char16_t drive;
    std::string names;
};

// Adds the names of `text` to *names; false, with the last error set, at a name no
// file under the root can have.
bool AddNames(std::u16string_view text, std::string* names) {
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = pos;
        while (end < text.size() && text[end] != u'\\' && text[end] != u'/') ++end;
        std::u16string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        // Windows drops trailing dots and spaces of a name.
        while (!part.empty() && part != u"." && part != u".." && (part.back() == u'.' || part.back() == u' '))
            part.remove_suffix(1);
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (names->empty()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            names->resize(names->rfind('/'));
            continue;
        }
        if (HasInvalidCharacter(part)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        if (IsDeviceName(part)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        *names += '/';
        AppendUtf8(part, names);
    }
    return true;
}

// Nullopt, with the last error set, for a path that is no file's under the root.
std::optional<PathNames> NamesOf(std::u16string_view path) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    // A path that starts with a slash is a host path, and "\\" starts UNC and device
    // namespaces: none of them lie under the root.
    if (path[0] == u'/' || path.starts_with(u"\\\\")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    PathNames out{u'c', {}};
    out.names.reserve(path.size() + 8);
    std::u16string_view rest = path;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
        out.drive = static_cast<char16_t>(path[0] | 0x20);
        rest = path.substr(2);
        if (rest.empty() || !separator(rest[0])) {
            // "C:name" is relative to the current folder of that drive; only C: has one.
            const std::u16string cwd = CurrentDirectory();
            if (!AddNames(std::u16string_view(cwd).substr(2), &out.names)) return std::nullopt;
        }
    } else if (path[0] == u'\\') {
        out.drive = static_cast<char16_t>(CurrentDirectory()[0] | 0x20);
    } else {
        const std::u16string cwd = CurrentDirectory();
        out.drive = static_cast<char16_t>(cwd[0] | 0x20);
        if (!AddNames(std::u16string_view(cwd).substr(2), &out.names)) return std::nullopt;
    }
    if (!AddNames(rest, &out.names)) return std::nullopt;
    return out;
}

// The host path of `names` (each after a slash) on `drive` under `root`.
std::string Joined(std::string_view root, char16_t drive, std::string_view names) {
    std::string host;
    host.reserve(root.size() + 2 + names.size());
    host += root;
    host += '/';
    host += static_cast<char>(drive);
    host += names;
    return host;
}

// Whether `path` lies inside `folder` (below it, not the folder itself).
bool IsInside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path[folder.size()] == '/' && path.starts_with(folder);
}

}  // namespace

int OpenAsWritten(std::u16string_view windows_path, int flags, std::string* host) {
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) return -1;
    const DWORD saved = GetLastError();
    std::optional<PathNames> parsed = NamesOf(windows_path);
    SetLastError(saved);
    if (!parsed) return -1;
    std::optional<std::string> plain_root;
    {
        std::lock_guard lock(g_root_mutex);
        plain_root = PlainRootLocked();
    }
    if (!plain_root) return -1;
    std::string path = Joined(*plain_root, parsed->drive, parsed->names);
    struct open_how how{};
    how.flags = static_cast<uint64_t>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) {
        if (errno == ENOSYS || errno == E2BIG || errno == EPERM) unsupported.store(true, std::memory_order_relaxed);
        return -1;
    }
    *host = std::move(path);
    return static_cast<int>(fd);
}

std::optional<ResolvedPath> ResolveHostPath(std::u16string_view windows_path) {
    std::optional<PathNames> parsed = NamesOf(windows_path);
    if (!parsed) return std::nullopt;
    const char16_t drive = parsed->drive;
    const std::string_view names = parsed->names;

    // Most paths exist as written under a root free of links: one host call then shows
    // the names match exactly and no link is on the way, so nothing can lead out.
    std::string root;
    size_t shown = 0;  // length of the leading names whose folder is shown to exist without a link
    bool folder_shown = false;
    std::optional<std::string> plain_root;
    {
        std::lock_guard lock(g_root_mutex);
        plain_root = PlainRootLocked();
    }
    if (plain_root) {
        std::string host = Joined(*plain_root, drive, names);
        std::optional<bool> whole = ExistsWithoutLinks(host);
        if (whole == true) {
            size_t length = host.size();
            return ResolvedPath{std::move(host), length, true};
        }
        // A new name in an existing folder: the folder is shown the same way.
        if (whole == false && errno == ENOENT && !names.empty()) {
            const size_t last = names.rfind('/');
            host.resize(plain_root->size() + 2 + last);
            if (ExistsWithoutLinks(host) == true) {
                root = std::move(*plain_root);
                shown = last;
                folder_shown = true;
            }
        }
    }
    if (root.empty()) root = RootFolder();

    // Each further name: the entry of that name, else one that matches it without
    // regard to case, else the name as given. Past the first name that does not exist
    // nothing can, and the names stay as given.
    std::string host = Joined(root, drive, names.substr(0, shown));
    host.reserve(root.size() + 2 + names.size() + 16);
    size_t existing = root.size();
    bool exists = true;
    bool link = false;
    struct stat st;
    if (folder_shown) {
        existing = host.size();
    } else if (lstat(host.c_str(), &st) == 0) {  // the drive's folder
        link = S_ISLNK(st.st_mode);
        existing = host.size();
    } else {
        exists = false;
    }
    for (size_t at = shown; at < names.size();) {
        const size_t end = std::min(names.find('/', at + 1), names.size());
        const std::string_view name = names.substr(at + 1, end - at - 1);
        // The name as written is known to be missing from a folder shown above; a file
        // made since is found among the folder's entries below.
        const bool known_missing = folder_shown && end == names.size();
        at = end;
        const size_t folder_length = host.size();
        host += '/';
        host += name;
        bool is_link = false;
        if (exists && !known_missing && lstat(host.c_str(), &st) == 0) {
            is_link = S_ISLNK(st.st_mode);
        } else if (exists) {
            host.resize(folder_length);
            std::optional<FoundEntry> found = FindWithoutCase(host, name);
            exists = found.has_value();
            host += '/';
            host += found ? std::string_view(found->name) : name;
            if (found && found->type == DT_UNKNOWN) {
                exists = lstat(host.c_str(), &st) == 0;
                is_link = exists && S_ISLNK(st.st_mode);
            } else if (found) {
                is_link = found->type == DT_LNK;
            }
        }
        if (exists) {
            link = link || is_link;
            existing = host.size();
        }
    }
    // A link inside the root must not lead out of it.
    if (link) {
        std::string real = Canonical(host.substr(0, existing));
        if (real != root && !IsInside(real, root)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
    }
    return ResolvedPath{std::move(host), existing, false};
}

std::optional<std::string> HostPath(std::u16string_view windows_path) {
    std::optional<ResolvedPath> resolved = ResolveHostPath(windows_path);
    if (!resolved) return std::nullopt;
    return std::move(resolved->host);
}

std::optional<std::u16string> WindowsPath(const std::string& host_path) {
    // A path under the root as asked for, while that name is its canonical form, lies
    // under the root whatever the folder has become since: no look at the root needed.
    std::optional<std::string> plain_root;
    {
        std::lock_guard lock(g_root_mutex);
        plain_root = PlainRootLocked();
    }
    std::string root = plain_root && IsInside(host_path, *plain_root) ? std::move(*plain_root) : RootFolder();
    if (!IsInside(host_path, root) || host_path.size() < root.size() + 2) return std::nullopt;
    char drive = host_path[root.size() + 1];
    if (drive < 'a' || drive > 'z') return std::nullopt;
    if (host_path.size() > root.size() + 2 && host_path[root.size() + 2] != '/') return std::nullopt;
    std::u16string out;
    out.reserve(host_path.size() - root.size());
    out += static_cast<char16_t>(drive - 32);
    out += u":\\";
    const size_t rest = out.size();
    out += ToUtf16(std::string_view(host_path).substr(std::min(host_path.size(), root.size() + 3)));
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(rest), out.end(), u'/', u'\\');
    return out;
}

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object) {
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    table.next += 4;
    HANDLE handle = reinterpret_cast<HANDLE>(table.next);
    table.objects.emplace(handle, std::shared_ptr<KernelObject>(std::move(object)));
    return handle;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

bool CloseKernelHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        HandleTable& table = Handles();
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(handle);
        if (it == table.objects.end()) return false;
        object = std::move(it->second);
        table.objects.erase(it);
    }
    return true;  // the object goes when its last user lets go
}

}  // namespace kelv::platform

// Per-thread last error; every area of the stand-in reports through it.
namespace {
thread_local DWORD t_last_error = 0;
}
WINBASEAPI DWORD WINAPI GetLastError(void) { return t_last_error; }
WINBASEAPI VOID WINAPI SetLastError(DWORD code) { t_last_error = code; }

namespace kelv::testhooks {
using platform::Hooks;

void SetRoot(const std::string& host_folder) {
    std::lock_guard lock(platform::g_root_mutex);
    platform::g_root_override = host_folder;
}

std::string Root() { return platform::RootFolder(); }

void SetFixedClock(const SYSTEMTIME& local_time, DWORD tick_count) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().fixed_local_time = local_time;
    Hooks().fixed_tick = tick_count;
}

void ClearFixedClock() {
    std::lock_guard lock(Hooks().mutex);
    Hooks().fixed_local_time.reset();
}

void SetOsVersion(DWORD major, DWORD minor, DWORD build, DWORD platform_id) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().os_major = major;
    Hooks().os_minor = minor;
    Hooks().os_build = build;
    Hooks().os_platform = platform_id;
}

void SetAnsiCodePage(UINT code_page) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().ansi_code_page = code_page;
}

void SetLocaleValue(LCTYPE type, const std::u16string& value) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().locale_values[type] = value;
}

void SetUserDefaultLcid(LCID lcid) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().user_lcid = lcid;
}

void SetUserName(const std::u16string& name) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().user_name = name;
}

void SetComputerName(const std::u16string& name) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().computer_name = name;
}

void SetAdministrator(bool administrator) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().administrator = administrator;
}

void SetWriteFault(WriteFault fault) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().write_fault = fault;
}

void SetAccessDenied(bool denied) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().access_denied = denied;
}

void SetMachineRegistryReadOnly(bool read_only) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().machine_registry_read_only = read_only;
}

void HideExport(const std::string& module, const std::string& export_name) {
    std::lock_guard lock(Hooks().mutex);
    Hooks().hidden_exports.emplace(platform::FoldCase(module), export_name);
}

void ClearHiddenExports() {
    std::lock_guard lock(Hooks().mutex);
    Hooks().hidden_exports.clear();
}

void MapUdpPort(uint16_t port, uint16_t used_port) {
    std::lock_guard lock(Hooks().mutex);
    if (port == used_port)
        Hooks().udp_port_map.erase(port);
    else
        Hooks().udp_port_map[port] = used_port;
}

void ClearUdpPortMap() {
    std::lock_guard lock(Hooks().mutex);
    Hooks().udp_port_map.clear();
}

namespace {
std::atomic<void (*)(const char*)> g_step_hook{nullptr};
}

void SetStepHook(void (*hook)(const char* step)) {
    g_step_hook.store(hook);
}

void ReachStep(const char* step) {
    if (auto hook = g_step_hook.load()) hook(step);
}

void ResetAll() {
    SetStepHook(nullptr);
    platform::SetLockWait(0);
    platform::HookState& h = Hooks();
    std::lock_guard lock(h.mutex);
    h.fixed_local_time.reset();
    h.fixed_tick = 0;
    h.os_major = 10;
    h.os_minor = 0;
    h.os_build = 19045;
    h.os_platform = 2;
    h.ansi_code_page = 1252;
    h.user_lcid = 0x0409;
    h.locale_values.clear();
    h.user_name.reset();
    h.computer_name.reset();
    h.administrator = true;
    h.write_fault = WriteFault::kNone;
    h.access_denied = false;
    h.machine_registry_read_only = false;
    h.hidden_exports.clear();
    h.udp_port_map.clear();
}

}  // namespace kelv::testhooks

namespace kelv::platform {

namespace {
std::atomic<DWORD> g_lock_wait{0};
}

DWORD LockWait(DWORD usual) {
    if (DWORD set = g_lock_wait.load()) return set;
    if (const char* env = getenv("KELV_LOCK_WAIT_MS"); env && *env) {
        char* end = nullptr;
        unsigned long ms = strtoul(env, &end, 10);
        if (*end == '\0' && ms > 0 && ms < usual) return static_cast<DWORD>(ms);
    }
    return usual;
}

void SetLockWait(DWORD milliseconds) {
    g_lock_wait.store(milliseconds);
}

namespace {
struct StuckLocks {
    std::mutex mutex;
    std::vector<std::u16string> locks;
};
StuckLocks& Stuck() {
    static StuckLocks* stuck = new StuckLocks;  // locks may be taken in exit handlers
    return *stuck;
}
// A lock's name within its root: the same Windows path is another lock under another root.
std::u16string StuckKey(const char16_t* lock) {
    return ToUtf16(RootFolder()) + u'|' + lock;
}
// Nearly always no lock is stuck: then a lock is not named in its root at all (naming it
// looks at the root folder on every lock taken).
bool NoneStuck() {
    StuckLocks& stuck = Stuck();
    std::lock_guard hold(stuck.mutex);
    return stuck.locks.empty();
}

}  // namespace

DWORD LockWaitFor(const char16_t* lock, DWORD usual, DWORD once_stuck) {
    if (lock == nullptr || NoneStuck()) return LockWait(usual);
    const std::u16string key = StuckKey(lock);
    StuckLocks& stuck = Stuck();
    std::lock_guard hold(stuck.mutex);
    const bool known = std::find(stuck.locks.begin(), stuck.locks.end(), key) != stuck.locks.end();
    return LockWait(known ? once_stuck : usual);
}

void MarkLockStuck(const char16_t* lock, bool is_stuck) {
    if (lock == nullptr || (!is_stuck && NoneStuck())) return;
    const std::u16string key = StuckKey(lock);
    StuckLocks& stuck = Stuck();
    std::lock_guard hold(stuck.mutex);
    auto it = std::find(stuck.locks.begin(), stuck.locks.end(), key);
    if (is_stuck && it == stuck.locks.end()) stuck.locks.push_back(key);
    if (!is_stuck && it != stuck.locks.end()) stuck.locks.erase(it);
}

}  // namespace kelv::platform
