// The value classes behind IPmsValue: numbers, byte blocks (with the fixed-size
// address types), NULL, the exception values and the OBJECT IDENTIFIER. Only the
// value factory and the tests of the SNMP layer see them.
#pragma once

#include <cstdint>

#include "printmgmt/base/pms_string.h"
#include "printmgmt/snmp/snmp_value.h"

namespace kelv::pm {

// What every class shares; operations a class does not override answer -5 with
// the default value (all bits set, null, 0).
class CPmsValue : public virtual IPmsValue {
  public:
    // Answers without calling the visitor. A new value class that forgets its own override is
    // therefore reported as unsupported and not handed to the wrong visit method.
    int accept(IPmsValueVisitor*) override { return kPmsUnsupported; }
    // The interface's destructor is protected, so holders of an IPmsValue pointer must end the
    // object here instead of with delete. The object must come from new, and the pointer is dead
    // afterwards.
    void destroy() override { delete this; }
    IPmsValue* clone(int* result) override;
    // Works as a checked cast: null tells the caller that the value is not an OID.
    IPmsOid* as_oid() override { return nullptr; }
    void query_interface(uint32_t kind, void** out) override;
    bool is_valid() override { return true; }
    int32_t get_int32(int* result) override { return Unsupported(result, -1); }
    uint32_t get_uint32(int* result) override { return Unsupported(result, 0xFFFFFFFFu); }
    CPmsOctetBuffer* to_text(int* result) override;
    int write_text(CPmsOctetBuffer*) override { return kPmsUnsupported; }
    // On this refusal the length is not written, so callers must look at the pointer or the result
    // before they use it.
    const uint8_t* get_bytes(uint64_t*, int* result) override {
        return Unsupported<const uint8_t*>(result, nullptr);
    }
    CPmsOctetBuffer* to_bytes(int* result) override;
    int write_bytes(CPmsOctetBuffer* bytes) override;
    uint16_t get_uint16(int* result) override { return Unsupported<uint16_t>(result, 0xFFFF); }
    uint32_t get_high32(int* result) override { return Unsupported(result, 0xFFFFFFFFu); }
    uint32_t get_low32(int* result) override { return Unsupported(result, 0xFFFFFFFFu); }
    int set_int32(int32_t) override { return kPmsUnsupported; }
    int set_uint32(uint32_t) override { return kPmsUnsupported; }
    int set_text(const char*) override { return kPmsUnsupported; }
    int set_text_buffer(CPmsOctetBuffer* text) override;
    int set_bytes(const void*, uint64_t) override { return kPmsUnsupported; }
    int set_bytes_buffer(CPmsOctetBuffer* bytes) override;
    int set_uint16(uint16_t) override { return kPmsUnsupported; }
    int set_high32(uint32_t) override { return kPmsUnsupported; }
    int set_low32(uint32_t) override { return kPmsUnsupported; }
    uint64_t get_length() override { return 0; }
    // Fits values that take one sub-identifier with or without implied. A non-zero answer does not
    // promise an index form: Counter64 reports 1, yet its append_index_to_oid answers -5.
    uint64_t get_index_length(bool) override { return get_length(); }
    uint32_t get_element(uint64_t, int* result) override { return Unsupported(result, 0xFFFFFFFFu); }
    int append_index_to_oid(IPmsOid*, bool) override { return kPmsUnsupported; }
    // Replaces the OID's content, where append_index_to_oid adds to its end. A type without an
    // index form answers -5 and leaves the OID as it was.
    int write_index_to_oid(IPmsOid* oid, bool implied) override;
    int set_from_index(IPmsOid*, bool, int64_t) override { return kPmsUnsupported; }

    // The class's own initialisation after construction (fixed storage).
    virtual int init() { return kPmsOk; }

  protected:
    // Protected together with the destructor, so the class serves only as a base and outside code
    // cannot delete through it.
    CPmsValue() = default;
    ~CPmsValue() override = default;

