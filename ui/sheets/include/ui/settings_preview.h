// The settings preview of the paper and output tab: the sheet, its pages, the back side,
// staples, punch holes and a column of status icons, each a ready-made bitmap chosen from
// constant tables by the current settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/dispatch.h"
#include "framework/picture.h"
#include "settings/items/driver_devmode.h"

namespace kelv::ui {

// The settings the preview depends on, each narrowed to its field after it was read as the
// item's own typed value. Defaults are those a setting keeps when it is not shown.
struct PreviewInputs {
    uint16_t setting294 = 0;
    uint16_t orientation = 1;        // 1 portrait, 2 landscape
    uint16_t sheet_orientation = 1;  // computed: `SheetOrientation`
    uint32_t collate = 0;            // 1 when setting 18 is 1
    uint16_t duplex = 1;             // 1 simplex, 2 vertical, 3 horizontal
    uint16_t color_mode = 0;         // setting 270; 1 black and white
    int32_t setting1313 = 0;
    uint16_t pages_per_sheet = 1;
    uint16_t setting264 = 0;
    int32_t setting1337 = 0;  // read, drawn by no layer
    uint16_t layout = 0;      // 0 pages per sheet, 1 poster, 2 booklet
    uint16_t poster_tiles = 0x0202;
    int32_t setting1285 = 0;
    const WCHAR* watermark_name = nullptr;
    uint16_t staple = 0;
    uint16_t punch = 0;
    uint16_t paper_size = 9;
    uint16_t setting322 = 0;
    uint8_t setting446 = 0;
    uint8_t setting437 = 0;
    uint8_t setting441 = 0;
    uint8_t setting445 = 0;
    int32_t setting465_1328 = 0;  // 1 when 465 is 2 (capability bit 45), else setting 1328
    uint8_t banner = 0;
    uint8_t banner_sheet = 2;
    uint16_t setting404 = 0;
    int32_t setting1340 = 0;
    uint16_t setting405 = 0;
    uint16_t setting406 = 0;
    uint8_t setting339 = 0;
    int32_t setting1330 = 0;
    uint8_t setting448 = 0;
    uint8_t setting449 = 0;
    uint8_t setting450 = 0;
    int32_t settings1296_1301 = 0;  // the first of 1296-1301 that is on
};

// 1 when (portrait) equals (1, 4 or 16 pages per sheet), else 2: 2, 8 and 32 pages per
// sheet turn the sheet.
uint16_t SheetOrientation(uint16_t orientation, uint16_t pages_per_sheet);

// One selected layer: a bitmap of the resource module at a pixel offset of the control.
// Source 1 or 3: the module handed to the paint callback; any other: the resource module.
struct PreviewEntry {
    uint32_t bitmap_id;  // 0: no layer
    uint8_t x;
    uint8_t y;
    uint8_t source;
};

// The layouts make at most 16 layers; the array keeps one more and refuses beyond it.
inline constexpr int kPreviewMaxLayers = 17;
inline constexpr int kPreviewTableCount = 31;

struct PreviewLayers {
    PreviewEntry entries[kPreviewMaxLayers];
    int count;
};

// What the selection needs of the sheet besides the settings.
struct PreviewContext {
    BOOL icon_table_27;  // capability mask 0x8000000: the icon of settings 404-406
    BOOL fax_job;        // a fax job shows only the orientation, watermark and finishing icons
};

// The layers of the layout group (pages per sheet, poster or booklet), then the status
// icons, in drawing order. Each step of a group runs even after an earlier one failed; a
// group's result is that of its last failed step: 1 when a setting holds a value a digit
// does not list, 6 when an index falls outside its table or the array is full. A failed
// group ends the selection with its result and `layers->count` 0; a layout other than
// 0, 1 or 2 gives 3.
PictureResult SelectPreviewLayers(const PreviewInputs& inputs, const PreviewContext& context,
                                  PreviewLayers* layers);

// The layers' bitmaps in a new `BitmapList` (room for the layers and the terminator), in
// order and at their places: source 1 or 3 from `module`, any other from the resource
// module. A bitmap that does not load is left out and the result becomes 5, so nothing is
// drawn; `*out` is null when no bitmap loaded. 1 for a null dialog, layers or out, 2 when
// the list cannot be allocated.
PictureResult LoadPreviewLayers(HMODULE module, HWND dialog, const PreviewLayers* layers,
                                HPALETTE* palette_slot, BitmapListEntry** out);

// The layers of the settings and their bitmaps (`SelectPreviewLayers`, then
// `LoadPreviewLayers`), with the sheet's icon capability and fax job.
PictureResult BuildPreviewBitmapList(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                     HPALETTE* palette_slot, const PreviewInputs& inputs);

// The paint callback of the preview control 1186: 1 for a null module, dialog or out; 6
// without the page's DEVMODEs or `SheetState`; the settings' gathering failing with 2
// gives 1, with 4 or 5 gives 3; a model of device class 3 or 4 shows no preview (5).
PictureResult PaintSettingsPreview(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                   HPALETTE* palette_slot);

// The preview's host: a STATIC (SS_BITMAP, centred, real size) made with id `control_id`
// over the placeholder's place, or at `origin` with `size` without a placeholder (both
// null: an empty rectangle at 0, 0); shown on top of its siblings. A control that exists
// already is kept as it is. Null when the window cannot be made.
inline constexpr int32_t kPreviewControl = 1186;
inline constexpr int32_t kPreviewPlaceholder = 3620;
HWND CreatePictureStatic(HWND dialog, int32_t control_id, int32_t placeholder_id, const POINT* origin,
                         const SIZE* size, DWORD ex_style);
// The handler of the preview made over placeholder 3620: at initialisation the host
// (with a client edge but on models of device class 3 or 4) and the summary tips (not on
// those models), at activation and refresh the tips follow; then the picture kind's own.
int32_t PlaceholderPreviewHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data);

// Reading the settings from the page's current DEVMODE and printer record. Each read takes
// the item's own typed value (an 8-byte slot) before it is narrowed to its field.
inline constexpr int kPreviewReadDone = 0;
inline constexpr int kPreviewReadNotShown = 1;  // the out value is left as it was
inline constexpr int kPreviewReadMissing = 2;   // no DEVMODEs, SheetState or memory
inline constexpr int kPreviewReadRefused = 4;   // the item engine refused the read
// A setting shown disabled, hidden or not applicable (or one the constraint engine cannot
// check) counts as not shown.
[[nodiscard]] int ReadShownSetting(settings::DriverDevmode* devmode, HWND dialog, uint16_t setting,
                                   uint64_t* value);
// The same read without the display-state test.
[[nodiscard]] int ReadPreviewSetting(settings::DriverDevmode* devmode, HWND dialog, uint16_t setting,
                                     uint64_t* value);
// Every field from its default, then read in the order the preview needs them; 0, 2 or 4.
[[nodiscard]] int GatherPreviewInputs(settings::DriverDevmode* devmode, HWND dialog, PreviewInputs* out);

// The entry `index` of preview table `table` (0-30); null outside the tables.
const PreviewEntry* PreviewTableEntry(int table, size_t index);
// The number of entries of preview table `table`; 0 outside the tables.
size_t PreviewTableSize(int table);

}  // namespace kelv::ui
