// The SNMPv3 request session: what the dispatcher chooses for user-based targets of
// version 2. Requests go through the security-library adapter; a broadcast first
// probes for every agent's engine ID, then asks each agent alone.
#pragma once

#include "printmgmt/snmp/snmp_session.h"

namespace kelv::pm {

class v3RequestSession final : public IPmsRequestSession {
  public:
    static v3RequestSession* create(int* result);
    void release() override { delete this; }
    int send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override;
    int send_sync(IPmsSnmpPacket* packet) override;
    int send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) override;
    int send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** answers) override;

    v3RequestSession() = default;
    ~v3RequestSession() override = default;
};

}  // namespace kelv::pm
