// Pictures of SVG `image` elements: PNG (libpng) and JPEG (libjpeg-turbo) from a file or
// a data: URI, decoded into the DIB a Windows application would draw: palette images as
// 8-bit paletted DIBs, grey as an 8-bit grey palette, colour as 24-bit BGR, with a 1-bit
// mask for fully transparent pixels and partial alpha laid over white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/windows.h"

namespace kelv::document {

// Sides of at most 65535 pixels and at most 2^28 pixels in all.
inline constexpr uint32_t kLargestPictureSide = 65535;
inline constexpr uint64_t kLargestPicturePixels = 1ull << 28;

// An allocator whose resize leaves bytes unset: a picture's rows are written in full by
// the decoder, and zeroing them first cost more than the decoding of a photo. A block of
// megabytes starts on a huge page's edge, so that all but its last part can sit on huge
// pages wherever the heap lies.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    static constexpr size_t kLarge = size_t{4} << 20;
    static constexpr std::align_val_t kHugePage{size_t{2} << 20};
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kLarge) return std::allocator<T>::allocate(n);
        return static_cast<T*>(::operator new(n * sizeof(T), kHugePage));
    }
    void deallocate(T* at, size_t n) noexcept {
        if (n * sizeof(T) < kLarge) return std::allocator<T>::deallocate(at, n);
        ::operator delete(at, kHugePage);
    }
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using PictureBytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

struct SvgPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits_per_pixel = 0;   // 8 (with a palette) or 24 (blue, green, red)
    std::vector<RGBQUAD> palette;  // 8-bit pictures: up to 256 entries
    uint32_t stride = 0;           // bytes per row, a multiple of 4
    PictureBytes bits;             // rows top-down, padding bytes zero
    // 1-bit rows (bit 7 first, rows padded to 4 bytes): 1 paints the pixel, 0 leaves the
    // page as it is; empty when every pixel is painted.
    uint32_t mask_stride = 0;
    std::vector<uint8_t> mask;
};
// A decoded picture, shared by every element of a page that names the same file.
using SharedPicture = std::shared_ptr<const SvgPicture>;

// Decodes PNG or JPEG bytes (told apart by their signature) into at most
// `largest_width` x `largest_height` pixels: a larger picture is decoded reduced as
// ReducePicture reduces (a JPEG first scaled by its decoder), a row at a time, never
// held whole. FALSE with the reason in `error` for anything else, a damaged or
// cut-short picture, CMYK JPEG, a picture larger than the limits or than its data can
// hold, or an interlaced PNG or progressive JPEG that needs more than 128 MiB to decode.
bool DecodePicture(const uint8_t* data, size_t size, SvgPicture* picture, std::string* error,
                   uint32_t largest_width = UINT32_MAX, uint32_t largest_height = UINT32_MAX);
// The pixels a PNG or JPEG declares, from its header; false when it has none.
bool PictureSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);

// A large PNG or JPEG file kept open to be decoded as it is read, never held whole.
class PictureFile {
  public:
    PictureFile() = default;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    PictureFile(PictureFile&& other) noexcept : fd_(other.fd_), size_(other.size_), jpeg_(other.jpeg_) {
        other.fd_ = -1;
    }
    PictureFile& operator=(PictureFile&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_, size_ = other.size_, jpeg_ = other.jpeg_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~PictureFile() { Close(); }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

  private:
    friend bool LoadPictureBytes(std::string_view, const std::string&, std::vector<uint8_t>*, std::string*, bool*,
                                 PictureFile*);
    friend bool DecodePictureFile(PictureFile*, SvgPicture*, std::string*, uint32_t, uint32_t);
    friend int DrawPictureFile(HDC, const PictureFile&, uint32_t, uint32_t, const RECT&, std::string*);
    int fd_ = -1;
    uint64_t size_ = 0;
    bool jpeg_ = false;
};

// The bytes an `image` element's href names: a data: URI (base64) or a file in the
// page's folder or below it (relative to the folder, or a path or file: URI that leads
// there, links resolved). FALSE with the reason in `error`; `outside` tells a file
// elsewhere, which is refused in the same words whether or not it exists. With
// `streamed`, a PNG or JPEG file of 256 KiB or more is left open there and only its first
// bytes (with its header) are read into `bytes`: DecodePictureFile decodes it.
bool LoadPictureBytes(std::string_view href, const std::string& page_path, std::vector<uint8_t>* bytes,
                      std::string* error, bool* outside = nullptr, PictureFile* streamed = nullptr);
// DecodePicture for a file LoadPictureBytes left open, read a piece at a time; the file
// is closed.
bool DecodePictureFile(PictureFile* file, SvgPicture* picture, std::string* error,
                       uint32_t largest_width = UINT32_MAX, uint32_t largest_height = UINT32_MAX);

// A large picture file an element names, left open to be decoded as it is drawn
// (DrawPictureFile), so that its picture is never held whole; `picture` is set instead
// when another element of the page names the file too and it was decoded whole for both.
struct DeferredPicture {
    PictureFile file;
    uint32_t largest_width = 0, largest_height = 0;  // the pixels the element covers at most
    std::string where;                               // "file:line:column: " of the element
    SharedPicture picture;
};

// Draws the picture of `file` over `place` as DrawSvgPicture would, decoding it a strip
// of rows at a time (at most about kPictureStripBytes each) and drawing each strip over
// its part of `place` as soon as it is decoded; reduced on the way to at most
// `largest_width` x `largest_height` and to the device pixels `place` covers. The file
// stays open, so the page can be drawn again. 0 drawn; 1 the picture could not be
// decoded, with the reason in `error` (strips before the fault are drawn); 2 a strip
// could not be drawn (GDI's error is set).
inline constexpr size_t kPictureStripBytes = size_t{2} << 20;
int DrawPictureFile(HDC dc, const PictureFile& file, uint32_t largest_width, uint32_t largest_height,
                    const RECT& place, std::string* error);

// The picture reduced to at most `width` x `height` pixels, each the mean of the source
// pixels it covers (an 8-bit grey picture stays grey, others become 24-bit; a pixel is
// painted when at least half of its source pixels are); FALSE, with `out` untouched,
// when the picture is no larger than that already.
bool ReducePicture(const SvgPicture& picture, uint32_t width, uint32_t height, SvgPicture* out);

// Draws the picture stretched over `place` (device pixels; a right left of its left or a
// bottom above its top mirrors it) with StretchDIBits, reduced first to the device
// pixels it covers; a picture with transparent pixels as a mask (SRCAND) and the
// picture over it (SRCPAINT).
bool DrawSvgPicture(HDC dc, const SvgPicture& picture, const RECT& place);

}  // namespace kelv::document
