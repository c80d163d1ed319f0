// The SNMPv1/v2c request session and the dispatcher. A request is encoded once and
// sent on every try; within a try, datagrams that are not the answer (another
// sender, another request id) are dropped while the time budget lasts; anything
// else the target sends that is not a well-formed response in the version asked
// ends the wait at once as undecodable. An answer reporting
// tooBig, or an encoding too big for the target's size, splits the request into
// fragments whose answers are merged back.
#include "printmgmt/snmp/snmp_session.h"

#include <cstdlib>
#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/log/log.h"
#include "printmgmt/net/network_environment.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "win/kernel.h"

namespace kelv::pm {
namespace {

// Sends a PDU to a target as datagrams and writes the answer back into the same PDU. The
// dispatcher picks a session by target kind and version; send_sync() opens the socket, and
// _send_and_receive() encodes, sends and filters. If that reports a piece count,
// fragment_process() splits the bindings, sends each fragment down the same path, recursively
// where needed, and merges the answers. Broadcasts run a loop of their own that collects a packet
// for each new sender. The socket lives in the session and must be open before anything is sent.
constexpr int32_t kErrorStatusTooBig = 1;

ILogger* Log() {
    return SnmpLog();
}

// A null address or null text becomes an empty string, so the result can go straight into %s and
// strncmp().
const char* TextOf(IPmcNetworkAddress* address) {
    const char* text = address ? address->get_text() : nullptr;
    return text ? text : "";
}

// Milliseconds left of a budget after the time since `tick`; `tick` moves on.
void Spend(int64_t* budget, DWORD* tick) {
    // The tick count is 32 bits and wraps after about 49.7 days. The unsigned difference stays
    // right across the wrap: from 0xFFFFFFF0 to 0x10 it gives 32 ms.
    DWORD now = GetTickCount();
    *budget -= static_cast<int64_t>(static_cast<DWORD>(now - *tick));
    *tick = now;
}

// Rounds up: 10 and 4 give 13 / 4 = 3. The divisor must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

}  // namespace

RequestSession* RequestSession::create(int* result) {
    RequestSession* session = PmNew<RequestSession>();
    if (result) *result = session ? 0 : kPmsNoMemory;
    return session;
}

RequestSession::~RequestSession() {
    if (socket_) socket_->release();
}

// Replaces the session's socket for a new request. The target's address is used unchecked, so
// callers test it first.
int RequestSession::open_socket(IPmsSnmpTarget* target) {
    if (socket_) socket_->release();
    // Cleared so that the destructor does not release the old socket a second time if opening a
    // new one fails.
    socket_ = nullptr;
    uint16_t port = target->get_port();
    return OpenTransportSocket(target->get_address()->get_family(), port ? &port : nullptr, &socket_);
}

int RequestSession::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    if (!pdu || !target || !target->get_address()) return kPmsBadArgument;
    if (int r = open_socket(target); r != 0) return r;
    uint64_t pieces = 0;
    int r = _send_and_receive(pdu, target, &pieces);
    // A piece count outranks r: the too-large code is then just the reason for splitting, and the
    // caller gets the outcome of the split.
    return pieces ? fragment_process(pdu, target, pieces) : r;
}

int RequestSession::send_sync(IPmsSnmpPacket* packet) {
    if (!packet) return kPmsBadArgument;
    // The parts are lent to the other overload and put back whatever it returns, so the packet
    // stays whole on errors too. Missing parts arrive there as null and give kPmsBadArgument.
    // After success the packet's PDU is the answer.
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    int r = send_sync(pdu, target);
    packet->set_pdu(pdu);
    packet->set_target(target);
    return r;
}

int RequestSession::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) {
    if (!packet) return kPmsBadArgument;
    IPmsPdu* pdu = packet->take_pdu();
    IPmsSnmpTarget* target = packet->take_target();
    // The packet keeps its own PDU, changed just in its request id; the answers come in separate
    // packets.
    int r = send_broad_cast_sync(pdu, target, answers);
    packet->set_pdu(pdu);
    packet->set_target(target);
    return r;
}

