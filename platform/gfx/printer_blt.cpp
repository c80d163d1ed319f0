// Block transfers onto a printer DC: PatBlt, BitBlt, StretchBlt, StretchDIBits and
// SetDIBitsToDevice reach the driver's DrvCopyBits (1:1 copies), DrvBitBlt (other raster
// operations and brush fills), DrvStretchBlt (scaled copies) and DrvStretchBltROP
// (scaled, other raster operations). A memory DC's bitmap is handed over as a 24-bit
// bitmap (or 1-bit with its two colours); device-independent rows go as they are.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_objects.h"
#include "win/kernel.h"
#include "win/windows.h"

namespace kelv::platform::gfx {
namespace {

using DrvBitBltFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                                  BRUSHOBJ*, POINTL*, ULONG);
using DrvCopyBitsFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using DrvStretchBltFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, void*, POINTL*, RECTL*,
                                      RECTL*, POINTL*, ULONG);
using DrvStretchBltROPFn = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, void*, POINTL*, RECTL*,
                                         RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);

template <typename Fn>
Fn As(PFN pointer) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(pointer));
}

constexpr FLONG kXlateTable = 0x2;
constexpr ULONG kLargestSide = 65535;

// A source bitmap as the engine hands it to the driver: its rows, the SURFOBJ over them
// and the translation of its palette.
struct SourceImage {
    std::vector<uint8_t> bits;
    std::vector<ULONG> palette;
    SURFOBJ surface{};
    XLATEOBJ xlate{};
    bool has_xlate = false;
};

ULONG FormatOf(int bits) {
    switch (bits) {
        case 1: return BMF_1BPP;
        case 4: return 2;
        case 8: return 3;
        case 24: return BMF_24BPP;
        case 32: return BMF_32BPP;
        default: return 0;
    }
}

// Rows of `stride` bytes at `base` (the image's own bits unless given), bottom-up when
// `bottom_up`; the surface always reads top-down.
void Describe(SourceImage* image, LONG width, LONG height, LONG stride, int bits, bool bottom_up,
              const uint8_t* base = nullptr) {
    if (base == nullptr) base = image->bits.data();
    SURFOBJ& s = image->surface;
    s.sizlBitmap = SIZEL{width, height};
    s.iBitmapFormat = FormatOf(bits);
    s.iType = STYPE_BITMAP;
    s.pvBits = const_cast<uint8_t*>(base);
    s.cjBits = static_cast<ULONG>(static_cast<size_t>(stride) * height);
    s.lDelta = bottom_up ? -stride : stride;
    s.pvScan0 = const_cast<uint8_t*>(base) + (bottom_up ? static_cast<size_t>(stride) * (height - 1) : 0);
    if (!image->palette.empty()) {
        image->xlate.flXlate = kXlateTable;
        image->xlate.cEntries = static_cast<ULONG>(image->palette.size());
        image->xlate.pulXlate = image->palette.data();
        image->has_xlate = true;
    }
}

ULONG QuadValue(const RGBQUAD& q) {
    return ULONG{q.rgbBlue} | ULONG{q.rgbGreen} << 8 | ULONG{q.rgbRed} << 16;
}

// The bitmap selected in a memory DC.
bool ReadMemoryDc(HDC dc, SourceImage* image) {
    auto bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    const int bits = info.bmBitsPixel == 1 ? 1 : 24;
    const LONG stride = ((info.bmWidth * bits + 31) / 32) * 4;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } dib{};
    dib.header.biSize = sizeof(BITMAPINFOHEADER);
    dib.header.biWidth = info.bmWidth;
    dib.header.biHeight = info.bmHeight;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = static_cast<WORD>(bits);
    dib.header.biCompression = BI_RGB;
    image->bits.assign(static_cast<size_t>(stride) * info.bmHeight, 0);
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), image->bits.data(),
                  reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS) != info.bmHeight)
        return false;
    if (bits == 1) image->palette = {QuadValue(dib.colors[0]), QuadValue(dib.colors[1])};
    Describe(image, info.bmWidth, info.bmHeight, stride, bits, true);
    return true;
}

