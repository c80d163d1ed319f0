// The public DEVMODE field map: how a model maps the public values of dmCollate,
// dmDefaultSource and dmMediaType to its driver values and how six public fields are
// reported, built from defaults and the section "DME,<n>" of the model's INI file.
#pragma once

#include <array>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/model/ini_section.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

struct DevmodeMapPair {
    int32_t driver = 0;
    int32_t windows = 0;  // the public value
    int32_t differs = 0;  // 1 when the two differ
};

inline constexpr uint16_t kDmeWordUnset = 0xFFFF;
struct DevmodeMapFeature {
    DDMID item = 0;
    int32_t found = 0;
    uint16_t windows_value = kDmeWordUnset;
    uint16_t mode = kDmeWordUnset;
    uint16_t merge = kDmeWordUnset;
    uint16_t default_word = kDmeWordUnset;
    uint16_t pair_count = 0;
    DevmodeMapPair* pairs = nullptr;  // owned
};

inline constexpr int kDmeFeatureCount = 6;
inline constexpr int kDmeFields = 0;
inline constexpr int kDmeCollate = 1;
inline constexpr int kDmeResolution = 2;
inline constexpr int kDmeBin = 3;
inline constexpr int kDmeMedia = 4;
inline constexpr int kDmeColor = 5;

struct DevmodeMap {
    int32_t found = 0;
    int32_t formdb_mode = 0;
    DevmodeMapFeature* features = nullptr;  // kDmeFeatureCount
    uint16_t count = 0;
};

// Value names of each feature (name, driver value).
extern const std::array<IniValueName, 18> kDmeFieldNames;
extern const std::array<IniValueName, 2> kDmeCollateNames;
extern const std::array<IniValueName, 20> kDmeBinNames;
extern const std::array<IniValueName, 9> kDmeMediaNames;
// Default pair tables, (driver, Windows).
extern const std::array<std::pair<int32_t, int32_t>, 26> kDmeBinDefaultPairs;
extern const std::array<std::pair<int32_t, int32_t>, 9> kDmeMediaDefaultPairs;

// Results of the map's functions beyond 0 and 1.
inline constexpr int kDmeMissing = -1;      // a null argument, or the map has no such feature
inline constexpr int kDmeWrongIndex = -2;   // an index the function does not serve
inline constexpr int kDmeNoMemory = -3;
inline constexpr int kDmeItemFailed = -5;   // reading or writing the DEVMODE's item failed

DevmodeMap* LoadDevmodeMap(const WCHAR* path, int number);
// 1 with the defaults, kDmeMissing for a null map, kDmeNoMemory out of memory.
int CreateDevmodeMap(DevmodeMap* map);
int FreeDevmodeMap(DevmodeMap* map);
int IsDevmodeMapPresent(const DevmodeMap* map);
BOOL IsFormDbModeOne(const DevmodeMap* map);
[[nodiscard]] BOOL SetDmePair(int32_t driver, int32_t windows, uint16_t* count, DevmodeMapPair** pairs);
int MapWindowsToDriverValue(const DevmodeMapFeature* feature, int32_t value, int32_t* out);
int GetDmeWindowsValue(const DevmodeMap* map, int index, uint16_t* out);
int GetDmeMergeValue(const DevmodeMap* map, int index, uint16_t* out);
int MapPublicValuesToDriver(const DevmodeMap* map, DriverDevmode* devmode);
int ApplyFieldsMap(const DevmodeMap* map, DWORD fields, DWORD* out);
int ComputeDevmodeFields(const DevmodeMap* map, DWORD fields, int32_t collate_value, DWORD* out);
// A global block of (driver, Windows) pairs whose values differ; kDmeWrongIndex for
// another index, kDmeNoMemory out of memory.
int GetDmeChangedPairs(const DevmodeMap* map, int index, DWORD* count, int32_t** pairs);

}  // namespace kelv::settings
