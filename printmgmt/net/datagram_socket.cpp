// DataGramSocket and its three address-family strategies. What is hard: a
// half-made socket is always torn down in the right order (close the handle,
// balance a successful start-up), a datagram larger than the caller's buffer is
// refused rather than handed on cut short, and every socket address that comes
// back from the system is converted inside a 128-byte buffer.
#include "printmgmt/net/datagram_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "printmgmt/net/socket_api.h"

namespace kelv::pm {
namespace {

// The any-address texts that set_any_address stores and to_sockaddr later reads back. The IPX form
// is fixed at 8 hex digits of network, a colon and 12 of node, because the IPX strategy scans
// exactly that layout.
constexpr char kAnyIPv4[] = "0.0.0.0";
constexpr char kAnyIpx[] = "00000000:000000000000";
constexpr char kAnyIPv6[] = "0000:0000:0000:0000:0000:0000:0000:0000";
constexpr char kBroadcastText[] = "255.255.255.255";

// Callers pass this as an argument to log(), so the error code is read before log() itself runs
// and could disturb it.
int LastSocketError() {
    return NPmcSocketAPI::WSAGetLastError();
}

// inet_addr that accepts the limited broadcast text.
bool ReadIPv4(const char* text, ULONG* address) {
    *address = NPmcSocketAPI::inet_addr(text);
    return *address != INADDR_NONE || std::strncmp(text, kBroadcastText, 15) == 0;
}

// Converts with the old inet_addr and inet_ntoa pair, so it needs only Winsock 1.1 and still works
// where the name functions are absent.
class DataGramSocketIPv4 final : public DataGramSocket {
  public:
    explicit DataGramSocketIPv4(IPmcNetworkAddress* local)
        : DataGramSocket(IPmcNetworkAddress::kUdpIPv4, local) {}
    int startup() override { return StartupSocketApi11(); }
    int create_socket() override {
        handle_ = NPmcSocketAPI::socket(AF_INET, SOCK_DGRAM, 0);
        // On failure handle_ holds INVALID_SOCKET, which is what makes the destructor skip
        // closesocket. The other two strategies rely on the same rule.
        if (handle_ != INVALID_SOCKET) return 0;
        SocketLog()->log(kLogError, "fail socket(). WSAGetLastError()=%d", LastSocketError());
        return kPmNoSocket;
    }
    int set_any_address(IPmcNetworkAddress* address) override {
        return address->set(kAnyIPv4, IPmcNetworkAddress::kUnknown, 0);
    }
    // Turns dotted text and a host-order port into a SOCKADDR_IN. Null or unreadable text is
    // refused before `out` is touched.
    int to_sockaddr(IPmcNetworkAddress* address, SOCKADDR_STORAGE* out) override {
        const char* text = address->get_text();
        ULONG value;
        if (!text || !ReadIPv4(text, &value)) return kPmBadArgument;
        // The whole 128 bytes are cleared, not just the SOCKADDR_IN part, because open and send
        // hand the full buffer length to the system.
        std::memset(out, 0, sizeof *out);
        auto* in = reinterpret_cast<SOCKADDR_IN*>(out);
        in->sin_family = AF_INET;
        in->sin_port = NPmcSocketAPI::htons(address->get_port());
        in->sin_addr.S_un.S_addr = value;
        return 0;
    }
    int from_sockaddr(const SOCKADDR* address, IPmcNetworkAddress* out) override {
        const auto* in = reinterpret_cast<const SOCKADDR_IN*>(address);
        // The text lives in a buffer that Winsock owns and reuses, so it must not be freed here.
        const char* text = NPmcSocketAPI::inet_ntoa(in->sin_addr);
        if (!text) return kPmFailed;
        return out->set(text, IPmcNetworkAddress::kUdpIPv4, NPmcSocketAPI::ntohs(in->sin_port));
    }
};

// Winsock has no text conversion for IPX in the functions used here, so both directions are done
// by hand, one byte per pair of hex digits.
class DataGramSocketIPX final : public DataGramSocket {
  public:
    explicit DataGramSocketIPX(IPmcNetworkAddress* local) : DataGramSocket(IPmcNetworkAddress::kIpx, local) {}
    int startup() override { return StartupSocketApi11(); }
    int create_socket() override {
        handle_ = NPmcSocketAPI::socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
        if (handle_ != INVALID_SOCKET) return 0;
        SocketLog()->log(kLogError, "fail socket(). WSAGetLastError()=%d", LastSocketError());
        return kPmNoSocket;
    }
    int set_any_address(IPmcNetworkAddress* address) override {
        return address->set(kAnyIpx, IPmcNetworkAddress::kUnknown, 0);
    }
    int to_sockaddr(IPmcNetworkAddress* address, SOCKADDR_STORAGE* out) override {
        const char* text = address->get_text();
        if (!text) return kPmBadArgument;
        // Ten values of two hex digits each: f[0] to f[3] are the network number, f[4] to f[9] the
        // node. They are unsigned because %x writes an unsigned int, too wide for the char arrays
        // of SOCKADDR_IPX.
        unsigned f[10] = {};
        std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                    &f[7], &f[8], &f[9]);
        std::memset(out, 0, sizeof *out);
        auto* ipx = reinterpret_cast<SOCKADDR_IPX*>(out);
        ipx->sa_family = AF_IPX;
        for (int i = 0; i < 4; ++i) ipx->sa_netnum[i] = static_cast<char>(f[i]);
        // The node bytes start after the four network bytes, so node byte 0 comes from f[4] and
        // node byte 5 from f[9].
        for (int i = 0; i < 6; ++i) ipx->sa_nodenum[i] = static_cast<char>(f[4 + i]);
        ipx->sa_socket = NPmcSocketAPI::htons(address->get_port());
        return 0;
    }
    int from_sockaddr(const SOCKADDR* address, IPmcNetworkAddress* out) override {
        const auto* ipx = reinterpret_cast<const SOCKADDR_IPX*>(address);
        // Goes through unsigned char first: where char is signed, the byte 0xff would widen to
        // 0xffffffff and print as eight digits instead of two.
        auto b = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)); };
        char text[32];
        // 8 digits, a colon and 12 digits make 21 characters, 22 with the terminator, so the
        // 32-byte buffer holds the text. The layout is the one to_sockaddr scans.
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", b(ipx->sa_netnum[0]),
                      b(ipx->sa_netnum[1]), b(ipx->sa_netnum[2]), b(ipx->sa_netnum[3]), b(ipx->sa_nodenum[0]),
                      b(ipx->sa_nodenum[1]), b(ipx->sa_nodenum[2]), b(ipx->sa_nodenum[3]),
                      b(ipx->sa_nodenum[4]), b(ipx->sa_nodenum[5]));
        return out->set(text, IPmcNetworkAddress::kIpx, NPmcSocketAPI::ntohs(ipx->sa_socket));
    }
};

