// Per-user settings: the printer's identifier `PRNID`, the per-user registry key it
// names under HKEY_CURRENT_USER, the 984-byte `UserSettingInfo` record that carries
// the user's printer-wide items, and the clean-up of keys of printers that are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

// ---- PRNID and the per-user key ------------------------------------------------------

inline constexpr size_t kPrnIdBytes = 16;
inline constexpr size_t kPrnIdDigits = 32;
// Longest per-user key path, in UTF-16 units with the terminator.
inline constexpr size_t kPerUserPathUnits = 260;

// A new identifier: MD5 over the current time (8-byte time_t) and the printer's name.
[[nodiscard]] BOOL CreatePrnId(HANDLE printer, BYTE* id);
// TRUE when the printer-data value "PRNID" (16 bytes) was read.
[[nodiscard]] BOOL ReadPrnId(HANDLE printer, BYTE* id);
// TRUE when "PRNID" exists already (it is kept) or was written now.
[[nodiscard]] BOOL StorePrnId(HANDLE printer, const BYTE* id);
// The printer's identifier, made and stored when it has none. When another process
// stored one first, the stored one is read back and used.
[[nodiscard]] BOOL EnsurePrnId(HANDLE printer, BYTE* id);
// 32 upper-case hexadecimal digits, cut to `units` (with the terminator).
void FormatPrnIdHex(const BYTE* id, WCHAR* text, size_t units);
// Base, 32 digits, and "\<sub key>" with a sub key. FALSE when it does not fit.
[[nodiscard]] BOOL BuildPerUserKeyPath(const WCHAR* base, const BYTE* id, const WCHAR* sub_key, WCHAR* path,
                                       size_t units);

// The base of the per-user keys: the model's registry key string (selector 1), ending
// with a backslash. FALSE without a model or string.
[[nodiscard]] BOOL GetPerUserBase(ModelContext* context, std::u16string* base);
// The base of the seed keys under HKEY_LOCAL_MACHINE (selector 0), used as it stands.
[[nodiscard]] BOOL GetSeedBase(ModelContext* context, std::u16string* base);

[[nodiscard]] BOOL BuildStampsKeyPath(HANDLE printer, ModelContext* context, WCHAR* path, size_t units,
                                      int selector);
[[nodiscard]] BOOL BuildPaperMarginKeyPath(HANDLE printer, ModelContext* context, WCHAR* path, size_t units);
// Opens, else creates, the per-user key (or its sub key).
[[nodiscard]] BOOL OpenPerUserKey(HANDLE printer, ModelContext* context, const WCHAR* sub_key, HKEY* key);

// Results of ReadPerUserValue.
inline constexpr int kPerUserRead = 0;
inline constexpr int kPerUserAbsent = 1;
inline constexpr int kPerUserFailed = 2;
// Reads a value into a new block (GlobalAlloc; the caller frees it).
[[nodiscard]] int ReadPerUserValue(HANDLE printer, ModelContext* context, BYTE** block, DWORD* size,
                                   const WCHAR* sub_key, const WCHAR* name);
// The same into the caller's buffer; a value longer than the buffer is refused
// (kPerUserFailed), never cut.
[[nodiscard]] int ReadPerUserValueInto(HANDLE printer, ModelContext* context, void* buffer, DWORD buffer_size,
                                       const WCHAR* sub_key, const WCHAR* name);
[[nodiscard]] BOOL WritePerUserValue(HANDLE printer, ModelContext* context, const void* data, DWORD size,
                                     DWORD type, const WCHAR* sub_key, const WCHAR* name);
[[nodiscard]] BOOL HasPerUserSettingInfo(HANDLE printer, ModelContext* context);
[[nodiscard]] BOOL DeleteUserSettingInfo(HANDLE printer, ModelContext* context);

// With a printer: TRUE when its key was deleted. Without: the number of keys of local
// printers that are known to be gone (a printer that merely fails to open keeps its
// key; when the printers cannot be listed nothing is deleted).
[[nodiscard]] int PurgePerUserKeys(HANDLE printer, ModelContext* context);
[[nodiscard]] int PurgePerUserKeysUnder(HANDLE printer, const WCHAR* base);
// Deletes HKCU\<base><key name> when its 4-byte default value has a bit of `mask`
// (mask 0: always).
[[nodiscard]] BOOL DeletePerUserKey(const WCHAR* key_name, const WCHAR* base, DWORD mask);
[[nodiscard]] BOOL DeleteRegistryTree(HKEY parent, const WCHAR* sub_key);
[[nodiscard]] BOOL CopyRegistryTree(HKEY destination, HKEY source);

