// The public DEVMODE field map: built-in defaults, then the keys of the section
// "DME,<n>" of the model's INI file. Reading never leaves a half-built map: lines that
// do not parse are skipped, and a pair that cannot be added leaves the pairs there.
#include "settings/items/devmode_map.h"

#include <cstring>
#include <new>
#include <string>

#include "settings/items/item_access.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings {

// Builds a table of six features that says how public DEVMODE values translate to driver values
// and which dmFields bits are reported. LoadDevmodeMap has CreateDevmodeMap fill in the defaults,
// then ReadFeature overlays the INI lines; the mapping and dmFields functions afterwards only read
// the map. The map owns its feature array and each feature's pair table. ReplacePairs and
// SetDmePair may reallocate a table, so a pointer into it must not be kept across them.
// FreeDevmodeMap releases everything, including a map left half-built by a failed creation.
const std::array<IniValueName, 18> kDmeFieldNames = {{
    {u"ORIENTATION", 0x1},
    {u"PAPERSIZE", 0x2},
    {u"PAPERLENGTH", 0x4},
    {u"PAPERWIDTH", 0x8},
    {u"SCALE", 0x10},
    {u"COPIES", 0x100},
    {u"DEFAULTSOURCE", 0x200},
    {u"PRINTQUALITY", 0x400},
    {u"COLOR", 0x800},
    {u"DUPLEX", 0x1000},
    {u"YRESOLUTION", 0x2000},
    {u"TTOPTION", 0x4000},
    {u"COLLATE", 0x8000},
    {u"FORMNAME", 0x10000},
    {u"ICMMETHOD", 0x800000},
    {u"ICMINTENT", 0x1000000},
    {u"MEDIATYPE", 0x2000000},
    {u"DITHERTYPE", 0x4000000},
}};

// These driver values must match the pairs CreateDevmodeMap gives collate, since ReadFeature only
// changes existing pairs there and adds none.
const std::array<IniValueName, 2> kDmeCollateNames = {{{u"COLLATE_TRUE", 1}, {u"COLLATE_FALSE", 0}}};

// The numbers are driver values. CreateDevmodeMap also uses them as the initial public values, so
// without INI lines each bin maps to itself.
const std::array<IniValueName, 20> kDmeBinNames = {{
    {u"AUTO", 7},
    {u"TRAY1", 1},
    {u"TRAY2", 3},
    {u"TRAY3", 2},
    {u"TRAY4", 257},
    {u"PRINTER", 259},
    {u"MANUAL", 4},
    {u"MANUAL_CONFIRM", 260},
    {u"LARGECAPACITY", 11},
    {u"LARGECAPACITY2", 268},
    {u"TRAY3_LARGE", 261},
    {u"TRAY4_LARGE", 262},
    {u"INTERPORSER", 264},
    {u"TRAY2-1", 265},
    {u"TRAY2-2", 266},
    {u"TRAY2-3", 267},
    {u"TRAY1_LCASSETTE", 269},
    {u"TRAY2_LCASSETTE", 270},
    {u"TRAY1_LARGE", 272},
    {u"TRAY2_LARGE", 271},
}};

const std::array<IniValueName, 9> kDmeMediaNames = {{
    {u"PAPER_NORMAL", 0},
    {u"PAPER_THICK", 1},
    {u"PAPER_SUPERTHICK", 2},
    {u"PAPER_OHP", 3},
    {u"PAPER_DEFINE1", 13},
    {u"PAPER_DEFINE2", 14},
    {u"PAPER_DEFINE3", 15},
    {u"PAPER_DEFINE4", 16},
    {u"PAPER_DEFINE5", 17},
}};

// Several public values may share a driver value: 8, 9 and 14 all lead to 1. Public 11 appears
// twice, as (4, 11) and (11, 11); the lookup prefers the pair whose sides differ, so it yields 4.
const std::array<std::pair<int32_t, int32_t>, 26> kDmeBinDefaultPairs = {{
    {7, 7},     {1, 14},    {1, 8},     {1, 9},     {3, 3},     {2, 2},     {257, 257},
    {259, 259}, {4, 4},     {4, 5},     {4, 6},     {4, 11},    {4, 10},    {260, 260},
    {11, 11},   {268, 268}, {261, 261}, {262, 262}, {264, 264}, {265, 265}, {266, 266},
    {267, 267}, {269, 269}, {270, 270}, {272, 272}, {271, 271},
}};

