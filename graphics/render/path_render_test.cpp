// Path rendering, the clip cache and brush selection by what reaches the printer: each
// case draws through the engine's objects on a physical device whose command layer
// writes into memory, and compares the decoded command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev.h"
#include "device/jobs/pdev_test_support.h"
#include "device/korva/command_layer.h"
#include "device/korva/korva_test_support.h"
#include "graphics/path_render.h"
#include "platform/engine_objects.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"

namespace kelv::graphics {
namespace {

using Lines = std::vector<std::string>;
using platform::gfx::BrushState;
using platform::gfx::ClipState;
using platform::gfx::PathRecord;
using platform::gfx::PathState;
using platform::gfx::XformState;

// One record with all three flags is a whole closed figure. The last edge comes from the close
// flag, so the point list does not repeat its first point.
constexpr FLONG kClosed = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
// A mix holds the foreground operation in its low byte and the background operation in its high
// byte. R2_COPYPEN is 13, or 0x0D, so a drawing with this mix sends 'AL 1 13'.
constexpr ULONG kCopyPen = 0x0D0D;
constexpr ULONG kRed = 0xFF0000;  // the device palette holds blue in the low byte

// Path points are 28.4 fixed point, sixteen units to the pixel: Px(10, 20) is (160, 320). Command
// lines show whole pixels again.
POINTFIX Px(LONG x, LONG y) {
    return {x * 16, y * 16};
}

// A closed rectangle traced from (x0, y0) horizontally first, or vertically first.
std::unique_ptr<PathState> Rectangle(LONG x0, LONG y0, LONG x1, LONG y1, bool vertical_first = false) {
    auto path = std::make_unique<PathState>();
    PathRecord r;
    r.flags = kClosed;
    // Both orders enclose the same area and differ only in the direction of the first edge. The
    // renderer tells them apart by that, so cases that need a general path pass true.
    if (vertical_first)
        r.points = {Px(x0, y0), Px(x0, y1), Px(x1, y1), Px(x1, y0)};
    else
        r.points = {Px(x0, y0), Px(x1, y0), Px(x1, y1), Px(x0, y1)};
    path->records.push_back(r);
    return path;
}

// Builds two records: the start point at the middle of the right side, then six points making two
// Bézier segments. The control points lie on the corners of the box, so for (0, 0, 100, 50) the
// points span exactly that box, and the expected arc has centre 50 25 and radii 50 25.
std::unique_ptr<PathState> Ellipse(LONG left, LONG top, LONG right, LONG bottom) {
    auto path = std::make_unique<PathState>();
    path->obj.fl = PO_ELLIPSE | PO_BEZIERS;
    PathRecord start{PD_BEGINSUBPATH, {Px(right, (top + bottom) / 2)}};
    PathRecord curves{PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                      {Px(right, bottom), Px(left, bottom), Px(left, (top + bottom) / 2), Px(left, top),
                       Px(right, top), Px(right, (top + bottom) / 2)}};
    path->records = {start, curves};
    return path;
}

// The edges are stored as given, even when left is greater than right. The cases with reversed
// clips depend on this, because putting the edges in order is left to the code under test.
std::unique_ptr<ClipState> RectClip(LONG left, LONG top, LONG right, LONG bottom) {
    auto clip = std::make_unique<ClipState>();
    clip->obj.iDComplexity = DC_RECT;
    clip->obj.rclBounds = RECTL{left, top, right, bottom};
    clip->rects = {clip->obj.rclBounds};
    return clip;
}

// Needs at least one rectangle, since the bounds are taken from the first.
std::unique_ptr<ClipState> ComplexClip(std::vector<RECTL> rects) {
    auto clip = std::make_unique<ClipState>();
    clip->obj.iDComplexity = DC_COMPLEX;
    clip->rects = std::move(rects);
    // Read from the clip's own list, because the parameter has already been moved from.
    clip->obj.rclBounds = clip->rects.front();
    return clip;
}

// With no LA_GEOMETRIC flag the width is read as an integer, so it goes into the `l` member of the
// union. A geometric pen stores a float in `e`, and mixing the two up would turn 1 into a
// meaningless width.
LINEATTRS Cosmetic(LONG width = 1) {
    LINEATTRS line{};
    line.elWidth.l = width;
    line.iJoin = JOIN_MITER;
    line.iEndCap = ENDCAP_BUTT;
    return line;
}

LINEATTRS Geometric(float width, ULONG join = JOIN_MITER, float miter = 10.0f) {
    LINEATTRS line{};
    line.fl = LA_GEOMETRIC;
    line.elWidth.e = width;
    line.iJoin = join;
    line.iEndCap = ENDCAP_BUTT;
    line.eMiterLimit = miter;
    return line;
}

// A physical device with an open page whose command layer writes into memory; no
// colour matching is bound, so colours go out as they are.
class PathRenderTest : public ::testing::Test {
  protected:
    // Builds by hand the state a device has in the middle of a page, so a case can draw at once
    // without starting a document. The tag must be set, since a device without it draws nothing
    // and answers -1.
    void SetUp() override {
        pdev_ = std::make_unique<Pdev>();
        pdev_->tag = pdev_->tail_tag = kPdevTag;
        pdev_->heap = HeapCreate(0, 0, 0);
        pdev_->printer_data = &printer_data_;
        pdev_->doc_page.document_open = 1;
        pdev_->doc_page.page_open = 1;
        pdev_->doc_page.content_begun = 1;
        pdev_->doc_page.header_sent = 1;
        layer_ = device::CreateCommandLayer({m_.stream, 0x01020000, 0, 0});
        ASSERT_NE(layer_, nullptr);
        ASSERT_EQ(device::ResetCommandLayerForPage(layer_), 0);
        pdev_->command_layer = layer_;
        // Leaves the clip cache as at a page start, which is why the first drawing of a case
        // begins with 'AR' even when it has no clip.
        ResetClipCache(pdev_.get());
        surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
        solid_.iSolidColor = kRed;
    }
    // The heap goes last. HeapDestroy releases every block in it, so nothing that may still hand
    // memory back can run after it.
    void TearDown() override {
        FreeClipCache(pdev_.get());
        device::DestroyCommandLayer(layer_);
        HeapDestroy(pdev_->heap);
    }

