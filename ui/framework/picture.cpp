// Picture control: bitmap lists and the bitmaps made from packed DIBs. The DIBs of the
// model data come from outside, so a DIB is measured whole before any part of it is read.
#include "framework/picture.h"

#include <cstring>
#include <vector>

#include "framework/page_records.h"

namespace kelv::ui {
namespace {

// Accepted values of biSize; 40 is the plain BITMAPINFOHEADER, 108 the V4 and 124 the V5 header.
// The colour table is located by biSize, so an unknown value would shift everything that follows
// it.
constexpr DWORD kHeaderForms[] = {40, 52, 56, 108, 124};

// Copies the header out because packed data need not be aligned for direct access. The caller must
// have made sure that 40 bytes are there.
BITMAPINFOHEADER ReadHeader(const void* dib) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    return header;
}

// Colour-table entries the routines read: biClrUsed when set, else a full table up to
// 8 bits per pixel and none above.
DWORD ColorEntries(const BITMAPINFOHEADER& header) {
    if (header.biClrUsed != 0) return header.biClrUsed;
    return header.biBitCount <= 8 ? (1u << header.biBitCount) : 0;
}

}  // namespace

// Walks to the first entry with a null bitmap, so each list needs that terminator. The block goes
// to GlobalFree, which means that lists built elsewhere must come from GlobalAlloc too. Returns 1
// for a null list and 0 once it is freed.
uint16_t FreeBitmapList(BitmapListEntry* list) {
    if (list == nullptr) return 1;
    for (BitmapListEntry* entry = list; entry->bitmap != nullptr; ++entry) DeleteObject(entry->bitmap);
    GlobalFree(list);
    return 0;
}

// Accepts uncompressed, bottom-up DIBs only, and checks that header, colour table and pixels all
// fit in `size`. The palette and bitmap routines below take no size and rely on this having
// passed. `layout` may be null and is written only on success.
BOOL CheckPackedDib(const void* dib, size_t size, PackedDibLayout* layout) {
    if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) return FALSE;
    const BITMAPINFOHEADER header = ReadHeader(dib);
    bool known_form = false;
    for (DWORD form : kHeaderForms) known_form = known_form || header.biSize == form;
    if (!known_form || header.biCompression != BI_RGB) return FALSE;
    if (header.biWidth <= 0 || header.biWidth > kPackedDibMaxSide || header.biHeight <= 0 ||
        header.biHeight > kPackedDibMaxSide)
        return FALSE;
    const WORD bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return FALSE;
    // A table may not hold more colours than a pixel can index: at 4 bits, 16 entries pass and 17
    // fail. Above 8 bits the limit is 256.
    if (header.biClrUsed > 256 || (bits <= 8 && header.biClrUsed > (1u << bits))) return FALSE;
    // Bounded sides keep every product below 2^32.
    const uint64_t entries = ColorEntries(header);
    // With a 40-byte header, 8 bits per pixel and biClrUsed 0 there are 256 entries, so the pixels
    // start at 40 + 256 * 4 = 1064.
    const uint64_t bits_offset = header.biSize + entries * sizeof(RGBQUAD);
    // Rows are padded to whole 32-bit units. Five pixels of 8 bits make (40 + 31) / 32 = 2 units,
    // or 8 bytes; two such rows take 16 bytes, and with the offset of 1064 the DIB needs 1080
    // bytes.
    const uint64_t stride = ((static_cast<uint64_t>(header.biWidth) * bits + 31) / 32) * 4;
    const uint64_t bits_bytes = stride * static_cast<uint64_t>(header.biHeight);
    // The offset is compared first, because size - bits_offset would wrap around to a huge value
    // if the offset were larger.
    if (bits_offset > size || bits_bytes > size - bits_offset) return FALSE;
    if (layout != nullptr)
        *layout = {header.biSize, static_cast<DWORD>(entries), static_cast<DWORD>(bits_offset),
                   static_cast<DWORD>(bits_bytes)};
    return TRUE;
}

// True for a table of 256 colours, whether written out or implied by 8 bits per pixel. An 8-bit
// DIB with biClrUsed 16 gives FALSE and takes the path without a palette.
BOOL DibTakesPalette(const BITMAPINFOHEADER* header) {
    if (header == nullptr) return FALSE;
    return header->biClrUsed == 256 || (header->biClrUsed == 0 && header->biBitCount == 8);
}

