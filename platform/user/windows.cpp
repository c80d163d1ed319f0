// Windows of the stand-in: classes, creation and destruction in the order Windows
// sends their messages, window longs, properties, relations, positions, show and
// enable state, text and focus. Handles are small numbers that never repeat within a
// process, so a stale handle is refused rather than reaching a newer window, and
// every handle survives a round trip through a signed 32-bit value.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

// Keeps each window as a shared record in one locked table and implements the Win32 window calls
// on top of it. Public calls resolve a handle through Lookup, which sets the last error, or Peek,
// which does not, and then change the record or send messages. SendMessageW runs the window's
// procedure, which usually ends in DefWindowProcW, and position and visibility changes go through
// SendWindowPosChange. A procedure can destroy windows, so code that sends a message looks the
// handle up again before relying on it. Focus, activation, capture and send depth are kept per
// thread, outside the table.
constexpr int kMaxSendDepth = 200;
// Starting here in steps of 4, about 536 million handles fit below 0x80000000, the point where
// sign extension from 32 bits would change the value.
constexpr uintptr_t kFirstHandle = 0x00020010;
constexpr uintptr_t kHandleStep = 4;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// The lock covers the window map, the class list and the counters. The functions here let go of it
// before they send a message, because a window procedure may call back into them.
struct Table {
    std::recursive_mutex mutex;
    std::map<HWND, WindowRef> windows;
    // Shared pointers, because FindClass hands a class out after the lock is released and windows
    // hold on to their class.
    std::vector<std::shared_ptr<WindowClass>> classes;
    uintptr_t next = kFirstHandle;
    // Class atoms count up from 0xC000. The built-in classes are added before the first
    // registration and take 0xC000 to 0xC006.
    ATOM next_atom = 0xC000;
    bool system_classes = false;
};
Table& Windows() {
    static Table table;
    return table;
}

// These are bare handles and can outlive their windows, so the getters pass them through Peek.
// depth counts the SendMessageW calls now running on this thread.
struct ThreadState {
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    int depth = 0;
};
// Focus, activation and capture are each thread's own, as its input is.
ThreadState& Thread() {
    thread_local ThreadState state;
    return state;
}

// The caller holds the table lock. Functions that search or change the class list call this first,
// and the flag makes later calls return at once.
void AddSystemClasses(Table& t) {
    if (t.system_classes) return;
    t.system_classes = true;
    struct Row {
        const char16_t* name;
        WNDPROC proc;
        UINT style;
        int extra;
    };
    const Row rows[] = {
        {u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC, 0},
        {u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0},
        {u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0},
        {u"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0},
        {u"ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC, 0},
        {u"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC, 0},
        {u"#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA},
    };
    for (const Row& r : rows) {
        auto c = std::make_shared<WindowClass>();
        c->display_name = r.name;
        // Two spellings are kept: the folded one for comparing and the original for GetClassNameW.
        c->name = Fold(r.name);
        c->proc = r.proc;
        c->style = r.style;
        c->window_extra = r.extra;
        c->system = true;
        c->atom = t.next_atom++;
        // The controls paint their own background (or, through their parent's colour
        // brush, leave it); only dialogs erase with the face colour.
        c->background = r.proc == DialogClassProc ? reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1))
                                                   : nullptr;
        t.classes.push_back(std::move(c));
    }
}

// A class name argument: an atom or a text.
std::u16string ClassKey(LPCWSTR name, Table& t) {
    // A class atom is turned back into the class's folded name, so the callers compare names only.
    // An unknown atom gives a lower-case key, which cannot match a class registered by text
    // because folded names hold no lower-case ASCII letters.
    if (name == nullptr) return {};
    if (IS_INTRESOURCE(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& c : t.classes)
            if (c->atom == atom) return c->name;
        return u"#atom";
    }
    return Fold(View(name));
}

// A class registered for the same instance wins at once. Otherwise, unless the exact instance is
// asked for, a built-in class, a CS_GLOBALCLASS class or, for a null instance, a class of that
// name from elsewhere will do; among several of these the last registered is returned.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance, bool exact_instance) {
    Table& t = Windows();
    std::lock_guard lock(t.mutex);
    AddSystemClasses(t);
    std::u16string key = ClassKey(name, t);
    std::shared_ptr<WindowClass> any;
    for (auto& c : t.classes) {
        if (c->name != key) continue;
        if (c->instance == instance) return c;
        if (!exact_instance && (c->system || (c->style & CS_GLOBALCLASS) || instance == nullptr)) any = c;
    }
    return exact_instance ? nullptr : any;
}

// The caller holds the table lock, or two windows could get the same handle. The counter only
// grows, so a destroyed window's handle does not come back.
HWND NewHandle(Table& t) {
    HWND h = reinterpret_cast<HWND>(t.next);
    t.next += kHandleStep;
    return h;
}

// The window long slot of a window, or null when the window has no such slot.
// Extra bytes are addressed by byte offset in steps of a pointer.
LONG_PTR* ExtraSlot(Window& w, int index) {
    // The sign is tested before the cast, since -8 as a size_t would be huge. With 16 extra bytes,
    // offsets 0 and 8 pass, 4 is not a multiple of the pointer size, and 16 fails because 16 + 8
    // exceeds 16. The pointer stays good only while the vector is not resized.
    if (index < 0 || index % static_cast<int>(sizeof(LONG_PTR)) != 0) return nullptr;
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) return nullptr;
    return reinterpret_cast<LONG_PTR*>(w.extra.data() + index);
}


// Origin of a window's client area on the screen (the stand-in has no borders).
POINT ClientOrigin(HWND handle) {
    // A child's rectangle is relative to its parent's client area, so the offsets add up along the
    // parents until a top-level window, whose rectangle is already on the screen. Without frames,
    // a child at (10,20) in a window at (10,20) has its origin at (20,40). An unknown handle gives
    // (0,0).
    POINT p{0, 0};
    WindowRef w = Peek(handle);
    while (w) {
        const RECT frame = NonClientInsets(*w);
        p.x += w->rect.left + frame.left;
        p.y += w->rect.top + frame.top;
        if (!(w->style & WS_CHILD)) break;
        w = Peek(w->parent);
    }
    return p;
}

