// GDI objects of the stand-in: memory DCs, bitmaps with real pixels, palettes and
// icons, kept in one handle table under a lock. Handles are checked against the table,
// so a stale or foreign handle fails cleanly instead of being dereferenced. What is hard
// is the DIB conversion: every declared size is checked against what the caller says
// the header is before a row is read.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win/gdi.h"
#include "engine_objects.h"
#include "win/kernel.h"

namespace {

constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr int kDisplayBitsPerPixel = 32;
constexpr LONG kMaxSide = 1 << 14;  // larger images are refused, not allocated
constexpr DWORD kCoreHeaderBytes = 12;
constexpr DWORD kInfoHeaderBytes = 40;

enum class Kind { kDc, kBitmap, kPalette, kIcon, kBrush };

struct Bitmap {
    LONG width = 0;
    LONG height = 0;
    WORD bits_per_pixel = 1;  // 1 or 32
    std::vector<BYTE> rows;   // top-down, padded to 16 bits
    LONG stride() const { return ((width * bits_per_pixel + 15) / 16) * 2; }
};

struct Object {
    Kind kind = Kind::kDc;
    // kDc
    HGDIOBJ selected_bitmap = nullptr;
    HGDIOBJ stock_bitmap = nullptr;
    HPALETTE palette = nullptr;
    // kBitmap (and the two images of an icon)
    Bitmap bitmap;
    Bitmap mask;
    int selected_in = 0;  // number of DCs holding the bitmap
    // kPalette
    std::vector<PALETTEENTRY> entries;
    // kBrush
    COLORREF color = 0;
};

struct Table {
    std::mutex lock;
    std::unordered_map<void*, std::unique_ptr<Object>> objects;
};

std::unique_ptr<Object> New(Kind kind) {
    auto object = std::make_unique<Object>();
    object->kind = kind;
    return object;
}

Table& Objects() {
    static Table table;
    return table;
}

Object* Find(void* handle, Kind kind) {
    auto& table = Objects();
    auto it = table.objects.find(handle);
    if (it == table.objects.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

// Handles are small numbers, as on Windows, so they survive a round trip through a
// signed 32-bit value; they are never reused within a process.
void* Add(std::unique_ptr<Object> object) {
    static uintptr_t next = 0x04000010;
    void* handle = reinterpret_cast<void*>(next);
    next += 4;
    Objects().objects.emplace(handle, std::move(object));
    return handle;
}

bool SizeOk(LONG width, LONG height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

Bitmap MakeBitmap(LONG width, LONG height, WORD bits_per_pixel) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bits_per_pixel = bits_per_pixel;
    b.rows.assign(static_cast<size_t>(b.stride()) * static_cast<size_t>(height), 0);
    return b;
}

uint32_t Le32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The shape of a DIB as its header gives it.
struct DibShape {
    LONG width = 0;
    LONG height = 0;  // rows, always positive
    bool top_down = false;
    WORD bit_count = 0;
    std::vector<RGBQUAD> colors;
    LONG stride = 0;  // 32-bit aligned row bytes
};

// Reads the header and colour table of a DIB handed in as BITMAPINFO. The caller's
// memory holds the header; its colour table follows.
bool ReadDibShape(const BITMAPINFO* info, DibShape* shape) {
    if (info == nullptr) return false;
    const auto* raw = reinterpret_cast<const BYTE*>(info);
    const DWORD header_size = Le32(raw);
    WORD planes = 0;
    DWORD colors_used = 0;
    DWORD compression = BI_RGB;
    if (header_size == kCoreHeaderBytes) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, raw, sizeof core);
        shape->width = core.bcWidth;
        shape->height = core.bcHeight;
        planes = core.bcPlanes;
        shape->bit_count = core.bcBitCount;
    } else if (header_size >= kInfoHeaderBytes) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, raw, sizeof header);
        shape->width = header.biWidth;
        shape->height = header.biHeight;
        planes = header.biPlanes;
        shape->bit_count = header.biBitCount;
        colors_used = header.biClrUsed;
        compression = header.biCompression;
    } else {
        return false;
    }
    if (planes != 1 || compression != BI_RGB) return false;
    if (shape->height < 0) {
        if (shape->height == INT32_MIN) return false;
        shape->top_down = true;
        shape->height = -shape->height;
    }
    if (!SizeOk(shape->width, shape->height)) return false;
    const WORD bits = shape->bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    DWORD table = colors_used;
    if (table == 0 && bits <= 8) table = 1u << bits;
    if (bits <= 8 && table > (1u << bits)) return false;
    if (bits > 8) table = 0;
    shape->colors.resize(table);
    const BYTE* color = raw + header_size;
    for (DWORD i = 0; i < table; ++i) {
        if (header_size == kCoreHeaderBytes) {
            shape->colors[i] = RGBQUAD{color[0], color[1], color[2], 0};
            color += 3;
        } else {
            std::memcpy(&shape->colors[i], color, 4);
            color += 4;
        }
    }
    shape->stride = ((shape->width * bits + 31) / 32) * 4;
    return true;
}

