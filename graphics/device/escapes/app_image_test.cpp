// Application image pieces and page marks in whole jobs on the sample printer, read
// back as decoded commands: pieces that follow each other behind one image header,
// gaps, other ids and overshoots that drop the block (its announced length padded so
// the stream still decodes), malformed blocks refused before anything is written, the
// four rotations and the marks at 600 dpi.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/escapes/driver_escapes.h"
#include "device/escapes/escape_test_support.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/korva/korva_decoder.h"
#include "platform/testhooks.h"

namespace kelv::graphics::testing {
namespace {

// One piece of an image: block header at 0, description at 40, bitmap header at 72
// with its colour table, the clip after it when given, then the piece's bytes.
struct Piece {
    uint16_t id = 0;
    uint32_t total = 3000;
    uint32_t offset = 0;
    uint32_t length = 1000;
    uint16_t rotation = 0;
    uint32_t compression = 4;
    uint16_t bits = 24;
    uint32_t colours = 0;
    bool clip = false;
};

constexpr uint32_t kDescriptionAt = 40, kBitmapAt = 72;

Bytes Block(const Piece& p) {
    const uint32_t table = p.colours * 4;
    const uint32_t clip_at = p.clip ? kBitmapAt + 40 + table : 0;
    const uint32_t data_at = kBitmapAt + 40 + table + (p.clip ? 8 : 0);
    Bytes b(data_at + p.length, 0);
    Put32(b, 0, static_cast<uint32_t>(b.size()));
    Put32(b, 8, kDescriptionAt), Put32(b, 12, p.total), Put32(b, 16, p.offset), Put32(b, 20, p.length);
    Put16(b, 24, p.id), Put16(b, 26, p.rotation), Put32(b, 36, clip_at);
    // Description: at (100, 200), source 50 x 40 drawn 100 x 80.
    Put16(b, kDescriptionAt + 4, 100), Put16(b, kDescriptionAt + 6, 200);
    Put16(b, kDescriptionAt + 8, 50), Put16(b, kDescriptionAt + 10, 40);
    Put16(b, kDescriptionAt + 16, 100), Put16(b, kDescriptionAt + 18, 80);
    Put32(b, kDescriptionAt + 20, data_at), Put32(b, kDescriptionAt + 24, kBitmapAt);
    Put32(b, kDescriptionAt + 28, 0x00CC0020);
    Put32(b, kBitmapAt, 40), Put32(b, kBitmapAt + 4, 100), Put32(b, kBitmapAt + 8, 80);
    Put16(b, kBitmapAt + 12, 1), Put16(b, kBitmapAt + 14, p.bits), Put32(b, kBitmapAt + 16, p.compression);
    Put32(b, kBitmapAt + 32, p.colours);
    for (uint32_t i = 0; i < p.colours; ++i) {
        // Blue, green, red, reserved.
        b[kBitmapAt + 40 + i * 4] = static_cast<uint8_t>(0x10 + i);
        b[kBitmapAt + 40 + i * 4 + 1] = static_cast<uint8_t>(0x20 + i);
        b[kBitmapAt + 40 + i * 4 + 2] = static_cast<uint8_t>(0x30 + i);
        b[kBitmapAt + 40 + i * 4 + 3] = 0x99;
    }
    if (p.clip) Put16(b, clip_at, 10), Put16(b, clip_at + 2, 20), Put16(b, clip_at + 4, 300), Put16(b, clip_at + 6, 400);
    for (uint32_t i = 0; i < p.length; ++i) b[data_at + i] = static_cast<uint8_t>(1 + (p.offset + i) % 250);
    return b;
}

struct ImageJob {
    std::vector<LONG> results;
    std::vector<std::string> lines;  // decoded commands from the first image header on
    std::vector<std::string> all;    // every decoded command
    Bytes bytes;
    bool decoded = false;
};

class AppImageTest : public A4PrinterTest {
  protected:
    void SetUp() override {
        A4PrinterTest::SetUp();
        SYSTEMTIME t{};
        t.wYear = 2026, t.wMonth = 12, t.wDay = 15;
        testhooks::SetFixedClock(t, 5000);
        SetJobOutputSinkForTesting(&sink_);
    }
    void TearDown() override {
        SetJobOutputSinkForTesting(nullptr);
        testhooks::ClearFixedClock();
        A4PrinterTest::TearDown();
    }

