// Fax send list access and the temporary fax files a user's jobs leave behind. The
// register lives in the user's registry, so a record is outside input: its path is
// only acted on when it names a plain file directly in the temp folder.
#include "settings/jobticket/fax_send_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/settings_package.h"
#include "settings/services/le_bytes.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"

namespace kelv::settings {
namespace {

// Loads and saves fax send list blocks and keeps a register of temporary fax files in the user's
// registry. A loaded block is handed out only as an allocated copy whose tag and length have been
// checked. Each register record ties a file path to a window and that window's module instance.
// Registering a file first purges both register keys and then writes to the second one only, while
// lookups and purges cover both. Purging drops records whose window is gone and whose file is old
// or cannot be opened, and deletes an old file only if it lies directly in the temp folder.
constexpr char16_t kFaxTag[8] = u"TSND001";
constexpr WCHAR kValuePrefix[] = u"TSndInfo_";
// Length of the prefix without its terminating zero; the two must change together.
constexpr size_t kValuePrefixUnits = 9;
constexpr WCHAR kRegisterA[] = u"Telsend\\TempFile";
constexpr WCHAR kRegisterB[] = u"TempFile";
constexpr int kHinstanceSlot = -6;  // the window's module instance
// 264 units of two bytes reach byte 528, where the window value of a record begins.
constexpr DWORD kMaxPathUnits = 264;

struct TempRecord {
    std::u16string path;
    uint64_t window = 0;
    uint64_t instance = 0;
};

// Takes only values of the exact record size with a non-empty path. The path may fill its field
// without a terminator, so the loop is bounded by the field.
bool ParseRecord(const BYTE* data, DWORD size, TempRecord* out) {
    if (size != kFaxTempRecordBytes) return false;
    out->path.clear();
    for (DWORD i = 0; i < kFaxTempPathUnits; ++i) {
        const char16_t c = detail::get_le16(data + 2 * i);
        if (c == 0) break;
        out->path.push_back(c);
    }
    // Both 64-bit values are stored low half first: the window at 528 and 532, the instance at 536
    // and 540.
    out->window = detail::get_le32(data + 528) | (uint64_t{detail::get_le32(data + 532)} << 32);
    out->instance = detail::get_le32(data + 536) | (uint64_t{detail::get_le32(data + 540)} << 32);
    return !out->path.empty();
}

std::vector<BYTE> MakeRecord(const std::u16string& path, uint64_t window, uint64_t instance) {
    std::vector<BYTE> r(kFaxTempRecordBytes, 0);
    // Stops one unit early, so the zeroed buffer always leaves a terminator behind the path.
    for (size_t i = 0; i < path.size() && i < kFaxTempPathUnits - 1; ++i)
        detail::put_le16(r.data() + 2 * i, path[i]);
    detail::put_le32(r.data() + 528, static_cast<uint32_t>(window));
    detail::put_le32(r.data() + 532, static_cast<uint32_t>(window >> 32));
    detail::put_le32(r.data() + 536, static_cast<uint32_t>(instance));
    detail::put_le32(r.data() + 540, static_cast<uint32_t>(instance >> 32));
    return r;
}

// Window handles are reused, so a live handle alone does not show that it is still the same
// window; the module instance is compared as well.
uint64_t InstanceOf(HWND window) {
    return static_cast<uint64_t>(GetWindowLongPtrW(window, kHinstanceSlot));
}

// The driver's own temporary file: a plain name directly in the temp folder.
bool IsOwnTempFile(const std::u16string& path) {
    WCHAR temp[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, temp) == 0) return false;
    std::u16string resolved;
    if (!ConfineToFolder(path.c_str(), temp, &resolved)) return false;
    std::u16string folder(temp);
    // With the backslash in place, folder.size() is the position where the file name starts.
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    return resolved.size() > folder.size() && resolved.find(u'\\', folder.size()) == std::u16string::npos;
}

std::u16string DecimalText(unsigned long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The comparison is case-sensitive, and a name shorter than the prefix never matches.
bool StartsWithPrefix(const WCHAR* name) {
    return std::u16string(name).compare(0, kValuePrefixUnits, kValuePrefix) == 0;
}

// Goes through one register key and decides for each record whether to keep it, drop it, or drop
// it and delete its file. A key that cannot be opened is passed over silently.
void PurgeRegister(const std::u16string& key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    DWORD index = 0;
    for (;;) {
        WCHAR name[256] = {};
        // Both sizes are reset on each round because RegEnumValueW overwrites them with the
        // lengths it found.
        DWORD name_size = 256;
        BYTE data[kFaxTempRecordBytes + 8] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, index, name, &name_size, nullptr, &type, data, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ++index;
        // Values under other names, unreadable ones and those of the wrong size are left in the
        // key.
        if (r != ERROR_SUCCESS || !StartsWithPrefix(name)) continue;
        TempRecord record;
        if (!ParseRecord(data, size, &record)) continue;
        bool keep = false;
        bool delete_file = false;
        // Opened only to see whether the file is there. If that fails, neither flag is set and the
        // record alone is removed.
        HANDLE file = CreateFileW(record.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.window));
            // A record stays while its window lives with the same instance; after that the file's
            // age decides.
            if (IsWindow(window) && InstanceOf(window) == record.instance)
                keep = true;
            else if (!IsFileOlderThan(record.path.c_str(), kFaxTempKeepSeconds))
                keep = true;
            else
                delete_file = true;
        }
        if (keep) continue;
        // The record goes first. If it cannot be removed the file stays too, and since the index
        // has already moved on, the loop cannot get stuck on it.
        if (RegDeleteValueW(key, name) != ERROR_SUCCESS) continue;
        if (delete_file) {
            if (IsOwnTempFile(record.path))
                DeleteFileW(record.path.c_str());
            else
                TracePrint(
                    u"fax temp files: a record named a file outside the temp folder; only the record is "
                    u"removed");
        }
        // Deleting a value shifts the indexes of the others, so going on from the old index could
        // skip one. The loop still ends, because each restart has removed a value.
        index = 0;  // the enumeration restarts after every deletion
    }
    RegCloseKey(key);
}

