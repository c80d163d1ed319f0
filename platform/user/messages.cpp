// The message queues, one per thread, timers on the platform clock and the message
// loop. A window belongs to the thread that made it: messages posted to it wait in
// that thread's queue (under a lock, so any thread may post), and a message another
// thread sends it waits there too until the owner pumps, the sender serving what is
// sent to it meanwhile. A posted message is handled after the current message
// returns; one posted to a window destroyed before delivery is dropped silently. When
// nothing is queued the loop gives the scripts a turn, then fires the next timer:
// with the fixed clock of a test, time jumps to it. A loop with nothing that could
// ever arrive (no timer, no script, no other thread that could post) ends instead of
// waiting forever.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/kernel.h"

namespace kelv::platform::user {
namespace {

// How long a loop waits for other threads with nothing else pending before it takes
// them for gone astray and ends.
constexpr auto kLongestSilence = std::chrono::seconds(5);

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    DWORD due;
};

// A message sent from another thread, answered by the thread that owns the window.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD sender;
    LRESULT result = 0;
    bool done = false;
};

struct Queue {
    DWORD thread = 0;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool timers_changed = false;  // by another thread: a waiting loop looks again
    bool quit = false;
    int quit_code = 0;
    UINT_PTR next_timer_id = 0x7FFF;
    MSG last{};
    std::condition_variable wake;
};
using QueueRef = std::shared_ptr<Queue>;

// Every queue and the lock over all of them (never held while a procedure runs).
struct Queues {
    std::mutex mutex;
    std::map<DWORD, QueueRef> by_thread;
    std::vector<std::string> errors;
};
Queues& All() {
    static Queues* queues = new Queues;  // outlives the threads' own ends
    return *queues;
}

void WakeAllLocked() {
    for (auto& [id, q] : All().by_thread) q->wake.notify_all();
}

// The calling thread's queue, made on first use and taken down when the thread ends:
// what others sent it is answered 0, and loops waiting on it look again.
struct QueueOwner {
    QueueRef queue;
    ~QueueOwner() {
        if (!queue) return;
        Queues& all = All();
        std::lock_guard lock(all.mutex);
        queue->alive = false;
        for (auto& m : queue->sent) {
            m->done = true;
            if (auto it = all.by_thread.find(m->sender); it != all.by_thread.end()) it->second->wake.notify_all();
        }
        queue->sent.clear();
        all.by_thread.erase(queue->thread);
        WakeAllLocked();
    }
};
thread_local QueueOwner t_queue;
thread_local int t_served_sends = 0;  // sent messages from other threads being handled now

Queue& Messages() {
    if (!t_queue.queue) {
        auto q = std::make_shared<Queue>();
        q->thread = GetCurrentThreadId();
        Queues& all = All();
        std::lock_guard lock(all.mutex);
        all.by_thread[q->thread] = q;
        t_queue.queue = q;
    }
    return *t_queue.queue;
}

QueueRef QueueOfThread(DWORD thread) {
    Queues& all = All();
    std::lock_guard lock(all.mutex);
    auto it = all.by_thread.find(thread);
    return it != all.by_thread.end() && it->second->alive ? it->second : nullptr;
}

// The queue of the thread that owns `window`; a window whose thread has ended is taken
// over by the calling thread.
QueueRef QueueOfWindow(const WindowRef& w) {
    if (w->thread != GetCurrentThreadId())
        if (QueueRef q = QueueOfThread(w->thread)) return q;
    w->thread = GetCurrentThreadId();
    (void)Messages();
    return t_queue.queue;
}

std::mutex& ErrorMutex() {
    static std::mutex m;
    return m;
}

// The user lock: one thread at a time runs window code (procedures, the window lists,
// scripts, message boxes); a thread lets go of it whole while it waits for messages.
struct BigLock {
    std::mutex mutex;
    std::condition_variable free;
    DWORD owner = 0;
    int depth = 0;
};
BigLock& Big() {
    static BigLock* lock = new BigLock;
    return *lock;
}

void TakeBig(int depth) {
    BigLock& b = Big();
    const DWORD me = GetCurrentThreadId();
    std::unique_lock lock(b.mutex);
    if (b.owner == me) {
        b.depth += depth;
        return;
    }
    b.free.wait(lock, [&] { return b.owner == 0; });
    b.owner = me;
    b.depth = depth;
}

// Lets go of the user lock however deep; answers the depth to take it again at.
int DropBig() {
    BigLock& b = Big();
    std::lock_guard lock(b.mutex);
    if (b.owner != GetCurrentThreadId()) return 0;
    const int depth = b.depth;
    b.owner = 0;
    b.depth = 0;
    b.free.notify_one();
    return depth;
}

