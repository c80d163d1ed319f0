// Rendering services the job flow calls at document and page boundaries: the band
// store, image rotation buffer, colour matching, the bitmap-compression library
// binding, the device-font alias table, the clip cache and the band flush. Until the
// rendering side provides them, testing/doubles supplies stand-ins with the same
// result codes that a test can make fail.
#pragma once

#include <cstdint>

#include "win/windows.h"

namespace kelv::graphics {

struct Pdev;
struct RotateBuffer {
    uint32_t capacity;
    void* data;
};
struct CompressionLibBinding;
struct ColorMatchState;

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
// 0; -2 the record cannot be allocated; another non-zero code on other failures.
[[nodiscard]] int CreateColorMatching(ColorMatchState** slot, void* devmode, HMODULE resource, HANDLE printer);
[[nodiscard]] int FreeColorMatching(ColorMatchState** slot);
// Null when any step fails.
CompressionLibBinding* BindCompressionLib(const WCHAR* path);
// The library's result, or 1 for a null binding.
int UnbindCompressionLib(CompressionLibBinding* binding);
// 1, or 0 for an argument other than 0 and 1.
int SelectFontAliasTable(int table);
int SelectedFontAliasTable();
void ResetClipCache(Pdev* pdev);

// Faults the stand-ins can be told to report.
enum class RenderServiceFault { kNone, kBandStore, kBandStoreMemory, kColorMatching, kFlushBands, kRotateBuffer,
                                kCompression };
void SetRenderServiceFault(RenderServiceFault fault);

}  // namespace kelv::graphics
