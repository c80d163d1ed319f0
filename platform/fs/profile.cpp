// Reading INI files with the Windows profile functions' rules: names compare without
// regard to case, the first section or key of a name wins, values lose surrounding
// blanks and one pair of matching quotes, and cut answers follow the size-1 (value) and
// size-2 (list) conventions. What an installer just wrote is what the next call sees: a
// parse is used again only while the file shows the stamp it was parsed from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

// The file used when none is named.
constexpr std::u16string_view kDefaultProfile = u"win.ini";

struct ProfileEntry {
    std::u16string key;
    std::u16string value;  // blanks trimmed, quotes kept
    std::u16string folded_key;
};

struct ProfileSection {
    std::u16string name;
    std::u16string folded_name;
    std::vector<ProfileEntry> entries;  // in file order
};

struct Profile {
    std::vector<ProfileSection> sections;  // in file order

    const ProfileSection* Find(std::u16string_view name) const;
};

// Case folding of names: ASCII, Latin-1, Greek and Cyrillic letters.
std::u16string FoldName(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
            (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
            c = static_cast<char16_t>(c + 0x20);
        else if (c >= 0x400 && c <= 0x40F)
            c = static_cast<char16_t>(c + 0x50);
    }
    return out;
}

const ProfileSection* Profile::Find(std::u16string_view name) const {
    std::u16string folded = FoldName(name);
    for (const ProfileSection& section : sections)
        if (section.folded_name == folded) return &section;
    return nullptr;
}

const ProfileEntry* FindKey(const ProfileSection& section, std::u16string_view key) {
    std::u16string folded = FoldName(key);
    for (const ProfileEntry& entry : section.entries)
        if (entry.folded_key == folded) return &entry;
    return nullptr;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::u16string_view Unquote(std::u16string_view value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Text of the file: UTF-16 (either byte order) or UTF-8 with a byte-order mark,
// else the ANSI code page.
std::u16string DecodeProfile(const std::string& bytes) {
    auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        bool little = at(0) == 0xFF;
        std::u16string out;
        out.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)  // an odd last byte is dropped
            out += static_cast<char16_t>(little ? at(i) | (at(i + 1) << 8) : (at(i) << 8) | at(i + 1));
        return out;
    }
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return ToUtf16(bytes.substr(3));
    return AnsiToUtf16(bytes);
}

// Lines end at CR, LF or a NUL. Lines that are neither a section header nor a
// "key=value" line, and lines before the first section, are skipped.
Profile ParseProfile(std::u16string_view text) {
    Profile profile;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(std::u16string_view(u"\r\n\0", 3), pos);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            size_t close = line.rfind(u']');
            if (close == std::u16string_view::npos) continue;
            ProfileSection section;
            section.name = Trim(line.substr(1, close - 1));
            section.folded_name = FoldName(section.name);
            profile.sections.push_back(std::move(section));
            continue;
        }
        size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos || profile.sections.empty()) continue;
        ProfileEntry entry;
        entry.key = Trim(line.substr(0, equals));
        entry.value = Trim(line.substr(equals + 1));
        entry.folded_key = FoldName(entry.key);
        profile.sections.back().entries.push_back(std::move(entry));
    }
    return profile;
}

// Parsed files of this process by host path, each with the stamp of the bytes it was
// parsed from: held only while the stamp is settled, handed out while the file still
// shows it, and old ones give way.
constexpr size_t kHeldProfiles = 16;
// A profile is a few KB; a longer file is refused before it is read.
constexpr uint64_t kMaxProfileBytes = 16ull << 20;

using ProfileTable = HeldReads<std::string, Profile>;
ProfileTable& Profiles() {
    static ProfileTable* table = new ProfileTable(kHeldProfiles);  // read after static destructors too
    return *table;
}

// The held parse of the file at `host_path` when the file still shows its stamp.
std::shared_ptr<const Profile> HeldUnchanged(const std::string& host_path) {
    const std::optional<FileStamp> stamp = Profiles().StampHeld(host_path);
    if (!stamp) return nullptr;
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || StampOf(st) != *stamp) return nullptr;
    return Profiles().Find(host_path, *stamp);
}

// Where an absolute name asked for under a root led, while nothing on the way can have
// changed: a module reads one file a dozen times, and looks for a file that is mostly
// not there (each look walks the folder for a name in another case). A file found as
// written, free of links, is answered while it shows the stamp it was parsed from; a
// missing one while its folder shows the stamp it had when the name was not in it
// (any name made, removed or renamed in a folder stamps it anew).
struct ProfileLookup {
    std::string host;  // the file, or the folder of a missing one
    FileStamp stamp;   // of the file, or of that folder
    bool missing = false;
};
constexpr size_t kHeldLookups = 16;
HeldReads<std::string, ProfileLookup>& Lookups() {
    static auto* table = new HeldReads<std::string, ProfileLookup>(kHeldLookups);  // read after static destructors too
    return *table;
}

