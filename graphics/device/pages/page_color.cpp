// Page colour detection: the page colour set and the image colour classifiers.
// Colour values are built from a pixel's bytes in memory order; only equality, white,
// black and greys matter, so the order of blue, green and red never has to be undone.
#include "device/pages/page_color.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace kelv::graphics {
namespace {

constexpr uint32_t kGreyMultiplier = 0x010101;
constexpr uint32_t kNoColor = 0xFFFFFFFFu;  // above every 24-bit colour value
// Near-grey tolerance by the integer part of the mean / 64: tighter for light colours.
constexpr std::array<int, 4> kNearGreyTolerance = {5, 5, 5, 2};

uint32_t Color3(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

uint32_t Grey(uint8_t g) { return g * kGreyMultiplier; }

bool IsGreyValue(uint32_t color) {
    const uint32_t b = color & 0xFF;
    return ((color >> 8) & 0xFF) == b && ((color >> 16) & 0xFF) == b;
}

uint32_t RowBytes(uint32_t width, int bits_per_pixel, bool color) {
    switch (bits_per_pixel) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 24: return color ? width * 3 : width;
        default: return width;
    }
}

bool PassesTest(const uint8_t* p, bool exact) {
    if (exact) {
        return p[0] == p[1] && p[1] == p[2];
    }
    return IsNearGrey(p[0], p[1], p[2]);
}

int GreyClass(bool exact) { return exact ? kImageClassGrey : kImageClassNearGrey; }

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when every one of `pixels` 3-byte pixels has three equal bytes. Eight pixels are
// three words: byte k of the block must equal byte k + 1 wherever k % 3 is not 2, so
// each word is compared with the same bytes read one further on, under a mask that
// leaves out the last byte of every pixel.
bool AllExactGrey(const uint8_t* p, size_t pixels) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kMask0 = 0xFFFF00FFFF00FFFFull;  // block bytes 0, 1, 3, 4, 6, 7
        constexpr uint64_t kMask1 = 0xFF00FFFF00FFFF00ull;  // 9, 10, 12, 13, 15
        constexpr uint64_t kMask2 = 0x00FFFF00FFFF00FFull;  // 16, 18, 19, 21, 22
        constexpr size_t kBlocks = 4;  // blocks between two looks at the result
        // The last word is read one byte beyond its block: keep one pixel spare.
        while (i + kBlocks * 8 < pixels) {
            uint64_t differ = 0;
            for (size_t b = 0; b < kBlocks; ++b, i += 8) {
                const uint8_t* q = p + i * 3;
                differ |= ((Load64(q) ^ Load64(q + 1)) & kMask0) | ((Load64(q + 8) ^ Load64(q + 9)) & kMask1) |
                          ((Load64(q + 16) ^ Load64(q + 17)) & kMask2);
            }
            if (differ != 0) {
                return false;
            }
        }
    }
    for (const uint8_t* q = p + i * 3; i < pixels; ++i, q += 3) {
        if (q[0] != q[1] || q[1] != q[2]) {
            return false;
        }
    }
    return true;
}

// RGB rows of width x 3 bytes without padding.
int ClassifyRgb(const uint8_t* rows, uint32_t width, uint32_t height, bool exact) {
    if (rows != nullptr) {
        const size_t pixels = static_cast<size_t>(width) * height;
        if (exact) {
            return AllExactGrey(rows, pixels) ? kImageClassGrey : kImageClassColor;
        }
        for (size_t i = 0; i < pixels; ++i) {
            if (!IsNearGrey(rows[i * 3], rows[i * 3 + 1], rows[i * 3 + 2])) {
                return kImageClassColor;
            }
        }
    }
    return GreyClass(exact);
}

