// What the job frame asks of the drawing side at document and page boundaries: the band
// store, image rotation buffer and band flush, the clip cache, colour matching, the
// outside compressor's binding, the device-font table and text state, and the code map
// of a device font. The device side declares them and never includes the drawing side's
// headers; graphics/render defines them, and its own headers build on these declarations.
#pragma once

#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "win/winddi.h"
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

// Opaque to the device side: owned by the drawing side between their create and free calls.
struct ColorMatchState;
struct CompressionLibBinding;

// The outside colour library's files as the model names them: plain file names in the
// driver folder (model string 4 the library, model string 1 its data).
struct ColorLibraryFiles {
    const WCHAR* library;
    const WCHAR* data;
};

// 0; -1 null arguments; -2 out of memory; -3 / -4 the text/graphics or image profile
// could not be used and the user chose Cancel (the state is then freed and null).
[[nodiscard]] int CreateColorMatching(ColorMatchState** out, settings::DriverDevmode* devmode,
                                      settings::PrinterData* printer_data, HINSTANCE resource_module,
                                      const WCHAR* driver_folder, const ColorLibraryFiles* files);
int FreeColorMatching(ColorMatchState** state);

// Loads the outside compressor and takes its six entry points and a context; null when
// any is missing.
CompressionLibBinding* BindCompressionLib(const char16_t* path);
// The result of `qzcmp_FreeCompress` (1 for no binding); frees the binding.
int UnbindCompressionLib(CompressionLibBinding* binding);

// Mode 0: the 7-group font alias table, mode 1: the 15-group table; 0 for any other mode.
int SelectFontAliasTable(int mode);

// The device-font table of a device, built when it is enabled from the model's
// device-font records, and the default font of its DEVINFO.
BOOL BuildDeviceFontTable(Pdev* pdev);
void FreeDeviceFontTable(Pdev* pdev);
int FillDefaultDeviceFont(Pdev* pdev, DEVINFO* dev_info);
// The per-job numbers that stand for font realisations in the glyph cache key.
void FreeTextState(Pdev* pdev);
// A reset's new device takes the job's numbers with its glyph memory; the settings the
// old device's text read are read again from the new one's.
void CarryTextState(Pdev* from, Pdev* to);

// Cursor over a device font's code map (the metrics block from its metrics base).
struct FontCodeMap {
    const uint8_t* base = nullptr;
    uint32_t length = 0;  // 0: no bound
    uint8_t first = 0;
    uint8_t last = 0;
    uint32_t width_table = 0;
    uint32_t extended = 0;
    uint32_t pairs = 0, pair_count = 0;
    uint32_t ranges = 0, range_count = 0;
    uint32_t segments = 0, segment_count = 0;
};
int OpenFontCodeMap(const uint8_t* base, FontCodeMap* cursor, uint32_t length);
int MapCharCodeToGlyph(const FontCodeMap* cursor, uint16_t code);

}  // namespace kelv::graphics
