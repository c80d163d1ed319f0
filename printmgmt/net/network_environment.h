// The network environment: one per process, chosen once. The dual-stack form works
// through getaddrinfo and getnameinfo when the socket library has them; the
// IPv4-only form through the classic resolver functions. It answers the family and
// canonical form of address texts, name and reverse lookups, the local host's
// address, service ports, which transports the host offers and facts about the
// local adapters.
#pragma once

#include <cstdint>

#include "printmgmt/base/octet_buffer.h"
#include "printmgmt/net/network_address.h"

namespace kelv::pm {

class DataGramSocket;

class IPmcNetworkEnvironment {
  public:
    using EProtocol = IPmcNetworkAddress::EProtocol;

    [[nodiscard]] virtual int parse_address(const char* text, CPmsOctetBuffer** canonical) = 0;
    [[nodiscard]] virtual int address_family(const char* text, EProtocol* family) = 0;
    [[nodiscard]] virtual int resolve_host(const char* host, IPmsAddressList** addresses) = 0;
    [[nodiscard]] virtual int reverse_lookup(const char* address, CPmsOctetBuffer** host) = 0;
    [[nodiscard]] virtual int local_host_address(EProtocol family, IPmcNetworkAddress** address) = 0;
    [[nodiscard]] virtual int service_port(const char* service, EProtocol family, uint16_t* port) = 0;
    [[nodiscard]] virtual int local_address_for(IPmcNetworkAddress* destination,
                                                IPmcNetworkAddress** local) = 0;
    [[nodiscard]] virtual int transport_available(EProtocol family, bool* available) = 0;
    [[nodiscard]] virtual int adapter_count(EProtocol family, uint32_t* count) = 0;
    [[nodiscard]] virtual int adapter_mac_for_address(EProtocol family, const char* address,
                                                      CPmsOctetBuffer** mac) = 0;
    [[nodiscard]] virtual int is_local_mac(const char* mac, bool* local) = 0;

    virtual ~IPmcNetworkEnvironment() = default;
};

// The environment, created on first use (-3 when it cannot be made).
[[nodiscard]] int GetNetworkEnvironment(IPmcNetworkEnvironment** environment);
// Whether the process's environment is the dual-stack one (after creation).
bool NetworkEnvironmentIsDualStack();

[[nodiscard]] int ParseAddress(const char* text, CPmsOctetBuffer** canonical);
[[nodiscard]] int IsAddressText(const char* text, bool* is_address);
[[nodiscard]] int AddressFamilyOf(const char* text, IPmcNetworkAddress::EProtocol* family);
[[nodiscard]] int SameAddress(const char* a, const char* b, bool* same);
[[nodiscard]] int IsTransportAvailable(IPmcNetworkAddress::EProtocol family, bool* available);

// A datagram socket of the transport (Part of the socket layer), bound to `port`.
[[nodiscard]] int OpenTransportSocket(int transport, const uint16_t* port, DataGramSocket** socket);

// The IPv4 and IPv6 local-address choice for a destination (route selector and
// IP Helper), shared by both implementations.
[[nodiscard]] int LocalAddressFor(IPmcNetworkAddress* destination, IPmcNetworkAddress** local);

}  // namespace kelv::pm