    static LONG Send(Pdev* pdev, const Piece& piece) {
        Bytes block = Block(piece);
        return ServeEscape(pdev, kEscAppDrawImage, static_cast<ULONG>(block.size()), block.data(), 0, nullptr);
    }

    // One page with the pieces sent in order (and `on_page` run after them).
    ImageJob Run(const std::vector<Piece>& pieces, void (*on_page)(Pdev*) = nullptr) {
        sink_ = device::MemorySink{};
        ImageJob job;
        Pdev* pdev = EnableA4();
        if (pdev == nullptr) return job;
        const Bytes enable = {8, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(ServeEscape(pdev, kEscAppControl, 8, enable.data(), 0, nullptr), 1);
        EXPECT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Image"), 3));
        EXPECT_TRUE(DocStartPage(pdev));
        for (const Piece& p : pieces) job.results.push_back(Send(pdev, p));
        if (on_page != nullptr) on_page(pdev);
        surface_ = pdev->surface_pixels;
        EXPECT_TRUE(DocSendPage(pdev));
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        const auto* state = static_cast<const EscapeState*>(pdev->escapes);
        EXPECT_TRUE(state == nullptr || state->image.block_id == 0) << "a block stayed open past the page";
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        job.bytes = sink_.bytes;
        const device::DecodeResult decoded = device::DecodeKorvaJob(job.bytes.data(), job.bytes.size());
        job.decoded = decoded.ok;
        EXPECT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
        job.all = device::CommandLines(decoded);
        const std::vector<std::string>& all = job.all;
        auto first = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("AL 2", 0) == 0; });
        if (first != all.begin() && first != all.end()) --first;  // the clip
        for (auto it = first; it != all.end(); ++it) {
            if (it->rfind("FB", 0) == 0 || it->rfind("ED", 0) == 0) break;
            job.lines.push_back(*it);
        }
        return job;
    }

    // The bytes that follow the image header.
    static Bytes ImageData(const ImageJob& job, size_t n) {
        const std::string all(job.bytes.begin(), job.bytes.end());
        const std::string tail = std::string("\x0B\xB8", 2);  // data length 3000, big-endian
        const size_t at = all.find(std::string("\x00\x00", 2) + tail);
        if (at == std::string::npos) return {};
        const size_t from = at + 4;
        return Bytes(job.bytes.begin() + static_cast<long>(from), job.bytes.begin() + static_cast<long>(from + n));
    }