// Numbers and encodes the PDU. *buffer can be set even when the encoding fails, so the caller must
// release it on both paths. written may be null when the caller will not split.
int RequestSession::encode_request(IPmsPdu* pdu, IPmsSnmpTarget* target, ByteBuffer** buffer,
                                   uint64_t* written) {
    int r = 0;
    *buffer = ByteBuffer::create(&r);
    if (!*buffer) return r;
    // The id is part of the encoded bytes, so it must be set before encoding. A fragment gets an
    // id of its own here as well.
    pdu->set_request_id(static_cast<int32_t>(NextRequestId()));
    return CodecRegistry::instance()->encode(pdu, target, *buffer, written);
}

// Waits for one datagram. On success the caller owns both outputs and must release them; on
// failure both are null.
int RequestSession::receive(int timeout_ms, ByteBuffer** datagram, IPmcNetworkAddress** sender) {
    *datagram = nullptr;
    *sender = nullptr;
    // The block comes from the C heap because it may go through realloc() below and is then
    // attached as kCHeap.
    uint8_t* block = static_cast<uint8_t*>(PmAlloc(kReceiveBlockSize));
    if (!block) return kPmsNoMemory;
    int received = 0;
    int r = socket_->receive(block, kReceiveBlockSize, timeout_ms, &received, sender);
    int made = 0;
    // The buffer object is made after a datagram has arrived. If that fails, the block and the
    // sender's address are already held, and the common error exit below frees both.
    ByteBuffer* buffer = r == 0 ? ByteBuffer::create(&made) : nullptr;
    if (r == 0 && !buffer) r = made;
    if (r != 0) {
        PmFree(block);
        if (*sender) (*sender)->release();
        *sender = nullptr;
        return r;
    }
    // Trims the block to the bytes received, so a small datagram does not hold a full-size block.
    // If realloc() fails, the old block is still valid and is kept. Zero bytes are left out
    // because realloc() to size 0 may free the block.
    if (received > 0 && received < kReceiveBlockSize) {
        if (void* exact = std::realloc(block, static_cast<size_t>(received)))
            block = static_cast<uint8_t*>(exact);
    }
    // From here the buffer owns the block, and releasing the buffer frees it.
    buffer->attach(block, static_cast<uint64_t>(received), ByteBuffer::kCHeap);
    *datagram = buffer;
    return 0;
}

// Reads just the header of a datagram, leaving the PDU untouched. That matters for the caller:
// until the answer is known to belong to this request, the bindings to send again or split must
// survive.
int RequestSession::check_received_raw_packet(IPmsPdu* pdu, IPmsSnmpTarget* target, ByteBuffer* datagram) {
    int32_t status = 0, id = 0;
    if (int r = CodecRegistry::instance()->decode_header(datagram, &status, &id, target->get_kind()); r != 0)
        return r;
    // The id is compared before the status counts, so a late tooBig for request 6 does not split
    // request 7.
    if (id == pdu->get_request_id()) return status == kErrorStatusTooBig ? kSessionTooBig : 0;
    Log()->log(
        kLogDebug,
        "[RequestSession::check_received_raw_packet] request id not match. sended packet[%ud]:received "
        "packet[%ud].",
        static_cast<unsigned>(pdu->get_request_id()), static_cast<unsigned>(id));
    return kSessionOtherRequest;
}

