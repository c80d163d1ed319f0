// Stamps (watermarks): the 308-byte `StampRecord`, the six built-in stamps and the
// default stamp font from resource strings, and the user's stamp store in the sub key
// "Stamps" of the printer's per-user key (at most 32 stored stamps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

inline constexpr size_t kStampRecordBytes = 308;
inline constexpr size_t kStampNameUnits = 33;
inline constexpr size_t kStampTextUnits = 65;
inline constexpr size_t kStampFaceUnits = 32;
inline constexpr int kBuiltInStampCount = 6;
inline constexpr int kMaxStoredStamps = 32;

struct StampRecord {
    WCHAR name[kStampNameUnits];  // 0
    WCHAR text[kStampTextUnits];  // 66
    LONG color;                   // 196, COLORREF
    WORD style1;                  // 200
    BYTE reserved[2];             // 202
    LONG style2;                  // 204
    WORD style3;                  // 208
    WORD position;                // 210
    LONG style4;                  // 212
    LOGFONTW font;                // 216
};
static_assert(sizeof(StampRecord) == kStampRecordBytes);
static_assert(offsetof(StampRecord, text) == 66 && offsetof(StampRecord, color) == 196 &&
              offsetof(StampRecord, style1) == 200 && offsetof(StampRecord, style2) == 204 &&
              offsetof(StampRecord, style3) == 208 && offsetof(StampRecord, position) == 210 &&
              offsetof(StampRecord, style4) == 212 && offsetof(StampRecord, font) == 216);

// `StampResult`.
inline constexpr int kStampOk = 1;
inline constexpr int kStampNameUsed = 2;
inline constexpr int kStampBuiltIn = 3;
inline constexpr int kStampStoreFull = 4;
inline constexpr int kStampNotStored = 6;
inline constexpr int kStampDiffers = 7;
inline constexpr int kStampKeyUnavailable = 8;
inline constexpr int kStampRegistryError = 9;
inline constexpr int kStampWriteFailed = 10;
inline constexpr int kStampDeleteFailed = 11;
inline constexpr int kStampBufferTooSmall = 12;
inline constexpr int kStampNotFound = 99;

// One row of the built-in table: resource string ids and fixed fields.
struct StampTableRow {
    UINT name_id;
    UINT text_id;
    LONG color;
    WORD style1;
    LONG style2;
    WORD style3;
    WORD position;
    LONG style4;
    UINT height_id;
    UINT escapement_id;
    UINT orientation_id;
    LONG weight;
    UINT face_id;
};
// Row 0 is the default stamp, rows 1-6 the built-ins.
const StampTableRow* StampTable();

// Stored form (little-endian, 308 bytes) of a record, and back. Strings are read
// within their fields and always end up terminated.
void EncodeStampRecord(const StampRecord& record, BYTE* out);
void DecodeStampRecord(const BYTE* in, StampRecord* record);

void BuildStampRecord(StampRecord* record, const StampTableRow& row);
void BuildStampFont(LOGFONTW* font, const StampTableRow& row);
void BuildDefaultStampFont(LOGFONTW* font);
[[nodiscard]] BOOL IsBuiltInStampName(const WCHAR* name);
// The six names as a double-NUL list: 1 (count 6) or 12 when the buffer is too small;
// without a buffer *size receives the bytes needed and the result is 1.
[[nodiscard]] int GetBuiltInStampNames(WCHAR* buffer, WORD* count, DWORD* size);

// Where the store lives: the per-user base and the HKEY_LOCAL_MACHINE seed base.
struct StampPlace {
    const WCHAR* base;
    const WCHAR* seed_base;
};

[[nodiscard]] int SeedUserStamps(HKEY* key, HANDLE printer, ModelContext* context);
[[nodiscard]] int OpenUserStampsKey(HKEY* key, HANDLE printer, ModelContext* context);
[[nodiscard]] int CountStoredStamps(HANDLE printer, WORD* count, ModelContext* context);
[[nodiscard]] int GetStampNameList(HANDLE printer, WCHAR* buffer, WORD* count, DWORD* size,
                                   ModelContext* context);
[[nodiscard]] int GetStampByName(HANDLE printer, const WCHAR* name, StampRecord* record, BOOL built_in_only,
                                 ModelContext* context);
[[nodiscard]] int FindStoredStamp(HANDLE printer, const WCHAR* name, ModelContext* context);
[[nodiscard]] int DeleteStoredStamp(HANDLE printer, const WCHAR* name, ModelContext* context);
[[nodiscard]] int CheckNewStampName(HANDLE printer, const WCHAR* name, ModelContext* context);
[[nodiscard]] int StoreStamp(HANDLE printer, const StampRecord* record, ModelContext* context);
[[nodiscard]] int IsStampUnchanged(HANDLE printer, const StampRecord* record, ModelContext* context);

// The same with the place given.
[[nodiscard]] int SeedUserStampsAt(HKEY* key, HANDLE printer, const StampPlace& place);
[[nodiscard]] int OpenUserStampsKeyAt(HKEY* key, HANDLE printer, const StampPlace& place);
[[nodiscard]] int CountStoredStampsAt(HANDLE printer, WORD* count, const StampPlace& place);
[[nodiscard]] int GetStampNameListAt(HANDLE printer, WCHAR* buffer, WORD* count, DWORD* size,
                                     const StampPlace& place);
[[nodiscard]] int GetStampByNameAt(HANDLE printer, const WCHAR* name, StampRecord* record, BOOL built_in_only,
                                   const StampPlace& place);
[[nodiscard]] int FindStoredStampAt(HANDLE printer, const WCHAR* name, const StampPlace& place);
[[nodiscard]] int DeleteStoredStampAt(HANDLE printer, const WCHAR* name, const StampPlace& place);
[[nodiscard]] int CheckNewStampNameAt(HANDLE printer, const WCHAR* name, const StampPlace& place);
[[nodiscard]] int StoreStampAt(HANDLE printer, const StampRecord* record, const StampPlace& place);
[[nodiscard]] int IsStampUnchangedAt(HANDLE printer, const StampRecord* record, const StampPlace& place);

}  // namespace kelv::settings