// Unlike the other two, this strategy follows the family stored in an address in several places,
// so local_ must have its family set before create_socket or from_sockaddr runs.
class DataGramSocketIPv6 final : public DataGramSocket {
  public:
    explicit DataGramSocketIPv6(IPmcNetworkAddress* local)
        : DataGramSocket(IPmcNetworkAddress::kUdpIPv6, local) {}
    // The library is loaded first, since only then can it be asked about IPv6. If loading fails,
    // the check is skipped and StartupSocketApi22 decides the result. A refusal here leaves
    // started_ false, so no clean-up is owed.
    int startup() override {
        // Without the name-service functions this strategy cannot convert addresses.
        if (LoadSocketApi() == 0 && !SocketApiSupportsIpv6()) return kPmNoLibrary;
        return StartupSocketApi22();
    }
    int create_socket() override {
        handle_ = NPmcSocketAPI::socket(AddressFamilyFromProtocol(local_->get_family()), SOCK_DGRAM, 0);
        if (handle_ != INVALID_SOCKET) return 0;
        SocketLog()->log(kLogError, "fail socket(). WSAGetLastError()=%d", LastSocketError());
        return kPmNoSocket;
    }
    // Picks the text by the family already stored in `address`. A family outside the three gives
    // kPmRefused and leaves the address unchanged.
    int set_any_address(IPmcNetworkAddress* address) override {
        switch (address->get_family()) {
            case IPmcNetworkAddress::kUdpIPv6:
                return address->set(kAnyIPv6, IPmcNetworkAddress::kUnknown, 0);
            case IPmcNetworkAddress::kUdpIPv4:
                return address->set(kAnyIPv4, IPmcNetworkAddress::kUnknown, 0);
            case IPmcNetworkAddress::kIpx:
                return address->set(kAnyIpx, IPmcNetworkAddress::kUnknown, 0);
            default:
                return kPmRefused;
        }
    }
    int to_sockaddr(IPmcNetworkAddress* address, SOCKADDR_STORAGE* out) override {
        const char* text = address->get_text();
        if (!text) return kPmBadArgument;
        char port[16];
        std::snprintf(port, sizeof port, "%d", address->get_port());
        ADDRINFOA hints;
        std::memset(&hints, 0, sizeof hints);
        // AF_UNSPEC lets the text decide the family. AI_NUMERICHOST is not set, so a host name is
        // accepted too and may cost a lookup. SOCK_DGRAM keeps stream entries out of the list.
        hints.ai_flags = AI_PASSIVE;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        PADDRINFOA list = nullptr;
        if (NPmcSocketAPI::getaddrinfo(text, port, &hints, &list) != 0 || !list) return kPmBadArgument;
        // Starts as a failure and turns to 0 only after the copy, so both outcomes pass through
        // the one freeaddrinfo below.
        int result = kPmBadArgument;
        // Only the first entry is used. The length check keeps the copy inside the caller's 128
        // bytes, and the clearing zeroes whatever lies beyond a shorter address.
        if (list->ai_addr && list->ai_addrlen <= sizeof *out) {
            std::memset(out, 0, sizeof *out);
            std::memcpy(out, list->ai_addr, list->ai_addrlen);
            result = 0;
        }
        NPmcSocketAPI::freeaddrinfo(list);
        return result;
    }
    int from_sockaddr(const SOCKADDR* address, IPmcNetworkAddress* out) override {
        // getnameinfo wants the size of the actual address structure, not of the buffer around it:
        // 16 bytes for SOCKADDR_IN, 14 for SOCKADDR_IPX, 28 for SOCKADDR_IN6. The choice follows
        // the socket's own family, not the incoming address.
        int length;
        switch (local_->get_family()) {
            case IPmcNetworkAddress::kUdpIPv4:
                length = 16;
                break;
            case IPmcNetworkAddress::kIpx:
                length = 14;
                break;
            case IPmcNetworkAddress::kUdpIPv6:
                length = 28;
                break;
            default:
                length = kSockaddrBufferSize;
        }
        char host[1025], service[32];
        // Both numeric flags are needed: the host comes back as address text without a reverse
        // lookup, and the service as digits that strtoul can read, such as "9" for port 9, rather
        // than a service name.
        if (NPmcSocketAPI::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                                       NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return kPmFailed;
        return out->set(host, ProtocolFromAddressFamily(address->sa_family),
                        static_cast<uint16_t>(std::strtoul(service, nullptr, 10)));
    }
};

}  // namespace

