// The OBJECT IDENTIFIER value, kept as dotted decimal text: sub-identifiers are
// found by walking the dots, and the count is cached (-1 while unknown after raw
// text was appended). Building and splitting instance OIDs happens here.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_value_types.h"

namespace kelv::pm {
namespace {

// Counts dots without checking the text: "1.3.6" has 3 sub-identifiers, and only an empty text has
// 0.
uint64_t CountSubids(const char* text, uint64_t length) {
    if (length == 0) return 0;
    uint64_t dots = 0;
    for (uint64_t i = 0; i < length; ++i) dots += text[i] == '.';
    return dots + 1;
}

// Byte offset where sub-identifier `position` starts; the length when past the end.
uint64_t OffsetOf(const char* text, uint64_t length, uint64_t position) {
    uint64_t at = 0;
    for (uint64_t seen = 0; seen < position; ++seen) {
        const void* dot = at < length ? std::memchr(text + at, '.', length - at) : nullptr;
        if (!dot) return length;
        at = static_cast<uint64_t>(static_cast<const char*>(dot) - text) + 1;
    }
    return at;
}

// The bytes of sub-identifiers [first, first + count) of a text with `total` of them.
void Span(const char* text, uint64_t length, uint64_t total, uint64_t first, uint64_t count, uint64_t* begin,
          uint64_t* end) {
    *begin = OffsetOf(text, length, first);
    *end = first + count >= total ? length : OffsetOf(text, length, first + count) - 1;
}

// Stops at the first character that is not a digit, so callers may pass the end of the whole text.
// A component without digits reads as 0.
uint32_t ParseComponent(const char* p, const char* end) {
    uint32_t value = 0;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    return value;
}

}  // namespace

// Short texts live in inline_, which is part of the object and must not be freed.
OidText::~OidText() {
    if (data_ != inline_) PmFree(data_);
}

bool OidText::reserve(uint64_t length) {
    // The comparison is strict to leave room for the terminating zero: with capacity 64 a length
    // of 63 fits, while 64 doubles the buffer to 128.
    if (length < capacity_) return true;
    uint64_t capacity = capacity_;
    while (capacity <= length) capacity *= 2;
    char* block = static_cast<char*>(PmAlloc(capacity));
    if (!block) return false;
    // The extra byte carries the terminator along, so the text stays valid even if the caller
    // changes nothing after this.
    std::memcpy(block, data_, length_ + 1);
    if (data_ != inline_) PmFree(data_);
    data_ = block;
    capacity_ = capacity;
    return true;
}

bool OidText::assign(const char* data, uint64_t length) {
    if (!reserve(length)) return false;
    if (length) std::memmove(data_, data, length);
    data_[length] = 0;
    length_ = length;
    return true;
}

// The data must not point into this same text, because reserve may free the block it lies in.
// Callers that could append an OID to itself copy the text first.
bool OidText::append(const char* data, uint64_t length) {
    if (!reserve(length_ + length)) return false;
    if (length) std::memmove(data_ + length_, data, length);
    length_ += length;
    data_[length_] = 0;
    return true;
}

void OidText::erase(uint64_t position, uint64_t count) {
    if (position >= length_) return;
    if (count > length_ - position) count = length_ - position;
    // The extra byte moves the terminating zero down with the tail.
    std::memmove(data_ + position, data_ + position + count, length_ - position - count + 1);
    length_ -= count;
}

// The count is stored as given, so it must be exact, or -1 to have get_length work it out later. A
// null data pointer gives an empty text, and on failure both text and count keep their old values.
int CPmsOid::set_raw(const char* data, uint64_t length, int64_t count) {
    if (!text_.assign(data ? data : "", data ? length : 0)) return kPmsNoMemory;
    count_ = count;
    return kPmsOk;
}

uint64_t CPmsOid::offset_of(uint64_t position) {
    return OffsetOf(text_.c_str(), text_.get_length(), position);
}

// The caller owns the copy and releases it with destroy. The cached count goes along, so a known
// count is not worked out again.
CPmsOid* CPmsOid::clone(int* result) {
    CPmsOid* copy = PmNew<CPmsOid>();
    if (copy && copy->set_raw(text_.c_str(), text_.get_length(), count_) != 0) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = copy ? kPmsOk : kPmsNoMemory;
    return copy;
}

int CPmsOid::assign(IPmsValue* other) {
    if (!other || other->get_type() != kTypeOid) return kPmsBadArgument;
    if (other == static_cast<IPmsValue*>(this)) return kPmsOk;
    IPmsOid* oid = other->as_oid();
    // The other side offers only its text here, so the count is marked unknown.
    return set_raw(oid->text(), std::strlen(oid->text()), -1);
}

void CPmsOid::clear() {
    (void)set_raw("", 0, 0);
}

// Compares characters, not numbers, so "1.3" and "1.03" are different.
bool CPmsOid::equals(IPmsValue* other) {
    if (!other || other->get_type() != kTypeOid) return false;
    const char* theirs = other->as_oid()->text();
    return std::strlen(theirs) == text_.get_length() &&
           std::memcmp(theirs, text_.c_str(), text_.get_length()) == 0;
}

void CPmsOid::query_interface(uint32_t kind, void** out) {
    if (!out) return;
    // The cast matters because the result travels as a void pointer: the receiver must get the
    // address of the IPmsOid part under both kinds.
    if (kind == kOidInterface || kind == kOidClassPart)
        *out = static_cast<IPmsOid*>(this);
    else
        CPmsValue::query_interface(kind, out);
}

int CPmsOid::write_text(CPmsOctetBuffer* text) {
    return text ? text->set(text_.c_str(), text_.get_length()) : kPmsBadArgument;
}

// The bytes are the dotted text itself, not an encoded object identifier, and they belong to this
// object.
const uint8_t* CPmsOid::get_bytes(uint64_t* length, int* result) {
    if (!length) {
        if (result) *result = kPmsBadArgument;
        return nullptr;
    }
    *length = text_.get_length();
    Ok(result);
    return reinterpret_cast<const uint8_t*>(text_.c_str());
}

// Makes an OID of one sub-identifier, so the count is known to be 1.
int CPmsOid::set_uint32(uint32_t value) {
    char formatted[16];
    int n = std::snprintf(formatted, sizeof formatted, "%" PRIu32, value);
    return set_raw(formatted, static_cast<uint64_t>(n), 1);
}

int CPmsOid::set_text(const char* text) {
    return set_raw(text, text ? std::strlen(text) : 0, -1);
}

// Expects dotted text as well, and the length takes the place of a terminator. The characters are
// not validated.
int CPmsOid::set_bytes(const void* data, uint64_t length) {
    if (!data && length) return kPmsBadArgument;
    return set_raw(static_cast<const char*>(data), length, -1);
}

// Counts only when the cache holds -1, then keeps the result. Whatever changes the text must
// update count_ or set it back to -1.
uint64_t CPmsOid::get_length() {
    if (count_ < 0) count_ = static_cast<int64_t>(CountSubids(text_.c_str(), text_.get_length()));
    return static_cast<uint64_t>(count_);
}

// Callers need the result code to detect an error, because 0xFFFFFFFF is also a valid
// sub-identifier. Each call walks the text from its start, so a loop over a long OID costs
// quadratic time.
uint32_t CPmsOid::get_element(uint64_t position, int* result) {
    uint64_t count = get_length();
    int code = count == 0 ? kPmsEmpty : position >= count ? kPmsOutOfRange : kPmsOk;
    if (result) *result = code;
    if (code != 0) return 0xFFFFFFFFu;
    uint64_t begin = offset_of(position);
    return ParseComponent(text_.c_str() + begin, text_.c_str() + text_.get_length());
}

int CPmsOid::append_index_to_oid(IPmsOid* oid, bool implied) {
    if (!oid) return kPmsBadArgument;
    CPmsString copy;  // `oid` may be this OID
    copy.assign(text_.c_str(), text_.get_length());
    uint64_t count = get_length();
    if (!implied) {
        if (int r = oid->append_subid(static_cast<uint32_t>(count)); r != 0) return r;
    }
    return oid->append_dotted(copy.c_str());
}

int CPmsOid::set_from_index(IPmsOid* oid, bool implied, int64_t length) {
    if (!oid) return kPmsBadArgument;
    CPmsString source;  // `oid` may be this OID
    source.assign(oid->text());
    uint64_t available = CountSubids(source.c_str(), source.get_length());
    clear();
    uint64_t first = 0;
    uint64_t count = 0;
    if (!implied) {
        if (available == 0) return kPmsBadIndex;
        const char* dot = std::strchr(source.c_str(), '.');
        count = ParseComponent(source.c_str(), dot ? dot : source.c_str() + source.get_length());
        first = 1;
        // One sub-identifier is the count itself, so only available - 1 can follow it.
        if (count > available - 1) return kPmsBadIndex;
    } else {
        count = length < 0 || static_cast<uint64_t>(length) > available ? available
                                                                        : static_cast<uint64_t>(length);
    }
    if (count == 0) return kPmsOk;
    uint64_t begin = 0, end = 0;
    Span(source.c_str(), source.get_length(), available, first, count, &begin, &end);
    return set_raw(source.c_str() + begin, end - begin, static_cast<int64_t>(count));
}

// Returns the relation of the two OIDs, and -1 with an error code for a null text. The order is by
// characters, not by number: 1.3.10 comes before 1.3.9.
int CPmsOid::compare_text(const char* text, int* result) {
    if (!text) {
        if (result) *result = kPmsBadArgument;
        return -1;
    }
    Ok(result);
    const char* mine = text_.c_str();
    uint64_t la = text_.get_length();
    uint64_t lb = std::strlen(text);
    uint64_t common = la < lb ? la : lb;
    int order = std::memcmp(mine, text, common);
    if (order == 0) {
        if (la == lb) return kOidEqual;
        if (la < lb && la > 0 && text[la] == '.') return kOidOtherBelow;
        if (lb < la && lb > 0 && mine[lb] == '.') return kOidThisBelow;
        return la < lb ? kOidThisFirst : kOidThisAfter;
    }
    return order < 0 ? kOidThisFirst : kOidThisAfter;
}

int CPmsOid::compare(IPmsOid* other, int* result) {
    if (!other) {
        if (result) *result = kPmsBadArgument;
        return -1;
    }
    return compare_text(other->text(), result);
}

// Removes the prefix only if this OID equals it or lies below it: 1.3.6.1.5 without 1.3.6 becomes
// 1.5, and an equal prefix leaves the OID empty. Otherwise nothing changes.
int CPmsOid::strip_prefix_text(const char* text) {
    int r = 0;
    int order = compare_text(text, &r);
    if (r != 0) return r;
    if (order != kOidEqual && order != kOidThisBelow) return kPmsBadArgument;
    uint64_t n = CountSubids(text, std::strlen(text));
    return n ? remove_subids(0, static_cast<int64_t>(n)) : kPmsOk;
}

int CPmsOid::strip_prefix(IPmsOid* prefix) {
    if (!prefix) return kPmsBadArgument;
    CPmsString copy;
    copy.assign(prefix->text());
    return strip_prefix_text(copy.c_str());
}

// A null or empty text adds nothing, not even a dot. The text must not be this OID's own, since
// adding the dot may move the buffer.
int CPmsOid::append_dotted(const char* text) {
    if (!text || !*text) return kPmsOk;
    uint64_t length = std::strlen(text);
    uint64_t before = text_.get_length();
    if (before && !text_.append(".", 1)) return kPmsNoMemory;
    if (!text_.append(text, length)) {
        // Takes back the dot added above, so a failed call leaves the text as it was and the
        // cached count still holds.
        text_.erase(before);
        return kPmsNoMemory;
    }
    count_ = -1;
    return kPmsOk;
}

int CPmsOid::append_subid(uint32_t subid) {
    char formatted[16];
    // The dot is written only between sub-identifiers. Dot, ten digits and terminator need 12
    // bytes at most.
    int n = std::snprintf(formatted, sizeof formatted, text_.get_length() ? ".%" PRIu32 : "%" PRIu32, subid);
    if (!text_.append(formatted, static_cast<uint64_t>(n))) return kPmsNoMemory;
    // An unknown count stays unknown; adding 1 to -1 would turn it into a false 0.
    if (count_ >= 0) count_ += 1;
    return kPmsOk;
}

// The copy lets an OID be appended to itself: 1.3 becomes 1.3.1.3.
int CPmsOid::append_oid(IPmsOid* other) {
    if (!other) return kPmsBadArgument;
    CPmsString copy;
    copy.assign(other->text());
    return append_dotted(copy.c_str());
}

// Builds a temporary value of the given type from the text and has it write its own index form
// here. The value is destroyed whether or not the append works.
int CPmsOid::append_index_from_text(const char* text, int type, bool implied) {
    int r = 0;
    IPmsValue* value = CreateValueFromText(text, type, &r);
    if (!value) return r;
    r = value->append_index_to_oid(this, implied);
    value->destroy();
    return r;
}

int CPmsOid::append_index(IPmsValue* value, bool implied) {
    return value ? value->append_index_to_oid(this, implied) : kPmsBadArgument;
}

int CPmsOid::remove_subids(uint64_t position, int64_t count) {
    uint64_t total = get_length();
    if (total == 0 || position >= total) return kPmsBadArgument;
    uint64_t length = text_.get_length();
    if (count < 0 || position + static_cast<uint64_t>(count) >= total) {
        if (position == 0)
            clear();
        else
            text_.erase(offset_of(position) - 1), count_ = static_cast<int64_t>(position);
        return kPmsOk;
    }
    uint64_t k = static_cast<uint64_t>(count);
    uint64_t begin = 0, end = 0;
    if (position == 0) {
        end = OffsetOf(text_.c_str(), length, k);  // with the dot after them
    } else {
        begin = offset_of(position) - 1;  // with the dot before them
        end = OffsetOf(text_.c_str(), length, position + k) - 1;
    }
    text_.erase(begin, end - begin);
    count_ = static_cast<int64_t>(total - k);
    return kPmsOk;
}

// Splits off up to count leading sub-identifiers into a new OID that the caller owns; a larger
// count takes them all, and 0 gives an empty OID. This OID is shortened only after the copy
// succeeded.
IPmsOid* CPmsOid::take_prefix_oid(uint64_t count, int* result) {
    CPmsOid* prefix = PmNew<CPmsOid>();
    if (!prefix) {
        if (result) *result = kPmsNoMemory;
        return nullptr;
    }
    uint64_t total = get_length();
    uint64_t k = count < total ? count : total;
    if (k) {
        uint64_t begin = 0, end = 0;
        Span(text_.c_str(), text_.get_length(), total, 0, k, &begin, &end);
        if (prefix->set_raw(text_.c_str(), end, static_cast<int64_t>(k)) != 0) {
            prefix->destroy();
            if (result) *result = kPmsNoMemory;
            return nullptr;
        }
        (void)remove_subids(0, static_cast<int64_t>(k));
    }
    Ok(result);
    return prefix;
}

// The value parses the dotted prefix as text. If it refuses, this OID keeps its prefix.
int CPmsOid::take_prefix_into_value(uint64_t count, IPmsValue* value) {
    if (!value) return kPmsBadArgument;
    uint64_t total = get_length();
    uint64_t k = count < total ? count : total;
    uint64_t begin = 0, end = 0;
    Span(text_.c_str(), text_.get_length(), total, 0, k, &begin, &end);
    CPmsString prefix;
    // With k at 0 the end from Span is not usable, so the length is set to 0 here.
    prefix.assign(text_.c_str(), k ? end : 0);
    if (int r = value->set_text(prefix.c_str()); r != 0) return r;
    return k ? remove_subids(0, static_cast<int64_t>(k)) : kPmsOk;
}

// On an empty OID this returns 0xFFFFFFFF with the error code and removes nothing.
uint32_t CPmsOid::take_first_subid(int* result) {
    int r = 0;
    uint32_t first = get_element(0, &r);
    if (r == 0) (void)remove_subids(0, 1);
    if (result) *result = r;
    return first;
}

// The buffer receives dotted text, not one byte per sub-identifier. Removal comes last, so a
// failed copy loses nothing.
int CPmsOid::take_prefix_into_buffer(uint64_t count, CPmsOctetBuffer* buffer) {
    if (!buffer) return kPmsBadArgument;
    uint64_t total = get_length();
    uint64_t k = count < total ? count : total;
    uint64_t begin = 0, end = 0;
    Span(text_.c_str(), text_.get_length(), total, 0, k, &begin, &end);
    if (int r = buffer->set(text_.c_str(), k ? end : 0); r != 0) return r;
    return k ? remove_subids(0, static_cast<int64_t>(k)) : kPmsOk;
}

// The caller owns the returned buffer. On failure it is destroyed, null is returned and this OID
// stays whole.
CPmsOctetBuffer* CPmsOid::take_prefix_buffer(uint64_t count, int* result) {
    CPmsOctetBuffer* buffer = CPmsOctetBuffer::create();
    int r = buffer ? take_prefix_into_buffer(count, buffer) : kPmsNoMemory;
    if (r != 0 && buffer) {
        buffer->destroy();
        buffer = nullptr;
    }
    if (result) *result = r;
    return buffer;
}

// Reading and removing are separate steps: set_from_index reads the index from the front, and the
// sub-identifiers it used are removed only if that worked.
int CPmsOid::take_index(IPmsValue* value, bool implied, int64_t length) {
    if (!value) return kPmsBadArgument;
    if (int r = value->set_from_index(this, implied, length); r != 0) return r;
    // An implied index carries no count, so a given length decides how much goes; otherwise the
    // value reports its own index length.
    uint64_t used = implied && length >= 0 ? static_cast<uint64_t>(length) : value->get_index_length(implied);
    uint64_t total = get_length();
    // A requested length may exceed what is left: 6 on an OID of 4 sub-identifiers removes 4.
    if (used > total) used = total;
    return used ? remove_subids(0, static_cast<int64_t>(used)) : kPmsOk;
}

// The caller owns the new value. If the index does not fit the type, the value is destroyed and
// this OID keeps its sub-identifiers.
IPmsValue* CPmsOid::take_index_of_type(int type, bool implied, int64_t length, int* result) {
    int r = 0;
    IPmsValue* value = CreateValue(type, &r);
    if (value && (r = take_index(value, implied, length)) != 0) {
        value->destroy();
        value = nullptr;
    }
    if (result) *result = r;
    return value;
}

// Unlike take_index_of_type, this leaves the OID unchanged. The -1 sets no length limit, so an
// implied octet string reads everything in the OID.
IPmsValue* CPmsOid::read_index_of_type(int type, bool implied, int* result) {
    int r = 0;
    IPmsValue* value = CreateValue(type, &r);
    if (value && (r = value->set_from_index(this, implied, -1)) != 0) {
        value->destroy();
        value = nullptr;
    }
    if (result) *result = r;
    return value;
}

// Reads from the front like take_index but removes nothing, so a second call sees the same index
// again.
int CPmsOid::read_index(IPmsValue* value, bool implied) {
    return value ? value->set_from_index(this, implied, -1) : kPmsBadArgument;
}

int CPmsOid::assign_index(IPmsValue* value, bool implied) {
    return value ? value->write_index_to_oid(this, implied) : kPmsBadArgument;
}

}  // namespace kelv::pm
