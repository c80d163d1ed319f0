// The picture control: stacks of bitmaps placed at pixel offsets, and the bitmaps made
// from packed DIBs (header, colour table, rows) of the resource module or of the model data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/windows.h"

namespace kelv::ui {

// Result of every picture operation.
using PictureResult = uint16_t;
inline constexpr PictureResult kPictureOk = 0;
inline constexpr PictureResult kPictureMissingArgument = 1;
inline constexpr PictureResult kPictureNoMemory = 2;        // or the palette could not be made
inline constexpr PictureResult kPictureUnknownSetting = 3;  // unreadable, or a value the picture lacks
inline constexpr PictureResult kPictureRefused = 4;         // the item engine or the model data refused
inline constexpr PictureResult kPictureMissingBitmap = 5;
inline constexpr PictureResult kPictureFailed = 6;  // window, DC or GDI object not obtained

// One entry of a `BitmapList`: a zero-filled global-heap array drawn in order (later
// entries on top) and ended by an entry with a null bitmap. Its owner frees the array and
// the bitmaps with `FreeBitmapList`.
struct BitmapListEntry {
    HBITMAP bitmap;
    int32_t x;
    int32_t y;
};

// Deletes every bitmap up to the null entry, then the array: 1 for a null list, else 0.
uint16_t FreeBitmapList(BitmapListEntry* list);

// ---- packed DIBs ---------------------------------------------------------------------------------
// Pictures of the model data are outside input: a packed DIB is used only when its parts
// lie inside the record and describe a picture the routines below can read whole.

inline constexpr LONG kPackedDibMaxSide = 4096;

// Where the parts of a checked packed DIB lie, in bytes from its start.
struct PackedDibLayout {
    DWORD header_bytes;   // biSize: 40, 52, 56, 108 or 124
    DWORD color_entries;  // biClrUsed, else 1 << biBitCount up to 8 bits, else 0
    DWORD bits_offset;    // header and colour table
    DWORD bits_bytes;     // rows of 4-byte-aligned width, bottom-up
};

// TRUE when `size` bytes at `dib` hold a whole uncompressed packed DIB: a known header
// size, width and height in 1..kPackedDibMaxSide (rows bottom-up), 1, 4, 8, 16, 24 or 32
// bits per pixel, biClrUsed at most 256 (and at most 1 << bits below 16 bits), and the
// colour table and every row inside the record. `layout` may be null.
[[nodiscard]] BOOL CheckPackedDib(const void* dib, size_t size, PackedDibLayout* layout);

// TRUE when the DIB is realised through a palette made from its own colour table:
// biClrUsed 256, or biClrUsed 0 with 8 bits per pixel.
[[nodiscard]] BOOL DibTakesPalette(const BITMAPINFOHEADER* header);

// A palette (version 0x300) of the colour table that follows the header at biSize: one
// entry per table colour, red, green and blue, flags 0. The colour count is biClrUsed, or
// 1 << biBitCount up to 8 bits; a DIB of more bits without biClrUsed has no palette, and
// neither has one whose count exceeds 256. Null then or on failure.
HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header);

// A bitmap compatible with the window's DC made through the palette in `*palette_slot`
// (made from the DIB first when the slot is empty). The DIB must have passed
// `CheckPackedDib`. Null when the bits could not be set; every DC, bitmap and palette made
// on the way is released on failure (a palette stored in the slot stays with the caller).
HBITMAP CreatePaletteBitmap(HWND window, const BITMAPINFOHEADER* dib, HPALETTE* palette_slot);

// A bitmap of the packed DIB of `size` bytes, through the palette of the slot for a DIB
// that takes one (`DibTakesPalette`), else with CreateDIBitmap on the window's DC. 6 for a
// null argument, a DIB that fails `CheckPackedDib`, no window DC or no bitmap; 2 when the
// palette could not be made. `module` must be non-null; it is not otherwise read.
PictureResult CreateBitmapFromDib(HMODULE module, HWND window, const void* dib, size_t size,
                                  HPALETTE* palette_slot, HBITMAP* out);

// ---- bitmaps of the resource module --------------------------------------------------------------

// The locked packed DIB of bitmap `id` (low 16 bits, an integer RT_BITMAP resource) of the
// module, with its size in `size` when asked; null when the module lacks it. `*resource`
// receives the resource handle (null when not found).
const BITMAPINFOHEADER* FindBitmapResource(HMODULE module, int32_t id, HGLOBAL* resource,
                                           DWORD* size = nullptr);

// The bitmap `id` of the module for the window: 5 when the module lacks it; a DIB that
// takes a palette goes through the palette of the slot (made from it when the slot is
// empty; 2 when that fails); 6 for a null module, window or out, a DIB that fails
// `CheckPackedDib`, or no bitmap. Every bitmap of one picture shares the slot's palette,
// which stays with the caller.
PictureResult LoadResourceBitmap(HMODULE module, HWND window, int32_t id, HPALETTE* palette_slot,
                                 HBITMAP* out);

}  // namespace kelv::ui
