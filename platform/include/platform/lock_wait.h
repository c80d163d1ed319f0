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

}  // namespace kelv::platform
