// Windows Sockets as the stand-in offers it: types, records and constants with the
// Windows values and layouts (address families, option levels, addrinfo order,
// hostent/servent widths, WSADATA). The functions themselves are reached only
// through LoadLibrary("ws2_32.dll") and GetProcAddress, so they are declared here
// as function types, never as linkable symbols.
#pragma once

#include "win/wintypes.h"

// The C library's own u_long, socklen_t, fd_set and struct timeval are visible in
// every translation unit, so the Windows forms use the Windows-width names ULONG,
// USHORT, UCHAR, FD_SET and TIMEVAL here.
typedef UINT_PTR SOCKET;
// It sits at offset 0 of the sockaddr records, so code can read the family through a plain
// sockaddr pointer before it picks the record to cast to.
typedef uint16_t ADDRESS_FAMILY;

// SOCKET is unsigned, so a failed socket or accept must be found by comparing with this value; a
// test for "< 0" never holds. The int -1 widens to all bits set at either pointer width.
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

// Address families (Windows numbering).
#define AF_UNSPEC 0
#define AF_INET 2
#define AF_IPX 6
// Linux numbers this family 10, while AF_INET is 2 on both systems. Code tried only with IPv4
// would therefore not show a family passed to the host untranslated.
#define AF_INET6 23
#define PF_INET AF_INET
#define PF_INET6 AF_INET6

#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3

#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41
#define NSPROTO_IPX 1000

#define INADDR_ANY ((ULONG)0x00000000)
// Host byte order: it needs htonl before it goes into S_addr.
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_BROADCAST ((ULONG)0xffffffff)
// The same bits as INADDR_BROADCAST, so a failed inet_addr cannot be told from a parsed
// 255.255.255.255.
#define INADDR_NONE 0xffffffff

// Socket options.
#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
// On Windows the two timeout options take a DWORD of milliseconds, not a timeval as on Linux.
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define IP_TTL 4
#define IP_MULTICAST_IF 9
#define IP_MULTICAST_TTL 10
#define IP_MULTICAST_LOOP 11
#define IP_ADD_MEMBERSHIP 12
#define IP_DROP_MEMBERSHIP 13
// The IPv6 options reuse the IPv4 numbers (4 is also IP_TTL, 12 also IP_ADD_MEMBERSHIP), so an
// option means nothing without its level, IPPROTO_IP or IPPROTO_IPV6.
#define IPV6_UNICAST_HOPS 4
#define IPV6_MULTICAST_IF 9
#define IPV6_MULTICAST_HOPS 10
#define IPV6_MULTICAST_LOOP 11
#define IPV6_ADD_MEMBERSHIP 12
#define IPV6_JOIN_GROUP IPV6_ADD_MEMBERSHIP
#define IPV6_DROP_MEMBERSHIP 13
#define IPV6_LEAVE_GROUP IPV6_DROP_MEMBERSHIP
#define IPV6_V6ONLY 27

#define FIONREAD 0x4004667f
// Exceeds the positive range of LONG, the type of ioctlsocket's command, where it becomes
// -2147195266. As a case label on a LONG it needs a cast, because C++ refuses the narrowing.
#define FIONBIO 0x8004667e

#define MSG_OOB 0x1
#define MSG_PEEK 0x2

// Error codes answered by WSAGetLastError.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
// Also what a connect on a non-blocking socket reports while it is under way, where Linux gives
// EINPROGRESS. The numbers are not host errno values plus 10000: EWOULDBLOCK is 11 on Linux but
// 10035 here.
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
// The plain system code ERROR_NOT_ENOUGH_MEMORY, so a range test from WSABASEERR upwards misses
// it.
#define WSA_NOT_ENOUGH_MEMORY 8

// getaddrinfo and getnameinfo.
#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
// glibc gives the bit 0x8 to AI_V4MAPPED, so hint flags have to be mapped one by one before a host
// getaddrinfo sees them.
#define AI_NUMERICSERV 0x00000008
#define AI_ALL 0x00000100
#define AI_ADDRCONFIG 0x00000400
#define AI_V4MAPPED 0x00000800
#define NI_NOFQDN 0x01
// glibc uses 2 for NI_NUMERICSERV, so these flags need the same mapping.
#define NI_NUMERICHOST 0x02
#define NI_NAMEREQD 0x04
#define NI_NUMERICSERV 0x08
#define NI_DGRAM 0x10
#define NI_MAXHOST 1025
#define NI_MAXSERV 32
// The EAI names are aliases of positive WSA codes, while glibc's own EAI values are negative.
// Results of a host call cannot be returned unchanged.
#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT
#define EAI_NODATA WSANO_DATA

