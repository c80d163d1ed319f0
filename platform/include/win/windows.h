// Everything the driver code may call of the stand-in.
#pragma once

#include "win/wintypes.h"
#include "win/kernel.h"
#include "win/loader.h"
#include "win/resources.h"
#include "win/fs.h"
#include "win/nls.h"
#include "win/registry.h"
#if UINTPTR_MAX == UINT64_MAX
// The 32-bit settings-access build links only the kernel, files and text areas; the
// spooler, crypto and window areas exist in 64 bits only.
#include "win/spooler.h"
#include "win/crypt.h"
#endif
#include "win/gdi.h"
#if UINTPTR_MAX == UINT64_MAX
#include "win/user.h"
#endif
