// The virtual modules "ws2_32.dll" and "wsock32.dll": Windows Sockets over the
// host's BSD sockets. Sockets are host descriptors; WSAStartup and WSACleanup are
// counted and calls before a start-up answer WSANOTINITIALISED. Results that
// Windows keeps per thread (hostent, servent, inet_ntoa text) live in per-thread
// storage here. "wsock32.dll" lacks the three name-service functions.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loader/built_in_modules.h"
#include "net/host_net.h"
#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "win/kernel.h"
#include "win/winsock.h"

namespace kelv::platform::net {
namespace {

// Implements the Winsock calls by checking the start-up count and the socket value, passing the
// work to the host layer and turning its error result into the thread's last error. A socket value
// is the host descriptor itself, so no handle table is kept. The count below is shared by the
// whole process and by both modules, and most calls need it to be above zero. Lookup results live
// in thread-local storage until the next lookup of their kind, whereas GetAddrInfo returns heap
// blocks that the caller gives back through FreeAddrInfo.
std::atomic<int> g_startups{0};
// Version 2.2: the low byte holds the major number and the high byte the minor one.
constexpr WORD kHighestVersion = 0x0202;

// Socket errors share the slot of SetLastError, so a later call that sets the last error replaces
// them; they must be read straight after the failure.
void SetWsaError(int code) {
    SetLastError(static_cast<DWORD>(code));
}

// Stores the code and yields SOCKET_ERROR, which lets a caller fail in a single return expression.
int Failed(int code) {
    SetWsaError(code);
    return SOCKET_ERROR;
}

// Sets the error itself, so callers merely return their own failure value.
bool Started() {
    if (g_startups.load() > 0) return true;
    SetWsaError(WSANOTINITIALISED);
    return false;
}

// The host descriptor of a socket, or -1 (WSAENOTSOCK set).
int Fd(SOCKET s) {
    // The upper bound keeps the cast to int from wrapping a large value into a different
    // descriptor. This is a range check alone; whether the descriptor is open shows when the host
    // call runs.
    if (s == INVALID_SOCKET || s > static_cast<SOCKET>(INT_MAX)) {
        SetWsaError(WSAENOTSOCK);
        return -1;
    }
    return static_cast<int>(s);
}

// Reports failure through the return value and leaves the last error alone, unlike the calls that
// end in Failed.
int WINAPI WsaStartup(WORD version, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    BYTE major = LOBYTE(version), minor = HIBYTE(version);
    if (major < 1) return WSAVERNOTSUPPORTED;
    // A request above 2.2 is lowered to 2.2 and others are granted as asked: 0x0302 (2.3) gives
    // 0x0202, while 0x0101 (1.1) stays.
    WORD granted = (major > 2 || (major == 2 && minor > 2)) ? kHighestVersion : version;
    std::memset(data, 0, sizeof *data);
    data->wVersion = granted;
    data->wHighVersion = kHighestVersion;
    std::strcpy(data->szDescription, "kelv sockets over the host's BSD sockets");
    std::strcpy(data->szSystemStatus, "Running");
    // Counted after the checks, so a refused start-up needs no matching WsaCleanup.
    ++g_startups;
    return 0;
}

int WINAPI WsaCleanup() {
    int count = g_startups.load();
    // Decrements only from a positive value, so surplus or racing cleanups cannot push the count
    // below zero as a plain subtraction could. A failed exchange reloads count, and the condition
    // is tested again.
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return Failed(WSANOTINITIALISED);
    return 0;
}

// Needs no start-up, so the WSANOTINITIALISED left by a refused call can be read.
int WINAPI WsaGetLastError() {
    return static_cast<int>(GetLastError());
}
void WINAPI WsaSetLastError(int error) {
    SetWsaError(error);
}

SOCKET WINAPI Socket(int af, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    int error = 0;
    int fd = HostSocket(af, type, protocol, error);
    if (fd < 0) {
        SetWsaError(error);
        return INVALID_SOCKET;
    }
    // The descriptor becomes the socket value unchanged, which Fd relies on to convert it back.
    return static_cast<SOCKET>(fd);
}

int WINAPI CloseSocket(SOCKET s) {
    int fd = Fd(s), error = 0;
    // Fd has already run, so an out-of-range socket is rejected even before start-up. Whichever
    // check fails has set the error; if both fail, Started writes nothing because the test stops
    // at fd, and WSAENOTSOCK stays.
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostClose(fd, error) == 0 ? 0 : Failed(error);
}

int WINAPI Bind(SOCKET s, const struct sockaddr* name, int length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostBind(fd, name, length, error) == 0 ? 0 : Failed(error);
}

int WINAPI Connect(SOCKET s, const struct sockaddr* name, int length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostConnect(fd, name, length, error) == 0 ? 0 : Failed(error);
}

int WINAPI Listen(SOCKET s, int backlog) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostListen(fd, backlog, error) == 0 ? 0 : Failed(error);
}

// Fails with INVALID_SOCKET instead of SOCKET_ERROR because it returns a socket; the accepted
// descriptor is converted just as in Socket.
SOCKET WINAPI Accept(SOCKET s, struct sockaddr* address, int* length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return INVALID_SOCKET;
    int client = HostAccept(fd, address, length, error);
    if (client < 0) {
        SetWsaError(error);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(client);
}

int WINAPI GetSockName(SOCKET s, struct sockaddr* name, int* length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostGetSockName(fd, name, length, error) == 0 ? 0 : Failed(error);
}

int WINAPI SendTo(SOCKET s, const char* buffer, int size, int flags, const struct sockaddr* to,
                  int to_length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    // A result of zero or more is the byte count and may be smaller than size, so just negative
    // values count as failure.
    int sent = HostSendTo(fd, buffer, size, flags, to, to_length, error);
    return sent < 0 ? Failed(error) : sent;
}

// Goes through SendTo without a destination, so both share the same checks and error handling.
int WINAPI Send(SOCKET s, const char* buffer, int size, int flags) {
    return SendTo(s, buffer, size, flags, nullptr, 0);
}

int WINAPI RecvFrom(SOCKET s, char* buffer, int size, int flags, struct sockaddr* from, int* from_length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    int received = HostRecvFrom(fd, buffer, size, flags, from, from_length, error);
    // Zero is passed on as a valid result: on a stream socket it means that the peer has finished
    // sending.
    return received < 0 ? Failed(error) : received;
}

int WINAPI Recv(SOCKET s, char* buffer, int size, int flags) {
    return RecvFrom(s, buffer, size, flags, nullptr, nullptr);
}

int WINAPI SetSockOpt(SOCKET s, int level, int name, const char* value, int length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostSetSockOpt(fd, level, name, value, length, error) == 0 ? 0 : Failed(error);
}

int WINAPI GetSockOpt(SOCKET s, int level, int name, char* value, int* length) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    return HostGetSockOpt(fd, level, name, value, length, error) == 0 ? 0 : Failed(error);
}

int WINAPI IoctlSocket(SOCKET s, LONG command, ULONG* argument) {
    int fd = Fd(s), error = 0;
    if (fd < 0 || !Started()) return SOCKET_ERROR;
    uint32_t value = argument ? *argument : 0;
    if (HostIoctl(fd, command, argument ? &value : nullptr, error) != 0) return Failed(error);
    *argument = value;
    return 0;
}

// Turns the three sets into one poll list and then shrinks each set to its ready sockets. The
// first argument is ignored because each set carries its own count.
int WINAPI Select(int, FD_SET* read, FD_SET* write, FD_SET* except, const TIMEVAL* timeout) {
    if (!Started()) return SOCKET_ERROR;
    // With no socket in any set the call fails at once, so it cannot serve as a plain sleep.
    if ((!read || read->fd_count == 0) && (!write || write->fd_count == 0) &&
        (!except || except->fd_count == 0))
        return Failed(WSAEINVAL);
    // A null timeout leaves -1, which asks HostPoll to wait without limit.
    long timeout_ms = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Failed(WSAEINVAL);
        // Microseconds are rounded up so that a short wait does not turn into an immediate poll: 1
        // becomes 1 ms, 2 s plus 500 becomes 2001 ms, and 0 stays 0.
        timeout_ms = static_cast<long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    }
    std::vector<PollEntry> entries;
    auto add = [&](FD_SET* set, bool PollEntry::*which) -> bool {
        if (!set) return true;
        // Checked before the array is read, since the count comes from the caller and could point
        // past the end.
        if (set->fd_count > FD_SET_CAPACITY) return false;
        for (UINT i = 0; i < set->fd_count; ++i) {
            int fd = Fd(set->fd_array[i]);
            if (fd < 0) return false;
            auto it =
                std::find_if(entries.begin(), entries.end(), [fd](const PollEntry& e) { return e.fd == fd; });
            // A descriptor gets one entry however many sets name it, and its flags accumulate: a
            // socket in both the read and write sets yields one entry with both flags true.
            if (it == entries.end()) it = entries.insert(entries.end(), PollEntry{fd, false, false, false});
            (*it).*which = true;
        }
        return true;
    };
    // Any bad socket fails the whole call before polling, with the caller's sets still unchanged.
    if (!add(read, &PollEntry::read) || !add(write, &PollEntry::write) || !add(except, &PollEntry::except))
        return Failed(WSAENOTSOCK);
    std::vector<PollEntry> asked = entries;
    int error = 0;
    if (HostPoll(entries, timeout_ms, error) < 0) return Failed(error);
    int total = 0;
    auto keep = [&](FD_SET* set, bool PollEntry::*which) {
        if (!set) return;
        UINT kept = 0;
        for (UINT i = 0; i < set->fd_count; ++i) {
            // Cast directly because add has already run each socket in these sets through Fd.
            int fd = static_cast<int>(set->fd_array[i]);
            for (const PollEntry& e : entries)
                if (e.fd == fd && e.*which) {
                    // Compacts in place, which works because kept never exceeds i. With 5, 7 and 9
                    // in the set and 7 and 9 ready, the first two places become 7 and 9 and the
                    // count becomes 2.
                    set->fd_array[kept++] = set->fd_array[i];
                    break;
                }
        }
        set->fd_count = kept;
        total += static_cast<int>(kept);
    };
    keep(read, &PollEntry::read);
    keep(write, &PollEntry::write);
    keep(except, &PollEntry::except);
    // Counts set memberships, not sockets: one that is ready for both reading and writing adds 2.
    return total;
}

