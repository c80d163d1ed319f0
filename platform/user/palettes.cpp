// The palette messages. Realising a palette changes the system palette only from a DC
// of the active window (or the screen); every top-level window then hears
// WM_PALETTECHANGED naming the window that caused it, and a window being activated is
// asked WM_QUERYNEWPALETTE first, so it can realise its palette in the foreground.
#include <mutex>
#include <unordered_map>

#include "gfx/gdi_table.h"
#include "user/window_manager.h"
#include "win/gdi.h"

namespace kelv::platform::user {
namespace {

struct WindowDcs {
    std::mutex lock;
    std::unordered_map<HDC, HWND> windows;  // the screen DC maps to null
};
WindowDcs& Dcs() {
    static WindowDcs dcs;
    return dcs;
}

bool WindowOfDc(HDC dc, HWND* window) {
    WindowDcs& d = Dcs();
    std::lock_guard guard(d.lock);
    auto it = d.windows.find(dc);
    if (it == d.windows.end()) return false;
    *window = it->second;
    return true;
}

int Foreground(HDC dc) {
    HWND window = nullptr;
    if (!WindowOfDc(dc, &window)) return -1;
    if (window == nullptr) return 1;
    const HWND active = GetActiveWindow();
    return active == nullptr || active == GetAncestor(window, GA_ROOT) ? 1 : 0;
}

void Changed(HDC dc) {
    HWND window = nullptr;
    WindowOfDc(dc, &window);
    const HWND source = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
    for (HWND h : AllWindows())
        if (WindowRef w = Peek(h); w && !(w->style & WS_CHILD))
            SendMessageW(h, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(source), 0);
}

struct Install {
    Install() { gfx::SetPaletteHooks(&Foreground, &Changed); }
} g_install;

}  // namespace

void RememberWindowDc(HDC dc, HWND window) {
    WindowDcs& d = Dcs();
    std::lock_guard guard(d.lock);
    d.windows[dc] = window;
}

void ForgetWindowDc(HDC dc) {
    WindowDcs& d = Dcs();
    std::lock_guard guard(d.lock);
    d.windows.erase(dc);
}

void WindowActivated(HWND window, HWND previous) {
    if (window != nullptr && window != previous && Peek(window)) SendMessageW(window, WM_QUERYNEWPALETTE, 0, 0);
}

}  // namespace kelv::platform::user
