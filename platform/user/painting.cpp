// Invalidation and paint cycles, system values and cursors. A window that is
// invalidated waits for WM_PAINT from the message loop (after posted messages);
// BeginPaint erases through WM_ERASEBKGND and hands out an off-screen memory DC of
// the client size at the screen's colour depth.
#include <algorithm>
#include <mutex>

#include "core/core.h"
#include "gfx/gdi_table.h"
#include "platform/display_hooks.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace kelv::platform::user {
namespace {

// Tracks painting per window with two flags, needs_paint and erase, and no update region, so
// invalidating or validating acts on the whole client area. The flags stay set until a paint or a
// validation clears them, and PendingPaintWindow finds the windows still waiting. GetDC lends out
// a window's own surface bitmap inside a memory DC, and ReleaseDC takes it back, so the two must
// be paired with the same window; BeginPaint and EndPaint wrap that pair. Cursor state and beeps
// sit in one process-wide Display, which the test hooks empty.
struct Display {
    HCURSOR cursor = nullptr;
    std::vector<HCURSOR> cursor_history;
    std::vector<UINT> beeps;
    POINT cursor_pos{0, 0};
};
Display& Screen() {
    static Display display;
    return display;
}

// Brush and cursor handles are numbers computed from these bases, so nothing is allocated. Brushes
// reach 0x0F000068 (index 26) and cursors start at 0x0F100000, so the two ranges never meet.
constexpr uintptr_t kSysBrushBase = 0x0F000000;
constexpr uintptr_t kSysCursorBase = 0x0F100000;

}  // namespace

int ScreenDpi() {
    return gfx::DisplayDpi();
}

int Scale(int pixels_at_96) {
    // Adding 48, half of 96, rounds non-negative sizes to the nearest pixel: 17 at 144 DPI is
    // (2448 + 48) / 96 = 26, where plain division would give 25.
    return (pixels_at_96 * ScreenDpi() + 48) / 96;
}

// Returns the first match in AllWindows order and leaves its flag set, so the same window is found
// again until something clears needs_paint.
HWND PendingPaintWindow(HWND filter) {
    for (HWND h : AllWindows()) {
        WindowRef w = Peek(h);
        if (!w || !w->needs_paint) continue;
        if (w->thread != GetCurrentThreadId() && ThreadHasQueue(w->thread)) continue;  // its own thread paints it
        if (filter != nullptr && h != filter && !IsChild(filter, h)) continue;
        // A hidden window keeps its flag, so its paint is still due once it is shown.
        if (!IsWindowVisible(h)) continue;
        return h;
    }
    return nullptr;
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

// Ignores the rectangle. A null window marks the windows without WS_CHILD and succeeds even if
// there are none; children are not marked along with their parents.
BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL erase) {
    if (window == nullptr) {
        for (HWND h : AllWindows())
            if (WindowRef w = Peek(h); w && !(w->style & WS_CHILD)) InvalidateRect(h, nullptr, erase);
        return TRUE;
    }
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    w->needs_paint = true;
    // An erase request sticks: invalidating with TRUE and then with FALSE still erases at the next
    // BeginPaint.
    w->erase = w->erase || erase;
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT*) {
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    w->needs_paint = false;
    w->erase = false;
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND window) {
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    // The message is sent directly, past the queue. A hidden window is left pending, and the call
    // still returns TRUE.
    if (w->needs_paint && IsWindowVisible(window)) {
        SendMessageW(window, WM_PAINT, 0, 0);
        // The handler may have destroyed the window, so it is looked up again. Clearing the flag
        // here stops a procedure that never calls BeginPaint from being asked to paint again and
        // again.
        if (WindowRef again = Peek(window)) again->needs_paint = false;
    }
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
    if (flags & RDW_INVALIDATE) InvalidateRect(window, rect, (flags & RDW_ERASE) != 0);
    // The recursion runs over a copy of the child list, because painting a child can create or
    // destroy windows and so change the original during the loop.
    if (flags & RDW_ALLCHILDREN)
        if (WindowRef w = Peek(window))
            for (HWND c : std::vector<HWND>(w->children)) RedrawWindow(c, nullptr, nullptr, flags);
    if (flags & RDW_UPDATENOW) UpdateWindow(window);
    // Checked last, since a paint handler run above may have destroyed the window.
    return window == nullptr || IsWindow(window);
}