// Builds a logical palette from the colour table and gives it to the caller to delete. The table
// is read with no size at hand, so the DIB must have passed CheckPackedDib. Null comes back when
// the DIB has no table or more than 256 entries.
HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header) {
    if (header == nullptr) return nullptr;
    // The count never comes from a shift of 16 bits or more: such a DIB needs biClrUsed.
    DWORD count = header->biClrUsed;
    if (count == 0) {
        if (header->biBitCount > 8) return nullptr;
        count = 1u << header->biBitCount;
    }
    if (count > 256) return nullptr;
    // The table starts biSize bytes in, not sizeof(BITMAPINFOHEADER), since the longer header
    // forms push it back.
    const auto* table =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
    // LOGPALETTE declares a single entry at its end, so the block is sized by hand: 4 bytes up to
    // palPalEntry plus 4 for each colour, 1028 for 256 colours.
    std::vector<BYTE> storage(offsetof(LOGPALETTE, palPalEntry) + count * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    for (DWORD i = 0; i < count; ++i) {
        // RGBQUAD stores blue first and PALETTEENTRY red first, so the channels are moved by name;
        // copying the table as one block would swap red and blue.
        RGBQUAD colour;
        std::memcpy(&colour, table + i, sizeof colour);
        palette->palPalEntry[i] = {colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0};
    }
    return CreatePalette(palette);
}

// Makes a display-compatible bitmap whose colours are matched through the palette in
// *palette_slot. An empty slot is filled from the DIB, and a palette already there is used as it
// is, so several bitmaps can share one. The slot stays filled even when the bitmap fails, and the
// caller deletes both.
HBITMAP CreatePaletteBitmap(HWND window, const BITMAPINFOHEADER* dib, HPALETTE* palette_slot) {
    if (window == nullptr || dib == nullptr || palette_slot == nullptr) return nullptr;
    if (*palette_slot == nullptr) *palette_slot = CreateDibPalette(dib);
    if (*palette_slot == nullptr) return nullptr;
    HDC window_dc = GetDC(window);
    if (window_dc == nullptr) return nullptr;
    HBITMAP result = nullptr;
    HDC memory = CreateCompatibleDC(window_dc);
    if (memory != nullptr) {
        // The palette is selected and realized before the pixels are converted, so that their
        // colours are matched against it.
        HPALETTE old_palette = SelectPalette(memory, *palette_slot, FALSE);
        RealizePalette(memory);
        HBITMAP bitmap = CreateCompatibleBitmap(window_dc, dib->biWidth, dib->biHeight);
        if (bitmap != nullptr) {
            HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
            const BYTE* bits =
                reinterpret_cast<const BYTE*>(dib) + dib->biSize + ColorEntries(*dib) * sizeof(RGBQUAD);
            const int rows = SetDIBits(memory, bitmap, 0, static_cast<UINT>(dib->biHeight), bits,
                                       reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
            if (old_bitmap != nullptr) SelectObject(memory, old_bitmap);
            if (rows != 0)
                result = bitmap;
            else
                DeleteObject(bitmap);
        }
        // The DC gives the palette up before it is deleted, because the caller still owns the
        // palette and will delete it later.
        if (old_palette != nullptr) SelectPalette(memory, old_palette, FALSE);
        DeleteDC(memory);
    }
    ReleaseDC(window, window_dc);
    return result;
}

// Turns a DIB held in memory into a bitmap that the caller owns. `module` is only tested for null.
// *out is cleared before the other checks, so it is null after every failure.
PictureResult CreateBitmapFromDib(HMODULE module, HWND window, const void* dib, size_t size,
                                  HPALETTE* palette_slot, HBITMAP* out) {
    if (out != nullptr) *out = nullptr;
    if (module == nullptr || window == nullptr || dib == nullptr || palette_slot == nullptr || out == nullptr)
        return kPictureFailed;
    PackedDibLayout layout;
    if (!CheckPackedDib(dib, size, &layout)) return kPictureFailed;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(dib);
    if (DibTakesPalette(header)) {
        // CreatePaletteBitmap would fill an empty slot as well, but doing it here lets a palette
        // that can't be made be reported as kPictureNoMemory instead of kPictureFailed.
        if (*palette_slot == nullptr) {
            *palette_slot = CreateDibPalette(header);
            if (*palette_slot == nullptr) return kPictureNoMemory;
        }
        *out = CreatePaletteBitmap(window, header, palette_slot);
        return *out != nullptr ? kPictureOk : kPictureFailed;
    }
    HDC window_dc = GetDC(window);
    if (window_dc == nullptr) return kPictureFailed;
    *out = CreateDIBitmap(window_dc, header, CBM_INIT, static_cast<const BYTE*>(dib) + layout.bits_offset,
                          static_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
    ReleaseDC(window, window_dc);
    return *out != nullptr ? kPictureOk : kPictureFailed;
}

// A bitmap resource holds a packed DIB with no file header, so the locked pointer is already the
// info header. The caller passes *resource to FreeResource once it has finished reading, and
// measures the DIB against *size.
const BITMAPINFOHEADER* FindBitmapResource(HMODULE module, int32_t id, HGLOBAL* resource, DWORD* size) {
    if (resource != nullptr) *resource = nullptr;
    if (size != nullptr) *size = 0;
    if (module == nullptr) return nullptr;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_BITMAP);
    if (found == nullptr) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return nullptr;
    const void* dib = LockResource(loaded);
    if (dib == nullptr) {
        FreeResource(loaded);
        return nullptr;
    }
    if (resource != nullptr) *resource = loaded;
    if (size != nullptr) *size = SizeofResource(module, found);
    return static_cast<const BITMAPINFOHEADER*>(dib);
}

// Loads bitmap `id` and leaves it to the caller to delete. A DIB with 256 colours goes through the
// palette route, which may fill *palette_slot; any other is left to LoadBitmapW. A resource that
// can't be found gives kPictureMissingBitmap, and one that fails the check kPictureFailed.
PictureResult LoadResourceBitmap(HMODULE module, HWND window, int32_t id, HPALETTE* palette_slot,
                                 HBITMAP* out) {
    if (out != nullptr) *out = nullptr;
    if (module == nullptr || window == nullptr || out == nullptr || palette_slot == nullptr)
        return kPictureFailed;
    HGLOBAL resource = nullptr;
    DWORD size = 0;
    const BITMAPINFOHEADER* dib = FindBitmapResource(module, id, &resource, &size);
    if (dib == nullptr) return kPictureMissingBitmap;
    PictureResult result = kPictureOk;
    if (!CheckPackedDib(dib, size, nullptr)) {
        result = kPictureFailed;
    } else if (DibTakesPalette(dib)) {
        if (*palette_slot == nullptr) *palette_slot = CreateDibPalette(dib);
        if (*palette_slot == nullptr)
            result = kPictureNoMemory;
        else
            *out = CreatePaletteBitmap(window, dib, palette_slot);
    } else {
        *out = LoadBitmapW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)));
    }
    // Both creation routes report failure only by a null bitmap, so that is turned into a result
    // code here.
    if (result == kPictureOk && *out == nullptr) result = kPictureFailed;
    // Released last, since `dib` points into the resource until the bitmap has been made.
    FreeResource(resource);
    return result;
}

}  // namespace kelv::ui