// Public 2 occurs in (2, 2) and (3, 2) and maps to 3, because the differing pair wins. Public 0
// has no pair and passes through while mode is 0.
const std::array<std::pair<int32_t, int32_t>, 9> kDmeMediaDefaultPairs = {{
    {0, 1},
    {1, 3},
    {2, 2},
    {3, 2},
    {13, 13},
    {14, 14},
    {15, 15},
    {16, 16},
    {17, 17},
}};

namespace {

// Keys a feature may set.
constexpr unsigned kKeyWindowsValue = 1;
constexpr unsigned kKeyMerge = 2;
constexpr unsigned kKeyMode = 4;
constexpr unsigned kKeyDefault = 8;

// One row per feature. The keys mask decides which word lines ReadFeature accepts, and a feature
// without named values has a null names pointer and a count of 0.
struct FeatureDefaults {
    DDMID item;
    const char16_t* name;
    unsigned keys;
    // Mode comes before merge here, unlike the order of the key bits. All four have the same type,
    // so swapped initialisers would still compile.
    uint16_t windows_value, mode, merge, default_word;
    const IniValueName* names;
    size_t name_count;
};

constexpr uint16_t kUnset = kDmeWordUnset;
// Row order must follow the kDme index constants, because CreateDevmodeMap and ReadFeature use the
// same index for this table and for the map's features.
const FeatureDefaults kFeatures[kDmeFeatureCount] = {
    {6, u"fields", 0, kUnset, kUnset, kUnset, kUnset, kDmeFieldNames.data(), kDmeFieldNames.size()},
    {18, u"collate", kKeyWindowsValue | kKeyMode, 1, 0, kUnset, kUnset, kDmeCollateNames.data(),
     kDmeCollateNames.size()},
    {14, u"resolution", kKeyWindowsValue | kKeyMerge | kKeyMode, 1, 0, 0, kUnset, nullptr, 0},
    {13, u"bin", kKeyWindowsValue | kKeyMode | kKeyDefault, 1, 0, kUnset, 0, kDmeBinNames.data(),
     kDmeBinNames.size()},
    {24, u"media", kKeyWindowsValue | kKeyMode | kKeyDefault, 0, 0, kUnset, 0, kDmeMediaNames.data(),
     kDmeMediaNames.size()},
    {15, u"color", kKeyMerge, kUnset, kUnset, 0, kUnset, nullptr, 0},
};

// Allocates before releasing the old table, so a failure leaves the feature's pairs and count as
// they were.
bool ReplacePairs(DevmodeMapFeature* f, const std::pair<int32_t, int32_t>* table, size_t count) {
    auto* pairs = new (std::nothrow) DevmodeMapPair[count];
    if (pairs == nullptr) return false;
    for (size_t i = 0; i < count; ++i)
        pairs[i] = {table[i].first, table[i].second, table[i].first != table[i].second ? 1 : 0};
    delete[] f->pairs;
    f->pairs = pairs;
    f->pair_count = static_cast<uint16_t>(count);
    return true;
}

// Each value of the lines `<key>` in order.
template <class Visit>
void ForEachValue(const IniKeyIndex& lines, const IniKeyText& key, Visit visit) {
    if (key.get() == nullptr) return;
    const WCHAR* value = nullptr;
    // Lines count from 1 and 0 ends the search. Resuming one line after the last hit lets repeated
    // keys all be visited.
    for (int line = lines.Find(1, key.get(), &value); line != 0;
         line = lines.Find(line + 1, key.get(), &value))
        visit(value);
}

// The number of the last line `<key>` with a readable number.
bool LastNumber(const IniKeyIndex& lines, const IniKeyText& key, DWORD* number) {
    // With no readable number the output is not written, so callers keep their default. A later
    // unreadable line does not cancel an earlier good one.
    bool found = false;
    ForEachValue(lines, key, [&](const WCHAR* value) {
        DWORD n = 0;
        if (ParseIniNumber(value, &n)) {
            *number = n;
            found = true;
        }
    });
    return found;
}

// Applies word lines first, then a built-in pair table if asked for, then the lines for named
// values. The order matters: a table installed last would discard the pairs those lines had set.
void ReadFeature(const IniKeyIndex& lines, int index, DevmodeMapFeature* f) {
    const FeatureDefaults& d = kFeatures[index];
    struct WordKey {
        unsigned key;
        const char16_t* text;
        uint16_t* word;
    };
    const WordKey words[] = {{kKeyWindowsValue, u"WindowsValue=", &f->windows_value},
                             {kKeyMerge, u"merge=", &f->merge},
                             {kKeyMode, u"mode=", &f->mode},
                             {kKeyDefault, u"default=", &f->default_word}};
    for (const WordKey& w : words) {
        DWORD n = 0;
        // A word the feature does not support is ignored even if the section has it. Accepted
        // numbers are cut to 16 bits, so 65537 is stored as 1.
        if ((d.keys & w.key) != 0 && LastNumber(lines, IniKeyText({d.name, u".", w.text}), &n)) {
            *w.word = static_cast<uint16_t>(n);
            f->found = 1;
        }
    }
    // Only the value 1 selects the built-in table. The result can be ignored because a failed
    // replacement keeps the identity pairs.
    if (f->default_word == 1 && index == kDmeBin)
        (void)ReplacePairs(f, kDmeBinDefaultPairs.data(), kDmeBinDefaultPairs.size());
    if (f->default_word == 1 && index == kDmeMedia)
        (void)ReplacePairs(f, kDmeMediaDefaultPairs.data(), kDmeMediaDefaultPairs.size());
    for (size_t i = 0; i < d.name_count; ++i) {
        const IniKeyText key({d.name, u".", d.names[i].name, u"="});
        const int32_t driver = d.names[i].value;
        // These two have one pair per driver value, so a line rewrites that pair's public side and
        // the last readable line wins. For fields this number is an action: "fields.COLOR=1" makes
        // ApplyFieldsMap clear the colour bit.
        if (index == kDmeFields || index == kDmeCollate) {
            DWORD n = 0;
            if (!LastNumber(lines, key, &n)) continue;
            f->found = 1;
            for (uint16_t p = 0; p < f->pair_count; ++p)
                if (f->pairs[p].driver == driver) f->pairs[p].windows = static_cast<int32_t>(n);
        } else {
            // Here every readable line counts, so one driver value can serve several public ones:
            // bin.MANUAL=5 and bin.MANUAL=6 both lead to driver value 4.
            ForEachValue(lines, key, [&](const WCHAR* value) {
                DWORD n = 0;
                if (ParseIniNumber(value, &n)) {
                    f->found = 1;
                    (void)SetDmePair(driver, static_cast<int32_t>(n), &f->pair_count, &f->pairs);
                }
            });
        }
    }
}

// The returned pointer belongs to the map and is valid only until the map is freed.
const DevmodeMapFeature* Feature(const DevmodeMap* map, int index) {
    if (map == nullptr || map->features == nullptr || index < 0 || index >= map->count) return nullptr;
    return &map->features[index];
}

}  // namespace