// The client size of a window: its rectangle less its frame.
SIZE ClientSize(const Window& w) {
    // Clamped at zero: a window 10 wide with insets of 8 on both sides has a client width of 0,
    // not -6.
    const RECT frame = NonClientInsets(w);
    return {std::max<LONG>(0, w.rect.right - w.rect.left - frame.left - frame.right),
            std::max<LONG>(0, w.rect.bottom - w.rect.top - frame.top - frame.bottom)};
}

// The one path by which moving, sizing, showing, hiding and reordering change a window.
// WM_WINDOWPOSCHANGING goes out first with a writable structure, and from then on pos counts, not
// the arguments, so a handler can alter or cancel parts of the change.
void SendWindowPosChange(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS pos{handle, after, x, y, cx, cy, flags};
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // Looked up after the message because its handler may have destroyed the window.
    WindowRef w = Peek(handle);
    if (!w) return;
    if (!(pos.flags & SWP_NOMOVE) || !(pos.flags & SWP_NOSIZE)) {
        RECT r = w->rect;
        if (!(pos.flags & SWP_NOMOVE)) {
            // The far sides shift before the near ones are overwritten, as the shift needs the old
            // left and top. With left 10, right 110 and x 30, right becomes 130 and then left 30.
            r.right += pos.x - r.left;
            r.bottom += pos.y - r.top;
            r.left = pos.x;
            r.top = pos.y;
        }
        if (!(pos.flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, pos.cx);
            r.bottom = r.top + std::max(0, pos.cy);
        }
        // Unchanged sides do not count as a move or size.
        if (r.left == w->rect.left && r.top == w->rect.top) pos.flags |= SWP_NOMOVE;
        // The added flags tell DefWindowProcW what really changed, so a move that keeps the size
        // produces WM_MOVE without WM_SIZE.
        if (r.right - r.left == w->rect.right - w->rect.left && r.bottom - r.top == w->rect.bottom - w->rect.top)
            pos.flags |= SWP_NOSIZE;
        w->rect = r;
    }
    if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (pos.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    // Z-order exists here only among the children of one parent: the front of the list is the top.
    // Top-level windows have no such list.
    if (!(pos.flags & SWP_NOZORDER) && (w->style & WS_CHILD)) {
        if (WindowRef p = Peek(w->parent)) {
            auto& list = p->children;
            // Removed before it is inserted again, so the list holds the handle once.
            list.erase(std::remove(list.begin(), list.end(), handle), list.end());
            if (pos.hwndInsertAfter == HWND_BOTTOM) {
                list.push_back(handle);
            } else if (pos.hwndInsertAfter == HWND_TOP || pos.hwndInsertAfter == HWND_TOPMOST ||
                       pos.hwndInsertAfter == HWND_NOTOPMOST) {
                list.insert(list.begin(), handle);
            } else {
                auto it = std::find(list.begin(), list.end(), pos.hwndInsertAfter);
                // Goes directly below the named sibling, or to the bottom when that window is not
                // in the list.
                list.insert(it == list.end() ? list.end() : it + 1, handle);
            }
        }
    }
    // WM_WINDOWPOSCHANGED reports the rectangle as it now stands. ShowWindow, for example, passes
    // zeros with SWP_NOMOVE and SWP_NOSIZE, and handlers still see the true position and size.
    pos.x = w->rect.left;
    pos.y = w->rect.top;
    pos.cx = w->rect.right - w->rect.left;
    pos.cy = w->rect.bottom - w->rect.top;
    SendMessageW(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // Showing, a frame change or a new size repaints the whole client area; a pure move does not.
    if (!(pos.flags & SWP_NOREDRAW) && (pos.flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED) || !(pos.flags & SWP_NOSIZE)))
        InvalidateRect(handle, nullptr, TRUE);
}

void DestroyTree(HWND handle);

// Takes the focus away when it lies on the window or on a descendant of it. The focus is cleared
// before WM_KILLFOCUS, so a handler that asks sees none, and the zero wparam says that no window
// gains it.
void KillFocusInside(HWND handle) {
    ThreadState& ts = Thread();
    if (ts.focus != nullptr && (ts.focus == handle || IsChild(handle, ts.focus))) {
        HWND old = ts.focus;
        ts.focus = nullptr;
        SendMessageW(old, WM_KILLFOCUS, 0, 0);
    }
}

// Parent first, then children. The list is copied because a handler may add or remove children,
// and the parent is looked up again because its handler may have finished it off.
void SendDestroy(HWND handle) {
    SendMessageW(handle, WM_DESTROY, 0, 0);
    WindowRef w = Peek(handle);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) SendDestroy(c);
}

// Children first, so a parent outlives them. The copy is required: each child's own pass erases it
// from this window's list.
void SendNcDestroy(HWND handle) {
    WindowRef w = Peek(handle);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) SendNcDestroy(c);
    // Sent while the window is still in the table, because SendMessageW would refuse the handle
    // once it is erased.
    SendMessageW(handle, WM_NCDESTROY, 0, 0);
    Table& t = Windows();
    std::lock_guard lock(t.mutex);
    // Code further up the call stack may still hold this record after it leaves the table; the
    // mark tells it the window is gone.
    w->dead = true;
    // count comes first because operator[] would insert an empty entry for a parent that is
    // missing.
    if (WindowRef p = t.windows.count(w->parent) ? t.windows[w->parent] : nullptr) {
        auto& list = p->children;
        list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    }
    t.windows.erase(handle);
    ThreadState& ts = Thread();
    if (ts.focus == handle) ts.focus = nullptr;
    if (ts.active == handle) ts.active = nullptr;
    if (ts.capture == handle) ts.capture = nullptr;
}

}  // namespace