    // Command lines written since the last call.
    Lines Sent() {
        // The stream keeps every line from the start of the case, and `seen_` counts those already
        // handed out. With six lines seen and seven present, only the seventh comes back. A call
        // whose result is ignored simply discards what is pending.
        Lines all = m_.Lines();
        Lines fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    // Answers 1 when the drawing succeeded, 0 when it was refused and -1 when the device cannot
    // draw. The pen arguments stay null, and alternate mode is the default.
    int Fill(PathState* path, CLIPOBJ* clip = nullptr, FLONG options = FP_ALTERNATEMODE) {
        return RenderPath(&surface_, &path->obj, clip, nullptr, nullptr, nullptr, &solid_, nullptr, kCopyPen, options,
                          kDrawFill);
    }
    // Takes the line attributes by value because the renderer wants their address, so a temporary
    // from Cosmetic or Geometric can be passed straight in. It has no clip argument; the clip
    // cases go through Fill.
    int Stroke(PathState* path, LINEATTRS line, XFORMOBJ* xform = nullptr) {
        return RenderPath(&surface_, &path->obj, nullptr, xform, &solid_, &line, nullptr, nullptr, kCopyPen, 0,
                          kDrawStroke);
    }
    // Sends the pen's colour and raster operation once so that cases see only the rest.
    void Settle() {
        // A failed ASSERT in here leaves only this helper, not the calling case, which then goes
        // on with unsettled state and reports further mismatches.
        auto dot = Rectangle(0, 0, 1, 1);
        ASSERT_EQ(Stroke(dot.get(), Cosmetic()), 1);
        // The fill comes after the stroke so that 'AK 2' and 'AJ 1' are left in force. A later
        // alternate fill then sends neither, while a stroke has to send 'AK 1'.
        ASSERT_EQ(Fill(dot.get()), 1);
        Sent();
    }

    device::testing::MemoryStream m_;
    // The device holds the same pointer in its command_layer, but the layer is destroyed once, by
    // TearDown.
    device::CommandLayer* layer_ = nullptr;
    std::unique_ptr<Pdev> pdev_;
    PrinterData printer_data_{};
    SURFOBJ surface_{};
    BRUSHOBJ solid_{};
    // Number of lines Sent has already returned; it must never exceed the number in the stream.
    size_t seen_ = 0;
};

TEST_F(PathRenderTest, AFirstFillResetsTheClipAndSendsARedBrushRedFirst) {
    auto rect = Rectangle(10, 20, 30, 40);
    ASSERT_EQ(Fill(rect.get()), 1);
    // The solid colour 0xFF0000 has red in its high byte, yet the command lists 255 first. 'AJ 1'
    // stands for alternate mode, as winding sends 'AJ 2'.
    EXPECT_EQ(Sent(), (Lines{"AR", "AL 1 13", "AM 2 4 255 0 0", "AJ 1", "AK 2", "CG 10 20 30 40"}));
}

// A rectangle traced horizontally first is one rectangle command; traced vertically
// first, a general path; a filled ellipse an arc, a flat one a rectangle.
TEST_F(PathRenderTest, ShapesTheFillDrawsItself) {
    Settle();
    struct Case {
        const char* label;
        std::unique_ptr<PathState> path;
        Lines expected;
    };
    // After the start point the path goes out as steps from point to point. The vertical case runs
    // (10, 20), (10, 40), (30, 40), (30, 20), which gives 0 20, 20 0 and 0 -20. The flat ellipse
    // has equal top and bottom, so no vertical radius is left for an arc.
    Case cases[] = {
        {"horizontal first", Rectangle(10, 20, 30, 40), {"CG 10 20 30 40"}},
        {"vertical first", Rectangle(10, 20, 30, 40, true), {"BA", "BB 10 20", "B0 3 0 20 20 0 0 -20", "BC", "BD"}},
        {"ellipse", Ellipse(0, 0, 100, 50), {"Cc 50 25 50 25 0 360"}},
        {"flat ellipse", Ellipse(0, 10, 100, 10), {"CG 0 10 100 10"}},
    };
    // All cases share one device and its state cache, so an added case that changes the mode or
    // the brush would change what the cases after it send.
    for (auto& c : cases) {
        EXPECT_EQ(Fill(c.path.get()), 1) << c.label;
        EXPECT_EQ(Sent(), c.expected) << c.label;
    }
}

TEST_F(PathRenderTest, StrokedShapesFollowThePen) {
    Settle();
    // All four corners coincide, so the outline has no length in either direction.
    auto point = Rectangle(10, 10, 10, 10);
    auto ellipse = Ellipse(0, 0, 100, 50);
    // Shrunk to a point: a round join and a rectangle 1/16 pixel wide and high.
    ASSERT_EQ(Stroke(point.get(), Geometric(2.0f)), 1);
    // The pen asks for a miter join, yet 'AF 2' goes out for the point. The far corner is 10 +
    // 1/16 = 10.0625.
    EXPECT_EQ(Sent(),
              (Lines{"AF 2", "AE 1", "AG 10", "AD 2", "AM 1 4 255 0 0", "AK 1", "Cg 10 10 10.0625 10.0625"}));
    // A cosmetic pen strokes the ellipse as an arc; a wide geometric pen as a path.
    ASSERT_EQ(Stroke(ellipse.get(), Cosmetic()), 1);
    EXPECT_EQ(Sent(), (Lines{"AD 1", "Cc 50 25 50 25 0 360"}));
    ASSERT_EQ(Stroke(ellipse.get(), Geometric(3.0f, JOIN_BEVEL, 0.5f)), 1);
    // Sent empties the pending lines, so the result is kept for the three comparisons that follow.
    const Lines general = Sent();
    // A miter limit of 0.5 goes out as 1.
    ASSERT_GE(general.size(), 6u);
    EXPECT_EQ(Lines(general.begin(), general.begin() + 5), (Lines{"AF 3", "AG 1", "AD 3", "BA", "BB 100 25"}));
    // Six curve points make two segments, hence the count 2. Only the head of the line is
    // compared; the coordinates after it are not part of this case.
    EXPECT_EQ(general[5].substr(0, 5), "BU 2 ");
    EXPECT_EQ(Lines(general.end() - 2, general.end()), (Lines{"BC", "BD"}));
}

// Physical devices of the sample printer, whose items are read through the settings
// access it binds.
class SamplePdevTest : public testing::SamplePrinterTest {
  protected:
    // An enabled physical device with an open page writing into `m`.
    Pdev* Open(std::vector<BYTE>& devmode, device::testing::MemoryStream& m) {
        GDIINFO gdi{};
        DEVINFO dev{};
        Pdev* pdev = Enable(devmode, &gdi, &dev);
        if (pdev == nullptr) return nullptr;
        device::CommandLayer* layer = device::CreateCommandLayer({m.stream, 0x01020000, 0, 0});
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a pointer.
        EXPECT_EQ(device::ResetCommandLayerForPage(layer), 0);
        pdev->command_layer = layer;
        pdev->doc_page.document_open = pdev->doc_page.page_open = 1;
        pdev->doc_page.content_begun = pdev->doc_page.header_sent = 1;
        return pdev;
    }
    // The layer is destroyed and its pointer cleared, and the page state is reset, before
    // DisablePdev runs. That call then finds neither a command layer nor an open document.
    static void Close(Pdev* pdev) {
        device::DestroyCommandLayer(static_cast<device::CommandLayer*>(pdev->command_layer));
        pdev->command_layer = nullptr;
        pdev->doc_page = DocPageState{};
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    }
};

// Under a see-through watermark a solid pen or fill becomes the dot screen in the
// watermark's colour, whatever the brush's own colour: the fixed colour of its code
// (item 300), or for the user's own colour (code 8) the RGB of item 301.
TEST_F(SamplePdevTest, ASeeThroughWatermarkDrawsTheDotScreen) {
    // Item 301 holds red in its low byte, unlike the device palette: 0x123456 gives 0x56, 0x34,
    // 0x12, which is 86 52 18.
    const struct {
        LONG code;
        const char* background;
        const char* screen;
    } rows[] = {{8, "AQ 3 2 4 86 52 18", "AO 0 0 3 4 86 52 18 1 8 8 <BBBBEEEEBBBBEEEE>"},
                {1, "AQ 3 2 4 255 51 0", "AO 0 0 3 4 255 51 0 1 8 8 <BBBBEEEEBBBBEEEE>"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // The user's colour is written for both rows. Code 1 still expects 255 51 0, which shows
        // that a fixed code ignores item 301.
        auto devmode = CreateDcDevmode([&r](DriverDevmode* d, PrinterData* data) {
            EXPECT_EQ(settings::SetItemValueDirect(d, data, 301, 5, 4, 0x123456), 0);
            EXPECT_TRUE(settings::WriteItemNumber(300, d, data, r.code));
        });
        device::testing::MemoryStream m;
        Pdev* pdev = Open(devmode, m);
        ASSERT_NE(pdev, nullptr);
        ColorClassCell* cell = nullptr;
        ASSERT_EQ(CreateColorClassCell(&cell), 0);
        pdev->color_class_cell = cell;
        pdev->doc_page.watermark_mode = 1;
        pdev->job_options.watermark_pass_a = 1;
        pdev->job_options.watermark_see_through = 1;
        // The brush is red, but 255 0 0 appears in neither expected line, so a brush colour that
        // leaked through would fail the comparison.
        BRUSHOBJ brush{};
        brush.iSolidColor = kRed;
        // With kNoRop no 'AL' line is sent, so the output holds nothing but the background and the
        // two screens.
        for (uint8_t use : {kBrushPen, kBrushFill}) EXPECT_EQ(SelectBrush(pdev, use, nullptr, &brush, kNoRop), 1);
        // The background is already in force for the second: the state cache drops it.
        EXPECT_EQ(m.Lines(), (Lines{r.background, r.screen, r.screen}));
        // The case made the cell and frees it itself. The device's pointer is cleared first so
        // that Close does not meet a cell that is already gone.
        pdev->color_class_cell = nullptr;
        (void)FreeColorClassCell(&cell);
        Close(pdev);
    }
}

// Cosmetic styles are scaled by the style unit (item 467, 24 when 0 or above 24) at
// the device's resolution (item 20); LA_ALTERNATE always sends {1, 1}; LA_STARTGAP
// rotates.
TEST_F(SamplePdevTest, CosmeticStylesScaleWithResolution) {
    // A cosmetic style is counted in whole style units, so the lengths go into the integer member:
    // a dash of 3 and a gap of 1.
    FLOAT_LONG style[2];
    style[0].l = 3;
    style[1].l = 1;
    struct Case {
        int dpi;
        int unit;
        FLONG flags;
        const char* expected;
    };
    // Length times unit, doubled at 1200 dpi: 3 x 24 = 72 and 1 x 24 = 24 at 600, then 144 and 48.
    // A unit of 5 gives 15 and 5. A unit of 30 is out of range and falls back to 24. The start gap
    // swaps the pair to 24 72.
    const Case cases[] = {
        {600, 0, 0, "AH 6 0 2 72 24"},        {1200, 0, 0, "AH 6 0 2 144 48"},
        {600, 5, 0, "AH 6 0 2 15 5"},         {1200, 30, 0, "AH 6 0 2 144 48"},
        {600, 0, LA_STARTGAP, "AH 6 0 2 24 72"}, {600, 0, LA_ALTERNATE, "AH 6 0 2 1 1"},
    };
    // One open line without the close flag. It is shared by all the cases, since only the pen and
    // the settings vary.
    auto line_path = std::make_unique<PathState>();
    line_path->records.push_back(PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH, {Px(0, 0), Px(50, 0)}});
    for (const Case& c : cases) {
        // Both items go into the devmode before the device is enabled from it, so each case needs
        // a device of its own.
        auto devmode = CreateDcDevmode([&](DriverDevmode* d, PrinterData* data) {
            EXPECT_EQ(settings::SetItemValueDirect(d, data, 20, 2, 2, static_cast<uint64_t>(c.dpi)), 0);
            EXPECT_EQ(settings::SetItemValueDirect(d, data, 467, 8, 1, static_cast<uint64_t>(c.unit)), 0);
        });
        device::testing::MemoryStream m;
        Pdev* pdev = Open(devmode, m);
        ASSERT_NE(pdev, nullptr) << c.dpi;
        SURFOBJ surface{};
        surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);
        BRUSHOBJ pen{};
        LINEATTRS line = Cosmetic();
        line.fl = c.flags;
        line.cstyle = 2;
        // The attributes only point at the array, which therefore has to live until RenderPath
        // returns.
        line.pstyle = style;
        EXPECT_EQ(RenderPath(&surface, &line_path->obj, nullptr, nullptr, &pen, &line, nullptr, nullptr, kCopyPen, 0,
                             kDrawStroke),
                  1);
        const Lines sent = m.Lines();
        // A fresh device also sends its other pen state with the first stroke, so the style line
        // is looked for anywhere in the output.
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.expected), sent.end()) << c.dpi << " " << c.unit;
        Close(pdev);
    }
}

