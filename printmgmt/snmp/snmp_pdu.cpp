// PDUs, packets and their lists. A PDU whose type was never set equals nothing;
// trap PDUs compare by time stamp and trap OID, the others by their header.
#include "printmgmt/snmp/snmp_pdu.h"

#include "printmgmt/base/pm_memory.h"

namespace kelv::pm {
namespace {

// Implements PDUs and packets as sole owners of the parts they point to. Setters take over the
// pointer they are given and destroy the part it replaces, the take methods hand a part out and
// leave null behind, and clone() copies deeply through the parts' own clone(). Equality runs from
// the packet down to the values, with two missing parts equal and one missing part unequal. The
// factories at the end give null and kPmsNoMemory when an object cannot be made.
template <class T>
bool BothEqual(T* a, T* b) {
    if (!a || !b) return a == b;
    return a->equals(b);
}

}  // namespace

CPmsPdu::~CPmsPdu() {
    if (list_) list_->destroy();
    if (time_stamp_) time_stamp_->destroy();
    if (enterprise_) enterprise_->destroy();
}

// Frees the owned parts, so pointers got earlier from the getters dangle afterwards. request_id_
// is kept, and error_status_ becomes -1, unlike the 0 of a new PDU.
void CPmsPdu::clear() {
    set_varbind_list(nullptr);
    if (time_stamp_) time_stamp_->destroy();
    if (enterprise_) enterprise_->destroy();
    time_stamp_ = nullptr;
    enterprise_ = nullptr;
    type_ = kPduUnset;
    error_status_ = -1;
    error_index_ = 0;
}

IPmsPdu* CPmsPdu::clone(int* result) {
    int r = 0;
    IPmsPdu* copy = CreatePdu(&r);
    // A copy that failed halfway is destroyed, so the caller gets a full copy or null with the
    // code in *result.
    if (copy && (r = copy->copy_from(this)) != 0) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = r;
    return copy;
}

// Copies everything but the bindings. A time stamp or trap OID that the other PDU lacks is not
// cleared here. On failure the plain fields have already changed.
int CPmsPdu::copy_header(IPmsPdu* other) {
    if (!other) return kPmsBadArgument;
    type_ = other->get_type();
    request_id_ = other->get_request_id();
    error_status_ = other->get_error_status();
    error_index_ = other->get_error_index();
    int r = 0;
    if (IPmsValue* stamp = other->get_time_stamp()) {
        // The clone is made before the old stamp is destroyed, so a failure keeps the old one, and
        // copying a PDU onto itself does not read freed memory.
        IPmsValue* copy = stamp->clone(&r);
        if (!copy) return r ? r : kPmsNoMemory;
        if (time_stamp_) time_stamp_->destroy();
        time_stamp_ = copy;
    }
    if (IPmsOid* enterprise = other->get_enterprise()) {
        IPmsOid* copy = enterprise->clone(&r);
        if (!copy) return r ? r : kPmsNoMemory;
        if (enterprise_) enterprise_->destroy();
        enterprise_ = copy;
    }
    return kPmsOk;
}

int CPmsPdu::copy_from(IPmsPdu* other) {
    if (!other) return kPmsBadArgument;
    if (int r = copy_header(other); r != 0) return r;
    IPmsVarBindList* theirs = other->get_varbind_list();
    if (!theirs) {
        set_varbind_list(nullptr);
        return kPmsOk;
    }
    int r = 0;
    // The present list stays in place until the copy exists; set_varbind_list() then destroys it.
    IPmsVarBindList* copy = theirs->clone(&r);
    if (!copy) return r ? r : kPmsNoMemory;
    set_varbind_list(copy);
    return kPmsOk;
}

bool CPmsPdu::equals(IPmsPdu* other) {
    if (type_ == kPduUnset || !other || other->get_type() != type_) return false;
    if (type_ == kPduTrap) {
        // Traps leave the request id and error fields out of the comparison and go on to the
        // bindings below.
        if (!BothEqual<IPmsValue>(time_stamp_, other->get_time_stamp())) return false;
        IPmsOid* theirs = other->get_enterprise();
        if (enterprise_ ? !enterprise_->equals(theirs) : theirs != nullptr) return false;
    } else if (request_id_ != other->get_request_id() || error_index_ != other->get_error_index() ||
               error_status_ != other->get_error_status()) {
        return false;
    }
    IPmsVarBindList* theirs = other->get_varbind_list();
    // A missing list is not the same as an empty one: without a list here, the other PDU must have
    // none either.
    if (!list_) return theirs == nullptr;
    return list_->equals(theirs);
}

// Takes ownership. Setting the list that is already held changes nothing, and null drops the
// present list.
void CPmsPdu::set_varbind_list(IPmsVarBindList* list) {
    if (list_ && list_ != list) list_->destroy();
    list_ = list;
}

// The caller now owns the list. The PDU is left without one, and the next added binding makes a
// new one through list().
IPmsVarBindList* CPmsPdu::take_varbind_list() {
    IPmsVarBindList* list = list_;
    list_ = nullptr;
    return list;
}

IPmsVarBindList* CPmsPdu::list(int* result) {
    // *result is written by the creation alone, so callers start it at 0 and read it when null
    // comes back.
    if (!list_) list_ = CreateVarBindList(result);
    return list_;
}

int CPmsPdu::add_binding(IPmsOid* oid, IPmsValue* value) {
    int r = 0;
    // list() runs before r is read, so the error branch returns the code that the creation stored.
    return list(&r) ? list_->add(oid, value) : r;
}

int CPmsPdu::append_varbind(IPmsVarBind* varbind) {
    int r = 0;
    return list(&r) ? list_->append(varbind) : r;
}

int CPmsPdu::insert_binding(IPmsOid* oid, IPmsValue* value) {
    int r = 0;
    return list(&r) ? list_->insert(oid, value) : r;
}

int CPmsPdu::prepend_varbind(IPmsVarBind* varbind) {
    int r = 0;
    return list(&r) ? list_->prepend(varbind) : r;
}

void CPmsPdu::take_first_binding(IPmsOid** oid, IPmsValue** value) {
    // Without a list neither output is written, so the caller must set both pointers beforehand.
    if (list_) list_->take_first(oid, value);
}

IPmsValue* CPmsPdu::take_time_stamp() {
    IPmsValue* stamp = time_stamp_;
    time_stamp_ = nullptr;
    return stamp;
}

IPmsOid* CPmsPdu::take_enterprise() {
    IPmsOid* enterprise = enterprise_;
    enterprise_ = nullptr;
    return enterprise;
}

int CPmsPdu::set_time_stamp(IPmsValue* value) {
    // The type is tested before anything moves: a refused value still belongs to the caller, an
    // accepted one to the PDU.
    if (!value || value->get_type() != kTypeTimeTicks) return kPmsBadArgument;
    if (time_stamp_ && time_stamp_ != value) time_stamp_->destroy();
    time_stamp_ = value;
    return kPmsOk;
}

int CPmsPdu::set_enterprise(IPmsValue* value) {
    if (!value || value->get_type() != kTypeOid) return kPmsBadArgument;
    // The pointer from as_oid() is what gets stored here and destroyed later.
    IPmsOid* oid = value->as_oid();
    if (enterprise_ && enterprise_ != oid) enterprise_->destroy();
    enterprise_ = oid;
    return kPmsOk;
}

// Packets.

CPmsSnmpPacket::~CPmsSnmpPacket() {
    if (pdu_) pdu_->destroy();
    if (target_) target_->destroy();
}

// Copies the target first, then the PDU. r doubles as the progress flag: once it is nonzero, the
// later step is skipped and the half-made copy is destroyed together with what it already holds.
IPmsSnmpPacket* CPmsSnmpPacket::clone(int* result) {
    int r = 0;
    CPmsSnmpPacket* copy = PmNew<CPmsSnmpPacket>();
    if (!copy) r = kPmsNoMemory;
    // The inner test turns a null clone that came without a code into kPmsNoMemory, so a failure
    // cannot pass as success.
    if (copy && target_ && !(copy->target_ = target_->clone(&r))) r = r ? r : kPmsNoMemory;
    if (copy && r == 0 && pdu_ && !(copy->pdu_ = pdu_->clone(&r))) r = r ? r : kPmsNoMemory;
    if (r != 0 && copy) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = r;
    return copy;
}

bool CPmsSnmpPacket::equals(IPmsSnmpPacket* other) {
    if (!other) return false;
    // Because a PDU of unset type equals nothing, a packet holding one differs even from itself.
    // Two packets with neither PDU nor target are equal.
    return BothEqual<IPmsPdu>(pdu_, other->get_pdu()) &&
           BothEqual<IPmsSnmpTarget>(target_, other->get_target());
}

void CPmsSnmpPacket::set_target(IPmsSnmpTarget* target) {
    if (target_ && target_ != target) target_->destroy();
    target_ = target;
}

void CPmsSnmpPacket::set_pdu(IPmsPdu* pdu) {
    if (pdu_ && pdu_ != pdu) pdu_->destroy();
    pdu_ = pdu;
}

// The caller owns the target afterwards. RequestSession uses this with set_target() to lend the
// parts out for a call; the slot is null meanwhile, so putting the target back destroys nothing.
IPmsSnmpTarget* CPmsSnmpPacket::take_target() {
    IPmsSnmpTarget* target = target_;
    target_ = nullptr;
    return target;
}

IPmsPdu* CPmsSnmpPacket::take_pdu() {
    IPmsPdu* pdu = pdu_;
    pdu_ = nullptr;
    return pdu;
}

// Factories.

IPmsPdu* CreatePdu(int* result) {
    // A new PDU has an unset type, no binding list and request id 0. The result pointer may be
    // null here and in the other factories.
    CPmsPdu* pdu = PmNew<CPmsPdu>();
    if (result) *result = pdu ? kPmsOk : kPmsNoMemory;
    return pdu;
}

IPmsSnmpPacket* CreatePacket(int* result) {
    CPmsSnmpPacket* packet = PmNew<CPmsSnmpPacket>();
    if (result) *result = packet ? kPmsOk : kPmsNoMemory;
    return packet;
}

IPmsSnmpPacketList* CreatePacketList(int* result) {
    IPmsSnmpPacketList* list = PmNew<IPmsSnmpPacketList>();
    if (result) *result = list ? kPmsOk : kPmsNoMemory;
    return list;
}

IPmsPduList* CreatePduList(int* result) {
    IPmsPduList* list = PmNew<IPmsPduList>();
    if (result) *result = list ? kPmsOk : kPmsNoMemory;
    return list;
}

}  // namespace kelv::pm
