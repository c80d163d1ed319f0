// Device fonts of the physical device: the table built from the model's device-font
// records when a device is enabled, the default font of DEVINFO, the glyph sets shared
// by all devices, and the character code map of a device font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/jobs/drawing_services.h"
#include "device/jobs/pdev.h"

namespace kelv::graphics {

struct DeviceFontName {
    WCHAR face[33];
    BYTE pitch_and_family;
    BYTE charset;
    WORD weight;
    BYTE italic;
};

struct DeviceFont {
    uint32_t version;
    uint32_t font_id;
    BYTE etm[52];
    bool has_code_map;
    FontCodeMap code_map;
    WORD widths[256];
    IFIMETRICS ifi;
    std::vector<uint8_t> ifi_block;  // `ifi` with its names and font simulations behind it
    std::vector<uint8_t> metrics;  // the copy of the metrics block
    std::vector<FD_KERNINGPAIR> kerning;
    std::u16string face_name;
    std::u16string family_name;
};

struct DeviceFontTable {
    DWORD reported = 0;
    DWORD total = 0;
    std::vector<DeviceFont> fonts;  // reported first, then the others, each in model order
    std::vector<DeviceFontName> names;  // model order
    std::vector<uint16_t> records;      // kind-11 record positions, model order
    std::vector<uint16_t> record_ids;   // those records' ids, model order
};

// One device font from its metrics block; every read is bounded by the block.
bool BuildDeviceFont(const std::vector<uint8_t>& block, DeviceFont* font);
BOOL CreateSharedGlyphSet();
void DestroySharedGlyphSet();
FD_GLYPHSET* GetSharedGlyphSet();
// The glyph set of the Shift-JIS device fonts, read from the resource module on first
// use and kept until DestroySharedGlyphSet; null when the resource is missing or broken.
FD_GLYPHSET* GetShiftJisGlyphSet();
// Copies a glyph-set resource ({size, flags, glyphs, run count}, runs {16-bit first
// character, 16-bit count, 32-bit reserved}, 32-bit glyph handles) into an FD_GLYPHSET
// in `out`; false, `out` empty, when its counts do not hold together inside `size`.
bool ReadGlyphSetResource(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
// Full names of the installed TrueType fonts, each once, in enumeration order.
std::vector<std::u16string> ListInstalledTrueTypeFaces();

}  // namespace kelv::graphics
