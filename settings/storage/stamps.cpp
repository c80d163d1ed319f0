// Stamps: the built-in table, the default stamp font and the user's stamp store.
// Hard parts: stored values are outside input (only REG_BINARY values of exactly 308
// bytes are stamps, names are read within their 33 units), the store is seeded once
// from the machine's key or the built-ins and a failed seeding leaves nothing behind,
// and the limit of 32 stamps refuses new names but never a replacement.
#include "settings/storage/stamps.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/services/module_services.h"
#include "settings/storage/user_settings.h"

namespace kelv::settings {
namespace {

using detail::get_le16;
using detail::get_le32;
using detail::put_le16;
using detail::put_le32;

// Relative to the per-user base. The Others key sits inside this one, so removing the Stamps tree
// removes the version value as well.
constexpr WCHAR kStampsKey[] = u"Stamps";
constexpr WCHAR kStampsOthersKey[] = u"Stamps\\Others";
constexpr WCHAR kStampVersionValue[] = u"Stamp Version";
constexpr WCHAR kStampVersion[] = u"0.01";
constexpr WCHAR kUndefined[] = u"Undefined";
constexpr UINT kCharSetStringId = 1790;
// COLORREF keeps red in the low byte, so 0x0033FF is red 0xFF, green 0x33, blue 0.
constexpr LONG kStampColor = 0x0033FF;  // COLORREF
constexpr BYTE kStampQuality = 2;
// Five 32-bit fields (20 bytes) and eight single-byte fields come before the face name: 20 + 8 =
// 28. EncodeFont and DecodeFont both rely on it.
constexpr size_t kFaceNameOffset = 28;  // in LOGFONTW

// The default stamp and the six built-ins, as the table of the stamps reads.
constexpr StampTableRow kStampTable[1 + kBuiltInStampCount] = {
    // name  text  colour       200 204 208 210    212 height escap orient weight face
    {1791, 1792, kStampColor, 1, 1, 0, 0x202, 0, 5149, 5158, 5159, 700, 1793},  // default
    {1794, 1795, kStampColor, 1, 1, 2, 0x202, 0, 5150, 5160, 5161, 0, 1796},    // built-in 1
    {1797, 1798, kStampColor, 1, 0, 1, 0x301, 0, 5151, 5162, 5163, 700, 1799},  // built-in 2
    {1800, 1801, kStampColor, 1, 0, 1, 0x301, 0, 5152, 5164, 5165, 700, 1802},  // built-in 3
    {1803, 1804, kStampColor, 1, 0, 1, 0x301, 0, 5153, 5166, 5167, 700, 1805},  // built-in 4
    {1806, 1807, kStampColor, 1, 1, 0, 0x202, 0, 5154, 5168, 5169, 0, 1808},    // built-in 5
    {1809, 1810, kStampColor, 1, 1, 0, 0x202, 0, 5155, 5170, 5171, 0, 1811},    // built-in 6
};
// The default stamp font (`BuildDefaultStampFont`). It is the page annotation font's
// default, so its height is a size in points the annotation dialog offers (5-24), not
// a stamp's character height.
constexpr UINT kDefaultFontHeightId = 5156;
constexpr UINT kDefaultFontEscapementId = 5172;
constexpr UINT kDefaultFontOrientationId = 5173;
constexpr LONG kDefaultFontWeight = 400;
constexpr UINT kDefaultFontFaceId = 1812;

// A resource string of at most `units` - 1 characters, or "Undefined".
std::u16string ResourceText(UINT id, size_t units) {
    // `units` counts the terminator and must be at least 1, since the fallback cuts "Undefined" to
    // `units` - 1 characters. Requests above 256 are held to the size of this buffer.
    WCHAR buffer[256] = {};
    HINSTANCE module = GetResourceModule();
    // LoadStringW cuts a longer string to fit and returns the characters copied without the
    // terminator, so 0 covers a missing or empty string as well as a missing module.
    int n = module ? LoadStringW(module, id, buffer, static_cast<int>(units < 256 ? units : 256)) : 0;
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n))
                 : std::u16string(kUndefined).substr(0, units - 1);
}

