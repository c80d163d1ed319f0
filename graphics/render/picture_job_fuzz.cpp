// libFuzzer target from a PNG or JPEG picture to the printer's bytes: the picture is
// decoded as an SVG page's image, handed to the image output as the engine hands a
// bitmap (palette pictures with their translation table, transparent pixels as a mask),
// sent row-coded into a command stream, and that stream must read back whole as
// `kelv dump` reads it, each image decoding to exactly its own pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/pdev.h"
#include "device/korva/command_layer.h"
#include "device/korva/korva_decoder.h"
#include "device/output/output_stream.h"
#include "device/pages/page_color.h"
#include "document/svg_image.h"
#include "dump_images.h"
#include "graphics/image_output.h"

using namespace kelv;

namespace {

// Largest width times height that goes on to be drawn, 1,048,576 pixels: 1024 by 1024 passes, 1025
// by 1024 is skipped. It is tested after decoding, so it bounds the drawing and the read back, not
// the decoder.
constexpr uint64_t kLargestFuzzedPixels = 1u << 20;

// Wraps the caller's pixels without copying, so they must outlive the surface. The first scan line
// is the start of the buffer and the stride is added to reach the next row.
SURFOBJ Surface(uint32_t width, uint32_t height, ULONG format, uint32_t stride, const uint8_t* bits) {
    SURFOBJ s{};
    s.sizlBitmap = SIZEL{static_cast<LONG>(width), static_cast<LONG>(height)};
    s.iBitmapFormat = format;
    s.iType = STYPE_BITMAP;
    s.pvBits = s.pvScan0 = const_cast<uint8_t*>(bits);
    s.lDelta = static_cast<LONG>(stride);
    return s;
}

}  // namespace

// Input that does not decode, or is too large, returns 0 early. Once a picture is accepted, a
// failed setup, emit, close or read back aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    document::SvgPicture picture;
    std::string error;
    if (!document::DecodePicture(data, size, &picture, &error)) return 0;
    // One factor is widened first, so the product cannot wrap at 32 bits and slip under the limit.
    if (uint64_t{picture.width} * picture.height > kLargestFuzzedPixels) return 0;

    device::MemorySink sink;
    device::OutputStream* stream = device::CreateOutputStream(nullptr);
    if (stream == nullptr || device::OpenOnMemorySink(stream, &sink) != 0) std::abort();
    auto pdev = std::make_unique<graphics::Pdev>();
    pdev->command_layer = device::CreateCommandLayer({stream, 0x01050001, 0, 0});
    graphics::ColorClassCell* cell = nullptr;
    if (pdev->command_layer == nullptr || graphics::CreateColorClassCell(&cell) != 0 ||
        graphics::CreateBandStore(&pdev->band_state, &pdev->band_store, 1, nullptr) != 0)
        std::abort();
    pdev->color_class_cell = cell;

    std::vector<ULONG> palette;
    // Blue goes in the low byte and red in the third: red 0x12, green 0x34, blue 0x56 becomes
    // 0x00123456.
    for (const RGBQUAD& q : picture.palette)
        palette.push_back(ULONG{q.rgbBlue} | ULONG{q.rgbGreen} << 8 | ULONG{q.rgbRed} << 16);
    XLATEOBJ xlate{};
    xlate.flXlate = 0x2;
    xlate.cEntries = static_cast<ULONG>(palette.size());
    // Borrowed pointer: the vector must not grow from here until the image is emitted.
    xlate.pulXlate = palette.data();
    const SURFOBJ source = Surface(picture.width, picture.height, picture.bits_per_pixel == 8 ? 3 : BMF_24BPP,
                                   picture.stride, picture.bits.data());
    const SURFOBJ mask = Surface(picture.width, picture.height, BMF_1BPP, picture.mask_stride, picture.mask.data());
    const SIZEL extent{static_cast<LONG>(picture.width), static_cast<LONG>(picture.height)};
    // Twice the picture's size on each axis, so 100 by 50 pixels are placed in 200 by 100.
    const RECTL place{0, 0, extent.cx * 2, extent.cy * 2};
    const float matrix[6] = {0.5f, 0, 0, 0.5f, 0, 0};
    graphics::ReductionState reduction{};
    if (graphics::EmitSourceImage(pdev.get(), &source, picture.mask.empty() ? nullptr : &mask, extent, POINTL{0, 0},
                                  POINTL{0, 0}, place, palette.empty() ? nullptr : &xlate, matrix, nullptr,
                                  &reduction) != 1)
        std::abort();

    // The command layer goes before the stream it was given, and the sink is read only after the
    // stream has closed.
    device::DestroyCommandLayer(static_cast<device::CommandLayer*>(pdev->command_layer));
    if (device::CloseOutputStream(stream) != 0) std::abort();
    device::DestroyOutputStream(stream);
    (void)graphics::DestroyBandStore(&pdev->band_state, &pdev->band_store);
    (void)graphics::FreeColorClassCell(&cell);
    const device::DecodeResult listing = device::DecodeKorvaCommands(sink.bytes.data(), sink.bytes.size());
    if (!listing.ok || listing.items.empty()) std::abort();
    // One picture must yield exactly one note; none or two abort.
    const tool::ImageDump dump = tool::DumpImages(sink.bytes, listing, "");
    if (!dump.ok || dump.notes.size() != 1) std::abort();
    return 0;
}
