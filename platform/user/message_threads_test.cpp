// Contract of the message queues of several threads: a window belongs to the thread
// that made it, what is posted to it waits in that thread's queue, a message sent from
// another thread is handled in the owner's thread while it pumps (the sender serving
// what is sent to it meanwhile), quit and thread messages reach one thread only, and
// two property sheets run side by side on two threads of one process.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr UINT kAsk = WM_APP + 1;     // answers the handling thread's id
constexpr UINT kRelay = WM_APP + 2;   // sends kAsk on to the window in lParam
constexpr UINT kRecord = WM_APP + 3;  // records the handling thread's id

struct Record {
    UINT message;
    DWORD thread;
    WPARAM wparam;
    bool sent_from_other;
};
std::mutex g_mutex;
std::vector<Record> g_records;

LRESULT CALLBACK ThreadProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case kAsk:
    case kRecord:
    case WM_TIMER: {
        std::lock_guard lock(g_mutex);
        g_records.push_back({m, GetCurrentThreadId(), w, InSendMessage() != FALSE});
        if (m == WM_TIMER) KillTimer(h, w);
        return m == kAsk ? static_cast<LRESULT>(GetCurrentThreadId()) : 0;
    }
    case kRelay: return SendMessageW(reinterpret_cast<HWND>(l), kAsk, 0, 0) + 1;
    default: return DefWindowProcW(h, m, w, l);
    }
}

HWND MakeWindow() {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ThreadProc;
        wc.lpszClassName = u"KelvThreadWindow";
        return RegisterClassExW(&wc);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExW(0, u"KelvThreadWindow", u"", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                           nullptr);
}

// A second thread that makes a window, tells the test its handle and thread, and pumps
// its queue until WM_QUIT; it counts the posted messages that reached its loop.
class PumpThread {
  public:
    PumpThread() {
        thread_ = std::thread([this] {
            HWND h = MakeWindow();
            {
                std::lock_guard lock(mutex_);
                window_ = h;
                id_ = GetCurrentThreadId();
            }
            ready_.notify_all();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (msg.hwnd == nullptr) thread_messages_.push_back(msg.message);
                DispatchMessageW(&msg);
            }
            quit_code_ = static_cast<int>(msg.wParam);
            DestroyWindow(h);
        });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return id_ != 0; });
    }
    ~PumpThread() {
        if (thread_.joinable()) Stop(0);
    }
    void Stop(int code) {
        PostThreadMessageW(id_, WM_QUIT, static_cast<WPARAM>(code), 0);
        thread_.join();
    }
    HWND window() const { return window_; }
    DWORD id() const { return id_; }
    int quit_code() const { return quit_code_; }
    const std::vector<UINT>& thread_messages() const { return thread_messages_; }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    HWND window_ = nullptr;
    DWORD id_ = 0;
    int quit_code_ = -1;
    std::vector<UINT> thread_messages_;
    std::thread thread_;
};

// Waits (up to two seconds) until `done` holds of the records.
template <typename Done>
void WaitFor(Done done) {
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard lock(g_mutex);
            if (done()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class MessageThreads : public ::testing::Test {
  protected:
    void SetUp() override { g_records.clear(); }
    void TearDown() override {
        kelv::testhooks::ResetMessageQueue();
        kelv::testhooks::TakeWindowingErrors();
        g_records.clear();
    }
};

TEST_F(MessageThreads, PostedAndSentMessagesAreHandledInTheThreadThatMadeTheWindow) {
    PumpThread other;
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(other.window(), &process), other.id());
    EXPECT_EQ(process, GetCurrentProcessId());
    EXPECT_NE(other.id(), GetCurrentThreadId());

    ASSERT_TRUE(PostMessageW(other.window(), kRecord, 7, 0));
    // Posted to the other thread's window: nothing reaches this thread's queue.
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // A message sent while one posted is still queued would come first: the post is let
    // through before the send, to keep the record's order.
    WaitFor([] { return !g_records.empty(); });
    // A send waits for the owner's answer, given in the owner's thread.
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(other.window(), kAsk, 8, 0)), other.id());
    // A window of this thread, asked from the other thread while this one waits for
    // the other's answer: this thread serves it meanwhile.
    HWND mine = MakeWindow();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(other.window(), kRelay, 0, reinterpret_cast<LPARAM>(mine))),
              GetCurrentThreadId() + 1);
    // A timer set from here on the other thread's window fires there.
    ASSERT_NE(SetTimer(other.window(), 5, 10, nullptr), 0u);
    WaitFor([] { return !g_records.empty() && g_records.back().message == WM_TIMER; });
    other.Stop(3);
    EXPECT_EQ(other.quit_code(), 3);
    DestroyWindow(mine);

    const DWORD here = GetCurrentThreadId(), there = other.id();
    const std::vector<std::tuple<UINT, DWORD, WPARAM, bool>> expected = {
        {kRecord, there, 7, false},  // posted: taken from the queue, not sent
        {kAsk, there, 8, true},
        {kAsk, here, 0, true},       // relayed back while this thread waited
        {WM_TIMER, there, 5, false},
    };
    std::vector<std::tuple<UINT, DWORD, WPARAM, bool>> seen;
    for (const Record& r : g_records) seen.emplace_back(r.message, r.thread, r.wparam, r.sent_from_other);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(kelv::testhooks::TakeWindowingErrors().empty());
}

