// kelvgr as the engine meets it: exactly its exports, the function table, the driver
// queries, and a printer DC that drives it in GDI's order (the trace shows the calls).
#include <algorithm>
#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "collate_capability.h"
#include "device/escapes/driver_escapes.h"
#include "device/jobs/pdev_test_support.h"
#include "device/korva/korva_decoder.h"
#include "platform/testhooks.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "testing/elf_symbols.h"
#include "testing/root_fixture.h"

namespace kelv::graphics::testing {
namespace {

using kelv::testing::DefinedDynamicSymbols;

using kelv::testing::ReadWholeFile;

template <typename F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class KelvgrModuleTest : public SamplePrinterTest {
  protected:
    // The printer DC drives the graphics module alone: the configuration module's
    // document event is hidden for the case.
    struct WithoutDocumentEvents {
        WithoutDocumentEvents() { kelv::testhooks::HideExport("libkelvui.so", "DrvDocumentEvent"); }
        ~WithoutDocumentEvents() { kelv::testhooks::ClearHiddenExports(); }
    };
    // The spooler's copy of a job, read by the job reader.
    device::DecodeResult DecodeSpooledJob(int job) const {
        const std::string bytes = ReadHostFile("c/Windows/System32/spool/PRINTERS/" + std::to_string(job) + ".prn");
        return device::DecodeKorvaJob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // A DC on the sample printer with a job `document` started and its first page begun.
    void StartFirstPage(const char16_t* document, HDC* dc, int* job) {
        auto devmode = CreateDcDevmode();
        *dc = CreateDCW(nullptr, u"Demo", nullptr, reinterpret_cast<DEVMODEW*>(devmode.data()));
        ASSERT_NE(*dc, nullptr) << GetLastError();
        DOCINFOW info{sizeof(DOCINFOW), document, nullptr, nullptr, 0};
        *job = StartDocW(*dc, &info);
        ASSERT_GT(*job, 0);
        ASSERT_EQ(StartPage(*dc), 1);
    }
    // Ends the page and the job, and deletes the DC.
    static void EndLastPage(HDC dc) {
        ASSERT_EQ(EndPage(dc), 1);
        ASSERT_EQ(EndDoc(dc), 1);
        EXPECT_TRUE(DeleteDC(dc));
    }
    // The entry lines of the trace, in order, from the first device on.
    std::vector<std::string> TracedCalls() {
        std::istringstream log(ReadHostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"));
        std::vector<std::string> calls;
        std::string line;
        while (std::getline(log, line)) {
            if (line.rfind("IN <<", 0) != 0) continue;
            const std::string call = line.substr(5);
            if (call == "DrvEnableDriver" || call == "DrvDisableDriver") continue;
            calls.push_back(call);
        }
        return calls;
    }
};

TEST_F(KelvgrModuleTest, ExportsExactlyItsEntryPoints) {
    const std::set<std::string> expected{
        "DllMain",          "DrvEnableDriver",   "DrvDisableDriver",      "DrvQueryDriverInfo",
        "DrvEnablePDEV",    "DrvCompletePDEV",   "DrvResetPDEV",          "DrvDisablePDEV",
        "DrvEnableSurface", "DrvDisableSurface", "DrvStartDoc",           "DrvStartPage",
        "DrvSendPage",      "DrvEndDoc",         "DrvEscape",             "DrvBitBlt",
        "DrvCopyBits",      "DrvStretchBlt",     "DrvStretchBltROP",      "DrvStrokePath",
        "DrvFillPath",      "DrvStrokeAndFillPath", "DrvTextOut",         "DrvRealizeBrush",
        "DrvGetGlyphMode",  "DrvQueryFont",      "DrvQueryFontData",      "DrvQueryFontTree",
        "DrvQueryAdvanceWidths"};
    EXPECT_EQ(DefinedDynamicSymbols(ReadWholeFile(BuildOut() + "/libkelvgr.so")), expected);
}

TEST_F(KelvgrModuleTest, EnableDriverHandsTheTableAndRefusesOldEngines) {
    using Enable = BOOL(WINAPI*)(ULONG, ULONG, DRVENABLEDATA*);
    using Disable = VOID(WINAPI*)();
    using Query = BOOL(WINAPI*)(DWORD, PVOID, DWORD, PDWORD);
    auto enable = Export<Enable>(module_, "DrvEnableDriver");
    auto disable = Export<Disable>(module_, "DrvDisableDriver");
    auto query = Export<Query>(module_, "DrvQueryDriverInfo");
    ASSERT_NE(enable, nullptr);
    DRVENABLEDATA data;
    std::memset(&data, 0xAB, sizeof data);
    const DRVENABLEDATA untouched = data;
    EXPECT_FALSE(enable(0x1FFFF, sizeof data, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
    EXPECT_FALSE(enable(0x20000, 15, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
    EXPECT_EQ(std::memcmp(&data, &untouched, sizeof data), 0);
    ASSERT_TRUE(enable(0x20000, sizeof data, &data));
    EXPECT_EQ(data.iDriverVersion, 0x20000u);
    ASSERT_EQ(data.c, 25u);
    const ULONG order[] = {0, 7, 1, 2, 3, 4, 18, 20, 19, 23, 26, 27, 28, 53, 32, 14, 15, 16, 12, 33, 35, 24, 34, 37, 69};
    for (ULONG i = 0; i < 25; ++i) EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_EQ(reinterpret_cast<void*>(data.pdrvfn[24].pfn), reinterpret_cast<void*>(GetProcAddress(module_, "DrvStretchBltROP")));
    DWORD value = 0, needed = 0;
    EXPECT_FALSE(query(1, &value, 3, &needed));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(query(1, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(query(2, &value, 4, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    using GlyphMode = LONG(WINAPI*)(DHPDEV, FONTOBJ*);
    EXPECT_EQ(Export<GlyphMode>(module_, "DrvGetGlyphMode")(nullptr, nullptr), 1);
    using StrokePath = BOOL(WINAPI*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG);
    SURFOBJ surface{};
    PATHOBJ path{};
    LINEATTRS geometric{};
    geometric.fl = LA_GEOMETRIC;
    EXPECT_FALSE(Export<StrokePath>(module_, "DrvStrokePath")(&surface, &path, nullptr, nullptr, nullptr, nullptr,
                                                               &geometric, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    disable();
}

TEST_F(KelvgrModuleTest, PrinterDcDrivesTheModuleInGdisOrder) {
    WithoutDocumentEvents alone;
    WriteHostFile(std::string(kDriverHostFolder) + "kelv.cfg", "[LOG]\r\nLog=3\r\n");
    auto first = CreateDcDevmode();
    auto landscape = CreateDcDevmode([](DriverDevmode* d, PrinterData*) {
        d->dm.dmFields |= 0x1;
        d->dm.dmOrientation = 2;
    });
    HDC dc = CreateDCW(nullptr, u"Demo", nullptr, reinterpret_cast<DEVMODEW*>(first.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    // Out of order: nothing reaches the driver or the spooler.
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_EQ(AbortDoc(dc), SP_ERROR);
    DOCINFOW info{sizeof(DOCINFOW), u"order", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    ASSERT_GT(job, 0);
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);
    ASSERT_EQ(StartPage(dc), 1);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(landscape.data())), nullptr);  // not inside a page
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    const RECT rect{10, 10, 200, 100};
    EXPECT_EQ(FillRect(dc, &rect, brush), 1);
    DeleteObject(brush);
    ASSERT_EQ(EndPage(dc), 1);
    ASSERT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(landscape.data())), dc);
    ASSERT_EQ(StartPage(dc), 1);
    // The job is the spooler's while it is written (a printed job then leaves its queue).
    DWORD needed = 0;
    GetJobW(printer_, static_cast<DWORD>(job), 1, nullptr, 0, &needed);
    EXPECT_GT(needed, 0u);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const std::vector<std::string> expected{
        "DrvEnablePDEV", "DrvCompletePDEV", "DrvEnableSurface", "DrvStartDoc", "DrvStartPage", "DrvBitBlt",
        "DrvSendPage", "DrvEnablePDEV", "DrvCompletePDEV", "DrvResetPDEV", "DrvEnableSurface",
        "DrvDisableSurface", "DrvDisablePDEV", "DrvStartPage", "DrvSendPage", "DrvEndDoc", "DrvDisableSurface",
        "DrvDisablePDEV"};
    EXPECT_EQ(TracedCalls(), expected);
}

// Text on the printer DC reaches DrvTextOut in the selected font: the printer's own
// "Kelv Sans" (found through DrvQueryFont), and a face nobody has, which DejaVu Sans
// stands in for with a warning.
TEST_F(KelvgrModuleTest, TextOutOnThePrinterDcReachesTheDriver) {
    WriteHostFile(std::string(kDriverHostFolder) + "kelv.cfg", "[LOG]\r\nLog=3\r\n");
    kelv::testhooks::CaptureDebugOutput(true);
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"text", &dc, &job));
    for (const char16_t* face : {u"Kelv Sans", u"No Such Face"}) {
        HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
        HGDIOBJ old = SelectObject(dc, font);
        EXPECT_NE(old, nullptr);
        EXPECT_NE(SetTextColor(dc, RGB(255, 0, 0)), CLR_INVALID);
        EXPECT_TRUE(TextOutW(dc, 100, 100, u"Text", 4));
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const std::vector<std::string> calls = TracedCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvTextOut"), 2);
    EXPECT_GE(std::count(calls.begin(), calls.end(), "DrvQueryFont"), 1);
    bool warned = false;
    for (const std::u16string& line : kelv::testhooks::TakeDebugOutput())
        warned = warned || line.find(u"DejaVu Sans stands in") != std::u16string::npos;
    EXPECT_TRUE(warned);
    kelv::testhooks::CaptureDebugOutput(false);
    // The red text colour reaches the printer as red, the way a red fill does: the text
    // call hands the driver its colour in the palette's order, as the shape calls do.
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> colours;
    for (const device::DecodedItem& item : decoded.items)
        if (item.name == "AM") colours.push_back(item.operands);
    ASSERT_FALSE(colours.empty());
    for (const std::string& c : colours) EXPECT_EQ(c.substr(c.size() - 8), " 255 0 0") << c;
}

// Downloaded glyphs live in the printer's glyph memory, 4 MB in the sample model: each
// glyph of a page is defined once ('DH' with its offset and the record), the first at the
// memory's upper end, the next one just below it, and every occurrence, the first
// included, is drawn by reference ('DI'). Nothing goes inline ('DE').
TEST_F(KelvgrModuleTest, RepeatedTextDefinesEachGlyphOnceAndDrawsItByReference) {
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"repeated", &dc, &job));
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_TRUE(TextOutW(dc, 100, 100, u"abab", 4));
    EXPECT_TRUE(TextOutW(dc, 100, 300, u"ba", 2));
    SelectObject(dc, old);
    DeleteObject(font);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> text;
    std::vector<uint32_t> lengths;  // of the glyph records, from their header words
    for (const device::DecodedItem& item : decoded.items) {
        if (item.name == "glyph") lengths.push_back(static_cast<uint32_t>(std::stoul(item.operands)) & 0x3FFFF);
        if (item.name.size() == 2 && item.name[0] == 'D') text.push_back(item.name);
        if (item.name == "DH" || item.name == "DI") text.back() += " " + item.operands.substr(item.operands.rfind(' ') + 1);
    }
    ASSERT_EQ(lengths.size(), 2u) << ::testing::PrintToString(text);
    // Blocks are whole 64-byte units taken from the top of the free block.
    const auto block = [](uint32_t length) { return (length + 63) / 64 * 64; };
    const std::string a = std::to_string(4194304 - block(lengths[0]));
    const std::string b = std::to_string(4194304 - block(lengths[0]) - block(lengths[1]));
    const std::vector<std::string> expected{"DH " + a, "DI " + a, "DH " + b, "DI " + b, "DI " + a,
                                            "DI " + b, "DI " + b, "DI " + a};
    EXPECT_EQ(text, expected);
}

// Settings an application hands the driver in the middle of a page apply to the text that
// follows them: the same glyph goes as an outline, then, once the settings ask for no
// outlines (item 1335), as a bitmap glyph of its own, then from memory as that bitmap.
TEST_F(KelvgrModuleTest, TextAfterASettingsEscapeFollowsTheNewSettings) {
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"settings", &dc, &job));
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_TRUE(TextOutW(dc, 100, 100, u"a", 1));
    settings::DriverDevmode devmode{};
    ASSERT_GT(ExtEscape(dc, kEscGetDevmode, 0, nullptr, sizeof devmode, reinterpret_cast<LPSTR>(&devmode)),
              0);
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    ASSERT_EQ(settings::GetItemValue(1335, &devmode, nullptr, &type, &size, &slot), settings::kItemDone);
    ASSERT_EQ(slot, 0u);
    ASSERT_EQ(settings::SetItemValueDirect(&devmode, nullptr, 1335, type, size, uint64_t{1}), 0);
    ASSERT_GT(ExtEscape(dc, kEscSetDevmode, sizeof devmode, reinterpret_cast<LPCSTR>(&devmode), 0, nullptr),
              0);
    EXPECT_TRUE(TextOutW(dc, 100, 300, u"a", 1));
    EXPECT_TRUE(TextOutW(dc, 100, 500, u"a", 1));
    SelectObject(dc, old);
    DeleteObject(font);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> text;
    for (const device::DecodedItem& item : decoded.items) {
        if (item.name == "glyph") text.push_back(item.operands.substr(item.operands.find(' ') + 1, 6));
        if (item.name.size() == 2 && item.name[0] == 'D') text.push_back(item.name);
    }
    EXPECT_EQ(text, (std::vector<std::string>{"DH", "outlin", "DI", "DH", "bitmap", "DI", "DI"}));
}

// A clip that is one rectangle reaches the driver as a rectangle clip and goes out as
// 'AB' (left, top, right, bottom), whether it came from IntersectClipRect (logical units
// through the window origin: 60..160 x 70..120 less (50, 50)) or from a path that is one
// rectangle; a pen wider than 1024 pixels draws like any other ('AD' 2000).
TEST_F(KelvgrModuleTest, RectangleClipsGoOutAsRectanglesAndWidePensDraw) {
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"clips", &dc, &job));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old_brush = SelectObject(dc, black);
    SetWindowOrgEx(dc, 50, 50, nullptr);
    EXPECT_EQ(IntersectClipRect(dc, 60, 70, 160, 120), SIMPLEREGION);
    EXPECT_TRUE(Ellipse(dc, 50, 50, 250, 150));
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SelectClipRgn(dc, nullptr);
    ASSERT_TRUE(BeginPath(dc));
    EXPECT_TRUE(Rectangle(dc, 300, 400, 500, 450));
    ASSERT_TRUE(EndPath(dc));
    ASSERT_TRUE(SelectClipPath(dc, RGN_COPY));
    EXPECT_TRUE(Ellipse(dc, 250, 350, 550, 500));
    SelectClipRgn(dc, nullptr);
    HPEN wide = CreatePen(PS_SOLID, 2000, RGB(0, 0, 0));
    ASSERT_NE(wide, nullptr);
    HGDIOBJ old_pen = SelectObject(dc, wide);
    EXPECT_TRUE(MoveToEx(dc, 0, 3000, nullptr));
    EXPECT_TRUE(LineTo(dc, 4000, 3000));
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(wide);
    DeleteObject(black);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> clips;
    std::string width;
    for (const device::DecodedItem& item : decoded.items) {
        if (item.name == "AB" || item.name == "Ab" || item.name == "AC" || item.name == "BA") clips.push_back(item.name + " " + item.operands);
        if (item.name == "AD") width = item.operands;
    }
    const std::vector<std::string> expected{"AB 10 20 110 70", "AB 300 400 500 450", "BA "};
    EXPECT_EQ(clips, expected);
    EXPECT_EQ(width, "2000");
}

// Nested clips meet as GDI makes them: the region of pixels both cover, handed to the
// driver as its rectangles and sent as a path of them. A path of two rectangles
// (0..100 x 0..50 and 0..100 x 100..150), then a rectangle 50..200 x 25..125: 50..100 x
// 25..50 and 50..100 x 100..125. A region 60..200 x 30..125 first, then that path:
// 60..100 x 30..50 and 100..125 (a path alone would have lost the region). The path,
// then a path of two more (50..200 x 25..40 and 110..125): 50..100 x 25..40 and
// 110..125.
TEST_F(KelvgrModuleTest, NestedClipsReachTheDriverAsTheirIntersection) {
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"nested", &dc, &job));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old_brush = SelectObject(dc, black);
    const auto path = [&](std::initializer_list<RECT> rects, int mode) {
        EXPECT_TRUE(BeginPath(dc));
        for (const RECT& r : rects) EXPECT_TRUE(Rectangle(dc, r.left, r.top, r.right, r.bottom));
        EXPECT_TRUE(EndPath(dc));
        EXPECT_TRUE(SelectClipPath(dc, mode));
    };
    const RECT a{0, 0, 100, 50}, b{0, 100, 100, 150};
    path({a, b}, RGN_COPY);
    path({RECT{50, 25, 200, 125}}, RGN_AND);
    EXPECT_TRUE(Ellipse(dc, 0, 0, 300, 300));
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(IntersectClipRect(dc, 60, 30, 200, 125), SIMPLEREGION);
    path({a, b}, RGN_AND);
    EXPECT_TRUE(Ellipse(dc, 0, 0, 300, 300));
    SelectClipRgn(dc, nullptr);
    path({a, b}, RGN_COPY);
    path({RECT{50, 25, 200, 40}, RECT{50, 110, 200, 125}}, RGN_AND);
    EXPECT_TRUE(Ellipse(dc, 0, 0, 300, 300));
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, old_brush);
    DeleteObject(black);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // Each clip path from its start ('BA') to the clip ('AC'), its figures' lines relative.
    std::vector<std::string> clips;
    bool in_clip = false;
    for (const device::DecodedItem& item : decoded.items) {
        if (item.name == "BA") clips.emplace_back(), in_clip = true;
        if (!in_clip || item.name == "BA" || item.name == "AK") continue;
        clips.back() += item.name + (item.operands.empty() ? "" : " " + item.operands) + "; ";
        in_clip = item.name != "AC";
    }
    const std::vector<std::string> expected{
        "BB 50 25; B0 3 50 0 0 25 -50 0; BC; BB 50 100; B0 3 50 0 0 25 -50 0; BC; AC; ",
        "BB 60 30; B0 3 40 0 0 20 -40 0; BC; BB 60 100; B0 3 40 0 0 25 -40 0; BC; AC; ",
        "BB 50 25; B0 3 50 0 0 15 -50 0; BC; BB 50 110; B0 3 50 0 0 15 -50 0; BC; AC; "};
    EXPECT_EQ(clips, expected);
}

// A picture is cut by the DC's clip as shapes are: a rectangle clip of 20..60 x 15..25
// set before an 80 x 20 picture at (10, 10) goes out as 'AB 20 15 60 25' after the clip
// reset ('AR') ahead of it; a picture after the clip is taken off has the reset alone.
TEST_F(KelvgrModuleTest, PicturesAreCutByTheDcsClip) {
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"clipped pictures", &dc, &job));
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } dib{};
    dib.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    dib.colors[1] = RGBQUAD{0, 0, 255, 0};
    const uint8_t rows[16] = {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0};
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&dib);
    EXPECT_EQ(IntersectClipRect(dc, 20, 15, 60, 25), SIMPLEREGION);
    EXPECT_EQ(StretchDIBits(dc, 10, 10, 80, 20, 0, 0, 8, 2, rows, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(StretchDIBits(dc, 10, 40, 80, 20, 0, 0, 8, 2, rows, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> seen;
    for (const device::DecodedItem& item : decoded.items)
        if (item.name == "AR" || item.name == "AB" || item.name == "AC" || item.name == "Cq")
            seen.push_back(item.name == "Cq" ? "Cq" : item.name + " " + item.operands);
    const std::vector<std::string> expected{"AR ", "AB 20 15 60 25", "Cq", "AR ", "Cq"};
    EXPECT_EQ(seen, expected);
}

// An image's colour table travels with it: a 1-bit DIB drawn with SRCAND (a mask, as
// applications draw transparent pictures) goes out with a grey palette of its two
// entries in the table's order. Grey values are ink, 255 less the luminance: white 0x00,
// black 0xFF. A 4-bit DIB drawn with SRCCOPY keeps its table as RGB entries (blue,
// green, red): black, white, then blue 0xFF0000 and red 0x0000FF.
TEST_F(KelvgrModuleTest, ImagesCarryTheirColourTables) {
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"tables", &dc, &job));
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[16];
    } dib{};
    const RGBQUAD white{255, 255, 255, 0}, black{0, 0, 0, 0};
    dib.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, -2, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
    const uint8_t mask[8] = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&dib);
    dib.colors[0] = white, dib.colors[1] = black;
    EXPECT_EQ(StretchDIBits(dc, 10, 10, 80, 20, 0, 0, 8, 2, mask, bmi, DIB_RGB_COLORS, SRCAND), 2);
    dib.colors[0] = black, dib.colors[1] = white;
    EXPECT_EQ(StretchDIBits(dc, 10, 40, 80, 20, 0, 0, 8, 2, mask, bmi, DIB_RGB_COLORS, SRCAND), 2);
    dib.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -1, 1, 4, BI_RGB, 0, 0, 0, 4, 0};
    dib.colors[0] = black, dib.colors[1] = white;
    dib.colors[2] = RGBQUAD{255, 0, 0, 0}, dib.colors[3] = RGBQUAD{0, 0, 255, 0};
    const uint8_t pixels[4] = {0x01, 0x23, 0, 0};
    EXPECT_EQ(StretchDIBits(dc, 10, 70, 40, 10, 0, 0, 4, 1, pixels, bmi, DIB_RGB_COLORS, SRCCOPY), 1);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> palettes;
    for (const device::DecodedItem& item : decoded.items)
        if (item.name == "Cq") palettes.push_back(item.operands.substr(item.operands.find('<')));
    ASSERT_EQ(palettes.size(), 3u);
    EXPECT_EQ(palettes[0].substr(0, 6), "<00FF>") << palettes[0];
    EXPECT_EQ(palettes[1].substr(0, 6), "<FF00>") << palettes[1];
    EXPECT_EQ(palettes[2].substr(0, 26), "<000000FFFFFFFF00000000FF>") << palettes[2];
}

