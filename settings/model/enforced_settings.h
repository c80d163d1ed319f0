// Enforced settings: presets and locks of a model's settings from its INI file, the
// switches that preset groups of settings, and their application to a DEVMODE and a
// printer record.
#pragma once

#include <array>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/model/ini_section.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

struct ModelContext;

// Flags of an enforced item.
inline constexpr uint16_t kEnforcedDefault = 1;
inline constexpr uint16_t kEnforcedLocked = 2;
inline constexpr uint16_t kEnforcedHide = 4;
inline constexpr uint16_t kEnforcedDimout = 8;
inline constexpr uint16_t kEnforcedShow = 16;

struct EnforcedItem {
    uint16_t item = 0;
    int32_t value = 0;  // as written in the file, before translation
    uint16_t flags = 0;
};
struct EnforcedSwitch {
    uint16_t id = 0;    // 0-5, 999
    int32_t value = 0;  // 1 = on
};
// Both arrays hold their entries in the reverse of the table order in which they were
// found.
struct EnforcedSettings {
    uint16_t item_count = 0;
    uint16_t switch_count = 0;
    EnforcedItem* items = nullptr;
    EnforcedSwitch* switches = nullptr;
};

// ---- the tables ---------------------------------------------------------------------------------

struct EnforcedFeatureRow {
    const char16_t* name;
    DDMID item;
};
inline constexpr int kEnforcedFeatureCount = 35;
extern const std::array<EnforcedFeatureRow, kEnforcedFeatureCount> kEnforcedFeatures;

struct EnforcedGroupEntry {
    DDMID item;
    int32_t value;  // as written in the file
    uint16_t flags;
};
struct EnforcedSwitchRow {
    const char16_t* name;
    uint16_t id;
    int group_count;
    EnforcedGroupEntry group[2];
};
inline constexpr int kEnforcedSwitchCount = 7;
extern const std::array<EnforcedSwitchRow, kEnforcedSwitchCount> kEnforcedSwitches;

inline constexpr int kEnforcedValueNameCount = 45;
extern const std::array<IniValueName, kEnforcedValueNameCount> kEnforcedValueNames;

// The item value for a value written in the file; FALSE when the item has no row or
// the value no pair.
[[nodiscard]] BOOL TranslateEnforcedValue(DDMID item, int32_t file_value, int32_t* item_value);

// ---- operations ---------------------------------------------------------------------------------

// The INI file's path (a global block), or null.
WCHAR* GetPresetFilePath(ModelContext* context);
// Null when the file is missing or empty, has no usable section, or memory runs out.
EnforcedSettings* LoadEnforcedSettings(const WCHAR* model_name, const WCHAR* path);
BOOL FreeEnforcedSettings(EnforcedSettings* settings);
// COMMENT of the model's section (a global block), null when absent or empty.
WCHAR* ReadPresetComment(const WCHAR* model_name, const WCHAR* path);

inline constexpr int kApplyDefaultsAndLocks = 0;
inline constexpr int kApplyLocks = 1;
[[nodiscard]] BOOL ApplyEnforcedSettings(const EnforcedSettings* settings, DriverDevmode* devmode,
                                         PrinterData* printer_data, int target);
// The preset value (default or enforced) of an item, translated, in an 8-byte slot of
// the given type.
[[nodiscard]] BOOL GetEnforcedValue(DDMID item, const EnforcedSettings* settings, void* slot,
                                    ItemValueType type);
[[nodiscard]] BOOL GetEnforcedFlags(DDMID item, const EnforcedSettings* settings, uint16_t* flags);
[[nodiscard]] BOOL IsItemEnforced(DDMID item, const EnforcedSettings* settings);

}  // namespace kelv::settings
