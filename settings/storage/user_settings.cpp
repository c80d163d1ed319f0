// Per-user settings: the printer identifier, the per-user key under HKEY_CURRENT_USER,
// the `UserSettingInfo` record with its older versions, and the purge of keys of
// vanished printers. Hard parts: stored records are outside input (every field is read
// within its width, records of the wrong size are refused), passcodes are sealed for
// the user instead of stored in clear, and a key is purged only when its printer is
// known to be gone.
#include "settings/storage/user_settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/services/md5_digest.h"
#include "settings/items/item_access.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings_record.h"
#include "settings/services/trace_log.h"

namespace kelv::settings {
namespace {

using detail::FieldText;
using detail::get_le;
using detail::PutFieldText;
using detail::put_le;

// Keeps one registry key per printer below the user's base, named by the hex digits of an
// identifier stored in the printer's data. Loading takes the user's record, else the printer-wide
// copy, else the model's defaults, and fills missing sections from those defaults. Storing writes
// a current-version record with its secrets blanked and puts the secrets into a separate value,
// sealed with the printer's identifier as entropy. Writes join the thread's open PerUserWriteBatch
// if there is one, and WritePerUserValueUnder also sweeps out keys of printers that are gone.
constexpr WCHAR kPrnIdValue[] = u"PRNID";
constexpr WCHAR kUserSettingInfoValue[] = u"UserSettingInfo";
constexpr DWORD kValueNameUnits = 261;  // names up to 260 units and the terminator
// Seconds between 1601-01-01 and 1970-01-01, in 100-ns units.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

// The record's field tables, walked in their order.
std::span<const UserSettingField> AllFields() {
    size_t count = 0;
    const UserSettingField* fields = UserSettingFields(&count);
    return {fields, count};
}


// The name points into the block from GetPrinterInfo, so it is copied before the block is freed.
// An empty result stands for failure, and CreatePrnId refuses to make an identifier from it.
std::u16string PrinterName(HANDLE printer) {
    auto* info = static_cast<PRINTER_INFO_1W*>(GetPrinterInfo(printer, 1));
    if (!info) return {};
    std::u16string name = info->pName ? std::u16string(info->pName) : std::u16string();
    GlobalFree(info);
    return name;
}

// One process makes one identifier at a time; StorePrnId keeps the first stored.
std::mutex g_prnid_mutex;

// Closes the key at the end of the scope. The member is passed by address to the open functions,
// so it must still be null then, or the earlier handle would be lost.
struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser() {
        if (key) RegCloseKey(key);
    }
};

// The printer's Attributes word: level 4, else level 5.
bool PrinterAttributes(HANDLE printer, DWORD* attributes) {
    if (auto* info4 = static_cast<PRINTER_INFO_4W*>(GetPrinterInfo(printer, 4))) {
        *attributes = info4->Attributes;
        GlobalFree(info4);
        return true;
    }
    if (auto* info5 = static_cast<PRINTER_INFO_5W*>(GetPrinterInfo(printer, 5))) {
        *attributes = info5->Attributes;
        GlobalFree(info5);
        return true;
    }
    return false;
}

// `known`: the printer's PRNID as the caller has just read it, else null.
bool PathFor(HANDLE printer, const WCHAR* base, const WCHAR* sub_key, bool make_id, std::u16string* path,
             const BYTE* known = nullptr) {
    // The identifier comes from the caller if already read; otherwise make_id decides. True may
    // write a new identifier into the printer's data and is meant for writers, while readers pass
    // false and treat a missing identifier as nothing stored.
    BYTE id[kPrnIdBytes] = {};
    if (known)
        std::memcpy(id, known, kPrnIdBytes);
    else if (!(make_id ? EnsurePrnId(printer, id) : ReadPrnId(printer, id)))
        return false;
    WCHAR buffer[kPerUserPathUnits];
    if (!BuildPerUserKeyPath(base, id, sub_key, buffer, kPerUserPathUnits)) return false;
    *path = buffer;
    return true;
}

// The secret string fields of the record, concatenated at their widths.
std::vector<BYTE> CollectSecrets(const UserSettingInfo& info) {
    // The blob has no tags: a secret is found again purely by table order and field width.
    // RestoreSecrets walks the same order and SecretBytes gives the same total, so reordering or
    // resizing secret fields changes the meaning of blobs already stored.
    std::vector<BYTE> out;
    for (const UserSettingField& f : AllFields())
        if (IsUserSecretField(f))
            out.insert(out.end(), info.bytes + f.offset, info.bytes + f.offset + f.bytes);
    return out;
}

size_t SecretBytes() {
    size_t n = 0;
    for (const UserSettingField& f : AllFields())
        if (IsUserSecretField(f)) n += f.bytes;
    return n;
}

void BlankSecrets(UserSettingInfo* info) {
    for (const UserSettingField& f : AllFields())
        if (IsUserSecretField(f)) std::memset(info->bytes + f.offset, 0, f.bytes);
}

void RestoreSecrets(UserSettingInfo* info, const BYTE* secrets) {
    // Advances by secret fields alone, as the blob was built. With two secret fields of 10 and 20
    // bytes the reads start at 0 and 10, wherever the fields lie in the record.
    size_t at = 0;
    for (const UserSettingField& f : AllFields()) {
        if (!IsUserSecretField(f)) continue;
        std::u16string text = FieldText(secrets + at, f.bytes);
        PutFieldText(info->bytes + f.offset, f.bytes, text.c_str(), text.size());
        at += f.bytes;
    }
}

// Overlays the secrets sealed in the user's key onto a version-4 record read from it.
void OverlaySecrets(HANDLE printer, const WCHAR* base, UserSettingInfo* info, const BYTE* prn_id = nullptr) {
    // The buffer has the exact length of the secrets, and a sealed value of another length is not
    // accepted. If nothing can be read, the record keeps the fields it came with. The clear text
    // is wiped afterwards in either case.
    std::vector<BYTE> plain(SecretBytes());
    if (ReadSealedPerUserValue(printer, base, kUserSecretsValue, plain.data(), static_cast<DWORD>(plain.size()),
                               prn_id) == kPerUserRead)
        RestoreSecrets(info, plain.data());
    std::fill(plain.begin(), plain.end(), BYTE{0});
}

// Seals the record's secrets into the user's key.
bool StoreSecrets(HANDLE printer, const WCHAR* base, const UserSettingInfo& info) {
    // If all secrets are blank, KeepSealedPerUserValue deletes the sealed value instead of writing
    // one. The clear copy is wiped before returning.
    std::vector<BYTE> secrets = CollectSecrets(info);
    bool ok = KeepSealedPerUserValue(printer, base, kUserSecretsValue, secrets.data(),
                                     static_cast<DWORD>(secrets.size()));
    std::fill(secrets.begin(), secrets.end(), BYTE{0});
    return ok;
}

// Reads the user's stored record (984 bytes) with its secrets. 0 read, 1 absent or
// refused (wrong size), 2 failure.
int ReadUserRecord(HANDLE printer, const WCHAR* base, std::vector<BYTE>* stored, const BYTE* prn_id = nullptr) {
    BYTE* block = nullptr;
    DWORD size = 0;
    int rc = ReadPerUserValueUnder(printer, base, &block, &size, nullptr, kUserSettingInfoValue, prn_id);
    if (rc != kPerUserRead) return rc == kPerUserAbsent ? 1 : 2;
    // A record of another size counts as absent, so the caller falls back to the printer-wide copy
    // or the defaults instead of failing.
    if (size != kUserSettingInfoBytes) {
        GlobalFree(block);
        return 1;
    }
    stored->assign(block, block + size);
    GlobalFree(block);
    return 0;
}

void CopySection(UserSettingInfo* to, const UserSettingInfo& from, WORD section) {
    for (const UserSettingField& f : AllFields())
        if (f.section == section) std::memcpy(to->bytes + f.offset, from.bytes + f.offset, f.bytes);
}

constexpr WORD kSections[] = {kUserSectionFirst, kUserSectionSecond, kUserSectionThird};

// Leaves in out a record whose three sections are all filled, while its section mask still tells
// which of them were really stored. LoadUserSettingInfoWith relies on that mask to see whether the
// first section has to come from the printer-wide copy.
BOOL ReadStoredUserRecord(HANDLE printer, const WCHAR* base, const UserSettingInfo& defaults,
                          UserSettingInfo* out, DWORD flags, bool old_record, const BYTE* prn_id) {
    std::vector<BYTE> stored;
    bool from_user = false;
    bool from_printer = false;
    if (!(flags & kUserSettingPrinterWide)) {
        int rc = ReadUserRecord(printer, base, &stored, prn_id);
        // A real failure ends the load. Falling back here would present the printer's or the
        // model's values as if the user had stored none.
        if (rc == 2) return FALSE;
        from_user = rc == 0;
    }
    if (!from_user) {
        DWORD size = 0;
        if (ReadStoredPrinterValue(printer, kStoredUserSettingInfo, nullptr, &size) && size > 0) {
            // The buffer has at least the current record size and starts zeroed, even if the
            // stored value is shorter. After the read it is cut to the length actually delivered,
            // because the conversion judges the record by its size.
            stored.assign(size > kUserSettingInfoBytes ? size : kUserSettingInfoBytes, 0);
            DWORD length = static_cast<DWORD>(stored.size());
            if (ReadStoredPrinterValue(printer, kStoredUserSettingInfo, stored.data(), &length)) {
                stored.resize(length);
                from_printer = true;
            } else {
                stored.clear();
            }
        }
    }
    *out = defaults;
    if (from_user || from_printer) {
        // The conversion writes over the defaults already in out, so a refused record may leave
        // some fields changed; the defaults are then put back whole.
        if (!ConvertUserSettingInfo(stored.data(), stored.size(), out, old_record)) {
            *out = defaults;
        } else {
            // Current-version user records are stored with blank secrets, which are added from the
            // sealed value here. Other versions have just what the conversion took from the record
            // itself.
            if (from_user && get_le(stored.data(), 2) == kUserSettingInfoVersion)
                OverlaySecrets(printer, base, out, prn_id);
            // The printer-wide copy counts for the first section alone, whatever its own mask
            // says. The loop below then resets the second and third sections to the defaults.
            if (from_printer) SetUserSettingWord(out, kUsiSectionMask, kUserSectionFirst);
        }
    }
    WORD mask = GetUserSettingWord(*out, kUsiSectionMask);
    for (WORD section : kSections)
        if (!(mask & section)) CopySection(out, defaults, section);
    return TRUE;
}

}  // namespace

