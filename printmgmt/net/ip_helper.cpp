// The IP Helper binding and its adapter lists. What is hard: the lists come back
// as chains of records with pointers into one buffer; before the system walks a
// chain, every record, address string and socket address of it is checked to lie
// inside that buffer, so a broken table is refused (kPmRefused) rather than followed.
#include "printmgmt/net/ip_helper.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_proc.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/base/pm_sync.h"
#include "printmgmt/base/system_library.h"
#include "printmgmt/log/log.h"

namespace kelv::pm {

namespace NPmcIpHelpAPI {
// Binds three adapter functions of iphlpapi.dll at run time and reads adapter lists through two of
// them. A fetch makes sure the library is loaded, checks its function pointer, asks for the size,
// allocates, fetches, checks the chain and only then hands out the first record. The module handle
// and the function pointers are shared by the whole process; the handle is stored after the
// pointers, so a thread that sees it finds them set.
GetBestInterfaceEx_fn* GetBestInterfaceEx;
GetAdaptersInfo_fn* GetAdaptersInfo;
GetAdaptersAddresses_fn* GetAdaptersAddresses;
}  // namespace NPmcIpHelpAPI

namespace {

CriticalSection g_ip_helper_lock;
std::atomic<HMODULE> g_ip_helper{nullptr};

// The exchange takes the handle out in one step, so the library is freed at most once.
void FreeIpHelperAtExit() {
    if (HMODULE module = g_ip_helper.exchange(nullptr)) FreeSystemLibrary(module, 0);
}

template <class F>
F* Lookup(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (!address)
        SocketLog()->log(kLogError, "[NPmcIpHelpAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d",
                         name, static_cast<int>(GetLastError()));
    return ProcAs<F>(address);
}

// Whether [p, p + n) lies inside [base, base + size).
bool Inside(const void* base, size_t size, const void* p, size_t n) {
    auto b = reinterpret_cast<uintptr_t>(base), q = reinterpret_cast<uintptr_t>(p);
    // The order keeps both subtractions from wrapping: q - b is taken only once q >= b, size - n
    // only once n <= size. With size 100 and n 40, offset 60 passes and offset 61 fails.
    return p && q >= b && n <= size && q - b <= size - n;
}

}  // namespace

int NPmcIpHelpAPI::set_api(HMODULE module) {
    TraceScope trace(SocketLog(), "NPmcIpHelpAPI::set_api");
    GetBestInterfaceEx = Lookup<GetBestInterfaceEx_fn>(module, "GetBestInterfaceEx");
    GetAdaptersInfo = Lookup<GetAdaptersInfo_fn>(module, "GetAdaptersInfo");
    GetAdaptersAddresses = Lookup<GetAdaptersAddresses_fn>(module, "GetAdaptersAddresses");
    return 0;
}

int LoadIpHelpApi() {
    if (g_ip_helper.load()) return 0;
    ScopedLock hold(g_ip_helper_lock);
    // Another thread may have finished loading between the first check and the lock; without this
    // second look the library would be loaded and the exit handler registered twice.
    if (g_ip_helper.load()) return 0;
    HMODULE module = LoadSystemLibrary("iphlpapi.dll", 0);
    if (!module) return kPmNoLibrary;
    (void)NPmcIpHelpAPI::set_api(module);
    g_ip_helper = module;
    std::atexit(FreeIpHelperAtExit);
    return 0;
}

CPmcAdapterList::~CPmcAdapterList() {
    drop();
}

void CPmcAdapterList::drop() {
    PmFree(buffer_);
    buffer_ = nullptr;
}

int CPmcAdapterList::check_available() {
    return LoadIpHelpApi() == 0 ? 0 : kPmNoLibrary;
}

int CPmcAdapterList::ipv4_adapters(const IP_ADAPTER_INFO** first) {
    if (check_available() != 0 || !NPmcIpHelpAPI::GetAdaptersInfo) return kPmNoLibrary;
    // Both fetches share one buffer, so records handed out earlier, IPv4 or IPv6, die here. A
    // missing library returns before this and leaves them valid.
    drop();
    ULONG size = 0;
    // A null buffer can only yield the needed size, so overflow is the expected answer; a host
    // without adapters reports another code and ends as kPmRefused.
    if (NPmcIpHelpAPI::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return kPmRefused;
    if (size == 0 || !(buffer_ = PmAlloc(size))) return kPmNoMemory;
    // The second call may overwrite its size argument, so it gets a copy and `size` keeps the
    // allocated extent for the checks. If the list has outgrown the buffer meanwhile, the call
    // fails and nothing is retried.
    ULONG room = size;
    if (NPmcIpHelpAPI::GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer_), &room) != ERROR_SUCCESS)
        return kPmRefused;
    for (auto* a = static_cast<const IP_ADAPTER_INFO*>(buffer_); a; a = a->Next)
        if (!Inside(buffer_, size, a, sizeof *a)) return kPmRefused;
    *first = static_cast<const IP_ADAPTER_INFO*>(buffer_);
    return 0;
}

int CPmcAdapterList::ipv6_adapters(const IP_ADAPTER_ADDRESSES** first) {
    if (check_available() != 0 || !NPmcIpHelpAPI::GetAdaptersAddresses) return kPmNoLibrary;
    drop();
    ULONG size = 0;
    if (NPmcIpHelpAPI::GetAdaptersAddresses(AF_INET6, kAdapterFlags, nullptr, nullptr, &size) !=
        ERROR_BUFFER_OVERFLOW)
        return kPmRefused;
    if (size == 0 || !(buffer_ = PmAlloc(size))) return kPmNoMemory;
    ULONG room = size;
    if (NPmcIpHelpAPI::GetAdaptersAddresses(AF_INET6, kAdapterFlags, nullptr,
                                            static_cast<IP_ADAPTER_ADDRESSES*>(buffer_),
                                            &room) != ERROR_SUCCESS)
        return kPmRefused;
    if (!AdapterChainInside(buffer_, size)) return kPmRefused;
    *first = static_cast<const IP_ADAPTER_ADDRESSES*>(buffer_);
    return 0;
}

bool AdapterChainInside(const void* buffer, size_t size) {
    // Each record is checked before its Next or unicast pointer is read, since the loop step runs
    // after the body. A null buffer counts as an empty chain and passes.
    for (auto* a = static_cast<const IP_ADAPTER_ADDRESSES*>(buffer); a; a = a->Next) {
        if (!Inside(buffer, size, a, sizeof *a)) return false;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!Inside(buffer, size, u, sizeof *u)) return false;
            const SOCKET_ADDRESS& s = u->Address;
            // A negative length is refused even without an address, before the cast could turn it
            // into a huge size. A null lpSockaddr passes, so readers must test for it.
            if (s.iSockaddrLength < 0 ||
                (s.lpSockaddr && !Inside(buffer, size, s.lpSockaddr, static_cast<size_t>(s.iSockaddrLength))))
                return false;
        }
    }
    return true;
}

void FormatMac(const BYTE* address, char text[18]) {
    // Six pairs of digits and five dashes make 17 characters, plus the terminator 18. Six bytes
    // are read whatever the adapter's address length, so the caller must supply them.
    std::snprintf(text, 18, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
}

}  // namespace kelv::pm
