// Paper margins: the printer-wide set in chunked printer data and the per-user values
// in the user's "Paper Margin" key (seeded once from HKEY_LOCAL_MACHINE). Stored
// records are read field by field and only when they have exactly their 20 bytes.
#include "settings/storage/paper_margins.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"

namespace kelv::settings {
namespace {

using detail::get_le16;
using detail::get_le32;
using detail::put_le16;
using detail::put_le32;

// Appended to the seed base without a separator, so a seed base has to end in its own backslash.
constexpr WCHAR kPaperMarginKey[] = u"Paper Margin";

// Lays a record out as the paper id in bytes 0 to 1, two zero bytes, then the four margins at
// offsets 4, 8, 12 and 16. The buffer must have room for all 20 bytes. DecodeMargins reads the
// same offsets, so the two must change together.
void EncodeMargins(const PaperMargins& record, BYTE* out) {
    put_le16(out, record.paper_id);
    // The caller's buffer may be uninitialised, as in WriteUserPaperMarginsAt; without this, stray
    // stack bytes would be stored.
    out[2] = out[3] = 0;
    for (int i = 0; i < 4; ++i) put_le32(out + 4 + 4 * i, static_cast<uint32_t>(record.margins[i]));
}

// Does no length check: callers pass only buffers holding a full record. Bytes 2 and 3 are
// ignored, and the cast brings negative margins back.
PaperMargins DecodeMargins(const BYTE* in) {
    PaperMargins record{};
    record.paper_id = get_le16(in);
    for (int i = 0; i < 4; ++i) record.margins[i] = static_cast<LONG>(get_le32(in + 4 + 4 * i));
    return record;
}

// Builds the registry value name in decimal without leading zeros: 260 gives "0", then "60", then
// "260". The digit is added before the end test, so id 0 becomes "0" and not an empty name, which
// would mean the key's default value.
std::u16string PaperValueName(WORD paper_id) {
    std::u16string digits;
    for (unsigned v = paper_id;; v /= 10) {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        if (v < 10) break;
    }
    return digits;
}

// The place points into the base string held beside it, so this object must outlive each use of
// the place and must not be copied or moved.
struct ContextPlace {
    std::u16string base;
    PerUserMarginPlace place{};
};

bool ResolvePlace(ModelContext* context, const WCHAR* seed_base, ContextPlace* out) {
    if (!GetPerUserBase(context, &out->base)) return false;
    // The pointer is taken only once the base has its final text, since a later change to the
    // string could move its buffer.
    out->place = {out->base.c_str(), seed_base};
    return true;
}

}  // namespace

// Null means only that memory ran out; a printer without usable stored margins gives an empty set
// that SetPaperMargins can still fill. The caller frees the result with FreePaperMarginSet.
PaperMarginSet* LoadPaperMarginSet(HANDLE printer) {
    auto* set = static_cast<PaperMarginSet*>(GlobalAlloc(GPTR, sizeof(PaperMarginSet)));
    if (!set) return nullptr;
    DWORD size = 0;
    // The first call passes no buffer and only asks for the size. 60 bytes make three records,
    // while 50 would leave a partial one and are treated as nothing stored.
    if (!ReadStoredPrinterValue(printer, kStoredPaperMarginArray, nullptr, &size) || size == 0 ||
        size % kPaperMarginsBytes != 0)
        return set;  // absent, unreadable or not whole records: the empty set
    std::vector<BYTE> bytes(size);
    DWORD length = size;
    if (!ReadStoredPrinterValue(printer, kStoredPaperMarginArray, bytes.data(), &length)) return set;
    // The block is sized by the stored record length but indexed as PaperMargins, so the struct
    // must not grow beyond kPaperMarginsBytes or the decoding loop would write past the end.
    auto* array = static_cast<PaperMargins*>(GlobalAlloc(GPTR, size));
    if (!array) {
        GlobalFree(set);
        return nullptr;
    }
    DWORD count = size / kPaperMarginsBytes;
    for (DWORD i = 0; i < count; ++i) array[i] = DecodeMargins(bytes.data() + i * kPaperMarginsBytes);
    // The fields are filled in together, after decoding, so a set is either wholly empty or has an
    // array, size and count that agree.
    set->array = array;
    set->size = size;
    set->count = count;
    return set;
}

// An empty set is refused instead of clearing the stored value; ResetUserPaperMarginsAt with
// per_user FALSE does the deleting. The size must match the count, because it sizes the buffer
// that the loop fills.
SHORT SavePaperMarginSet(HANDLE printer, const PaperMarginSet* set) {
    if (!set || !set->array || set->count == 0 || set->size == 0 ||
        set->size != set->count * kPaperMarginsBytes)
        return kMarginBadArgument;
    std::vector<BYTE> bytes(set->size);
    for (DWORD i = 0; i < set->count; ++i)
        EncodeMargins(set->array[i], bytes.data() + i * kPaperMarginsBytes);
    return WriteStoredPrinterValue(printer, bytes.data(), set->size, kStoredPaperMarginArray)
               ? kMarginOk
               : kMarginWriteFailed;
}

SHORT FreePaperMarginSet(PaperMarginSet* set) {
    if (!set) return kMarginNotFound;
    if (set->array) GlobalFree(set->array);
    GlobalFree(set);
    return kMarginOk;
}

// Gives the margins in stored order and takes the first record with this id. The output is left
// alone unless the result is kMarginOk.
SHORT FindPaperMargins(HANDLE, const PaperMarginSet* set, WORD paper_id, LONG* margins) {
    if (!set || !margins || !set->array) return kMarginNotFound;
    for (DWORD i = 0; i < set->count; ++i) {
        if (set->array[i].paper_id != paper_id) continue;
        std::memcpy(margins, set->array[i].margins, sizeof set->array[i].margins);
        return kMarginOk;
    }
    return kMarginNotFound;
}

// Changes only the set in memory; SavePaperMarginSet has to follow for the printer to keep it.
// Margins are taken in stored order.
SHORT SetPaperMargins(HANDLE, PaperMarginSet* set, WORD paper_id, const LONG* margins) {
    if (!set || !margins) return kMarginNotFound;
    for (DWORD i = 0; i < set->count && set->array; ++i) {
        if (set->array[i].paper_id != paper_id) continue;
        std::memcpy(set->array[i].margins, margins, sizeof set->array[i].margins);
        return kMarginOk;
    }
    // A new block one record larger; the set stays as it was when none can be had.
    DWORD size = (set->count + 1) * static_cast<DWORD>(kPaperMarginsBytes);
    auto* array = static_cast<PaperMargins*>(GlobalAlloc(GPTR, size));
    if (!array) return kMarginNotFound;
    if (set->array) {
        // The old records are copied before their block is freed, and any pointer into the old
        // array is invalid from here on.
        std::memcpy(array, set->array, set->count * kPaperMarginsBytes);
        GlobalFree(set->array);
    }
    // The old count is the index of the new record, so it is raised last. With two records, 60
    // bytes are allocated, 40 copied, and the new one goes to index 2.
    array[set->count].paper_id = paper_id;
    std::memcpy(array[set->count].margins, margins, sizeof array[set->count].margins);
    set->array = array;
    set->size = size;
    set->count += 1;
    return kMarginOk;
}

SHORT GetDefaultPaperMargins(LONG* margins) {
    if (!margins) return kMarginBadArgument;
    // All four positions get the same value, so these margins read the same in stored and
    // displayed order.
    for (int i = 0; i < 4; ++i) margins[i] = kDefaultPaperMargin;
    return kMarginOk;
}

// Converts between the two orders. The direction decides which array is written; the other is only
// read. An unknown direction or orientation changes neither.
SHORT RotatePaperMargins(int direction, int orientation, LONG* stored, LONG* displayed) {
    if (!stored || !displayed) return kMarginBadArgument;
    // For each stored position, the displayed position it shows in.
    static const int kPortrait[4] = {0, 1, 3, 2};
    // Stored {10, 20, 30, 40} shows as {30, 40, 10, 20} in landscape and as {10, 20, 40, 30} in
    // portrait. Each map must name every position once, or part of the result would stay unset.
    static const int kLandscape[4] = {2, 3, 0, 1};
    const int* map = orientation == kMarginPortrait    ? kPortrait
                     : orientation == kMarginLandscape ? kLandscape
                                                       : nullptr;
    if (!map) return kMarginBadArgument;
    // Collecting the result here first lets both arguments be the same array without overwriting
    // values still to be read.
    LONG out[4];
    if (direction == kStoredFromDisplayed) {
        for (int i = 0; i < 4; ++i) out[i] = displayed[map[i]];
        std::memcpy(stored, out, sizeof out);
    } else if (direction == kDisplayedFromStored) {
        // Writes through the map where the other direction reads through it, so converting there
        // and back returns the original margins.
        for (int i = 0; i < 4; ++i) out[map[i]] = stored[i];
        std::memcpy(displayed, out, sizeof out);
    } else {
        return kMarginBadArgument;
    }
    return kMarginOk;
}

SHORT GetPaperMarginsRotated(HANDLE printer, WORD paper_id, LONG* displayed, const PaperMarginSet* set,
                             int orientation) {
    LONG stored[4];
    // The local array is filled only on success, so the result must be checked before rotating.
    SHORT rc = FindPaperMargins(printer, set, paper_id, stored);
    if (rc != kMarginOk) return rc;
    return RotatePaperMargins(kDisplayedFromStored, orientation, stored, displayed);
}

SHORT SetPaperMarginsRotated(HANDLE printer, WORD paper_id, const LONG* displayed, PaperMarginSet* set,
                             int orientation) {
    if (!displayed) return kMarginBadArgument;
    LONG stored[4];
    LONG shown[4];
    // RotatePaperMargins takes both arrays as non-const, so the caller's const margins are copied
    // instead of cast.
    std::memcpy(shown, displayed, sizeof shown);
    // Converting comes first, so a bad orientation is reported before the set is touched.
    SHORT rc = RotatePaperMargins(kStoredFromDisplayed, orientation, stored, shown);
    if (rc != kMarginOk) return rc;
    return SetPaperMargins(printer, set, paper_id, stored);
}

// A null output or an unknown orientation is caught by RotatePaperMargins, whose result is passed
// on.
SHORT GetDefaultMarginsRotated(LONG* displayed, int orientation) {
    LONG stored[4];
    GetDefaultPaperMargins(stored);
    return RotatePaperMargins(kDisplayedFromStored, orientation, stored, displayed);
}

// ---- per-user store --------------------------------------------------------------------

SHORT OpenUserPaperMarginKeyAt(HANDLE printer, const PerUserMarginPlace& place, HKEY* key,
                               WCHAR** path_copy) {
    // On success the caller owns the key, to be closed with RegCloseKey, and the path copy if one
    // was asked for, to be freed with GlobalFree.
    if (!key) return kMarginNotFound;
    *key = nullptr;
    if (path_copy) *path_copy = nullptr;
    std::u16string path;
    // The path limit includes the terminator, hence the extra unit.
    if (!BuildPerUserPathUnder(printer, place.base, kPaperMarginKey, true, &path) ||
        path.size() + 1 > kPerUserPathUnits)
        return kMarginNotFound;
    // Opening is tried before creating so that seeding happens only for a key that could not be
    // opened. A key emptied by a reset opens normally and is not seeded again.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                            nullptr) != ERROR_SUCCESS) {
            *key = nullptr;
            return kMarginKeyNotCreated;
        }
        if (place.seed_base) {
            std::u16string seed = std::u16string(place.seed_base) + kPaperMarginKey;
            HKEY seed_key = nullptr;
            // Seeding is optional: without a machine-wide key, or if the copy fails, the new key
            // is still returned as a success.
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, seed.c_str(), 0, KEY_READ, &seed_key) == ERROR_SUCCESS) {
                (void)CopyRegistryTree(*key, seed_key);
                RegCloseKey(seed_key);
            }
        }
    }
    if (path_copy) {
        auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (path.size() + 1) * sizeof(WCHAR)));
        if (!copy) {
            // The caller gets no key when the call fails, so it is closed here. A key just created
            // stays in the registry.
            RegCloseKey(*key);
            *key = nullptr;
            return kMarginNoMemory;
        }
        std::memcpy(copy, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
        *path_copy = copy;
    }
    return kMarginOk;
}

