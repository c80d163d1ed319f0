// Socket library binding. What is hard: binding exactly once when threads race
// (the module handle is tested before and after the lock), and telling a missing
// optional function (IPv4-only library) from a broken library.
#include "printmgmt/net/socket_api.h"

#include <atomic>
#include <type_traits>

#include "printmgmt/base/pm_proc.h"
#include "printmgmt/base/pm_sync.h"
#include "printmgmt/base/system_library.h"
#include "printmgmt/log/log.h"
#include "win/kernel.h"

namespace kelv::pm {

namespace NPmcSocketAPI {
WSAStartup_fn* WSAStartup;
WSACleanup_fn* WSACleanup;
WSAGetLastError_fn* WSAGetLastError;
socket_fn* socket;
bind_fn* bind;
htons_fn* htons;
ntohs_fn* ntohs;
getsockname_fn* getsockname;
gethostname_fn* gethostname;
gethostbyname_fn* gethostbyname;
getsockopt_fn* getsockopt;
setsockopt_fn* setsockopt;
inet_addr_fn* inet_addr;
inet_ntoa_fn* inet_ntoa;
sendto_fn* sendto;
recvfrom_fn* recvfrom;
select_fn* select;
closesocket_fn* closesocket;
gethostbyaddr_fn* gethostbyaddr;
getservbyname_fn* getservbyname;
htonl_fn* htonl;
ntohl_fn* ntohl;
connect_fn* connect;
listen_fn* listen;
ioctlsocket_fn* ioctlsocket;
recv_fn* recv;
send_fn* send;
accept_fn* accept;
WSAFDIsSet_fn* WSAFDIsSet;
getaddrinfo_fn* getaddrinfo;
getnameinfo_fn* getnameinfo;
freeaddrinfo_fn* freeaddrinfo;
}  // namespace NPmcSocketAPI

namespace {

// One table entry: the function's name and the slot it is bound into.
struct ApiEntry {
    const char* name;
    void (*store)(FARPROC address);
    FARPROC (*load)();
};

template <auto* Slot>
void Store(FARPROC address) {
    *Slot = ProcAs<std::remove_pointer_t<std::remove_pointer_t<decltype(Slot)>>>(address);
}

template <auto* Slot>
FARPROC Load() {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(*Slot));
}

#define KELV_SOCKET_ENTRY(fn)                                       \
    ApiEntry {                                                      \
#fn, &Store < &NPmcSocketAPI::fn>, &Load < &NPmcSocketAPI::fn > \
    }
constexpr ApiEntry kRequired[] = {
    KELV_SOCKET_ENTRY(WSAStartup),
    KELV_SOCKET_ENTRY(WSACleanup),
    KELV_SOCKET_ENTRY(WSAGetLastError),
    KELV_SOCKET_ENTRY(socket),
    KELV_SOCKET_ENTRY(bind),
    KELV_SOCKET_ENTRY(htons),
    KELV_SOCKET_ENTRY(ntohs),
    KELV_SOCKET_ENTRY(getsockname),
    KELV_SOCKET_ENTRY(gethostname),
    KELV_SOCKET_ENTRY(gethostbyname),
    KELV_SOCKET_ENTRY(getsockopt),
    KELV_SOCKET_ENTRY(setsockopt),
    KELV_SOCKET_ENTRY(inet_addr),
    KELV_SOCKET_ENTRY(inet_ntoa),
    KELV_SOCKET_ENTRY(sendto),
    KELV_SOCKET_ENTRY(recvfrom),
    KELV_SOCKET_ENTRY(select),
    KELV_SOCKET_ENTRY(closesocket),
    KELV_SOCKET_ENTRY(gethostbyaddr),
    KELV_SOCKET_ENTRY(getservbyname),
    KELV_SOCKET_ENTRY(htonl),
    KELV_SOCKET_ENTRY(ntohl),
    KELV_SOCKET_ENTRY(connect),
    KELV_SOCKET_ENTRY(listen),
    KELV_SOCKET_ENTRY(ioctlsocket),
    KELV_SOCKET_ENTRY(recv),
    KELV_SOCKET_ENTRY(send),
    KELV_SOCKET_ENTRY(accept),
    ApiEntry{"__WSAFDIsSet", &Store<&NPmcSocketAPI::WSAFDIsSet>, &Load<&NPmcSocketAPI::WSAFDIsSet>},
};
constexpr ApiEntry kOptional[] = {
    KELV_SOCKET_ENTRY(getaddrinfo),
    KELV_SOCKET_ENTRY(getnameinfo),
    KELV_SOCKET_ENTRY(freeaddrinfo),
};
#undef KELV_SOCKET_ENTRY
static_assert(std::size(kRequired) == 29 && std::size(kOptional) == 3);

template <class Visit>
void ForEachEntry(Visit visit) {
    for (const ApiEntry& entry : kRequired) visit(entry);
    for (const ApiEntry& entry : kOptional) visit(entry);
}

std::atomic<HMODULE> g_module{nullptr};
std::atomic<bool> g_ipv6_functions{false};
CriticalSection g_socket_library_lock;

const char kGetProcFailure[] = "[NPmcSocketAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d";

int EnsureLoaded() {
    if (g_module.load()) return 0;
    ScopedLock hold(g_socket_library_lock);
    if (g_module.load()) return 0;
    HMODULE module = LoadSystemLibrary("ws2_32.dll", 0);
    if (!module) module = LoadSystemLibrary("wsock32.dll", 0);
    if (!module) return kSocketApiNoLibrary;
    if (int r = NPmcSocketAPI::set_api(module); r != 0) {
        FreeSystemLibrary(module, 0);
        return r;
    }
    g_module = module;
    return 0;
}

int Startup(WORD version, const char* failure) {
    if (int r = EnsureLoaded(); r != 0) return r;
    WSADATA data;
    if (NPmcSocketAPI::WSAStartup(version, &data) != 0) {
        SocketLog()->log(kLogError, failure, NPmcSocketAPI::WSAGetLastError());
        return kSocketApiFailed;
    }
    return 0;
}

}  // namespace

