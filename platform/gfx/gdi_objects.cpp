// GDI objects of the stand-in: memory DCs, bitmaps with real pixels, palettes and
// icons, kept in one handle table under a lock. Handles are checked against the table,
// so a stale or foreign handle fails cleanly instead of being dereferenced. What is hard
// is the DIB conversion: every declared size is checked against what the caller says
// the header is before a row is read.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "win/gdi.h"
#include "engine_objects.h"
#include "win/kernel.h"
#include "gdi_table.h"

using namespace kelv::platform::gfx;

namespace {

constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr int kDisplayBitsPerPixel = 32;
// Refusing long sides also keeps the size arithmetic in range: the largest bitmap at 32 bits is
// 16384 * 4 * 16384 bytes, 2^30, which still fits the signed 32-bit LONG that GetBitmapBits and
// GetDIBits compute with.
constexpr LONG kMaxSide = 1 << 14;  // larger images are refused, not allocated
constexpr DWORD kCoreHeaderBytes = 12;
constexpr DWORD kInfoHeaderBytes = 40;

// Zero and negative sides fail too, so a caller that knows negative heights (top-down DIBs) has to
// flip the sign before asking, as ReadDibShape does.
bool SizeOk(LONG width, LONG height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// Put together byte by byte, so the pointer needs no alignment and the host's byte order does not
// matter; DIB headers and rows arrive as plain caller memory.
uint32_t Le32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The shape of a DIB as its header gives it.
struct DibShape {
    LONG width = 0;
    // ReadDibShape moves the sign of the header's height into top_down, so row arithmetic can use
    // this value as a count.
    LONG height = 0;  // rows, always positive
    bool top_down = false;
    WORD bit_count = 0;
    // Empty above 8 bits a pixel. It may hold fewer entries than the depth can index, which
    // DibPixel allows for.
    std::vector<RGBQUAD> colors;
    LONG stride = 0;  // 32-bit aligned row bytes
};

// Reads the header and colour table of a DIB handed in as BITMAPINFO. The caller's
// memory holds the header; its colour table follows.
bool ReadDibShape(const BITMAPINFO* info, DibShape* shape, const std::vector<PALETTEENTRY>* pal_colors = nullptr) {
    if (info == nullptr) return false;
    const auto* raw = reinterpret_cast<const BYTE*>(info);
    // The header forms accepted here begin with their own size, and that picks the layout: 12 is
    // the core header with 16-bit sides, 40 or more is BITMAPINFOHEADER or a longer header that
    // starts with the same fields. Sizes below 12 and from 13 to 39 are refused.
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
    // A core header has no compression field, so its BI_RGB default passes here. Run-length and
    // bit-field DIBs are refused, because DibPixel knows the plain layouts only.
    if (planes != 1 || compression != BI_RGB) return false;
    if (shape->height < 0) {
        // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
        if (shape->height == INT32_MIN) return false;
        shape->top_down = true;
        shape->height = -shape->height;
    }
    if (!SizeOk(shape->width, shape->height)) return false;
    const WORD bits = shape->bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    DWORD table = colors_used;
    // A count of zero means the full table for the depth: 2, 16 or 256 entries for 1, 4 or 8 bits.
    if (table == 0 && bits <= 8) table = 1u << bits;
    // Bounds the table before it is allocated and read: an 8-bit DIB that declares 257 colours
    // fails here. Deeper DIBs may carry any count, since the next line drops it.
    if (bits <= 8 && table > (1u << bits)) return false;
    if (bits > 8) table = 0;
    shape->colors.resize(table);
    const BYTE* color = raw + header_size;
    for (DWORD i = 0; i < table; ++i) {
        if (pal_colors != nullptr) {
            // DIB_PAL_COLORS: 16-bit indices into the DC's logical palette.
            const WORD index = static_cast<WORD>(color[0] | (color[1] << 8));
            // An index beyond the logical palette becomes black instead of failing the whole DIB.
            const PALETTEENTRY e = index < pal_colors->size() ? (*pal_colors)[index] : PALETTEENTRY{};
            shape->colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
            color += 2;
        } else if (header_size == kCoreHeaderBytes) {
            // A core header's table has three-byte entries (blue, green, red) without the reserved
            // byte, hence the step of 3 where the longer headers step by 4.
            shape->colors[i] = RGBQUAD{color[0], color[1], color[2], 0};
            color += 3;
        } else {
            std::memcpy(&shape->colors[i], color, 4);
            color += 4;
        }
    }
    // Rounds the row's bits up to whole 32-bit words. Three pixels of 24 bits are 72 bits: (72 +
    // 31) / 32 = 3 words, so 12 bytes, of which 9 hold pixels.
    shape->stride = ((shape->width * bits + 31) / 32) * 4;
    return true;
}

// One pixel of a DIB row as 0x00RRGGBB.
uint32_t DibPixel(const DibShape& shape, const BYTE* row, LONG x) {
    auto from_table = [&](uint32_t index) -> uint32_t {
        // A short colour table is legal, so a pixel can name an entry that is not there. With two
        // colours declared for a 4-bit DIB, pixel value 5 reads as black.
        if (index >= shape.colors.size()) return 0;
        const RGBQUAD& q = shape.colors[index];
        return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    };
    switch (shape.bit_count) {
        case 1:
            // The leftmost pixel sits in the highest bit of its byte: x = 10 is byte 1, shifted
            // right by 7 - 2 = 5.
            return from_table((row[x / 8] >> (7 - x % 8)) & 1);
        case 4:
            // The even pixel of a pair is the high half of the byte, the odd one the low half.
            return from_table((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF);
        case 8:
            return from_table(row[x]);
        case 16: {
            // 5-5-5, each part widened to 8 bits by repeating its top bits.
            const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
            // Repeating the top bits makes the ends meet: 31 becomes 248 | 7 = 255 and 0 stays 0,
            // while a bare shift would leave white at 248.
            auto widen = [](uint32_t five) { return (five << 3) | (five >> 2); };
            return (widen((v >> 10) & 31) << 16) | (widen((v >> 5) & 31) << 8) | widen(v & 31);
        }
        case 24:
            return (static_cast<uint32_t>(row[3 * x + 2]) << 16) |
                   (static_cast<uint32_t>(row[3 * x + 1]) << 8) | row[3 * x];
        default:
            // The fourth byte of a 32-bit pixel is dropped, so it cannot leak into colour
            // comparisons or into the bitmap.
            return Le32(row + 4 * x) & 0xFFFFFF;
    }
}

// Copies rows [start, start + lines) of a DIB (counted from its bottom row) into b.
int CopyDibRows(Bitmap* b, const DibShape& shape, UINT start, UINT lines, const BYTE* bits) {
    // This test has to come before the subtraction below, which is unsigned and would wrap for a
    // start past the DIB's end.
    if (start >= static_cast<UINT>(shape.height)) return 0;
    if (lines > static_cast<UINT>(shape.height) - start) lines = static_cast<UINT>(shape.height) - start;
    // A DIB and a bitmap of different widths share their left part; bitmap pixels to the right of
    // a narrower DIB keep what they had.
    const LONG width = shape.width < b->width ? shape.width : b->width;
    int copied = 0;
    for (UINT n = 0; n < lines; ++n) {
        const LONG dib_row = static_cast<LONG>(start + n);  // 0 = bottom row of the DIB
        const LONG y = shape.top_down ? dib_row : shape.height - 1 - dib_row;
        // The DIB may be taller than the bitmap. Such rows are skipped and not counted, so the
        // result can be smaller than the number of lines asked for.
        if (y < 0 || y >= b->height) continue;
        // The caller's bits begin with row `start`, not with row 0 of the DIB, so the source
        // offset uses n alone. For a bottom-up DIB of height 10 with start 2, the first row
        // supplied lands at y = 10 - 1 - 2 = 7.
        const BYTE* row = bits + static_cast<size_t>(n) * static_cast<size_t>(shape.stride);
        for (LONG x = 0; x < width; ++x) b->Set(x, y, DibPixel(shape, row, x));
        ++copied;
    }
    return copied;
}

// The colour table GetDIBits hands out for a depth: black and white for 1 bit, the
// sixteen standard colours for 4 bits, and for 8 bits the DC's logical palette when one
// is selected, else a 6 x 6 x 6 colour cube followed by grey steps.
std::vector<RGBQUAD> DibTable(WORD bits, const Object* dc) {
    // Stays empty for 16 bits and more, which GetDIBits takes as the sign to write colours
    // directly instead of indices.
    std::vector<RGBQUAD> table;
    auto add = [&](BYTE r, BYTE g, BYTE b) { table.push_back(RGBQUAD{b, g, r, 0}); };
    if (bits == 1) {
        add(0, 0, 0);
        add(255, 255, 255);
    } else if (bits == 4) {
        static const COLORREF kVga[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                          0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                          0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
        for (COLORREF c : kVga) add(GetRValue(c), GetGValue(c), GetBValue(c));
    } else if (bits == 8) {
        // Looking up the palette needs the table's lock, so a caller that passes a DC must hold
        // it. With a null DC nothing shared is touched.
        Object* palette = dc != nullptr ? Find(dc->dc.palette, Kind::kPalette) : nullptr;
        if (palette != nullptr) {
            // Entries past 256 are dropped and a short palette is filled up with black below, so
            // an 8-bit table has 256 entries either way.
            for (const PALETTEENTRY& e : palette->entries)
                if (table.size() < 256) add(e.peRed, e.peGreen, e.peBlue);
        } else {
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b)
                        add(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51));
            // The cube fills 216 places and the greys the other 40: i runs from 1 to 40, giving 6
            // up to 40 * 255 / 41 = 248. Black and white are left out because the cube has them
            // already.
            for (int i = 1; table.size() < 256; ++i) {
                const BYTE v = static_cast<BYTE>(i * 255 / 41);
                add(v, v, v);
            }
        }
        while (table.size() < 256) add(0, 0, 0);
    }
    return table;
}

// The table index nearest to a colour (an exact match first).
uint32_t NearestIndex(const std::vector<RGBQUAD>& table, uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    uint32_t best = 0;
    // Minus one marks that nothing has been compared yet, as a real distance is not negative. The
    // strict comparison below keeps the earliest of equally near entries, and an empty table
    // yields index 0.
    long best_distance = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        const long dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (distance == 0) return static_cast<uint32_t>(i);
        if (best_distance < 0 || distance < best_distance) best = static_cast<uint32_t>(i), best_distance = distance;
    }
    return best;
}

// The entries of the logical palette a DC holds (the default palette when none);
// call with the lock held.
std::vector<PALETTEENTRY> DcPalette(const Object* dc) {
    const Object* palette = dc != nullptr ? Find(dc->dc.palette, Kind::kPalette) : nullptr;
    // Stock makes the palette on its first use and adds it to the handle table, so even this
    // lookup may change shared state; that is why the lock is needed. The entries are returned as
    // a copy that outlives the lock.
    if (palette == nullptr) palette = Find(Stock(DEFAULT_PALETTE), Kind::kPalette);
    return palette != nullptr ? palette->entries : std::vector<PALETTEENTRY>{};
}

// Writes one pixel of a DIB row, the reverse of DibPixel. Up to 8 bits `value` is a table index
// that must fit the depth; above that it is 0x00RRGGBB. The 1-bit and 4-bit cases change part of a
// byte and keep its neighbours.
void PutDibPixel(BYTE* row, LONG x, WORD bits, uint32_t value) {
    switch (bits) {
        case 1:
            if (value)
                row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            else
                row[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
            break;
        case 4:
            row[x / 2] = static_cast<BYTE>(x % 2 == 0 ? (row[x / 2] & 0x0F) | (value << 4) : (row[x / 2] & 0xF0) | value);
            break;
        case 8:
            row[x] = static_cast<BYTE>(value);
            break;
        case 16: {
            // Keeps the top five bits of each part: red from bits 19 to 23, green from 11 to 15,
            // blue from 3 to 7. White, 0xFFFFFF, becomes 0x7FFF.
            const uint32_t v = (((value >> 19) & 31) << 10) | (((value >> 11) & 31) << 5) | ((value >> 3) & 31);
            row[2 * x] = static_cast<BYTE>(v);
            row[2 * x + 1] = static_cast<BYTE>(v >> 8);
            break;
        }
        case 24:
            row[3 * x] = static_cast<BYTE>(value);
            row[3 * x + 1] = static_cast<BYTE>(value >> 8);
            row[3 * x + 2] = static_cast<BYTE>(value >> 16);
            break;
        default:
            row[4 * x] = static_cast<BYTE>(value);
            row[4 * x + 1] = static_cast<BYTE>(value >> 8);
            row[4 * x + 2] = static_cast<BYTE>(value >> 16);
            row[4 * x + 3] = 0;
            break;
    }
}

// Sets the calling thread's last error; the callers then return their own zero, FALSE or null.
void Fail(DWORD error) {
    SetLastError(error);
}

}  // namespace

namespace kelv::platform::gfx {

// The one handle table, built on the first call. The lock is a member of it, and code that looks
// up, adds or erases takes Objects().lock first, because Find, Add and Stock do not lock
// themselves.
Table& Objects() {
    static Table table;
    return table;
}

// Makes an object that has no handle yet. Nobody else can reach it until Add, so callers may fill
// it without the lock.
std::unique_ptr<Object> New(Kind kind) {
    auto object = std::make_unique<Object>();
    object->kind = kind;
    return object;
}

// A handle of another kind answers null just like an unknown one, so callers need no separate type
// check. The table keeps ownership: the pointer is good until the entry is erased, so it should
// not be kept once the lock is released.
Object* Find(void* handle, Kind kind) {
    auto& table = Objects();
    auto it = table.objects.find(handle);
    if (it == table.objects.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

// Takes ownership of the object and gives out its handle. The counter only goes up, 0x04000010,
// then 0x04000014 and so on, so the handle of a deleted object is not soon given to a new one and
// a stale handle simply is not found. Call with the lock held.
void* Add(std::unique_ptr<Object> object) {
    static uintptr_t next = 0x04000010;
    void* handle = reinterpret_cast<void*>(next);
    next += 4;
    Objects().objects.emplace(handle, std::move(object));
    return handle;
}

// Gives a bitmap with zeroed rows, thus black at either depth. The sides are not checked here, so
// callers pass sizes that SizeOk has accepted or constants.
Bitmap MakeBitmap(LONG width, LONG height, WORD bits_per_pixel) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bits_per_pixel = bits_per_pixel;
    b.rows.assign(static_cast<size_t>(b.stride()) * static_cast<size_t>(height), 0);
    return b;
}

// Reads a pixel as 0x00RRGGBB whatever the storage: one bit a pixel, set meaning white, or four
// bytes in the order blue, green, red, unused. Coordinates are not checked; callers clip first.
uint32_t Bitmap::Get(LONG x, LONG y) const {
    const BYTE* row = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(stride());
    if (bits_per_pixel == 1) return ((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFu : 0u;
    const BYTE* p = row + 4 * x;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// Stores a 0x00RRGGBB colour after reducing it to what the bitmap can show, so Get may return a
// different colour from the one set. As with Get, the coordinates must lie inside the bitmap.
void Bitmap::Set(LONG x, LONG y, uint32_t rgb) {
    BYTE* row = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(stride());
    if (bits_per_pixel == 1) {
        // Monochrome is decided by the plain sum of the three parts with the limit at 384: yellow
        // (510) turns white, pure red (255) turns black.
        const uint32_t sum = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
        const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
        if (sum >= 3 * 128)
            row[x / 8] |= bit;
        else
            row[x / 8] &= static_cast<BYTE>(~bit);
        return;
    }
    // A device bitmap of a shallower display keeps what that depth can hold: 5 bits a
    // part at 16 bits, the nearest colour of the display's palette at 8.
    if (device_bits == 16) {
        // Drops the low three bits and refills them from the top ones, as DibPixel widens 5-5-5:
        // 171 becomes 168 | 5 = 173. Setting 173 again gives 173, so repeated copies do not drift.
        auto five = [](uint32_t part) { return ((part >> 3) << 3) | (part >> 5); };
        rgb = (five((rgb >> 16) & 0xFF) << 16) | (five((rgb >> 8) & 0xFF) << 8) | five(rgb & 0xFF);
    } else if (device_bits == 8) {
        // Built once, with no DC, so it is the colour cube with greys and does not depend on a
        // selected palette. Each pixel then costs a search through up to 256 entries.
        static const std::vector<RGBQUAD> system = DibTable(8, nullptr);
        const RGBQUAD& q = system[NearestIndex(system, rgb)];
        rgb = (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    }
    BYTE* p = row + 4 * x;
    p[0] = static_cast<BYTE>(rgb);
    p[1] = static_cast<BYTE>(rgb >> 8);
    p[2] = static_cast<BYTE>(rgb >> 16);
    p[3] = 0;
}

// Makes a stock object when it is first asked for and answers the same handle from then on. It
// changes both its own map and the handle table, so call it with the lock held.
HGDIOBJ Stock(int index) {
    static std::unordered_map<int, HGDIOBJ> made;
    if (auto it = made.find(index); it != made.end()) return it->second;
    std::unique_ptr<Object> object;
    auto brush = [&](UINT style, COLORREF color) {
        object = New(Kind::kBrush);
        object->brush_style = style;
        object->color = color;
    };
    auto pen = [&](UINT style, COLORREF color) {
        object = New(Kind::kPen);
        object->pen = LOGPEN{style, {1, 0}, color};
    };
    auto font = [&](LONG height, const char16_t* face) {
        object = New(Kind::kFont);
        object->font.lfHeight = height;
        object->font.lfWeight = FW_NORMAL;
        // Stops one short of LF_FACESIZE, which leaves the last place for the terminator.
        for (size_t i = 0; face[i] != 0 && i + 1 < LF_FACESIZE; ++i) object->font.lfFaceName[i] = face[i];
    };
    switch (index) {
        case WHITE_BRUSH: brush(BS_SOLID, RGB(255, 255, 255)); break;
        case LTGRAY_BRUSH: brush(BS_SOLID, RGB(192, 192, 192)); break;
        case GRAY_BRUSH: brush(BS_SOLID, RGB(128, 128, 128)); break;
        case DKGRAY_BRUSH: brush(BS_SOLID, RGB(64, 64, 64)); break;
        case BLACK_BRUSH: brush(BS_SOLID, RGB(0, 0, 0)); break;
        case NULL_BRUSH: brush(BS_NULL, 0); break;
        case WHITE_PEN: pen(PS_SOLID, RGB(255, 255, 255)); break;
        case BLACK_PEN: pen(PS_SOLID, RGB(0, 0, 0)); break;
        case NULL_PEN: pen(PS_NULL, 0); break;
        case SYSTEM_FONT: font(-16, u"MS Shell Dlg"); break;
        case DEFAULT_GUI_FONT: font(-11, u"MS Shell Dlg"); break;
        case DEFAULT_PALETTE: {
            // The twenty static colours of a palette display.
            static const COLORREF kStatic[20] = {
                0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
                0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
            object = New(Kind::kPalette);
            for (COLORREF c : kStatic)
                object->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
            break;
        }
        // An unknown index is neither made nor remembered.
        default: return nullptr;
    }
    // The mark makes DeleteObject report success without erasing, so the handle kept in `made`
    // stays valid.
    object->stock = true;
    HGDIOBJ handle = Add(std::move(object));
    made.emplace(index, handle);
    return handle;
}

// Answers for solid brushes of this table; other handles, and brushes of other styles, are passed
// on to SystemBrushColor, whose answer is returned as it is.
bool GetSolidBrushColor(HBRUSH brush, COLORREF* color) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(brush, Kind::kBrush);
    if (object == nullptr || object->brush_style != BS_SOLID) return SystemBrushColor(brush, color);
    *color = object->color & 0x00FFFFFFu;  // the printer's fills take plain colours, as before
    return true;
}


// Makes a bitmap that is stored with 32 bits a pixel whatever the display's depth. On a shallower
// display device_bits records that depth, and Bitmap::Set reduces colours to it from then on.
HBITMAP CreateDisplayBitmap(int width, int height) {
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (bitmap != nullptr && DisplayBits() != 32) {
        // CreateBitmap takes and releases the lock itself, so it is taken again here and the
        // bitmap looked up anew by its handle.
        std::lock_guard guard(Objects().lock);
        if (Object* made = Find(bitmap, Kind::kBitmap)) made->bitmap.device_bits = static_cast<WORD>(DisplayBits());
    }
    return bitmap;
}

}  // namespace kelv::platform::gfx

namespace {

// Whether a pen, brush, font or bitmap is selected into a DC (it then cannot be deleted).
bool SelectedAnywhere(HGDIOBJ handle) {
    // Pens, brushes and fonts are not counted when selected, as bitmaps are through selected_in,
    // so this walks the whole table. The caller holds the lock.
    for (auto& [h, object] : Objects().objects)
        if (object->kind == Kind::kDc && (object->dc.pen == handle || object->dc.brush == handle ||
                                          object->dc.font == handle || object->dc.bitmap == handle))
            return true;
    return false;
}

}  // namespace

extern "C" {

// Makes a memory DC with a black pen, a white brush, the system font and a 1 x 1 monochrome bitmap
// of its own. The given DC is only checked, nothing is taken from it, and null is accepted.
HDC WINAPI CreateCompatibleDC(HDC dc) {
    std::lock_guard guard(Objects().lock);
    if (dc != nullptr && Find(dc, Kind::kDc) == nullptr) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    auto stock = New(Kind::kBitmap);
    stock->bitmap = MakeBitmap(1, 1, 1);
    // Counted as selected from the start, so DeleteObject refuses it and the first SelectObject of
    // another bitmap brings the count back to 0.
    stock->selected_in = 1;
    void* stock_handle = Add(std::move(stock));
    auto object = New(Kind::kDc);
    object->dc.bitmap = stock_handle;
    // Remembered apart from dc.bitmap, which changes with SelectObject, so that DeleteDC can erase
    // this bitmap even when another one is selected.
    object->stock_bitmap = stock_handle;
    object->dc.pen = Stock(BLACK_PEN);
    object->dc.brush = Stock(WHITE_BRUSH);
    object->dc.font = Stock(SYSTEM_FONT);
    return static_cast<HDC>(Add(std::move(object)));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto object = New(Kind::kBrush);
    // Keeps the two lowest bits of the top byte beside the colour. GetSolidBrushColor masks them
    // off later: 0x020000FF is stored whole and read there as 0x000000FF.
    object->color = color & 0x03FFFFFFu;
    std::lock_guard guard(Objects().lock);
    return static_cast<HBRUSH>(Add(std::move(object)));
}

// Tries the printer DCs first, before taking the lock, and then the memory DCs of the table.
BOOL WINAPI DeleteDC(HDC dc) {
    if (kelv::platform::gfx::DeletePrinterDc(dc)) return TRUE;
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    if (object == nullptr) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    // Frees the caller's bitmap for another DC or for DeleteObject. Without this its count would
    // stay at 1 and it could be neither selected nor deleted again.
    if (Object* selected = Find(object->dc.bitmap, Kind::kBitmap)) --selected->selected_in;
    // Must come before the DC is erased, since the handle is read from the DC object that the next
    // line destroys.
    Objects().objects.erase(object->stock_bitmap);
    Objects().objects.erase(dc);
    return TRUE;
}

// Puts an object into a memory or printer DC and returns what it replaces, which callers select
// back later. Pens, brushes and fonts are plain handle swaps, regions are copied, and bitmaps are
// counted. The lock is held throughout, so the lookup and the swap are one step.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ handle) {
    std::lock_guard guard(Objects().lock);
    Object* object = Find(dc, Kind::kDc);
    DcState* printer = object == nullptr ? PrinterDcDrawState(dc) : nullptr;
    auto it = Objects().objects.find(handle);
    // Fonts for a DC that is not in the table are offered to SelectPrinterFont first. If it
    // declines, the code goes on and the font is treated like a pen or brush, provided the DC has
    // a printer draw state.
    if (HGDIOBJ previous = nullptr; object == nullptr && it != Objects().objects.end() &&
                                    it->second->kind == Kind::kFont && SelectPrinterFont(dc, handle, &previous))
        return previous;
    if ((object == nullptr && printer == nullptr) || it == Objects().objects.end()) {
        Fail(kErrorInvalidHandle);
        return nullptr;
    }
    Object* selected = it->second.get();
    if (printer != nullptr && (selected->kind == Kind::kBitmap || selected->kind == Kind::kRegion)) {
        Fail(kErrorInvalidHandle);  // printer DCs take regions through SelectClipRgn
        return nullptr;
    }
    DcState& state = object != nullptr ? object->dc : *printer;
    switch (selected->kind) {
        case Kind::kPen:
            return std::exchange(state.pen, handle);
        case Kind::kBrush:
            return std::exchange(state.brush, handle);
        case Kind::kFont:
            return std::exchange(state.font, handle);
        case Kind::kRegion:
            // As SelectClipRgn: the DC keeps a copy; the answer is the region's type.
            state.has_clip = true;
            state.clip = selected->rects;
            return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(
                selected->rects.empty() ? NULLREGION : selected->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION));
        case Kind::kBitmap: {
            HGDIOBJ previous = state.bitmap;
            // Selecting the bitmap that is already held must succeed, so this comes before the
            // count test below, which would refuse it for being selected here.
            if (previous == handle) return previous;
            if (selected->selected_in > 0) return nullptr;  // a bitmap lives in one DC at a time
            if (Object* old = Find(previous, Kind::kBitmap)) --old->selected_in;
            ++selected->selected_in;
            state.bitmap = handle;
            return previous;
        }
        default:
            Fail(kErrorInvalidHandle);
            return nullptr;
    }
}

// Refuses DCs and icons, which have DeleteDC and DestroyIcon. Palettes and regions go through the
// same selection scan as pens, brushes and fonts.
BOOL WINAPI DeleteObject(HGDIOBJ handle) {
    std::lock_guard guard(Objects().lock);
    auto& objects = Objects().objects;
    auto it = objects.find(handle);
    if (it == objects.end() || it->second->kind == Kind::kDc || it->second->kind == Kind::kIcon) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    // Tested before the selection checks, so deleting a stock pen that a DC holds still answers
    // TRUE and changes nothing.
    if (it->second->stock) return TRUE;
    if (it->second->kind == Kind::kBitmap && it->second->selected_in > 0) return FALSE;
    if (it->second->kind != Kind::kBitmap && SelectedAnywhere(handle)) return FALSE;
    objects.erase(it);
    return TRUE;
}

// Icons have no type number of this kind and answer 0, the same as an unknown handle; the last
// error is left alone in both cases.
DWORD WINAPI GetObjectType(HGDIOBJ handle) {
    std::lock_guard guard(Objects().lock);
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
        case Kind::kPen:
            return OBJ_PEN;
        case Kind::kFont:
            return OBJ_FONT;
        case Kind::kRegion:
            return OBJ_REGION;
        default:
            return 0;
    }
}

// Tries the kinds one after another; a handle has a single kind, so at most one lookup matches.
// DCs, regions and icons fall through to the invalid handle error.
int WINAPI GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    std::lock_guard guard(Objects().lock);
    // Records of a fixed size: the size when asked without a buffer, else copied whole.
    auto give = [&](const void* record, int record_size) {
        if (buffer == nullptr) return record_size;
        if (size < record_size) {
            Fail(kErrorInvalidParameter);
            return 0;
        }
        std::memcpy(buffer, record, static_cast<size_t>(record_size));
        return record_size;
    };
    if (Object* object = Find(handle, Kind::kBitmap)) {
        BITMAP info{};
        info.bmWidth = object->bitmap.width;
        info.bmHeight = object->bitmap.height;
        // Rows are reported rounded up to 16 bits: a monochrome bitmap 17 pixels wide gives (17 +
        // 15) / 16 * 2 = 4 bytes. The depth is the one shown to callers, which may differ from the
        // stored one.
        info.bmWidthBytes = ((object->bitmap.width * object->bitmap.shown_bits() + 15) / 16) * 2;
        info.bmPlanes = 1;
        info.bmBitsPixel = object->bitmap.shown_bits();
        return give(&info, sizeof info);
    }
    if (Object* object = Find(handle, Kind::kPalette)) {
        // A palette answers its number of entries as a 16-bit value, not the entries themselves.
        if (buffer == nullptr || size < 2) return 2;
        const WORD count = static_cast<WORD>(object->entries.size());
        std::memcpy(buffer, &count, 2);
        return 2;
    }
    if (Object* object = Find(handle, Kind::kPen)) return give(&object->pen, sizeof(LOGPEN));
    if (Object* object = Find(handle, Kind::kFont)) return give(&object->font, sizeof(LOGFONTW));
    if (Object* object = Find(handle, Kind::kBrush)) {
        const LOGBRUSH brush{object->brush_style, object->color, object->hatch};
        return give(&brush, sizeof brush);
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
    // Reads as many bytes as the new bitmap holds, so the caller's rows must have the same stride
    // and number. Without bits the bitmap stays black. The copy runs before the lock is taken, as
    // the object has no handle yet.
    if (bits != nullptr) std::memcpy(object->bitmap.rows.data(), bits, object->bitmap.rows.size());
    std::lock_guard guard(Objects().lock);
    return static_cast<HBITMAP>(Add(std::move(object)));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
    // As on Windows: the depth of the bitmap the DC holds, so a fresh memory DC (with
    // its 1 x 1 monochrome bitmap) makes monochrome bitmaps.
    UINT bits = kDisplayBitsPerPixel;
    {
        std::lock_guard guard(Objects().lock);
        Object* object = Find(dc, Kind::kDc);
        if (object == nullptr) {
            Fail(kErrorInvalidHandle);
            return nullptr;
        }
        // Takes the shown depth rather than the stored one, so a bitmap compatible with a 16-bit
        // device bitmap becomes one as well. The lock ends with this block because CreateBitmap
        // takes it itself.
        if (Object* held = Find(object->dc.bitmap, Kind::kBitmap)) bits = held->bitmap.shown_bits();
    }
    if (bits != 1 && bits != 32) {
        // A device bitmap of a display of fewer bits, as the one the DC holds.
        HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
        std::lock_guard guard(Objects().lock);
        // When CreateBitmap has refused the size, the handle is null and not found here, and null
        // is returned with the error it set.
        if (Object* made = Find(bitmap, Kind::kBitmap)) made->bitmap.device_bits = static_cast<WORD>(bits);
        return bitmap;
    }
    return CreateBitmap(width, height, 1, bits, nullptr);
}


// Makes a display bitmap of the header's size and, with CBM_INIT, fills it through SetDIBits. The
// size comes from `header`, while the pixel format and colours come from `info`.
HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
    if (header == nullptr || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    // Only the header's shape counts here: the colour table goes with `info`.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD table[256];
    } shape_only{};
    DibShape shape;
    if (header->biSize < kInfoHeaderBytes) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    std::memcpy(&shape_only.header, header, sizeof shape_only.header);
    // The copied fields are now a plain 40-byte header directly followed by the zeroed table. With
    // the colour count cleared as well, ReadDibShape reads at most 256 entries, and those are the
    // local ones, not the caller's memory.
    shape_only.header.biSize = sizeof shape_only.header;
    shape_only.header.biClrUsed = 0;
    if (!ReadDibShape(reinterpret_cast<const BITMAPINFO*>(&shape_only), &shape)) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    // A device bitmap of the display's depth, whatever the DC holds.
    HBITMAP bitmap = kelv::platform::gfx::CreateDisplayBitmap(shape.width, shape.height);
    if (bitmap == nullptr) return nullptr;
    // Without the flag, the bits or the info the bitmap is returned black. When SetDIBits copies
    // no row the new bitmap is deleted, so a failed call leaves no handle behind.
    if ((init & CBM_INIT) != 0 && bits != nullptr && info != nullptr &&
        SetDIBits(dc, bitmap, 0, static_cast<UINT>(shape.height), bits, info, usage) == 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Reads the DIB's shape first and copies its rows under the lock afterwards, converting each pixel
// to what the bitmap holds. Returns the number of rows copied, 0 on failure.
int WINAPI SetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage) {
    DibShape shape;
    std::vector<PALETTEENTRY> palette;
    // The palette is copied under a short lock of its own, so that parsing the caller's header
    // below runs without the lock. An unknown or null DC gives the default palette.
    if (usage == DIB_PAL_COLORS) {
        std::lock_guard guard(Objects().lock);
        palette = DcPalette(Find(dc, Kind::kDc));
    }
    if (bits == nullptr || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) ||
        !ReadDibShape(info, &shape, usage == DIB_PAL_COLORS ? &palette : nullptr)) {
        Fail(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard guard(Objects().lock);
    Object* object = Find(handle, Kind::kBitmap);
    if (object == nullptr) {
        Fail(kErrorInvalidHandle);
        return 0;
    }
    return CopyDibRows(&object->bitmap, shape, start, lines, static_cast<const BYTE*>(bits));
}

// Copies the stored rows as they are, top row first and without conversion. A null buffer asks for
// the total size; a smaller buffer gets the beginning only.
LONG WINAPI GetBitmapBits(HBITMAP handle, LONG size, LPVOID bits) {
    std::lock_guard guard(Objects().lock);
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

// Works in steps, each of which can end the call: a zero bit count asks for the bitmap's shape,
// null bits ask for the header and colour table, and otherwise rows are converted too. The lock is
// held throughout, as the bitmap and the DC's palette are read in place.
int WINAPI GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    if (info == nullptr || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        Fail(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard guard(Objects().lock);
    Object* object = Find(handle, Kind::kBitmap);
    Object* dc_object = Find(dc, Kind::kDc);
    if (object == nullptr || dc_object == nullptr) {
        Fail(kErrorInvalidHandle);
        return 0;
    }
    BITMAPINFOHEADER header;
    std::memcpy(&header, info, sizeof header);
    if (header.biSize < kInfoHeaderBytes) {
        Fail(kErrorInvalidParameter);
        return 0;
    }
    const Bitmap& b = object->bitmap;
    if (header.biBitCount == 0) {  // the bitmap's own shape
        header.biWidth = b.width;
        header.biHeight = b.height;
        header.biPlanes = 1;
        header.biBitCount = b.shown_bits();
        header.biCompression = BI_RGB;
        // Five pixels of 8 bits in 3 rows: (40 + 31) / 32 * 4 = 8 bytes a row, 24 in all.
        header.biSizeImage = static_cast<DWORD>(((b.width * b.shown_bits() + 31) / 32) * 4 * b.height);
        header.biClrUsed = 0;
        std::memcpy(info, &header, sizeof header);
        return b.height;
    }
    const WORD depth = header.biBitCount;
    // The caller must ask for the bitmap's exact size; nothing is scaled or cropped. The sign of
    // the height is free and chooses the row order.
    if ((depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) || header.biPlanes != 1 ||
        header.biCompression != BI_RGB || header.biWidth != b.width || header.biHeight == INT32_MIN ||
        (header.biHeight != b.height && header.biHeight != -b.height)) {
        Fail(kErrorInvalidParameter);
        return 0;
    }
    const bool top_down = header.biHeight < 0;
    const LONG stride = ((b.width * depth + 31) / 32) * 4;
    header.biSizeImage = static_cast<DWORD>(stride * b.height);
    header.biClrUsed = 0;
    std::memcpy(info, &header, sizeof header);
    std::vector<RGBQUAD> table = DibTable(depth, dc_object);
    if (usage == DIB_PAL_COLORS && depth <= 8) {
        // Indices into the DC's logical palette, in its order.
        const std::vector<PALETTEENTRY> palette = DcPalette(dc_object);
        // At most as many entries as the depth can index. The twenty default colours give 20
        // entries at 8 bits but only the first 2 at 1 bit, and pixels are matched against just
        // those.
        table.assign(std::min<size_t>(palette.size(), size_t{1} << depth), RGBQUAD{});
        auto* indices = reinterpret_cast<BYTE*>(info->bmiColors);
        for (size_t i = 0; i < table.size(); ++i) {
            table[i] = RGBQUAD{palette[i].peBlue, palette[i].peGreen, palette[i].peRed, 0};
            // The caller's table receives 16-bit indices counting up from 0, low byte first, while
            // the colours behind them stay in `table` for the matching below.
            indices[2 * i] = static_cast<BYTE>(i);
            indices[2 * i + 1] = static_cast<BYTE>(i >> 8);
        }
    } else if (!table.empty()) {
        // The caller must have room for the whole table behind the header: 2, 16 or 256 entries of
        // four bytes, thus 1024 bytes at 8 bits.
        std::memcpy(info->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
    }
    if (bits == nullptr) return b.height;
    if (start >= static_cast<UINT>(b.height)) return 0;
    // The start was checked just above, so the subtraction cannot wrap.
    lines = std::min<UINT>(lines, static_cast<UINT>(b.height) - start);
    auto* out = static_cast<BYTE*>(bits);
    for (UINT n = 0; n < lines; ++n) {
        const LONG dib_row = static_cast<LONG>(start + n);
        const LONG y = top_down ? dib_row : b.height - 1 - dib_row;
        // The output begins with row `start`, as the input of SetDIBits does, so the buffer needs
        // room for `lines` rows, not for the whole bitmap.
        BYTE* row = out + static_cast<size_t>(n) * static_cast<size_t>(stride);
        // Clears the padding at the row's end and gives PutDibPixel known bits to work on, as it
        // changes single bits and half bytes at small depths.
        std::memset(row, 0, static_cast<size_t>(stride));
        for (LONG x = 0; x < b.width; ++x) {
            const uint32_t rgb = b.Get(x, y);
            PutDibPixel(row, x, depth, table.empty() ? rgb : NearestIndex(table, rgb));
        }
    }
    return static_cast<int>(lines);
}

// Copies both pictures into an icon of its own. The two arrays must hold as many bytes as bitmaps
// of this size and depth, the mask at one bit a pixel.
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
    std::lock_guard guard(Objects().lock);
    return static_cast<HICON>(Add(std::move(object)));
}

// The icon gets copies of the pixels, so the caller keeps its two bitmaps and may delete them
// afterwards. The colour bitmap may be null, but a handle that is given must be valid.
HICON WINAPI CreateIconIndirect(const ICONINFO* info) {
    if (info == nullptr) {
        Fail(kErrorInvalidParameter);
        return nullptr;
    }
    std::lock_guard guard(Objects().lock);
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

// Each call makes new bitmaps from copies of the icon's pictures. They belong to the caller, who
// has to delete both with DeleteObject; drawing on them does not change the icon.
BOOL WINAPI GetIconInfo(HICON icon, ICONINFO* info) {
    if (info == nullptr) {
        Fail(kErrorInvalidParameter);
        return FALSE;
    }
    std::lock_guard guard(Objects().lock);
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
    // Icons store no hotspot, so the centre is reported: 16, 16 for a 32 x 32 icon.
    info->xHotspot = static_cast<DWORD>(object->mask.width / 2);
    info->yHotspot = static_cast<DWORD>(object->mask.height / 2);
    info->hbmMask = static_cast<HBITMAP>(Add(std::move(mask)));
    info->hbmColor = static_cast<HBITMAP>(Add(std::move(color)));
    return TRUE;
}

// Icons are released here because DeleteObject refuses them. Bitmaps handed out by GetIconInfo are
// copies and outlive the icon.
BOOL WINAPI DestroyIcon(HICON icon) {
    std::lock_guard guard(Objects().lock);
    if (Find(icon, Kind::kIcon) == nullptr) {
        Fail(kErrorInvalidHandle);
        return FALSE;
    }
    Objects().objects.erase(icon);
    return TRUE;
}

}  // extern "C"
