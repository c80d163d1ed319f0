// Byte-block values: OCTET STRING and Opaque, and the fixed-size address types
// (IpAddress, IPv6, IPv4 with prefix, IPX) with their text and table-index forms.
// Parsing an address text or an index clears the value first.
#include <cstdio>
#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_value_types.h"

namespace kelv::pm {
namespace {

constexpr uint64_t kGrowthStep = 128;  // bytes

// Answers for one kind only and leaves *out untouched on a mismatch, so the caller can pass the
// question on to its base class. The pointer stored is the one of the exact class passed in.
template <class Class>
bool QueryExact(Class* self, uint32_t kind, uint32_t wanted, void** out) {
    if (kind != wanted) return false;
    *out = self;
    return true;
}

}  // namespace

// data_ can point at fixed_bytes_ inside the object, which must not go to PmFree.
CPmsOctetString::~CPmsOctetString() {
    if (data_ != fixed_bytes_) PmFree(data_);
}

// The fixed-size types hold their zero bytes from the start, inside the object.
int CPmsOctetString::init() {
    // A fixed_ of 0 marks a variable-length type; it gets no buffer here, and store allocates one
    // when first needed.
    if (fixed_ == 0 || fixed_ > kFixedMax) return kPmsOk;
    data_ = fixed_bytes_;
    capacity_ = fixed_;
    length_ = fixed_;
    return kPmsOk;
}

// Replaces the whole value. When allocation fails, or a fixed type is given too much, the old
// bytes and length stay as they were. A shorter length is accepted even for a fixed type, so
// callers of those types must check the exact size first.
int CPmsOctetString::store(const void* data, uint64_t length) {
    if (length > capacity_) {
        if (data_ == fixed_bytes_) return kPmsBadArgument;  // fixed types never grow
        // Rounds up to a multiple of 128 that is larger than length: 127 gives 128, while 128
        // gives 256.
        uint64_t capacity = (length / kGrowthStep + 1) * kGrowthStep;
        uint8_t* block = static_cast<uint8_t*>(PmAlloc(capacity));
        if (!block) return kPmsNoMemory;
        // The old bytes are not carried over because the copy below overwrites the value. A valid
        // source cannot lie wholly in the freed block, since length is larger than that block's
        // capacity.
        if (data_ != fixed_bytes_) PmFree(data_);
        data_ = block;
        capacity_ = capacity;
    }
    // The source may overlap this value's own buffer, hence memmove. With length 0 the source may
    // be null, as set_text(nullptr) passes it.
    if (length) std::memmove(data_, data, length);
    length_ = length;
    return kPmsOk;
}

// A variable-length value becomes empty but keeps its block for the next store. A fixed-size value
// keeps its full length and turns to zero bytes, so its methods can go on indexing every byte.
void CPmsOctetString::clear() {
    if (fixed_ == 0) {
        length_ = 0;
    } else {
        std::memset(data_, 0, fixed_);
        length_ = fixed_;
    }
}

// Both sides must report the same type, so bytes never move between, say, an octet string and an
// address. The source is read through get_bytes and stays unchanged.
int CPmsOctetString::assign(IPmsValue* other) {
    if (!other || other->get_type() != get_type()) return kPmsBadArgument;
    if (other == this) return kPmsOk;
    uint64_t length = 0;
    const uint8_t* data = other->get_bytes(&length, nullptr);
    return store(data, length);
}

bool CPmsOctetString::equals(IPmsValue* other) {
    if (!other || other->get_type() != get_type()) return false;
    uint64_t length = 0;
    const uint8_t* data = other->get_bytes(&length, nullptr);
    // The length test comes first, so memcmp neither runs past the shorter value nor sees the
    // pointer of an empty one.
    return length == length_ && (length == 0 || std::memcmp(data, data_, length) == 0);
}

void CPmsOctetString::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, ClassPartOf(kTypeOctetString), out))
        CPmsValue::query_interface(kind, out);
}

// Hands over the raw bytes with no hex or other formatting; the address types override this with a
// readable form.
int CPmsOctetString::write_text(CPmsOctetBuffer* text) {
    return text ? text->set(data_, length_) : kPmsBadArgument;
}

