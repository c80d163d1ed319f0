// What the profile loader shares with the rest of the colour engine: the fixed output
// matrix, its adaptation to a profile's white, and the checked step into 16.16.
#pragma once

#include "graphics/color_engine.h"

namespace kelv::graphics::color_detail {

// XYZ to linear sRGB, rows red, green, blue.
extern const double kXyzToSrgb[9];

// 3x3 helpers on row-major arrays.
void MultiplyMatrix(const double a[9], const double b[9], double out[9]);
bool InvertMatrix(const double m[9], double out[9]);

// XYZ-to-sRGB x the von Kries adaptation from `white` (XYZ) to D65; false when the
// white cannot be adapted (zero or negative sums, a zero denominator, non-finite values).
bool AdaptedOutputMatrix(const double white[3], double out[9]);

// Each entry x 65536 truncated toward zero; false (nothing stored) when an entry is not
// finite or does not fit 16.16.
bool StoreFixedMatrix(const double m[9], LONG out[9]);

// Makes the transform unusable and frees its grid.
void ResetTransform(ColorTransform* transform);

}  // namespace kelv::graphics::color_detail