// Whether another live thread has a queue and so could still post or send.
bool OthersLiveLocked(DWORD me) {
    for (auto& [id, q] : All().by_thread)
        if (id != me && q->alive) return true;
    return false;
}

// Handles the messages other threads sent this one; answers whether any were.
bool ServeSent() {
    Queue& q = Messages();
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> m;
        {
            std::lock_guard lock(All().mutex);
            if (q.sent.empty()) return any;
            m = q.sent.front();
            q.sent.pop_front();
        }
        any = true;
        ++t_served_sends;
        const LRESULT result = SendMessageW(m->window, m->message, m->wparam, m->lparam);
        --t_served_sends;
        std::lock_guard lock(All().mutex);
        m->result = result;
        m->done = true;
        if (auto it = All().by_thread.find(m->sender); it != All().by_thread.end()) it->second->wake.notify_all();
    }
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

bool TakePosted(Queue& q, MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    std::lock_guard lock(All().mutex);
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

bool TakeTimer(Queue& q, MSG* msg, HWND filter, bool remove) {
    std::lock_guard lock(All().mutex);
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

// The next message of the calling thread's queue; messages other threads sent are
// handled first, as the owner's pumping is what delivers them.
bool Take(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    ServeSent();
    Queue& q = Messages();
    if (TakePosted(q, msg, filter, first, last, remove)) return true;
    {
        std::lock_guard lock(All().mutex);
        if (q.quit && (first == 0 || (WM_QUIT >= first && WM_QUIT <= last))) {
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, Now(), {0, 0}};
            if (remove) q.quit = false;
            return true;
        }
    }
    if ((first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last)) {
        if (HWND h = PaintPending(filter)) {
            *msg = MSG{h, WM_PAINT, 0, 0, Now(), {0, 0}};
            return true;
        }
    }
    if ((first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last))
        return TakeTimer(q, msg, filter, remove);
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

// The calling thread waits, without the user lock, until something reaches its queue,
// `until` passes (when given) or the set of threads changes; answers false when no
// other thread could ever post (with `until` not given) or the silence lasted too long.
bool WaitForMore(const std::chrono::steady_clock::time_point* until) {
    Queue& q = Messages();
    const int depth = DropBig();
    bool more = true;
    {
        std::unique_lock lock(All().mutex);
        const DWORD me = q.thread;
        auto ready = [&] { return !q.posted.empty() || !q.sent.empty() || q.quit || q.timers_changed; };
        if (!ready()) {
            if (until != nullptr) {
                q.wake.wait_until(lock, *until, ready);
            } else {
                // A thread other than the process's first was started by someone who may
                // yet post to it; the first thread waits only for threads with queues.
                const bool worker = me != GetCurrentProcessId();
                const size_t threads = All().by_thread.size();
                const auto give_up = std::chrono::steady_clock::now() + kLongestSilence;
                auto others = [&] { return worker || OthersLiveLocked(me); };
                while (!ready() && others() && All().by_thread.size() == threads &&
                       std::chrono::steady_clock::now() < give_up)
                    q.wake.wait_until(lock, give_up);
                more = ready() || (others() && std::chrono::steady_clock::now() < give_up);
            }
        }
    }
    {
        std::lock_guard lock(All().mutex);
        q.timers_changed = false;
    }
    TakeBig(depth);
    return more;
}

}  // namespace

void TakeUserLock() {
    TakeBig(1);
}

void LeaveUserLock() {
    BigLock& b = Big();
    std::lock_guard lock(b.mutex);
    if (b.owner != GetCurrentThreadId() || b.depth == 0) return;
    if (--b.depth == 0) {
        b.owner = 0;
        b.free.notify_one();
    }
}

bool SendAcrossThreads(const WindowRef& w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    if (w->thread == GetCurrentThreadId()) return false;
    QueueRef target = QueueOfThread(w->thread);
    if (!target) {
        w->thread = GetCurrentThreadId();  // its thread has ended: the window is ours now
        return false;
    }
    Queue& mine = Messages();
    auto m = std::make_shared<SentMessage>(SentMessage{w->handle, message, wparam, lparam, mine.thread});
    {
        std::lock_guard lock(All().mutex);
        target->sent.push_back(m);
        target->wake.notify_all();
    }
    // While the owner answers, what others send this thread is served, so two threads
    // sending to each other do not wait on each other for ever.
    for (;;) {
        ServeSent();
        const int depth = DropBig();
        bool done = false;
        {
            std::unique_lock lock(All().mutex);
            mine.wake.wait(lock, [&] { return m->done || !mine.sent.empty() || !target->alive; });
            done = m->done || !target->alive;
            *result = m->result;
        }
        TakeBig(depth);
        if (done) return true;
    }
}

void EnsureQueue() {
    (void)Messages();
}

bool ThreadHasQueue(DWORD thread) {
    return QueueOfThread(thread) != nullptr;
}

bool ServingOtherThread() {
    return t_served_sends > 0;
}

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
        All().errors.push_back(text);
    }
    std::u16string line = ToUtf16("kelv user: " + text + "\n");
    OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
}

