// The stand-in's registry of in-process COM classes: a class id bound to a factory
// that makes the object. Outside components (and tests' doubles) register here;
// CoCreateInstance creates through it.
#pragma once

#include <functional>

#include "win/ole.h"

namespace kelv::platform {

// Makes an object and answers the interface asked for (QueryInterface semantics).
using ComFactory = std::function<HRESULT(REFIID iid, void** object)>;

KELV_API void RegisterComClass(const CLSID& clsid, DWORD class_context, ComFactory factory);
KELV_API void UnregisterComClass(const CLSID& clsid);
KELV_API void ClearComClasses();
// Apartments still open on the calling thread (for tests).
KELV_API int ComInitCount();

}  // namespace kelv::platform