namespace kelv::ui {

// Builds a list of one bitmap, placed at (0, 0), for the given control. The caller frees it with
// FreeBitmapList and deletes any palette left in *palette_slot, which can be set even when the
// call fails.
PictureResult LoadSingleBitmapList(HMODULE module, HWND dialog, int32_t control_id, int32_t bitmap_id,
                                   BitmapListEntry** out, HPALETTE* palette_slot) {
    if (out == nullptr) return kPictureMissingArgument;
    *out = nullptr;
    // GPTR zeroes both entries: the second is the terminator, and the first counts as empty until
    // its bitmap is loaded, so FreeBitmapList works on the list at any point.
    auto* list = static_cast<BitmapListEntry*>(GlobalAlloc(GPTR, 2 * sizeof(BitmapListEntry)));
    if (list == nullptr) return kPictureNoMemory;
    HWND control = dialog != nullptr ? GetDlgItem(dialog, control_id) : nullptr;
    PictureResult result = kPictureFailed;
    if (control != nullptr && bitmap_id != 0)
        result = LoadResourceBitmap(module, control, bitmap_id, palette_slot, &list[0].bitmap);
    if (result != kPictureOk) {
        FreeBitmapList(list);
        return result;
    }
    *out = list;
    return kPictureOk;
}

namespace {

// Pixels of a bitmap as 32-bit 0x00RRGGBB values, rows top-down, whatever its depth.
bool ReadPixels(HDC dc, HBITMAP bitmap, LONG width, LONG height, std::vector<DWORD>* pixels) {
    BITMAPINFO info{};
    // The negative height asks for top-down rows. At 32 bits a row needs no padding, so pixel (x,
    // y) is at y * width + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    pixels->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels->data(), &info, DIB_RGB_COLORS) == height;
}

bool WritePixels(HDC dc, HBITMAP bitmap, LONG width, LONG height, const std::vector<DWORD>& pixels) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    return SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) == height;
}

