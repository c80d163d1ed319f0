// Critical sections across threads, TLS slots per thread and interlocked values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

// Exercises the critical section, interlocked and TLS calls from the test thread and from
// short-lived helper threads. A helper reports through locals captured by reference, and these are
// read only after the join, so the assertions need no locking of their own. The critical section
// cases follow its required life: initialise, enter and leave in pairs, and delete once no thread
// can still use it.
class SyncTest : public kelv::testing::RootTest {};

TEST_F(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // same thread again: no deadlock
    EXPECT_EQ(cs.RecursionCount, 2);
    // The owner's third entry makes the depth 3, so three leaves are needed before another thread
    // can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // Starts true so that the false expected below must come from the refused entry.
    bool other_got_it = true;
    std::thread([&] { other_got_it = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other_got_it);
    // A thread that does not own it cannot release it.
    std::thread([&] { LeaveCriticalSection(&cs); }).join();
    EXPECT_EQ(cs.RecursionCount, 3);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] { other_got_it = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other_got_it);  // still held once
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other_got_it = TryEnterCriticalSection(&cs);
        // The helper must leave before it ends, or the section would still be held when it is
        // deleted.
        if (other_got_it) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other_got_it);
    DeleteCriticalSection(&cs);
}

TEST_F(SyncTest, CriticalSectionSerialisesCounters) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long plain = 0;
    LONG volatile interlocked = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++plain;
                // The inner leave only takes the depth from 2 to 1. If it released the mutex,
                // another thread could enter before the outer leave.
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
                InterlockedIncrement(&interlocked);
            }
        });
    for (auto& thread : threads) thread.join();
    // 4 threads times 20000 rounds. The plain counter has only the section to protect it, while
    // the other is raised outside the section and relies on the atomic add.
    EXPECT_EQ(plain, 80000);
    EXPECT_EQ(interlocked, 80000);
    DeleteCriticalSection(&cs);
}

// Increment and decrement answer the new value, exchange and compare-exchange the one that was
// there before.
TEST_F(SyncTest, InterlockedOperationsAnswerWindowsValues) {
    LONG volatile value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
}

TEST_F(SyncTest, TlsValuesArePerThread) {
    DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    int mine = 1, theirs = 2;
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    // Not null at first, so the null expected later shows that the new thread really read an empty
    // slot.
    void* seen_before = &mine;
    void* seen_after = nullptr;
    std::thread([&] {
        seen_before = TlsGetValue(slot);
        TlsSetValue(slot, &theirs);
        seen_after = TlsGetValue(slot);
    }).join();
    EXPECT_EQ(seen_before, nullptr);
    EXPECT_EQ(seen_after, &theirs);
    SetLastError(99);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(TlsFree(slot));
    EXPECT_FALSE(TlsSetValue(slot, &mine));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A slot handed out again starts empty.
    DWORD again = TlsAlloc();
    // Allocation takes the lowest free index, so the slot just freed comes back. Its generation
    // has gone up by one, which makes the pointer this thread stored earlier read as null.
    ASSERT_EQ(again, slot);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    EXPECT_FALSE(TlsFree(TLS_OUT_OF_INDEXES));
}

}  // namespace
