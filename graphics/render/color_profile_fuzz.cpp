// Fuzzer over the ICC profile loader: any bytes either make a usable transform, which
// must then convert pixels, or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/color_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelv::graphics::ColorTransform transform;
    std::memset(&transform, 0, sizeof transform);
    const int result = kelv::graphics::LoadIccProfileBytes(&transform, data, size);
    if (result == 0) {
        uint8_t pixels[3 * 8] = {0, 0, 0, 255, 255, 255, 1, 128, 254, 17, 34, 68, 255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 7, 7};
        kelv::graphics::ApplyColorTransform(&transform, pixels, pixels, 8);
    } else if (transform.kind != kelv::graphics::kTransformUnusable || transform.grid) {
        __builtin_trap();  // a refused profile must leave nothing half built
    }
    kelv::graphics::FreeColorTransform(&transform);
    return 0;
}
