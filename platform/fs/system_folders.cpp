// The folders every Windows machine has (Windows, System32, the temp folder), the
// current folder, and temporary file names. The folder queries share the Windows
// two-call convention: the length without NUL when the text fits, else the size needed
// with the NUL, the buffer left alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

// Longest folder name GetTempFileNameW accepts: room for "\", three prefix characters,
// four hexadecimal digits, ".tmp" and the NUL within MAX_PATH.
constexpr size_t kMaxTempFolder = MAX_PATH - 14;
constexpr size_t kPrefixLength = 3;
constexpr uint32_t kUniqueNumbers = 0xFFFF;  // 1 .. 0xFFFF

DWORD CopyOut(std::u16string_view text, WCHAR* buffer, DWORD size) {
    if (!buffer && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = u'\0';
    return static_cast<DWORD>(text.size());
}

std::u16string Hex(uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value);
    return out;
}

// Where the search for an unused temporary name starts; differs between processes.
uint32_t NextUniqueStart() {
    static std::atomic<uint32_t> counter{static_cast<uint32_t>(time(nullptr)) ^
                                         (static_cast<uint32_t>(getpid()) << 4)};
    return counter.fetch_add(1);
}

// The users' profile folder (C:\Users) is every user's to add a profile to, none may
// take another's from; a profile is its user's alone, whatever the umask of its maker.
// False with ERROR_ACCESS_DENIED when the profile is another user's. `found` receives
// the profile's host path when it exists as written with no link on the way.
bool OwnProfile(const std::u16string& profile, std::optional<std::string>* found) {
    std::optional<ResolvedPath> own = ResolvePathFully(profile.c_str());
    if (!own) return false;
    // A profile there as written has its folders above it: nothing to make.
    if (!own->plain) {
        const std::optional<std::string> users = ResolvePath(u"C:\\Users");
        if (!users) return false;
        EnsureFolder(u"C:\\");
        if (mkdir(users->c_str(), 0777) == 0) chmod(users->c_str(), 01777);
        if (mkdir(own->host.c_str(), 0700) == 0) chmod(own->host.c_str(), 0700);
    }
    struct stat st;
    if (lstat(own->host.c_str(), &st) != 0) return true;  // the folders below say why
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (own->plain) *found = std::move(own->host);
    return true;
}

// The thread's user as a profile folder name.
std::u16string ProfileName() {
    WCHAR user[UNLEN + 1];
    DWORD length = UNLEN + 1;
    std::u16string name = GetUserNameW(user, &length) ? std::u16string(user) : std::u16string(u"Default");
    for (char16_t& c : name)
        if (c < 32 || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos) c = u'_';
    if (name.empty() || name == u"." || name == u"..") name = u"Default";
    return name;
}

// The temp folder last found for a user: its host path and its profile's, both there as
// written with no link on the way. While the temp folder is still so and the profile
// still the user's own folder, making the folders again would change nothing.
struct KeptTempFolder {
    std::u16string user;
    std::string profile_host;
    std::string temp_host;
};

std::mutex& KeptMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::optional<KeptTempFolder>& Kept() {
    static auto* kept = new std::optional<KeptTempFolder>;
    return *kept;
}

// The host path of the user's temp folder while what was kept of it still holds: the
// folder opens as written with no link on the way under the same root, and the profile
// is a folder of the user's own.
std::optional<std::string> KeptTempHost(const std::u16string& user, const std::u16string& folder) {
    KeptTempFolder kept;
    {
        std::lock_guard lock(KeptMutex());
        if (!Kept() || Kept()->user != user) return std::nullopt;
        kept = *Kept();
    }
    std::string host;
    const int fd = OpenAsWritten(folder, O_PATH | O_DIRECTORY, &host);
    if (fd < 0) return std::nullopt;
    close(fd);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (host != kept.temp_host) return std::nullopt;
    struct stat st;
    if (lstat(kept.profile_host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return std::nullopt;
    return host;
}

}  // namespace

std::optional<std::u16string> UserTempFolder(std::string* host) {
    const std::u16string name = ProfileName();
    const std::u16string profile = u"C:\\Users\\" + name;
    std::u16string folder = profile + u"\\AppData\\Local\\Temp\\";
    if (std::optional<std::string> kept = KeptTempHost(name, folder)) {
        if (host) *host = std::move(*kept);
        return folder;
    }
    std::optional<std::string> own;
    if (!OwnProfile(profile, &own)) return std::nullopt;
    // The temp folder, made where missing.
    std::optional<ResolvedPath> temp = EnsureFolder(folder);
    if (temp) {
        while (temp->host.size() > 1 && temp->host.back() == '/') temp->host.pop_back();
        if (own && temp->plain) {
            std::lock_guard lock(KeptMutex());
            Kept() = KeptTempFolder{name, *own, temp->host};
        }
    }
    if (host) {
        std::optional<std::string> resolved;
        if (temp && temp->plain) resolved = temp->host;
        else resolved = ResolvePath(folder.c_str());
        if (!resolved) return std::nullopt;
        *host = std::move(*resolved);
    }
    return folder;
}

}  // namespace kelv::platform::fs

using namespace kelv::platform;
using namespace kelv::platform::fs;

// Each user has a temp folder of their own (under the user's profile), so that no
// user reads or replaces another's temporary files; the thread's user decides, also
// while it impersonates someone.
WINBASEAPI DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
    std::optional<std::u16string> folder = UserTempFolder(nullptr);
    if (!folder) return 0;
    return CopyOut(*folder, buffer, size);
}

WINBASEAPI UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    EnsureFolder(kWindowsFolder);
    return CopyOut(kWindowsFolder, buffer, size);
}

WINBASEAPI UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    EnsureFolder(kSystemFolder);
    return CopyOut(kSystemFolder, buffer, size);
}

WINBASEAPI DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return CopyOut(CurrentDirectory(), buffer, size);
}

WINBASEAPI BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
    std::optional<std::string> host = ResolvePath(path);
    if (!host) return FALSE;
    struct stat st;
    if (stat(host->c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, *host));
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    std::optional<std::u16string> windows = WindowsPath(*host);
    if (!windows) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    SetCurrentDirectoryPath(*windows);
    return TRUE;
}

WINBASEAPI UINT WINAPI GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
    if (!folder || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(View(folder));
    if (base.size() > kMaxTempFolder) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    base += View(prefix).substr(0, kPrefixLength);
    auto name_of = [&base](uint32_t number) { return base + Hex(number) + u".tmp"; };

    if (unique != 0) {
        // A given number only names the file; nothing is created.
        uint32_t number = unique & kUniqueNumbers;
        std::u16string name = name_of(number);
        name.copy(buffer, name.size());
        buffer[name.size()] = u'\0';
        return number;
    }

    std::optional<std::string> host_folder = ResolvePath(folder);
    if (!host_folder) return 0;
    struct stat st;
    if (stat(host_folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    if (WritesDenied()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    uint32_t start = NextUniqueStart();
    for (uint32_t attempt = 0; attempt < kUniqueNumbers; ++attempt) {
        uint32_t number = (start + attempt) % kUniqueNumbers + 1;
        std::u16string name = name_of(number);
        std::optional<std::string> host = HostPath(name);
        if (!host) return 0;
        int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, NewFileMode(*host));
        if (fd < 0 && errno == EEXIST) continue;  // taken: try the next number
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno, *host));
            return 0;
        }
        close(fd);
        name.copy(buffer, name.size());
        buffer[name.size()] = u'\0';
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
