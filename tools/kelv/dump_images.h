// Image data of a job as `kelv dump` checks it: each 'Cq' image with a source is decoded
// as the printer would (the row coder with our decoder, JPEG through libjpeg, raw rows by
// their length; the outside compressor's data only by length) and may be written as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/korva/korva_decoder.h"

namespace kelv::tool {

struct ImageNote {
    size_t item;       // index of the 'Cq' in the listing
    std::string text;  // one line about its data
};

struct ImageDump {
    bool ok = true;
    std::vector<ImageNote> notes;
    size_t error_offset = 0;  // in the job
    std::string error;
};

// Checks every image of a listed job; with `png_folder` each decoded image is written there
// as image-N.png (N from 1 in job order). Stops at the first image that cannot be decoded.
ImageDump DumpImages(const std::vector<uint8_t>& job, const device::DecodeResult& listing,
                     const std::string& png_folder);

// One 'Cq' image decoded the same way, for drawing it: luminance or red, green, blue.
struct JobImage {
    uint32_t width = 0, height = 0, channels = 0;  // channels 1 or 3
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> mask;  // 1-bit rows of (width + 7) / 8 bytes; empty without a mask
};

// Decodes the 'Cq' listed as `image`, format 15 taking the palette of the 'AV' listed as
// `palette` (null: none sent). False with the reason, also for an image without a source
// and for data a dump only measures (the outside compressor's).
bool DecodeJobImage(const std::vector<uint8_t>& job, const device::DecodedItem& image,
                    const device::DecodedItem* palette, JobImage* out, std::string* why);

}  // namespace kelv::tool
