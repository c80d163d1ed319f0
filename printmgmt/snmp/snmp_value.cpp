// The value factory, what all value classes share, and the number, NULL and
// exception classes. Numbers parse text the way atol does (blanks, sign, digits,
// the rest ignored), accumulated in 32 bits.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_value_types.h"

namespace kelv::pm {
namespace {

// atol-like reading into 32 bits: text without digits gives 0.
uint32_t ParseDecimal32(const char* text) {
    // isspace and isdigit are defined only for unsigned char values and EOF; a plain char above
    // 0x7F could be negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    // Takes one sign at most. In "--5" the second minus is no digit, so the result is 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Unsigned, so that overflow is well defined and wraps modulo 2^32: "4294967297" gives 1.
    uint32_t value = 0;
    while (std::isdigit(*p)) value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    // Negation also wraps: "-1" gives 4294967295, which CPmsInteger32 casts back to -1 and
    // CPmsGauge32 keeps as it is.
    return negative ? 0u - value : value;
}

int WriteFormatted(CPmsOctetBuffer* text, const char* formatted) {
    // The write_text methods of the numbers leave their null check to this line.
    return text ? text->set_text(formatted) : kPmsBadArgument;
}

// The first sub-identifier of an index, -401 when the OID has none.
int FirstSubid(IPmsOid* oid, uint32_t* value) {
    if (!oid) return kPmsBadArgument;
    // An empty OID gets its own code, apart from a null pointer. Any sub-identifiers after the
    // first are ignored.
    if (oid->get_length() == 0) return kPmsBadIndex;
    int r = 0;
    *value = oid->get_element(0, &r);
    // The value may have been written even on failure, so callers store it only after a zero.
    return r == 0 ? kPmsOk : r;
}

// Answers the kind that ClassPartOf derives from the type, with a pointer to exactly that class.
// On false, out is untouched and the caller has to ask its base class. The null check of out is
// the caller's as well.
template <class Class>
bool QueryExact(Class* self, uint32_t kind, int type, void** out) {
    if (kind != ClassPartOf(type)) return false;
    *out = self;
    return true;
}

}  // namespace

// What every class shares.

IPmsValue* CPmsValue::clone(int* result) {
    // Creates an object of the same runtime type and lets its assign fetch the content, so a class
    // with a working assign needs no clone of its own. The unfinished copy is destroyed if assign
    // fails.
    int r = 0;
    IPmsValue* copy = CreateValue(get_type(), &r);
    if (copy && (r = copy->assign(this)) != 0) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = r;
    return copy;
}

// The end of the chain for the value classes: a kind nobody has claimed gives null, so callers can
// test the pointer.
void CPmsValue::query_interface(uint32_t kind, void** out) {
    if (!out) return;
    if (kind == kValueInterface)
        *out = static_cast<IPmsValue*>(this);
    else if (kind == kValueCommonPart)
        *out = this;
    else
        *out = nullptr;
}

// The buffer is returned even when write_text fails; it is null only if it could not be created.
// The caller must therefore look at result and destroy the buffer in both cases.
CPmsOctetBuffer* CPmsValue::to_text(int* result) {
    CPmsOctetBuffer* buffer = CPmsOctetBuffer::create();
    int r = buffer ? write_text(buffer) : kPmsNoMemory;
    if (result) *result = r;
    return buffer;
}

// Same contract as to_text: a failed write_bytes still hands back a buffer that the caller must
// destroy.
CPmsOctetBuffer* CPmsValue::to_bytes(int* result) {
    CPmsOctetBuffer* buffer = CPmsOctetBuffer::create();
    int r = buffer ? write_bytes(buffer) : kPmsNoMemory;
    if (result) *result = r;
    return buffer;
}

int CPmsValue::write_bytes(CPmsOctetBuffer* bytes) {
    if (!bytes) return kPmsBadArgument;
    uint64_t length = 0;
    int r = 0;
    const uint8_t* data = get_bytes(&length, &r);
    // The code decides, not the pointer, and it must be checked before data and length are used.
    if (r != 0) return r;
    return bytes->set(data, length);
}

int CPmsValue::set_text_buffer(CPmsOctetBuffer* text) {
    // A buffer without data counts as empty text, which the 32-bit number classes read as 0. No
    // length is passed on, so the text ends at its first NUL.
    return text ? set_text(text->get_data() ? text->get_data() : "") : kPmsBadArgument;
}

int CPmsValue::set_bytes_buffer(CPmsOctetBuffer* bytes) {
    // Here the length does go along, so zero bytes are kept.
    return bytes ? set_bytes(bytes->get_data(), bytes->get_length()) : kPmsBadArgument;
}

// Written into a scratch OID first, so that an unsupported type leaves `oid` alone.
int CPmsValue::write_index_to_oid(IPmsOid* oid, bool implied) {
    if (!oid) return kPmsBadArgument;
    int r = 0;
    IPmsOid* scratch = CreateOid(&r);
    if (!scratch) return r;
    // From here on both outcomes reach the destroy below; r keeps the code of the append or of the
    // assign.
    r = append_index_to_oid(scratch, implied);
    if (r == 0) r = oid->assign(scratch);
    scratch->destroy();
    return r;
}

// INTEGER.

int CPmsInteger32::assign(IPmsValue* other) {
    // The type is checked first, so the getter matches the value and its result code can be left
    // out. A refused value leaves the old number in place.
    if (!other || other->get_type() != kTypeInteger) return kPmsBadArgument;
    value_ = other->get_int32(nullptr);
    return kPmsOk;
}

bool CPmsInteger32::equals(IPmsValue* other) {
    return other && other->get_type() == kTypeInteger && other->get_int32(nullptr) == value_;
}

void CPmsInteger32::query_interface(uint32_t kind, void** out) {
    // Own kind first, then the shared ones. The base writes the null when neither fits.
    if (out && !QueryExact(this, kind, kTypeInteger, out)) CPmsValue::query_interface(kind, out);
}

int CPmsInteger32::write_text(CPmsOctetBuffer* text) {
    // The longest number, -2147483648, needs 11 characters and the terminator.
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%" PRId32, value_);
    return WriteFormatted(text, formatted);
}

int CPmsInteger32::set_text(const char* text) {
    if (!text) return kPmsBadArgument;
    // The bits are reinterpreted, so there is no range error: "4294967295" is stored as -1.
    value_ = static_cast<int32_t>(ParseDecimal32(text));
    return kPmsOk;
}

int CPmsInteger32::append_index_to_oid(IPmsOid* oid, bool) {
    // A negative number becomes a large sub-identifier, -1 for instance 4294967295; set_from_index
    // casts it back to the same number.
    return oid ? oid->append_subid(static_cast<uint32_t>(value_)) : kPmsBadArgument;
}

// An integer index takes one sub-identifier, so the implied flag and the length do not matter. On
// an error the old number stays.
int CPmsInteger32::set_from_index(IPmsOid* oid, bool, int64_t) {
    uint32_t first = 0;
    if (int r = FirstSubid(oid, &first); r != 0) return r;
    value_ = static_cast<int32_t>(first);
    return kPmsOk;
}

// Gauge32, Counter32, TimeTicks.

int CPmsGauge32::assign(IPmsValue* other) {
    // Asks for its own type at run time because Counter32 and TimeTicks share this method. The
    // types stay apart: a gauge refuses a counter although both hold 32 unsigned bits.
    if (!other || other->get_type() != get_type()) return kPmsBadArgument;
    value_ = other->get_uint32(nullptr);
    return kPmsOk;
}

bool CPmsGauge32::equals(IPmsValue* other) {
    // As in assign, the type counts as well as the number: a gauge of 5 does not equal a counter
    // of 5.
    return other && other->get_type() == get_type() && other->get_uint32(nullptr) == value_;
}

void CPmsGauge32::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, kTypeGauge32, out)) CPmsValue::query_interface(kind, out);
}

