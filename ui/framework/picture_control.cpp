// The picture control's procedures and saved backgrounds. Each control keeps the
// procedure it had before it was subclassed in a property of its own and gets it back at
// WM_NCDESTROY, so controls of different classes or pages never call one another's.
#include "framework/picture_control.h"

#include "framework/control_kinds.h"
#include "framework/binding.h"
#include "framework/illustrations.h"
#include "framework/page_records.h"
#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

constexpr const WCHAR* kSavedProcProperty = u"KELV_PICTUREPROC";
// When this is the selected setting id, DefaultPictureHandler hides the control.
constexpr uint16_t kHiddenBinding = 0x9039;

WNDPROC SavedProc(HWND control) {
    return reinterpret_cast<WNDPROC>(GetPropW(control, kSavedProcProperty));
}

// kind_data carries no type, so the cast holds only for descriptors of picture controls. A null
// descriptor gives null data, which callers test for.
const PictureData* DataOf(const ControlDescriptor* descriptor) {
    return descriptor != nullptr ? static_cast<const PictureData*>(descriptor->kind_data) : nullptr;
}

}  // namespace

// Passes a message on to the procedure that the control had before subclassing, or to
// DefWindowProcW when none was saved.
LRESULT CallSavedPictureProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    const WNDPROC saved = SavedProc(control);
    if (saved == nullptr) return DefWindowProcW(control, message, wparam, lparam);
    // The paint was made and validated here; the STATIC is asked only when something is left.
    if (message == WM_PAINT && !GetUpdateRect(control, nullptr, FALSE)) return 0;
    // The saved value may be a handle and not a plain function address, so it has to go through
    // CallWindowProcW.
    return CallWindowProcW(saved, control, message, wparam, lparam);
}

// The return value says whether a background is to be painted at all. An unknown mode gives FALSE
// and code 0, and DrawBitmapList then skips the fill.
BOOL PictureBackgroundCode(int32_t mode, COLORREF* code) {
    switch (mode) {
        case kPictureBackgroundSaved:
            *code = kBackgroundSaved;
            return TRUE;
        case kPictureBackgroundButtonFace:
            *code = GetSysColor(COLOR_BTNFACE);
            return TRUE;
        case kPictureBackgroundPattern:
            *code = kBackgroundPattern;
            return TRUE;
        default:
            *code = 0;
            return FALSE;
    }
}

// Gets the bitmaps anew for each WM_PAINT, draws them and frees them. A page's own paint function
// takes precedence over a fixed bitmap_id.
void PaintPictureControl(HWND dialog, HWND control, const PictureData* data) {
    const int32_t id = GetDlgCtrlID(control);
    HMODULE module = settings::GetResourceModule();
    // Leaving before BeginPaint keeps the update region, so CallSavedPictureProc then lets the
    // saved procedure do the painting.
    if (id == 0 || module == nullptr || data == nullptr) return;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    // Stays in place when there is neither a paint function nor a bitmap id. Nothing is drawn
    // then, but EndPaint still validates the control.
    PictureResult result = kPictureMissingArgument;
    if (data->paint != nullptr)
        result = data->paint(module, dialog, id, &list, &palette);
    else if (data->bitmap_id != 0)
        result = LoadSingleBitmapList(module, dialog, id, data->bitmap_id, &list, &palette);
    COLORREF code = 0;
    const BOOL background = PictureBackgroundCode(data->background_mode, &code);
    if (result == kPictureOk && dc != nullptr)
        (void)DrawBitmapListInWindow(module, control, list, palette, data->offscreen != 0 ? TRUE : FALSE, background,
                                     code, dc);
    // The palette and the list are owned here whichever source filled them, even after a failed
    // load. DrawBitmapList has put the DC's old palette back, so this one is free to be deleted.
    if (palette != nullptr) DeleteObject(palette);
    FreeBitmapList(list);
    EndPaint(control, &paint);
}

