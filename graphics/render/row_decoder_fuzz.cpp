// libFuzzer target over our row decoder: the first bytes choose the image's width,
// height and depth, the rest is taken as coded data. Any input is decoded or rejected
// with an offset inside the data, never read or written past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/row_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t width = 1 + data[0] % 96;
    const uint32_t height = 1 + data[1] % 32;
    static constexpr uint32_t kDepths[3] = {8, 24, 32};
    const uint32_t bits = kDepths[data[2] % 3];
    std::vector<uint8_t> rows;
    kelv::graphics::RowDecodeError error;
    const bool ok = kelv::graphics::DecodeRowCodedImage(data + 3, size - 3, width, height, bits, &rows, &error);
    if (ok && rows.size() != static_cast<size_t>(width) * height * (bits / 8)) std::abort();
    if (!ok && (error.offset > size - 3 || error.reason.empty())) std::abort();
    return 0;
}
