// Raster image output and bitmap transfers. `RenderBlt` sorts a block transfer by its
// raster operation into a solid fill, a brush fill, nothing, or a source image; a source
// image is cut out of the engine's surface, brought to one of four pixel forms, reduced,
// classified for the page colour, colour-matched, turned and compressed, and sent as a
// 'Cq' image (or held with its picture's other strips), or as a 'Cp' mask painted with
// the brush colour.
#pragma once

#include <cstdint>

#include "device/jobs/drawing_services.h"
#include "device/korva/korva_encoder.h"
#include "graphics/image_reduction.h"
#include "win/winddi.h"
#include "win/windows.h"

namespace kelv::graphics {

// Bits per pixel of an engine bitmap format; 0 for a format the transfers do not know.
uint32_t BitmapFormatBits(ULONG format);

// Colour-translation kinds of a source (bits).
inline constexpr uint32_t kXlateShift = 1;    // rows start inside a byte: shift first
inline constexpr uint32_t kXlateTo24 = 2;     // each pixel converted to 24 bits
inline constexpr uint32_t kXlateSwap = 4;     // first and third byte exchanged
inline constexpr uint32_t kXlateDropTop = 8;  // the fourth byte of a 32-bit pixel dropped
uint32_t GetXlateKind(const SURFOBJ* source, XLATEOBJ* xlate);
// A colour through the translation: the table entry for an index inside it, else the
// value itself.
ULONG TranslateColor(XLATEOBJ* xlate, ULONG value);

// Converts one row of `width` pixels of 16, 24 or 32 bits into 3-byte pixels.
void ConvertRowTo24(const uint8_t* row, uint8_t* out, uint32_t width, uint32_t bits, uint32_t kind,
                    XLATEOBJ* xlate);
// One bit a pixel, set for white pixels, first pixel in bit 7.
void ConvertRowToMask(const uint8_t* row, uint8_t* out, uint32_t width, uint32_t bits, uint32_t kind,
                      XLATEOBJ* xlate);

// The rows of the region, locked; the caller unlocks and frees `*handle`. Null on failure.
uint8_t* ConvertImageRows(const SURFOBJ* source, SIZEL size, POINTL origin, XLATEOBJ* xlate, int purpose,
                          HGLOBAL* handle, ReductionState* reduction, uint8_t band_compression);
uint8_t* CopyMaskRows(const SURFOBJ* mask, SIZEL size, POINTL origin, HGLOBAL* handle);

// 0 turned (`*out` points into the buffer), non-zero not turned.
[[nodiscard]] int RotateImage(RotateBuffer* buffer, uint32_t width, uint32_t height, uint64_t row_bytes,
                              uint32_t bits_per_pixel, const uint8_t* data, uint32_t alignment, uint8_t** out);

[[nodiscard]] int EmitSourceImage(Pdev* pdev, const SURFOBJ* source, const SURFOBJ* mask, SIZEL size, POINTL origin,
                                  POINTL mask_origin, const RECTL& destination, XLATEOBJ* xlate,
                                  const float matrix[6], CLIPOBJ* clip, ReductionState* reduction);
[[nodiscard]] int EmitMaskBlt(Pdev* pdev, const SURFOBJ* source, SIZEL size, POINTL origin, const RECTL& destination,
                              XLATEOBJ* xlate, const float matrix[6], uint32_t code, ReductionState* reduction);

[[nodiscard]] int IsBlackWhiteMaskBlt(const SURFOBJ* source, SIZEL size, POINTL origin, XLATEOBJ* xlate,
                                      BRUSHOBJ* brush, uint8_t kind, uint32_t code);
[[nodiscard]] int RenderSourceImage(Pdev* pdev, CLIPOBJ* clip, const SURFOBJ* source, const SURFOBJ* mask, SIZEL size,
                                    POINTL origin, const POINTL* mask_origin, const RECTL& destination,
                                    const RECTL& normalised, XLATEOBJ* xlate, BRUSHOBJ* brush,
                                    const POINTL* brush_origin, uint8_t kind, uint32_t code);
BOOL RenderBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target_rect,
               RECTL* source_rect, POINTL* source_origin, POINTL* mask_origin, BRUSHOBJ* brush, POINTL* brush_origin,
               ULONG rop4, int call_kind, void* color_adjustment, ULONG stretch_mode);

}  // namespace kelv::graphics
