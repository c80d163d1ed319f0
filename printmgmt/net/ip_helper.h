// The IP Helper binding (iphlpapi.dll, loaded once per process, every function
// optional) and the adapter lists read through it.
#pragma once

#include <cstdint>

#include "win/iphlpapi.h"

namespace kelv::pm {

namespace NPmcIpHelpAPI {
extern GetBestInterfaceEx_fn* GetBestInterfaceEx;
extern GetAdaptersInfo_fn* GetAdaptersInfo;
extern GetAdaptersAddresses_fn* GetAdaptersAddresses;
// Looks the three functions up; a missing one stays null (logged). Always 0.
int set_api(HMODULE module);
}  // namespace NPmcIpHelpAPI

// Loads iphlpapi.dll once: 0, or -10 when it cannot be loaded (tried again later).
[[nodiscard]] int LoadIpHelpApi();

// Interface types of the adapter lists.
constexpr uint32_t kIfTypeLoopback = 24;
constexpr uint32_t kIfTypeTunnel = 131;
// GetAdaptersAddresses flags: skip anycast, multicast and DNS servers; include prefixes.
constexpr ULONG kAdapterFlags = 0x1E;

// The last adapter list fetched (IPv4 from GetAdaptersInfo or IPv6 from
// GetAdaptersAddresses); owned, replaced by each fetch.
class CPmcAdapterList {
  public:
    CPmcAdapterList() = default;
    ~CPmcAdapterList();
    CPmcAdapterList(const CPmcAdapterList&) = delete;
    CPmcAdapterList& operator=(const CPmcAdapterList&) = delete;

    [[nodiscard]] int check_available();
    [[nodiscard]] int ipv4_adapters(const IP_ADAPTER_INFO** first);
    [[nodiscard]] int ipv6_adapters(const IP_ADAPTER_ADDRESSES** first);

  private:
    void drop();
    void* buffer_ = nullptr;
};

// Whether a GetAdaptersAddresses chain (records, unicast entries, socket
// addresses) lies wholly inside the `size`-byte buffer it came in.
bool AdapterChainInside(const void* buffer, size_t size);

// "%02X-%02X-%02X-%02X-%02X-%02X" of the first six hardware address bytes.
void FormatMac(const BYTE* address, char text[18]);

}  // namespace kelv::pm