// Takes over the caller's reference to `local`, which the destructor releases. Nothing is opened
// yet, so a socket that fails before open needs no system clean-up.
DataGramSocket::DataGramSocket(EProtocol transport, IPmcNetworkAddress* local)
    : local_(local), transport_(transport) {}

// Copes with an object stopped at any stage of open, because handle_ and started_ record how far
// it got. The handle must be closed before CleanupSocketApi, since the last clean-up ends the use
// of Winsock and closesocket would then fail.
DataGramSocket::~DataGramSocket() {
    if (local_) local_->release();
    if (handle_ != INVALID_SOCKET) NPmcSocketAPI::closesocket(handle_);
    if (started_) CleanupSocketApi();
}

// The pointer is dead after this call, and the object must have come from the heap, as in
// CreateDataGramSocket.
void DataGramSocket::release() {
    delete this;
}

IPmcNetworkAddress* DataGramSocket::local_address() {
    return local_;
}

// Runs the strategy steps in order and stops at the first failure without undoing anything; the
// caller then releases the object and the destructor does the rest. Call it once per object: a
// second call would replace handle_ while started_ still stands for a single clean-up.
int DataGramSocket::open() {
    if (int r = startup(); r != 0) return r;
    // Set only after a successful start-up, so that a failed one is not balanced by a clean-up it
    // never earned.
    started_ = true;
    if (create_socket() != 0) return kPmNoSocket;
    SOCKADDR_STORAGE address;
    if (to_sockaddr(local_, &address) != 0) return kPmCannotBind;
    if (NPmcSocketAPI::bind(handle_, reinterpret_cast<SOCKADDR*>(&address), kSockaddrBufferSize) != 0) {
        SocketLog()->log(kLogError, "fail bind(). WSAGetLastError()=%d", LastSocketError());
        return kPmCannotBind;
    }
    SOCKADDR_STORAGE bound;
    std::memset(&bound, 0, sizeof bound);
    // Holds the buffer size going in and the address size coming out, so it cannot be the constant
    // itself.
    int length = kSockaddrBufferSize;
    // Overwrites local_ with what the system really bound. With a requested port of 0 this is
    // where the chosen port becomes visible to local_address().
    if (NPmcSocketAPI::getsockname(handle_, reinterpret_cast<SOCKADDR*>(&bound), &length) != 0 ||
        from_sockaddr(reinterpret_cast<SOCKADDR*>(&bound), local_) != 0)
        return kPmFailed;
    SocketLog()->log(kLogDebug, "create socket. id:0x%x port:%d(0x%x)", static_cast<unsigned>(handle_),
                     local_->get_port(), local_->get_port());
    return 0;
}

