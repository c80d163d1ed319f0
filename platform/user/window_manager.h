// The window manager of the user-interface stand-in, shared by the area's files:
// classes, windows, the message queues, timers, focus and the hooks the dialogs,
// controls and scripts need. A window belongs to the thread that made it; window code
// of any thread runs under the user lock (one thread at a time, let go while a thread
// waits for messages), and the table itself is locked so that any thread can ask
// IsWindow.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/user.h"

namespace kelv::platform {

bool IsKnownWindow(HWND window);

}  // namespace kelv::platform

namespace kelv::platform::user {

struct WindowClass {
    std::u16string name;  // folded for comparison
    std::u16string display_name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    std::vector<BYTE> extra;
    int window_extra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON icon_small = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string menu_name;
    ATOM atom = 0;
    bool system = false;
};

// State a standard control keeps beside its window.
struct ControlState {
    virtual ~ControlState() = default;
};

struct DialogState {
    DialogState() = default;
    DialogState(const DialogState&) = delete;
    DialogState& operator=(const DialogState&) = delete;
    // The font made from the template goes with the dialog.
    ~DialogState() {
        if (own_font && font != nullptr) DeleteObject(font);
    }
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    int base_x = 6;  // dialog base units of the template font, in pixels
    int base_y = 13;
    HFONT font = nullptr;
    bool own_font = false;
    HWND last_focus = nullptr;
    int template_id = -1;  // resource id the dialog came from, -1 when none
    int point_size = 8;  // of the template font
    bool modal = false;
};

// A bitmap a window owns, deleted with the window.
struct OwnedBitmap {
    OwnedBitmap() = default;
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    ~OwnedBitmap() {
        if (handle != nullptr) DeleteObject(handle);
    }
    HBITMAP handle = nullptr;
};

// A window's own scroll bar (SB_HORZ, SB_VERT): shown while the style has WS_HSCROLL
// or WS_VSCROLL, in the non-client area beside the client.
struct WindowBar {
    int min = 0, max = 100;  // a new window's bars run 0 to 100
    UINT page = 0;
    int pos = 0;
    UINT arrows_off = ESB_ENABLE_BOTH;  // EnableScrollBar's ESB_DISABLE_* bits
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> window_class;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    DWORD thread = 0;  // that made the window: its messages wait in that thread's queue
    std::vector<HWND> children;  // z-order, top first
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR user_data = 0;
    std::vector<BYTE> extra;
    std::u16string text;
    RECT rect{};  // window rectangle in the parent's client coordinates (screen for top-level)
    HFONT font = nullptr;
    std::vector<std::pair<std::u16string, HANDLE>> properties;
    bool destroying = false;
    bool dead = false;
    bool needs_paint = false;
    bool erase = false;
    std::unique_ptr<ControlState> control;
    std::unique_ptr<DialogState> dialog;
    // What the window painted last: 0x00RRGGBB, client size, rows top-down.
    std::vector<uint32_t> pixels;
    int pixels_width = 0, pixels_height = 0;
    // The client pixels the window's DCs draw on: what the window shows on the screen.
    OwnedBitmap surface;
    WindowBar bars[2];  // SB_HORZ, SB_VERT
    // Clicks for double-click detection.
    DWORD last_click_time = 0;
    UINT last_click_button = 0;
};

using WindowRef = std::shared_ptr<Window>;

// The live window behind a handle, or null (last error ERROR_INVALID_WINDOW_HANDLE).
WindowRef Lookup(HWND handle);
// Same, without touching the last error.
WindowRef Peek(HWND handle);
// The window's style, 0 for a handle that is no window.
DWORD StyleOf(HWND h);
// The DrawTextW format a text static of `style` draws with (controls.cpp).
UINT StaticTextFormat(DWORD style);

// The screen DPI (96 unless a test switches it) and pixels scaled by it.
int ScreenDpi();
int Scale(int pixels_at_96);

// The frame and title bar of a top-level window: how far its client area lies inside
// its window rectangle on each side (all 0 for a child window).
RECT FrameInsets(DWORD style, DWORD ex_style);

// How far the client area lies inside the window rectangle on each side: the frame and
// title bar of a top-level window, then the window's scroll bars (with, for a bordered
// child that shows one, the control's sunken border round both).
RECT NonClientInsets(const Window& w);
// Whether the window shows its own scroll bars (a combo box's style bits are its list's).
bool ShowsWindowBars(const Window& w);
// Draws a window's scroll bars (and the border round them) on `dc`, the window
// rectangle's top-left at `origin` (controls.cpp).
void DrawWindowBars(HWND window, HDC dc, POINT origin);
// WM_NCHITTEST of a window: HTVSCROLL/HTHSCROLL over its bars, HTCLIENT, HTBORDER,
// HTNOWHERE outside; and WM_NCLBUTTONDOWN on a bar, sent on as WM_VSCROLL/WM_HSCROLL.
LRESULT WindowBarHitTest(HWND window, POINT screen);
void WindowBarClick(HWND window, int hit, POINT screen);
// A scroll bar in `r`: arrows, track and thumb, the arrows `arrows_off` (ESB_*) grey.
void DrawScrollBarIn(HDC dc, const RECT& r, bool vertical, UINT arrows_off, int min, int max, UINT page, int pos);

// Windows procedures of the system classes.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);

// Drawing helpers of the standard controls (paint_surface.cpp).
void FillColour(HDC dc, const RECT& rect, COLORREF colour);
void FrameColour(HDC dc, const RECT& rect, COLORREF colour);
int DrawTextColour(HDC dc, std::u16string_view text, RECT* rect, UINT format, COLORREF colour, HWND window);
// The same with the DC's text colour and background mode when `colour` is null;
// `writable` takes the text DT_MODIFYSTRING writes back.
int DrawTextWith(HDC dc, std::u16string_view text, RECT* rect, UINT format, const COLORREF* colour, HWND window,
                 LPWSTR writable = nullptr);
// Asks the parent of a child control for its colours (WM_CTLCOLOREDIT and the like)
// on a DC set to the control's own `text` and `back` colours first; answers the brush
// (the window's default `fallback` for a top-level control) and the text colour the
// parent left on the DC.
HBRUSH ControlColours(HWND control, UINT message, HDC dc, COLORREF text, COLORREF back, HBRUSH fallback,
                      COLORREF* ink);
// Fills with a control's background brush; a null or hollow brush leaves what is under
// the control.
void FillBackground(HDC dc, const RECT& rect, HBRUSH brush);
// The colour of a system brush ((HBRUSH)(COLOR_x + 1) or GetSysColorBrush).
bool SystemBrushColour(HBRUSH brush, COLORREF* colour);
// Keeps what a paint DC holds as the window's pixels (EndPaint) while a snapshot
// paints; other paints keep nothing.
bool CapturingPixels();
void KeepPixels(HWND window, HDC dc);
// While a picture is taken, a window's DC starts with what lies under the window (its
// parent's and lower siblings' pixels), so what the window does not paint shows them.
void FillWithBackdrop(HWND window, HDC dc);
// The pixels a window shows before it first paints (or after its size changed): its
// parent's pixels where it lies, else the dialog face colour.
HBITMAP NewSurface(HWND window, int width, int height);
// Dialog base units of a font: its cell height and the rounded average width of the
// Latin letters (dialogs.cpp); false when the font cannot be measured.
bool MeasureBaseUnits(HFONT font, int* x, int* y);
// The pixel size of the font of a window (its dialog's template font).
int FontPixels(HWND window);
// The advance of each character of `text` in the font the window draws text in;
// answers that font's line height.
int MeasureWindowText(HWND window, std::u16string_view text, std::vector<int>* advances);
// The classic 3-D pieces the controls share (controls.cpp): a one-pixel edge lit
// top-left and shaded bottom-right, a raised button face, a sunken field border and
// a solid arrow head pointing `direction` (0 up, 1 down, 2 left, 3 right).
void Edge(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right);
void RaisedFace(HDC dc, const RECT& r, bool pushed);
void SunkenBorder(HDC dc, const RECT& r);
void ArrowHead(HDC dc, const RECT& r, int direction, COLORREF colour);

// Sends WM_COMMAND with a notification code to the control's parent.
void NotifyParent(HWND control, WORD code);

// Upper-cases ASCII, as class and property names are compared.
std::u16string Fold(std::u16string_view text);
std::u16string ClassNameOf(HWND window);  // folded

// The user lock, taken for the life of the object (over again by the same thread).
void TakeUserLock();
void LeaveUserLock();
struct UserLock {
    UserLock() { TakeUserLock(); }
    ~UserLock() { LeaveUserLock(); }
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;
};
// A message sent to a window of another (live) thread: it waits in that thread's queue
// until the owner pumps, and the answer comes back here; false when the window is the
// calling thread's to call directly (a window of an ended thread becomes the caller's).
bool SendAcrossThreads(const WindowRef& w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
// Gives the calling thread its message queue (a thread that makes a window has one).
void EnsureQueue();
// Whether `thread` is alive with a message queue.
bool ThreadHasQueue(DWORD thread);
// Whether the calling thread is handling a message another thread sent (InSendMessage).
bool ServingOtherThread();

// One pass of the message loop: answers false when no message can ever arrive
// (nothing queued, no timer, no script step), with the message in *msg otherwise.
// `modal` is the dialog whose loop asks (scripts of that dialog run first).
bool NextMessage(MSG* msg, HWND filter, bool wait, HWND modal);

// Scripts: runs one pending step for the loop of `modal` (or any window); answers
// whether a step ran.
bool RunScriptStep(HWND modal);
// A dialog was made from template `id`: scripts waiting for it attach now.
void AttachScript(HWND dialog, int template_id);

// Message boxes are dialogs made from this template id: no script attaches to them
// (a script answers them with its `box` steps).
constexpr int kMessageBoxTemplateId = -2;
// A modal dialog from a template in memory, as DialogBoxIndirectParamW, with the id
// the scripts know it by.
INT_PTR ModalDialogIndirect(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner, DLGPROC proc,
                            LPARAM param, int template_id);
// The answer a script's waiting `box` step gives a box with this text and these
// buttons (id, label), or 0 when none waits; a text other than the one the step
// expects is reported and that script's remaining steps are dropped (scripts.cpp).
int TakeScriptedBoxAnswer(std::u16string_view text, const std::vector<std::pair<int, std::u16string>>& buttons);
// The innermost open message box takes a waiting `box` answer, if any (message_box.cpp).
void OfferBoxAnswer();

// `file` and `colour` steps: one more answer for the next file or colour dialog
// (common_dialogs.cpp); a colour of -1 cancels.
void AddFileDialogAnswer(bool ok, const std::u16string& path);
void AddColourDialogAnswer(long long colour);

// Every live window in creation order.
std::vector<HWND> AllWindows();
// Where the (never shown) mouse pointer is, for GetCursorPos and message points.
void SetCursorPosition(POINT screen);

// The first visible window (parents first) with an update region, or null.
HWND PendingPaintWindow(HWND filter);

// DCs handed out for windows (GetDC, BeginPaint; null for the screen), for the
// palette messages; a top-level window that becomes active is asked
// WM_QUERYNEWPALETTE (palettes.cpp).
void RememberWindowDc(HDC dc, HWND window);
void ForgetWindowDc(HDC dc);
void WindowActivated(HWND window, HWND previous);

// Drops the timers of a window that is going away.
void KillTimersOf(HWND window);

// Advances the fixed clock (when one is set) by `ms`.
void AdvanceClock(DWORD ms);
DWORD Now();

// Records a failure of the stand-in that Windows would leave silent or fatal
// (recursion, a script naming a missing control); tests read them.
void ReportError(const std::string& text);

}  // namespace kelv::platform::user
