// The colour levels are the delicate part: a level n (-3 .. +4) stands for bit n + 3 of
// its item's byte lane, and anything below the lane shows as -4; a shown level outside
// what the lane can hold is refused.
#include "settings/services/display_values.h"

#include <cstdint>
#include <cstring>

#include "settings/services/settings_utilities.h"

namespace kelv::settings {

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

BOOL ConvertDisplayValue(int direction, DDMID item, ItemValueType type, const void* value, LONG* out) {
    if (value == nullptr || out == nullptr) return FALSE;
    LONG v = 0;
    if (type == kTypeInt32 || type == kTypeUInt32) {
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
    LONG inches = TenthMmToHundredthInch(value);
    if (item == 268 || item == 269 || item == 324) {
        if (inches > 19) inches = 19;
        if (inches < -19) inches = -19;
    }
    return inches;
}

}  // namespace kelv::settings