TEST_F(PathRenderTest, AGeometricPenUnderAScaleSendsTheProductAroundThePath) {
    Settle();
    // The page transform the layer is told about. Both the product and the line that restores the
    // page are made from these six numbers.
    const float page[6] = {0.12f, 0, 0, -0.12f, 10, 800};
    device::NoteTransform(layer_, page);
    XformState xform;
    // The product is 0.12 x 2 = 0.24 and -0.12 x 4 = -0.48. The offsets 5 and 6 leave no trace: 10
    // and 800 stay as they were.
    xform.m = XFORML{2, 0, 0, 4, 5, 6};  // a scale: only the diagonal is used
    auto line_path = std::make_unique<PathState>();
    line_path->records.push_back(PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH, {Px(0, 0), Px(50, 0)}});
    ASSERT_EQ(Stroke(line_path.get(), Geometric(1.0f), &xform.obj), 1);
    const Lines sent = Sent();
    ASSERT_GE(sent.size(), 4u);
    // The path itself is sent before these four lines, so the product is in force only from there
    // to 'BD'. The page transform comes back straight after it, or later drawings would be scaled
    // too.
    EXPECT_EQ(Lines(sent.end() - 4, sent.end()),
              (Lines{"Aa 0.24 0 0 -0.48 10 800", "AK 1", "BD", "Aa 0.12 0 0 -0.12 10 800"}));
}

