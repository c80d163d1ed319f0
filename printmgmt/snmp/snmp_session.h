// Request sessions: the dispatcher that picks the session for a target, and the
// SNMPv1/v2c session that sends a request with the own BER codec, waits for its
// answer within a time budget, retries, splits requests too big for one message
// and merges their answers, and collects the answers to a broadcast.
#pragma once

#include <atomic>
#include <cstdint>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/base/pm_sync.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"

namespace kelv::pm {

// Session results beyond the codec's.
constexpr int kSessionInconsistentSplit = kPmFailed;
constexpr int kSessionTimeout = kPmTimeout;
constexpr int kSessionTooBig = kPmTooBig;
constexpr int kSessionCannotSplit = kPmCannotSplit;
constexpr int kSessionOtherRequest = kPmOtherRequest;

// The receive block of one datagram: the largest datagram, so that a valid answer
// above 2048 bytes is not lost; it is shrunk to the size received.
constexpr int kReceiveBlockSize = kMaxDatagramSize;

class IPmsRequestSession {
  public:
    virtual void release() = 0;
    // The PDU becomes the answer.
    [[nodiscard]] virtual int send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) = 0;
    [[nodiscard]] virtual int send_sync(IPmsSnmpPacket* packet) = 0;
    // One answer packet per responding address; the caller owns the list.
    [[nodiscard]] virtual int send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) = 0;
    [[nodiscard]] virtual int send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target,
                                                   IPmsSnmpPacketList** answers) = 0;

  protected:
    virtual ~IPmsRequestSession() = default;
};

class RequestSession final : public IPmsRequestSession {
  public:
    static RequestSession* create(int* result);
    void release() override { delete this; }
    int send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override;
    int send_sync(IPmsSnmpPacket* packet) override;
    int send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) override;
    int send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** answers) override;

    // The split of a PDU into n fragments of nearly equal size (internal step).
    IPmsPduList* fragment_pdu(IPmsPdu* pdu, uint64_t n, int* result);

    RequestSession() = default;
    ~RequestSession() override;

  private:
    int open_socket(IPmsSnmpTarget* target);
    int _send_and_receive(IPmsPdu* pdu, IPmsSnmpTarget* target, uint64_t* pieces);
    int encode_request(IPmsPdu* pdu, IPmsSnmpTarget* target, ByteBuffer** buffer, uint64_t* written);
    int receive(int timeout_ms, ByteBuffer** datagram, IPmcNetworkAddress** sender);
    int check_received_raw_packet(IPmsPdu* pdu, IPmsSnmpTarget* target, ByteBuffer* datagram);
    int fragment_process(IPmsPdu* pdu, IPmsSnmpTarget* target, uint64_t n);
    int search_new_packet(IPmsSnmpPacketList* list, IPmcNetworkAddress* sender, bool* found);

    DataGramSocket* socket_ = nullptr;  // owned; replaced at every request
};

class SessionDispatcher final : public IPmsRequestSession {
  public:
    void release() override { delete this; }
    int send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override;
    int send_sync(IPmsSnmpPacket* packet) override;
    int send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) override;
    int send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** answers) override;

    SessionDispatcher() = default;
    ~SessionDispatcher() override;

  private:
    // The session that serves the target: -2 for unsupported kinds and versions.
    int choose(IPmsSnmpTarget* target, IPmsRequestSession** session);

    std::atomic<RequestSession*> v1_session_{nullptr};  // owned, made on first use
    CriticalSection lock_;
};

IPmsRequestSession* CreateSessionDispatcher(int* result);

// The one request session of user-based targets of version 2 (SNMPv3), which the
// dispatcher hands out. The SNMPv3 topic defines it: it builds on this one, never the
// other way round.
IPmsRequestSession* UsmRequestSession();

}  // namespace kelv::pm