// The pointer returned is the value's own storage: the caller must not free it, and a later store
// that grows the value frees the block behind it.
const uint8_t* CPmsOctetString::get_bytes(uint64_t* length, int* result) {
    if (!length) {
        if (result) *result = kPmsBadArgument;
        return nullptr;
    }
    *length = length_;
    Ok(result);
    return data_;
}

// Takes the characters without the terminating zero; a null text makes the value empty.
int CPmsOctetString::set_text(const char* text) {
    return store(text, text ? std::strlen(text) : 0);
}

int CPmsOctetString::set_bytes(const void* data, uint64_t length) {
    if (!data && length) return kPmsBadArgument;
    return store(data, length);
}

// The error return 0xFFFFFFFF cannot be mistaken for a byte, which is at most 255.
uint32_t CPmsOctetString::get_element(uint64_t position, int* result) {
    if (position >= length_) {
        if (result) *result = kPmsBadArgument;
        return 0xFFFFFFFFu;
    }
    Ok(result);
    return data_[position];
}

// Writes one sub-identifier per byte, preceded by the length unless implied: "ab" becomes 2.97.98,
// or 97.98 when implied. If an append fails midway, the sub-identifiers already added stay in the
// OID.
int CPmsOctetString::append_index_to_oid(IPmsOid* oid, bool implied) {
    if (!oid) return kPmsBadArgument;
    if (!implied) {
        if (int r = oid->append_subid(static_cast<uint32_t>(length_)); r != 0) return r;
    }
    for (uint64_t i = 0; i < length_; ++i)
        if (int r = oid->append_subid(data_[i]); r != 0) return r;
    return kPmsOk;
}

// Reads bytes from sub-identifiers, each at most 255.
static int ReadIndexBytes(IPmsOid* oid, uint64_t first, uint64_t count, uint8_t* out) {
    if (first + count > oid->get_length()) return kPmsBadIndex;
    for (uint64_t i = 0; i < count; ++i) {
        int r = 0;
        uint32_t subid = oid->get_element(first + i, &r);
        if (r != 0) return r;
        if (subid > 255) return kPmsBadIndex;
        out[i] = static_cast<uint8_t>(subid);
    }
    return kPmsOk;
}

int CPmsOctetString::set_from_index(IPmsOid* oid, bool implied, int64_t length) {
    if (!oid) return kPmsBadArgument;
    clear();
    uint64_t available = oid->get_length();
    uint64_t first = 0;
    uint64_t count = 0;
    if (!implied) {
        if (available == 0) return kPmsBadIndex;
        int r = 0;
        count = oid->get_element(0, &r);
        if (r != 0) return r;
        first = 1;
    } else {
        count = length < 0 || static_cast<uint64_t>(length) > available ? available
                                                                        : static_cast<uint64_t>(length);
    }
    if (first + count > available) return kPmsBadIndex;  // checked before anything is allocated
    // The bytes are gathered in a temporary block, so a sub-identifier above 255 leaves the value
    // empty, not half filled.
    uint8_t* bytes = static_cast<uint8_t*>(PmAlloc(count));
    if (!bytes) return kPmsNoMemory;
    int r = ReadIndexBytes(oid, first, count, bytes);
    if (r == 0) r = store(bytes, count);
    PmFree(bytes);
    return r;
}

int CPmsOctetString::append_fixed_index(IPmsOid* oid, bool implied, int64_t lead) {
    if (!oid) return kPmsBadArgument;
    if (lead >= 0) {
        if (int r = oid->append_subid(static_cast<uint32_t>(lead)); r != 0) return r;
    }
    if (!implied) {
        if (int r = oid->append_subid(static_cast<uint32_t>(fixed_)); r != 0) return r;
    }
    for (uint64_t i = 0; i < fixed_; ++i)
        if (int r = oid->append_subid(data_[i]); r != 0) return r;
    return kPmsOk;
}