// One full exchange for one PDU over the open socket. A nonzero *pieces asks the caller to split
// the PDU into that many fragments, and its bindings are then still those of the request; with 0
// the return code is final.
int RequestSession::_send_and_receive(IPmsPdu* pdu, IPmsSnmpTarget* target, uint64_t* pieces) {
    *pieces = 0;
    ByteBuffer* buffer = nullptr;
    uint64_t written = 0;
    int result = encode_request(pdu, target, &buffer, &written);
    if (result == kCodecTooLarge) {
        IPmsVarBindList* list = pdu->get_varbind_list();
        uint64_t n = list ? list->get_count() : 0;
        // Here written is the number of bindings that fitted. With 10 bindings of which 4 fit, the
        // split is CeilDiv(10, 4) = 3. If all were counted and the message was still too large,
        // the division would give 1 and split nothing, hence 2.
        if (written == 0) {
            // Not even one binding fits into a message of the target's size.
            Log()->log(kLogError, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.",
                       pdu->get_request_id());
            result = kSessionCannotSplit;
        } else {
            *pieces = n == written ? 2 : CeilDiv(n, written);
        }
    } else if (result == 0 && buffer->remaining() > target->get_max_message_size()) {
        *pieces = CeilDiv(buffer->remaining(), target->get_max_message_size());
        // This split is by bytes: 3000 bytes against a limit of 1400 give 3 pieces. Setting the
        // code sends this case through the exit below, so the oversized message is not sent.
        result = kCodecTooLarge;
    }
    if (result != 0) {
        // The buffer is null when it could not be made at all.
        if (buffer) buffer->release();
        return result;
    }

    int32_t timeout = target->get_timeout();
    int32_t retries = target->get_retries();
    Log()->log(kLogInfo, "_send_and_receive(): timeout= %d, retries=%d", timeout, retries);
    IPmcNetworkAddress* destination = target->get_address();
    // No try at all (retries below 0) or no wait is never an answer.
    result = kSessionTimeout;
    // Counted in 64 bits because the largest 32-bit retry count plus 1 would overflow. Two retries
    // mean three tries.
    int64_t tries = int64_t{retries} + 1;
    bool done = false;
    for (int64_t attempt = 0; attempt < tries && !done; ++attempt) {
        Log()->log(kLogDebug, "_send_and_receive(): try %d, destination=%s", static_cast<int>(attempt),
                   TextOf(destination));
        // Each try sends the same bytes with the same request id, so an answer to an earlier try
        // that arrives during a later one is still accepted.
        int r = socket_->send(buffer->cursor(), static_cast<int>(buffer->remaining()), destination);
        if (r != 0) {
            result = r;
            break;
        }
        // Clears what a dropped datagram left in result during the try before.
        result = kSessionTimeout;
        // The budget covers the whole try, not each datagram, so a stream of foreign datagrams
        // cannot extend the wait without end.
        int64_t budget = timeout;
        DWORD tick = GetTickCount();
        while (budget > 0) {
            ByteBuffer* datagram = nullptr;
            IPmcNetworkAddress* sender = nullptr;
            r = receive(static_cast<int>(budget), &datagram, &sender);
            // A timeout leaves done false, so it ends this try and the next one sends again. Other
            // receive errors set done and end the request.
            if (r == kSessionTimeout) {
                Log()->log(kLogError, "_send_and_receive(): receive timeout.");
                result = r;
                break;
            }
            if (r != 0) {
                Log()->log(kLogError, "_send_and_receive(): error=%d.", r);
                result = r;
                done = true;
                break;
            }
            Log()->log(kLogDebug, "_send_and_receive(): receive from %s", TextOf(destination));
            bool drop = false;
            if (!sender->equals(destination)) {
                // Only the target answers a unicast request.
                Log()->log(kLogDebug, "_send_and_receive(): drop a packet from %s.", TextOf(sender));
                r = kSessionOtherRequest;
                drop = true;
            } else {
                r = check_received_raw_packet(pdu, target, datagram);
                if (r == kSessionTooBig) {
                    Log()->log(kLogDebug, "_send_and_receive(): receive packet is too big.");
                } else if (r == 0) {
                    // The target's answer to this very request: when it is malformed, no
                    // better one will come, and waiting would only tell it as silence.
                    const int asked_version = target->get_version();
                    // decode() writes into both pdu and target. The version asked for is therefore
                    // read beforehand, and from here on pdu no longer holds the request.
                    r = CodecRegistry::instance()->decode(datagram, pdu, target, kNoTranslateType);
                    if (r == 0 && pdu->get_type() != kPduResponse) {
                        Log()->log(kLogError,
                                   "_send_and_receive(): the answer is of pdu type %d, not a response.",
                                   static_cast<int>(pdu->get_type()));
                        r = kCodecUndecodable;
                    }
                    // The answer's version has replaced the one in the target. It is set back, so
                    // that a wrong answer does not change how the caller's next request is
                    // encoded.
                    if (r == 0 && target->get_version() != asked_version) {
                        Log()->log(kLogError,
                                   "_send_and_receive(): the answer is of snmp version %d, not %d.",
                                   static_cast<int>(target->get_version()), asked_version);
                        (void)target->set_version(asked_version);
                        r = kCodecUndecodable;
                    }
                } else if (r == kSessionOtherRequest) {
                    drop = true;  // a late answer to another request: this one may still come
                } else {
                    // The target sent what has no header to read: its damaged answer.
                    Log()->log(kLogError, "_send_and_receive(): undecodable answer (%d).", r);
                    r = kCodecUndecodable;
                }
            }
            datagram->release();
            sender->release();
            // A dropped datagram leaves kSessionOtherRequest here. If it also used up the last
            // budget of the last try, the caller sees that code and not a timeout.
            result = r;
            if (!drop) {
                done = true;
                break;
            }
            // Reached after a dropped datagram: with a budget of 5000 ms and a stray one after
            // 1200 ms, the next wait lasts at most 3800 ms.
            Spend(&budget, &tick);
        }
    }
    // A tooBig answer does not tell how much would fit, so the request is halved; fragments that
    // are still too big are halved again.
    if (result == kSessionTooBig) *pieces = 2;
    buffer->release();
    return result;
}

