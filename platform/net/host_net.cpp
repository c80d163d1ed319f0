// Host side of the network modules. What is hard: Windows and Linux number address
// families, option levels, resolver flags and errors differently, and a Linux
// datagram socket cuts a datagram that does not fit silently; here every address
// is translated, every length checked, and a cut datagram becomes WSAEMSGSIZE.
#include "net/host_net.h"

#include "core/core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace kelv::platform::net {
namespace {

// Windows Sockets codes used here.
constexpr int kWsaEintr = 10004, kWsaEbadf = 10009, kWsaEacces = 10013, kWsaEfault = 10014,
              kWsaEinval = 10022, kWsaEmfile = 10024, kWsaEwouldblock = 10035, kWsaEinprogress = 10036,
              kWsaEnotsock = 10038, kWsaEmsgsize = 10040, kWsaEnoprotoopt = 10042,
              kWsaEprotonosupport = 10043, kWsaEsocktnosupport = 10044, kWsaEopnotsupp = 10045,
              kWsaEafnosupport = 10047, kWsaEaddrinuse = 10048, kWsaEaddrnotavail = 10049,
              kWsaEnetdown = 10050, kWsaEnetunreach = 10051, kWsaEconnreset = 10054, kWsaEnobufs = 10055,
              kWsaEisconn = 10056, kWsaEnotconn = 10057, kWsaEtimedout = 10060, kWsaEconnrefused = 10061,
              kWsaEhostunreach = 10065, kWsaTypeNotFound = 10109, kWsaHostNotFound = 11001,
              kWsaTryAgain = 11002, kWsaNoRecovery = 11003, kWsaNoData = 11004, kWsaNotEnoughMemory = 8;

// Failed host calls reach callers through this table, by way of FailErrno. An errno with no case
// of its own comes out as kWsaEinval, so the code is never zero, but a caller can't tell such an
// error from a real EINVAL until it gets its own case.
int WsaFromErrno(int e) {
    switch (e) {
        case EINTR:
            return kWsaEintr;
        case EBADF:
            return kWsaEbadf;
        case EACCES:
        case EPERM:
            return kWsaEacces;
        case EFAULT:
            return kWsaEfault;
        case EINVAL:
            return kWsaEinval;
        case EMFILE:
        case ENFILE:
            return kWsaEmfile;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so this label covers both; adding the
        // other would be a duplicate case.
        case EAGAIN:
            return kWsaEwouldblock;
        case EINPROGRESS:
            return kWsaEinprogress;
        case ENOTSOCK:
            return kWsaEnotsock;
        case EMSGSIZE:
            return kWsaEmsgsize;
        case ENOPROTOOPT:
            return kWsaEnoprotoopt;
        case EPROTONOSUPPORT:
            return kWsaEprotonosupport;
        case ESOCKTNOSUPPORT:
            return kWsaEsocktnosupport;
        case EOPNOTSUPP:
            return kWsaEopnotsupp;
        case EAFNOSUPPORT:
            return kWsaEafnosupport;
        case EADDRINUSE:
            return kWsaEaddrinuse;
        case EADDRNOTAVAIL:
            return kWsaEaddrnotavail;
        case ENETDOWN:
            return kWsaEnetdown;
        case ENETUNREACH:
            return kWsaEnetunreach;
        case ECONNRESET:
            return kWsaEconnreset;
        case ENOBUFS:
        case ENOMEM:
            return kWsaEnobufs;
        case EISCONN:
            return kWsaEisconn;
        case ENOTCONN:
            return kWsaEnotconn;
        case ETIMEDOUT:
            return kWsaEtimedout;
        case ECONNREFUSED:
            return kWsaEconnrefused;
        case EHOSTUNREACH:
            return kWsaEhostunreach;
        default:
            return kWsaEinval;
    }
}

// Returns -1 so that an int function can store the code and leave in one statement. Functions that
// return bool write `return Fail(...), false`, where the comma drops the -1.
int Fail(int& error, int code) {
    error = code;
    return -1;
}
// Reads errno, so it has to run straight after the failed call: another library call in between,
// even a close, may overwrite the value.
int FailErrno(int& error) {
    return Fail(error, WsaFromErrno(errno));
}

// Unknown families give -1, which differs from AF_UNSPEC (0). HostSocket refuses both, while
// HostGetAddrInfo refuses just the -1, because a lookup may leave the family open.
int HostFamily(int win_family) {
    switch (win_family) {
        case 0:
            return AF_UNSPEC;
        case kWinInet:
            return AF_INET;
        case kWinInet6:
            return AF_INET6;
        default:
            return -1;
    }
}
// The reverse of HostFamily. HostGetAddrInfo uses the -1 to pass over results whose family has no
// Windows form here.
int WinFamily(int host_family) {
    switch (host_family) {
        case AF_INET:
            return kWinInet;
        case AF_INET6:
            return kWinInet6;
        default:
            return host_family == AF_UNSPEC ? 0 : -1;
    }
}

// The IPv4 form is 2 bytes of family, 2 of port, 4 of address and 8 of padding, 16 in all. The
// IPv6 form is 2 + 2 + 4 of flow information + 16 of address + 4 of scope, 28 in all.
constexpr int kWinSockaddrIn = 16, kWinSockaddrIn6 = 28;

// Windows socket address (checked against its length) to the host's.
bool ToHost(const void* win_addr, int length, sockaddr_storage& out, socklen_t& out_length, int& error) {
    // The two bytes of the family must be there before they can be read; the full length is
    // checked once the family is known. On failure `error` is set and `out_length` keeps whatever
    // it held.
    if (!win_addr || length < 2) return Fail(error, kWsaEfault), false;
    // Copied rather than read through a cast pointer, as the caller's buffer need not be aligned
    // for a uint16_t.
    uint16_t family;
    std::memcpy(&family, win_addr, 2);
    std::memset(&out, 0, sizeof out);
    if (family == kWinInet) {
        if (length < kWinSockaddrIn) return Fail(error, kWsaEfault), false;
        sockaddr_in in{};
        in.sin_family = AF_INET;
        // Port and address are in network order on both sides, so their bytes move across
        // unswapped; just the family is renumbered. A length above 16 is accepted and the rest
        // ignored.
        std::memcpy(&in.sin_port, static_cast<const uint8_t*>(win_addr) + 2, 2);
        std::memcpy(&in.sin_addr, static_cast<const uint8_t*>(win_addr) + 4, 4);
        std::memcpy(&out, &in, sizeof in);
        out_length = sizeof in;
        return true;
    }
    // The fields sit at offsets 2, 4, 8 and 24 of the caller's buffer, and the last copy ends at
    // 24 + 4 = 28, the length checked for here.
    if (family == kWinInet6) {
        if (length < kWinSockaddrIn6) return Fail(error, kWsaEfault), false;
        sockaddr_in6 in6{};
        const uint8_t* p = static_cast<const uint8_t*>(win_addr);
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_port, p + 2, 2);
        std::memcpy(&in6.sin6_flowinfo, p + 4, 4);
        std::memcpy(&in6.sin6_addr, p + 8, 16);
        std::memcpy(&in6.sin6_scope_id, p + 24, 4);
        std::memcpy(&out, &in6, sizeof in6);
        out_length = sizeof in6;
        return true;
    }
    Fail(error, kWsaEafnosupport);
    return false;
}