int WINAPI WsaFdIsSet(SOCKET s, FD_SET* set) {
    if (!set) return 0;
    // The second bound stops the scan at the end of the array even if the caller's count is
    // larger.
    for (UINT i = 0; i < set->fd_count && i < FD_SET_CAPACITY; ++i)
        if (set->fd_array[i] == s) return 1;
    return 0;
}

USHORT WINAPI Htons(USHORT v) {
    // For 0x1234 the two shifts combine to 0x123412 in int arithmetic, and the cast keeps 0x3412.
    // Swapping twice restores the value, so this function is exported as ntohs too.
    return static_cast<USHORT>((v >> 8) | (v << 8));
}
ULONG WINAPI Htonl(ULONG v) {
    return __builtin_bswap32(v);
}

int WINAPI GetHostName(char* name, int length) {
    if (!Started()) return SOCKET_ERROR;
    int error = 0;
    return HostGetHostName(name, length, error) == 0 ? 0 : Failed(error);
}

// Per-thread result of gethostbyname and gethostbyaddr, in the Windows layout.
struct HostentStorage {
    // Holds pointers into the other members, so it is usable only while they stay unchanged.
    HOSTENT record;
    // Owns the name, alias and address data that the record points to.
    HostEntry entry;
    std::vector<char*> aliases;
    std::vector<char*> addresses;
};

