// Device-font metrics blocks from model files through the font build and the code map:
// every read stays inside the block, whatever its offsets and counts say.
#include <cstdint>
#include <vector>

#include "graphics/device_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> block(data, data + size);
    kelv::graphics::DeviceFont font{};
    if (!kelv::graphics::BuildDeviceFont(block, &font)) return 0;
    if (font.has_code_map)
        for (uint32_t code : {0u, 0x20u, 0x41u, 0xA5u, 0xFFu, 0x5Cu, 0x8140u, 0x889Fu, 0xE040u, 0xFFFFu})
            (void)kelv::graphics::MapCharCodeToGlyph(&font.code_map, static_cast<uint16_t>(code));
    return 0;
}