// Host socket address to the Windows layout; `*length` in: room, out: size used.
bool ToWin(const sockaddr* host, void* win_addr, int* length, int& error) {
    // The address is built here first and copied out after the room is checked, so a failure
    // leaves the caller's buffer and length as they were. The zero fill also supplies the 8
    // padding bytes of the IPv4 form.
    uint8_t bytes[kWinSockaddrIn6] = {};
    int needed;
    if (host->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(host);
        uint16_t family = kWinInet;
        std::memcpy(bytes, &family, 2);
        std::memcpy(bytes + 2, &in->sin_port, 2);
        std::memcpy(bytes + 4, &in->sin_addr, 4);
        needed = kWinSockaddrIn;
    } else if (host->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(host);
        uint16_t family = kWinInet6;
        std::memcpy(bytes, &family, 2);
        std::memcpy(bytes + 2, &in6->sin6_port, 2);
        std::memcpy(bytes + 4, &in6->sin6_flowinfo, 4);
        std::memcpy(bytes + 8, &in6->sin6_addr, 16);
        std::memcpy(bytes + 24, &in6->sin6_scope_id, 4);
        needed = kWinSockaddrIn6;
    } else {
        Fail(error, kWsaEafnosupport);
        return false;
    }
    // An IPv6 address needs 28 bytes, so a caller that gives room for 16 gets kWsaEfault, not a
    // shortened address. A null buffer or null length fails the same way.
    if (!win_addr || !length || *length < needed) {
        Fail(error, kWsaEfault);
        return false;
    }
    std::memcpy(win_addr, bytes, static_cast<size_t>(needed));
    *length = needed;
    return true;
}