// ---- PRNID and the per-user key ------------------------------------------------------

BOOL CreatePrnId(HANDLE printer, BYTE* id) {
    // The identifier is the MD5 of the time in whole seconds, as 8 little-endian bytes, followed
    // by the printer name as UTF-16 little-endian without terminator. For the name AB that is 12
    // bytes of input. The same name within the same second gives the same identifier.
    if (!printer || !id) return FALSE;
    std::u16string name = PrinterName(printer);
    if (name.empty()) return FALSE;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // Ten million ticks of 100 ns make a second: a tick count of 116444736010000000 gives 1. A
    // clock set before 1970 gives 0 instead of wrapping around in the unsigned subtraction.
    int64_t seconds =
        ticks >= kUnixEpochFileTime ? static_cast<int64_t>((ticks - kUnixEpochFileTime) / 10000000u) : 0;
    uint8_t time_bytes[8];
    put_le(time_bytes, 8, static_cast<uint64_t>(seconds));
    std::vector<uint8_t> name_bytes(name.size() * 2);
    for (size_t i = 0; i < name.size(); ++i) put_le(name_bytes.data() + i * 2, 2, name[i]);
    detail::Md5 md5;
    md5.Update(time_bytes, sizeof time_bytes);
    md5.Update(name_bytes.data(), name_bytes.size());
    md5.Final(id);
    return TRUE;
}