// Moves the bindings of pdu into n fragments in their order. On success pdu keeps its list, now
// empty, as the place for the merged answers. If a step fails for want of memory, the bindings are
// given back.
IPmsPduList* RequestSession::fragment_pdu(IPmsPdu* pdu, uint64_t n, int* result) {
    int r = 0;
    IPmsPduList* fragments = CreatePduList(&r);
    // Made before any binding moves: giving them back must not need memory.
    IPmsListCursor* cursor = fragments ? fragments->new_cursor(&r) : nullptr;
    if (!cursor) {
        if (fragments) fragments->destroy();
        *result = r ? r : kPmsNoMemory;
        return nullptr;
    }
    // Taken out before the cloning, so each clone copies the header alone and not all the
    // bindings.
    IPmsVarBindList* list = pdu->take_varbind_list();
    uint64_t count = list ? list->get_count() : 0;
    uint64_t q = n ? count / n : 0;
    uint64_t rest = n ? count % n : 0;
    // Each fragment needs at least one binding. One binding for two pieces gives q = 0, which is
    // also what ends repeated halving.
    if (q == 0) {
        Log()->log(kLogError, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.",
                   pdu->get_request_id());
        // Nothing has been moved yet, so putting the list back restores the request in full.
        pdu->set_varbind_list(list);
        fragments->release_cursor(cursor);
        fragments->destroy();
        *result = kSessionCannotSplit;
        return nullptr;
    }
    IPmsVarBindList* pending = nullptr;  // the bindings of a fragment that could not join the list
    for (uint64_t i = 0; i < n && r == 0; ++i) {
        IPmsPdu* fragment = pdu->clone(&r);
        if (!fragment) break;
        // The first rest fragments get one binding more: 10 bindings in 3 pieces give q = 3 and
        // rest = 1, so 4, 3 and 3.
        IPmsVarBindList* part = list->split_first(q + (i < rest ? 1 : 0), &r);
        if (!part) {
            fragment->destroy();
            break;
        }
        fragment->set_varbind_list(part);
        if ((r = fragments->push_back(fragment)) != 0) {
            // The fragment did not join the list and must be destroyed here, but its bindings
            // belong to the request and are taken out first.
            pending = fragment->take_varbind_list();
            fragment->destroy();
        }
    }
    if (r != 0) {
        // Give the bindings back to the request in their order. They go back to the
        // front of the list they came from, which still has room for all of them, so
        // nothing here needs memory: the pending part first, then the fragments from
        // the last to the first, each from its last binding to its first.
        auto give_back = [list](IPmsVarBindList* from) {
            while (from && from->get_count()) {
                IPmsVarBind* v = nullptr;
                (void)from->remove_at(from->get_count() - 1, &v);
                if (list->prepend(v) != 0) v->destroy();
            }
        };
        give_back(pending);
        if (pending) pending->destroy();
        while (fragments->get_count()) {
            // The cursor is stepped from the front: with 3 fragments, 2 steps reach the last.
            fragments->rewind_cursor(cursor);
            for (uint64_t i = 1; i < fragments->get_count(); ++i) fragments->advance_cursor(cursor);
            IPmsPdu* last = fragments->get_at_cursor(cursor);
            // This unlinks the fragment without ending it; its bindings are still needed, and it
            // is destroyed after they are given back.
            fragments->erase_at_cursor(cursor);
            give_back(last->get_varbind_list());
            last->destroy();
        }
        pdu->set_varbind_list(list);
        fragments->release_cursor(cursor);
        fragments->destroy();
        *result = r;
        return nullptr;
    }
    fragments->release_cursor(cursor);
    pdu->set_varbind_list(list);
    // The parts add up to q * n + rest, which is the full count, so the list must be empty now.
    // Anything left would be missing from the fragments, and the split is given up.
    if (list->get_count() != 0) {
        Log()->log(kLogError, "[RequestSession::fragment_pdu] vb size of a fragmented packet is zero.");
        fragments->destroy();
        *result = kSessionInconsistentSplit;
        return nullptr;
    }
    *result = 0;
    return fragments;
}