// Only reports: the answer is the whole client area or an empty rectangle, the flags stay as they
// are and the erase argument is ignored. A null rect just asks whether a paint is due.
BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL) {
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    if (rect != nullptr) {
        if (w->needs_paint)
            GetClientRect(window, rect);
        else
            *rect = {0, 0, 0, 0};
    }
    return w->needs_paint ? TRUE : FALSE;
}

namespace {

// A copy of a bitmap of 32 bits per pixel.
HBITMAP CopyOf(HBITMAP bitmap) {
    BITMAP bm{};
    // Other depths are refused because the buffer below counts four bytes a pixel: 100 x 60 needs
    // 24000.
    if (GetObjectW(bitmap, sizeof bm, &bm) == 0 || bm.bmBitsPixel != 32) return nullptr;
    std::vector<BYTE> bytes(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight) * 4);
    if (GetBitmapBits(bitmap, static_cast<LONG>(bytes.size()), bytes.data()) != static_cast<LONG>(bytes.size()))
        return nullptr;
    return CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 32, bytes.data());
}

}  // namespace

HDC WINAPI GetDC(HWND window) {
    if (window != nullptr && window == GetDesktopWindow()) window = nullptr;  // the screen's DC
    WindowRef w;
    if (window != nullptr && !(w = Lookup(window))) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    if (!w) {
        // The screen DC answers for the screen but holds no pixels of its own.
        if (HBITMAP screen = gfx::CreateDisplayBitmap(1, 1)) SelectObject(dc, screen);
        RememberWindowDc(dc, nullptr);
        return dc;
    }
    // A window draws on its own pixels, made when it first asks (and when its size
    // changed) from what lies under it.
    RECT client;
    GetClientRect(window, &client);
    // Clamped to 1..8192, so an empty client area still gets a bitmap. The size check below
    // compares these clamped values, so a wider window does not rebuild its surface on each call.
    const int width = std::min<LONG>(8192, std::max<LONG>(1, client.right));
    const int height = std::min<LONG>(8192, std::max<LONG>(1, client.bottom));
    BITMAP bm{};
    if (w->surface.handle == nullptr || GetObjectW(w->surface.handle, sizeof bm, &bm) == 0 || bm.bmWidth != width ||
        bm.bmHeight != height) {
        // The new surface is made before the old one is deleted; if that fails, the window keeps
        // its old pixels.
        if (HBITMAP fresh = NewSurface(window, width, height)) {
            // One still held by a DC of the window goes when that DC is released.
            if (w->surface.handle != nullptr) DeleteObject(w->surface.handle);
            w->surface.handle = fresh;
        }
    }
    // A second DC of a window while the first is out (a DC within a paint) draws on a
    // copy that goes back into the window's pixels when released.
    if (w->surface.handle == nullptr || SelectObject(dc, w->surface.handle) == nullptr)
        if (HBITMAP copy = w->surface.handle != nullptr ? CopyOf(w->surface.handle) : nullptr) SelectObject(dc, copy);
    RememberWindowDc(dc, window);
    if (CapturingPixels()) FillWithBackdrop(window, dc);
    return dc;
}