// A numeric resource string (decimal, optional sign); 0 when missing.
LONG ResourceNumber(UINT id) {
    // The zeroed buffer guarantees that the digit loop meets a terminator.
    WCHAR buffer[32] = {};
    HINSTANCE module = GetResourceModule();
    if (!module || LoadStringW(module, id, buffer, 32) <= 0) return 0;
    LONG sign = 1;
    size_t i = 0;
    if (buffer[0] == u'-' || buffer[0] == u'+') {
        sign = buffer[0] == u'-' ? -1 : 1;
        i = 1;
    }
    int64_t value = 0;
    // Stops at the first character that is not a digit: "-12" gives sign -1, then value 1, then
    // 12, and returns -12. The bound on `value` is tested before each multiplication, so the
    // 64-bit sum cannot overflow however many digits follow.
    for (; buffer[i] >= u'0' && buffer[i] <= u'9' && value < 0x7FFFFFFF; ++i)
        value = value * 10 + (buffer[i] - u'0');
    return static_cast<LONG>(sign * value);
}

// Fills a fixed field from a string, cutting it to `units` - 1 characters. `units` must be at
// least 1.
void CopyText(WCHAR* field, size_t units, const std::u16string& text) {
    // Zeroing the whole field first supplies the terminator, which the copy below does not write.
    std::memset(field, 0, units * sizeof(WCHAR));
    size_t n = text.size() < units - 1 ? text.size() : units - 1;
    std::memcpy(field, text.data(), n * sizeof(WCHAR));
}

// Shared by the table stamps and the default font, which differ in string ids and weight. Numbers
// come from resource strings, so a missing string leaves its field 0; fields not set here, such as
// lfWidth and lfItalic, stay 0 from the memset.
void FillFont(LOGFONTW* font, UINT height_id, UINT escapement_id, UINT orientation_id, LONG weight,
              UINT face_id) {
    std::memset(font, 0, sizeof *font);
    font->lfHeight = ResourceNumber(height_id);
    font->lfEscapement = ResourceNumber(escapement_id);
    font->lfOrientation = ResourceNumber(orientation_id);
    font->lfWeight = weight;
    font->lfCharSet = static_cast<BYTE>(ResourceNumber(kCharSetStringId));
    font->lfQuality = kStampQuality;
    CopyText(font->lfFaceName, kStampFaceUnits, ResourceText(face_id, kStampFaceUnits));
}

// Reads a little-endian text field up to its first zero unit. The last unit is not looked at, so a
// stored field with no terminator still ends inside its bounds: 33 units give at most 32
// characters.
std::u16string FieldText(const BYTE* field, size_t units) {
    std::u16string text;
    for (size_t i = 0; i + 1 < units; ++i) {
        char16_t c = get_le16(field + 2 * i);
        if (!c) break;
        text.push_back(c);
    }
    return text;
}

// The counterpart of FieldText: at most `units` - 1 characters are written and the rest of the
// field is zero, so equal texts give equal bytes. `text` may lack a terminator as long as it has
// `units` - 1 readable units.
void PutField(BYTE* field, size_t units, const WCHAR* text) {
    std::memset(field, 0, units * 2);
    for (size_t i = 0; i + 1 < units && text[i]; ++i) put_le16(field + 2 * i, text[i]);
}

// Writes the font field by field at fixed offsets, so the stored form does not depend on the
// alignment or byte order of LOGFONTW in memory. `out` needs 28 bytes plus the face name field.
void EncodeFont(const LOGFONTW& f, BYTE* out) {
    put_le32(out, static_cast<uint32_t>(f.lfHeight));
    put_le32(out + 4, static_cast<uint32_t>(f.lfWidth));
    put_le32(out + 8, static_cast<uint32_t>(f.lfEscapement));
    put_le32(out + 12, static_cast<uint32_t>(f.lfOrientation));
    put_le32(out + 16, static_cast<uint32_t>(f.lfWeight));
    const BYTE bytes[8] = {f.lfItalic,       f.lfUnderline,     f.lfStrikeOut, f.lfCharSet,
                           f.lfOutPrecision, f.lfClipPrecision, f.lfQuality,   f.lfPitchAndFamily};
    std::memcpy(out + 20, bytes, 8);
    PutField(out + kFaceNameOffset, kStampFaceUnits, f.lfFaceName);
}