// Folds the letters a to z only; other characters stay as they are. Class names and text property
// names go through this, so u"button" and u"Button" both become u"BUTTON", and code comparing a
// class name must use the upper-case spelling.
std::u16string Fold(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// Leaves the last error alone, which suits internal checks. The returned reference keeps the
// record in memory even if the window is destroyed while the caller uses it, so holding one does
// not prove that the window still lives.
WindowRef Peek(HWND handle) {
    Table& t = Windows();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(handle);
    return it == t.windows.end() || it->second->dead ? nullptr : it->second;
}

DWORD StyleOf(HWND h) {
    WindowRef w = Peek(h);
    return w ? w->style : 0;
}

// For public calls that must report a bad handle; the error is set here once, so callers just
// return their failure value.
WindowRef Lookup(HWND handle) {
    WindowRef w = Peek(handle);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// A snapshot in handle order, which is creation order because handles only grow. Entries may die
// while the caller walks it.
std::vector<HWND> AllWindows() {
    Table& t = Windows();
    std::lock_guard lock(t.mutex);
    std::vector<HWND> out;
    out.reserve(t.windows.size());
    for (auto& [h, w] : t.windows)
        if (!w->dead) out.push_back(h);
    return out;
}

// Gives the folded name, for example u"BUTTON"; GetClassNameW returns the spelling used at
// registration.
std::u16string ClassNameOf(HWND window) {
    WindowRef w = Peek(window);
    return w ? w->window_class->name : std::u16string();
}

// Sends WM_COMMAND with the control id in the low word, the notification code in the high word and
// the control's handle in lparam. Top-level windows have no parent to tell and are skipped.
void NotifyParent(HWND control, WORD code) {
    WindowRef w = Peek(control);
    if (!w || !(w->style & WS_CHILD)) return;
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
                 reinterpret_cast<LPARAM>(control));
}

int ScreenDpi();

}  // namespace kelv::platform::user

namespace kelv::platform {
bool IsKnownWindow(HWND window) {
    return user::Peek(window) != nullptr;
}
}  // namespace kelv::platform

using namespace kelv::platform;
using namespace kelv::platform::user;

// ---------------------------------------------------------------- classes

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
    if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || wc->lpszClassName == nullptr ||
        wc->lpfnWndProc == nullptr || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->cbWndExtra > 40000 ||
        wc->cbClsExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Table& t = Windows();
    std::lock_guard lock(t.mutex);
    AddSystemClasses(t);
    std::u16string key = ClassKey(wc->lpszClassName, t);
    // Names clash only within one instance. Built-in classes are passed over, so a program can
    // register its own class under a built-in name, and FindClass then prefers it for that
    // instance.
    for (auto& c : t.classes)
        if (c->name == key && !c->system && c->instance == wc->hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    auto c = std::make_shared<WindowClass>();
    c->display_name = IS_INTRESOURCE(wc->lpszClassName) ? key : std::u16string(View(wc->lpszClassName));
    c->name = key;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    c->window_extra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->icon_small = wc->hIconSm;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    if (wc->lpszMenuName != nullptr && !IS_INTRESOURCE(wc->lpszMenuName)) c->menu_name = View(wc->lpszMenuName);
    c->atom = t.next_atom++;
    t.classes.push_back(c);
    return c->atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The older structure has no small icon, so that field is null; checks and registration are
    // left to RegisterClassExW.
    WNDCLASSEXW ex{sizeof ex,        wc->style,   wc->lpfnWndProc,   wc->cbClsExtra,   wc->cbWndExtra, wc->hInstance,
                   wc->hIcon,        wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE instance) {
    Table& t = Windows();
    std::lock_guard lock(t.mutex);
    AddSystemClasses(t);
    std::u16string key = ClassKey(name, t);
    for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
        if ((*it)->name != key || (*it)->system || (*it)->instance != instance) continue;
        // A class stays while a live window uses it, because window longs, painting and class
        // queries reach through the window to its class.
        for (auto& [h, w] : t.windows)
            if (w->window_class == *it && !w->dead) {
                SetLastError(ERROR_CLASS_HAS_WINDOWS);
                return FALSE;
            }
        // The erase invalidates the iterator, so the function returns without continuing the loop.
        t.classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR name, WNDCLASSEXW* wc) {
    std::shared_ptr<WindowClass> c = FindClass(name, instance, false);
    if (!c || wc == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = static_cast<int>(c->extra.size());
    wc->cbWndExtra = c->window_extra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = nullptr;
    // The caller's own pointer is handed back, so it lasts as long as the caller's string does, or
    // is the atom that was passed in.
    wc->lpszClassName = name;
    wc->hIconSm = c->icon_small;
    // The atom doubles as the success value, since it is not zero.
    return c->atom;
}

int WINAPI GetClassNameW(HWND window, LPWSTR buffer, int size) {
    WindowRef w = Lookup(window);
    if (!w || buffer == nullptr || size <= 0) return 0;
    const std::u16string& name = w->window_class->display_name;
    // One place is kept for the terminator: a size of 4 with u"Button" stores u"But" and returns
    // 3.
    const int n = std::min(static_cast<int>(name.size()), size - 1);
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

namespace {
// Returns the address of a pointer-sized field, or of scratch holding a widened copy where the
// field has another type. Writing to scratch does not reach the class, so SetClassLongPtrW stores
// the style itself and refuses both sizes. Other non-negative indexes are byte offsets into the
// class's extra bytes.
ULONG_PTR* ClassField(WindowClass& c, int index, ULONG_PTR* scratch) {
    switch (index) {
    case GCL_STYLE: *scratch = c.style; return scratch;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR*>(&c.proc);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR*>(&c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR*>(&c.icon_small);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR*>(&c.cursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR*>(&c.background);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR*>(&c.instance);
    case GCL_CBWNDEXTRA: *scratch = static_cast<ULONG_PTR>(c.window_extra); return scratch;
    case GCL_CBCLSEXTRA: *scratch = c.extra.size(); return scratch;
    default: break;
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size())
        return reinterpret_cast<ULONG_PTR*>(c.extra.data() + index);
    return nullptr;
}
}  // namespace

ULONG_PTR WINAPI GetClassLongPtrW(HWND window, int index) {
    WindowRef w = Lookup(window);
    if (!w) return 0;
    ULONG_PTR scratch = 0;
    ULONG_PTR* field = ClassField(*w->window_class, index, &scratch);
    if (field == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return *field;
}

ULONG_PTR WINAPI SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
    WindowRef w = Lookup(window);
    if (!w) return 0;
    WindowClass& c = *w->window_class;
    ULONG_PTR scratch = 0;
    ULONG_PTR* field = ClassField(c, index, &scratch);
    // The sizes can be read but not set, because existing extra bytes were allocated from them.
    if (field == nullptr || index == GCL_CBWNDEXTRA || index == GCL_CBCLSEXTRA) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    const ULONG_PTR previous = *field;
    // The style decides later double clicks of every window of the class.
    if (index == GCL_STYLE)
        c.style = static_cast<UINT>(value);
    else
        *field = static_cast<ULONG_PTR>(value);
    SetLastError(ERROR_SUCCESS);
    return previous;
}

// ---------------------------------------------------------------- creation

HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    UserLock user;
    std::shared_ptr<WindowClass> cls = FindClass(class_name, instance, false);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    WindowRef parent_window;
    if (parent != nullptr && parent != HWND_MESSAGE) {
        parent_window = Lookup(parent);
        if (!parent_window) return nullptr;
    } else if (style & WS_CHILD) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->window_class = cls;
    // Copied per window, so subclassing one window leaves the class alone, and a later change of
    // the class procedure affects only windows created after it.
    w->proc = cls->proc;
    w->style = style;
    w->ex_style = ex_style;
    w->thread = GetCurrentThreadId();
    EnsureQueue();
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->window_extra), 0);
    // The default marker in x decides y as well, and the one in width decides height, whatever was
    // passed for the second value.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    const bool child = (style & WS_CHILD) != 0;
    if (child) {
        w->parent = parent;
        w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));
    } else if (parent_window) {
        // A top-level window's "parent" is its owner, the owner's top-level window.
        HWND owner = parent;
        // Climbs from a child to the top-level window that holds it, so a popup created with a
        // dialog's button as parent is owned by the dialog.
        while (WindowRef o = Peek(owner)) {
            if (!(o->style & WS_CHILD)) break;
            owner = o->parent;
        }
        w->owner = owner;
    }
    {
        Table& t = Windows();
        std::lock_guard lock(t.mutex);
        // The window enters the table before its first message, since SendMessageW finds its
        // target there.
        w->handle = NewHandle(t);
        t.windows[w->handle] = w;
        if (child) {
            auto& list = parent_window->children;
            list.push_back(w->handle);  // new children go to the bottom of the z-order
        }
    }
    HWND h = w->handle;
    // The structure lists height before width and y before x, hence the order. The style is given
    // without WS_VISIBLE because the window is not shown yet.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style & ~WS_VISIBLE), title,
                     class_name, ex_style};
    if (!child) {
        MINMAXINFO info{};
        info.ptMaxSize = {kScreenWidth, kScreenHeight};
        info.ptMaxTrackSize = info.ptMaxSize;
        SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    }
    // Cleared until the end of creation. If it stayed set, the final ShowWindow would find the
    // window already visible and send nothing.
    w->style &= ~WS_VISIBLE;
    // A zero answer refuses the window. It is already in the table and perhaps in its parent's
    // list, so DestroyTree takes it out with the usual messages.
    if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (Peek(h)) DestroyTree(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A copy is passed: the client area used later comes from NonClientInsets, whatever the
    // procedure writes here.
    RECT client = w->rect;
    SendMessageW(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    // The handle is checked before WM_CREATE in case an earlier handler destroyed the window. An
    // answer of -1 cancels the creation.
    if (Peek(h) == nullptr || SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (Peek(h)) DestroyTree(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!Peek(h)) return nullptr;
    const SIZE client_size = ClientSize(*w);
    SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_size.cx, client_size.cy));
    SendMessageW(h, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
    // Comes after the child's first WM_SIZE and WM_MOVE and before it is shown. The high word
    // carries the child id.
    if (child && !(ex_style & WS_EX_NOPARENTNOTIFY) && Peek(parent))
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(w->id)),
                     reinterpret_cast<LPARAM>(h));
    if ((style & WS_VISIBLE) && Peek(h)) ShowWindow(h, SW_SHOW);
    // Showing the window or telling its parent may have destroyed it, and then the caller gets
    // null instead of a dead handle.
    return Peek(h) ? h : nullptr;
}

