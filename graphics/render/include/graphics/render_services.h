// Rendering services the job flow calls at document and page boundaries: the band
// store, image rotation buffer, the clip cache and the
// band flush (colour matching and the compression library binding have their own
// headers, color_match.h and image_compression.h). The clip cache is rendering's own
// (clip_cache.cpp); for the others, until the rendering side provides them,
// testing/doubles supplies stand-ins with the same result codes that a test can make
// fail.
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

// Faults the stand-ins can be told to report.
enum class RenderServiceFault { kNone, kBandStore, kBandStoreMemory, kFlushBands, kRotateBuffer };
void SetRenderServiceFault(RenderServiceFault fault);

}  // namespace kelv::graphics