// Sends the fragments one after another and merges once all have succeeded. The first failure
// stops the rest, and pdu is then left with an empty list. Fragments may split again: 8 bindings
// halved repeatedly go to 4, 2 and 1, where fragment_pdu() refuses.
int RequestSession::fragment_process(IPmsPdu* pdu, IPmsSnmpTarget* target, uint64_t n) {
    int r = 0;
    IPmsPduList* fragments = fragment_pdu(pdu, n, &r);
    if (!fragments) return r;
    Log()->log(kLogInfo, "[RequestSession::fragment_process] packet[%d] is fragmented to %d.",
               pdu->get_request_id(), static_cast<int>(fragments->get_count()));
    IPmsListCursor* cursor = fragments->new_cursor(&r);
    for (IPmsPdu* f; r == 0 && cursor && (f = fragments->get_at_cursor(cursor));
         fragments->advance_cursor(cursor)) {
        uint64_t pieces = 0;
        r = _send_and_receive(f, target, &pieces);
        // The nested call merges its answers into f, so the loop below sees one complete answer
        // for each fragment, however deep the split went.
        if (pieces) r = fragment_process(f, target, pieces);
    }
    if (r == 0 && cursor) {
        // Merge the answers in order; the first failing fragment names the error.
        fragments->rewind_cursor(cursor);
        // Emptied by fragment_pdu() and not null, since a split needs at least one binding.
        IPmsVarBindList* merged = pdu->get_varbind_list();
        bool first = true;
        uint64_t before = 0;
        // pdu still has the header of the request; its error fields and type are rebuilt from the
        // answers.
        pdu->set_error_status(0);
        pdu->set_error_index(0);
        for (IPmsPdu* f; (f = fragments->get_at_cursor(cursor)); fragments->advance_cursor(cursor)) {
            if (first) pdu->set_type(f->get_type());
            first = false;
            if (pdu->get_error_status() == 0 && f->get_error_status() != 0) {
                pdu->set_error_status(f->get_error_status());
                // The index counts within the fragment. If 4 bindings came before it and the
                // fragment reports index 2, the merged index is 6.
                pdu->set_error_index(static_cast<int64_t>(before) + f->get_error_index());
            }
            IPmsVarBindList* part = f->get_varbind_list();
            // Counted now, because the loop below empties the part.
            uint64_t count = part ? part->get_count() : 0;
            while (part && part->get_count()) {
                IPmsVarBind* v = part->pop_first();
                if ((r = merged->append(v)) != 0) {
                    // The varbind has left one list and not joined the other, so nothing else
                    // would free it.
                    v->destroy();
                    break;
                }
            }
            if (r != 0) break;
            before += count;
        }
    }
    if (cursor) fragments->release_cursor(cursor);
    fragments->destroy();
    return r;
}

// Sets *found when a packet from this sender is already in the list. If no cursor can be made,
// *found is not written and the code is returned.
int RequestSession::search_new_packet(IPmsSnmpPacketList* list, IPmcNetworkAddress* sender, bool* found) {
    int r = 0;
    IPmsListCursor* cursor = list->new_cursor(&r);
    if (!cursor) return r;
    *found = false;
    for (IPmsSnmpPacket* p; !*found && (p = list->get_at_cursor(cursor)); list->advance_cursor(cursor)) {
        IPmcNetworkAddress* known = p->get_target() ? p->get_target()->get_address() : nullptr;
        *found = known && known->equals(sender);
    }
    list->release_cursor(cursor);
    return 0;
}

