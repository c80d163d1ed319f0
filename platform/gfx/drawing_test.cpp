// Contract tests of drawing on memory DCs: raster operations, colour and monochrome
// conversion, DIBs of every depth, pattern brushes, clip regions, pens and shapes,
// icons, palettes and text with turned, italic and mapped fonts, checked in pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/display_hooks.h"
#include "platform/fonts.h"
#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// A memory DC holding a colour bitmap of the given size, filled with one colour.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    Canvas(int width, int height, COLORREF fill, int bits = 32) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(width, height, 1, static_cast<UINT>(bits), nullptr);
        old = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(fill);
        const RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // Pixels that differ from `background` within the box, as a bounding box.
    RECT Ink(COLORREF background, int width, int height) const {
        RECT box{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y) != background)
                    box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                               std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
        return box;
    }
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(GdiRops, TernaryOperationsOnPatternSourceAndDestination) {
    const COLORREF d = RGB(0xF0, 0x0F, 0xAA), s = RGB(0xCC, 0x33, 0x0F), p = RGB(0x5A, 0xA5, 0xFF);
    struct Row {
        const char* name;
        DWORD rop;
        COLORREF expected;  // worked out from the operation's definition
    };
    const Row rows[] = {
        {"SRCCOPY", SRCCOPY, s},
        {"SRCAND", SRCAND, s & d},
        {"SRCPAINT", SRCPAINT, s | d},
        {"SRCINVERT", SRCINVERT, s ^ d},
        {"DSTINVERT", DSTINVERT, ~d & 0xFFFFFF},
        {"NOTSRCCOPY", NOTSRCCOPY, ~s & 0xFFFFFF},
        {"SRCERASE", SRCERASE, s & ~d & 0xFFFFFF},
        {"MERGECOPY", MERGECOPY, p & s},
        {"MERGEPAINT", MERGEPAINT, (~s & 0xFFFFFF) | d},
        {"PATCOPY", PATCOPY, p},
        {"PATINVERT", PATINVERT, p ^ d},
        {"BLACKNESS", BLACKNESS, 0},
        {"WHITENESS", WHITENESS, 0xFFFFFF},
    };
    Canvas source(2, 2, s);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas target(2, 2, d);
        HBRUSH brush = CreateSolidBrush(p);
        HGDIOBJ old = SelectObject(target.dc, brush);
        EXPECT_TRUE(BitBlt(target.dc, 0, 0, 1, 2, source.dc, 0, 0, row.rop));
        EXPECT_EQ(target.At(0, 1), row.expected);
        EXPECT_EQ(target.At(1, 0), d);  // outside the block
        SelectObject(target.dc, old);
        DeleteObject(brush);
    }
    // PatBlt takes the operations without a source only.
    Canvas target(2, 2, d);
    EXPECT_TRUE(PatBlt(target.dc, 0, 0, 2, 2, DSTINVERT));
    EXPECT_EQ(target.At(1, 1), ~d & 0xFFFFFF);
    EXPECT_FALSE(PatBlt(target.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_FALSE(BitBlt(target.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
}

TEST(GdiRops, StretchAndOverlappingCopies) {
    Canvas source(2, 1, kBlack);
    SetPixel(source.dc, 1, 0, RGB(255, 0, 0));
    Canvas target(8, 2, kWhite);
    EXPECT_TRUE(StretchBlt(target.dc, 0, 0, 8, 2, source.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(target.At(3, 1), kBlack);
    EXPECT_EQ(target.At(4, 0), RGB(255, 0, 0));
    // A negative width mirrors.
    EXPECT_TRUE(StretchBlt(target.dc, 8, 0, -8, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(target.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(target.At(7, 0), kBlack);
    // Within one bitmap the copy reads the pixels as they were.
    Canvas strip(4, 1, kWhite);
    SetPixel(strip.dc, 0, 0, RGB(1, 2, 3));
    EXPECT_TRUE(BitBlt(strip.dc, 1, 0, 3, 1, strip.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(strip.At(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(strip.At(2, 0), kWhite);
}

TEST(GdiMono, ColourToMonoByBackgroundAndMonoToColourByTextColours) {
    Canvas colour(3, 1, kWhite);
    SetPixel(colour.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(colour.dc, 1, 0, RGB(0, 0, 255));
    SetBkColor(colour.dc, RGB(255, 0, 0));  // the source's background becomes white
    HDC mono_dc = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateCompatibleBitmap(mono_dc, 3, 1);  // as the fresh DC: one bit
    BITMAP info{};
    ASSERT_EQ(GetObjectW(mono, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 1);
    HGDIOBJ old = SelectObject(mono_dc, mono);
    EXPECT_TRUE(BitBlt(mono_dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono_dc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(mono_dc, 1, 0), kBlack);
    EXPECT_EQ(GetPixel(mono_dc, 2, 0), kBlack);  // white is not the background here
    // Back to colour: 0 bits take the text colour, 1 bits the background colour.
    Canvas back(3, 1, kWhite);
    SetTextColor(back.dc, RGB(0, 128, 0));
    SetBkColor(back.dc, RGB(0, 0, 200));
    EXPECT_TRUE(BitBlt(back.dc, 0, 0, 3, 1, mono_dc, 0, 0, SRCCOPY));
    EXPECT_EQ(back.At(0, 0), RGB(0, 0, 200));
    EXPECT_EQ(back.At(1, 0), RGB(0, 128, 0));
    SelectObject(mono_dc, old);
    DeleteObject(mono);
    DeleteDC(mono_dc);
}

// Drawing with magenta as the transparent colour the way the property pages do it:
// a mask built with DSTINVERT and SRCINVERT and made black and white through an 8-bit
// DIB, then SRCAND, DSTINVERT and SRCPAINT.
TEST(GdiMono, TransparentDrawingThroughAMask) {
    const COLORREF magenta = RGB(255, 0, 255), paint = RGB(10, 120, 200), ground = RGB(90, 90, 30);
    Canvas source(2, 2, magenta);
    SetPixel(source.dc, 1, 1, paint);
    Canvas target(2, 2, ground);
    // The mask: white where the source is magenta.
    Canvas work(2, 2, magenta);
    ASSERT_TRUE(PatBlt(work.dc, 0, 0, 2, 2, DSTINVERT));
    EXPECT_EQ(work.At(0, 0), RGB(0, 255, 0));
    ASSERT_TRUE(BitBlt(work.dc, 0, 0, 2, 2, source.dc, 0, 0, SRCINVERT));
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* dib = reinterpret_cast<BITMAPINFO*>(block.data());
    dib->bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bits(4 * 2);
    SelectObject(work.dc, work.old);
    ASSERT_EQ(GetDIBits(work.dc, work.bitmap, 0, 2, bits.data(), dib, DIB_RGB_COLORS), 2);
    int white = -1, black = -1;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = dib->bmiColors[i];
        if (white < 0 && q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255) white = i;
        if (black < 0 && q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0) black = i;
    }
    ASSERT_GE(white, 0);
    ASSERT_GE(black, 0);
    for (BYTE& b : bits)
        if (b != white) b = static_cast<BYTE>(black);
    ASSERT_EQ(SetDIBits(work.dc, work.bitmap, 0, 2, bits.data(), dib, DIB_RGB_COLORS), 2);
    SelectObject(work.dc, work.bitmap);
    EXPECT_EQ(work.At(0, 0), kWhite);
    EXPECT_EQ(work.At(1, 1), kBlack);
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 2, 2, work.dc, 0, 0, SRCAND));
    ASSERT_TRUE(PatBlt(work.dc, 0, 0, 2, 2, DSTINVERT));
    ASSERT_TRUE(BitBlt(source.dc, 0, 0, 2, 2, work.dc, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 2, 2, source.dc, 0, 0, SRCPAINT));
    EXPECT_EQ(target.At(0, 0), ground);
    EXPECT_EQ(target.At(1, 0), ground);
    EXPECT_EQ(target.At(1, 1), paint);
    // TransparentBlt does the same in one call.
    Canvas again(2, 2, ground);
    Canvas fresh(2, 2, magenta);
    SetPixel(fresh.dc, 0, 1, paint);
    EXPECT_TRUE(TransparentBlt(again.dc, 0, 0, 2, 2, fresh.dc, 0, 0, 2, 2, magenta));
    EXPECT_EQ(again.At(0, 0), ground);
    EXPECT_EQ(again.At(0, 1), paint);
}

TEST(GdiDibs, EveryDepthRoundTripsAndReportsItsShape) {
    // Colours every table holds: black, white and pure red.
    const COLORREF colours[4] = {kBlack, kWhite, RGB(255, 0, 0), kWhite};
    struct Row {
        WORD bits;
        bool has_red;
    };
    for (const Row row : {Row{1, false}, Row{4, true}, Row{8, true}, Row{16, true}, Row{24, true}}) {
        SCOPED_TRACE(row.bits);
        Canvas image(4, 2, kBlack);
        for (int x = 0; x < 4; ++x) SetPixel(image.dc, x, 0, row.has_red ? colours[x] : colours[x % 2]);
        SelectObject(image.dc, image.old);
        std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
        info->bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -2, 1, row.bits, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_EQ(GetDIBits(image.dc, image.bitmap, 0, 2, nullptr, info, DIB_RGB_COLORS), 2);
        const LONG stride = ((4 * row.bits + 31) / 32) * 4;
        EXPECT_EQ(info->bmiHeader.biSizeImage, static_cast<DWORD>(stride * 2));
        std::vector<BYTE> bits(static_cast<size_t>(stride) * 2);
        ASSERT_EQ(GetDIBits(image.dc, image.bitmap, 0, 2, bits.data(), info, DIB_RGB_COLORS), 2);
        // Into a fresh bitmap and out again: the same pixels.
        HBITMAP copy = CreateDIBitmap(image.dc, &info->bmiHeader, CBM_INIT, bits.data(), info, DIB_RGB_COLORS);
        ASSERT_NE(copy, nullptr);
        HGDIOBJ old = SelectObject(image.dc, copy);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(image.dc, x, 0), row.has_red ? colours[x] : colours[x % 2]);
        EXPECT_EQ(GetPixel(image.dc, 2, 1), kBlack);
        SelectObject(image.dc, old);
        DeleteObject(copy);
        SelectObject(image.dc, image.bitmap);
    }
    // With no depth asked, the bitmap's own shape.
    Canvas image(5, 3, kBlack);
    SelectObject(image.dc, image.old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_NE(GetDIBits(image.dc, image.bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.bmiHeader.biWidth, 5);
    EXPECT_EQ(info.bmiHeader.biHeight, 3);
    EXPECT_EQ(info.bmiHeader.biBitCount, 32);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 60u);
    // Shapes that do not match the bitmap, and bad depths, are refused.
    info.bmiHeader.biBitCount = 12;
    EXPECT_EQ(GetDIBits(image.dc, image.bitmap, 0, 3, nullptr, &info, DIB_RGB_COLORS), 0);
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biWidth = 6;
    EXPECT_EQ(GetDIBits(image.dc, image.bitmap, 0, 3, nullptr, &info, DIB_RGB_COLORS), 0);
    SelectObject(image.dc, image.bitmap);
}

TEST(GdiBrushes, PatternBrushesTileFromTheBrushOrigin) {
    // A 2 x 2 monochrome checker: 0 bits take the text colour, 1 bits the background.
    const WORD rows[2] = {0x0040, 0x0080};  // row 0: 0 1, row 1: 1 0 (16-bit padded)
    HBITMAP pattern = CreateBitmap(2, 2, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    ASSERT_NE(brush, nullptr);
    DeleteObject(pattern);  // the brush keeps its own copy
    Canvas c(4, 2, kWhite);
    SetTextColor(c.dc, RGB(200, 0, 0));
    SetBkColor(c.dc, RGB(0, 0, 200));
    const RECT all{0, 0, 4, 2};
    EXPECT_EQ(FillRect(c.dc, &all, brush), 1);
    EXPECT_EQ(c.At(0, 0), RGB(200, 0, 0));
    EXPECT_EQ(c.At(1, 0), RGB(0, 0, 200));
    EXPECT_EQ(c.At(2, 0), RGB(200, 0, 0));
    EXPECT_EQ(c.At(0, 1), RGB(0, 0, 200));
    // Hatched brushes draw their lines in the brush colour.
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 90, 0));
    Canvas h(8, 8, kWhite);
    SetBkMode(h.dc, TRANSPARENT);
    const RECT square{0, 0, 8, 8};
    FillRect(h.dc, &square, hatch);
    EXPECT_EQ(h.At(3, 4), RGB(0, 90, 0));
    EXPECT_EQ(h.At(3, 3), kWhite);
    LOGBRUSH logical{};
    EXPECT_EQ(GetObjectW(hatch, sizeof logical, &logical), static_cast<int>(sizeof logical));
    EXPECT_EQ(logical.lbStyle, static_cast<UINT>(BS_HATCHED));
    DeleteObject(hatch);
    DeleteObject(brush);
}

// A solid brush paints each pixel of a span alike: only inside a split clip, and
// mixed with each pixel under it through the DC's mix mode.
TEST(GdiBrushes, SolidFillsKeepToTheClipAndMixPixelByPixel) {
    constexpr COLORREF kRed = RGB(200, 0, 0), kCyan = RGB(55, 255, 255);
    Canvas c(6, 4, kWhite);
    HRGN clip = CreateRectRgn(1, 0, 3, 4);
    HRGN second = CreateRectRgn(4, 0, 5, 4);
    CombineRgn(clip, clip, second, RGN_OR);
    SelectClipRgn(c.dc, clip);
    DeleteObject(clip);
    DeleteObject(second);
    HBRUSH red = CreateSolidBrush(kRed);
    const RECT band{0, 1, 6, 3};
    EXPECT_EQ(FillRect(c.dc, &band, red), 1);
    SelectClipRgn(c.dc, nullptr);
    DeleteObject(red);
    const COLORREF filled[6] = {kWhite, kRed, kRed, kWhite, kRed, kWhite};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(c.At(x, 0), kWhite) << x;
        EXPECT_EQ(c.At(x, 1), filled[x]) << x;
        EXPECT_EQ(c.At(x, 2), filled[x]) << x;
    }
    // White through XOR inverts: without a pen the fill covers x 0-4, rows 0-2.
    HBRUSH white = CreateSolidBrush(kWhite);
    HGDIOBJ old_brush = SelectObject(c.dc, white);
    HGDIOBJ old_pen = SelectObject(c.dc, GetStockObject(NULL_PEN));
    SetROP2(c.dc, R2_XORPEN);
    EXPECT_TRUE(Rectangle(c.dc, 0, 0, 6, 4));
    SelectObject(c.dc, old_pen);
    SelectObject(c.dc, old_brush);
    DeleteObject(white);
    const COLORREF inverted[6] = {kBlack, kCyan, kCyan, kBlack, kCyan, kWhite};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(c.At(x, 0), x < 5 ? kBlack : kWhite) << x;
        EXPECT_EQ(c.At(x, 1), inverted[x]) << x;
        EXPECT_EQ(c.At(x, 3), kWhite) << x;
    }
}

TEST(GdiRegions, CombinationsAndClipping) {
    struct Row {
        int mode;
        int type;
        POINT inside, outside;
    };
    const Row rows[] = {
        {RGN_AND, SIMPLEREGION, {5, 5}, {1, 1}},
        {RGN_OR, COMPLEXREGION, {1, 1}, {9, 1}},
        {RGN_XOR, COMPLEXREGION, {1, 1}, {5, 5}},
        {RGN_DIFF, COMPLEXREGION, {1, 1}, {5, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        HRGN a = CreateRectRgn(0, 0, 6, 6);
        HRGN b = CreateRectRgn(4, 4, 8, 8);
        HRGN out = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out, a, b, row.mode), row.type);
        EXPECT_TRUE(PtInRegion(out, row.inside.x, row.inside.y));
        EXPECT_FALSE(PtInRegion(out, row.outside.x, row.outside.y));
        for (HRGN r : {a, b, out}) DeleteObject(r);
    }
    HRGN empty = CreateRectRgn(3, 3, 3, 9);
    RECT box{1, 1, 1, 1};
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    EXPECT_EQ(box.right, 0);
    EXPECT_EQ(CombineRgn(empty, empty, nullptr, RGN_AND), RGN_ERROR);
    DeleteObject(empty);

    // Drawing stops at the clip; the DC keeps its own copy of the region.
    Canvas c(10, 10, kWhite);
    HRGN clip = CreateRectRgn(2, 2, 5, 5);
    HRGN second = CreateRectRgn(7, 0, 9, 2);
    CombineRgn(clip, clip, second, RGN_OR);
    EXPECT_EQ(SelectClipRgn(c.dc, clip), COMPLEXREGION);
    DeleteObject(clip);
    DeleteObject(second);
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 10, 10, BLACKNESS));
    EXPECT_TRUE(Rectangle(c.dc, 0, 0, 10, 10));  // its white inside is clipped too
    EXPECT_EQ(c.At(0, 0), CLR_INVALID);           // outside the clip, as Windows answers
    RECT clip_box{};
    EXPECT_EQ(GetClipBox(c.dc, &clip_box), COMPLEXREGION);
    EXPECT_EQ(clip_box.left, 2);
    EXPECT_EQ(clip_box.right, 9);
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(c.At(2, 2), kWhite);  // the rectangle's inside, within the clip
    EXPECT_EQ(c.At(1, 1), kWhite);  // untouched: the clip kept both calls off
    EXPECT_EQ(c.At(4, 4), kWhite);
    EXPECT_EQ(c.At(5, 5), kWhite);
    EXPECT_EQ(c.At(8, 1), kWhite);
    EXPECT_EQ(c.At(7, 0), kBlack);
    EXPECT_EQ(c.At(0, 0), kWhite);
    EXPECT_EQ(c.At(6, 6), kWhite);
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(c.At(0, 0), kBlack);
    // IntersectClipRect narrows what is there; SaveDC and RestoreDC bring it back.
    const int saved = SaveDC(c.dc);
    EXPECT_EQ(saved, 1);
    SetTextColor(c.dc, RGB(1, 2, 3));
    EXPECT_EQ(IntersectClipRect(c.dc, 6, 6, 8, 8), SIMPLEREGION);
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 10, 10, WHITENESS));
    EXPECT_EQ(c.At(0, 0), CLR_INVALID);
    EXPECT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(c.At(0, 0), kBlack);
    EXPECT_EQ(GetTextColor(c.dc), kBlack);
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 10, 10, WHITENESS));
    EXPECT_EQ(c.At(0, 0), kWhite);
    EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing saved any more
}

TEST(GdiShapes, PensBrushesAndShapes) {
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    HPEN pen = CreatePen(PS_SOLID, 1, blue);
    HBRUSH brush = CreateSolidBrush(red);
    {
        Canvas c(12, 12, kWhite);
        SelectObject(c.dc, pen);
        SelectObject(c.dc, brush);
        EXPECT_TRUE(Rectangle(c.dc, 1, 1, 10, 10));
        EXPECT_EQ(c.At(1, 1), blue);   // the outline
        EXPECT_EQ(c.At(9, 9), blue);   // the last pixel inside right and bottom
        EXPECT_EQ(c.At(10, 10), kWhite);
        EXPECT_EQ(c.At(5, 5), red);
        EXPECT_FALSE(DeleteObject(pen));  // still selected
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    }
    {
        // Without a pen the fill ends one pixel short.
        Canvas c(12, 12, kWhite);
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SelectObject(c.dc, brush);
        Rectangle(c.dc, 0, 0, 10, 10);
        EXPECT_EQ(c.At(0, 0), red);
        EXPECT_EQ(c.At(8, 8), red);
        EXPECT_EQ(c.At(9, 9), kWhite);
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    }
    {
        Canvas c(21, 21, kWhite);
        SelectObject(c.dc, pen);
        SelectObject(c.dc, brush);
        EXPECT_TRUE(Ellipse(c.dc, 0, 0, 21, 21));
        EXPECT_EQ(c.At(10, 10), red);
        EXPECT_EQ(c.At(10, 0), blue);
        EXPECT_EQ(c.At(0, 0), kWhite);
        EXPECT_EQ(c.At(2, 2), kWhite);  // outside the circle
        // A hollow brush leaves the inside.
        LOGBRUSH hollow{BS_HOLLOW, kWhite, HS_CROSS};
        HBRUSH none = CreateBrushIndirect(&hollow);
        SelectObject(c.dc, none);
        PatBlt(c.dc, 0, 0, 21, 21, WHITENESS);
        const POINT triangle[3] = {{2, 2}, {18, 2}, {2, 18}};
        EXPECT_TRUE(Polygon(c.dc, triangle, 3));
        EXPECT_EQ(c.At(5, 5), kWhite);
        EXPECT_EQ(c.At(10, 2), blue);
        SelectObject(c.dc, brush);
        EXPECT_TRUE(Polygon(c.dc, triangle, 3));
        EXPECT_EQ(c.At(5, 5), red);
        EXPECT_EQ(c.At(15, 15), kWhite);
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(none);
        EXPECT_FALSE(Polygon(c.dc, triangle, 1));
        EXPECT_FALSE(Polygon(c.dc, nullptr, 3));
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
    }
    {
        // LineTo leaves out its last point; a dashed pen leaves gaps; a wide pen is wide.
        Canvas c(40, 9, kWhite);
        SelectObject(c.dc, pen);
        MoveToEx(c.dc, 0, 1, nullptr);
        EXPECT_TRUE(LineTo(c.dc, 10, 1));
        EXPECT_EQ(c.At(9, 1), blue);
        EXPECT_EQ(c.At(10, 1), kWhite);
        HPEN dashed = CreatePen(PS_DASH, 1, blue);
        SelectObject(c.dc, dashed);
        SetBkMode(c.dc, TRANSPARENT);
        const POINT line[2] = {{0, 3}, {40, 3}};
        EXPECT_TRUE(Polyline(c.dc, line, 2));
        EXPECT_EQ(c.At(0, 3), blue);
        EXPECT_EQ(c.At(20, 3), kWhite);
        EXPECT_EQ(c.At(24, 3), blue);
        HPEN wide = CreatePen(PS_SOLID, 5, blue);
        SelectObject(c.dc, wide);
        MoveToEx(c.dc, 5, 6, nullptr);
        LineTo(c.dc, 30, 6);
        EXPECT_EQ(c.At(15, 8), blue);
        EXPECT_EQ(c.At(15, 4), blue);
        // A pen of any width: one 100,000 pixels wide from a point far off covers the
        // whole bitmap (its round end reaches 50,000 pixels), and costs only the bitmap.
        HPEN huge = CreatePen(PS_SOLID, 100000, red);
        ASSERT_NE(huge, nullptr);
        SelectObject(c.dc, huge);
        MoveToEx(c.dc, -30000, 4, nullptr);
        EXPECT_TRUE(LineTo(c.dc, -30000, 5));
        EXPECT_EQ(c.At(0, 0), red);
        EXPECT_EQ(c.At(39, 8), red);
        PatBlt(c.dc, 0, 0, 40, 9, WHITENESS);
        SelectObject(c.dc, wide);
        DeleteObject(huge);
        // ROP2: XOR with white inverts what is there.
        SelectObject(c.dc, GetStockObject(WHITE_PEN));
        SetROP2(c.dc, R2_XORPEN);
        MoveToEx(c.dc, 0, 0, nullptr);
        LineTo(c.dc, 3, 0);
        EXPECT_EQ(c.At(1, 0), kBlack);
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        DeleteObject(dashed);
        DeleteObject(wide);
    }
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST(GdiShapes, OriginsMoveLogicalUnits) {
    Canvas c(10, 10, kWhite);
    POINT previous{};
    EXPECT_TRUE(SetWindowOrgEx(c.dc, 5, 5, &previous));
    EXPECT_TRUE(SetViewportOrgEx(c.dc, 1, 0, nullptr));
    SetPixel(c.dc, 5, 5, kBlack);
    EXPECT_EQ(GetPixel(c.dc, 5, 5), kBlack);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.At(1, 0), kBlack);
    EXPECT_EQ(SetMapMode(c.dc, 2), 0);  // only MM_TEXT
}

TEST(GdiIcons, DrawIconMasksThenInverts) {
    // 2 x 1: the left pixel transparent (mask 1, image black), the right opaque red.
    const WORD mask_row[1] = {0x0080};
    const BYTE image[8] = {0, 0, 0, 0, 0, 0, 255, 0};
    HICON icon = CreateIcon(nullptr, 2, 1, 1, 32, reinterpret_cast<const BYTE*>(mask_row), image);
    ASSERT_NE(icon, nullptr);
    Canvas c(4, 2, RGB(0, 200, 0));
    EXPECT_TRUE(DrawIcon(c.dc, 1, 1, icon));
    EXPECT_EQ(c.At(1, 1), RGB(0, 200, 0));
    EXPECT_EQ(c.At(2, 1), RGB(255, 0, 0));
    EXPECT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 4, 1, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(c.At(3, 0), RGB(255, 0, 0));
    EXPECT_EQ(c.At(0, 0), RGB(0, 200, 0));
    EXPECT_FALSE(DrawIcon(c.dc, 0, 0, nullptr));
    DestroyIcon(icon);
}

TEST(GdiCaps, LogicalPixelsFollowTheScreenDpi) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (int dpi : {96, 120, 144}) {
        kelv::testhooks::SetScreenDpi(dpi);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), dpi);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
    }
    kelv::testhooks::SetScreenDpi(96);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
    DeleteDC(dc);
}

