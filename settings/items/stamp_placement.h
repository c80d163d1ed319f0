// Placement of a stamp (watermark) on a page: rotation, alignment or tiling, and the
// mapping of stamp points into page coordinates for each tile.
#pragma once

#include <cstdint>

namespace kelv::settings {

// Units are those of the page and stamp sizes the caller gives.
struct StampPlacement {
    float matrix[4];  // {cos a, sin a, -sin a, cos a}
    float x_offset;
    float y_offset;
    float tile_width;
    float tile_height;
    uint16_t tiles_across;  // 0 when the stamp is aligned, not tiled
    uint16_t tiles_down;
};

// Mode 2 turns about the stamp's centre. Alignment 0 tiles the page; otherwise bits
// 0xF00 place it horizontally (0x100 left, 0x200 centre, 0x300 right) and bits 0xF
// vertically (1 top, 2 centre, 3 bottom). Answers the number of tiles, 1 when aligned,
// -1 for a null argument.
[[nodiscard]] int ComputeStampPlacement(float page_width, float page_height, float stamp_width,
                                        float stamp_height, int16_t angle, uint16_t mode, uint16_t alignment,
                                        StampPlacement* placement);

// Page point of a stamp point in tile `tile`; 0, or -1 for a null argument or a tile
// outside the placement.
[[nodiscard]] int GetStampTilePoint(const StampPlacement* placement, float x, float y, int tile,
                                    float* page_x, float* page_y);

}  // namespace kelv::settings
