// A 10 MB JPEG drawn through the application image escape in 0xFF00-byte pieces into
// a job file, against the same bytes written straight into the file behind one image
// header. Aim: the escape path within 10 % of the direct write.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/escapes/escape_fixture.h"
#include "platform/testhooks.h"

namespace {

using kelv::graphics::fixture::EscapeDevice;

// 10,485,760 bytes in pieces of 65,280 make 160 full pieces and a last one of 40,960, so both
// loops below have to handle a short final piece.
constexpr uint32_t kImageBytes = 10 * 1024 * 1024;
constexpr uint32_t kPiece = 0xFF00;
// Byte offsets within the block, each part starting where the previous one ends: 32 bytes of
// description from 40, 40 of bitmap header from 72, 8 of clip from 112, then the data from 120.
constexpr uint32_t kDescriptionAt = 40, kBitmapAt = 72, kClipAt = kBitmapAt + 40, kDataAt = kClipAt + 8;

const std::string& Root() {
    static const std::string root = [] {
        char pattern[] = "/tmp/kelv-image-bench.XXXXXX";
        std::string r = mkdtemp(pattern);
        // The devices below write to C:\out, which lies at c/out under the root, so the folder has
        // to exist before the first one opens its file.
        std::filesystem::create_directories(r + "/c/out");
        kelv::testhooks::SetRoot(r);
        std::atexit([] { std::filesystem::remove_all(Root()); });
        return r;
    }();
    return root;
}

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12. There is no bounds
// check, so at + 1 must lie inside the block.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v)), Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// The block of one piece; its data bytes are filled in place for each piece.
std::vector<uint8_t> PieceBlock() {
    // Sized for a full piece and zeroed, so fields not set below read as 0. A shorter last piece
    // uses only the front of it.
    std::vector<uint8_t> b(kDataAt + kPiece, 0);
    // The same byte value as in the direct benchmark, so both paths carry equal data. It is set
    // once; the timed loop rewrites only header fields.
    std::fill(b.begin() + kDataAt, b.end(), 0xA5);
    Put32(b, 8, kDescriptionAt), Put32(b, 12, kImageBytes);
    Put16(b, kDescriptionAt + 8, 1000), Put16(b, kDescriptionAt + 10, 1000);
    Put32(b, kDescriptionAt + 12, 0);
    Put16(b, kDescriptionAt + 16, 1000), Put16(b, kDescriptionAt + 18, 1000);
    // The data and the bitmap header are given as offsets from the start of the block, not as
    // pointers.
    Put32(b, kDescriptionAt + 20, kDataAt), Put32(b, kDescriptionAt + 24, kBitmapAt);
    Put32(b, kDescriptionAt + 28, 0x00CC0020);
    // Laid out as a BITMAPINFOHEADER: size 40, 1000 by 1000, 24 bits at +14 and compression 4
    // (BI_JPEG) at +16.
    Put32(b, kBitmapAt, 40), Put32(b, kBitmapAt + 4, 1000), Put32(b, kBitmapAt + 8, 1000);
    Put16(b, kBitmapAt + 14, 24), Put32(b, kBitmapAt + 16, 4);
    // The image's own clip: the fixture has no page layout to clip to.
    Put32(b, 36, kClipAt);
    Put16(b, kClipAt, 0), Put16(b, kClipAt + 2, 0), Put16(b, kClipAt + 4, 4000), Put16(b, kClipAt + 6, 4000);
    return b;
}

void BM_ImageThroughEscape(benchmark::State& state) {
    (void)Root();
    std::vector<uint8_t> block = PieceBlock();
    for (auto _ : state) {
        // A new device for each pass, opened and finished inside the timing here and in the direct
        // benchmark, so that cost falls on both.
        EscapeDevice device(nullptr, u"C:\\out\\escape.prn");
        if (!device.ok()) std::abort();
        device.pdev()->app_escape.enabled = 1;
        // The first piece goes out with id 0; the positive answer to each piece is the id sent
        // with the next one.
        uint16_t id = 0;
        for (uint32_t offset = 0; offset < kImageBytes; offset += kPiece) {
            const uint32_t length = std::min(kPiece, kImageBytes - offset);
            // The block's own length must follow the piece: 65,400 for a full one, 41,080 for the
            // last. The same figure is passed as the input size.
            Put32(block, 0, kDataAt + length);
            Put32(block, 16, offset), Put32(block, 20, length), Put16(block, 24, id);
            const LONG r = kelv::graphics::ServeEscape(device.pdev(), kelv::graphics::kEscAppDrawImage,
                                                       kDataAt + length, block.data(), 0, nullptr);
            if (r <= 0) std::abort();
            id = static_cast<uint16_t>(r);
        }
        if (device.Finish() != 0) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_ImageThroughEscape)->Unit(benchmark::kMillisecond);

void BM_SameBytesWrittenDirectly(benchmark::State& state) {
    (void)Root();
    std::vector<uint8_t> piece(kPiece, 0xA5);
    for (auto _ : state) {
        EscapeDevice device(nullptr, u"C:\\out\\direct.prn");
        if (!device.ok()) std::abort();
        auto* layer = static_cast<kelv::device::CommandLayer*>(device.pdev()->command_layer);
        kelv::device::ImageRecord r{};
        r.width = r.height = 1000, r.mask_flag = 1, r.source_flag = 2, r.colour_format = 5;
        // The header announces the whole image once, so the pieces written after it must add up to
        // exactly kImageBytes.
        r.method[0] = 4, r.method[1] = 8, r.method[2] = 1, r.data_length = kImageBytes;
        if (kelv::device::EmitImage(layer, r) != 0) std::abort();
        for (uint32_t offset = 0; offset < kImageBytes; offset += kPiece) {
            const uint32_t length = std::min(kPiece, kImageBytes - offset);
            if (kelv::device::WriteRawData(layer, piece.data(), length) != 0) std::abort();
        }
        if (device.Finish() != 0) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_SameBytesWrittenDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
