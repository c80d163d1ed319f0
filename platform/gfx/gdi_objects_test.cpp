// Contract of the GDI stand-in: DIB rows land in the right place with the right colours,
// bad headers are refused, icons keep their mask and image, stale handles fail.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win/windows.h"

namespace {

// A packed DIB: header, colour table, rows (32-bit aligned).
struct Dib {
    std::vector<BYTE> bytes;
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
    const BITMAPINFOHEADER* header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data()); }
    // The offset is a 40-byte header plus 4 bytes per table entry, so four colours put the rows at
    // byte 56. Like the other accessors, this points into the vector and is valid only while the
    // Dib lives and its bytes are not resized.
    const BYTE* bits() const { return bytes.data() + 40 + 4 * colors; }
    size_t colors = 0;
};

// Packs the three parts back to back. The caller must pass rows already padded to 4 bytes, and
// bottom row first when height is positive, because nothing is padded or flipped here. Header
// fields not set below stay zero.
Dib MakeDib(LONG width, LONG height, WORD bit_count, std::vector<RGBQUAD> table, std::vector<BYTE> rows) {
    Dib dib;
    dib.colors = table.size();
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bit_count;
    h.biClrUsed = static_cast<DWORD>(table.size());
    dib.bytes.resize(40 + 4 * table.size());
    std::memcpy(dib.bytes.data(), &h, 40);
    std::memcpy(dib.bytes.data() + 40, table.data(), 4 * table.size());
    dib.bytes.insert(dib.bytes.end(), rows.begin(), rows.end());
    return dib;
}

// Pixels are stored blue, green, red and a fourth byte that is ignored; the result reads 0xRRGGBB.
// The stride is in bytes, and y counts rows from the start of the buffer.
uint32_t PixelAt(const std::vector<BYTE>& rows, LONG stride, LONG x, LONG y) {
    const BYTE* p = rows.data() + y * stride + 4 * x;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

TEST(GdiBitmaps, EightBitDibBecomesDisplayPixelsTopDown) {
    // 2 x 2, bottom-up: bottom row indexes 0 1, top row 2 3.
    const Dib dib =
        MakeDib(2, 2, 8, {{0, 0, 0xFF, 0}, {0, 0xFF, 0, 0}, {0xFF, 0, 0, 0}, {0x10, 0x20, 0x30, 0}},
                {0, 1, 0, 0, 2, 3, 0, 0});
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // CBM_INIT makes the call fill the new bitmap from the rows; without it there would be no
    // defined pixels to check.
    HBITMAP bitmap = CreateDIBitmap(dc, dib.header(), CBM_INIT, dib.bits(), dib.info(), DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 32);
    // Two pixels of 4 bytes each give 8 bytes per row, so both rows fill the 16-byte buffer below.
    EXPECT_EQ(info.bmWidthBytes, 8);
    std::vector<BYTE> rows(16);
    ASSERT_EQ(GetBitmapBits(bitmap, 16, rows.data()), 16);
    EXPECT_EQ(PixelAt(rows, 8, 0, 0), 0x0000FFu);  // top-left: index 2 (blue)
    // Top-right is index 3, whose table entry is blue 0x10, green 0x20, red 0x30.
    EXPECT_EQ(PixelAt(rows, 8, 1, 0), 0x302010u);
    EXPECT_EQ(PixelAt(rows, 8, 0, 1), 0xFF0000u);  // bottom-left: index 0 (red)
    EXPECT_EQ(PixelAt(rows, 8, 1, 1), 0x00FF00u);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiBitmaps, BadHeadersAreRefused) {
    struct Case {
        const char* what;
        DWORD size;
        LONG width;
        LONG height;
        WORD planes;
        WORD bits;
        DWORD colors;
    };
    // Each case breaks one rule and keeps the other fields plausible: 17 colours, for instance,
    // exceed the 16 that 4 bits can index.
    const Case cases[] = {
        {"short header", 16, 4, 4, 1, 8, 0},      {"zero width", 40, 0, 4, 1, 8, 0},
        {"three bits", 40, 4, 4, 1, 3, 0},        {"two planes", 40, 4, 4, 2, 8, 0},
        {"too many colours", 40, 4, 4, 1, 4, 17}, {"huge", 40, 1 << 20, 4, 1, 8, 0},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        // Leaves room for a full 256-entry table (1024 bytes) and some pixel data behind the
        // header.
        std::vector<BYTE> bytes(40 + 1024 + 64, 0);
        BITMAPINFOHEADER h{};
        h.biSize = c.size;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biPlanes = c.planes;
        h.biBitCount = c.bits;
        h.biClrUsed = c.colors;
        std::memcpy(bytes.data(), &h, sizeof h);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes.data());
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label
        // tells which one failed.
        EXPECT_EQ(CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bytes.data() + 40, info, DIB_RGB_COLORS),
                  nullptr)
            << c.what;
    }
    DeleteDC(dc);
}

