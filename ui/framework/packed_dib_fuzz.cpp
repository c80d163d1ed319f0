// libFuzzer target over packed DIBs from the model data made into bitmaps: whatever the
// bytes, a DIB the check accepts is read only inside the record, and one it refuses makes
// neither a bitmap nor a palette. An accepted DIB's bitmap has the DIB's own size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/picture.h"
#include "platform/testhooks.h"

using namespace kelv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HWND window = kelv::testhooks::CreateHeadlessWindow(false);
    if (window == nullptr) std::abort();
    // A copy of exactly `size` bytes, so a read past the record is caught.
    std::vector<uint8_t> record(data, data + size);
    const void* dib = record.empty() ? nullptr : record.data();
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr;
    const PictureResult result =
        CreateBitmapFromDib(reinterpret_cast<HMODULE>(0x1000), window, dib, size, &palette, &bitmap);
    PackedDibLayout layout{};
    const bool valid = CheckPackedDib(dib, size, &layout) != FALSE;
    if (!valid && (result == kPictureOk || bitmap != nullptr || palette != nullptr)) std::abort();
    if (result == kPictureOk) {
        BITMAP info{};
        if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) != sizeof info) std::abort();
        const auto* header = static_cast<const BITMAPINFOHEADER*>(dib);
        if (info.bmWidth != header->biWidth || info.bmHeight != header->biHeight) std::abort();
    }
    if (valid) {
        HPALETTE own = CreateDibPalette(static_cast<const BITMAPINFOHEADER*>(dib));
        if (own != nullptr) DeleteObject(own);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (palette != nullptr) DeleteObject(palette);
    return 0;
}