BOOL ReadPrnId(HANDLE printer, BYTE* id) {
    if (!printer || !id) return FALSE;
    DWORD type = 0;
    DWORD needed = 0;
    BYTE buffer[kPrnIdBytes] = {};
    // A longer value fails with ERROR_MORE_DATA and a shorter one is caught by the size check. The
    // value goes through a local buffer, so id stays untouched on failure.
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(kPrnIdValue), &type, buffer, kPrnIdBytes, &needed) !=
            ERROR_SUCCESS ||
        needed != kPrnIdBytes)
        return FALSE;
    std::memcpy(id, buffer, kPrnIdBytes);
    return TRUE;
}

BOOL StorePrnId(HANDLE printer, const BYTE* id) {
    if (!printer || !id) return FALSE;
    DWORD type = 0;
    DWORD needed = 0;
    DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(kPrnIdValue), &type, nullptr, 0, &needed);
    // A non-empty value already there is kept and reported as success. TRUE therefore does not
    // mean that this id was stored, and the caller has to read back what is.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && needed > 0)) return TRUE;
    return SetPrinterDataW(printer, const_cast<LPWSTR>(kPrnIdValue), REG_BINARY, const_cast<BYTE*>(id),
                           kPrnIdBytes) == ERROR_SUCCESS;
}

// The first read serves the usual case without the lock. The second, under the lock, finds an
// identifier another thread made while this one waited. A stored value of the wrong size is not
// replaced, so the last read fails and the result is FALSE.
BOOL EnsurePrnId(HANDLE printer, BYTE* id) {
    if (ReadPrnId(printer, id)) return TRUE;
    std::lock_guard lock(g_prnid_mutex);
    if (ReadPrnId(printer, id)) return TRUE;
    BYTE fresh[kPrnIdBytes];
    if (!CreatePrnId(printer, fresh) || !StorePrnId(printer, fresh)) return FALSE;
    // Whoever stored first wins: use what is stored, not what was made here.
    return ReadPrnId(printer, id);
}

void FormatPrnIdHex(const BYTE* id, WCHAR* text, size_t units) {
    if (!id || !text || units == 0) return;
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    size_t n = 0;
    // Writes two digits per byte, high half first, so 0x3F becomes 3F. One unit is kept back for
    // the terminator, so a short buffer gets a cut but terminated text.
    for (size_t i = 0; i < kPrnIdBytes && n + 1 < units; ++i) {
        text[n++] = kDigits[id[i] >> 4];
        if (n + 1 < units) text[n++] = kDigits[id[i] & 0xF];
    }
    text[n] = 0;
}

BOOL BuildPerUserKeyPath(const WCHAR* base, const BYTE* id, const WCHAR* sub_key, WCHAR* path, size_t units) {
    if (!base || !id || !path) return FALSE;
    WCHAR digits[kPrnIdDigits + 1];
    FormatPrnIdHex(id, digits, kPrnIdDigits + 1);
    std::u16string full = std::u16string(base) + digits;
    if (sub_key) full += u"\\" + std::u16string(sub_key);
    if (full.size() + 1 > units) return FALSE;
    std::memcpy(path, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL GetPerUserBase(ModelContext* context, std::u16string* base) {
    if (!context || !context->main || !base) return FALSE;
    if (GetModelRegistryKey(context->main, 1, base) != kModelOk || base->empty()) return FALSE;
    // The keys of printers must be sub keys of the base, or the purge could never find them.
    if (base->back() != u'\\') base->push_back(u'\\');
    return TRUE;
}

BOOL GetSeedBase(ModelContext* context, std::u16string* base) {
    if (!context || !context->main || !base) return FALSE;
    return GetModelRegistryKey(context->main, 0, base) == kModelOk && !base->empty();
}

BOOL BuildStampsKeyPath(HANDLE printer, ModelContext* context, WCHAR* path, size_t units, int selector) {
    const WCHAR* sub = selector == 0 ? u"Stamps" : selector == 1 ? u"Stamps\\Others" : nullptr;
    std::u16string base;
    BYTE id[kPrnIdBytes];
    // The tests run left to right, so an unknown selector or a missing base fails before
    // EnsurePrnId can write an identifier into the printer's data.
    if (!sub || !GetPerUserBase(context, &base) || !EnsurePrnId(printer, id)) return FALSE;
    return BuildPerUserKeyPath(base.c_str(), id, sub, path, units);
}

BOOL BuildPaperMarginKeyPath(HANDLE printer, ModelContext* context, WCHAR* path, size_t units) {
    std::u16string base;
    BYTE id[kPrnIdBytes];
    if (!GetPerUserBase(context, &base) || !EnsurePrnId(printer, id)) return FALSE;
    return BuildPerUserKeyPath(base.c_str(), id, u"Paper Margin", path, units);
}

BOOL BuildPerUserPathUnder(HANDLE printer, const WCHAR* base, const WCHAR* sub_key, bool make_id,
                           std::u16string* path) {
    return base && path && PathFor(printer, base, sub_key, make_id, path);
}

namespace {

// The transaction of the thread's open batch of user values, or null.
thread_local HANDLE g_user_batch = nullptr;

// A key of the user's opened for writing, in the thread's batch when one is open.
LONG OpenUserKeyForWrite(const std::u16string& path, bool create, HKEY* key) {
    // Without create, a missing key is reported as an error and not made. The functions here that
    // read values open their keys outside the batch's transaction.
    const LPCWSTR name = path.c_str();
    if (g_user_batch != nullptr)
        return create ? RegCreateKeyTransactedW(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                                                nullptr, g_user_batch, nullptr)
                      : RegOpenKeyTransactedW(HKEY_CURRENT_USER, name, 0, KEY_ALL_ACCESS, key, g_user_batch, nullptr);
    return create ? RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, name, 0, KEY_ALL_ACCESS, key);
}

}  // namespace

PerUserWriteBatch::PerUserWriteBatch() {
    // An inner batch holds no transaction of its own, so its Commit and Drop do nothing and the
    // outer batch decides about the writes.
    if (g_user_batch != nullptr) return;  // an outer batch takes these writes too
    transaction_ = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    // CreateTransaction reports failure as INVALID_HANDLE_VALUE, while the code here tests for
    // null. After a failure the writes go straight to the registry and Commit reports success.
    if (transaction_ == INVALID_HANDLE_VALUE) transaction_ = nullptr;
    g_user_batch = transaction_;
}

PerUserWriteBatch::~PerUserWriteBatch() { Drop(); }

bool PerUserWriteBatch::Commit() {
    if (transaction_ == nullptr) return true;
    // The thread lets go of the transaction before it is finished, so a later write cannot join a
    // transaction that has ended.
    g_user_batch = nullptr;
    const bool ok = CommitTransaction(transaction_) != FALSE;
    // CloseHandle may change the last error, so the commit's own code is saved first and restored
    // for the caller.
    const DWORD error = GetLastError();
    CloseHandle(transaction_);
    transaction_ = nullptr;
    SetLastError(error);
    return ok;
}

void PerUserWriteBatch::Drop() {
    // After Commit the handle is null, so the destructor's Drop does nothing. A batch destroyed
    // without Commit is rolled back, which undoes the writes made in it.
    if (transaction_ == nullptr) return;
    g_user_batch = nullptr;
    (void)RollbackTransaction(transaction_);
    CloseHandle(transaction_);
    transaction_ = nullptr;
}

BOOL OpenPerUserKeyUnder(HANDLE printer, const WCHAR* base, const WCHAR* sub_key, HKEY* key) {
    if (!key) return FALSE;
    *key = nullptr;
    std::u16string path;
    // Opening for use may create: the printer gets its identifier here if it has none, and the key
    // is made below if it cannot be opened.
    if (!base || !PathFor(printer, base, sub_key, true, &path)) return FALSE;
    if (OpenUserKeyForWrite(path, false, key) == ERROR_SUCCESS) return TRUE;
    const LONG rc = OpenUserKeyForWrite(path, true, key);
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));  // the store's cause, for the caller's message
    return rc == ERROR_SUCCESS;
}

