// The graphics engine's driver interface as the stand-in offers it to kelvgr: the
// records the engine and the driver exchange (with the x64 layouts the driver is
// written against) and the Eng*/…OBJ_ callbacks the engine answers. Grown only as far
// as the driver reaches into it.
#pragma once

#include <cstddef>

#include "win/wintypes.h"

// Declares plain data records, flag values and function prototypes, with no logic of its own
// beyond compile-time layout checks. A driver publishes its entry points as DRVFN pairs listed by
// a DRVENABLEDATA, and describes its device through GDIINFO and DEVINFO. Drawing then works on
// engine objects such as SURFOBJ, CLIPOBJ, PATHOBJ and STROBJ, whose visible fields are only a
// summary. The details come from callbacks, mostly as a start call followed by repeated
// enumeration calls that fill ENUMRECTS, PATHDATA or GLYPHPOS batches. Coordinates are either
// whole device units or 28.4 fixed point, and the two must not be mixed.
typedef float FLOATL;
// Signed 28.4 fixed point: the low four bits hold sixteenths, so 1.5 is stored as 24 and -0.25 as
// -4. Adding a whole pixel means adding 16, not 1.
typedef LONG FIX;
// A decimal scaled by 10000, so 0.3127 is stored as 3127.
typedef LONG LDECI4;
typedef ULONG FLONG;
typedef SHORT FWORD;
typedef USHORT FSHORT;
// A 32-bit byte offset rather than a pointer, so it stays four bytes on x64 and a block that uses
// it can be moved in memory as a whole.
typedef LONG PTRDIFF;
// A placeholder signature only. An entry must be cast to this type when stored and back to its
// real signature before it is called.
typedef LONG_PTR (*PFN)();

KELV_DECLARE_HANDLE(DHPDEV);
KELV_DECLARE_HANDLE(DHSURF);
KELV_DECLARE_HANDLE(HSURF);
KELV_DECLARE_HANDLE(HDEV);
// An alias, not a separate handle type: the compiler accepts an HBM wherever an HSURF is expected,
// and overloads cannot tell them apart.
typedef HSURF HBM;