    // Lets a refusal be written as a single return expression. The result pointer is optional, so
    // code and default travel separately; a caller that passes null cannot tell a default of -1
    // from a stored -1.
    template <class T>
    static T Unsupported(int* result, T value) {
        if (result) *result = kPmsUnsupported;
        return value;
    }
    static void Ok(int* result) {
        if (result) *result = kPmsOk;
    }
};

// Offers the signed accessors only; get_uint32 and set_uint32 stay with the base and answer -5
// even for a positive number.
class CPmsInteger32 : public CPmsValue {
  public:
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_integer(this); }
    int assign(IPmsValue* other) override;
    void clear() override { value_ = 0; }
    int get_type() override { return kTypeInteger; }
    bool equals(IPmsValue* other) override;
    void query_interface(uint32_t kind, void** out) override;
    // The comma runs Ok first and then yields the value; the setters use the same pattern to store
    // first and then return kPmsOk.
    int32_t get_int32(int* result) override { return Ok(result), value_; }
    int write_text(CPmsOctetBuffer* text) override;
    int set_int32(int32_t value) override { return value_ = value, kPmsOk; }
    // Lenient: leading spaces and a sign are accepted, "42xyz" gives 42, and a text without digits
    // gives 0 with success. A caller that needs to reject such input has to check it beforehand.
    // Large numbers wrap in 32 bits.
    int set_text(const char* text) override;
    uint64_t get_length() override { return 1; }
    // A sub-identifier is unsigned, so a negative number is written as its 32-bit pattern: -1
    // becomes 4294967295, which set_from_index turns back into -1.
    int append_index_to_oid(IPmsOid* oid, bool implied) override;
    int set_from_index(IPmsOid* oid, bool implied, int64_t length) override;

  private:
    int32_t value_ = 0;
};

// Gauge32 and the two classes that are Gauge32s with their own type code.
class CPmsGauge32 : public CPmsValue {
  public:
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_gauge32(this); }
    int assign(IPmsValue* other) override;
    void clear() override { value_ = 0; }
    int get_type() override { return kTypeGauge32; }
    bool equals(IPmsValue* other) override;
    void query_interface(uint32_t kind, void** out) override;
    uint32_t get_uint32(int* result) override { return Ok(result), value_; }
    int write_text(CPmsOctetBuffer* text) override;
    int set_uint32(uint32_t value) override { return value_ = value, kPmsOk; }
    int set_text(const char* text) override;
    uint64_t get_length() override { return 1; }
    int append_index_to_oid(IPmsOid* oid, bool implied) override;
    int set_from_index(IPmsOid* oid, bool implied, int64_t length) override;

  private:
    uint32_t value_ = 0;
};

// Storage, parsing and index form come from the gauge; only identity is overridden. A counter also
// answers the gauge's class part in query_interface, so get_type is what tells the two apart.
class CPmsCounter32 final : public CPmsGauge32 {
  public:
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_counter32(this); }
    int get_type() override { return kTypeCounter32; }
    void query_interface(uint32_t kind, void** out) override;
};

class CPmsTimeTicks final : public CPmsGauge32 {
  public:
    // Needs its own override: with the inherited one, time ticks would reach the visitor as a
    // plain gauge.
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_timeticks(this); }
    int get_type() override { return kTypeTimeTicks; }  // hundredths of a second
    void query_interface(uint32_t kind, void** out) override;
};

// The number is high * 2^32 + low, kept as two halves because the interface passes at most 32 bits
// at a time. There is no set_text and no index form; both answer -5, although write_text prints
// the full 64-bit number.
class CPmsCounter64 final : public CPmsValue {
  public:
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_counter64(this); }
    int assign(IPmsValue* other) override;
    void clear() override { high_ = low_ = 0; }
    int get_type() override { return kTypeCounter64; }
    bool equals(IPmsValue* other) override;
    void query_interface(uint32_t kind, void** out) override;
    // Gives the low half and reports success even when the high half is not zero: 4294967301 reads
    // as 5. Callers that need the whole number must also read get_high32.
    uint32_t get_uint32(int* result) override { return Ok(result), low_; }
    int write_text(CPmsOctetBuffer* text) override;
    uint32_t get_high32(int* result) override { return Ok(result), high_; }
    uint32_t get_low32(int* result) override { return Ok(result), low_; }
    // Sets the whole number, unlike set_low32. With a high half of 7, set_uint32(5) gives 5, while
    // set_low32(5) gives 7 * 2^32 + 5 = 30064771077. When filling both halves, call this one
    // before set_high32, or the high half is lost.
    int set_uint32(uint32_t value) override { return high_ = 0, low_ = value, kPmsOk; }
    int set_high32(uint32_t value) override { return high_ = value, kPmsOk; }
    int set_low32(uint32_t value) override { return low_ = value, kPmsOk; }
    uint64_t get_length() override { return 1; }

  private:
    uint32_t high_ = 0;
    uint32_t low_ = 0;
};