// Bézier runs go in pieces of 21,845 segments while 65,536 or more remain; a count not
// a multiple of three is refused.
TEST_F(PathRenderTest, LongBezierRunsGoInPieces) {
    Settle();
    struct Case {
        uint32_t points;
        std::vector<std::string> heads;
    };
    // 196,608 points are 65,536 segments: one piece of 21,845 goes out, and the 43,691 left are
    // below the limit and go in one command. 196,605 points are 65,535 segments, just under the
    // limit, so nothing is split.
    const Case cases[] = {
        {196608, {"BU 21845 ", "BU 43691 "}},
        {196605, {"BU 65535 "}},
    };
    for (const Case& c : cases) {
        auto path = std::make_unique<PathState>();
        path->records.push_back(PathRecord{PD_BEGINSUBPATH, {Px(0, 0)}});
        // Every point is the same because only the count matters here.
        PathRecord run{PD_BEZIERS | PD_ENDSUBPATH, std::vector<POINTFIX>(c.points, Px(1, 1))};
        path->records.push_back(std::move(run));
        ASSERT_EQ(Fill(path.get()), 1) << c.points;
        std::vector<std::string> heads;
        // Keeps the command and its count and drops the coordinates: the search from position 3
        // finds the space after the count, so 'BU 21845 ...' becomes 'BU 21845 '.
        for (const std::string& line : Sent())
            if (line.rfind("BU ", 0) == 0) heads.push_back(line.substr(0, line.find(' ', 3) + 1));
        EXPECT_EQ(heads, c.heads) << c.points;
    }
    auto broken = std::make_unique<PathState>();
    broken->records.push_back(PathRecord{PD_BEGINSUBPATH, {Px(0, 0)}});
    broken->records.push_back(PathRecord{PD_BEZIERS | PD_ENDSUBPATH, std::vector<POINTFIX>(4, Px(1, 1))});
    // Cleared first so that an error code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(Fill(broken.get()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PathRenderTest, FillOptionsOtherThanAlternateOrWindingFail) {
    Settle();
    auto rect = Rectangle(10, 20, 30, 40);
    EXPECT_EQ(Fill(rect.get(), nullptr, FP_WINDINGMODE), 1);
    // Settle left alternate mode in force, so the change of mode shows up as 'AJ 2'.
    EXPECT_EQ(Sent(), (Lines{"AJ 2", "CG 10 20 30 40"}));
    // Neither mode bit is refused, and so is 3, which is both bits at once.
    EXPECT_EQ(Fill(rect.get(), nullptr, 0), 0);
    EXPECT_EQ(Fill(rect.get(), nullptr, 3), 0);
}

