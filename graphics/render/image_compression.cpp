// Compression choice and dispatch, the row-coded image (in memory, or through the band
// store's spool file when memory is short) and the outside bitmap compressor with its
// binding. Output never grows: a method that cannot make the rows smaller leaves them.
#include "graphics/image_compression.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "graphics/row_coder.h"
#include "image_compression_internal.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Together these two values mean a plain source copy, the one case in which ChooseCompression lets
// JPEG through.
constexpr uint8_t kRopKindRop3 = 2;
constexpr uint32_t kRopSourceCopy = 0xCC;

bool IsRgb(uint8_t format, uint8_t bits) {
    return format == kFormatRgb && bits == 24;
}
bool IsGrey(uint8_t format, uint8_t bits) {
    return format == kFormatGrey && bits == 8;
}
// Palette images of 8 bits go to the row coder or JPEG and those of 1 bit to the bitmap
// compressor; a depth such as 4 matches neither call and stays uncompressed.
bool IsPalette(uint8_t format, uint8_t bits, uint8_t wanted_bits) {
    return (format == kFormatGreyPalette || format == kFormatRgbPalette) && bits == wanted_bits;
}

// Works in place and is its own inverse (40 becomes 215, then 40 again), so ApplyCompression can
// undo it without a copy of the rows.
void InvertRows(uint8_t* rows, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) rows[i] = static_cast<uint8_t>(255 - rows[i]);
}

// The handle of a GMEM_FIXED block is its address, so the plain pointer can go straight to
// GlobalFree.
struct GlobalBlockFree {
    void operator()(uint8_t* block) const { (void)GlobalFree(block); }
};

