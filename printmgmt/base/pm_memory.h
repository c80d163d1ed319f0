// Heap allocation of kelvpm: every allocation that can fail goes through here, so
// that each "no memory" path (-3) can be driven by a test switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace kelv::pm {

// Process-wide test switch: after `successes` more allocations, every allocation
// fails until cleared. Not used by the library itself.
void FailAllocationsAfter(long successes);
void ClearAllocationFailure();
// True when the switch says this allocation must fail (counts it otherwise).
bool AllocationShouldFail();

// malloc-style block, null on failure.
void* PmAlloc(size_t bytes);
void PmFree(void* block);

// Zeroes a secret so that the compiler keeps the stores.
void Wipe(void* data, uint64_t length);

// A new object, null when memory runs out (never throws).
template <class T, class... Args>
T* PmNew(Args&&... args) {
    if (AllocationShouldFail()) return nullptr;
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace kelv::pm
