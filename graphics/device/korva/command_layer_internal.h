// The command layer's records, shared by its source files.
#pragma once

#include <cstdint>
#include <memory>

#include "device/korva/command_layer.h"

namespace kelv::device {

// What was last sent; compared by the setters.
struct StateCache {
    uint32_t valid;  // 0: nothing counts as equal
    float transform[6];
    float line_width;
    int32_t line_join;
    int32_t line_cap;
    float miter_limit;
    int32_t switch_ai;
    int16_t fill_rule;
    int16_t paint_operation;
    int16_t rop_kind;
    uint32_t rop_code;
    uint8_t colour_target;
    uint8_t colour_kind;
    uint32_t colour_value;
    uint8_t line_style;
    // The owned data pointer makes the whole StateCache move-only. It also rules out clearing the
    // record bytewise, since that would drop the pointer without freeing its block.
    struct {
        uint32_t x, y;
        uint8_t target, kind, bits;
        int16_t width, height;
        uint8_t fixed;
        uint32_t length;
        std::unique_ptr<uint8_t[]> data;  // none = never equal
    } image_brush;
    uint8_t background_target, background_kind, background_mode;
    uint32_t background_colour;
    int32_t switch_ff[2];
    int16_t palette_entries;
    uint8_t palette_format;
    uint16_t palette_length;
    // A fixed buffer of 768 bytes, which is 256 entries of three bytes. Nothing longer can be
    // remembered here, so palette_length must stay within kPaletteCacheBytes.
    uint8_t palette[kPaletteCacheBytes];
    int16_t fa_other;
    int16_t fa_selector1;
    int32_t font_id;
    float font_matrix[6];
    uint16_t switch_fh[2];
};

struct CommandLayer {
    uint32_t reset_glyphs_per_page;
    uint32_t glyph_memory_on;
    PrinterMemoryAllocator* allocator;
    uint32_t glyph_capacity;
    // Nonzero while point_x and point_y can serve as the origin for deltas. They hold whole
    // pixels, so a current point with a fraction cannot be kept and has to clear this flag.
    uint32_t point_valid;
    int32_t point_x, point_y;  // whole device pixels
    std::unique_ptr<StateCache> cache;
    OutputStream* stream;
    uint32_t offsets_in_64;
    uint32_t pdl_version;
    uint32_t hook_mode;
};

}  // namespace kelv::device