template <class Fn>
Fn Export(HMODULE module, const char* name) {
    // GetProcAddress gives null for a missing name and the casts keep it null, which
    // BindCompressionLib tests afterwards. Nothing checks that Fn matches the library's real
    // signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// Rows are padded to whole bytes before multiplying: 11 pixels of 4 bits are 44 bits, so 6 bytes a
// row. Zero stands for an empty image, a side or depth out of range, or a total that does not fit
// 32 bits.
uint64_t ImageDataBytes(uint64_t width, uint64_t height, uint32_t bits_per_pixel) {
    constexpr uint64_t kLargestSide = 65535;
    constexpr uint64_t kLargestData = 0xFFFFFFFFull;
    if (width > kLargestSide || height > kLargestSide || bits_per_pixel == 0 || bits_per_pixel > 32) return 0;
    const uint64_t bytes = (width * bits_per_pixel + 7) / 8 * height;
    return bytes > kLargestData ? 0 : bytes;
}

// Returns 0 when a method was chosen and 1 when none was, so the result must not be read as a
// boolean success. It does not test r for null; CompressImage does that first.
int ChooseCompression(const CompressionRequest* r, uint8_t* method) {
    *method = kMethodNone;
    const uint8_t asked = r->method_asked;
    if (r->image_present == 0 || r->colour_format == nullptr || r->data_length == nullptr ||
        (asked != kMethodJpeg && asked != kMethodQzMode2 && asked != kMethodQzMode1 && asked != kMethodRowCoder) ||
        *r->data_length < kSmallestCompressed) {
        return 1;
    }
    const uint8_t format = *r->colour_format;
    const uint8_t bits = r->bits_per_pixel;
    const bool eight_bit = IsRgb(format, bits) || IsGrey(format, bits) || IsPalette(format, bits, 8);
    // For one-bit palette images a request for the row coder, JPEG or mode 1 ends in mode 1, and
    // mode 2 has to be asked for by name. An eight-bit image asked for in either bitmap mode
    // matches no branch and stays uncompressed.
    const bool one_bit_palette = IsPalette(format, bits, 1);
    if (asked == kMethodRowCoder && eight_bit) {
        *method = kMethodRowCoder;
    } else if (asked == kMethodJpeg && eight_bit) {
        // RGB palettes are left out because ApplyCompression has a lookup for grey palettes only;
        // those images are row-coded instead.
        const bool jpeg_form = IsRgb(format, bits) || IsGrey(format, bits) ||
                               (format == kFormatGreyPalette && bits == 8);
        const bool copy = r->rop_kind == kRopKindRop3 && r->rop_code == kRopSourceCopy;
        *method = jpeg_form && copy ? kMethodJpeg : kMethodRowCoder;
    } else if ((asked == kMethodRowCoder || asked == kMethodJpeg || asked == kMethodQzMode1) && one_bit_palette) {
        *method = kMethodQzMode1;
    } else if (asked == kMethodQzMode2 && one_bit_palette) {
        *method = kMethodQzMode2;
    }
    return *method == kMethodNone ? 1 : 0;
}

// Runs the chosen method in place and folds its detailed code into three answers. It reads
// colour_format and data_length without a test, relying on ChooseCompression having found them
// non-null.
uint32_t ApplyCompression(const CompressionRequest* r, uint8_t* rows, uint8_t method) {
    uint32_t result;
    switch (method) {
        case kMethodRowCoder:
            result = RowCodeImage(r->band_store, *r->colour_format, r->bits_per_pixel, r->width, r->height,
                                  r->method, r->data_length, rows, r->scratch);
            if (result == 0) return kCompressed;
            return (result & kCompressFailed) != 0 ? kCompressFailed : kNotCompressed;
        case kMethodJpeg: {
            const uint64_t pixels = static_cast<uint64_t>(r->width) * r->height;
            bool grey = false;
            if (r->bits_per_pixel == 8) {
                if (*r->colour_format == kFormatGreyPalette) {
                    // Has to come before the lookup, which writes width times height bytes: 64 by
                    // 40 needs 2560 of them in the rows.
                    if (pixels > *r->data_length) return kNotCompressed;
                    // One lookup: indices past the palette read as black.
                    uint8_t grey_of[256] = {};
                    // The smaller of the two counts wins, so the loop below stays inside the
                    // palette. With 200 entries, index 230 keeps the table's initial 0.
                    const uint32_t entries = r->palette == nullptr ? 0u
                                             : r->palette_entries < r->palette_length ? r->palette_entries
                                                                                       : r->palette_length;
                    for (uint32_t i = 0; i < entries && i < 256; ++i) grey_of[i] = r->palette[i];
                    // The format changes together with the rows, so the grey branch below runs for
                    // them too. This step is not undone when JPEG is refused: the rows then go on
                    // as plain grey.
                    for (uint64_t i = 0; i < pixels; ++i) rows[i] = grey_of[rows[i]];
                    *r->colour_format = kFormatGrey;
                }
                if (*r->colour_format == kFormatGrey) {
                    if (pixels > *r->data_length) return kNotCompressed;
                    grey = true;
                    InvertRows(rows, pixels);
                }
            }
            result = JpegCompressImage(r->band_store, r->colour_format, r->bits_per_pixel, r->width, r->height,
                                       r->method, r->data_length, rows);
            if (result == 0) return kCompressed;
            if ((result & kCompressFailed) != 0) return kCompressFailed;
            // JPEG was not kept, so the inversion made for it is taken back; otherwise the
            // uncompressed rows would go out as a negative.
            if (grey) InvertRows(rows, pixels);
            return kNotCompressed;
        }
        case kMethodQzMode1:
        case kMethodQzMode2:
            result = QzCompressImage(method, r->binding, *r->colour_format, r->bits_per_pixel, r->width, r->height,
                                     r->method, r->data_length, rows);
            if ((result & kCompressFailed) != 0) return kCompressFailed;
            return result == 0 ? kCompressed : kNotCompressed;
        default:
            return kNotCompressed;
    }
}

uint32_t CompressImage(const CompressionRequest* r, uint8_t* rows) {
    if (r == nullptr || rows == nullptr) return kNotCompressed;
    uint8_t method = kMethodNone;
    if (ChooseCompression(r, &method) != 0) {
        // Written here when nothing fits. RowCodeImage and QzCompressImage write the method only
        // when they replace the rows, so a caller should preset it to recognise a refusal.
        if (r->method != nullptr) *r->method = kMethodNone;
        return kNotCompressed;
    }
    return ApplyCompression(r, rows, method);
}

uint32_t RowCodeImage(device::SpoolFile* band_store, uint8_t colour_format, uint8_t bits_per_pixel, uint16_t width,
                      uint16_t height, uint8_t* method, uint32_t* data_length, uint8_t* rows, uint8_t* scratch) {
    (void)bits_per_pixel;  // the colour format decides the coder's depth
    if (method == nullptr || data_length == nullptr || rows == nullptr || width == 0 || height == 0) {
        return kMethodBadArguments;
    }
    // Any format but RGB counts as one byte per pixel, so 8-bit palette indices are coded just as
    // grey values are.
    const uint32_t coder_bits = colour_format == kFormatRgb ? 24 : 8;
    const uint64_t row_bytes = colour_format == kFormatRgb ? 3ull * width : width;
    if (row_bytes * height > *data_length) return kMethodBadArguments;
    RowCoder* coder = CreateRowCoder(width, height, coder_bits);
    if (coder == nullptr) return kMethodLibraryFailed;
    // The block the caller lends, whose pages are already present; else a global block: one
    // of an image's size gets huge pages, but every fresh page still costs its clearing.
    std::unique_ptr<uint8_t, GlobalBlockFree> own(
        scratch == nullptr ? static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, *data_length)) : nullptr);
    // A lent block must hold at least *data_length bytes, since that is the capacity the coder is
    // given.
    uint8_t* const out = scratch != nullptr ? scratch : own.get();
    // The coder belongs to RowCodeImageInSpool from here on and must not be finished again in this
    // method.
    if (out == nullptr) return RowCodeImageInSpool(coder, band_store, row_bytes, height, method, data_length, rows);
    const uint32_t capacity = *data_length;
    uint32_t length = 0;
    for (uint32_t y = 0; y < height; ++y) {
        // The room shrinks with each row, so output cannot pass the image's own size. It goes to a
        // separate block, which leaves the rows intact if a later row does not fit.
        const int64_t n = EncodeRow(coder, rows + y * row_bytes, out + length, capacity - length);
        if (n < 0) {
            (void)FinishRowCoder(coder, nullptr, 0);
            return kMethodNotSmaller;
        }
        length += static_cast<uint32_t>(n);
    }
    const int64_t tail = FinishRowCoder(coder, out + length, capacity - length);
    if (tail < 0) return kMethodNotSmaller;
    length += static_cast<uint32_t>(tail);
    std::memcpy(rows, out, length);
    *data_length = length;
    *method = kMethodRowCoder;
    return 0;
}