HPALETTE MakePalette(std::vector<PALETTEENTRY> entries) {
    std::vector<BYTE> block(4 + 4 * entries.size());
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(entries.size());
    std::memcpy(palette->palPalEntry, entries.data(), 4 * entries.size());
    return CreatePalette(palette);
}

// The display's depth: a palette device at 8 bits (256 entries, the 20 static colours
// counted), true colour above; device bitmaps take that depth.
TEST(GdiCaps, TheDisplayDepthShapesCapsAndDeviceBitmaps) {
    struct Case {
        int bits;
        int colours;  // NUMCOLORS
        bool palette;
        int palette_size;
    };
    const Case cases[] = {{8, 20, true, 256}, {16, -1, false, 0}, {24, -1, false, 0}, {32, -1, false, 0}};
    for (const Case& c : cases) {
        kelv::testhooks::SetScreenDepth(c.bits);
        HDC dc = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bits);
        EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
        EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.colours);
        EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, c.palette) << c.bits;
        EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.palette_size);
        BITMAPINFOHEADER header{sizeof header, 4, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        HBITMAP device = CreateDIBitmap(dc, &header, 0, nullptr, nullptr, DIB_RGB_COLORS);
        BITMAP bm{};
        GetObjectW(device, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        HGDIOBJ old = SelectObject(dc, device);
        HBITMAP compatible = CreateCompatibleBitmap(dc, 2, 2);
        GetObjectW(compatible, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        BITMAPINFO own{};
        own.bmiHeader.biSize = sizeof own.bmiHeader;
        EXPECT_EQ(GetDIBits(dc, compatible, 0, 2, nullptr, &own, DIB_RGB_COLORS), 2);
        EXPECT_EQ(own.bmiHeader.biBitCount, c.bits);
        SelectObject(dc, old);
        DeleteObject(compatible);
        DeleteObject(device);
        DeleteDC(dc);
    }
    kelv::testhooks::SetScreenDepth(32);
}

// On an 8-bit display a DIB's colour table may hold indices into the DC's logical
// palette (DIB_PAL_COLORS), both ways; at 16 bits a device bitmap keeps 5 bits a part
// (a part v widens to v << 3 | v >> 2) and 16-bit DIBs are read as 5-5-5.
TEST(GdiCaps, PaletteIndexedAndSixteenBitDibs) {
    kelv::testhooks::SetScreenDepth(8);
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE palette = MakePalette({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {51, 102, 153, 0}});
    SelectPalette(dc, palette, FALSE);
    struct {
        BITMAPINFOHEADER header;
        WORD indices[4];
    } info{{sizeof(BITMAPINFOHEADER), 3, 1, 1, 8, BI_RGB, 0, 0, 0, 3, 0}, {2, 0, 3, 0}};
    const BYTE pixels[4] = {0, 1, 2, 0};  // palette entries 2, 0 and 3
    HBITMAP device = CreateDIBitmap(dc, &info.header, CBM_INIT, pixels, reinterpret_cast<BITMAPINFO*>(&info),
                                    DIB_PAL_COLORS);
    ASSERT_NE(device, nullptr);
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD table[256];
    } out{};
    out.header = {sizeof(BITMAPINFOHEADER), 3, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    BYTE read[4] = {9, 9, 9, 9};
    ASSERT_EQ(GetDIBits(dc, device, 0, 1, read, reinterpret_cast<BITMAPINFO*>(&out), DIB_PAL_COLORS), 1);
    EXPECT_EQ(read[0], 2);
    EXPECT_EQ(read[1], 0);
    EXPECT_EQ(read[2], 3);
    const auto* indices = reinterpret_cast<const WORD*>(out.table);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[3], 3);
    HGDIOBJ old = SelectObject(dc, device);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(51, 102, 153));
    SelectObject(dc, old);
    DeleteObject(device);

    kelv::testhooks::SetScreenDepth(16);
    BITMAPINFOHEADER sixteen{sizeof sixteen, 2, 1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    const WORD words[2] = {0x7C00, 0x0210};  // red 31; green 16 and blue 16
    device = CreateDIBitmap(dc, &sixteen, CBM_INIT, words, reinterpret_cast<BITMAPINFO*>(&sixteen), DIB_RGB_COLORS);
    ASSERT_NE(device, nullptr);
    old = SelectObject(dc, device);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 132, 132));
    SetPixel(dc, 0, 0, RGB(7, 100, 255));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 99, 255));
    WORD back[2] = {};
    BITMAPINFO as_read{};
    as_read.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    SelectObject(dc, old);
    ASSERT_EQ(GetDIBits(dc, device, 0, 1, back, &as_read, DIB_RGB_COLORS), 1);
    EXPECT_EQ(back[0], 0x0000 | (12 << 5) | 31);
    EXPECT_EQ(back[1], 0x0210);
    DeleteObject(device);
    DeleteDC(dc);
    DeleteObject(palette);
    kelv::testhooks::SetScreenDepth(32);
}