// Expects a map without features, since the pointer is overwritten. On kDmeNoMemory the map stays
// partly filled, with count already set, so that FreeDevmodeMap can release what was allocated.
int CreateDevmodeMap(DevmodeMap* map) {
    if (map == nullptr) return kDmeMissing;
    map->features = new (std::nothrow) DevmodeMapFeature[kDmeFeatureCount];
    if (map->features == nullptr) return kDmeNoMemory;
    map->count = kDmeFeatureCount;
    for (int i = 0; i < kDmeFeatureCount; ++i) {
        const FeatureDefaults& d = kFeatures[i];
        DevmodeMapFeature& f = map->features[i];
        f.item = d.item;
        f.windows_value = d.windows_value;
        f.mode = d.mode;
        f.merge = d.merge;
        f.default_word = d.default_word;
        // Resolution and color have no named values and so keep a null table; collate gets its two
        // pairs from the local table.
        if (i == kDmeCollate || i == kDmeResolution || i == kDmeColor) {
            if (i == kDmeCollate) {
                static const std::pair<int32_t, int32_t> kCollate[] = {{0, 0}, {1, 1}};
                if (!ReplacePairs(&f, kCollate, 2)) return kDmeNoMemory;
            }
            continue;
        }
        // fields: one pair per DM_ flag with Windows value 0; bin and media: identity pairs.
        f.pairs = new (std::nothrow) DevmodeMapPair[d.name_count];
        if (f.pairs == nullptr) return kDmeNoMemory;
        f.pair_count = static_cast<uint16_t>(d.name_count);
        // The 0 given to fields means leave the flag alone. For bins, TRAY4 becomes (257, 257).
        for (size_t n = 0; n < d.name_count; ++n)
            f.pairs[n] = {d.names[n].value, i == kDmeFields ? 0 : d.names[n].value, 0};
    }
    return 1;
}

