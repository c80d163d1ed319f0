// Packed DIBs: the check of a DIB from outside, the palette of its colour table and the
// bitmap made of it, read back pixel by pixel.
#include "framework/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework_test_support.h"

namespace kelv::ui {
namespace {

// The tests build packed DIBs byte by byte and pass them to the layout check, the palette maker
// and the bitmap maker. MakeDib writes whatever header it is told to, consistent or not, so one
// helper serves valid and refused records alike. Bitmaps are read back through a memory DC and
// compared with the colours that went in. The fixture holds one palette that is passed to each
// bitmap made through its Make, so a test that needs a fresh palette must delete the old one and
// set it to null.
struct Colour {
    BYTE red, green, blue;
};

// A packed DIB: a header of `header_size` bytes, `table` as its colour table and `rows`
// (bottom row first, each padded by the caller) after it.
std::vector<BYTE> MakeDib(LONG width, LONG height, WORD bits, DWORD clr_used,
                          const std::vector<Colour>& table, const std::vector<BYTE>& rows,
                          DWORD header_size = 40) {
    // Zeroed first, so that in a 124-byte header the bytes after the first 40 are defined.
    std::vector<BYTE> dib(header_size, 0);
    BITMAPINFOHEADER header{};
    // The size is stored as given, even 12 or 41, so that the check can be shown a wrong one.
    header.biSize = header_size;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    header.biClrUsed = clr_used;
    // Copies the smaller of the two sizes. With 12 that is the size, the width and the height, and
    // the rest of the header is left out; with 124 it is the full 40 bytes.
    std::memcpy(dib.data(), &header, sizeof header < header_size ? sizeof header : header_size);
    for (const Colour& c : table) {
        // A DIB colour table stores blue first, the reverse of Colour.
        const BYTE quad[4] = {c.blue, c.green, c.red, 0};
        dib.insert(dib.end(), quad, quad + 4);
    }
    dib.insert(dib.end(), rows.begin(), rows.end());
    return dib;
}

// Brings `first` to exactly n colours: black is added when there are too few, and surplus ones are
// dropped. Table(0, ...) is therefore empty, which suits deep DIBs without a table.
std::vector<Colour> Table(size_t n, std::vector<Colour> first) {
    first.resize(n, Colour{0, 0, 0});
    return first;
}

// Points into the vector, so it holds only while the vector lives and keeps its size.
const BITMAPINFOHEADER* Header(const std::vector<BYTE>& dib) {
    return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
}

class PictureTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        window_ = kelv::testhooks::CreateHeadlessWindow(false);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // Null when no bitmap of the test needed a palette.
        if (palette_ != nullptr) DeleteObject(palette_);
        DestroyWindow(window_);
        ResourceStringsTest::TearDown();
    }
    // The bitmap's pixels, rows top-down.
    static std::vector<std::vector<COLORREF>> Pixels(HBITMAP bitmap) {
        // The size comes from the bitmap itself, so a wrong width or height shows up as a
        // difference in the rows.
        BITMAP info{};
        EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // Row 0 is the top one as GetPixel counts, whereas MakeDib takes the bottom row first.
        // Expected rows therefore stand in the opposite order to the bytes.
        std::vector<std::vector<COLORREF>> rows(static_cast<size_t>(info.bmHeight));
        for (int y = 0; y < info.bmHeight; ++y)
            for (int x = 0; x < info.bmWidth; ++x) rows[static_cast<size_t>(y)].push_back(GetPixel(dc, x, y));
        SelectObject(dc, old);
        DeleteDC(dc);
        return rows;
    }
    // SIZE_MAX means the whole vector; any other value is passed as it is, so 0 can be tested as a
    // real size. The palette of an earlier call is handed in again.
    PictureResult Make(const std::vector<BYTE>& dib, HBITMAP* out, size_t size = SIZE_MAX) {
        return CreateBitmapFromDib(kModule, window_, dib.data(), size == SIZE_MAX ? dib.size() : size,
                                   &palette_, out);
    }

    HMODULE kModule = reinterpret_cast<HMODULE>(0x1000);  // only tested for null
    HWND window_ = nullptr;
    HPALETTE palette_ = nullptr;
};