// A size of 0 is allowed and sends an empty datagram. The destination is converted afresh on each
// call by the strategy, so text it cannot read gives kPmBadArgument and nothing is sent.
int DataGramSocket::send(const void* buffer, int size, IPmcNetworkAddress* destination) {
    if (!buffer || !destination || size < 0) return kPmBadArgument;
    const char* text = destination->get_text();
    SocketLog()->log(kLogDebug, "[DataGramSocket::send] send packet. port:%d(0x%x) -> %s:%d(0x%x).",
                     local_->get_port(), local_->get_port(), text ? text : "", destination->get_port(),
                     destination->get_port());
    SOCKADDR_STORAGE address;
    if (to_sockaddr(destination, &address) != 0) return kPmBadArgument;
    int sent = NPmcSocketAPI::sendto(handle_, static_cast<const char*>(buffer), size, 0,
                                     reinterpret_cast<SOCKADDR*>(&address), kSockaddrBufferSize);
    if (sent == SOCKET_ERROR) {
        SocketLog()->log(kLogError, "fail send(). WSAGetLastError()=%d", LastSocketError());
        return kPmSendFailed;
    }
    // A short count is only logged; the caller still gets 0.
    if (sent != size) SocketLog()->log(kLogWarn, "send(). size of sended bytes is not same that of buffer.");
    return 0;
}