// Socket option (Windows level and name) to the host's; false when unknown.
bool HostOption(int level, int name, int& host_level, int& host_name) {
    // Keys are Windows level and name, values the host's pair: {0xffff, 0x0004} finds {SOL_SOCKET,
    // SO_REUSEADDR}. Numbers alone are translated, so an option belongs here if its value has the
    // same layout on both sides. The map is built at the first call and then shared.
    static const std::map<std::pair<int, int>, std::pair<int, int>> kOptions = {
        {{0xffff, 0x0004}, {SOL_SOCKET, SO_REUSEADDR}},
        {{0xffff, 0x0008}, {SOL_SOCKET, SO_KEEPALIVE}},
        {{0xffff, 0x0010}, {SOL_SOCKET, SO_DONTROUTE}},
        {{0xffff, 0x0020}, {SOL_SOCKET, SO_BROADCAST}},
        {{0xffff, 0x1001}, {SOL_SOCKET, SO_SNDBUF}},
        {{0xffff, 0x1002}, {SOL_SOCKET, SO_RCVBUF}},
        {{0xffff, 0x1007}, {SOL_SOCKET, SO_ERROR}},
        {{0xffff, 0x1008}, {SOL_SOCKET, SO_TYPE}},
        {{0, 4}, {IPPROTO_IP, IP_TTL}},
        {{0, 9}, {IPPROTO_IP, IP_MULTICAST_IF}},
        {{0, 10}, {IPPROTO_IP, IP_MULTICAST_TTL}},
        {{0, 11}, {IPPROTO_IP, IP_MULTICAST_LOOP}},
        {{0, 12}, {IPPROTO_IP, IP_ADD_MEMBERSHIP}},
        {{0, 13}, {IPPROTO_IP, IP_DROP_MEMBERSHIP}},
        {{41, 4}, {IPPROTO_IPV6, IPV6_UNICAST_HOPS}},
        {{41, 9}, {IPPROTO_IPV6, IPV6_MULTICAST_IF}},
        {{41, 10}, {IPPROTO_IPV6, IPV6_MULTICAST_HOPS}},
        {{41, 11}, {IPPROTO_IPV6, IPV6_MULTICAST_LOOP}},
        {{41, 12}, {IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP}},
        {{41, 13}, {IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP}},
        {{41, 27}, {IPPROTO_IPV6, IPV6_V6ONLY}},
    };
    auto it = kOptions.find({level, name});
    // The two outputs are left unset here, so callers must test the result before they use them.
    if (it == kOptions.end()) return false;
    host_level = it->second.first;
    host_name = it->second.second;
    return true;
}

constexpr int kWinMsgOob = 1, kWinMsgPeek = 2;
// Bits other than these two are dropped, not refused: flags of 3 give MSG_OOB | MSG_PEEK, and
// flags of 4 give 0.
int HostMsgFlags(int flags) {
    return ((flags & kWinMsgOob) ? MSG_OOB : 0) | ((flags & kWinMsgPeek) ? MSG_PEEK : 0);
}

// Resolver flags and codes.
constexpr int kWinAiPassive = 0x1, kWinAiCanonName = 0x2, kWinAiNumericHost = 0x4, kWinAiNumericServ = 0x8,
              kWinAiAll = 0x100, kWinAiAddrConfig = 0x400, kWinAiV4Mapped = 0x800;
constexpr int kWinNiNoFqdn = 0x01, kWinNiNumericHost = 0x02, kWinNiNameReqd = 0x04, kWinNiNumericServ = 0x08,
              kWinNiDgram = 0x10;

// getaddrinfo and getnameinfo return their own codes rather than set errno, so their results must
// go through this function and not WsaFromErrno.
int WinEai(int code) {
    switch (code) {
        case 0:
            return 0;
        case EAI_AGAIN:
            return kWsaTryAgain;
        case EAI_BADFLAGS:
            return kWsaEinval;
        case EAI_FAIL:
            return kWsaNoRecovery;
        case EAI_FAMILY:
            return kWsaEafnosupport;
        case EAI_MEMORY:
            return kWsaNotEnoughMemory;
        case EAI_SERVICE:
            return kWsaTypeNotFound;
        case EAI_SOCKTYPE:
            return kWsaEsocktnosupport;
        case EAI_NODATA:
            return kWsaNoData;
        case EAI_OVERFLOW:
            return kWsaEfault;
        // EAI_NONAME, the resolver's answer for an unknown name, has no case of its own and is
        // answered here.
        default:
            return kWsaHostNotFound;
    }
}

}  // namespace

// Returns the new descriptor, which the caller then owns and closes with HostClose, or -1 with
// `error` set. Type and protocol go to the host as they are.
int HostSocket(int win_family, int type, int protocol, int& error) {
    if (win_family == kWinIpx) return Fail(error, kWsaEafnosupport);  // the host has no IPX
    int family = HostFamily(win_family);
    // The test is `<= 0` because family 0 becomes AF_UNSPEC, which can't name the kind of a
    // socket; it is refused along with unknown families.
    if (family <= 0) return Fail(error, kWsaEafnosupport);
    // Close-on-exec keeps the descriptor out of programs this process starts, where it would hold
    // the port or connection open after HostClose.
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return fd < 0 ? FailErrno(error) : fd;
}

int HostClose(int fd, int& error) {
    return ::close(fd) == 0 ? 0 : FailErrno(error);
}

int HostBind(int fd, const void* win_addr, int length, int& error) {
    sockaddr_storage addr;
    socklen_t host_length;
    // ToHost has already set `error` here. FailErrno would replace it with whatever errno was left
    // over from an earlier call.
    if (!ToHost(win_addr, length, addr, host_length, error)) return -1;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), host_length) == 0 ? 0 : FailErrno(error);
}

