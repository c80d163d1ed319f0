// Loading and freeing the platform libraries that kelvpm binds at run time
// (ws2_32.dll, wsock32.dll, iphlpapi.dll).
#pragma once

#include "win/loader.h"

namespace kelv::pm {

// Mode 1: plain load only; 2: load with the altered search path only; any other:
// plain load, then the altered search path. Null name: null.
HMODULE LoadSystemLibrary(const char* name, int mode);
// Mode 0 frees; mode 1 frees only on the NT platform family (1 and nothing freed
// elsewhere, 0 when the version cannot be read); other modes answer 0.
BOOL FreeSystemLibrary(HMODULE module, int mode);

}  // namespace kelv::pm