uint32_t RowCodeImageInSpool(RowCoder* coder, device::SpoolFile* store, uint64_t row_bytes, uint32_t height,
                             uint8_t* method, uint32_t* data_length, uint8_t* rows) {
    // A row never codes to more than two rows' bytes plus a few codes (13 bits per 8-bit
    // pixel, 35 per 24-bit pixel at most); a work buffer too small only costs the squeeze.
    const uint64_t work_size = 2 * row_bytes;
    std::unique_ptr<uint8_t[]> work(work_size <= 0xFFFFFFFFull ? new (std::nothrow) uint8_t[work_size] : nullptr);
    if (work == nullptr) {
        (void)FinishRowCoder(coder, nullptr, 0);
        return kMethodNoMemory;
    }
    // Opens the store if it is not open yet and starts at its beginning, over whatever it held
    // before.
    if (store == nullptr ||
        (device::IsSpoolFileOpen(store) != 1 && device::CreateSpoolFile(store) != 0) ||
        device::SeekSpoolFile(store, 0) != 0) {
        (void)FinishRowCoder(coder, nullptr, 0);
        return kMethodSpoolFailed;
    }
    const auto capacity = static_cast<uint32_t>(work_size);
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const int64_t n = EncodeRow(coder, rows + y * row_bytes, work.get(), capacity);
        if (n < 0) {
            (void)FinishRowCoder(coder, nullptr, 0);
            return kMethodNotSmaller;
        }
        if (device::WriteSpoolFile(store, work.get(), static_cast<uint32_t>(n)) != n) {
            (void)FinishRowCoder(coder, nullptr, 0);
            return kMethodSpoolFailed;
        }
        total += static_cast<uint64_t>(n);
        // Gives up once the file holds as many bytes as the rows. This also keeps the total within
        // 32 bits for the casts further down.
        if (total >= *data_length) {
            (void)FinishRowCoder(coder, nullptr, 0);
            return kMethodNotSmaller;
        }
    }
    const int64_t tail = FinishRowCoder(coder, work.get(), capacity);
    // The result must be strictly smaller: 3590 bytes and a tail of 10 are refused for an image of
    // 3600.
    if (tail < 0 || total + static_cast<uint64_t>(tail) >= *data_length) return kMethodNotSmaller;
    if (device::SeekSpoolFile(store, 0) != 0) return kMethodSpoolFailed;
    // This is the first step that writes to the rows, so a failure can leave them partly
    // overwritten, unlike the exits before it. It has a code of its own.
    if (device::ReadSpoolFile(store, rows, static_cast<uint32_t>(total)) != static_cast<int64_t>(total)) {
        return kMethodReadBackFailed;
    }
    // The tail never went to the file; it is still in the work buffer and is put right behind the
    // bytes read back.
    std::memcpy(rows + total, work.get(), static_cast<size_t>(tail));
    *data_length = static_cast<uint32_t>(total + static_cast<uint64_t>(tail));
    *method = kMethodRowCoder;
    return 0;
}

