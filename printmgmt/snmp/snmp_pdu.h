// PDUs and packets of the SNMP object model: a packet joins one PDU and one target;
// a PDU carries its type, request id, error status and index, its bindings and,
// for an SNMPv1 trap, time stamp and trap OID. Owning lists of packets and PDUs
// hold the answers of a broadcast and the fragments of a split request.
#pragma once

#include <cstdint>

#include "printmgmt/base/pms_list.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"
#include "printmgmt/snmp/snmp_varbind.h"

namespace kelv::pm {

// PDU types as the object model numbers them.
enum PduType : int32_t {
    // The state of a new or cleared PDU. equals() tests for it first, so such a PDU matches no
    // other.
    kPduUnset = -1,
    kPduGet = 0,
    kPduGetNext = 1,
    kPduResponse = 2,
    kPduSet = 3,
    kPduTrap = 4,
    kPduGetBulk = 5,
    kPduInform = 6,
    // The numbering skips 7, so the values do not work as a dense table index.
    kPduReport = 8,
};

// The ownership rules, as CPmsPdu keeps them: a get method lends a pointer that stays valid until
// the part is replaced, taken or cleared; a take method passes ownership to the caller; a set
// method takes ownership of its argument when it succeeds.
class IPmsPdu {
  public:
    // Ends the object; the pointer and all parts still held by the PDU are invalid afterwards.
    virtual void destroy() = 0;
    virtual void clear() = 0;
    virtual IPmsPdu* clone(int* result) = 0;
    // Replaces header and bindings. A failure can leave the header already copied while the old
    // bindings remain.
    [[nodiscard]] virtual int copy_from(IPmsPdu* other) = 0;
    [[nodiscard]] virtual int copy_header(IPmsPdu* other) = 0;
    virtual bool equals(IPmsPdu* other) = 0;
    virtual int32_t get_type() = 0;
    virtual void set_type(int32_t type) = 0;
    virtual IPmsVarBindList* get_varbind_list() = 0;
    virtual void set_varbind_list(IPmsVarBindList* list) = 0;
    virtual IPmsVarBindList* take_varbind_list() = 0;
    [[nodiscard]] virtual int add_binding(IPmsOid* oid, IPmsValue* value) = 0;
    // Makes the list if there is none yet, so this can fail for want of memory before the varbind
    // is looked at.
    [[nodiscard]] virtual int append_varbind(IPmsVarBind* varbind) = 0;
    [[nodiscard]] virtual int insert_binding(IPmsOid* oid, IPmsValue* value) = 0;
    [[nodiscard]] virtual int prepend_varbind(IPmsVarBind* varbind) = 0;
    virtual void take_first_binding(IPmsOid** oid, IPmsValue** value) = 0;
    // Null when there is no list; otherwise the popped varbind belongs to the caller.
    virtual IPmsVarBind* pop_first_varbind() = 0;
    virtual int32_t get_request_id() = 0;
    virtual int32_t get_error_status() = 0;
    virtual int64_t get_error_index() = 0;
    // The session passes an unsigned counter through this signed type, so ids from 0x80000000 on
    // read as negative; comparing for equality still works.
    virtual void set_request_id(int32_t id) = 0;
    virtual void set_error_status(int32_t status) = 0;
    virtual void set_error_index(int64_t index) = 0;
    virtual IPmsValue* get_time_stamp() = 0;
    virtual IPmsOid* get_enterprise() = 0;
    virtual IPmsValue* take_time_stamp() = 0;
    virtual IPmsOid* take_enterprise() = 0;
    // TimeTicks only (else -2, nothing changed).
    [[nodiscard]] virtual int set_time_stamp(IPmsValue* value) = 0;
    // OBJECT IDENTIFIER only (else -2, nothing changed).
    [[nodiscard]] virtual int set_enterprise(IPmsValue* value) = 0;

    virtual ~IPmsPdu() = default;
};

// Owns one PDU and one target, and either may be missing. While a RequestSession works on a packet
// both parts are taken out, so the getters return null until the call ends.
class IPmsSnmpPacket {
  public:
    virtual void destroy() = 0;
    virtual IPmsSnmpPacket* clone(int* result) = 0;
    virtual bool equals(IPmsSnmpPacket* other) = 0;
    // Takes ownership and destroys a different target held before. Null empties the slot.
    virtual void set_target(IPmsSnmpTarget* target) = 0;
    virtual void set_pdu(IPmsPdu* pdu) = 0;
    virtual IPmsSnmpTarget* take_target() = 0;
    virtual IPmsPdu* take_pdu() = 0;
    virtual IPmsSnmpTarget* get_target() = 0;
    virtual IPmsPdu* get_pdu() = 0;

