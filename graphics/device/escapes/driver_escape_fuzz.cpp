// Fuzzer over DrvEscape: each call takes its code, input size and output size from the
// data and gets buffers of exactly those sizes (so a read or write past them is caught
// by the sanitizers); the escapes run against a device context inside a page, and the
// stream they leave must decode once the page's image is ended.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/escapes/escape_fixture.h"
#include "device/korva/korva_decoder.h"

namespace {

uint16_t Take16(const uint8_t*& p, const uint8_t* end) {
    uint16_t v = 0;
    for (int i = 0; i < 2 && p < end; ++i) v = static_cast<uint16_t>(v | *p++ << (8 * i));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::graphics;
    kelv::device::MemorySink sink;
    fixture::EscapeDevice device(&sink);
    if (!device.ok()) std::abort();
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    // Each call: 16-bit code, 16-bit input size, 16-bit output size, then the input.
    for (int calls = 0; calls < 64 && end - p >= 6; ++calls) {
        const uint16_t code = Take16(p, end);
        const size_t asked = Take16(p, end);
        const size_t out_size = Take16(p, end);
        const size_t in_size = std::min<size_t>(asked, static_cast<size_t>(end - p));
        std::vector<uint8_t> in(p, p + in_size);
        p += in_size;
        std::vector<uint8_t> out(out_size);
        (void)ServeEscape(device.pdev(), code, static_cast<ULONG>(in_size), in_size ? in.data() : nullptr,
                          static_cast<ULONG>(out_size), out_size ? out.data() : nullptr);
    }
    if (device.Finish() != 0) return 0;
    const kelv::device::DecodeResult decoded = kelv::device::DecodeKorvaCommands(sink.bytes.data(), sink.bytes.size());
    if (!decoded.ok) std::abort();
    return 0;
}