int HostConnect(int fd, const void* win_addr, int length, int& error) {
    sockaddr_storage addr;
    socklen_t host_length;
    if (!ToHost(win_addr, length, addr, host_length, error)) return -1;
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), host_length) == 0 ? 0 : FailErrno(error);
}

int HostListen(int fd, int backlog, int& error) {
    return ::listen(fd, backlog) == 0 ? 0 : FailErrno(error);
}

// The address is optional: with a null `win_addr` the peer is not reported and `length` is not
// looked at.
int HostAccept(int fd, void* win_addr, int* length, int& error) {
    sockaddr_storage addr{};
    socklen_t host_length = sizeof addr;
    int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&addr), &host_length, SOCK_CLOEXEC);
    if (client < 0) return FailErrno(error);
    // The connection has been taken by now, but the caller will get -1 and never learn its
    // descriptor. It has to be closed here or it would leak.
    if (win_addr && !ToWin(reinterpret_cast<sockaddr*>(&addr), win_addr, length, error)) {
        ::close(client);
        return -1;
    }
    return client;
}

// Here the address is the whole answer, so a null `win_addr` fails in ToWin with kWsaEfault,
// unlike in HostAccept.
int HostGetSockName(int fd, void* win_addr, int* length, int& error) {
    sockaddr_storage addr{};
    socklen_t host_length = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &host_length) != 0) return FailErrno(error);
    return ToWin(reinterpret_cast<sockaddr*>(&addr), win_addr, length, error) ? 0 : -1;
}

// The test hook's UDP port map (empty in real use): destination ports on the way
// out, source ports back on the way in.
static uint16_t* PortOf(sockaddr_storage& addr) {
    // The pointer leads into `addr` itself, so MapPort can change the port in place. The value
    // there is in network order.
    if (addr.ss_family == AF_INET) return &reinterpret_cast<sockaddr_in*>(&addr)->sin_port;
    if (addr.ss_family == AF_INET6) return &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port;
    return nullptr;
}

// Rewrites the port of `addr` in place, under the hook's lock as the map is shared. With an entry
// 5000 to 6000, a datagram sent to port 5000 goes to 6000, and one that comes from 6000 is shown
// as coming from 5000.
static void MapPort(sockaddr_storage& addr, bool outgoing) {
    uint16_t* port = PortOf(addr);
    if (!port) return;
    platform::HookState& h = platform::Hooks();
    std::lock_guard lock(h.mutex);
    if (h.udp_port_map.empty()) return;
    uint16_t host_port = ntohs(*port);
    for (const auto& [from, to] : h.udp_port_map) {
        // Map entries hold ports in host order, hence the conversions on either side. The search
        // ends at the first match, so with entries 1 to 2 and 2 to 3, port 1 goes out as 2 and is
        // not mapped again.
        if (outgoing ? host_port == from : host_port == to) {
            *port = htons(outgoing ? to : from);
            return;
        }
    }
}

// With an address, the port map is applied after translation; without one, the data goes to the
// socket's connected peer and the map is not consulted. Returns the bytes sent, which may be fewer
// than `size` on a stream.
int HostSendTo(int fd, const void* data, int size, int flags, const void* win_addr, int length, int& error) {
    // Null data is allowed when the size is 0, since an empty datagram is a valid message.
    if (size < 0 || (!data && size > 0)) return Fail(error, kWsaEfault);
    ssize_t sent;
    if (win_addr) {
        sockaddr_storage addr;
        socklen_t host_length;
        if (!ToHost(win_addr, length, addr, host_length, error)) return -1;
        MapPort(addr, true);
        // Without MSG_NOSIGNAL, a send on a stream whose peer has gone would raise SIGPIPE, which
        // by default ends the process, instead of returning an error.
        sent = ::sendto(fd, data, static_cast<size_t>(size), HostMsgFlags(flags) | MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&addr), host_length);
    } else {
        sent = ::send(fd, data, static_cast<size_t>(size), HostMsgFlags(flags) | MSG_NOSIGNAL);
    }
    return sent < 0 ? FailErrno(error) : static_cast<int>(sent);
}