// Copies `bitmap` to (x, y) of `dc` with the raster operation.
bool BlitBitmap(HDC dc, int x, int y, LONG width, LONG height, HBITMAP bitmap, DWORD rop) {
    HDC source = CreateCompatibleDC(dc);
    if (source == nullptr) return false;
    // A bitmap can be selected into only one DC at a time, so it is taken out again below before
    // anyone else selects, reads or deletes it.
    HGDIOBJ old = SelectObject(source, bitmap);
    const bool done = old != nullptr && BitBlt(dc, x, y, width, height, source, 0, 0, rop) != FALSE;
    if (old != nullptr) SelectObject(source, old);
    DeleteDC(source);
    return done;
}

// The pixels are compared as read at 32 bits, so exactly the magenta pixels are
// transparent whatever the bitmap's or the display's depth: a mask white where the source
// is magenta clears the opaque area of the destination, and the source, blackened where
// it is magenta, is or-ed onto it.
bool DrawMasked(HDC dc, const BitmapListEntry& entry, LONG width, LONG height) {
    std::vector<DWORD> pixels;
    if (!ReadPixels(dc, entry.bitmap, width, height, &pixels)) return false;
    constexpr DWORD kMagenta = 0xFF00FF;
    std::vector<DWORD> mask(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The top byte is not part of the colour and is masked off before the comparison. Over a
        // destination of 0x112233, a magenta pixel has mask 0xFFFFFF and source 0, which leaves
        // 0x112233; a green one has mask 0 and source 0x00FF00, which gives 0x00FF00.
        const bool clear = (pixels[i] & 0xFFFFFF) == kMagenta;
        mask[i] = clear ? 0xFFFFFF : 0;
        if (clear) pixels[i] = 0;
    }
    HBITMAP mask_bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (mask_bitmap == nullptr) return false;
    // The and must come before the or. The blackened pixels are written into the entry's own
    // bitmap, so its magenta is gone afterwards and a second masked draw would show those places
    // black; PaintPictureControl gets a new list for each paint.
    const bool done = WritePixels(dc, mask_bitmap, width, height, mask) &&
                      WritePixels(dc, entry.bitmap, width, height, pixels) &&
                      BlitBitmap(dc, entry.x, entry.y, width, height, mask_bitmap, SRCAND) &&
                      BlitBitmap(dc, entry.x, entry.y, width, height, entry.bitmap, SRCPAINT);
    DeleteObject(mask_bitmap);
    return done;
}

// Takes over the brush and deletes it whether or not the fill works. Null is accepted, so callers
// can pass the result of a Create call directly.
bool FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush) {
    if (brush == nullptr) return false;
    const bool done = FillRect(dc, &rect, brush) != 0;
    DeleteObject(brush);
    return done;
}

}  // namespace

