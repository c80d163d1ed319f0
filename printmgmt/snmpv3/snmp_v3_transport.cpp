// Forwarding calls from the SNMPv3 adapter to the datagram socket.
#include "printmgmt/snmpv3/snmp_v3_transport.h"

#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/net/network_environment.h"

namespace kelv::pm {

// Passes each call straight to the socket object and returns its result unchanged, so that callers
// need only the forward-declared type. Sockets opened here are given back through V3ReleaseSocket,
// which accepts null.
int V3OpenSocket(int family, DataGramSocket** socket) {
    return OpenTransportSocket(family, nullptr, socket);
}

void V3ReleaseSocket(DataGramSocket* socket) {
    if (socket) socket->release();
}

int V3SocketDescriptor(DataGramSocket* socket) {
    return socket ? static_cast<int>(socket->descriptor()) : -1;
}

// Unlike the release and descriptor calls, this one and the two below need a non-null socket.
int V3Send(DataGramSocket* socket, const void* data, int size, IPmcNetworkAddress* peer) {
    return socket->send(data, size, peer);
}

int V3Receive(DataGramSocket* socket, void* buffer, int size, int timeout_ms, int* received,
              IPmcNetworkAddress** sender) {
    return socket->receive(buffer, size, timeout_ms, received, sender);
}

int V3SetBroadcast(DataGramSocket* socket, bool on) {
    return socket->set_broadcast(on);
}

}  // namespace kelv::pm