// Even a read creates and seeds the user's key when it is missing, because it goes through
// OpenUserPaperMarginKeyAt. kMarginNotPerUser means that the key opened but holds no usable record
// for this paper.
SHORT ReadUserPaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, WORD paper_id, LONG* margins) {
    if (!margins) return kMarginBadArgument;
    HKEY key = nullptr;
    SHORT rc = OpenUserPaperMarginKeyAt(printer, place, &key, nullptr);
    if (rc != kMarginOk) return rc;
    BYTE bytes[kPaperMarginsBytes] = {};
    DWORD size = sizeof bytes;
    std::u16string name = PaperValueName(paper_id);
    LONG read = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, bytes, &size);
    RegCloseKey(key);
    // A value longer than the buffer already fails the query; the size test catches shorter ones,
    // which would otherwise decode with zeros at the end.
    if (read != ERROR_SUCCESS || size != kPaperMarginsBytes) return kMarginNotPerUser;
    PaperMargins record = DecodeMargins(bytes);
    std::memcpy(margins, record.margins, sizeof record.margins);
    return kMarginOk;
}

SHORT WriteUserPaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, WORD paper_id,
                              const LONG* margins) {
    if (!margins) return kMarginBadArgument;
    HKEY key = nullptr;
    SHORT rc = OpenUserPaperMarginKeyAt(printer, place, &key, nullptr);
    if (rc != kMarginOk) return rc;
    PaperMargins record{};
    record.paper_id = paper_id;
    std::memcpy(record.margins, margins, sizeof record.margins);
    BYTE bytes[kPaperMarginsBytes];
    EncodeMargins(record, bytes);
    std::u16string name = PaperValueName(paper_id);
    LONG written = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes, sizeof bytes);
    RegCloseKey(key);
    return written == ERROR_SUCCESS ? kMarginOk : kMarginWriteFailed;
}