// The same operations with the base given (the model-context forms resolve it).
// The path of the printer's key (or sub key); with `make_id` a missing `PRNID` is made.
[[nodiscard]] BOOL BuildPerUserPathUnder(HANDLE printer, const WCHAR* base, const WCHAR* sub_key,
                                         bool make_id, std::u16string* path);
[[nodiscard]] BOOL OpenPerUserKeyUnder(HANDLE printer, const WCHAR* base, const WCHAR* sub_key, HKEY* key);

// The user's values that this thread writes or deletes while a batch is open reach the
// store as one change at Commit (none when the batch ends uncommitted, or its writer
// dies first): a save of several of them is never left half done.
class PerUserWriteBatch {
  public:
    PerUserWriteBatch();
    ~PerUserWriteBatch();
    PerUserWriteBatch(const PerUserWriteBatch&) = delete;
    PerUserWriteBatch& operator=(const PerUserWriteBatch&) = delete;
    // False, with the store's cause as the last error, when nothing could be written.
    [[nodiscard]] bool Commit();
    // Drops what was not committed; the writes after it go to the store at once.
    void Drop();

  private:
    HANDLE transaction_ = nullptr;
};
// `prn_id`, when given, is the printer's `PRNID` its caller has just read (the value
// never changes once stored); null reads it here.
[[nodiscard]] int ReadPerUserValueUnder(HANDLE printer, const WCHAR* base, BYTE** block, DWORD* size,
                                        const WCHAR* sub_key, const WCHAR* name, const BYTE* prn_id = nullptr);
[[nodiscard]] BOOL WritePerUserValueUnder(HANDLE printer, const WCHAR* base, const void* data, DWORD size,
                                          DWORD type, const WCHAR* sub_key, const WCHAR* name);

// A value of the printer's key sealed for the user with the platform's data protection
// (the printer's `PRNID` as entropy), so that passcodes never rest in clear. Writing
// makes the `PRNID` when needed; reading answers kPerUserRead with exactly `size`
// bytes, kPerUserAbsent, or kPerUserFailed when the value cannot be unsealed (changed,
// another user's) or holds another size. With `read_bytes` a shorter value (one that an
// older layout kept) is read too, and its size answered there.
[[nodiscard]] BOOL WriteSealedPerUserValue(HANDLE printer, const WCHAR* base, const WCHAR* name,
                                           const BYTE* data, DWORD size);
[[nodiscard]] int ReadSealedPerUserValue(HANDLE printer, const WCHAR* base, const WCHAR* name, BYTE* data,
                                         DWORD size, const BYTE* prn_id = nullptr, DWORD* read_bytes = nullptr);
// The names of the sealed values this process found stored but could not unseal, each
// once and in name order; the list is emptied. The caller tells the user the passcodes
// in them were left out.
std::vector<std::u16string> TakeUnopenedSealedValues();
// Removes a value from the printer's key (or its sub key); TRUE when it is gone or was
// never stored.
[[nodiscard]] BOOL DeletePerUserValueUnder(HANDLE printer, const WCHAR* base, const WCHAR* sub_key,
                                           const WCHAR* name);
// Whether passcodes collected for keeping are blank: every byte zero.
[[nodiscard]] bool PasscodesBlank(const BYTE* data, size_t size);
// Keeps passcodes sealed in the value `name`: blank ones remove what an earlier save kept
// instead, and read back blank, so that a user without passcodes never has their settings
// wait for the crypto library to start. TRUE when kept or removed.
[[nodiscard]] BOOL KeepSealedPerUserValue(HANDLE printer, const WCHAR* base, const WCHAR* name,
                                          const BYTE* data, DWORD size);

// ---- UserSettingInfo ------------------------------------------------------------------

inline constexpr size_t kUserSettingInfoBytes = 984;
inline constexpr WORD kUserSettingInfoVersion = 4;
// Section mask bits.
inline constexpr WORD kUserSectionFirst = 2;
inline constexpr WORD kUserSectionSecond = 1;
inline constexpr WORD kUserSectionThird = 4;
inline constexpr WORD kUserSectionsAll = 7;
// Flags of Load/StoreUserSettingInfo: low byte the section mask, and the printer-wide copy.
inline constexpr DWORD kUserSettingPrinterWide = 0x100;

