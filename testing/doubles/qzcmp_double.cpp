// Test double of the outside bitmap-compression library: the six qzcmp_ entry points over
// a simple format it can also decode (`qzcmp_DecodeBitmap`): a header "QZ", the mode, the
// width and height (16-bit big-endian), then (count 1-255, byte) pairs over the rows'
// bytes. Every call is reported as debugger output ("qzcmp: <export> ..."); an export
// named in KELV_DOUBLE_FAIL fails, and KELV_QZCMP_GROW=1 codes every byte as its own
// pair, so the result is larger than the rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/windows.h"

namespace {

bool Fails(const char* name) {
    const char* list = std::getenv("KELV_DOUBLE_FAIL");
    return list != nullptr && std::strstr(list, name) != nullptr;
}

bool Grows() {
    const char* grow = std::getenv("KELV_QZCMP_GROW");
    return grow != nullptr && std::strcmp(grow, "1") == 0;
}

void Record(const std::string& line) {
    OutputDebugStringA(("qzcmp: " + line).c_str());
}

struct Compressor {
    bool bitmap_open = false;
    int mode = 0, width = 0, height = 0, row_bytes = 0;
    std::vector<uint8_t> coded;
};

constexpr size_t kHeaderSize = 7;

}  // namespace

KELV_EXTERN_C KELV_API void* qzcmp_LoadCompress() {
    Record("qzcmp_LoadCompress");
    if (Fails("qzcmp_LoadCompress")) return nullptr;
    return new Compressor();
}

KELV_EXTERN_C KELV_API int qzcmp_InitBitmap(void* context, int mode, int width, int height, int row_bytes) {
    Record("qzcmp_InitBitmap " + std::to_string(mode) + " " + std::to_string(width) + " " + std::to_string(height) +
           " " + std::to_string(row_bytes));
    auto* c = static_cast<Compressor*>(context);
    if (c == nullptr || Fails("qzcmp_InitBitmap") || (mode != 1 && mode != 2) || width <= 0 || height <= 0 ||
        width > 65535 || height > 65535 || row_bytes != (width + 7) / 8) {
        return -1;
    }
    *c = Compressor{true, mode, width, height, row_bytes, {}};
    return 0;
}

KELV_EXTERN_C KELV_API int qzcmp_CompressBitmap(void* context, const void* rows, int row_count,
                                                uint32_t* compressed_length) {
    Record("qzcmp_CompressBitmap " + std::to_string(row_count));
    auto* c = static_cast<Compressor*>(context);
    if (c == nullptr || !c->bitmap_open || rows == nullptr || compressed_length == nullptr ||
        row_count != c->height || Fails("qzcmp_CompressBitmap")) {
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(rows);
    const size_t n = static_cast<size_t>(c->row_bytes) * static_cast<size_t>(row_count);
    c->coded = {'Q', 'Z', static_cast<uint8_t>(c->mode), static_cast<uint8_t>(c->width >> 8),
                static_cast<uint8_t>(c->width), static_cast<uint8_t>(c->height >> 8),
                static_cast<uint8_t>(c->height)};
    const size_t longest = Grows() ? 1 : 255;
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < longest && p[i + run] == p[i]) ++run;
        c->coded.push_back(static_cast<uint8_t>(run));
        c->coded.push_back(p[i]);
        i += run;
    }
    *compressed_length = static_cast<uint32_t>(c->coded.size());
    return 0;
}

KELV_EXTERN_C KELV_API int qzcmp_GetBitmap(void* context, void* destination) {
    Record("qzcmp_GetBitmap");
    auto* c = static_cast<Compressor*>(context);
    if (c == nullptr || !c->bitmap_open || destination == nullptr || Fails("qzcmp_GetBitmap")) return -1;
    std::memcpy(destination, c->coded.data(), c->coded.size());
    return 0;
}

KELV_EXTERN_C KELV_API int qzcmp_FinishBitmap(void* context) {
    Record("qzcmp_FinishBitmap");
    auto* c = static_cast<Compressor*>(context);
    if (c == nullptr || Fails("qzcmp_FinishBitmap")) return -1;
    *c = Compressor{};
    return 0;
}

KELV_EXTERN_C KELV_API int qzcmp_FreeCompress(void* context) {
    Record("qzcmp_FreeCompress");
    delete static_cast<Compressor*>(context);
    return Fails("qzcmp_FreeCompress") ? -1 : 0;
}

// Decodes the double's own format into `rows` ((width + 7) / 8 bytes per row): the bytes
// written, or -1 for data that is not whole or does not fill exactly `rows_size` bytes.
KELV_EXTERN_C KELV_API int64_t qzcmp_DecodeBitmap(const void* data, uint32_t size, void* rows, uint32_t rows_size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (p == nullptr || size < kHeaderSize || p[0] != 'Q' || p[1] != 'Z' || (size - kHeaderSize) % 2 != 0) return -1;
    const uint32_t width = static_cast<uint32_t>(p[3]) << 8 | p[4];
    const uint32_t height = static_cast<uint32_t>(p[5]) << 8 | p[6];
    if (static_cast<uint64_t>((width + 7) / 8) * height != rows_size) return -1;
    auto* out = static_cast<uint8_t*>(rows);
    uint32_t done = 0;
    for (uint32_t i = kHeaderSize; i < size; i += 2) {
        if (p[i] == 0 || p[i] > rows_size - done) return -1;
        std::memset(out + done, p[i + 1], p[i]);
        done += p[i];
    }
    return done == rows_size ? static_cast<int64_t>(done) : -1;
}
