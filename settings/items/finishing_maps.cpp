// Finishing-position maps: a value table ties each user-side staple or punch value to
// a device-side one, and a row translation turns the user's corner into the device's
// corner when N-up turns the sheet against the page ("cross" layouts).
#include "settings/items/finishing_maps.h"

#include <array>
#include <cstddef>

namespace kelv::settings {
namespace {

// Converts binding-edge, staple and punch choices between the user's and the device's view of a
// sheet, in both directions. Binding edges go through plain switches; staple and punch find a row
// in a shared value table, move to another row according to the layout, and read the other side's
// cell there. On a result of 1 the output is left unwritten. -1 marks an empty cell and cannot
// equal a uint16_t input.
constexpr int kNoValue = -1;

struct FinishingRow {
    int staple_user;    // item 320
    int punch_user;     // item 341
    int staple_device;  // item 326
    int punch_device;   // item 344
};

// Row numbers are the keys of kRowTranslation, so rows cannot be reordered on their own. Punch
// values 1 to 4 stand in rows 1 to 4 and again in 12 to 15; searches run from the top and take the
// first.
constexpr std::array<FinishingRow, 16> kFinishingValues = {{
    {0, 0, 0, 0},
    {3, 2, 257, 257},
    {5, 3, 514, 514},
    {7, 4, 771, 771},
    {1, 1, 1028, 1028},
    {4, kNoValue, 259, kNoValue},
    {2, kNoValue, 260, kNoValue},
    {6, kNoValue, 516, kNoValue},
    {8, kNoValue, 515, kNoValue},
    {9, 5, 1542, 1542},
    {10, kNoValue, 1799, kNoValue},
    {11, kNoValue, 2056, kNoValue},
    {13, 2, 2313, 257},
    {14, 3, 2570, 514},
    {15, 4, 2827, 771},
    {12, 1, 3084, 1028},
}};

// User row to device row, for the same and the cross layout class.
struct RowTranslation {
    int same;
    int cross;
};
// Each column holds every row number once, which makes the reverse search unambiguous. A repeated
// number would give two user positions one device position.
constexpr std::array<RowTranslation, 16> kRowTranslation = {{
    {0, 0},    // user row 0
    {1, 3},    // user row 1
    {4, 1},    // user row 2
    {2, 4},    // user row 3
    {3, 2},    // user row 4
    {6, 5},    // user row 5
    {5, 8},    // user row 6
    {7, 6},    // user row 7
    {8, 7},    // user row 8
    {9, 9},    // user row 9
    {10, 10},  // user row 10
    {11, 11},  // user row 11
    {12, 14},  // user row 12
    {15, 12},  // user row 13
    {13, 15},  // user row 14
    {14, 13},  // user row 15
}};

enum class LayoutClass { kNone, kSame, kCross };

// The two page-count groups swap roles with the orientation: 2 pages is cross in portrait and same
// in landscape. A count such as 3 has no class.
LayoutClass ClassOf(const FinishingLayout& layout) {
    const uint16_t p = layout.pages_per_sheet;
    const bool straight = p == 1 || p == 4 || p == 16;
    const bool turned = p == 2 || p == 8 || p == 32;
    if (layout.orientation == 1)
        return straight ? LayoutClass::kSame : turned ? LayoutClass::kCross : LayoutClass::kNone;
    if (layout.orientation == 2)
        return turned ? LayoutClass::kSame : straight ? LayoutClass::kCross : LayoutClass::kNone;
    return LayoutClass::kNone;
}

// Rows that keep their corner whatever the layout.
bool NeedsNoLayout(size_t row) {
    // Both columns map these rows to themselves, so skipping the class check lets them work where
    // the layout has none: staple 9 in landscape with 3 pages still gives 1542.
    return row == 0 || row == 9 || row == 10 || row == 11;
}

int UserCell(const FinishingRow& row, bool staple) {
    return staple ? row.staple_user : row.punch_user;
}
int DeviceCell(const FinishingRow& row, bool staple) {
    return staple ? row.staple_device : row.punch_device;
}

}  // namespace

// Two user values share each nonzero device edge, so this direction needs no layout;
// DeriveUserBindingEdge needs it to choose between the two.
int MapBindingEdgeToDevice(uint16_t user_value, uint16_t* device_value) {
    if (device_value == nullptr) return 1;
    switch (user_value) {
        case 0:
            *device_value = 0;
            return 0;
        case 1:
        case 3:
            *device_value = 3;
            return 0;
        case 2:
        case 7:
            *device_value = 4;
            return 0;
        case 4:
        case 8:
            *device_value = 2;
            return 0;
        case 5:
        case 6:
            *device_value = 1;
            return 0;
        default:
            return 1;
    }
}

int DeriveUserBindingEdge(const FinishingLayout* layout, uint16_t* user_value) {
    if (layout == nullptr || user_value == nullptr) return 1;
    // Zero is answered before the layout is classified, so it holds even for 3 pages per sheet.
    if (layout->device_value == 0) {
        *user_value = 0;
        return 0;
    }
    const LayoutClass cls = ClassOf(*layout);
    if (cls == LayoutClass::kNone) return 1;
    const bool same = cls == LayoutClass::kSame;
    switch (layout->device_value) {
        case 1:
            *user_value = same ? 6 : 5;
            return 0;
        case 2:
            *user_value = same ? 8 : 4;
            return 0;
        case 3:
            *user_value = same ? 1 : 3;
            return 0;
        case 4:
            *user_value = same ? 2 : 7;
            return 0;
        default:
            return 1;
    }
}

// Staple 3 in portrait with 2 pages is found in row 1, the cross column sends row 1 to row 3, and
// the result is that row's 771.
int MapFinishingPositionToDevice(DDMID item, const FinishingLayout* layout, uint16_t* device_value) {
    if (layout == nullptr || device_value == nullptr || (item != 320 && item != 341)) return 1;
    const bool staple = item == 320;
    for (size_t row = 0; row < kFinishingValues.size(); ++row) {
        const int user = UserCell(kFinishingValues[row], staple);
        if (user == kNoValue || user != layout->user_value) continue;
        size_t target = row;
        if (!NeedsNoLayout(row)) {
            const LayoutClass cls = ClassOf(*layout);
            if (cls == LayoutClass::kNone) return 1;
            target = static_cast<size_t>(cls == LayoutClass::kSame ? kRowTranslation[row].same
                                                                   : kRowTranslation[row].cross);
        }
        const int device = DeviceCell(kFinishingValues[target], staple);
        // With the present tables a filled user cell does not lead to an empty device cell; the
        // check matters once a table is edited.
        if (device == kNoValue) return 1;
        *device_value = static_cast<uint16_t>(device);
        return 0;
    }
    return 1;
}

// Undoes MapFinishingPositionToDevice under the same layout. Staple device value 771 in portrait
// with 2 pages matches row 3; the cross column holds 3 at user row 1, whose staple value is 3.
int DeriveUserFinishingPosition(DDMID item, const FinishingLayout* layout, uint16_t* user_value) {
    if (layout == nullptr || user_value == nullptr || (item != 320 && item != 341)) return 1;
    const bool staple = item == 320;
    for (size_t row = 0; row < kFinishingValues.size(); ++row) {
        const int device = DeviceCell(kFinishingValues[row], staple);
        if (device == kNoValue || device != layout->device_value) continue;
        size_t source = row;
        if (!NeedsNoLayout(row)) {
            const LayoutClass cls = ClassOf(*layout);
            if (cls == LayoutClass::kNone) return 1;
            // The translation read from right to left: the user row that maps here.
            bool found = false;
            for (size_t u = 0; u < kRowTranslation.size() && !found; ++u) {
                const int mapped =
                    cls == LayoutClass::kSame ? kRowTranslation[u].same : kRowTranslation[u].cross;
                if (static_cast<size_t>(mapped) == row) {
                    source = u;
                    found = true;
                }
            }
            if (!found) return 1;
        }
        const int user = UserCell(kFinishingValues[source], staple);
        if (user == kNoValue) return 1;
        *user_value = static_cast<uint16_t>(user);
        return 0;
    }
    return 1;
}

}  // namespace kelv::settings