// The stored record, little-endian, handled through the offsets of its field tables.
struct UserSettingInfo {
    BYTE bytes[kUserSettingInfoBytes];
};
static_assert(sizeof(UserSettingInfo) == kUserSettingInfoBytes);

// Named offsets of the record's head.
inline constexpr size_t kUsiVersion = 0;
inline constexpr size_t kUsiRevision = 2;
inline constexpr size_t kUsiFormatVersion = 4;
inline constexpr size_t kUsiModelCode = 6;
inline constexpr size_t kUsiModelName = 8;  // 64 bytes
inline constexpr size_t kUsiModelNameBytes = 64;
inline constexpr size_t kUsiSectionMask = 72;
inline constexpr size_t kUsiFirstLength = 74;
inline constexpr size_t kUsiFirstSection = 76;
inline constexpr size_t kUsiSecondLength = 430;
inline constexpr size_t kUsiSecondSection = 432;
inline constexpr size_t kUsiThirdLength = 728;
inline constexpr size_t kUsiThirdSection = 730;
inline constexpr WORD kUsiFirstBytes = 354;
inline constexpr WORD kUsiSecondBytes = 296;
inline constexpr WORD kUsiThirdBytes = 252;

WORD GetUserSettingWord(const UserSettingInfo& info, size_t offset);
void SetUserSettingWord(UserSettingInfo* info, size_t offset, WORD value);

// One item of a `UserSettingSection` (or of the identity table).
struct UserSettingField {
    DDMID item;
    ItemValueType type;  // kTypeString, kTypeUInt16, kTypeByte or kTypeOnOff
    uint16_t offset;
    uint16_t bytes;
    WORD section;  // mask bit; 0 for the identity
};
// The identity table followed by the three sections, in the order every walk takes.
const UserSettingField* UserSettingFields(size_t* count);

[[nodiscard]] BOOL IsUserSettingItem(DDMID item);

// Version 4, mask 7, all items of the record and the model name.
[[nodiscard]] BOOL ExtractUserSettingInfo(HANDLE printer, ModelContext* context, PrinterData* record,
                                          UserSettingInfo* info);
[[nodiscard]] BOOL ExtractUserSettingInfoNamed(PrinterData* record, const WCHAR* model_name,
                                               UserSettingInfo* info);
// Writes the sections of `mask` into the record; strings are read within their fields.
[[nodiscard]] BOOL ApplyUserSettingInfo(PrinterData* record, const UserSettingInfo* info, WORD mask);
[[nodiscard]] BOOL FillUserSettingDefaults(HANDLE printer, ModelContext* context, UserSettingInfo* info);
// Moves a stored record of version 1-4 into `out` (which holds the defaults); FALSE for
// any other version or a stored record too short for its version.
[[nodiscard]] BOOL ConvertUserSettingInfo(const BYTE* stored, size_t stored_size, UserSettingInfo* out,
                                          bool old_record);

// `prn_id` as for ReadPerUserValueUnder.
[[nodiscard]] BOOL LoadUserSettingInfo(HANDLE printer, ModelContext* context, UserSettingInfo* info,
                                       DWORD flags, bool old_record, const BYTE* prn_id = nullptr);
[[nodiscard]] BOOL StoreUserSettingInfo(HANDLE printer, ModelContext* context, const UserSettingInfo* info,
                                        DWORD flags);
// The same with the base and the model's defaults given.
[[nodiscard]] BOOL LoadUserSettingInfoWith(HANDLE printer, const WCHAR* base, const UserSettingInfo& defaults,
                                           UserSettingInfo* info, DWORD flags, bool old_record,
                                           const BYTE* prn_id = nullptr);
[[nodiscard]] BOOL StoreUserSettingInfoWith(HANDLE printer, const WCHAR* base,
                                            const UserSettingInfo& defaults, const UserSettingInfo* info,
                                            DWORD flags);

// Passcodes never travel in clear: the stored record carries them blanked and the
// per-user key keeps them in the value "UserSettingSecrets", sealed for the user.
inline constexpr char16_t kUserSecretsValue[] = u"UserSettingSecrets";
[[nodiscard]] bool IsUserSecretField(const UserSettingField& field);

[[nodiscard]] BOOL ResetThirdUserSectionOnChange(HANDLE printer, ModelContext* context, PrinterData* applied,
                                                 BOOL* changed);

}  // namespace kelv::settings
