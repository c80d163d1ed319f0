// Dialogs from DIALOG and DIALOGEX templates: creation in the order Windows keeps
// (window, controls, WM_INITDIALOG, then showing), the dialog manager's default
// procedure with its DWLP_MSGRESULT rule, keyboard navigation and the modal loop.
// Dialog units come from the template font at the screen DPI.
#include <algorithm>

#include "core/core.h"
#include "user/dialog_template.h"
#include "user/window_manager.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace kelv::platform::user {
namespace {

// Messages whose answer is the dialog procedure's own return value.
bool AnswersDirectly(UINT message) {
    // WM_CTLCOLOREDIT, for instance, answers with a brush handle, which the procedure returns
    // itself. DefDlgProcW uses this test to choose between that value and the DWLP_MSGRESULT slot.
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_INITDIALOG: return true;
    default: return false;
    }
}

// The state is made on first use, because DefDlgProcW can need it for messages sent while
// CreateWindowExW is still running, before CreateFromTemplate fills it in. MapDialogRect takes a
// missing state to mean that the window is no dialog.
DialogState& EnsureDialog(Window& w) {
    if (!w.dialog) w.dialog = std::make_unique<DialogState>();
    return *w.dialog;
}

// The template's font as a logical font at the screen DPI.
LOGFONTW TemplateFont(const DialogTemplate& t) {
    LOGFONTW logical{};
    // A negative height asks for the character height without internal leading. Adding 36, half of
    // 72, rounds to the nearest pixel: 8 points at 96 DPI give (768 + 36) / 72 = 11, so -11.
    logical.lfHeight = -((t.point_size * ScreenDpi() + 36) / 72);
    logical.lfWeight = t.weight;
    logical.lfItalic = t.italic != 0 ? 1 : 0;
    logical.lfCharSet = t.charset;
    // The name is cut to 31 characters, so the last element of the zeroed array stays as the
    // terminator.
    const size_t n = std::min<size_t>(t.face.size(), LF_FACESIZE - 1);
    std::copy_n(t.face.begin(), n, logical.lfFaceName);
    return logical;
}

bool HasTemplateFont(const DialogTemplate& t) {
    // A size outside 1 to 200 counts as no font: the dialog then takes its units from
    // GetDialogBaseUnits and its controls get no WM_SETFONT.
    return t.has_font && t.point_size > 0 && t.point_size <= 200;
}

}  // namespace

// Base units of a font as Windows measures them: the cell height, and the average
// width of the 52 letters of the Latin alphabet rounded to whole pixels.
bool MeasureBaseUnits(HFONT font, int* x, int* y) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return false;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    SIZE size{};
    static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The tests run left to right, so nothing is measured unless the font was selected. Zero
    // extents count as failure, since they would collapse every size computed from them.
    const bool ok = old != nullptr && GetTextMetricsW(dc, &metrics) &&
                    GetTextExtentPoint32W(dc, kAlphabet, 52, &size) && size.cx > 0 && metrics.tmHeight > 0;
    // The old font goes back before the DC is deleted, so that the caller's font is no longer
    // selected anywhere and can be deleted later.
    if (old != nullptr) SelectObject(dc, old);
    DeleteDC(dc);
    // On failure *x and *y stay untouched. On success the width is rounded in two steps: an extent
    // of 338 pixels gives 338 / 26 = 13, then (13 + 1) / 2 = 7 for an average of 6.5.
    if (!ok) return false;
    *x = static_cast<int>((size.cx / 26 + 1) / 2);
    *y = static_cast<int>(metrics.tmHeight);
    return true;
}

