// What of the image compression only the rendering side and its tests reach.
#pragma once

#include <cstdint>

#include "device/output/spool_file.h"
#include "graphics/row_coder.h"

struct jpeg_compress_struct;

namespace kelv::graphics {

// The row-coded image through the band store's spool file, when no output block of the
// image's size can be had: rows are coded into a two-row work buffer and written to the
// spool file, then read back over the rows. Takes over (and always frees) the coder.
[[nodiscard]] uint32_t RowCodeImageInSpool(RowCoder* coder, device::SpoolFile* store, uint64_t row_bytes,
                                           uint32_t height, uint8_t* method, uint32_t* data_length,
                                           uint8_t* rows);

// Installs the destination manager that writes the JPEG stream in 4096-byte pieces at the
// start of the band store's spool file.
void JpegSpoolDest(jpeg_compress_struct* compressor, device::SpoolFile* band_store);

}  // namespace kelv::graphics