// Device-independent rows; 16-bit rows are widened to 24 bits (the engine's translation
// of 16-bit pixels is not kept by this stand-in).
bool ReadDib(const void* bits, const BITMAPINFO* info, SourceImage* image) {
    if (bits == nullptr || info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        info->bmiHeader.biCompression != BI_RGB)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int depth = h.biBitCount;
    const LONG width = h.biWidth, height = std::abs(h.biHeight);
    if (width <= 0 || height <= 0 || ULONG(width) > kLargestSide || ULONG(height) > kLargestSide) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    const LONG stride = ((width * depth + 31) / 32) * 4;
    const auto* rows = static_cast<const uint8_t*>(bits);
    if (depth <= 8) {
        const DWORD entries = h.biClrUsed != 0 ? std::min<DWORD>(h.biClrUsed, 1u << depth) : 1u << depth;
        for (DWORD i = 0; i < entries; ++i) image->palette.push_back(QuadValue(info->bmiColors[i]));
    }
    if (depth == 16) {
        const LONG wide = ((width * 24 + 31) / 32) * 4;
        image->bits.assign(static_cast<size_t>(wide) * height, 0);
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                const uint8_t* p = rows + static_cast<size_t>(y) * stride + 2 * x;
                const unsigned v = p[0] | p[1] << 8;
                uint8_t* o = image->bits.data() + static_cast<size_t>(y) * wide + 3 * x;
                o[0] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
                o[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
                o[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
            }
        Describe(image, width, height, wide, 24, h.biHeight > 0);
        return true;
    }
    // The caller's rows are read where they lie; the driver only reads them.
    Describe(image, width, height, stride, depth, h.biHeight > 0, rows);
    return true;
}

bool RopUsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x330000) != 0; }

// The transfer itself, once the source (if any) is known.
BOOL Send(HDC dc, int x, int y, int width, int height, SourceImage* source, int sx, int sy, int sw, int sh,
          DWORD rop) {
    PrinterDcDriver driver;
    if (!GetPrinterDcDriver(dc, INDEX_DrvBitBlt, &driver) || driver.surface == nullptr) return FALSE;
    SURFOBJ* const target = driver.surface;
    if (width == 0 || height == 0 || (source != nullptr && (sw == 0 || sh == 0))) return TRUE;
    // A negative source extent mirrors: the source is read forwards, the destination turns.
    if (sw < 0) sx += sw, sw = -sw, x += width, width = -width;
    if (sh < 0) sy += sh, sh = -sh, y += height, height = -height;
    const DWORD rop3 = (rop >> 16) & 0xFF;
    const ULONG rop4 = rop3 << 8 | rop3;
    // Pictures are cut by the DC's clip as every other drawing is.
    ClipState clip;
    if (!PrinterDcClip(dc, target, &clip)) return FALSE;
    // The DC's selected brush; the transfers that read no brush are handed it all the same.
    BrushState dc_brush;
    bool has_brush = false;
    POINTL brush_origin{0, 0};
    if (!PrinterDcBrush(dc, &dc_brush, &has_brush, &brush_origin)) return FALSE;
    BRUSHOBJ* brush = has_brush ? &dc_brush.obj : nullptr;
    RECTL dest{x, y, x + width, y + height};
    XLATEOBJ* xlate = source != nullptr && source->has_xlate ? &source->xlate : nullptr;
    SURFOBJ* from = source != nullptr ? &source->surface : nullptr;
    POINTL at{sx, sy};
    const bool same_size = source == nullptr || (width == sw && height == sh);
    if (same_size) {
        const RECTL normal{std::min(dest.left, dest.right), std::min(dest.top, dest.bottom),
                           std::max(dest.left, dest.right), std::max(dest.top, dest.bottom)};
        dest = normal;
        if (source != nullptr && rop3 == 0xCC && GetPrinterDcDriver(dc, INDEX_DrvCopyBits, &driver) &&
            driver.function != nullptr)
            return As<DrvCopyBitsFn>(driver.function)(target, from, &clip.obj, xlate, &dest, &at);
        if (!GetPrinterDcDriver(dc, INDEX_DrvBitBlt, &driver) || driver.function == nullptr) return FALSE;
        return As<DrvBitBltFn>(driver.function)(target, from, nullptr, &clip.obj, xlate, &dest, from != nullptr ? &at : nullptr,
                                     nullptr, brush, &brush_origin, rop4);
    }
    RECTL source_rect{sx, sy, sx + sw, sy + sh};
    if (rop3 == 0xCC && GetPrinterDcDriver(dc, INDEX_DrvStretchBlt, &driver) && driver.function != nullptr)
        return As<DrvStretchBltFn>(driver.function)(target, from, nullptr, &clip.obj, xlate, nullptr, nullptr, &dest,
                                         &source_rect, nullptr, COLORONCOLOR);
    if (!GetPrinterDcDriver(dc, INDEX_DrvStretchBltROP, &driver) || driver.function == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return As<DrvStretchBltROPFn>(driver.function)(target, from, nullptr, &clip.obj, xlate, nullptr, &brush_origin, &dest,
                                        &source_rect, nullptr, COLORONCOLOR, brush, rop4);
}

bool IsPrinter(HDC dc) { return GetPrinterDcDriver(dc); }

}  // namespace