// With per_user FALSE only the printer-wide value is deleted and the place is not looked at, so
// its base may be null.
SHORT ResetUserPaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, BOOL per_user) {
    if (!per_user)
        return DeleteStoredPrinterValue(printer, kStoredPaperMarginArray) ? kMarginOk : kMarginNotFound;
    std::u16string own;
    if (!BuildPerUserPathUnder(printer, place.base, nullptr, true, &own)) return kMarginNotFound;
    HKEY parent = nullptr;
    // The key is removed through its parent. If the parent cannot be opened, the step is skipped,
    // and the creation below makes any missing keys along the path.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS) {
        (void)DeleteRegistryTree(parent, kPaperMarginKey);
        RegCloseKey(parent);
    }
    // Created again empty: no seeding, so later reads fall back to the printer-wide set.
    std::u16string path = own + u"\\" + kPaperMarginKey;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return kMarginKeyNotCreated;
    RegCloseKey(key);
    return kMarginOk;
}

// Tries the user's record, then the printer-wide set, then the defaults, and the first success
// wins. A null set simply counts as not found. An unknown orientation fails at each stage and
// comes back as kMarginBadArgument.
SHORT ResolvePaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, WORD paper_id, LONG* displayed,
                            const PaperMarginSet* set, BOOL per_user, int orientation) {
    if (!displayed) return kMarginBadArgument;
    if (per_user) {
        LONG stored[4];
        if (ReadUserPaperMarginsAt(printer, place, paper_id, stored) == kMarginOk &&
            RotatePaperMargins(kDisplayedFromStored, orientation, stored, displayed) == kMarginOk)
            return kMarginOk;
    }
    if (GetPaperMarginsRotated(printer, paper_id, displayed, set, orientation) == kMarginOk) return kMarginOk;
    return GetDefaultMarginsRotated(displayed, orientation);
}

