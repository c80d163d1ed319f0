// The network environment in its two forms. What is hard: every resolver call of
// the dual-stack form is bracketed by a Winsock start-up and clean-up, every
// getaddrinfo result is freed on every path, and the adapter lists that IP Helper
// hands back are walked only inside the buffer they came in.
#include "printmgmt/net/network_environment.h"

#include <strings.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/base/pm_sync.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/net/ip_helper.h"
#include "printmgmt/net/socket_api.h"

namespace kelv::pm {
namespace {

using EProtocol = IPmcNetworkAddress::EProtocol;

// Answers questions about address texts, host names, ports and adapters through one process-wide
// environment object. GetNetworkEnvironment picks the form on first use and publishes it through
// an atomic pointer; the free functions near the end fetch that object and forward to it. The
// dual-stack form parses by asking the resolver for numeric hosts, the IPv4-only form by scanning
// the text itself, while adapter and transport questions go to helpers both forms share. Inside a
// resolver method, scope objects are declared in the order Winsock needs: start-up first, results
// second, so they are torn down in reverse. Text buffers handed out are the caller's to destroy;
// the environment pointer is only lent.
constexpr int kHostBuffer = 1025;
constexpr int kServiceBuffer = 32;
// AI_NUMERICHOST keeps parsing local: a host name such as "printer1" fails at once instead of
// being sent to a name server.
constexpr int kNumericHints = AI_PASSIVE | AI_NUMERICHOST;

// Takes 8 hex digits, a colon and 12 hex digits, as in "00000001:00A0C9112233". The length test (8
// + 1 + 12 = 21) is needed because sscanf stops after the tenth pair and would not notice text
// that follows it.
bool IsIpxText(const char* text) {
    if (std::strlen(text) != 21) return false;
    unsigned f[10];
    return std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                       &f[6], &f[7], &f[8], &f[9]) == 10;
}

// The four numbers of a dotted-decimal text with nothing after them.
bool ReadDottedDecimal(const char* text, unsigned n[4]) {
    char extra;
    return std::sscanf(text, "%u.%u.%u.%u%c", &n[0], &n[1], &n[2], &n[3], &extra) == 4 && n[0] < 256 &&
           n[1] < 256 && n[2] < 256 && n[3] < 256;
}

// Hands over a new buffer holding the text, which the caller ends with destroy(). *out is written
// only on success, and a buffer whose set_text failed is destroyed here, so an error leaves
// nothing to free.
int NewBuffer(const char* text, CPmsOctetBuffer** out) {
    CPmsOctetBuffer* buffer = CPmsOctetBuffer::create();
    if (!buffer) return kPmNoMemory;
    if (buffer->set_text(text) != 0) {
        buffer->destroy();
        return kPmNoMemory;
    }
    *out = buffer;
    return 0;
}

// Winsock started for one operation, cleaned up when it ends.
// Adds the address of `text` (a numeric host of that address family) to the list;
// on failure the address is released and the list left as it was.
int AppendAddress(IPmsAddressList* list, const char* text, int family, uint16_t port) {
    int error = 0;
    IPmcNetworkAddress* address = CreateNetworkAddress(&error);
    if (address) error = address->set(text, ProtocolFromAddressFamily(family), port);
    // A successful push_back passes the address on to the list, which is why the release below
    // runs only when error is set.
    if (error == 0) error = list->push_back(address);
    if (error != 0 && address) address->release();
    return error;
}

// Holds Winsock open for the enclosing block: version 2.2 for the dual-stack form, 1.1 for the
// IPv4-only one. Winsock counts start-ups, so scopes may nest, as when parse_address calls
// address_family. Callers must test result() before any socket call.
class SocketLibraryScope {
  public:
    explicit SocketLibraryScope(bool version22)
        : result_(version22 ? StartupSocketApi22() : StartupSocketApi11()) {}
    ~SocketLibraryScope() {
        // A failed start-up must not be paired with a clean-up, or the count of another user in
        // the process would drop by one.
        if (result_ == 0) CleanupSocketApi();
    }
    int result() const { return result_; }

