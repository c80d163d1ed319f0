// The BER codec against exact bytes: values at their edges, length forms, whole
// messages and the SNMPv1 trap mapping, each decoded and encoded again to the same
// bytes; then a table of malformed datagrams with the code each one gives.
#include "printmgmt/snmp/snmp_ber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "printmgmt/snmp/snmp_test_support.h"

namespace kelv::pm {
namespace {

using namespace snmptest;

// "GetRequest, SNMPv1, community public, request-id 1, sysDescr.0 = NULL".
const char kGetSysDescr[] =
    "30 26 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a0 19 | 02 01 01 | 02 01 00 | 02 01 00 |"
    " 30 0e | 30 0c | 06 08 2b 06 01 02 01 01 01 00 | 05 00";

// One row of the value test. A row with `text` is built through set_text; a row without it gets
// its contents from MakeValue, which picks them by `name`. `expected` is the hex of tag, length
// and contents only, without the message around it.
struct ValueCase {
    const char* name;
    int type;
    const char* text;      // set_text form (null: made by `make`)
    const char* expected;  // the value's element as written
};

// Row names are more than labels here: for rows without text, "counter64 2^32", "counter64 max"
// and the prefix "octets " decide what is put into the value, so renaming such a row changes what
// is tested. Rows that match none of these, such as "null" and "noSuchObject", keep what
// CreateValue made from the type alone. "empty octets" has an empty but non-null text, so it takes
// the set_text path.
IPmsValue* MakeValue(const ValueCase& c) {
    if (c.text) return Value(c.type, c.text);
    IPmsValue* v = CreateValue(c.type, nullptr);
    std::string name = c.name;
    if (name == "counter64 2^32") {
        (void)v->set_high32(1);
        (void)v->set_low32(0);
    } else if (name == "counter64 max") {
        (void)v->set_high32(0xFFFFFFFFu);
        (void)v->set_low32(0xFFFFFFFFu);
    } else if (name.rfind("octets ", 0) == 0) {
        // The prefix "octets " is seven characters long, so substr(7) of "octets 128" is "128" and
        // the value becomes 128 times 'x'. That is byte 78, the one the k127 to k256 strings
        // repeat.
        std::string bytes(std::stoul(name.substr(7)), 'x');
        (void)v->set_bytes(bytes.data(), bytes.size());
    }
    return v;
}

// Leaves a space after each byte, the last one included, which the hex strings here allow between
// bytes.
std::string Repeat(const char* byte, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(byte) + " ";
    return s;
}

// The octet string sizes sit on both sides of each change of length form. 127 still fits the
// one-byte form (7f), 128 needs a count byte first (81 80), 255 is the last that fits one length
// byte (81 ff), and 256 takes two (82 01 00). These strings must be defined before kValues and
// stay unchanged, since the table stores their c_str() pointers.
const std::string k127 = "04 7f " + Repeat("78", 127);
const std::string k128 = "04 81 80 " + Repeat("78", 128);
const std::string k255 = "04 81 ff " + Repeat("78", 255);
const std::string k256 = "04 82 01 00 " + Repeat("78", 256);

const ValueCase kValues[] = {
    {"integer 0", kTypeInteger, "0", "02 01 00"},
    {"integer 127", kTypeInteger, "127", "02 01 7f"},
    {"integer 128", kTypeInteger, "128", "02 02 00 80"},
    {"integer -1", kTypeInteger, "-1", "02 01 ff"},
    {"integer -128", kTypeInteger, "-128", "02 01 80"},
    {"integer -129", kTypeInteger, "-129", "02 02 ff 7f"},
    {"integer max", kTypeInteger, "2147483647", "02 04 7f ff ff ff"},
    {"integer min", kTypeInteger, "-2147483648", "02 04 80 00 00 00"},
    {"gauge 0", kTypeGauge32, "0", "42 01 00"},
    {"gauge 255", kTypeGauge32, "255", "42 02 00 ff"},
    {"gauge 2^32-1", kTypeGauge32, "4294967295", "42 05 00 ff ff ff ff"},
    {"counter32", kTypeCounter32, "65536", "41 03 01 00 00"},
    {"timeticks", kTypeTimeTicks, "100", "43 01 64"},
    {"counter64 2^32", kTypeCounter64, nullptr, "46 05 01 00 00 00 00"},
    {"counter64 max", kTypeCounter64, nullptr, "46 09 00 ff ff ff ff ff ff ff ff"},
    {"ip address", kTypeIpAddress, "10.0.0.1", "40 04 0a 00 00 01"},
    {"opaque", kTypeOpaque, "ab", "44 02 61 62"},
    {"null", kTypeNull, nullptr, "05 00"},
    {"noSuchObject", kTypeNoSuchObject, nullptr, "80 00"},
    {"noSuchInstance", kTypeNoSuchInstance, nullptr, "81 00"},
    {"endOfMibView", kTypeEndOfMibView, nullptr, "82 00"},
    {"empty octets", kTypeOctetString, "", "04 00"},
    {"octets 127", kTypeOctetString, nullptr, k127.c_str()},
    {"octets 128", kTypeOctetString, nullptr, k128.c_str()},
    {"octets 255", kTypeOctetString, nullptr, k255.c_str()},
    {"octets 256", kTypeOctetString, nullptr, k256.c_str()},
    {"empty oid", kTypeOid, "", "06 00"},
    {"oid sysObjectID", kTypeOid, "1.3.6.1.2.1.1.2", "06 07 2b 06 01 02 01 01 02"},
    {"oid subid 9999", kTypeOid, "1.3.6.1.4.1.9999", "06 07 2b 06 01 04 01 ce 0f"},
    {"oid subid 2^32-1", kTypeOid, "1.3.6.1.4.1.4294967295", "06 0a 2b 06 01 04 01 8f ff ff ff 7f"},
    {"oid 2.999", kTypeOid, "2.999", "06 02 88 37"},
    {"oid 0.0", kTypeOid, "0.0", "06 01 00"},
};

class ValueCodecTest : public ::testing::TestWithParam<ValueCase> {};

// A response carrying the value as its only binding ends with the value's element;
// decoding gives an equal value and encoding that answer again the same bytes.
TEST_P(ValueCodecTest, WritesExactBytesAndReadsThemBack) {
    const ValueCase& c = GetParam();
    Own<IPmsCommunityTarget> target(Target(kSnmpV2c, "public"));
    Own<IPmsPdu> pdu(Pdu(kPduResponse, 77));
    Own<IPmsValue> value(MakeValue(c));
    // The binding gets a clone, so `value` stays with the test and can be compared with the
    // decoded one below.
    ASSERT_EQ(pdu->add_binding(Oid("1.3.6.1.2.1.1.1.0"), value->clone(nullptr)), 0);
    int r = 0;
    Bytes message = Encode(pdu.get(), target.get(), &r);
    ASSERT_EQ(r, 0);
    Bytes element = Hex(c.expected);
    // Must hold before the next line steps back from message.end() by the element's size; with a
    // shorter message that iterator would fall before the beginning.
    ASSERT_GE(message.size(), element.size());
    // Only the tail is compared, which works because the value is the last thing in its binding
    // and the binding the last thing in the message. The surrounding lengths are checked by the
    // whole-message tests.
    EXPECT_TRUE(SameBytes(element, Bytes(message.end() - static_cast<long>(element.size()), message.end())));

    Own<ByteBuffer> datagram(Datagram(message));
    Own<IPmsPdu> answer(CreatePdu(nullptr));
    Own<IPmsSnmpTarget> from(CreateTargetOfKind(kCommunityTargetKind, nullptr));
    // The caller supplies the target to fill, so no translate type is needed. `from` starts
    // without a version, and the check below shows that decoding put the message's version into
    // it.
    ASSERT_EQ(CodecRegistry::instance()->decode(datagram.get(), answer.get(), from.get(), kNoTranslateType),
              0);
    IPmsVarBind* got = answer->get_varbind_list()->get_at(0);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->get_value()->equals(value.get())) << Text(got->get_value());
    EXPECT_EQ(from->get_version(), kSnmpV2c);
    // The answer is encoded with the sending target, not with `from`, so this comparison covers
    // the PDU and says nothing about the community read into `from`.
    EXPECT_TRUE(SameBytes(message, Encode(answer.get(), target.get())));
}

// googletest accepts only letters, digits and underscores in these names and requires them to be
// unique, so other characters become underscores. "integer 128" and "integer -128" stay apart as
// integer_128 and integer__128, but two rows that differ only in which punctuation they use would
// collide.
INSTANTIATE_TEST_SUITE_P(Values, ValueCodecTest, ::testing::ValuesIn(kValues), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Whole messages, decoded and written again.
struct MessageCase {
    // Goes to googletest unaltered as the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* bytes;
    int version;
    int type;
    const char* trap_oid;  // trap PDUs: the trap OID the decoder makes
};

// Other tests pick rows by position: [3] is the response with an error status and [4] the cold
// start trap, so new rows belong at the end. The trap rows fix the mapping in both directions.
// Generic traps 0 and 2 become the enterprise plus .0.1 and .0.3, that is, the generic number plus
// one. Generic 6 becomes the enterprise plus .0 and the specific number, so specific 5 of 9999 is
// 9999.0.5. Specific 0 under snmpTraps gives .0.0, which stays distinct from cold start's .0.1 and
// can therefore be written back as generic 6.
const MessageCase kMessages[] = {
    {"get_v1", kGetSysDescr, kSnmpV1, kPduGet, nullptr},
    {"getnext_v2c_two_bindings",
     "30 37 | 02 01 01 | 04 06 70 75 62 6c 69 63 | a1 2a | 02 02 00 80 | 02 01 00 | 02 01 00 |"
     " 30 1e | 30 0d 06 09 2b 06 01 02 01 01 02 00 00 05 00 |"  // a zero subid inside
     " 30 0d 06 09 2b 06 01 02 01 19 03 02 01 05 00",
     kSnmpV2c, kPduGetNext, nullptr},
    {"set_v2c",
     "30 2d | 02 01 01 | 04 07 70 72 69 76 61 74 65 | a3 1f | 02 04 7f ff ff ff | 02 01 00 | 02 01 00 |"
     " 30 11 | 30 0f 06 08 2b 06 01 02 01 01 05 00 04 03 6b 65 6c",
     kSnmpV2c, kPduSet, nullptr},
    {"response_error_status",
     "30 29 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a2 1c | 02 01 05 | 02 01 02 | 02 01 01 |"
     " 30 11 | 30 0f 06 08 2b 06 01 02 01 01 05 00 04 03 6b 65 6c",
     kSnmpV1, kPduResponse, nullptr},
    {"cold_start_trap",
     "30 28 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a4 1b | 06 08 2b 06 01 06 03 01 01 05 |"
     " 40 04 00 00 00 00 | 02 01 00 | 02 01 00 | 43 01 64 | 30 00",
     kSnmpV1, kPduTrap, "1.3.6.1.6.3.1.1.5.0.1"},
    {"link_down_trap",
     "30 28 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a4 1b | 06 08 2b 06 01 06 03 01 01 05 |"
     " 40 04 00 00 00 00 | 02 01 02 | 02 01 00 | 43 01 64 | 30 00",
     kSnmpV1, kPduTrap, "1.3.6.1.6.3.1.1.5.0.3"},
    {"specific_trap_of_snmp_traps",  // enterprise-specific trap 0 whose enterprise is snmpTraps
     "30 28 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a4 1b | 06 08 2b 06 01 06 03 01 01 05 |"
     " 40 04 00 00 00 00 | 02 01 06 | 02 01 00 | 43 01 64 | 30 00",
     kSnmpV1, kPduTrap, "1.3.6.1.6.3.1.1.5.0.0"},
    {"enterprise_trap",
     "30 36 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a4 29 | 06 07 2b 06 01 04 01 ce 0f |"
     " 40 04 00 00 00 00 | 02 01 06 | 02 01 05 | 43 02 00 c8 |"
     " 30 0e 30 0c 06 07 2b 06 01 04 01 ce 0f 02 01 2a",
     kSnmpV1, kPduTrap, "1.3.6.1.4.1.9999.0.5"},
};

class MessageCodecTest : public ::testing::TestWithParam<MessageCase> {};

// Starts from an empty packet, so the decoder has to make the target, and then writes the same
// packet out again. Equal bytes show that nothing in the message was lost or normalised on the
// way, which holds for rows in the shortest length and integer forms.
TEST_P(MessageCodecTest, DecodesAndEncodesToTheSameBytes) {
    const MessageCase& c = GetParam();
    Bytes bytes = Hex(c.bytes);
    Own<ByteBuffer> datagram(Datagram(bytes));
    Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
    ASSERT_EQ(CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), kCommunityTargetKind),
              0);
    IPmsPdu* pdu = packet->get_pdu();
    EXPECT_EQ(pdu->get_type(), c.type);
    EXPECT_EQ(packet->get_target()->get_version(), c.version);
    // Only trap rows name an OID. It is read through get_enterprise, because a decoded trap keeps
    // its whole trap OID there, not just the enterprise from the wire.
    if (c.trap_oid) {
        ASSERT_NE(pdu->get_enterprise(), nullptr);
        EXPECT_STREQ(pdu->get_enterprise()->text(), c.trap_oid);
    }
    (void)packet->get_target()->set_max_message_size(1400);
    Own<ByteBuffer> out(ByteBuffer::create(nullptr));
    ASSERT_EQ(CodecRegistry::instance()->encode_packet(packet.get(), out.get(), nullptr), 0);
    EXPECT_TRUE(SameBytes(bytes, Message(out.get())));
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageCodecTest, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// The encoding side of the first kMessages row, built through the object model. A binding added
// with a null value is written as NULL, 05 00.
TEST(BerCodecTest, BuildsTheGetRequestOfTheBook) {
    Own<IPmsCommunityTarget> target(Target(kSnmpV1, "public"));
    Own<IPmsPdu> pdu(Pdu(kPduGet, 1));
    ASSERT_EQ(pdu->add_binding(Oid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
    uint64_t count = 0;
    int r = 0;
    EXPECT_TRUE(SameBytes(Hex(kGetSysDescr), Encode(pdu.get(), target.get(), &r, &count)));
    EXPECT_EQ(count, 1u);
}

TEST(BerCodecTest, ColdStartTrapPduIsWrittenAsAGenericTrap) {
    Own<IPmsCommunityTarget> target(Target(kSnmpV1, "public"));
    Own<IPmsPdu> pdu(Pdu(kPduTrap, 0));
    ASSERT_EQ(pdu->set_enterprise(Oid("1.3.6.1.6.3.1.1.5.0.1")), 0);
    ASSERT_EQ(pdu->set_time_stamp(Value(kTypeTimeTicks, "100")), 0);
    EXPECT_TRUE(SameBytes(Hex(kMessages[4].bytes), Encode(pdu.get(), target.get())));
}

// Each row has one reason to be refused. -2 stands for a field whose contents cannot be written,
// -5 for a value type or a pairing of PDU type and version that the codec does not support. A null
// `oid` leaves the PDU without bindings, and a null `trap_oid` leaves it without an enterprise.
TEST(BerCodecTest, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* name;
        int version;
        int type;
        const char* oid;
        int value_type;
        const char* trap_oid;
        int expected;
    } cases[] = {
        {"oid of one sub-identifier", kSnmpV1, kPduGet, "1", kTypeNull, nullptr, -2},
        {"first sub-identifier above 2", kSnmpV1, kPduGet, "3.1", kTypeNull, nullptr, -2},
        {"sub-identifier above 32 bits", kSnmpV1, kPduGet, "1.3.4294967296", kTypeNull, nullptr, -2},
        {"ipv4 prefix value", kSnmpV2c, kPduSet, "1.3.6", kTypeIpv4Prefix, nullptr, -5},
        {"ipx value", kSnmpV2c, kPduSet, "1.3.6", kTypeIpxAddress, nullptr, -5},
        {"trap under SNMPv2c", kSnmpV2c, kPduTrap, nullptr, 0, "1.3.6.1.6.3.1.1.5.0.1", -5},
        {"trap oid without .0.", kSnmpV1, kPduTrap, nullptr, 0, "1.3.6.1.6.3.1.1.5.1", -2},
        {"trap without trap oid", kSnmpV1, kPduTrap, nullptr, 0, nullptr, -2},
        {"version not set", kSnmpVersionUnset, kPduGet, "1.3.6", kTypeNull, nullptr, -2},
        {"type not set", kSnmpV1, kPduUnset, "1.3.6", kTypeNull, nullptr, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Own<IPmsCommunityTarget> target(Target(c.version, "public"));
        Own<IPmsPdu> pdu(Pdu(c.type, 1));
        if (c.oid) {
            Own<IPmsOid> oid(CreateOid(nullptr));
            // The OID object has to accept these texts, even "1" and a sub-identifier of
            // 4294967296 (2^32, one past the 32-bit range), so that the refusal measured below is
            // the encoder's own.
            ASSERT_EQ(oid->set_text(c.oid), 0);
            // release() hands the OID over to the PDU; without it `oid` would still hold the
            // object at the end of the block.
            ASSERT_EQ(pdu->add_binding(oid.release(), CreateValue(c.value_type, nullptr)), 0);
        }
        if (c.trap_oid) {
            ASSERT_EQ(pdu->set_enterprise(Oid(c.trap_oid)), 0);
        }
        // Trap rows get a time stamp so that its absence cannot be what makes the encoder refuse
        // them.
        if (c.type == kPduTrap) {
            ASSERT_EQ(pdu->set_time_stamp(CreateValue(kTypeTimeTicks, nullptr)), 0);
        }
        int r = 0;
        Own<ByteBuffer> buffer(ByteBuffer::create(nullptr));
        r = CodecRegistry::instance()->encode(pdu.get(), target.get(), buffer.get(), nullptr);
        EXPECT_EQ(r, c.expected);
    }
}

// Version and size limit are set to values that a community target could be encoded with, which
// leaves the kind of target as the reason for the refusal.
TEST(BerCodecTest, UsmTargetIsRefused) {
    Own<IPmsUsmTarget> target(CreateUsmTarget(nullptr));
    (void)target->set_version(kSnmpV1);
    (void)target->set_max_message_size(1400);
    Own<IPmsPdu> pdu(Pdu(kPduGet, 1));
    int r = 0;
    Encode(pdu.get(), target.get(), &r);
    EXPECT_EQ(r, kPmUnsupported);
}

// The size limit: -211 with the bindings written counted from the list's end, and
// the buffer left as it was.
TEST(BerCodecTest, MessageLargerThanTheLimitReportsTheBindingsWritten) {
    // The encoder works from the last binding towards the first and puts the frame on at the end,
    // so running out of room can happen among the bindings or only at the frame. The two halves of
    // this test cover one case each.
    Own<IPmsPdu> pdu(Pdu(kPduGet, 1));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(pdu->add_binding(Oid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
    // Each binding is 14 bytes: room for 7 of them and part of an eighth.
    Own<IPmsCommunityTarget> target(Target(kSnmpV1, "public", 7 * 14 + 5));
    // Has to be filled in on failure too: it is what tells a caller how many bindings would fit in
    // a message of this size.
    uint64_t count = 0;
    int r = 0;
    Encode(pdu.get(), target.get(), &r, &count);
    EXPECT_EQ(r, kCodecTooLarge);
    EXPECT_EQ(count, 7u);
    // Every binding fits but the frame does not.
    (void)target->set_max_message_size(20 * 14 + 10);
    // The limit is now 290 bytes and the bindings take 280, leaving 10. The list header for 280
    // bytes takes four (30 82 01 18) and the three integers of the PDU nine, so the frame fails
    // although the count has reached 20.
    Encode(pdu.get(), target.get(), &r, &count);
    EXPECT_EQ(r, kCodecTooLarge);
    EXPECT_EQ(count, 20u);
}

TEST(BerCodecTest, AnswerReadIntoTheRequestKeepsOnlyTheBindingsReceivedAndMarksTheFailedOne) {
    // Response, error-status 2 (noSuchName) at index 2 of 3 bindings.
    Bytes bytes = Hex(
        "30 43 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a2 36 | 02 01 07 | 02 01 02 | 02 01 02 |"
        " 30 2b | 30 0d 06 09 2b 06 01 02 01 01 01 00 00 05 00 | 30 0c 06 08 2b 06 01 02 01 01 02 00 05 00 |"
        " 30 0c 06 08 2b 06 01 02 01 01 03 00 05 00");
    Own<IPmsPdu> request(Pdu(kPduGet, 7));
    // Five bindings go in and three come back, with an OID that does not occur in the response, so
    // a binding left over from the request would show in the count or in the texts below.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(request->add_binding(Oid("1.3.6.1.2.1.1.9.0"), nullptr), 0);
    Own<IPmsCommunityTarget> target(Target(kSnmpV1, "public"));
    Own<ByteBuffer> datagram(Datagram(bytes));
    ASSERT_EQ(
        CodecRegistry::instance()->decode(datagram.get(), request.get(), target.get(), kNoTranslateType), 0);
    IPmsVarBindList* list = request->get_varbind_list();
    ASSERT_EQ(list->get_count(), 3u);
    EXPECT_STREQ(list->get_at(0)->get_oid()->text(), "1.3.6.1.2.1.1.1.0.0");
    EXPECT_STREQ(list->get_at(2)->get_oid()->text(), "1.3.6.1.2.1.1.3.0");
    // The error index counts from 1 and get_at from 0, so index 2 marks get_at(1), which takes the
    // message's error status, 2. The bindings on either side of it have status 100.
    EXPECT_EQ(list->get_at(0)->get_status(), 100);
    EXPECT_EQ(list->get_at(1)->get_status(), 2);
    EXPECT_EQ(list->get_at(2)->get_status(), 100);
    EXPECT_EQ(request->get_error_index(), 2);
}

TEST(BerCodecTest, HeaderOnlyGivesRequestIdAndErrorStatus) {
    Bytes bytes = Hex(kMessages[3].bytes);  // request-id 5, error-status 2
    Own<ByteBuffer> datagram(Datagram(bytes));
    // Both start at -1, a value the message does not contain, so the checks below can pass only if
    // decode_header wrote them.
    int32_t status = -1, id = -1;
    ASSERT_EQ(CodecRegistry::instance()->decode_header(datagram.get(), &status, &id, kCommunityTargetKind),
              0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(CodecRegistry::instance()->decode_header(datagram.get(), nullptr, &id, 0), kPmBadArgument);
}

// A malformed datagram gives its code (and the decoder's message where it names
// one) and never reads outside the datagram.
struct MalformedCase {
    // One malformed datagram. `message` is looked for as a part of the logged text, while ""
    // demands that nothing at all was logged.
    const char* name;
    const char* bytes;
    int expected;
    const char* message;  // logged at Error; "" for none
};

// Most rows vary one small response: version 0, empty community, PDU tag a2, three one-byte
// integers and a list. The lengths around the changed part are adjusted to fit, so the decoder
// gets as far as the check in question; keep them in step when editing a row. For the OID above 32
// bits, 90 80 80 80 00 is 16 * 2^28 = 2^32. A three-byte IP address gives -2, not -250. The
// SNMPv2c row with tag a7 gives -5 although its contents break off after a bare 30.
const MalformedCase kMalformed[] = {
    {"empty", "", -250, ""},
    {"not a sequence", "31 03 02 01 00", -250, ""},
    {"indefinite outer length", "30 80 02 01 00 04 00 a0 00 00 00", -250, ""},
    {"outer length beyond the datagram", "30 7f 02 01 00", -250, "lack of received packet"},
    {"length of five bytes", "30 85 ff ff ff ff ff 02 01 00", -250, "lack of received packet"},
    {"length form with no bytes after", "30 81", -250, ""},
    {"version 3", "30 0e 02 01 03 04 00 a0 07 02 01 00 02 01 00 02", -250, "unsupported snmp version"},
    {"unknown pdu tag", "30 12 02 01 00 04 00 a9 0b 02 01 00 02 01 00 02 01 00 30 00", -250,
     "unknown pdu type"},
    {"pdu length wrong", "30 12 02 01 00 04 00 a2 0a 02 01 00 02 01 00 02 01 00 30 00", -250,
     "pdu length is wrong"},
    {"error status 19", "30 12 02 01 00 04 00 a2 0b 02 01 00 02 01 13 02 01 00 30 00", -250,
     "error_status's value is wrong"},
    {"request id of five bytes not led by 00",
     "30 16 02 01 00 04 00 a2 0f 02 05 01 00 00 00 00 02 01 00 02 01 00 30 00", -250, ""},
    {"request id of six bytes", "30 17 02 01 00 04 00 a2 10 02 06 00 00 00 00 00 01 02 01 00 02 01 00 30 00",
     -250, ""},
    {"empty request id", "30 11 02 01 00 04 00 a2 0a 02 00 02 01 00 02 01 00 30 00", -250, ""},
    {"empty integer value",
     "30 19 02 01 00 04 00 a2 12 02 01 00 02 01 00 02 01 00 30 07 30 05 06 01 2b 02 00", -250, ""},
    {"empty counter64 value",
     "30 19 02 01 00 04 00 a2 12 02 01 00 02 01 00 02 01 00 30 07 30 05 06 01 2b 46 00", -250, ""},
    {"integer running past its pdu", "30 0e 02 01 00 04 00 a2 07 02 09 00 02 01 00 02", -250, ""},
    {"list length wrong", "30 14 02 01 00 04 00 a2 0d 02 01 00 02 01 00 02 01 00 30 00 05 00", -250,
     "length of var bind list is wrong"},
    {"binding shorter than its contents",
     "30 1a 02 01 00 04 00 a2 13 02 01 00 02 01 00 02 01 00 30 08 30 04 06 02 2b 06 05 00", -250,
     "length of var bind is wrong"},
    {"binding longer than its contents",
     "30 1b 02 01 00 04 00 a2 14 02 01 00 02 01 00 02 01 00 30 09 30 07 06 02 2b 06 05 00 00", -250,
     "length of var bind is wrong"},
    {"unknown value tag 45",
     "30 19 02 01 00 04 00 a2 12 02 01 00 02 01 00 02 01 00 30 07 30 05 06 01 2b 45 00", -250,
     "unknown asn type"},
    {"own ipv6 tag on the wire",
     "30 19 02 01 00 04 00 a2 12 02 01 00 02 01 00 02 01 00 30 07 30 05 06 01 2b 48 00", -250,
     "unknown asn type"},
    {"null with contents",
     "30 1a 02 01 00 04 00 a2 13 02 01 00 02 01 00 02 01 00 30 08 30 06 06 01 2b 05 01 00", -250, ""},
    {"oid ends inside a sub-identifier",
     "30 19 02 01 00 04 00 a2 12 02 01 00 02 01 00 02 01 00 30 07 30 05 06 01 ab 05 00", -250,
     "oid format is wrong"},
    {"oid sub-identifier above 32 bits",
     "30 1e 02 01 00 04 00 a2 17 02 01 00 02 01 00 02 01 00 30 0c 30 0a 06 06 2b 90 80 80 80 00 05 00", -250,
     "oid format is wrong"},
    {"oid length past the binding",
     "30 19 02 01 00 04 00 a2 12 02 01 00 02 01 00 02 01 00 30 07 30 05 06 7f 2b 05 00", -250, ""},
    {"counter64 of ten bytes",
     "30 24 02 01 00 04 00 a2 1d 02 01 00 02 01 00 02 01 00 30 12 30 10 06 02 2b 06 46 0a 01 00 00 00 00 00 "
     "00 00 00 00",
     -250, ""},
    {"ip address of three bytes",
     "30 1c 02 01 00 04 00 a2 15 02 01 00 02 01 00 02 01 00 30 0a 30 08 06 01 2b 40 03 0a 00 01", -2, ""},
    {"trap under SNMPv2c", "30 0b 02 01 01 04 00 a7 04 02 01 00 30", -5, ""},
    {"generic trap 7",
     "30 1c 02 01 00 04 00 a4 15 06 02 2b 06 40 04 00 00 00 00 02 01 07 02 01 00 43 01 00 30 00", -250,
     "generic trap No. > 6"},
};

// Keeps the lines of the "snmp" logger (attached once per process).
class CaptureOutput final : public ILogOutput {
  public:
    // The assignment is done before the comma, so the caller's pointer is cleared and -4 is what
    // gets returned.
    int query_interface(const char*, void** out) override { return *out = nullptr, -4; }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return -5; }
    // Does nothing, so the log cannot end the object that SnmpLines still points to.
    void destroy() override {}
    const char* kind() override { return "capture"; }
    const char* name() override { return "snmp-capture"; }
    int write(const char* line) override {
        // Copies the line into a string of its own, so the text need not outlive the call.
        lines.emplace_back(line);
        return 0;
    }
    std::vector<std::string> lines;
};

// The static's initialiser runs on the first call only, so the output is attached once however
// many tests ask for it. The object is never deleted and stays valid as long as the logger may
// write to it. The level is set to Error because rows with an empty message expect no output, and
// a line of lower level would fail them.
CaptureOutput& SnmpLines() {
    static CaptureOutput* capture = [] {
        auto* c = new CaptureOutput;
        EXPECT_EQ(SnmpLog()->attach_output(c), 0);
        SnmpLog()->set_level(kLogError);
        return c;
    }();
    return *capture;
}

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, GivesItsCode) {
    const MalformedCase& c = GetParam();
    // Fetched before the decode, since the first call is what attaches the capture to the logger.
    CaptureOutput& log = SnmpLines();
    // The capture is shared by all malformed cases, so lines from the one before have to go first.
    log.lines.clear();
    Bytes bytes = Hex(c.bytes);
    Own<ByteBuffer> datagram(Datagram(bytes));
    Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
    EXPECT_EQ(CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), kCommunityTargetKind),
              c.expected);
    std::string all;
    for (const std::string& line : log.lines) all += line + "\n";
    // Checks both directions: a row with a message must find it among the lines, and a row without
    // one must leave the log empty, so a newly added error line in the decoder can fail rows whose
    // code is still right.
    if (*c.message)
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
    else
        EXPECT_EQ(all, "");
}

INSTANTIATE_TEST_SUITE_P(Datagrams, MalformedTest, ::testing::ValuesIn(kMalformed), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Counterparts of malformed rows, just inside what is accepted. Five bytes led by 00 are read as a
// 32-bit pattern, so 00 80 00 00 00 becomes -2147483648. The outer length 12 (18 bytes) ends the
// message, and the three ff bytes after it are not looked at. 82 00 12 is a longer form than
// needed for the same 18 and is still taken.
TEST(BerCodecTest, EdgesOfReading) {
    struct Case {
        const char* name;
        const char* bytes;
        int32_t request_id;
    } cases[] = {
        {"five-byte integer led by 00",
         "30 16 02 01 00 04 00 a2 0f 02 05 00 80 00 00 00 02 01 00 02 01 00 30 00",
         static_cast<int32_t>(0x80000000u)},
        {"trailing bytes are ignored", "30 12 02 01 00 04 00 a2 0b 02 01 09 02 01 00 02 01 00 30 00 ff ff ff",
         9},
        {"long length form with a leading zero",
         "30 82 00 12 02 01 00 04 00 a2 0b 02 01 04 02 01 00 02 01 00 30 00", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Own<ByteBuffer> datagram(Datagram(Hex(c.bytes)));
        Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
        ASSERT_EQ(
            CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), kCommunityTargetKind), 0);
        EXPECT_EQ(packet->get_pdu()->get_request_id(), c.request_id);
    }
}

// The message itself is good, so only the translate type can be at fault. -1 allows no target to
// be made, and the USM kind is refused as well, since this codec reads community messages only.
// The second call relies on the first having left the packet without a target.
TEST(BerCodecTest, PacketWithoutTargetNeedsATranslateType) {
    Own<ByteBuffer> datagram(Datagram(Hex(kGetSysDescr)));
    Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
    EXPECT_EQ(CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), kNoTranslateType), kPmBadArgument);
    EXPECT_EQ(CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), kUsmTargetKind), kPmBadArgument);
}