// Receives first, then checks for a cut datagram, then maps the source port back, then converts
// the address. The port must be mapped before ToWin copies it out.
int HostRecvFrom(int fd, void* data, int size, int flags, void* win_addr, int* length, int& error) {
    if (size < 0 || (!data && size > 0)) return Fail(error, kWsaEfault);
    // Tested before the receive, because recvmsg takes the datagram off the queue and a bad
    // argument found later would lose it.
    if (win_addr && (!length || *length < 0)) return Fail(error, kWsaEfault);
    sockaddr_storage addr{};
    iovec io{data, static_cast<size_t>(size)};
    msghdr message{};
    message.msg_name = &addr;
    message.msg_namelen = sizeof addr;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // recvmsg is used since it hands back msg_flags, where MSG_TRUNC tells of a cut datagram; the
    // byte count alone looks like that of one that just fits.
    ssize_t received = ::recvmsg(fd, &message, HostMsgFlags(flags));
    if (received < 0) return FailErrno(error);
    // The socket type decides what a short buffer means: a stream keeps the rest for the next
    // call, a datagram socket throws it away. If the query fails, type stays 0 and the datagram
    // steps are passed over.
    int type = 0;
    socklen_t type_length = sizeof type;
    ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length);
    // For a 100-byte datagram and a size of 60, recvmsg returns 60 with MSG_TRUNC set. The caller
    // gets -1 and kWsaEmsgsize, with the first 60 bytes already in its buffer.
    if (type == SOCK_DGRAM && (message.msg_flags & MSG_TRUNC)) return Fail(error, kWsaEmsgsize);
    if (type == SOCK_DGRAM && message.msg_namelen > 0) MapPort(addr, false);
    // A connected stream reports no source, so msg_namelen is 0. Converting the zeroed address
    // would then fail as an unsupported family and turn a good receive into an error, so the
    // caller's address is left alone.
    if (win_addr && message.msg_namelen > 0 &&
        !ToWin(reinterpret_cast<sockaddr*>(&addr), win_addr, length, error))
        return -1;
    return static_cast<int>(received);
}

// The option is looked up before the value is checked, so an unknown option gives kWsaEnoprotoopt
// even with a bad pointer. The value's bytes go to the host unchanged.
int HostSetSockOpt(int fd, int level, int name, const void* value, int length, int& error) {
    int host_level, host_name;
    if (!HostOption(level, name, host_level, host_name)) return Fail(error, kWsaEnoprotoopt);
    if (length < 0 || (!value && length > 0)) return Fail(error, kWsaEfault);
    return ::setsockopt(fd, host_level, host_name, value, static_cast<socklen_t>(length)) == 0
               ? 0
               : FailErrno(error);
}

// `*length` is the room on the way in and the size written on the way out. It is updated on
// success alone.
int HostGetSockOpt(int fd, int level, int name, void* value, int* length, int& error) {
    int host_level, host_name;
    if (!HostOption(level, name, host_level, host_name)) return Fail(error, kWsaEnoprotoopt);
    if (!value || !length || *length < 0) return Fail(error, kWsaEfault);
    socklen_t host_length = static_cast<socklen_t>(*length);
    if (::getsockopt(fd, host_level, host_name, value, &host_length) != 0) return FailErrno(error);
    *length = static_cast<int>(host_length);
    return 0;
}

// Two commands are served: switching non-blocking mode, with `*argument` as input, and counting
// the bytes waiting, with `*argument` as output. Others get kWsaEinval.
int HostIoctl(int fd, long command, uint32_t* argument, int& error) {
    constexpr long kFionread = 0x4004667f, kFionbio = static_cast<long>(0x8004667eL);
    if (!argument) return Fail(error, kWsaEfault);
    // The command has its top bit set, so a caller that widens it from a signed 32-bit value
    // passes -2147195266 where long has 64 bits, not 0x8004667e. Comparing the low 32 bits accepts
    // both forms. kFionread has that bit clear and needs no such care.
    if (command == kFionbio || static_cast<uint32_t>(command) == 0x8004667eu) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) return FailErrno(error);
        // The current flags are read first and one bit changed, so that F_SETFL keeps the others.
        // Any nonzero argument turns non-blocking mode on.
        flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : FailErrno(error);
    }
    if (command == kFionread) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) != 0) return FailErrno(error);
        *argument = static_cast<uint32_t>(pending);
        return 0;
    }
    return Fail(error, kWsaEinval);
}

// The read, write and except marks of an entry say what to wait for on the way in and what
// happened on the way out, so a caller must set them again before the next call. `fds` is built in
// the same order, which lets index i match the results to their entries.
int HostPoll(std::vector<PollEntry>& entries, long timeout_ms, int& error) {
    std::vector<pollfd> fds;
    for (const PollEntry& e : entries)
        fds.push_back(
            {e.fd,
             static_cast<short>((e.read ? POLLIN : 0) | (e.write ? POLLOUT : 0) | (e.except ? POLLPRI : 0)),
             0});
    // A signal that interrupts the wait is not reported to the caller; poll is started again. Any
    // negative timeout means waiting without limit.
    int ready;
    do {
        ready = ::poll(fds.data(), fds.size(), timeout_ms < 0 ? -1 : static_cast<int>(timeout_ms));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return FailErrno(error);
    int count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // One descriptor that is not open fails the whole call rather than being marked in its
        // entry.
        if (fds[i].revents & POLLNVAL) return Fail(error, kWsaEnotsock);
        // poll reports POLLHUP and POLLERR even when they were not asked for. They count as
        // readable so that the caller goes on to read and meets the end or the error there,
        // instead of waiting on.
        entries[i].read = entries[i].read && (fds[i].revents & (POLLIN | POLLHUP | POLLERR));
        entries[i].write = entries[i].write && (fds[i].revents & (POLLOUT | POLLERR));
        entries[i].except = entries[i].except && (fds[i].revents & POLLPRI);
        // Marks are counted, not entries: one socket ready for both reading and writing adds 2.
        count += entries[i].read + entries[i].write + entries[i].except;
    }
    return count;
}

