// The watermark preview: the scale of its font and pen, the stamp and frame geometry, the
// palette, and the painted control on a printer of the sample model (a colour model).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/page_records.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_page_fixture.h"
#include "settings/services/settings_utilities.h"
#include "ui/watermark_preview.h"

namespace kelv::ui {
namespace {

// Frame 1 widens the 30 x 10 text by 7 and 3, and frame 2 makes a square. Either way the text
// starts at half of what was added, (37 - 30) / 2 = 3.5 across and (13 - 10) / 2 = 1.5 down, so it
// stays centred.
TEST(WatermarkGeometryTest, StampsAroundTheText) {
    struct Case {
        uint16_t frame;
        float width, height;  // of a 30 x 10 text with a pen of 1
        float text_x, text_y;
    };
    // The diagonal of the text is sqrt(30 x 30 + 10 x 10), so a circle of that size passes through
    // its corners; the 2 holds for a pen of 1.
    const float diagonal = std::sqrt(1000.0f) + 2.0f;  // about 33.62
    const Case cases[] = {
        {0, 30.0f, 10.0f, 0.0f, 0.0f},
        {1, 37.0f, 13.0f, 3.5f, 1.5f},
        {2, diagonal, diagonal, (diagonal - 30.0f) / 2, (diagonal - 10.0f) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        WatermarkStamp stamp{};
        ASSERT_TRUE(ComputeWatermarkStamp(c.frame, 30.0f, 10.0f, 1, &stamp));
        EXPECT_NEAR(stamp.width, c.width, 1e-4);
        EXPECT_NEAR(stamp.height, c.height, 1e-4);
        EXPECT_NEAR(stamp.text_x, c.text_x, 1e-4);
        EXPECT_NEAR(stamp.text_y, c.text_y, 1e-4);
    }
    // This checks the table's own expected value against a plain number; the computed stamp was
    // compared in the loop.
    EXPECT_NEAR(cases[2].width, 33.62f, 0.005);
    WatermarkStamp stamp{};
    // Frames 0 to 2 are accepted above; 3 is the first number past them and must be refused.
    EXPECT_FALSE(ComputeWatermarkStamp(3, 30.0f, 10.0f, 1, &stamp));
    // Italic text is measured wider by tan 15 degrees of its height.
    EXPECT_NEAR(ItalicTextWidth(30.0f, 10.0f), 32.679492f, 1e-4);
}

TEST(WatermarkGeometryTest, FramesOfATile) {
    // Unturned, untiled: stamp points are page points.
    settings::StampPlacement placement{{1, 0, 0, 1}, 0, 0, 0, 0, 0, 0};
    const WatermarkPage page = WatermarkPageOf(1);
    EXPECT_EQ(page.x, 42.0f);
    EXPECT_EQ(page.y, 7.0f);
    EXPECT_EQ(page.width, 106.0f);
    EXPECT_EQ(page.height, 151.0f);
    WatermarkStamp stamp{};
    ASSERT_TRUE(ComputeWatermarkStamp(2, 30.0f, 10.0f, 1, &stamp));
    WatermarkFramePoints points{};
    ASSERT_TRUE(GetWatermarkFrame(&placement, 2, stamp, 1, 0, page, &points));
    // A circle of sqrt(1000) + 1 (about 32.62) across, around the stamp's centre.
    EXPECT_NEAR(points.x[1] - points.x[0], 32.62f, 0.005);
    EXPECT_NEAR(points.y[1] - points.y[0], 32.62f, 0.005);
    // The points lie half a pen inside the stamp's corner, 42 + 0.5 and 7 + 0.5. The circle
    // therefore measures 33.62 - 1, and a line of width 1 centred on it just reaches the stamp's
    // edge.
    EXPECT_NEAR(points.x[0], 42.5f, 1e-4);
    EXPECT_NEAR(points.y[0], 7.5f, 1e-4);
    ASSERT_TRUE(ComputeWatermarkStamp(1, 30.0f, 10.0f, 1, &stamp));
    ASSERT_TRUE(GetWatermarkFrame(&placement, 1, stamp, 1, 0, page, &points));
    // The four corners run clockwise from the top left. The stamp is 37 x 13, so with half a pen
    // taken off each side the frame is 36 x 12: 42.5 + 36 = 78.5 and 7.5 + 12 = 19.5.
    const float xs[4] = {42.5f, 78.5f, 78.5f, 42.5f}, ys[4] = {7.5f, 7.5f, 19.5f, 19.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(points.x[i], xs[i], 1e-4) << i;
        EXPECT_NEAR(points.y[i], ys[i], 1e-4) << i;
    }
    // Frame 0 has a valid stamp but no outline, so asking for its points fails; a caller must not
    // take that for a bad stamp.
    EXPECT_FALSE(GetWatermarkFrame(&placement, 0, stamp, 1, 0, page, &points));
    const WatermarkPage landscape = WatermarkPageOf(2);
    EXPECT_EQ(landscape.x, 7.0f);
    EXPECT_EQ(landscape.width, 151.0f);
}

TEST(WatermarkGeometryTest, PointsOutsideTheIntRangeAreNotDrawn) {
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGPEN pen{PS_SOLID, {1, 0}, 0};
    // 1e10 is above the largest 32-bit int, about 2.1e9. Converting such a float to int is
    // undefined in C++, so the range has to be checked before the conversion.
    WatermarkFramePoints points{{1e10f, 5, 5, 1}, {1, 1, 5, 5}};
    EXPECT_FALSE(DrawWatermarkFrame(dc, 1, &pen, points));
    // Every ordered comparison with a NaN is false, so a check that only looks for values too
    // small or too large would let it pass.
    points.x[0] = std::nanf("");
    EXPECT_FALSE(DrawWatermarkFrame(dc, 2, &pen, points));
    // With the coordinate valid again, only the unknown frame number 3 is left as a reason to
    // refuse.
    points.x[0] = 1;
    EXPECT_FALSE(DrawWatermarkFrame(dc, 3, &pen, points));
    DeleteDC(dc);
}

class WatermarkModelTest : public testing::SamplePageTest {
  protected:
    // The size is in bytes and counts the terminator: "Draft" is passed as 12. A failed assertion
    // here leaves only this helper, and the calling test goes on.
    void SetText(uint16_t setting, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(Devmode(), PrinterRecord(), setting, settings::kTypeString,
                                               static_cast<LONG>((text.size() + 1) * sizeof(WCHAR)),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
    // The font and pen at a resolution and point size.
    bool Prepare(int dpi, int points, LOGFONTW* font, LOGPEN* pen) {
        // The resolution is cut to 16 bits before it is widened, so -600 is stored as 64936. The
        // test below expects this to be refused, not scaled as a very high resolution. The point
        // size is widened with its sign instead.
        SetCurrent(20, static_cast<uint64_t>(static_cast<uint16_t>(dpi)));
        SetCurrent(306, static_cast<uint64_t>(points));
        // The source font is all zero, so the height, angle, weight and italic values checked
        // later can only come from the settings.
        const LOGFONTW source{};
        return PrepareWatermarkFont(nullptr, Devmode(), PrinterRecord(), PALETTERGB(1, 2, 3), &source, font, pen) !=
               FALSE;
    }
};

TEST_F(WatermarkModelTest, FontAndPenAtThePreviewScale) {
    SetCurrent(319, 0);
    // The angle is in tenths of a degree, as LOGFONT counts it, so 450 is 45 degrees. Escapement
    // and orientation must both carry it, since GDI's compatible graphics mode expects them to be
    // equal.
    SetCurrent(311, 450);
    SetCurrent(307, 700);
    SetCurrent(308, 1);
    struct Case {
        int dpi, points;
        LONG height;
        LONG pen;
    };
    // 600 dpi: 106 / (600 x 202 / 25.4) = 0.0222. 72 points are 600 dots, 13.3 pixels, and a
    // pen of 600 x 0.06 x 0.0222 = 0.8, made 1. 10 points are 83 dots, 1.8 pixels: at least 4.
    // 300 points at 600 dpi: 2500 dots, 55.5 pixels and a pen of 3.33. A stored stamp's
    // character height of -72 is 72 points as well.
    const Case cases[] = {{600, 72, -13, 1}, {600, 10, -4, 1}, {600, 300, -55, 3}, {300, 72, -13, 1},
                          {600, -72, -13, 1}};
    // The resolution cancels out: at 300 dpi the scale doubles to 0.0444 while 72 points shrink to
    // 300 dots, again 13.3 pixels. Fractions are cut, not rounded, so 55.5 gives 55 and 3.33 gives
    // 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dpi << " " << c.points);
        LOGFONTW font{};
        LOGPEN pen{};
        ASSERT_TRUE(Prepare(c.dpi, c.points, &font, &pen));
        // The height is negative because GDI then takes it as the character height without the
        // internal leading; a positive value would mean the cell height and give smaller letters.
        EXPECT_EQ(font.lfHeight, c.height);
        EXPECT_EQ(pen.lopnWidth.x, c.pen);
        // A width of 0 lets GDI choose the width that suits the height.
        EXPECT_EQ(font.lfWidth, 0);
        EXPECT_EQ(font.lfEscapement, 450);
        EXPECT_EQ(font.lfOrientation, 450);
        EXPECT_EQ(font.lfWeight, 700);
        EXPECT_EQ(font.lfItalic, 1);
        EXPECT_EQ(pen.lopnColor, PALETTERGB(1, 2, 3));
    }
    LOGFONTW font{};
    LOGPEN pen{};
    EXPECT_FALSE(Prepare(0, 72, &font, &pen));   // no resolution to scale by
    EXPECT_FALSE(Prepare(-600, 72, &font, &pen));
}

TEST_F(WatermarkModelTest, PaletteAndTextColour) {
    SetCurrent(301, RGB(255, 0, 0));
    struct Case {
        uint16_t colour_mode;  // setting 270; 1 black and white
        uint64_t light;        // setting 1287
        COLORREF text;
    };
    // Light red: 128 + 255 / 2 = 255, 128, 128. Grey of red: 255 x 85 >> 8 = 84; of light
    // red: ((255 + 128) x 85 + 128 x 86) >> 8 = 170.
    const Case cases[] = {
        {2, 0, RGB(255, 0, 0)}, {2, 1, RGB(255, 128, 128)}, {1, 0, RGB(84, 84, 84)}, {1, 1, RGB(170, 170, 170)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.colour_mode << " " << c.light);
        SetCurrent(270, c.colour_mode);
        SetCurrent(1287, c.light);
        COLORREF text = 0;
        HPALETTE palette = nullptr;
        ASSERT_TRUE(CreateWatermarkPalette(Devmode(), PrinterRecord(), &sheet_, &text, &palette));
        // The high byte 2 is what PALETTERGB sets: GDI then matches the colour to the nearest
        // entry of the palette selected into the device context.
        EXPECT_EQ(text, 0x02000000u | c.text);
        PALETTEENTRY entries[17] = {};
        // Asking for 17 entries proves that the palette has exactly 16; a request for 16 would
        // also succeed on a larger one.
        ASSERT_EQ(GetPaletteEntries(palette, 0, 17, entries), 16u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE) << i;
            if (c.colour_mode == 1) {
                EXPECT_EQ(entries[i].peRed, entries[i].peGreen) << i;
                EXPECT_EQ(entries[i].peRed, entries[i].peBlue) << i;
            }
        }
        DWORD first = 0;
        ASSERT_TRUE(settings::GetStampColorRgb(0, &first, 0));
        const COLORREF entry0 = RGB(entries[0].peRed, entries[0].peGreen, entries[0].peBlue);
        // Entry 0 is compared with the same colour whether setting 1287 is 0 or 1: lightening
        // changes the text colour, while black and white also turns the palette grey.
        EXPECT_EQ(entry0, c.colour_mode == 1 ? WatermarkGrey(first) : first);
        // The caller owns the palette, and each row creates a new one.
        DeleteObject(palette);
    }
    COLORREF text = 0;
    HPALETTE palette = nullptr;
    EXPECT_FALSE(CreateWatermarkPalette(Devmode(), PrinterRecord(), nullptr, &text, &palette));
}

// A 24-bit DIB of `width` x `height` pixels of one colour.
std::vector<uint8_t> PlainDib(int width, int height, COLORREF colour) {
    // The zeroed fields mean uncompressed pixels, and at 24 bits no colour table follows the
    // header. A bitmap resource also has no file header, so the data starts with this structure.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // DIB rows are padded to a multiple of 4 bytes: 153 pixels take 459 bytes and are stored in
    // 460, while 108 pixels take 324 and need no padding.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> dib(sizeof header + row * static_cast<size_t>(height), 0);
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib.data() + sizeof header + row * static_cast<size_t>(y) + static_cast<size_t>(x) * 3;
            // A 24-bit DIB stores blue first.
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    return dib;
}

// A painted preview: the resource module holds white page bitmaps of 108 x 153 and
// 153 x 108 pixels (the page area and a 2-pixel margin at its left and top).
class WatermarkPaintTest : public WatermarkModelTest {
  protected:
    void SetUp() override {
        WatermarkModelTest::SetUp();
        // The module instance is shared by the whole process, so it is kept here for TearDown to
        // put back.
        saved_instance_ = settings::GetModuleInstance();
        namespace xrs = platform::xrs;
        std::vector<xrs::Resource> resources;
        // The container holds its own file name as the resource module's name, so this one file
        // can serve as both the module instance and the source of the page bitmaps.
        for (auto& [block, bytes] : xrs::BuildStringBlocks({{settings::kResourceModuleNameId, u"pages.xrs"}}))
            resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
        resources.push_back({uint16_t{2}, uint16_t{530}, 0, PlainDib(108, 153, RGB(255, 255, 255))});
        resources.push_back({uint16_t{2}, uint16_t{529}, 0, PlainDib(153, 108, RGB(255, 255, 255))});
        const std::vector<uint8_t> container = xrs::WriteContainer(resources);
        WriteHostFile("c/kelvtest/pages.xrs", std::string(container.begin(), container.end()));
        module_ = LoadLibraryExW(u"C:\\kelvtest\\pages.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
        settings::ResetModuleState();
        settings::SetModuleInstance(module_);
        // GPTR returns zeroed memory, which supplies the terminator that copy() does not write.
        // The block is released through the sheet in TearDown, not here.
        auto* fonts = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
        std::u16string(u"Arial").copy(fonts[0].lfFaceName, LF_FACESIZE - 1);
        ASSERT_TRUE(SetSheetTrueTypeFonts(&sheet_, fonts, 1));
        SetText(297, u"Draft");
        SetText(299, u"CONFIDENTIAL");
        SetText(305, u"Arial");
        // These values are the common start of the paint tests: upright, unturned red text of 72
        // points at 600 dpi without a frame. Each test changes only the settings it is about.
        SetCurrent(20, 600);
        SetCurrent(7, 1);
        SetCurrent(301, RGB(255, 0, 0));
        SetCurrent(302, 0);
        SetCurrent(303, 0);  // tiled over the page and beyond it
        SetCurrent(306, 72);
        SetCurrent(307, 400);
        SetCurrent(308, 0);
        SetCurrent(311, 0);
        SetCurrent(319, 0);
        SetCurrent(1287, 0);
        SetCurrent(1288, 0);
        ShowWindow(window_, SW_SHOWNA);  // a hidden page paints none of its controls
        control_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 190, 165, window_,
                                   reinterpret_cast<HMENU>(INT_PTR{kWatermarkEditPreview}), nullptr, nullptr);
        ASSERT_NE(control_, nullptr);
        const ControlDescriptor preview{kWatermarkEditPreview, 0, nullptr, 0, WatermarkPreviewHandler, nullptr, -3, -3,
                                        nullptr};
        // The control was not made from a dialog template, so nothing sends this message for it;
        // it goes to the handler by hand once the control exists.
        WatermarkPreviewHandler(&record_, WM_INITDIALOG, 0, 0, &preview, nullptr);
    }
    void TearDown() override {
        DestroyWindow(control_);
        (void)FreeSheetTrueTypeFonts(&sheet_);
        // The module state is reset and the old instance put back before FreeLibrary, so that
        // neither still refers to the unloaded module.
        settings::ResetModuleState();
        settings::SetModuleInstance(saved_instance_);
        if (module_ != nullptr) FreeLibrary(module_);
        WatermarkModelTest::TearDown();
    }
    std::vector<uint32_t> Pixels() {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels = kelv::testhooks::SnapshotWindowPixels(control_, &width, &height);
        EXPECT_EQ(width, 190);
        EXPECT_EQ(height, 165);
        // With this variable set, each snapshot is also written as a picture for viewing by eye.
        // The count belongs to the fixture object and starts again at 1 in every test.
        if (const char* folder = std::getenv("KELV_WATERMARK_PNG"))
            (void)kelv::testhooks::SnapshotWindowPng(control_, std::string(folder) + "/watermark" +
                                                                   std::to_string(++pictures_) + ".png");
        return pixels;
    }
    // Snapshot pixels hold red in the high byte, whereas a COLORREF holds it in the low one.
    // System colours must be taken apart and packed again here before they are compared.
    static uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

    HINSTANCE module_ = nullptr;
    HINSTANCE saved_instance_ = nullptr;
    HWND control_ = nullptr;
    int pictures_ = 0;
};

TEST_F(WatermarkPaintTest, GreyTextOnlyInsideThePageOfAMonochromeModel) {
    SetCurrent(270, 1);  // black and white: the red watermark turns grey
    const std::vector<uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), 190u * 165u);
    const uint32_t face = GetSysColor(COLOR_BTNFACE);
    const uint32_t face_rgb = Rgb(GetRValue(face), GetGValue(face), GetBValue(face));
    int marked = 0;
    for (int y = 0; y < 165; ++y)
        for (int x = 0; x < 190; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * 190 + static_cast<size_t>(x)];
            // Whatever is neither button face nor white counts as watermark, including the
            // softened edges of letters, so those must be grey and inside the page too.
            if (p == face_rgb || p == 0xFFFFFF) continue;
            ++marked;
            // The limits are the page area, 42 + 106 = 148 and 7 + 151 = 158. The text is tiled
            // beyond the page, so this fails if the drawing is not clipped.
            ASSERT_TRUE(x >= 42 && x < 148 && y >= 7 && y < 158) << x << ", " << y;
            ASSERT_EQ(p >> 16, p & 0xFF) << x << ", " << y;  // grey
            ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF) << x << ", " << y;
        }
    // Without this a preview that drew nothing would pass the loop.
    EXPECT_GT(marked, 100);
    // The page bitmap lies at (40, 5): white there, the button face outside it.
    EXPECT_EQ(pixels[5 * 190 + 40], 0xFFFFFFu);
    EXPECT_EQ(pixels[4 * 190 + 40], face_rgb);
    EXPECT_EQ(pixels[5 * 190 + 39], face_rgb);
}