// Codes RGB rows fetched one by one through row_at and leaves the stream in the store, rewound,
// instead of copying it back. *data_length comes in as the image's size and becomes the coded
// length on success.
uint32_t RowCodeRowsInStore(device::SpoolFile* band_store, uint16_t width, uint16_t height, ImageRowAt row_at,
                            void* context, uint32_t* data_length, uint8_t* method) {
    if (band_store == nullptr || row_at == nullptr || data_length == nullptr || method == nullptr || width == 0 ||
        height == 0) {
        return kMethodBadArguments;
    }
    const uint64_t row_bytes = 3ull * width;
    if (row_bytes * height > *data_length) return kMethodBadArguments;
    // A row codes to at most about one and a half rows' bytes and a few codes; each row and
    // the end are given no more room than the image's length leaves, as RowCodeImage does.
    // Coded rows are gathered and written a piece at a time: a picture's strips are narrow
    // when turned, and a write per row cost more than the coding.
    constexpr uint64_t kPiece = uint64_t{64} << 10;
    const uint64_t row_room = 2 * row_bytes + 64;
    // Each row starts with less than one piece pending, so row_room is still free behind it. For
    // 100 pixels that is 65536 + 664 = 66200 bytes.
    const uint64_t work_size = kPiece + row_room;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[work_size]);
    if (work == nullptr) return kMethodNoMemory;
    // The store is made ready before the coder exists, so these exits have no coder to release.
    if ((device::IsSpoolFileOpen(band_store) != 1 && device::CreateSpoolFile(band_store) != 0) ||
        device::SeekSpoolFile(band_store, 0) != 0) {
        return kMethodSpoolFailed;
    }
    RowCoder* coder = CreateRowCoder(width, height, 24);
    if (coder == nullptr) return kMethodLibraryFailed;
    // The subtraction would wrap if `used` passed *data_length; it cannot, because every row is
    // given at most this much room.
    const auto room = [&](uint64_t used) { return static_cast<uint32_t>(std::min(row_room, *data_length - used)); };
    uint32_t pending = 0;  // coded bytes in `work` not yet written
    const auto write = [&] {
        const bool written = device::WriteSpoolFile(band_store, work.get(), pending) == pending;
        pending = 0;
        return written;
    };
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = row_at(context, y);
        // A missing row becomes -1 to share the release path below, where `row` tells the two
        // causes apart.
        const int64_t n = row != nullptr ? EncodeRow(coder, row, work.get() + pending, room(total)) : -1;
        if (n < 0) {
            (void)FinishRowCoder(coder, nullptr, 0);
            return row != nullptr ? kMethodNotSmaller : kMethodBadArguments;
        }
        pending += static_cast<uint32_t>(n);
        total += static_cast<uint64_t>(n);
        if (pending >= kPiece && !write()) {
            (void)FinishRowCoder(coder, nullptr, 0);
            return kMethodSpoolFailed;
        }
    }
    const int64_t tail = FinishRowCoder(coder, work.get() + pending, room(total));
    if (tail < 0) return kMethodNotSmaller;
    pending += static_cast<uint32_t>(tail);
    // The last write carries the remaining rows and the tail together; the seek lets a reader
    // start at the first byte.
    if (!write() || device::SeekSpoolFile(band_store, 0) != 0) return kMethodSpoolFailed;
    *data_length = static_cast<uint32_t>(total + static_cast<uint64_t>(tail));
    *method = kMethodRowCoder;
    return 0;
}

