// The host side of the stand-in's network modules: BSD sockets, the resolver,
// getifaddrs and the IPv4 route table, behind plain types. Socket addresses
// cross this seam in their Windows layout (family numbers 2, 6, 23); this file's
// implementation is the only place that sees the host's own layouts and codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::platform::net {

// Windows address family numbers.
constexpr int kWinInet = 2;
constexpr int kWinIpx = 6;
constexpr int kWinInet6 = 23;

// Every call answers a Windows Sockets error code in `error` when it fails.
int HostSocket(int win_family, int type, int protocol, int& error);
int HostClose(int fd, int& error);
int HostBind(int fd, const void* win_addr, int length, int& error);
int HostConnect(int fd, const void* win_addr, int length, int& error);
int HostListen(int fd, int backlog, int& error);
int HostAccept(int fd, void* win_addr, int* length, int& error);
int HostGetSockName(int fd, void* win_addr, int* length, int& error);
int HostSendTo(int fd, const void* data, int size, int flags, const void* win_addr, int length, int& error);
// A datagram that does not fit is consumed and answered with WSAEMSGSIZE.
int HostRecvFrom(int fd, void* data, int size, int flags, void* win_addr, int* length, int& error);
int HostSetSockOpt(int fd, int level, int name, const void* value, int length, int& error);
int HostGetSockOpt(int fd, int level, int name, void* value, int* length, int& error);
int HostIoctl(int fd, long command, uint32_t* argument, int& error);

struct PollEntry {
    int fd;
    bool read, write, except;  // asked for; answered in place
};
// Waits up to `timeout_ms` (-1: no limit); answers the number of ready entries.
int HostPoll(std::vector<PollEntry>& entries, long timeout_ms, int& error);

int HostGetHostName(char* name, int length, int& error);

struct HostAddrInfo {
    int win_family;
    int socktype;
    int protocol;
    std::vector<uint8_t> win_addr;
    std::string canonical_name;
};
// Windows flags and family in, Windows results out; answers 0 or a Windows EAI code.
int HostGetAddrInfo(const char* node, const char* service, int win_flags, int win_family, int socktype,
                    int protocol, std::vector<HostAddrInfo>& results);
int HostGetNameInfo(const void* win_addr, int length, std::string* host, std::string* service, int win_flags);

struct HostEntry {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<uint32_t> addresses;  // IPv4, network order
};
bool HostByName(const char* name, HostEntry& entry, int& error);
bool HostByAddress(uint32_t address, HostEntry& entry, int& error);
struct ServiceEntry {
    std::string name;
    std::vector<std::string> aliases;
    std::string protocol;
    uint16_t port;  // network order
};
bool HostService(const char* name, const char* protocol, ServiceEntry& entry, int& error);

// inet_addr of the host (network order; 0xffffffff for refused texts).
uint32_t HostInetAddr(const char* text);
std::string HostInetNtoa(uint32_t address);

// ---- interfaces and routes ----------------------------------------------------

struct HostIPv4 {
    uint32_t address;  // network order
    uint32_t mask;     // network order
};
struct HostIPv6 {
    uint8_t address[16];
    uint32_t scope_id;
    uint32_t prefix_length;
};
struct HostInterface {
    std::string name;
    uint32_t index = 0;
    uint32_t win_type = 1;  // 6 ethernet, 24 loopback, 131 tunnel, 1 other
    uint8_t hardware[8] = {};
    uint32_t hardware_length = 0;
    uint32_t mtu = 0;
    bool up = false;
    std::vector<HostIPv4> ipv4;
    std::vector<HostIPv6> ipv6;
};
std::vector<HostInterface> HostInterfaces();

struct HostRoute {
    uint32_t destination;  // network order
    uint32_t mask;         // network order
    uint32_t next_hop;     // network order
    uint32_t if_index;
    uint32_t metric;
};
// The host's IPv4 routes, with the loopback network added as Windows lists it.
std::vector<HostRoute> HostRoutesV4();

// The index of the interface whose address the host would send from to reach the
// Windows-layout destination; false when there is no route.
bool HostBestInterface(const void* win_addr, int length, uint32_t& index);

}  // namespace kelv::platform::net