// Must read the same offsets as EncodeFont. The face name goes through FieldText and CopyText, so
// it comes out terminated whatever the stored bytes are.
void DecodeFont(const BYTE* in, LOGFONTW* f) {
    std::memset(f, 0, sizeof *f);
    f->lfHeight = static_cast<LONG>(get_le32(in));
    f->lfWidth = static_cast<LONG>(get_le32(in + 4));
    f->lfEscapement = static_cast<LONG>(get_le32(in + 8));
    f->lfOrientation = static_cast<LONG>(get_le32(in + 12));
    f->lfWeight = static_cast<LONG>(get_le32(in + 16));
    f->lfItalic = in[20];
    f->lfUnderline = in[21];
    f->lfStrikeOut = in[22];
    f->lfCharSet = in[23];
    f->lfOutPrecision = in[24];
    f->lfClipPrecision = in[25];
    f->lfQuality = in[26];
    f->lfPitchAndFamily = in[27];
    CopyText(f->lfFaceName, kStampFaceUnits, FieldText(in + kFaceNameOffset, kStampFaceUnits));
}

// Owns one registry handle for a scope. Code that closes the handle by hand must set `key` back to
// null, or it is closed twice; for the same reason the struct must not be copied while it holds a
// handle.
struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser() {
        if (key) RegCloseKey(key);
    }
};

// One stored stamp met by the enumeration.
struct StoredStamp {
    // Kept beside the record because the registry's name for the value need not equal
    // `record.name`. Lookups mostly go by the record's name, while deleting and replacing must
    // address the value by this one.
    std::u16string value_name;
    StampRecord record;
};

// Walks the stamps of an open key in index order: values that are not REG_BINARY of
// exactly 308 bytes are no stamps. `visit` answers true to stop. Returns kStampOk at
// the end (or when stopped), kStampRegistryError on any other enumeration error.
template <class Visit>
int WalkStamps(HKEY key, Visit visit) {
    // The index counts registry values, not stamps, so skipped values advance it too. `visit` must
    // not add or delete values: that would shift the indexes, which is why DeleteStoredStampAt
    // deletes after the walk.
    for (DWORD i = 0;; ++i) {
        WCHAR name[KELV_REG_MAX_KEY_NAME + 1];
        // RegEnumValueW overwrites `units` and `size` with the lengths it found, so both are set
        // to the full capacity again for each value.
        DWORD units = KELV_REG_MAX_KEY_NAME + 1;
        DWORD type = 0;
        // The four spare bytes let a slightly long value, 309 to 312 bytes, arrive whole and fail
        // the size test below; anything longer gives ERROR_MORE_DATA.
        BYTE data[kStampRecordBytes + 4];
        DWORD size = sizeof data;
        LONG rc = RegEnumValueW(key, i, name, &units, nullptr, &type, data, &size);
        if (rc == ERROR_NO_MORE_ITEMS) return kStampOk;
        if (rc == ERROR_MORE_DATA) continue;  // longer than a stamp, or a long name: not a stamp
        if (rc != ERROR_SUCCESS) return kStampRegistryError;
        if (type != REG_BINARY || size != kStampRecordBytes) continue;
        StoredStamp stamp;
        // On return `units` is the length of the name without its terminator.
        stamp.value_name.assign(name, units);
        DecodeStampRecord(data, &stamp.record);
        if (visit(stamp)) return kStampOk;
    }
}

struct Lookup {
    // Result of the walk. If it is not kStampOk, `found` and `count` cover just the values met
    // before the error, so callers test it first.
    int rc = kStampOk;
    bool found = false;
    StoredStamp stamp;
    int count = 0;
};

// The stored stamp whose record name is `name` (and the count of stored stamps).
Lookup FindInKey(HKEY key, const WCHAR* name, bool by_value_name = false) {
    // A null `name` matches nothing and turns the search into a plain count. With `by_value_name`
    // the registry's value name is compared in place of the name inside the record.
    Lookup out;
    out.rc = WalkStamps(key, [&](const StoredStamp& s) {
        ++out.count;
        const std::u16string& compared = by_value_name ? s.value_name : std::u16string(s.record.name);
        // The first match in index order wins if two values carry the same record name.
        if (!out.found && name && compared == name) {
            out.found = true;
            out.stamp = s;
        }
        // The walk goes on after a match because the callers that enforce the limit need the
        // complete count.
        return false;
    });
    return out;
}

// True when the place has a per-user base. The context forms that go on without a resolved context
// pass a null base, and this test makes the store unavailable for them.
bool SamePlace(const StampPlace& place) {
    return place.base != nullptr;
}

// `place` points into the two strings beside it, so the object must outlive every use of `place`
// and must not be copied or moved once Resolve has filled it.
struct ContextPlace {
    std::u16string base;
    std::u16string seed;
    StampPlace place{};
};