TEST_F(WatermarkPaintTest, TheColourModelDrawsInColourAndAnEmptyTextShowsThePageAlone) {
    SetCurrent(270, 2);
    // A pixel counts as red when its red exceeds its blue by more than 50, which leaves out white,
    // greys and the palest letter edges.
    int red = 0;
    for (uint32_t p : Pixels())
        if (p != 0xFFFFFF && (p >> 16) > (p & 0xFF) + 50) ++red;
    EXPECT_GT(red, 100);
    struct Case {
        const char* name;
        uint16_t setting;
        uint64_t value;
    };
    // Each leaves only the white page on the button face.
    const Case cases[] = {{"quality 0", 20, 0}, {"quality -1", 20, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xFFFF is -1 in 16 bits. Neither value is a resolution to scale by, yet the page itself
        // must still be painted.
        SetCurrent(c.setting, c.value);
        for (uint32_t p : Pixels()) {
            const uint32_t face = GetSysColor(COLOR_BTNFACE);
            ASSERT_TRUE(p == 0xFFFFFF || p == Rgb(GetRValue(face), GetGValue(face), GetBValue(face)));
        }
    }
    // The resolution is restored first, so that only the empty text can explain a page without
    // marks.
    SetCurrent(20, 600);
    SetText(299, u"");
    int marked = 0;
    for (uint32_t p : Pixels())
        if (p != 0xFFFFFF && p != Rgb(GetRValue(GetSysColor(COLOR_BTNFACE)), GetGValue(GetSysColor(COLOR_BTNFACE)),
                                      GetBValue(GetSysColor(COLOR_BTNFACE))))
            ++marked;
    EXPECT_EQ(marked, 0);
}

TEST_F(WatermarkPaintTest, AFixedPositionAndAFrameStayOnThePage) {
    SetCurrent(270, 1);
    SetCurrent(303, 0x0202);  // centred once
    SetCurrent(1288, 1);      // forces the tiled position 0
    SetCurrent(302, 1);
    // Black and white turns the red into grey 84, well below the limit of 200, so the text and
    // frame are counted while white paper is not.
    int marked_tiled = 0;
    for (uint32_t p : Pixels())
        if (p != 0xFFFFFF && (p >> 16) < 200) ++marked_tiled;
    // Only this setting changes between the two counts, so the larger first count comes from the
    // tiling and not from the frame or colour.
    SetCurrent(1288, 0);
    int marked_once = 0;
    for (uint32_t p : Pixels())
        if (p != 0xFFFFFF && (p >> 16) < 200) ++marked_once;
    EXPECT_GT(marked_once, 0);
    EXPECT_GT(marked_tiled, marked_once);
}

}  // namespace
}  // namespace kelv::ui