// The union carries no tag. In LINEATTRS the LA_GEOMETRIC bit decides the reading: float for
// geometric lines, integer for cosmetic ones. Reading the wrong member yields a reinterpreted bit
// pattern, not a converted number.
typedef union _FLOAT_LONG {
    FLOATL e;
    LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

typedef struct _POINTFIX {
    FIX x;
    FIX y;
} POINTFIX, *PPOINTFIX;

// Function indices of the driver's function table.
enum : ULONG {
    // These numbers are fixed interface slots, so the gaps are deliberate and entries must not be
    // renumbered to close them.
    INDEX_DrvEnablePDEV = 0,
    INDEX_DrvCompletePDEV = 1,
    INDEX_DrvDisablePDEV = 2,
    INDEX_DrvEnableSurface = 3,
    INDEX_DrvDisableSurface = 4,
    INDEX_DrvResetPDEV = 7,
    INDEX_DrvRealizeBrush = 12,
    INDEX_DrvStrokePath = 14,
    INDEX_DrvFillPath = 15,
    INDEX_DrvStrokeAndFillPath = 16,
    INDEX_DrvBitBlt = 18,
    INDEX_DrvCopyBits = 19,
    INDEX_DrvStretchBlt = 20,
    INDEX_DrvTextOut = 23,
    INDEX_DrvEscape = 24,
    INDEX_DrvQueryFont = 26,
    INDEX_DrvQueryFontTree = 27,
    INDEX_DrvQueryFontData = 28,
    INDEX_DrvSendPage = 32,
    INDEX_DrvStartPage = 33,
    INDEX_DrvEndDoc = 34,
    INDEX_DrvStartDoc = 35,
    INDEX_DrvGetGlyphMode = 37,
    INDEX_DrvQueryAdvanceWidths = 53,
    INDEX_DrvStretchBltROP = 69,
    INDEX_LAST = 89,
};

constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x20000;
constexpr ULONG DRVQUERY_USERMODE = 1;

// One table entry: slot number and function. Four padding bytes follow iFunc because the pointer
// needs 8-byte alignment, giving 4 + 4 + 8 = 16.
typedef struct _DRVFN {
    ULONG iFunc;
    PFN pfn;
} DRVFN, *PDRVFN;
// Like the other pointer-bearing checks below, this holds only with 8-byte pointers; a 32-bit
// build would get 8 bytes here and stop compiling.
static_assert(sizeof(DRVFN) == 16 && offsetof(DRVFN, pfn) == 8);

typedef struct tagDRVENABLEDATA {
    ULONG iDriverVersion;
    // Number of DRVFN entries at pdrvfn. The table has no terminator, so this count must change
    // with it.
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;
static_assert(sizeof(DRVENABLEDATA) == 16 && offsetof(DRVENABLEDATA, pdrvfn) == 8);

typedef struct _CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
} CIECHROMA;

// Seven chromaticities of 12 bytes and nine 4-byte values give 84 + 36 = 120. The record holds no
// pointers, so its size is the same at either pointer width.
typedef struct _COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;
static_assert(sizeof(COLORINFO) == 120);

// Field order is the contract here. The nineteen ULONGs and three LONGs at the front occupy 88
// bytes, which puts ptlPhysOffset at 88; the embedded COLORINFO then runs from 108 to 228. Adding
// or retyping a field shifts everything behind it, which the checks after the record catch at the
// points they sample.
typedef struct _GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    // The preceding 4-byte fields end exactly at 280, a multiple of 8, so the three pattern
    // pointers follow without padding.
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;
static_assert(sizeof(GDIINFO) == 320 && offsetof(GDIINFO, ptlPhysOffset) == 88 &&
              offsetof(GDIINFO, ciDevice) == 108 && offsetof(GDIINFO, ulHTPatternSize) == 236 &&
              offsetof(GDIINFO, pHTPatA) == 280 && offsetof(GDIINFO, flShadeBlend) == 304);

// Three 92-byte LOGFONTWs after the first flag word put cFonts at 4 + 276 = 280. hpalDefault then
// needs four bytes of padding before it to reach 296.
typedef struct _DEVINFO {
    // Takes the GCAPS_* bits declared further down.
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;
static_assert(sizeof(DEVINFO) == 312 && offsetof(DEVINFO, cFonts) == 280 && offsetof(DEVINFO, hpalDefault) == 296 &&
              offsetof(DEVINFO, flGraphicsCaps2) == 304);

typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    // Signed distance in bytes from one scan line to the next one down: row y starts at pvScan0 +
    // y * lDelta. In a bottom-up bitmap of three 8-byte rows, lDelta is -8, pvScan0 is pvBits +
    // 16, and row 2 lands on pvBits. Treating it as unsigned breaks such surfaces.
    LONG lDelta;
    ULONG iUniq;
    // A BMF_* code, not a bit count: 32 bits per pixel is stored as 6.
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;
static_assert(sizeof(SURFOBJ) == 80 && offsetof(SURFOBJ, sizlBitmap) == 32 && offsetof(SURFOBJ, pvBits) == 48 &&
              offsetof(SURFOBJ, iType) == 76);

// iDComplexity holds a DC_* value. For DC_RECT the bounds are the whole clip; for DC_COMPLEX they
// only enclose it, and the actual rectangles have to be enumerated.
typedef struct _CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;
static_assert(sizeof(CLIPOBJ) == 24 && offsetof(CLIPOBJ, iDComplexity) == 20);

typedef struct _BRUSHOBJ {
    // A plain colour when the brush is solid; 0xFFFFFFFF marks a patterned brush, whose
    // realisation is reached through pvRbrush.
    ULONG iSolidColor;
    PVOID pvRbrush;
    FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;
static_assert(sizeof(BRUSHOBJ) == 24 && offsetof(BRUSHOBJ, pvRbrush) == 8 && offsetof(BRUSHOBJ, flColorType) == 16);

typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    // An index table of cEntries colours, meaningful when flXlate has XO_TABLE. XLATEOBJ_iXlate
    // covers a single colour without the caller choosing a method.
    ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;
static_assert(sizeof(XLATEOBJ) == 24 && offsetof(XLATEOBJ, pulXlate) == 16);

// Carries no matrix. The coefficients are obtained through the XFORMOBJ_* callbacks.
typedef struct _XFORMOBJ {
    ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;
static_assert(sizeof(XFORMOBJ) == 4);

// Holds flags and a curve count but no points; those come from PATHOBJ_vEnumStart and
// PATHOBJ_bEnum.
typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;
} PATHOBJ, *PPATHOBJ;
static_assert(sizeof(PATHOBJ) == 8);

typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;
static_assert(sizeof(FONTOBJ) == 64 && offsetof(FONTOBJ, iTTUniq) == 16 && offsetof(FONTOBJ, pvProducer) == 56);

typedef ULONG HGLYPH;

typedef struct _GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    // First byte of a variable-length bitmap. Size a glyph from offsetof(aj), not sizeof, which
    // includes tail padding. Monochrome rows are padded to whole bytes, so a 10 by 3 glyph needs
    // 16 + 2 * 3 = 22 bytes.
    BYTE aj[1];
} GLYPHBITS;
static_assert(offsetof(GLYPHBITS, aj) == 16);

// Nothing in the union says which pointer is valid; that follows from whether glyphs were
// requested as FO_GLYPHBITS or FO_PATHOBJ.
typedef union _GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
} GLYPHDEF;

typedef struct _GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
} GLYPHPOS;
static_assert(sizeof(GLYPHPOS) == 24 && offsetof(GLYPHPOS, ptl) == 16);

typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    // Can be null when the positions are not all available at once; the glyphs must then be
    // fetched through STROBJ_bEnum.
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;
static_assert(sizeof(STROBJ) == 48 && offsetof(STROBJ, pgp) == 32);

typedef struct _LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    // Number of entries in the pstyle dash array, which uses the same float or integer reading as
    // elWidth.
    ULONG cstyle;
    PFLOAT_LONG pstyle;
    FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;
static_assert(sizeof(LINEATTRS) == 40 && offsetof(LINEATTRS, pstyle) == 24 && offsetof(LINEATTRS, elStyleState) == 32);

// Coordinates in 28.36 fixed point, 32 more fraction bits than FIX, so shifting right by 32 gives
// the 28.4 value.
typedef struct _POINTQF {
    LARGE_INTEGER x;
    LARGE_INTEGER y;
} POINTQF;

typedef struct _PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
} PANOSE;

// Header of one contiguous block. The dp* members are byte offsets from the start of this record
// to data stored behind it, so the block stays valid when copied whole, but copying only
// sizeof(IFIMETRICS) bytes loses the names.
typedef struct _IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
    // The fields before it end at 182. This pointer-sized member sits at 184, raising the record's
    // alignment to 8 and its size to 192, so data placed directly behind starts aligned.
    PVOID Align;
} IFIMETRICS, *PIFIMETRICS;
static_assert(sizeof(IFIMETRICS) == 192 && offsetof(IFIMETRICS, jWinCharSet) == 44 &&
              offsetof(IFIMETRICS, chFirstChar) == 108 && offsetof(IFIMETRICS, rclFontBox) == 144 &&
              offsetof(IFIMETRICS, panose) == 172);

// Offsets count from the start of this record, not from the enclosing IFIMETRICS. Each leads to a
// FONTDIFF with the metrics that change under that simulation.
typedef struct _FONTSIM {
    PTRDIFF dpBold;
    PTRDIFF dpItalic;
    PTRDIFF dpBoldItalic;
} FONTSIM;
static_assert(sizeof(FONTSIM) == 12);

typedef struct _FONTDIFF {
    BYTE jReserved1;
    BYTE jReserved2;
    BYTE jReserved3;
    BYTE bWeight;
    USHORT usWinWeight;
    FSHORT fsSelection;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    POINTL ptlCaret;
} FONTDIFF;
static_assert(sizeof(FONTDIFF) == 20);

