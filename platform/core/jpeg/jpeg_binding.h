// libjpeg (the version 62 interface), bound when a picture is first decoded or coded:
// a print without a JPEG picture never maps it nor relocates its symbols. The functions
// keep their own names through the macros below, so the coders read as plain libjpeg
// calls, and jpeg_create_compress/jpeg_create_decompress still hand the library the
// header's version and structure sizes to check. Each use asks JpegLibraryBound first,
// which names why the library is missing; unbound, every call fails (0, null).
// Include after <jpeglib.h>, never in a file that also calls the linked library.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <jpeglib.h>

static_assert(JPEG_LIB_VERSION == 62, "the binding loads the library of the version 62 interface");

// clang-format off
#define KELV_JPEG_FUNCTIONS(X) \
    X(jpeg_CreateCompress) \
    X(jpeg_CreateDecompress) \
    X(jpeg_calc_output_dimensions) \
    X(jpeg_destroy_compress) \
    X(jpeg_destroy_decompress) \
    X(jpeg_finish_compress) \
    X(jpeg_finish_decompress) \
    X(jpeg_has_multiple_scans) \
    X(jpeg_mem_src) \
    X(jpeg_read_header) \
    X(jpeg_read_scanlines) \
    X(jpeg_resync_to_restart) \
    X(jpeg_set_defaults) \
    X(jpeg_set_quality) \
    X(jpeg_start_compress) \
    X(jpeg_start_decompress) \
    X(jpeg_std_error) \
    X(jpeg_write_scanlines)
// clang-format on

namespace kelv::jpeg {

struct JpegFunctions {
#define KELV_JPEG_POINTER(name) decltype(&::name) name;
    KELV_JPEG_FUNCTIONS(KELV_JPEG_POINTER)
#undef KELV_JPEG_POINTER
};

// Binds the library on the first call (thread-safe; later calls only read) and answers
// whether it is there; when it cannot be loaded or lacks a function, false with *why
// saying so ("the picture library libjpeg.so.62 could not be loaded: ...").
[[nodiscard]] bool JpegLibraryBound(std::string* why);
// The functions; those of a library that is not there answer failure.
const JpegFunctions& JpegLibrary();

namespace testing {
// The file the binding loads from its next use on (a name that does not exist makes
// loading fail); answers the one it replaces, to be put back after. Not while a
// picture is being decoded or coded.
std::string SetJpegLibraryFile(std::string file);
}  // namespace testing

}  // namespace kelv::jpeg

#ifndef KELV_JPEG_NO_MACROS
// clang-format off
#define jpeg_CreateCompress (::kelv::jpeg::JpegLibrary().jpeg_CreateCompress)
#define jpeg_CreateDecompress (::kelv::jpeg::JpegLibrary().jpeg_CreateDecompress)
#define jpeg_calc_output_dimensions (::kelv::jpeg::JpegLibrary().jpeg_calc_output_dimensions)
#define jpeg_destroy_compress (::kelv::jpeg::JpegLibrary().jpeg_destroy_compress)
#define jpeg_destroy_decompress (::kelv::jpeg::JpegLibrary().jpeg_destroy_decompress)
#define jpeg_finish_compress (::kelv::jpeg::JpegLibrary().jpeg_finish_compress)
#define jpeg_finish_decompress (::kelv::jpeg::JpegLibrary().jpeg_finish_decompress)
#define jpeg_has_multiple_scans (::kelv::jpeg::JpegLibrary().jpeg_has_multiple_scans)
#define jpeg_mem_src (::kelv::jpeg::JpegLibrary().jpeg_mem_src)
#define jpeg_read_header (::kelv::jpeg::JpegLibrary().jpeg_read_header)
#define jpeg_read_scanlines (::kelv::jpeg::JpegLibrary().jpeg_read_scanlines)
#define jpeg_resync_to_restart (::kelv::jpeg::JpegLibrary().jpeg_resync_to_restart)
#define jpeg_set_defaults (::kelv::jpeg::JpegLibrary().jpeg_set_defaults)
#define jpeg_set_quality (::kelv::jpeg::JpegLibrary().jpeg_set_quality)
#define jpeg_start_compress (::kelv::jpeg::JpegLibrary().jpeg_start_compress)
#define jpeg_start_decompress (::kelv::jpeg::JpegLibrary().jpeg_start_decompress)
#define jpeg_std_error (::kelv::jpeg::JpegLibrary().jpeg_std_error)
#define jpeg_write_scanlines (::kelv::jpeg::JpegLibrary().jpeg_write_scanlines)
// clang-format on
#endif