    device::MemorySink sink_;
    SIZEL surface_{};
};

// The header of a 100 x 80 JPEG at (100, 200), scale 2, announcing 3000 bytes.
const std::string kJpegHeader = "Cq 100 200 2 0 0 2 0 0 100 80 1 2 5 4 8 1 3000 +raw 3000";

TEST_F(AppImageTest, PiecesFollowEachOtherBehindOneHeader) {
    struct Row {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<LONG> results;
        uint32_t real_bytes;  // piece bytes before the zeros
    };
    auto piece = [](uint16_t id, uint32_t offset, uint32_t length) {
        Piece p;
        p.id = id, p.offset = offset, p.length = length;
        return p;
    };
    const Row rows[] = {
        {"0-1000 and 1000-3000", {piece(0, 0, 1000), piece(1, 1000, 2000)}, {1, 1}, 3000},
        {"a gap: refused, the block open till the page ends", {piece(0, 0, 1000), piece(1, 1500, 1500)}, {1, -4}, 1000},
        {"another id drops the block", {piece(0, 0, 1000), piece(5, 1000, 2000)}, {1, -4}, 1000},
        {"an overshoot drops the block", {piece(0, 0, 1000), piece(1, 1000, 2500)}, {1, -4}, 1000},
        {"a piece over the limit drops the block", {piece(0, 0, 1000), piece(1, 1000, 0xFF01)}, {1, -1}, 1000},
        {"a later piece without a block", {piece(1, 1000, 2000)}, {-4}, 0},
        {"an empty first piece announces the image once", {piece(0, 0, 0), piece(1, 0, 3000)}, {1, 1}, 3000},
    };
    for (const Row& row : rows) {
        const ImageJob job = Run(row.pieces);
        EXPECT_EQ(job.results, row.results) << row.name;
        if (row.real_bytes == 0) {
            EXPECT_TRUE(job.lines.empty()) << row.name;
            continue;
        }
        // Clip to the cell's printable page, raster operation 0xCC, the header; then
        // the page goes on as a decodable stream past the padding.
        ASSERT_GE(job.lines.size(), 3u) << row.name;
        EXPECT_EQ(std::count_if(job.all.begin(), job.all.end(), [](const std::string& l) { return l.rfind("Cq", 0) == 0; }),
                  1)
            << row.name;
        // The cell's printable page {0, 0, right - left + 1, top - bottom + 1}.
        EXPECT_EQ(job.lines[0], "AB 0 0 " + std::to_string(surface_.cx + 1) + " " + std::to_string(surface_.cy + 1))
            << row.name;
        EXPECT_EQ(job.lines[1], "AL 2 204") << row.name;
        EXPECT_EQ(job.lines[2], kJpegHeader) << row.name;
        const Bytes data = ImageData(job, 3000);
        ASSERT_EQ(data.size(), 3000u) << row.name;
        for (uint32_t i = 0; i < 3000; ++i) {
            const uint8_t expected = i < row.real_bytes ? static_cast<uint8_t>(1 + i % 250) : 0;
            ASSERT_EQ(data[i], expected) << row.name << " at " << i;
        }
    }
}

TEST_F(AppImageTest, MalformedBlocksAreRefusedBeforeAnythingIsWritten) {
    struct Row {
        const char* name;
        Piece piece;
        void (*edit)(Bytes&);
        LONG result;
    };
    auto none = [](Bytes&) {};
    const Row rows[] = {
        {"PNG of 4 bits", {0, 3000, 0, 1000, 0, 5, 4}, none, -1},
        {"rotation 45", {0, 3000, 0, 1000, 45}, none, 0xFB},
        {"compression 3", {0, 3000, 0, 1000, 0, 3}, none, -1},
        {"total 0", {0, 0, 0, 0}, none, -1},
        {"piece over 0xFF00", {0, 0x20000, 0, 0xFF01}, none, -1},
        {"non-zero value at 12", {}, [](Bytes& b) { b[kDescriptionAt + 12] = 1; }, 0xFB},
        {"bitmap width differs", {}, [](Bytes& b) { b[kBitmapAt + 4] = 99; }, 0xFB},
        {"raster operation not SRCCOPY", {}, [](Bytes& b) { b[kDescriptionAt + 30] = 0xEE; }, 0},
        {"description outside", {}, [](Bytes& b) { Put32(b, 8, static_cast<uint32_t>(b.size() - 8)); }, -1},
        {"description offset 0", {}, [](Bytes& b) { Put32(b, 8, 0); }, -1},
        {"bitmap header outside", {}, [](Bytes& b) { Put32(b, kDescriptionAt + 24, 0xFFFFFFF0u); }, -1},
        {"piece bytes beyond the input", {}, [](Bytes& b) { Put32(b, 20, 1001); }, -1},
        {"piece bytes beyond the declared size", {}, [](Bytes& b) { Put32(b, 0, static_cast<uint32_t>(b.size() - 1)); },
         -1},
        {"clip outside", {}, [](Bytes& b) { Put32(b, 36, static_cast<uint32_t>(b.size() - 4)); }, -1},
        {"300 colours", {}, [](Bytes& b) { Put32(b, kBitmapAt + 32, 300); }, -1},
    };
    for (const Row& row : rows) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4();
        ASSERT_NE(pdev, nullptr);
        const Bytes enable = {8, 0, 0, 0, 1, 0, 0, 0};
        ASSERT_EQ(ServeEscape(pdev, kEscAppControl, 8, enable.data(), 0, nullptr), 1);
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Image"), 3));
        ASSERT_TRUE(DocStartPage(pdev));
        Bytes block = Block(row.piece);
        row.edit(block);
        EXPECT_EQ(ServeEscape(pdev, kEscAppDrawImage, static_cast<ULONG>(block.size()), block.data(), 0, nullptr),
                  row.result)
            << row.name;
        const auto* state = static_cast<const EscapeState*>(pdev->escapes);
        EXPECT_TRUE(state == nullptr || (state->image.block_id == 0 && state->image.announced == 0)) << row.name;
        EXPECT_TRUE(DocSendPage(pdev));
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
        EXPECT_TRUE(decoded.ok) << row.name << ": " << decoded.error;
        for (const std::string& line : device::CommandLines(decoded)) EXPECT_NE(line.rfind("Cq", 0), 0u) << row.name;
    }
}