int ClassifyPalette(const uint8_t* rows, uint32_t width, uint32_t height, const uint8_t* palette,
                    uint32_t entries, int bits, bool exact) {
    if (bits != 1 && bits != 4 && bits != 8) {
        return kImageClassNotExamined;
    }
    bool all_pass = true;
    for (uint32_t i = 0; i < entries && all_pass; ++i) {
        all_pass = PassesTest(palette + i * 3, exact);
    }
    if (all_pass) {
        return GreyClass(exact);
    }
    // Each entry is tested once; pixels only look up the answer.
    enum : uint8_t { kFails, kPasses, kBeyond };
    std::array<uint8_t, 256> verdict;
    verdict.fill(kBeyond);
    for (uint32_t i = 0; i < std::min<uint32_t>(entries, 256); ++i) {
        verdict[i] = PassesTest(palette + i * 3, exact) ? kPasses : kFails;
    }
    const uint32_t row_bytes = (width * static_cast<uint32_t>(bits) + 7) / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t index = 0;
            if (bits == 1) {
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            } else if (bits == 4) {
                index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            } else {
                index = row[x];
            }
            if (verdict[index] == kBeyond) {
                // An index the palette does not hold: the image is not classified.
                return kImageClassNotExamined;
            }
            if (verdict[index] == kFails) {
                return kImageClassColor;
            }
        }
    }
    return GreyClass(exact);
}

}  // namespace

int InitPageColorSet(PageColorSet* set, uint32_t active, uint16_t capacity, int32_t mode) {
    if (set == nullptr || capacity > kPageColorMaxCapacity) {
        return -1;
    }
    set->active = active != 0 ? 1 : 0;
    set->capacity = capacity;
    set->mode = mode;
    set->count = 0;
    std::fill(std::begin(set->colors), std::end(set->colors), kPageColorWhite);
    return 0;
}

int DisablePageColorSet(PageColorSet* set) {
    if (set == nullptr) {
        return -1;
    }
    set->active = 0;
    return 0;
}

int EncodePageColorByte(const PageColorSet* set, uint8_t code, uint8_t* out) {
    if (set == nullptr || out == nullptr) {
        return -1;
    }
    *out = code == kPageColorCodeColor && set->active != 0 ? static_cast<uint8_t>(set->count * 16 + 2) : code;
    return 0;
}

int AddColorListToSet(PageColorSet* set, const PageColorSet* list) {
    if (set == nullptr || list == nullptr) {
        return -1;
    }
    int result = 0;
    const uint16_t count = std::min<uint16_t>(list->count, kPageColorSlots);
    for (uint16_t i = 0; i < count && set->active != 0; ++i) {
        result |= AddPageColor(set, list->colors[i]);
    }
    return result;
}

int AddPageColor(PageColorSet* set, uint32_t color) {
    if (set == nullptr) {
        return -1;
    }
    if (set->active == 0) {
        return 0;
    }
    switch (set->mode) {
        case kColorSetSkipWhite:
            if (color == kPageColorWhite) return 0;
            break;
        case kColorSetEveryColor: break;
        case kColorSetGreyAsBlack:
            if (color == kPageColorWhite) return 0;
            if (IsGreyValue(color)) color = kPageColorBlack;
            break;
        default: return -1;
    }
    if (set->count > set->capacity) {
        return 0;
    }
    const uint16_t used = std::min<uint16_t>(set->count, kPageColorSlots);
    if (std::find(set->colors, set->colors + used, color) != set->colors + used) {
        return 0;
    }
    ++set->count;
    if (set->count > set->capacity) {
        set->active = 0;
    } else {
        set->colors[set->count - 1] = color;
    }
    return 0;
}

int ScanImageColors(PageColorSet* set, const uint8_t* rows, uint32_t width, uint32_t height, int bits_per_pixel,
                    bool color, const uint8_t* palette) {
    if (set == nullptr || rows == nullptr) {
        return -1;
    }
    const bool indexed = bits_per_pixel == 1 || bits_per_pixel == 4 || bits_per_pixel == 8;
    if (!indexed && bits_per_pixel != 24) {
        return -1;
    }
    if (indexed && palette == nullptr) {
        return -1;
    }
    auto entry = [&](uint32_t index) { return color ? Color3(palette + index * 3) : Grey(palette[index]); };
    const uint32_t row_bytes = RowBytes(width, bits_per_pixel, color);
    // A colour equal to the one before changes nothing and answers the same: runs of
    // equal pixels are looked up once.
    uint32_t last = kNoColor;
    auto add = [set, &last](uint32_t c) {
        if (c == last) return 0;
        last = c;
        return AddPageColor(set, c);
    };
    for (uint32_t y = 0; y < height && set->active != 0; ++y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * row_bytes;
        int result = 0;
        if (bits_per_pixel == 1) {
            bool seen[2] = {false, false};
            for (uint32_t x = 0; x < width && !(seen[0] && seen[1]); ++x) {
                const uint32_t bit = (row[x / 8] >> (7 - x % 8)) & 1;
                if (!seen[bit]) {
                    seen[bit] = true;
                    result |= AddPageColor(set, entry(bit));
                }
            }
        } else if (bits_per_pixel == 4) {
            for (uint32_t x = 0; x < width; ++x) {
                result |= add(entry(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F));
            }
        } else if (bits_per_pixel == 8) {
            for (uint32_t x = 0; x < width; ++x) {
                result |= add(entry(row[x]));
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                result |= add(color ? Color3(row + x * 3) : Grey(row[x]));
            }
        }
        if (result != 0) {
            return -1;
        }
    }
    return 0;
}