// Uses the library in a fixed order: init, compress, get, finish. Once init has succeeded, each
// exit below calls finish_bitmap.
uint32_t QzCompressImage(uint8_t method_asked, CompressionLibBinding* b, uint8_t colour_format,
                         uint8_t bits_per_pixel, uint16_t width, uint16_t height, uint8_t* method,
                         uint32_t* data_length, uint8_t* rows) {
    (void)colour_format;
    if ((method_asked != kMethodQzMode1 && method_asked != kMethodQzMode2) || b == nullptr || b->context == nullptr ||
        method == nullptr || data_length == nullptr || rows == nullptr || bits_per_pixel != 1 || width == 0 ||
        height == 0) {
        return kMethodBadArguments;
    }
    const int mode = method_asked == kMethodQzMode1 ? 1 : 2;
    // Rows are padded to whole bytes: 200 pixels take 25 bytes, 201 take 26.
    const int row_bytes = (width + 7) / 8;
    if (static_cast<uint64_t>(row_bytes) * height > *data_length) return kMethodBadArguments;
    if (b->init_bitmap(b->context, mode, width, height, row_bytes) != 0) return kMethodLibraryFailed;
    uint32_t compressed = 0;
    if (b->compress_bitmap(b->context, rows, height, &compressed) != 0) {
        (void)b->finish_bitmap(b->context);
        return kMethodLibraryFailed;
    }
    if (compressed > *data_length) {
        (void)b->finish_bitmap(b->context);
        return 0;  // left as it was: the rows go uncompressed
    }
    // The bytes come into a block of their own first, so a failing copy leaves the rows
    // and their length intact.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[compressed == 0 ? 1 : compressed]);
    // get_bitmap is told no size, so the block relies on the count from compress_bitmap.
    if (copy == nullptr || b->get_bitmap(b->context, copy.get()) != 0) {
        (void)b->finish_bitmap(b->context);
        return kMethodLibraryFailed;
    }
    std::memcpy(rows, copy.get(), compressed);
    *data_length = compressed;
    (void)b->finish_bitmap(b->context);
    *method = method_asked;
    return 0;
}

// The strings are joined as they are, so driver_folder must end in a separator. *path is written
// on success only.
bool CompressionLibPath(const std::u16string& driver_folder, const std::u16string& model_name, std::u16string* path) {
    // The model names a file beside the driver, never a path elsewhere.
    if (model_name.empty() || model_name == u"." || model_name == u".." ||
        model_name.find_first_of(u"\\/:") != std::u16string::npos) {
        settings::TracePrint(u"BindCompressionLib: library name refused (not a plain file name)\n");
        return false;
    }
    for (char16_t c : model_name) {
        if (c < 0x20) return false;
    }
    *path = driver_folder + model_name;
    return true;
}

// Gives a complete binding or null, so users need not test the single entry points. The caller
// owns it and returns it through UnbindCompressionLib.
CompressionLibBinding* BindCompressionLib(const char16_t* path) {
    if (path == nullptr) return nullptr;
    auto* b = new (std::nothrow) CompressionLibBinding{};
    if (b == nullptr) return nullptr;
    b->module = LoadLibraryW(reinterpret_cast<LPCWSTR>(path));
    if (b->module != nullptr) {
        b->load_compress = Export<QzLoadCompressFn>(b->module, "qzcmp_LoadCompress");
        b->init_bitmap = Export<QzInitBitmapFn>(b->module, "qzcmp_InitBitmap");
        b->compress_bitmap = Export<QzCompressBitmapFn>(b->module, "qzcmp_CompressBitmap");
        b->get_bitmap = Export<QzGetBitmapFn>(b->module, "qzcmp_GetBitmap");
        b->finish_bitmap = Export<QzFinishBitmapFn>(b->module, "qzcmp_FinishBitmap");
        b->free_compress = Export<QzFreeCompressFn>(b->module, "qzcmp_FreeCompress");
        if (b->load_compress != nullptr && b->init_bitmap != nullptr && b->compress_bitmap != nullptr &&
            b->get_bitmap != nullptr && b->finish_bitmap != nullptr && b->free_compress != nullptr) {
            b->context = b->load_compress();
            if (b->context != nullptr) return b;
        }
        FreeLibrary(b->module);
    }
    delete b;
    return nullptr;
}

int UnbindCompressionLib(CompressionLibBinding* b) {
    if (b == nullptr) return 1;
    // free_compress lives in the module, so it must run before FreeLibrary. Its result is passed
    // on but does not stop the release.
    const int result = b->free_compress(b->context);
    FreeLibrary(b->module);
    delete b;
    return result;
}

}  // namespace kelv::graphics
