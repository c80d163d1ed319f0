// Bitmap transfers on the sample printer: each call's commands read back from the job
// and compared as decoded command lists (the raster-operation roads, images, masks,
// clamped origins, mirrored destinations, 4-bit expansion), and the pieces below them
// (band list and group rule, translation kinds, row conversion, the quarter turn).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/jobs/job_flow.h"
#include "device/jobs/pdev_test_support.h"
#include "device/korva/korva_decoder.h"
#include "device/output/output_stream.h"
#include "graphics/band_list.h"
#include "graphics/color_match.h"
#include "graphics/image_output.h"
#include "graphics/path_render.h"
#include "platform/engine_objects.h"
#include "platform/testhooks.h"

namespace kelv::graphics::testing {
namespace {

// A source bitmap the engine would hand over.
struct Bitmap {
    std::vector<uint8_t> bits;
    SURFOBJ obj{};
    Bitmap(ULONG format, LONG width, LONG height, LONG stride, std::vector<uint8_t> data) : bits(std::move(data)) {
        bits.resize(static_cast<size_t>(stride) * height);
        obj.sizlBitmap = SIZEL{width, height};
        obj.iBitmapFormat = format;
        obj.pvBits = obj.pvScan0 = bits.data();
        obj.lDelta = stride;
        obj.cjBits = static_cast<ULONG>(bits.size());
        obj.iType = STYPE_BITMAP;
    }
};

XLATEOBJ Table(std::vector<ULONG>& entries) {
    XLATEOBJ x{};
    x.flXlate = 0x2;
    x.cEntries = static_cast<ULONG>(entries.size());
    x.pulXlate = entries.data();
    return x;
}

class BitmapTransferTest : public SamplePrinterTest {
  protected:
    void SetUp() override {
        SamplePrinterTest::SetUp();
        SYSTEMTIME t{};
        t.wYear = 2026, t.wMonth = 12, t.wDay = 15, t.wHour = 1;
        testhooks::SetFixedClock(t, 5000);
        SetJobOutputSinkForTesting(&sink_);
        blank_ = Lines(Start());
    }
    void TearDown() override {
        SetJobOutputSinkForTesting(nullptr);
        testhooks::ClearFixedClock();
        SamplePrinterTest::TearDown();
    }

    Pdev* Start(const std::vector<std::pair<DDMID, int64_t>>& items = {}) {
        sink_ = device::MemorySink{};
        devmode_ = CreateDcDevmode([](DriverDevmode* d, PrinterData*) { UseForm(d, u"A4", 9, 2100, 2970); });
        GDIINFO g{};
        DEVINFO d{};
        Pdev* pdev = Enable(devmode_, &g, &d);
        EXPECT_NE(pdev, nullptr);
        if (pdev == nullptr) return nullptr;
        for (const auto& [id, value] : items) Set(pdev, id, value);
        EXPECT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Blt"), 3));
        EXPECT_TRUE(DocStartPage(pdev));
        target_ = SURFOBJ{};
        target_.dhpdev = reinterpret_cast<DHPDEV>(pdev);
        target_.iType = STYPE_DEVICE;
        return pdev;
    }

    // The whole job's commands.
    std::vector<std::string> Lines(Pdev* pdev) {
        EXPECT_TRUE(DocSendPage(pdev));
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
        EXPECT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
        // The raw data after each image command, in order.
        raw_.clear();
        for (size_t i = 0; i + 1 < decoded.items.size(); ++i) {
            const std::string& name = decoded.items[i].name;
            const size_t at = decoded.items[i].operands.rfind("+raw ");
            if ((name != "Cq" && name != "Cp") || at == std::string::npos) continue;
            const size_t n = std::stoul(decoded.items[i].operands.substr(at + 5));
            const size_t end = decoded.items[i + 1].offset;
            raw_.emplace_back(sink_.bytes.begin() + static_cast<long>(end - n), sink_.bytes.begin() + static_cast<long>(end));
        }
        std::vector<std::string> lines = device::CommandLines(decoded);
        size_t end = 0;
        while (end < lines.size() && lines[end].rfind("ED", 0) != 0) ++end;
        lines.resize(std::min(lines.size(), end + 1));  // up to the page end
        return lines;
    }