// Draws one entry at its own position and full size. With `transparent` FALSE, magenta is copied
// like any other colour.
BOOL DrawTransparentBitmap(HDC dc, const BitmapListEntry* entry, BOOL transparent) {
    if (dc == nullptr || entry == nullptr || entry->bitmap == nullptr) return FALSE;
    BITMAP info{};
    if (GetObjectW(entry->bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) return FALSE;
    if (!transparent) return BlitBitmap(dc, entry->x, entry->y, info.bmWidth, info.bmHeight, entry->bitmap, SRCCOPY);
    return DrawMasked(dc, *entry, info.bmWidth, info.bmHeight) ? TRUE : FALSE;
}

// Fills the background according to `code`, which selects a method and is not itself used as a
// colour: anything but the two special codes ends in the button-face fill.
PictureResult FillPictureBackground(HMODULE module, HWND window, HDC dc, const RECT* rect, COLORREF code,
                                    HPALETTE* palette_slot) {
    if (dc == nullptr || rect == nullptr) return kPictureFailed;
    if (code == kBackgroundPattern) {
        HBITMAP pattern = nullptr;
        if (LoadResourceBitmap(module, window, kBackgroundPatternBitmap, palette_slot, &pattern) != kPictureOk)
            return kPictureFailed;
        const bool done = FillWithBrush(dc, *rect, CreatePatternBrush(pattern));
        // FillWithBrush has already deleted the brush, so nothing uses the pattern bitmap any
        // more.
        DeleteObject(pattern);
        return done ? kPictureOk : kPictureFailed;
    }
    if (code == kBackgroundSaved) {
        // Without a saved background for this window, control drops out of this block to the
        // button-face fill.
        if (const PictureCacheNode* node = window != nullptr ? FindPictureCacheNode(window) : nullptr)
            return BitBlt(dc, 0, 0, rect->right, rect->bottom, node->memory_dc, 0, 0, SRCCOPY) ? kPictureOk
                                                                                                  : kPictureFailed;
    }
    return FillWithBrush(dc, *rect, CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) ? kPictureOk : kPictureFailed;
}

// Draws the optional background and then the entries in list order, later ones on top. With
// `offscreen`, all of it is composed on a memory surface and copied to `dc` in one step, which
// avoids flicker.
PictureResult DrawBitmapList(HMODULE module, HWND window, HDC dc, const RECT* rect, const BitmapListEntry* list,
                             HPALETTE palette, BOOL offscreen, BOOL background, COLORREF code) {
    if (module == nullptr || dc == nullptr || list == nullptr || rect == nullptr) return kPictureMissingArgument;
    HPALETTE old_palette = nullptr;
    if (palette != nullptr) {
        old_palette = SelectPalette(dc, palette, FALSE);
        if (old_palette == nullptr) return kPictureFailed;
        RealizePalette(dc);
    }
    PictureResult result = kPictureOk;
    HDC target = dc;
    HDC memory = nullptr;
    HBITMAP surface = nullptr;
    HGDIOBJ old_surface = nullptr;
    HPALETTE old_memory_palette = nullptr;
    if (offscreen) {
        memory = CreateCompatibleDC(dc);
        surface = memory != nullptr ? CreateCompatibleBitmap(dc, rect->right, rect->bottom) : nullptr;
        old_surface = surface != nullptr ? SelectObject(memory, surface) : nullptr;
        // Each step above yields null if the one before it failed, so this one test covers the DC,
        // the surface and the selection.
        if (old_surface == nullptr) {
            result = kPictureFailed;
        } else {
            target = memory;
            if (palette != nullptr) old_memory_palette = SelectPalette(memory, palette, FALSE);
        }
    }
    if (result == kPictureOk && background) {
        // The pattern may bring a palette of its own when none was given; it goes with the fill.
        HPALETTE slot = palette;
        const RECT area = *rect;
        if (FillPictureBackground(module, window, target, &area, code, &slot) != kPictureOk) result = kPictureFailed;
        if (slot != palette && slot != nullptr) DeleteObject(slot);
    }
    // `offscreen` doubles as the transparency flag, so magenta is masked out only when composing
    // in memory. The first entry that fails ends the loop.
    for (const BitmapListEntry* entry = list; result == kPictureOk && entry->bitmap != nullptr; ++entry)
        if (!DrawTransparentBitmap(target, entry, offscreen)) result = kPictureFailed;
    // The surface is copied even after a failed fill or entry, so what was composed so far still
    // shows while `result` keeps the failure.
    if (old_surface != nullptr) {
        if (!BitBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, memory, 0, 0,
                    SRCCOPY))
            result = kPictureFailed;
        if (old_memory_palette != nullptr) SelectPalette(memory, old_memory_palette, FALSE);
        // GDI doesn't delete a bitmap that is still selected, so the surface has to leave the DC
        // first.
        SelectObject(memory, old_surface);
    }
    if (surface != nullptr) DeleteObject(surface);
    if (memory != nullptr) DeleteDC(memory);
    if (old_palette != nullptr) SelectPalette(dc, old_palette, FALSE);
    return result;
}

PictureResult DrawBitmapListInWindow(HMODULE module, HWND window, const BitmapListEntry* list, HPALETTE palette,
                                     BOOL offscreen, BOOL background, COLORREF code, HDC paint_dc) {
    if (module == nullptr || window == nullptr || list == nullptr) return kPictureMissingArgument;
    RECT client{};
    if (!GetClientRect(window, &client)) return kPictureFailed;
    // A DC passed in belongs to the caller's paint and is not released here; one from GetDC is.
    HDC dc = paint_dc != nullptr ? paint_dc : GetDC(window);
    if (dc == nullptr) return kPictureFailed;
    const PictureResult result = DrawBitmapList(module, window, dc, &client, list, palette, offscreen, background, code);
    if (paint_dc == nullptr) ReleaseDC(window, dc);
    // Narrows the outcome to two values: once drawing has begun, any failure reads as
    // kPictureFailed.
    return result == kPictureOk ? kPictureOk : kPictureFailed;
}

}  // namespace kelv::ui