TEST(GdiPalettes, RealisingCountsChangesAndKeepsNoCollapseEntries) {
    HDC dc = GetDC(nullptr);  // the screen realises in the foreground
    // First every free system entry gets a known colour, whatever ran before.
    HPALETTE wipe = MakePalette(std::vector<PALETTEENTRY>(236, PALETTEENTRY{250, 250, 1, PC_NOCOLLAPSE}));
    HPALETTE original = SelectPalette(dc, wipe, FALSE);
    RealizePalette(dc);
    SelectPalette(dc, original, FALSE);
    DeleteObject(wipe);
    struct Row {
        BYTE flags;
        UINT changed;  // two entries: black (static already) and a new colour
        size_t slot;   // where the new colour lands
    };
    BYTE shade = 30;
    for (const Row row : {Row{0, 1, 10}, Row{PC_NOCOLLAPSE, 2, 11}}) {
        SCOPED_TRACE(row.flags);
        HPALETTE palette = MakePalette({{0, 0, 0, row.flags}, {shade, 77, 99, 0}});
        ++shade;
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(RealizePalette(dc), row.changed);
        EXPECT_EQ(RealizePalette(dc), 0u);  // nothing changes a second time
        PALETTEENTRY system[256];
        ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, system), 256u);
        EXPECT_EQ(system[row.slot].peGreen, 77);
        EXPECT_EQ(system[255].peRed, 255);  // the static white stays
        SelectPalette(dc, old, FALSE);
        DeleteObject(palette);
    }
    // In the background a palette only maps onto what is there.
    HPALETTE background = MakePalette({{1, 2, 3, 0}});
    SelectPalette(dc, background, TRUE);
    EXPECT_EQ(RealizePalette(dc), 0u);
    // PALETTEINDEX draws the logical palette's entry; PALETTERGB the colour itself.
    HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, nullptr);
    HGDIOBJ held = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, PALETTEINDEX(0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
    SetPixel(dc, 1, 0, PALETTERGB(9, 8, 7));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(9, 8, 7));
    EXPECT_EQ(GetNearestPaletteIndex(background, RGB(0, 0, 0)), 0u);
    SelectObject(dc, held);
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(background);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, dc);
}