class CPmsNull final : public CPmsValue {
  public:
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_null(this); }
    int assign(IPmsValue* other) override;
    void clear() override {}
    int get_type() override { return kTypeNull; }
    // There is no content to compare, so the type decides alone; a null pointer counts as unequal.
    bool equals(IPmsValue* other) override { return other && other->get_type() == kTypeNull; }
    void query_interface(uint32_t kind, void** out) override;
};

// noSuchObject, noSuchInstance and endOfMibView: one class, the type kept inside.
class CPmsException final : public CPmsValue {
  public:
    // The type is stored unchecked, so the creator must pass one of the three exception codes;
    // get_type and equals rely on it.
    explicit CPmsException(int type) : type_(type) {}
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_exception(this); }
    // Overridden because the type is part of the object's state here, not fixed by the class; the
    // copy has to keep it.
    IPmsValue* clone(int* result) override;
    int assign(IPmsValue* other) override;
    void clear() override {}
    int get_type() override { return type_; }
    // Two exceptions are equal only when they are of the same kind: noSuchObject does not equal
    // noSuchInstance.
    bool equals(IPmsValue* other) override { return other && other->get_type() == type_; }
    void query_interface(uint32_t kind, void** out) override;

  private:
    int type_;
};

// A byte block grown in steps of 128 bytes; the fixed-size types keep `fixed_`
// bytes (0: any length).
class CPmsOctetString : public CPmsValue {
  public:
    CPmsOctetString() = default;
    ~CPmsOctetString() override;
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_octets(this); }
    // Has to run on the finished object before use: the constructors set only fixed_, so until
    // then data_ is null and length_ is 0 even for an address. As a virtual call it would not
    // reach this override from the constructor of CPmsValue.
    int init() override;
    int assign(IPmsValue* other) override;
    // A string of free length becomes empty, while a fixed-size type keeps its size and gets zero
    // bytes, so a cleared IP address reads 0.0.0.0.
    void clear() override;
    int get_type() override { return kTypeOctetString; }
    // The type counts too: an Opaque and an OCTET STRING holding the same three bytes are not
    // equal.
    bool equals(IPmsValue* other) override;
    void query_interface(uint32_t kind, void** out) override;
    int write_text(CPmsOctetBuffer* text) override;
    const uint8_t* get_bytes(uint64_t* length, int* result) override;
    int set_text(const char* text) override;
    int set_bytes(const void* data, uint64_t length) override;
    uint64_t get_length() override { return length_; }
    // The extra one is the count in front of the bytes: "ab" takes three sub-identifiers as
    // 2.97.98, but two as 97.98 when implied.
    uint64_t get_index_length(bool implied) override { return length_ + (implied ? 0 : 1); }
    uint32_t get_element(uint64_t position, int* result) override;
    int append_index_to_oid(IPmsOid* oid, bool implied) override;
    // Without implied, the count in the OID must not exceed what follows it, and each
    // sub-identifier must fit a byte; 3.97.98 and 2.97.300 both give -401. The implied form
    // carries no count, so the reader depends on the length argument.
    int set_from_index(IPmsOid* oid, bool implied, int64_t length) override;

  protected:
    // The size must not exceed kFixedMax, the room in fixed_bytes_. The classes here pass 4, 6, 12
    // and 16.
    explicit CPmsOctetString(uint64_t fixed) : fixed_(fixed) {}
    // Stores the bytes (grows the block); -3 keeps the old contents.
    int store(const void* data, uint64_t length);
    // Lets derived classes change the bytes in place; they must stay within length_, as nothing
    // here checks it. Null before init on a fixed-size type.
    uint8_t* bytes() { return data_; }
    // Fixed-size index form: optional leading type sub-identifier, then (not
    // implied) the byte count, then the bytes.
    int append_fixed_index(IPmsOid* oid, bool implied, int64_t lead);
    // A lead of -1 means the form has no type number; otherwise the first sub-identifier must
    // equal it. The count must match fixed_ exactly: an IP address starting with 5 instead of 4
    // gives -401. Implied drops the count but not the lead.
    int read_fixed_index(IPmsOid* oid, bool implied, int64_t lead);

    uint64_t fixed_ = 0;

  private:
    // A longer fixed-size type needs this raised first, since it sets the size of the array inside
    // every object.
    static constexpr uint64_t kFixedMax = 16;  // bytes of the largest fixed-size type

    // For the fixed-size types this points into the object itself, so it must not be freed, and
    // copying the pointer to another object would tie that one to this one's lifetime. Contents
    // move by assign or clone instead.
    uint8_t* data_ = nullptr;  // the fixed-size types keep their bytes in fixed_bytes_
    uint64_t length_ = 0;
    uint64_t capacity_ = 0;
    uint8_t fixed_bytes_[kFixedMax] = {};
};