// Needs the window the DC was obtained for: only through it is the window's surface recognised and
// spared from deletion.
int WINAPI ReleaseDC(HWND window, HDC dc) {
    if (dc == nullptr) return 0;
    ForgetWindowDc(dc);
    // A throwaway bitmap takes the surface's place, which hands the surface back and frees it to
    // be selected into another DC.
    HBITMAP stock = CreateBitmap(1, 1, 1, 1, nullptr);
    HGDIOBJ surface = SelectObject(dc, stock);
    DeleteDC(dc);
    DeleteObject(stock);
    if (surface == nullptr) return 1;
    WindowRef w = window != nullptr ? Peek(window) : nullptr;
    if (w && surface == w->surface.handle) return 1;  // the window keeps its pixels
    BITMAP own{}, copy{};
    // Only a 32-bit bitmap of the surface's size is written back. A framed window's GetWindowDC
    // bitmap is larger than the client area, so drawing on it is dropped.
    if (w && w->surface.handle != nullptr && GetObjectW(w->surface.handle, sizeof own, &own) != 0 &&
        GetObjectW(surface, sizeof copy, &copy) != 0 && own.bmWidth == copy.bmWidth &&
        own.bmHeight == copy.bmHeight && copy.bmBitsPixel == 32) {
        std::vector<BYTE> bytes(static_cast<size_t>(copy.bmWidth) * static_cast<size_t>(copy.bmHeight) * 4);
        BITMAPINFO info{};
        // The negative height marks the rows as top-down, the order GetBitmapBits returns them in;
        // a positive one would flip the picture.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), copy.bmWidth, -copy.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        if (GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(bytes.size()), bytes.data()) ==
            static_cast<LONG>(bytes.size()))
            SetDIBits(nullptr, w->surface.handle, 0, static_cast<UINT>(copy.bmHeight), bytes.data(), &info,
                      DIB_RGB_COLORS);
    }
    // What arrives here is not the window's current surface: a copy, a surface replaced after a
    // resize, or a screen or window DC's bitmap.
    DeleteObject(surface);
    return 1;
}

HDC WINAPI GetWindowDC(HWND window) {
    // Child windows have no frame of their own here: their window is their client area.
    WindowRef w = window != nullptr ? Lookup(window) : nullptr;
    if (w && (w->style & WS_CHILD)) return GetDC(window);
    if (window != nullptr && !w) return nullptr;
    // A top-level window's frame is drawn by the windowing alone: its DC holds the
    // window's size, starting from the window's client pixels at their place.
    RECT outer{0, 0, 1, 1};
    if (w) GetWindowRect(window, &outer);
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    const int width = std::min<LONG>(8192, std::max<LONG>(1, outer.right - outer.left));
    const int height = std::min<LONG>(8192, std::max<LONG>(1, outer.bottom - outer.top));
    if (HBITMAP b = CreateBitmap(width, height, 1, 32, nullptr)) SelectObject(dc, b);
    RememberWindowDc(dc, nullptr);
    if (w) {
        const RECT frame = NonClientInsets(*w);
        RECT all{0, 0, width, height};
        // The face colour goes down first, then the client pixels inside the frame, then the bars.
        // With a 3-pixel frame and a 23-pixel title bar the client lands at (3, 26).
        FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
        HDC client = GetDC(window);
        RECT c;
        GetClientRect(window, &c);
        BitBlt(dc, frame.left, frame.top, c.right, c.bottom, client, 0, 0, SRCCOPY);
        ReleaseDC(window, client);
        if (ShowsWindowBars(*w)) DrawWindowBars(window, dc, POINT{0, 0});
    }
    return dc;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    WindowRef w = Lookup(window);
    if (!w || paint == nullptr) return nullptr;
    const bool erase = w->erase;
    // Both flags are cleared before WM_ERASEBKGND is sent, so an invalidation made by that handler
    // stays pending instead of being lost.
    w->needs_paint = false;
    w->erase = false;
    *paint = PAINTSTRUCT{};
    paint->hdc = GetDC(window);
    GetClientRect(window, &paint->rcPaint);
    // The message goes out only if an erase was requested; fErase is then TRUE when the handler
    // returned 0, leaving the erasing to the painter.
    paint->fErase = erase && SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    // Must come before ReleaseDC, which deletes the DC the pixels are read from.
    if (CapturingPixels()) KeepPixels(window, paint->hdc);
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// ---------------------------------------------------------------- system values

int WINAPI GetSystemMetrics(int index) {
    struct Row {
        int index;
        int value;  // at 96 DPI
    };
    static const Row kMetrics[] = {
        {SM_CXSCREEN, 1920}, {SM_CYSCREEN, 1080},  {SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17},   {SM_CYCAPTION, 23},
        {SM_CXBORDER, 1},    {SM_CYBORDER, 1},     {SM_CXDLGFRAME, 3}, {SM_CYDLGFRAME, 3},   {SM_CXICON, 32},
        {SM_CYICON, 32},     {SM_CXCURSOR, 32},    {SM_CYCURSOR, 32},  {SM_CYMENU, 20},      {SM_CXEDGE, 2},
        {SM_CYEDGE, 2},      {SM_CXSMICON, 16},    {SM_CYSMICON, 16},  {SM_CXFRAME, 4},      {SM_CYFRAME, 4},
        {SM_CXDOUBLECLK, 4}, {SM_CYDOUBLECLK, 4},  {SM_CMONITORS, 1},
    };
    // The monitor count and the one-pixel borders are not scaled. The screen size is, so 1920
    // becomes 2880 at 144 DPI. An index missing from the table gives 0.
    for (const Row& r : kMetrics)
        if (r.index == index) return index == SM_CMONITORS || index == SM_CXBORDER || index == SM_CYBORDER ? r.value : Scale(r.value);
    return 0;
}

DWORD WINAPI GetSysColor(int index) {
    // A plain, light scheme.
    static const COLORREF kColors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 102, 204),
    };
    // The index is the position in the table, so the order of entries matters. A bad index gives
    // 0, which also reads as black.
    if (index < 0 || index >= static_cast<int>(std::size(kColors))) return 0;
    return kColors[index];
}

