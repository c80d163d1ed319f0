// The image adjustment and colour sample pages of tab 2's sub-sheet: three value groups
// that follow the image type, and a sample of the colour levels per component.
#include <iterator>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/illustrations.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/picture.h"
#include "framework/picture_control.h"
#include "image_detail_pages.h"
#include "page_settings.h"
#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

using pages::kBoth;

// The binding arrays combine a setting id in the low 16 bits with the kBoth flag. Code that needs
// the plain id masks with 0xFFFF.
constexpr uint32_t k1314[] = {1314 | kBoth};
constexpr uint32_t k272[] = {272 | kBoth};
// The order in each group matters to AdjustmentBindingHandler: the first three entries are picked
// by image type, the last is the one shared by the types. In this group image type 1 picks 276,
// and the shared value is 274.
constexpr uint32_t kGroupA[] = {275 | kBoth, 276 | kBoth, 277 | kBoth, 274 | kBoth};
constexpr uint32_t kGroupB[] = {279 | kBoth, 280 | kBoth, 281 | kBoth, 278 | kBoth};
constexpr uint32_t kGroupC[] = {283 | kBoth, 284 | kBoth, 285 | kBoth, 282 | kBoth};

NumberFormat g_adjust_format{0, 0};
EditFieldSpec g_adjust_field{kEditNumeric | kEditSigned, 4, nullptr, &g_adjust_format,
                             kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
// The edit rows below take the address of this pointer, not of the field spec itself, so their
// kind data has one more level of indirection than that of the other rows.
EditFieldSpec* g_adjust_holder = &g_adjust_field;
constexpr UpDownSpec kNoConversion{0};
constexpr TrackbarSpec kAdjustTrack{25, 25, 0};
constexpr int32_t kPerTypeRadios[] = {1311, 1317};
constexpr RadioSpec kPerTypeGroup{2, kPerTypeRadios};
constexpr ListSpec kPlainList{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// The three pictures differ only in their bitmap id, which SamplePictureHandler reads from this
// data when it paints.
constexpr PictureData kPictureA{nullptr, 5138, SamplePictureHandler, 0, 0, 0, 0};
constexpr PictureData kPictureB{nullptr, 5139, SamplePictureHandler, 0, 0, 0, 0};
constexpr PictureData kPictureC{nullptr, 5140, SamplePictureHandler, 0, 0, 0, 0};

// The edit field, up-down and trackbar of a group share one binding array and one handler, so
// after a refresh they show the same setting. The count of 4 must match the arrays, because the
// handler finds the shared entry at count - 1.
const ControlDescriptor kAdjustControls[] = {
    {1311, 1, k1314, kKindRadioButton, nullptr, &kPerTypeGroup, kNoId, kNoId, nullptr},
    {1317, 1, k1314, kKindRadioButton, nullptr, &kPerTypeGroup, kNoId, kNoId, nullptr},
    {1098, 1, k272, kKindListBox, ImageTypeListHandler, &kPlainList, 3530, 9002, nullptr},
    {1094, 4, kGroupA, kKindEditField, AdjustmentBindingHandler, &g_adjust_holder, 1173, 9003, nullptr},
    {1099, 4, kGroupB, kKindEditField, AdjustmentBindingHandler, &g_adjust_holder, 1106, 9004, nullptr},
    {1103, 4, kGroupC, kKindEditField, AdjustmentBindingHandler, &g_adjust_holder, 1107, 9005, nullptr},
    {3531, 4, kGroupA, kKindUpDown, AdjustmentBindingHandler, &kNoConversion, 1173, 9003, nullptr},
    {3533, 4, kGroupB, kKindUpDown, AdjustmentBindingHandler, &kNoConversion, 1106, 9004, nullptr},
    {3532, 4, kGroupC, kKindUpDown, AdjustmentBindingHandler, &kNoConversion, 1107, 9005, nullptr},
    {1097, 4, kGroupA, kKindTrackbar, AdjustmentBindingHandler, &kAdjustTrack, 1173, 9003, nullptr},
    {1101, 4, kGroupB, kKindTrackbar, AdjustmentBindingHandler, &kAdjustTrack, 1106, 9004, nullptr},
    {1104, 4, kGroupC, kKindTrackbar, AdjustmentBindingHandler, &kAdjustTrack, 1107, 9005, nullptr},
    {1100, 0, nullptr, kKindPicture, nullptr, &kPictureA, kNoId, kNoId, nullptr},
    {1102, 0, nullptr, kKindPicture, nullptr, &kPictureB, kNoId, kNoId, nullptr},
    {1110, 0, nullptr, kKindPicture, nullptr, &kPictureC, kNoId, kNoId, nullptr},
    {1282, 0, nullptr, 0, IllustrationHandler, nullptr, kNoId, kNoId, nullptr},
};
constexpr int32_t kAdjustHelp[] = {1317, 2500, 1311, 2510, 3530, 2510, 1098, 2510, 1282, 2550, 1100, 2520,
                                   1173, 2520, 1146, 2520, 1097, 2520, 1147, 2520, 1094, 2520, 3531, 2520,
                                   1102, 2530, 1106, 2530, 1148, 2530, 1101, 2530, 1149, 2530, 1099, 2530,
                                   3533, 2530, 1110, 2540, 1107, 2540, 1150, 2540, 1104, 2540, 1151, 2540,
                                   1103, 2540, 3532, 2540, 1090, 1540, 0};
// A plain list of control ids, ended by kNoId rather than by the 0 that closes the help map.
constexpr int32_t kAdjustExtra[] = {1147, 1149, 1151, 1146, 1150, 1148, kNoId};

// Colour sample: the level settings per row, one per colour component.
constexpr uint32_t kRow0[] = {401 | kBoth, 392 | kBoth, 395 | kBoth, 398 | kBoth};
// The position in a row array is the component number from setting 391, and the three arrays keep
// the same component order. Component 2 in this row is setting 396.
constexpr uint32_t kRow1[] = {402 | kBoth, 393 | kBoth, 396 | kBoth, 399 | kBoth};
constexpr uint32_t kRow2[] = {403 | kBoth, 394 | kBoth, 397 | kBoth, 400 | kBoth};
// Lets DrawColourSample look a setting up by row and component. These are the same arrays the
// fields are bound to, so the picture and the fields cannot refer to different settings.
constexpr const uint32_t* kRows[] = {kRow0, kRow1, kRow2};
constexpr uint32_t k1315[] = {1315 | kBoth};
constexpr uint32_t k391[] = {391 | kBoth};
NumberFormat g_level_format{0, 1};
EditFieldSpec g_level_field{kEditNumeric | kEditSigned, 2, nullptr, &g_level_format,
                            kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_level_holder = &g_level_field;
constexpr UpDownSpec kLevelSteps{1};
// The three row labels use this spec; their text comes from ColourSampleRowLabelHandler, which
// follows the chosen component.
constexpr StaticSpec kStateOnly{kStaticStateOnly, 0};
constexpr uint16_t kFlagsEnabled = kFlagEnabledWhenReadOnly;

// The fields, up-downs and labels of one row share that row's binding array. The list bound to
// setting 391 chooses which of the four entries is in force.
const ControlDescriptor kSampleControls[] = {
    {1227, 1, k1315, kKindCheckBox, nullptr, nullptr, 1227, 9000, nullptr},
    {1228, 1, k391, kKindListBox, nullptr, &kPlainList, 2606, 9001, nullptr},
    {2600, 4, kRow0, kKindEditField, ColourSampleBindingHandler, &g_level_holder, kNoId, kNoId, nullptr},
    {2601, 4, kRow1, kKindEditField, ColourSampleBindingHandler, &g_level_holder, kNoId, kNoId, nullptr},
    {2602, 4, kRow2, kKindEditField, ColourSampleBindingHandler, &g_level_holder, kNoId, kNoId, nullptr},
    {2603, 4, kRow0, kKindUpDown, ColourSampleBindingHandler, &kLevelSteps, kNoId, kNoId, nullptr},
    {2604, 4, kRow1, kKindUpDown, ColourSampleBindingHandler, &kLevelSteps, kNoId, kNoId, nullptr},
    {2605, 4, kRow2, kKindUpDown, ColourSampleBindingHandler, &kLevelSteps, kNoId, kNoId, nullptr},
    {2607, 0, nullptr, 3, ColourSamplePainter, nullptr, kNoId, kNoId, &kFlagsEnabled},
    {1260, 4, kRow0, kKindStaticText, ColourSampleRowLabelHandler, &kStateOnly, kNoId, kNoId, nullptr},
    {1261, 4, kRow1, kKindStaticText, ColourSampleRowLabelHandler, &kStateOnly, kNoId, kNoId, nullptr},
    {1262, 4, kRow2, kKindStaticText, ColourSampleRowLabelHandler, &kStateOnly, kNoId, kNoId, nullptr},
};
constexpr int32_t kSampleHelp[] = {
    1227, 2600, 2606, 2600, 1228, 2600, 1229, 2605, 1230, 2605, 1231, 2605, 1232, 2605, 1233, 2605, 1234, 2605,
    1235, 2605, 1236, 2610, 1237, 2610, 1238, 2610, 1239, 2610, 1240, 2610, 1241, 2610, 1242, 2610, 1260, 2610,
    2600, 2610, 2603, 2610, 1243, 2620, 1244, 2620, 1245, 2620, 1246, 2620, 1247, 2620, 1248, 2620, 1249, 2620,
    1261, 2620, 2601, 2620, 2604, 2620, 1250, 2630, 1251, 2630, 1252, 2630, 1253, 2630, 1254, 2630, 1255, 2630,
    1256, 2630, 1262, 2630, 2602, 2630, 2605, 2630, 1090, 1540, 0};

// The sample's cells, row by row from level -3 to +3.
constexpr int32_t kCells[3][7] = {
    {1242, 1241, 1240, 1239, 1238, 1237, 1236},
    {1249, 1248, 1247, 1246, 1245, 1244, 1243},
    {1256, 1255, 1254, 1253, 1252, 1251, 1250},
};
// Indexed by component, then by row. A COLORREF stores blue in the high byte and red in the low
// one, so 0xFFFF00 is cyan and 0x00FFFF is yellow. The components are black, cyan, magenta and
// yellow, each going from a lighter to a darker shade down the rows.
constexpr COLORREF kCellColours[4][3] = {
    {0x787878, 0x464646, 0x000000},
    {0xF9F9A4, 0xFFFF00, 0xCDCD30},
    {0xF9A4F9, 0xFF00FF, 0xCD1ECD},
    {0xA4F9F9, 0x00FFFF, 0x30CDCD},
};
constexpr COLORREF kWhite = 0xFFFFFF;

// Wraps the Win32 function of the same name so that callers can pass a colour. The brush lives for
// this one call, and if it cannot be created the rectangle is left as it was.
void FillRect(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == nullptr) return;
    ::FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Draws the sample into `target` (the control's DC): 0 drawn, 1 a setting read failed.
int32_t DrawColourSample(MessageRecord* record, HWND control, HDC target) {
    HWND window = record->window;
    bool on = false;
    int64_t component = 0;
    HWND box = GetDlgItem(window, 1227);
    // The settings are read only while check box 1227 exists and is enabled. Otherwise the sample
    // counts as off and the grid is drawn with white cells, which is not an error.
    if (box != nullptr && IsWindowEnabled(box)) {
        int64_t sample = 0;
        if (!pages::ReadNumber(record, 1315, &sample) || !pages::ReadNumber(record, 391, &component)) return 1;
        on = sample != 0;
    }
    // A page that cannot be edited shows the empty grid even when the sample is switched on.
    const bool filled = on && pages::IsEditable(record);
    RECT client{};
    GetClientRect(control, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return 0;
    // The grid is composed in memory and copied in one step, so the user does not see the cells
    // appear one after another. The bitmap is made from the target DC because one made from a new
    // memory DC would be monochrome.
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
    if (memory == nullptr || bitmap == nullptr) {
        // Either of the two may exist without the other, so each is tested before it is released.
        // The result stays 0, since 1 is kept for a setting that cannot be read.
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
        return 0;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    int32_t result = 0;
    FillRect(memory, client, 0x000000);
    // White inset by one pixel over the black fill leaves a one-pixel frame. The cells below are
    // drawn in the same way.
    FillRect(memory, RECT{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1}, kWhite);
    for (int row = 0; row < 3 && result == 0; ++row) {
        int64_t value = 0;
        // The range test must stay in front of ReadNumber, because component is an index into
        // kRows. An unknown component gives the same result, 1, as a failed read. When the grid is
        // not filled, neither component nor value is used.
        if (filled && (component < 0 || component > 3 ||
                       !pages::ReadNumber(record, static_cast<uint16_t>(kRows[row][component] & 0xFFFF), &value))) {
            result = 1;
            break;
        }
        for (int column = 0; column < 7; ++column) {
            // The cell controls only tell where to draw. Their screen rectangles are mapped to the
            // sample control's client area, so the drawing follows the dialog's layout. A missing
            // cell is skipped.
            HWND cell = GetDlgItem(window, kCells[row][column]);
            if (cell == nullptr) continue;
            RECT rect{};
            GetWindowRect(cell, &rect);
            // A null source window stands for the screen, and the count of 2 converts both corners
            // of the RECT.
            MapWindowPoints(nullptr, control, reinterpret_cast<POINT*>(&rect), 2);
            const COLORREF colour = filled ? ColourSampleCell(static_cast<int>(component), row, column,
                                                              static_cast<uint32_t>(value))
                                           : kWhite;
            FillRect(memory, rect, 0x000000);
            FillRect(memory, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, colour);
        }
    }
    // After a failed read nothing is copied, so the control keeps what it showed before instead of
    // a half-drawn grid.
    if (result == 0) BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    // The bitmap has to be out of the DC before it is deleted, as GDI does not delete a bitmap
    // that is still selected.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return result;
}

// The image type list's label greys with the list while one adjustment serves every type.
constexpr int32_t kImageTypeLabels[] = {3530, 1098, 0};

}  // namespace

const ControlTable kImageAdjustTable{kAdjustControls, static_cast<uint16_t>(std::size(kAdjustControls)), 8888,
                                     kAdjustHelp, kAdjustExtra, 0, kImageTypeLabels};
const ControlTable kColourSampleTable{kSampleControls, static_cast<uint16_t>(std::size(kSampleControls)), 8888,
                                      kSampleHelp, nullptr, 0};

// Each row has its own byte in value, row 0 the lowest, and bit j stands for level j - 3. The
// cells from column 0 to the found bit are coloured. For value 0x0800 in row 1, bit 11 is j = 3,
// level 0, so columns 0 to 3 get the row's colour and 4 to 6 stay white. An empty byte or an index
// out of range gives white.
COLORREF ColourSampleCell(int component, int row, int column, uint32_t value) {
    if (component < 0 || component > 3 || row < 0 || row > 2 || column < 0 || column > 6) return kWhite;
    // The lowest level set in the row's byte; its top bit (level +4) fills nothing.
    for (int j = 0; j < 7; ++j)
        if ((value >> (8 * row + j)) & 1u) return column <= j ? kCellColours[component][row] : kWhite;
    return kWhite;
}

// Runs the standard list handling first and then disables the list when setting 1314 reads 0,
// meaning that one value serves the image types together. Doing it in this order lets the
// disabling have the last word.
int32_t ImageTypeListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = DefaultListHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (record == nullptr || descriptor == nullptr || !pages::IsEditable(record) ||
        (message != WM_INITDIALOG && !IsActivationOrRefresh(message, lparam)))
        return result;
    // Starting from 1 and testing the read first means that a failed read leaves the list in the
    // state the standard handler gave it.
    int64_t per_type = 1;
    if (pages::ReadNumber(record, 1314, &per_type) && per_type == 0)
        EnableWindow(GetDlgItem(record->window, descriptor->control_id), FALSE);
    return result;
}

// Picks which of the four settings a control stands for before the standard handler of its kind
// runs, so that handler already works with the new binding. The choice is renewed on activation or
// refresh; other messages go straight to the standard handler.
int32_t AdjustmentBindingHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    if (record != nullptr && descriptor != nullptr && IsActivationOrRefresh(message, lparam)) {
        int64_t per_type = 0, image_type = 0;
        // Without both settings the right binding is unknown, so 1 is returned and the standard
        // handler does not run for this message.
        if (!pages::ReadNumber(record, 1314, &per_type) || !pages::ReadNumber(record, 272, &image_type)) return 1;
        const int32_t count = GetBoundSettingCount(descriptor);
        // An image type outside the array leaves the current binding alone. In group B, type 2
        // picks index 2, setting 281, while 1314 reads nonzero; when it reads 0, index 3, setting
        // 278, is used whatever the type.
        if (image_type >= 0 && image_type < count)
            (void)SelectBinding(record->window, descriptor,
                                per_type != 0 ? static_cast<int32_t>(image_type) : count - 1);
    }
    // One handler serves edit fields, up-downs and trackbars, so the standard handler is looked up
    // by the row's kind. A kind without one gives 0.
    const ControlHandler standard = descriptor != nullptr ? LookupKindHandler(descriptor->kind) : nullptr;
    return standard != nullptr ? standard(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// Paints the row's bitmap stretched over the whole client area, without keeping its proportions.
// Messages other than WM_PAINT go to the default picture procedure. The bitmap is loaded for each
// paint and released again at the end.
LRESULT SamplePictureHandler(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor) {
    if (message != WM_PAINT) return DefaultPictureProc(control, message, wparam, lparam, descriptor);
    const auto* data = descriptor != nullptr ? static_cast<const PictureData*>(descriptor->kind_data) : nullptr;
    PAINTSTRUCT paint{};
    // BeginPaint marks the area as painted, so it and EndPaint run even when the bitmap cannot be
    // loaded; otherwise Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(control, &paint);
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    if (dc != nullptr && data != nullptr &&
        LoadSingleBitmapList(settings::GetResourceModule(), GetParent(control), descriptor->control_id,
                             data->bitmap_id, &list, &palette) == kPictureOk &&
        list != nullptr && list[0].bitmap != nullptr) {
        BITMAP info{};
        GetObjectW(list[0].bitmap, sizeof info, &info);
        RECT client{};
        GetClientRect(control, &client);
        HDC memory = CreateCompatibleDC(dc);
        if (memory != nullptr) {
            // On a palette display the palette must be selected and realized before StretchBlt for
            // the colours to come out right. The old one is selected back afterwards because the
            // loaded palette is deleted below.
            HPALETTE old_palette = palette != nullptr ? SelectPalette(dc, palette, FALSE) : nullptr;
            if (palette != nullptr) RealizePalette(dc);
            HGDIOBJ old = SelectObject(memory, list[0].bitmap);
            StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            // Takes the bitmap out of the memory DC before FreeBitmapList releases the list that
            // holds it.
            SelectObject(memory, old);
            if (old_palette != nullptr) SelectPalette(dc, old_palette, FALSE);
            DeleteDC(memory);
        }
    }
    // Placed outside the drawing branch so that a list or palette handed back by a load that did
    // not fully succeed is released as well.
    if (list != nullptr) (void)FreeBitmapList(list);
    if (palette != nullptr) DeleteObject(palette);
    EndPaint(control, &paint);
    return CallSavedPictureProc(control, message, wparam, lparam);
}

// Binds a row's field, up-down or label to the setting of the component chosen in 391, then lets
// the standard handler of its kind show it. If 1315 or 391 cannot be read, the result is 1 and the
// standard handler is not called.
int32_t ColourSampleBindingHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    if (record != nullptr && descriptor != nullptr && IsActivationOrRefresh(message, lparam)) {
        int64_t sample = 0, component = 0;
        if (!pages::ReadNumber(record, 1315, &sample) || !pages::ReadNumber(record, 391, &component)) return 1;
        // The index is checked against the row's binding count, so an unknown component leaves the
        // previous binding in place.
        if (component >= 0 && component < GetBoundSettingCount(descriptor)) {
            const auto index = static_cast<int32_t>(component);
            (void)SelectBinding(record->window, descriptor, index);
            uint16_t state = 0;
            // The display state of setting 391 is copied to the chosen level setting before the
            // standard handler runs, so the row's controls take the same state as the component
            // choice. If that state cannot be read, the level setting keeps its own.
            if (GetSettingDisplayState(record->window, 391, &state, nullptr))
                (void)SetSettingDisplayState(record->window, static_cast<uint16_t>(descriptor->bound_ids[index] & 0xFFFF),
                                             state);
        }
    }
    const ControlHandler standard = descriptor != nullptr ? LookupKindHandler(descriptor->kind) : nullptr;
    return standard != nullptr ? standard(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// A row's label names the row's setting of the chosen component (its highlights,
// midtones or shadows), which the row's field and cells show.
int32_t ColourSampleRowLabelHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                    const ControlDescriptor* descriptor, const void* kind_data) {
    int64_t component = 0;
    // When one of these conditions fails the label keeps its text. A failed read is not reported
    // here, because ColourSampleBindingHandler below reads 391 again and returns 1 for it.
    if (record != nullptr && descriptor != nullptr && IsActivationOrRefresh(message, lparam) &&
        pages::ReadNumber(record, 391, &component) && component >= 0 &&
        component < GetBoundSettingCount(descriptor)) {
        WCHAR text[kLabelChars] = {};
        // The masked id names the setting for the label lookup. For component 3 in the middle row
        // that is 399.
        const auto setting = static_cast<uint16_t>(descriptor->bound_ids[component] & 0xFFFF);
        if (SettingMnemonicLabel(record->window, text, kLabelChars, setting, kNoId, kNoId, nullptr))
            SetDlgItemTextW(record->window, descriptor->control_id, text);
    }
    return ColourSampleBindingHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// Draws the sample on three occasions: owner drawing, WM_PAINT, and activation or refresh of the
// page. The last two return DrawColourSample's result, so a failed setting read reaches the
// caller; owner drawing returns 0 in either case.
int32_t ColourSamplePainter(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void*) {
    if (record == nullptr || descriptor == nullptr) return 0;
    HWND control = GetDlgItem(record->window, descriptor->control_id);
    if (control == nullptr) return 0;
    // The control's own owner drawing paints the sample too, so that what lies over the
    // page is never left blank.
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        // WM_DRAWITEM goes to the parent window for its owner-drawn controls, so requests that
        // concern another control are ignored here.
        if (item == nullptr || item->hwndItem != control) return 0;
        (void)DrawColourSample(record, control, item->hDC);
        return 0;
    }
    if (message != WM_PAINT && !IsActivationOrRefresh(message, lparam)) return 0;
    int32_t result = 0;
    if (message == WM_PAINT) {
        // WM_PAINT needs the BeginPaint and EndPaint pair to validate the area, even when no DC is
        // returned or the drawing fails.
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(control, &paint);
        if (dc != nullptr) result = DrawColourSample(record, control, dc);
        EndPaint(control, &paint);
    } else {
        // On a refresh the control may have no invalid area, and a DC from BeginPaint would then
        // clip the drawing away. GetDC covers the whole client area, so changed levels show at
        // once.
        HDC dc = GetDC(control);
        if (dc != nullptr) {
            result = DrawColourSample(record, control, dc);
            ReleaseDC(control, dc);
        }
    }
    return result;
}

}  // namespace kelv::ui
