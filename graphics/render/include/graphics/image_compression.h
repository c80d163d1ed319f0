// Image compression choice and dispatch: every image passes `CompressImage` once between
// colour matching and its 'Cq' command. It picks the own row coder, baseline JPEG into
// the document's band-store spool file, or the outside bitmap compressor for 1-bit
// images, and replaces the rows only when that makes them no larger.
#pragma once

#include <cstdint>
#include <string>

#include "device/jobs/drawing_services.h"
#include "device/output/spool_file.h"
#include "win/windows.h"

namespace kelv::graphics {

// The compression-method byte of an image record.
enum CompressionMethod : uint8_t {
    kMethodNone = 1,
    kMethodJpeg = 4,
    kMethodQzMode2 = 6,
    kMethodQzMode1 = 7,
    kMethodRowCoder = 8,
};

// Colour formats of an image record that compression reads and rewrites.
enum ImageColourFormat : uint8_t {
    kFormatGrey = 3,
    kFormatRgb = 4,
    kFormatJpeg = 5,
    kFormatGreyPalette = 10,
    kFormatRgbPalette = 11,
};

// Results of `CompressImage`, `ApplyCompression` and the methods.
inline constexpr uint32_t kCompressed = 0;
inline constexpr uint32_t kNotCompressed = 1;
inline constexpr uint32_t kCompressFailed = 0x1000;  // the image must not be sent
// Results of the methods themselves.
inline constexpr uint32_t kMethodLibraryFailed = 2;
inline constexpr uint32_t kMethodNotSmaller = 3;
inline constexpr uint32_t kMethodNoMemory = 4;
inline constexpr uint32_t kMethodSpoolFailed = 5;
inline constexpr uint32_t kMethodReadBackFailed = 0x1005;
inline constexpr uint32_t kMethodBadArguments = 0x10;

// Data of 1023 bytes or less is never worth compressing.
inline constexpr uint32_t kSmallestCompressed = 1024;

// Entry points of the outside bitmap-compression library; each takes the context first
// and answers 0 for success.
extern "C" {
using QzLoadCompressFn = void* (*)();
using QzInitBitmapFn = int (*)(void* context, int mode, int width, int height, int row_bytes);
using QzCompressBitmapFn = int (*)(void* context, const void* rows, int row_count, uint32_t* compressed_length);
using QzGetBitmapFn = int (*)(void* context, void* destination);
using QzFinishBitmapFn = int (*)(void* context);
using QzFreeCompressFn = int (*)(void* context);
}

// One per document; the Pdev's glyph and image slots may both point at it.
struct CompressionLibBinding {
    HMODULE module;
    void* context;
    QzLoadCompressFn load_compress;
    QzInitBitmapFn init_bitmap;
    QzCompressBitmapFn compress_bitmap;
    QzGetBitmapFn get_bitmap;
    QzFinishBitmapFn finish_bitmap;
    QzFreeCompressFn free_compress;
};

// What the image output or the band flush fills for one image.
struct CompressionRequest {
    uint32_t image_present;      // 1 when the record's image flag is 2
    uint8_t bits_per_pixel;      // 24 for RGB, else the bits per component
    uint16_t width;
    uint16_t height;
    uint8_t* method;             // the record's compression-method byte
    uint8_t method_asked;        // the band compression byte, or 8 for an expanded 4-bit image
    uint8_t* colour_format;      // read and rewritten
    uint32_t* data_length;       // bytes of the rows; read and rewritten
    device::SpoolFile* band_store;
    uint8_t rop_kind;            // raster operation last sent
    uint32_t rop_code;
    const uint8_t* palette;
    uint16_t palette_entry_kind;
    uint16_t palette_entries;
    uint16_t palette_length;     // bytes
    CompressionLibBinding* binding;  // none when the library is not bound
    // A block of at least *data_length bytes that is free while the rows are coded (the
    // rows of an image before it was turned), where the row coder writes its output in
    // place of a block of its own; or none.
    uint8_t* scratch = nullptr;
};

// kCompressed (rows replaced, length and method set), kNotCompressed (rows, format and
// length as they were, or restored) or kCompressFailed.
[[nodiscard]] uint32_t CompressImage(const CompressionRequest* request, uint8_t* rows);
// 1 when the image is to go uncompressed (method 1); else 0 with the method chosen.
[[nodiscard]] int ChooseCompression(const CompressionRequest* request, uint8_t* method);
[[nodiscard]] uint32_t ApplyCompression(const CompressionRequest* request, uint8_t* rows, uint8_t method);

[[nodiscard]] uint32_t RowCodeImage(device::SpoolFile* band_store, uint8_t colour_format, uint8_t bits_per_pixel,
                                    uint16_t width, uint16_t height, uint8_t* method, uint32_t* data_length,
                                    uint8_t* rows, uint8_t* scratch = nullptr);
[[nodiscard]] uint32_t JpegCompressImage(device::SpoolFile* band_store, uint8_t* colour_format,
                                         uint8_t bits_per_pixel, uint16_t width, uint16_t height,
                                         uint8_t* method, uint32_t* data_length, uint8_t* rows);
// Row y of an image made on the way (rows of a turned image); null fails the coding.
using ImageRowAt = const uint8_t* (*)(void* context, uint32_t y);
using JpegRowAt = ImageRowAt;
// RowCodeImage for 24-bit RGB rows read through `row_at`: the coded bytes are left at the
// band store's start, its position there; the same bytes and the same choice as
// RowCodeImage with room for the image's length.
[[nodiscard]] uint32_t RowCodeRowsInStore(device::SpoolFile* band_store, uint16_t width, uint16_t height,
                                          ImageRowAt row_at, void* context, uint32_t* data_length, uint8_t* method);
// JpegCompressImage for 24-bit RGB rows read through `row_at`, the JPEG bytes read back on
// success into `out` (room for *data_length bytes), or, without one, into a global block
// of their length handed back in *made (the caller frees it); with neither they are left
// at the band store's start, its position there.
[[nodiscard]] uint32_t JpegCompressRgbRows(device::SpoolFile* band_store, uint16_t width, uint16_t height,
                                           JpegRowAt row_at, void* context, uint32_t* data_length, uint8_t* out,
                                           uint8_t** made, uint8_t* colour_format, uint8_t* method);
[[nodiscard]] uint32_t QzCompressImage(uint8_t method_asked, CompressionLibBinding* binding, uint8_t colour_format,
                                       uint8_t bits_per_pixel, uint16_t width, uint16_t height, uint8_t* method,
                                       uint32_t* data_length, uint8_t* rows);

// The outside compressor's path: the driver folder (ending with a separator) and the file
// name the model gives, which must be a plain file name; false otherwise.
[[nodiscard]] bool CompressionLibPath(const std::u16string& driver_folder, const std::u16string& model_name,
                                      std::u16string* path);

// The rows' bytes for width x height pixels of `bits_per_pixel` (rows packed, no
// padding); 0 for sizes the image path refuses (a side over 65535, data over 4 GiB).
uint64_t ImageDataBytes(uint64_t width, uint64_t height, uint32_t bits_per_pixel);

}  // namespace kelv::graphics
