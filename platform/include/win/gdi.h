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
#ifndef GetRValue  // the same definitions as the windowing header's
#define GetRValue(c) (LOBYTE(c))
#define GetGValue(c) (LOBYTE(((WORD)(c)) >> 8))
#define GetBValue(c) (LOBYTE((c) >> 16))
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
// Device-independent rows drawn straight onto a DC (on a printer DC they reach the
// driver's transfer calls).
WINBASEAPI int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int source_width,
                                    int source_height, const void* bits, const BITMAPINFO* info, UINT usage,
                                    DWORD rop);
WINBASEAPI int WINAPI SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy,
                                        UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                                        UINT usage);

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

// ------------------------------------------------------------------ drawing
// Drawing on memory DCs with real pixels: DC state, pens, brushes, shapes, regions,
// block transfers with raster operations, text with rotated and italic fonts. The
// printer DC keeps its own path (FillRect reaches the driver); these calls refuse it.

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN;
static_assert(sizeof(LOGPEN) == 16);

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH;
static_assert(KELV_LP64_LAYOUT(sizeof(LOGBRUSH) == 16 && offsetof(LOGBRUSH, lbHatch) == 8));

#define OBJ_PEN 1
#define OBJ_FONT 6
#define OBJ_REGION 8

// Palette-relative colours.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
#define CLR_INVALID 0xFFFFFFFFu

// Device capabilities.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define RC_BITBLT 0x0001
#define RC_PALETTE 0x0100
#define RC_DI_BITMAP 0x0080
#define RC_STRETCHBLT 0x0800

// Raster operations (ternary: the result bit for pattern P, source S and destination
// D is bit (P << 2 | S << 1 | D) of the code's third byte).
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Binary raster operations of pens (SetROP2).
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define MM_TEXT 1

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define DEFAULT_GUI_FONT 17

// Regions.
#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Text alignment.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define FW_DONTCARE 0
#define FW_LIGHT 300
#define FW_SEMIBOLD 600
#define DIB_PAL_COLORS 1
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

WINBASEAPI int WINAPI GetDeviceCaps(HDC dc, int index);
WINBASEAPI HGDIOBJ WINAPI GetStockObject(int index);
WINBASEAPI HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type);
WINBASEAPI int WINAPI SaveDC(HDC dc);
WINBASEAPI BOOL WINAPI RestoreDC(HDC dc, int saved);

WINBASEAPI COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
WINBASEAPI COLORREF WINAPI GetTextColor(HDC dc);
WINBASEAPI COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
WINBASEAPI COLORREF WINAPI GetBkColor(HDC dc);
WINBASEAPI int WINAPI SetBkMode(HDC dc, int mode);
WINBASEAPI int WINAPI GetBkMode(HDC dc);
WINBASEAPI int WINAPI SetROP2(HDC dc, int rop2);
WINBASEAPI int WINAPI GetROP2(HDC dc);
WINBASEAPI int WINAPI SetPolyFillMode(HDC dc, int mode);
WINBASEAPI int WINAPI SetStretchBltMode(HDC dc, int mode);
WINBASEAPI UINT WINAPI SetTextAlign(HDC dc, UINT align);
WINBASEAPI UINT WINAPI GetTextAlign(HDC dc);
// Only MM_TEXT: one logical unit is one pixel; the window and viewport origins move it.
WINBASEAPI int WINAPI SetMapMode(HDC dc, int mode);
WINBASEAPI BOOL WINAPI SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
WINBASEAPI BOOL WINAPI GetWindowOrgEx(HDC dc, LPPOINT origin);
WINBASEAPI BOOL WINAPI SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
WINBASEAPI BOOL WINAPI GetViewportOrgEx(HDC dc, LPPOINT origin);
WINBASEAPI BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);

// x' = x eM11 + y eM21 + eDx, y' = x eM12 + y eM22 + eDy
typedef struct tagXFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
} XFORM, *PXFORM, *LPXFORM;
static_assert(sizeof(XFORM) == 24);
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
// The world transform is set only in GM_ADVANCED, and that mode is left only with the
// identity in force; a transform that cannot be inverted is refused. On printer DCs it
// places, turns and skews text (TextOutW, ExtTextOutW); shapes, pictures and clips are
// drawn in device units as given.
WINBASEAPI int WINAPI SetGraphicsMode(HDC dc, int mode);
WINBASEAPI int WINAPI GetGraphicsMode(HDC dc);
WINBASEAPI BOOL WINAPI SetWorldTransform(HDC dc, const XFORM* xform);
WINBASEAPI BOOL WINAPI GetWorldTransform(HDC dc, LPXFORM xform);