// The name is delivered whole or not at all; a buffer that is too small gets kWsaEfault and stays
// untouched.
int HostGetHostName(char* name, int length, int& error) {
    if (!name || length <= 0) return Fail(error, kWsaEfault);
    char host[256] = {};
    // The last byte is held back and stays zero, so strlen below finds an end even if the host cut
    // the name without terminating it.
    if (::gethostname(host, sizeof host - 1) != 0) return FailErrno(error);
    // The 1 is for the terminator: a name of 4 characters needs a length of 5. This check is what
    // lets the strcpy below fit.
    if (std::strlen(host) + 1 > static_cast<size_t>(length)) return Fail(error, kWsaEfault);
    std::strcpy(name, host);
    return 0;
}

// Returns 0 or a Windows code directly, with no `error` argument. Addresses are added to the end
// of `results` in the resolver's order, already in the Windows layout. Flag bits not listed here
// are dropped.
int HostGetAddrInfo(const char* node, const char* service, int win_flags, int win_family, int socktype,
                    int protocol, std::vector<HostAddrInfo>& results) {
    addrinfo hints{};
    hints.ai_flags =
        ((win_flags & kWinAiPassive) ? AI_PASSIVE : 0) | ((win_flags & kWinAiCanonName) ? AI_CANONNAME : 0) |
        ((win_flags & kWinAiNumericHost) ? AI_NUMERICHOST : 0) |
        ((win_flags & kWinAiNumericServ) ? AI_NUMERICSERV : 0) | ((win_flags & kWinAiAll) ? AI_ALL : 0) |
        ((win_flags & kWinAiAddrConfig) ? AI_ADDRCONFIG : 0) |
        ((win_flags & kWinAiV4Mapped) ? AI_V4MAPPED : 0);
    int family = HostFamily(win_family);
    if (family < 0) return kWsaEafnosupport;
    hints.ai_family = family;
    hints.ai_socktype = socktype;
    hints.ai_protocol = protocol;
    addrinfo* list = nullptr;
    int code = ::getaddrinfo(node, service, &hints, &list);
    // On failure the resolver hands over no list, so there is nothing to free on this path.
    if (code != 0) return WinEai(code);
    for (addrinfo* a = list; a; a = a->ai_next) {
        HostAddrInfo info;
        info.win_family = WinFamily(a->ai_family);
        // Moves on to the next result instead of returning, as the list must still reach
        // freeaddrinfo below.
        if (info.win_family < 0) continue;
        info.socktype = a->ai_socktype;
        info.protocol = a->ai_protocol;
        // Sized for the family beforehand, 16 or 28 bytes, so ToWin finds exactly the room it
        // needs.
        info.win_addr.resize(a->ai_family == AF_INET ? kWinSockaddrIn : kWinSockaddrIn6);
        int length = static_cast<int>(info.win_addr.size());
        int error = 0;
        if (!ToWin(a->ai_addr, info.win_addr.data(), &length, error)) continue;
        // The resolver puts the canonical name on the first result alone, and just when it was
        // asked for, so the others keep an empty one.
        if (a->ai_canonname) info.canonical_name = a->ai_canonname;
        results.push_back(std::move(info));
    }
    ::freeaddrinfo(list);
    return results.empty() ? kWsaHostNotFound : 0;
}

int HostGetNameInfo(const void* win_addr, int length, std::string* host, std::string* service,
                    int win_flags) {
    // Returns 0 or a Windows code. Either output may be null: its buffer is then passed as null
    // with size 0, which tells getnameinfo not to look that half up.
    sockaddr_storage addr;
    socklen_t host_length;
    int error = 0;
    if (!ToHost(win_addr, length, addr, host_length, error)) return error;
    int flags =
        ((win_flags & kWinNiNoFqdn) ? NI_NOFQDN : 0) | ((win_flags & kWinNiNameReqd) ? NI_NAMEREQD : 0) |
        ((win_flags & kWinNiNumericServ) ? NI_NUMERICSERV : 0) | ((win_flags & kWinNiDgram) ? NI_DGRAM : 0);
    if (win_flags & kWinNiNumericHost) flags |= NI_NUMERICHOST;
    char host_text[NI_MAXHOST] = {};
    char service_text[NI_MAXSERV] = {};
    int code = ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), host_length, host ? host_text : nullptr,
                             host ? sizeof host_text : 0, service ? service_text : nullptr,
                             service ? sizeof service_text : 0, flags);
    if (code != 0) return WinEai(code);
    if (host) {
        *host = host_text;
        // The host may name the scope by interface; Windows writes its number.
        size_t percent = host->find('%');
        // A text ending in "%eth0" with scope id 2 becomes one ending in "%2". A name found by
        // lookup is left alone, since the change is made for numeric hosts alone.
        if ((win_flags & kWinNiNumericHost) && percent != std::string::npos && addr.ss_family == AF_INET6)
            *host = host->substr(0, percent + 1) +
                    std::to_string(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_scope_id);
    }
    if (service) *service = service_text;
    return 0;
}

