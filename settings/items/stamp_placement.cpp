// Stamp placement: the extent of a rotated stamp, its offset so that it stays on the
// page, and either one aligned position or a grid of tiles covering the page.
#include "settings/items/stamp_placement.h"

#include <cmath>

namespace kelv::settings {
namespace {

// Finds where a stamp turned by whole degrees lands on a page and maps stamp points to page
// points. ComputeStampPlacement fills a StampPlacement with the rotation, offset, tile size and
// tile counts; GetStampTilePoint then reads that record for each point, so the record has to be
// filled first. Two tile counts of 0 mark a single aligned stamp, for which the tile number is
// ignored.
constexpr double kPi = 3.1415926536;
constexpr int64_t kMaxTiles = 0x7FFFFFF;
constexpr uint16_t kModeAboutCentre = 2;

// Whole tiles needed to cover `length`, a remainder adding one.
int64_t TilesToCover(float length, float tile) {
    // The negated test refuses a NaN size along with 0 and negative ones, before the division.
    if (!(tile > 0)) return 0;
    const double whole = std::floor(static_cast<double>(length) / tile);
    int64_t count = static_cast<int64_t>(whole);
    // A length of 500 over tiles of 200 gives 2 whole tiles and 100 left over, so 3; a length of
    // 400 gives exactly 2.
    if (static_cast<double>(length) - whole * tile > 0) ++count;
    return count;
}

}  // namespace

int ComputeStampPlacement(float page_width, float page_height, float stamp_width, float stamp_height,
                          int16_t angle, uint16_t mode, uint16_t alignment, StampPlacement* placement) {
    if (placement == nullptr) return -1;
    const double a = angle * kPi / 180;
    const double s = std::sin(a);
    const double c = std::cos(a);
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
    if (mode == kModeAboutCentre) {
        // The offset is the centre minus its rotated image, so the centre maps onto itself. The
        // extent stays that of the unturned stamp.
        x = stamp_width / 2.0 - (stamp_width / 2.0 * c + stamp_height / 2.0 * s);
        y = stamp_height / 2.0 - (-stamp_width / 2.0 * s + stamp_height / 2.0 * c);
        width = stamp_width;
        height = stamp_height;
    } else if (angle >= 0) {
        // From 0 to 90 degrees the corner (stamp_width, 0) turns to y = -s * stamp_width, which
        // the offset adds back. A 100 by 50 stamp at 90 degrees gets a box of about 50 by 100 and
        // a y of 100.
        width = stamp_width * c + stamp_height * s;
        height = stamp_width * s + stamp_height * c;
        y = s * stamp_width;
    } else {
        // A negative turn carries the corner (0, stamp_height) to a negative x instead, so here
        // the shift is in x.
        const double s2 = std::sin(-a);
        const double c2 = std::cos(-a);
        width = stamp_width * c2 + stamp_height * s2;
        height = stamp_width * s2 + stamp_height * c2;
        x = s2 * stamp_height;
    }
    placement->matrix[0] = static_cast<float>(c);
    placement->matrix[1] = static_cast<float>(s);
    placement->matrix[2] = static_cast<float>(-s);
    placement->matrix[3] = static_cast<float>(c);

    if (alignment == 0) {
        placement->x_offset = static_cast<float>(x);
        placement->y_offset = static_cast<float>(y);
        placement->tile_width = static_cast<float>(width);
        placement->tile_height = static_cast<float>(height);
        const int64_t across = TilesToCover(page_width, placement->tile_width);
        const int64_t down = TilesToCover(page_height, placement->tile_height);
        placement->tiles_across = static_cast<uint16_t>(across > 0xFFFF ? 0xFFFF : across);
        placement->tiles_down = static_cast<uint16_t>(down > 0xFFFF ? 0xFFFF : down);
        // Two counts of 0xFFFF multiply to more than an int holds, hence the 64-bit product and
        // the cap before the cast.
        const int64_t tiles = int64_t{placement->tiles_across} * placement->tiles_down;
        return static_cast<int>(tiles > kMaxTiles ? kMaxTiles : tiles);
    }
    // Alignment adds to the rotation shift already in x and y. A box 100 wide on a page 600 wide
    // moves by 250 for centre and 500 for right; unlisted values act as left or top.
    switch (alignment & 0xF00) {
        case 0x100:
            break;
        case 0x200:
            x += page_width / 2.0 - width / 2;
            break;
        case 0x300:
            x += page_width - width;
            break;
        default:
            break;
    }
    switch (alignment & 0xF) {
        case 1:
            break;
        case 2:
            y += page_height / 2.0 - height / 2;
            break;
        case 3:
            y += page_height - height;
            break;
        default:
            break;
    }
    placement->x_offset = static_cast<float>(x);
    placement->y_offset = static_cast<float>(y);
    placement->tile_width = static_cast<float>(width);
    placement->tile_height = static_cast<float>(height);
    placement->tiles_across = 0;
    placement->tiles_down = 0;
    return 1;
}

int GetStampTilePoint(const StampPlacement* placement, float x, float y, int tile, float* page_x,
                      float* page_y) {
    if (placement == nullptr || page_x == nullptr || page_y == nullptr) return -1;
    const float* m = placement->matrix;
    float dx = placement->x_offset;
    float dy = placement->y_offset;
    if (placement->tiles_across != 0 || placement->tiles_down != 0) {
        const int tiles = placement->tiles_across * placement->tiles_down;
        // With either count 0 this refuses every tile, so the division by tiles_across below never
        // meets a 0. Tiles run row by row: with 3 across, tile 4 is column 1 of row 1, counted
        // from 0.
        if (tile < 0 || tile >= tiles) return -1;
        dx += static_cast<float>(tile % placement->tiles_across) * placement->tile_width;
        dy += static_cast<float>(tile / placement->tiles_across) * placement->tile_height;
    }
    *page_x = x * m[0] + y * m[1] + dx;
    *page_y = x * m[2] + y * m[3] + dy;
    return 0;
}

}  // namespace kelv::settings
