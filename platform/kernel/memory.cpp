// Global, local and private heaps. Global and local blocks are fixed (handle ==
// pointer) and live in one process-wide table, so any library of the process may
// free what another allocated and a stale or foreign pointer is refused, not freed.
// A private heap tracks its blocks so that destroying it frees all of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "win/kernel.h"

namespace {

// Flag of GlobalReAlloc that changes attributes only.
constexpr UINT kGmemModify = 0x0080;

// Blocks of the global and local heap: pointer -> requested size.
struct GlobalTable {
    std::mutex mutex;
    std::unordered_map<void*, SIZE_T> blocks;
};
GlobalTable& Globals() {
    static GlobalTable* table = new GlobalTable;  // outlives static destructors
    return *table;
}

// Blocks from this size on (whole images and bands) sit on huge pages where the system
// allows: touching a fresh block page by page costs one fault per 4 KiB, which took
// longer than filling the block.
constexpr SIZE_T kLargeBlock = SIZE_T{4} << 20;
constexpr SIZE_T kHugePage = SIZE_T{2} << 20;

void* AllocateLarge(SIZE_T bytes, bool zero) {
    const SIZE_T rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block == nullptr) return nullptr;
    (void)madvise(block, rounded, MADV_HUGEPAGE);  // only advice: small pages still work
    if (zero) std::memset(block, 0, bytes);
    return block;
}

// Zero-filled blocks from this size up to kLargeBlock (a model file copied whole) are
// anonymous pages made present in one call: zeroing them touched every page anyway,
// one fault at a time. They are remembered here, to be unmapped rather than freed.
constexpr SIZE_T kPopulatedBlock = SIZE_T{128} << 10;

struct PopulatedTable {
    std::mutex mutex;
    std::unordered_map<void*, SIZE_T> blocks;  // block -> mapped length
};
PopulatedTable& Populated() {
    static PopulatedTable* table = new PopulatedTable;  // outlives static destructors
    return *table;
}

void* AllocatePopulated(SIZE_T bytes) {
    SIZE_T length = bytes;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own blocks have guard zones: this one gets a page past its end,
    // marked with the rest of its last page, so a read beyond the block is reported.
    const auto page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    length = (bytes + page - 1) / page * page + page;
#endif
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) return std::calloc(1, bytes);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + bytes, length - bytes);
#endif
    PopulatedTable& table = Populated();
    std::lock_guard lock(table.mutex);
    table.blocks[block] = length;
    return block;
}

// malloc never answers null for a zero-byte block here, so every block is unique.
void* RawAllocate(SIZE_T bytes, bool zero) {
    SIZE_T real = bytes == 0 ? 1 : bytes;
    if (real >= kLargeBlock && real <= SIZE_MAX - kHugePage) return AllocateLarge(real, zero);
    if (zero && real >= kPopulatedBlock) return AllocatePopulated(real);
    return zero ? std::calloc(1, real) : std::malloc(real);
}

// Frees a block of `bytes` (its size as asked) that RawAllocate or RawReallocate made.
void RawFree(void* block, SIZE_T bytes) {
    if (block != nullptr && bytes >= kPopulatedBlock && bytes < kLargeBlock) {
        PopulatedTable& table = Populated();
        std::unique_lock lock(table.mutex);
        if (auto it = table.blocks.find(block); it != table.blocks.end()) {
            const SIZE_T length = it->second;
            table.blocks.erase(it);
            lock.unlock();
#if defined(__SANITIZE_ADDRESS__)
            ASAN_UNPOISON_MEMORY_REGION(block, length);
#endif
            munmap(block, length);
            return;
        }
    }
    std::free(block);
}

// realloc for a block of `old_bytes`; a populated block moves to one from malloc. The
// old block stays valid when this fails (null).
void* RawReallocate(void* block, SIZE_T old_bytes, SIZE_T bytes) {
    const SIZE_T real = bytes == 0 ? 1 : bytes;
    bool populated = false;
    if (old_bytes >= kPopulatedBlock && old_bytes < kLargeBlock) {
        PopulatedTable& table = Populated();
        std::lock_guard lock(table.mutex);
        populated = table.blocks.contains(block);
    }
    if (!populated) return std::realloc(block, real);
    void* moved = std::malloc(real);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(old_bytes, real));
    RawFree(block, old_bytes);
    return moved;
}