// A base that is given wins over the reader; the reader is needed only for a base that is null.
// The suffixes are appended as they stand, with no separator put in between.
bool RegisterPaths(ModelReader* reader, const WCHAR* base_a, const WCHAR* base_b, std::u16string* a,
                   std::u16string* b) {
    std::u16string ba = base_a != nullptr ? base_a : u"";
    std::u16string bb = base_b != nullptr ? base_b : u"";
    if (base_a == nullptr && (reader == nullptr || GetModelRegistryKey(reader, 0, &ba) != kModelOk))
        return false;
    if (base_b == nullptr && (reader == nullptr || GetModelRegistryKey(reader, 1, &bb) != kModelOk))
        return false;
    *a = ba + kRegisterA;
    *b = bb + kRegisterB;
    return true;
}

}  // namespace

// Returns a copy that the caller releases with FreeFaxSendListBlock, or null. The count is set
// only on success.
BYTE* FetchFaxSendListBlock(HANDLE printer, DWORD, DWORD length, const BYTE* block, uint16_t* count) {
    BYTE* copy = nullptr;
    DWORD copy_length = length;
    if (block != nullptr) {
        // An empty block still gets one byte, so the allocation gives a usable pointer; the tag
        // check then refuses it.
        copy = static_cast<BYTE*>(GlobalAlloc(GPTR, length > 0 ? length : 1));
        if (copy == nullptr) return nullptr;
        std::memcpy(copy, block, length);
    } else if (!GetFaxSendListValue(printer, &copy, &copy_length)) {
        return nullptr;
    }
    uint16_t n = 0;
    // The tag takes 8 units, 16 bytes, and its terminating zero is compared too.
    bool tag = copy_length >= 16;
    for (int i = 0; tag && i < 8; ++i)
        tag = detail::get_le16(copy + 2 * i) == static_cast<uint16_t>(kFaxTag[i]);
    if (!tag || !FaxBlockHoldsRecipients(copy, copy_length, &n)) {
        GlobalFree(copy);
        return nullptr;
    }
    if (count != nullptr) *count = n;
    return copy;
}

BOOL FreeFaxSendListBlock(BYTE* block) {
    if (block != nullptr) GlobalFree(block);
    return TRUE;
}