typedef struct _FD_KERNINGPAIR {
    WCHAR wcFirst;
    WCHAR wcSecond;
    FWORD fwdKern;
} FD_KERNINGPAIR;
static_assert(sizeof(FD_KERNINGPAIR) == 6);

// Maps consecutive characters to glyph handles: with wcLow 0x41 and cGlyphs 3 the run covers 0x41
// to 0x43, and phg[1] belongs to 0x42.
typedef struct _WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    ULONG* phg;
} WCRUN;
static_assert(sizeof(WCRUN) == 16);

typedef struct _FD_GLYPHSET {
    ULONG cjThis;
    FLONG flAccel;
    ULONG cGlyphsSupported;
    ULONG cRuns;
    // Declared with one element but followed by cRuns of them. The header and run array take 16 +
    // 16 * cRuns bytes, so three runs need 64.
    WCRUN awcrun[1];
} FD_GLYPHSET, *PFD_GLYPHSET;
static_assert(sizeof(FD_GLYPHSET) == 32 && offsetof(FD_GLYPHSET, awcrun) == 16);

// Buffer shape for CLIPOBJ_bEnum: a count, then that many rectangles. Room for n rectangles takes
// 4 + 16 * n bytes, and sizeof alone covers just one.
typedef struct _ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
} ENUMRECTS;

// One batch of a path. With PD_BEZIERS the points come in threes, two controls and an end, and
// each curve starts at the point before it, which may lie in the previous batch. A figure can span
// batches, so the current point must be kept between calls.
typedef struct _PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;
static_assert(sizeof(PATHDATA) == 16);

// Surface types, bitmap formats, hooks and clip kinds.
constexpr USHORT STYPE_BITMAP = 0;
constexpr USHORT STYPE_DEVICE = 1;
constexpr USHORT STYPE_DEVBITMAP = 3;
constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;
// HOOK_* bits tell EngAssociateSurface which drawing calls on the surface go to the driver. A
// hooked call needs its matching INDEX_Drv* entry in the function table.
constexpr FLONG HOOK_BITBLT = 0x1;
constexpr FLONG HOOK_STRETCHBLT = 0x2;
constexpr FLONG HOOK_TEXTOUT = 0x8;
constexpr FLONG HOOK_STROKEPATH = 0x20;
constexpr FLONG HOOK_FILLPATH = 0x40;
constexpr FLONG HOOK_STROKEANDFILLPATH = 0x80;
constexpr FLONG HOOK_COPYBITS = 0x400;
constexpr FLONG HOOK_STRETCHBLTROP = 0x2000;
constexpr BYTE DC_TRIVIAL = 0;
constexpr BYTE DC_RECT = 1;
constexpr BYTE DC_COMPLEX = 3;
constexpr ULONG CT_RECTANGLES = 0;
constexpr ULONG CD_ANY = 4;
constexpr FLONG PD_BEGINSUBPATH = 0x1;
constexpr FLONG PD_ENDSUBPATH = 0x2;
constexpr FLONG PD_CLOSEFIGURE = 0x8;
constexpr FLONG PD_BEZIERS = 0x10;
constexpr ULONG PAL_INDEXED = 0x1;
constexpr ULONG PAL_BITFIELDS = 0x2;
constexpr ULONG PAL_RGB = 0x4;
constexpr ULONG PAL_BGR = 0x8;
constexpr ULONG ED_ABORTDOC = 1;
constexpr FLONG LA_GEOMETRIC = 0x1;
constexpr ULONG FO_GLYPHBITS = 1;
constexpr ULONG QFT_KERNPAIRS = 2;
constexpr ULONG QFT_GLYPHSET = 3;
constexpr ULONG DCR_SOLID = 0;