TEST_F(PathRenderTest, TheDeviceThatCannotDrawAnswersMinusOne) {
    auto rect = Rectangle(10, 20, 30, 40);
    // Each obstacle is tried alone: the error flag is cleared again before the tag is spoiled. The
    // tag is put back afterwards because TearDown still hands this device to FreeClipCache.
    pdev_->flags |= kPdevError;
    EXPECT_EQ(Fill(rect.get()), -1);
    pdev_->flags &= ~kPdevError;
    pdev_->tag = 0;
    EXPECT_EQ(Fill(rect.get()), -1);
    pdev_->tag = kPdevTag;
    // Not even the opening 'AR' may go out, so the device has to be checked before the clip is
    // touched.
    EXPECT_EQ(Sent(), Lines{});
}

// ---- clip cache ----------------------------------------------------------------------------

TEST_F(PathRenderTest, RectangleClipsAreSentOnlyWhenTheyChange) {
    Settle();
    // Traced vertically first on purpose. A plain rectangle would be cut to the clip and no 'AB'
    // would be sent.
    auto rect = Rectangle(0, 0, 500, 500, true);  // a general path reaching outside the clips
    struct Step {
        const char* label;
        std::unique_ptr<ClipState> clip;
        Lines clip_lines;
    };
    // The order matters, as each step starts from the clip the one before left in force. A smaller
    // clip inside the current one is sent directly; a larger one needs 'AR' first. The reversed
    // step equals the clip before it once its edges are put in order, so nothing goes out. A clip
    // that contains the whole drawing is dropped rather than sent.
    Step steps[] = {
        {"first", RectClip(50, 50, 200, 200), {"AB 50 50 200 200"}},
        {"same", RectClip(50, 50, 200, 200), {}},
        {"inside", RectClip(60, 60, 190, 190), {"AB 60 60 190 190"}},
        {"larger", RectClip(40, 40, 300, 300), {"AR", "AB 40 40 300 300"}},
        {"reversed", RectClip(300, 300, 40, 40), {}},
        {"containing", RectClip(0, 0, 1000, 1000), {"AR"}},
        {"containing again", RectClip(0, 0, 1000, 1000), {}},
    };
    for (Step& s : steps) {
        ASSERT_EQ(Fill(rect.get(), &s.clip->obj), 1) << s.label;
        Lines sent = Sent();
        ASSERT_GE(sent.size(), 5u) << s.label;
        // The drawing itself is always the same five lines, BA, BB, B0, BC and BD, so whatever
        // stands before them belongs to the clip.
        EXPECT_EQ(Lines(sent.begin(), sent.end() - 5), s.clip_lines) << s.label;
    }
}

TEST_F(PathRenderTest, AReversedClipIsSentNormalised) {
    Settle();
    auto rect = Rectangle(0, 0, 500, 500, true);
    auto clip = RectClip(200, 200, 50, 50);
    ASSERT_EQ(Fill(rect.get(), &clip->obj), 1);
    EXPECT_EQ(Sent().front(), "AB 50 50 200 200");
}

// A filled rectangle reaching outside a rectangular clip is cut to it instead; one
// wholly outside draws nothing and succeeds.
TEST_F(PathRenderTest, AFilledRectangleIsCutToARectangularClip) {
    Settle();
    // Only this path needs a real clip. Drawing it first puts one in force, so that the cut
    // rectangle after it has something to reset.
    auto general = Rectangle(20, 40, 100, 80, true);
    auto inside = Rectangle(60, 60, 70, 70);
    auto across = Rectangle(20, 40, 100, 80);
    auto outside = Rectangle(500, 500, 600, 600);
    auto clip = RectClip(50, 50, 200, 200);
    ASSERT_EQ(Fill(general.get(), &clip->obj), 1);
    EXPECT_EQ(Sent().front(), "AB 50 50 200 200");
    ASSERT_EQ(Fill(across.get(), &clip->obj), 1);
    // Cutting (20, 40, 100, 80) to (50, 50, 200, 200) leaves (50, 50, 100, 80). The cut replaces
    // the clip, so the one in force is removed with 'AR'.
    EXPECT_EQ(Sent(), (Lines{"AR", "CG 50 50 100 80"}));
    ASSERT_EQ(Fill(across.get(), &clip->obj), 1);
    EXPECT_EQ(Sent(), (Lines{"CG 50 50 100 80"}));  // no clip in force: no reset
    // Wholly inside: the clip is not needed at all.
    ASSERT_EQ(Fill(inside.get(), &clip->obj), 1);
    EXPECT_EQ(Sent(), (Lines{"CG 60 60 70 70"}));
    ASSERT_EQ(Fill(outside.get(), &clip->obj), 1);
    EXPECT_EQ(Sent(), Lines{});
}

