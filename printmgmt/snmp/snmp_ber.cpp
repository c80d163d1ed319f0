// BER for SNMPv1/v2c messages. The writer fills the buffer from its end towards its
// start, so every length is known when its header is written; the reader checks
// each declared length against the bytes that remain before it reads, copies or
// allocates anything. What is hard: the SNMPv1 trap mapping, the refusals
// (indefinite lengths, over-long numbers and sub-identifiers) and reusing the
// request's bindings when the answer is read into the same PDU.
#include "printmgmt/snmp/snmp_ber.h"

#include <cstdlib>
#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/log/log.h"

namespace kelv::pm {
namespace {

// ASN.1 tags of the message frame.
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagIpAddress = 0x40;
constexpr uint8_t kTagTimeTicks = 0x43;
// A PDU's tag is this base plus its type number: type 2, a response, has the tag 0xA2.
constexpr uint8_t kTagPduBase = 0xA0;
constexpr uint8_t kTagV2Trap = 0xA7;
constexpr uint8_t kTagReport = 0xA8;

constexpr int32_t kMaxErrorStatus = 18;     // inconsistentName
constexpr uint32_t kGenericEnterprise = 6;  // enterpriseSpecific
constexpr const char kSnmpTrapsOid[] = "1.3.6.1.6.3.1.1.5";
// An unsigned value with its top bit set needs a zero byte in front, or it would read as negative:
// 4294967295 is 00 FF FF FF FF.
constexpr uint64_t kMaxIntegerBytes = 5;    // 32 bits and a leading 0x00
constexpr uint64_t kMaxCounter64Bytes = 9;  // 64 bits and a leading 0x00
// Longest dotted text of one sub-identifier with its dot.
constexpr uint64_t kSubidTextMax = 11;

// The tags that read_binding() accepts for a value, checked before a value object is created for
// them: the universal types, the SNMP application types, and 0x80 to 0x82, the v2c exceptions
// noSuchObject, noSuchInstance and endOfMibView.
bool IsValueTag(uint8_t tag) {
    switch (tag) {
        case 0x02:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x46:
        case 0x80:
        case 0x81:
        case 0x82:
            return true;
        default:
            return false;
    }
}

ILogger* Log() {
    return SnmpLog();
}

// Writes from the end of a block towards its start.
class BerWriter {
  public:
    // `end` is one past the last byte. Whoever uses the writer has to write the parts of an
    // element in reverse: contents first, then length, then tag, and the last element of a
    // sequence before the first.
    BerWriter(uint8_t* start, uint8_t* end) : start_(start), cursor_(end) {}

    // The overflow flag is never cleared. Writing may go on after it is set, so callers need not
    // check each byte, but what the buffer then holds is of no use.
    void put(uint8_t byte) {
        if (cursor_ > start_)
            *--cursor_ = byte;
        else
            overflow_ = true;
    }
    void put_block(const uint8_t* data, uint64_t length) {
        // The room is compared before the cursor moves, because a pointer in front of the block
        // would already be undefined behaviour. A block is written whole or not at all.
        if (static_cast<uint64_t>(cursor_ - start_) < length) {
            overflow_ = true;
            return;
        }
        cursor_ -= length;
        // An empty block may come with a null pointer, which memcpy does not allow even for length
        // 0.
        if (length) std::memcpy(cursor_, data, length);
    }
    void put_length(uint64_t length) {
        // Below 128 the length is a single byte. Above that, its bytes go out lowest first and
        // their count last: 300 (0x012C) is written as 2C, 01, 82 and reads forwards as 82 01 2C.
        if (length < 0x80) return put(static_cast<uint8_t>(length));
        uint8_t n = 0;
        for (; length; length >>= 8, ++n) put(static_cast<uint8_t>(length));
        put(static_cast<uint8_t>(0x80 | n));
    }
    // Tag and length in front of the contents written since `mark`.
    void put_header(uint8_t tag, const uint8_t* mark) {
        // The cursor has moved down since `mark` was taken, so the difference is the size of the
        // contents.
        put_length(static_cast<uint64_t>(mark - cursor_));
        put(tag);
    }
    // Fewest two's-complement bytes of a signed number.
    void put_signed(uint8_t tag, int64_t value) {
        const uint8_t* mark = cursor_;
        // Stops when the remaining bits merely repeat the sign of the byte written last. 128 gives
        // 80, whose top bit would mean negative, so a 00 follows: 02 02 00 80. -129 gives 7F and
        // then FF: 02 02 FF 7F. Zero still gets one byte, as the body runs before the test.
        // Overflow is tested first because the cursor then no longer points at the byte just put.
        do {
            put(static_cast<uint8_t>(value));
            value >>= 8;
        } while (!overflow_ &&
                 !((value == 0 && !(cursor_[0] & 0x80)) || (value == -1 && (cursor_[0] & 0x80))));
        put_header(tag, mark);
    }
    // Fewest bytes of an unsigned number, with a leading 0x00 before a top bit.
    void put_unsigned(uint8_t tag, uint64_t value) {
        const uint8_t* mark = cursor_;
        do {
            put(static_cast<uint8_t>(value));
            value >>= 8;
        } while (value && !overflow_);
        // 200 is C8, which would read as negative, so it is stored as 00 C8.
        if (!overflow_ && (cursor_[0] & 0x80)) put(0);
        put_header(tag, mark);
    }
    // Taken before the contents are written, this is the `mark` that put_header() needs
    // afterwards.
    uint8_t* cursor() const { return cursor_; }
    bool overflow() const { return overflow_; }

  private:
    uint8_t* start_;
    uint8_t* cursor_;
    bool overflow_ = false;
};

// Reads forwards; any read past the end sets the error flag and yields 0.
class BerReader {
  public:
    BerReader(const uint8_t* start, const uint8_t* end) : cursor_(start), end_(end) {}

