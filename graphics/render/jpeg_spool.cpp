// Baseline JPEG of 8-bit grey or 24-bit rows at quality 83 with the fast integer DCT,
// written through our own destination manager into the band store's spool file. The
// library's errors come back through our own error exit, which jumps out of the library
// (its standard exit would end the process); the image then goes uncompressed, as it does
// when the library, bound at the first image, is not there.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/image_compression.h"
#include "image_compression_internal.h"
#include "platform/jpeg/jpeg_binding.h"
#include "settings/services/trace_log.h"

static_assert(JPEG_LIB_VERSION == 62, "the compressor is written against the version 62 interface");

namespace kelv::graphics {
namespace {

constexpr uint32_t kJpegPiece = 4096;
constexpr int kJpegQuality = 83;

struct JpegErrorManager {
    jpeg_error_mgr standard;
    jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr compressor) {
    auto* e = reinterpret_cast<JpegErrorManager*>(compressor->err);
    std::longjmp(e->jump, 1);
}

void KeepQuiet(j_common_ptr) {}

struct JpegSpoolDestination {
    jpeg_destination_mgr standard;
    device::SpoolFile* store;
    uint32_t position;  // where the next piece goes in the spool file
    JOCTET* buffer;     // kJpegPiece bytes from the image pool
    uint32_t count;     // bytes written so far
};

void WritePiece(j_compress_ptr compressor, uint32_t bytes) {
    auto* d = reinterpret_cast<JpegSpoolDestination*>(compressor->dest);
    if (bytes != 0 && (device::SeekSpoolFile(d->store, d->position) != d->position ||
                       device::WriteSpoolFile(d->store, d->buffer, bytes) != bytes)) {
        compressor->err->msg_code = JERR_FILE_WRITE;
        (*compressor->err->error_exit)(reinterpret_cast<j_common_ptr>(compressor));
    }
    d->position += bytes;
    d->count += bytes;
}

void InitDestination(j_compress_ptr compressor) {
    auto* d = reinterpret_cast<JpegSpoolDestination*>(compressor->dest);
    d->buffer = static_cast<JOCTET*>((*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor),
                                                                      JPOOL_IMAGE, kJpegPiece));
    d->standard.next_output_byte = d->buffer;
    d->standard.free_in_buffer = kJpegPiece;
    d->count = 0;
}

boolean EmptyOutputBuffer(j_compress_ptr compressor) {
    auto* d = reinterpret_cast<JpegSpoolDestination*>(compressor->dest);
    WritePiece(compressor, kJpegPiece);
    d->standard.next_output_byte = d->buffer;
    d->standard.free_in_buffer = kJpegPiece;
    return TRUE;
}

void TermDestination(j_compress_ptr compressor) {
    auto* d = reinterpret_cast<JpegSpoolDestination*>(compressor->dest);
    WritePiece(compressor, kJpegPiece - static_cast<uint32_t>(d->standard.free_in_buffer));
}

struct JpegJob {
    jpeg_compress_struct compressor;
    JpegErrorManager errors;
};

// Rows that lie one after the other.
struct PlainRows {
    uint8_t* rows;
    size_t stride;
};
const uint8_t* PlainRowAt(void* context, uint32_t y) {
    const auto* plain = static_cast<const PlainRows*>(context);
    return plain->rows + y * plain->stride;
}

// Runs the compressor over every row; the library's errors jump out of it.
int64_t RunCompressor(JpegJob* job, device::SpoolFile* store, uint32_t components, uint16_t width,
                      uint16_t height, JpegRowAt row_at, void* context) {
    jpeg_compress_struct* c = &job->compressor;
    jpeg_create_compress(c);
    JpegSpoolDest(c, store);
    c->image_width = width;
    c->image_height = height;
    c->input_components = static_cast<int>(components);
    c->in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(c);
    c->dct_method = JDCT_IFAST;
    jpeg_set_quality(c, kJpegQuality, TRUE);
    jpeg_start_compress(c, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* at = row_at(context, y);
        if (at == nullptr) {
            c->err->msg_code = JERR_BAD_STATE;
            (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
        }
        JSAMPROW row = const_cast<JSAMPROW>(at);  // the library only reads input rows
        (void)jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return reinterpret_cast<JpegSpoolDestination*>(c->dest)->count;
}

// The JPEG byte count, or -1 after any error of the library (the compressor is destroyed
// either way). Nothing here is changed between setjmp and a jump back to it.
int64_t CompressRows(device::SpoolFile* store, uint32_t components, uint16_t width, uint16_t height,
                     JpegRowAt row_at, void* context) {
    JpegJob* const job = new (std::nothrow) JpegJob{};
    if (job == nullptr) return -1;
    job->compressor.err = jpeg_std_error(&job->errors.standard);
    job->errors.standard.error_exit = JumpOut;
    job->errors.standard.output_message = KeepQuiet;
    if (setjmp(job->errors.jump) != 0) {
        jpeg_destroy_compress(&job->compressor);
        delete job;
        return -1;
    }
    const int64_t count = RunCompressor(job, store, components, width, height, row_at, context);
    jpeg_destroy_compress(&job->compressor);
    delete job;
    return count;
}

// Whether the library is there; when not, the trace says why (JPEG is only the band
// compression asked for: the image goes as it is).
bool JpegLibraryThere() {
    std::string why;
    if (jpeg::JpegLibraryBound(&why)) return true;
    settings::TracePrint(u"JpegCompressImage: %hs; the image goes uncompressed\n", why.c_str());
    return false;
}

}  // namespace

void JpegSpoolDest(jpeg_compress_struct* compressor, device::SpoolFile* band_store) {
    auto* d = static_cast<JpegSpoolDestination*>((*compressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(JpegSpoolDestination)));
    d->standard.init_destination = InitDestination;
    d->standard.empty_output_buffer = EmptyOutputBuffer;
    d->standard.term_destination = TermDestination;
    d->store = band_store;
    d->position = 0;
    d->buffer = nullptr;
    d->count = 0;
    compressor->dest = &d->standard;
}

uint32_t JpegCompressImage(device::SpoolFile* band_store, uint8_t* colour_format, uint8_t bits_per_pixel,
                           uint16_t width, uint16_t height, uint8_t* method, uint32_t* data_length, uint8_t* rows) {
    if (band_store == nullptr || colour_format == nullptr || method == nullptr || data_length == nullptr ||
        rows == nullptr || width == 0 || height == 0) {
        return kMethodBadArguments;
    }
    uint32_t components;
    if (*colour_format == kFormatRgb && bits_per_pixel == 24) {
        components = 3;
    } else if (*colour_format == kFormatGrey && bits_per_pixel == 8) {
        components = 1;
    } else {
        return kMethodBadArguments;
    }
    if (static_cast<uint64_t>(width) * height * components > *data_length) return kMethodBadArguments;
    if (!JpegLibraryThere()) return kMethodLibraryFailed;
    if (device::IsSpoolFileOpen(band_store) != 1 && device::CreateSpoolFile(band_store) != 0) {
        return kMethodSpoolFailed;
    }
    PlainRows plain{rows, static_cast<size_t>(width) * components};
    const int64_t count = CompressRows(band_store, components, width, height, PlainRowAt, &plain);
    if (count < 0 || count >= *data_length) return kMethodNotSmaller;
    if (device::SeekSpoolFile(band_store, 0) != 0) return kMethodSpoolFailed;
    if (device::ReadSpoolFile(band_store, rows, static_cast<uint32_t>(count)) != count) return kMethodReadBackFailed;
    *data_length = static_cast<uint32_t>(count);
    *colour_format = kFormatJpeg;
    *method = kMethodJpeg;
    return 0;
}

uint32_t JpegCompressRgbRows(device::SpoolFile* band_store, uint16_t width, uint16_t height, JpegRowAt row_at,
                             void* context, uint32_t* data_length, uint8_t* out, uint8_t** made,
                             uint8_t* colour_format, uint8_t* method) {
    if (band_store == nullptr || row_at == nullptr || data_length == nullptr || colour_format == nullptr ||
        method == nullptr || width == 0 || height == 0) {
        return kMethodBadArguments;
    }
    if (static_cast<uint64_t>(width) * height * 3 > *data_length) return kMethodBadArguments;
    if (!JpegLibraryThere()) return kMethodLibraryFailed;
    if (device::IsSpoolFileOpen(band_store) != 1 && device::CreateSpoolFile(band_store) != 0) {
        return kMethodSpoolFailed;
    }
    const int64_t count = CompressRows(band_store, 3, width, height, row_at, context);
    if (count < 0 || count >= *data_length) return kMethodNotSmaller;
    if (device::SeekSpoolFile(band_store, 0) != 0) return kMethodSpoolFailed;
    if (out == nullptr && made == nullptr) {  // left in the band store for the caller
        *data_length = static_cast<uint32_t>(count);
        *colour_format = kFormatJpeg;
        *method = kMethodJpeg;
        return 0;
    }
    uint8_t* const target = out != nullptr ? out : static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, count == 0 ? 1 : count));
    if (target == nullptr) return kMethodNoMemory;  // the rows go as they are
    if (device::ReadSpoolFile(band_store, target, static_cast<uint32_t>(count)) != count) {
        if (target != out) (void)GlobalFree(target);
        return kMethodReadBackFailed;
    }
    if (target != out) *made = target;
    *data_length = static_cast<uint32_t>(count);
    *colour_format = kFormatJpeg;
    *method = kMethodJpeg;
    return 0;
}

}  // namespace kelv::graphics