TEST_F(AppImageTest, PaletteClipAndRotation) {
    Piece png;
    png.compression = 5, png.bits = 8, png.colours = 2, png.clip = true, png.rotation = 90, png.length = 3000;
    const ImageJob job = Run({png});
    EXPECT_EQ(job.results, (std::vector<LONG>{1}));
    ASSERT_GE(job.lines.size(), 3u);
    // The block's clip rectangle is the clip.
    EXPECT_EQ(job.lines[0], "AB 10 20 300 400");
    // Turned by 90: {0, -sy, sx, 0, 0, H}; two palette entries, the table's first three
    // bytes each; PNG data kind 8, image kind 11.
    EXPECT_EQ(job.lines[2], "Cq 100 200 0 -2 2 0 0 80 100 80 1 2 11 0 2 6 <102030112131> 8 8 1 3000 +raw 3000");
}

TEST_F(AppImageTest, TheFourRotationsAndTheIdWrap) {
    struct Row {
        int rotation;
        float m[6];
    };
    // sx 2, sy 3, W 100, H 80.
    const Row rows[] = {{0, {2, 0, 0, 3, 0, 0}},
                        {90, {0, -3, 2, 0, 0, 80}},
                        {180, {-2, 0, 0, -3, 100, 80}},
                        {270, {0, 3, -2, 0, 100, 0}}};
    for (const Row& row : rows) {
        float m[6] = {};
        ASSERT_EQ(SetImageOrientation(m, row.rotation, 2, 3, 100, 80), 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], row.m[i]) << row.rotation << " value " << i;
    }
    float m[6] = {};
    EXPECT_EQ(SetImageOrientation(m, 45, 2, 3, 100, 80), -1);

    AppImageTracker t{};
    t.counter = 0x3FFE;
    EXPECT_EQ(TrackAppImageBlock(&t, 0, 10, 0, 10), 0x3FFF);
    EXPECT_EQ(TrackAppImageBlock(&t, 0, 10, 0, 10), 1);
    EXPECT_EQ(TrackAppImageBlock(&t, 0, 10, 0, 4), 2);
    EXPECT_EQ(TrackAppImageBlock(&t, 2, 10, 5, 4), 0);  // a gap keeps the block
    EXPECT_EQ(t.block_id, 2);
    EXPECT_EQ(TrackAppImageBlock(&t, 2, 10, 4, 6), 2);
    EXPECT_EQ(t.block_id, 0);
    // A total that received + length would wrap cannot be reached.
    EXPECT_EQ(TrackAppImageBlock(&t, 0, 0xFFFFFFFF, 0, 0xFF00), 3);
    EXPECT_EQ(TrackAppImageBlock(&t, 3, 0xFFFFFFFF, 0xFF00, 0xFFFFFFFF), 0);
    EXPECT_EQ(t.block_id, 0);
}

