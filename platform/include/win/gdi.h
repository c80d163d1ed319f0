// GDI of the stand-in, as far as the driver's dialogs need it: memory device contexts,
// device-dependent bitmaps with real pixels (32 bits per pixel, as the display keeps
// them, or 1 bit for masks), device-independent bitmaps in and out, palettes, and
// icons made from a colour image and an AND mask.
#pragma once

#include "win/wintypes.h"

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;
static_assert(sizeof(RGBQUAD) == 4);

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // > 0: rows bottom-up; < 0: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biBitCount) == 14 &&
              offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

typedef struct tagBITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
} BITMAPCOREHEADER;
static_assert(sizeof(BITMAPCOREHEADER) == 12);

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP;
static_assert(sizeof(BITMAP) == 32 && offsetof(BITMAP, bmBits) == 24);

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY;
static_assert(sizeof(PALETTEENTRY) == 4);

typedef struct tagLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE;
static_assert(offsetof(LOGPALETTE, palPalEntry) == 4);

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;
static_assert(sizeof(ICONINFO) == 32 && offsetof(ICONINFO, hbmMask) == 16);

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define CBM_INIT 0x4
#define OBJ_PAL 5
#define OBJ_DC 3
#define OBJ_MEMDC 10
#define OBJ_BITMAP 7
#define GDI_ERROR 0xFFFFFFFFu

// Device contexts. A memory DC made from no DC is compatible with the display
// (32 bits per pixel); it starts with a 1 x 1 monochrome bitmap selected.
WINBASEAPI HDC WINAPI CreateCompatibleDC(HDC dc);
WINBASEAPI BOOL WINAPI DeleteDC(HDC dc);
WINBASEAPI HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
WINBASEAPI BOOL WINAPI DeleteObject(HGDIOBJ object);
WINBASEAPI DWORD WINAPI GetObjectType(HGDIOBJ object);
WINBASEAPI int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// Bitmaps. Device-dependent rows are top-down, padded to 16 bits (GetBitmapBits).
WINBASEAPI HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel,
                                       const void* bits);
WINBASEAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
WINBASEAPI HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                         const BITMAPINFO* info, UINT usage);
WINBASEAPI int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                                const BITMAPINFO* info, UINT usage);
WINBASEAPI LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);

// Palettes.
WINBASEAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
WINBASEAPI HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL force_background);
WINBASEAPI UINT WINAPI RealizePalette(HDC dc);
WINBASEAPI UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Icons: `and_bits` is a monochrome mask and `xor_bits` an image of the given format,
// both with rows top-down and padded to 16 bits.
WINBASEAPI HICON WINAPI CreateIcon(HINSTANCE instance, int width, int height, BYTE planes,
                                   BYTE bits_per_pixel, const BYTE* and_bits, const BYTE* xor_bits);
WINBASEAPI HICON WINAPI CreateIconIndirect(const ICONINFO* info);
// Copies of the icon's bitmaps, which the caller deletes.
WINBASEAPI BOOL WINAPI GetIconInfo(HICON icon, ICONINFO* info);
WINBASEAPI BOOL WINAPI DestroyIcon(HICON icon);
