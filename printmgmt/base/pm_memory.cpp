// Heap allocation with a test switch that makes allocations fail on demand.
#include "printmgmt/base/pm_memory.h"

#include <atomic>
#include <cstdlib>

namespace kelv::pm {
namespace {
// Keeps one atomic count of allocations still allowed to succeed, which PmAlloc and PmNew both
// consult before they touch the heap.
std::atomic<long> g_successes_left{-1};  // -1: never fail
}

void FailAllocationsAfter(long successes) {
    g_successes_left = successes;
}
void ClearAllocationFailure() {
    g_successes_left = -1;
}

bool AllocationShouldFail() {
    long left = g_successes_left.load();
    while (left >= 0) {
        // Zero is not counted down, so after FailAllocationsAfter(2) two calls pass and later ones
        // fail until the switch is changed.
        if (left == 0) return true;
        if (g_successes_left.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

void* PmAlloc(size_t bytes) {
    if (AllocationShouldFail()) return nullptr;
    // malloc(0) may return null, which callers would take for exhausted memory.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void PmFree(void* block) {
    std::free(block);
}

void Wipe(void* data, uint64_t length) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (uint64_t i = 0; i < length; ++i) p[i] = 0;
}

}  // namespace kelv::pm