// The mean and its tolerance scaled by 3 so that no float is needed: mean / 64 below 3
// is a sum below 576; "low >= mean - tolerance" is 3 low >= sum - 3 tolerance. Grey
// bytes pass by themselves.
bool IsNearGrey(uint8_t r, uint8_t g, uint8_t b) {
    const int sum = r + g + b;
    const int tolerance3 = 3 * kNearGreyTolerance[static_cast<size_t>(sum / 3) / 64];
    const int low = std::min({r, g, b});
    const int high = std::max({r, g, b});
    return 3 * low >= sum - tolerance3 && 3 * high <= sum + tolerance3;
}

int CreateColorClassCell(ColorClassCell** slot) {
    if (slot == nullptr) {
        return -1;
    }
    *slot = new (std::nothrow) ColorClassCell{};
    return *slot != nullptr ? 0 : -2;
}

int FreeColorClassCell(ColorClassCell** slot) {
    if (slot == nullptr) {
        return -1;
    }
    delete *slot;
    *slot = nullptr;
    return 0;
}

int ClassifyImageColor(ColorClassCell* cell, PageColorSet* set, Pdev* pdev, const uint8_t* rows, uint32_t width,
                       uint32_t height, const uint8_t* palette, uint32_t palette_entries, int color_format,
                       int bits) {
    if (cell == nullptr) {
        return -1;
    }
    cell->image_class = kImageClassNotExamined;
    if (pdev == nullptr || set == nullptr || rows == nullptr) {
        return -1;
    }
    int result = 0;
    if (IsPageColorDecided(pdev) == 0) {
        const bool exact = IsExactGreyTest(pdev) != 0;
        int image_class = kImageClassNotExamined;
        if (color_format == kImageFormatRgb && bits == 24) {
            image_class = ClassifyRgb(rows, width, height, exact);
        } else if (color_format == kImageFormatRgbPalette && palette != nullptr) {
            image_class = ClassifyPalette(rows, width, height, palette, palette_entries, bits, exact);
        }
        cell->image_class = image_class;
        if (image_class < kImageClassColor || image_class > kImageClassNearGrey) {
            result = -1;
        } else if (image_class == kImageClassColor && MarkPageColor(pdev) != 0) {
            result = -1;
        }
    }
    if (result == 0 && set->active != 0) {
        const uint32_t full = bits == 1 || bits == 4 || bits == 8 ? 1u << bits : 0;
        if (bits == 24) {
            result = ScanImageColors(set, rows, width, height, 24, true, nullptr) != 0 ? -1 : 0;
        } else if (full != 0 && palette != nullptr) {
            // A short palette is padded with white so that no index reads past it.
            std::array<uint8_t, 256 * 3> padded;
            padded.fill(0xFF);
            std::copy(palette, palette + std::min(palette_entries, full) * 3, padded.begin());
            result = ScanImageColors(set, rows, width, height, bits, true, padded.data()) != 0 ? -1 : 0;
        }
    }
    return result;
}

int GetImageGreyClass(const ColorClassCell* cell, const uint8_t* rows, uint32_t width, uint32_t height,
                      int color_format, int bits, bool use_cell) {
    if (use_cell && cell != nullptr) {
        if (cell->image_class == kImageClassColor) return kImageClassColor;
        if (cell->image_class == kImageClassGrey) return kImageClassGrey;
    }
    if (color_format == kImageFormatRgb && bits == 24) {
        return ClassifyRgb(rows, width, height, true);
    }
    return -1;
}

}  // namespace kelv::graphics
