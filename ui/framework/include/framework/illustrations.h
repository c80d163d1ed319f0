// Fixed illustrations: plain statics recognised by their control ids that show a fixed
// bitmap, the device picture composed from the model's picture records, the colour-mode
// illustration, a colour sample following the colour adjustment, the model's about
// picture, or an icon chosen by two settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/dispatch.h"
#include "framework/picture.h"
#include "framework/sheet_state.h"
#include "settings/model/model_records.h"

namespace kelv::ui {

// The `ControlHandler` of the illustration statics; 0 for every message.
int32_t IllustrationHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);

// The paint and erase of a subclassed illustration static (called by the picture procedure).
void PaintIllustration(HWND dialog, HWND control, int32_t control_id);
// 1: the statics never erase; bitmap statics recapture their saved background, device
// pictures with a repaint request.
LRESULT EraseIllustration(HWND dialog, HWND control, int32_t control_id);

// The bitmap named by the control's kind data (a signed 32-bit resource id).
PictureResult PaintKindDataBitmap(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                  HPALETTE* palette_slot);

// ---- device picture ------------------------------------------------------------------------------

// Connectors of a picture condition.
inline constexpr uint8_t kConnectorOr = 2;
inline constexpr uint8_t kConnectorEnd = 3;
inline constexpr uint8_t kConnectorEndToo = 4;

// Whether a picture passes its condition list: `holds(i)` evaluates condition i (false
// for one that does not apply), each in the order the connectors ask for. A list without
// conditions passes.
template <class Holds>
bool PictureConditionsPass(const uint8_t* connectors, size_t count, Holds&& holds) {
    auto ends_alternative = [&](size_t i) {
        return connectors[i] == kConnectorEnd || connectors[i] == kConnectorEndToo;
    };
    bool last = true;
    size_t i = 0;
    while (i < count) {
        last = holds(i);
        if (last) {
            if (ends_alternative(i)) return true;
            if (connectors[i] != kConnectorOr) {
                ++i;
                continue;
            }
            // The rest of this or-group needs no test.
            size_t k = i + 1;
            while (k < count && connectors[k] == kConnectorOr) ++k;
            if (k < count && ends_alternative(k)) return true;
            i = k + 1;
        } else if (connectors[i] == kConnectorOr) {
            ++i;
        } else {
            size_t k = i;
            while (k < count && !ends_alternative(k)) ++k;
            i = k + 1;
        }
    }
    return last;
}

// One condition against the page's settings: 0 holds, 1 does not hold, -1 the setting
// cannot be read, -2 a missing argument. A value array of the model that cannot be loaded
// counts as holding (traced). `record` is the picture record the condition belongs to.
int CheckPictureCondition(const settings::ModelCondition* condition, const settings::ModelRecord* record,
                          settings::DriverDevmode* devmode, settings::PrinterData* printer_data);
// Whether the condition on `setting` counts for the control: control 1310 knows only the
// installable options 4097-4371 and 5123; control 1187 all but 4114 on models whose
// capability word 0 has 0x100000.
bool PictureConditionApplies(int32_t control_id, uint16_t setting, uint32_t capability_word);

// Adds a bitmap of the packed DIB at (x, y), growing the list by 5 when the entry and the
// terminator would not fit.
PictureResult AddDibToList(HMODULE module, HWND control, const void* dib, size_t size, int32_t x, int32_t y,
                           BitmapListEntry** list, size_t* capacity, size_t* count, HPALETTE* palette_slot);
PictureResult PaintDevicePicture(HMODULE module, HWND dialog, int32_t control_id, BitmapListEntry** out,
                                 HPALETTE* palette_slot);

// ---- colour mode, colour sample, about picture, setting icons --------------------------------------

// The illustration's bitmap id for colour mode 270 and settings 271, 390 and 293; the
// option list of 270 tells whether colour mode 2 is offered. 0 when no table holds them.
int32_t ColourModeBitmapId(int32_t colour_mode, int32_t setting271, int32_t setting390, int32_t setting293,
                           bool offers_mode2);
PictureResult PaintColourModePicture(HMODULE module, HWND control, int32_t control_id,
                                     settings::DriverDevmode* devmode, BitmapListEntry** out, HPALETTE* palette_slot);

// The colour sample's bitmap (resource 373) kept while its page is active.
struct ColourSample {
    HGLOBAL resource;
    const BITMAPINFOHEADER* dib;  // the locked resource, never written
    BYTE* copy;                   // header, colour table and rows; the table is rewritten
    DWORD size;
    DWORD table_entries;
};
inline constexpr int32_t kColourSampleBitmap = 373;
// 5 when the module lacks bitmap 373, 6 when it is not an 8-bit DIB of at least 128
// colours, 2 without memory; 0 with the sample kept in the sheet.
PictureResult LoadColourSample(HMODULE module, HWND dialog);
void FreeColourSample(HWND dialog);
// Rewrites the colour-table entries [first, last] of `table` (blue, green, red, reserved)
// from `source` by the adjustment values (brightness, saturation, contrast); black and
// white turns them grey. All values 0 keep the colours.
void AdjustSampleColours(const RGBQUAD* source, RGBQUAD* table, int first, int last, const int16_t values[3],
                         bool black_and_white);
PictureResult PaintColourSample(HMODULE module, HWND control, HWND dialog, int32_t control_id,
                                settings::DriverDevmode* devmode, BitmapListEntry** out, HPALETTE* palette_slot);

PictureResult PaintAboutPicture(HMODULE module, HWND dialog, HWND control, int32_t control_id, SheetState* sheet,
                                BitmapListEntry** out, HPALETTE* palette_slot);

// The icon of controls 1199 and 1205 (binding edge and setting 437) or 1508 and 1531
// (settings 1291 and 322); 0 for no icon.
int32_t SettingIconId(int32_t control_id, int32_t binding_edge, int32_t setting437);
int32_t SettingIconIdBySwitch(int32_t control_id, bool setting1291_on, int32_t setting322);
PictureResult SetSettingIcon(HMODULE module, HWND dialog, settings::DriverDevmode* devmode, int32_t control_id);

}  // namespace kelv::ui
