// The socket library binding: Windows Sockets loaded at run time ("ws2_32.dll",
// else "wsock32.dll") and reached through one process-wide table of function
// pointers. Missing name-service functions (getaddrinfo, getnameinfo,
// freeaddrinfo) only switch the library to IPv4 and IPX.
#pragma once

#include "printmgmt/base/pm_result.h"
#include "win/loader.h"
#include "win/winsock.h"

namespace kelv::pm {

namespace NPmcSocketAPI {

// The required functions (29) and the optional name-service functions (3); null
// until bound.
extern WSAStartup_fn* WSAStartup;
extern WSACleanup_fn* WSACleanup;
extern WSAGetLastError_fn* WSAGetLastError;
extern socket_fn* socket;
extern bind_fn* bind;
extern htons_fn* htons;
extern ntohs_fn* ntohs;
extern getsockname_fn* getsockname;
extern gethostname_fn* gethostname;
extern gethostbyname_fn* gethostbyname;
extern getsockopt_fn* getsockopt;
extern setsockopt_fn* setsockopt;
extern inet_addr_fn* inet_addr;
extern inet_ntoa_fn* inet_ntoa;
extern sendto_fn* sendto;
extern recvfrom_fn* recvfrom;
extern select_fn* select;
extern closesocket_fn* closesocket;
extern gethostbyaddr_fn* gethostbyaddr;
extern getservbyname_fn* getservbyname;
extern htonl_fn* htonl;
extern ntohl_fn* ntohl;
extern connect_fn* connect;
extern listen_fn* listen;
extern ioctlsocket_fn* ioctlsocket;
extern recv_fn* recv;
extern send_fn* send;
extern accept_fn* accept;
extern WSAFDIsSet_fn* WSAFDIsSet;
extern getaddrinfo_fn* getaddrinfo;
extern getnameinfo_fn* getnameinfo;
extern freeaddrinfo_fn* freeaddrinfo;

// Binds both tables from `module`: 0, or -1 when a required function is missing.
[[nodiscard]] int set_api(HMODULE module);

}  // namespace NPmcSocketAPI

// Results of loading the socket library and starting it up.
inline constexpr int kSocketApiFailed = kPmFailed;        // a function is missing, or the start-up failed
inline constexpr int kSocketApiNoLibrary = kPmNoLibrary;  // neither socket library loads

// Loads and binds once per process: 0, kSocketApiNoLibrary when neither library loads,
// kSocketApiFailed when the binding fails (the library is freed and the next call tries
// again).
[[nodiscard]] int LoadSocketApi();
// Whether the three name-service functions were found (false on any failure).
bool SocketApiSupportsIpv6();
// Load when needed, then WSAStartup 1.1 or 2.2: 0, kSocketApiNoLibrary or kSocketApiFailed.
[[nodiscard]] int StartupSocketApi11();
[[nodiscard]] int StartupSocketApi22();
// WSACleanup when the library is loaded; balances one successful start-up.
void CleanupSocketApi();

// Test support: while it lives the process is unbound, as a new process is, so the
// next call loads and binds afresh; at its end what was bound meanwhile is freed and
// the binding it set aside comes back.
class ScopedSocketApiUnbound {
  public:
    ScopedSocketApiUnbound();
    ~ScopedSocketApiUnbound();
    ScopedSocketApiUnbound(const ScopedSocketApiUnbound&) = delete;
    ScopedSocketApiUnbound& operator=(const ScopedSocketApiUnbound&) = delete;

  private:
    HMODULE module_;
    bool ipv6_;
    FARPROC slots_[32];
};

}  // namespace kelv::pm