// Sends the request to a broadcast address and gathers answers through the full time of each try,
// since the number of devices is unknown. Silence is a normal end: the call returns 0 with an
// empty list. The caller owns the list.
int RequestSession::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** answers) {
    TraceScope trace(Log(), "RequestSession::send_broad_cast_sync");
    if (!pdu || !target || !answers || !target->get_address()) return kPmsBadArgument;
    *answers = nullptr;
    if (int r = open_socket(target); r != 0) return r;
    // Must come before the first send, as the socket has just been opened anew.
    if (int r = socket_->set_broadcast(true); r != 0) return r;
    ByteBuffer* buffer = nullptr;
    // No piece count is asked for: a broadcast is not split, and an encoding that is too large
    // ends the call with its code.
    int result = encode_request(pdu, target, &buffer, nullptr);
    // The list's creation stores its code in result as well, so one test covers both steps.
    IPmsSnmpPacketList* list = result == 0 ? CreatePacketList(&result) : nullptr;
    if (result != 0) {
        if (buffer) buffer->release();
        return result;
    }
    IPmcNetworkAddress* destination = target->get_address();
    int32_t timeout = target->get_timeout();
    int32_t retries = target->get_retries();
    Log()->log(kLogInfo, "broad cast: timeout= %d, retries=%d, destination=%s", timeout, retries,
               TextOf(destination));
    int32_t request_id = pdu->get_request_id();
    bool stop = false;
    // A negative retry count sends nothing and yields an empty list. The 64-bit counter lets the
    // comparison end even for the largest retry count.
    for (int64_t attempt = 0; retries != -1 && attempt <= retries && !stop; ++attempt) {
        Log()->log(kLogDebug, "broad cast: try %d.", static_cast<int>(attempt));
        if ((result = socket_->send(buffer->cursor(), static_cast<int>(buffer->remaining()), destination)) !=
            0)
            break;
        int64_t budget = timeout;
        DWORD tick = GetTickCount();
        while (budget > 0) {
            ByteBuffer* datagram = nullptr;
            IPmcNetworkAddress* sender = nullptr;
            int r = receive(static_cast<int>(budget), &datagram, &sender);
            // Ends this try while result stays 0, so the next try follows.
            if (r == kSessionTimeout) break;
            if (r != 0) {
                result = r;
                stop = true;
                break;
            }
            IPmcNetworkAddress::EProtocol family = destination->get_family();
            // A device answers from its own address, not from the broadcast address, so the sender
            // cannot be compared with the destination as in a unicast request.
            bool accepted = family == IPmcNetworkAddress::kUdpIPv4 || family == IPmcNetworkAddress::kUdpIPv6;
            if (family == IPmcNetworkAddress::kIpx) {
                // Only answers from the same IPX network (or any, for network 00000000).
                const char* mine = TextOf(destination);
                accepted =
                    std::strncmp(mine, "00000000", 8) == 0 || std::strncmp(mine, TextOf(sender), 8) == 0;
            }
            bool known = false;
            // A device that hears several tries answers each of them; the search keeps it in the
            // list once.
            if (accepted && (r = search_new_packet(list, sender, &known)) != 0) {
                Log()->log(kLogError, "[RequestSession::send_broad_cast_sync] fail search_new_packet().");
                result = r;
                stop = true;
            } else if (accepted && !known) {
                // Only decodable answers to this request join the list.
                int32_t status = 0, id = 0;
                int h = CodecRegistry::instance()->decode_header(datagram, &status, &id, target->get_kind());
                // The id is checked before any objects are made, so strays and unreadable
                // datagrams cost just a header decode.
                if (h == 0 && id == request_id) {
                    Log()->log(kLogDebug, "broad cast: receive from new address:%s", TextOf(sender));
                    // Each object is made if the one before it was, so a non-null packet means
                    // that all three exist, and r holds the first failure.
                    IPmsSnmpTarget* from = CreateTargetOfKind(target->get_kind(), &r);
                    IPmsPdu* answer = from ? CreatePdu(&r) : nullptr;
                    IPmsSnmpPacket* packet = answer ? CreatePacket(&r) : nullptr;
                    if (packet)
                        r = CodecRegistry::instance()->decode(datagram, answer, from, kNoTranslateType);
                    if (packet && r == 0 && answer->get_type() != kPduResponse) r = kCodecUndecodable;
                    // The address is that of the device that sent the answer; search_new_packet()
                    // compares later senders with it.
                    if (packet && r == 0) r = from->set_address(sender);
                    if (packet && r == 0) {
                        packet->set_pdu(answer);
                        packet->set_target(from);
                        // The packet owns answer and target by now, so destroying it frees all
                        // three.
                        if (list->push_back(packet) != 0) packet->destroy();
                    } else {
                        // The packet has not taken over the other two on this path, so each is
                        // destroyed on its own without freeing any twice.
                        if (packet) packet->destroy();
                        if (answer) answer->destroy();
                        if (from) from->destroy();
                        // An undecodable answer is skipped, as one faulty device must not spoil
                        // the others. Other errors are remembered; this try runs on, and the test
                        // after the wait stops further tries.
                        if (r != kCodecUndecodable) result = r;
                    }
                } else {
                    Log()->log(kLogDebug, "broad cast: drop a packet from %s.", TextOf(sender));
                }
            }
            datagram->release();
            sender->release();
            if (stop) break;
            Spend(&budget, &tick);
        }
        if (result != 0 && result != kSessionTimeout) stop = true;
    }
    buffer->release();
    if (result == 0 || result == kSessionTimeout) {
        *answers = list;
        return 0;
    }
    Log()->log(kLogError, "broad cast: error=%d.", result);
    // After an error the answers gathered so far are discarded, and *answers stays null.
    list->destroy();
    return result;
}