typedef struct in_addr {
    union {
        struct {
            UCHAR s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        ULONG S_addr;  // network order
    } S_un;
} IN_ADDR, *PIN_ADDR;
static_assert(sizeof(IN_ADDR) == 4);

typedef struct in6_addr {
    union {
        UCHAR Byte[16];
        USHORT Word[8];
    } u;
} IN6_ADDR, *PIN6_ADDR;
static_assert(sizeof(IN6_ADDR) == 16);

// The generic view used in call signatures. At 16 bytes it cannot hold a SOCKADDR_IN6 of 28, so
// buffers that receive an address of unknown family should be SOCKADDR_STORAGE.
typedef struct sockaddr {
    ADDRESS_FAMILY sa_family;
    char sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
static_assert(sizeof(SOCKADDR) == 16);

typedef struct sockaddr_in {
    ADDRESS_FAMILY sin_family;
    USHORT sin_port;  // network order
    IN_ADDR sin_addr;
    char sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN;
static_assert(sizeof(SOCKADDR_IN) == 16 && offsetof(SOCKADDR_IN, sin_addr) == 4);

typedef struct sockaddr_in6 {
    ADDRESS_FAMILY sin6_family;
    USHORT sin6_port;  // network order
    ULONG sin6_flowinfo;
    IN6_ADDR sin6_addr;
    ULONG sin6_scope_id;
} SOCKADDR_IN6, *PSOCKADDR_IN6;
static_assert(sizeof(SOCKADDR_IN6) == 28 && offsetof(SOCKADDR_IN6, sin6_addr) == 8 &&
              offsetof(SOCKADDR_IN6, sin6_scope_id) == 24);

// All members align to 2 bytes, so 2 + 4 + 6 + 2 gives 14 with no tail padding.
typedef struct sockaddr_ipx {
    short sa_family;
    char sa_netnum[4];
    char sa_nodenum[6];
    USHORT sa_socket;  // network order
} SOCKADDR_IPX, *PSOCKADDR_IPX;
static_assert(sizeof(SOCKADDR_IPX) == 14);

typedef struct sockaddr_storage {
    ADDRESS_FAMILY ss_family;
    char ss_pad1[6];
    // Gives the record 8-byte alignment, so it can be cast to the other address records; 2 + 6 + 8
    // + 112 makes 128.
    int64_t ss_align;
    char ss_pad2[112];
} SOCKADDR_STORAGE, *PSOCKADDR_STORAGE;
static_assert(sizeof(SOCKADDR_STORAGE) == 128);

typedef struct ip_mreq {
    IN_ADDR imr_multiaddr;
    IN_ADDR imr_interface;
} IP_MREQ;
static_assert(sizeof(IP_MREQ) == 8);

typedef struct ipv6_mreq {
    IN6_ADDR ipv6mr_multiaddr;
    // An interface index, not an address as in IP_MREQ.
    ULONG ipv6mr_interface;
} IPV6_MREQ;
static_assert(sizeof(IPV6_MREQ) == 20);

// Two 32-bit fields against two 64-bit ones in the x86_64 Linux timeval, so values are copied
// field by field and pointers are never cast.
typedef struct win_timeval {
    LONG tv_sec;
    LONG tv_usec;
} TIMEVAL;
static_assert(sizeof(TIMEVAL) == 8);

// A Windows socket set: a count and a list of sockets (not a bit mask).
#define FD_SET_CAPACITY 64
// Only the first fd_count entries are meaningful. The capacity limits how many sockets fit, not
// how large a socket value may be. Four bytes of padding follow the count: 4 + 4 + 64 * 8 = 520.
typedef struct win_fd_set {
    UINT fd_count;
    SOCKET fd_array[FD_SET_CAPACITY];
} FD_SET;
static_assert(sizeof(FD_SET) == 520 && offsetof(FD_SET, fd_array) == 8);

// glibc's hostent has the same size but int fields, which puts h_length at offset 20 instead of
// 18. A cast would compile and read wrong values. h_addr_list ends with a null pointer.
typedef struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
} HOSTENT, *PHOSTENT;
static_assert(sizeof(HOSTENT) == 32 && offsetof(HOSTENT, h_addr_list) == 24);

typedef struct servent {
    char* s_name;
    char** s_aliases;
    char* s_proto;
    // Signed, so go through USHORT before widening: port 443 is stored as bytes 01 BB, which x86
    // reads as 0xBB01, a negative short.
    short s_port;  // network order
} SERVENT, *PSERVENT;
static_assert(sizeof(SERVENT) == 32 && offsetof(SERVENT, s_port) == 24);

// ai_canonname precedes ai_addr, the reverse of glibc, so a host result list must be rebuilt node
// by node along ai_next.
typedef struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char* ai_canonname;
    struct sockaddr* ai_addr;
    struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;
static_assert(sizeof(ADDRINFOA) == 48 && offsetof(ADDRINFOA, ai_canonname) == 24 &&
              offsetof(ADDRINFOA, ai_addr) == 32);

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
// This is the 64-bit Windows order, with the vendor pointer ahead of the strings. 16 + 257 + 129
// is 402, padded to 408.
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;
static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, szDescription) == 16);

