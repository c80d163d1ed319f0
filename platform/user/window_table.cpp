// Headless windows: each is an entry in one table with its window longs. A dialog has
// the three dialog slots (DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER); every window has
// GWLP_USERDATA. Handles are never reused within a process, so a stale handle is
// refused rather than reaching a newer window.
#include "user/window_table.h"

#include <map>
#include <mutex>

#include "platform/testhooks.h"
#include "win/kernel.h"
#include "win/user.h"

namespace kelv::platform {
namespace {

struct HeadlessWindow {
    bool dialog = false;
    LONG_PTR dialog_slots[3] = {0, 0, 0};
    LONG_PTR user_data = 0;
};

struct WindowTable {
    std::mutex mutex;
    std::map<HWND, HeadlessWindow> windows;
    uintptr_t next = 0x10000;
};
WindowTable& Windows() {
    static WindowTable table;
    return table;
}

// The slot of a window long, or null for an index the window does not have.
LONG_PTR* Slot(HeadlessWindow& w, int index) {
    if (index == GWLP_USERDATA) return &w.user_data;
    if (w.dialog && index >= 0 && index % 8 == 0 && index / 8 < 3) return &w.dialog_slots[index / 8];
    return nullptr;
}

}  // namespace

bool IsKnownWindow(HWND window) {
    WindowTable& t = Windows();
    std::lock_guard lock(t.mutex);
    return t.windows.count(window) != 0;
}

}  // namespace kelv::platform

using namespace kelv::platform;

BOOL WINAPI IsWindow(HWND window) {
    return IsKnownWindow(window) ? TRUE : FALSE;
}

BOOL WINAPI DestroyWindow(HWND window) {
    WindowTable& t = Windows();
    std::lock_guard lock(t.mutex);
    if (t.windows.erase(window) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
    WindowTable& t = Windows();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    if (it == t.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR* slot = Slot(it->second, index);
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return *slot;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    WindowTable& t = Windows();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(window);
    if (it == t.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR* slot = Slot(it->second, index);
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    const LONG_PTR previous = *slot;
    *slot = value;
    // Windows leaves the last error alone on success; a previous value of 0 is then
    // told apart by a cleared error.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

namespace kelv::testhooks {

HWND CreateHeadlessWindow(bool dialog) {
    WindowTable& t = Windows();
    std::lock_guard lock(t.mutex);
    HWND window = reinterpret_cast<HWND>(t.next);
    t.next += 0x10;
    t.windows[window].dialog = dialog;
    return window;
}

}  // namespace kelv::testhooks
