// The posted-message queue, timers on the platform clock and the message loop. A
// posted message waits until the message loop asks for the next one, so it is handled
// after the current message returns; one posted to a window destroyed before delivery
// is dropped silently. When nothing is queued the loop gives the scripts a turn, then
// fires the next timer: with the fixed clock of a test, time jumps to it. A loop with
// nothing that could ever arrive ends instead of waiting forever.
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    DWORD due;
};

struct Queue {
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    bool quit = false;
    int quit_code = 0;
    UINT_PTR next_timer_id = 0x7FFF;
    MSG last{};
    std::vector<std::string> errors;
};
Queue& Messages() {
    static Queue queue;
    return queue;
}

std::mutex& ErrorMutex() {
    static std::mutex m;
    return m;
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (filter != nullptr && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

bool Due(DWORD now, DWORD due) {
    return static_cast<int32_t>(now - due) >= 0;
}

// A window that waits for WM_PAINT (posted messages come first, timers last).
HWND PaintPending(HWND filter);

bool TakePosted(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    Queue& q = Messages();
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        if (it->hwnd != nullptr && !IsWindow(it->hwnd)) {
            it = q.posted.erase(it);  // its window is gone: dropped without a word
            continue;
        }
        if (Matches(*it, filter, first, last)) {
            *msg = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

bool TakeTimer(MSG* msg, HWND filter, bool remove) {
    Queue& q = Messages();
    const DWORD now = Now();
    for (Timer& t : q.timers) {
        if (!Due(now, t.due)) continue;
        if (filter != nullptr && t.window != filter && !IsChild(filter, t.window)) continue;
        *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, {0, 0}};
        if (remove) t.due = now + t.elapse;
        return true;
    }
    return false;
}

bool Take(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    Queue& q = Messages();
    if (TakePosted(msg, filter, first, last, remove)) return true;
    if (q.quit && (first == 0 || (WM_QUIT >= first && WM_QUIT <= last))) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, Now(), {0, 0}};
        if (remove) q.quit = false;
        return true;
    }
    if ((first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last)) {
        if (HWND h = PaintPending(filter)) {
            *msg = MSG{h, WM_PAINT, 0, 0, Now(), {0, 0}};
            return true;
        }
    }
    if ((first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last))
        return TakeTimer(msg, filter, remove);
    return false;
}

HWND PaintPending(HWND filter) {
    return PendingPaintWindow(filter);
}

// WM_ENTERIDLE to the owner of a modal dialog (unless DS_NOIDLEMSG); answers whether
// it was sent.
bool TellOwnerIdle(HWND modal) {
    WindowRef w = modal != nullptr ? Peek(modal) : nullptr;
    if (!w || !w->dialog || !w->dialog->modal || w->dialog->ended || (w->style & DS_NOIDLEMSG)) return false;
    HWND owner = w->owner;
    if (owner == nullptr || !IsWindow(owner)) return false;
    SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(modal));
    return true;
}

}  // namespace

DWORD Now() {
    return GetTickCount();
}

void AdvanceClock(DWORD ms) {
    HookState& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    if (!hooks.fixed_local_time) return;
    hooks.fixed_tick += ms;
}

void ReportError(const std::string& text) {
    {
        std::lock_guard lock(ErrorMutex());
        Messages().errors.push_back(text);
    }
    std::u16string line = ToUtf16("kelv user: " + text + "\n");
    OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
}

void KillTimersOf(HWND window) {
    auto& timers = Messages().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window; }),
                 timers.end());
}

