// Writes row-coded images into a folder as seeds of the row decoder fuzzer, each behind
// the fuzzer's three leading bytes (width - 1, height - 1, depth 8/24/32 as 0/1/2): a
// flat image, a ramp and noise at each depth, coded by the row coder.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/row_coder.h"

namespace {

// The coded image behind its header, or nothing when the coder refuses it.
std::vector<uint8_t> Coded(uint32_t width, uint32_t height, uint32_t depth_index, int pattern) {
    static constexpr uint32_t kDepths[3] = {8, 24, 32};
    const uint32_t bits = kDepths[depth_index];
    const size_t row_bytes = static_cast<size_t>(width) * (bits / 8);
    std::vector<uint8_t> image(row_bytes * height);
    uint32_t noise = 12345;
    for (size_t i = 0; i < image.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        image[i] = pattern == 0 ? 0x80 : pattern == 1 ? static_cast<uint8_t>(i % row_bytes * 3)
                                                      : static_cast<uint8_t>(noise >> 16);
    }
    std::vector<uint8_t> out = {static_cast<uint8_t>(width - 1), static_cast<uint8_t>(height - 1),
                                static_cast<uint8_t>(depth_index)};
    std::vector<uint8_t> coded(image.size() * 2 + 64);
    kelv::graphics::RowCoder* coder = kelv::graphics::CreateRowCoder(width, height, bits);
    if (coder == nullptr) return {};
    size_t length = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const int64_t n = kelv::graphics::EncodeRow(coder, image.data() + y * row_bytes, coded.data() + length,
                                                    static_cast<uint32_t>(coded.size() - length));
        if (n < 0) {
            (void)kelv::graphics::FinishRowCoder(coder, nullptr, 0);
            return {};
        }
        length += static_cast<size_t>(n);
    }
    const int64_t tail =
        kelv::graphics::FinishRowCoder(coder, coded.data() + length, static_cast<uint32_t>(coded.size() - length));
    if (tail < 0) return {};
    out.insert(out.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(length + static_cast<size_t>(tail)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    static const char* const kPatterns[3] = {"flat", "ramp", "noise"};
    for (uint32_t depth = 0; depth < 3; ++depth) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            const std::vector<uint8_t> bytes = Coded(pattern == 2 ? 5 : 17, pattern == 0 ? 3 : 4, depth, pattern);
            if (bytes.empty()) return 1;
            std::ofstream(std::string(argv[1]) + "/" + kPatterns[pattern] + "-" + std::to_string(depth) + ".rc",
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return 0;
}