TEST(GdiIcons, IconKeepsMaskAndImage) {
    const int width = 40;  // wider than one 32-bit word per mask row
    const int height = 2;
    // Mask rows are padded to 16 bits: 40 pixels give (55 / 16) * 2 = 6 bytes, of which the last
    // is padding.
    const int mask_stride = ((width + 15) / 16) * 2;
    std::vector<BYTE> mask(static_cast<size_t>(mask_stride * height), 0);
    mask[mask_stride - 1] = 0x01;  // last padded bit of row 0
    // Row 1 starts at byte 6, so this is byte 10; its high bit is the leftmost pixel of the group
    // 32 to 39.
    mask[mask_stride + 4] = 0x80;  // pixel 32 of row 1
    std::vector<BYTE> image(static_cast<size_t>(width * 4 * height), 0x55);
    HICON icon = CreateIcon(nullptr, width, height, 1, 32, mask.data(), image.data());
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    std::vector<BYTE> got(mask.size());
    EXPECT_EQ(GetBitmapBits(info.hbmMask, static_cast<LONG>(got.size()), got.data()),
              static_cast<LONG>(got.size()));
    EXPECT_EQ(got, mask);
    std::vector<BYTE> got_image(image.size());
    EXPECT_EQ(GetBitmapBits(info.hbmColor, static_cast<LONG>(got_image.size()), got_image.data()),
              static_cast<LONG>(image.size()));
    EXPECT_EQ(got_image, image);
    // GetIconInfo hands out bitmaps that the caller must delete; the icon itself stays valid and
    // is destroyed separately.
    EXPECT_TRUE(DeleteObject(info.hbmMask));
    EXPECT_TRUE(DeleteObject(info.hbmColor));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));  // stale handle
}

TEST(GdiPalettes, EntriesAndSelection) {
    // LOGPALETTE declares just one entry, so three need a larger block: 4 bytes of version and
    // count, then 4 per entry.
    std::vector<BYTE> block(4 + 4 * 3);
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 3;
    palette->palPalEntry[0] = {1, 2, 3, 0};
    PALETTEENTRY* entries = palette->palPalEntry;
    entries[2] = {7, 8, 9, 0};
    HPALETTE handle = CreatePalette(palette);
    ASSERT_NE(handle, nullptr);
    PALETTEENTRY got[3] = {};
    ASSERT_EQ(GetPaletteEntries(handle, 0, 3, got), 3u);
    EXPECT_EQ(got[2].peBlue, 9);
    HDC dc = CreateCompatibleDC(nullptr);
    // The return value is the palette selected before, so a fresh DC must already hold a default
    // one.
    EXPECT_NE(SelectPalette(dc, handle, FALSE), nullptr);
    EXPECT_EQ(RealizePalette(dc), 0u);  // a memory DC maps onto the system palette, changing nothing
    // The DC goes first so that the palette is no longer selected when it is deleted.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(handle));
    // Only the version changes, so the refusal below can be pinned on it.
    palette->palVersion = 0x200;
    EXPECT_EQ(CreatePalette(palette), nullptr);
}

TEST(GdiBitmaps, BitmapLivesInOneDcAtATime) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 4, 4);
    // Keeps the bitmap that the DC started with, since selecting it back is how the test bitmap
    // gets released.
    HGDIOBJ stock = SelectObject(first, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    // Getting the bitmap back here also shows that the refused select and delete left it in the
    // first DC. Once displaced, it can be deleted.
    EXPECT_EQ(SelectObject(first, stock), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(first);
    DeleteDC(second);
}

}  // namespace