// Japanese text in the sample's Shift-JIS device font goes out as device text. The
// engine maps the characters through the driver's Shift-JIS glyph set to their codes,
// so their widths come from the font's code map: 1000 units, 100 pixels at this size
// (the characters' own UTF-16 values would miss the map and take the 500-unit average).
TEST_F(KelvgrModuleTest, ShiftJisDeviceFontTextGoesOutInTheDeviceFont) {
    WriteHostFile(std::string(kDriverHostFolder) + "kelv.cfg", "[LOG]\r\nLog=3\r\n");
    struct AnsiPage {
        UINT saved = GetACP();
        AnsiPage() { kelv::testhooks::SetAnsiCodePage(932); }
        ~AnsiPage() { kelv::testhooks::SetAnsiCodePage(saved); }
    } ansi;
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"mincho", &dc, &job));
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, u"Kelv Mincho");
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_TRUE(TextOutW(dc, 100, 300, u"\u65E5\u672C\u3042", 3));  // two kanji and a hiragana
    SelectObject(dc, old);
    DeleteObject(font);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const std::vector<std::string> calls = TracedCalls();
    EXPECT_GE(std::count(calls.begin(), calls.end(), "DrvQueryFontTree"), 1);
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> text;
    for (const device::DecodedItem& item : decoded.items)
        if (item.name == "DA" || item.name == "DC" || item.name == "Dc" || item.name == "DE" || item.name == "DL")
            text.push_back(item.name + " " + item.operands);
    // Font 0x3C4D; x 100, advance 100, 6 code bytes: U+65E5 U+672C U+3042.
    ASSERT_EQ(text.size(), 2u) << ::testing::PrintToString(text);
    EXPECT_EQ(text[0], "DA 15437");
    EXPECT_EQ(text[1].substr(0, 7), "DC 100 ") << text[1];
    EXPECT_NE(text[1].find(" 1 100 6 26085 26412 12354"), std::string::npos) << text[1];
}

