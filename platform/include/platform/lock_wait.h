// How long a lock that another process holds is waited for. A lock is held for the
// milliseconds of a step; a holder that keeps it for seconds is stopped (halted by a
// signal or a debugger), and every wait for it must end.
#pragma once

#include "win/wintypes.h"

namespace kelv::platform {

// The wait in milliseconds: `usual`, unless a test set a shorter or longer one
// (SetLockWait), or the environment of the process holds a shorter one in
// KELV_LOCK_WAIT_MS (for the commands a test starts).
KELV_API DWORD LockWait(DWORD usual);
// Sets every wait of this process to `milliseconds`; 0 sets the usual waits back.
KELV_API void SetLockWait(DWORD milliseconds);

// The locks (named by their file or area) whose holder kept them past a whole wait of
// this process, remembered once for the process and every module in it: an operation
// passes through several modules, and each would otherwise wait its own whole time
// behind the same stopped holder. The wait for `lock`: LockWait(`usual`), or
// LockWait(`once_stuck`) while the lock is remembered as stuck.
KELV_API DWORD LockWaitFor(const char16_t* lock, DWORD usual, DWORD once_stuck);
// Remembers that a whole wait for `lock` ran out (`stuck`), or that it was had again.
KELV_API void MarkLockStuck(const char16_t* lock, bool stuck);

}  // namespace kelv::platform