// Standard behaviour for a control with a descriptor. Cases that break go on to the saved
// procedure; erasing and the hand cursor are answered here and end with their own return value.
LRESULT DefaultPictureProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor) {
    HWND dialog = GetParent(control);
    SheetState* sheet = dialog != nullptr ? GetSheetState(dialog) : nullptr;
    if (sheet == nullptr) return 0;
    const PictureData* data = DataOf(descriptor);
    switch (message) {
        case WM_DESTROY:
            RemovePropW(control, kPictureTableProperty);
            break;
        case WM_PAINT:
            PaintPictureControl(dialog, control, data);
            break;
        case WM_ERASEBKGND: {
            const int32_t id = GetDlgCtrlID(control);
            if (id == 0) return 0;
            // In saved mode the background is captured at erase time, before the picture is
            // painted over it.
            if (data != nullptr && data->background_mode == kPictureBackgroundSaved)
                (void)RecapturePictureBackground(sheet, id, control, data->erase_mode);
            return 1;  // the STATIC never erases
        }
        case WM_SETCURSOR:
            if (data != nullptr && data->click_target != 0) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                // A nonzero answer stops further cursor handling, which could otherwise replace
                // the hand.
                return 1;
            }
            break;
        // The click is posted, not sent, so the dialog acts on it only after this message has been
        // handled.
        case WM_LBUTTONDOWN:
            if (data != nullptr && data->click_target != 0)
                PostMessageW(dialog, kUmControl2, static_cast<WPARAM>(data->click_target), 0);
            break;
        default:
            break;
    }
    return CallSavedPictureProc(control, message, wparam, lparam);
}

// Window procedure shared by all subclassed pictures. The table property picks the route: with a
// descriptor, the page's own handler or DefaultPictureProc; without one, a fixed illustration
// drawn by control id.
LRESULT CALLBACK PictureWindowProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    // Handled ahead of any page handler, so that none can keep the properties from being removed.
    // The saved procedure is read first, because its property goes next.
    if (message == WM_NCDESTROY) {
        const WNDPROC saved = SavedProc(control);
        RemovePropW(control, kSavedProcProperty);
        RemovePropW(control, kPictureTableProperty);
        if (saved == nullptr) return DefWindowProcW(control, message, wparam, lparam);
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
        return CallWindowProcW(saved, control, message, wparam, lparam);
    }
    if (const auto* descriptor = static_cast<const ControlDescriptor*>(GetPropW(control, kPictureTableProperty))) {
        const PictureData* data = DataOf(descriptor);
        if (data != nullptr && data->handler != nullptr) return data->handler(control, message, wparam, lparam, descriptor);
        return DefaultPictureProc(control, message, wparam, lparam, descriptor);
    }
    // A fixed illustration static.
    HWND dialog = GetParent(control);
    const int32_t id = GetDlgCtrlID(control);
    if (dialog == nullptr || id == 0 || settings::GetResourceModule() == nullptr || GetSheetState(dialog) == nullptr)
        return 0;
    // Painting continues to the saved procedure below, which is called only if part of the control
    // is still invalid; erasing returns its own result.
    if (message == WM_PAINT) {
        PaintIllustration(dialog, control, id);
    } else if (message == WM_ERASEBKGND) {
        return EraseIllustration(dialog, control, id);
    }
    return CallSavedPictureProc(control, message, wparam, lparam);
}

// Puts PictureWindowProc in front of the control's procedure. Returns 1 if it is in place
// afterwards, and 0 if the module, the sheet state, the control or the property can't be had.
BOOL InstallPictureSubclass(HWND dialog, int32_t control_id) {
    SheetState* sheet = dialog != nullptr ? GetSheetState(dialog) : nullptr;
    HWND control = dialog != nullptr ? GetDlgItem(dialog, control_id) : nullptr;
    if (settings::GetResourceModule() == nullptr || sheet == nullptr || control == nullptr) return 0;
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    // Saving a second time would record PictureWindowProc as its own predecessor, and forwarding
    // would then call itself without end.
    if (current == PictureWindowProc) return 1;  // subclassed already
    // Stored before the switch, since the new procedure looks it up as soon as a message has to be
    // forwarded. If it can't be stored, the control is left as it was.
    if (!SetPropW(control, kSavedProcProperty, reinterpret_cast<HANDLE>(current))) return 0;
    // These slots keep only the values from the first control of the sheet. Forwarding uses each
    // control's own property, not these.
    if (sheet->picture_procedures[0] == nullptr) sheet->picture_procedures[0] = reinterpret_cast<void*>(current);
    if (sheet->picture_procedures[1] == nullptr)
        sheet->picture_procedures[1] = reinterpret_cast<void*>(&PictureWindowProc);
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureWindowProc));
    return 1;
}