  private:
    int result_;
};

// A getaddrinfo result, freed when it ends.
class AddrInfo {
  public:
    ~AddrInfo() {
        if (list_) NPmcSocketAPI::freeaddrinfo(list_);
    }
    // Fills list_ for the life of this object. Call it once per object, since a second call would
    // overwrite the pointer that the destructor frees. A success with an empty list is turned into
    // kPmFailed, so first() is not null after a 0.
    int lookup(const char* node, const char* service, int flags, int family) {
        ADDRINFOA hints;
        // getaddrinfo requires the hint fields it does not use to be zero or null.
        std::memset(&hints, 0, sizeof hints);
        hints.ai_flags = flags;
        hints.ai_family = family;
        // Naming one socket type keeps the resolver from listing the same address once for each
        // type it supports.
        hints.ai_socktype = SOCK_DGRAM;
        return NPmcSocketAPI::getaddrinfo(node, service, &hints, &list_) == 0 && list_ ? 0 : kPmFailed;
    }
    const ADDRINFOA* first() const { return list_; }

  private:
    PADDRINFOA list_ = nullptr;
};

// ---- operations that do not depend on the form --------------------------------

bool AllZero(const BYTE* bytes, size_t n) {
    // For n of 0 the loop does not run and the answer is true.
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

// The IPv6 address bytes of a unicast entry, null when its length is short.
const SOCKADDR_IN6* Ipv6Of(const IP_ADAPTER_UNICAST_ADDRESS* unicast) {
    // The length is tested before the cast so that sin6_addr and sin6_scope_id are not read past a
    // shorter address. The unicast pointer itself must not be null.
    const SOCKET_ADDRESS& a = unicast->Address;
    if (!a.lpSockaddr || a.iSockaddrLength < static_cast<INT>(sizeof(SOCKADDR_IN6)) ||
        a.lpSockaddr->sa_family != AF_INET6)
        return nullptr;
    return reinterpret_cast<const SOCKADDR_IN6*>(a.lpSockaddr);
}

// An IPv6 adapter the system counts: a first unicast address, not loopback or tunnel.
bool UsableIpv6Adapter(const IP_ADAPTER_ADDRESSES* adapter) {
    return adapter->FirstUnicastAddress && adapter->IfType != kIfTypeLoopback &&
           adapter->IfType != kIfTypeTunnel;
}

// Looks at the first address only and needs FirstUnicastAddress to be set, so callers run
// UsableIpv6Adapter before it.
bool FirstUnicastNonZero(const IP_ADAPTER_ADDRESSES* adapter) {
    const SOCKADDR_IN6* in6 = Ipv6Of(adapter->FirstUnicastAddress);
    return in6 && !AllZero(in6->sin6_addr.u.Byte, 16);
}

std::string FirstIp(const IP_ADAPTER_INFO* adapter) {
    const char* s = adapter->IpAddressList.IpAddress.String;
    // strnlen bounds the read to the fixed array, so a text that fills it without a terminator
    // still ends inside it.
    return std::string(s, strnlen(s, sizeof adapter->IpAddressList.IpAddress.String));
}

// Probes a transport by opening a socket with no port given and letting it go again. Any failure,
// whatever its cause, counts as not available.
bool OpenAndClose(int transport) {
    DataGramSocket* socket = nullptr;
    if (OpenTransportSocket(transport, nullptr, &socket) != 0) return false;
    socket->release();
    return true;
}

// Separates "could not find out" (a non-zero result) from "not available" (0 with *available
// false). IPv4 asks the adapter list first and falls back to opening a socket, IPv6 relies on the
// adapter list alone, and the other families are probed by socket.
int TransportAvailable(EProtocol family, bool* available) {
    if (!available) return kPmBadArgument;
    if (family == IPmcNetworkAddress::kUdpIPv4) {
        if (LoadIpHelpApi() == 0 && NPmcIpHelpAPI::GetAdaptersInfo) {
            ULONG size = 0;
            // The call without a buffer is expected to fail: ERROR_BUFFER_OVERFLOW says there are
            // adapters to fetch, ERROR_NO_DATA says there are none and settles the answer. Other
            // codes settle nothing and lead to the socket probe below.
            DWORD r = NPmcIpHelpAPI::GetAdaptersInfo(nullptr, &size);
            if (r == ERROR_NO_DATA) return *available = false, 0;
            if (r == ERROR_BUFFER_OVERFLOW) {
                CPmcAdapterList list;
                const IP_ADAPTER_INFO* first = nullptr;
                int fetched = list.ipv4_adapters(&first);
                // Running out of memory is reported, since a false here would read as a host
                // without IPv4. Other fetch errors go on to the socket probe.
                if (fetched == -3) return kPmNoMemory;
                if (fetched == 0) {
                    bool any = false;
                    for (const IP_ADAPTER_INFO* a = first; a; a = a->Next)
                        if (a->Type != kIfTypeLoopback && FirstIp(a) != "0.0.0.0") any = true;
                    return *available = any, 0;
                }
            }
        }
        *available = OpenAndClose(1);
        return 0;
    }
    if (family == IPmcNetworkAddress::kUdpIPv6) {
        // Without these functions the answer is a plain false with result 0, not an error.
        if (LoadIpHelpApi() != 0 || !NPmcIpHelpAPI::GetAdaptersAddresses) return *available = false, 0;
        ULONG size = 0;
        if (NPmcIpHelpAPI::GetAdaptersAddresses(AF_INET6, kAdapterFlags, nullptr, nullptr, &size) !=
            ERROR_BUFFER_OVERFLOW)
            return *available = false, 0;
        CPmcAdapterList list;
        const IP_ADAPTER_ADDRESSES* first = nullptr;
        int fetched = list.ipv6_adapters(&first);
        if (fetched == -3) return kPmNoMemory;
        // A fetch that fails for a reason other than memory leaves this false, so it is answered
        // as not available.
        bool any = false;
        if (fetched == 0)
            for (const IP_ADAPTER_ADDRESSES* a = first; a; a = a->Next)
                if (UsableIpv6Adapter(a) && FirstUnicastNonZero(a)) any = true;
        return *available = any, 0;
    }
    *available = OpenAndClose(family);
    return 0;
}

// Counts adapters whether or not they hold a usable address, so the count can be above zero while
// TransportAvailable says false. *count is written only on success, and a family other than IPv4
// or IPv6 is a bad argument.
int AdapterCount(EProtocol family, uint32_t* count) {
    if (!count) return kPmBadArgument;
    CPmcAdapterList list;
    if (int r = list.check_available(); r != 0) return r;
    uint32_t n = 0;
    if (family == IPmcNetworkAddress::kUdpIPv4) {
        const IP_ADAPTER_INFO* first = nullptr;
        if (int r = list.ipv4_adapters(&first); r != 0) return r;
        for (const IP_ADAPTER_INFO* a = first; a; a = a->Next)
            if (a->Type != kIfTypeLoopback) ++n;
    } else if (family == IPmcNetworkAddress::kUdpIPv6) {
        const IP_ADAPTER_ADDRESSES* first = nullptr;
        if (int r = list.ipv6_adapters(&first); r != 0) return r;
        for (const IP_ADAPTER_ADDRESSES* a = first; a; a = a->Next)
            if (UsableIpv6Adapter(a)) ++n;
    } else {
        return kPmBadArgument;
    }
    *count = n;
    return 0;
}

// Finds the adapter that holds the address and returns its hardware address as text. An empty
// address matches the first suitable adapter, and kPmRefused means no adapter matched. The
// environment is passed in so that IPv6 texts are put in canonical form by the same parse_address
// a caller would use; the IPv4-only form refuses such texts, so there only the empty address can
// match.
int AdapterMacForAddress(IPmcNetworkEnvironment& environment, EProtocol family, const char* address,
                         CPmsOctetBuffer** mac) {
    if (!address || !mac) return kPmBadArgument;
    CPmcAdapterList list;
    if (int r = list.check_available(); r != 0) return r;
    char text[18];
    if (family == IPmcNetworkAddress::kUdpIPv4) {
        const IP_ADAPTER_INFO* first = nullptr;
        if (int r = list.ipv4_adapters(&first); r != 0) return r;
        for (const IP_ADAPTER_INFO* a = first; a; a = a->Next) {
            if (a->Type == kIfTypeLoopback) continue;
            if (*address == 0 || FirstIp(a) == address) {
                FormatMac(a->Address, text);
                return NewBuffer(text, mac);
            }
        }
        return kPmRefused;
    }
    if (family != IPmcNetworkAddress::kUdpIPv6) return kPmBadArgument;
    const IP_ADAPTER_ADDRESSES* first = nullptr;
    if (int r = list.ipv6_adapters(&first); r != 0) return r;
    for (const IP_ADAPTER_ADDRESSES* a = first; a; a = a->Next) {
        if (!UsableIpv6Adapter(a)) continue;
        // An adapter can carry several addresses, for example a link-local and a global one, so
        // each of them is tried before moving on.
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const SOCKADDR_IN6* in6 = Ipv6Of(u);
            if (!in6 || AllZero(in6->sin6_addr.u.Byte, 16)) continue;
            bool match = *address == 0;
            if (!match) {
                // Eight groups of four digits and seven colons make 39 characters, and the
                // terminator fills the fortieth.
                char full[40];
                const BYTE* b = in6->sin6_addr.u.Byte;
                std::snprintf(full, sizeof full,
                              "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", b[0],
                              b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                              b[13], b[14], b[15]);
                CPmsOctetBuffer* canonical = nullptr;
                // The written-out form is passed through the parser to get the short spelling:
                // fe80:0000:0000:0000:0000:0000:0000:0001 becomes fe80::1, which can then be
                // compared with the caller's text. An address that will not parse is skipped, not
                // reported.
                if (environment.parse_address(full, &canonical) != 0) continue;
                std::string c = canonical->get_data() ? canonical->get_data() : "";
                canonical->destroy();
                // Hex digits may come in either case, so FE80::1 and fe80::1 have to match.
                match = strcasecmp(c.c_str(), address) == 0;
                // Callers may name a link-local address with its scope. With scope id 12 the
                // address above is also accepted as "fe80::1%12". The plain form is tried first,
                // so a caller may leave the scope out.
                if (!match && in6->sin6_scope_id != 0) {
                    std::string scoped = c + "%" + std::to_string(static_cast<int>(in6->sin6_scope_id));
                    match = strcasecmp(scoped.c_str(), address) == 0;
                }
            }
            if (match) {
                FormatMac(a->PhysicalAddress, text);
                return NewBuffer(text, mac);
            }
        }
    }
    return kPmRefused;
}

// Compares the text with each adapter's hardware address as FormatMac writes it, ignoring case, so
// the caller's separators must be those of FormatMac.
int IsLocalMac(const char* mac, bool* local) {
    if (!mac || !local) return kPmBadArgument;
    char text[18];
    CPmcAdapterList list;
    const IP_ADAPTER_INFO* v4 = nullptr;
    // Once the IPv4 list can be read it decides the answer alone, found or not. The IPv6 list is
    // asked only when that read fails.
    if (list.ipv4_adapters(&v4) == 0) {
        bool found = false;
        for (const IP_ADAPTER_INFO* a = v4; a && !found; a = a->Next) {
            if (a->Type == kIfTypeLoopback) continue;
            FormatMac(a->Address, text);
            found = strcasecmp(text, mac) == 0;
        }
        *local = found;
        return 0;
    }
    const IP_ADAPTER_ADDRESSES* v6 = nullptr;
    int r = list.ipv6_adapters(&v6);
    bool found = false;
    if (r == 0) {
        for (const IP_ADAPTER_ADDRESSES* a = v6; a && !found; a = a->Next) {
            if (!UsableIpv6Adapter(a)) continue;
            FormatMac(a->PhysicalAddress, text);
            found = strcasecmp(text, mac) == 0;
        }
    }
    *local = found;
    // *local has been set to false even when this is an error, so the result code has to be
    // checked before a false is believed.
    return r;
}

// What both forms answer alike: routes, transports and the local adapters do not
// depend on the resolver functions.
class CPmcEnvironmentCommon : public IPmcNetworkEnvironment {
  public:
    int local_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** local) override {
        return LocalAddressFor(destination, local);
    }
    int transport_available(EProtocol family, bool* available) override {
        return TransportAvailable(family, available);
    }
    int adapter_count(EProtocol family, uint32_t* count) override { return AdapterCount(family, count); }
    int adapter_mac_for_address(EProtocol family, const char* address, CPmsOctetBuffer** mac) override {
        // Passing *this lets the shared helper reach the parse_address of whichever form is
        // running.
        return AdapterMacForAddress(*this, family, address, mac);
    }
    int is_local_mac(const char* mac, bool* local) override { return IsLocalMac(mac, local); }
};