// Function types of the exports of "ws2_32.dll" ("wsock32.dll" has the same
// functions without the three name-service calls getaddrinfo, getnameinfo and
// freeaddrinfo).
typedef int WINAPI WSAStartup_fn(WORD version, LPWSADATA data);
// Balances one successful WSAStartup; Winsock counts the two against each other.
typedef int WINAPI WSACleanup_fn(void);
// The code belongs to the calling thread and later calls may replace it, so read it straight after
// the failure.
typedef int WINAPI WSAGetLastError_fn(void);
typedef void WINAPI WSASetLastError_fn(int error);
typedef SOCKET WINAPI socket_fn(int af, int type, int protocol);
typedef int WINAPI bind_fn(SOCKET s, const struct sockaddr* name, int namelen);
typedef USHORT WINAPI htons_fn(USHORT value);
typedef USHORT WINAPI ntohs_fn(USHORT value);
typedef ULONG WINAPI htonl_fn(ULONG value);
typedef ULONG WINAPI ntohl_fn(ULONG value);
// namelen goes both ways: the buffer size on entry, the address length on return.
typedef int WINAPI getsockname_fn(SOCKET s, struct sockaddr* name, int* namelen);
typedef int WINAPI gethostname_fn(char* name, int namelen);
// The record belongs to the library and may be overwritten by the thread's next lookup; copy what
// is needed and do not free it.
typedef struct hostent* WINAPI gethostbyname_fn(const char* name);
typedef struct hostent* WINAPI gethostbyaddr_fn(const char* addr, int len, int type);
typedef struct servent* WINAPI getservbyname_fn(const char* name, const char* proto);
typedef int WINAPI getsockopt_fn(SOCKET s, int level, int optname, char* optval, int* optlen);
typedef int WINAPI setsockopt_fn(SOCKET s, int level, int optname, const char* optval, int optlen);
typedef ULONG WINAPI inet_addr_fn(const char* cp);
typedef char* WINAPI inet_ntoa_fn(struct in_addr in);
typedef int WINAPI sendto_fn(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                             int tolen);
typedef int WINAPI recvfrom_fn(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
// The sets are rewritten to hold only the ready sockets, so they must be filled again before each
// call. Windows ignores nfds.
typedef int WINAPI select_fn(int nfds, FD_SET* readfds, FD_SET* writefds, FD_SET* exceptfds,
                             const TIMEVAL* timeout);
typedef int WINAPI closesocket_fn(SOCKET s);
typedef int WINAPI connect_fn(SOCKET s, const struct sockaddr* name, int namelen);
typedef int WINAPI listen_fn(SOCKET s, int backlog);
typedef int WINAPI ioctlsocket_fn(SOCKET s, LONG cmd, ULONG* argp);
// Returns 0 when the peer has closed the stream in order, and may deliver fewer bytes than len.
typedef int WINAPI recv_fn(SOCKET s, char* buf, int len, int flags);
typedef int WINAPI send_fn(SOCKET s, const char* buf, int len, int flags);
typedef SOCKET WINAPI accept_fn(SOCKET s, struct sockaddr* addr, int* addrlen);
typedef int WINAPI WSAFDIsSet_fn(SOCKET s, FD_SET* set);
typedef int WINAPI getaddrinfo_fn(const char* node, const char* service, const ADDRINFOA* hints,
                                  PADDRINFOA* result);
typedef int WINAPI getnameinfo_fn(const struct sockaddr* sa, int salen, char* host, DWORD hostlen, char* serv,
                                  DWORD servlen, int flags);
// Takes the head of a list from getaddrinfo and releases the whole chain.
typedef void WINAPI freeaddrinfo_fn(PADDRINFOA ai);