void CPmsCounter32::query_interface(uint32_t kind, void** out) {
    // Falls back to the gauge and not straight to CPmsValue, so a counter answers the gauge's kind
    // too. Code that needs to know the exact type must use get_type.
    if (out && !QueryExact(this, kind, kTypeCounter32, out)) CPmsGauge32::query_interface(kind, out);
}

void CPmsTimeTicks::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, kTypeTimeTicks, out)) CPmsGauge32::query_interface(kind, out);
}

int CPmsGauge32::write_text(CPmsOctetBuffer* text) {
    // The largest value, 4294967295, has 10 digits.
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%" PRIu32, value_);
    return WriteFormatted(text, formatted);
}

int CPmsGauge32::set_text(const char* text) {
    if (!text) return kPmsBadArgument;
    value_ = ParseDecimal32(text);
    return kPmsOk;
}

int CPmsGauge32::append_index_to_oid(IPmsOid* oid, bool) {
    return oid ? oid->append_subid(value_) : kPmsBadArgument;
}

int CPmsGauge32::set_from_index(IPmsOid* oid, bool, int64_t) {
    uint32_t first = 0;
    // On failure the method returns before the assignment, so the gauge keeps its value.
    if (int r = FirstSubid(oid, &first); r != 0) return r;
    value_ = first;
    return kPmsOk;
}

