// Page colour detection: the page colour set (a short list of the distinct colours
// drawn on a page, which stops counting once it overflows) and the colour class of
// images (colour, exact grey, near grey) kept in the colour-class cell.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelv::graphics {

struct Pdev;

inline constexpr uint16_t kPageColorSlots = 16;
inline constexpr uint16_t kPageColorMaxCapacity = 15;
inline constexpr uint32_t kPageColorWhite = 0xFFFFFF;
inline constexpr uint32_t kPageColorBlack = 0x000000;

// Modes of a page colour set.
inline constexpr int32_t kColorSetSkipWhite = 0;
inline constexpr int32_t kColorSetEveryColor = 1;
inline constexpr int32_t kColorSetGreyAsBlack = 2;

// Page colour codes of the page record; a colour page with an active set carries
// its colour count in the high nibble.
inline constexpr uint8_t kPageColorCodeColor = 2;

struct PageColorSet {
    uint32_t active;    // non-zero while collecting
    uint16_t count;     // distinct colours seen; capacity + 1 after an overflow
    uint16_t capacity;  // 0 to 15
    int32_t mode;       // kColorSet*
    uint32_t colors[kPageColorSlots];  // 0xRRGGBB; the first `count` are used, 0xFFFFFF in the rest
};
static_assert(sizeof(PageColorSet) == 76);
static_assert(offsetof(PageColorSet, count) == 4);
static_assert(offsetof(PageColorSet, capacity) == 6);
static_assert(offsetof(PageColorSet, mode) == 8);
static_assert(offsetof(PageColorSet, colors) == 12);

// Image colour classes held in the colour-class cell.
inline constexpr int32_t kImageClassColor = 1;
inline constexpr int32_t kImageClassGrey = 2;
inline constexpr int32_t kImageClassNearGrey = 3;
inline constexpr int32_t kImageClassNotExamined = 4;

// The class of the last image classified; lives from start to end of document.
struct ColorClassCell {
    int32_t image_class;
};
static_assert(sizeof(ColorClassCell) == 4);

// Image colour formats classified here.
inline constexpr int kImageFormatRgb = 4;
inline constexpr int kImageFormatRgbPalette = 11;

[[nodiscard]] int InitPageColorSet(PageColorSet* set, uint32_t active, uint16_t capacity, int32_t mode);
[[nodiscard]] int DisablePageColorSet(PageColorSet* set);
// Code 2 (colour page) with an active set becomes count x 16 + 2; other codes pass.
[[nodiscard]] int EncodePageColorByte(const PageColorSet* set, uint8_t code, uint8_t* out);
// Adds the list's colours one by one while the set stays active; the OR of the results.
[[nodiscard]] int AddColorListToSet(PageColorSet* set, const PageColorSet* list);
[[nodiscard]] int AddPageColor(PageColorSet* set, uint32_t color);
// Adds every pixel's colour row by row until the set becomes inactive. `color`
// chooses 3-byte pixels and palette entries over 1-byte grey ones.
[[nodiscard]] int ScanImageColors(PageColorSet* set, const uint8_t* rows, uint32_t width, uint32_t height,
                                  int bits_per_pixel, bool color, const uint8_t* palette);

// 1 for a pixel that passes the near-grey test (grey bytes pass).
[[nodiscard]] bool IsNearGrey(uint8_t r, uint8_t g, uint8_t b);

[[nodiscard]] int CreateColorClassCell(ColorClassCell** slot);
[[nodiscard]] int FreeColorClassCell(ColorClassCell** slot);

// Classifies an image into the cell, marks the open page as colour at the first
// colour image and feeds an active page colour set. Palettes hold 3-byte entries.
[[nodiscard]] int ClassifyImageColor(ColorClassCell* cell, PageColorSet* set, Pdev* pdev, const uint8_t* rows,
                                     uint32_t width, uint32_t height, const uint8_t* palette,
                                     uint32_t palette_entries, int color_format, int bits);
// 1 colour, 2 grey, -1 unknown.
[[nodiscard]] int GetImageGreyClass(const ColorClassCell* cell, const uint8_t* rows, uint32_t width,
                                    uint32_t height, int color_format, int bits, bool use_cell);

// The page's colour queries, answered by the job controller (the document and page
// state of the physical device).
[[nodiscard]] int IsPageColorDecided(Pdev* pdev);
[[nodiscard]] int IsExactGreyTest(Pdev* pdev);
[[nodiscard]] int MarkPageColor(Pdev* pdev);

}  // namespace kelv::graphics