// Text needs font files: the free faces copied into the root's Fonts folder.
class GdiText : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        if (!kelv::platform::InstallFreeFonts()) GTEST_SKIP() << "fonts-liberation is not installed";
    }
    HFONT Font(const char16_t* face, LONG height, LONG escapement, BYTE italic) {
        LOGFONTW font{};
        font.lfHeight = height;
        font.lfEscapement = font.lfOrientation = escapement;
        font.lfWeight = FW_NORMAL;
        font.lfItalic = italic;
        for (size_t i = 0; face[i] != 0; ++i) font.lfFaceName[i] = face[i];
        return CreateFontIndirectW(&font);
    }
    // Draws "Hill" with the font at (x, y) and answers the inked pixels.
    std::set<std::pair<int, int>> Draw(HFONT font, int x, int y, UINT align, RECT* box) {
        Canvas c(120, 120, kWhite);
        HGDIOBJ old = SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextAlign(c.dc, align);
        EXPECT_TRUE(TextOutW(c.dc, x, y, u"Hill", 4));
        SelectObject(c.dc, old);
        std::set<std::pair<int, int>> ink;
        for (int py = 0; py < 120; ++py)
            for (int px = 0; px < 120; ++px)
                if (c.At(px, py) != kWhite) ink.emplace(px, py);
        *box = c.Ink(kWhite, 120, 120);
        return ink;
    }
};