// Fails only when there is no per-user base. A missing or empty seed base is normal and becomes a
// null `seed_base`, which makes OpenUserStampsKeyAt go straight to the built-ins.
bool Resolve(ModelContext* context, ContextPlace* out) {
    if (!GetPerUserBase(context, &out->base)) return false;
    std::u16string seed;
    if (GetSeedBase(context, &seed)) out->seed = seed;
    // Set last: assigning to either string after this could move its characters and leave `place`
    // pointing at the old ones.
    out->place = {out->base.c_str(), out->seed.empty() ? nullptr : out->seed.c_str()};
    return true;
}

// Compares with the names as the resource strings give them now, so what counts as built-in
// follows the resource module. Row 0, the default stamp, is left out of the search.
const StampTableRow* BuiltInRow(const WCHAR* name) {
    if (!name) return nullptr;
    for (int i = 1; i <= kBuiltInStampCount; ++i)
        if (ResourceText(kStampTable[i].name_id, kStampNameUnits) == name) return &kStampTable[i];
    return nullptr;
}

}  // namespace

const StampTableRow* StampTable() {
    return kStampTable;
}

// Writes the 308-byte stored form: name at 0, text at 66, colour at 196, style and position fields
// from 200 to 215, font at 216 (216 + 28 + 64 bytes of face name = 308). `out` must have room for
// all of it.
void EncodeStampRecord(const StampRecord& r, BYTE* out) {
    // Bytes 202 and 203 belong to no field. Zeroing them here keeps the encoding of equal records
    // identical, which the memcmp in IsStampUnchangedAt needs.
    std::memset(out, 0, kStampRecordBytes);
    PutField(out, kStampNameUnits, r.name);
    PutField(out + 66, kStampTextUnits, r.text);
    put_le32(out + 196, static_cast<uint32_t>(r.color));
    put_le16(out + 200, r.style1);
    put_le32(out + 204, static_cast<uint32_t>(r.style2));
    put_le16(out + 208, r.style3);
    put_le16(out + 210, r.position);
    put_le32(out + 212, static_cast<uint32_t>(r.style4));
    EncodeFont(r.font, out + 216);
}

// `in` must hold a full 308 bytes; WalkStamps checks the size before calling. Number fields are
// taken as they are, without range checks, while the texts are cut to their fields.
void DecodeStampRecord(const BYTE* in, StampRecord* r) {
    std::memset(r, 0, sizeof *r);
    CopyText(r->name, kStampNameUnits, FieldText(in, kStampNameUnits));
    CopyText(r->text, kStampTextUnits, FieldText(in + 66, kStampTextUnits));
    r->color = static_cast<LONG>(get_le32(in + 196));
    r->style1 = get_le16(in + 200);
    r->style2 = static_cast<LONG>(get_le32(in + 204));
    r->style3 = get_le16(in + 208);
    r->position = get_le16(in + 210);
    r->style4 = static_cast<LONG>(get_le32(in + 212));
    DecodeFont(in + 216, &r->font);
}

void BuildStampFont(LOGFONTW* font, const StampTableRow& row) {
    if (!font) return;
    FillFont(font, row.height_id, row.escapement_id, row.orientation_id, row.weight, row.face_id);
}

// Builds a stamp from a table row, reading name, text and font from the resources at each call. A
// text that cannot be loaded becomes "Undefined", so the record still has a name.
void BuildStampRecord(StampRecord* record, const StampTableRow& row) {
    if (!record) return;
    std::memset(record, 0, sizeof *record);
    CopyText(record->name, kStampNameUnits, ResourceText(row.name_id, kStampNameUnits));
    CopyText(record->text, kStampTextUnits, ResourceText(row.text_id, kStampTextUnits));
    record->color = row.color;
    record->style1 = row.style1;
    record->style2 = row.style2;
    record->style3 = row.style3;
    record->position = row.position;
    record->style4 = row.style4;
    BuildStampFont(&record->font, row);
}

void BuildDefaultStampFont(LOGFONTW* font) {
    if (!font) return;
    FillFont(font, kDefaultFontHeightId, kDefaultFontEscapementId, kDefaultFontOrientationId,
             kDefaultFontWeight, kDefaultFontFaceId);
}

// A null name is not a built-in name.
BOOL IsBuiltInStampName(const WCHAR* name) {
    return BuiltInRow(name) != nullptr;
}