bool NextMessage(MSG* msg, HWND filter, bool wait, HWND modal) {
    constexpr int kMaxIdleTurns = 100000;
    bool idle_told = false;
    for (int turn = 0; turn < kMaxIdleTurns; ++turn) {
        if (Take(msg, filter, 0, 0, true)) {
            Messages().last = *msg;
            return true;
        }
        if (!wait) return false;
        if (!idle_told) {
            // The queue has emptied under a modal dialog: its owner hears so once, and
            // may post or answer before the loop waits.
            idle_told = true;
            if (TellOwnerIdle(modal)) continue;
        }
        if (RunScriptStep(modal)) {
            // A step that ended the waiting dialog ends its loop's wait too.
            WindowRef m = modal != nullptr ? Peek(modal) : nullptr;
            if (modal != nullptr && (!m || (m->dialog && m->dialog->ended))) return false;
            continue;
        }
        // Nothing queued and no script: wait for the next timer.
        Queue& q = Messages();
        if (q.timers.empty()) return false;
        DWORD next = q.timers.front().due;
        const DWORD now = Now();
        for (const Timer& t : q.timers)
            if (static_cast<int32_t>(t.due - next) < 0) next = t.due;
        const DWORD delay = Due(now, next) ? 0 : next - now;
        bool fixed = false;
        {
            HookState& hooks = Hooks();
            std::lock_guard lock(hooks.mutex);
            fixed = hooks.fixed_local_time.has_value();
        }
        if (fixed)
            AdvanceClock(delay);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    ReportError("message loop: timers kept firing with nothing else to do; the loop ends");
    return false;
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window != nullptr && !Lookup(window)) return FALSE;
    POINT pt{0, 0};
    GetCursorPos(&pt);
    Messages().posted.push_back(MSG{window, message, wparam, lparam, Now(), pt});
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD, UINT message, WPARAM wparam, LPARAM lparam) {
    return PostMessageW(nullptr, message, wparam, lparam);
}

VOID WINAPI PostQuitMessage(int exit_code) {
    Messages().quit = true;
    Messages().quit_code = exit_code;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT first, UINT last) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window != nullptr && !Lookup(window)) return -1;
    if (first != 0 || last != 0) {
        if (Take(msg, window, first, last, true)) return msg->message != WM_QUIT;
    }
    if (!NextMessage(msg, window, true, nullptr)) {
        ReportError("GetMessageW: no message can arrive; answering WM_QUIT");
        *msg = MSG{nullptr, WM_QUIT, 0, 0, Now(), {0, 0}};
        return FALSE;
    }
    return msg->message != WM_QUIT;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (msg == nullptr) return FALSE;
    return Take(msg, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    return msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (msg->hwnd == nullptr) return 0;
    if (!IsWindow(msg->hwnd)) return 0;
    if (msg->message == WM_PAINT) {
        LRESULT r = SendMessageW(msg->hwnd, WM_PAINT, 0, 0);
        ValidateRect(msg->hwnd, nullptr);  // a procedure that did not paint is not asked again
        return r;
    }
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD WINAPI GetMessagePos(void) {
    const MSG& m = Messages().last;
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y)));
}

LONG WINAPI GetMessageTime(void) {
    return static_cast<LONG>(Messages().last.time);
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (window != nullptr && !Lookup(window)) return 0;
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    Queue& q = Messages();
    if (window == nullptr) id = ++q.next_timer_id;
    for (Timer& t : q.timers)
        if (t.window == window && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = Now() + elapse;
            return window == nullptr ? id : (id != 0 ? id : 1);
        }
    q.timers.push_back({window, id, elapse, proc, Now() + elapse});
    return window == nullptr ? id : (id != 0 ? id : 1);
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    auto& timers = Messages().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->window == window && it->id == id) {
            timers.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

namespace kelv::testhooks {

std::vector<std::string> TakeWindowingErrors() {
    std::lock_guard lock(kelv::platform::user::ErrorMutex());
    std::vector<std::string> out;
    out.swap(Messages().errors);
    return out;
}

void AdvanceClock(DWORD ms) {
    kelv::platform::user::AdvanceClock(ms);
}

void ResetMessageQueue() {
    Queue& q = Messages();
    q.posted.clear();
    q.timers.clear();
    q.quit = false;
}

}  // namespace kelv::testhooks