TEST_F(GdiText, AlignmentTurnedAndItalicRuns) {
    HFONT upright = Font(u"Arial", -20, 0, 0);
    RECT box{};
    const auto plain = Draw(upright, 20, 50, TA_LEFT | TA_TOP, &box);
    ASSERT_FALSE(plain.empty());
    EXPECT_GE(box.left, 20);
    EXPECT_GE(box.top, 50);
    EXPECT_GT(box.right - box.left, box.bottom - box.top);  // a run across
    Draw(upright, 100, 50, TA_RIGHT | TA_BOTTOM, &box);
    EXPECT_LE(box.right, 100);
    EXPECT_LE(box.bottom, 50);
    Draw(upright, 60, 50, TA_CENTER | TA_BASELINE, &box);
    EXPECT_LT(box.left, 60);
    EXPECT_GT(box.right, 60);
    EXPECT_LE(box.bottom, 51);
    // Turned by 90 degrees the run goes up the page from its reference point.
    HFONT turned = Font(u"Arial", -20, 900, 0);
    const auto up = Draw(turned, 50, 100, TA_LEFT | TA_TOP, &box);
    ASSERT_FALSE(up.empty());
    EXPECT_GT(box.bottom - box.top, box.right - box.left);
    EXPECT_LE(box.bottom, 101);
    EXPECT_GE(box.left, 50);
    // Italic and another family ink other pixels.
    HFONT italic = Font(u"Arial", -20, 0, 1);
    HFONT serif = Font(u"Times New Roman", -20, 0, 0);
    EXPECT_NE(Draw(italic, 20, 50, TA_LEFT | TA_TOP, &box), plain);
    EXPECT_NE(Draw(serif, 20, 50, TA_LEFT | TA_TOP, &box), plain);
    for (HFONT f : {upright, turned, italic, serif}) EXPECT_TRUE(DeleteObject(f));
}

