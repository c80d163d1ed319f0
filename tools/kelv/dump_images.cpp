// `kelv dump`'s image check: re-reads each listed 'Cq' (and the 'AV' palettes it may
// refer to) with the byte cursor, decodes its data and, when asked, writes it as PNG.
// libjpeg and libpng report errors through handlers of ours that jump back; the frames
// that call setjmp hold plain data only.
#include "dump_images.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

#include "device/korva/byte_cursor.h"
#include "graphics/row_coder.h"
#include "platform/jpeg/jpeg_binding.h"

namespace kelv::tool {
namespace {

// Each image command goes through the same steps: ReadImageHeader parses it again, DecodeImage
// picks raw rows, the row coder or libjpeg by the method number, and the result is a Picture of
// 8-bit samples. DumpImages does this for a whole listing and may pass the pictures to WritePng;
// DecodeJobImage does it for one image and adds the mask. A palette command has to be read before
// the image that refers to it, because the header copies the palette while it is parsed. Failures
// come back as false with a reason, and an empty reason from ReadImageHeader means there is
// nothing to decode.
constexpr uint64_t kLargestDecoded = 1ull << 30;  // bytes a dump decodes at most per image

// A picture ready for PNG: rows of 1 (grey) or 3 (red, green, blue) bytes per pixel, as
// they print: a job's grey values are ink (255 less the luminance), a PNG's luminance.
struct Picture {
    // These stay 0, and the pixels empty, for data that is only measured; callers test for empty
    // pixels before they write or draw.
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// Holds one parsed image command with its own copy of the palette. The same type remembers the
// last 'AV', and then only the three palette fields are set.
struct ImageHeader {
    uint32_t width = 0, height = 0;
    uint32_t format = 0;
    std::vector<uint8_t> palette;
    uint32_t palette_format = 0;  // 10 grey or 11 RGB entries, for format 15 the last 'AV'
    uint32_t palette_entries = 0;
    uint32_t bits = 0;    // per component
    uint32_t method = 0;  // compression method
    uint32_t mask_length = 0;
    uint32_t data_length = 0;
    size_t data_offset = 0;  // in the job
};

const char* MethodName(uint32_t method) {
    switch (method) {
        case 1: return "uncompressed";
        case 4: return "JPEG";
        case 6: return "outside compressor mode 2";
        case 7: return "outside compressor mode 1";
        case 8: return "row coder";
        default: return "unknown method";
    }
}

// Reads a 'Cq' at `offset`; false when it has no source image (nothing to decode).
bool ReadImageHeader(const std::vector<uint8_t>& job, size_t offset, const ImageHeader& last_palette,
                     ImageHeader* h, std::string* why) {
    device::ByteReader in(job.data(), job.size());
    uint32_t v = 0, mask_flag = 0, source = 0, entries = 0, length = 0, unused = 0;
    // Steps over the two-byte command and eight 4-byte values, 34 bytes, to reach the size. The
    // chain stops at the first field that does not fit.
    bool ok = in.skip(offset + 2 + 8 * 4) && in.get_be16(h->width) && in.get_be16(h->height) && in.get_u8(mask_flag);
    // Only flag 2 brings a mask length; otherwise it stays 0 and the offset sums below need no
    // special case.
    if (ok && mask_flag == 2) ok = in.get_u8(v) && in.get_be32(h->mask_length);
    ok = ok && in.get_u8(source);
    // A source other than 2 leaves the reason untouched, which is how callers tell it from a
    // header cut short.
    if (!ok || source != 2) {
        if (!ok) *why = "image header cut short";
        return false;
    }
    ok = in.get_u8(h->format);
    // These formats carry the palette inside the command. Its length is compared with the bytes
    // that remain before the copy, since assign reads straight from the job.
    if (ok && h->format >= 8 && h->format <= 11) {
        ok = in.get_u8(unused) && in.get_be16(entries) && in.get_be16(length) && length <= in.remaining();
        if (ok) {
            h->palette.assign(in.here(), in.here() + length);
            h->palette_format = h->format;
            h->palette_entries = entries;
            ok = in.skip(length);
        }
    } else if (h->format == 15) {
        // Without an earlier 'AV' this gives a palette of no entries, and ThroughPalette then
        // leaves the whole picture black.
        h->palette = last_palette.palette;
        h->palette_format = last_palette.palette_format;
        h->palette_entries = last_palette.palette_entries;
    }
    ok = ok && in.get_u8(unused) && in.get_u8(h->bits) && in.get_u8(h->method) && in.get_be32(h->data_length);
    // The sum is made in 64 bits, as two 32-bit lengths could wrap: 0xFFFFFFFF + 2 would become 1
    // and pass.
    if (!ok || static_cast<uint64_t>(h->mask_length) + h->data_length > in.remaining()) {
        *why = "image header or data cut short";
        return false;
    }
    // The mask bytes come first and the image data follows them directly; DecodeJobImage subtracts
    // the mask length again to find the mask.
    h->data_offset = in.offset() + h->mask_length;
    return true;
}

// Overwrites what an earlier 'AV' left, so an image of format 15 gets the nearest one before it.
// The palette format is read from the command here, while an inline palette takes the image's own
// format.
void ReadPalette(const std::vector<uint8_t>& job, size_t offset, ImageHeader* last) {
    device::ByteReader in(job.data(), job.size());
    uint32_t form = 0, length = 0;
    if (in.skip(offset + 2) && in.get_u8(last->palette_format) && in.get_u8(form) &&
        in.get_be16(last->palette_entries) && in.get_be16(length) && length <= in.remaining()) {
        last->palette.assign(in.here(), in.here() + length);
    }
}

// Rows of indices (1, 4 or 8 bits) through the palette; indices past it read as black.
void ThroughPalette(const ImageHeader& h, const uint8_t* rows, Picture* p) {
    const bool rgb = h.palette_format == 11;
    p->channels = rgb ? 3 : 1;
    p->pixels.assign(static_cast<size_t>(h.width) * h.height * p->channels, 0);
    // Rows are padded to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2 bytes.
    const uint64_t row_bytes = (static_cast<uint64_t>(h.bits) * h.width + 7) / 8;
    // The command may claim more entries than its bytes hold, so the smaller number counts: 2 RGB
    // entries declared with 3 bytes leave 1.
    const uint32_t entries = std::min<uint32_t>(h.palette_entries, static_cast<uint32_t>(h.palette.size() / p->channels));
    for (uint32_t y = 0; y < h.height; ++y) {
        for (uint32_t x = 0; x < h.width; ++x) {
            const uint64_t bit = static_cast<uint64_t>(x) * h.bits;
            const uint8_t byte = rows[y * row_bytes + bit / 8];
            // Pixels are packed from the high bit down. In the byte 0x50 (01010000) at 1 bit, x =
            // 1 shifts by 8 - 1 - 1 = 6 and gives index 1; x = 2 shifts by 5 and gives 0.
            const uint32_t index = h.bits == 8 ? byte : (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
            uint8_t* out = p->pixels.data() + (static_cast<size_t>(y) * h.width + x) * p->channels;
            // The pixel keeps the 0 that the assign above put there.
            if (index >= entries) continue;
            if (rgb) {  // entries are blue, green, red
                out[0] = h.palette[index * 3 + 2];
                out[1] = h.palette[index * 3 + 1];
                out[2] = h.palette[index * 3];
            } else {
                out[0] = static_cast<uint8_t>(255 - h.palette[index]);  // grey is ink
            }
        }
    }
}

// Rows as sent (after decoding) into a picture.
void FromRows(const ImageHeader& h, const uint8_t* rows, Picture* p) {
    p->width = h.width;
    p->height = h.height;
    // Three-byte pixels always fill whole bytes, so rows follow each other without padding and one
    // index serves both buffers.
    if (h.format == 4) {
        p->channels = 3;
        p->pixels.resize(static_cast<size_t>(h.width) * h.height * 3);
        for (size_t i = 0; i < p->pixels.size(); i += 3) {  // blue, green, red in the job
            p->pixels[i] = rows[i + 2];
            p->pixels[i + 1] = rows[i + 1];
            p->pixels[i + 2] = rows[i];
        }
    } else if (h.format == 3) {
        p->channels = 1;
        p->pixels.resize(static_cast<size_t>(h.width) * h.height);
        for (size_t i = 0; i < p->pixels.size(); ++i) p->pixels[i] = static_cast<uint8_t>(255 - rows[i]);  // grey is ink
    } else {
        ThroughPalette(h, rows, p);
    }
}

// --- JPEG ---

struct JpegErrors {
    // Has to stay the first member: libjpeg knows only this part, and JpegFailed casts its address
    // back to the whole struct.
    jpeg_error_mgr standard;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// into the job's own storage, so DecodeJpeg can still read it afterwards.
[[noreturn]] void JpegFailed(j_common_ptr d) {
    auto* e = reinterpret_cast<JpegErrors*>(d->err);
    (*d->err->format_message)(d, e->message);
    std::longjmp(e->jump, 1);
}
// Keeps libjpeg from printing to stderr; warnings are still counted, and DecodeJpeg looks at the
// count.
void JpegQuiet(j_common_ptr) {}

// Kept outside the frame that calls setjmp, so its values are still defined after a jump, which
// changed locals of that frame would not be.
struct JpegJob {
    jpeg_decompress_struct decoder;
    JpegErrors errors;
    Picture* picture;
    const uint8_t* data;
    size_t size;
};

// True does not promise pixels: for an unsupported component count or a picture over the limit it
// returns early with only the measurements set.
bool ReadJpeg(JpegJob* job) {
    // Set before the first libjpeg call, since that one can fail too. Cleaning up is left to
    // DecodeJpeg for both ways out.
    if (setjmp(job->errors.jump) != 0) return false;
    jpeg_create_decompress(&job->decoder);
    jpeg_mem_src(&job->decoder, job->data, static_cast<unsigned long>(job->size));
    (void)jpeg_read_header(&job->decoder, TRUE);
    Picture* p = job->picture;
    p->width = job->decoder.image_width;
    p->height = job->decoder.image_height;
    p->channels = static_cast<uint32_t>(job->decoder.num_components);
    if (p->channels != 1 && p->channels != 3) return true;  // the caller reports it
    // Must stand between reading the header, which sets the defaults, and starting the decoder,
    // which uses them.
    job->decoder.out_color_space = p->channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    if (static_cast<uint64_t>(p->width) * p->height * p->channels > kLargestDecoded) return true;
    (void)jpeg_start_decompress(&job->decoder);
    p->pixels.resize(static_cast<size_t>(p->width) * p->height * p->channels);
    // The library advances output_scanline itself, so the row address is worked out anew for each
    // call.
    while (job->decoder.output_scanline < job->decoder.output_height) {
        JSAMPROW row = p->pixels.data() + static_cast<size_t>(job->decoder.output_scanline) * p->width * p->channels;
        (void)jpeg_read_scanlines(&job->decoder, &row, 1);
    }
    (void)jpeg_finish_decompress(&job->decoder);
    return true;
}

// The result is whether the reason is still empty, so it must be empty on entry.
bool DecodeJpeg(const uint8_t* data, size_t size, Picture* p, std::string* why) {
    // Comes before any jpeg_ call, because the library is loaded at run time and may be absent.
    if (std::string reason; !jpeg::JpegLibraryBound(&reason)) {
        *why = "JPEG: " + reason;
        return false;
    }
    auto job = std::make_unique<JpegJob>();
    // With the memory pointer zeroed, jpeg_destroy_decompress does nothing if creation failed
    // early.
    std::memset(&job->decoder, 0, sizeof job->decoder);
    job->picture = p;
    job->data = data;
    job->size = size;
    // This fills in all the handlers, so our two have to be set after it.
    job->decoder.err = jpeg_std_error(&job->errors.standard);
    job->errors.standard.error_exit = JpegFailed;
    job->errors.standard.output_message = JpegQuiet;
    const bool read = ReadJpeg(job.get());
    // A warning counts as a failure as well: libjpeg carries on after one and makes up the missing
    // samples.
    if (!read) *why = std::string("JPEG data: ") + job->errors.message;
    else if (job->errors.standard.num_warnings != 0) *why = "JPEG data ends early or is damaged";
    jpeg_destroy_decompress(&job->decoder);
    return why->empty();
}

// --- PNG ---

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    const Picture* picture = nullptr;
};

bool WritePngRows(PngJob* job) {
    // No error function was given to libpng, so its default handler jumps back here.
    if (setjmp(png_jmpbuf(job->png)) != 0) return false;
    const Picture* p = job->picture;
    png_init_io(job->png, job->file);
    png_set_IHDR(job->png, job->info, p->width, p->height, 8, p->channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    for (uint32_t y = 0; y < p->height; ++y) {
        png_write_row(job->png, p->pixels.data() + static_cast<size_t>(y) * p->width * p->channels);
    }
    png_write_end(job->png, nullptr);
    return true;
}

bool WritePng(const std::string& path, const Picture& p) {
    PngJob job;
    job.picture = &p;
    job.file = std::fopen(path.c_str(), "wb");
    if (job.file == nullptr) return false;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    job.info = job.png != nullptr ? png_create_info_struct(job.png) : nullptr;
    // The info pointer is also null when the first creation failed, so one test covers both.
    const bool written = job.info != nullptr && WritePngRows(&job);
    png_destroy_write_struct(&job.png, &job.info);
    // The file is closed even after a failed write, and the result of closing counts because
    // buffered bytes may only reach the disk now.
    return std::fclose(job.file) == 0 && written;
}

// Decodes one image's data; false with the job offset and reason of the fault.
bool DecodeImage(const std::vector<uint8_t>& job, const ImageHeader& h, Picture* p, std::string* note,
                 size_t* fault_offset, std::string* why) {
    // ReadImageHeader has checked that data_length bytes follow this point.
    const uint8_t* data = job.data() + h.data_offset;
    const bool palette = h.format == 10 || h.format == 11 || h.format == 15;
    const uint32_t bits_per_pixel = h.format == 4 ? 24 : h.bits;
    // Each row is rounded up before the height is applied: 4x2 at 1 bit needs (4 + 7) / 8 * 2 = 2
    // bytes, not 1.
    const uint64_t raw_bytes = (static_cast<uint64_t>(bits_per_pixel) * h.width + 7) / 8 * h.height;
    *fault_offset = h.data_offset;
    char text[160];
    std::snprintf(text, sizeof text, "%ux%u format %u, %u bits, %s, %u bytes", h.width, h.height, h.format, h.bits,
                  MethodName(h.method), h.data_length);
    *note = text;
    // Tested before buffers are sized from the header. Methods 6 and 7 pass because their data is
    // never expanded.
    if (raw_bytes > kLargestDecoded && h.method != 6 && h.method != 7) {
        *why = "image of " + std::to_string(raw_bytes) + " bytes is too large to decode here";
        return false;
    }
    switch (h.method) {
        case 1:
            // FromRows goes by the header's size and never sees data_length, so the two must agree
            // exactly.
            if (h.data_length != raw_bytes) {
                *why = "uncompressed data of " + std::to_string(h.data_length) + " bytes, the image needs " +
                       std::to_string(raw_bytes);
                return false;
            }
            if (h.format == 3 || h.format == 4 || palette) FromRows(h, data, p);
            *note += ": rows as sent";
            return true;
        case 8: {
            if (h.bits != 8 || !(h.format == 3 || h.format == 4 || palette)) {
                *why = "row-coded data needs 8-bit components of grey, RGB or a palette";
                return false;
            }
            std::vector<uint8_t> rows;
            // Its offset counts from the start of the coded data; data_offset is added so that a
            // fault in the second byte is reported at data_offset + 1 in the job.
            graphics::RowDecodeError error;
            if (!graphics::DecodeRowCodedImage(data, h.data_length, h.width, h.height, h.format == 4 ? 24 : 8, &rows,
                                               &error)) {
                *fault_offset = h.data_offset + error.offset;
                *why = "row-coded data: " + error.reason;
                return false;
            }
            FromRows(h, rows.data(), p);
            *note += ": decoded to " + std::to_string(rows.size()) + " bytes";
            return true;
        }
        // Colour JPEG data holds blue where libjpeg reports red, so the first and third samples
        // are swapped once the checks have passed.
        case 4: {
            if (!DecodeJpeg(data, h.data_length, p, why)) return false;
            if (p->width != h.width || p->height != h.height) {
                *why = "JPEG data of " + std::to_string(p->width) + "x" + std::to_string(p->height) +
                       " for an image of " + std::to_string(h.width) + "x" + std::to_string(h.height);
                return false;
            }
            // ReadJpeg leaves such data undecoded and still returns true, for example with 4
            // components, so it is refused here.
            if (p->channels != 1 && p->channels != 3) {
                *why = "JPEG data of " + std::to_string(p->channels) + " components";
                return false;
            }
            // Grey JPEG data holds the ink inverted, which is the luminance the picture shows.
            if (p->channels == 3)
                for (size_t i = 0; i < p->pixels.size(); i += 3) std::swap(p->pixels[i], p->pixels[i + 2]);
            *note += ": JPEG of " + std::to_string(p->channels) + " components";
            return true;
        }
        // Succeeds without pixels, which DumpImages accepts and DecodeJobImage turns into a
        // failure.
        default:
            *note += ": not decoded, taken by its length";
            return true;
    }
}

}  // namespace

ImageDump DumpImages(const std::vector<uint8_t>& job, const device::DecodeResult& listing,
                     const std::string& png_folder) {
    ImageDump dump;
    // Lives across the whole loop, so a palette stays in force until the next 'AV'.
    ImageHeader last_palette;
    int written = 0;
    for (size_t i = 0; i < listing.items.size(); ++i) {
        const device::DecodedItem& item = listing.items[i];
        if (item.name == "AV") {
            ReadPalette(job, item.offset, &last_palette);
            continue;
        }
        if (item.name != "Cq") continue;
        ImageHeader h;
        std::string why;
        if (!ReadImageHeader(job, item.offset, last_palette, &h, &why)) {
            if (!why.empty()) {
                dump.ok = false;
                dump.error_offset = item.offset;
                dump.error = why;
                return dump;
            }
            continue;
        }
        Picture picture;
        std::string note;
        size_t fault = 0;
        if (!DecodeImage(job, h, &picture, &note, &fault, &why)) {
            // Added on failure too, so the listing still shows what the header said about the
            // faulty image.
            dump.notes.push_back({i, "image: " + note});
            dump.ok = false;
            dump.error_offset = fault;
            dump.error = "image at " + std::to_string(item.offset) + ": " + why;
            return dump;
        }
        if (!png_folder.empty() && !picture.pixels.empty()) {
            // Only images with pixels use up a number: if the fourth image is merely measured, the
            // fifth becomes image-4.png.
            const std::string path = png_folder + "/image-" + std::to_string(++written) + ".png";
            if (!WritePng(path, picture)) {
                dump.ok = false;
                dump.error_offset = item.offset;
                dump.error = "cannot write " + path;
                return dump;
            }
            note += ", written to " + path;
        }
        dump.notes.push_back({i, "image: " + note});
    }
    return dump;
}

bool DecodeJobImage(const std::vector<uint8_t>& job, const device::DecodedItem& image,
                    const device::DecodedItem* palette, JobImage* out, std::string* why) {
    ImageHeader last_palette, h;
    if (palette != nullptr) ReadPalette(job, palette->offset, &last_palette);
    // DecodeJpeg and the test below both take an empty reason to mean no fault, so old text must
    // go.
    why->clear();
    if (!ReadImageHeader(job, image.offset, last_palette, &h, why)) {
        if (why->empty()) *why = "image without a source";
        return false;
    }
    Picture picture;
    std::string note;
    size_t fault = 0;
    if (!DecodeImage(job, h, &picture, &note, &fault, why)) return false;
    // Data that was only measured gets this far without pixels; its note then serves as the
    // reason.
    if (picture.pixels.empty() || picture.width != h.width || picture.height != h.height) {
        *why = note;
        return false;
    }
    out->width = picture.width;
    out->height = picture.height;
    out->channels = picture.channels;
    out->pixels = std::move(picture.pixels);
    const uint64_t mask_bytes = (uint64_t{h.width} + 7) / 8 * h.height;
    // A mask shorter than the full image counts as none, and bytes beyond the needed rows are left
    // out. For 9x2 pixels, 4 bytes are needed.
    if (h.mask_length != 0 && h.mask_length >= mask_bytes) {
        const uint8_t* mask = job.data() + h.data_offset - h.mask_length;
        out->mask.assign(mask, mask + mask_bytes);
    } else {
        // The caller may reuse the struct, and an earlier image's mask must not remain.
        out->mask.clear();
    }
    return true;
}

}  // namespace kelv::tool