// Gives the names as one block, each with its terminator, closed by an extra zero unit. Names of 5
// and 3 characters would take (6 + 4 + 1) * 2 = 22 bytes. With a null buffer it sets `size` and
// succeeds, leaving `count` alone; a buffer that is too small changes nothing.
int GetBuiltInStampNames(WCHAR* buffer, WORD* count, DWORD* size) {
    if (!size) return kStampNotFound;
    std::u16string list;
    for (int i = 1; i <= kBuiltInStampCount; ++i) {
        list += ResourceText(kStampTable[i].name_id, kStampNameUnits);
        list.push_back(0);
    }
    list.push_back(0);
    DWORD bytes = static_cast<DWORD>(list.size() * sizeof(WCHAR));
    if (!buffer) {
        *size = bytes;
        return kStampOk;
    }
    if (*size < bytes) return kStampBufferTooSmall;
    std::memcpy(buffer, list.data(), bytes);
    if (count) *count = kBuiltInStampCount;
    return kStampOk;
}

// Creates the user's store from the six built-in rows and hands the open key to the caller, who
// must close it. Failure removes the whole Stamps key with whatever it holds, so this belongs
// after a failed attempt to open the store, as in OpenUserStampsKeyAt.
int SeedUserStampsAt(HKEY* key, HANDLE printer, const StampPlace& place) {
    if (!key) return kStampNotFound;
    *key = nullptr;
    std::u16string stamps;
    std::u16string others;
    // Path of the key that contains Stamps, needed to delete the tree by name if seeding fails.
    // The three paths are built before the first key is created, so a failure here has nothing to
    // undo.
    std::u16string own;
    if (!SamePlace(place) || !BuildPerUserPathUnder(printer, place.base, kStampsKey, true, &stamps) ||
        !BuildPerUserPathUnder(printer, place.base, kStampsOthersKey, true, &others) ||
        !BuildPerUserPathUnder(printer, place.base, nullptr, true, &own))
        return kStampNotFound;
    KeyCloser others_key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, stamps.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                        nullptr) != ERROR_SUCCESS) {
        *key = nullptr;
        return kStampNotFound;
    }
    // The version value goes into the Others key, outside the values that WalkStamps enumerates.
    // Its size includes the terminator, as REG_SZ expects: "0.01" is 5 units, 10 bytes.
    bool ok =
        RegCreateKeyExW(HKEY_CURRENT_USER, others.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &others_key.key, nullptr) == ERROR_SUCCESS &&
        RegSetValueExW(others_key.key, kStampVersionValue, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(kStampVersion), sizeof kStampVersion) == ERROR_SUCCESS;
    for (int i = 1; ok && i <= kBuiltInStampCount; ++i) {
        StampRecord record;
        BuildStampRecord(&record, kStampTable[i]);
        BYTE bytes[kStampRecordBytes];
        EncodeStampRecord(record, bytes);
        // A seeded stamp is stored under its own record name. The first write that fails ends the
        // loop through `ok`.
        ok = RegSetValueExW(*key, record.name, 0, REG_BINARY, bytes, kStampRecordBytes) == ERROR_SUCCESS;
    }
    if (ok) return kStampOk;
    // Nothing half-seeded stays behind: the next call tries again.
    RegCloseKey(*key);
    *key = nullptr;
    // Both handles are closed before the deletion, because a deleted registry key lingers until
    // its last handle is closed. Clearing the member keeps the destructor from closing it again.
    if (others_key.key) {
        RegCloseKey(others_key.key);
        others_key.key = nullptr;
    }
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS) {
        (void)DeleteRegistryTree(parent, kStampsKey);
        RegCloseKey(parent);
    }
    return kStampWriteFailed;
}

// Tries the user's key, then a copy of the machine's stamps, then the built-ins. An existing user
// key ends the search even if it is empty, so seeding does not repeat. The functions below that
// merely read go through here too and can therefore create the store. On success the caller owns
// `key`; on failure it is null.
int OpenUserStampsKeyAt(HKEY* key, HANDLE printer, const StampPlace& place) {
    if (!key) return kStampNotFound;
    *key = nullptr;
    std::u16string path;
    if (!SamePlace(place) || !BuildPerUserPathUnder(printer, place.base, kStampsKey, true, &path))
        return kStampNotFound;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS)
        return kStampOk;
    *key = nullptr;
    if (place.seed_base) {
        // No separator is added, so `seed_base` has to end with a backslash.
        std::u16string seed = std::u16string(place.seed_base) + kStampsKey;
        KeyCloser seed_key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, seed.c_str(), 0, KEY_READ, &seed_key.key) == ERROR_SUCCESS) {
            if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                                nullptr) != ERROR_SUCCESS) {
                *key = nullptr;
                return kStampKeyUnavailable;
            }
            (void)CopyRegistryTree(*key, seed_key.key);
            return kStampOk;
        }
    }
    // Whatever stopped the seeding, callers of this function see kStampKeyUnavailable.
    return SeedUserStampsAt(key, printer, place) == kStampOk ? kStampOk : kStampKeyUnavailable;
}

