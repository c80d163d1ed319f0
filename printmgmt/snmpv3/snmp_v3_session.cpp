// The SNMPv3 request session over the adapter. Its packet forms lend the packet's
// PDU and target to the PDU-and-target forms; a broadcast sends the request to each
// agent the engine-ID probe found, with that agent's address and engine ID, and
// keeps the answers of those that answered.
#include "printmgmt/snmpv3/snmp_v3_session.h"

#include <vector>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/log/log.h"
#include "printmgmt/snmpv3/snmp_v3_adapter.h"

namespace kelv::pm {
namespace {

// Sends SNMPv3 requests through V3Request, either to one target or to each agent that
// V3DiscoverEngines reports. The packet forms take the PDU and target out, call the matching
// PDU-and-target form and put both back. A broadcast works on clones, asks the agents one after
// another and collects a packet for each success. The class has no fields, so nothing carries over
// between calls.
ILogger* Log() {
    return SnmpLog();
}

// Failures that drop one agent of a broadcast but not the others.
bool SkipsAgent(int result) {
    return result == kPmTimeout || result == kPmAuthenticationFailed || result == kPmUserRefused ||
           result == kPmReceiveFailed || result == kPmUndecodable;
}

}  // namespace

IPmsRequestSession* UsmRequestSession() {
    // release() deletes its object, so it is meant for sessions from create(), not for this static
    // one.
    static v3RequestSession session;  // stateless: one serves every dispatcher
    return &session;
}

v3RequestSession* v3RequestSession::create(int* result) {
    v3RequestSession* session = PmNew<v3RequestSession>();
    if (result) *result = session ? 0 : kPmsNoMemory;
    return session;
}

int v3RequestSession::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    TraceScope trace(Log(), "v3RequestSession::send_sync(IPmsSnmpPacket*)");
    return V3Request(pdu, target);
}

int v3RequestSession::send_sync(IPmsSnmpPacket* packet) {
    TraceScope trace(Log(), "v3RequestSession::send_sync(IPmsSnmpPacket*)");
    if (!packet) return kPmsBadArgument;
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    int result = send_sync(pdu, target);
    // Put back whatever the result, so the packet holds its PDU and target again after a failure
    // too.
    packet->set_pdu(pdu);
    packet->set_target(target);
    return result;
}

int v3RequestSession::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) {
    TraceScope trace(Log(), "v3RequestSession::send_broad_cast_sync(IPmsSnmpPacket*, IPmsSnmpPacketList**)");
    if (!packet) return kPmsBadArgument;
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    int result = send_broad_cast_sync(pdu, target, answers);
    packet->set_pdu(pdu);
    packet->set_target(target);
    return result;
}

int v3RequestSession::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target,
                                           IPmsSnmpPacketList** answers) {
    TraceScope trace(
        Log(), "v3RequestSession::send_broad_cast_sync(IPmsPdu*, IPmsSnmpTarget*, IPmsSnmpPacketList**)");
    if (!pdu || !target || !answers) return kPmsBadArgument;
    std::vector<IPmsUsmTarget*> found;
    // Destroys the discovered targets on every way out, a failed probe included. It refers to
    // `found` itself and so sees the entries added after this point.
    struct Discovered {
        std::vector<IPmsUsmTarget*>& list;
        ~Discovered() {
            for (IPmsUsmTarget* t : list) t->destroy();
        }
    } discovered{found};
    int result = V3DiscoverEngines(target, &found);
    if (result != 0) return result;
    IPmsSnmpPacketList* list = CreatePacketList(&result);
    if (!list) return result;
    for (IPmsUsmTarget* agent : found) {
        int r = 0;
        // A clone per agent keeps the caller's target unchanged while the address and engine ID
        // are set.
        IPmsSnmpTarget* copy = target->clone(&r);
        if (!copy) {
            result = r;
            continue;
        }
        void* view = nullptr;
        copy->query_interface(kUsmInterface, &view);
        if (!view) {
            copy->destroy();
            list->destroy();
            return kPmsBadArgument;
        }
        auto* usm = static_cast<IPmsUsmTarget*>(view);
        CPmsOctetBuffer* engine = agent->get_context_engine_id();
        if ((r = copy->set_address(agent->get_address())) == 0)
            r = usm->set_context_engine_id(engine->get_data(), engine->get_length());
        // Cloned only once address and engine ID are in place; a null request therefore stands for
        // a failure of any of the three steps, with its code in `r`.
        IPmsPdu* request = r == 0 ? pdu->clone(&r) : nullptr;
        if (!request) {
            copy->destroy();
            result = r;
            continue;
        }
        r = V3Request(request, copy);
        if (r == 0) {
            IPmsSnmpPacket* packet = CreatePacket(&r);
            if (!packet) {
                request->destroy();
                copy->destroy();
                result = r;
                break;
            }
            // From here the packet owns both clones: if push_back fails, destroying the packet is
            // enough, whereas above each had to be destroyed by itself.
            packet->set_pdu(request);
            packet->set_target(copy);
            if ((r = list->push_back(packet)) != 0) {
                packet->destroy();
                result = r;
                break;
            }
            continue;
        }
        request->destroy();
        copy->destroy();
        result = r;
        // A failure outside the SkipsAgent set ends the broadcast, and the answers gathered so far
        // are dropped below.
        if (!SkipsAgent(r)) break;
    }
    // An agent that was skipped does not fail the call: if one of two answers and the other times
    // out, the result is 0 with one packet in the list. On failure `*answers` is not written.
    if (result == 0 || SkipsAgent(result)) {
        *answers = list;
        return 0;
    }
    list->destroy();
    return result;
}

}  // namespace kelv::pm