// Differs from an OCTET STRING in its type code and class part only. It also arrives in
// visit_octets, so a visitor has to ask get_type to tell the two apart.
class CPmsOpaque final : public CPmsOctetString {
  public:
    int get_type() override { return kTypeOpaque; }
    void query_interface(uint32_t kind, void** out) override;
};

class CPmsIpAddress : public CPmsOctetString {
  public:
    CPmsIpAddress() : CPmsOctetString(4) {}
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_ip_address(this); }
    int get_type() override { return kTypeIpAddress; }
    void query_interface(uint32_t kind, void** out) override;
    uint32_t get_uint32(int* result) override;
    int set_uint32(uint32_t value) override;
    int write_text(CPmsOctetBuffer* text) override;
    int set_text(const char* text) override;
    int set_bytes(const void* data, uint64_t length) override;
    uint64_t get_index_length(bool implied) override { return fixed_ + (implied ? 0 : 1); }
    int append_index_to_oid(IPmsOid* oid, bool implied) override {
        return append_fixed_index(oid, implied, -1);
    }
    // The length argument is ignored, since the size is fixed and an implied form needs no hint
    // about where it ends.
    int set_from_index(IPmsOid* oid, bool implied, int64_t) override {
        return read_fixed_index(oid, implied, -1);
    }

  protected:
    // For the derived prefix class, which needs six bytes; the public constructor always sets
    // four.
    explicit CPmsIpAddress(uint64_t fixed) : CPmsOctetString(fixed) {}
};

// IPv4 address and prefix length: 4 address bytes, 2 prefix bytes big-endian.
class CPmsIpv4Prefix final : public CPmsIpAddress {
  public:
    CPmsIpv4Prefix() : CPmsIpAddress(6) {}
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_ipv4_prefix(this); }
    int get_type() override { return kTypeIpv4Prefix; }
    // Does not answer the IP address class part despite the base class, so whoever asks for that
    // part is not handed a six-byte value. It does answer as a byte string.
    void query_interface(uint32_t kind, void** out) override;
    uint16_t get_uint16(int* result) override;
    int set_uint16(uint16_t value) override;
    int write_text(CPmsOctetBuffer* text) override;
    int set_text(const char* text) override;
    // One for the leading type number, six for the bytes and one for the count: 8 in all, or 7
    // when implied, as in 1.192.168.0.0.0.24.
    uint64_t get_index_length(bool implied) override { return 1 + fixed_ + (implied ? 0 : 1); }
    int append_index_to_oid(IPmsOid* oid, bool implied) override {
        return append_fixed_index(oid, implied, 1);
    }
    int set_from_index(IPmsOid* oid, bool implied, int64_t) override {
        return read_fixed_index(oid, implied, 1);
    }
};

