// The virtual module "iphlpapi.dll" over getifaddrs and the host's IPv4 route
// table. What is hard: the adapter lists are chains of records pointing into the
// caller's one buffer, so their size is computed first and the records are laid
// out (8-byte aligned) only when the buffer is large enough.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loader/built_in_modules.h"
#include "net/host_net.h"
#include "platform/virtual_modules.h"
#include "win/iphlpapi.h"

namespace kelv::platform::net {
namespace {

// Translates the host's interface and route lists into Windows network-configuration records. The
// list and table queries ask the host layer for their data, compute the bytes the answer needs,
// and then either report that size with an error or fill the caller's buffer, so a caller
// typically asks twice. Plain tables end in FillTable, while the variable-length adapter list runs
// LayOutAddresses twice over a Layout, first to measure and then to write. IPv4 addresses stay in
// network order inside binary records and are swapped just for sorting and text.
size_t Align(size_t n) {
    // Adding 7 before clearing the low three bits rounds up to a multiple of 8: 13 becomes 20 and
    // then 16, while 16 becomes 23 and then 16 again.
    return (n + 7) & ~size_t{7};
}

uint32_t Ntohl(uint32_t v) {
    return __builtin_bswap32(v);
}

// One layout pass: measures when `base` is null, writes otherwise.
class Layout {
  public:
    explicit Layout(uint8_t* base) : base_(base) {}
    // Hands out the next block of n bytes, or null while measuring. The offset advances in both
    // modes, so two passes making the same requests in the same order agree on the total.
    void* take(size_t n) {
        void* p = base_ ? base_ + used_ : nullptr;
        used_ += Align(n);
        return p;
    }
    size_t used() const { return used_; }