    // The error is kept: after one failed read all later ones yield 0 too, so a run of reads can
    // be checked once at its end.
    uint8_t get() {
        if (error_ || cursor_ >= end_) {
            error_ = true;
            return 0;
        }
        return *cursor_++;
    }
    // Does not set the error flag. At the end it yields 0, which is neither a PDU tag nor an
    // accepted value tag, so callers that compare the result refuse it.
    uint8_t peek() const { return cursor_ < end_ ? *cursor_ : 0; }
    uint64_t left() const { return static_cast<uint64_t>(end_ - cursor_); }
    // Reads tag and definite length; the length must fit in what is left unless
    // the caller compares it itself (`fit` false).
    bool header(uint8_t tag, uint64_t* length, bool fit = true) {
        // The error flag is tested as well because a failed get() yields 0, which alone would look
        // like a tag of 0.
        if (get() != tag || error_) return fail();
        uint8_t first = get();
        if (error_) return false;
        uint64_t value = first;
        // In the long form the low seven bits count the length bytes that follow: 82 01 2C is two
        // bytes, 0x012C, or 300.
        if (first & 0x80) {
            uint8_t n = first & 0x7F;
            if (n == 0) return fail();  // indefinite form
            if (n > left()) return fail();
            value = 0;
            for (uint8_t i = 0; i < n; ++i) {
                // Tested before each shift, so the value stays below 2^40 and cannot overflow,
                // however many length bytes are declared.
                if (value >> 32) return fail();  // far beyond any datagram
                value = value << 8 | get();
            }
        }
        // Once this has passed, take() with the same length succeeds. decode_from() alone turns
        // the check off, to log a cut-off message before refusing it.
        if (fit && value > left()) return fail();
        *length = value;
        return true;
    }
    // Returns a pointer into the received buffer, not a copy, so it is good only as long as that
    // buffer is. If the bytes are not there it returns null and sets the error.
    const uint8_t* take(uint64_t length) {
        if (length > left()) return fail(), nullptr;
        const uint8_t* at = cursor_;
        cursor_ += length;
        return at;
    }
    const uint8_t* cursor() const { return cursor_; }
    // Narrows the reader to the declared message, so that the later comparisons with left() do not
    // count trailing bytes.
    void set_end(const uint8_t* end) { end_ = end; }
    bool fail() {
        error_ = true;
        return false;
    }

