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
static_assert(KELV_LP64_LAYOUT(sizeof(BITMAP) == 32 && offsetof(BITMAP, bmBits) == 24));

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
static_assert(KELV_LP64_LAYOUT(sizeof(ICONINFO) == 32 && offsetof(ICONINFO, hbmMask) == 16));

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define CBM_INIT 0x4
#define OBJ_PAL 5
#define OBJ_BRUSH 2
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

typedef DWORD COLORREF;
#ifndef RGB  // declared by both the GDI and the windowing header
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#endif

// Printer device contexts: CreateDCW loads the printer's graphics module by its driver
// information and drives it through the driver interface; the document calls map to
// the driver's and the spooler's calls in the engine's order. Out-of-order calls fail
// with SP_ERROR (or FALSE / null) and reach neither.
typedef struct _DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW, *LPDOCINFOW;
static_assert(KELV_LP64_LAYOUT(sizeof(DOCINFOW) == 40 && offsetof(DOCINFOW, lpszOutput) == 16));

#define SP_ERROR (-1)
#define QUERYESCSUPPORT 8

// Document events of the configuration module (DrvDocumentEvent).
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)

typedef struct _DOCEVENT_CREATEDCPRE {
    LPWSTR pszDriver;
    LPWSTR pszDevice;
    DEVMODEW* pdm;
    BOOL bIC;
} DOCEVENT_CREATEDCPRE;
static_assert(KELV_LP64_LAYOUT(sizeof(DOCEVENT_CREATEDCPRE) == 32));

typedef struct _DOCEVENT_ESCAPE {
    int iEscape;
    int cjInput;
    PVOID pvInData;
} DOCEVENT_ESCAPE;
static_assert(KELV_LP64_LAYOUT(sizeof(DOCEVENT_ESCAPE) == 16));

typedef int(WINAPI* PFN_DrvDocumentEvent)(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in,
                                         ULONG out_size, PVOID out);

WINBASEAPI HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* devmode);
WINBASEAPI HDC WINAPI ResetDCW(HDC dc, const DEVMODEW* devmode);
WINBASEAPI int WINAPI StartDocW(HDC dc, const DOCINFOW* info);
WINBASEAPI int WINAPI StartPage(HDC dc);
WINBASEAPI int WINAPI EndPage(HDC dc);
WINBASEAPI int WINAPI EndDoc(HDC dc);
WINBASEAPI int WINAPI AbortDoc(HDC dc);
WINBASEAPI int WINAPI ExtEscape(HDC dc, int escape, int in_size, LPCSTR in, int out_size, LPSTR out);

// Solid brushes and rectangle fills (on a printer DC the fill reaches the driver's
// DrvBitBlt with the brush's colour and the pattern-copy ROP).
WINBASEAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color);
WINBASEAPI int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);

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

// Fonts: enumeration of the TrueType and OpenType fonts installed in the root's
// C:\Windows\Fonts folder, one record per face (and character set) as a display DC
// answers them. Metrics are those of a face whose em square is 16 pixels.
#define LF_FULLFACESIZE 64

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means a variable pitch).
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

#define FW_NORMAL 400
#define FW_BOLD 700

#define OUT_STROKE_PRECIS 3
#define CLIP_STROKE_PRECIS 2
#define DRAFT_QUALITY 1

#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040
#define NTM_PS_OPENTYPE 0x00020000

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
static_assert(sizeof(TEXTMETRICW) == 60 && offsetof(TEXTMETRICW, tmFirstChar) == 44 &&
              offsetof(TEXTMETRICW, tmItalic) == 52 && offsetof(TEXTMETRICW, tmCharSet) == 56);

typedef struct tagNEWTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    DWORD ntmFlags;
    UINT ntmSizeEM;      // font units per em
    UINT ntmCellHeight;  // font units
    UINT ntmAvgWidth;    // font units
} NEWTEXTMETRICW, *PNEWTEXTMETRICW;
static_assert(sizeof(NEWTEXTMETRICW) == 76 && offsetof(NEWTEXTMETRICW, tmCharSet) == 56 &&
              offsetof(NEWTEXTMETRICW, ntmFlags) == 60 && offsetof(NEWTEXTMETRICW, ntmAvgWidth) == 72);

typedef struct tagFONTSIGNATURE {
    DWORD fsUsb[4];  // Unicode ranges
    DWORD fsCsb[2];  // code pages
} FONTSIGNATURE;
static_assert(sizeof(FONTSIGNATURE) == 24);

typedef struct tagNEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;
static_assert(sizeof(NEWTEXTMETRICEXW) == 100 && offsetof(NEWTEXTMETRICEXW, ntmFontSig) == 76);

typedef struct tagENUMLOGFONTW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
} ENUMLOGFONTW, *LPENUMLOGFONTW;
static_assert(sizeof(ENUMLOGFONTW) == 284 && offsetof(ENUMLOGFONTW, elfFullName) == 92 &&
              offsetof(ENUMLOGFONTW, elfStyle) == 220);

typedef struct tagENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;
static_assert(sizeof(ENUMLOGFONTEXW) == 348 && offsetof(ENUMLOGFONTEXW, elfScript) == 284);

// The callback receives an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW (EnumFontFamiliesW: their
// first parts, ENUMLOGFONTW and NEWTEXTMETRICW); returning 0 ends the enumeration.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD font_type,
                                     LPARAM data);

// Families in name order. Without a family: one record per family (its regular face);
// with one: each face of that family. The result is the callback's last answer, 1 when
// it was never called, 0 for a handle that is no DC (ERROR_INVALID_HANDLE).
WINBASEAPI int WINAPI EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM data);
// The same chosen by lfFaceName (empty: every family) and lfCharSet (DEFAULT_CHARSET: a
// record for each character set a face covers). `flags` must be 0.
WINBASEAPI int WINAPI EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM data,
                                          DWORD flags);