namespace kelv::platform::user {
namespace {
// Destroys a window with its owned windows and children. The destroying mark stops a second run
// when a handler calls DestroyWindow on the same window halfway through.
void DestroyTree(HWND handle) {
    WindowRef w = Peek(handle);
    if (!w || w->destroying) return;
    w->destroying = true;
    // Owned top-level windows go first.
    std::vector<HWND> owned;
    {
        // The handles are collected under the lock and destroyed after it is released, because
        // destruction runs window procedures and erases entries from the map being walked.
        Table& t = Windows();
        std::lock_guard lock(t.mutex);
        for (auto& [h, other] : t.windows)
            if (other->owner == handle && !other->dead) owned.push_back(h);
    }
    for (HWND o : owned) DestroyWindow(o);
    if (w->style & WS_VISIBLE)
        SendWindowPosChange(handle, nullptr, 0, 0, 0, 0,
                            SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    // Concerns only the window the destruction starts at. Its descendants go through SendDestroy
    // and SendNcDestroy, which do not notify parents.
    if ((w->style & WS_CHILD) && !(w->ex_style & WS_EX_NOPARENTNOTIFY) && Peek(w->parent))
        SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)),
                     reinterpret_cast<LPARAM>(handle));
    // The focus leaves while the window can still receive WM_KILLFOCUS. Then the whole tree gets
    // WM_DESTROY before the first WM_NCDESTROY, so WM_DESTROY handlers find child windows still in
    // place unless a handler removed them.
    KillFocusInside(handle);
    KillTimersOf(handle);
    SendDestroy(handle);
    SendNcDestroy(handle);
}
}  // namespace
}  // namespace kelv::platform::user

BOOL WINAPI DestroyWindow(HWND window) {
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    // Another thread's window is refused while that thread has a message queue; without one, the
    // calling thread may destroy it.
    if (w->thread != GetCurrentThreadId() && ThreadHasQueue(w->thread)) {
        SetLastError(ERROR_ACCESS_DENIED);  // only the owning thread destroys a window
        return FALSE;
    }
    UserLock user;
    // A nested call during destruction succeeds without repeating the messages.
    if (w->destroying) return TRUE;
    DestroyTree(window);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
    return Peek(window) ? TRUE : FALSE;
}

// Calls the procedure directly, without a lookup or a depth count, so a subclass chain of several
// procedures counts as one send.
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (proc == nullptr) return 0;
    return proc(window, message, wparam, lparam);
}