TEST_F(AppImageTest, PageMarksAt600Dpi) {
    const ImageJob job = Run({}, [](Pdev* pdev) {
        pdev->geometry.resolution_x = pdev->geometry.resolution_y = 600;
        ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
        pdev->geometry.page_orientation = 0;
        pdev->geometry.sheet_paper.width = 2100, pdev->geometry.sheet_paper.length = 2970;
        // The DEVMODE's print quality no longer sets the dashes.
        pdev->devmode.dm.dmPrintQuality = -4;
        ASSERT_EQ(DrawPageMarks(pdev), 0);
    });
    // Ten millimetres are 236 pixels; the insets (2 + 1.999) / 2 = 1; the A4 sheet is
    // 4960 x 7015 pixels: bottom line 7014, right line 4959, centres 2480 and 3507.
    std::vector<std::string> expected = {"AR", "AD 2", "AF 2", "AE 2", "AH 6 0 2 40 10", "AK 1", "AL 1 13", "AM 1 4 0 0 0"};
    const char* lines[12][2] = {{"BB 1 7014", "B0 1 236 0"},    {"BB 1 7014", "B0 1 0 -236"},
                                {"BB 1 1", "B0 1 236 0"},       {"BB 1 1", "B0 1 0 236"},
                                {"BB 4959 7014", "B0 1 -236 0"}, {"BB 4959 7014", "B0 1 0 -236"},
                                {"BB 4959 1", "B0 1 -236 0"},    {"BB 4959 1", "B0 1 0 236"},
                                {"BB 2362 7014", "B0 1 236 0"},  {"BB 2362 1", "B0 1 236 0"},
                                {"BB 1 3625", "B0 1 0 -236"},    {"BB 4959 3625", "B0 1 0 -236"}};
    for (const auto& line : lines) expected.insert(expected.end(), {line[0], line[1], "BD"});
    expected.push_back("Aa 1 0 0 1 0 0");
    const auto at = std::find(job.all.begin(), job.all.end(), "AR");
    ASSERT_NE(at, job.all.end());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(std::min<size_t>(expected.size(), job.all.end() - at))),
              expected);
}

// Overlay questions and passes asked inside a page whose header is out.
struct OverlayRow {
    uint32_t running;
    DWORD first_page_only;
    DWORD skip_blank;
    DWORD has_marks;
    uint32_t front, back, flag;
};
const OverlayRow kOverlayRows[] = {
    // C = 1 logical page of 1-up, S = 1 side; both watermark passes and annotations on.
    {0, 0, 0, 1, 1, 1, 1},  // the coming page ends a sheet: both overlays
    {0, 1, 0, 1, 0, 0, 1},  // first page only: the coming page is the second
    {0, 0, 0, 0, 0, 1, 0},  // no marks: no front overlay
    {1, 0, 0, 1, 0, 0, 0},  // the running page's sheet is done
    {1, 0, 1, 1, 0, 0, 0},  // skip blank pages with content begun
};
std::vector<std::vector<uint32_t>> g_overlay_answers;
std::vector<float> g_overlay_rect;
std::vector<LONG> g_pass_results;

