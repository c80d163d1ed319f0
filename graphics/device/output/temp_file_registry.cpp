// The temp-file registry: every live spool file is recorded under the current user's
// key, so that files left behind by a crashed job are deleted at a later job start.
// The clean-up deletes only files of our own prefix directly inside the user's temp
// folder, after making each recorded path canonical; other entries lose their key only.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "device/output/driver_io.h"
#include "device/output/spool_file.h"
#include "win/windows.h"

namespace kelv::device {

namespace {

constexpr size_t kMaxBaseChars = 127;
constexpr char16_t kTempFileKey[] = u"TempFile";
constexpr char16_t kDriverPrefix[] = u"QZP";

// Guards g_base. TempFileKeyPath takes a copy under the lock, so no registry call runs while it is
// held.
std::mutex g_base_mutex;
std::u16string g_base;  // the driver's key path, ending with a backslash

// Plain joining works because SetTempFileRegistryBase takes only a base that ends with a
// backslash. An empty answer means no base has been set, and each caller turns that into
// kSpoolFailed.
std::u16string TempFileKeyPath() {
    std::lock_guard<std::mutex> lock(g_base_mutex);
    if (g_base.empty()) return {};
    return g_base + kTempFileKey;
}

// A backslash separates key levels in the registry, so a path has to lose its backslashes to
// become the name of one single subkey: C:\Temp\QZP1.tmp is recorded as C:/Temp/QZP1.tmp. The
// change is made on a copy; the caller's path stays as it is.
std::u16string SubkeyName(const char16_t* full_path) {
    std::u16string name(full_path);
    PathToKeyName(name.data());
    return name;
}

LPCWSTR W(const std::u16string& s) {
    return reinterpret_cast<LPCWSTR>(s.c_str());
}

}  // namespace

int SetTempFileRegistryBase(const char16_t* key_path) {
    if (key_path == nullptr) return kSpoolFailed;
    std::u16string base(key_path);
    // The empty test must come first, since back() and front() need at least one character. The
    // 127 characters include the closing backslash.
    if (base.empty() || base.size() > kMaxBaseChars || base.back() != u'\\' || base.front() == u'\\' ||
        base.find(u"\\\\") != std::u16string::npos) {
        return kSpoolFailed;
    }
    std::lock_guard<std::mutex> lock(g_base_mutex);
    g_base = base;
    return 0;
}

// Works in place and one for one, so the length never changes. CleanStaleTempFiles turns the
// slashes back to get the path again.
void PathToKeyName(char16_t* path) {
    if (path == nullptr) return;
    for (; *path != 0; ++path) {
        if (*path == u'\\') *path = u'/';
    }
}

int RegisterTempFile(const char16_t* full_path) {
    const std::u16string key_path = TempFileKeyPath();
    if (full_path == nullptr || full_path[0] == 0 || key_path.empty()) return kSpoolFailed;
    const std::u16string sub = key_path + u"\\" + SubkeyName(full_path);
    HKEY key = nullptr;
    // Creates the missing levels above the subkey too, and opens a subkey that already exists, so
    // registering a path twice only renews its time stamp.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, W(sub), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return kSpoolFailed;
    }
    SYSTEMTIME t{};
    GetLocalTime(&t);
    // A stamp such as [2031,03/05,09:07:02] takes 21 characters. Even six five-digit numbers with
    // the 7 separators and the terminator need 38, so 40 is enough.
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%04d,%02d/%02d,%02d:%02d:%02d]", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    std::u16string value(stamp, stamp + std::strlen(stamp));
    // The size is in bytes and counts the terminator: 21 characters give 44 bytes.
    LONG r = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? 0 : kSpoolFailed;
}

// Removes the registry entry only and leaves the file alone. A path that was never registered
// answers kSpoolFailed.
int UnregisterTempFile(const char16_t* full_path) {
    const std::u16string key_path = TempFileKeyPath();
    if (full_path == nullptr || full_path[0] == 0 || key_path.empty()) return kSpoolFailed;
    const std::u16string sub = key_path + u"\\" + SubkeyName(full_path);
    return RegDeleteKeyW(HKEY_CURRENT_USER, W(sub)) == ERROR_SUCCESS ? 0 : kSpoolFailed;
}

int CleanStaleTempFiles() {
    const std::u16string key_path = TempFileKeyPath();
    if (key_path.empty()) return kSpoolFailed;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, W(key_path), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return kSpoolFailed;
    char16_t folder_buffer[kTempPathChars + 1] = {};
    // Without a temp folder no entry can count as ours, so no file is deleted in that run.
    const bool have_folder = GetDriverTempFolder(folder_buffer, kTempPathChars + 1) != FALSE;
    const std::u16string folder = have_folder ? std::u16string(folder_buffer) : std::u16string();

    int result = 0;
    DWORD index = 0;
    for (;;) {
        char16_t name[kTempPathChars + 1] = {};
        // The call overwrites this with the length of the name it found, so it has to be set again
        // on each turn.
        DWORD name_size = kTempPathChars + 1;
        LONG e = RegEnumKeyExW(key, index, reinterpret_cast<LPWSTR>(name), &name_size, nullptr, nullptr,
                               nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e != ERROR_SUCCESS) {
            // A name too long for a path of ours is skipped; other errors end the clean-up.
            if (e == ERROR_MORE_DATA) {
                ++index;
                continue;
            }
            result = kSpoolFailed;
            break;
        }
        std::u16string path(name);
        for (char16_t& c : path) {
            if (c == u'/') c = u'\\';
        }
        std::u16string canonical;
        // The test runs on the canonical path, so a recorded name with .. parts cannot pass as a
        // file in the temp folder while pointing elsewhere.
        const bool ours = have_folder && CanonicalPath(path.c_str(), canonical) &&
                          IsOwnTempFile(canonical, folder, kDriverPrefix);
        // Stays true for an entry that is not ours and for a file that no longer exists. Only a
        // failed DeleteFileW clears it, so that a later run can try again.
        bool drop_key = true;
        if (ours) {
            HANDLE file = CreateFileW(W(canonical), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                // The handle was opened without delete sharing, so DeleteFileW would fail while it
                // is open.
                CloseHandle(file);
                drop_key = DeleteFileW(W(canonical)) != FALSE;
            }
        }
        if (!drop_key) {
            ++index;
            continue;
        }
        // Takes the name as enumerated, with its slashes, because that is how the subkey is
        // called. A failure ends the loop: starting again at 0 would meet the same key for ever.
        if (RegDeleteKeyW(key, reinterpret_cast<LPCWSTR>(name)) != ERROR_SUCCESS) {
            result = kSpoolFailed;
            break;
        }
        // Removing a key shifts the indexes of the others, so the enumeration starts over. It
        // still ends, as each restart follows a removal. With A kept and B and C removable, the
        // turns are A, B removed, A, C removed, A, end; the deletion of A's file is tried three
        // times.
        index = 0;
    }
    RegCloseKey(key);
    return result;
}

}  // namespace kelv::device