int CountStoredStampsAt(HANDLE printer, WORD* count, const StampPlace& place) {
    if (!count) return kStampNotFound;
    KeyCloser key;
    int rc = OpenUserStampsKeyAt(&key.key, printer, place);
    if (rc != kStampOk) return rc;
    // No name to look for: this call is just for the count.
    Lookup found = FindInKey(key.key, nullptr);
    if (found.rc != kStampOk) return kStampRegistryError;
    *count = static_cast<WORD>(found.count);
    return kStampOk;
}

// Same block layout as GetBuiltInStampNames, which also answers when the store cannot be opened.
// Here `size` and `count` are set even when the buffer is null or too small, and both cases return
// kStampBufferTooSmall.
int GetStampNameListAt(HANDLE printer, WCHAR* buffer, WORD* count, DWORD* size, const StampPlace& place) {
    if (!size) return kStampNotFound;
    KeyCloser key;
    if (OpenUserStampsKeyAt(&key.key, printer, place) != kStampOk)
        return GetBuiltInStampNames(buffer, count, size);
    DWORD capacity = buffer ? *size : 0;
    DWORD bytes = 0;
    WORD names = 0;
    bool fits = buffer != nullptr;
    int rc = WalkStamps(key.key, [&](const StoredStamp& s) {
        // Lists no more than the limit, even if the key holds more stamps. Stopping this way still
        // counts as success.
        if (names == kMaxStoredStamps) return true;
        std::u16string name(s.record.name);
        DWORD need = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
        // Once a name does not fit, nothing more is copied, but `bytes` keeps growing to the size
        // needed. With names of 4 and 5 characters and 20 bytes of room, the first takes 10; the
        // second would reach 22, so it is left out, and `size` becomes 10 + 12 + 2 = 24.
        if (fits && bytes + need <= capacity) {
            std::memcpy(reinterpret_cast<BYTE*>(buffer) + bytes, name.c_str(), need);
        } else {
            fits = false;
        }
        bytes += need;
        ++names;
        return false;
    });
    if (rc != kStampOk) return kStampRegistryError;
    // The closing zero unit needs room of its own. A buffer that holds the names exactly is still
    // too small by two bytes.
    if (fits && bytes + sizeof(WCHAR) <= capacity) {
        std::memset(reinterpret_cast<BYTE*>(buffer) + bytes, 0, sizeof(WCHAR));
    } else {
        fits = false;
    }
    *size = bytes + static_cast<DWORD>(sizeof(WCHAR));
    if (count) *count = names;
    return fits ? kStampOk : kStampBufferTooSmall;
}

int GetStampByNameAt(HANDLE printer, const WCHAR* name, StampRecord* record, BOOL built_in_only,
                     const StampPlace& place) {
    if (!record) return kStampNotFound;
    // A null name asks for the default stamp, table row 0, and does not touch the store.
    if (!name) {
        BuildStampRecord(record, kStampTable[0]);
        return kStampOk;
    }
    const StampTableRow* row = BuiltInRow(name);
    if (built_in_only) {
        // With `built_in_only` an unknown name is no error: it yields the default stamp.
        BuildStampRecord(record, row ? *row : kStampTable[0]);
        return kStampOk;
    }
    KeyCloser key;
    // An open store has the last word: a stored stamp under a built-in name is returned in place
    // of the table's, and a name absent from the store is not found even if it is built-in. The
    // table answers only when the store cannot be opened.
    if (OpenUserStampsKeyAt(&key.key, printer, place) == kStampOk) {
        Lookup found = FindInKey(key.key, name);
        if (found.rc != kStampOk) return kStampRegistryError;
        if (!found.found) return kStampNotFound;
        *record = found.stamp.record;
        return kStampOk;
    }
    if (!row) return kStampKeyUnavailable;
    BuildStampRecord(record, *row);
    return kStampOk;
}