// Engine callbacks.
WINBASEAPI HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
WINBASEAPI BOOL WINAPI EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
WINBASEAPI BOOL WINAPI EngDeleteSurface(HSURF surface);
// Every successful lock needs a matching EngUnlockSurface, and the SURFOBJ must not be used after
// it.
WINBASEAPI SURFOBJ* WINAPI EngLockSurface(HSURF surface);
WINBASEAPI VOID WINAPI EngUnlockSurface(SURFOBJ* surface);
WINBASEAPI BOOL WINAPI EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color);
WINBASEAPI HPALETTE WINAPI EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green,
                                            FLONG blue);
WINBASEAPI BOOL WINAPI EngDeletePalette(HPALETTE palette);
WINBASEAPI FD_GLYPHSET* WINAPI EngComputeGlyphSet(INT code_page, INT first, INT count);
WINBASEAPI VOID WINAPI EngFreeGlyphSet(FD_GLYPHSET* glyph_set);
WINBASEAPI ULONG WINAPI BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);
WINBASEAPI ULONG WINAPI CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
// size is in bytes, not rectangles. The result says whether more remain, so the batch delivered
// with FALSE still has to be drawn; a loop that tests the result before using the buffer drops the
// last rectangles.
WINBASEAPI BOOL WINAPI CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer);
WINBASEAPI VOID WINAPI PATHOBJ_vEnumStart(PATHOBJ* path);
// As with clip enumeration, FALSE means no further batches, while data still describes the one
// just returned. Call PATHOBJ_vEnumStart first to begin at the first point.
WINBASEAPI BOOL WINAPI PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);

// ---- paths, clips, brushes, colour translation and transforms -------------------------------

typedef struct _RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
} RECTFX, *PRECTFX;

// The stand-in keeps transform values as plain floats.
typedef FLOATL FLOATOBJ;
typedef struct _FLOATOBJ_XFORM {
    FLOATOBJ eM11;
    FLOATOBJ eM12;
    FLOATOBJ eM21;
    FLOATOBJ eM22;
    FLOATOBJ eDx;
    FLOATOBJ eDy;
} FLOATOBJ_XFORM, *PFLOATOBJ_XFORM;

constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
// A flag for SURFOBJ.fjBitmap, not a format code, although its value equals BMF_1BPP.
constexpr USHORT BMF_TOPDOWN = 0x1;
constexpr FLONG PO_BEZIERS = 0x1;
constexpr FLONG PO_ELLIPSE = 0x2;
constexpr ULONG GX_IDENTITY = 0;
constexpr ULONG GX_OFFSET = 1;
constexpr ULONG GX_SCALE = 2;
constexpr ULONG GX_GENERAL = 3;
constexpr FLONG XO_TABLE = 0x2;
constexpr FLONG LA_ALTERNATE = 0x2;
constexpr FLONG LA_STARTGAP = 0x4;
constexpr FLONG LA_STYLED = 0x8;
// Zero is a real choice for both joins and caps, so a zero-filled LINEATTRS asks for round ones.
constexpr ULONG JOIN_ROUND = 0;
constexpr ULONG JOIN_BEVEL = 1;
constexpr ULONG JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0;
constexpr ULONG ENDCAP_SQUARE = 1;
constexpr ULONG ENDCAP_BUTT = 2;
constexpr FLONG FP_ALTERNATEMODE = 1;
constexpr FLONG FP_WINDINGMODE = 2;
// All bits set, so for calls returning ULONG a result of zero stays distinct from failure.
constexpr ULONG DDI_ERROR = 0xFFFFFFFFu;

WINBASEAPI VOID WINAPI PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
// The clip region as a path of closed rectangles; released with EngDeletePath.
WINBASEAPI PATHOBJ* WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ* clip);
WINBASEAPI VOID WINAPI EngDeletePath(PATHOBJ* path);
WINBASEAPI ULONG WINAPI XFORMOBJ_iGetFloatObjXform(XFORMOBJ* xform, FLOATOBJ_XFORM* out);
WINBASEAPI ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);
// Room for the driver's realisation of a brush, owned by the brush.
WINBASEAPI PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size);
// The realisation, asking the driver's DrvRealizeBrush for it the first time.
WINBASEAPI PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
constexpr FLONG GCAPS_BEZIERS = 0x1;
constexpr FLONG GCAPS_GEOMETRICWIDE = 0x2;
constexpr FLONG GCAPS_ALTERNATEFILL = 0x4;
constexpr FLONG GCAPS_WINDINGFILL = 0x8;
// ---- text: string, font and glyph objects ----
typedef struct _XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
} XFORML, *PXFORML;
// The transform and its simplest form (GX_*); a missing transform is the identity.
WINBASEAPI ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out);