void KillTimersOf(HWND window) {
    std::lock_guard lock(All().mutex);
    for (auto& [id, q] : All().by_thread)
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                       [&](const Timer& t) { return t.window == window; }),
                        q->timers.end());
}

bool NextMessage(MSG* msg, HWND filter, bool wait, HWND modal) {
    UserLock user;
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
        // Nothing queued and no script: wait for the next timer, or for another thread.
        Queue& q = Messages();
        bool any_timer = false;
        DWORD next = 0;
        {
            std::lock_guard lock(All().mutex);
            for (const Timer& t : q.timers)
                if (!any_timer || static_cast<int32_t>(t.due - next) < 0) next = t.due, any_timer = true;
        }
        if (!any_timer) {
            if (!WaitForMore(nullptr)) return false;
            continue;
        }
        const DWORD now = Now();
        const DWORD delay = Due(now, next) ? 0 : next - now;
        bool fixed = false;
        {
            HookState& hooks = Hooks();
            std::lock_guard lock(hooks.mutex);
            fixed = hooks.fixed_local_time.has_value();
        }
        if (fixed) {
            AdvanceClock(delay);
        } else {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
            WaitForMore(&until);
        }
    }
    ReportError("message loop: timers kept firing with nothing else to do; the loop ends");
    return false;
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowRef w;
    if (window != nullptr && !(w = Lookup(window))) return FALSE;
    POINT pt{0, 0};
    GetCursorPos(&pt);
    if (!w) (void)Messages();
    QueueRef q = w ? QueueOfWindow(w) : t_queue.queue;
    std::lock_guard lock(All().mutex);
    q->posted.push_back(MSG{window, message, wparam, lparam, Now(), pt});
    q->wake.notify_all();
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) {
    if (thread == GetCurrentThreadId()) (void)Messages();
    QueueRef q = QueueOfThread(thread);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    POINT pt{0, 0};
    GetCursorPos(&pt);
    std::lock_guard lock(All().mutex);
    q->posted.push_back(MSG{nullptr, message, wparam, lparam, Now(), pt});
    q->wake.notify_all();
    return TRUE;
}

VOID WINAPI PostQuitMessage(int exit_code) {
    Queue& q = Messages();
    std::lock_guard lock(All().mutex);
    q.quit = true;
    q.quit_code = exit_code;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT first, UINT last) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window != nullptr && !Lookup(window)) return -1;
    UserLock user;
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
    UserLock user;
    return Take(msg, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    return msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) return 0;
    UserLock user;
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
    WindowRef w;
    if (window != nullptr && !(w = Lookup(window))) return 0;
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    // A window's timer fires in the thread that owns the window.
    if (!w) (void)Messages();
    QueueRef queue = w ? QueueOfWindow(w) : t_queue.queue;
    Queue& q = *queue;
    std::lock_guard lock(All().mutex);
    if (window == nullptr) id = ++q.next_timer_id;
    const UINT_PTR answer = window == nullptr ? id : (id != 0 ? id : 1);
    for (Timer& t : q.timers)
        if (t.window == window && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = Now() + elapse;
            if (q.thread != GetCurrentThreadId()) {
                q.timers_changed = true;
                q.wake.notify_all();
            }
            return answer;
        }
    q.timers.push_back({window, id, elapse, proc, Now() + elapse});
    if (q.thread != GetCurrentThreadId()) {
        q.timers_changed = true;
        q.wake.notify_all();
    }
    return answer;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    WindowRef w = window != nullptr ? Peek(window) : nullptr;
    if (!w) (void)Messages();
    QueueRef q = w ? QueueOfWindow(w) : t_queue.queue;
    std::lock_guard lock(All().mutex);
    auto& timers = q->timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->window == window && it->id == id) {
            timers.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI InSendMessage(void) {
    return ServingOtherThread() ? TRUE : FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process) {
    WindowRef w = Lookup(window);
    if (!w) return 0;
    if (process != nullptr) *process = GetCurrentProcessId();
    return w->thread;
}

namespace kelv::testhooks {

std::vector<std::string> TakeWindowingErrors() {
    std::lock_guard lock(kelv::platform::user::ErrorMutex());
    std::vector<std::string> out;
    out.swap(All().errors);
    return out;
}

void AdvanceClock(DWORD ms) {
    kelv::platform::user::AdvanceClock(ms);
}

void ResetMessageQueue() {
    Queue& q = Messages();
    std::lock_guard lock(All().mutex);
    q.posted.clear();
    q.timers.clear();
    q.quit = false;
}

}  // namespace kelv::testhooks