// One pixel of a DIB row as 0x00RRGGBB.
uint32_t DibPixel(const DibShape& shape, const BYTE* row, LONG x) {
    auto from_table = [&](uint32_t index) -> uint32_t {
        if (index >= shape.colors.size()) return 0;
        const RGBQUAD& q = shape.colors[index];
        return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    };
    switch (shape.bit_count) {
        case 1:
            return from_table((row[x / 8] >> (7 - x % 8)) & 1);
        case 4:
            return from_table((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF);
        case 8:
            return from_table(row[x]);
        case 24:
            return (static_cast<uint32_t>(row[3 * x + 2]) << 16) |
                   (static_cast<uint32_t>(row[3 * x + 1]) << 8) | row[3 * x];
        default:
            return Le32(row + 4 * x) & 0xFFFFFF;
    }
}

void PutPixel(Bitmap* b, LONG x, LONG y, uint32_t rgb) {
    BYTE* row = b->rows.data() + static_cast<size_t>(y) * static_cast<size_t>(b->stride());
    if (b->bits_per_pixel == 1) {
        // Monochrome: white (any colour at or above half brightness) is 1.
        const uint32_t sum = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
        const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
        if (sum >= 3 * 128)
            row[x / 8] |= bit;
        else
            row[x / 8] &= static_cast<BYTE>(~bit);
        return;
    }
    BYTE* p = row + 4 * x;
    p[0] = static_cast<BYTE>(rgb);
    p[1] = static_cast<BYTE>(rgb >> 8);
    p[2] = static_cast<BYTE>(rgb >> 16);
    p[3] = 0;
}

// Copies rows [start, start + lines) of a DIB (counted from its bottom row) into b.
int CopyDibRows(Bitmap* b, const DibShape& shape, UINT start, UINT lines, const BYTE* bits) {
    if (start >= static_cast<UINT>(shape.height)) return 0;
    if (lines > static_cast<UINT>(shape.height) - start) lines = static_cast<UINT>(shape.height) - start;
    const LONG width = shape.width < b->width ? shape.width : b->width;
    int copied = 0;
    for (UINT n = 0; n < lines; ++n) {
        const LONG dib_row = static_cast<LONG>(start + n);  // 0 = bottom row of the DIB
        const LONG y = shape.top_down ? dib_row : shape.height - 1 - dib_row;
        if (y < 0 || y >= b->height) continue;
        const BYTE* row = bits + static_cast<size_t>(n) * static_cast<size_t>(shape.stride);
        for (LONG x = 0; x < width; ++x) PutPixel(b, x, y, DibPixel(shape, row, x));
        ++copied;
    }
    return copied;
}

void Fail(DWORD error) {
    SetLastError(error);
}

}  // namespace

namespace kelv::platform::gfx {
bool GetSolidBrushColor(HBRUSH brush, COLORREF* color) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(brush, Kind::kBrush);
    if (object == nullptr) return false;
    *color = object->color;
    return true;
}
}  // namespace kelv::platform::gfx

extern "C" {

HDC WINAPI CreateCompatibleDC(HDC dc) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    if (dc != nullptr && Find(dc, Kind::kDc) == nullptr) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    auto stock = New(Kind::kBitmap);
    stock->bitmap = MakeBitmap(1, 1, 1);
    stock->selected_in = 1;
    void* stock_handle = Add(std::move(stock));
    auto object = New(Kind::kDc);
    object->selected_bitmap = stock_handle;
    object->stock_bitmap = stock_handle;
    return static_cast<HDC>(Add(std::move(object)));
}


HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto object = New(Kind::kBrush);
    object->color = color & 0x00FFFFFFu;
    std::lock_guard<std::mutex> guard(Objects().lock);
    return static_cast<HBRUSH>(Add(std::move(object)));
}

BOOL WINAPI DeleteDC(HDC dc) {
    if (kelv::platform::gfx::DeletePrinterDc(dc)) return TRUE;
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    if (Object* selected = Find(object->selected_bitmap, Kind::kBitmap)) --selected->selected_in;
    Objects().objects.erase(object->stock_bitmap);
    Objects().objects.erase(dc);
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ handle) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    Object* bitmap = Find(handle, Kind::kBitmap);
    if (object == nullptr || bitmap == nullptr) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    HGDIOBJ previous = object->selected_bitmap;
    if (previous == handle) return previous;
    if (bitmap->selected_in > 0) return nullptr;  // a bitmap lives in one DC at a time
    if (Object* old = Find(previous, Kind::kBitmap)) --old->selected_in;
    ++bitmap->selected_in;
    object->selected_bitmap = handle;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    auto& objects = Objects().objects;
    auto it = objects.find(handle);
    if (it == objects.end() || it->second->kind == Kind::kDc || it->second->kind == Kind::kIcon) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    if (it->second->kind == Kind::kBitmap && it->second->selected_in > 0) return FALSE;
    objects.erase(it);
    return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ handle) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    auto it = Objects().objects.find(handle);
    if (it == Objects().objects.end()) return 0;
    switch (it->second->kind) {
        case Kind::kDc:
            return OBJ_MEMDC;
        case Kind::kBitmap:
            return OBJ_BITMAP;
        case Kind::kPalette:
            return OBJ_PAL;
        case Kind::kBrush:
            return OBJ_BRUSH;
        default:
            return 0;
    }
}

int WINAPI GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    if (Object* object = Find(handle, Kind::kBitmap)) {
        if (buffer == nullptr) return static_cast<int>(sizeof(BITMAP));
        if (size < static_cast<int>(sizeof(BITMAP))) {
            Fail(kErrorInvalidParameter);
            return 0;
        }
        BITMAP info{};
        info.bmWidth = object->bitmap.width;
        info.bmHeight = object->bitmap.height;
        info.bmWidthBytes = object->bitmap.stride();
        info.bmPlanes = 1;
        info.bmBitsPixel = object->bitmap.bits_per_pixel;
        std::memcpy(buffer, &info, sizeof info);
        return static_cast<int>(sizeof info);
    }
    if (Object* object = Find(handle, Kind::kPalette)) {
        if (buffer == nullptr || size < 2) return 2;
        const WORD count = static_cast<WORD>(object->entries.size());
        std::memcpy(buffer, &count, 2);
        return 2;
    }
    Fail(kErrorInvalidHandle);
    return 0;
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
    if (!SizeOk(width, height) || planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    auto object = New(Kind::kBitmap);
    object->bitmap = MakeBitmap(width, height, static_cast<WORD>(bits_per_pixel));
    if (bits != nullptr) std::memcpy(object->bitmap.rows.data(), bits, object->bitmap.rows.size());
    std::lock_guard<std::mutex> guard(Objects().lock);
    return static_cast<HBITMAP>(Add(std::move(object)));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
    {
        std::lock_guard<std::mutex> guard(Objects().lock);
        if (Find(dc, Kind::kDc) == nullptr) {
            Fail(kErrorInvalidHandle);
            return nullptr;
        }
    }
    return CreateBitmap(width, height, 1, kDisplayBitsPerPixel, nullptr);
}

HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
    if (header == nullptr || usage != DIB_RGB_COLORS) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    DibShape shape;
    if (!ReadDibShape(reinterpret_cast<const BITMAPINFO*>(header), &shape)) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    HBITMAP bitmap = CreateCompatibleBitmap(dc, shape.width, shape.height);
    if (bitmap == nullptr) return nullptr;
    if ((init & CBM_INIT) != 0 && bits != nullptr && info != nullptr &&
        SetDIBits(dc, bitmap, 0, static_cast<UINT>(shape.height), bits, info, usage) == 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

int WINAPI SetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage) {
    DibShape shape;
    if (bits == nullptr || usage != DIB_RGB_COLORS || !ReadDibShape(info, &shape)) {
        Fail(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(handle, Kind::kBitmap);
    if (object == nullptr) {
        Fail(kErrorInvalidHandle);
        return 0;
    }
    return CopyDibRows(&object->bitmap, shape, start, lines, static_cast<const BYTE*>(bits));
}

LONG WINAPI GetBitmapBits(HBITMAP handle, LONG size, LPVOID bits) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(handle, Kind::kBitmap);
    if (object == nullptr || size < 0) {
        Fail(kErrorInvalidHandle);
        return 0;
    }
    const auto total = static_cast<LONG>(object->bitmap.rows.size());
    if (bits == nullptr) return total;
    const LONG n = size < total ? size : total;
    std::memcpy(bits, object->bitmap.rows.data(), static_cast<size_t>(n));
    return n;
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    auto object = New(Kind::kPalette);
    object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    std::lock_guard<std::mutex> guard(Objects().lock);
    return static_cast<HPALETTE>(Add(std::move(object)));
}

HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr || Find(palette, Kind::kPalette) == nullptr) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    HPALETTE previous = object->palette;
    object->palette = palette;
    // The default palette is not an object of the table; hand back the new one for it.
    return previous != nullptr ? previous : palette;
}

UINT WINAPI RealizePalette(HDC dc) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) return GDI_ERROR;
    Object* palette = Find(object->palette, Kind::kPalette);
    return palette == nullptr ? 0 : static_cast<UINT>(palette->entries.size());
}

UINT WINAPI GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(handle, Kind::kPalette);
    if (object == nullptr) return 0;
    const auto size = static_cast<UINT>(object->entries.size());
    if (entries == nullptr) return size;
    if (start >= size) return 0;
    const UINT n = count < size - start ? count : size - start;
    std::memcpy(entries, object->entries.data() + start, n * sizeof(PALETTEENTRY));
    return n;
}

HICON WINAPI CreateIcon(HINSTANCE, int width, int height, BYTE planes, BYTE bits_per_pixel,
                        const BYTE* and_bits, const BYTE* xor_bits) {
    if (!SizeOk(width, height) || and_bits == nullptr || xor_bits == nullptr || planes != 1 ||
        (bits_per_pixel != 1 && bits_per_pixel != 32)) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    auto object = New(Kind::kIcon);
    object->mask = MakeBitmap(width, height, 1);
    std::memcpy(object->mask.rows.data(), and_bits, object->mask.rows.size());
    object->bitmap = MakeBitmap(width, height, bits_per_pixel);
    std::memcpy(object->bitmap.rows.data(), xor_bits, object->bitmap.rows.size());
    std::lock_guard<std::mutex> guard(Objects().lock);
    return static_cast<HICON>(Add(std::move(object)));
}

HICON WINAPI CreateIconIndirect(const ICONINFO* info) {
    if (info == nullptr) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* mask = Find(info->hbmMask, Kind::kBitmap);
    Object* color = info->hbmColor != nullptr ? Find(info->hbmColor, Kind::kBitmap) : nullptr;
    if (mask == nullptr || (info->hbmColor != nullptr && color == nullptr)) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    auto object = New(Kind::kIcon);
    object->mask = mask->bitmap;
    if (color != nullptr) object->bitmap = color->bitmap;
    return static_cast<HICON>(Add(std::move(object)));
}

BOOL WINAPI GetIconInfo(HICON icon, ICONINFO* info) {
    if (info == nullptr) {
        Fail(kErrorInvalidParameter);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(Objects().lock);
    Object* object = Find(icon, Kind::kIcon);
    if (object == nullptr) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    auto mask = New(Kind::kBitmap);
    mask->bitmap = object->mask;
    auto color = New(Kind::kBitmap);
    color->bitmap = object->bitmap;
    *info = ICONINFO{};
    info->fIcon = TRUE;
    info->xHotspot = static_cast<DWORD>(object->mask.width / 2);
    info->yHotspot = static_cast<DWORD>(object->mask.height / 2);
    info->hbmMask = static_cast<HBITMAP>(Add(std::move(mask)));
    info->hbmColor = static_cast<HBITMAP>(Add(std::move(color)));
    return TRUE;
}

BOOL WINAPI DestroyIcon(HICON icon) {
    std::lock_guard<std::mutex> guard(Objects().lock);
    if (Find(icon, Kind::kIcon) == nullptr) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    Objects().objects.erase(icon);
    return TRUE;
}

}  // extern "C"