TEST_F(PathRenderTest, AComplexClipIsSentOnceUntilItChanges) {
    Settle();
    auto rect = Rectangle(0, 0, 500, 500, true);
    // `first` and `same` are separate objects with equal rectangles, so a match has to come from
    // their content and not from their address. `other` differs in a single edge, 95 instead of
    // 90.
    auto first = ComplexClip({{0, 0, 50, 50}, {60, 0, 90, 50}});
    auto same = ComplexClip({{0, 0, 50, 50}, {60, 0, 90, 50}});
    auto other = ComplexClip({{0, 0, 50, 50}, {60, 0, 95, 50}});
    // 'AK' 2 is already in force: the state cache drops it.
    const Lines first_clip{"BA", "BB 0 0", "B0 3 50 0 0 50 -50 0", "BC", "BB 60 0", "B0 3 30 0 0 50 -30 0", "BC",
                           "AC"};
    ASSERT_EQ(Fill(rect.get(), &first->obj), 1);
    Lines sent = Sent();
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 8), first_clip);
    ASSERT_EQ(Fill(rect.get(), &same->obj), 1);
    EXPECT_EQ(Sent().front(), "BA");  // straight to the drawing's own path
    ASSERT_EQ(Fill(rect.get(), &other->obj), 1);
    sent = Sent();
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 2), (Lines{"AR", "BA"}));
    // After 'AR' and 'BA' the first rectangle takes three lines and the start of the second one
    // more, so index 6 is the changed outline: 95 - 60 = 35.
    EXPECT_EQ(sent[6], "B0 3 35 0 0 50 -35 0");
    // A page start forgets the clip: the next drawing begins with 'AR' even without one.
    ResetClipCache(pdev_.get());
    ASSERT_EQ(Fill(rect.get()), 1);
    EXPECT_EQ(Sent().front(), "AR");
}

TEST_F(PathRenderTest, AStoredClipPathNeedsItsBlock) {
    // No block, no bytes and no records: the stored clip is refused although the clip object
    // itself is usable.
    const StoredClipPath empty{nullptr, 0, 0};
    auto clip = ComplexClip({{0, 0, 50, 50}});
    EXPECT_EQ(ApplyClip(pdev_.get(), &clip->obj, nullptr, nullptr, &empty), 0);
    // The band store's serialized clip is sent like the clip object's own path.
    auto path = Rectangle(0, 0, 50, 50);
    uint8_t* block = nullptr;
    uint32_t bytes = 0, records = 0;
    ASSERT_EQ(SerializePath(&path->obj, &block, &bytes, &records), 4);
    // One record header of 16 bytes and four points of 8 bytes make 48.
    EXPECT_EQ(bytes, 16u + 4 * 8);
    const StoredClipPath stored{block, bytes, records};
    // Discards anything the refused call wrote, so the next comparison covers the stored clip
    // alone.
    Sent();
    ASSERT_EQ(ApplyClip(pdev_.get(), &clip->obj, nullptr, nullptr, &stored), 1);
    EXPECT_EQ(Sent(), (Lines{"BA", "BB 0 0", "B0 3 50 0 0 50 -50 0", "BC", "AK 2", "AC"}));
    ASSERT_EQ(ApplyClip(pdev_.get(), &clip->obj, nullptr, nullptr, &stored), 1);
    EXPECT_EQ(Sent(), Lines{});
    // SerializePath allocates the block and the caller releases it with GlobalFree.
    GlobalFree(block);
}

// ---- serialized paths ----------------------------------------------------------------------