// Counterpart of append_fixed_index: lead and length must be present with exactly the expected
// values, or the index is refused. Sub-identifiers after the last byte are ignored, and on failure
// the value stays all zero.
int CPmsOctetString::read_fixed_index(IPmsOid* oid, bool implied, int64_t lead) {
    if (!oid) return kPmsBadArgument;
    clear();
    uint64_t at = 0;
    // Consumes one sub-identifier and compares it; the shared position then tells ReadIndexBytes
    // where the address bytes begin.
    auto expect = [&](uint64_t wanted) -> int {
        int r = 0;
        if (at >= oid->get_length()) return kPmsBadIndex;
        uint32_t subid = oid->get_element(at++, &r);
        if (r != 0) return r;
        return subid == wanted ? kPmsOk : kPmsBadIndex;
    };
    if (lead >= 0) {
        if (int r = expect(static_cast<uint64_t>(lead)); r != 0) return r;
    }
    if (!implied) {
        if (int r = expect(fixed_); r != 0) return r;
    }
    uint8_t bytes[16];
    if (int r = ReadIndexBytes(oid, at, fixed_, bytes); r != 0) return r;
    return store(bytes, fixed_);
}

// Opaque.

void CPmsOpaque::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, ClassPartOf(kTypeOpaque), out))
        CPmsOctetString::query_interface(kind, out);
}

// IpAddress.

void CPmsIpAddress::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, ClassPartOf(kTypeIpAddress), out))
        CPmsOctetString::query_interface(kind, out);
}

uint32_t CPmsIpAddress::get_uint32(int* result) {
    const uint8_t* b = bytes();
    Ok(result);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Writes in place and touches the first four bytes only, so the length does not change.
int CPmsIpAddress::set_uint32(uint32_t value) {
    uint8_t* b = bytes();
    b[0] = static_cast<uint8_t>(value >> 24);
    b[1] = static_cast<uint8_t>(value >> 16);
    b[2] = static_cast<uint8_t>(value >> 8);
    b[3] = static_cast<uint8_t>(value);
    return kPmsOk;
}

int CPmsIpAddress::write_text(CPmsOctetBuffer* text) {
    if (!text) return kPmsBadArgument;
    const uint8_t* b = bytes();
    char formatted[20];
    std::snprintf(formatted, sizeof formatted, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text->set_text(formatted);
}

int CPmsIpAddress::set_text(const char* text) {
    if (!text) return kPmsBadArgument;
    clear();
    int n[4];
    if (std::sscanf(text, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) != 4) return kPmsBadArgument;
    for (int i = 0; i < 4; ++i) {
        // %d also accepts signs and larger numbers, so the range is checked before the cast cuts
        // the number to a byte.
        if (n[i] < 0 || n[i] > 255) return kPmsBadArgument;
        bytes()[i] = static_cast<uint8_t>(n[i]);
    }
    return kPmsOk;
}

// The exact size is required here because store would accept fewer bytes and shorten the value,
// while the other methods index all of them unchecked.
int CPmsIpAddress::set_bytes(const void* data, uint64_t length) {
    if (!data || length != fixed_) return kPmsBadArgument;
    return store(data, length);
}

// IPv4 with prefix.

void CPmsIpv4Prefix::query_interface(uint32_t kind, void** out) {
    if (!out) return;
    if (kind == kIpv4PrefixClassPart)
        *out = this;
    else if (kind == ClassPartOf(kTypeIpAddress))  // it does not answer as an IpAddress
        *out = nullptr;
    else
        CPmsIpAddress::query_interface(kind, out);
}

uint16_t CPmsIpv4Prefix::get_uint16(int* result) {
    Ok(result);
    return static_cast<uint16_t>(bytes()[4] << 8 | bytes()[5]);
}

int CPmsIpv4Prefix::set_uint16(uint16_t value) {
    bytes()[4] = static_cast<uint8_t>(value >> 8);
    bytes()[5] = static_cast<uint8_t>(value);
    return kPmsOk;
}

int CPmsIpv4Prefix::write_text(CPmsOctetBuffer* text) {
    if (!text) return kPmsBadArgument;
    const uint8_t* b = bytes();
    char formatted[28];
    std::snprintf(formatted, sizeof formatted, "%d.%d.%d.%d/%d", b[0], b[1], b[2], b[3], b[4] << 8 | b[5]);
    return text->set_text(formatted);
}

int CPmsIpv4Prefix::set_text(const char* text) {
    if (!text) return kPmsBadArgument;
    clear();
    int n[5];
    if (std::sscanf(text, "%d.%d.%d.%d/%d", &n[0], &n[1], &n[2], &n[3], &n[4]) != 5) return kPmsBadArgument;
    for (int i = 0; i < 4; ++i) {
        if (n[i] < 0 || n[i] > 255) return kPmsBadArgument;
        bytes()[i] = static_cast<uint8_t>(n[i]);
    }
    // The limit is what fits the two stored bytes, not the 32 bits of an address.
    if (n[4] < 0 || n[4] > 0xFFFF) return kPmsBadArgument;
    return set_uint16(static_cast<uint16_t>(n[4]));
}

// IPv6.

void CPmsIpv6Address::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, ClassPartOf(kTypeIpv6Address), out))
        CPmsOctetString::query_interface(kind, out);
}