HGLOBAL AllocateGlobal(UINT flags, SIZE_T bytes) {
    void* block = RawAllocate(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GlobalTable& table = Globals();
    std::lock_guard lock(table.mutex);
    table.blocks[block] = bytes;
    return block;
}

HGLOBAL FreeGlobal(HGLOBAL mem) {
    if (!mem) return nullptr;
    GlobalTable& table = Globals();
    SIZE_T size = 0;
    {
        std::lock_guard lock(table.mutex);
        auto it = table.blocks.find(mem);
        if (it == table.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        size = it->second;
        table.blocks.erase(it);
    }
    RawFree(mem, size);
    return nullptr;
}

// A private heap: its blocks and, for a bounded heap, the byte limit.
struct Heap {
    std::mutex mutex;
    std::unordered_map<void*, SIZE_T> blocks;
    SIZE_T maximum = 0;  // 0: growable
    SIZE_T used = 0;
    bool process_heap = false;
};

struct HeapTable {
    std::mutex mutex;
    std::unordered_set<Heap*> heaps;
};
HeapTable& Heaps() {
    static HeapTable* table = new HeapTable;
    return *table;
}

Heap& ProcessHeap() {
    static Heap* heap = [] {
        Heap* h = new Heap;
        h->process_heap = true;
        std::lock_guard lock(Heaps().mutex);
        Heaps().heaps.insert(h);
        return h;
    }();
    return *heap;
}

// The heap behind a handle, or null (ERROR_INVALID_HANDLE) for anything else.
Heap* FindHeap(HANDLE handle) {
    ProcessHeap();
    HeapTable& table = Heaps();
    std::lock_guard lock(table.mutex);
    Heap* heap = static_cast<Heap*>(handle);
    if (!table.heaps.contains(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return heap;
}

}  // namespace

WINBASEAPI HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    return AllocateGlobal(flags, bytes);
}

WINBASEAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    GlobalTable& table = Globals();
    std::lock_guard lock(table.mutex);
    auto it = table.blocks.find(mem);
    if (it == table.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & kGmemModify) return mem;
    SIZE_T old_size = it->second;
    void* block = RawReallocate(mem, old_size, bytes);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;  // the old block stays valid
    }
    if ((flags & GMEM_ZEROINIT) && bytes > old_size)
        std::memset(static_cast<BYTE*>(block) + old_size, 0, bytes - old_size);
    table.blocks.erase(it);
    table.blocks[block] = bytes;
    return block;
}

WINBASEAPI HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
    return FreeGlobal(mem);
}

WINBASEAPI SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard lock(table.mutex);
    auto it = table.blocks.find(mem);
    if (it == table.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second;
}

WINBASEAPI LPVOID WINAPI GlobalLock(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard lock(table.mutex);
    if (!table.blocks.contains(mem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return mem;
}

// Fixed blocks have no lock count: unlocking answers FALSE with no error.
WINBASEAPI BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard lock(table.mutex);
    SetLastError(table.blocks.contains(mem) ? NO_ERROR : ERROR_INVALID_HANDLE);
    return FALSE;
}

WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    return AllocateGlobal(flags, bytes);
}

WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL mem) {
    return FreeGlobal(mem);
}

WINBASEAPI HANDLE WINAPI HeapCreate(DWORD /*options*/, SIZE_T /*initial*/, SIZE_T maximum) {
    auto heap = std::make_unique<Heap>();
    heap->maximum = maximum;
    HeapTable& table = Heaps();
    std::lock_guard lock(table.mutex);
    Heap* raw = heap.release();
    table.heaps.insert(raw);
    return raw;
}

WINBASEAPI BOOL WINAPI HeapDestroy(HANDLE handle) {
    Heap* heap = FindHeap(handle);
    if (!heap) return FALSE;
    if (heap->process_heap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        HeapTable& table = Heaps();
        std::lock_guard lock(table.mutex);
        table.heaps.erase(heap);
    }
    for (auto& [block, size] : heap->blocks) RawFree(block, size);
    delete heap;
    return TRUE;
}

WINBASEAPI LPVOID WINAPI HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
    Heap* heap = FindHeap(handle);
    if (!heap) return nullptr;
    std::lock_guard lock(heap->mutex);
    if (heap->maximum != 0 && (bytes > heap->maximum || heap->used > heap->maximum - bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = RawAllocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    heap->blocks[block] = bytes;
    heap->used += bytes;
    return block;
}

WINBASEAPI LPVOID WINAPI HeapReAlloc(HANDLE handle, DWORD flags, LPVOID mem, SIZE_T bytes) {
    Heap* heap = FindHeap(handle);
    if (!heap) return nullptr;
    std::lock_guard lock(heap->mutex);
    auto it = heap->blocks.find(mem);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SIZE_T old_size = it->second;
    SIZE_T others = heap->used - old_size;
    if (heap->maximum != 0 && (bytes > heap->maximum || others > heap->maximum - bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = RawReallocate(mem, old_size, bytes);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & HEAP_ZERO_MEMORY) && bytes > old_size)
        std::memset(static_cast<BYTE*>(block) + old_size, 0, bytes - old_size);
    heap->blocks.erase(it);
    heap->blocks[block] = bytes;
    heap->used = others + bytes;
    return block;
}

WINBASEAPI BOOL WINAPI HeapFree(HANDLE handle, DWORD /*flags*/, LPVOID mem) {
    Heap* heap = FindHeap(handle);
    if (!heap) return FALSE;
    if (!mem) return TRUE;
    std::lock_guard lock(heap->mutex);
    auto it = heap->blocks.find(mem);
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SIZE_T size = it->second;
    heap->used -= size;
    heap->blocks.erase(it);
    RawFree(mem, size);
    return TRUE;
}

WINBASEAPI SIZE_T WINAPI HeapSize(HANDLE handle, DWORD /*flags*/, LPCVOID mem) {
    constexpr SIZE_T kFailure = static_cast<SIZE_T>(-1);
    Heap* heap = FindHeap(handle);
    if (!heap) return kFailure;
    std::lock_guard lock(heap->mutex);
    auto it = heap->blocks.find(const_cast<void*>(mem));
    if (it == heap->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFailure;
    }
    return it->second;
}

WINBASEAPI HANDLE WINAPI GetProcessHeap(void) {
    return &ProcessHeap();
}