BOOL OpenPerUserKey(HANDLE printer, ModelContext* context, const WCHAR* sub_key, HKEY* key) {
    std::u16string base;
    if (!GetPerUserBase(context, &base)) return FALSE;
    return OpenPerUserKeyUnder(printer, base.c_str(), sub_key, key);
}

// On success the caller owns the block and frees it with GlobalFree. A missing identifier, key or
// value counts as absent; kPerUserFailed is left for bad arguments and lack of memory.
int ReadPerUserValueUnder(HANDLE printer, const WCHAR* base, BYTE** block, DWORD* size, const WCHAR* sub_key,
                          const WCHAR* name, const BYTE* prn_id) {
    if (!block || !size || !base) return kPerUserFailed;
    *block = nullptr;
    *size = 0;
    std::u16string path;
    if (!PathFor(printer, base, sub_key, false, &path, prn_id)) return kPerUserAbsent;
    KeyCloser key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return kPerUserAbsent;
    DWORD type = 0;
    DWORD needed = 0;
    if (RegQueryValueExW(key.key, name, nullptr, &type, nullptr, &needed) != ERROR_SUCCESS)
        return kPerUserAbsent;
    // An empty value still gets a block of one byte, so a successful read hands out a block that
    // can be freed like any other, with size 0.
    auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, needed ? needed : 1));
    if (!data) return kPerUserFailed;
    DWORD got = needed;
    // The value may change between the two queries. If it grew, the query fails; if it shrank, the
    // sizes differ. Both count as absent, so no half-read value gets out.
    if (RegQueryValueExW(key.key, name, nullptr, &type, data, &got) != ERROR_SUCCESS || got != needed) {
        GlobalFree(data);
        return kPerUserAbsent;
    }
    *block = data;
    *size = got;
    return kPerUserRead;
}

int ReadPerUserValue(HANDLE printer, ModelContext* context, BYTE** block, DWORD* size, const WCHAR* sub_key,
                     const WCHAR* name) {
    std::u16string base;
    if (!GetPerUserBase(context, &base)) return kPerUserFailed;
    return ReadPerUserValueUnder(printer, base.c_str(), block, size, sub_key, name);
}

int ReadPerUserValueInto(HANDLE printer, ModelContext* context, void* buffer, DWORD buffer_size,
                         const WCHAR* sub_key, const WCHAR* name) {
    if (!buffer) return kPerUserFailed;
    BYTE* block = nullptr;
    DWORD size = 0;
    int rc = ReadPerUserValue(printer, context, &block, &size, sub_key, name);
    if (rc != kPerUserRead) return rc;
    // A value too large for the buffer is refused whole, not cut. A smaller one fills just the
    // start, and the caller is not told how many bytes that was.
    if (size > buffer_size)
        rc = kPerUserFailed;
    else
        std::memcpy(buffer, block, size);
    GlobalFree(block);
    return rc;
}

BOOL WritePerUserValueUnder(HANDLE printer, const WCHAR* base, const void* data, DWORD size, DWORD type,
                            const WCHAR* sub_key, const WCHAR* name) {
    if (!base || (!data && size)) return FALSE;
    KeyCloser key;
    // This step also makes sure the identifier and the printer's own key exist. A sub key lies
    // below that key, so creating it creates the parent, and the later steps can open the parent
    // without asking for creation.
    if (!OpenPerUserKeyUnder(printer, base, sub_key, &key.key)) return FALSE;
    (void)PurgePerUserKeysUnder(nullptr, base);
    // The printer's own key carries its Attributes as the default value. It is written
    // before the value: a value stored by a call that then fails would be there for every
    // later read.
    std::u16string own;
    if (!PathFor(printer, base, nullptr, false, &own)) return FALSE;
    KeyCloser own_key;
    LONG rc = OpenUserKeyForWrite(own, false, &own_key.key);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    DWORD needed = 0;
    // The attributes are written once, when the default value is missing. DeletePerUserKey
    // compares them with its mask, so without them a purge would have to leave the key alone after
    // the printer is gone.
    if (RegQueryValueExW(own_key.key, u"", nullptr, nullptr, nullptr, &needed) != ERROR_SUCCESS) {
        DWORD attributes = 0;
        if (!PrinterAttributes(printer, &attributes)) return FALSE;
        BYTE bytes[4];
        put_le(bytes, 4, attributes);
        rc = RegSetValueExW(own_key.key, u"", 0, REG_BINARY, bytes, 4);
        if (rc != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(rc));
            return FALSE;
        }
    }
    rc = RegSetValueExW(key.key, name, 0, type, static_cast<const BYTE*>(data), size);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    return TRUE;
}