// Dialog-side handler: sets the control up at WM_INITDIALOG, and refreshes it on activation,
// refresh and palette messages. A WM_PALETTECHANGED caused by the control itself is skipped, or
// its repaint could set off the next one. Returns 0 on every path.
int32_t DefaultPictureHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    if (record == nullptr || descriptor == nullptr) return 0;
    HWND dialog = record->window;
    HWND control = GetDlgItem(dialog, descriptor->control_id);
    if (control == nullptr) return 0;
    const auto* data = static_cast<const PictureData*>(kind_data);
    if (message == WM_INITDIALOG) {
        // The property is set before subclassing, so that the new procedure doesn't take the
        // control for a fixed illustration. It holds the pointer itself, so the descriptor must
        // live as long as the control.
        SetPropW(control, kPictureTableProperty, const_cast<ControlDescriptor*>(descriptor));
        (void)InstallPictureSubclass(dialog, descriptor->control_id);
        // Quick clicks arrive as separate button-down messages, each advancing the list.
        if (data != nullptr && data->click_target != 0)
            SetClassLongPtrW(control, GCL_STYLE,
                             static_cast<LONG_PTR>(GetClassLongPtrW(control, GCL_STYLE) & ~ULONG_PTR{CS_DBLCLKS}));
    } else if (IsActivationOrRefresh(message, lparam)) {
        (void)RefreshPicture(dialog, descriptor->control_id);
        // A negative index means that no binding is selected, and the control's visibility is then
        // left alone.
        if (GetSelectedBindingIndex(dialog, descriptor) >= 0) {
            if (GetSelectedSettingId(dialog, descriptor) == kHiddenBinding)
                (void)ApplyDisplayState(control, kStateHidden);
            else
                (void)RefreshDisplayState(dialog, descriptor, nullptr);
        }
    } else if ((message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wparam) != control) ||
               message == WM_QUERYNEWPALETTE) {
        (void)RefreshPicture(dialog, descriptor->control_id);
    }
    return 0;
}

// Copies what the control shows now into a memory DC and files it under the control. An existing
// copy is kept and counts as success, so a new capture needs the old node removed first. Before
// Windows XP nothing is saved, and the call still succeeds.
PictureResult CapturePictureBackground(HWND control, int32_t repaint_request, int32_t repainted) {
    if (control == nullptr) return kPictureFailed;
    if (FindPictureCacheNode(control) != nullptr || !settings::IsWindowsXpOrLater()) return kPictureOk;
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    if (dc == nullptr) return kPictureFailed;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
    HGDIOBJ old = bitmap != nullptr ? SelectObject(memory, bitmap) : nullptr;
    // Once the node is added, the memory DC with its selected bitmap stays alive for later fills,
    // so the cleanup below is only for failures.
    bool kept = old != nullptr && BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY) &&
                AddPictureCacheNode(control, memory, bitmap, repaint_request, repainted);
    ReleaseDC(control, dc);
    if (kept) return kPictureOk;
    if (old != nullptr) SelectObject(memory, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    return kPictureFailed;
}

// Replaces the saved background and decides whether the next RefreshPicture must have the dialog
// repaint. With erase_mode set, the first erase finds no node and stores request 0; the second
// finds repainted 0 and stores 1; RefreshPicture turns that into request 0, repainted 1; the erase
// it causes stores 0 again, which ends the round.
BOOL RecapturePictureBackground(SheetState* sheet, int32_t, HWND control, int32_t erase_mode) {
    const PictureCacheNode* node = control != nullptr ? FindPictureCacheNode(control) : nullptr;
    // Worked out before the node is removed, because it depends on the old node's flag.
    const int32_t request = erase_mode != 0 && node != nullptr && node->repainted == 0 ? 1 : 0;
    if (node != nullptr) (void)RemovePictureCacheNode(sheet, control);
    (void)CapturePictureBackground(control, request, 0);
    return TRUE;
}

// Invalidates the control, and the dialog area beneath it as well when the saved background has a
// repaint pending.
PictureResult RefreshPicture(HWND dialog, int32_t control_id) {
    HWND control = dialog != nullptr ? GetDlgItem(dialog, control_id) : nullptr;
    if (control == nullptr) return kPictureFailed;
    PictureCacheNode* node = settings::IsWindowsXpOrLater() ? FindPictureCacheNode(control) : nullptr;
    if (node != nullptr) {
        const int32_t request = node->repaint_requested;
        node->repaint_requested = 0;
        // Marks the repaint as done, so that the erase it causes doesn't request another one.
        node->repainted |= request;
        if (request != 0) {
            // The dialog repaints what lies under the control; the control's erase then
            // captures it again.
            RECT rect{};
            GetWindowRect(control, &rect);
            // Converts the rectangle from screen to dialog coordinates; the 2 stands for its two
            // corner points.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
            InvalidateRect(dialog, &rect, TRUE);
            InvalidateRect(control, nullptr, TRUE);
            return kPictureOk;
        }
    }
    // No erase is asked for, so a saved background is not captured again from a control that
    // already shows its picture.
    InvalidateRect(control, nullptr, FALSE);
    return kPictureOk;
}

}  // namespace kelv::ui
