// The own codec's side of the cross-check: neutral description <-> PDU, target
// and bytes through the codec registry, as the request sessions use it.
#include "own_codec.h"

#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"

namespace kelv::pm::crosscheck {
namespace {

// Twice 65536, so the message with the 64 KiB string and its headers stays below the limit set on
// the target.
constexpr uint64_t kMaxMessage = 131072;  // bytes; room for every message compared
// The model numbers PDU types from 0 while the wire tags start at A0, so a Response is A2 on the
// wire and type 2 in the model. OwnEncode subtracts this and OwnDecode adds it.
constexpr uint8_t kFirstPduTag = 0xA0;

// Ends a model object when the scope ends.
template <class T>
struct Owned {
    T* p;
    explicit Owned(T* q) : p(q) {}
    ~Owned() {
        if (p) p->destroy();
    }
    // A copy would destroy the same object twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

// A type of its own because a buffer is given back with release(), not destroy().
struct OwnedBuffer {
    ByteBuffer* p;
    explicit OwnedBuffer(ByteBuffer* q) : p(q) {}
    ~OwnedBuffer() {
        if (p) p->release();
    }
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
};

// Stops at the first refused sub-identifier and returns its code. Those added before it stay in
// `oid`, so the caller has to discard the object.
int AppendSubIds(IPmsOid* oid, const SubIds& subids) {
    for (uint32_t subid : subids) {
        int r = oid->append_subid(subid);
        if (r != 0) return r;
    }
    return 0;
}

SubIds SubIdsOf(IPmsOid* oid) {
    SubIds out;
    int r = 0;
    for (uint64_t i = 0; i < oid->get_length(); ++i) out.push_back(oid->get_element(i, &r));
    return out;
}

// A value of the model for a neutral value; null with the code in `result`.
IPmsValue* MakeValue(const WireValue& w, int* result) {
    // The wire tag doubles as the model's type number; ReadValue relies on the same when it casts
    // a type back to a tag.
    IPmsValue* value = CreateValue(w.tag, result);
    if (!value) return nullptr;
    int r = 0;
    switch (w.tag) {
        case kTagInteger:
            // Undoes the 64-bit sign extension of the neutral form: 0xFFFFFFFFFFFFFF7F becomes
            // -129.
            r = value->set_int32(static_cast<int32_t>(static_cast<int64_t>(w.number)));
            break;
        case kTagCounter32:
        case kTagGauge32:
        case kTagTimeTicks:
            r = value->set_uint32(static_cast<uint32_t>(w.number));
            break;
        case kTagCounter64:
            // The model takes a Counter64 in two calls, and the second is made just if the first
            // succeeded, so that its result cannot hide an error.
            r = value->set_high32(static_cast<uint32_t>(w.number >> 32));
            if (r == 0) r = value->set_low32(static_cast<uint32_t>(w.number));
            break;
        case kTagOctetString:
        case kTagOpaque:
        case kTagIpAddress:
            r = value->set_bytes(w.bytes.data(), w.bytes.size());
            break;
        case kTagOid:
            r = AppendSubIds(value->as_oid(), w.oid);
            break;
        default:
            break;
    }
    if (r != 0) {
        // A half-filled value is discarded here, so a caller has just null to test for and nothing
        // to clean up.
        value->destroy();
        value = nullptr;
    }
    *result = r;
    return value;
}

int ReadValue(IPmsValue* value, WireValue* w) {
    int r = 0;
    w->tag = static_cast<uint8_t>(value->get_type());
    switch (value->get_type()) {
        case kTypeInteger:
            w->number = static_cast<uint64_t>(static_cast<int64_t>(value->get_int32(&r)));
            break;
        case kTypeCounter32:
        case kTypeGauge32:
        case kTypeTimeTicks:
            w->number = value->get_uint32(&r);
            break;
        case kTypeCounter64: {
            uint64_t high = value->get_high32(&r);
            // The low half is read when the high half gave no error, which keeps the first error
            // code in `r`.
            if (r == 0) w->number = high << 32 | value->get_low32(&r);
            break;
        }
        case kTypeOctetString:
        case kTypeOpaque:
        case kTypeIpAddress: {
            uint64_t length = 0;
            const uint8_t* data = value->get_bytes(&length, &r);
            // An empty value may come without data; `bytes` then stays empty, which is the right
            // description of it.
            if (r == 0 && data) w->bytes.assign(data, data + length);
            break;
        }
        case kTypeOid:
            w->oid = SubIdsOf(value->as_oid());
            break;
        default:
            break;
    }
    return r;
}

}  // namespace

// Returns 0, or the code of the first step that failed, and then leaves `bytes` untouched.
// `trap_oid` is looked at for SNMPv1 traps alone.
int OwnEncode(const WireMessage& message, const SubIds& trap_oid, Bytes* bytes) {
    int r = 0;
    Owned<IPmsCommunityTarget> target(CreateCommunityTarget(&r));
    if (!target.p) return r;
    (void)target.p->set_version(message.version);
    if ((r = target.p->set_community(message.community.c_str())) != 0) return r;
    (void)target.p->set_max_message_size(kMaxMessage);

    Owned<IPmsPdu> pdu(CreatePdu(&r));
    if (!pdu.p) return r;
    pdu.p->set_type(message.pdu_tag - kFirstPduTag);
    pdu.p->set_request_id(message.request_id);
    pdu.p->set_error_status(message.error_status);
    pdu.p->set_error_index(message.error_index);
    // The model holds one trap OID and a time stamp in place of the wire fields, so enterprise,
    // generic and specific of `message.trap` are not used here; the encoder has to derive them
    // from the OID.
    if (message.has_trap) {
        IPmsValue* oid = CreateValue(kTypeOid, &r);
        if (!oid) return r;
        // Once set_enterprise succeeds the value is left to the PDU. After a failure it still
        // belongs to this function and is destroyed here. The time stamp below follows the same
        // rule.
        if ((r = AppendSubIds(oid->as_oid(), trap_oid)) != 0 || (r = pdu.p->set_enterprise(oid)) != 0) {
            oid->destroy();
            return r;
        }
        IPmsValue* stamp = CreateValue(kTypeTimeTicks, &r);
        if (!stamp) return r;
        if ((r = stamp->set_uint32(message.trap.time_stamp)) != 0 ||
            (r = pdu.p->set_time_stamp(stamp)) != 0) {
            stamp->destroy();
            return r;
        }
    }
    for (const WireBinding& binding : message.bindings) {
        IPmsOid* name = CreateOid(&r);
        if (!name) return r;
        IPmsValue* value = nullptr;
        // The order of the conditions decides the cleanup. If the name or the value fails, `value`
        // is still null and the name alone is destroyed; if add_binding fails, both are. After
        // success the PDU has both.
        if ((r = AppendSubIds(name, binding.name)) != 0 || !(value = MakeValue(binding.value, &r)) ||
            (r = pdu.p->add_binding(name, value)) != 0) {
            name->destroy();
            if (value) value->destroy();
            return r;
        }
    }
    OwnedBuffer buffer(ByteBuffer::create(&r));
    if (!buffer.p) return r;
    r = CodecRegistry::instance()->encode(pdu.p, target.p, buffer.p, nullptr);
    // The encoded message runs from the cursor for remaining() bytes. It is copied because the
    // buffer is released when this function returns.
    if (r == 0) bytes->assign(buffer.p->cursor(), buffer.p->cursor() + buffer.p->remaining());
    return r;
}

// `message` is reset just after a successful decode, so a refused datagram leaves it alone.
// `trap_oid` is written for an SNMPv1 trap that has one, so callers should pass it in empty.
int OwnDecode(const Bytes& bytes, WireMessage* message, SubIds* trap_oid) {
    int r = 0;
    OwnedBuffer datagram(ByteBuffer::create(&r));
    if (!datagram.p) return r;
    // A C-heap block of exactly the datagram's size, as the receive path hands it on.
    uint8_t* block = static_cast<uint8_t*>(PmAlloc(bytes.size() ? bytes.size() : 1));
    if (!block) return kPmsNoMemory;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    // Hands the block to the buffer before the next early return, so the code below has no block
    // of its own to free.
    datagram.p->attach(block, bytes.size(), ByteBuffer::kCHeap);

    Owned<IPmsSnmpPacket> packet(CreatePacket(&r));
    if (!packet.p) return r;
    r = CodecRegistry::instance()->decode_packet(datagram.p, packet.p, kCommunityTargetKind);
    if (r != 0) return r;

    *message = WireMessage();
    IPmsSnmpTarget* target = packet.p->get_target();
    IPmsPdu* pdu = packet.p->get_pdu();
    // The community string exists just on this kind of target. The cast also gives null for a null
    // target, so the test below covers both cases.
    auto* community = dynamic_cast<IPmsCommunityTarget*>(target);
    if (!community || !pdu) return kPmsBadArgument;
    message->version = target->get_version();
    message->community = community->get_community() ? community->get_community() : "";
    message->pdu_tag = static_cast<uint8_t>(kFirstPduTag + pdu->get_type());
    if (pdu->get_type() == kPduTrap) {
        message->has_trap = true;
        // What the model calls the enterprise is the full trap OID, so it goes to `trap_oid` and
        // not to `message->trap.enterprise`.
        if (pdu->get_enterprise()) *trap_oid = SubIdsOf(pdu->get_enterprise());
        if (pdu->get_time_stamp()) message->trap.time_stamp = pdu->get_time_stamp()->get_uint32(&r);
    } else {
        message->request_id = pdu->get_request_id();
        message->error_status = pdu->get_error_status();
        message->error_index = static_cast<int32_t>(pdu->get_error_index());
    }
    IPmsVarBindList* list = pdu->get_varbind_list();
    // A PDU without a list counts as one without bindings.
    for (uint64_t i = 0; list && i < list->get_count(); ++i) {
        IPmsVarBind* binding = list->get_at(i);
        WireBinding wire;
        if (binding->get_oid()) wire.name = SubIdsOf(binding->get_oid());
        // An error here returns with the bindings read so far already in `message`, so its
        // contents count just when the result is 0.
        if (binding->get_value() && (r = ReadValue(binding->get_value(), &wire.value)) != 0) return r;
        message->bindings.push_back(wire);
    }
    return 0;
}

}  // namespace kelv::pm::crosscheck