TEST_F(GdiText, MetricsExtentsAndOpaqueBackground) {
    HFONT font = Font(u"MS Shell Dlg", -16, 0, 0);
    Canvas c(100, 40, kWhite);
    SelectObject(c.dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Hill", 4, &size));
    SIZE longer{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Hillside", 8, &longer));
    EXPECT_GT(longer.cx, size.cx);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &metrics));
    EXPECT_EQ(size.cy, metrics.tmHeight);
    EXPECT_GE(metrics.tmHeight, 16);
    EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, metrics.tmHeight);
    WCHAR face[LF_FACESIZE] = {};
    EXPECT_EQ(GetTextFaceW(c.dc, LF_FACESIZE, face), 12);
    // An opaque background fills the text cell.
    SetBkColor(c.dc, RGB(0, 0, 250));
    SetBkMode(c.dc, OPAQUE);
    ASSERT_TRUE(TextOutW(c.dc, 10, 10, u" ", 1));
    EXPECT_EQ(c.At(11, 11), RGB(0, 0, 250));
    EXPECT_EQ(c.At(9, 11), kWhite);
    // ETO_CLIPPED keeps the text inside its rectangle.
    SetBkMode(c.dc, TRANSPARENT);
    const RECT narrow{0, 0, 12, 40};
    PatBlt(c.dc, 0, 0, 100, 40, WHITENESS);
    ASSERT_TRUE(ExtTextOutW(c.dc, 2, 20, ETO_CLIPPED, &narrow, u"WWWW", 4, nullptr));
    EXPECT_LE(c.Ink(kWhite, 100, 40).right, 12);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    EXPECT_FALSE(TextOutW(nullptr, 0, 0, u"x", 1));
    EXPECT_FALSE(TextOutW(c.dc, 0, 0, nullptr, 3));
}