TEST_F(PathRenderTest, ASerializedPathReplaysAndComparesByContent) {
    // The two ellipses have the same number of records and points and differ only in height, so
    // their sizes match and only the contents can tell them apart.
    auto a = Ellipse(0, 0, 100, 50);
    auto b = Ellipse(0, 0, 100, 52);
    uint8_t *block_a = nullptr, *block_b = nullptr;
    uint32_t bytes_a = 0, bytes_b = 0, records_a = 0, records_b = 0;
    // The 4 returned is not a count of points: the rectangle with four points and this ellipse
    // with seven both give it.
    ASSERT_EQ(SerializePath(&a->obj, &block_a, &bytes_a, &records_a), 4);
    ASSERT_EQ(SerializePath(&b->obj, &block_b, &bytes_b, &records_b), 4);
    EXPECT_EQ(records_a, 2u);
    EXPECT_EQ(bytes_a, 2 * 16u + 7 * 8);
    EXPECT_TRUE(SameSerializedPath(block_a, bytes_a, records_a, block_a, bytes_a, records_a));
    EXPECT_FALSE(SameSerializedPath(block_a, bytes_a, records_a, block_b, bytes_b, records_b));
    ASSERT_EQ(EmitPath(layer_, &a->obj), 1);
    const Lines direct = Sent();
    ASSERT_EQ(EmitSerializedPath(layer_, block_a, bytes_a, records_a), 1);
    EXPECT_EQ(Sent(), direct);
    // A record naming points outside its block is refused.
    SerializedRecord damaged{};
    // The second record's header starts at byte 16. It is copied out, changed and copied back,
    // which avoids accessing the byte block through a structure pointer.
    std::memcpy(&damaged, block_a + 16, sizeof damaged);
    // The block is 88 bytes long, so offset 80 leaves room for one point, while this record has
    // six and would read 40 bytes past the end.
    damaged.offset = bytes_a - 8;
    std::memcpy(block_a + 16, &damaged, sizeof damaged);
    EXPECT_EQ(EmitSerializedPath(layer_, block_a, bytes_a, records_a), 0);
    // A path that grew after it was measured is not written past its block.
    uint32_t measured = 0, measured_records = 0;
    ASSERT_EQ(MeasurePath(&b->obj, &measured, &measured_records), 1);
    b->records.push_back(PathRecord{kClosed, {Px(1, 1), Px(2, 2), Px(3, 3)}});
    // The added record needs 16 + 3 x 8 = 40 bytes, less than the 64 spare ones. An overrun would
    // therefore stay inside the vector and show as a changed 0xAB right after the measured size.
    std::vector<uint8_t> room(measured + 64, 0xAB);
    EXPECT_EQ(FillSerializedPath(&b->obj, room.data(), measured, measured_records), 0);
    EXPECT_EQ(room[measured], 0xAB);
    auto empty = std::make_unique<PathState>();
    uint8_t* none = nullptr;
    EXPECT_EQ(SerializePath(&empty->obj, &none, &bytes_b, &records_b), 0);
    // An empty path yields no block, so there is nothing to free for it.
    EXPECT_EQ(none, nullptr);
    GlobalFree(block_a);
    GlobalFree(block_b);
}

// ---- brushes -------------------------------------------------------------------------------

TEST(MixToRop3, RowsOfTheTable) {
    struct Row {
        ULONG mix;
        uint16_t pair;
        uint16_t rop2;
    };
    // Each byte of the mix is looked up by itself: in 0x0B0D the low 0D gives F0 and the high 0B
    // gives AA, so the pair is 0xAAF0. A zero byte counts as 0x10, and 0x1C gives the same as
    // 0x0C, which is why 0x1C09 comes back as 0x0C09.
    const Row rows[] = {
        {0x0D0D, 0xF0F0, 0x0D0D}, {0x1010, 0xFFFF, 0x1010}, {0x0000, 0xFFFF, 0x1010}, {0x0B0D, 0xAAF0, 0x0B0D},
        {0x0606, 0x5555, 0x0606}, {0x0201, 0x0500, 0x0201}, {0x0F07, 0xFA5A, 0x0F07}, {0x1C09, 0xAFA0, 0x0C09},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MixToRop3(r.mix), r.pair) << std::hex << r.mix;
        EXPECT_EQ(Rop3ToRop2(r.pair), r.rop2) << std::hex << r.pair;
    }
    EXPECT_EQ(Rop3ToRop2(0x12CC), 0x0D0D);  // bytes outside the table: copy pen
}

class BrushTest : public PathRenderTest {
  protected:
    // A brush the engine realises through the driver's worker on first use.
    std::unique_ptr<BrushState> Brush(ULONG hatch, std::vector<ULONG> table, SIZEL size = {}, ULONG format = 0,
                                      std::vector<BYTE> bits = {}, LONG delta = 0) {
        auto brush = std::make_unique<BrushState>();
        // This value marks a brush that is not a solid colour, so it has to be realised before it
        // can be used.
        brush->obj.iSolidColor = 0xFFFFFFFFu;
        brush->realize = &RealizeDeviceBrush;
        brush->target = &surface_;
        // Patterns pass 6 here, one past HS_DIAGCROSS, the last of the standard hatch numbers.
        brush->hatch = hatch;
        brush->xlate_table = std::move(table);
        brush->pattern_bits = std::move(bits);
        brush->pattern.sizlBitmap = size;
        brush->pattern.iBitmapFormat = format;
        // Points into the brush's own copy of the bits, so it is set after the move and stays
        // valid as long as the brush lives. With no bits it is explicitly null, since data() of an
        // empty vector need not be.
        brush->pattern.pvScan0 = brush->pattern_bits.empty() ? nullptr : brush->pattern_bits.data();
        brush->pattern.lDelta = delta;
        return brush;
    }
    // A null brush is passed on as a null pointer; taking the address of its member would not be
    // valid.
    int Select(BrushState* brush, int32_t pair) {
        return SelectBrush(pdev_.get(), kBrushFill, nullptr, brush != nullptr ? &brush->obj : nullptr, pair);
    }
};

