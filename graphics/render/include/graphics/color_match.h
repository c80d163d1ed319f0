// Colour matching of a job: the state built from the job's colour settings at start of
// document (adjustment matrices per object group, grey adjustments, the monitor model or
// ICC input profiles, the outside colour-conversion library), the per-image and
// per-colour pipelines, and the conversion of held image bands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/jobs/drawing_services.h"
#include "graphics/color_engine.h"
#include "settings/items/driver_devmode.h"
#include "win/windows.h"

namespace kelv::graphics {

struct Pdev;
struct ColorClassCell;

// Set-up flags (computed once per job).
inline constexpr WORD kSetupTextMatrix = 0x1;
inline constexpr WORD kSetupTextGrey = 0x2;
inline constexpr WORD kSetupGraphicsMatrix = 0x4;
inline constexpr WORD kSetupGraphicsGrey = 0x8;
inline constexpr WORD kSetupImageMatrix = 0x10;
inline constexpr WORD kSetupCommonMatrix = 0x20;
inline constexpr WORD kSetupCommonGrey = 0x40;
inline constexpr WORD kSetupMonitorModel = 0x80;
inline constexpr WORD kSetupTextProfile = 0x100;
inline constexpr WORD kSetupImageProfile = 0x200;
inline constexpr WORD kSetupOutsideLibrary = 0x400;

// Per-image flags.
inline constexpr WORD kImageMatrix = 0x2;
inline constexpr WORD kImageMonitorModel = 0x8;
inline constexpr WORD kImageProfileBefore = 0x10;  // 'acsp' profile, before the outside library
inline constexpr WORD kImageToGrey = 0x20;
inline constexpr WORD kImageProfileAfter = 0x40;  // 'nicc' profile, after it
inline constexpr WORD kImageOutsideLibrary = 0x100;

// Per-colour flags.
inline constexpr WORD kColorToGrey = 0x1;
inline constexpr WORD kColorMatrix = 0x2;
inline constexpr WORD kColorGreyAdjust = 0x4;
inline constexpr WORD kColorMonitorModel = 0x8;
inline constexpr WORD kColorProfile = 0x10;
inline constexpr WORD kColorNonWhiteBlack = 0x20;

// Entry points of the outside colour-conversion library. The context is a 32-bit value
// (0 = unusable); every other answer is 0 for success.
using ZulLoad = DWORD (*)(const char* data_path);
using ZulFree = int (*)(DWORD context);
using ZulCreateParamBegin = int (*)(DWORD context, DWORD mode, DWORD position);
using ZulCreateParam = int (*)(DWORD context, const BYTE* rows, DWORD width, DWORD height);
// 0 success, 1 do not convert this group, other values failure.
using ZulCreateParamEnd = int (*)(DWORD context, DWORD last_band, DWORD position);
using ZulDeleteParam = int (*)(DWORD context, DWORD last_band, DWORD position);
using ZulColorConvert = int (*)(DWORD context, const BYTE* rows, BYTE* out, DWORD width, DWORD height);

struct ColorMatchState {
    WORD image_flags;  // before the first image: the set-up flags
    WORD text_flags;
    WORD graphics_flags;
    ColorTransform* monitor_model;
    ColorTransform* text_profile;
    ColorTransform* image_profile;
    ColorAdjustMatrix* text_matrix;
    ColorAdjustMatrix* graphics_matrix;
    ColorAdjustMatrix* image_matrix;
    GreyAdjust* text_grey;
    GreyAdjust* graphics_grey;
    DWORD library_context;
    ColorTransform transforms[2];  // monitor model or text/graphics profile; a separate image profile
    ColorAdjustMatrix matrices[3];
    GreyAdjust greys[2];
    HMODULE library;
    ZulLoad load;
    ZulFree free;
    ZulCreateParamBegin create_param_begin;
    ZulCreateParam create_param;
    ZulCreateParamEnd create_param_end;
    ZulDeleteParam delete_param;
    ZulColorConvert color_convert;
    DWORD library_mode;  // item 291 as read for the current image
    // The image profile's signature (kProfileAcsp or kProfileNicc), read once at set-up.
    int image_profile_signature;
    BOOL image_seen;  // the image-flags word holds image flags, no longer the set-up flags
};

// 4 when the outside library handles the current image group, 3 otherwise, -1 without a state.
[[nodiscard]] int GetColorMatchMode(const ColorMatchState* state);

// ---- held image bands -------------------------------------------------------------------
// The band list of the band store as colour matching sees it: the held 24-bit bands in
// drawing order, the group rule of the next image and the flush.
inline constexpr int kBandGroupFlushAlone = 8;  // flush held bands, this image not grouped
inline constexpr int kBandGroupFlushStart = 6;  // flush held bands, this image starts a group
inline constexpr int kBandGroupJoin = 7;        // this image joins the group

struct ColorBand {
    BYTE* rows;  // width x 3 bytes per row, blue, green, red
    DWORD width;
    DWORD height;
};

struct ColorBandList {
    void* context;
    DWORD (*count)(void* context);
    BOOL (*band)(void* context, DWORD index, ColorBand* out);
    DWORD (*position)(void* context);  // the band list's position (handed to the library)
    // The group rule for the next image (kBandGroup*), from its source description.
    int (*group_rule)(void* context, Pdev* pdev, const void* source_bits, LONG width, LONG height, int bits,
                      int operation, DWORD code, DWORD source_tag);
    // Flushes the held bands (through ConvertHeldBands); 0 or a negative code.
    int (*flush)(void* context, int keep);
};

// 0, or -1 when a required flush failed or an argument is missing.
[[nodiscard]] int PrepareImageColor(ColorMatchState* state, ColorBandList* bands, settings::DriverDevmode* devmode,
                                    settings::PrinterData* printer_data, Pdev* pdev, const void* source_bits,
                                    LONG width, LONG height, int bits, int operation, DWORD code, DWORD source_tag);
// 1 converted, 2 converted to grey (one byte per pixel or palette entry), -1 unsupported
// form or no memory, -5 width or height above 65535.
[[nodiscard]] int ConvertImageColors(ColorMatchState* state, const BYTE* rows, BYTE* out_rows, LONG width,
                                     LONG height, const BYTE* palette, BYTE* out_palette, DWORD entries,
                                     int color_format, int bits, BOOL black_and_white);
// True when ConvertImageColors leaves 24-bit RGB rows as they are (no image step is on).
[[nodiscard]] bool KeepsImageRows(const ColorMatchState* state);
// 0, -1 list failure, -2 no memory, -6 the outside library reported failure.
[[nodiscard]] int ConvertHeldBands(ColorMatchState* state, ColorBandList* bands, int keep);

// ---- solid colours ----------------------------------------------------------------------
inline constexpr int kObjectText = 0;
inline constexpr int kObjectGraphics = 1;

// 1 colour, 2 grey (one byte per pixel), -1 failure, -5 size above 65535. `overlay_pass`
// is the job flow's IsOverlayPass for this device.
[[nodiscard]] int ConvertSolidColor(ColorMatchState* state, ColorClassCell* cell, BOOL overlay_pass,
                                    settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                    const BYTE* pixels, BYTE* out, LONG width, LONG height, int object_kind,
                                    BOOL use_cell);
// The three settings a solid colour's conversion reads, read once for many conversions
// while the settings stand; false when a read failed.
struct SolidColorItems {
    uint64_t grey_detection = 0;
    uint64_t black_printing = 0;
    uint64_t color_mode = 0;
};
[[nodiscard]] bool ReadSolidColorItems(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                       SolidColorItems* items);
// ConvertSolidColor with those settings already read.
[[nodiscard]] int ConvertSolidColor(ColorMatchState* state, ColorClassCell* cell, BOOL overlay_pass,
                                    const SolidColorItems& items, const BYTE* pixels, BYTE* out, LONG width,
                                    LONG height, int object_kind, BOOL use_cell);

// grey = 255 - ((77 R + 151 G + 28 B) >> 8) per 3-byte pixel (blue first in memory).
void MakeGreyImageRow(const BYTE* pixels, BYTE* out, size_t count);
// White stays white, every other pixel becomes black.
void ForceNonWhiteToBlack(const BYTE* pixels, BYTE* out, DWORD pixels_per_row, DWORD rows);

}  // namespace kelv::graphics
