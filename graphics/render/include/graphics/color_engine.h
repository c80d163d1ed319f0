// The colour matching engine: ICC input profiles (matrix/TRC and lut-based A2B0), the
// monitor model, the brightness/saturation/contrast matrix and the grey adjustment, all
// applied to 8-bit pixels (blue, green, red in memory) in integer arithmetic only.
// This header is the small interface kelvui links for its previews and profile checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/windows.h"

namespace kelv::graphics {

inline constexpr int kGridPoints = 17;                                     // per axis
inline constexpr int kGridNodes = kGridPoints * kGridPoints * kGridPoints;  // 4913
inline constexpr size_t kGridBytes = size_t{kGridNodes} * 3 * sizeof(WORD);  // 29478
inline constexpr int kEncodingEntries = 4096;  // 12-bit linear light in
inline constexpr DWORD kMaxProfileBytes = 4u * 1024 * 1024;

// `ColorTransform` kinds.
inline constexpr LONG kTransformUnusable = -1;
inline constexpr LONG kTransformMatrix = 0;
inline constexpr LONG kTransformGrid = 1;

struct ColorTransform {
    WORD curves[3][256];  // red, green, blue: 8-bit component -> 16-bit linear light
    LONG matrix[9];       // 16.16; rows output red, green, blue; columns input red, green, blue
    HGLOBAL grid_memory;  // owned, movable: kGridNodes nodes of red, green, blue (16-bit)
    WORD* grid;           // the locked grid, node (r, g, b) at r x 289 + g x 17 + b
    LONG kind;
    LONG corners[24];  // monitor model top cell: 8 corners (bit 2 red, 1 green, 0 blue) x 3 outputs, 16-bit
    LONG corner_flag;
};

struct ColorAdjustMatrix {
    LONG matrix[9];  // 16.16
    LONG offset[3];  // 16.16, one per output
};

struct GreyAdjust {
    LONG gain;    // 16.16
    LONG offset;  // 16.16
};

// Header check codes.
inline constexpr int kProfileAcsp = 1;
inline constexpr int kProfileNicc = 2;

// 1 'acsp', 2 'nicc'; -1 null path; -2 cannot open; -3 fewer than 132 bytes; -4 closing
// failed; -5 other signature; -6 colour space or class unusable; -7 connection space.
[[nodiscard]] int CheckIccProfileHeader(const char* path);
// 0 ok; -1 null transform; -2 cannot open (also: not a regular file); -3 read failure,
// short file, more than 4 MiB or a tag outside the file; -4 closing failed; -5 bad
// signature; -6 colour space or class; -7 connection space or required tags missing
// (or numbers that cannot make a transform); -8 out of memory.
[[nodiscard]] int LoadIccProfile(ColorTransform* transform, const char* path);
// The same over a profile already in memory (what the loader reads from the file).
[[nodiscard]] int LoadIccProfileBytes(ColorTransform* transform, const uint8_t* bytes, size_t size);
// Temperature 5000, 6500 or 9300; gamma code 10, 14, 18, 22 or 26. 0, or -1 (unusable).
[[nodiscard]] int BuildMonitorModel(ColorTransform* transform, LONG temperature, LONG gamma_code);
int FreeColorTransform(ColorTransform* transform);

[[nodiscard]] int MakeColorAdjustMatrix(ColorAdjustMatrix* matrix, LONG brightness, LONG saturation,
                                        LONG contrast);
[[nodiscard]] int MakeGreyAdjust(GreyAdjust* grey, LONG brightness, LONG contrast);

// Pixels are 3 bytes (blue, green, red); `out` may be `pixels`. A null transform,
// matrix or grey adjustment copies.
void ApplyColorTransform(const ColorTransform* transform, const BYTE* pixels, BYTE* out, size_t count);
void ApplyColorAdjustMatrix(const ColorAdjustMatrix* matrix, const BYTE* pixels, BYTE* out, size_t count);
void ApplyGreyAdjust(const GreyAdjust* grey, const BYTE* bytes, BYTE* out, size_t count);

// The 4096-entry table from 12-bit linear light to 8-bit sRGB.
const BYTE* SrgbEncodingTable();

}  // namespace kelv::graphics