WINBASEAPI HPEN WINAPI CreatePen(int style, int width, COLORREF color);
WINBASEAPI HPEN WINAPI CreatePenIndirect(const LOGPEN* pen);
WINBASEAPI HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush);
WINBASEAPI HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color);
// A pattern brush copies the bitmap; a monochrome pattern draws its 0 bits in the DC's
// text colour and its 1 bits in the background colour.
WINBASEAPI HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap);

WINBASEAPI COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color);
WINBASEAPI COLORREF WINAPI GetPixel(HDC dc, int x, int y);
WINBASEAPI BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous);
WINBASEAPI BOOL WINAPI LineTo(HDC dc, int x, int y);
WINBASEAPI BOOL WINAPI Polyline(HDC dc, const POINT* points, int count);
WINBASEAPI BOOL WINAPI Polygon(HDC dc, const POINT* points, int count);
WINBASEAPI BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);

WINBASEAPI BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
WINBASEAPI BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
WINBASEAPI BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy,
                                  int source_width, int source_height, DWORD rop);
// Copies with pixels of the source's `transparent` colour left out.
WINBASEAPI BOOL WINAPI TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy,
                                      int source_width, int source_height, UINT transparent);
// Reads rows [start, start + lines) of a bitmap (counted from the bottom row of a
// bottom-up DIB) as a DIB of 1, 4, 8, 24 or 32 bits; with null bits fills in the header
// (size of the image) and, for 1 to 8 bits, the colour table.
WINBASEAPI int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                                UINT usage);

WINBASEAPI HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
WINBASEAPI HRGN WINAPI CreateRectRgnIndirect(const RECT* rect);
WINBASEAPI int WINAPI CombineRgn(HRGN target, HRGN first, HRGN second, int mode);
WINBASEAPI BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom);
WINBASEAPI int WINAPI OffsetRgn(HRGN region, int dx, int dy);
WINBASEAPI int WINAPI GetRgnBox(HRGN region, LPRECT box);
WINBASEAPI BOOL WINAPI PtInRegion(HRGN region, int x, int y);
WINBASEAPI BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush);
// The DC keeps a copy of the region (device units); null removes the clip.
WINBASEAPI int WINAPI SelectClipRgn(HDC dc, HRGN region);
WINBASEAPI int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI int WINAPI GetClipBox(HDC dc, LPRECT box);

WINBASEAPI COLORREF WINAPI GetNearestColor(HDC dc, COLORREF color);
WINBASEAPI UINT WINAPI GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
WINBASEAPI UINT WINAPI SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
WINBASEAPI UINT WINAPI GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);

// Fonts by face name: "MS Shell Dlg", "MS Shell Dlg 2", "Arial" and other sans-serif
// names use Liberation Sans, "Times New Roman" Liberation Serif, "Courier New"
// Liberation Mono, from the root's Fonts folder (DejaVu when missing). Bold and italic
// take the family's own faces; lfEscapement turns the text (tenths of a degree,
// counter-clockwise).
WINBASEAPI HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);
WINBASEAPI HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight,
                                   DWORD italic, DWORD underline, DWORD strike_out, DWORD charset,
                                   DWORD out_precision, DWORD clip_precision, DWORD quality,
                                   DWORD pitch_and_family, LPCWSTR face);
WINBASEAPI BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
WINBASEAPI BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                                   const INT* dx);
WINBASEAPI BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
WINBASEAPI BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
WINBASEAPI int WINAPI GetTextFaceW(HDC dc, int count, LPWSTR face);

WINBASEAPI BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon);
WINBASEAPI BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                                  HBRUSH flicker_free, UINT flags);

// Shapes of several figures, Bézier curves and paths. Printer DCs hand them to the
// driver's path calls; paths are kept by printer DCs only.
WINBASEAPI BOOL WINAPI PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
WINBASEAPI BOOL WINAPI PolyBezier(HDC dc, const POINT* points, DWORD count);
WINBASEAPI BOOL WINAPI PolyBezierTo(HDC dc, const POINT* points, DWORD count);
WINBASEAPI BOOL WINAPI BeginPath(HDC dc);
WINBASEAPI BOOL WINAPI EndPath(HDC dc);
WINBASEAPI BOOL WINAPI CloseFigure(HDC dc);
WINBASEAPI BOOL WINAPI AbortPath(HDC dc);
WINBASEAPI BOOL WINAPI FillPath(HDC dc);
WINBASEAPI BOOL WINAPI StrokePath(HDC dc);
WINBASEAPI BOOL WINAPI StrokeAndFillPath(HDC dc);
WINBASEAPI BOOL WINAPI SelectClipPath(HDC dc, int mode);
WINBASEAPI BOOL WINAPI SetMiterLimit(HDC dc, FLOAT limit, FLOAT* old);
// Wide pens with their end cap and join (PS_GEOMETRIC); solid or hollow brushes;
// PS_USERSTYLE with 1-16 dash and gap lengths (device units for geometric pens).
WINBASEAPI HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD style_count,
                                    const DWORD* style_lengths);
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
