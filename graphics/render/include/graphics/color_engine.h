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

// The profile functions' codes (the user interface and the colour set-up compare them).
enum ProfileCode : int {
    kProfileLoaded = 0,
    kProfileNoArgument = -1,  // null path (header check) or null transform (loader)
    kProfileCannotOpen = -2,  // also a folder or other file that is not a regular one
    kProfileUnreadable = -3,  // read failure, short file, over 4 MiB or a tag outside the file
    kProfileCloseFailed = -4,
    kProfileBadSignature = -5,   // neither 'acsp' nor 'nicc'
    kProfileUnusableSpace = -6,  // colour space not RGB, or class neither monitor nor scanner
    kProfileNoTransform = -7,    // connection space or required tags missing, or unusable numbers
    kProfileNoMemory = -8,
};
// What a code means, for messages ("refused" for codes that are not the profile functions').
const char* ProfileCodeText(int code);

// kProfileAcsp or kProfileNicc, or one of the negative codes above (the header alone:
// -3 means fewer than 132 bytes, -7 a connection space neither XYZ nor Lab).
[[nodiscard]] int CheckIccProfileHeader(const char* path);
// kProfileLoaded or one of the negative codes above.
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