// The context variants from here on look up the per-user base and pass it to the matching function
// ending in At. The local ContextPlace owns the base string for the length of that call.
SHORT OpenUserPaperMarginKey(HANDLE printer, ModelContext* context, const WCHAR* seed_base, HKEY* key,
                             WCHAR** path_copy) {
    ContextPlace p;
    if (!ResolvePlace(context, seed_base, &p)) return kMarginNotFound;
    return OpenUserPaperMarginKeyAt(printer, p.place, key, path_copy);
}

SHORT ReadUserPaperMargins(HANDLE printer, ModelContext* context, const WCHAR* seed_base, WORD paper_id,
                           LONG* margins) {
    ContextPlace p;
    if (!ResolvePlace(context, seed_base, &p)) return kMarginNotFound;
    return ReadUserPaperMarginsAt(printer, p.place, paper_id, margins);
}

// Takes margins in stored order; WriteUserPaperMargins is the entry for displayed order.
SHORT WriteUserPaperMarginsStored(HANDLE printer, ModelContext* context, const WCHAR* seed_base,
                                  WORD paper_id, const LONG* margins) {
    ContextPlace p;
    if (!ResolvePlace(context, seed_base, &p)) return kMarginNotFound;
    return WriteUserPaperMarginsAt(printer, p.place, paper_id, margins);
}