namespace {
// The hostent points into the caller's buffer, so this has to run while that buffer is alive; the
// strings and addresses are copied into `entry`, which can outlive it.
void Fill(const hostent* h, HostEntry& entry) {
    entry.name = h->h_name ? h->h_name : "";
    for (char** a = h->h_aliases; a && *a; ++a) entry.aliases.emplace_back(*a);
    // Entries are read as 4-byte IPv4 addresses, so a result of another length gives none. The
    // list holds plain bytes, hence the memcpy, and the values stay in network order.
    for (char** a = h->h_addr_list; h->h_length == 4 && a && *a; ++a) {
        uint32_t address;
        std::memcpy(&address, *a, 4);
        entry.addresses.push_back(address);
    }
}
// The host-by-name calls report through a code of their own instead of errno. A name that exists
// without an address is answered by the default, as are codes not listed.
int HostErrno(int code) {
    switch (code) {
        case HOST_NOT_FOUND:
            return kWsaHostNotFound;
        case TRY_AGAIN:
            return kWsaTryAgain;
        case NO_RECOVERY:
            return kWsaNoRecovery;
        default:
            return kWsaNoData;
    }
}
}  // namespace

// Looks up IPv4 addresses alone. The result's strings live in `buffer`, a local one per call, so
// threads don't overwrite each other's answers.
bool HostByName(const char* name, HostEntry& entry, int& error) {
    if (!name) return Fail(error, kWsaEfault), false;
    hostent result{}, *found = nullptr;
    std::vector<char> buffer(8192);
    int code = 0;
    // ERANGE means the answer did not fit. The buffer doubles from 8192 and the last try is made
    // at 1048576 bytes, so a huge answer ends in an error rather than in endless growth.
    while (::gethostbyname2_r(name, AF_INET, &result, buffer.data(), buffer.size(), &found, &code) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // `found` is what tells success: the call can return 0 and still leave it null when there is
    // no such name.
    if (!found) return Fail(error, HostErrno(code)), false;
    Fill(found, entry);
    return true;
}

// `address` is in network order, as its four bytes are handed to the resolver as they lie in
// memory. The buffer grows as in HostByName.
bool HostByAddress(uint32_t address, HostEntry& entry, int& error) {
    hostent result{}, *found = nullptr;
    std::vector<char> buffer(8192);
    int code = 0;
    while (::gethostbyaddr_r(&address, 4, AF_INET, &result, buffer.data(), buffer.size(), &found, &code) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found) return Fail(error, HostErrno(code)), false;
    Fill(found, entry);
    return true;
}

// A null `protocol` matches a service under any protocol, and the entry then names the one found.
bool HostService(const char* name, const char* protocol, ServiceEntry& entry, int& error) {
    if (!name) return Fail(error, kWsaEfault), false;
    servent result{}, *found = nullptr;
    std::vector<char> buffer(4096);
    if (::getservbyname_r(name, protocol, &result, buffer.data(), buffer.size(), &found) != 0 || !found)
        return Fail(error, kWsaNoData), false;
    entry.name = found->s_name ? found->s_name : "";
    for (char** a = found->s_aliases; a && *a; ++a) entry.aliases.emplace_back(*a);
    entry.protocol = found->s_proto ? found->s_proto : "";
    // The port stays in network order: port 80 is held as 0x5000 on a little-endian host.
    entry.port = static_cast<uint16_t>(found->s_port);
    return true;
}

uint32_t HostInetAddr(const char* text) {
    // Null text gets the same answer as text that inet_addr can't read.
    return text ? ::inet_addr(text) : INADDR_NONE;
}

std::string HostInetNtoa(uint32_t address) {
    // The buffer holds the longest dotted form, 15 characters and the terminator. `address` is in
    // network order, and the caller gets a string of its own.
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// ---- interfaces and routes ----------------------------------------------------

std::vector<HostInterface> HostInterfaces() {
    // getifaddrs lists an interface once per address and once more for its link layer, so the
    // entries are gathered by name into one record each. An empty result may also mean that the
    // list could not be read.
    std::vector<HostInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    std::map<std::string, size_t> by_name;
    // Finds the record for a name or adds it. The reference points into `out` and a later
    // push_back may move the records, so it must not be kept beyond the current turn of the loop.
    auto entry_of = [&](const char* name) -> HostInterface& {
        auto it = by_name.find(name);
        if (it != by_name.end()) return out[it->second];
        HostInterface i;
        i.name = name;
        i.index = ::if_nametoindex(name);
        by_name[name] = out.size();
        out.push_back(i);
        return out.back();
    };
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        HostInterface& i = entry_of(a->ifa_name);
        i.up = i.up || (a->ifa_flags & IFF_UP);
        if (a->ifa_flags & IFF_LOOPBACK) i.win_type = 24;
        // An interface may come without an address. The test stands after the flags so that such
        // an interface is still listed with its state.
        if (!a->ifa_addr) continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // The copy is limited to the room in the record, and hardware_length holds the limited
            // size.
            i.hardware_length = std::min<uint32_t>(ll->sll_halen, sizeof i.hardware);
            std::memcpy(i.hardware, ll->sll_addr, i.hardware_length);
            // Loopback keeps its type 24 here, as the flag was looked at first and must not be
            // overridden by the hardware type.
            if (ll->sll_hatype == ARPHRD_ETHER && i.win_type != 24) i.win_type = 6;
            if (ll->sll_hatype == ARPHRD_TUNNEL || ll->sll_hatype == ARPHRD_TUNNEL6 ||
                ll->sll_hatype == ARPHRD_SIT || ll->sll_hatype == ARPHRD_NONE)
                i.win_type = 131;
        } else if (a->ifa_addr->sa_family == AF_INET) {
            HostIPv4 v4{};
            v4.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
            if (a->ifa_netmask)
                v4.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
            i.ipv4.push_back(v4);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            HostIPv6 v6{};
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            std::memcpy(v6.address, &in6->sin6_addr, 16);
            v6.scope_id = in6->sin6_scope_id;
            if (a->ifa_netmask) {
                const auto* m = reinterpret_cast<const sockaddr_in6*>(a->ifa_netmask);
                // Counts the set bits of the mask: eight bytes of 0xff followed by zeros give 8 *
                // 8 = 64.
                for (int b = 0; b < 16; ++b) v6.prefix_length += __builtin_popcount(m->sin6_addr.s6_addr[b]);
            }
            i.ipv6.push_back(v6);
        }
    }
    ::freeifaddrs(list);
    for (HostInterface& i : out) {
        // If this can't be opened, the read does nothing and `mtu` keeps the value the record
        // began with.
        std::ifstream mtu("/sys/class/net/" + i.name + "/mtu");
        mtu >> i.mtu;
    }
    // Ordering by index makes the result independent of the order in which getifaddrs named the
    // interfaces.
    std::sort(out.begin(), out.end(),
              [](const HostInterface& a, const HostInterface& b) { return a.index < b.index; });
    return out;
}