// ---------------------------------------------------------------- sending

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowRef w = Lookup(window);
    if (!w) return 0;
    UserLock user;
    LRESULT across = 0;
    // When this returns true the message has been dealt with, its result is in across, and the
    // procedure is not called here.
    if (SendAcrossThreads(w, message, wparam, lparam, &across)) return across;
    ThreadState& ts = Thread();
    // The limit is per thread. With 200 sends running, the next one returns 0 and is reported,
    // which ends endless recursion before the real stack runs out.
    if (ts.depth >= kMaxSendDepth) {
        ReportError("SendMessageW: messages nested deeper than " + std::to_string(kMaxSendDepth) +
                    "; message " + std::to_string(message) + " was not sent");
        SetLastError(ERROR_STACK_OVERFLOW);
        return 0;
    }
    ++ts.depth;
    // Read once per message, so a procedure that subclasses its window takes effect from the next
    // message. The local reference keeps the record alive if the procedure destroys the window.
    WNDPROC proc = w->proc;
    LRESULT result = proc != nullptr ? proc(window, message, wparam, lparam) : 0;
    --ts.depth;
    return result;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SendMessageW(item, message, wparam, lparam) : 0;
}

// ---------------------------------------------------------------- default procedure

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // An unknown window is answered with 0 without touching the last error. The reference held
    // here keeps the fields readable when a nested message destroys the window.
    WindowRef w = Peek(window);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        // The title becomes the window's text here, so a procedure that does not pass WM_NCCREATE
        // on has to set the text itself. A number in place of a string is ignored.
        if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) w->text = View(cs->lpszName);
        return TRUE;
    }
    case WM_SETTEXT:
        w->text = lparam != 0 ? std::u16string(View(reinterpret_cast<LPCWSTR>(lparam))) : std::u16string();
        return TRUE;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lparam);
        if (buffer == nullptr || wparam == 0) return 0;
        // wparam counts the terminator: 13 characters with a wparam of 5 copies 4 and returns 4.
        const size_t n = std::min<size_t>(w->text.size(), wparam - 1);
        std::copy_n(w->text.begin(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wparam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_CLOSE: DestroyWindow(window); return 0;
    // WM_SIZE and WM_MOVE are made from this message, so a procedure that handles it without
    // passing it on gets neither after a position change. The flags were already narrowed to what
    // changed.
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
        if (pos == nullptr) return 0;
        // WM_SIZE and WM_MOVE give the client area, inside any frame.
        const RECT frame = NonClientInsets(*w);
        if (!(pos->flags & SWP_NOSIZE))
            SendMessageW(window, WM_SIZE, SIZE_RESTORED,
                         MAKELPARAM(std::max(0, pos->cx - frame.left - frame.right),
                                    std::max(0, pos->cy - frame.top - frame.bottom)));
        if (!(pos->flags & SWP_NOMOVE))
            SendMessageW(window, WM_MOVE, 0, MAKELPARAM(pos->x + frame.left, pos->y + frame.top));
        return 0;
    }
    case WM_ERASEBKGND: {
        // The class background: a system colour given as COLOR_x + 1.
        const auto brush = reinterpret_cast<uintptr_t>(w->window_class->background);
        // Without a class brush the answer 0 says that the background was not erased.
        if (brush == 0) return 0;
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, w->window_class->background);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SETCURSOR:
        if ((w->style & WS_CHILD) && SendMessageW(w->parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
        if (w->window_class->cursor != nullptr) SetCursor(w->window_class->cursor);
        return TRUE;
    case WM_MOUSEACTIVATE: return 1;
    case WM_NCHITTEST: return WindowBarHitTest(window, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_NCLBUTTONDOWN:
        WindowBarClick(window, static_cast<int>(wparam), POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // The click arrives in client coordinates, while WM_CONTEXTMENU carries screen
        // coordinates; that lets the case below pass it up to parents unchanged.
        ClientToScreen(window, &p);
        SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_CONTEXTMENU:
        if (w->style & WS_CHILD) SendMessageW(w->parent, WM_CONTEXTMENU, wparam, lparam);
        return 0;
    case WM_KEYDOWN:
        // F1 becomes WM_HELP for the window itself; by default that message climbs from child to
        // parent and from a top-level window to its owner until a procedure answers it.
        if (wparam == VK_F1) {
            HELPINFO help{sizeof help, HELPINFO_WINDOW, static_cast<int>(w->id), window, 0, {0, 0}};
            GetCursorPos(&help.MousePos);
            SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        }
        return 0;
    case WM_HELP:
        if (w->style & WS_CHILD) return SendMessageW(w->parent, WM_HELP, wparam, lparam);
        if (w->owner != nullptr) return SendMessageW(w->owner, WM_HELP, wparam, lparam);
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- longs

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
    WindowRef w = Lookup(window);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // Goes through LONG, so the high bit becomes the sign: a style of WS_POPUP alone, 0x80000000,
    // reads back as -2147483648 and not as a large positive number.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default: break;
    }
    // The named indexes above are negative, so what is left is a byte offset into the extra bytes
    // or invalid.
    LONG_PTR* slot = ExtraSlot(*w, index);
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return *slot;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    WindowRef w = Lookup(window);
    if (!w) return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        previous = reinterpret_cast<LONG_PTR>(w->owner);
        if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
        break;
    case GWLP_ID:
        previous = w->id;
        w->id = value;
        break;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        // Both style words share this path. The handler of WM_STYLECHANGING may edit new_style,
        // and the value it leaves is the one stored. The record is held by w, so the reference
        // stays good even if a handler destroys the window.
        DWORD& field = index == GWL_STYLE ? w->style : w->ex_style;
        previous = static_cast<LONG>(field);
        struct {
            DWORD old_style, new_style;
        } change{field, static_cast<DWORD>(value)};
        SendMessageW(window, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        // Only the bits change. Setting or clearing WS_VISIBLE this way sends none of the messages
        // that ShowWindow sends.
        field = change.new_style;
        SendMessageW(window, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        break;
    }
    case GWLP_USERDATA:
        previous = w->user_data;
        w->user_data = value;
        break;
    default: {
        LONG_PTR* slot = ExtraSlot(*w, index);
        // Returns before the error is cleared below, so a caller can tell this 0 from a previous
        // value of 0.
        if (slot == nullptr) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        previous = *slot;
        *slot = value;
    }
    }
    // Windows leaves the last error alone on success; a previous value of 0 is then
    // told apart by a cleared error.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

LONG WINAPI GetWindowLongW(HWND window, int index) {
    // Keeps the low 32 bits. That is enough for styles, ids and window handles, but pointers and
    // wide user data need the pointer-sized call.
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG WINAPI SetWindowLongW(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// ---------------------------------------------------------------- properties

namespace {
std::u16string PropertyKey(LPCWSTR name) {
    // A numeric name such as 5 becomes u"#5", so it meets the same property as the text u"#5".
    if (IS_INTRESOURCE(name)) return u"#" + ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(name)));
    return Fold(View(name));
}
}  // namespace

BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE data) {
    WindowRef w = Lookup(window);
    if (!w || name == nullptr) return FALSE;
    std::u16string key = PropertyKey(name);
    // An existing name is overwritten in place, so a key occurs once and RemovePropW can stop at
    // the first match.
    for (auto& [k, v] : w->properties)
        if (k == key) {
            v = data;
            return TRUE;
        }
    w->properties.emplace_back(std::move(key), data);
    return TRUE;
}

HANDLE WINAPI GetPropW(HWND window, LPCWSTR name) {
    WindowRef w = Lookup(window);
    if (!w || name == nullptr) return nullptr;
    std::u16string key = PropertyKey(name);
    for (auto& [k, v] : w->properties)
        if (k == key) return v;
    return nullptr;
}

HANDLE WINAPI RemovePropW(HWND window, LPCWSTR name) {
    WindowRef w = Lookup(window);
    if (!w || name == nullptr) return nullptr;
    std::u16string key = PropertyKey(name);
    for (auto it = w->properties.begin(); it != w->properties.end(); ++it)
        if (it->first == key) {
            // The value goes back to the caller; the window does not free or close it.
            HANDLE data = it->second;
            w->properties.erase(it);
            return data;
        }
    return nullptr;
}

// ---------------------------------------------------------------- relations

HWND WINAPI GetParent(HWND window) {
    WindowRef w = Lookup(window);
    if (!w) return nullptr;
    // A child answers with its parent and a popup with its owner; an overlapped window gets null
    // even if it has an owner.
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI SetParent(HWND window, HWND parent) {
    WindowRef w = Lookup(window);
    if (!w) return nullptr;
    // The new parent is checked before anything changes, so a bad handle leaves the window where
    // it was.
    WindowRef p = parent != nullptr ? Lookup(parent) : nullptr;
    if (parent != nullptr && !p) return nullptr;
    HWND old = w->parent;
    if (WindowRef o = Peek(old)) {
        auto& list = o->children;
        list.erase(std::remove(list.begin(), list.end(), window), list.end());
    }
    w->parent = parent;
    // The window arrives on top of its new siblings. Its style stays as it was, so the caller has
    // to set or clear WS_CHILD where the move calls for it.
    if (p) p->children.insert(p->children.begin(), window);
    return old;
}

HWND WINAPI GetAncestor(HWND window, UINT flags) {
    WindowRef w = Lookup(window);
    if (!w) return nullptr;
    if (flags == GA_PARENT) return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
    // Climbs over WS_CHILD windows to the top-level one and, for GA_ROOTOWNER, on through the
    // owners. For a button in a dialog owned by a main window, GA_ROOT gives the dialog and
    // GA_ROOTOWNER the main window.
    HWND h = window;
    while (WindowRef c = Peek(h)) {
        if (!(c->style & WS_CHILD)) break;
        h = c->parent;
    }
    if (flags == GA_ROOTOWNER)
        while (WindowRef c = Peek(h)) {
            if (c->owner == nullptr) break;
            h = c->owner;
        }
    return h;
}

// A class of the stand-in's own whose windows answer everything by DefWindowProcW.
static ATOM RegisterPlainClass(const char16_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = name;
    // Makes the class findable from windows created with another instance handle.
    wc.style = CS_GLOBALCLASS;
    return RegisterClassExW(&wc);
}

HWND WINAPI GetDesktopWindow(void) {
    // One desktop window per process, made on first use: the screen's size, the parent
    // GetAncestor gives top-level windows; its DC is the screen's (fonts enumerate and
    // measure on it), so it holds no pixels of its own.
    // It is shown without being activated: made on first use, often inside another
    // window's message, it must not take the activation from that window.
    static const HWND desktop = [] {
        RegisterPlainClass(u"KelvDesktop");
        HWND h = CreateWindowExW(0, u"KelvDesktop", u"", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 nullptr, nullptr);
        if (h != nullptr) ShowWindow(h, SW_SHOWNA);
        return h;
    }();
    return desktop;
}

HWND WINAPI GetWindow(HWND window, UINT relation) {
    WindowRef w = Lookup(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
    WindowRef p = Peek(w->parent);
    // Sibling relations need a parent's child list, so a top-level window gets null for them.
    if (!(w->style & WS_CHILD) || !p) return nullptr;
    const auto& list = p->children;
    auto it = std::find(list.begin(), list.end(), window);
    switch (relation) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    // Both ends are tested before stepping, so the last child has no next window and, below, the
    // first has no previous one.
    case GW_HWNDNEXT: return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() || it == list.end() ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    WindowRef w = Lookup(dialog);
    if (!w) return nullptr;
    // Looks at direct children only, top of the z-order first, so with duplicate ids the upper one
    // is found. The parent need not be a dialog.
    for (HWND c : w->children)
        if (WindowRef child = Peek(c); child && static_cast<int>(child->id) == id) return c;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND window) {
    WindowRef w = Lookup(window);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// True at any depth below parent, but not for parent itself. The walk ends at the first window
// without WS_CHILD, so an owned popup is not a child of its owner.
BOOL WINAPI IsChild(HWND parent, HWND window) {
    WindowRef w = Peek(window);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent) return TRUE;
        w = Peek(w->parent);
    }
    return FALSE;
}

HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    WindowRef w = Lookup(parent);
    if (!w) return nullptr;
    RECT client;
    GetClientRect(parent, &client);
    // Right and bottom edges are outside: in a client area 100 wide, x = 99 is in and x = 100 is
    // not.
    if (point.x < client.left || point.y < client.top || point.x >= client.right || point.y >= client.bottom)
        return nullptr;
    for (HWND c : w->children) {
        WindowRef child = Peek(c);
        if (!child) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (child->ex_style & WS_EX_TRANSPARENT)) continue;
        // Child rectangles are in the parent's client coordinates, the same as the point, so they
        // compare directly. Children come top first, and grandchildren are not searched.
        const RECT& r = child->rect;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return c;
    }
    return parent;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) {
    return ChildWindowFromPointEx(parent, point, CWP_ALL);
}

HWND WINAPI WindowFromPoint(POINT point) {
    std::vector<HWND> tops;
    {
        Table& t = Windows();
        std::lock_guard lock(t.mutex);
        for (auto& [h, w] : t.windows)
            if (!w->dead && !(w->style & WS_CHILD) && (w->style & WS_VISIBLE)) tops.push_back(h);
    }
    // Top-level windows have no z-order here, so the newest, with the highest handle, is tried
    // first.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        HWND h = *it;
        POINT p = point;
        ScreenToClient(h, &p);
        HWND found = ChildWindowFromPointEx(h, p, CWP_SKIPINVISIBLE);
        // Goes down one level per turn, converting the original screen point for each window,
        // until the window found has no visible child under the point. A null from the first test
        // means the point is outside this top-level window's client area, and the next one is
        // tried.
        while (found != nullptr && found != h) {
            HWND deeper;
            POINT q = point;
            ScreenToClient(found, &q);
            deeper = ChildWindowFromPointEx(found, q, CWP_SKIPINVISIBLE);
            if (deeper == nullptr || deeper == found) break;
            h = found;
            found = deeper;
        }
        if (found != nullptr) return found;
    }
    return nullptr;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data) {
    WindowRef w = Lookup(parent);
    if (!w || proc == nullptr) return FALSE;
    // A copy, because the callback may create, destroy or reorder windows while the list is
    // walked.
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (!Peek(c)) continue;
        if (!proc(c, data)) return FALSE;
        // A nested FALSE can mean that the callback asked to stop or that it destroyed c, which
        // makes the nested Lookup fail. The last error tells them apart, and only the first ends
        // the enumeration.
        if (!EnumChildWindows(c, proc, data) && GetLastError() != ERROR_INVALID_WINDOW_HANDLE) return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------- state

BOOL WINAPI ShowWindow(HWND window, int command) {
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    const bool was_visible = (w->style & WS_VISIBLE) != 0;
    const bool show = command != SW_HIDE;
    // Nothing is sent when the visibility would not change, so showing a visible window does not
    // activate it either. The result is the earlier visibility, not success.
    if (show == was_visible) return was_visible;
    SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!Peek(window)) return was_visible;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || command == SW_HIDE || (w->style & WS_CHILD))
        flags |= SWP_NOACTIVATE;
    SendWindowPosChange(window, nullptr, 0, 0, 0, 0, flags);
    if (show && !(w->style & WS_CHILD) && !(flags & SWP_NOACTIVATE)) {
        // The new window is recorded as active before WindowActivated runs, and the old one is
        // passed along because the thread state no longer holds it.
        const HWND previous = std::exchange(Thread().active, window);
        WindowActivated(window, previous);
    }
    // Hiding the active window hands the activation to its owner, or to no window if it has none.
    if (!show && Thread().active == window) Thread().active = w->owner;
    return was_visible;
}