int NPmcSocketAPI::set_api(HMODULE module) {
    TraceScope trace(SocketLog(), "NPmcSocketAPI::set_api");
    for (const ApiEntry& entry : kRequired) {
        FARPROC address = GetProcAddress(module, entry.name);
        if (!address) {
            SocketLog()->log(kLogError, kGetProcFailure, entry.name, static_cast<int>(GetLastError()));
            return kSocketApiFailed;
        }
        entry.store(address);
    }
    for (const ApiEntry& entry : kOptional) {
        FARPROC address = GetProcAddress(module, entry.name);
        if (!address) {
            DWORD error = GetLastError();
            if (error == ERROR_MOD_NOT_FOUND || error == ERROR_PROC_NOT_FOUND) {
                g_ipv6_functions = false;
                return 0;
            }
            SocketLog()->log(kLogError, kGetProcFailure, entry.name, static_cast<int>(error));
            return kSocketApiFailed;
        }
        entry.store(address);
    }
    g_ipv6_functions = true;
    return 0;
}

int LoadSocketApi() {
    return EnsureLoaded();
}

bool SocketApiSupportsIpv6() {
    return EnsureLoaded() == 0 && g_ipv6_functions.load();
}

int StartupSocketApi11() {
    return Startup(0x0101, "fail WSAStartup(1.1). WSAGetLastError()=%d");
}

int StartupSocketApi22() {
    return Startup(0x0202, "fail WSAStartup(2.2). WSAGetLastError()=%d");
}

void CleanupSocketApi() {
    if (g_module.load()) NPmcSocketAPI::WSACleanup();
}

ScopedSocketApiUnbound::ScopedSocketApiUnbound() {
    static_assert(std::size(kRequired) + std::size(kOptional) == sizeof(slots_) / sizeof(slots_[0]));
    ScopedLock hold(g_socket_library_lock);
    module_ = g_module.exchange(nullptr);
    ipv6_ = g_ipv6_functions.exchange(false);
    size_t i = 0;
    ForEachEntry([&](const ApiEntry& entry) {
        slots_[i++] = entry.load();
        entry.store(nullptr);
    });
}

ScopedSocketApiUnbound::~ScopedSocketApiUnbound() {
    ScopedLock hold(g_socket_library_lock);
    if (HMODULE bound = g_module.exchange(module_)) FreeSystemLibrary(bound, 0);
    g_ipv6_functions = ipv6_;
    size_t i = 0;
    ForEachEntry([&](const ApiEntry& entry) { entry.store(slots_[i++]); });
}

}  // namespace kelv::pm
