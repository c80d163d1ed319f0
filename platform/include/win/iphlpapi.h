// IP Helper as the stand-in offers it ("iphlpapi.dll"): adapter lists, the best
// interface for a destination and the IPv4 route, interface and address tables,
// in the Windows layouts. Reached through LoadLibrary and GetProcAddress, so the
// functions are declared as function types.
#pragma once

#include "win/winsock.h"

// Fixes the binary shape of the records that adapter and routing queries fill in. Adapter records
// form linked lists through Next, with addresses hanging off each adapter, while the route,
// interface and address tables are a row count followed by packed rows. The function types at the
// end tie these records to the calls, most of which pair a buffer with a size pointer. The static
// assertions stop the build if a type width or padding moves a field.
typedef ULONG* PULONG;

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MAX_INTERFACE_NAME_LEN 256
#define MAXLEN_PHYSADDR 8
#define MAXLEN_IFDESCR 256
#define ANY_SIZE 1

#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24
#define IF_TYPE_TUNNEL 131
#define MIB_IF_TYPE_LOOPBACK 24

// Each flag is its own bit, so they combine with OR: skipping anycast, multicast and DNS servers
// together gives 0x000E.
#define GAA_FLAG_SKIP_UNICAST 0x0001
#define GAA_FLAG_SKIP_ANYCAST 0x0002
#define GAA_FLAG_SKIP_MULTICAST 0x0004
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008
#define GAA_FLAG_INCLUDE_PREFIX 0x0010

#define ERROR_NETWORK_UNREACHABLE 1231L

typedef struct _IP_ADDRESS_STRING {
    char String[16];
} IP_ADDRESS_STRING, IP_MASK_STRING;