// The printer's identifier serves as entropy next to the user's own protection, so a sealed value
// opens only for that user and with the same identifier. EnsurePrnId comes first because the
// identifier must be settled before anything is sealed with it.
BOOL WriteSealedPerUserValue(HANDLE printer, const WCHAR* base, const WCHAR* name, const BYTE* data,
                             DWORD size) {
    if (!base || !name || (!data && size)) return FALSE;
    BYTE id[kPrnIdBytes] = {};
    if (!EnsurePrnId(printer, id)) return FALSE;
    DATA_BLOB plain{size, const_cast<BYTE*>(data)};
    DATA_BLOB entropy{kPrnIdBytes, id};
    DATA_BLOB sealed{};
    // With prompts forbidden, the call fails where it would otherwise show a dialog. The sealed
    // block is allocated by the system and has to go back through LocalFree.
    if (!CryptProtectData(&plain, u"Passcodes", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sealed))
        return FALSE;
    BOOL ok = WritePerUserValueUnder(printer, base, sealed.pbData, sealed.cbData, REG_BINARY, nullptr, name);
    LocalFree(sealed.pbData);
    return ok;
}

bool PasscodesBlank(const BYTE* data, size_t size) {
    // Zero bytes count as blank too, because all_of is true for an empty range.
    return std::all_of(data, data + size, [](BYTE b) { return b == 0; });
}

BOOL KeepSealedPerUserValue(HANDLE printer, const WCHAR* base, const WCHAR* name, const BYTE* data,
                            DWORD size) {
    if (!data && size) return FALSE;
    // Deleting instead of sealing blanks keeps cleared passcodes from coming back out of an older
    // sealed value.
    if (PasscodesBlank(data, size)) return DeletePerUserValueUnder(printer, base, nullptr, name);
    return WriteSealedPerUserValue(printer, base, name, data, size);
}

namespace {

std::mutex g_unopened_lock;
// Built on first use. NoteUnopened and TakeUnopenedSealedValues hold g_unopened_lock around every
// access, and new users of the set must do the same. As a set it lists a name once, however often
// opening it failed.
std::set<std::u16string>& Unopened() {
    static std::set<std::u16string> names;
    return names;
}

// A passcode that cannot be unsealed is left out of the record, never dropped unsaid.
void NoteUnopened(const WCHAR* name) {
    std::lock_guard<std::mutex> hold(g_unopened_lock);
    Unopened().insert(name);
}

}  // namespace

std::vector<std::u16string> TakeUnopenedSealedValues() {
    // Hands the names over and clears them under one lock, so a name noted meanwhile by another
    // thread is either in this result or kept for the next call.
    std::lock_guard<std::mutex> hold(g_unopened_lock);
    std::vector<std::u16string> names(Unopened().begin(), Unopened().end());
    Unopened().clear();
    return names;
}

int ReadSealedPerUserValue(HANDLE printer, const WCHAR* base, const WCHAR* name, BYTE* data, DWORD size,
                           const BYTE* prn_id, DWORD* read_bytes) {
    if (!base || !name || (!data && size)) return kPerUserFailed;
    BYTE* block = nullptr;
    DWORD stored = 0;
    int rc = ReadPerUserValueUnder(printer, base, &block, &stored, nullptr, name, prn_id);
    if (rc != kPerUserRead) return rc;
    BYTE id[kPrnIdBytes] = {};
    DATA_BLOB sealed{stored, block};
    // The blob points at id, which is filled below, either from prn_id or by ReadPrnId. Both
    // happen before CryptUnprotectData looks at it.
    DATA_BLOB entropy{kPrnIdBytes, id};
    DATA_BLOB plain{};
    rc = kPerUserFailed;
    if (prn_id)
        std::memcpy(id, prn_id, kPrnIdBytes);
    const bool opened =
        (prn_id || ReadPrnId(printer, id)) &&
        CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain);
    if (!opened) NoteUnopened(name);
    if (opened) {
        // Without read_bytes the length must match exactly. With size 100, a value of 80 bytes
        // fails, but if read_bytes is given it is accepted and 80 is reported. A longer value is
        // refused in both cases.
        if (plain.cbData == size || (read_bytes && plain.cbData < size)) {
            if (plain.cbData) std::memcpy(data, plain.pbData, plain.cbData);
            if (read_bytes) *read_bytes = plain.cbData;
            rc = kPerUserRead;
        }
        // The clear text is wiped before its memory is released, also when its length was refused.
        std::memset(plain.pbData, 0, plain.cbData);
        LocalFree(plain.pbData);
    }
    GlobalFree(block);
    return rc;
}

BOOL DeletePerUserValueUnder(HANDLE printer, const WCHAR* base, const WCHAR* sub_key, const WCHAR* name) {
    if (!base || !name) return FALSE;
    std::u16string path;
    if (!PathFor(printer, base, sub_key, false, &path)) return TRUE;  // no PRNID: nothing stored
    KeyCloser key;
    LONG rc = OpenUserKeyForWrite(path, false, &key.key);
    // A missing key or value already is what the caller wants, so both count as success; other
    // errors do not.
    if (rc == ERROR_FILE_NOT_FOUND) return TRUE;
    if (rc != ERROR_SUCCESS) return FALSE;
    rc = RegDeleteValueW(key.key, name);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

BOOL WritePerUserValue(HANDLE printer, ModelContext* context, const void* data, DWORD size, DWORD type,
                       const WCHAR* sub_key, const WCHAR* name) {
    std::u16string base;
    if (!GetPerUserBase(context, &base)) return FALSE;
    return WritePerUserValueUnder(printer, base.c_str(), data, size, type, sub_key, name);
}

// Tells just that a value is there. Its size is not checked, so a load may still refuse the
// record.
BOOL HasPerUserSettingInfo(HANDLE printer, ModelContext* context) {
    BYTE* block = nullptr;
    DWORD size = 0;
    if (ReadPerUserValue(printer, context, &block, &size, nullptr, kUserSettingInfoValue) != kPerUserRead)
        return FALSE;
    GlobalFree(block);
    return TRUE;
}

// The sealed secrets are removed along with the record, and their absence is no error. The result
// depends on the record alone: FALSE if it was not there, unlike DeletePerUserValueUnder.
BOOL DeleteUserSettingInfo(HANDLE printer, ModelContext* context) {
    std::u16string base;
    std::u16string path;
    if (!GetPerUserBase(context, &base) || !PathFor(printer, base.c_str(), nullptr, false, &path))
        return FALSE;
    KeyCloser key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key.key) != ERROR_SUCCESS)
        return FALSE;
    (void)RegDeleteValueW(key.key, kUserSecretsValue);
    return RegDeleteValueW(key.key, kUserSettingInfoValue) == ERROR_SUCCESS;
}

