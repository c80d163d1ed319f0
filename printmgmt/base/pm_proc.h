// Typed access to a function found with GetProcAddress.
#pragma once

#include "win/wintypes.h"

namespace kelv::pm {

// The exported function as its real type (through the generic function type, which
// every function pointer converts to and from).
template <class F>
F* ProcAs(FARPROC address) {
    return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(address));
}

}  // namespace kelv::pm