// Without a file name the block goes to the printer's stored value instead.
BOOL SaveFaxSendListBlock(HANDLE printer, DWORD, const WCHAR* file_name, const BYTE* block, DWORD length) {
    if (file_name == nullptr) return WriteFaxSendListValue(printer, block, length);
    if (block == nullptr) return FALSE;
    HANDLE file =
        CreateFileW(file_name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    // A short write counts as a failure even when WriteFile itself succeeds.
    const BOOL ok = WriteFile(file, block, length, &written, nullptr) && written == length;
    CloseHandle(file);
    return ok;
}

void PurgeFaxTempFiles(ModelReader* reader, const WCHAR* base_a, const WCHAR* base_b) {
    if (reader == nullptr && (base_a == nullptr || base_b == nullptr)) return;
    std::u16string a;
    std::u16string b;
    if (!RegisterPaths(reader, base_a, base_b, &a, &b)) return;
    PurgeRegister(a);
    PurgeRegister(b);
}

// Succeeds without writing when the same path, window and instance are already registered; the
// same file under another window gets a record of its own.
BOOL RegisterFaxTempFileUnder(const WCHAR* base_a, const WCHAR* base_b, HWND window, const WCHAR* path) {
    if (base_a == nullptr || base_b == nullptr || path == nullptr) return FALSE;
    const std::u16string file(path);
    // The strict comparison leaves room for the terminating zero in the record.
    if (file.empty() || file.size() >= kMaxPathUnits || file.size() >= kFaxTempPathUnits) return FALSE;
    std::u16string a;
    std::u16string b;
    if (!RegisterPaths(nullptr, base_a, base_b, &a, &b)) return FALSE;
    // Purging first means that stale records neither match the search below nor hold on to their
    // numbers.
    PurgeRegister(a);
    PurgeRegister(b);
    const uint64_t window_value = reinterpret_cast<uintptr_t>(window);
    const uint64_t instance = window != nullptr ? InstanceOf(window) : 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, b.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    auto lower = [](std::u16string s) {
        // Folds ASCII letters only; other letters must match exactly.
        for (auto& c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return s;
    };
    for (DWORD index = 0;; ++index) {
        WCHAR name[256] = {};
        DWORD name_size = 256;
        BYTE data[kFaxTempRecordBytes + 8] = {};
        DWORD size = sizeof data;
        const LONG r = RegEnumValueW(key, index, name, &name_size, nullptr, nullptr, data, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        TempRecord record;
        if (r == ERROR_SUCCESS && StartsWithPrefix(name) && ParseRecord(data, size, &record) &&
            lower(record.path) == lower(file) && record.window == window_value &&
            record.instance == instance) {
            RegCloseKey(key);
            return TRUE;
        }
    }
    BOOL ok = FALSE;
    // Takes the lowest free number: with TSndInfo_1 and TSndInfo_3 present it writes TSndInfo_2.
    // If all 99999 are taken, the result stays FALSE.
    for (unsigned long n = 1; n < 100000; ++n) {
        const std::u16string name = kValuePrefix + DecimalText(n);
        // With no type or data asked for, the query only tells whether the name exists.
        if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            continue;
        const std::vector<BYTE> record = MakeRecord(file, window_value, instance);
        ok = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, record.data(),
                            static_cast<DWORD>(record.size())) == ERROR_SUCCESS;
        break;
    }
    RegCloseKey(key);
    return ok;
}

BOOL RegisterFaxTempFile(ModelReader* reader, HWND window, const WCHAR* path) {
    std::u16string ba;
    std::u16string bb;
    if (reader == nullptr || GetModelRegistryKey(reader, 0, &ba) != kModelOk ||
        GetModelRegistryKey(reader, 1, &bb) != kModelOk)
        return FALSE;
    return RegisterFaxTempFileUnder(ba.c_str(), bb.c_str(), window, path);
}

// Only looks, without purging, so a record that the next purge would drop still counts. The window
// is not compared, only the path.
BOOL IsFaxTempFileRegistered(ModelReader* reader, const WCHAR* path) {
    if (reader == nullptr || path == nullptr || path[0] == 0) return FALSE;
    const std::u16string file(path);
    if (file.size() >= kFaxTempPathUnits || !IsOwnTempFile(file)) return FALSE;
    std::u16string a;
    std::u16string b;
    if (!RegisterPaths(reader, nullptr, nullptr, &a, &b)) return FALSE;
    auto lower = [](std::u16string s) {
        for (auto& c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return s;
    };
    for (const std::u16string& key_path : {a, b}) {
        HKEY key = nullptr;
        // A key that cannot be opened, for example because it was never created, does not end the
        // search in the other one.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        bool found = false;
        for (DWORD index = 0; !found; ++index) {
            WCHAR name[256] = {};
            DWORD name_size = 256;
            BYTE data[kFaxTempRecordBytes + 8] = {};
            DWORD size = sizeof data;
            const LONG r = RegEnumValueW(key, index, name, &name_size, nullptr, nullptr, data, &size);
            if (r == ERROR_NO_MORE_ITEMS) break;
            TempRecord record;
            found = r == ERROR_SUCCESS && StartsWithPrefix(name) && ParseRecord(data, size, &record) &&
                    lower(record.path) == lower(file);
        }
        RegCloseKey(key);
        if (found) return TRUE;
    }
    return FALSE;
}

// Expects three bytes per pixel with no padding between rows. Each output byte is written after
// its pixel is read and never lies ahead of it, so output may be the same buffer as pixels.
void ConvertRgbToGray(const BYTE* pixels, BYTE* output, DWORD pixels_per_row, DWORD rows) {
    if (pixels == nullptr || output == nullptr) return;
    const size_t count = size_t{pixels_per_row} * rows;
    for (size_t i = 0; i < count; ++i) {
        const BYTE b0 = pixels[3 * i];
        const BYTE b1 = pixels[3 * i + 1];
        const BYTE b2 = pixels[3 * i + 2];
        // The weights 85, 86 and 85 add up to 256, so the shift divides by their sum: (255, 0, 0)
        // gives 21675 >> 8 = 84. Equal bytes would come out unchanged from the formula as well.
        output[i] = (b0 == b1 && b1 == b2) ? b0 : static_cast<BYTE>(((b0 + b2) * 85 + b1 * 86) >> 8);
    }
}

}  // namespace kelv::settings