// ---- the dual-stack form ------------------------------------------------------

class CPmcDualStackEnvironment final : public CPmcEnvironmentCommon {
  public:
    int address_family(const char* text, EProtocol* family) override {
        if (!text || !family) return kPmBadArgument;
        // The IPX test comes first because it needs no Winsock and the resolver does not know this
        // notation.
        if (IsIpxText(text)) return *family = IPmcNetworkAddress::kIpx, 0;
        SocketLibraryScope library(true);
        if (library.result() != 0) return library.result();
        // Declared after the Winsock scope so that it is destroyed before it: freeaddrinfo must
        // run while Winsock is still up. The other methods of this class keep the same order.
        AddrInfo info;
        if (info.lookup(text, nullptr, kNumericHints, AF_UNSPEC) != 0)
            return *family = IPmcNetworkAddress::kUnknown, -1;
        *family = ProtocolFromAddressFamily(info.first()->ai_family);
        return 0;
    }

    // Turns the text into the spelling getnameinfo gives for its binary address, so different
    // spellings of one IPv6 address come out alike. IPX text is returned as it was written.
    int parse_address(const char* text, CPmsOctetBuffer** canonical) override {
        if (!text || !canonical) return kPmBadArgument;
        EProtocol family;
        // address_family opens and closes its own Winsock scope, so a new one is needed for the
        // second lookup below.
        if (int r = address_family(text, &family); r != 0) return r;
        if (family == IPmcNetworkAddress::kIpx) return NewBuffer(text, canonical);
        SocketLibraryScope library(true);
        if (library.result() != 0) return library.result();
        AddrInfo info;
        if (info.lookup(text, nullptr, kNumericHints, AF_UNSPEC) != 0) return kPmFailed;
        char host[kHostBuffer];
        if (NPmcSocketAPI::getnameinfo(info.first()->ai_addr, static_cast<int>(info.first()->ai_addrlen),
                                       host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            return kPmFailed;
        return NewBuffer(host, canonical);
    }

    // Lists the addresses a host name resolves to, in resolver order. The list is handed over only
    // when complete; an error part way destroys it and leaves *addresses untouched.
    int resolve_host(const char* host, IPmsAddressList** addresses) override {
        if (!host || !addresses) return kPmBadArgument;
        SocketLibraryScope library(true);
        if (library.result() != 0) return library.result();
        AddrInfo info;
        if (info.lookup(host, nullptr, AI_PASSIVE, AF_UNSPEC) != 0) return kPmFailed;
        IPmsAddressList* list = PmNew<IPmsAddressList>();
        if (!list) return kPmNoMemory;
        for (const ADDRINFOA* a = info.first(); a; a = a->ai_next) {
            char text[kHostBuffer], service[kServiceBuffer];
            // An entry that cannot be written as text is passed over, so a successful result can
            // hold fewer addresses than the resolver found, or none.
            if (NPmcSocketAPI::getnameinfo(a->ai_addr, static_cast<int>(a->ai_addrlen), text, sizeof text,
                                           service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
                continue;
            // No service was asked for in the lookup, so the port read back here is 0.
            if (int error = AppendAddress(list, text, a->ai_family,
                                          static_cast<uint16_t>(std::strtoul(service, nullptr, 10)));
                error != 0) {
                list->destroy();
                return error;
            }
        }
        *addresses = list;
        return 0;
    }

    int reverse_lookup(const char* address, CPmsOctetBuffer** host) override {
        if (!address || !host) return kPmBadArgument;
        SocketLibraryScope library(true);
        if (library.result() != 0) return library.result();
        AddrInfo info;
        // The input must already be a numeric address; a host name is refused here and not
        // resolved first.
        if (info.lookup(address, nullptr, kNumericHints, AF_UNSPEC) != 0) return kPmFailed;
        char name[kHostBuffer];
        // NI_NAMEREQD makes an address without a name fail. Without it getnameinfo would return
        // the number again and it would pass for a name.
        if (NPmcSocketAPI::getnameinfo(info.first()->ai_addr, static_cast<int>(info.first()->ai_addrlen),
                                       name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
            return kPmFailed;
        return NewBuffer(name, host);
    }

    int local_host_address(EProtocol family, IPmcNetworkAddress** address) override {
        if (!address) return kPmBadArgument;
        if (family == IPmcNetworkAddress::kIpx) return kPmUnsupported;
        SocketLibraryScope library(true);
        if (library.result() != 0) return library.result();
        // The zeroed array together with the length of one less keeps a terminator in place even
        // if the name fills the buffer.
        char name[kHostBuffer] = {};
        if (NPmcSocketAPI::gethostname(name, sizeof name - 1) != 0) return kPmFailed;
        AddrInfo info;
        // Only the first address the resolver returns for the local name is used, so on a host
        // with several the resolver's order decides.
        if (info.lookup(name, nullptr, AI_PASSIVE, AddressFamilyFromProtocol(family)) != 0) return kPmFailed;
        char text[kHostBuffer], service[kServiceBuffer];
        if (NPmcSocketAPI::getnameinfo(info.first()->ai_addr, static_cast<int>(info.first()->ai_addrlen),
                                       text, sizeof text, service, sizeof service,
                                       NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return kPmFailed;
        int error = 0;
        IPmcNetworkAddress* made = CreateNetworkAddress(&error);
        if (!made) return kPmNoMemory;
        // The family is taken from the result and not from the argument, so the address is
        // labelled with what was really found.
        error = made->set(text, ProtocolFromAddressFamily(info.first()->ai_family),
                          static_cast<uint16_t>(std::strtoul(service, nullptr, 10)));
        if (error != 0) {
            made->release();
            return error;
        }
        *address = made;
        return 0;
    }

    int service_port(const char* service, EProtocol family, uint16_t* port) override {
        if (!service || !port) return kPmBadArgument;
        SocketLibraryScope library(true);
        if (library.result() != 0) return library.result();
        AddrInfo info;
        // A null node with a service name asks for the port alone; the address in the result is a
        // wildcard and is ignored.
        if (info.lookup(nullptr, service, AI_PASSIVE, AddressFamilyFromProtocol(family)) != 0) return kPmFailed;
        char text[kServiceBuffer];
        // getnameinfo converts the port from network byte order and writes it in decimal, so the
        // number stored below is in host order.
        if (NPmcSocketAPI::getnameinfo(info.first()->ai_addr, static_cast<int>(info.first()->ai_addrlen),
                                       nullptr, 0, text, sizeof text, NI_NUMERICSERV) != 0)
            return kPmFailed;
        *port = static_cast<uint16_t>(std::strtoul(text, nullptr, 10));
        return 0;
    }
};

// ---- the IPv4-only form -------------------------------------------------------

class CPmcIPv4Environment final : public CPmcEnvironmentCommon {
  public:
    // Decides from the text alone, without starting Winsock. Host names and IPv6 texts get
    // kUnknown together with kPmRefused.
    int address_family(const char* text, EProtocol* family) override {
        if (!text || !family) return kPmBadArgument;
        unsigned n[4];
        if (ReadDottedDecimal(text, n)) return *family = IPmcNetworkAddress::kUdpIPv4, 0;
        if (IsIpxText(text)) return *family = IPmcNetworkAddress::kIpx, 0;
        *family = IPmcNetworkAddress::kUnknown;
        return kPmRefused;
    }

    int parse_address(const char* text, CPmsOctetBuffer** canonical) override {
        if (!text || !canonical) return kPmBadArgument;
        unsigned n[4];
        if (ReadDottedDecimal(text, n)) {
            char rebuilt[16];
            std::snprintf(rebuilt, sizeof rebuilt, "%u.%u.%u.%u", n[0], n[1], n[2], n[3]);
            return NewBuffer(rebuilt, canonical);
        }
        if (IsIpxText(text)) return NewBuffer(text, canonical);
        return kPmRefused;
    }

    int resolve_host(const char* host, IPmsAddressList** addresses) override {
        if (!host || !addresses) return kPmBadArgument;
        SocketLibraryScope library(false);
        if (library.result() != 0) return library.result();
        // The entry belongs to Winsock, which reuses it for later calls on this thread; it is read
        // before the scope ends and must not be freed.
        const HOSTENT* entry = NPmcSocketAPI::gethostbyname(host);
        if (!entry) return kPmFailed;
        IPmsAddressList* list = PmNew<IPmsAddressList>();
        if (!list) return kPmNoMemory;
        for (char** a = entry->h_addr_list; a && *a; ++a) {
            IN_ADDR in;
            // The list holds plain char pointers with no promise of alignment, so the four bytes
            // are copied and not read through a cast.
            std::memcpy(&in, *a, sizeof in);
            // inet_ntoa writes into a buffer it reuses, so each text is passed to AppendAddress
            // before the next one is made.
            const char* text = NPmcSocketAPI::inet_ntoa(in);
            if (int error = text ? AppendAddress(list, text, entry->h_addrtype, 0) : kPmFailed; error != 0) {
                list->destroy();
                return error;
            }
        }
        *addresses = list;
        return 0;
    }

    int reverse_lookup(const char* address, CPmsOctetBuffer** host) override {
        if (!address || !host) return kPmBadArgument;
        SocketLibraryScope library(false);
        if (library.result() != 0) return library.result();
        ULONG value = NPmcSocketAPI::inet_addr(address);
        // inet_addr returns INADDR_NONE for bad text, but the broadcast address has that same
        // all-ones value. The text comparison tells the two apart.
        if (value == INADDR_NONE && std::strncmp(address, "255.255.255.255", 15) != 0) return kPmFailed;
        // The value from inet_addr is already in network byte order, as gethostbyaddr expects, so
        // it is passed on without a swap.
        const HOSTENT* entry =
            NPmcSocketAPI::gethostbyaddr(reinterpret_cast<const char*>(&value), 4, AF_INET);
        if (!entry || !entry->h_name) return kPmFailed;
        return NewBuffer(entry->h_name, host);
    }

    int local_host_address(EProtocol family, IPmcNetworkAddress** address) override {
        if (!address) return kPmBadArgument;
        // The family serves only to refuse IPX here; for other values the answer is whatever
        // gethostbyname finds for the local name.
        if (family == IPmcNetworkAddress::kIpx) return kPmUnsupported;
        SocketLibraryScope library(false);
        if (library.result() != 0) return library.result();
        char name[kHostBuffer] = {};
        if (NPmcSocketAPI::gethostname(name, sizeof name - 1) != 0) return kPmFailed;
        const HOSTENT* entry = NPmcSocketAPI::gethostbyname(name);
        if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return kPmFailed;
        IN_ADDR in;
        std::memcpy(&in, entry->h_addr_list[0], sizeof in);
        const char* text = NPmcSocketAPI::inet_ntoa(in);
        if (!text) return kPmFailed;
        int error = 0;
        IPmcNetworkAddress* made = CreateNetworkAddress(&error);
        if (!made) return kPmNoMemory;
        if ((error = made->set(text, ProtocolFromAddressFamily(entry->h_addrtype), 0)) != 0) {
            made->release();
            return error;
        }
        *address = made;
        return 0;
    }

    int service_port(const char* service, EProtocol, uint16_t* port) override {
        if (!service || !port) return kPmBadArgument;
        SocketLibraryScope library(false);
        if (library.result() != 0) return library.result();
        const SERVENT* entry = NPmcSocketAPI::getservbyname(service, "udp");
        if (!entry) return kPmFailed;
        *port = static_cast<uint16_t>(entry->s_port);  // as the services entry stores it
        return 0;
    }
};

// Held only while the environment is being created; later readers go through the atomic pointer
// without it.
CriticalSection g_environment_lock;
std::atomic<IPmcNetworkEnvironment*> g_environment{nullptr};
// Which form g_environment points to. It has a meaning only once that pointer is set.
std::atomic<bool> g_dual_stack{false};

void DestroyEnvironmentAtExit() {
    delete g_environment.exchange(nullptr);
}

}  // namespace

// Creates the environment once and lends it out; callers must not delete it. A null argument is
// allowed and simply makes sure that it exists.
int GetNetworkEnvironment(IPmcNetworkEnvironment** environment) {
    IPmcNetworkEnvironment* current = g_environment.load();
    if (!current) {
        ScopedLock hold(g_environment_lock);
        // Read again under the lock, because another thread may have created the environment
        // between the first check and taking the lock.
        current = g_environment.load();
        if (!current) {
            // The dual-stack methods call getaddrinfo and getnameinfo without a null test of their
            // own, so they depend on this check having passed.
            bool dual = SocketApiSupportsIpv6();
            current = dual ? static_cast<IPmcNetworkEnvironment*>(PmNew<CPmcDualStackEnvironment>())
                           : static_cast<IPmcNetworkEnvironment*>(PmNew<CPmcIPv4Environment>());
            if (!current) return kPmNoMemory;
            // Stored before the pointer: a thread that sees the environment in
            // NetworkEnvironmentIsDualStack then also sees the right flag.
            g_dual_stack = dual;
            g_environment = current;
            std::atexit(DestroyEnvironmentAtExit);
        }
    }
    if (environment) *environment = current;
    return 0;
}

bool NetworkEnvironmentIsDualStack() {
    return g_environment.load() && g_dual_stack.load();
}

int ParseAddress(const char* text, CPmsOctetBuffer** canonical) {
    IPmcNetworkEnvironment* environment = nullptr;
    if (int r = GetNetworkEnvironment(&environment); r != 0) return r;
    return environment->parse_address(text, canonical);
}

int IsAddressText(const char* text, bool* is_address) {
    IPmcNetworkEnvironment* environment = nullptr;
    if (int r = GetNetworkEnvironment(&environment); r != 0) return r;
    EProtocol family = IPmcNetworkAddress::kUnknown;
    // A text the environment cannot place comes back as its error code and *is_address stays as it
    // was, so callers must look at the result first.
    if (int r = environment->address_family(text, &family); r != 0) return r;
    if (is_address) *is_address = family != IPmcNetworkAddress::kUnknown;
    return 0;
}

int AddressFamilyOf(const char* text, EProtocol* family) {
    IPmcNetworkEnvironment* environment = nullptr;
    if (int r = GetNetworkEnvironment(&environment); r != 0) return r;
    return environment->address_family(text, family);
}

int SameAddress(const char* a, const char* b, bool* same) {
    if (!same) return kPmBadArgument;
    CPmsOctetBuffer* first = nullptr;
    if (int r = ParseAddress(a, &first); r != 0) return r;
    CPmsOctetBuffer* second = nullptr;
    if (int r = ParseAddress(b, &second); r != 0) {
        first->destroy();
        return r;
    }
    *same = first->equals_buffer(second);
    first->destroy();
    second->destroy();
    return 0;
}

int IsTransportAvailable(EProtocol family, bool* available) {
    IPmcNetworkEnvironment* environment = nullptr;
    if (int r = GetNetworkEnvironment(&environment); r != 0) return r;
    return environment->transport_available(family, available);
}

// A null port is passed on as 0, which leaves the choice of port to the system. The caller gives
// the socket back with release(), as OpenAndClose does.
int OpenTransportSocket(int transport, const uint16_t* port, DataGramSocket** socket) {
    if (!socket) return kPmBadArgument;
    return CreateDataGramSocket(transport, port ? *port : 0, socket);
}

}  // namespace kelv::pm