// Rebuilds the pointer arrays over s.entry. It must run after each change of the entry, since
// replacing its strings or vectors leaves the old pointers dangling.
struct hostent* Publish(HostentStorage& s) {
    s.aliases.clear();
    for (std::string& a : s.entry.aliases) s.aliases.push_back(a.data());
    // The null marks the end of the list, so a host without aliases still gets a valid, empty
    // array.
    s.aliases.push_back(nullptr);
    s.addresses.clear();
    // Each pointer leads to the stored four-byte value itself, not to text, which matches the
    // h_length of 4.
    for (uint32_t& a : s.entry.addresses) s.addresses.push_back(reinterpret_cast<char*>(&a));
    s.addresses.push_back(nullptr);
    s.record.h_name = s.entry.name.data();
    // Taken after the last push_back, because growth may move the array.
    s.record.h_aliases = s.aliases.data();
    s.record.h_addrtype = AF_INET;
    s.record.h_length = 4;
    s.record.h_addr_list = s.addresses.data();
    return &s.record;
}

// Shared by both host lookups: a second lookup on the same thread overwrites the record that the
// first one returned.
thread_local HostentStorage t_hostent;

struct hostent* WINAPI GetHostByName(const char* name) {
    if (!Started()) return nullptr;
    // Discards the previous result before the lookup, so an earlier record becomes invalid even if
    // this call fails.
    t_hostent.entry = HostEntry{};
    int error = 0;
    if (!HostByName(name, t_hostent.entry, error)) {
        SetWsaError(error);
        return nullptr;
    }
    return Publish(t_hostent);
}