class CPmsIpv6Address final : public CPmsOctetString {
  public:
    CPmsIpv6Address() : CPmsOctetString(16) {}
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_ipv6_address(this); }
    int get_type() override { return kTypeIpv6Address; }
    void query_interface(uint32_t kind, void** out) override;
    int write_text(CPmsOctetBuffer* text) override;
    // Wants all eight groups written out; the short form fe80::1 is refused with -2. Upper-case
    // digits are accepted, but write_text prints lower case.
    int set_text(const char* text) override;
    int set_bytes(const void* data, uint64_t length) override;
    uint64_t get_index_length(bool implied) override { return fixed_ + (implied ? 0 : 1); }
    int append_index_to_oid(IPmsOid* oid, bool implied) override {
        return append_fixed_index(oid, implied, -1);
    }
    int set_from_index(IPmsOid* oid, bool implied, int64_t) override {
        return read_fixed_index(oid, implied, -1);
    }
};

// IPX address: network (4 bytes), node (6), socket (2, big-endian).
class CPmsIpxAddress final : public CPmsOctetString {
  public:
    CPmsIpxAddress() : CPmsOctetString(12) {}
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_ipx_address(this); }
    int get_type() override { return kTypeIpxAddress; }
    void query_interface(uint32_t kind, void** out) override;
    uint16_t get_uint16(int* result) override;
    int set_uint16(uint16_t value) override;
    int write_text(CPmsOctetBuffer* text) override;
    // The socket after the slash is required and hexadecimal, unlike the decimal length of an IPv4
    // prefix: /4000 is 0x4000, stored as the bytes 64 and 0.
    int set_text(const char* text) override;
    int set_bytes(const void* data, uint64_t length) override;
    uint64_t get_index_length(bool implied) override { return 1 + fixed_ + (implied ? 0 : 1); }
    int append_index_to_oid(IPmsOid* oid, bool implied) override {
        // The 5 is the type number that leads the index, where the IPv4 prefix uses 1. It is
        // written with or without implied, and read_fixed_index must be given the same number.
        return append_fixed_index(oid, implied, 5);
    }
    int set_from_index(IPmsOid* oid, bool implied, int64_t) override {
        return read_fixed_index(oid, implied, 5);
    }
};

// Dotted text of an OID: short texts (most instance OIDs) live inside the object,
// longer ones in a heap block, so that reading an answer does not allocate per OID.
class OidText {
  public:
    static constexpr uint64_t npos = ~uint64_t{0};

    // The array is otherwise uninitialised; the NUL makes c_str() a proper empty string from the
    // start.
    OidText() { inline_[0] = 0; }
    // The text is on the heap only when data_ no longer points at inline_; the inline array must
    // never be freed.
    ~OidText();
    // Copying is ruled out because a copied data_ would point into the other object's inline array
    // or share its heap block.
    OidText(const OidText&) = delete;
    OidText& operator=(const OidText&) = delete;

    const char* c_str() const { return data_; }
    uint64_t get_length() const { return length_; }
    // False when memory runs out (the text is then unchanged).
    [[nodiscard]] bool assign(const char* data, uint64_t length);
    [[nodiscard]] bool append(const char* data, uint64_t length);
    void erase(uint64_t position, uint64_t count = npos);

  private:
    // Leaves 63 characters of text. An instance OID such as 1.3.6.1.2.1.43.8.2.1.10.2.97.98.1 has
    // 33 and needs no heap block.
    static constexpr uint64_t kInline = 64;  // bytes, the NUL included
    bool reserve(uint64_t length);

    char* data_ = inline_;
    uint64_t length_ = 0;
    uint64_t capacity_ = kInline;
    char inline_[kInline];
};