// Deletes the map object as well, so it must have come from new, as in LoadDevmodeMap. Features
// whose table was never allocated hold null, which delete[] accepts.
int FreeDevmodeMap(DevmodeMap* map) {
    if (map == nullptr) return kDmeMissing;
    if (map->features != nullptr) {
        for (int i = 0; i < map->count; ++i) delete[] map->features[i].pairs;
        delete[] map->features;
    }
    delete map;
    return 1;
}

// Returns null for a null path, a missing file or when the map cannot be created. A file without
// the section still gives a usable map of defaults with found 0. The caller owns the result and
// releases it with FreeDevmodeMap.
DevmodeMap* LoadDevmodeMap(const WCHAR* path, int number) {
    if (path == nullptr || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return nullptr;
    auto* map = new (std::nothrow) DevmodeMap();
    if (map == nullptr) return nullptr;
    if (CreateDevmodeMap(map) != 1) {
        FreeDevmodeMap(map);
        return nullptr;
    }
    WCHAR name[32] = {};
    wsprintfW(name, u"%s,%d", u"DME", number);
    if (!HasIniSection(path, name)) return map;
    // Set before reading, so found reports that the section exists even if its text cannot be
    // fetched.
    map->found = 1;
    WCHAR* section = ReadIniSection(path, name);
    if (section == nullptr) return map;
    // Catching the exception here lets control reach GlobalFree on both paths. The line index also
    // ends with this block, before the text it was built from is released.
    try {
        const IniKeyIndex lines(section);
        for (int i = 0; i < kDmeFeatureCount; ++i) ReadFeature(lines, i, &map->features[i]);
        DWORD mode = 0;
        // Only the low byte is kept, so 257 counts as mode 1.
        if (LastNumber(lines, IniKeyText({u"formdb.mode="}), &mode))
            map->formdb_mode = static_cast<int32_t>(mode & 0xFF);
    } catch (const std::bad_alloc&) {
        // Keys read so far stay; the rest keep their defaults.
    }
    GlobalFree(section);
    return map;
}

int IsDevmodeMapPresent(const DevmodeMap* map) {
    return map != nullptr ? map->found : 0;
}

BOOL IsFormDbModeOne(const DevmodeMap* map) {
    return map != nullptr && map->formdb_mode == 1 ? TRUE : FALSE;
}

// The public value is the key: if a pair has it, the first such pair gets the new driver value,
// otherwise a pair is appended. With identity bins, driver 4 for public 1 turns (1, 1) into (4,
// 1).
BOOL SetDmePair(int32_t driver, int32_t windows, uint16_t* count, DevmodeMapPair** pairs) {
    if (count == nullptr || pairs == nullptr) return FALSE;
    for (uint16_t i = 0; i < *count; ++i) {
        if ((*pairs)[i].windows == windows) {
            (*pairs)[i].driver = driver;
            (*pairs)[i].differs = driver != windows ? 1 : 0;
            return TRUE;
        }
    }
    // One more pair would wrap the 16-bit count to 0.
    if (*count == UINT16_MAX) return FALSE;
    // The new table is complete before the old one is released, so a failed allocation leaves both
    // table and count unchanged.
    auto* grown = new (std::nothrow) DevmodeMapPair[*count + 1u];
    if (grown == nullptr) return FALSE;
    for (uint16_t i = 0; i < *count; ++i) grown[i] = (*pairs)[i];
    grown[*count] = {driver, windows, driver != windows ? 1 : 0};
    delete[] * pairs;
    *pairs = grown;
    ++*count;
    return TRUE;
}

// Searches twice so that a real translation beats an identity pair for the same public value,
// wherever they stand in the table. In the default bin table, 11 stops at (4, 11) in the first
// pass, while 7 is found only in the second.
int MapWindowsToDriverValue(const DevmodeMapFeature* feature, int32_t value, int32_t* out) {
    if (feature == nullptr || out == nullptr) return kDmeMissing;
    for (uint16_t i = 0; i < feature->pair_count; ++i) {
        if (feature->pairs[i].windows == value && feature->pairs[i].differs != 0) {
            *out = feature->pairs[i].driver;
            return 1;
        }
    }
    // If this pass finds nothing either, a nonzero mode is the answer for every unknown value;
    // with mode 0 the value itself is returned, so 300 stays 300.
    for (uint16_t i = 0; i < feature->pair_count; ++i) {
        if (feature->pairs[i].windows == value) {
            *out = feature->pairs[i].driver;
            return 1;
        }
    }
    *out = feature->mode != 0 ? static_cast<int32_t>(feature->mode) : value;
    return 1;
}

int GetDmeWindowsValue(const DevmodeMap* map, int index, uint16_t* out) {
    if (map == nullptr || out == nullptr) return kDmeMissing;
    // Collate to media are the four consecutive features that accept a WindowsValue line; fields
    // and color have none.
    if (index < kDmeCollate || index > kDmeMedia) return kDmeWrongIndex;
    const DevmodeMapFeature* f = Feature(map, index);
    if (f == nullptr) return kDmeMissing;
    *out = f->windows_value;
    return 1;
}

int GetDmeMergeValue(const DevmodeMap* map, int index, uint16_t* out) {
    if (map == nullptr || out == nullptr) return kDmeMissing;
    // Only these two features accept a merge line.
    if (index != kDmeResolution && index != kDmeColor) return kDmeWrongIndex;
    const DevmodeMapFeature* f = Feature(map, index);
    if (f == nullptr) return kDmeMissing;
    *out = f->merge;
    return 1;
}

// Replaces the public values in place, so it must run once per DEVMODE: with the default media
// table, 3 becomes 1, and a second run would turn that 1 into 0. A failure partway keeps the items
// already mapped.
int MapPublicValuesToDriver(const DevmodeMap* map, DriverDevmode* devmode) {
    if (map == nullptr || devmode == nullptr) return kDmeMissing;
    int status = 1;
    for (int index : {kDmeCollate, kDmeBin, kDmeMedia}) {
        const DevmodeMapFeature* f = Feature(map, index);
        if (f == nullptr) return kDmeMissing;
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(f->item, devmode, nullptr, &type, &size, slot) != kItemDone) return kDmeItemFailed;
        int32_t mapped = 0;
        status = MapWindowsToDriverValue(f, GetTypedValueAsInt(type, slot), &mapped);
        if (status != 1) return status;
        uint8_t value[kValueSlotBytes] = {};
        // Stores the low byte first, so 257 becomes 01 01 00 00 and a two-byte item finds its
        // value at the start of the slot.
        for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(static_cast<uint32_t>(mapped) >> (8 * i));
        if (SetItemValue(f->item, devmode, nullptr, type, size, value) != kItemDone) return kDmeItemFailed;
    }
    return status;
}