BOOL DeleteRegistryTree(HKEY parent, const WCHAR* sub_key) {
    if (!sub_key) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, sub_key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return FALSE;
    for (;;) {
        WCHAR name[KELV_REG_MAX_KEY_NAME + 1];
        DWORD units = KELV_REG_MAX_KEY_NAME + 1;
        // Index 0 is asked for each time, because the sub key just deleted is gone and the next
        // one has moved up. RegDeleteKeyW refuses a key that still has sub keys, so the tree is
        // removed from the leaves upward. A failure stops the walk and leaves the rest in place.
        LONG rc = RegEnumKeyExW(key, 0, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || !DeleteRegistryTree(key, name)) {
            RegCloseKey(key);
            return FALSE;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, sub_key) == ERROR_SUCCESS;
}

// Adds the source's values and sub keys to the destination: values of the same name are
// overwritten, others stay. An error ends the copy at once, and what was copied until then
// remains.
BOOL CopyRegistryTree(HKEY destination, HKEY source) {
    for (DWORD i = 0;; ++i) {
        WCHAR name[kValueNameUnits];
        DWORD units = kValueNameUnits;
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegEnumValueW(source, i, name, &units, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return FALSE;
        // At least one byte is allocated so that the query gets a real pointer for an empty value
        // too; the size passed on stays 0.
        std::vector<BYTE> data(size ? size : 1);
        DWORD got = size;
        if (RegQueryValueExW(source, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) return FALSE;
        if (RegSetValueExW(destination, name, 0, type, data.data(), got) != ERROR_SUCCESS) return FALSE;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[KELV_REG_MAX_KEY_NAME + 1];
        DWORD units = KELV_REG_MAX_KEY_NAME + 1;
        LONG rc = RegEnumKeyExW(source, i, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return FALSE;
        // Both handles close at the end of the pass, after the recursive copy, so one pair is open
        // per level of depth.
        KeyCloser to;
        KeyCloser from;
        if (RegCreateKeyExW(destination, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to.key, nullptr) !=
                ERROR_SUCCESS ||
            RegOpenKeyExW(source, name, 0, KEY_READ, &from.key) != ERROR_SUCCESS)
            return FALSE;
        if (!CopyRegistryTree(to.key, from.key)) return FALSE;
    }
    return TRUE;
}

// With a nonzero mask the key goes only if its default value holds four bytes of attributes that
// share a bit with the mask. For the local bit 0x40, attributes of 0x48 allow the deletion and
// 0x10 does not. A key without attributes is kept. Mask 0 skips the check.
BOOL DeletePerUserKey(const WCHAR* key_name, const WCHAR* base, DWORD mask) {
    if (!key_name || !base) return FALSE;
    KeyCloser base_key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, base, 0, KEY_ALL_ACCESS, &base_key.key) != ERROR_SUCCESS)
        return FALSE;
    if (mask) {
        KeyCloser key;
        if (RegOpenKeyExW(base_key.key, key_name, 0, KEY_READ, &key.key) != ERROR_SUCCESS) return FALSE;
        BYTE bytes[4] = {};
        DWORD size = sizeof bytes;
        if (RegQueryValueExW(key.key, u"", nullptr, nullptr, bytes, &size) != ERROR_SUCCESS || size != 4)
            return FALSE;
        if (!(get_le(bytes, 4) & mask)) return FALSE;
    }
    return DeleteRegistryTree(base_key.key, key_name);
}

int PurgePerUserKeysUnder(HANDLE printer, const WCHAR* base) {
    if (!base) return 0;
    // With a printer given, that printer's own key is deleted if its attributes say local,
    // although the printer still exists. The result is then 1 or 0.
    if (printer) {
        BYTE id[kPrnIdBytes];
        if (!ReadPrnId(printer, id)) return FALSE;
        WCHAR digits[kPrnIdDigits + 1];
        FormatPrnIdHex(id, digits, kPrnIdDigits + 1);
        return DeletePerUserKey(digits, base, PRINTER_ATTRIBUTE_LOCAL);
    }
    DWORD needed = 0;
    DWORD count = 0;
    // The sizing call is expected to fail for want of a buffer. If it succeeds there are no
    // printers to list, and then nothing is purged.
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return 0;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count) || count == 0)
        return 0;
    std::set<std::u16string> live;
    const auto* infos = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        HANDLE handle = nullptr;
        // A printer that exists but cannot be opened or read may own any of the keys:
        // then nothing is purged.
        if (!infos[i].pPrinterName || !OpenPrinterW(infos[i].pPrinterName, &handle, nullptr)) return 0;
        BYTE id[kPrnIdBytes];
        DWORD type = 0;
        DWORD size = 0;
        // This extra query tells why no identifier could be read. ERROR_FILE_NOT_FOUND means the
        // printer has none and so owns no key here; any other outcome leaves a doubt about whose
        // keys these are, and the purge is given up.
        DWORD rc = GetPrinterDataW(handle, const_cast<LPWSTR>(kPrnIdValue), &type, nullptr, 0, &size);
        bool has_id = ReadPrnId(handle, id);
        ClosePrinter(handle);
        if (has_id) {
            WCHAR digits[kPrnIdDigits + 1];
            FormatPrnIdHex(id, digits, kPrnIdDigits + 1);
            live.insert(digits);
        } else if (rc != ERROR_FILE_NOT_FOUND) {
            return 0;
        }
    }
    std::u16string base_path(base);
    KeyCloser base_key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, base_path.c_str(), 0, KEY_READ, &base_key.key) != ERROR_SUCCESS)
        return 0;
    // The names are collected first and deleted afterwards, since deleting during the enumeration
    // would shift the indexes and skip keys.
    std::vector<std::u16string> gone;
    for (DWORD i = 0;; ++i) {
        WCHAR name[KELV_REG_MAX_KEY_NAME + 1];
        DWORD units = KELV_REG_MAX_KEY_NAME + 1;
        LONG rc = RegEnumKeyExW(base_key.key, i, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) break;
        if (!live.count(name)) gone.push_back(name);
    }
    int deleted = 0;
    // The mask limits the sweep to keys recorded for local printers. Keys of other printers stay,
    // because the enumeration above lists just the local ones and so says nothing about them.
    for (const std::u16string& name : gone)
        if (DeletePerUserKey(name.c_str(), base, PRINTER_ATTRIBUTE_LOCAL)) ++deleted;
    return deleted;
}

