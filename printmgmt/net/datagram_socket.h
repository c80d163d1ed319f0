// DataGramSocket: the only socket of kelvpm, a bound datagram socket over UDP/IPv4,
// IPX or UDP/IPv6 that sends to a network address and receives one datagram with a
// time-out. What differs per transport (start-up version, socket creation, the
// any-address text, conversion to and from the system's socket address) lives in
// three strategy classes.
#pragma once

#include <cstdint>

#include "printmgmt/net/network_address.h"
#include "win/winsock.h"

namespace kelv::pm {

// The largest datagram a device may send: receive buffers hold this much.
constexpr int kMaxDatagramSize = 65536;
// Socket addresses are handled in buffers of this size.
constexpr int kSockaddrBufferSize = 128;

class DataGramSocket {
  public:
    using EProtocol = IPmcNetworkAddress::EProtocol;

    // Slot 0: destroys the socket.
    virtual void release();
    // Sends `size` bytes to `destination`: 0, -2 (bad argument or destination),
    // -205 (sendto failed).
    [[nodiscard]] virtual int send(const void* buffer, int size, IPmcNetworkAddress* destination);
    // Waits up to `timeout_ms` (-1: no limit) for one datagram: 0 with the size and
    // the sender (owned by the caller), -203 time-out, -204 select/recvfrom failed
    // (a datagram larger than the buffer is dropped and answers -204), -3, -1.
    [[nodiscard]] virtual int receive(void* buffer, int size, int timeout_ms, int* received,
                                      IPmcNetworkAddress** sender);
    // The bound address (owned by the socket).
    virtual IPmcNetworkAddress* local_address();
    [[nodiscard]] virtual int set_broadcast(bool on);
    [[nodiscard]] virtual int join_multicast(const char* group);
    virtual ~DataGramSocket();

    // Opens the socket: start-up, create, bind to the local address, read back the
    // bound port.
    [[nodiscard]] int open();
    EProtocol transport() const { return transport_; }
    // The system's descriptor, for callers that wait on several sockets at once.
    SOCKET descriptor() const { return handle_; }

  protected:
    DataGramSocket(EProtocol transport, IPmcNetworkAddress* local);
    DataGramSocket(const DataGramSocket&) = delete;
    DataGramSocket& operator=(const DataGramSocket&) = delete;

  public:
    // Strategy slots.
    [[nodiscard]] virtual int startup() = 0;
    [[nodiscard]] virtual int set_any_address(IPmcNetworkAddress* address) = 0;
    [[nodiscard]] virtual int from_sockaddr(const SOCKADDR* address, IPmcNetworkAddress* out) = 0;
    [[nodiscard]] virtual int to_sockaddr(IPmcNetworkAddress* address, SOCKADDR_STORAGE* out) = 0;
    [[nodiscard]] virtual int create_socket() = 0;

  protected:
    SOCKET handle_ = INVALID_SOCKET;
    IPmcNetworkAddress* local_;  // owned
    bool started_ = false;
    EProtocol transport_;
};

// Transport 1, 2 or 4 and a local port (0: the system chooses); -2 for anything
// else or a null out pointer, -3 when memory runs out, else the failure of open.
[[nodiscard]] int CreateDataGramSocket(int transport, uint16_t port, DataGramSocket** out);

// An IPv6 group text into 16 address bytes in network order: 0 or -2.
[[nodiscard]] int ParseIpv6Text(const char* text, uint8_t bytes[16]);

}  // namespace kelv::pm