int DataGramSocket::receive(void* buffer, int size, int timeout_ms, int* received,
                            IPmcNetworkAddress** sender) {
    // The out pointers are checked before they are cleared. From then on a failing call leaves
    // *sender null, so the caller has nothing to release.
    if (!buffer || !received || !sender) return kPmBadArgument;
    *sender = nullptr;
    *received = 0;
    if (size < 0) return kPmBadArgument;
    // Filled by hand in the Winsock layout, a count followed by an array of handles, which select
    // rewrites; it is therefore built anew on each call.
    FD_SET readable;
    readable.fd_count = 1;
    readable.fd_array[0] = handle_;
    TIMEVAL limit;
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. A value of 0
    // makes select poll once.
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    // Winsock ignores the first argument. With -1 the limit pointer is null, which means wait
    // without end, and the values computed above go unused.
    int ready = NPmcSocketAPI::select(0, &readable, nullptr, nullptr, timeout_ms == -1 ? nullptr : &limit);
    if (ready == SOCKET_ERROR) {
        SocketLog()->log(kLogError, "fail select(). WSAGetLastError()=%d", LastSocketError());
        return kPmReceiveFailed;
    }
    if (ready == 0) {
        SocketLog()->log(kLogTrace, "select API timeout.");
        return kPmTimeout;
    }
    SOCKADDR_STORAGE from;
    std::memset(&from, 0, sizeof from);
    int from_length = kSockaddrBufferSize;
    int got = NPmcSocketAPI::recvfrom(handle_, static_cast<char*>(buffer), size, 0,
                                      reinterpret_cast<SOCKADDR*>(&from), &from_length);
    // A count of 0 is not an error but an empty datagram, which goes on to get a sender address
    // like any other.
    if (got < 0) {
        // Also a datagram larger than the buffer: it is dropped, never handed on cut short.
        SocketLog()->log(kLogError, "fail recvfrom(). WSAGetLastError()=%d", LastSocketError());
        return kPmReceiveFailed;
    }
    *received = got;
    int error = 0;
    // The datagram has already left the system's queue, so if building the sender address fails
    // below, it cannot be received again.
    IPmcNetworkAddress* address = CreateNetworkAddress(&error);
    if (!address) return kPmNoMemory;
    if (from_sockaddr(reinterpret_cast<SOCKADDR*>(&from), address) != 0) {
        SocketLog()->log(kLogError,
                         "[DataGramSocket::receive] fail create CPmcNetworkAddress ( success recvfrom() ).");
        // The address has not been handed over yet, so it is still ours to release.
        address->release();
        return kPmFailed;
    }
    const char* text = address->get_text();
    SocketLog()->log(kLogDebug, "[DataGramSocket::receive] receive packet port:%d(0x%x) <- %s:%d(0x%x).",
                     local_->get_port(), local_->get_port(), text ? text : "", address->get_port(),
                     address->get_port());
    *sender = address;
    return 0;
}

int DataGramSocket::set_broadcast(bool on) {
    // IPv6 has no broadcast, so the request counts as done and callers need not ask which
    // transport they hold.
    if (transport_ == IPmcNetworkAddress::kUdpIPv6) return 0;
    int flag = on ? 1 : 0;
    if (NPmcSocketAPI::setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&flag),
                                  sizeof flag) != 0) {
        SocketLog()->log(kLogError, "fail setsockopt(). can't set broadcast flag. WSAGetLastError()=%d",
                         LastSocketError());
        return kPmFailed;
    }
    return 0;
}

// Joins on the socket's own transport. An unreadable group gives kPmFailed on IPv4 but
// kPmBadArgument on IPv6, and IPX has no membership here at all.
int DataGramSocket::join_multicast(const char* group) {
    if (!group) return kPmBadArgument;
    int r;
    if (transport_ == IPmcNetworkAddress::kUdpIPv4) {
        IP_MREQ request;
        ULONG value;
        if (!ReadIPv4(group, &value)) {
            SocketLog()->log(kLogError, "fail inet_addr(). WSAGetLastError()=%d", LastSocketError());
            return kPmFailed;
        }
        request.imr_multiaddr.S_un.S_addr = value;
        // INADDR_ANY leaves the choice of interface to the system. In the IPv6 branch the cleared
        // request does the same, since interface index 0 means the default one.
        request.imr_interface.S_un.S_addr = INADDR_ANY;
        r = NPmcSocketAPI::setsockopt(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP,
                                      reinterpret_cast<const char*>(&request), sizeof request);
    } else if (transport_ == IPmcNetworkAddress::kUdpIPv6) {
        IPV6_MREQ request;
        std::memset(&request, 0, sizeof request);
        if (ParseIpv6Text(group, request.ipv6mr_multiaddr.u.Byte) != 0) return kPmBadArgument;
        r = NPmcSocketAPI::setsockopt(handle_, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP,
                                      reinterpret_cast<const char*>(&request), sizeof request);
    } else {
        return kPmBadArgument;
    }
    if (r != 0) {
        SocketLog()->log(kLogError, "fail setsockopt(). can't set multicast flag. WSAGetLastError()=%d",
                         LastSocketError());
        return kPmFailed;
    }
    return 0;
}