TEST_F(MessageThreads, QuitAndThreadMessagesReachOneThreadOnly) {
    PumpThread other;
    // A quit of this thread stays in this thread's queue.
    PostQuitMessage(9);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 9u);
    // Thread messages go to the thread named.
    EXPECT_TRUE(PostThreadMessageW(other.id(), WM_APP + 9, 0, 0));
    EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 10, 0, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 10));
    EXPECT_EQ(msg.hwnd, nullptr);
    // The other thread's window is not this thread's to destroy.
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(other.window()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(other.window()));
    const DWORD gone = other.id();
    other.Stop(0);
    EXPECT_EQ(other.thread_messages(), std::vector<UINT>{WM_APP + 9});
    // A thread without a queue (this one has ended) takes no thread message.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(gone, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

// Two sheets, one on each of two threads: each page, once both are up, sends the other
// sheet's page a message, and presses OK when both sends are answered.
std::atomic<int> g_pages_up{0};
std::atomic<int> g_sends_done{0};
std::atomic<HWND> g_pages[2];
std::atomic<DWORD> g_page_threads[2];
std::atomic<bool> g_wrong_thread{false};

INT_PTR CALLBACK TwinPageProc(HWND page, UINT m, WPARAM w, LPARAM l) {
    const int self = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
    if (m != WM_INITDIALOG && g_pages[self] == page && GetCurrentThreadId() != g_page_threads[self])
        g_wrong_thread = true;
    switch (m) {
    case WM_INITDIALOG: {
        const int index = static_cast<int>(reinterpret_cast<const PROPSHEETPAGEW*>(l)->lParam);
        SetWindowLongPtrW(page, DWLP_USER, index);
        g_page_threads[index] = GetCurrentThreadId();
        g_pages[index] = page;
        ++g_pages_up;
        SetTimer(page, 1, 10, nullptr);
        return TRUE;
    }
    case WM_TIMER:
        if (w == 1 && g_pages_up == 2) {
            KillTimer(page, 1);
            const LRESULT answer = SendMessageW(g_pages[1 - self], WM_APP, 0, 0);
            if (answer != static_cast<LRESULT>(g_page_threads[1 - self])) g_wrong_thread = true;
            ++g_sends_done;
            SetTimer(page, 2, 10, nullptr);
        } else if (w == 2 && g_sends_done == 2) {
            KillTimer(page, 2);
            PostMessageW(GetParent(page), PSM_PRESSBUTTON, PSBTN_OK, 0);
        }
        return TRUE;
    case WM_APP:
        SetWindowLongPtrW(page, DWLP_MSGRESULT, static_cast<LONG_PTR>(GetCurrentThreadId()));
        return TRUE;
    default: return FALSE;
    }
}

TEST_F(MessageThreads, TwoSheetsOnTwoThreadsRunSideBySide) {
    static kelv::testing::DialogBuilder page_template = [] {
        kelv::testing::DialogBuilder b(WS_CHILD | DS_CONTROL, 120, 60, u"Page");
        b.Item(0x82, u"A page of its own thread", 1001, SS_LEFT, 7, 7, 100, 10);
        return b;
    }();
    g_pages_up = 0;
    g_sends_done = 0;
    g_wrong_thread = false;
    INT_PTR results[2] = {-1, -1};
    auto run = [&](int index) {
        PROPSHEETPAGEW p{};
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DLGINDIRECT;
        p.pResource = page_template.Get();
        p.pfnDlgProc = TwinPageProc;
        p.lParam = index;
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = PSH_PROPSHEETPAGE;
        h.pszCaption = index == 0 ? u"First" : u"Second";
        h.nPages = 1;
        h.ppsp = &p;
        results[index] = PropertySheetW(&h);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(g_sends_done.load(), 2);
    EXPECT_NE(g_page_threads[0].load(), g_page_threads[1].load());
    EXPECT_FALSE(g_wrong_thread.load());
    EXPECT_TRUE(kelv::testhooks::TakeWindowingErrors().empty());
}

}  // namespace