// The world transform is set only in the advanced graphics mode, never one that cannot
// be inverted; the mode is left only with the identity in force; SaveDC keeps it.
TEST(GdiWorldTransform, SetInAdvancedModeOnlyAndKeptBySaveDc) {
    Canvas c(4, 4, RGB(255, 255, 255));
    const XFORM turn{0, -1, 1, 0, 5, 6}, identity{1, 0, 0, 1, 0, 0}, flat{1, 1, 2, 2, 0, 0};
    XFORM got{};
    EXPECT_EQ(GetGraphicsMode(c.dc), GM_COMPATIBLE);
    EXPECT_FALSE(SetWorldTransform(c.dc, &turn));
    EXPECT_EQ(SetGraphicsMode(c.dc, GM_ADVANCED), GM_COMPATIBLE);
    EXPECT_FALSE(SetWorldTransform(c.dc, &flat));
    const int saved = SaveDC(c.dc);
    EXPECT_TRUE(SetWorldTransform(c.dc, &turn));
    EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), 0);
    ASSERT_TRUE(GetWorldTransform(c.dc, &got));
    EXPECT_EQ(std::memcmp(&got, &turn, sizeof got), 0);
    EXPECT_TRUE(RestoreDC(c.dc, saved));
    ASSERT_TRUE(GetWorldTransform(c.dc, &got));
    EXPECT_EQ(std::memcmp(&got, &identity, sizeof got), 0);
    EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), GM_ADVANCED);
    EXPECT_FALSE(SetWorldTransform(nullptr, &identity));
}

}  // namespace
