// COM stand-in: per-thread apartments and a process-wide class registry. Factories are
// called outside the registry's lock, so a factory may itself create objects.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com_registry.h"
#include "win/ole.h"

// Creates objects by class id from factories registered at run time. CoCreateInstance checks the
// calling thread's init count, copies the matching factory out under the registry mutex, then lets
// it fill the caller's pointer. Registering, removing and clearing take the same mutex; the init
// count is thread-local and needs none.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct ComClass {
    CLSID clsid;
    DWORD context;
    kelv::platform::ComFactory factory;
};

struct ComRegistry {
    std::mutex mutex;
    std::vector<ComClass> classes;
};

ComRegistry& Registry() {
    static ComRegistry* registry = new ComRegistry();  // lives for the process
    return *registry;
}

thread_local int t_apartments = 0;

bool Same(const GUID& a, const GUID& b) {
    // A bytewise compare works because the GUID fields (4 + 2 + 2 + 8 bytes) leave no padding.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

}  // namespace

WINBASEAPI BOOL WINAPI IsEqualGUID(REFGUID a, REFGUID b) {
    return Same(a, b) ? TRUE : FALSE;
}

WINBASEAPI HRESULT WINAPI CoInitialize(LPVOID /*reserved*/) {
    // A nested call returns S_FALSE but still counts, so it needs its own CoUninitialize.
    return t_apartments++ == 0 ? S_OK : S_FALSE;
}

WINBASEAPI void WINAPI CoUninitialize(void) {
    // An unmatched call stays at 0; a negative count would pass the zero check in
    // CoCreateInstance.
    if (t_apartments > 0) --t_apartments;
}

WINBASEAPI HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                           LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (t_apartments == 0) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A copy, so it stays callable if the class is unregistered after the lock is released.
    kelv::platform::ComFactory factory;
    {
        ComRegistry& r = Registry();
        std::lock_guard lock(r.mutex);
        for (const ComClass& c : r.classes)
            if (Same(c.clsid, clsid) && (c.context & context) != 0) factory = c.factory;
    }
    if (!factory) return REGDB_E_CLASSNOTREG;
    const HRESULT hr = factory(iid, object);
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

namespace kelv::platform {

void RegisterComClass(const CLSID& clsid, DWORD class_context, ComFactory factory) {
    ComRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    for (ComClass& c : r.classes) {
        // Replacing in place keeps one entry per class id, so the lookup has at most one match.
        if (Same(c.clsid, clsid)) {
            c.context = class_context;
            c.factory = std::move(factory);
            return;
        }
    }
    r.classes.push_back({clsid, class_context, std::move(factory)});
}

void UnregisterComClass(const CLSID& clsid) {
    ComRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.classes, [&](const ComClass& c) { return Same(c.clsid, clsid); });
}

void ClearComClasses() {
    ComRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    r.classes.clear();
}

int ComInitCount() {
    return t_apartments;
}

}  // namespace kelv::platform