namespace {

// The first default push button in child order wins. The button style is the only record of the
// default, as DM_SETDEFID stores no id of its own. With no such button, or no window, the answer
// is IDOK.
LONG DefaultId(HWND dialog) {
    WindowRef w = Peek(dialog);
    if (!w) return IDOK;
    for (HWND c : w->children) {
        WindowRef child = Peek(c);
        if (child && ClassNameOf(c) == u"BUTTON" && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return static_cast<LONG>(child->id);
    }
    return IDOK;
}

bool IsTabStop(HWND h) {
    WindowRef w = Peek(h);
    return w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// Only the notification is sent; the button itself gets no click. A disabled button blocks the
// command, but a missing one does not: the command then goes out with a null control handle, so
// Escape and WM_CLOSE reach a dialog without a Cancel button as IDCANCEL.
void PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button != nullptr && !IsWindowEnabled(button)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Returns null when creation fails and also when the dialog is destroyed by code that runs during
// creation. The owner's validity is not checked here; RunModal and the CreateDialog functions do
// that first.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                        int template_id, bool modal) {
    // The template's font gives the dialog units; without one the system font's do.
    HFONT font = HasTemplateFont(t) ? [&] {
        const LOGFONTW logical = TemplateFont(t);
        return CreateFontIndirectW(&logical);
    }()
                                    : nullptr;
    int base_x = 0, base_y = 0;
    // This also covers a font that was made but could not be measured; it is still handed to the
    // controls below.
    if (font == nullptr || !MeasureBaseUnits(font, &base_x, &base_y)) {
        const LONG units = GetDialogBaseUnits();
        base_x = LOWORD(units);
        base_y = HIWORD(units);
    }
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. MulDiv rounds to nearest: with a base width of 7, 50 units give 350 / 4 = 87.5, so
    // 88 pixels.
    auto du_x = [&](int v) { return MulDiv(v, base_x, 4); };
    auto du_y = [&](int v) { return MulDiv(v, base_y, 8); };
    // #32770 is the system's dialog class. It stays in use when the template names no class, that
    // is, when its class text is empty.
    std::u16string class_name = u"#32770";
    if (t.window_class.is_ordinal) class_name = u"#" + ToUtf16(std::to_string(t.window_class.ordinal));
    if (!t.window_class.is_ordinal && !t.window_class.text.empty()) class_name = t.window_class.text;
    DWORD style = t.style;
    HWND parent = owner;
    int x = du_x(t.x), y = du_y(t.y);
    // An owned popup's position is relative to the owner's client area: with that area at screen x
    // 100, a template x of 20 pixels becomes 120. A child keeps parent coordinates, and
    // DS_ABSALIGN means that the template already holds screen coordinates.
    if (!(style & WS_CHILD) && owner != nullptr && !(style & DS_ABSALIGN)) {
        POINT o{x, y};
        ClientToScreen(owner, &o);
        x = o.x;
        y = o.y;
    }
    // The template gives the client area; the window holds the frame and title bar too.
    const DWORD ex_style = t.ex_style | ((style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
    // The rectangle starts at 0,0, so the adjustment can make left and top negative; the outer
    // size is therefore taken as differences below.
    RECT outer{0, 0, du_x(t.cx), du_y(t.cy)};
    AdjustWindowRectEx(&outer, style, FALSE, ex_style);
    // WS_VISIBLE is held back so that the controls exist and WM_INITDIALOG has run before anything
    // appears. The end of this function shows the window if the template asked for it.
    HWND dialog = CreateWindowExW(ex_style, class_name.c_str(), t.title.c_str(), style & ~WS_VISIBLE, x, y,
                                  outer.right - outer.left, outer.bottom - outer.top, parent, nullptr, instance,
                                  reinterpret_cast<LPVOID>(param));
    if (dialog == nullptr) {
        // The font has no other holder yet, so it must be freed here. After a successful creation
        // it belongs to the dialog state, marked by own_font.
        if (font != nullptr) DeleteObject(font);
        return nullptr;
    }
    WindowRef w = Peek(dialog);
    DialogState& d = EnsureDialog(*w);
    d.proc = proc;
    d.base_x = base_x;
    d.base_y = base_y;
    d.template_id = template_id;
    d.modal = modal;
    if (font != nullptr) {
        // The template's font, made for the dialog and handed to every control.
        d.point_size = t.point_size;
        d.font = font;
        d.own_font = true;
        w->font = font;
    }
    // DefDlgProcW finds the procedure in this slot. Messages sent during CreateWindowExW above
    // therefore got default handling only; from here on the procedure sees them, including those
    // caused by creating the controls.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (const DialogItem& item : t.items) {
        std::u16string item_class = item.window_class.is_ordinal ? SystemClassOfOrdinal(item.window_class.ordinal)
                                                                 : item.window_class.text;
        const bool image_title = item.title.is_ordinal;
        const void* data = item.creation_data.empty() ? nullptr : item.creation_data.data();
        HWND control = CreateWindowExW(item.ex_style | WS_EX_NOPARENTNOTIFY, item_class.c_str(),
                                       image_title ? u"" : item.title.text.c_str(), item.style | WS_CHILD,
                                       du_x(item.x), du_y(item.y), du_x(item.cx), du_y(item.cy), dialog,
                                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
                                       const_cast<void*>(data));
        // Creating a control sends messages, and a handler may destroy the dialog. This test comes
        // before the null test so that a dead dialog is not destroyed again.
        if (!IsWindow(dialog)) return nullptr;
        if (control == nullptr) {
            // With DS_NOFAILCREATE the dialog simply goes without the control that could not be
            // made.
            if (t.style & DS_NOFAILCREATE) continue;
            // The dialog is destroyed before the error is set, because the handlers that run
            // during destruction may change the last error.
            DestroyWindow(dialog);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (image_title) {
            // SS_ICON and SS_BITMAP statics name their picture by resource id.
            const DWORD type = item.style & SS_TYPEMASK;
            LPCWSTR name = MAKEINTRESOURCEW(item.title.ordinal);
            if (type == SS_ICON)
                SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIconW(instance, name)));
            else if (type == SS_BITMAP)
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                             reinterpret_cast<LPARAM>(LoadBitmapW(instance, name)));
        }
        // No redraw is requested, as the dialog is still hidden. Without a template font the
        // controls keep their own default.
        if (d.font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(d.font), FALSE);
    }
    // This is null when the dialog has no usable tab stop; WM_INITDIALOG then gets a null wParam
    // and no focus is set below.
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A nonzero answer asks for the default focus; zero means that the procedure has placed the
    // focus itself. The window is tested again because the procedure may have destroyed it.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dialog)) {
        HWND target = first;
        if (target != nullptr) {
            SetFocus(target);
            // A control that reports DLGC_HASSETSEL, such as an edit box, gets its whole text
            // selected, so that typing replaces it.
            if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
        }
    }
    if (!IsWindow(dialog)) return nullptr;
    AttachScript(dialog, template_id);
    // A procedure may call EndDialog during WM_INITDIALOG; such a dialog is never shown.
    if ((style & WS_VISIBLE) && !(Peek(dialog)->dialog->ended)) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    return dialog;
}