SHORT ReadUserPaperMarginsRotated(HANDLE printer, ModelContext* context, WORD paper_id, LONG* displayed,
                                  const WCHAR* seed_base, int orientation) {
    LONG stored[4];
    SHORT rc = ReadUserPaperMargins(printer, context, seed_base, paper_id, stored);
    if (rc != kMarginOk) return rc;
    return RotatePaperMargins(kDisplayedFromStored, orientation, stored, displayed);
}

SHORT WriteUserPaperMargins(HANDLE printer, ModelContext* context, WORD paper_id, const LONG* displayed,
                            const WCHAR* seed_base, int orientation) {
    if (!displayed) return kMarginBadArgument;
    LONG stored[4];
    LONG shown[4];
    std::memcpy(shown, displayed, sizeof shown);
    SHORT rc = RotatePaperMargins(kStoredFromDisplayed, orientation, stored, shown);
    // Stops before the registry is reached, so a bad orientation neither creates the user's key
    // nor writes a value.
    if (rc != kMarginOk) return rc;
    return WriteUserPaperMarginsStored(printer, context, seed_base, paper_id, stored);
}

SHORT ResetUserPaperMargins(HANDLE printer, ModelContext* context, BOOL per_user, const WCHAR* seed_base) {
    // The printer-wide reset needs no per-user base, so it works even when the context cannot
    // supply one.
    if (!per_user) return ResetUserPaperMarginsAt(printer, PerUserMarginPlace{nullptr, seed_base}, FALSE);
    ContextPlace p;
    if (!ResolvePlace(context, seed_base, &p)) return kMarginNotFound;
    return ResetUserPaperMarginsAt(printer, p.place, TRUE);
}

SHORT ResolvePaperMargins(HANDLE printer, ModelContext* context, WORD paper_id, LONG* displayed,
                          const WCHAR* seed_base, const PaperMarginSet* set, BOOL per_user, int orientation) {
    ContextPlace p;
    // Without a per-user base the lookup goes on with the printer-wide set instead of failing. The
    // place then keeps its null base, which is not read once per_user is FALSE.
    if (per_user && !ResolvePlace(context, seed_base, &p)) per_user = FALSE;
    return ResolvePaperMarginsAt(printer, p.place, paper_id, displayed, set, per_user, orientation);
}

}  // namespace kelv::settings