// Dispatcher.

SessionDispatcher::~SessionDispatcher() {
    // Releases the community session made by choose(). The session from UsmRequestSession() was
    // not made here and is left alone.
    if (RequestSession* session = v1_session_.load()) session->release();
}

// Pairs target kind with version: community targets go with v1 or v2c, USM targets with v3. Any
// other pair, such as a community target set to v3, gives kPmsBadArgument and leaves *session
// unset.
int SessionDispatcher::choose(IPmsSnmpTarget* target, IPmsRequestSession** session) {
    if (!target) return kPmsBadArgument;
    int version = target->get_version();
    int kind = target->get_kind();
    if (kind == kCommunityTargetKind && (version == kSnmpV1 || version == kSnmpV2c)) {
        if (!v1_session_.load()) {
            ScopedLock guard(lock_);
            // Tested again under the lock, since another thread may have made the session between
            // the first test and the lock. Later calls find it at the first test and take no lock.
            if (!v1_session_.load()) {
                int r = 0;
                RequestSession* made = RequestSession::create(&r);
                if (!made) return kPmsNoMemory;
                // Stored once fully made, because other threads read the pointer without the lock.
                v1_session_.store(made);
            }
        }
        *session = v1_session_.load();
        return 0;
    }
    if (kind == kUsmTargetKind && version == kSnmpV3) {
        *session = UsmRequestSession();
        return 0;
    }
    return kPmsBadArgument;
}

int SessionDispatcher::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    if (!pdu || !target) return kPmsBadArgument;
    IPmsRequestSession* session = nullptr;
    if (int r = choose(target, &session); r != 0) return r;
    return session->send_sync(pdu, target);
}

int SessionDispatcher::send_sync(IPmsSnmpPacket* packet) {
    if (!packet) return kPmsBadArgument;
    IPmsRequestSession* session = nullptr;
    // The target is read before the session takes it out of the packet. A packet without one is
    // refused by choose().
    if (int r = choose(packet->get_target(), &session); r != 0) return r;
    return session->send_sync(packet);
}

int SessionDispatcher::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** answers) {
    if (!packet) return kPmsBadArgument;
    IPmsRequestSession* session = nullptr;
    if (int r = choose(packet->get_target(), &session); r != 0) return r;
    return session->send_broad_cast_sync(packet, answers);
}

int SessionDispatcher::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target,
                                            IPmsSnmpPacketList** answers) {
    TraceScope trace(Log(), "SessionDispatcher::send_broad_cast_sync");
    if (!pdu || !target || !answers) return kPmsBadArgument;
    IPmsRequestSession* session = nullptr;
    if (int r = choose(target, &session); r != 0) return r;
    return session->send_broad_cast_sync(pdu, target, answers);
}

// Returned under the session interface, so callers use it like a single session. The community
// session inside is made at the first request that needs it.
IPmsRequestSession* CreateSessionDispatcher(int* result) {
    SessionDispatcher* dispatcher = PmNew<SessionDispatcher>();
    if (result) *result = dispatcher ? 0 : kPmsNoMemory;
    return dispatcher;
}

}  // namespace kelv::pm