// On success *id receives the integer resource id, or -1 for a template found by a string name.
bool LoadTemplate(HINSTANCE instance, LPCWSTR name, DialogTemplate* t, int* id) {
    HRSRC found = FindResourceW(instance, name, RT_DIALOG);
    if (found == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    const DWORD size = SizeofResource(instance, found);
    std::string error;
    // The resource's size bounds the reader. A resource that cannot be locked takes the same path,
    // with an empty error text.
    if (bytes == nullptr || !ReadDialogTemplate(bytes, size, t, &error)) {
        ReportError("dialog template " + (IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name))
                                                              : ToUtf8(View(name))) +
                    ": " + error);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    *id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : -1;
    return true;
}

bool ReadIndirect(LPCDLGTEMPLATEW dialog_template, DialogTemplate* t) {
    // The caller's template has no size: it is read as far as its own fields say.
    constexpr size_t kMaxTemplateBytes = 1 << 20;
    std::string error;
    // Null is tested before the reader touches the pointer, and is reported as "none".
    if (dialog_template == nullptr ||
        !ReadDialogTemplate(reinterpret_cast<const uint8_t*>(dialog_template), kMaxTemplateBytes, t, &error)) {
        ReportError("dialog template in memory: " + (dialog_template == nullptr ? std::string("none") : error));
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The result is the value given to EndDialog. It is -1 when the dialog could not be made, when a
// WM_QUIT arrived or when the window was destroyed without EndDialog.
INT_PTR RunModal(HINSTANCE instance, const DialogTemplate& t, int template_id, HWND owner, DLGPROC proc,
                 LPARAM param) {
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // The owner may be a control deep inside a window. Its top-level window is taken, because that
    // is what must be disabled and activated again afterwards.
    HWND top_owner = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
    // Only an owner that was enabled is disabled and later enabled again. With nested dialogs on
    // one owner, the inner one finds it disabled already and leaves it so for the outer one.
    const bool disable_owner = top_owner != nullptr && IsWindowEnabled(top_owner);
    if (disable_owner) EnableWindow(top_owner, FALSE);
    HWND dialog = CreateFromTemplate(instance, t, top_owner, proc, param, template_id, true);
    if (dialog == nullptr) {
        if (disable_owner && IsWindow(top_owner)) EnableWindow(top_owner, TRUE);
        return -1;
    }
    WindowRef w = Peek(dialog);
    // A modal dialog is shown even if its template lacks WS_VISIBLE, unless WM_INITDIALOG has
    // already ended it.
    if (!w->dialog->ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    // Counts the times the loop ran out of messages: the first sends the default button's command,
    // the second IDCANCEL, and the third ends the dialog. It is not reset when messages arrive in
    // between.
    int rescues = 0;
    while (IsWindow(dialog) && !w->dialog->ended) {
        MSG msg;
        if (!NextMessage(&msg, nullptr, true, dialog)) {
            // The dialog may have ended during the wait itself; then no button must be pressed on
            // its behalf.
            if (!IsWindow(dialog) || w->dialog->ended) break;
            // Nothing can arrive: the dialog answers with its default button, as an
            // unscripted message box does; one that stays open is cancelled, then ended.
            if (rescues == 0) {
                PressButton(dialog, LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)));
            } else if (rescues == 1) {
                PressButton(dialog, IDCANCEL);
            } else {
                ReportError("dialog " + std::to_string(template_id) + " did not end by its buttons; ended with -1");
                EndDialog(dialog, -1);
            }
            ++rescues;
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The quit message is posted again so that the outer message loop sees it too. This
            // dialog leaves with -1, as EndDialog was not called.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // FALSE here means that the message belongs to a window outside the dialog, which still
        // needs its messages while the modal loop runs.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The result is read through the reference taken before the loop, since the window may already
    // be gone.
    const INT_PTR result = w->dialog->ended ? w->dialog->result : -1;
    // The owner is enabled before the dialog is destroyed. Windows passes over a disabled window
    // when it picks the next active one, so the other order could activate some other window.
    if (disable_owner && IsWindow(top_owner)) EnableWindow(top_owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (top_owner != nullptr && IsWindow(top_owner)) {
        SetActiveWindow(top_owner);
        // The focus goes back where it was in the owner (a dialog's last focused control).
        if (GetFocus() == nullptr) {
            WindowRef o = Peek(top_owner);
            HWND last = o && o->dialog ? o->dialog->last_focus : nullptr;
            SetFocus(last != nullptr && IsChild(top_owner, last) ? last : top_owner);
        }
    }
    return result;
}

}  // namespace

LRESULT CALLBACK DialogClassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefDlgProcW(window, message, wparam, lparam);
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowRef w = Peek(dialog);
    if (!w) return 0;
    DialogState& d = EnsureDialog(*w);
    // The slot is read for each message, so a procedure replaced by SetWindowLongPtrW takes effect
    // with the next one.
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc != nullptr) {
        // A stale result of an earlier message never answers this one.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        // The procedure goes first. A nonzero return ends the handling here, while zero lets the
        // message fall through to the defaults below.
        const INT_PTR handled = proc(dialog, message, wparam, lparam);
        if (handled != 0) {
            if (AnswersDirectly(message)) return handled;
            // The procedure may have destroyed its own window, and then there is no slot left to
            // read.
            return Peek(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        }
        if (!Peek(dialog)) return 0;
    }
    switch (message) {
    case WM_INITDIALOG: return 0;
    // Closing only sends the cancel command; the procedure decides whether the dialog ends. A
    // disabled Cancel button therefore blocks closing as well.
    case WM_CLOSE: PressButton(dialog, IDCANCEL); return 0;
    // The flag is set even when DefaultId fell back to IDOK, so callers take the id from the low
    // word.
    case DM_GETDEFID: return MAKELRESULT(DefaultId(dialog), DC_HASDEFID);
    case DM_SETDEFID: {
        // The old default push button loses its style, the new one gains it.
        for (HWND c : std::vector<HWND>(w->children)) {
            // The loop walks a copy of the child list, because the messages sent here run control
            // code that may change the original.
            if (ClassNameOf(c) != u"BUTTON") continue;
            const LONG type = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
            const int id = GetDlgCtrlID(c);
            if (type == BS_DEFPUSHBUTTON && id != static_cast<int>(wparam))
                SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            else if (type == BS_PUSHBUTTON && id == static_cast<int>(wparam))
                SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        return TRUE;
    }
    // Focus given to the dialog itself passes on to the control that last had it, if it is still
    // inside the dialog, and otherwise to the first tab stop.
    case WM_SETFOCUS:
        if (d.last_focus != nullptr && IsChild(dialog, d.last_focus))
            SetFocus(d.last_focus);
        else if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE))
            SetFocus(first);
        return 0;
    // wParam has two meanings: with a nonzero lParam it is the window to focus; with zero it is
    // the direction, nonzero meaning backwards.
    case WM_NEXTDLGCTL: {
        HWND target = lparam ? reinterpret_cast<HWND>(wparam)
                             : GetNextDlgTabItem(dialog, GetFocus(), wparam != 0 ? TRUE : FALSE);
        if (target != nullptr) {
            SetFocus(target);
            if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_VKEYTOITEM:
    // Minus one tells the list box to carry out its own default action for the key.
    case WM_CHARTOITEM: return -1;
    default: return DefWindowProcW(dialog, message, wparam, lparam);
    }
}

// Ending only records the result and hides a visible modal dialog. The loop in RunModal sees the
// flag, returns the result and destroys the window, so a handler can go on using the dialog after
// this call. A second call replaces the result.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    WindowRef w = Lookup(dialog);
    if (!w) return FALSE;
    DialogState& d = EnsureDialog(*w);
    d.ended = true;
    d.result = result;
    if (d.modal && (w->style & WS_VISIBLE)) ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
    WindowRef w = Lookup(dialog);
    if (!w || !w->dialog || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // These are the units the dialog was built with, so mapped rectangles match its controls. With
    // a base of 6 by 13, a right edge of 100 becomes 150 and a bottom of 40 becomes 65.
    const int bx = w->dialog->base_x, by = w->dialog->base_y;
    rect->left = MulDiv(rect->left, bx, 4);
    rect->right = MulDiv(rect->right, bx, 4);
    rect->top = MulDiv(rect->top, by, 8);
    rect->bottom = MulDiv(rect->bottom, by, 8);
    return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) {
    // Those of Windows' system font (8 x 16 at 96 DPI): the stand-in's system font is a
    // scalable face that would measure wider and taller, and callers lay out by these.
    return MAKELONG(Scale(8), Scale(16));
}

// Tab order is the order of the dialog's children, keeping only visible, enabled tab stops, and it
// wraps at both ends.
HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    WindowRef w = Lookup(dialog);
    if (!w) return nullptr;
    // A window inside a control (a combo box's edit part) stands for that control.
    while (control != nullptr && GetParent(control) != dialog && IsChild(dialog, control)) control = GetParent(control);
    std::vector<HWND> list;
    for (HWND c : w->children)
        if (IsTabStop(c)) list.push_back(c);
    // With no tab stop at all the control comes back unchanged, which is null if the caller gave
    // none.
    if (list.empty()) return control;
    auto it = std::find(list.begin(), list.end(), control);
    if (it == list.end()) {
        // A control that is no tab stop: start from its place among the children.
        if (control == nullptr) return previous ? list.back() : list.front();
        const auto& all = w->children;
        // Going forward, the next tab stop after the control's place is taken. If none follows, or
        // the control is not a child of this dialog, the search wraps to the first.
        auto pos = std::find(all.begin(), all.end(), control);
        for (auto a = pos; a != all.end(); ++a)
            if (IsTabStop(*a) && !previous && *a != control) return *a;
        return previous ? list.back() : list.front();
    }
    // With tab stops A, B and C, the one before A is C and the one after C is A.
    if (previous) return it == list.begin() ? list.back() : *(it - 1);
    return it + 1 == list.end() ? list.front() : *(it + 1);
}

HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    WindowRef w = Lookup(dialog);
    if (!w) return nullptr;
    const auto& all = w->children;
    auto pos = std::find(all.begin(), all.end(), control);
    // Unlike the tab search, this one needs a direct child of the dialog; null or a window nested
    // in a control gives null.
    if (pos == all.end()) return nullptr;
    // The group runs from a WS_GROUP control to the next one.
    auto start = pos;
    while (start != all.begin() && !(GetWindowLongW(*start, GWL_STYLE) & WS_GROUP)) --start;
    // The search for the end starts after the control, so a control that carries WS_GROUP itself
    // opens its group and does not close it.
    auto end = pos + 1;
    while (end != all.end() && !(GetWindowLongW(*end, GWL_STYLE) & WS_GROUP)) ++end;
    // Hidden and disabled controls still mark the bounds of the group but are never returned from
    // this list. If the starting control is one of them, the first usable member is the answer.
    std::vector<HWND> group;
    for (auto a = start; a != end; ++a)
        if (IsWindowVisible(*a) && IsWindowEnabled(*a)) group.push_back(*a);
    if (group.empty()) return control;
    auto it = std::find(group.begin(), group.end(), control);
    if (it == group.end()) return group.front();
    if (previous) return it == group.begin() ? group.back() : *(it - 1);
    return it + 1 == group.end() ? group.front() : *(it + 1);
}

// TRUE means that the message is dealt with, either as a navigation key or by dispatching it
// below, so the caller must not dispatch it again.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (msg == nullptr || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The control that would get the key is asked first, with the message itself, so it can
        // claim single keys. Leaving the switch by break sends the key to it by normal dispatch.
        const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        switch (msg->wParam) {
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) break;
            SendMessageW(dialog, WM_NEXTDLGCTL, (msg->lParam & 0x10000) ? 1 : 0, 0);
            return TRUE;
        case VK_RETURN: {
            if (code & DLGC_WANTMESSAGE) break;
            HWND focus = GetFocus();
            // The dialog's default button is the starting choice, but a focused push button,
            // default or not, takes Enter for itself.
            int id = LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0));
            if (focus != nullptr && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
                id = GetDlgCtrlID(focus);
            else if (focus != nullptr && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
                id = GetDlgCtrlID(focus);
            PressButton(dialog, id);
            return TRUE;
        }
        case VK_ESCAPE:
            if (code & DLGC_WANTMESSAGE) break;
            PressButton(dialog, IDCANCEL);
            return TRUE;
        default: break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    int id = -1;
    if (!LoadTemplate(instance, name, &t, &id)) return -1;
    return RunModal(instance, t, id, owner, proc, param);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                       DLGPROC proc, LPARAM param) {
    // A template in memory has no resource id, so -1 stands in for it.
    return ModalDialogIndirect(instance, dialog_template, owner, proc, param, -1);
}

// Here the caller supplies the id for a template in memory. It is passed to AttachScript and named
// in the report when the dialog does not end by its buttons.
INT_PTR kelv::platform::user::ModalDialogIndirect(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                                  DLGPROC proc, LPARAM param, int template_id) {
    DialogTemplate t;
    if (!ReadIndirect(dialog_template, &t)) return -1;
    return RunModal(instance, t, template_id, owner, proc, param);
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    int id = -1;
    if (!LoadTemplate(instance, name, &t, &id)) return nullptr;
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A modeless dialog uses the owner as given, neither its top-level window nor disabled, and
    // returns at once; the program's own loop must feed it messages.
    return CreateFromTemplate(instance, t, owner, proc, param, id, false);
}

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                       DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    // The template is read before the owner is checked, so when both are bad the template's error
    // is the one reported.
    if (!ReadIndirect(dialog_template, &t)) return nullptr;
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return CreateFromTemplate(instance, t, owner, proc, param, -1, false);
}
