// Fuzzer over sequences of application image pieces: well-formed blocks whose ids,
// offsets, lengths, totals, rotations and formats come from the data, sent in any
// order (each with its own clip: the fixture has no page layout); whatever is refused or dropped, the stream must decode once the page's image
// is ended.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/escapes/escape_fixture.h"
#include "device/korva/korva_decoder.h"

namespace {

constexpr uint32_t kDescriptionAt = 40, kBitmapAt = 72, kClipAt = kBitmapAt + 40 + 4 * 4, kDataAt = kClipAt + 8;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v)), Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::graphics;
    kelv::device::MemorySink sink;
    fixture::EscapeDevice device(&sink);
    if (!device.ok()) std::abort();
    device.pdev()->app_escape.enabled = 1;
    // Each piece: 8 bytes of choices.
    for (size_t at = 0; at + 8 <= size && at < 8 * 64; at += 8) {
        const uint8_t* c = data + at;
        const uint16_t id = c[0] & 0x80 ? 0 : c[0] & 7;
        const uint32_t total = static_cast<uint32_t>(c[1] | c[2] << 8) * 4;
        const uint32_t offset = static_cast<uint32_t>(c[3] | (c[4] & 0x3F) << 8) * 4;
        const uint32_t length = static_cast<uint32_t>(c[5] | (c[6] & 0x0F) << 8);
        static const uint16_t kRotations[] = {0, 90, 180, 270, 45};
        static const uint16_t kBits[] = {24, 8, 4, 24};
        std::vector<uint8_t> b(kDataAt + length, 0x5A);
        Put32(b, 0, static_cast<uint32_t>(b.size()));
        Put32(b, 8, kDescriptionAt), Put32(b, 12, total), Put32(b, 16, offset), Put32(b, 20, length);
        Put16(b, 24, id), Put16(b, 26, kRotations[c[7] % 5]), Put32(b, 36, kClipAt);
        Put16(b, kClipAt, 0), Put16(b, kClipAt + 2, 0), Put16(b, kClipAt + 4, 100), Put16(b, kClipAt + 6, 100);
        Put32(b, kDescriptionAt, 0);
        Put16(b, kDescriptionAt + 4, 10), Put16(b, kDescriptionAt + 6, 20);
        Put16(b, kDescriptionAt + 8, 8), Put16(b, kDescriptionAt + 10, 8);
        Put32(b, kDescriptionAt + 12, 0);
        Put16(b, kDescriptionAt + 16, 16), Put16(b, kDescriptionAt + 18, 16);
        Put32(b, kDescriptionAt + 20, kDataAt), Put32(b, kDescriptionAt + 24, kBitmapAt);
        Put32(b, kDescriptionAt + 28, 0x00CC0020);
        Put32(b, kBitmapAt, 40), Put32(b, kBitmapAt + 4, 16), Put32(b, kBitmapAt + 8, 16);
        Put16(b, kBitmapAt + 14, kBits[(c[7] >> 3) & 3]);
        Put32(b, kBitmapAt + 16, c[7] & 0x20 ? 5 : 4);
        Put32(b, kBitmapAt + 32, c[7] & 0x40 ? 4 : 0);
        (void)ServeEscape(device.pdev(), kEscAppDrawImage, static_cast<ULONG>(b.size()), b.data(), 0, nullptr);
    }
    if (device.Finish() != 0) return 0;
    const kelv::device::DecodeResult decoded = kelv::device::DecodeKorvaCommands(sink.bytes.data(), sink.bytes.size());
    if (!decoded.ok) std::abort();
    return 0;
}