// Counter64.

int CPmsCounter64::assign(IPmsValue* other) {
    if (!other || other->get_type() != kTypeCounter64) return kPmsBadArgument;
    // The number travels as two halves of 32 bits, since the interface is read here through
    // get_high32 and get_low32.
    high_ = other->get_high32(nullptr);
    low_ = other->get_low32(nullptr);
    return kPmsOk;
}

bool CPmsCounter64::equals(IPmsValue* other) {
    return other && other->get_type() == kTypeCounter64 && other->get_high32(nullptr) == high_ &&
           other->get_low32(nullptr) == low_;
}

void CPmsCounter64::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, kTypeCounter64, out)) CPmsValue::query_interface(kind, out);
}

int CPmsCounter64::write_text(CPmsOctetBuffer* text) {
    // The largest value, 18446744073709551615, has 20 digits.
    char formatted[24];
    // high_ must be widened before the shift, as shifting a 32-bit value by 32 is undefined. High
    // 1 and low 5 give 4294967301.
    std::snprintf(formatted, sizeof formatted, "%" PRIu64, (uint64_t{high_} << 32) | low_);
    return WriteFormatted(text, formatted);
}

// NULL and exceptions.

int CPmsNull::assign(IPmsValue* other) {
    // NULL has no content, so there is nothing to copy and only the type decides.
    return other && other->get_type() == kTypeNull ? kPmsOk : kPmsBadArgument;
}

void CPmsNull::query_interface(uint32_t kind, void** out) {
    if (out && !QueryExact(this, kind, kTypeNull, out)) CPmsValue::query_interface(kind, out);
}

IPmsValue* CPmsException::clone(int* result) {
    // The type is all an exception holds, so a new object of that type is already a full copy.
    // CreateValue reports the result itself.
    return CreateValue(type_, result);
}

int CPmsException::assign(IPmsValue* other) {
    // One exception type does not assign to another: noSuchObject refuses endOfMibView.
    return other && other->get_type() == type_ ? kPmsOk : kPmsBadArgument;
}

void CPmsException::query_interface(uint32_t kind, void** out) {
    if (!out) return;
    // One kind serves all three exception types, so the caller learns from get_type which one it
    // has.
    if (kind == kExceptionClassPart)
        *out = this;
    else
        CPmsValue::query_interface(kind, out);
}

// Factories.

namespace {

// Null can mean an unknown type or no memory; CreateValue rules out the first with IsKnownType
// before it calls this.
CPmsValue* Construct(int type) {
    switch (type) {
        case kTypeInteger:
            return PmNew<CPmsInteger32>();
        case kTypeOctetString:
            return PmNew<CPmsOctetString>();
        case kTypeNull:
            return PmNew<CPmsNull>();
        case kTypeOid:
            return PmNew<CPmsOid>();
        case kTypeIpAddress:
            return PmNew<CPmsIpAddress>();
        case kTypeCounter32:
            return PmNew<CPmsCounter32>();
        case kTypeGauge32:
            return PmNew<CPmsGauge32>();
        case kTypeTimeTicks:
            return PmNew<CPmsTimeTicks>();
        case kTypeOpaque:
            return PmNew<CPmsOpaque>();
        case kTypeCounter64:
            return PmNew<CPmsCounter64>();
        case kTypeIpv6Address:
            return PmNew<CPmsIpv6Address>();
        case kTypeNoSuchObject:
        case kTypeNoSuchInstance:
        case kTypeEndOfMibView:
            // Three types share one class, so the object has to be told which it is.
            return PmNew<CPmsException>(type);
        case kTypeIpv4Prefix:
            return PmNew<CPmsIpv4Prefix>();
        case kTypeIpxAddress:
            return PmNew<CPmsIpxAddress>();
        default:
            return nullptr;
    }
}

// Must list the same types as Construct. A type missing here is refused as a bad argument, and one
// listed only here would be reported as out of memory.
bool IsKnownType(int type) {
    switch (type) {
        case kTypeInteger:
        case kTypeOctetString:
        case kTypeNull:
        case kTypeOid:
        case kTypeIpAddress:
        case kTypeCounter32:
        case kTypeGauge32:
        case kTypeTimeTicks:
        case kTypeOpaque:
        case kTypeCounter64:
        case kTypeIpv6Address:
        case kTypeNoSuchObject:
        case kTypeNoSuchInstance:
        case kTypeEndOfMibView:
        case kTypeIpv4Prefix:
        case kTypeIpxAddress:
            return true;
        default:
            return false;
    }
}

// Puts the common failure path in one expression: end the half-made object, store the code, return
// null. T appears only in the return type, so each call must name it.
template <class T>
T* Fail(int* result, int code, IPmsValue* made) {
    if (made) made->destroy();
    if (result) *result = code;
    return nullptr;
}

}  // namespace