std::vector<HostRoute> HostRoutesV4() {
    std::vector<HostRoute> routes;
    // If this can't be opened, the loop finds no lines and the loopback route added at the end may
    // be the only one returned.
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        unsigned long destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> std::hex >> destination >> gateway >> flags >> std::dec >> refs >> use >>
              metric >> std::hex >> mask))
            continue;
        constexpr unsigned long kRouteUp = 0x1;
        if (!(flags & kRouteUp)) continue;
        // The file prints each address as the host reads its network-order bytes.
        routes.push_back({static_cast<uint32_t>(destination), static_cast<uint32_t>(mask),
                          static_cast<uint32_t>(gateway), ::if_nametoindex(name.c_str()),
                          static_cast<uint32_t>(metric)});
    }
    // The loopback network lives in another host table; Windows lists it.
    if (unsigned lo = ::if_nametoindex("lo"))
        routes.push_back({htonl(0x7f000000u), htonl(0xff000000u), 0, lo, 0});
    return routes;
}

bool HostBestInterface(const void* win_addr, int length, uint32_t& index) {
    // Asks the host's own routing: connecting a datagram socket sends nothing but makes the kernel
    // choose a route and a source address. The interface that holds that source address is the
    // answer. `index` is written just when the result is true.
    sockaddr_storage addr;
    socklen_t host_length;
    int error = 0;
    if (!ToHost(win_addr, length, addr, host_length, error)) return false;
    int fd = ::socket(addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The caller's port is replaced by a fixed one, so an address given without a port is handled
    // like any other. ToHost lets two families through, so what is not IPv4 here is IPv6.
    if (addr.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(9);
    else
        reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(9);
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    // The order matters: before the connect, the socket has no chosen source address for
    // getsockname to report.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), host_length) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0;
    ::close(fd);
    if (!ok) return false;
    // The interfaces are listed afresh at each call, so a change of addresses since the last one
    // is seen. No match gives false.
    for (const HostInterface& i : HostInterfaces()) {
        if (local.ss_family == AF_INET) {
            uint32_t a = reinterpret_cast<sockaddr_in*>(&local)->sin_addr.s_addr;
            for (const HostIPv4& v4 : i.ipv4)
                if (v4.address == a) return index = i.index, true;
        } else {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(&local);
            for (const HostIPv6& v6 : i.ipv6)
                if (std::memcmp(v6.address, &in6->sin6_addr, 16) == 0) return index = i.index, true;
        }
    }
    return false;
}

}  // namespace kelv::platform::net