TEST_F(BrushTest, AHatchGoesOverItsBackground) {
    auto hatch = Brush(HS_CROSS, {0x0000FF, 0x00FF00});  // background blue, hatch green
    ASSERT_EQ(Select(hatch.get(), 0xF0F0), 1);
    EXPECT_EQ(Sent(), (Lines{"AL 1 13", "AQ 2 1 4 0 0 255", "AN 0 0 2 4 0 255 0 6"}));
    // 0x0B0D becomes 0xAAF0. The foreground is still copy pen, so 'AL' is not repeated, and only
    // the background line changes, from 1 to 2.
    ASSERT_EQ(Select(hatch.get(), MixToRop3(0x0B0D)), 1);  // background R2_NOP: transparent
    EXPECT_EQ(Sent(), (Lines{"AQ 2 2 4 0 0 255", "AN 0 0 2 4 0 255 0 6"}));
    // A hatch needs both colours, so a table with one entry is refused.
    auto short_table = Brush(HS_CROSS, {0x0000FF});
    EXPECT_EQ(Select(short_table.get(), 0xF0F0), 0);
}

TEST_F(BrushTest, AOneBitPatternGoesOutAsRowsOverItsBackground) {
    std::vector<BYTE> bits;
    // Each row is one byte of pixels and three of padding. The padding is 0xEE so that it would be
    // seen in the expected rows if it were copied along.
    for (int y = 0; y < 8; ++y) bits.insert(bits.end(), {static_cast<BYTE>(0x80 >> y), 0xEE, 0xEE, 0xEE});
    // Here the first table entry is the colour of the pattern and the second its background, the
    // reverse of a hatch.
    auto pattern = Brush(6, {0xFF0000, 0xFFFFFF}, {8, 8}, BMF_1BPP, bits, 4);
    ASSERT_EQ(Select(pattern.get(), 0xF0F0), 1);
    EXPECT_EQ(Sent(), (Lines{"AL 1 13", "AQ 2 1 4 255 255 255", "AO 0 0 2 4 255 0 0 1 8 8 <8040201008040201>"}));
}

// A 4-bit 3x2 pattern: source rows of 4 bytes give 6 x 4 x 2 = 48 bytes of which the
// first 18 are the pixels, blue, green, red.
TEST_F(BrushTest, AFourBitPatternIsExpandedToThreeBytesAPixel) {
    // Two pixels to a byte, high half first: the rows are 0 1 2 and 2 1 0. Entry 1, 0xFF0000, goes
    // out as 0000FF because blue comes first.
    const std::vector<BYTE> bits = {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0};
    auto pattern = Brush(6, {0x000000, 0xFF0000, 0x0000FF}, {3, 2}, BMF_4BPP, bits, 4);
    ASSERT_EQ(Select(pattern.get(), kNoRop), 1);
    const Lines sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The listing shows the first 32 bytes.
    std::string data = "<000000" "0000FF" "FF0000" "FF0000" "0000FF" "000000" + std::string(28, '0') + "...>";
    EXPECT_EQ(sent[0], "AP 0 0 2 4 8 3 2 1 48 " + data);
}

TEST_F(BrushTest, ASixteenBitPatternIsRealisedAsThreeBytePixels) {
    // Three pixels of two bytes take 6, and the row is padded to 8.
    const std::vector<BYTE> bits = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0, 0};  // 3 pixels
    auto pattern = Brush(6, {}, {3, 1}, BMF_16BPP, bits, 8);
    ASSERT_EQ(Select(pattern.get(), kNoRop), 1);
    const auto* rb = static_cast<const RealizedBrush*>(pattern->obj.pvRbrush);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->format, 5);
    EXPECT_EQ(rb->flags & BMF_TOPDOWN, BMF_TOPDOWN);
    // The pixel rows start at byte 40. Three pixels of three bytes take 9, rounded up to 12 for
    // the row, so the colours follow at 52. Each pixel keeps its two source bytes and gains a zero
    // third byte.
    EXPECT_EQ(rb->color_offset, 40u + 12u);
    const auto* row = reinterpret_cast<const BYTE*>(rb) + 40;
    EXPECT_EQ(std::vector<BYTE>(row, row + 12),
              (std::vector<BYTE>{0x34, 0x12, 0, 0x78, 0x56, 0, 0xBC, 0x9A, 0, 0, 0, 0}));
}

// Inverting takes no colour, so the pair 0x5555 works without a brush and sends operation 6.
// Copying needs a colour and fails, as does a call without an operation.
TEST_F(BrushTest, WithoutABrushOnlyInvertingSucceeds) {
    EXPECT_EQ(Select(nullptr, 0x5555), 1);
    EXPECT_EQ(Sent(), (Lines{"AL 1 6"}));
    EXPECT_EQ(Select(nullptr, 0xF0F0), 0);
    EXPECT_EQ(Select(nullptr, kNoRop), 0);
}

TEST_F(BrushTest, ABadPatternIsNotRealised) {
    struct Case {
        const char* label;
        SIZEL size;
        ULONG format;
        LONG delta;
    };
    // Each case has one fault. The last is 8 pixels of one byte in rows of 4 bytes. The 40,000
    // rows would run far past the 64 bytes supplied, so that size must be refused before the rows
    // are read.
    const Case cases[] = {
        {"zero wide", {0, 2}, BMF_8BPP, 4},
        {"too high", {2, 40000}, BMF_8BPP, 4},
        {"unknown format", {2, 2}, 9, 4},
        {"short rows", {8, 2}, BMF_8BPP, 4},
    };
    for (const Case& c : cases) {
        auto pattern = Brush(6, {0, 0xFFFFFF}, c.size, c.format, std::vector<BYTE>(64), c.delta);
        EXPECT_EQ(Select(pattern.get(), kNoRop), 0) << c.label;
    }
    SetLastError(0);
    // Called directly, because Select never passes a null brush object on to the realising
    // function.
    EXPECT_FALSE(RealizeDeviceBrush(nullptr, &surface_, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace kelv::graphics