typedef struct _IP_ADDR_STRING {
    struct _IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;
// With 8-byte pointers the fields end at 8 + 16 + 16 + 4 = 44 and pad to 48. A 4-byte pointer
// would fail this check.
static_assert(sizeof(IP_ADDR_STRING) == 48 && offsetof(IP_ADDR_STRING, IpMask) == 24);

typedef struct _IP_ADAPTER_INFO {
    struct _IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    // The extra 4 bytes here and in Description count towards the offsets: 12 + 260 + 132 + 4 puts
    // Address at 408.
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;
    // The first node is embedded, not pointed to, so a walk starts at its address and follows Next
    // until null.
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    int64_t LeaseObtained;
    int64_t LeaseExpires;
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;
static_assert(sizeof(IP_ADAPTER_INFO) == 704 && offsetof(IP_ADAPTER_INFO, Address) == 408 &&
              offsetof(IP_ADAPTER_INFO, Type) == 420 && offsetof(IP_ADAPTER_INFO, IpAddressList) == 440);

typedef struct _SOCKET_ADDRESS {
    LPSOCKADDR lpSockaddr;
    INT iSockaddrLength;
} SOCKET_ADDRESS, *PSOCKET_ADDRESS;
static_assert(sizeof(SOCKET_ADDRESS) == 16);

typedef struct _IP_ADAPTER_UNICAST_ADDRESS {
    // The 64-bit member overlays the two 32-bit ones, so it adds no size and keeps the record on
    // an 8-byte boundary.
    union {
        ULONGLONG Alignment;
        struct {
            ULONG Length;
            DWORD Flags;
        };
    };
    struct _IP_ADAPTER_UNICAST_ADDRESS* Next;
    SOCKET_ADDRESS Address;
    INT PrefixOrigin;
    INT SuffixOrigin;
    INT DadState;
    ULONG ValidLifetime;
    ULONG PreferredLifetime;
    ULONG LeaseLifetime;
    // A prefix length in bits, unlike the text mask in IP_ADDR_STRING: 24 corresponds to
    // 255.255.255.0.
    UCHAR OnLinkPrefixLength;
} IP_ADAPTER_UNICAST_ADDRESS, *PIP_ADAPTER_UNICAST_ADDRESS;
static_assert(sizeof(IP_ADAPTER_UNICAST_ADDRESS) == 64 &&
              offsetof(IP_ADAPTER_UNICAST_ADDRESS, Address) == 16);

// The adapter record up to the prefix list; every field the system reads is here.
typedef struct _IP_ADAPTER_ADDRESSES {
    union {
        ULONGLONG Alignment;
        struct {
            ULONG Length;
            DWORD IfIndex;
        };
    };
    struct _IP_ADAPTER_ADDRESSES* Next;
    char* AdapterName;
    PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
    void* FirstAnycastAddress;
    void* FirstMulticastAddress;
    void* FirstDnsServerAddress;
    WCHAR* DnsSuffix;
    WCHAR* Description;
    WCHAR* FriendlyName;
    BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD PhysicalAddressLength;
    DWORD Flags;
    DWORD Mtu;
    DWORD IfType;
    INT OperStatus;
    DWORD Ipv6IfIndex;
    DWORD ZoneIndices[16];
    void* FirstPrefix;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;
static_assert(sizeof(IP_ADAPTER_ADDRESSES) == 184 && offsetof(IP_ADAPTER_ADDRESSES, PhysicalAddress) == 80 &&
              offsetof(IP_ADAPTER_ADDRESSES, IfType) == 100 &&
              offsetof(IP_ADAPTER_ADDRESSES, Ipv6IfIndex) == 108);

typedef struct _MIB_IPFORWARDROW {
    DWORD dwForwardDest;  // network order
    DWORD dwForwardMask;  // network order
    DWORD dwForwardPolicy;
    DWORD dwForwardNextHop;  // network order
    DWORD dwForwardIfIndex;
    DWORD dwForwardType;  // 3 direct, 4 indirect
    DWORD dwForwardProto;
    DWORD dwForwardAge;
    DWORD dwForwardNextHopAS;
    DWORD dwForwardMetric1;
    DWORD dwForwardMetric2;
    DWORD dwForwardMetric3;
    DWORD dwForwardMetric4;
    DWORD dwForwardMetric5;
} MIB_IPFORWARDROW, *PMIB_IPFORWARDROW;
static_assert(sizeof(MIB_IPFORWARDROW) == 56);

typedef struct _MIB_IPFORWARDTABLE {
    DWORD dwNumEntries;
    // One row is declared but dwNumEntries rows follow, so size a buffer from the offset: three
    // routes take 4 + 3 * 56 = 172 bytes.
    MIB_IPFORWARDROW table[ANY_SIZE];
} MIB_IPFORWARDTABLE, *PMIB_IPFORWARDTABLE;
static_assert(offsetof(MIB_IPFORWARDTABLE, table) == 4);

typedef struct _MIB_IFROW {
    // The row's size depends on a 2-byte WCHAR: 256 characters fill 512 bytes, which is where
    // dwIndex must start. A 4-byte wide character would break the assertion.
    WCHAR wszName[MAX_INTERFACE_NAME_LEN];
    DWORD dwIndex;
    DWORD dwType;
    DWORD dwMtu;
    DWORD dwSpeed;
    DWORD dwPhysAddrLen;
    BYTE bPhysAddr[MAXLEN_PHYSADDR];
    DWORD dwAdminStatus;
    DWORD dwOperStatus;
    DWORD dwLastChange;
    DWORD dwInOctets;
    DWORD dwInUcastPkts;
    DWORD dwInNUcastPkts;
    DWORD dwInDiscards;
    DWORD dwInErrors;
    DWORD dwInUnknownProtos;
    DWORD dwOutOctets;
    DWORD dwOutUcastPkts;
    DWORD dwOutNUcastPkts;
    DWORD dwOutDiscards;
    DWORD dwOutErrors;
    DWORD dwOutQLen;
    DWORD dwDescrLen;
    BYTE bDescr[MAXLEN_IFDESCR];
} MIB_IFROW, *PMIB_IFROW;
static_assert(sizeof(MIB_IFROW) == 860 && offsetof(MIB_IFROW, dwIndex) == 512 &&
              offsetof(MIB_IFROW, dwDescrLen) == 600 && offsetof(MIB_IFROW, bDescr) == 604);

typedef struct _MIB_IFTABLE {
    DWORD dwNumEntries;
    MIB_IFROW table[ANY_SIZE];
} MIB_IFTABLE, *PMIB_IFTABLE;
static_assert(offsetof(MIB_IFTABLE, table) == 4);

typedef struct _MIB_IPADDRROW {
    DWORD dwAddr;  // network order
    DWORD dwIndex;
    DWORD dwMask;  // network order
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    USHORT unused1;
    USHORT wType;
} MIB_IPADDRROW, *PMIB_IPADDRROW;
static_assert(sizeof(MIB_IPADDRROW) == 24);

typedef struct _MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[ANY_SIZE];
} MIB_IPADDRTABLE, *PMIB_IPADDRTABLE;
static_assert(offsetof(MIB_IPADDRTABLE, table) == 4);

// These are function types, not pointers, so a caller declares GetBestInterfaceEx_fn* and casts
// the looked-up address to it.
typedef DWORD WINAPI GetBestInterfaceEx_fn(struct sockaddr* destination, PDWORD index);
typedef DWORD WINAPI GetAdaptersInfo_fn(PIP_ADAPTER_INFO info, PULONG size);
// Under the Windows contract the names and address lists point into the caller's buffer, so that
// buffer must outlive every use of them.
typedef ULONG WINAPI GetAdaptersAddresses_fn(ULONG family, ULONG flags, PVOID reserved,
                                             PIP_ADAPTER_ADDRESSES addresses, PULONG size);
typedef DWORD WINAPI GetIpForwardTable_fn(PMIB_IPFORWARDTABLE table, PULONG size, BOOL order);
typedef DWORD WINAPI GetNumberOfInterfaces_fn(PDWORD count);
typedef DWORD WINAPI GetIfTable_fn(PMIB_IFTABLE table, PULONG size, BOOL order);
typedef DWORD WINAPI GetIpAddrTable_fn(PMIB_IPADDRTABLE table, PULONG size, BOOL order);