  private:
    const uint8_t* cursor_;
    const uint8_t* end_;
    bool error_ = false;
};

// Integer contents into 32 bits: the first byte gives the sign; five bytes only
// with a leading 0x00; more are refused, and so are none, which BER forbids (read
// as 0 they would pass off damage as the device's zero).
bool ReadInteger32(const uint8_t* p, uint64_t length, uint32_t* out) {
    if (length == 0 || length > kMaxIntegerBytes) return false;
    // Five bytes fit in 32 bits only if the first one is zero.
    if (length == kMaxIntegerBytes && p[0] != 0) return false;
    // Starting from all ones extends the sign of a short negative number: FF becomes 0xFFFFFFFF,
    // which is -1 when cast, while 00 80 becomes 128. The caller decides whether the 32 bits are
    // signed.
    uint32_t value = length && (p[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (uint64_t i = 0; i < length; ++i) value = value << 8 | p[i];
    *out = value;
    return true;
}

// One sub-identifier read backwards from `end`: digits down to `limit`, no
// leading zero, at most 32 bits; false for anything else.
bool ComponentBefore(const char* text, uint64_t limit, uint64_t end, uint64_t* begin, uint64_t* value) {
    uint64_t b = end;
    while (b > limit && text[b - 1] >= '0' && text[b - 1] <= '9') --b;
    uint64_t digits = end - b;
    // More than ten digits are refused before the sum is made, so it cannot overflow 64 bits. Ten
    // digits can still exceed 32 bits, as 4294967296 does, and are caught below. "0" is accepted,
    // "01" is not.
    if (digits == 0 || digits > 10 || (text[b] == '0' && digits > 1)) return false;
    uint64_t v = 0;
    for (uint64_t i = b; i < end; ++i) v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > 0xFFFFFFFFu) return false;
    *begin = b;
    *value = v;
    return true;
}

// Seven bits to a byte, lowest group first because the writer runs backwards. All bytes but the
// final one carry the top bit: 99999 is written as 1F, 8D, 86 and reads forwards as 86 8D 1F.
void PutBase128(BerWriter& w, uint64_t v) {
    w.put(static_cast<uint8_t>(v & 0x7F));
    for (v >>= 7; v; v >>= 7) w.put(static_cast<uint8_t>(0x80 | (v & 0x7F)));
}

// Dotted text of an OID into the encoding, written backwards: the sub-identifiers
// from the last one to the third, then 40 x first + second. The text is checked
// on the way (digits, single dots, no leading zeros, 32-bit sub-identifiers).
int WriteOidText(BerWriter& w, const char* text, uint64_t length) {
    // A failure can leave part of the OID in the buffer. That does no harm, because the error ends
    // the encoding of the whole message and the buffer's position is not set.
    const uint8_t* mark = w.cursor();
    // Empty text is allowed and gives an OID without contents, 06 00, which ReadOidContents()
    // turns back into an empty OID.
    if (length) {
        const char* dot = static_cast<const char*>(std::memchr(text, '.', length));
        // The encoding joins the first two numbers into one, so a lone number has no encoding. The
        // message is logged just for text that is otherwise valid.
        if (!dot) {
            if (IsValidOidText(text, length)) Log()->log(kLogError, "encode error:oid size is 1.");
            return kPmsBadArgument;
        }
        uint64_t first_end = static_cast<uint64_t>(dot - text);
        const char* next = static_cast<const char*>(std::memchr(dot + 1, '.', length - first_end - 1));
        uint64_t second_end = next ? static_cast<uint64_t>(next - text) : length;
        uint64_t b = 0, v = 0;
        for (uint64_t end = length; end > second_end;) {
            if (!ComponentBefore(text, second_end + 1, end, &b, &v) || text[b - 1] != '.')
                return kPmsBadArgument;
            PutBase128(w, v);
            end = b - 1;
        }
        uint64_t first = 0, second = 0;
        // Comparing `b` with the start of the component shows that it consists of digits
        // throughout; otherwise "1.x3" would pass as 1.3.
        if (!ComponentBefore(text, first_end + 1, second_end, &b, &second) || b != first_end + 1)
            return kPmsBadArgument;
        if (!ComponentBefore(text, 0, first_end, &b, &first) || b != 0) return kPmsBadArgument;
        // Under 0 and 1 the second number must stay below 40, or the joined value would be
        // ambiguous: 1.40 would give 80, which reads back as 2.0. Under 2 it may be larger: 2.999
        // gives 1079.
        if (first > 2 || (first < 2 && second >= 40)) return kPmsBadArgument;
        PutBase128(w, first * 40 + second);
    }
    w.put_header(kTagOid, mark);
    return w.overflow() ? kCodecTooLarge : kPmsOk;
}

// Decimal digits of a number (at most 10 for 32 bits); their count.
uint64_t PutDecimal(char* out, uint64_t value) {
    // One and two digits, the usual case in an OID, are written directly. No terminator is added;
    // callers go by the count returned.
    if (value < 10) {
        out[0] = static_cast<char>('0' + value);
        return 1;
    }
    if (value < 100) {
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return 2;
    }
    // Twenty digits hold any 64-bit number. They come out lowest first and are reversed into
    // `out`.
    char digits[20];
    uint64_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (uint64_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

// OID contents into dotted text; sub-identifiers above 32 bits are refused.
int ReadOidContents(const uint8_t* p, uint64_t length, IPmsOid* oid) {
    // The counterpart of the empty text in WriteOidText(): no contents, no sub-identifiers.
    if (length == 0) {
        oid->clear();
        return kPmsOk;
    }
    char small[512];
    // Each byte yields at most one sub-identifier, and the first encoded one yields two, hence the
    // one added to the length. Contents of up to 45 bytes need 46 x 11 + 1 = 507 characters and
    // fit the stack buffer; longer ones go to the heap.
    uint64_t room = (length + 1) * kSubidTextMax + 1;
    char* text = room <= sizeof small ? small : static_cast<char*>(PmAlloc(room));
    if (!text) return kPmsNoMemory;
    uint64_t at = 0;
    bool first = true;
    uint64_t i = 0;
    int result = kPmsOk;
    while (i < length) {
        uint64_t v = p[i++];
        if (v & 0x80) {  // a sub-identifier of several groups
            v &= 0x7F;
            uint8_t byte = 0x80;
            // Stops as soon as the value exceeds 32 bits, which keeps it below 2^39 however many
            // groups follow.
            while ((byte & 0x80) && i < length && v <= 0xFFFFFFFFu) {
                byte = p[i++];
                v = v << 7 | (byte & 0x7F);
            }
            // A top bit still set here means that the contents ended, or the value grew too large,
            // in the middle of a sub-identifier.
            if (v > 0xFFFFFFFFu || (byte & 0x80)) {
                Log()->log(kLogError, "decode error. oid format is wrong.");
                result = kCodecUndecodable;
                break;
            }
        }
        if (first) {
            // Undoes 40 x first + second. 43 is 1.3; from 80 on the first number is 2, so 1079 is
            // 2.999.
            uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
            at += PutDecimal(text + at, a);
            text[at++] = '.';
            at += PutDecimal(text + at, v - a * 40);
            first = false;
        } else {
            text[at++] = '.';
            at += PutDecimal(text + at, v);
        }
    }
    // The OID is changed only when all its contents could be read. The text is freed on failure
    // too, since the loop leaves with break and not with return.
    if (result == kPmsOk) result = oid->set_bytes(text, at);
    if (text != small) PmFree(text);
    return result;
}

}  // namespace

// Encoder: writes the PDU, then the target part, then the message frame.
class BerEncoder final : public IPmsTargetVisitor, public IPmsValueVisitor {
  public:
    BerEncoder() = default;
    void release() { delete this; }

    // Returns with the buffer positioned at the first byte of the message, which ends exactly at
    // the size limit. On failure the position is not set.
    int encode_packet(IPmsSnmpPacket* packet, ByteBuffer* buffer, uint64_t* count) {
        if (count) *count = 0;
        IPmsSnmpTarget* target = packet->get_target();
        IPmsPdu* pdu = packet->get_pdu();
        if (!target || !pdu) return kPmsBadArgument;
        version_ = target->get_version();
        if (version_ != kSnmpV1 && version_ != kSnmpV2c) return kPmsBadArgument;
        // The buffer is given to the writer in exactly the target's maximum size, so an overflow
        // of the writer is the same as a message too large for the target.
        uint64_t size = target->get_max_message_size();
        if (!buffer->reserve(size)) return kPmsNoMemory;
        BerWriter writer(buffer->data(), buffer->data() + size);
        // Points at a local, so the visit methods may run only inside this call.
        writer_ = &writer;
        const uint8_t* message_end = writer.cursor();
        // The PDU stands last in the message and is therefore written first; accept() then puts
        // the community and version in front of it.
        int r = write_pdu(pdu);
        // Set before the result is looked at, so a caller that gets kCodecTooLarge still learns
        // how many bindings fitted. They are counted from the end of the list, because that is
        // where writing starts.
        if (count) *count = written_;
        if (r != 0) return r;
        if ((r = target->accept(this)) != 0) return r;
        writer.put_header(kTagSequence, message_end);
        if (writer.overflow()) return kCodecTooLarge;
        buffer->seek(static_cast<uint64_t>(writer.cursor() - buffer->data()));
        return kPmsOk;
    }

    // Target part: community, then version (backwards).
    int visit_community(IPmsCommunityTarget* target) override {
        const char* community = target->get_community();
        const uint8_t* mark = writer_->cursor();
        writer_->put_block(reinterpret_cast<const uint8_t*>(community ? community : ""),
                           community ? std::strlen(community) : 0);
        writer_->put_header(kTagOctetString, mark);
        writer_->put_signed(kTagInteger, version_);
        return writer_->overflow() ? kCodecTooLarge : kPmsOk;
    }
    int visit_usm(IPmsUsmTarget*) override { return kPmsUnsupported; }

    // Serves both the name of a binding and a value of type OID.
    int visit_oid(IPmsOid* oid) override {
        const char* text = oid->text();
        return WriteOidText(*writer_, text, std::strlen(text));
    }
    int visit_octets(IPmsValue* value) override {
        uint64_t length = 0;
        const uint8_t* data = value->get_bytes(&length, nullptr);
        const uint8_t* mark = writer_->cursor();
        writer_->put_block(data, length);
        // The tag comes from the value itself, so octet strings and addresses can share this
        // method.
        writer_->put_header(static_cast<uint8_t>(value->get_type()), mark);
        return element_result();
    }
    int visit_integer(IPmsValue* value) override {
        writer_->put_signed(kTagInteger, value->get_int32(nullptr));
        return element_result();
    }
    int visit_null(IPmsValue* value) override {
        // Length 0 goes first and the tag in front of it: 05 00 for NULL, 80 00 to 82 00 for the
        // exceptions.
        writer_->put(0);
        writer_->put(static_cast<uint8_t>(value->get_type()));
        return element_result();
    }
    int visit_counter32(IPmsValue* value) override { return visit_gauge32(value); }
    int visit_gauge32(IPmsValue* value) override {
        writer_->put_unsigned(static_cast<uint8_t>(value->get_type()), value->get_uint32(nullptr));
        return element_result();
    }
    int visit_timeticks(IPmsValue* value) override { return visit_gauge32(value); }
    int visit_counter64(IPmsValue* value) override {
        // Joins the two halves: high 1 and low 0 give 4294967296, written as 46 05 01 00 00 00 00.
        uint64_t v = uint64_t{value->get_high32(nullptr)} << 32 | value->get_low32(nullptr);
        writer_->put_unsigned(static_cast<uint8_t>(kTypeCounter64), v);
        return element_result();
    }
    int visit_ip_address(IPmsValue* value) override { return visit_octets(value); }
    int visit_ipv6_address(IPmsValue* value) override { return visit_octets(value); }
    // A value of a kind that has no encoding here fails the whole message; its binding is not left
    // out silently.
    int visit_ipv4_prefix(IPmsValue*) override { return kPmsUnsupported; }
    int visit_ipx_address(IPmsValue*) override { return kPmsUnsupported; }
    int visit_exception(IPmsValue* value) override { return visit_null(value); }

  private:
    // Turns the writer's overflow flag into a result at the end of each element, so the outer
    // methods stop there.
    int element_result() const { return writer_->overflow() ? kCodecTooLarge : kPmsOk; }

    int write_pdu(IPmsPdu* pdu) {
        int32_t type = pdu->get_type();
        // Type 7, the v2c trap, is refused here, although read_pdu() recognises its tag.
        if (type < kPduGet || type > kPduReport || type == 7) return kPmsBadArgument;
        if (type == kPduTrap && version_ != kSnmpV1) return kPmsUnsupported;
        IPmsVarBindList* list = pdu->get_varbind_list();
        // A PDU without a list still needs an empty sequence on the wire. The new list is handed
        // to the PDU and stays there after encoding.
        if (!list) {
            int r = 0;
            if (!(list = CreateVarBindList(&r))) return r;
            pdu->set_varbind_list(list);
        }
        const uint8_t* mark = writer_->cursor();
        // Backwards again: the bindings, then error index, error status and request id, so that
        // the id comes first when read.
        if (int r = write_list(list); r != 0) return r;
        if (type == kPduTrap) {
            if (int r = write_trap_fields(pdu); r != 0) return r;
        } else {
            writer_->put_signed(kTagInteger, static_cast<int32_t>(pdu->get_error_index()));
            writer_->put_signed(kTagInteger, pdu->get_error_status());
            writer_->put_signed(kTagInteger, pdu->get_request_id());
        }
        writer_->put_header(static_cast<uint8_t>(kTagPduBase + type), mark);
        return element_result();
    }

    int write_list(IPmsVarBindList* list) {
        const uint8_t* mark = writer_->cursor();
        // The index runs from the count down to 1, since an unsigned `i >= 0` would never end. A
        // binding counts as written only after it went in without overflow.
        for (uint64_t i = list->get_count(); i > 0; --i) {
            if (int r = write_binding(list->get_at(i - 1)); r != 0) return r;
            ++written_;
        }
        writer_->put_header(kTagSequence, mark);
        return element_result();
    }

    int write_binding(IPmsVarBind* varbind) {
        IPmsOid* oid = varbind->get_oid();
        IPmsValue* value = varbind->get_value();
        if (!oid || !value) return kPmsBadArgument;
        const uint8_t* mark = writer_->cursor();
        // Value first, then the OID, so that the OID precedes it in the message.
        if (int r = value->accept(this); r != 0) return r;
        if (int r = visit_oid(oid); r != 0) return r;
        writer_->put_header(kTagSequence, mark);
        return element_result();
    }

    // The SNMPv1 trap frame from the trap OID: <enterprise>.0.<specific>, or
    // snmpTraps.0.<generic + 1> for the generic traps.
    int write_trap_fields(IPmsPdu* pdu) {
        IPmsOid* trap = pdu->get_enterprise();
        IPmsValue* stamp = pdu->get_time_stamp();
        if (!trap || !stamp) return kPmsBadArgument;
        uint64_t count = trap->get_length();
        // The number before the last must be the 0 of <enterprise>.0.<specific>; a trap OID of
        // another shape has no SNMPv1 form here.
        if (count < 2 || trap->get_element(count - 2, nullptr) != 0) return kPmsBadArgument;
        uint32_t n = trap->get_element(count - 1, nullptr);
        int r = 0;
        // The numbers are cut from a copy, so the PDU keeps its full trap OID. From here on each
        // way out must pass the destroy() below.
        IPmsOid* enterprise = trap->clone(&r);
        if (!enterprise) return r;
        (void)enterprise->remove_subids(count - 2, -1);
        // Only snmpTraps.0.1 to .0.6 are the generic traps 0-5; any other number
        // under snmpTraps stays an enterprise-specific trap of that enterprise.
        bool generic = enterprise->compare_text(kSnmpTrapsOid, nullptr) == kOidEqual && n >= 1 &&
                       n <= kGenericEnterprise;
        // In reverse order: time stamp, specific number, generic number, agent address,
        // enterprise. 1.3.6.1.4.1.99999.0.7 gives enterprise 1.3.6.1.4.1.99999, generic 6,
        // specific 7; 1.3.6.1.6.3.1.1.5.0.3 gives generic 2, specific 0.
        r = stamp->accept(this);
        if (r == 0) {
            writer_->put_signed(kTagInteger, generic ? 0 : static_cast<int32_t>(n));
            writer_->put_signed(kTagInteger,
                                generic ? static_cast<int32_t>(n) - 1 : int32_t{kGenericEnterprise});
            static const uint8_t kNoAgent[4] = {0, 0, 0, 0};
            const uint8_t* mark = writer_->cursor();
            writer_->put_block(kNoAgent, sizeof kNoAgent);
            writer_->put_header(kTagIpAddress, mark);
            r = visit_oid(enterprise);
        }
        enterprise->destroy();
        return r != 0 ? r : element_result();
    }

    BerWriter* writer_ = nullptr;
    // Set before the PDU is written, because write_pdu() lets traps through for SNMPv1 alone.
    int32_t version_ = kSnmpVersionUnset;
    uint64_t written_ = 0;  // bindings written completely
};

// Decoder: reads a message into a packet, reusing what the packet already holds.
class BerDecoder final : public IPmsTargetVisitor, public IPmsValueVisitor {
  public:
    explicit BerDecoder() = default;
    void release() { delete this; }

    // Reads from the buffer's position without moving it, so the same message can be decoded
    // again, for instance after decode_header(). After a failure the packet may hold a mixture of
    // old and new fields and should not be used.
    int decode_packet(ByteBuffer* buffer, IPmsSnmpPacket* packet, int translate_type, bool header_only) {
        header_only_ = header_only;
        const uint8_t* start = buffer->cursor();
        BerReader reader(start, start + buffer->remaining());
        // The visitors read through `reader_` while the packet is decoded, never after.
        reader_ = &reader;
        const int result = decode_from(start, reader, packet, translate_type);
        reader_ = nullptr;
        return result;
    }

  private:
    int decode_from(const uint8_t* start, BerReader& reader, IPmsSnmpPacket* packet, int translate_type) {
        uint64_t length = 0;
        // The length is taken without the fit check, to tell a cut-off datagram, which is logged,
        // from one that is no sequence at all.
        if (!start || !reader.header(kTagSequence, &length, false)) return kCodecUndecodable;
        if (length > reader.left()) {
            Log()->log(kLogError, "decode error: lack of received packet. can't go on decoding any more.");
            return kCodecUndecodable;
        }
        // Extra bytes after the message are ignored. With a declared length of 40 and 44 bytes
        // left, the end moves back by 4; otherwise read_pdu() would refuse the message, since it
        // requires the PDU to reach the end.
        if (reader.left() > length) {
            Log()->log(kLogInfo, "received packet is redundancy. be cut down.");
            reader.set_end(reader.cursor() + length);
        }
        // `translate_type` matters only when the packet has no target yet; an existing one is
        // reused and overwritten.
        if (!packet->get_target()) {
            if (translate_type == kNoTranslateType) {
                Log()->log(kLogError, "decode error: unknown translate type.");
                return kPmsBadArgument;
            }
            int r = 0;
            IPmsSnmpTarget* target = CreateTargetOfKind(translate_type, &r);
            if (!target) return r;
            packet->set_target(target);
        }
        if (!packet->get_pdu()) {
            int r = 0;
            IPmsPdu* pdu = CreatePdu(&r);
            if (!pdu) return r;
            packet->set_pdu(pdu);
        }
        // The target part has to be read first: it stands first in the message, and read_pdu()
        // needs the version found there.
        if (int r = packet->get_target()->accept(this); r != 0) return r;
        return read_pdu(packet->get_pdu());
    }

  public:
    // Target part: version (0 or 1 only) and community.
    int visit_community(IPmsCommunityTarget* target) override {
        uint32_t version = 0;
        if (int r = read_integer(kTagInteger, &version); r != 0) return r;
        // The number is compared as unsigned, so a negative version becomes a large one and is
        // refused.
        if (version != kSnmpV1 && version != kSnmpV2c) {
            Log()->log(kLogError, "decode error: unsupported snmp version.");
            return kCodecUndecodable;
        }
        // The target takes over the version and, below, the community of the message received.
        version_ = static_cast<int32_t>(version);
        (void)target->set_version(version_);
        uint64_t length = 0;
        if (!reader_->header(kTagOctetString, &length)) return kCodecUndecodable;
        const uint8_t* bytes = reader_->take(length);
        char small[64];
        // Communities of up to 63 bytes fit on the stack together with the terminator that
        // set_community() relies on.
        char* text = length < sizeof small ? small : static_cast<char*>(PmAlloc(length + 1));
        if (!text) return kPmsNoMemory;
        if (length) std::memcpy(text, bytes, length);
        text[length] = 0;
        int r = target->set_community(text);
        if (text != small) PmFree(text);
        return r;
    }
    int visit_usm(IPmsUsmTarget*) override { return kPmsUnsupported; }

    int visit_oid(IPmsOid* oid) override {
        uint64_t length = 0;
        if (!reader_->header(kTagOid, &length)) return kCodecUndecodable;
        return ReadOidContents(reader_->take(length), length, oid);
    }
    int visit_octets(IPmsValue* value) override {
        uint64_t length = 0;
        // The tag expected is that of the value being filled. For bindings it matches, since
        // read_binding() picks the value by its tag; for the agent address of a trap it is a real
        // check.
        if (!reader_->header(static_cast<uint8_t>(value->get_type()), &length)) return kCodecUndecodable;
        return value->set_bytes(reader_->take(length), length);
    }
    int visit_integer(IPmsValue* value) override {
        uint32_t v = 0;
        if (int r = read_integer(kTagInteger, &v); r != 0) return r;
        return value->set_int32(static_cast<int32_t>(v));
    }
    int visit_null(IPmsValue* value) override {
        uint64_t length = 0;
        // NULL and the exceptions carry no contents, so a non-zero length is refused.
        if (!reader_->header(static_cast<uint8_t>(value->get_type()), &length) || length != 0)
            return kCodecUndecodable;
        return kPmsOk;
    }
    int visit_counter32(IPmsValue* value) override { return visit_gauge32(value); }
    int visit_gauge32(IPmsValue* value) override {
        uint32_t v = 0;
        if (int r = read_integer(static_cast<uint8_t>(value->get_type()), &v); r != 0) return r;
        return value->set_uint32(v);
    }
    int visit_timeticks(IPmsValue* value) override { return visit_gauge32(value); }
    int visit_counter64(IPmsValue* value) override {
        uint64_t length = 0;
        if (!reader_->header(static_cast<uint8_t>(kTypeCounter64), &length)) {
            Log()->log(kLogError, "decode error: counter64 format is wrong.");
            return kCodecUndecodable;
        }
        const uint8_t* p = reader_->take(length);
        // Nine bytes are allowed only with a leading zero. No sign is extended, so eight bytes
        // with the top bit set are simply a large counter.
        if (length == 0 || length > kMaxCounter64Bytes || (length == kMaxCounter64Bytes && p[0] != 0))
            return kCodecUndecodable;
        uint32_t high = 0, low = 0;
        // The last four bytes form the low half and those before them the high half. For 01 00 00
        // 00 00 the split is 1: high 1, low 0, or 4294967296. With nine bytes the high half takes
        // five, the first of which is the zero checked above.
        uint64_t split = length > 4 ? length - 4 : 0;
        for (uint64_t i = 0; i < split; ++i) high = high << 8 | p[i];
        for (uint64_t i = split; i < length; ++i) low = low << 8 | p[i];
        (void)value->set_high32(high);
        return value->set_low32(low);
    }
    int visit_ip_address(IPmsValue* value) override { return visit_octets(value); }
    int visit_ipv6_address(IPmsValue* value) override { return visit_octets(value); }
    int visit_ipv4_prefix(IPmsValue*) override { return kPmsUnsupported; }
    int visit_ipx_address(IPmsValue*) override { return kPmsUnsupported; }
    int visit_exception(IPmsValue* value) override { return visit_null(value); }

    int32_t version() const { return version_; }

  private:
    int read_integer(uint8_t tag, uint32_t* value) {
        uint64_t length = 0;
        if (!reader_->header(tag, &length)) return kCodecUndecodable;
        // The header has already checked the length against what is left, so take() cannot return
        // null here.
        return ReadInteger32(reader_->take(length), length, value) ? kPmsOk : kCodecUndecodable;
    }

    int read_pdu(IPmsPdu* pdu) {
        // The tag is only looked at, because header() below consumes it and compares it once more.
        uint8_t tag = reader_->peek();
        int32_t type = 0;
        if (tag >= kTagPduBase && tag < kTagV2Trap)
            type = tag - kTagPduBase;
        else if (tag == kTagV2Trap)
            type = kPduTrap;
        else if (tag == kTagReport)
            type = kPduReport;
        else {
            Log()->log(kLogError, "decode error: unknown pdu type.");
            return kCodecUndecodable;
        }
        pdu->set_type(type);
        uint64_t length = 0;
        if (!reader_->header(tag, &length)) return kCodecUndecodable;
        // The PDU is the last element of the message and must fill it exactly, neither shorter nor
        // longer.
        if (length != reader_->left()) {
            Log()->log(kLogError, "decode error: pdu length is wrong.");
            return kCodecUndecodable;
        }
        if (type == kPduTrap) {
            if (version_ != kSnmpV1) return kPmsUnsupported;
            if (int r = read_trap_fields(pdu); r != 0) return r;
        } else {
            uint32_t id = 0, status = 0, index = 0;
            if (int r = read_integer(kTagInteger, &id); r != 0) return r;
            // Each field is stored as soon as it is read, so the PDU can be partly changed when a
            // later one fails.
            pdu->set_request_id(static_cast<int32_t>(id));
            if (int r = read_integer(kTagInteger, &status); r != 0) return r;
            pdu->set_error_status(static_cast<int32_t>(status));
            // A GetBulkRequest carries non-repeaters here, not an error status.
            if (type != kPduGetBulk &&
                (static_cast<int32_t>(status) < 0 || static_cast<int32_t>(status) > kMaxErrorStatus)) {
                Log()->log(kLogError, "decode error: error_status's value is wrong.");
                return kCodecUndecodable;
            }
            if (int r = read_integer(kTagInteger, &index); r != 0) return r;
            pdu->set_error_index(static_cast<int32_t>(index));
        }
        // Status and request id are known by now; decode_header() stops here and spares itself the
        // bindings.
        if (header_only_) return kPmsOk;
        return read_list(pdu);
    }

    int read_list(IPmsPdu* pdu) {
        IPmsVarBindList* list = pdu->get_varbind_list();
        if (!list) {
            int r = 0;
            if (!(list = CreateVarBindList(&r))) return r;
            pdu->set_varbind_list(list);
        }
        uint64_t length = 0;
        // The list must end where the PDU ends, so the loop below can run until nothing is left.
        if (reader_->peek() != kTagSequence || !reader_->header(kTagSequence, &length) ||
            length != reader_->left()) {
            Log()->log(kLogError, "decode error: length of var bind list is wrong.");
            return kCodecUndecodable;
        }
        uint64_t read = 0;
        while (reader_->left() > 0) {
            // Bindings already in the list are filled again by position, so an answer read into
            // its request reuses the request's objects. Past the end of the list new ones are
            // appended.
            IPmsVarBind* varbind = list->get_at(read);
            if (!varbind) {
                int r = 0;
                if (!(varbind = CreateVarBind(&r))) return r;
                if ((r = list->append(varbind)) != 0) {
                    // The list did not take the binding, so it still belongs to this method.
                    varbind->destroy();
                    return r;
                }
            }
            if (int r = read_binding(varbind); r != 0) return r;
            ++read;
        }
        while (list->get_count() > read) (void)list->remove_at(list->get_count() - 1, nullptr);
        // The status goes to the binding that the error index names, and the others must not keep
        // one from an earlier use. For traps and GetBulk requests the field is not an error
        // status, so the bindings are reset to 0.
        if (pdu->get_type() != kPduTrap && pdu->get_type() != kPduGetBulk && pdu->get_error_status() != 0)
            list->mark_status(pdu->get_error_status(), pdu->get_error_index());
        else
            list->set_all_status(0);
        return kPmsOk;
    }

    int read_binding(IPmsVarBind* varbind) {
        uint64_t length = 0;
        if (!reader_->header(kTagSequence, &length)) return kCodecUndecodable;
        // Start of the contents, for the comparison at the end.
        const uint8_t* begin = reader_->cursor();
        IPmsOid* oid = varbind->get_oid();
        if (!oid) {
            int r = 0;
            if (!(oid = CreateOid(&r))) return r;
            varbind->set_oid(oid);
        }
        if (int r = visit_oid(oid); r != 0) return r;
        uint8_t tag = reader_->peek();
        if (!IsValueTag(tag)) {
            Log()->log(kLogError, "decode error: unknown asn type.");
            return kCodecUndecodable;
        }
        IPmsValue* value = varbind->get_value();
        // A value object is kept if its type matches the tag received. Otherwise it is replaced,
        // as happens when the NULL of a GET is answered with a string.
        if (!value || value->get_type() != tag) {
            int r = 0;
            if (!(value = CreateValue(tag, &r))) return r;
            varbind->set_value(value);
        }
        if (int r = value->accept(this); r != 0) return r;
        // The reader's end is that of the message, not of this binding, so an inner length could
        // reach into the next binding. This comparison finds that: a binding that declares 17
        // bytes but whose OID and value take 15 is refused.
        if (static_cast<uint64_t>(reader_->cursor() - begin) != length) {
            Log()->log(kLogError, "decode error: length of var bind is wrong.");
            return kCodecUndecodable;
        }
        return kPmsOk;
    }

    // The reverse of write_trap_fields(): builds one trap OID from enterprise, generic and
    // specific number.
    int read_trap_fields(IPmsPdu* pdu) {
        int r = 0;
        IPmsOid* trap = pdu->get_enterprise();
        if (!trap) {
            if (!(trap = CreateOid(&r))) return r;
            (void)pdu->set_enterprise(trap);
        }
        if ((r = visit_oid(trap)) != 0) return r;
        // The agent address is read into a temporary value to check its form and to move past it;
        // the PDU does not keep it.
        IPmsValue* agent = CreateValue(kTypeIpAddress, &r);
        if (!agent) return r;
        r = agent->accept(this);
        agent->destroy();
        if (r != 0) return r;
        uint32_t generic = 0, specific = 0;
        if ((r = read_integer(kTagInteger, &generic)) != 0) return r;
        if ((r = read_integer(kTagInteger, &specific)) != 0) return r;
        // Generic 6 with specific 7 appends .0.7 to the enterprise. Generic 0 to 5 replaces the
        // enterprise: 2 becomes snmpTraps.0.3, and the specific number is dropped. A negative
        // number counts as a large one and is refused.
        if (generic == kGenericEnterprise) {
            (void)trap->append_subid(0);
            (void)trap->append_subid(specific);
        } else if (generic > kGenericEnterprise) {
            Log()->log(kLogError, "decode error: generic trap No. > 6. ");
            return kCodecUndecodable;
        } else {
            (void)trap->set_text(kSnmpTrapsOid);
            (void)trap->append_subid(0);
            (void)trap->append_subid(generic + 1);
        }
        IPmsValue* stamp = pdu->get_time_stamp();
        if (!stamp) {
            if (!(stamp = CreateValue(kTypeTimeTicks, &r))) return r;
            (void)pdu->set_time_stamp(stamp);
        }
        // accept() compares the tag with the type of the value already in the PDU; this makes sure
        // that the message itself holds TimeTicks.
        if (reader_->peek() != kTagTimeTicks) return kCodecUndecodable;
        return stamp->accept(this);
    }

    BerReader* reader_ = nullptr;
    int32_t version_ = kSnmpVersionUnset;
    bool header_only_ = false;
};

namespace {

// Makes a new encoder or decoder for each call, so their fields never carry over from one message
// to the next.
class OwnCodecFactory final : public CodecFactory {
  public:
    const char* name() override { return kOwnCodecName; }
    BerEncoder* create_encoder(int* result) override {
        BerEncoder* encoder = PmNew<BerEncoder>();
        if (result) *result = encoder ? kPmsOk : kPmsNoMemory;
        return encoder;
    }
    BerDecoder* create_decoder(int* result) override {
        BerDecoder* decoder = PmNew<BerDecoder>();
        if (result) *result = decoder ? kPmsOk : kPmsNoMemory;
        return decoder;
    }
};

// Defined above `g_registered`, whose initialiser uses it: objects of one source file are
// initialised in order. The registry stores its address.
OwnCodecFactory g_own_factory;
CodecRegistry* g_registry = nullptr;

void DestroyRegistry() {
    delete g_registry;
    // Cleared so that a later instance() makes a new registry and does not return the deleted one.
    g_registry = nullptr;
}

// Registration at library load; it also makes the registry.
const bool g_registered = [] {
    // The registration also selects the factory, so encoding and decoding work without a call to
    // select_codec().
    CodecRegistry* registry = CodecRegistry::instance();
    return registry && registry->register_factory(&g_own_factory) == 0;
}();

// A packet that lends a PDU and a target for one call and gives both back.
class LentPacket {
  public:
    // If no packet could be made, `result` holds the reason and get() returns null; callers must
    // check that before using it.
    LentPacket(IPmsPdu* pdu, IPmsSnmpTarget* target, int* result) : packet_(CreatePacket(result)) {
        if (packet_) {
            packet_->set_pdu(pdu);
            packet_->set_target(target);
        }
    }
    // Both are taken out before destroy(), because the packet would otherwise destroy objects that
    // belong to the caller.
    ~LentPacket() {
        if (packet_) {
            (void)packet_->take_pdu();
            (void)packet_->take_target();
            packet_->destroy();
        }
    }
    IPmsSnmpPacket* get() { return packet_; }

  private:
    IPmsSnmpPacket* packet_;
};

}  // namespace

CodecRegistry* CodecRegistry::instance() {
    // Made on first use, so it does not matter which source file's initialisers run first. If
    // memory runs out the result is null, and the next call tries again.
    if (!g_registry) {
        g_registry = PmNew<CodecRegistry>();
        if (g_registry) std::atexit(DestroyRegistry);
    }
    return g_registry;
}

int CodecRegistry::register_factory(CodecFactory* factory) {
    // The newest factory goes to the front and becomes the selected one. If it cannot be added,
    // the earlier selection stays.
    if (int r = factories_.push_front(factory); r != 0) return r;
    selected_ = factory;
    return kPmsOk;
}

// Unlike register_factory() this leaves the selection alone; the factory is used once
// select_codec() names it.
int CodecRegistry::add_factory_last(CodecFactory* factory) {
    return factories_.push_back(factory);
}

void CodecRegistry::remove_factory(CodecFactory* factory) {
    int r = 0;
    IPmsListCursor* cursor = factories_.new_cursor(&r);
    if (!cursor) return;
    // Removes each occurrence, not just the first. The cursor is advanced only when nothing was
    // erased, as erasing already brings up the next entry.
    while (CodecFactory* f = factories_.get_at_cursor(cursor)) {
        if (f == factory)
            factories_.erase_at_cursor(cursor);
        else
            factories_.advance_cursor(cursor);
    }
    factories_.release_cursor(cursor);
    // The registry must not go on using a factory that was removed; until another is selected,
    // calls return kCodecNoCodec.
    if (selected_ == factory) selected_ = nullptr;
}

void CodecRegistry::remove_first_factory() {
    factories_.remove_first();
}
void CodecRegistry::remove_last_factory() {
    factories_.remove_last();
}
void CodecRegistry::remove_all_factories() {
    factories_.clear();
    selected_ = nullptr;
}

int CodecRegistry::select_codec(const char* name) {
    // A null name clears the selection on purpose and is no error. An unknown name is one, and
    // leaves the selection as it was.
    if (!name) {
        selected_ = nullptr;
        return kPmsOk;
    }
    int r = 0;
    IPmsListCursor* cursor = factories_.new_cursor(&r);
    if (!cursor) return r;
    CodecFactory* found = nullptr;
    // The search runs from the front, so of two factories with the same name the one registered
    // later wins.
    for (CodecFactory* f; !found && (f = factories_.get_at_cursor(cursor)); factories_.advance_cursor(cursor))
        if (std::strcmp(f->name(), name) == 0) found = f;
    factories_.release_cursor(cursor);
    if (!found) return kPmsBadArgument;
    selected_ = found;
    return kPmsOk;
}

const char* CodecRegistry::codec_name() {
    return selected_ ? selected_->name() : nullptr;
}

int CodecRegistry::encode_packet(IPmsSnmpPacket* packet, ByteBuffer* buffer, uint64_t* count) {
    if (!selected_) return kCodecNoCodec;
    if (!packet || !buffer) return kPmsBadArgument;
    int r = 0;
    BerEncoder* encoder = selected_->create_encoder(&r);
    // Covers a factory that returns null without reporting a reason.
    if (!encoder) return r ? r : kPmsNoMemory;
    r = encoder->encode_packet(packet, buffer, count);
    encoder->release();
    return r;
}

int CodecRegistry::encode(IPmsPdu* pdu, IPmsSnmpTarget* target, ByteBuffer* buffer, uint64_t* count) {
    int r = 0;
    // The packet exists for this call alone; the PDU and target remain the caller's, whatever the
    // result.
    LentPacket packet(pdu, target, &r);
    return packet.get() ? encode_packet(packet.get(), buffer, count) : r;
}

int CodecRegistry::decode_packet(ByteBuffer* buffer, IPmsSnmpPacket* packet, int translate_type) {
    if (!selected_) return kCodecNoCodec;
    if (!packet || !buffer) return kPmsBadArgument;
    int r = 0;
    BerDecoder* decoder = selected_->create_decoder(&r);
    if (!decoder) return r ? r : kPmsNoMemory;
    r = decoder->decode_packet(buffer, packet, translate_type, false);
    decoder->release();
    return r;
}

// The PDU and target passed in are filled in place, which is how an answer ends up in the PDU of
// its request.
int CodecRegistry::decode(ByteBuffer* buffer, IPmsPdu* pdu, IPmsSnmpTarget* target, int translate_type) {
    int r = 0;
    LentPacket packet(pdu, target, &r);
    return packet.get() ? decode_packet(buffer, packet.get(), translate_type) : r;
}

int CodecRegistry::decode_header(ByteBuffer* buffer, int32_t* error_status, int32_t* request_id,
                                 int translate_type) {
    if (!selected_) return kCodecNoCodec;
    if (!buffer || !error_status || !request_id) return kPmsBadArgument;
    int r = 0;
    // The packet starts without a target, so `translate_type` must name a kind here;
    // kNoTranslateType ends in kPmsBadArgument.
    IPmsSnmpPacket* packet = CreatePacket(&r);
    if (!packet) return r;
    BerDecoder* decoder = selected_->create_decoder(&r);
    if (decoder) {
        r = decoder->decode_packet(buffer, packet, translate_type, true);
        decoder->release();
        // The two results are written on success only; after a failure the caller's variables are
        // unchanged.
        if (r == 0) {
            *error_status = packet->get_pdu()->get_error_status();
            *request_id = packet->get_pdu()->get_request_id();
        }
    } else if (r == 0) {
        r = kPmsNoMemory;
    }
    // Also disposes of the target and PDU that the decoder created inside the packet.
    packet->destroy();
    return r;
}

}  // namespace kelv::pm