// The key of a lookup: the root as asked for and the name, when the name is absolute
// (a relative one follows the current folder).
std::string LookupKey(const std::u16string& path) {
    if (path.size() < 3 || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) return {};
    return RootAskedFor() + '\n' + ToUtf8(path);
}

// The held answer for `key` while nothing it rests on changed: the parse, or null with
// *missing set for a file that is still not there.
std::shared_ptr<const Profile> HeldLookup(const std::string& key, bool* missing) {
    *missing = false;
    const std::optional<FileStamp> key_stamp = Lookups().StampHeld(key);
    if (!key_stamp) return nullptr;
    const std::shared_ptr<const ProfileLookup> lookup = Lookups().Find(key, *key_stamp);
    if (!lookup) return nullptr;
    struct stat st;
    if (stat(lookup->host.c_str(), &st) != 0 || StampOf(st) != lookup->stamp) return nullptr;
    if (lookup->missing) {
        *missing = S_ISDIR(st.st_mode);
        return nullptr;
    }
    return S_ISREG(st.st_mode) ? Profiles().Find(lookup->host, lookup->stamp) : nullptr;
}

// The end of the host path that `path` (absolute) names when every name on it is on
// disk as written: "/c/Windows/kelv.ini" for "C:\\Windows\\kelv.ini".
std::string WrittenTail(const std::u16string& path) {
    std::u16string tail = u"/";
    tail += static_cast<char16_t>(path[0] >= u'A' && path[0] <= u'Z' ? path[0] + 32 : path[0]);
    for (char16_t c : std::u16string_view(path).substr(2)) tail += c == u'\\' ? u'/' : c;
    return ToUtf8(tail);
}

void HoldLookup(const std::string& key, std::string host, const FileStamp& stamp, bool missing) {
    if (key.empty()) return;
    Lookups().Hold(key, stamp, std::make_shared<const ProfileLookup>(ProfileLookup{std::move(host), stamp, missing}));
}

// The parsed file; null with the last error set when it cannot be read. A bare file
// name lives in the Windows folder. A file unchanged since this process last read it
// is not read again.
std::shared_ptr<const Profile> LoadProfile(const WCHAR* file) {
    std::u16string path(file ? View(file) : kDefaultProfile);
    if (path.find_first_of(u"\\/:") == std::u16string::npos)
        path = std::u16string(kWindowsFolder) + u"\\" + path;
    const std::string key = LookupKey(path);
    if (!key.empty()) {
        bool missing = false;
        if (std::shared_ptr<const Profile> held = HeldLookup(key, &missing)) return held;
        if (missing) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
    }
    std::optional<ResolvedPath> resolved = ResolvePathFully(path.c_str());
    if (!resolved) return nullptr;
    const std::string& host = resolved->host;
    if (std::shared_ptr<const Profile> held = HeldUnchanged(host)) {
        const std::optional<FileStamp> stamp = Profiles().StampHeld(host);
        if (resolved->plain && stamp) HoldLookup(key, host, *stamp, false);
        return held;
    }
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        const size_t slash = host.rfind('/');
        // Only the file is missing, from a folder that is there under the names as written.
        // The folder's stamp is taken after the clock, as a file's is below.
        if (!key.empty() && error == ENOENT && slash != std::string::npos && resolved->existing == slash &&
            host.ends_with(WrittenTail(path))) {
            const int64_t now = FileClockNow();
            struct stat folder;
            if (stat(host.substr(0, slash).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
                StampSettled(StampOf(folder), now))
                HoldLookup(key, host.substr(0, slash), StampOf(folder), true);
        }
        SetLastError(ErrorFromErrno(error, host));
        return nullptr;
    }
    const int64_t now = FileClockNow();  // before the stamp: see StampSettled
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxProfileBytes) {
        close(fd);
        SetLastError(ERROR_FILE_TOO_LARGE);
        return nullptr;
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            SetLastError(ErrorFromErrno(error));
            return nullptr;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // A regular file gives less than asked only at its end: no read to be told so.
        if (static_cast<size_t>(n) < sizeof chunk) break;
    }
    close(fd);
    auto profile = std::make_shared<const Profile>(ParseProfile(DecodeProfile(bytes)));
    const FileStamp stamp = StampOf(st);
    if (StampSettled(stamp, now)) {
        Profiles().Hold(host, stamp, profile);
        if (resolved->plain) HoldLookup(key, host, stamp, false);
    }
    return profile;
}