// The fx* members are 28.4 values, while rclInk is in whole pixels. ptqD repeats the advance as a
// vector with finer precision, which also serves rotated text.
typedef struct _GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
} GLYPHDATA;

typedef struct _POINTE {
    FLOATL x;
    FLOATL y;
} POINTE;

typedef struct _FD_XFORM {
    FLOATL eXX;
    FLOATL eXY;
    FLOATL eYX;
    FLOATL eYY;
} FD_XFORM;

// Mixes units: lD and the POINTL members are whole device units, while the FIX ascender and
// descender are 28.4. A maximum ascender of 12 pixels is therefore stored as 192.
typedef struct _FD_DEVICEMETRICS {
    FLONG flRealizedType;
    POINTE pteBase;
    POINTE pteSide;
    LONG lD;
    FIX fxMaxAscender;
    FIX fxMaxDescender;
    POINTL ptlUnderline1;
    POINTL ptlStrikeOut;
    POINTL ptlULThickness;
    POINTL ptlSOThickness;
    ULONG cxMax;
    ULONG cyMax;
    ULONG cjGlyphMax;
    FD_XFORM fdxQuantized;
    LONG lNonLinearExtLeading;
    LONG lNonLinearIntLeading;
    LONG lNonLinearMaxCharWidth;
    LONG lNonLinearAvgCharWidth;
    LONG lMinA;
    LONG lMinC;
    LONG lMinD;
    LONG alReserved[1];
} FD_DEVICEMETRICS;
static_assert(sizeof(FD_DEVICEMETRICS) == 124);

constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x1;
constexpr FLONG SO_HORIZONTAL = 0x2;
constexpr FLONG SO_VERTICAL = 0x4;
constexpr FLONG SO_REVERSED = 0x8;
constexpr FLONG SO_GLYPHINDEX_TEXTOUT = 0x400;
// Bits for FONTOBJ.flFontType. FO_GLYPHBITS and FO_PATHOBJ share the values 1 and 2 with the first
// two but are request modes for FONTOBJ_cGetGlyphs, so the sets are not interchangeable.
constexpr FLONG FO_TYPE_RASTER = 0x1;
constexpr FLONG FO_TYPE_DEVICE = 0x2;
constexpr FLONG FO_TYPE_TRUETYPE = 0x4;
constexpr FLONG FO_SIM_BOLD = 0x2000;
constexpr FLONG FO_SIM_ITALIC = 0x4000;
constexpr ULONG FO_PATHOBJ = 2;
constexpr ULONG QFD_GLYPHANDBITMAP = 1;
constexpr ULONG QFD_MAXEXTENTS = 3;
// XFORMOBJ_bApplyXform modes: font units to whole device units, or to 28.4 device units.
constexpr ULONG XF_LTOL = 0;
constexpr ULONG XF_LTOFX = 2;

WINBASEAPI VOID WINAPI STROBJ_vEnumStart(STROBJ* string);
// Delivers glyphs in batches through count and positions; TRUE means more follow, so the final
// batch arrives with FALSE.
WINBASEAPI BOOL WINAPI STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** positions);
WINBASEAPI ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, PVOID* out);
WINBASEAPI IFIMETRICS* WINAPI FONTOBJ_pifi(FONTOBJ* font);
WINBASEAPI XFORMOBJ* WINAPI FONTOBJ_pxoGetXform(FONTOBJ* font);
// The mode also fixes how out is read: POINTL for XF_LTOL, POINTFIX for XF_LTOFX. A coordinate
// that transforms to 2.5 becomes 40 under XF_LTOFX, whereas XF_LTOL keeps no fraction.
WINBASEAPI BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out);