HBRUSH WINAPI GetSysColorBrush(int index) {
    // The bound matches the 27 entries of GetSysColor's table, so a brush handle always has a
    // colour behind it.
    if (index < 0 || index > COLOR_HOTLIGHT) return nullptr;
    return reinterpret_cast<HBRUSH>(kSysBrushBase + static_cast<uintptr_t>(index) * 4);
}

UINT WINAPI GetDoubleClickTime(void) {
    return 500;
}

// Serves only the predefined cursors, asked for with a null instance and a numeric id: 32513 gives
// 0x0F100004. Anything else fails with ERROR_RESOURCE_NAME_NOT_FOUND.
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance != nullptr || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (id < 32512 || id > 32651) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(kSysCursorBase + (id - 32512) * 4);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    Display& d = Screen();
    HCURSOR old = d.cursor;
    d.cursor = cursor;
    // Null cursors and repeats of the current one are recorded too.
    d.cursor_history.push_back(cursor);
    return old;
}

HCURSOR WINAPI GetCursor(void) {
    return Screen().cursor;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
    if (point == nullptr) return FALSE;
    *point = Screen().cursor_pos;
    return TRUE;
}

BOOL WINAPI MessageBeep(UINT type) {
    // Kept for tests; a long-running process that never asks keeps only the latest.
    std::vector<UINT>& beeps = Screen().beeps;
    if (beeps.size() >= 256) beeps.erase(beeps.begin());
    beeps.push_back(type);
    return TRUE;
}

namespace kelv::platform::user {
void SetCursorPosition(POINT screen) {
    Screen().cursor_pos = screen;
}
}  // namespace kelv::platform::user

namespace kelv::testhooks {

void SetScreenDpi(int dpi) {
    gfx::SetDisplayDpi(dpi);
}

void SetScreenDepth(int bits) {
    gfx::SetDisplayBits(bits);
}

// Swapping with an empty vector hands over the record and clears it, so a second call returns only
// later beeps.
std::vector<UINT> TakeBeeps() {
    std::vector<UINT> out;
    out.swap(Screen().beeps);
    return out;
}

// Empties the history but leaves the current cursor set.
std::vector<HCURSOR> TakeCursorHistory() {
    std::vector<HCURSOR> out;
    out.swap(Screen().cursor_history);
    return out;
}

}  // namespace kelv::testhooks
