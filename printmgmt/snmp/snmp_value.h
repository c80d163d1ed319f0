// SNMP values: one interface for every ASN.1 type a varbind can carry, typed
// access with a -5 answer where a type has no such form, text and byte forms, and
// the table-index form in which a value is appended to or read from an OID. The
// OBJECT IDENTIFIER has a second interface, IPmsOid, for building instance OIDs.
#pragma once

#include <cstdint>

#include "printmgmt/base/octet_buffer.h"
#include "printmgmt/base/pm_result.h"

namespace kelv::pm {

// Type codes (ASN.1 tags, plus the library's own address types).
enum ValueType : int {
    kTypeInteger = 0x02,
    kTypeOctetString = 0x04,
    kTypeNull = 0x05,
    kTypeOid = 0x06,
    kTypeIpAddress = 0x40,
    kTypeCounter32 = 0x41,
    kTypeGauge32 = 0x42,
    kTypeTimeTicks = 0x43,
    kTypeOpaque = 0x44,
    kTypeCounter64 = 0x46,
    kTypeIpv6Address = 0x48,
    kTypeNoSuchObject = 0x80,
    kTypeNoSuchInstance = 0x81,
    kTypeEndOfMibView = 0x82,
    kTypeIpv4Prefix = 0xFF02,
    kTypeIpxAddress = 0xFF03,
};

// Interface kinds of a value's query_interface.
enum ValueInterface : uint32_t {
    kValueInterface = 0xFF00,
    kValueCommonPart = 0xF000FF00,
    kOidInterface = 6,
    kOidClassPart = 0xF0000006,
    kExceptionClassPart = 0xF000FF01,
    kIpv4PrefixClassPart = 0xF000FF02,
    kIpxClassPart = 0xF000FF03,
};
// The class part of a standard type: 0xF0000000 | type.
constexpr uint32_t ClassPartOf(int type) {
    return 0xF0000000u | static_cast<uint32_t>(type);
}

// Results of the object model.
constexpr int kPmsOk = kPmOk;
constexpr int kPmsBadArgument = kPmBadArgument;
constexpr int kPmsNoMemory = kPmNoMemory;
constexpr int kPmsUnsupported = kPmUnsupported;
constexpr int kPmsOutOfRange = kPmRefused;  // sub-identifier position beyond the count
constexpr int kPmsEmpty = kPmNotBound;      // access into an empty OID
constexpr int kPmsBadIndex = kPmBadIndex;   // malformed table index

class IPmsValue;
class IPmsOid;

// One operation per value class; the BER codec writes and reads values through it.
class IPmsValueVisitor {
  public:
    virtual int visit_oid(IPmsOid* value) = 0;
    virtual int visit_octets(IPmsValue* value) = 0;  // OCTET STRING and Opaque
    virtual int visit_integer(IPmsValue* value) = 0;
    virtual int visit_null(IPmsValue* value) = 0;
    virtual int visit_counter32(IPmsValue* value) = 0;
    virtual int visit_gauge32(IPmsValue* value) = 0;
    virtual int visit_timeticks(IPmsValue* value) = 0;
    virtual int visit_counter64(IPmsValue* value) = 0;
    virtual int visit_ip_address(IPmsValue* value) = 0;
    virtual int visit_ipv6_address(IPmsValue* value) = 0;
    virtual int visit_ipv4_prefix(IPmsValue* value) = 0;
    virtual int visit_ipx_address(IPmsValue* value) = 0;
    virtual int visit_exception(IPmsValue* value) = 0;