TEST_F(AppImageTest, OverlayInfoAndPasses) {
    g_overlay_answers.clear(), g_overlay_rect.clear(), g_pass_results.clear();
    const ImageJob job = Run({}, [](Pdev* pdev) {
        ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
        JobOptions& o = pdev->job_options;
        DocPageState& d = pdev->doc_page;
        auto escape = [pdev](uint16_t code, const Bytes& in, size_t out_size) {
            Bytes out(out_size, 0xEE);
            Bytes input = in;
            const LONG r = ServeEscape(pdev, code, static_cast<ULONG>(input.size()), input.empty() ? nullptr : input.data(),
                                       static_cast<ULONG>(out_size), out_size ? out.data() : nullptr);
            return std::make_pair(r, out);
        };
        auto get32 = [](const Bytes& b, size_t at) {
            return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
        };
        const Bytes begin = {1, 0, 0, 0}, end = {0, 0, 0, 0};
        // No overlay option: the watermark mode cannot begin.
        o.watermark_pass_a = o.watermark_pass_b = o.annotations = 0;
        g_pass_results.push_back(escape(kEscWatermarkPass, begin, 0).first);
        o.watermark_pass_a = o.watermark_pass_b = o.annotations = 1;
        g_pass_results.push_back(escape(kEscWatermarkPass, begin, 0).first);
        g_pass_results.push_back(static_cast<LONG>(get32(escape(kEscWatermarkPass, end, 4).second, 0)));
        g_pass_results.push_back(IsOverlayPass(pdev));
        g_pass_results.push_back(escape(kEscAnnotationPass, begin, 0).first);
        g_pass_results.push_back(static_cast<LONG>(get32(escape(kEscAnnotationPass, end, 4).second, 0)));
        g_pass_results.push_back(d.annotation_pass);
        o.nup = 1;
        d.logical_pages = 1, d.physical_sides = 1, d.content_begun = 1;
        for (const OverlayRow& row : kOverlayRows) {
            o.watermark_first_page_only = static_cast<LONG>(row.first_page_only);
            o.skip_blank_pages = row.skip_blank;
            d.has_marks = row.has_marks;
            const auto [r, out] = escape(kEscGetOverlayInfo, {static_cast<uint8_t>(row.running), 0, 0, 0}, 44);
            g_overlay_answers.push_back({static_cast<uint32_t>(r), get32(out, 0), get32(out, 4), get32(out, 8)});
        }
        // The document rectangle moves by the page's margins when the back overlay is due.
        o.watermark_first_page_only = 0;
        d.has_marks = 1;
        pdev->devmode.dm.dmPrintQuality = 600;
        pdev->document_paper.left = 18432, pdev->document_paper.top = 2 * 18432;
        pdev->document_paper.right = 8 * 18432, pdev->document_paper.bottom = 10 * 18432;
        pdev->output_paper.left = 0, pdev->output_paper.top = 9216;
        pdev->output_paper.right = 4 * 18432, pdev->output_paper.bottom = 5 * 18432;
        PaperBlock& p = pdev->geometry.page_paper;
        pdev->geometry.page_orientation = 0;
        p.h_offset = 0, p.v_offset = 127, p.left = 254, p.right = 508, p.top = 381, p.bottom = 127;
        const auto [r, out] = escape(kEscGetOverlayInfo, {0, 0, 0, 0}, 44);
        for (size_t at = 12; at < 44; at += 4) {
            const uint32_t bits = get32(out, at);
            float f = 0;
            std::memcpy(&f, &bits, 4);
            g_overlay_rect.push_back(f);
        }
        (void)r;
        o.watermark_pass_a = o.watermark_pass_b = o.annotations = 0;
    });
    // Refused, begun, the pass seen and ended, overlay pass 1 during it; the annotation
    // pass begun, seen and ended.
    EXPECT_EQ(g_pass_results, (std::vector<LONG>{-1, 1, 1, 0, 1, 1, 0}));
    ASSERT_EQ(g_overlay_answers.size(), std::size(kOverlayRows));
    for (size_t i = 0; i < std::size(kOverlayRows); ++i) {
        const OverlayRow& row = kOverlayRows[i];
        EXPECT_EQ(g_overlay_answers[i], (std::vector<uint32_t>{1, row.front, row.back, row.flag})) << "row " << i;
    }
    // 600 dpi: one inch of page units is 600 pixels. Left 1 in + 25.4 mm, top 2 in +
    // (38.1 - 12.7) mm, right 8 in - 50.8 mm, bottom 10 in - 0 mm.
    EXPECT_EQ(g_overlay_rect, (std::vector<float>{1200, 1800, 3600, 6000, 0, 300, 2400, 3000}));
    EXPECT_TRUE(job.decoded);
}

std::vector<LONG> g_placement_results;

// The overlay placement in a one-up A4 job: the page's transform again with its origin
// moved by the two values, then the clip reset; other sizes do nothing.
TEST_F(AppImageTest, OverlayPlacementMovesThePageTransform) {
    g_placement_results.clear();
    const ImageJob job = Run({}, [](Pdev* pdev) {
        ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
        Bytes values;
        Put32(values, 0, 600), Put32(values, 4, 1200);
        g_placement_results.push_back(
            ServeEscape(pdev, kEscSetOverlayPlacement, 8, values.data(), 0, nullptr));
        g_placement_results.push_back(ServeEscape(pdev, kEscSetOverlayPlacement, 7, values.data(), 0, nullptr));
    });
    EXPECT_EQ(g_placement_results, (std::vector<LONG>{1, 1}));
    std::vector<std::array<float, 6>> transforms;
    std::vector<size_t> at;
    for (size_t i = 0; i < job.all.size(); ++i) {
        std::array<float, 6> m{};
        if (std::sscanf(job.all[i].c_str(), "Aa %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6)
            transforms.push_back(m), at.push_back(i);
    }
    // The page's own transform, then the placement's: one inch right, two down.
    ASSERT_EQ(transforms.size(), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(transforms[1][i], transforms[0][i]) << i;
    EXPECT_NEAR(transforms[1][4], transforms[0][4] + 72, 0.05);
    EXPECT_NEAR(transforms[1][5], transforms[0][5] - 144, 0.05);
    ASSERT_LT(at[1] + 1, job.all.size());
    EXPECT_EQ(job.all[at[1] + 1], "AR");
}

}  // namespace
}  // namespace kelv::graphics::testing
