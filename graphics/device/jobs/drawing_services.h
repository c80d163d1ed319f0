// Rendering services the job flow calls at document and page boundaries: the band
// store, image rotation buffer and band flush (band_list.cpp) and the clip cache
// (clip_cache.cpp). Colour matching and the compression library binding have their own
// headers, color_match.h and image_compression.h.
#pragma once

#include <cstdint>

#include "win/windows.h"

namespace kelv::graphics {

struct Pdev;
struct RotateBuffer {
    uint32_t capacity;
    void* data;
};

// 0; -2 no memory; -1 spool file not created or a null slot (both slots cleared).
[[nodiscard]] int CreateBandStore(void** band_state, void** band_list, int compression_type, HMODULE resource);
// 0, or -1 for a null slot pointer.
[[nodiscard]] int DestroyBandStore(void** band_state, void** band_list);
// 0, or -1 on error (the pending bands are discarded).
[[nodiscard]] int FlushBands(Pdev* pdev, int flag);
// Null when memory runs out.
RotateBuffer* CreateRotateBuffer();
// 1 when a capacity was recorded without a data block, else 0.
int FreeRotateBuffer(RotateBuffer* buffer);
void ResetClipCache(Pdev* pdev);

// Faults a test can make the band store and rotation buffer report.
enum class RenderServiceFault { kNone, kBandStore, kBandStoreMemory, kRotateBuffer };
void SetRenderServiceFault(RenderServiceFault fault);

}  // namespace kelv::graphics