int PrinterTransfer(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                    DWORD rop) {
    if (!IsPrinter(dc)) return -1;
    if (!RopUsesSource(rop)) return Send(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
    SourceImage image;
    if (source == nullptr || !ReadMemoryDc(source, &image)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Send(dc, x, y, width, height, &image, sx, sy, sw, sh, rop);
}

}  // namespace kelv::platform::gfx

using namespace kelv::platform::gfx;

int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int source_width,
                         int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG rows = std::abs(info->bmiHeader.biHeight);
    // Bottom-up rows count the source's y from the bottom.
    const int top = info->bmiHeader.biHeight > 0 ? rows - sy - source_height : sy;
    if (IsPrinter(dc)) {
        SourceImage image;
        if (!ReadDib(bits, info, &image)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return Send(dc, x, y, width, height, &image, sx, top, source_width, source_height, rop) ? rows : 0;
    }
    // A memory DC: the rows become a bitmap of its own first.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, usage);
    HGDIOBJ old = memory != nullptr && bitmap != nullptr ? SelectObject(memory, bitmap) : nullptr;
    const BOOL done = old != nullptr &&
                      StretchBlt(dc, x, y, width, height, memory, sx, top, source_width, source_height, rop);
    if (old != nullptr) SelectObject(memory, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    return done ? rows : 0;
}

int WINAPI SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT start,
                             UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (info == nullptr || bits == nullptr || lines == 0 || width > kLargestSide || height > kLargestSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The rows given are the band of scan lines from `start` (counted from the bottom
    // for bottom-up rows); the part of the source rectangle inside it is drawn 1:1.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } band{};
    const size_t colours = info->bmiHeader.biBitCount <= 8 ? (info->bmiHeader.biClrUsed != 0
                                                                  ? std::min<size_t>(info->bmiHeader.biClrUsed, 256)
                                                                  : size_t{1} << info->bmiHeader.biBitCount)
                                                            : 0;
    band.header = info->bmiHeader;
    std::memcpy(band.colors, info->bmiColors, colours * sizeof(RGBQUAD));
    const bool bottom_up = info->bmiHeader.biHeight > 0;
    band.header.biHeight = bottom_up ? static_cast<LONG>(lines) : -static_cast<LONG>(lines);
    const int band_sy = sy - static_cast<int>(start);
    const int first = std::max(band_sy, 0);
    const int last = std::min(band_sy + static_cast<int>(height), static_cast<int>(lines));
    if (last <= first) return static_cast<int>(lines);
    const int rows = last - first;
    // Rows counted from the bottom are drawn from the destination's bottom edge up.
    const int dy = bottom_up ? y + static_cast<int>(height) - (first - band_sy) - rows : y + (first - band_sy);
    return StretchDIBits(dc, x, dy, static_cast<int>(width), rows, sx, first, static_cast<int>(width), rows, bits,
                         reinterpret_cast<const BITMAPINFO*>(&band), usage, SRCCOPY) != 0
               ? static_cast<int>(lines)
               : 0;
}
