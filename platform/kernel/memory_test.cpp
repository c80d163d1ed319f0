// Global, local and private heaps: zero-fill, sizes, freeing across owners, and
// destroying a heap with blocks still in it (the leak checker sees any left over).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

class MemoryTest : public kelv::testing::RootTest {};

bool AllZero(const void* block, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i]) return false;
    return true;
}

TEST_F(MemoryTest, GlobalAllocZeroFillsAndAnswersRequestedSize) {
    struct Case {
        UINT flags;
        SIZE_T bytes;
        bool zeroed;
    };
    const Case cases[] = {
        {GPTR, 1604, true}, {GHND, 5896, true}, {GMEM_FIXED, 6148, false}, {LPTR, 33, true}, {GPTR, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Dirty the allocator first so that a missing zero-fill shows.
        void* dirty = GlobalAlloc(GMEM_FIXED, c.bytes + 64);
        std::memset(dirty, 0xA5, c.bytes + 64);
        ASSERT_EQ(GlobalFree(dirty), nullptr);
        HGLOBAL block = GlobalAlloc(c.flags, c.bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalSize(block), c.bytes);
        EXPECT_EQ(GlobalLock(block), block);
        if (c.zeroed) {
            EXPECT_TRUE(AllZero(block, c.bytes));
        }
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
}

TEST_F(MemoryTest, FreeAnswersTheHandleForBlocksItDoesNotOwn) {
    HGLOBAL block = LocalAlloc(LPTR, 16);  // local and global share one heap
    ASSERT_EQ(GlobalFree(block), nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalFree(block), block);  // freed twice
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    int on_stack = 0;
    EXPECT_EQ(LocalFree(&on_stack), &on_stack);
    EXPECT_EQ(GlobalSize(&on_stack), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST_F(MemoryTest, ReAllocKeepsContentAndZeroFillsGrowth) {
    auto* block = static_cast<unsigned char*>(GlobalAlloc(GPTR, 8));
    std::memset(block, 7, 8);
    auto* bigger = static_cast<unsigned char*>(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(GlobalSize(bigger), 4096u);
    EXPECT_EQ(bigger[7], 7);
    EXPECT_TRUE(AllZero(bigger + 8, 4096 - 8));
    EXPECT_EQ(GlobalFree(bigger), nullptr);
}

TEST_F(MemoryTest, HeapDestroyFreesEveryBlock) {
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    for (int i = 0; i < 100; ++i) {
        auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16776));
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(AllZero(block, 16776));
        block[0] = 1;
    }
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
}

TEST_F(MemoryTest, HeapBlocksBelongToTheirHeap) {
    HANDLE a = HeapCreate(0, 0, 0);
    HANDLE b = HeapCreate(0, 0, 0);
    void* block = HeapAlloc(a, 0, 40);
    EXPECT_EQ(HeapSize(a, 0, block), 40u);
    EXPECT_EQ(HeapSize(b, 0, block), static_cast<SIZE_T>(-1));
    EXPECT_FALSE(HeapFree(b, 0, block));
    EXPECT_TRUE(HeapFree(a, 0, block));
    EXPECT_FALSE(HeapFree(a, 0, block));
    EXPECT_TRUE(HeapFree(a, 0, nullptr));
    EXPECT_TRUE(HeapDestroy(a));
    EXPECT_TRUE(HeapDestroy(b));
}

TEST_F(MemoryTest, BoundedHeapRefusesBeyondItsMaximum) {
    HANDLE heap = HeapCreate(0, 0, 1000);
    void* first = HeapAlloc(heap, 0, 600);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 600), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(HeapReAlloc(heap, 0, first, 1001), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, first), 600u);  // the failed resize left it alone
    EXPECT_TRUE(HeapFree(heap, 0, first));
    EXPECT_NE(HeapAlloc(heap, 0, 1000), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
}

// Every page of [block, block + bytes) is in memory.
bool AllPresent(const void* block, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
    std::vector<unsigned char> present((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, present.data()) != 0) return false;
    for (unsigned char p : present)
        if ((p & 1) == 0) return false;
    return true;
}

// Zero-filled blocks from 128 KiB to 4 MiB come made present at once; whatever memory
// backs a block, it is zero, keeps its content through a resize either way, and is
// given back by the free, resize or heap destruction of its owner (the sanitizer
// reports a block handed back to the wrong allocator).
TEST_F(MemoryTest, LargeZeroFilledBlocksArePresentAndBelongToTheirOwner) {
    const SIZE_T sizes[] = {(128 << 10) - 1, 128 << 10, 233 << 10, (4 << 20) - 1, 4 << 20};
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    for (const SIZE_T bytes : sizes) {
        SCOPED_TRACE(bytes);
        const bool present_at_once = bytes >= (128 << 10) && bytes < (4 << 20);
        void* dirty = GlobalAlloc(GMEM_FIXED, bytes);
        std::memset(dirty, 0xA5, bytes);
        ASSERT_EQ(GlobalFree(dirty), nullptr);

        auto* global = static_cast<unsigned char*>(GlobalAlloc(GPTR, bytes));
        auto* own = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes));
        auto* process = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
        ASSERT_TRUE(global && own && process);
        for (unsigned char* block : {global, own, process}) {
            if (present_at_once) {
                EXPECT_TRUE(AllPresent(block, bytes));
            }
            EXPECT_TRUE(AllZero(block, bytes));
            block[0] = 1;
            block[bytes - 1] = 2;
        }
        EXPECT_EQ(GlobalSize(global), bytes);
        EXPECT_EQ(HeapSize(heap, 0, own), bytes);

        auto* grown = static_cast<unsigned char*>(GlobalReAlloc(global, bytes + 5000, GMEM_MOVEABLE | GMEM_ZEROINIT));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(GlobalSize(grown), bytes + 5000);
        EXPECT_EQ(grown[0], 1);
        EXPECT_EQ(grown[bytes - 1], 2);
        EXPECT_TRUE(AllZero(grown + bytes, 5000));
        EXPECT_EQ(GlobalFree(grown), nullptr);

        auto* shrunk = static_cast<unsigned char*>(HeapReAlloc(GetProcessHeap(), 0, process, 100));
        ASSERT_NE(shrunk, nullptr);
        EXPECT_EQ(shrunk[0], 1);
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, shrunk), 100u);
        EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, shrunk));
        // `own` stays for the heap's destruction to give back.
    }
    void* freed = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 233 << 10);
    ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, freed));
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, freed));  // freed twice: refused, not unmapped again
    EXPECT_TRUE(HeapDestroy(heap));
}

#if defined(__SANITIZE_ADDRESS__)
// A block made present at once keeps a guarded zone past its end under the sanitizer, as
// its own heap blocks do: a model file's copy read one byte too far is reported.
TEST_F(MemoryTest, ReadsPastALargeZeroFilledBlockAreReported) {
    const auto page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    for (const SIZE_T bytes : {SIZE_T{233 << 10}, SIZE_T{256 << 10}, SIZE_T{256 << 10} - 1}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(__asan_address_is_poisoned(block + bytes - 1));
        EXPECT_TRUE(__asan_address_is_poisoned(block + bytes));
        EXPECT_TRUE(__asan_address_is_poisoned(block + bytes + page - 1));
        EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    }
}
#endif

TEST_F(MemoryTest, ProcessHeapServesAndCannotBeDestroyed) {
    HANDLE heap = GetProcessHeap();
    EXPECT_EQ(heap, GetProcessHeap());
    void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_TRUE(HeapFree(heap, 0, block));
}

}  // namespace