TEST_F(PictureTest, TheCheckMeasuresEveryPartInsideTheRecord) {
    const std::vector<BYTE> rows8(4 * 2, 0);  // 2 x 2 at 8 bits: rows of 4 bytes
    const std::vector<BYTE> rows32(4 * 1, 0);
    struct Case {
        const char* name;
        std::vector<BYTE> dib;
        // Shortens the size that is reported; the bytes themselves stay in the vector.
        size_t cut;  // bytes left off the end
        bool valid;
        // In order: header bytes, colour entries, offset of the rows and bytes in the rows. Unused
        // when the DIB is to be refused.
        PackedDibLayout layout;
    };
    // The rows start at header + 4 * colours, and each row is rounded up to 4 bytes. 33 pixels at
    // 1 bit need 8 bytes and start at 40 + 2 * 4 = 48; 3 x 3 at 4 bits takes 3 * 4 = 12 bytes from
    // 40 + 64 = 104. Of the refused ones, the cut of 5 leaves 1068 - 5 = 1063 bytes, one short of
    // the table's end at 1064. Width 4097 has its full 516 bytes, so the width alone is the
    // reason.
    const Case cases[] = {
        {"8 bits, full table", MakeDib(2, 2, 8, 0, Table(256, {}), rows8), 0, true, {40, 256, 40 + 1024, 8}},
        {"8 bits, 3 colours", MakeDib(2, 2, 8, 3, Table(3, {}), rows8), 0, true, {40, 3, 52, 8}},
        {"1 bit, 33 wide", MakeDib(33, 1, 1, 0, Table(2, {}), std::vector<BYTE>(8)), 0, true, {40, 2, 48, 8}},
        {"4 bits", MakeDib(3, 3, 4, 0, Table(16, {}), std::vector<BYTE>(12)), 0, true, {40, 16, 104, 12}},
        {"16 bits", MakeDib(3, 1, 16, 0, {}, std::vector<BYTE>(8)), 0, true, {40, 0, 40, 8}},
        {"24 bits", MakeDib(1, 2, 24, 0, {}, std::vector<BYTE>(8)), 0, true, {40, 0, 40, 8}},
        {"32 bits with 256 colours",
         MakeDib(1, 1, 32, 256, Table(256, {}), rows32),
         0,
         true,
         {40, 256, 1064, 4}},
        {"124-byte header", MakeDib(1, 1, 24, 0, {}, std::vector<BYTE>(4), 124), 0, true, {124, 0, 124, 4}},
        {"extra bytes after the rows",
         MakeDib(1, 1, 24, 0, {}, std::vector<BYTE>(9)),
         0,
         true,
         {40, 0, 40, 4}},
        // Refused.
        {"biClrUsed 300", MakeDib(1, 1, 32, 300, Table(300, {}), rows32), 0, false, {}},
        {"biClrUsed 17 at 4 bits", MakeDib(1, 1, 4, 17, Table(17, {}), rows32), 0, false, {}},
        {"32 bits with 256 colours, table cut", MakeDib(1, 1, 32, 256, Table(256, {}), rows32), 5, false, {}},
        {"truncated bits", MakeDib(2, 2, 8, 0, Table(256, {}), rows8), 1, false, {}},
        {"biSize 12", MakeDib(1, 1, 24, 0, {}, std::vector<BYTE>(4), 12), 0, false, {}},
        {"biSize 41", MakeDib(1, 1, 24, 0, {}, std::vector<BYTE>(4), 41), 0, false, {}},
        {"zero width", MakeDib(0, 1, 24, 0, {}, std::vector<BYTE>(4)), 0, false, {}},
        {"zero height", MakeDib(1, 0, 24, 0, {}, std::vector<BYTE>(4)), 0, false, {}},
        {"top-down rows", MakeDib(1, -1, 24, 0, {}, std::vector<BYTE>(4)), 0, false, {}},
        {"width 4097", MakeDib(4097, 1, 1, 0, Table(2, {}), std::vector<BYTE>(516)), 0, false, {}},
        {"2 bits", MakeDib(1, 1, 2, 0, Table(4, {}), std::vector<BYTE>(4)), 0, false, {}},
        {"0 bits", MakeDib(1, 1, 0, 0, {}, std::vector<BYTE>(4)), 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nines, so that a field the check did not write cannot pass for an expected value.
        PackedDibLayout layout{9, 9, 9, 9};
        // Guards the subtraction below: a size_t would wrap to a huge size.
        ASSERT_LE(c.cut, c.dib.size());
        EXPECT_EQ(CheckPackedDib(c.dib.data(), c.dib.size() - c.cut, &layout), c.valid ? TRUE : FALSE);
        if (!c.valid) continue;
        EXPECT_EQ(layout.header_bytes, c.layout.header_bytes);
        EXPECT_EQ(layout.color_entries, c.layout.color_entries);
        EXPECT_EQ(layout.bits_offset, c.layout.bits_offset);
        EXPECT_EQ(layout.bits_bytes, c.layout.bits_bytes);
    }
    // A compressed DIB has rows of unknown size; a zero-size or null record has nothing.
    std::vector<BYTE> rle = MakeDib(2, 2, 8, 0, Table(256, {}), rows8);
    // The offset is 4 + 4 + 4 bytes for size, width and height and 2 + 2 for planes and bits. This
    // is the low byte of the field.
    rle[16] = 1;  // biCompression BI_RLE8
    EXPECT_FALSE(CheckPackedDib(rle.data(), rle.size(), nullptr));
    EXPECT_FALSE(CheckPackedDib(rows8.data(), 0, nullptr));
    EXPECT_FALSE(CheckPackedDib(nullptr, 100, nullptr));
}

TEST_F(PictureTest, PaletteOfTheColourTableNeverForDeepDibsWithoutACount) {
    struct Case {
        const char* name;
        WORD bits;
        DWORD clr_used;
        int entries;  // 0: no palette
    };
    const Case cases[] = {
        {"1 bit", 1, 0, 2},      {"4 bits", 4, 0, 16},
        {"8 bits", 8, 0, 256},   {"8 bits, 5 used", 8, 5, 5},
        {"24 bits", 24, 0, 0},   {"32 bits", 32, 0, 0},
        {"16 bits", 16, 0, 0},   {"32 bits, 256 used", 32, 256, 256},
        {"300 used", 8, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table has as many colours as the header claims: 5 for "5 used", 256 for plain 8
        // bits, none for 24. For 300 it really holds 300, so the count is what gets refused and
        // not missing bytes.
        const size_t table = c.clr_used != 0 ? c.clr_used : (c.bits <= 8 ? 1u << c.bits : 0u);
        const std::vector<BYTE> dib = MakeDib(
            1, 1, c.bits, c.clr_used, Table(table, {{10, 20, 30}, {200, 100, 50}}), std::vector<BYTE>(4));
        HPALETTE palette = CreateDibPalette(Header(dib));
        if (c.entries == 0) {
            EXPECT_EQ(palette, nullptr);
            continue;
        }
        ASSERT_NE(palette, nullptr);
        PALETTEENTRY entries[256];
        // The call returns how many entries it copied, so asking for 256 reveals the palette's
        // true size, such as 5.
        EXPECT_EQ(GetPaletteEntries(palette, 0, 256, entries), static_cast<UINT>(c.entries));
        // The three parts differ, so a swap of red and blue would be noticed.
        EXPECT_EQ(entries[0].peRed, 10);
        EXPECT_EQ(entries[0].peGreen, 20);
        EXPECT_EQ(entries[0].peBlue, 30);
        // Filled in every case that gets here, since the smallest palette has 2 entries.
        EXPECT_EQ(entries[1].peRed, 200);
        EXPECT_EQ(entries[1].peBlue, 50);
        EXPECT_EQ(entries[1].peFlags, 0);
        DeleteObject(palette);
    }
    EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
}

TEST_F(PictureTest, BitmapsOfEachPathShowTheirRows) {
    // 8 bits (palette path): bottom row [1, 0], top row [0, 1].
    const auto eight =
        MakeDib(2, 2, 8, 0, Table(256, {{10, 20, 30}, {200, 100, 50}}), {1, 0, 0, 0, 0, 1, 0, 0});
    // 1 bit: bottom row 1 0 1, top row 0 1 0.
    const auto one = MakeDib(3, 2, 1, 0, {{0, 0, 0}, {255, 255, 255}}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0});
    // 24 bits: bottom pixel blue 0x11 green 0x22 red 0x33, top 0x44 0x55 0x66.
    const auto deep = MakeDib(1, 2, 24, 0, {}, {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0});
    // 32 bits with a 256-colour table takes the palette path: its row lies after the table.
    const auto counted = MakeDib(1, 1, 32, 256, Table(256, {{9, 9, 9}}), {1, 2, 3, 0});
    const COLORREF a = RGB(10, 20, 30), b = RGB(200, 100, 50), k = RGB(0, 0, 0), w = RGB(255, 255, 255);
    struct Case {
        const char* name;
        const std::vector<BYTE>* dib;
        bool palette;
        std::vector<std::vector<COLORREF>> pixels;
    };
    // At 1 bit, 0xA0 is 1010 0000 and gives white, black, white for the bottom row; this DIB has a
    // colour table and still brings no palette. In the last case the bytes 1, 2, 3 are blue,
    // green, red and read back as RGB(3, 2, 1). Rows taken from right after the header would show
    // the table's 9, 9, 9 instead.
    const Case cases[] = {
        {"8 bits", &eight, true, {{a, b}, {b, a}}},
        {"1 bit", &one, false, {{k, w, k}, {w, k, w}}},
        {"24 bits", &deep, false, {{RGB(0x66, 0x55, 0x44)}, {RGB(0x33, 0x22, 0x11)}}},
        {"32 bits, 256 colours", &counted, true, {{RGB(3, 2, 1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A palette left from the case before would be reused, and the check for its absence would
        // fail in the 1-bit case.
        if (palette_ != nullptr) DeleteObject(palette_);
        palette_ = nullptr;
        HBITMAP bitmap = nullptr;
        ASSERT_EQ(Make(*c.dib, &bitmap), kPictureOk);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(palette_ != nullptr, c.palette);
        EXPECT_EQ(Pixels(bitmap), c.pixels);
        DeleteObject(bitmap);
    }
}

TEST_F(PictureTest, TheFirstPaletteServesEveryLaterBitmap) {
    const auto first = MakeDib(1, 1, 8, 0, Table(256, {{10, 20, 30}}), {0, 0, 0, 0});
    // Its first colour differs from that of the other DIB, which tells the two palettes apart.
    const auto second = MakeDib(1, 1, 8, 0, Table(256, {{1, 1, 1}}), {0, 0, 0, 0});
    HBITMAP one = nullptr, two = nullptr;
    ASSERT_EQ(Make(first, &one), kPictureOk);
    HPALETTE shared = palette_;
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(Make(second, &two), kPictureOk);
    EXPECT_EQ(palette_, shared);
    PALETTEENTRY entry{};
    ASSERT_EQ(GetPaletteEntries(palette_, 0, 1, &entry), 1u);
    // Red is still 10 and not 1: the second DIB has neither replaced the palette nor written its
    // colours into it.
    EXPECT_EQ(entry.peRed, 10);
    DeleteObject(one);
    DeleteObject(two);
}

TEST_F(PictureTest, BadModelPicturesMakeNoBitmap) {
    const std::vector<BYTE> rows8(8, 0);
    struct Case {
        const char* name;
        std::vector<BYTE> dib;
        size_t size;
    };
    const auto whole = MakeDib(2, 2, 8, 0, Table(256, {}), rows8);
    // Each case breaks one thing. The 12-byte header is followed by 40 more bytes, so the record
    // is long enough for a full header and is refused for its stated size.
    const Case cases[] = {
        {"biClrUsed 300", MakeDib(1, 1, 32, 300, Table(300, {}), {0, 0, 0, 0}), SIZE_MAX},
        {"32 bits on the palette path, rows missing", MakeDib(1, 1, 32, 256, Table(256, {}), {}), SIZE_MAX},
        {"truncated bits", whole, whole.size() - 1},
        {"zero size", whole, 0},
        {"biSize 12", MakeDib(1, 1, 24, 0, {}, std::vector<BYTE>(40), 12), SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not null on purpose: it shows that a failing call clears the result and does not leave
        // the old value.
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(0x1);
        EXPECT_EQ(Make(c.dib, &bitmap, c.size), kPictureFailed);
        EXPECT_EQ(bitmap, nullptr);
        // A failure leaves no palette behind, even where the colour table is complete and only the
        // rows are missing.
        EXPECT_EQ(palette_, nullptr);
    }
    // The same good DIB is used for the three null arguments, so the null is what makes each call
    // fail.
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(CreateBitmapFromDib(nullptr, window_, whole.data(), whole.size(), &palette_, &bitmap),
              kPictureFailed);
    EXPECT_EQ(CreateBitmapFromDib(kModule, nullptr, whole.data(), whole.size(), &palette_, &bitmap),
              kPictureFailed);
    EXPECT_EQ(CreateBitmapFromDib(kModule, window_, whole.data(), whole.size(), nullptr, &bitmap),
              kPictureFailed);
    EXPECT_EQ(FreeBitmapList(nullptr), 1);
}

TEST_F(PictureTest, FreeingAListDeletesItsBitmaps) {
    // The zeroed third entry ends the list.
    auto* list = static_cast<BitmapListEntry*>(GlobalAlloc(GPTR, 3 * sizeof(BitmapListEntry)));
    ASSERT_NE(list, nullptr);
    list[0] = {CreateBitmap(2, 2, 1, 32, nullptr), 0, 0};
    list[1] = {CreateBitmap(2, 2, 1, 32, nullptr), 4, 5};
    // The handles are copied out first, since the list's own memory is gone after the call.
    HBITMAP first = list[0].bitmap, second = list[1].bitmap;
    EXPECT_EQ(FreeBitmapList(list), 0);
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    EXPECT_EQ(GetObjectType(first), 0u);
    EXPECT_EQ(GetObjectType(second), 0u);
}

}  // namespace
}  // namespace kelv::ui