int PurgePerUserKeys(HANDLE printer, ModelContext* context) {
    std::u16string base;
    if (!GetPerUserBase(context, &base)) return 0;
    return PurgePerUserKeysUnder(printer, base.c_str());
}

// ---- UserSettingInfo ------------------------------------------------------------------

bool IsUserSecretField(const UserSettingField& field) {
    // Fields of section 0 lie outside the three sections, and the functions that go by section
    // leave them alone, so they are not sealed either.
    return field.type == kTypeString && field.section != 0 && IsSecretItem(field.item);
}

BOOL ExtractUserSettingInfoNamed(PrinterData* record, const WCHAR* model_name, UserSettingInfo* info) {
    if (!record || !info) return FALSE;
    std::memset(info->bytes, 0, sizeof info->bytes);
    SetUserSettingWord(info, kUsiVersion, kUserSettingInfoVersion);
    SetUserSettingWord(info, kUsiFirstLength, kUsiFirstBytes);
    SetUserSettingWord(info, kUsiSecondLength, kUsiSecondBytes);
    SetUserSettingWord(info, kUsiThirdLength, kUsiThirdBytes);
    SetUserSettingWord(info, kUsiSectionMask, kUserSectionsAll);
    for (const UserSettingField& f : AllFields()) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(f.item, nullptr, record, &type, &size, slot) != kItemDone) return FALSE;
        BYTE* field = info->bytes + f.offset;
        if (f.type == kTypeString) {
            const char16_t* text = nullptr;
            // For a string item the slot holds a pointer to the text, not the text. It is copied
            // out bytewise, as the slot is a plain byte array.
            std::memcpy(&text, slot, sizeof text);
            if (!text) return FALSE;
            // The size is in bytes: 10 bytes give at most 5 units, and the scan stops earlier at a
            // terminator. A size of 0 or less gives an empty field.
            size_t units = size > 0 ? static_cast<size_t>(size) / 2 : 0;
            size_t n = 0;
            while (n < units && text[n]) ++n;
            PutFieldText(field, f.bytes, text, n);
        } else {
            uint64_t value = 0;
            std::memcpy(&value, slot, sizeof value);
            put_le(field, f.bytes, value);
        }
    }
    if (model_name) {
        // Stops one unit before the end of the field, so a long model name is cut and room for the
        // terminator is left.
        size_t n = 0;
        while (model_name[n] && n < kUsiModelNameBytes / 2 - 1) ++n;
        PutFieldText(info->bytes + kUsiModelName, kUsiModelNameBytes, model_name, n);
    }
    return TRUE;
}

BOOL ExtractUserSettingInfo(HANDLE, ModelContext* context, PrinterData* record, UserSettingInfo* info) {
    ModelApiError error = kModelApiNone;
    // Without a context or a name the record is still made, with the model name left zero. The
    // name belongs to this function and is freed after use.
    WCHAR* name = context ? GetModelName(context, &error) : nullptr;
    BOOL ok = ExtractUserSettingInfoNamed(record, name, info);
    if (name) GlobalFree(name);
    return ok;
}

// Fields are set one after the other, so after a FALSE the earlier ones have already changed in
// the record. Fields of section 0 match no mask and are skipped.
BOOL ApplyUserSettingInfo(PrinterData* record, const UserSettingInfo* info, WORD mask) {
    if (!record || !info) return FALSE;
    for (const UserSettingField& f : AllFields()) {
        if (!(f.section & mask)) continue;
        const BYTE* field = info->bytes + f.offset;
        uint8_t slot[kValueSlotBytes] = {};
        ItemResult rc = kItemDone;
        if (f.type == kTypeString) {
            // The slot gets a pointer into this string, which therefore has to live until
            // SetItemValue has returned.
            std::u16string text = FieldText(field, f.bytes);
            const char16_t* pointer = text.c_str();
            std::memcpy(slot, &pointer, sizeof pointer);
            rc = SetItemValue(f.item, nullptr, record, kTypeString, f.bytes, slot);
        } else {
            uint64_t value = get_le(field, f.bytes);
            std::memcpy(slot, &value, sizeof value);
            rc = SetItemValue(f.item, nullptr, record, f.type, f.bytes, slot);
        }
        if (rc != kItemDone) return FALSE;
    }
    return TRUE;
}