// The OBJECT IDENTIFIER, kept as dotted decimal text.
class CPmsOid final : public CPmsValue, public IPmsOid {
  public:
    int accept(IPmsValueVisitor* visitor) override { return visitor->visit_oid(this); }
    void destroy() override { delete this; }
    // Both bases bring a clone with a different return type, so this class must supply the final
    // one; CPmsOid* converts to either.
    CPmsOid* clone(int* result) override;
    int assign(IPmsValue* other) override;
    void clear() override;
    int get_type() override { return kTypeOid; }
    bool equals(IPmsValue* other) override;
    // IPmsValue is a virtual base, from which static_cast cannot go down to IPmsOid, so callers
    // need this call to get the second interface.
    IPmsOid* as_oid() override { return this; }
    void query_interface(uint32_t kind, void** out) override;
    // Checks form only: the empty OID is valid, and so is a sub-identifier too large for 32 bits.
    bool is_valid() override { return IsValidOidText(text_.c_str(), text_.get_length()); }
    uint32_t get_uint32(int* result) override { return get_element(0, result); }
    int write_text(CPmsOctetBuffer* text) override;
    const uint8_t* get_bytes(uint64_t* length, int* result) override;
    int set_uint32(uint32_t value) override;
    int set_text(const char* text) override;
    int set_bytes(const void* data, uint64_t length) override;
    uint64_t get_length() override;
    uint64_t get_index_length(bool implied) override { return get_length() + (implied ? 0 : 1); }
    // Failure has two codes: kPmsEmpty for an OID without sub-identifiers and kPmsOutOfRange for a
    // position at or past the count. The value returned with them, 0xFFFFFFFF, is also a legal
    // sub-identifier.
    uint32_t get_element(uint64_t position, int* result) override;
    int append_index_to_oid(IPmsOid* oid, bool implied) override;
    int set_from_index(IPmsOid* oid, bool implied, int64_t length) override;

    int compare_text(const char* text, int* result) override;
    int compare(IPmsOid* other, int* result) override;
    // Removes the prefix and the dot after it; if the text does not match, the answer is -2 and
    // the OID stays as it was.
    int strip_prefix_text(const char* text) override;
    int strip_prefix(IPmsOid* prefix) override;
    int append_dotted(const char* text) override;
    int append_subid(uint32_t subid) override;
    int append_oid(IPmsOid* other) override;
    int append_index_from_text(const char* text, int type, bool implied) override;
    int append_index(IPmsValue* value, bool implied) override;
    IPmsOid* take_prefix_oid(uint64_t count, int* result) override;
    int take_prefix_into_value(uint64_t count, IPmsValue* value) override;
    uint32_t take_first_subid(int* result) override;
    // Takes at most what is there: a count of 9 on 6.1 returns 6.1 and leaves the OID empty.
    CPmsOctetBuffer* take_prefix_buffer(uint64_t count, int* result) override;
    int take_prefix_into_buffer(uint64_t count, CPmsOctetBuffer* buffer) override;
    // Consumes the sub-identifiers it reads, so several indexes can be taken one after another;
    // read_index_of_type reads the same form but leaves the OID unchanged.
    IPmsValue* take_index_of_type(int type, bool implied, int64_t length, int* result) override;
    int take_index(IPmsValue* value, bool implied, int64_t length) override;
    int remove_subids(uint64_t position, int64_t count) override;
    IPmsValue* read_index_of_type(int type, bool implied, int* result) override;
    int read_index(IPmsValue* value, bool implied) override;
    int assign_index(IPmsValue* value, bool implied) override;
    // Points into the object's own text, so it is good only until the OID is changed or destroyed;
    // copy it to keep it longer.
    const char* text() override { return text_.c_str(); }

  private:
    // Byte offset where sub-identifier `position` starts (the text length past the end).
    uint64_t offset_of(uint64_t position);
    int set_raw(const char* data, uint64_t length, int64_t count);

    OidText text_;
    // Must follow each change of text_, either with the new count or with -1, because a stale
    // number would give wrong lengths. It is dots plus one, so 1.3.6 has 3, except that the empty
    // text has 0.
    int64_t count_ = 0;  // sub-identifiers; -1 not yet counted
};

}  // namespace kelv::pm