// Treats each pair's public side as an action on its flag: 1 clears, 2 sets, anything else keeps
// it. With ORIENTATION 1 and SCALE 2, fields 0x3 become 0x12. The input is a copy, so the output
// may be the caller's own variable, as in ComputeDevmodeFields.
int ApplyFieldsMap(const DevmodeMap* map, DWORD fields, DWORD* out) {
    const DevmodeMapFeature* f = Feature(map, kDmeFields);
    if (f == nullptr || out == nullptr) return kDmeMissing;
    for (uint16_t i = 0; i < f->pair_count; ++i) {
        const DWORD flag = static_cast<DWORD>(f->pairs[i].driver);
        if (f->pairs[i].windows == 1)
            fields &= ~flag;
        else if (f->pairs[i].windows == 2)
            fields |= flag;
    }
    *out = fields;
    return 1;
}

// The fields map runs first, so the feature switches below have the last word on their own bits.
// With the defaults, 0x2000001 becomes 0xA601: collate, both quality bits and source are set,
// media is cleared.
int ComputeDevmodeFields(const DevmodeMap* map, DWORD fields, int32_t collate_value, DWORD* out) {
    constexpr DWORD kCollate = 0x8000, kQuality = 0x400 | 0x2000, kSource = 0x200, kMedia = 0x2000000;
    int status = ApplyFieldsMap(map, fields, &fields);
    if (status != 1) return status;
    const DevmodeMapFeature* collate = Feature(map, kDmeCollate);
    switch (collate->windows_value) {
        case 1:
            fields |= kCollate;
            break;
        // Here the value decides: with the default pairs, 0 maps to 0 and sets the bit, while 1
        // clears it.
        case 2: {
            int32_t driver = 0;
            status = MapWindowsToDriverValue(collate, collate_value, &driver);
            if (status != 1) return status;
            fields = driver == 0 ? (fields | kCollate) : (fields & ~kCollate);
            break;
        }
        case 0:
            fields &= ~kCollate;
            break;
        // Another number, such as 3, keeps the bit as the fields map left it.
        default:
            break;
    }
    const std::pair<int, DWORD> others[] = {
        {kDmeResolution, kQuality}, {kDmeBin, kSource}, {kDmeMedia, kMedia}};
    // Unlike collate, these have two outcomes: 1 sets the flags and every other number, 2
    // included, clears them.
    for (const auto& [index, flags] : others)
        fields = Feature(map, index)->windows_value == 1 ? (fields | flags) : (fields & ~flags);
    *out = fields;
    return 1;
}