// The transfers of a printer DC reach the driver's transfer call that fits each: 1:1
// copies DrvCopyBits, scaled copies DrvStretchBlt, scaled other operations
// DrvStretchBltROP, fills and 1:1 other operations DrvBitBlt; the job holds the images.
TEST_F(KelvgrModuleTest, PrinterDcTransfersReachTheDriversTransferCalls) {
    WriteHostFile(std::string(kDriverHostFolder) + "kelv.cfg", "[LOG]\r\nLog=3\r\n");
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"blits", &dc, &job));
    // A 2 x 2 colour bitmap in a memory DC.
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetPixel(memory, 0, 0, RGB(255, 0, 0));
    SetPixel(memory, 1, 1, RGB(0, 0, 255));
    EXPECT_TRUE(BitBlt(dc, 10, 10, 2, 2, memory, 0, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dc, 20, 10, 20, 20, memory, 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dc, 50, 10, 20, 20, memory, 0, 0, 2, 2, NOTSRCCOPY));
    EXPECT_TRUE(BitBlt(dc, 80, 10, 2, 2, memory, 0, 0, SRCINVERT));
    EXPECT_TRUE(PatBlt(dc, 90, 10, 5, 5, BLACKNESS));
    // A fill paints with the DC's selected brush: a hatch goes out as one.
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 128, 0));
    HGDIOBJ old_brush = SelectObject(dc, hatch);
    EXPECT_TRUE(PatBlt(dc, 100, 40, 5, 5, PATCOPY));
    SelectObject(dc, old_brush);
    DeleteObject(hatch);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    // An 8-bit bottom-up DIB of 3 x 2 with two colours, and a band of it by scan lines.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } dib{};
    dib.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    dib.colors[1] = RGBQUAD{0, 0, 255, 0};
    const uint8_t rows[8] = {0, 1, 0, 0, 1, 1, 1, 0};
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&dib);
    EXPECT_EQ(StretchDIBits(dc, 100, 10, 30, 20, 0, 0, 3, 2, rows, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(SetDIBitsToDevice(dc, 140, 10, 3, 2, 0, 0, 0, 2, rows, bmi, DIB_RGB_COLORS), 2);
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    std::vector<std::string> drawn;
    for (const std::string& call : TracedCalls())
        if (call.rfind("DrvCopyBits", 0) == 0 || call.rfind("DrvBitBlt", 0) == 0 || call.rfind("DrvStretch", 0) == 0)
            drawn.push_back(call);
    const std::vector<std::string> expected{"DrvCopyBits", "DrvStretchBlt", "DrvStretchBltROP", "DrvBitBlt",
                                            "DrvBitBlt",   "DrvBitBlt",     "DrvStretchBlt",    "DrvCopyBits"};
    EXPECT_EQ(drawn, expected);
    // The spooled job: one image per transfer with a source, each of its own size.
    const device::DecodeResult decoded = DecodeSpooledJob(job);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_TRUE(std::any_of(decoded.items.begin(), decoded.items.end(),
                            [](const device::DecodedItem& item) { return item.name == "AN"; }));
    std::vector<std::string> images;
    for (const device::DecodedItem& item : decoded.items)
        if (item.name == "Cq") images.push_back(item.operands.substr(item.operands.find(' ', item.operands.find(' ') + 1) + 1));
    ASSERT_EQ(images.size(), 6u);
    // x, y, the scale, then width and height as sent.
    EXPECT_EQ(images[0].substr(0, 17), "1 0 0 1 0 0 2 2 1") << images[0];
    EXPECT_EQ(images[1].substr(0, 21), "0.1 0 0 0.1 0 0 2 2 1") << images[1];
    EXPECT_EQ(images[4].substr(0, 21), "0.1 0 0 0.1 0 0 3 2 1") << images[4];
    EXPECT_EQ(images[5].substr(0, 17), "1 0 0 1 0 0 3 2 1") << images[5];
}

// SetDIBitsToDevice given a band of a DIB's scan lines draws the part of the source
// rectangle inside the band, 1:1 at its place in the rectangle: rows counted from the
// bottom for a bottom-up DIB, from the top for a top-down one.
TEST_F(KelvgrModuleTest, SetDIBitsToDeviceDrawsThePartOfARectangleInItsBand) {
    // A 2 x 4 colour DIB; the bytes of scan line s (counted in the DIB's own order) are
    // 10s+1 .. 10s+6, rows padded to 8 bytes.
    const auto scan = [](int s) {
        std::vector<uint8_t> row;
        for (int i = 1; i <= 6; ++i) row.push_back(static_cast<uint8_t>(10 * s + i));
        return row;
    };
    struct Case {
        const char* what;
        bool bottom_up;
        int x;
        DWORD height;
        int sy;
        UINT start;
        std::string image;              // the Cq command after its x, or empty: nothing drawn
        std::vector<int> scans;         // the scan lines of its rows, top row first
    };
    const std::vector<Case> cases = {
        {"bottom-up, band inside the rectangle", true, 100, 4, 0, 1, "100 11 1 0 0 1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
         {2, 1}},
        {"top-down, band inside the rectangle", false, 200, 4, 0, 1, "200 11 1 0 0 1 0 0 2 2 1 2 4 1 8 1 12 +raw 12",
         {1, 2}},
        {"bottom-up, the rectangle ends inside the band", true, 300, 2, 2, 1,
         "300 11 1 0 0 1 0 0 2 1 1 2 4 1 8 1 6 +raw 6", {2}},
        {"top-down, the rectangle starts inside the band", false, 400, 2, 2, 1,
         "400 10 1 0 0 1 0 0 2 1 1 2 4 1 8 1 6 +raw 6", {2}},
        {"band outside the rectangle", true, 500, 1, 0, 2, "", {}},
    };
    HDC dc = nullptr;
    int job = 0;
    ASSERT_NO_FATAL_FAILURE(StartFirstPage(u"bands", &dc, &job));
    for (const Case& c : cases) {
        // The band: scan lines start and start + 1, in the DIB's own order in memory.
        std::vector<uint8_t> band;
        for (UINT s = c.start; s < c.start + 2; ++s) {
            std::vector<uint8_t> row = scan(static_cast<int>(s));
            row.resize(8);
            band.insert(band.end(), row.begin(), row.end());
        }
        BITMAPINFO bmi{};
        bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, c.bottom_up ? 4 : -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(SetDIBitsToDevice(dc, c.x, 10, 2, c.height, 0, c.sy, c.start, 2, band.data(), &bmi, DIB_RGB_COLORS),
                  2)
            << c.what;
    }
    ASSERT_NO_FATAL_FAILURE(EndLastPage(dc));
    const std::string bytes = ReadHostFile("c/Windows/System32/spool/PRINTERS/" + std::to_string(job) + ".prn");
    const device::DecodeResult decoded =
        device::DecodeKorvaJob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // Each image command and its raw rows, in order.
    std::vector<std::string> images;
    std::vector<std::vector<uint8_t>> raws;
    for (size_t i = 0; i + 1 < decoded.items.size(); ++i) {
        const device::DecodedItem& item = decoded.items[i];
        if (item.name != "Cq") continue;
        images.push_back(item.operands);
        const size_t n = std::stoul(item.operands.substr(item.operands.rfind("+raw ") + 5));
        const size_t end = decoded.items[i + 1].offset;
        raws.emplace_back(bytes.begin() + static_cast<long>(end - n), bytes.begin() + static_cast<long>(end));
    }
    std::vector<std::string> expected_images;
    std::vector<std::vector<uint8_t>> expected_raws;
    for (const Case& c : cases) {
        if (c.image.empty()) continue;
        expected_images.push_back(c.image);
        std::vector<uint8_t> raw;
        for (int s : c.scans) {
            const std::vector<uint8_t> row = scan(s);
            raw.insert(raw.end(), row.begin(), row.end());
        }
        expected_raws.push_back(raw);
    }
    EXPECT_EQ(images, expected_images);
    EXPECT_EQ(raws, expected_raws);
}

TEST_F(KelvgrModuleTest, ARefusedDevmodeCreatesNoDcAndNoJob) {
    WithoutDocumentEvents alone;
    auto stored = CreateDcDevmode([](DriverDevmode* d, PrinterData*) { d->dm.dmDriverExtra = 1384; });
    reinterpret_cast<DriverDevmode*>(stored.data())->dm.dmDriverExtra = 1384;
    EXPECT_EQ(CreateDCW(nullptr, u"Demo", nullptr, reinterpret_cast<DEVMODEW*>(stored.data())), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, u"Demo", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(printer_, 1, 1, nullptr, 0, &needed));
}

// kelvgr's DC_COLLATE row asks who collates for the printer (the sample's capability
// words say the printer collates, in the new form from KORVA version 0x01010903); every
// other row is the settings core's. kelvui's row always answers 1.
TEST_F(KelvgrModuleTest, CollateRowAsksWhoCollates) {
    struct Row {
        LONG driver_collates;  // printer item 8211
        LONG hard_disk;        // printer item 4099
        LONG korva_version;    // printer item 8205
        LONG answer;
    };
    const Row rows[] = {
        {0, 0, 0x01010902, 0},  // the printer collates, old form
        {0, 0, 0x01010903, 1},  // the printer collates, new form
        {1, 0, 0x01010902, 1},  // the driver collates
        {0, 1, 0x01010902, 1},  // a hard disk: the driver collates
    };
    std::u16string name = u"Demo";
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &admin, &all));
    std::unique_ptr<settings::ModelContext, decltype(&settings::CloseModelContext)> context(
        settings::OpenModelContext(admin), &settings::CloseModelContext);
    ASSERT_NE(context, nullptr);
    for (const Row& r : rows) {
        PrinterData record{};
        DriverDevmode scratch{};
        ASSERT_TRUE(settings::LoadPrinterData(admin, &record, context.get()));
        ASSERT_TRUE(settings::WriteItemNumber(8211, &scratch, &record, r.driver_collates));
        ASSERT_TRUE(settings::WriteItemNumber(4099, &scratch, &record, r.hard_disk));
        ASSERT_TRUE(settings::WriteItemNumber(8205, &scratch, &record, r.korva_version));
        ASSERT_TRUE(settings::SavePrinterData(admin, &record, context.get(), TRUE));
        EXPECT_EQ(GraphicsDeviceCapabilities(printer_, nullptr, settings::kDcCollate, nullptr, nullptr),
                  r.answer)
            << r.driver_collates << r.hard_disk << std::hex << r.korva_version;
        EXPECT_EQ(settings::DeviceCapabilitiesCore(printer_, nullptr, settings::kDcCollate, nullptr, nullptr),
                  1);
    }
    ClosePrinter(admin);
    EXPECT_EQ(CollateCapability(nullptr, nullptr, nullptr, 7), 0);
    // The copy keeps every other row of the settings core's table.
    const auto shared = settings::DeviceCapsTable();
    const auto own = GraphicsDeviceCapsTable();
    ASSERT_EQ(own.size(), shared.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(own[i].index, shared[i].index);
        if (own[i].index == settings::kDcCollate) {
            EXPECT_NE(own[i].handler, shared[i].handler);
            EXPECT_EQ(own[i].needs, 7u);
        } else {
            EXPECT_EQ(own[i].handler, shared[i].handler) << own[i].index;
            EXPECT_EQ(own[i].needs, shared[i].needs) << own[i].index;
        }
    }
    EXPECT_EQ(GraphicsDeviceCapabilities(printer_, nullptr, settings::kDcOrientation, nullptr, nullptr), 90);
    EXPECT_EQ(GraphicsDeviceCapabilities(printer_, nullptr, settings::kDcEmfCompliant, nullptr, nullptr), -1);
}

}  // namespace
}  // namespace kelv::graphics::testing