int FindStoredStampAt(HANDLE printer, const WCHAR* name, const StampPlace& place) {
    // Tested before the store is opened, so asking about a built-in name does not create the
    // store.
    if (IsBuiltInStampName(name)) return kStampBuiltIn;
    KeyCloser key;
    int rc = OpenUserStampsKeyAt(&key.key, printer, place);
    // kStampNotFound here means that no path to the store could be built; it is passed on and
    // reads the same as an absent stamp.
    if (rc != kStampOk) return rc == kStampNotFound ? kStampNotFound : kStampKeyUnavailable;
    Lookup found = FindInKey(key.key, name);
    if (found.rc != kStampOk) return kStampRegistryError;
    return found.found ? kStampOk : kStampNotFound;
}

int DeleteStoredStampAt(HANDLE printer, const WCHAR* name, const StampPlace& place) {
    if (!name) return kStampNotFound;
    // Built-in names are refused whether or not a stamp is stored under them.
    if (IsBuiltInStampName(name)) return kStampBuiltIn;
    KeyCloser key;
    if (OpenUserStampsKeyAt(&key.key, printer, place) != kStampOk) return kStampKeyUnavailable;
    Lookup found = FindInKey(key.key, name);
    if (found.rc != kStampOk) return kStampDeleteFailed;
    if (!found.found) return kStampNotFound;
    // Deletes by the registry's name for the value, which can differ from the `name` that matched
    // the record.
    return RegDeleteValueW(key.key, found.stamp.value_name.c_str()) == ERROR_SUCCESS ? kStampOk
                                                                                     : kStampDeleteFailed;
}

// Answers whether a new stamp may take this name. A null name passes without opening the store.
int CheckNewStampNameAt(HANDLE printer, const WCHAR* name, const StampPlace& place) {
    if (!name) return kStampOk;
    if (IsBuiltInStampName(name)) return kStampNameUsed;
    KeyCloser key;
    if (OpenUserStampsKeyAt(&key.key, printer, place) != kStampOk) return kStampKeyUnavailable;
    // Searches by value name because StoreStampAt writes a new stamp under a value of its own
    // name, so a value already there would be overwritten.
    Lookup found = FindInKey(key.key, name, true);
    if (found.rc != kStampOk) return kStampRegistryError;
    if (found.found) return kStampNameUsed;
    // A used name is reported before a full store. With 31 stamps a new name passes; with 32 it
    // does not.
    return found.count < kMaxStoredStamps ? kStampOk : kStampStoreFull;
}

// Adds a stamp or replaces the one with the same record name. Built-in names are accepted, so a
// seeded stamp can be replaced by the user's version.
int StoreStampAt(HANDLE printer, const StampRecord* record, const StampPlace& place) {
    if (!record) return kStampNotFound;
    StampRecord clean;
    BYTE bytes[kStampRecordBytes];
    EncodeStampRecord(*record, bytes);
    // The search must use the shortened name. A 40-character name is stored as its first 32;
    // looking for all 40 would miss the stamp saved earlier and treat a replacement as a new name.
    DecodeStampRecord(bytes, &clean);  // the name as it will be stored: within its field
    // An empty name is refused, since the registry would take it as the key's default value.
    if (!clean.name[0]) return kStampNotFound;
    KeyCloser key;
    if (OpenUserStampsKeyAt(&key.key, printer, place) != kStampOk) return kStampKeyUnavailable;
    Lookup found = FindInKey(key.key, clean.name);
    if (found.rc != kStampOk) return kStampRegistryError;
    if (!found.found && found.count >= kMaxStoredStamps) return kStampStoreFull;
    // A replacement goes back into the value it was found in, so a record whose value has another
    // name is not stored twice.
    const WCHAR* value_name = found.found ? found.stamp.value_name.c_str() : clean.name;
    return RegSetValueExW(key.key, value_name, 0, REG_BINARY, bytes, kStampRecordBytes) == ERROR_SUCCESS
               ? kStampOk
               : kStampWriteFailed;
}