// Sets the lengths, the mask and the defaults the model knows, but neither clears the record nor
// sets its version. Callers pass a zeroed record, so an item without a default stays zero.
BOOL FillUserSettingDefaults(HANDLE, ModelContext* context, UserSettingInfo* info) {
    if (!context || !info) return FALSE;
    SetUserSettingWord(info, kUsiFirstLength, kUsiFirstBytes);
    SetUserSettingWord(info, kUsiSecondLength, kUsiSecondBytes);
    SetUserSettingWord(info, kUsiThirdLength, kUsiThirdBytes);
    SetUserSettingWord(info, kUsiSectionMask, kUserSectionsAll);
    for (const UserSettingField& f : AllFields()) {
        if (f.section == 0) continue;
        ULONG_PTR value = 0;
        WORD type = 0;
        ModelApiError error = kModelApiNone;
        if (!GetModelDefaultValue(context, f.item, &value, &type, &error)) {
            if (error == kModelApiNotFound) continue;
            return FALSE;
        }
        BYTE* field = info->bytes + f.offset;
        // The type reported by the model decides how the value is released, and the table's type
        // decides how it is stored. If one is a string and the other is not, the field is left as
        // it was, but a string is still released.
        if (type == kTypeString) {
            const auto* text = reinterpret_cast<const WCHAR*>(value);
            if (f.type == kTypeString && text) {
                size_t n = 0;
                while (text[n]) ++n;
                PutFieldText(field, f.bytes, text, n);
            }
            ReleaseModelDefaultValue(value, type);
        } else if (f.type != kTypeString) {
            put_le(field, f.bytes, static_cast<uint32_t>(value));
        }
    }
    return TRUE;
}

BOOL LoadUserSettingInfoWith(HANDLE printer, const WCHAR* base, const UserSettingInfo& defaults,
                             UserSettingInfo* info, DWORD flags, bool old_record, const BYTE* prn_id) {
    if (!printer || !base || !info) return FALSE;
    if (!ReadStoredUserRecord(printer, base, defaults, info, flags, old_record, prn_id)) return FALSE;
    // Runs when the caller asks for the first section and the user's record did not hold it. The
    // section then comes from the printer-wide copy, or from the defaults if there is none, and
    // its mask bit is set so that the caller sees it as present.
    if ((flags & kUserSectionFirst) && !(GetUserSettingWord(*info, kUsiSectionMask) & kUserSectionFirst)) {
        UserSettingInfo printer_wide{};
        if (!ReadStoredUserRecord(printer, base, defaults, &printer_wide,
                                  kUserSettingPrinterWide | kUserSectionFirst, old_record, prn_id))
            return FALSE;
        CopySection(info, printer_wide, kUserSectionFirst);
        SetUserSettingWord(info, kUsiSectionMask,
                           static_cast<WORD>(GetUserSettingWord(*info, kUsiSectionMask) | kUserSectionFirst));
    }
    return TRUE;
}

BOOL StoreUserSettingInfoWith(HANDLE printer, const WCHAR* base, const UserSettingInfo& defaults,
                              const UserSettingInfo* info, DWORD flags) {
    if (!printer || !base || !info) return FALSE;
    UserSettingInfo record = *info;
    // What is written is always a version-4 record with its section lengths, whatever the
    // caller's copy held, so it reads back as what it is.
    SetUserSettingWord(&record, kUsiVersion, kUserSettingInfoVersion);
    SetUserSettingWord(&record, kUsiFirstLength, kUsiFirstBytes);
    SetUserSettingWord(&record, kUsiSecondLength, kUsiSecondBytes);
    SetUserSettingWord(&record, kUsiThirdLength, kUsiThirdBytes);
    // The low byte of the flags holds the section bits, and the printer-wide flag is tested apart
    // from them.
    WORD mask = static_cast<WORD>(flags & 0xFF);
    if (flags & kUserSettingPrinterWide) {
        SetUserSettingWord(&record, kUsiSectionMask, mask);
        BlankSecrets(&record);  // every user of the printer can read this copy
        return WriteStoredPrinterValue(printer, record.bytes, kUserSettingInfoBytes, kStoredUserSettingInfo);
    }
    // Sections the caller did not name are taken from the stored record, so that saving one does
    // not wipe the others, and the masks are joined. If nothing is stored, the unnamed sections
    // keep the caller's bytes, but their mask bits stay clear and a later load fills them from the
    // defaults.
    if ((mask & kUserSectionsAll) != kUserSectionsAll) {
        std::vector<BYTE> stored;
        int rc = ReadUserRecord(printer, base, &stored);
        if (rc == 2) return FALSE;
        UserSettingInfo kept = defaults;
        bool have = rc == 0 && ConvertUserSettingInfo(stored.data(), stored.size(), &kept, false);
        if (have) {
            // The stored record has its secrets blanked, so they must be added before sections are
            // copied. Otherwise StoreSecrets would seal blanks for the kept sections and lose
            // their passcodes.
            if (get_le(stored.data(), 2) == kUserSettingInfoVersion) OverlaySecrets(printer, base, &kept);
            for (WORD section : kSections)
                if (!(mask & section)) CopySection(&record, kept, section);
            mask = static_cast<WORD>(mask | GetUserSettingWord(kept, kUsiSectionMask));
        }
    }
    SetUserSettingWord(&record, kUsiSectionMask, mask);
    // The secrets are sealed while the record still holds them; only then are they blanked and the
    // record written. If sealing fails, the stored record is not touched.
    if (!StoreSecrets(printer, base, record)) return FALSE;
    BlankSecrets(&record);
    return WritePerUserValueUnder(printer, base, record.bytes, kUserSettingInfoBytes, REG_BINARY, nullptr,
                                  kUserSettingInfoValue);
}

BOOL LoadUserSettingInfo(HANDLE printer, ModelContext* context, UserSettingInfo* info, DWORD flags,
                         bool old_record, const BYTE* prn_id) {
    std::u16string base;
    UserSettingInfo defaults{};
    if (!info || !GetPerUserBase(context, &base) || !FillUserSettingDefaults(printer, context, &defaults))
        return FALSE;
    // FillUserSettingDefaults leaves the version alone, so it is set here. If nothing is stored,
    // the defaults are what the caller receives, and they must carry a valid version.
    SetUserSettingWord(&defaults, kUsiVersion, kUserSettingInfoVersion);
    return LoadUserSettingInfoWith(printer, base.c_str(), defaults, info, flags, old_record, prn_id);
}

BOOL StoreUserSettingInfo(HANDLE printer, ModelContext* context, const UserSettingInfo* info, DWORD flags) {
    std::u16string base;
    UserSettingInfo defaults{};
    if (!info || !GetPerUserBase(context, &base) || !FillUserSettingDefaults(printer, context, &defaults))
        return FALSE;
    return StoreUserSettingInfoWith(printer, base.c_str(), defaults, info, flags);
}

}  // namespace kelv::settings