  private:
    // Borrowed from the caller and not freed here; null selects the measuring mode.
    uint8_t* base_;
    // Stays a multiple of 8 because each request is rounded up, so a block is as well aligned as
    // the base itself, up to 8 bytes.
    size_t used_ = 0;
};

// Cuts the text to fit and terminates it: with room for 16, a 20-character text keeps its first
// 15. The room must be at least 1, since room - 1 would wrap around for 0.
void CopyText(char* target, size_t room, const std::string& text) {
    size_t n = std::min(room - 1, text.size());
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

void Dotted(uint32_t network_order, char text[16]) {
    uint32_t v = Ntohl(network_order);
    std::snprintf(text, 16, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

// Returns one fixed-size record per non-loopback interface, chained through Next inside the
// caller's array. Having loopback alone counts as no data.
DWORD WINAPI GetAdaptersInfoImpl(PIP_ADAPTER_INFO info, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    std::vector<HostInterface> adapters;
    for (HostInterface& i : HostInterfaces())
        if (i.win_type != IF_TYPE_SOFTWARE_LOOPBACK) adapters.push_back(std::move(i));
    if (adapters.empty()) return ERROR_NO_DATA;
    // These records embed their strings, so a plain multiplication gives the size and no layout
    // pass is needed.
    ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (!info || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    // Clears what the loop leaves unset, such as the Next pointers inside the embedded address
    // lists.
    std::memset(info, 0, needed);
    for (size_t k = 0; k < adapters.size(); ++k) {
        const HostInterface& i = adapters[k];
        IP_ADAPTER_INFO& a = info[k];
        // The chain follows array order and the last record ends it with null.
        a.Next = k + 1 < adapters.size() ? &info[k + 1] : nullptr;
        a.ComboIndex = i.index;
        CopyText(a.AdapterName, sizeof a.AdapterName, i.name);
        CopyText(a.Description, sizeof a.Description, i.name);
        a.AddressLength = i.hardware_length;
        std::memcpy(a.Address, i.hardware, sizeof a.Address);
        a.Index = i.index;
        a.Type = i.win_type;
        // An interface without an IPv4 address keeps these zero texts, so its entry still holds a
        // well-formed address and mask.
        char text[16] = "0.0.0.0", mask[16] = "0.0.0.0";
        if (!i.ipv4.empty()) {
            // This record carries just the first IPv4 address of the interface; GetIpAddrTableImpl
            // gives a row to each of them.
            Dotted(i.ipv4[0].address, text);
            Dotted(i.ipv4[0].mask, mask);
        }
        CopyText(a.IpAddressList.IpAddress.String, 16, text);
        CopyText(a.IpAddressList.IpMask.String, 16, mask);
        CopyText(a.GatewayList.IpAddress.String, 16, "0.0.0.0");
        // Points into the record itself, so the caller's buffer cannot be moved to another place
        // without breaking this pointer and Next.
        a.CurrentIpAddress = &a.IpAddressList;
    }
    return NO_ERROR;
}

// Lays the adapter list out in `base` (or only measures it).
size_t LayOutAddresses(const std::vector<HostInterface>& interfaces, ULONG family, ULONG flags,
                       uint8_t* base) {
    // Both passes must make the same take calls for the same input. A request that depended on
    // base would make the measured size differ from what the writing pass uses.
    Layout layout(base);
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (const HostInterface& i : interfaces) {
        // The first block starts at base itself, which is why the caller's buffer pointer doubles
        // as the head of the list.
        auto* a = static_cast<IP_ADAPTER_ADDRESSES*>(layout.take(sizeof(IP_ADAPTER_ADDRESSES)));
        char* name = static_cast<char*>(layout.take(i.name.size() + 1));
        // The strings follow their adapter record. For the name "eth0" the narrow copy needs 5
        // bytes and takes 8, and the wide copy needs 5 units, or 10 bytes at two bytes each, and
        // takes 16.
        auto* wide = static_cast<WCHAR*>(layout.take((i.name.size() + 1) * sizeof(WCHAR)));
        auto* empty = static_cast<WCHAR*>(layout.take(sizeof(WCHAR)));
        if (base) {
            std::memset(a, 0, sizeof *a);
            a->Length = sizeof *a;
            a->IfIndex = i.index;
            std::memcpy(name, i.name.c_str(), i.name.size() + 1);
            // The loop runs through size() so that the terminator is copied too. Going through
            // unsigned char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending it.
            for (size_t c = 0; c <= i.name.size(); ++c)
                wide[c] = static_cast<unsigned char>(i.name.c_str()[c]);
            *empty = 0;
            a->AdapterName = name;
            a->DnsSuffix = empty;
            // Description and FriendlyName share one wide string in the buffer, so changing the
            // text through one changes the other.
            a->Description = wide;
            a->FriendlyName = wide;
            std::memcpy(a->PhysicalAddress, i.hardware, sizeof a->PhysicalAddress);
            a->PhysicalAddressLength = i.hardware_length;
            a->Mtu = i.mtu;
            a->IfType = i.win_type;
            a->OperStatus = i.up ? 1 : 2;
            a->Ipv6IfIndex = i.index;
            if (previous) previous->Next = a;
            previous = a;
        }
        // Comes after the adapter has been linked, so skipping unicast addresses still lists the
        // adapter, with a null address list.
        if (flags & GAA_FLAG_SKIP_UNICAST) continue;
        IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
        // Clears and fills a unicast record, then appends it to the adapter's chain. While
        // measuring, the pointers are null and it returns at once.
        auto link = [&](IP_ADAPTER_UNICAST_ADDRESS* u, void* address, int length) {
            if (!base) return;
            std::memset(u, 0, sizeof *u);
            u->Length = sizeof *u;
            u->Address.lpSockaddr = static_cast<LPSOCKADDR>(address);
            u->Address.iSockaddrLength = length;
            u->DadState = 4;  // preferred
            u->ValidLifetime = u->PreferredLifetime = 0xffffffff;
            // The first address of an adapter hangs from the adapter record and later ones from
            // their predecessor; last starts at null again for each adapter.
            if (last)
                last->Next = u;
            else
                a->FirstUnicastAddress = u;
            last = u;
        };
        // AF_UNSPEC passes both this test and the IPv6 one, so IPv4 addresses come before IPv6
        // ones in the chain.
        if (family == AF_UNSPEC || family == AF_INET)
            for (const HostIPv4& v4 : i.ipv4) {
                auto* u =
                    static_cast<IP_ADAPTER_UNICAST_ADDRESS*>(layout.take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
                auto* in = static_cast<SOCKADDR_IN*>(layout.take(sizeof(SOCKADDR_IN)));
                if (base) {
                    std::memset(in, 0, sizeof *in);
                    in->sin_family = AF_INET;
                    // Copied without a swap because the socket address also holds network order.
                    in->sin_addr.S_un.S_addr = v4.address;
                    u->OnLinkPrefixLength = static_cast<UCHAR>(__builtin_popcount(v4.mask));
                }
                link(u, in, sizeof(SOCKADDR_IN));
            }
        if (family == AF_UNSPEC || family == AF_INET6)
            for (const HostIPv6& v6 : i.ipv6) {
                auto* u =
                    static_cast<IP_ADAPTER_UNICAST_ADDRESS*>(layout.take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
                auto* in6 = static_cast<SOCKADDR_IN6*>(layout.take(sizeof(SOCKADDR_IN6)));
                if (base) {
                    std::memset(in6, 0, sizeof *in6);
                    in6->sin6_family = AF_INET6;
                    std::memcpy(in6->sin6_addr.u.Byte, v6.address, 16);
                    in6->sin6_scope_id = v6.scope_id;
                }
                link(u, in6, sizeof(SOCKADDR_IN6));
                // Written after link, which zeroes the whole record first.
                if (base) u->OnLinkPrefixLength = static_cast<UCHAR>(v6.prefix_length);
            }
    }
    return layout.used();
}

ULONG WINAPI GetAdaptersAddressesImpl(ULONG family, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES addresses,
                                      PULONG size) {
    if (!size || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6))
        return ERROR_INVALID_PARAMETER;
    // One snapshot serves both passes. Asking the host again before writing could bring a longer
    // list than the one measured and overrun the buffer.
    std::vector<HostInterface> interfaces = HostInterfaces();
    if (interfaces.empty()) return ERROR_NO_DATA;
    size_t needed = LayOutAddresses(interfaces, family, flags, nullptr);
    // A null buffer is a size query whatever size says; otherwise a buffer of exactly the needed
    // size is enough.
    if (!addresses || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    LayOutAddresses(interfaces, family, flags, reinterpret_cast<uint8_t*>(addresses));
    return NO_ERROR;
}

DWORD WINAPI GetBestInterfaceExImpl(struct sockaddr* destination, PDWORD index) {
    if (!destination || !index) return ERROR_INVALID_PARAMETER;
    // The caller passes no length, so it is derived from the family; a family other than AF_INET6
    // is given the IPv4 length.
    int length = destination->sa_family == AF_INET6 ? static_cast<int>(sizeof(SOCKADDR_IN6))
                                                    : static_cast<int>(sizeof(SOCKADDR_IN));
    uint32_t found = 0;
    if (!HostBestInterface(destination, length, found)) return ERROR_NETWORK_UNREACHABLE;
    *index = found;
    return NO_ERROR;
}

// Answers a table of rows: a size query, or the rows when the buffer is large enough.
template <class Table, class Row>
DWORD FillTable(Table* table, PULONG size, const std::vector<Row>& rows) {
    if (!size) return ERROR_INVALID_PARAMETER;
    // Counts from the start of the row array and reserves at least one row, so an empty table asks
    // for the same size as a table with one row.
    ULONG needed =
        static_cast<ULONG>(offsetof(Table, table) + std::max<size_t>(rows.size(), 1) * sizeof(Row));
    if (!table || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) table->table[k] = rows[k];
    return NO_ERROR;
}

DWORD WINAPI GetIpForwardTableImpl(PMIB_IPFORWARDTABLE table, PULONG size, BOOL order) {
    std::vector<MIB_IPFORWARDROW> rows;
    for (const HostRoute& r : HostRoutesV4()) {
        MIB_IPFORWARDROW row{};
        row.dwForwardDest = r.destination;
        row.dwForwardMask = r.mask;
        row.dwForwardNextHop = r.next_hop;
        row.dwForwardIfIndex = r.if_index;
        row.dwForwardType = r.next_hop ? 4 : 3;
        row.dwForwardProto = 2;
        row.dwForwardMetric1 = r.metric;
        rows.push_back(row);
    }
    // The sort is stable, so routes with equal destinations keep the order in which the host
    // listed them.
    if (order)
        std::stable_sort(rows.begin(), rows.end(), [](const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
            return Ntohl(a.dwForwardDest) < Ntohl(b.dwForwardDest);
        });
    return FillTable(table, size, rows);
}

// Counts loopback too, unlike GetAdaptersInfoImpl, and so agrees with the rows GetIfTableImpl
// builds from the same interface list.
DWORD WINAPI GetNumberOfInterfacesImpl(PDWORD count) {
    if (!count) return ERROR_INVALID_PARAMETER;
    *count = static_cast<DWORD>(HostInterfaces().size());
    return NO_ERROR;
}

// The unnamed third argument, the sort request, is ignored: rows keep the host's interface order.
DWORD WINAPI GetIfTableImpl(PMIB_IFTABLE table, PULONG size, BOOL) {
    std::vector<MIB_IFROW> rows;
    for (const HostInterface& i : HostInterfaces()) {
        MIB_IFROW row{};
        // Stops one unit short of the array, so the zero from row{} remains as terminator however
        // long the name is.
        for (size_t c = 0; c < i.name.size() && c + 1 < MAX_INTERFACE_NAME_LEN; ++c)
            row.wszName[c] = static_cast<unsigned char>(i.name[c]);
        row.dwIndex = i.index;
        row.dwType = i.win_type;
        row.dwMtu = i.mtu;
        row.dwPhysAddrLen = i.hardware_length;
        std::memcpy(row.bPhysAddr, i.hardware, sizeof row.bPhysAddr);
        row.dwAdminStatus = i.up ? 1 : 2;
        row.dwOperStatus = i.up ? 5 : 0;
        // Limited to one less than the maximum, which leaves a zero byte after a truncated
        // description.
        row.dwDescrLen = static_cast<DWORD>(std::min<size_t>(i.name.size(), MAXLEN_IFDESCR - 1));
        std::memcpy(row.bDescr, i.name.data(), row.dwDescrLen);
        rows.push_back(row);
    }
    return FillTable(table, size, rows);
}

// Builds one row per IPv4 address: an interface with two addresses appears twice under the same
// index, and one with none does not appear.
DWORD WINAPI GetIpAddrTableImpl(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
    std::vector<MIB_IPADDRROW> rows;
    for (const HostInterface& i : HostInterfaces())
        for (const HostIPv4& v4 : i.ipv4) {
            MIB_IPADDRROW row{};
            row.dwAddr = v4.address;
            row.dwIndex = i.index;
            row.dwMask = v4.mask;
            row.dwBCastAddr = 1;
            row.dwReasmSize = 65535;
            row.wType = 1;
            rows.push_back(row);
        }
    if (order)
        std::stable_sort(rows.begin(), rows.end(), [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
            return Ntohl(a.dwAddr) < Ntohl(b.dwAddr);
        });
    return FillTable(table, size, rows);
}

template <class F>
VirtualExport Export(const char* name, F* function) {
    // The type is erased here, so a caller must use the exact signature and calling convention
    // that belongs to the exported name.
    return {name, reinterpret_cast<void*>(function)};
}

void RegisterHelperLibrary() {
    RegisterVirtualModule("iphlpapi.dll", {
                                              Export("GetAdaptersInfo", &GetAdaptersInfoImpl),
                                              Export("GetAdaptersAddresses", &GetAdaptersAddressesImpl),
                                              Export("GetBestInterfaceEx", &GetBestInterfaceExImpl),
                                              Export("GetIpForwardTable", &GetIpForwardTableImpl),
                                              Export("GetNumberOfInterfaces", &GetNumberOfInterfacesImpl),
                                              Export("GetIfTable", &GetIfTableImpl),
                                              Export("GetIpAddrTable", &GetIpAddrTableImpl),
                                          });
}

// Its construction during static initialisation hands over the registration function, so no other
// code in this file has to call it.
const BuiltInModules g_registered(&RegisterHelperLibrary, "iphlpapi.dll");

}  // namespace
}  // namespace kelv::platform::net
