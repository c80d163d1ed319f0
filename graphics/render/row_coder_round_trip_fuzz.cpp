// libFuzzer target: any rows coded by the row coder decode back to themselves. The first
// bytes choose width, depth and declared rows; the rest fills the rows (repeated).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/row_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::graphics;
    if (size < 4) return 0;
    const uint32_t width = 1 + (static_cast<uint32_t>(data[0]) << 8 | data[1]) % 2048;
    static constexpr uint32_t kDepths[3] = {8, 24, 32};
    const uint32_t bits = kDepths[data[2] % 3];
    const uint32_t height = 1 + data[3] % 24;
    const uint8_t* body = data + 4;
    const size_t body_size = size - 4;
    const size_t row_bytes = static_cast<size_t>(width) * (bits / 8);
    std::vector<uint8_t> image(row_bytes * height);
    for (size_t i = 0; i < image.size(); ++i) image[i] = body_size == 0 ? 0 : body[i % body_size];

    RowCoder* coder = CreateRowCoder(width, height, bits);
    if (coder == nullptr) std::abort();
    // Output no larger than the rows, as the compressor gives it; out of room is fine.
    std::vector<uint8_t> coded(image.size());
    size_t length = 0;
    bool fits = true;
    for (uint32_t y = 0; y < height && fits; ++y) {
        const int64_t n = EncodeRow(coder, image.data() + y * row_bytes, coded.data() + length,
                                    static_cast<uint32_t>(coded.size() - length));
        if (n < 0) fits = false;
        else length += static_cast<size_t>(n);
    }
    const int64_t tail = FinishRowCoder(coder, coded.data() + length, static_cast<uint32_t>(coded.size() - length));
    if (!fits || tail < 0) return 0;
    length += static_cast<size_t>(tail);
    if (length > coded.size()) std::abort();
    std::vector<uint8_t> decoded;
    RowDecodeError error;
    if (!DecodeRowCodedImage(coded.data(), length, width, height, bits, &decoded, &error)) std::abort();
    if (decoded != image) std::abort();
    return 0;
}
