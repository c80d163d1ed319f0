// Stored and shown forms of setting values. The colour levels are the delicate part: a
// level n (-3 .. +4) stands for bit n + 3 of its item's byte lane, and anything below
// the lane shows as -4; a shown level outside what the lane can hold is refused.
#include "framework/ui_utilities.h"

#include <cstring>

#include "settings/services/settings_utilities.h"

namespace kelv::ui {

using settings::DDMID;

namespace {

bool IsTenthsItem(DDMID item) {
    return item == 268 || item == 269 || item == 311 || item == 324 || item == 1856;
}

// Base of a colour-level item's byte lane: 1, 256 or 0x10000 by column; 0 for others.
int64_t LevelBase(DDMID item) {
    if (item < 392 || item > 403) return 0;
    static const int64_t kBases[3] = {1, 256, 0x10000};
    return kBases[(item - 392) % 3];
}

// Highest level a lane holds: bit 7 of the byte.
constexpr int kTopLevel = 4;
constexpr int kBottomLevel = -3;

}  // namespace

BOOL ConvertDisplayValue(int direction, DDMID item, settings::ItemValueType type, const void* value,
                         LONG* out) {
    if (value == nullptr || out == nullptr) return FALSE;
    LONG v = 0;
    if (type == settings::kTypeInt32 || type == settings::kTypeUInt32) {
        std::memcpy(&v, value, sizeof v);
    } else {
        int16_t s = 0;
        std::memcpy(&s, value, sizeof s);
        v = s;
    }
    *out = v;
    if (IsTenthsItem(item)) {
        if (direction == kShownToStored) {
            const int64_t stored = int64_t{v} * 10;
            if (stored > INT32_MAX || stored < INT32_MIN) return FALSE;
            *out = static_cast<LONG>(stored);
        } else {
            *out = v / 10;
        }
        return TRUE;
    }
    const int64_t base = LevelBase(item);
    if (base == 0) return FALSE;
    if (direction == kShownToStored) {
        if (v > kTopLevel) return FALSE;  // no such bit in the lane
        *out = v < kBottomLevel ? static_cast<LONG>(base / 2) : static_cast<LONG>(base << (v + 3));
        return TRUE;
    }
    if (int64_t{v} < base) {
        *out = -4;
        return TRUE;
    }
    int level = kBottomLevel;
    while ((base << (level + 3)) < v && level < 28) ++level;
    *out = level;
    return TRUE;
}

LONG MetricToInchUnits(LONG value, DDMID item) {
    LONG inches = settings::TenthMmToHundredthInch(value);
    if (item == 268 || item == 269 || item == 324) {
        if (inches > 19) inches = 19;
        if (inches < -19) inches = -19;
    }
    return inches;
}

BOOL GetSizeDisplayOptions(const SheetState* state, int32_t options[2]) {
    if (state == nullptr || options == nullptr) return FALSE;
    int16_t system = 0;
    settings::ModelCapabilities caps;
    if (!GetMeasureSystem(state, &system) || !GetModelCapabilities(state, &caps)) return FALSE;
    options[0] = settings::TestCapabilityBit(&caps, settings::CapabilityBit(34)) && system != 0 ? 1 : 0;
    options[1] = settings::TestCapabilityBit(&caps, settings::CapabilityBit(35)) ? 1 : 0;
    return TRUE;
}

DWORD FindHelpIdForWindow(const DWORD* pairs, HWND window) {
    if (pairs == nullptr || window == nullptr) return 0;
    HWND parent = GetParent(window);
    if (parent == nullptr) return 0;
    for (const DWORD* pair = pairs; pair[0] != 0; pair += 2)
        if (GetDlgItem(parent, static_cast<int>(pair[0])) == window) return pair[1];
    return 0;
}

BOOL WideToAnsi(const WCHAR* text, char** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    DWORD bytes = 0;
    if (!settings::WideToNarrowAlloc(text, out, &bytes, 0)) return FALSE;
    if (length != nullptr) *length = bytes;
    return TRUE;
}

BOOL WideToAnsiExact(const WCHAR* text, char** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    BOOL used_default = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &used_default);
    if (bytes <= 0 || used_default) return FALSE;
    auto* block = static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
    if (block == nullptr) return FALSE;
    used_default = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, block, bytes, nullptr, &used_default) != bytes ||
        used_default) {
        GlobalFree(block);
        return FALSE;
    }
    *out = block;
    if (length != nullptr) *length = static_cast<DWORD>(bytes - 1);
    return TRUE;
}

BOOL AnsiToWide(const char* text, WCHAR** out, DWORD* length) {
    if (text == nullptr || out == nullptr) return FALSE;
    *out = nullptr;
    DWORD units = 0;
    if (!settings::NarrowToWideAlloc(text, out, &units, 0)) return FALSE;
    if (length != nullptr) *length = units;
    return TRUE;
}

}  // namespace kelv::ui