// Changes the selection in the process-wide registry, which the other tests use as well, so the
// codec has to be selected again before the test ends.
TEST(CodecRegistryTest, SelectsByNameAndRefusesWorkWithoutACodec) {
    CodecRegistry* registry = CodecRegistry::instance();
    EXPECT_STREQ(registry->codec_name(), "TransStream");
    EXPECT_EQ(registry->select_codec("transstream"), kPmBadArgument);  // names are case-sensitive
    ASSERT_EQ(registry->select_codec(nullptr), 0);
    EXPECT_EQ(registry->codec_name(), nullptr);
    Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
    Own<ByteBuffer> buffer(ByteBuffer::create(nullptr));
    // The packet has neither target nor PDU, which gives kPmBadArgument further down once a codec
    // is selected. Getting kCodecNoCodec here shows that the selection is checked before the
    // packet's contents.
    EXPECT_EQ(registry->encode_packet(packet.get(), buffer.get(), nullptr), kCodecNoCodec);
    EXPECT_EQ(registry->decode_packet(buffer.get(), packet.get(), 0), kCodecNoCodec);
    // Restores the selection for the tests that follow. The checks since the deselection are
    // EXPECTs, which carry on after a failure; an ASSERT among them could leave the process
    // without a codec.
    ASSERT_EQ(registry->select_codec("TransStream"), 0);
    EXPECT_EQ(registry->encode_packet(nullptr, buffer.get(), nullptr), kPmBadArgument);
    EXPECT_EQ(registry->encode_packet(packet.get(), buffer.get(), nullptr), kPmBadArgument);  // neither target nor PDU
}

}  // namespace
}  // namespace kelv::pm
