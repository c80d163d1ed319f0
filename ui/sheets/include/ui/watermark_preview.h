// The watermark preview: a small page with the current watermark text drawn on it in its
// font, size, weight, slant, angle and colour, once or tiled, optionally framed by a
// rectangle or an ellipse. Statics 1451, 1453 and 1470 paint it off-screen.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/stamp_placement.h"
#include "win/windows.h"

namespace kelv::ui {

inline constexpr int kWatermarkTabPreview = 1451;
inline constexpr int kWatermarkEditPreview = 1453;
inline constexpr int kWatermarkExtraPreview = 1470;
// A placement that would need more tiles than this draws only this many: enough to
// cover the small page many times over, and a bound on the work of one paint.
inline constexpr int kMaxPreviewTiles = 4096;

// Where the page lies in the control, in pixels.
struct WatermarkPage {
    float width;
    float height;
    float x;  // the page area's offset
    float y;
};
// The page of an orientation: portrait (1) 106 x 151 at (42, 7), any other 151 x 106 at (7, 42).
WatermarkPage WatermarkPageOf(int16_t orientation);

// 16 entries: the seven stamp colours, the custom colour (301), then their light forms
// (each channel 128 + c / 2); on monochrome output all of them grey. The text colour is
// entry 7 (15 when setting 1287 is on), palette-relative. FALSE when a setting cannot be
// read or the output's colour class is unknown.
[[nodiscard]] BOOL CreateWatermarkPalette(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                          SheetState* state, COLORREF* text_colour, HPALETTE* palette);
// The grey a colour turns into on monochrome output, in all three channels.
COLORREF WatermarkGrey(COLORREF colour);

// The font and frame pen for the preview's scale (106 pixels for 202 mm at the printer's
// resolution, setting 20): height at least 4 pixels, pen at least 1. FALSE when a
// setting cannot be read with its type, the resolution is not positive or a size does
// not fit an int.
[[nodiscard]] BOOL PrepareWatermarkFont(HDC dc, settings::DriverDevmode* devmode,
                                        settings::PrinterData* printer_data, COLORREF text_colour,
                                        const LOGFONTW* source, LOGFONTW* font, LOGPEN* pen);

// The text's width for an italic text: tan 15 degrees of its height added.
float ItalicTextWidth(float width, float height);

// The stamp around a text of w x h: the text itself (frame 0), 1.2 times it plus the pen
// (frame 1), or a square of its diagonal plus twice the pen (frame 2); the text centred
// in it. FALSE for another frame.
struct WatermarkStamp {
    float width;
    float height;
    float text_x;
    float text_y;
};
[[nodiscard]] BOOL ComputeWatermarkStamp(uint16_t frame, float text_width, float text_height, int pen_width,
                                         WatermarkStamp* stamp);

// A frame's points before they become pixels: the four corners of a rectangle (frame 1),
// or an ellipse's bounding box as points 0 (left, top) and 1 (right, bottom) (frame 2).
struct WatermarkFramePoints {
    float x[4];
    float y[4];
};
[[nodiscard]] BOOL GetWatermarkFrame(const settings::StampPlacement* placement, uint16_t frame,
                                     const WatermarkStamp& stamp, int pen_width, int tile,
                                     const WatermarkPage& page, WatermarkFramePoints* out);
// Draws the frame with a pen of `pen` and a hollow brush; FALSE when a point does not
// fit an int or drawing fails.
[[nodiscard]] BOOL DrawWatermarkFrame(HDC dc, uint16_t frame, const LOGPEN* pen, const WatermarkFramePoints& points);

// The page bitmap (530 portrait, 529 otherwise) drawn over the rectangle's background
// (`background` 0: the control's saved background, else the button face), magenta
// transparent; the page geometry in `page`.
[[nodiscard]] BOOL DrawWatermarkPage(HMODULE module, HWND control, HDC dc, const RECT* rect, int16_t orientation,
                                     WatermarkPage* page, int background);

// The window procedure of the three statics and the control handler that installs it.
LRESULT CALLBACK WatermarkPreviewProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
int32_t WatermarkPreviewHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data);

}  // namespace kelv::ui
