// Files this process keeps open between uses, in one table for the whole process: a
// lock file opened for every lock costs more than the lock. A kept handle is lent to one
// user at a time, since byte-range locks belong to the handle (two users of one handle
// would not exclude each other as they exclude other processes), and only while it is
// still the file at its name: a file that any process removed or replaced meanwhile is
// opened anew. A forked child never uses what its parent kept: the two handles would
// be one, and their locks shared.
#pragma once

#include "win/wintypes.h"

namespace kelv::platform {

// Opens the file at `path` with the rights and share modes its users need:
// INVALID_HANDLE_VALUE, with the last error set, when it cannot.
using KeptFileOpener = HANDLE (*)(const WCHAR* path);

// A handle of the file at `path` that nothing else uses, lent until GiveBackKeptFile:
// a kept one while it is still the file at that name, else one that `open` makes.
KELV_API HANDLE LendKeptFile(const WCHAR* path, KeptFileOpener open);
// Ends a loan. A handle goes back kept only when it holds no lock; `keep` false closes
// it, and with it whatever it holds.
KELV_API void GiveBackKeptFile(HANDLE file, bool keep);
// Closes the idle handles kept of the file at `path`, before the file is removed.
KELV_API void ForgetKeptFile(const WCHAR* path);

}  // namespace kelv::platform