// Both outputs are reset before the index check, so later failures leave a count of 0 and a null
// pointer. Having no changed pairs is a success with the same outputs. Otherwise the caller owns
// the block and releases it with GlobalFree.
int GetDmeChangedPairs(const DevmodeMap* map, int index, DWORD* count, int32_t** pairs) {
    if (map == nullptr || count == nullptr || pairs == nullptr) return kDmeMissing;
    *count = 0;
    *pairs = nullptr;
    if (index != kDmeCollate && index != kDmeBin && index != kDmeMedia) return kDmeWrongIndex;
    const DevmodeMapFeature* f = Feature(map, index);
    if (f == nullptr) return kDmeMissing;
    DWORD n = 0;
    for (uint16_t i = 0; i < f->pair_count; ++i) n += f->pairs[i].differs == 1 ? 1 : 0;
    if (n == 0) return 1;
    auto* block = static_cast<int32_t*>(GlobalAlloc(GPTR, n * 2 * sizeof(int32_t)));
    if (block == nullptr) return kDmeNoMemory;
    DWORD k = 0;
    // Must use the same test as the counting loop, or the block's size would not fit. The default
    // media table gives three pairs, stored as 0, 1, 1, 3, 3, 2.
    for (uint16_t i = 0; i < f->pair_count; ++i) {
        if (f->pairs[i].differs != 1) continue;
        block[2 * k] = f->pairs[i].driver;
        block[2 * k + 1] = f->pairs[i].windows;
        ++k;
    }
    *count = n;
    *pairs = block;
    return 1;
}

}  // namespace kelv::settings