// Builds the address, then the strategy object, then opens it. *out is null unless everything
// succeeded, and the caller must release what it gets.
int CreateDataGramSocket(int transport, uint16_t port, DataGramSocket** out) {
    if (!out) return kPmBadArgument;
    *out = nullptr;
    // Rejecting other values here is what lets the switch below treat its default case as IPv6.
    if (transport != IPmcNetworkAddress::kUdpIPv4 && transport != IPmcNetworkAddress::kIpx &&
        transport != IPmcNetworkAddress::kUdpIPv6)
        return kPmBadArgument;
    int error = 0;
    IPmcNetworkAddress* local = CreateNetworkAddress(&error);
    if (!local) return kPmNoMemory;
    (void)local->set_family(static_cast<IPmcNetworkAddress::EProtocol>(transport));
    (void)local->set_port(port);
    DataGramSocket* socket = nullptr;
    switch (transport) {
        case IPmcNetworkAddress::kUdpIPv4:
            socket = PmNew<DataGramSocketIPv4>(local);
            break;
        case IPmcNetworkAddress::kIpx:
            socket = PmNew<DataGramSocketIPX>(local);
            break;
        default:
            socket = PmNew<DataGramSocketIPv6>(local);
            break;
    }
    // Until the socket exists, `local` belongs to this function. Once it exists, releasing the
    // socket releases `local` too, so the later failure paths must not do so again.
    if (!socket) {
        local->release();
        return kPmNoMemory;
    }
    // Must follow set_family, because the IPv6 strategy picks its text by the stored family, and
    // must precede open, which converts the text for bind.
    if (int r = socket->set_any_address(local); r != 0) {
        socket->release();
        return r;
    }
    if (int r = socket->open(); r != 0) {
        socket->release();
        return r;
    }
    *out = socket;
    return 0;
}

// Expands a single "::" into zero groups, then scans eight hex groups. `bytes` is written only
// after the whole text has been accepted, so a refusal leaves it as it was.
int ParseIpv6Text(const char* text, uint8_t bytes[16]) {
    constexpr size_t kLongest = 43;
    if (!text || !bytes) return kPmBadArgument;
    std::string t(text);
    size_t gap = t.find("::");
    // The second search starts one character on, so ":::" also counts as two gaps. Text with two
    // gaps, such as "1::2::3", is not expanded; the scan then stops after the 1 and the text is
    // refused.
    if (gap != std::string::npos && t.find("::", gap + 1) == std::string::npos) {
        // Groups are colons plus one, except that an empty side has none: "1:3" counts 2, and the
        // left side of "::1" counts 0.
        auto groups = [](const std::string& part) {
            return part.empty() ? 0 : static_cast<int>(std::count(part.begin(), part.end(), ':')) + 1;
        };
        std::string before = t.substr(0, gap), after = t.substr(gap + 2);
        // "ff05::1:3" has 1 group before and 2 after, so 5 zeros are missing and it becomes
        // "ff05:0:0:0:0:0:1:3". A gap must stand for at least one group, so "1:2:3:4::5:6:7:8" is
        // refused.
        int missing = 8 - groups(before) - groups(after);
        if (missing < 1) return kPmBadArgument;
        std::string expanded = before;
        for (int i = 0; i < missing; ++i) {
            // No colon goes in front when nothing precedes the gap, so "::1" starts with "0"
            // rather than ":0".
            if (!expanded.empty()) expanded.push_back(':');
            expanded.push_back('0');
        }
        if (!after.empty()) {
            expanded.push_back(':');
            expanded.append(after);
        }
        if (expanded.size() > kLongest) return kPmBadArgument;
        t = expanded;
    } else if (t.size() > kLongest) {
        t.resize(kLongest);
    }
    unsigned g[8];
    if (std::sscanf(t.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6],
                    &g[7]) < 8)
        return kPmBadArgument;
    for (int i = 0; i < 8; ++i) {
        // High byte first gives network order: ff02 becomes ff, then 02.
        bytes[2 * i] = static_cast<uint8_t>((g[i] >> 8) & 0xff);
        bytes[2 * i + 1] = static_cast<uint8_t>(g[i] & 0xff);
    }
    return 0;
}

}  // namespace kelv::pm