// A single value, cut to size-1 characters (answering size-1 when cut).
DWORD CopyValue(std::u16string_view text, WCHAR* buffer, DWORD size) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, n);
    buffer[n] = u'\0';
    SetLastError(n < text.size() ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return static_cast<DWORD>(n);
}

// NUL-separated names ending in a double NUL; cut lists answer size-2 and still end
// in a double NUL.
DWORD CopyList(const std::vector<std::u16string_view>& items, WCHAR* buffer, DWORD size) {
    std::u16string flat;
    for (std::u16string_view item : items) {
        flat += item;
        flat += u'\0';
    }
    if (flat.empty()) {
        buffer[0] = u'\0';
        if (size >= 2) buffer[1] = u'\0';
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    if (flat.size() < size) {
        flat.copy(buffer, flat.size());
        buffer[flat.size()] = u'\0';
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(flat.size());
    }
    SetLastError(ERROR_MORE_DATA);
    if (size < 2) {
        buffer[0] = u'\0';
        return 0;
    }
    flat.copy(buffer, size - 2);
    buffer[size - 2] = u'\0';
    buffer[size - 1] = u'\0';
    return size - 2;
}

// The value of a key with its quotes removed, or nullopt with the last error set.
std::optional<std::u16string> LookupValue(const WCHAR* section, const WCHAR* key, const WCHAR* file) {
    std::shared_ptr<const Profile> profile = LoadProfile(file);
    if (!profile) return std::nullopt;
    const ProfileSection* found = profile->Find(View(section));
    const ProfileEntry* entry = found ? FindKey(*found, View(key)) : nullptr;
    if (!entry) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    return std::u16string(Unquote(entry->value));
}

bool BufferUnusable(const WCHAR* buffer, DWORD size) {
    if (!buffer && size) SetLastError(ERROR_INVALID_PARAMETER);
    return !buffer || !size;
}

}  // namespace
}  // namespace kelv::platform::fs

using namespace kelv::platform;
using namespace kelv::platform::fs;

WINBASEAPI DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                                                 LPWSTR buffer, DWORD size, LPCWSTR file) {
    if (BufferUnusable(buffer, size)) return 0;
    if (!section || !key) {
        std::shared_ptr<const Profile> profile = LoadProfile(file);
        std::vector<std::u16string_view> names;
        if (profile && !section) {
            for (const ProfileSection& s : profile->sections) names.push_back(s.name);
        } else if (profile) {
            if (const ProfileSection* found = profile->Find(View(section)))
                for (const ProfileEntry& entry : found->entries) names.push_back(entry.key);
        }
        return CopyList(names, buffer, size);
    }
    std::optional<std::u16string> value = LookupValue(section, key, file);
    if (value) return CopyValue(*value, buffer, size);
    DWORD error = GetLastError();
    std::u16string_view fallback = View(default_value);
    while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
    DWORD copied = CopyValue(fallback, buffer, size);
    if (GetLastError() == ERROR_SUCCESS) SetLastError(error);  // tell the caller what was missing
    return copied;
}

WINBASEAPI UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file) {
    if (!section || !key) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(default_value);
    }
    std::optional<std::u16string> value = LookupValue(section, key, file);
    if (!value || value->empty()) return static_cast<UINT>(default_value);
    // Leading digits after an optional sign, hexadecimal after "0x"; wraps like a UINT.
    std::u16string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    uint32_t number = 0;
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        for (char16_t c : text.substr(2)) {
            uint32_t digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                break;
            number = number * 16 + digit;
        }
    } else {
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') break;
            number = number * 10 + static_cast<uint32_t>(c - u'0');
        }
    }
    return negative ? 0u - number : number;
}

WINBASEAPI DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file) {
    if (BufferUnusable(buffer, size)) return 0;
    std::shared_ptr<const Profile> profile = section ? LoadProfile(file) : nullptr;
    std::vector<std::u16string> lines;
    if (profile) {
        if (const ProfileSection* found = profile->Find(View(section)))
            for (const ProfileEntry& entry : found->entries) lines.push_back(entry.key + u"=" + entry.value);
    }
    std::vector<std::u16string_view> views(lines.begin(), lines.end());
    return CopyList(views, buffer, size);
}

WINBASEAPI DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file) {
    if (BufferUnusable(buffer, size)) return 0;
    std::shared_ptr<const Profile> profile = LoadProfile(file);
    std::vector<std::u16string_view> names;
    if (profile)
        for (const ProfileSection& section : profile->sections) names.push_back(section.name);
    return CopyList(names, buffer, size);
}