// The window and its parents up to the top-level window must all have WS_VISIBLE; one hidden
// parent is enough for FALSE.
BOOL WINAPI IsWindowVisible(HWND window) {
    WindowRef w = Peek(window);
    while (w) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!(w->style & WS_CHILD)) return TRUE;
        w = Peek(w->parent);
    }
    return FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    WindowRef w = Lookup(window);
    if (!w) return FALSE;
    const bool was_disabled = (w->style & WS_DISABLED) != 0;
    // No change means no message. With enable FALSE, !enable is true and equals was_disabled when
    // the window is already disabled.
    if (was_disabled == !enable) return was_disabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // The focus leaves after the style is set and before WM_ENABLE, so a WM_KILLFOCUS handler
        // already sees the window as disabled.
        KillFocusInside(window);
    }
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(window, nullptr, TRUE);
    return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    WindowRef w = Peek(window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND window) {
    ThreadState& ts = Thread();
    HWND old = ts.focus;
    if (window != nullptr) {
        WindowRef w = Lookup(window);
        if (!w) return nullptr;
        if (old == window) return old;
        // A dialog keeps the control that had the focus last.
        if (WindowRef top = Peek(GetAncestor(window, GA_ROOT)); top && top->dialog) top->dialog->last_focus = window;
        HWND root = GetAncestor(window, GA_ROOT);
        // A hidden root does not become active, so focusing a control while its dialog is still
        // being built leaves the activation alone.
        if (WindowRef r = Peek(root); r && (r->style & WS_VISIBLE)) ts.active = root;
    }
    ts.focus = window;
    // The old control hears of the change while GetFocus already names the new one.
    if (old != nullptr && Peek(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // A WM_KILLFOCUS handler may move the focus elsewhere or destroy the window; in either case
    // WM_SETFOCUS is no longer due.
    if (window != nullptr && ts.focus == window && Peek(window))
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return Peek(old) ? old : nullptr;
}

// A handle whose window has been destroyed, possibly from another thread, reads as no focus.
HWND WINAPI GetFocus(void) {
    HWND f = Thread().focus;
    return Peek(f) ? f : nullptr;
}

HWND WINAPI GetActiveWindow(void) {
    HWND a = Thread().active;
    return Peek(a) ? a : nullptr;
}

// The previous window is read first, because it is both the result and an argument of
// WindowActivated. Null is accepted and leaves the thread without an active window.
HWND WINAPI SetActiveWindow(HWND window) {
    HWND old = GetActiveWindow();
    if (window != nullptr && !Lookup(window)) return nullptr;
    Thread().active = window;
    WindowActivated(window, old);
    return old;
}

HWND WINAPI GetForegroundWindow(void) {
    return GetActiveWindow();
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    return SetActiveWindow(window) != nullptr || window != nullptr;
}

HWND WINAPI GetCapture(void) {
    HWND c = Thread().capture;
    return Peek(c) ? c : nullptr;
}

// The handle is stored as given; GetCapture filters out one that names no live window.
HWND WINAPI SetCapture(HWND window) {
    HWND old = GetCapture();
    Thread().capture = window;
    return old;
}

BOOL WINAPI ReleaseCapture(void) {
    Thread().capture = nullptr;
    return TRUE;
}

// ---------------------------------------------------------------- positions

BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    if (!Lookup(window)) return FALSE;
    SendWindowPosChange(window, insert_after, x, y, cx, cy, flags);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    // SWP_NOZORDER matters because the null insert_after equals HWND_TOP and would otherwise raise
    // a child above its siblings.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    WindowRef w = Lookup(window);
    if (!w || rect == nullptr) return FALSE;
    *rect = w->rect;
    // A child's rectangle is moved to the screen by its parent's client origin. In a frameless
    // parent at (10,20), a child at (10,20)-(110,70) gives (20,40)-(120,90).
    if (w->style & WS_CHILD) {
        POINT o = ClientOrigin(w->parent);
        rect->left += o.x;
        rect->right += o.x;
        rect->top += o.y;
        rect->bottom += o.y;
    }
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    WindowRef w = Lookup(window);
    if (!w || rect == nullptr) return FALSE;
    const SIZE size = ClientSize(*w);
    *rect = {0, 0, size.cx, size.cy};
    return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Works outwards from a wanted client area, the reverse of ClientSize. With WS_BORDER alone
    // and no menu, (0,0)-(100,50) becomes (-1,-1)-(101,51). Scroll bars are not included.
    const RECT frame = FrameInsets(style, ex_style);
    rect->left -= frame.left;
    rect->top -= frame.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// Combo boxes and scroll bar controls are left out although they may carry these style bits. The
// names are upper case because class names are stored folded.
bool kelv::platform::user::ShowsWindowBars(const Window& w) {
    return (w.style & (WS_VSCROLL | WS_HSCROLL)) != 0 && w.window_class->name != u"COMBOBOX" &&
           w.window_class->name != u"SCROLLBAR";
}

// The frame comes first, then for windows with bars a border of 2 on bordered children, then the
// bars. A bordered child with WS_VSCROLL loses 2 on the left, top and bottom and 2 plus the bar's
// width on the right; without bars a child loses nothing.
RECT kelv::platform::user::NonClientInsets(const Window& w) {
    RECT r = FrameInsets(w.style, w.ex_style);
    if (!ShowsWindowBars(w)) return r;
    if ((w.style & WS_CHILD) && ((w.style & WS_BORDER) || (w.ex_style & WS_EX_CLIENTEDGE))) {
        r.left += 2, r.top += 2, r.right += 2, r.bottom += 2;
    }
    if (w.style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

RECT kelv::platform::user::FrameInsets(DWORD style, DWORD ex_style) {
    if (style & WS_CHILD) return {0, 0, 0, 0};
    int edge = 0;
    // The widest kind of frame wins when several style bits are set, so the edges are not added
    // together.
    if (style & WS_THICKFRAME)
        edge = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
        edge = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        edge = 1;
    // WS_CAPTION is two bits, the border and the dialog frame, so both must be present for a title
    // bar; testing for either one would give a plain border a caption.
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    return {edge, edge + caption, edge, edge};
}

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    if ((from != nullptr && !Lookup(from)) || (to != nullptr && !Lookup(to))) return 0;
    POINT a = from != nullptr ? ClientOrigin(from) : POINT{0, 0};
    POINT b = to != nullptr ? ClientOrigin(to) : POINT{0, 0};
    // One offset serves the whole array. From a child with its origin at (20,40) to a window at
    // (10,20) it is (10,20), which takes (1,2) to (11,22). A null window stands for the screen,
    // with origin (0,0).
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A result of 0 can also be a real offset of zero, so the cleared error marks success. The
    // packed result holds the low 16 bits of each offset.
    SetLastError(ERROR_SUCCESS);
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
    if (!Lookup(window) || point == nullptr) return FALSE;
    POINT o = ClientOrigin(window);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
    if (!Lookup(window) || point == nullptr) return FALSE;
    POINT o = ClientOrigin(window);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL WINAPI GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    WindowRef w = Lookup(window);
    if (!w || placement == nullptr) return FALSE;
    placement->flags = 0;
    placement->showCmd = (w->style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // The rectangle is copied as stored, so for a child it is relative to the parent and not to
    // the screen.
    placement->rcNormalPosition = w->rect;
    return TRUE;
}

// ---------------------------------------------------------------- text

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
    if (!Lookup(window)) return FALSE;
    // The text goes through WM_SETTEXT and is not written to the record directly, so controls and
    // subclass procedures can react to it.
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != FALSE;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int size) {
    // Emptied before the checks, so a bad handle leaves the caller with an empty string instead of
    // old contents.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    if (!Lookup(window) || buffer == nullptr || size <= 0) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthW(HWND window) {
    if (!Lookup(window)) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr && SetWindowTextW(item, text);
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, buffer, size));
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    // The same bits are read two ways: 0xFFFFFFFF is written as -1 when signed and as 4294967295
    // otherwise.
    std::string digits = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    // Stays FALSE on each early return, which is how a caller tells a failed conversion from a
    // control that holds 0.
    if (translated != nullptr) *translated = FALSE;
    WCHAR buffer[64];
    if (GetDlgItemTextW(dialog, id, buffer, 64) == 0) return 0;
    std::u16string_view text = View(buffer);
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    bool negative = false;
    // A minus sign is accepted only for signed reads, directly before the digits; in an unsigned
    // read it fails the digit test below.
    if (is_signed && !text.empty() && text.front() == u'-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The signed limit is one above the largest int, to let -2147483648 through.
        if (value > (is_signed ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    }
    // That extra value is valid only with a minus sign, so plain 2147483648 is refused here.
    if (is_signed && !negative && value > 0x7FFFFFFF) return 0;
    if (translated != nullptr) *translated = TRUE;
    return negative ? static_cast<UINT>(-static_cast<int64_t>(value)) : static_cast<UINT>(value);
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!Lookup(dialog)) return FALSE;
    // Both ends are included, and ids without a control are skipped. The buttons in the range
    // other than check are cleared, so one remains checked at most.
    for (int id = first; id <= last; ++id)
        if (HWND item = GetDlgItem(dialog, id)) SendMessageW(item, BM_SETCHECK, id == check ? BST_CHECKED : 0, 0);
    return TRUE;
}

// ---------------------------------------------------------------- test hooks

namespace kelv::testhooks {

HWND CreateHeadlessWindow(bool dialog) {
    // A window of the dialog class (with the dialog slots) or of a bare class.
    static const ATOM bare = RegisterPlainClass(u"KelvHeadless");
    (void)bare;
    // An unshown popup of zero size. The dialog class reserves DLGWINDOWEXTRA bytes, so the dialog
    // offsets work on it, while the bare class has no extra bytes and those offsets fail with
    // ERROR_INVALID_INDEX.
    return CreateWindowExW(0, dialog ? u"#32770" : u"KelvHeadless", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           nullptr, nullptr);
}

}  // namespace kelv::testhooks
