// The datagram socket as the SNMPv3 adapter sees it: the same socket object, reached
// through calls whose declarations pull in no socket-library header (the security
// library's headers and ours name the same system types differently).
#pragma once

#include <cstdint>

namespace kelv::pm {

class DataGramSocket;
class IPmcNetworkAddress;

// A socket of the family (1, 2, 4) on any free port: 0 or the socket layer's code.
[[nodiscard]] int V3OpenSocket(int family, DataGramSocket** socket);
void V3ReleaseSocket(DataGramSocket* socket);
// The descriptor the socket waits on.
int V3SocketDescriptor(DataGramSocket* socket);
[[nodiscard]] int V3Send(DataGramSocket* socket, const void* data, int size, IPmcNetworkAddress* peer);
// One datagram within `timeout_ms` (-1: no limit): 0, -203 time-out, or the failure.
[[nodiscard]] int V3Receive(DataGramSocket* socket, void* buffer, int size, int timeout_ms, int* received,
                            IPmcNetworkAddress** sender);
[[nodiscard]] int V3SetBroadcast(DataGramSocket* socket, bool on);

}  // namespace kelv::pm
