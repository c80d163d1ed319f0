// COM, as far as the driver uses it: apartments per thread (CoInitialize and
// CoUninitialize) and in-process objects created by class id over the stand-in's class
// registry (platform/com_registry.h); an unregistered class is REGDB_E_CLASSNOTREG.
#pragma once

#include "win/wintypes.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)

// The base interface of every object.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

KELV_API extern const IID IID_IUnknown;

WINBASEAPI HRESULT WINAPI CoInitialize(LPVOID reserved);
WINBASEAPI void WINAPI CoUninitialize(void);
WINBASEAPI HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                           LPVOID* object);
WINBASEAPI BOOL WINAPI IsEqualGUID(REFGUID a, REFGUID b);