struct hostent* WINAPI GetHostByAddr(const char* address, int length, int type) {
    if (!Started()) return nullptr;
    if (!address || length < 4) {
        SetWsaError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        SetWsaError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    uint32_t value;
    // Copied bytewise because the caller's char pointer need not be aligned for a uint32_t. A
    // longer buffer is accepted, but just its first four bytes are read.
    std::memcpy(&value, address, 4);
    t_hostent.entry = HostEntry{};
    int error = 0;
    if (!HostByAddress(value, t_hostent.entry, error)) {
        SetWsaError(error);
        return nullptr;
    }
    return Publish(t_hostent);
}

struct ServentStorage {
    SERVENT record;
    ServiceEntry entry;
    std::vector<char*> aliases;
};
// Separate from t_hostent, so a service lookup leaves the last host result intact.
thread_local ServentStorage t_servent;

struct servent* WINAPI GetServByName(const char* name, const char* protocol) {
    if (!Started()) return nullptr;
    ServentStorage& s = t_servent;
    s.entry = ServiceEntry{};
    int error = 0;
    if (!HostService(name, protocol, s.entry, error)) {
        SetWsaError(error);
        return nullptr;
    }
    // The same scheme as Publish: the entry is filled first, then the null-terminated alias array,
    // and the record's pointers are taken last.
    s.aliases.clear();
    for (std::string& a : s.entry.aliases) s.aliases.push_back(a.data());
    s.aliases.push_back(nullptr);
    s.record.s_name = s.entry.name.data();
    s.record.s_aliases = s.aliases.data();
    s.record.s_proto = s.entry.protocol.data();
    s.record.s_port = static_cast<short>(s.entry.port);
    return &s.record;
}

ULONG WINAPI InetAddr(const char* text) {
    return HostInetAddr(text);
}

// Fits the longest dotted address, 15 characters, plus the terminator; the next call on this
// thread overwrites it.
thread_local char t_ntoa[16];
char* WINAPI InetNtoa(struct in_addr in) {
    std::string text = HostInetNtoa(in.S_un.S_addr);
    // Copies at most 15 bytes, so the final byte keeps its initial zero and the text is
    // terminated. strncpy pads shorter text with zeros, which clears leftovers from a longer
    // previous address.
    std::strncpy(t_ntoa, text.c_str(), sizeof t_ntoa - 1);
    return t_ntoa;
}

int WINAPI GetAddrInfo(const char* node, const char* service, const ADDRINFOA* hints, PADDRINFOA* result) {
    // Failed is called for its side effect; this function returns the error code itself, not
    // SOCKET_ERROR.
    if (!result) return Failed(WSAEINVAL), WSAEINVAL;
    *result = nullptr;
    // Tested after the result has been cleared, so a caller sees a null list on this and every
    // later failure.
    if (!Started()) return WSANOTINITIALISED;
    if (!node && !service) {
        SetWsaError(WSAHOST_NOT_FOUND);
        return WSAHOST_NOT_FOUND;
    }
    std::vector<HostAddrInfo> found;
    // Null hints are passed as zeros, the same as a hints record with these fields cleared.
    int code = HostGetAddrInfo(node, service, hints ? hints->ai_flags : 0, hints ? hints->ai_family : 0,
                               hints ? hints->ai_socktype : 0, hints ? hints->ai_protocol : 0, found);
    if (code != 0) {
        SetWsaError(code);
        return code;
    }
    ADDRINFOA* head = nullptr;
    // Points at the link to fill next, first head and then the previous node's ai_next, so the
    // first node needs no special case and the order of found is kept.
    ADDRINFOA** tail = &head;
    for (const HostAddrInfo& info : found) {
        // One block holds the node, its address and its name with terminator. A 16-byte address
        // and an 11-character name add 16 + 11 + 1 = 28 bytes to the node.
        size_t bytes = sizeof(ADDRINFOA) + info.win_addr.size() + info.canonical_name.size() + 1;
        // Zeroed memory gives the null ai_next that ends the list and the null ai_canonname of a
        // node without a name.
        auto* node_block = static_cast<ADDRINFOA*>(std::calloc(1, bytes));
        if (!node_block) {
            // Frees the nodes built so far, since the caller has not received the list and could
            // not release them.
            for (ADDRINFOA* a = head; a;) {
                ADDRINFOA* next = a->ai_next;
                std::free(a);
                a = next;
            }
            SetWsaError(WSA_NOT_ENOUGH_MEMORY);
            return WSA_NOT_ENOUGH_MEMORY;
        }
        // Adding 1 steps over a whole ADDRINFOA, to the first byte after the node.
        char* extra = reinterpret_cast<char*>(node_block + 1);
        node_block->ai_flags = hints ? hints->ai_flags : 0;
        node_block->ai_family = info.win_family;
        node_block->ai_socktype = info.socktype;
        node_block->ai_protocol = info.protocol;
        node_block->ai_addrlen = info.win_addr.size();
        node_block->ai_addr = reinterpret_cast<struct sockaddr*>(extra);
        std::memcpy(extra, info.win_addr.data(), info.win_addr.size());
        if (!info.canonical_name.empty()) {
            node_block->ai_canonname = extra + info.win_addr.size();
            std::memcpy(node_block->ai_canonname, info.canonical_name.c_str(),
                        info.canonical_name.size() + 1);
        }
        *tail = node_block;
        tail = &node_block->ai_next;
    }
    *result = head;
    return 0;
}

void WINAPI FreeAddrInfo(PADDRINFOA list) {
    while (list) {
        // Read before the free, after which the node may not be touched. One free per node
        // suffices because its address and name share the node's block; a null list does nothing.
        ADDRINFOA* next = list->ai_next;
        std::free(list);
        list = next;
    }
}

int WINAPI GetNameInfo(const struct sockaddr* address, int length, char* host, DWORD host_size, char* service,
                       DWORD service_size, int flags) {
    if (!Started()) return WSANOTINITIALISED;
    // Either output may be left out but not both, and an output that is given must have room for
    // at least one byte.
    if (!address || (!host && !service) || (host && host_size == 0) || (service && service_size == 0)) {
        SetWsaError(WSAEFAULT);
        return WSAEFAULT;
    }
    // Results go to local strings first, so both lengths are checked before either caller buffer
    // is written.
    std::string host_text, service_text;
    int code = HostGetNameInfo(address, length, host ? &host_text : nullptr,
                               service ? &service_text : nullptr, flags);
    // The extra 1 is for the terminator: "localhost" needs a buffer of 10. If one text does not
    // fit, neither is copied.
    if (code == 0 &&
        ((host && host_text.size() + 1 > host_size) || (service && service_text.size() + 1 > service_size)))
        code = WSAEFAULT;
    if (code != 0) {
        SetWsaError(code);
        return code;
    }
    if (host) std::memcpy(host, host_text.c_str(), host_text.size() + 1);
    if (service) std::memcpy(service, service_text.c_str(), service_text.size() + 1);
    return 0;
}

template <class F>
VirtualExport Export(const char* name, F* function) {
    return {name, reinterpret_cast<void*>(function)};
}

// Builds the export list for either module; the flag adds the three name-service functions.
std::vector<VirtualExport> SocketExports(bool name_service) {
    std::vector<VirtualExport> exports = {
        Export("WSAStartup", &WsaStartup),
        Export("WSACleanup", &WsaCleanup),
        Export("WSAGetLastError", &WsaGetLastError),
        Export("WSASetLastError", &WsaSetLastError),
        Export("socket", &Socket),
        Export("bind", &Bind),
        Export("htons", &Htons),
        Export("ntohs", &Htons),
        Export("htonl", &Htonl),
        Export("ntohl", &Htonl),
        Export("getsockname", &GetSockName),
        Export("gethostname", &GetHostName),
        Export("gethostbyname", &GetHostByName),
        Export("gethostbyaddr", &GetHostByAddr),
        Export("getservbyname", &GetServByName),
        Export("getsockopt", &GetSockOpt),
        Export("setsockopt", &SetSockOpt),
        Export("inet_addr", &InetAddr),
        Export("inet_ntoa", &InetNtoa),
        Export("sendto", &SendTo),
        Export("recvfrom", &RecvFrom),
        Export("select", &Select),
        Export("closesocket", &CloseSocket),
        Export("connect", &Connect),
        Export("listen", &Listen),
        Export("ioctlsocket", &IoctlSocket),
        Export("recv", &Recv),
        Export("send", &Send),
        Export("accept", &Accept),
        Export("__WSAFDIsSet", &WsaFdIsSet),
    };
    if (name_service) {
        exports.push_back(Export("getaddrinfo", &GetAddrInfo));
        exports.push_back(Export("getnameinfo", &GetNameInfo));
        exports.push_back(Export("freeaddrinfo", &FreeAddrInfo));
    }
    return exports;
}

// Both modules export the same functions, so a start-up made through one also counts for calls
// made through the other.
void RegisterSocketLibraries() {
    RegisterVirtualModule("ws2_32.dll", SocketExports(true));
    RegisterVirtualModule("wsock32.dll", SocketExports(false));
}

// Runs at static initialisation and names both modules, since one function registers them
// together.
const BuiltInModules g_registered(&RegisterSocketLibraries, "ws2_32.dll", "wsock32.dll");

}  // namespace
}  // namespace kelv::platform::net

namespace kelv::testhooks {

// Returns the previous count, so a test can put it back with a second call.
int SetSocketStartups(int count) {
    return platform::net::g_startups.exchange(count);
}

// Runs the same registration as at start-up, with freshly built export lists for both modules.
void RestoreSocketLibraries() {
    platform::net::RegisterSocketLibraries();
}

}  // namespace kelv::testhooks