int IsStampUnchangedAt(HANDLE printer, const StampRecord* record, const StampPlace& place) {
    if (!record) return kStampNotFound;
    KeyCloser key;
    if (OpenUserStampsKeyAt(&key.key, printer, place) != kStampOk) return kStampKeyUnavailable;
    StampRecord mine;
    BYTE bytes[kStampRecordBytes];
    // Passing the caller's record through the stored form cuts its texts to their fields and drops
    // anything after the terminators, which would otherwise count as a difference.
    EncodeStampRecord(*record, bytes);
    DecodeStampRecord(bytes, &mine);
    Lookup found = FindInKey(key.key, mine.name);
    if (found.rc != kStampOk) return kStampRegistryError;
    if (!found.found) return kStampNotStored;
    // Everything but lfQuality counts.
    StampRecord theirs = found.stamp.record;
    // Giving both sides the same quality takes that field out of the comparison.
    theirs.font.lfQuality = mine.font.lfQuality;
    BYTE a[kStampRecordBytes];
    BYTE b[kStampRecordBytes];
    EncodeStampRecord(mine, a);
    // The stored stamp is encoded afresh instead of comparing its raw bytes, which may hold stray
    // data in the gap at 202 or behind a terminator.
    EncodeStampRecord(theirs, b);
    return std::memcmp(a, b, kStampRecordBytes) == 0 ? kStampOk : kStampDiffers;
}

// ---- the model-context forms --------------------------------------------------------

int SeedUserStamps(HKEY* key, HANDLE printer, ModelContext* context) {
    ContextPlace p;
    // Returning here leaves `key` unwritten, unlike the failures inside SeedUserStampsAt, which
    // set it to null. OpenUserStampsKey behaves the same way.
    if (!Resolve(context, &p)) return kStampNotFound;
    return SeedUserStampsAt(key, printer, p.place);
}

int OpenUserStampsKey(HKEY* key, HANDLE printer, ModelContext* context) {
    ContextPlace p;
    if (!Resolve(context, &p)) return kStampNotFound;
    return OpenUserStampsKeyAt(key, printer, p.place);
}

int CountStoredStamps(HANDLE printer, WORD* count, ModelContext* context) {
    ContextPlace p;
    if (!Resolve(context, &p)) return kStampNotFound;
    return CountStoredStampsAt(printer, count, p.place);
}

int GetStampNameList(HANDLE printer, WCHAR* buffer, WORD* count, DWORD* size, ModelContext* context) {
    ContextPlace p;
    // Without a per-user base the built-in names are the list, as when the store cannot be opened.
    if (!Resolve(context, &p)) return GetBuiltInStampNames(buffer, count, size);
    return GetStampNameListAt(printer, buffer, count, size, p.place);
}

int GetStampByName(HANDLE printer, const WCHAR* name, StampRecord* record, BOOL built_in_only,
                   ModelContext* context) {
    ContextPlace p;
    // Goes on with an empty place, because the default stamp and the built-ins can be served
    // without a store. Other names then give kStampKeyUnavailable.
    if (!Resolve(context, &p)) p.place = {nullptr, nullptr};
    return GetStampByNameAt(printer, name, record, built_in_only, p.place);
}

int FindStoredStamp(HANDLE printer, const WCHAR* name, ModelContext* context) {
    ContextPlace p;
    if (!Resolve(context, &p)) return kStampKeyUnavailable;
    return FindStoredStampAt(printer, name, p.place);
}

int DeleteStoredStamp(HANDLE printer, const WCHAR* name, ModelContext* context) {
    ContextPlace p;
    // Keeps the answer for built-in names the same with or without a usable context.
    if (!Resolve(context, &p)) return IsBuiltInStampName(name) ? kStampBuiltIn : kStampKeyUnavailable;
    return DeleteStoredStampAt(printer, name, p.place);
}

int CheckNewStampName(HANDLE printer, const WCHAR* name, ModelContext* context) {
    ContextPlace p;
    // The empty place still lets a null name pass and a built-in name be reported as used; the
    // rest end in kStampKeyUnavailable.
    if (!Resolve(context, &p)) p.place = {nullptr, nullptr};
    return CheckNewStampNameAt(printer, name, p.place);
}

int StoreStamp(HANDLE printer, const StampRecord* record, ModelContext* context) {
    ContextPlace p;
    if (!Resolve(context, &p)) return kStampKeyUnavailable;
    return StoreStampAt(printer, record, p.place);
}

int IsStampUnchanged(HANDLE printer, const StampRecord* record, ModelContext* context) {
    ContextPlace p;
    if (!Resolve(context, &p)) return kStampKeyUnavailable;
    return IsStampUnchangedAt(printer, record, p.place);
}

}  // namespace kelv::settings
