// libFuzzer target over the SVG reader's picture decoders: any bytes are decoded into a
// whole DIB within the limits or refused with a reason, never read or written past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/svg_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelv::document::SvgPicture picture;
    std::string error;
    if (!kelv::document::DecodePicture(data, size, &picture, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 ||
        static_cast<uint64_t>(picture.width) * picture.height > kelv::document::kLargestPicturePixels ||
        picture.bits.size() != static_cast<size_t>(picture.stride) * picture.height ||
        (picture.bits_per_pixel == 8 && picture.palette.empty()) ||
        (!picture.mask.empty() && picture.mask.size() != static_cast<size_t>(picture.mask_stride) * picture.height)) {
        std::abort();
    }
    return 0;
}