  protected:
    virtual ~IPmsValueVisitor() = default;
};

class IPmsValue {
  public:
    virtual int accept(IPmsValueVisitor* visitor) = 0;
    virtual void destroy() = 0;
    virtual IPmsValue* clone(int* result) = 0;
    [[nodiscard]] virtual int assign(IPmsValue* other) = 0;
    virtual void clear() = 0;
    virtual int get_type() = 0;
    virtual bool equals(IPmsValue* other) = 0;
    virtual IPmsOid* as_oid() = 0;
    virtual void query_interface(uint32_t kind, void** out) = 0;
    virtual bool is_valid() = 0;
    virtual int32_t get_int32(int* result) = 0;
    virtual uint32_t get_uint32(int* result) = 0;
    virtual CPmsOctetBuffer* to_text(int* result) = 0;
    [[nodiscard]] virtual int write_text(CPmsOctetBuffer* text) = 0;
    virtual const uint8_t* get_bytes(uint64_t* length, int* result) = 0;
    virtual CPmsOctetBuffer* to_bytes(int* result) = 0;
    [[nodiscard]] virtual int write_bytes(CPmsOctetBuffer* bytes) = 0;
    virtual uint16_t get_uint16(int* result) = 0;
    virtual uint32_t get_high32(int* result) = 0;
    virtual uint32_t get_low32(int* result) = 0;
    [[nodiscard]] virtual int set_int32(int32_t value) = 0;
    [[nodiscard]] virtual int set_uint32(uint32_t value) = 0;
    [[nodiscard]] virtual int set_text(const char* text) = 0;
    [[nodiscard]] virtual int set_text_buffer(CPmsOctetBuffer* text) = 0;
    [[nodiscard]] virtual int set_bytes(const void* data, uint64_t length) = 0;
    [[nodiscard]] virtual int set_bytes_buffer(CPmsOctetBuffer* bytes) = 0;
    [[nodiscard]] virtual int set_uint16(uint16_t value) = 0;
    [[nodiscard]] virtual int set_high32(uint32_t value) = 0;
    [[nodiscard]] virtual int set_low32(uint32_t value) = 0;
    virtual uint64_t get_length() = 0;
    // Sub-identifiers the value takes as a table index.
    virtual uint64_t get_index_length(bool implied) = 0;
    virtual uint32_t get_element(uint64_t position, int* result) = 0;
    [[nodiscard]] virtual int append_index_to_oid(IPmsOid* oid, bool implied) = 0;
    [[nodiscard]] virtual int write_index_to_oid(IPmsOid* oid, bool implied) = 0;
    // Reads the value from the index form at the front of the OID; `length` is the
    // number of sub-identifiers of an implied byte string (-1: all of them).
    [[nodiscard]] virtual int set_from_index(IPmsOid* oid, bool implied, int64_t length) = 0;

  protected:
    virtual ~IPmsValue() = default;
};

// Answers of compare_text and compare.
enum OidOrder : int {
    kOidEqual = 0,
    kOidOtherBelow = 1,  // the given OID continues this one
    kOidThisBelow = 2,   // this OID continues the given one
    kOidThisFirst = 3,
    kOidThisAfter = 4,
};

class IPmsOid : public virtual IPmsValue {
  public:
    IPmsOid* clone(int* result) override = 0;
    virtual int compare_text(const char* text, int* result) = 0;
    virtual int compare(IPmsOid* other, int* result) = 0;
    [[nodiscard]] virtual int strip_prefix_text(const char* text) = 0;
    [[nodiscard]] virtual int strip_prefix(IPmsOid* prefix) = 0;
    [[nodiscard]] virtual int append_dotted(const char* text) = 0;
    [[nodiscard]] virtual int append_subid(uint32_t subid) = 0;
    [[nodiscard]] virtual int append_oid(IPmsOid* other) = 0;
    [[nodiscard]] virtual int append_index_from_text(const char* text, int type, bool implied) = 0;
    [[nodiscard]] virtual int append_index(IPmsValue* value, bool implied) = 0;
    virtual IPmsOid* take_prefix_oid(uint64_t count, int* result) = 0;
    [[nodiscard]] virtual int take_prefix_into_value(uint64_t count, IPmsValue* value) = 0;
    virtual uint32_t take_first_subid(int* result) = 0;
    virtual CPmsOctetBuffer* take_prefix_buffer(uint64_t count, int* result) = 0;
    [[nodiscard]] virtual int take_prefix_into_buffer(uint64_t count, CPmsOctetBuffer* buffer) = 0;
    virtual IPmsValue* take_index_of_type(int type, bool implied, int64_t length, int* result) = 0;
    [[nodiscard]] virtual int take_index(IPmsValue* value, bool implied, int64_t length) = 0;
    // Removes `count` sub-identifiers from `position` on (-1: to the end).
    [[nodiscard]] virtual int remove_subids(uint64_t position, int64_t count) = 0;
    virtual IPmsValue* read_index_of_type(int type, bool implied, int* result) = 0;
    [[nodiscard]] virtual int read_index(IPmsValue* value, bool implied) = 0;
    [[nodiscard]] virtual int assign_index(IPmsValue* value, bool implied) = 0;
    // The dotted text (never null).
    virtual const char* text() = 0;
};

// -2 for a type not in the value table, -3 when memory runs out.
IPmsValue* CreateValue(int type, int* result);
// INTEGER only; other types: -5.
IPmsValue* CreateValueFromInteger(int32_t value, int type, int* result);
IPmsValue* CreateValueFromText(const char* text, int type, int* result);
IPmsOid* CreateOid(int* result);
// -2 for a text that is not a well-formed dotted OID.
IPmsOid* CreateOidFromText(const char* text, int* result);

// Whether a dotted text is a well-formed OID (the empty text is).
bool IsValidOidText(const char* text, uint64_t length);

}  // namespace kelv::pm
