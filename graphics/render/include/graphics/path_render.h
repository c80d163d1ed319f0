// Path rendering: the engine's paths, clips and brushes turned into KORVA commands.
// `RenderPath` is the worker behind the three path drawing calls; the serialized path
// is the self-contained copy of a path that the clip cache and the band store keep;
// the clip cache remembers the printer's clip per physical device; `SelectBrush` is
// the one way a pen or fill brush reaches the printer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/windows.h"
#include "win/winddi.h"

namespace kelv::device {
struct CommandLayer;
}

namespace kelv::graphics {

struct Pdev;

// Draw types; the same numbers are the paint operation of 'AK'.
inline constexpr int kDrawStroke = 1;
inline constexpr int kDrawFill = 2;
inline constexpr int kDrawStrokeAndFill = 3;

// Path kinds.
inline constexpr int kPathEllipse = 1;
inline constexpr int kPathRectangle = 2;
inline constexpr int kPathGeneral = 3;

// ---- serialized paths -------------------------------------------------------------------------

// One record per enumeration record of the path, then all points. A record names its
// points by their byte offset from the start of the block, so a copied block needs no
// relocation and a damaged one cannot point outside itself.
struct SerializedRecord {
    uint32_t flags;   // PD_* of the record
    uint32_t count;   // points
    uint64_t offset;  // of the first point, from the block start
};
static_assert(sizeof(SerializedRecord) == 16);

inline constexpr uint32_t kMaxSerializedBytes = 0x7FFFFFFFu;

// 1 with the size in bytes (16 per record, 8 per point) and the record count; 0 for a
// path too large for a block.
[[nodiscard]] int MeasurePath(PATHOBJ* path, uint32_t* bytes, uint32_t* records);
// Fills a zero-filled block of `bytes` from the path: 1, or 0 when the path holds more
// than was measured (nothing is written past the block).
[[nodiscard]] int FillSerializedPath(PATHOBJ* path, uint8_t* block, uint32_t bytes, uint32_t records);
// True when both blocks hold the same records (flags, counts) and the same points.
bool SameSerializedPath(const uint8_t* a, uint32_t a_bytes, uint32_t a_records, const uint8_t* b,
                        uint32_t b_bytes, uint32_t b_records);
// 4 done (a GPTR block the caller frees with GlobalFree), 3 no memory, 0 empty path.
[[nodiscard]] int SerializePath(PATHOBJ* path, uint8_t** block, uint32_t* bytes, uint32_t* records);

// 'BA' and the segments of the path, without paint operation or end: 1 sent, 0 failed.
[[nodiscard]] int EmitPath(device::CommandLayer* layer, PATHOBJ* path);
[[nodiscard]] int EmitSerializedPath(device::CommandLayer* layer, const uint8_t* block, uint32_t bytes,
                                     uint32_t records);

// ---- path rendering ---------------------------------------------------------------------------

// The physical device of a surface (dhpdev, else dhsurf), unchecked.
Pdev* PdevOfSurface(const SURFOBJ* surface);
// 1 drawn, 0 failed, -1 the device cannot draw.
int RenderPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
               LINEATTRS* line, BRUSHOBJ* fill, POINTL* brush_origin, ULONG mix, FLONG fill_options,
               int draw_type);
int ClassifyPath(PATHOBJ* path, const LINEATTRS* line, XFORMOBJ* xform, int draw_type);
// A rectangle filled with a brush under a clip (the brush fills of block transfers):
// 1 drawn, 0 failed.
int FillRectangle(Pdev* pdev, CLIPOBJ* clip, const RECTL& rect, BRUSHOBJ* brush, POINTL* brush_origin,
                  uint32_t rop4);

// ---- clip cache -------------------------------------------------------------------------------

inline constexpr uint32_t kClipNone = 0;
inline constexpr uint32_t kClipRect = 1;
inline constexpr uint32_t kClipPath = 2;
inline constexpr uint32_t kClipUnsent = 3;

struct ClipCache {
    uint32_t state;
    RECTL rect;      // normalised; meaningful in state 1
    uint8_t* block;  // serialized clip path from the Pdev heap; state 2
    uint32_t bytes;
    uint32_t records;
};

// A clip path kept by the band store.
struct StoredClipPath {
    const uint8_t* block;
    uint32_t bytes;
    uint32_t records;
};

// 1 done, 0 failed. `bounds` are the drawing's pixel bounds, when known.
[[nodiscard]] int SetClipRegion(Pdev* pdev, CLIPOBJ* clip, const RECTL* bounds);
[[nodiscard]] int ApplyClip(Pdev* pdev, CLIPOBJ* clip, PATHOBJ* clip_path, const RECTL* bounds,
                            const StoredClipPath* stored);
// The Pdev's cache (created on first use from its heap), or null without memory.
ClipCache* GetClipCache(Pdev* pdev);
// Frees the cache's block and the cache itself (at the end of a Pdev).
void FreeClipCache(Pdev* pdev);

// ---- brushes ----------------------------------------------------------------------------------

inline constexpr uint8_t kBrushPen = 1;
inline constexpr uint8_t kBrushFill = 2;
inline constexpr uint8_t kBrushBoth = 3;
inline constexpr int32_t kNoRop = -1;

// A brush as DrvRealizeBrush stores it; the pattern rows and the colour table follow.
struct RealizedBrush {
    int32_t width;
    int32_t height;
    int32_t format;  // 1, 2, 3 as BMF_*, or 5 for every 16-, 24- and 32-bit pattern
    uint32_t flags;  // the pattern's fjBitmap with BMF_TOPDOWN
    uint32_t color_count;
    uint32_t color_offset;
    uint32_t hatch;  // 0-5 hatch, 6 and above a pattern
    uint32_t pattern_bytes;
    uint32_t row_bytes;
    uint32_t reserved;
};
static_assert(sizeof(RealizedBrush) == 40);

// Largest pattern the driver realises, in bytes.
inline constexpr uint64_t kMaxPatternBytes = 16u << 20;

uint16_t MixToRop3(ULONG mix);
uint16_t Rop3ToRop2(uint16_t pair);
BOOL RealizeDeviceBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                        ULONG hatch);
// `pair`: a ROP3 pair or ROP4 (16 bits), or kNoRop. 1 selected, 0 failed.
[[nodiscard]] int SelectBrush(Pdev* pdev, uint8_t use, const POINTL* origin, BRUSHOBJ* brush, int32_t pair);
// 1 RGB result (three bytes per pixel), 2 grey (one byte per pixel), 0 failure. Pixels
// are 24-bit, blue, green, red.
[[nodiscard]] int ConvertBrushColor(Pdev* pdev, const uint8_t* pixels, uint32_t width, uint32_t height,
                                    uint8_t* out);
// A single colour operand on the wire is red, green, blue; pixels are blue, green,
// red. Every single colour the brushes send passes here.
void PixelToWireColor(const uint8_t* bgr, uint8_t* rgb);

}  // namespace kelv::graphics
