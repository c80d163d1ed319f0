// Critical sections, interlocked operations and thread-local slots. A critical
// section keeps a recursive mutex behind its first field; the Windows fields are
// kept up to date for readers. A freed TLS slot reads as null in every thread once
// it is allocated again, as on Windows.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "win/kernel.h"

namespace {

struct CriticalSectionLock {
    std::recursive_mutex mutex;
    std::atomic<DWORD> owner{0};
    LONG depth = 0;  // changed only by the owner
};

CriticalSectionLock* LockOf(LPCRITICAL_SECTION cs) {
    return cs ? static_cast<CriticalSectionLock*>(cs->DebugInfo) : nullptr;
}

void NoteEntered(LPCRITICAL_SECTION cs, CriticalSectionLock* lock) {
    DWORD self = GetCurrentThreadId();
    lock->owner.store(self, std::memory_order_relaxed);
    ++lock->depth;
    cs->RecursionCount = lock->depth;
    cs->LockCount = lock->depth - 1;
    cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(self));
}

// Windows guarantees at least this many slots per process.
constexpr DWORD kTlsSlots = 1088;

struct TlsTable {
    std::mutex mutex;
    std::vector<bool> used = std::vector<bool>(kTlsSlots, false);
    std::vector<uint64_t> generation = std::vector<uint64_t>(kTlsSlots, 0);
};
TlsTable& Tls() {
    static TlsTable* table = new TlsTable;
    return *table;
}

struct TlsValue {
    uint64_t generation = 0;
    void* value = nullptr;
};
thread_local std::vector<TlsValue> t_tls_values;

// The current generation of an allocated slot, or 0 (ERROR_INVALID_PARAMETER).
uint64_t LiveGeneration(DWORD index) {
    if (index >= kTlsSlots) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    TlsTable& table = Tls();
    std::lock_guard lock(table.mutex);
    if (!table.used[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return table.generation[index];
}

}  // namespace

WINBASEAPI VOID WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    (void)InitializeCriticalSectionAndSpinCount(cs, 0);
}

WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin) {
    if (!cs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    cs->DebugInfo = new CriticalSectionLock;
    cs->LockCount = -1;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
    cs->LockSemaphore = nullptr;
    cs->SpinCount = spin;  // accepted; the host mutex decides how to wait
    return TRUE;
}

// A section that was never initialised (or was deleted) is not entered.
WINBASEAPI VOID WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    CriticalSectionLock* lock = LockOf(cs);
    if (!lock) return;
    lock->mutex.lock();
    NoteEntered(cs, lock);
}

WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    CriticalSectionLock* lock = LockOf(cs);
    if (!lock || !lock->mutex.try_lock()) return FALSE;
    NoteEntered(cs, lock);
    return TRUE;
}

// Leaving a section the thread does not own is ignored rather than corrupting it.
WINBASEAPI VOID WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    CriticalSectionLock* lock = LockOf(cs);
    if (!lock || lock->owner.load(std::memory_order_relaxed) != GetCurrentThreadId() || lock->depth == 0)
        return;
    --lock->depth;
    cs->RecursionCount = lock->depth;
    cs->LockCount = lock->depth - 1;
    if (lock->depth == 0) {
        lock->owner.store(0, std::memory_order_relaxed);
        cs->OwningThread = nullptr;
    }
    lock->mutex.unlock();
}

WINBASEAPI VOID WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    CriticalSectionLock* lock = LockOf(cs);
    if (!lock) return;
    delete lock;
    cs->DebugInfo = nullptr;
    cs->LockCount = -1;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
}

WINBASEAPI LONG WINAPI InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

WINBASEAPI LONG WINAPI InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

WINBASEAPI LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

WINBASEAPI LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    LONG expected = comparand;
    __atomic_compare_exchange_n(target, &expected, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

WINBASEAPI DWORD WINAPI TlsAlloc(void) {
    TlsTable& table = Tls();
    std::lock_guard lock(table.mutex);
    for (DWORD index = 0; index < kTlsSlots; ++index) {
        if (!table.used[index]) {
            table.used[index] = true;
            ++table.generation[index];
            return index;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

WINBASEAPI BOOL WINAPI TlsFree(DWORD index) {
    if (LiveGeneration(index) == 0) return FALSE;
    TlsTable& table = Tls();
    std::lock_guard lock(table.mutex);
    table.used[index] = false;
    return TRUE;
}

// Answers ERROR_SUCCESS as last error on success, so that a null value can be told
// from a failure.
WINBASEAPI LPVOID WINAPI TlsGetValue(DWORD index) {
    uint64_t generation = LiveGeneration(index);
    if (generation == 0) return nullptr;
    SetLastError(ERROR_SUCCESS);
    if (index >= t_tls_values.size() || t_tls_values[index].generation != generation) return nullptr;
    return t_tls_values[index].value;
}

WINBASEAPI BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
    uint64_t generation = LiveGeneration(index);
    if (generation == 0) return FALSE;
    if (index >= t_tls_values.size()) t_tls_values.resize(index + 1);
    t_tls_values[index] = {generation, value};
    return TRUE;
}

WINBASEAPI DWORD WINAPI GetCurrentThreadId(void) {
    // Asked on every lock entry: one system call per thread, not per call.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

namespace {
// The process id, read once per process: asked on every store call and lock. A forked
// child is a process of its own and reads its id again.
std::atomic<DWORD> g_process_id{0};
void ForgetProcessId() {
    g_process_id.store(0, std::memory_order_relaxed);
}
}  // namespace

WINBASEAPI DWORD WINAPI GetCurrentProcessId(void) {
    DWORD id = g_process_id.load(std::memory_order_relaxed);
    if (id != 0) return id;
    // Set up before the first id is kept, so that no fork after it keeps the parent's.
    static const bool kForgotInChild = pthread_atfork(nullptr, nullptr, &ForgetProcessId) == 0;
    id = static_cast<DWORD>(getpid());
    if (kForgotInChild) g_process_id.store(id, std::memory_order_relaxed);
    return id;
}

WINBASEAPI VOID WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}
