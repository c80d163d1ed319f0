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

// A one-bitmap list {bitmap `bitmap_id` at (0, 0)} for control `control_id` of the dialog:
// 2 when the list cannot be allocated, 6 when the control is missing or the id is 0, else
// the result of `LoadResourceBitmap`. `*out` is null on failure.
PictureResult LoadSingleBitmapList(HMODULE module, HWND dialog, int32_t control_id, int32_t bitmap_id,
                                   BitmapListEntry** out, HPALETTE* palette_slot);

// ---- drawing -------------------------------------------------------------------------------------

// The transparent colour of every picture.
inline constexpr COLORREF kPictureTransparent = RGB(255, 0, 255);

// Background codes of `FillPictureBackground`: the pattern of bitmap 374, the control's
// saved background; any other value is the button face.
inline constexpr COLORREF kBackgroundPattern = 0x808000;
inline constexpr COLORREF kBackgroundSaved = 0;
inline constexpr int32_t kBackgroundPatternBitmap = 374;

// The bitmap at the entry's place: copied as it is, or with `transparent` only its pixels
// other than magenta (the bitmap's magenta pixels are blackened on the way). FALSE on any
// GDI failure.
[[nodiscard]] BOOL DrawTransparentBitmap(HDC dc, const BitmapListEntry* entry, BOOL transparent);

// Fills `rect` of `dc` with the background the code names for `window` (the picture
// control): 0 its saved background (the button face when it has none), 0x808000 the
// pattern of bitmap 374 (loaded through the palette slot; failing to load fails the
// fill), any other code the button face. 0 or 6.
PictureResult FillPictureBackground(HMODULE module, HWND window, HDC dc, const RECT* rect, COLORREF code,
                                    HPALETTE* palette_slot);

// Draws the list into `rect` of `dc`: straight onto it, or composed off-screen (magenta
// transparent) and copied at the rectangle's top-left corner; with `background` the
// background of `code` first. 1 for a null module, DC or list; 6 on any GDI failure (what
// was composed is still copied); 0. Everything made on the way is released.
PictureResult DrawBitmapList(HMODULE module, HWND window, HDC dc, const RECT* rect, const BitmapListEntry* list,
                             HPALETTE palette, BOOL offscreen, BOOL background, COLORREF code);
// The same into the window's own DC over its whole client area: 0, 1 or 6. Inside a
// paint the window's DC is the one BeginPaint gave (`paint_dc`); null asks GetDC for one.
PictureResult DrawBitmapListInWindow(HMODULE module, HWND window, const BitmapListEntry* list, HPALETTE palette,
                                     BOOL offscreen, BOOL background, COLORREF code, HDC paint_dc = nullptr);

}  // namespace kelv::ui