    virtual ~IPmsSnmpPacket() = default;
};

// destroy() deletes the object, so it has to live on the heap; CreatePdu() makes it there.
class CPmsPdu final : public IPmsPdu {
  public:
    void destroy() override { delete this; }
    void clear() override;
    IPmsPdu* clone(int* result) override;
    int copy_from(IPmsPdu* other) override;
    int copy_header(IPmsPdu* other) override;
    bool equals(IPmsPdu* other) override;
    int32_t get_type() override { return type_; }
    // Changes the type alone. Trap parts or error fields left from earlier use stay, but equals()
    // looks at the set that fits the type.
    void set_type(int32_t type) override { type_ = type; }
    IPmsVarBindList* get_varbind_list() override { return list_; }
    void set_varbind_list(IPmsVarBindList* list) override;
    IPmsVarBindList* take_varbind_list() override;
    int add_binding(IPmsOid* oid, IPmsValue* value) override;
    int append_varbind(IPmsVarBind* varbind) override;
    int insert_binding(IPmsOid* oid, IPmsValue* value) override;
    int prepend_varbind(IPmsVarBind* varbind) override;
    void take_first_binding(IPmsOid** oid, IPmsValue** value) override;
    // Leaves the list in place even when the last varbind goes, so the PDU then has an empty list,
    // not a missing one.
    IPmsVarBind* pop_first_varbind() override { return list_ ? list_->pop_first() : nullptr; }
    int32_t get_request_id() override { return request_id_; }
    int32_t get_error_status() override { return error_status_; }
    int64_t get_error_index() override { return error_index_; }
    void set_request_id(int32_t id) override { request_id_ = id; }
    void set_error_status(int32_t status) override { error_status_ = status; }
    void set_error_index(int64_t index) override { error_index_ = index; }
    IPmsValue* get_time_stamp() override { return time_stamp_; }
    IPmsOid* get_enterprise() override { return enterprise_; }
    IPmsValue* take_time_stamp() override;
    IPmsOid* take_enterprise() override;
    int set_time_stamp(IPmsValue* value) override;
    int set_enterprise(IPmsValue* value) override;

    CPmsPdu() = default;
    ~CPmsPdu() override;

  private:
    // The list, made on first need; null when memory runs out.
    IPmsVarBindList* list(int* result);

    int32_t type_ = kPduUnset;
    IPmsVarBindList* list_ = nullptr;  // owned
    // Overwritten by the session each time the PDU is encoded, so a value set before sending does
    // not reach the wire.
    int32_t request_id_ = 0;
    // Starts at 0, while clear() sets -1, so the two states can be told apart.
    int32_t error_status_ = 0;
    // Counts within this PDU's own bindings. When fragments are merged, the bindings before the
    // fragment are added to it.
    int64_t error_index_ = 0;          // 1-based
    IPmsValue* time_stamp_ = nullptr;  // owned, TimeTicks
    IPmsOid* enterprise_ = nullptr;    // owned, trap OID
};

// Like the PDU, made on the heap and ended by destroy(), which also ends both parts. To keep a
// part longer than the packet, take it out first.
class CPmsSnmpPacket final : public IPmsSnmpPacket {
  public:
    void destroy() override { delete this; }
    IPmsSnmpPacket* clone(int* result) override;
    bool equals(IPmsSnmpPacket* other) override;
    void set_target(IPmsSnmpTarget* target) override;
    void set_pdu(IPmsPdu* pdu) override;
    IPmsSnmpTarget* take_target() override;
    IPmsPdu* take_pdu() override;
    IPmsSnmpTarget* get_target() override { return target_; }
    IPmsPdu* get_pdu() override { return pdu_; }

    CPmsSnmpPacket() = default;
    ~CPmsSnmpPacket() override;

  private:
    IPmsPdu* pdu_ = nullptr;            // owned
    IPmsSnmpTarget* target_ = nullptr;  // owned
};

using IPmsSnmpPacketList = CPmsList<IPmsSnmpPacket>;
using IPmsPduList = CPmsList<IPmsPdu>;

// The caller owns what these four factories return. Null means that memory ran out, and the code
// goes to *result when that is given.
IPmsPdu* CreatePdu(int* result);
IPmsSnmpPacket* CreatePacket(int* result);
IPmsSnmpPacketList* CreatePacketList(int* result);
IPmsPduList* CreatePduList(int* result);

}  // namespace kelv::pm