IPmsValue* CreateValue(int type, int* result) {
    if (!IsKnownType(type)) return Fail<IPmsValue>(result, kPmsBadArgument, nullptr);
    CPmsValue* value = Construct(type);
    if (!value) return Fail<IPmsValue>(result, kPmsNoMemory, nullptr);
    // init is a second step after construction because it can return a code. Fail destroys the
    // value if it does.
    if (int r = value->init(); r != 0) return Fail<IPmsValue>(result, r, value);
    if (result) *result = kPmsOk;
    return value;
}

IPmsValue* CreateValueFromInteger(int32_t number, int type, int* result) {
    int r = 0;
    IPmsValue* value = CreateValue(type, &r);
    if (!value) return Fail<IPmsValue>(result, r, nullptr);
    // Whether a type accepts a number is up to its set_int32; a refusal ends the value and passes
    // on that code.
    if ((r = value->set_int32(number)) != 0) return Fail<IPmsValue>(result, r, value);
    if (result) *result = kPmsOk;
    return value;
}

IPmsValue* CreateValueFromText(const char* text, int type, int* result) {
    if (!text) return Fail<IPmsValue>(result, kPmsBadArgument, nullptr);
    int r = 0;
    IPmsValue* value = CreateValue(type, &r);
    if (!value) return Fail<IPmsValue>(result, r, nullptr);
    if ((r = value->set_text(text)) != 0) return Fail<IPmsValue>(result, r, value);
    // set_text can return 0 and still leave a value that is not valid, so both tests are needed
    // before the caller gets the object.
    if (!value->is_valid()) return Fail<IPmsValue>(result, kPmsBadArgument, value);
    if (result) *result = kPmsOk;
    return value;
}

IPmsOid* CreateOid(int* result) {
    // Builds the class directly, so callers get an IPmsOid without a detour through
    // query_interface.
    CPmsOid* oid = PmNew<CPmsOid>();
    if (result) *result = oid ? kPmsOk : kPmsNoMemory;
    return oid;
}

IPmsOid* CreateOidFromText(const char* text, int* result) {
    int r = 0;
    IPmsOid* oid = CreateOid(&r);
    if (!oid) return Fail<IPmsOid>(result, r, nullptr);
    if ((r = oid->set_text(text)) != 0) return Fail<IPmsOid>(result, r, oid);
    // Same double test as in CreateValueFromText; the caller gets either a valid OID or null.
    if (!oid->is_valid()) return Fail<IPmsOid>(result, kPmsBadArgument, oid);
    if (result) *result = kPmsOk;
    return oid;
}

bool IsValidOidText(const char* text, uint64_t length) {
    // Empty text is valid even with a null pointer, so this test must precede the null check. The
    // text needs no terminator, since the length bounds every read.
    if (length == 0) return true;
    if (!text) return false;
    uint64_t i = 0;
    while (true) {
        // Each round expects a number to start here, which refuses a leading dot and two dots in a
        // row.
        if (i >= length || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        // A lone zero is fine, as in "0.1" or "1.0", but "01" is refused. Only the form is
        // checked, not whether a number fits 32 bits.
        if (text[i] == '0' && i + 1 < length && text[i + 1] != '.') return false;  // leading zero
        while (i < length && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == length) return true;
        if (text[i] != '.') return false;
        ++i;  // a trailing dot fails at the top of the loop
    }
}

}  // namespace kelv::pm
