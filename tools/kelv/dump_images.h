// Image data of a job as `kelv dump` checks it: each 'Cq' image with a source is decoded
// as the printer would (the row coder with our decoder, JPEG through libjpeg, raw rows by
// their length; the outside compressor's data only by length) and may be written as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/korva_decoder.h"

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

}  // namespace kelv::tool