// Writes all eight groups in hex without leading zeros and without the "::" short form, so the
// loopback address reads 0:0:0:0:0:0:0:1. The longest text is 39 characters.
int CPmsIpv6Address::write_text(CPmsOctetBuffer* text) {
    if (!text) return kPmsBadArgument;
    const uint8_t* b = bytes();
    char formatted[48];
    int at = 0;
    for (int i = 0; i < 8; ++i)
        at += std::snprintf(formatted + at, sizeof formatted - static_cast<size_t>(at), i ? ":%x" : "%x",
                            b[2 * i] << 8 | b[2 * i + 1]);
    return text->set_text(formatted);
}

// All eight groups must be written out. A shortened text such as fe80::1 stops the scan after its
// first group and is refused.
int CPmsIpv6Address::set_text(const char* text) {
    if (!text) return kPmsBadArgument;
    clear();
    unsigned g[8];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6],
                    &g[7]) != 8)
        return kPmsBadArgument;
    for (int i = 0; i < 8; ++i) {
        bytes()[2 * i] = static_cast<uint8_t>(g[i] >> 8);
        bytes()[2 * i + 1] = static_cast<uint8_t>(g[i]);
    }
    return kPmsOk;
}

int CPmsIpv6Address::set_bytes(const void* data, uint64_t length) {
    if (!data || length != fixed_) return kPmsBadArgument;
    return store(data, length);
}

// IPX.

void CPmsIpxAddress::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, kIpxClassPart, out)) CPmsOctetString::query_interface(kind, out);
}

// The last two bytes of the address, after four and six bytes that the text form separates with a
// colon.
uint16_t CPmsIpxAddress::get_uint16(int* result) {
    Ok(result);
    return static_cast<uint16_t>(bytes()[10] << 8 | bytes()[11]);
}

int CPmsIpxAddress::set_uint16(uint16_t value) {
    bytes()[10] = static_cast<uint8_t>(value >> 8);
    bytes()[11] = static_cast<uint8_t>(value);
    return kPmsOk;
}

// The first ten bytes always take two hex digits each, while the final number is hex without
// padding: 00000001:0a0b0c0d0e0f/451, where 451 is stored as 0x04 0x51.
int CPmsIpxAddress::write_text(CPmsOctetBuffer* text) {
    if (!text) return kPmsBadArgument;
    const uint8_t* b = bytes();
    char formatted[40];
    std::snprintf(formatted, sizeof formatted, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x/%x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10] << 8 | b[11]);
    return text->set_text(formatted);
}

int CPmsIpxAddress::set_text(const char* text) {
    if (!text) return kPmsBadArgument;
    clear();
    unsigned f[11];
    // The width in %2x splits the unbroken digit runs into single bytes. The last field has no
    // width, so it needs the range check below, which comes before any byte is written.
    if (std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x/%x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                    &f[6], &f[7], &f[8], &f[9], &f[10]) != 11)
        return kPmsBadArgument;
    if (f[10] > 0xFFFF) return kPmsBadArgument;
    for (int i = 0; i < 10; ++i) bytes()[i] = static_cast<uint8_t>(f[i]);
    return set_uint16(static_cast<uint16_t>(f[10]));
}

int CPmsIpxAddress::set_bytes(const void* data, uint64_t length) {
    if (!data || length != fixed_) return kPmsBadArgument;
    return store(data, length);
}

}  // namespace kelv::pm
