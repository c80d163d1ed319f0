// Application image drawing and page marks: the conversion of device-unit page
// matrices into the printer's point space. Every step is checked before the result is
// written, so a zero resolution never yields an infinite transform.
#include <cmath>

#include "graphics/job_flow.h"
#include "graphics/page_color.h"

namespace kelv::graphics {

int MakeDeviceToPointTransform(const AffineMatrix* source, AffineMatrix* result, float resolution_x,
                               float resolution_y, float page_height, float x_offset, float y_offset) {
    if (source == nullptr || result == nullptr || resolution_x == 0 || resolution_y == 0) return -1;
    AffineMatrix m = *source;
    MultiplyMatrix(&m, AffineMatrix{{72.0f / resolution_x, 0, 0, 72.0f / resolution_y, 0, 0}});
    MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, -1, 0, page_height}});
    MultiplyMatrix(&m, AffineMatrix{{1, 0, 0, 1, x_offset, y_offset}});
    for (float v : m.m)
        if (!std::isfinite(v)) return -1;
    *result = m;
    return 0;
}

}  // namespace kelv::graphics