    // The commands the drawing added to a blank page (the page start may differ in its
    // colour byte).
    std::vector<std::string> Finish(Pdev* pdev) {
        const std::vector<std::string> lines = Lines(pdev);
        auto same = [](const std::string& a, const std::string& b) {
            return a == b || (a.rfind("Ec", 0) == 0 && b.rfind("Ec", 0) == 0);
        };
        size_t head = 0, tail = 0;
        while (head < lines.size() && head < blank_.size() && same(lines[head], blank_[head])) ++head;
        while (tail < lines.size() - head && tail < blank_.size() - head &&
               same(lines[lines.size() - 1 - tail], blank_[blank_.size() - 1 - tail]))
            ++tail;
        return std::vector<std::string>(lines.begin() + static_cast<long>(head),
                                        lines.end() - static_cast<long>(tail));
    }

    device::MemorySink sink_;
    std::vector<BYTE> devmode_;
    SURFOBJ target_{};
    std::vector<std::string> blank_;
    std::vector<std::vector<uint8_t>> raw_;
};

// One transfer and the commands it adds to a page.
struct BltCase {
    const char* name;
    ULONG rop4;
    bool with_brush;
    BYTE clip_kind;  // 0xFF none
    RECTL clip_bounds;
    std::vector<std::string> expected;
};

TEST_F(BitmapTransferTest, FillRoadsFollowTheRasterOperation) {
    const std::vector<BltCase> cases = {
        {"black", 0x0000, false, 0xFF, {}, {"AR", "AM 2 4 0 0 0", "AJ 1", "AL 1 13", "AK 2", "CG 10 20 30 40"}},
        {"white", 0xFFFF, false, 0xFF, {}, {"AR", "AM 2 4 255 255 255", "AJ 1", "AL 1 13", "AK 2", "CG 10 20 30 40"}},
        {"nothing", 0xAAAA, true, 0xFF, {}, {}},
        {"pattern copy", 0xF0F0, true, 0xFF, {}, {"AR", "AL 1 13", "AM 2 4 255 0 0", "AJ 1", "AK 2", "CG 10 20 30 40"}},
        {"pattern xor", 0x5A5A, true, 0xFF, {}, {"AR", "AL 1 7", "AM 2 4 255 0 0", "AJ 1", "AK 2", "CG 10 20 30 40"}},
        {"destination invert", 0x5555, false, 0xFF, {}, {"AR", "AL 1 6", "AJ 1", "AK 2", "CG 10 20 30 40"}},
        {"mask not consulted", 0xAAF0, true, 0xFF, {}, {"AR", "AL 1 13", "AM 2 4 255 0 0", "AJ 1", "AK 2", "CG 10 20 30 40"}},
        // A single clip rectangle cutting into a same-size fill cuts the rectangle instead.
        {"cut by the clip", 0xF0F0, true, DC_RECT, {15, 0, 100, 35},
         {"AR", "AL 1 13", "AM 2 4 255 0 0", "AJ 1", "AK 2", "CG 15 20 30 35"}},
        {"clip holding the fill", 0xF0F0, true, DC_RECT, {0, 0, 100, 100},
         {"AR", "AL 1 13", "AM 2 4 255 0 0", "AJ 1", "AK 2", "CG 10 20 30 40"}},
    };
    for (const BltCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pdev* pdev = Start();
        ASSERT_NE(pdev, nullptr);
        RECTL dest{10, 40, 30, 20};  // given upside down: the fill normalises it
        RECTL src{10, 20, 30, 40};
        BRUSHOBJ brush{};
        brush.iSolidColor = 0xFF0000;  // red: the engine's solid colours hold red in the high byte
        CLIPOBJ clip{};
        clip.iDComplexity = c.clip_kind;
        clip.rclBounds = c.clip_bounds;
        EXPECT_TRUE(RenderBlt(&target_, nullptr, nullptr, c.clip_kind == 0xFF ? nullptr : &clip, nullptr, &dest, &src,
                              nullptr, nullptr, c.with_brush ? &brush : nullptr, nullptr, c.rop4, 2, nullptr, 0));
        EXPECT_EQ(Finish(pdev), c.expected);
    }
}

enum class Brush { kNone, kSolid, kPattern };

struct ImageCase {
    const char* name;
    ULONG format;
    LONG width, height, stride;
    std::vector<uint8_t> bits;
    std::vector<ULONG> table;  // empty: no translation
    RECTL dest;
    RECTL src;
    POINTL origin;
    ULONG rop4;
    Brush brush;
    bool mask;
    std::vector<std::string> expected;
    std::vector<uint8_t> raw;  // the image's raw data (mask rows first)
};

TEST_F(BitmapTransferTest, SourceImagesBecomeImagesOrMasks) {
    const std::vector<ImageCase> cases = {
        {"24-bit copy", BMF_24BPP, 2, 2, 8, {0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 16, 32, 48}, {},
         {10, 20, 30, 40}, {0, 0, 2, 2}, {0, 0}, 0xCCCC, Brush::kNone, false,
         {"AL 2 204", "AR", "Cq 10 20 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12"},
         {0, 0, 255, 255, 255, 255, 0, 255, 0, 16, 32, 48}},
        {"mirrored destination", BMF_24BPP, 2, 2, 8, {0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 16, 32, 48}, {},
         {30, 20, 10, 40}, {0, 0, 2, 2}, {0, 0}, 0xCCCC, Brush::kNone, false,
         {"AL 2 204", "AR", "Cq 30 20 -0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12"},
         {0, 0, 255, 255, 255, 255, 0, 255, 0, 16, 32, 48}},
        // (-1, -1) with a 3 x 3 size reads 2 x 2 from the corner.
        {"negative origin", BMF_24BPP, 3, 3, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15},
         {}, {10, 20, 30, 40}, {-1, -1, 2, 2}, {-1, -1}, 0xCCCC, Brush::kNone, false,
         {"AL 2 204", "AR", "Cq 10 20 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12"},
         {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15}},
        {"black and white source with a solid brush", BMF_1BPP, 9, 2, 4, {0xA5, 0x80, 0, 0, 0x00, 0x00},
         {0x000000, 0xFFFFFF}, {10, 20, 30, 40}, {0, 0, 9, 2}, {0, 0}, 0xB8B8, Brush::kSolid, false,
         {"AL 1 13", "AM 2 4 255 0 0", "AR", "Cp 10 20 9 2 1 0.45 0 0 0.1 0 0 4 +raw 4"},
         {0xA5, 0x80, 0x00, 0x00}},
        {"black and white source with a patterned brush", BMF_1BPP, 9, 2, 4, {0xA5, 0x80, 0, 0, 0x00, 0x00},
         {0x000000, 0xFFFFFF}, {10, 20, 30, 40}, {0, 0, 9, 2}, {0, 0}, 0xB8B8, Brush::kPattern, false,
         {"AL 2 184", "AQ 2 1 4 0 0 255", "AN 0 0 2 4 0 255 0 6", "AR",
          "Cq 10 20 0.45 0 0 0.1 0 0 9 2 1 2 10 8 2 2 <FF00> 1 1 1 4 +raw 4"},
         {0xA5, 0x80, 0x00, 0x00}},
        {"image through a mask", BMF_24BPP, 2, 2, 8, {0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 16, 32, 48}, {},
         {10, 20, 30, 40}, {0, 0, 2, 2}, {0, 0}, 0xAACC, Brush::kNone, true,
         {"AL 3 43724", "AR", "Cq 10 20 0.1 0 0 0.1 0 0 2 2 2 0 2 2 4 1 8 1 12 +raw 14"},
         {0x80, 0x40, 0, 0, 255, 255, 255, 255, 0, 255, 0, 16, 32, 48}},
        {"empty destination", BMF_24BPP, 2, 2, 8, {}, {}, {10, 20, 10, 40}, {0, 0, 2, 2}, {0, 0}, 0xCCCC,
         Brush::kNone, false, {}, {}},
        {"source clamped away", BMF_24BPP, 2, 2, 8, {}, {}, {10, 20, 30, 40}, {5, 5, 7, 7}, {5, 5}, 0xCCCC,
         Brush::kNone, false, {}, {}},
        // A side over 65535 is refused before any row is read (the surface has no rows).
        {"side over 65535", BMF_24BPP, 70000, 1, 0, {}, {}, {10, 20, 30, 40}, {0, 0, 70000, 1}, {0, 0}, 0xCCCC,
         Brush::kNone, false, {"AL 2 204", "AR"}, {}},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pdev* pdev = Start();
        ASSERT_NE(pdev, nullptr);
        Bitmap source(c.format, c.width, c.height, c.stride, c.bits);
        Bitmap mask(BMF_1BPP, 2, 2, 4, {0x80, 0, 0, 0, 0x40, 0, 0, 0});
        std::vector<ULONG> table = c.table;
        XLATEOBJ xlate = Table(table);
        // A patterned brush is a cross hatch in green over blue, realised on first use.
        platform::gfx::BrushState brush;
        brush.obj.iSolidColor = c.brush == Brush::kPattern ? 0xFFFFFFFFu : 0xFF0000;
        brush.realize = &RealizeDeviceBrush;
        brush.target = &target_;
        brush.hatch = HS_CROSS;
        brush.xlate_table = {0x0000FF, 0x00FF00};
        RECTL dest = c.dest;
        RECTL src = c.src;
        POINTL origin = c.origin;
        POINTL mask_origin{0, 0};
        const bool refused = c.width > 65535;
        EXPECT_EQ(RenderBlt(&target_, &source.obj, c.mask ? &mask.obj : nullptr, nullptr,
                            table.empty() ? nullptr : &xlate, &dest, &src, &origin, c.mask ? &mask_origin : nullptr,
                            c.brush == Brush::kNone ? nullptr : &brush.obj, nullptr, c.rop4, 1, nullptr, 0),
                  refused ? FALSE : TRUE);
        EXPECT_EQ(Finish(pdev), c.expected);
        if (!c.raw.empty()) {
            ASSERT_EQ(raw_.size(), 1u);
            EXPECT_EQ(raw_[0], c.raw);
        }
    }
}

// A 4-bit source is expanded to a byte a pixel when the document compresses its bands,
// and kept at 4 bits when it does not.
TEST_F(BitmapTransferTest, FourBitSourcesExpandOnlyForCompressedBands) {
    struct Case {
        int64_t band_compression;  // item 330
        std::string image;
        std::vector<uint8_t> raw;
    };
    const std::vector<Case> cases = {
        {1, "Cq 10 20 0.15 0 0 0.1 0 0 3 2 1 2 11 8 4 12 <0000000000FF00FF00FF0000> 1 8 1 6 +raw 6",
         {1, 2, 3, 0, 1, 2}},
        {0, "Cq 10 20 0.15 0 0 0.1 0 0 3 2 1 2 11 8 4 12 <0000000000FF00FF00FF0000> 1 4 1 4 +raw 4",
         {0x12, 0x30, 0x01, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band_compression);
        Pdev* pdev = Start({{330, c.band_compression}});
        ASSERT_NE(pdev, nullptr);
        Bitmap source(2, 3, 2, 4, {0x12, 0x30, 0, 0, 0x01, 0x20});
        std::vector<ULONG> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        XLATEOBJ xlate = Table(table);
        RECTL dest{10, 20, 30, 40};
        RECTL src{0, 0, 3, 2};
        POINTL origin{0, 0};
        EXPECT_TRUE(RenderBlt(&target_, &source.obj, nullptr, nullptr, &xlate, &dest, &src, &origin, nullptr, nullptr,
                              nullptr, 0xCCCC, 1, nullptr, 0));
        EXPECT_EQ(Finish(pdev), (std::vector<std::string>{"AL 2 204", "AR", c.image}));
        ASSERT_EQ(raw_.size(), 1u);
        EXPECT_EQ(raw_[0], c.raw);
    }
}

// Held strips go out in drawing order at the flush, turned when the page turns images; the
// clip already reset for the first strip is not reset again for the second.
TEST_F(BitmapTransferTest, FlushSendsHeldBandsInOrder) {
    struct Case {
        LONG rotation;
        uint16_t side;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {0, 2,
         {"AL 2 204", "AR", "Cq 10 20 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
          "Cq 10 40 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12"}},
        // 65 x 65 is turned: y moves down by the height over the scale, the matrix turns.
        {1, 65,
         {"AL 2 204", "AR", "Cq 10 670 0 0.1 -0.1 0 0 0 65 65 1 2 4 1 8 1 12675 +raw 12675",
          "Cq 10 690 0 0.1 -0.1 0 0 0 65 65 1 2 4 1 8 1 12675 +raw 12675"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        Pdev* pdev = Start();
        ASSERT_NE(pdev, nullptr);
        ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
        pdev->doc_page.image_rotation = c.rotation;
        if (pdev->rotate_buffer == nullptr) pdev->rotate_buffer = CreateRotateBuffer();
        auto* list = static_cast<BandList*>(pdev->band_store);
        CLIPOBJ clip{};
        clip.iDComplexity = DC_TRIVIAL;
        for (int band = 0; band < 2; ++band) {
            device::ImageRecord image{};
            const float placement[8] = {10, 20.0f + 20 * band, 0.1f, 0, 0, 0.1f, 0, 0};
            std::memcpy(image.placement, placement, sizeof placement);
            image.width = image.height = c.side;
            image.mask_flag = 1;
            image.source_flag = 2;
            image.colour_format = 4;
            image.method[0] = 1, image.method[1] = 8, image.method[2] = 1;
            image.data_length = 3u * c.side * c.side;
            HGLOBAL rows = GlobalAlloc(GHND, image.data_length);
            ASSERT_NE(rows, nullptr);
            uint8_t* locked = static_cast<uint8_t*>(GlobalLock(rows));
            ASSERT_EQ(HoldBandImage(list, &clip, RECTL{10, 20, 30, 40}, image, &locked, &rows), 0);
            EXPECT_EQ(rows, nullptr);
            EXPECT_EQ(locked, nullptr);
        }
        EXPECT_EQ(list->count, 2u);
        EXPECT_EQ(FlushBands(pdev, 1), 0);
        EXPECT_EQ(list->count, 0u);
        EXPECT_EQ(Finish(pdev), c.expected);
    }
}

// A held band keeps its complex clip as its own path: the engine's clip objects are gone
// by the flush, each band is sent under the clip it was drawn with, and a clip equal in
// content to the one in force is not sent again.
TEST_F(BitmapTransferTest, HeldBandsKeepTheirComplexClips) {
    Pdev* pdev = Start();
    ASSERT_NE(pdev, nullptr);
    ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
    auto* list = static_cast<BandList*>(pdev->band_store);
    const auto hold = [&](std::vector<RECTL> rects, LONG y) {
        auto clip = std::make_unique<platform::gfx::ClipState>();
        clip->obj.iDComplexity = DC_COMPLEX;
        clip->rects = std::move(rects);
        clip->obj.rclBounds = clip->rects.front();
        device::ImageRecord image{};
        const float placement[8] = {10, static_cast<float>(y), 0.1f, 0, 0, 0.1f, 0, 0};
        std::memcpy(image.placement, placement, sizeof placement);
        image.width = image.height = 2;
        image.mask_flag = 1;
        image.source_flag = 2;
        image.colour_format = 4;
        image.method[0] = 1, image.method[1] = 8, image.method[2] = 1;
        image.data_length = 12;
        HGLOBAL rows = GlobalAlloc(GHND, image.data_length);
        ASSERT_NE(rows, nullptr);
        auto* locked = static_cast<uint8_t*>(GlobalLock(rows));
        locked[0] = static_cast<uint8_t>(y);
        ASSERT_EQ(HoldBandImage(list, &clip->obj, RECTL{10, y, 30, y + 20}, image, &locked, &rows), 0);
    };
    hold({{0, 0, 50, 50}, {60, 0, 90, 50}}, 20);
    hold({{0, 0, 50, 50}, {60, 0, 90, 50}}, 40);  // another object, the same clip
    hold({{0, 0, 50, 50}, {60, 0, 95, 50}}, 60);
    ASSERT_EQ(list->count, 3u);
    ASSERT_EQ(FlushBands(pdev, 1), 0);
    EXPECT_EQ(list->count, 0u);
    // The first clip after the page start resets the one in force.
    const std::vector<std::string> expected = {
        "AL 2 204", "AR",
        "BA", "BB 0 0", "B0 3 50 0 0 50 -50 0", "BC", "BB 60 0", "B0 3 30 0 0 50 -30 0", "BC", "AK 2", "AC",
        "Cq 10 20 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
        "Cq 10 40 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
        "AR", "BA", "BB 0 0", "B0 3 50 0 0 50 -50 0", "BC", "BB 60 0", "B0 3 35 0 0 50 -35 0", "BC", "AC",
        "Cq 10 60 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12"};
    EXPECT_EQ(Finish(pdev), expected);
    ASSERT_EQ(raw_.size(), 3u);
    for (size_t i = 0; i < raw_.size(); ++i) EXPECT_EQ(raw_[i][0], 20 + 20 * i) << i;  // each band its own rows
}

// With the outside colour library converting image groups (mode 4), source images of
// one group are held instead of sent; an image that cannot join (8 bits) flushes them
// first, converted by the library, each under the clip it was drawn with, and is then
// sent itself as it is.
TEST_F(BitmapTransferTest, OutsideLibraryGroupsAreHeldUntilAnImageEndsThem) {
    Pdev* pdev = Start();
    ASSERT_NE(pdev, nullptr);
    const auto library = std::filesystem::path(root()) / kDriverHostFolder / "libkelvzuldouble.so";
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(std::filesystem::path(BuildOut()) / "libkelvzuldouble.so", library,
                               std::filesystem::copy_options::overwrite_existing);
    Set(pdev, 270, 2);  // colour
    Set(pdev, 293, 2);
    Set(pdev, 291, 2);  // the outside library converts images
    auto** match = reinterpret_cast<ColorMatchState**>(&pdev->color_match);
    (void)FreeColorMatching(match);
    const ColorLibraryFiles files{u"kelvzuldouble.dll", u"zul.dat"};
    ASSERT_EQ(CreateColorMatching(match, &pdev->devmode, pdev->printer_data, nullptr, kDriverFolder, &files), 0);
    ASSERT_NE((*match)->library_context, 0u);

    Bitmap first(BMF_24BPP, 2, 2, 8, {10, 20, 30, 40, 50, 60, 0, 0, 1, 2, 3, 4, 5, 6});
    Bitmap second(BMF_24BPP, 2, 2, 8, {100, 101, 102, 103, 104, 105, 0, 0, 106, 107, 108, 109, 110, 111});
    Bitmap grey(3, 2, 1, 4, {1, 0});
    std::vector<ULONG> table = {0x000000, 0xFFFFFF};
    XLATEOBJ xlate = Table(table);
    platform::gfx::ClipState rect;
    rect.obj.iDComplexity = DC_RECT;
    rect.obj.rclBounds = RECTL{0, 0, 20, 100};  // cuts the first image
    rect.rects = {rect.obj.rclBounds};
    platform::gfx::ClipState trivial;
    trivial.obj.iDComplexity = DC_TRIVIAL;
    RECTL src{0, 0, 2, 2};
    POINTL origin{0, 0};
    const auto blt = [&](Bitmap& source, platform::gfx::ClipState& clip, RECTL dest, XLATEOBJ* x) {
        return RenderBlt(&target_, &source.obj, nullptr, &clip.obj, x, &dest, &src, &origin, nullptr, nullptr,
                         nullptr, 0xCCCC, 1, nullptr, 0);
    };
    EXPECT_TRUE(blt(first, rect, RECTL{10, 20, 30, 40}, nullptr));
    EXPECT_TRUE(blt(second, trivial, RECTL{10, 40, 30, 60}, nullptr));
    EXPECT_EQ(GetColorMatchMode(*match), 4);
    auto* list = static_cast<BandList*>(pdev->band_store);
    EXPECT_EQ(list->count, 2u);  // nothing sent yet
    EXPECT_TRUE(blt(grey, trivial, RECTL{10, 60, 30, 80}, &xlate));
    EXPECT_EQ(list->count, 0u);
    // The settings changed the job's header, so the page's drawing is compared from its
    // first raster operation to the page's end note.
    const std::vector<std::string> expected = {
        "AL 2 204", "AR", "AB 0 0 20 100",
        "Cq 10 20 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
        "AR",
        "Cq 10 40 0.1 0 0 0.1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
        "Cq 10 60 0.1 0 0 0.05 0 0 2 1 1 2 11 8 2 6 <000000FFFFFF> 1 8 1 2 +raw 2"};
    std::vector<std::string> lines = Lines(pdev);
    const auto drawing = std::find(lines.begin(), lines.end(), "AL 2 204");
    ASSERT_NE(drawing, lines.end());
    const auto page_end = std::find_if(drawing, lines.end(), [](const std::string& l) { return l.rfind("EP", 0) == 0; });
    EXPECT_EQ(std::vector<std::string>(drawing, page_end), expected);
    ASSERT_EQ(raw_.size(), 3u);
    // The library's conversion of the held rows (its double inverts them); the last image as drawn.
    EXPECT_EQ(raw_[0], (std::vector<uint8_t>{245, 235, 225, 215, 205, 195, 254, 253, 252, 251, 250, 249}));
    EXPECT_EQ(raw_[1], (std::vector<uint8_t>{155, 154, 153, 152, 151, 150, 149, 148, 147, 146, 145, 144}));
    EXPECT_EQ(raw_[2], (std::vector<uint8_t>{1, 0}));
}

TEST(BandList, OnlyEndsAreRemovedAndClipsAreNeededToHold) {
    BandList* list = nullptr;
    ASSERT_EQ(CreateBandList(&list), 0);
    HeldBand* none = nullptr;
    EXPECT_EQ(GetBandEnd(list, 1, &none), 1);
    HeldBand* a = AppendBand(list);
    HeldBand* b = AppendBand(list);
    HeldBand* c = AppendBand(list);
    EXPECT_EQ(RemoveBand(list, b, true, true), -1);
    HeldBand* next = nullptr;
    EXPECT_EQ(GetNextBand(list, a, &next), 0);
    EXPECT_EQ(next, b);
    EXPECT_EQ(GetNextBand(list, c, &next), 1);
    EXPECT_EQ(RemoveBand(list, c, true, true), 0);
    EXPECT_EQ(RemoveBand(list, b, true, true), 0);
    HeldBand* last = nullptr;
    EXPECT_EQ(GetBandEnd(list, 0, &last), 0);
    EXPECT_EQ(last, a);

    // No clip object, or one of an unknown complexity: the image cannot be held.
    HGLOBAL rows = GlobalAlloc(GHND, 12);
    uint8_t* locked = nullptr;
    device::ImageRecord image{};
    EXPECT_EQ(HoldBandImage(list, nullptr, RECTL{}, image, &locked, &rows), -1);
    CLIPOBJ odd{};
    odd.iDComplexity = 2;
    EXPECT_EQ(HoldBandImage(list, &odd, RECTL{}, image, &locked, &rows), -1);
    EXPECT_EQ(list->count, 1u);
    EXPECT_NE(rows, nullptr);
    CLIPOBJ rect{};
    rect.iDComplexity = DC_RECT;
    EXPECT_EQ(HoldBandImage(list, &rect, RECTL{}, image, &locked, &rows), 0);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(list->count, 2u);
    DestroyBandList(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(BandList, GroupRuleJoinsStripsOfOnePicture) {
    struct Step {
        uint32_t width, height, bits;
        uint32_t code;
        bool join_any;
        int expected;
    };
    // Three 800 x 64 strips and one of 800 x 32 are one picture; 300 x 300 starts
    // another; an 8-bit image or another operation is never grouped.
    const std::vector<Step> steps = {
        {800, 64, 24, 0xCC, false, kGroupNew},  {800, 64, 24, 0xCC, false, kGroupJoin},
        {800, 64, 24, 0xCC, false, kGroupJoin}, {800, 32, 24, 0xCC, false, kGroupJoin},
        {300, 300, 24, 0xCC, false, kGroupNew}, {300, 10, 24, 0xCC, false, kGroupJoin},
        {20, 20, 24, 0xCC, false, kGroupNew},   {64, 64, 8, 0xCC, false, kGroupNone},
        {64, 64, 24, 0x66, false, kGroupNone},  {64, 64, 32, 0xCC, false, kGroupNew},
        {5, 7, 32, 0xCC, true, kGroupJoin},     {64, 64, 24, 0xCC, true, kGroupNew},
        // Same height only: the width is no longer fixed and same-height strips join;
        // a strip of the group's first width fixes both sides again.
        {30, 64, 24, 0xCC, false, kGroupJoin},  {40, 64, 24, 0xCC, false, kGroupJoin},
        {64, 5, 24, 0xCC, false, kGroupJoin},   {64, 5, 24, 0xCC, false, kGroupJoin},
        {50, 99, 24, 0xCC, false, kGroupNew},
    };
    BandList* list = nullptr;
    ASSERT_EQ(CreateBandList(&list), 0);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(DecideBandGroup(list, s.join_any, s.width, s.height, s.bits, 2, s.code, 3), s.expected) << i;
    }
    EXPECT_EQ(DecideBandGroup(nullptr, false, 1, 1, 24, 2, 0xCC, 3), -1);
    DestroyBandList(&list);
}

TEST(ImageOutput, QuarterTurnPutsTheLeftColumnFirstFromTheBottomUp) {
    RotateBuffer* buffer = CreateRotateBuffer();
    ASSERT_NE(buffer, nullptr);
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, 8 bits
    uint8_t* out = nullptr;
    ASSERT_EQ(RotateImage(buffer, 3, 2, 3, 8, rows, 1, &out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    // 16 bits, rows aligned to 4: each output row 4 bytes.
    const uint8_t wide[] = {1, 1, 2, 2, 3, 3, 4, 4};  // 2 x 2
    ASSERT_EQ(RotateImage(buffer, 2, 2, 4, 16, wide, 4, &out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 3, 1, 1, 4, 4, 2, 2}));
    const uint32_t capacity = buffer->capacity;
    ASSERT_EQ(RotateImage(buffer, 1, 1, 1, 8, rows, 1, &out), 0);
    EXPECT_EQ(buffer->capacity, capacity);  // reused, never shrunk
    // 24 bits, 1 x 2, lines aligned to 4: a reused buffer's old bytes never show in the padding.
    const uint8_t tall[] = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_EQ(RotateImage(buffer, 1, 2, 4, 24, tall, 4, &out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3, 0, 0}));
    EXPECT_NE(RotateImage(buffer, 2, 2, 1, 4, rows, 1, &out), 0);
    EXPECT_NE(RotateImage(buffer, 2, 2, 1, 1, rows, 1, &out), 0);
    EXPECT_EQ(FreeRotateBuffer(buffer), 0);
}

TEST(ImageOutput, TranslationKindsAndRowConversions) {
    struct KindCase {
        ULONG format;
        FLONG flags;  // 0xFFFF: no translation
        uint32_t expected;
    };
    const std::vector<KindCase> kinds = {
        {BMF_16BPP, 0xFFFF, kXlateTo24},
        {BMF_24BPP, 0xFFFF, 0},
        {BMF_24BPP, 0x1, 0},                            // identity
        {BMF_24BPP, 0x0, kXlateTo24},                   // identity with a zero top byte
        {BMF_32BPP, 0x0, kXlateTo24 | kXlateDropTop},  // moved as bytes
        {BMF_32BPP, 0x1, kXlateTo24},
        {3, 0x2, 0},
    };
    for (const KindCase& k : kinds) {
        Bitmap b(k.format, 1, 1, 4, {});
        XLATEOBJ x{};
        x.flXlate = k.flags;
        EXPECT_EQ(GetXlateKind(&b.obj, k.flags == 0xFFFF ? nullptr : &x), k.expected) << k.format << " " << k.flags;
    }
    EXPECT_EQ(BitmapFormatBits(2), 4u);
    EXPECT_EQ(BitmapFormatBits(7), 0u);

    // 32 bits with the top byte dropped: bytes 0, 1, 2 of each pixel.
    const uint8_t pixels[] = {1, 2, 3, 99, 4, 5, 6, 99};
    uint8_t out[6] = {};
    ConvertRowTo24(pixels, out, 2, 32, kXlateTo24 | kXlateDropTop, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // White pixels set their bit, first pixel in bit 7.
    std::vector<ULONG> table = {0x000000, 0xFFFFFF};
    XLATEOBJ x = Table(table);
    const uint8_t indices[] = {0, 1, 1, 0, 1, 0, 0, 0, 1};
    uint8_t mask[2] = {0xFF, 0xFF};
    ConvertRowToMask(indices, mask, 9, 8, 0, &x);
    EXPECT_EQ(mask[0], 0x68);
    EXPECT_EQ(mask[1], 0x80);
    const uint8_t nibbles[] = {0x10, 0x01};  // 1 0 0 1
    ConvertRowToMask(nibbles, mask, 4, 4, 0, &x);
    EXPECT_EQ(mask[0], 0x90);
}

// A row starting inside a byte is shifted to the boundary without reading past the
// bytes that hold its pixels (the source below ends right after them).
TEST(ImageOutput, ShiftedRowsReadOnlyTheirOwnBytes) {
    Bitmap b(BMF_1BPP, 12, 2, 2, {0x0F, 0xF0, 0x3C, 0x3C});
    b.bits.shrink_to_fit();
    std::vector<ULONG> table = {0x000000, 0xFFFFFF};
    XLATEOBJ x = Table(table);
    HGLOBAL handle = nullptr;
    uint8_t* rows = ConvertImageRows(&b.obj, SIZEL{8, 2}, POINTL{4, 0}, &x, 0, &handle, nullptr, 1);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0], 0xFF);
    EXPECT_EQ(rows[1], 0xC3);
    (void)GlobalUnlock(handle);
    (void)GlobalFree(handle);
    // A mask smaller than the source area is refused.
    Bitmap small(BMF_1BPP, 4, 1, 4, {});
    EXPECT_EQ(CopyMaskRows(&small.obj, SIZEL{8, 1}, POINTL{0, 0}, &handle), nullptr);
}

}  // namespace
}  // namespace kelv::graphics::testing
