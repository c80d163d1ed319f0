// The store's change counter, for callers that keep a copy of what they read: every
// committed change of the registry, printers, their data, drivers, forms and users'
// DEVMODEs or connections moves it, in the writer's transaction and whichever process
// writes. Jobs leave it alone (they change at every page).
#pragma once

#include "win/wintypes.h"

namespace kelv::platform {

// The counter of the store that holds the printer of `printer`. FALSE, with the last
// error set, when it cannot be read (a store made before the counter and opened
// read-only has none): the caller then reads afresh.
KELV_API BOOL GetPrinterStoreGeneration(HANDLE printer, ULONGLONG* generation);

}  // namespace kelv::platform
