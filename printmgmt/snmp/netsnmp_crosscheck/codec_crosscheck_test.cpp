// The own BER codec against net-snmp on the same messages, in both directions:
// ours encodes and net-snmp parses, net-snmp builds and ours decodes, and where
// both encoders are canonical the bytes themselves must agree.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "netsnmp_codec.h"
#include "own_codec.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "wire_message.h"

namespace kelv::pm::crosscheck {
namespace {

// The sign is extended to 64 bits, so Int(-1) stores 0xFFFFFFFFFFFFFFFF. Both codec adapters cast
// back through int64_t when encoding and widen the same way when decoding, so a negative number
// compares equal after the round trip.
WireValue Int(int64_t v) {
    WireValue w;
    w.tag = kTagInteger;
    w.number = static_cast<uint64_t>(v);
    return w;
}

// Keeps the number as given. With a 32-bit tag, `v` must not exceed 4294967295, because the own
// adapter narrows such values to uint32_t; just Counter64 uses the upper half.
WireValue Unsigned(uint8_t tag, uint64_t v) {
    WireValue w;
    w.tag = tag;
    w.number = v;
    return w;
}

// Serves OCTET STRING, Opaque and IpAddress, whose contents differ in the tag alone. The length is
// not checked here, so an IpAddress has to be given its four bytes by the caller.
WireValue Octets(uint8_t tag, Bytes bytes) {
    WireValue w;
    w.tag = tag;
    w.bytes = std::move(bytes);
    return w;
}

// BER packs the first two arcs into one sub-identifier, 40 * first + second, and the rows use its
// edges. "2.47.5" starts with 80 + 47 = 127, the last value that fits one byte, and "2.4294967215"
// gives 80 + 4294967215 = 4294967295, the 32-bit maximum.
WireValue Oid(const char* dotted) {
    WireValue w;
    w.tag = kTagOid;
    w.oid = ParseDotted(dotted);
    return w;
}

// For NULL and the three exception tags, which have no content. The other fields keep their
// defaults, as both decoding adapters leave them for these tags, so the descriptions match.
WireValue Empty(uint8_t tag) {
    WireValue w;
    w.tag = tag;
    return w;
}

// `length` bytes counting up from `first` (wrapping), so every byte value occurs.
Bytes Run(size_t length, uint8_t first = 0) {
    Bytes out(length);
    // The cast wraps at 256: Run(127, 0x80) ends at 0xFE, and Run(256) holds 0x00 to 0xFF once.
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

WireBinding Bind(const char* name, WireValue value) {
    return WireBinding{ParseDotted(name), std::move(value)};
}

// For a GetBulkRequest the last two numbers are non-repeaters and max-repetitions, since they take
// the places that error status and error index have in the other PDUs.
WireMessage Message(int32_t version, uint8_t tag, int32_t request_id, std::vector<WireBinding> bindings,
                    int32_t error_status = 0, int32_t error_index = 0, std::string community = "public") {
    WireMessage m;
    m.version = version;
    m.community = std::move(community);
    m.pdu_tag = tag;
    m.request_id = request_id;
    m.error_status = error_status;
    m.error_index = error_index;
    m.bindings = std::move(bindings);
    return m;
}

WireMessage Trap(const char* enterprise, int32_t generic, int32_t specific, uint32_t time_stamp,
                 std::vector<WireBinding> bindings) {
    // Version 0 is SNMPv1 on the wire. The request id stays 0 because an SNMPv1 trap PDU has no
    // such field, and neither decoding adapter fills it in for a trap.
    WireMessage m = Message(0, kTagTrapV1, 0, std::move(bindings));
    m.has_trap = true;
    m.trap.enterprise = ParseDotted(enterprise);
    m.trap.generic = generic;
    m.trap.specific = specific;
    m.trap.time_stamp = time_stamp;  // never 0: net-snmp puts its own uptime in place of 0
    return m;
}

struct Case {
    const char* name;
    WireMessage message;
    // In the trap rows this is the enterprise, then 0, then a last number. That number is generic
    // + 1 for the standard traps (0 gives 1, 2 gives 3) and the specific code when generic is 6
    // (42 stays 42). It is null for rows that are not traps, where the decoded trap OID must come
    // out empty.
    const char* trap_oid = nullptr;  // the PDU's trap OID as the object model keeps it
    // Three-byte lengths (82 hi lo) end at 65535, so the row with a 65536-byte string leaves out
    // that pass of OwnDecodesNetSnmpBuild. The shortest form still covers it.
    bool over_64k = false;           // net-snmp's forward encoder cuts such lengths to 16 bits
};

// The numbers are those in the message's version field: 0 for SNMPv1 and 1 for SNMPv2c.
constexpr int kV1 = 0;
constexpr int kV2c = 1;
const char kSysDescr[] = "1.3.6.1.2.1.1.1.0";
const char kSysUpTime[] = "1.3.6.1.2.1.1.3.0";
const char kSysName[] = "1.3.6.1.2.1.1.5.0";
const char kPrtSupply[] = "1.3.6.1.2.1.43.11.1.1.9.1.1";
const char kColdStart[] = "1.3.6.1.6.3.1.1.5";

// Each row runs through all three CodecCrossCheck tests, so a new row must be a message that
// net-snmp can build as well as parse. One that it can just parse belongs in ParseOnlyCases().
std::vector<Case> Cases() {
    // The values sit where the encoded size changes. INTEGER 127 is 7F but 128 needs 00 80 to stay
    // positive; -128 is 80 and -129 is FF 7F. A string of 127 bytes has the length byte 7F, 128
    // bytes need 81 80, and 256 bytes need 82 01 00. Counter32 128 also gains a leading zero byte,
    // and Gauge32 4294967295 takes five content bytes. In names, sub-identifier 127 is 7F, 128 is
    // 81 00 and 16384 is 81 80 00.
    return {
        {"v1_get_three_names", Message(kV1, kTagGet, 1,
                                       {Bind(kSysDescr, Empty(kTagNull)), Bind(kSysUpTime, Empty(kTagNull)),
                                        Bind(kSysName, Empty(kTagNull))})},
        {"v2c_getnext_request_id_edges",
         Message(kV2c, kTagGetNext, 2147483647, {Bind("1.3.6.1.2.1.43", Empty(kTagNull))})},
        {"v2c_get_negative_request_id",
         Message(kV2c, kTagGet, -2147483647 - 1, {Bind(kSysDescr, Empty(kTagNull))})},
        {"v1_set_integer_edges",
         Message(kV1, kTagSet, -1,
                 {Bind("1.3.6.1.4.1.99999.1.1", Int(0)), Bind("1.3.6.1.4.1.99999.1.2", Int(-1)),
                  Bind("1.3.6.1.4.1.99999.1.3", Int(127)), Bind("1.3.6.1.4.1.99999.1.4", Int(128)),
                  Bind("1.3.6.1.4.1.99999.1.5", Int(-128)), Bind("1.3.6.1.4.1.99999.1.6", Int(-129)),
                  Bind("1.3.6.1.4.1.99999.1.7", Int(32767)), Bind("1.3.6.1.4.1.99999.1.8", Int(-32769)),
                  Bind("1.3.6.1.4.1.99999.1.9", Int(2147483647)),
                  Bind("1.3.6.1.4.1.99999.1.10", Int(-2147483647 - 1))})},
        {"v2c_set_octet_string_lengths",
         Message(kV2c, kTagSet, 77,
                 {Bind("1.3.6.1.4.1.99999.2.0", Octets(kTagOctetString, {})),
                  Bind("1.3.6.1.4.1.99999.2.1", Octets(kTagOctetString, Run(127, 0x80))),
                  Bind("1.3.6.1.4.1.99999.2.2", Octets(kTagOctetString, Run(128))),
                  Bind("1.3.6.1.4.1.99999.2.3", Octets(kTagOctetString, Run(255, 1))),
                  Bind("1.3.6.1.4.1.99999.2.4", Octets(kTagOctetString, Run(256)))})},
        {"v1_response_every_v1_type",
         Message(kV1, kTagResponse, 4242,
                 {Bind(kSysDescr, Octets(kTagOctetString, Text("Colour MFP\0with NUL"))),
                  Bind("1.3.6.1.2.1.1.2.0", Oid("1.3.6.1.4.1.99999.1.9000.7")),
                  Bind(kSysUpTime, Unsigned(kTagTimeTicks, 4294967295u)),
                  Bind("1.3.6.1.2.1.4.20.1.1.10.0.0.1", Octets(kTagIpAddress, {10, 0, 0, 1})),
                  Bind("1.3.6.1.2.1.2.2.1.10.1", Unsigned(kTagCounter32, 2147483648u)),
                  Bind("1.3.6.1.2.1.2.2.1.5.1", Unsigned(kTagGauge32, 4294967295u)),
                  Bind("1.3.6.1.4.1.99999.3.1", Octets(kTagOpaque, {0x04, 0x02, 0xDE, 0xAD})),
                  Bind(kPrtSupply, Int(-3)), Bind(kSysName, Empty(kTagNull))})},
        {"v2c_response_unsigned_edges",
         Message(kV2c, kTagResponse, 9,
                 {Bind("1.3.6.1.4.1.99999.4.1", Unsigned(kTagCounter32, 0)),
                  Bind("1.3.6.1.4.1.99999.4.2", Unsigned(kTagCounter32, 127)),
                  Bind("1.3.6.1.4.1.99999.4.3", Unsigned(kTagCounter32, 128)),
                  Bind("1.3.6.1.4.1.99999.4.4", Unsigned(kTagGauge32, 65535)),
                  Bind("1.3.6.1.4.1.99999.4.5", Unsigned(kTagGauge32, 8388608)),
                  Bind("1.3.6.1.4.1.99999.4.6", Unsigned(kTagTimeTicks, 0)),
                  Bind("1.3.6.1.4.1.99999.4.7", Unsigned(kTagCounter64, 0)),
                  Bind("1.3.6.1.4.1.99999.4.8", Unsigned(kTagCounter64, 128)),
                  Bind("1.3.6.1.4.1.99999.4.9", Unsigned(kTagCounter64, 4294967296u)),
                  Bind("1.3.6.1.4.1.99999.4.10", Unsigned(kTagCounter64, 0x80000000FFFFFFFFull)),
                  Bind("1.3.6.1.4.1.99999.4.11", Unsigned(kTagCounter64, ~0ull))})},
        {"v2c_response_oid_sub_identifiers",
         Message(kV2c, kTagResponse, 10,
                 {Bind("1.3.6.1.4.1.4294967295.127.128.16383.16384.2097151.2097152.268435455.268435456",
                       Oid("1.3.6.1.4.1.4294967295.0.1")),
                  Bind("1.3.6.1.4.1.99999.5.2", Oid("0.0")),
                  Bind("1.3.6.1.4.1.99999.5.3", Oid("1.39.4294967295")),
                  Bind("1.3.6.1.4.1.99999.5.4", Oid("2.47.5")), Bind("2.999.3", Oid("2.4294967215"))})},
        {"v2c_response_exceptions", Message(kV2c, kTagResponse, 11,
                                            {Bind(kSysDescr, Empty(kTagNoSuchObject)),
                                             Bind("1.3.6.1.2.1.1.9.1.2.99", Empty(kTagNoSuchInstance)),
                                             Bind("1.3.6.1.6.3.16.1.5.2.1.6", Empty(kTagEndOfMibView))})},
        {"v1_response_error_status",
         Message(kV1, kTagResponse, 12, {Bind(kSysDescr, Empty(kTagNull)), Bind(kSysName, Empty(kTagNull))},
                 /*noSuchName*/ 2, 2)},
        {"v2c_response_highest_error_status",
         Message(kV2c, kTagResponse, 13,
                 {Bind(kSysDescr, Octets(kTagOctetString, Text("x"))), Bind(kSysName, Int(1)),
                  Bind(kSysUpTime, Unsigned(kTagTimeTicks, 1))},
                 /*inconsistentName*/ 18, 3)},
        {"v2c_getbulk",
         Message(kV2c, kTagGetBulk, 14,
                 {Bind(kSysUpTime, Empty(kTagNull)), Bind("1.3.6.1.2.1.43.11.1.1", Empty(kTagNull))},
                 /*non-repeaters*/ 1, /*max-repetitions*/ 10)},
        {"v2c_getbulk_many_non_repeaters",
         Message(kV2c, kTagGetBulk, 22,
                 {Bind(kSysUpTime, Empty(kTagNull)), Bind(kSysName, Empty(kTagNull)),
                  Bind(kSysDescr, Empty(kTagNull))},
                 /*non-repeaters*/ 25, /*max-repetitions*/ 2147483647)},
        {"v2c_long_community",
         Message(kV2c, kTagGet, 15, {Bind(kSysDescr, Empty(kTagNull))}, 0, 0, std::string(200, 'c'))},
        {"v2c_response_many_bindings",
         [] {
             // The strings are 41 to 70 bytes long, 1665 bytes together, so the binding list, the
             // PDU and the message all need two-byte lengths while the bindings inside them keep
             // short ones.
             std::vector<WireBinding> bindings;
             for (int i = 1; i <= 30; ++i) {
                 std::string name = "1.3.6.1.2.1.43.11.1.1.6.1." + std::to_string(i);
                 bindings.push_back(
                     Bind(name.c_str(), Octets(kTagOctetString, Run(40 + i, static_cast<uint8_t>(i)))));
             }
             return Message(kV2c, kTagResponse, 16, bindings);
         }()},
        {"v2c_get_no_bindings", Message(kV2c, kTagGet, 17, {})},
        {"v2c_inform", Message(kV2c, kTagInform, 18,
                               {Bind(kSysUpTime, Unsigned(kTagTimeTicks, 500)),
                                Bind("1.3.6.1.6.3.1.1.4.1.0", Oid("1.3.6.1.4.1.99999.0.1"))})},
        {"v2c_set_octet_string_64k",
         Message(kV2c, kTagSet, 20, {Bind("1.3.6.1.4.1.99999.2.5", Octets(kTagOctetString, Run(65536, 7)))}),
         nullptr, /*over_64k*/ true},
        {"v1_trap_cold_start", Trap(kColdStart, 0, 0, 12345, {}), "1.3.6.1.6.3.1.1.5.0.1"},
        {"v1_trap_link_down", Trap(kColdStart, 2, 0, 4294967295u, {Bind("1.3.6.1.2.1.2.2.1.1.3", Int(3))}),
         "1.3.6.1.6.3.1.1.5.0.3"},
        {"v1_trap_enterprise_specific",
         Trap("1.3.6.1.4.1.99999.1", 6, 42, 100,
              {Bind(kPrtSupply, Int(5)), Bind(kSysDescr, Octets(kTagOctetString, Text("toner low")))}),
         "1.3.6.1.4.1.99999.1.0.42"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing parameter would be printed as raw object bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Messages that net-snmp parses but builds only in SNMPv3.
std::vector<Case> ParseOnlyCases() {
    // A row here would stop at NetSnmpEncode if it were in Cases(), so it goes to a fixture that
    // has just the parsing test.
    return {
        {"v2c_report",
         Message(kV2c, kTagReport, 19, {Bind("1.3.6.1.6.3.15.1.1.4.0", Unsigned(kTagCounter32, 1))})},
    };
}

// Ours encodes, net-snmp parses: every field as given.
void CheckNetSnmpParsesOwnEncoding(const Case& c) {
    Bytes ours;
    // For a trap the own encoder gets the trap OID, not the wire fields, and has to split it
    // again: 1.3.6.1.4.1.99999.1.0.42 must reach net-snmp as enterprise 1.3.6.1.4.1.99999.1,
    // generic 6, specific 42. The ASSERT macros end this helper, not the calling test, so callers
    // should have nothing left to do after it.
    ASSERT_EQ(OwnEncode(c.message, ParseDotted(c.trap_oid), &ours), 0);
    WireMessage parsed;
    std::string error;
    ASSERT_TRUE(NetSnmpDecode(ours, &parsed, &error)) << error << "\n" << snmptest::Dump(ours);
    EXPECT_EQ(Describe(parsed), Describe(c.message));
}

// A TEST_P body runs for every parameter of its fixture, so the two lists of messages need two
// fixtures.
class CodecCrossCheck : public ::testing::TestWithParam<Case> {};
class CodecCrossCheckParseOnly : public ::testing::TestWithParam<Case> {};

TEST_P(CodecCrossCheck, NetSnmpParsesOwnEncoding) {
    CheckNetSnmpParsesOwnEncoding(GetParam());
}

TEST_P(CodecCrossCheckParseOnly, NetSnmpParsesOwnEncoding) {
    CheckNetSnmpParsesOwnEncoding(GetParam());
}

// net-snmp builds, ours decodes: every field, and for a trap the object model's
// trap OID and time stamp in place of the wire fields. Both of net-snmp's length
// forms: the shortest, and three bytes for every constructed element (82 hi lo), as
// its forward encoder writes them and agents built that way send them.
TEST_P(CodecCrossCheck, OwnDecodesNetSnmpBuild) {
    const Case& c = GetParam();
    WireMessage expected = c.message;
    // OwnDecode fills in just the time stamp of a trap; enterprise, agent address, generic and
    // specific stay at their defaults. The initializer goes by position, so it depends on the
    // field order of WireTrap.
    if (expected.has_trap) expected.trap = WireTrap{{}, {}, 0, 0, c.message.trap.time_stamp};
    for (NetSnmpLengths lengths : {NetSnmpLengths::kShortest, NetSnmpLengths::kThreeBytes}) {
        if (lengths == NetSnmpLengths::kThreeBytes && c.over_64k) continue;
        SCOPED_TRACE(lengths == NetSnmpLengths::kShortest ? "shortest lengths" : "three-byte lengths");
        Bytes theirs;
        std::string error;
        ASSERT_TRUE(NetSnmpEncode(c.message, &theirs, &error, lengths)) << error;
        if (lengths == NetSnmpLengths::kThreeBytes) {
            // Byte 0 is the SEQUENCE tag and byte 1 starts its length; 82 says that two length
            // bytes follow. This proves that the forward encoder was really used. Otherwise the
            // second pass could repeat the first unnoticed.
            ASSERT_EQ(theirs.at(1), 0x82) << snmptest::Dump(theirs);
        }
        WireMessage decoded;
        // Declared anew in each pass because OwnDecode writes it for traps alone. For other
        // messages it must still be empty at the comparison below.
        SubIds trap_oid;
        ASSERT_EQ(OwnDecode(theirs, &decoded, &trap_oid), 0) << snmptest::Dump(theirs);
        EXPECT_EQ(Describe(decoded), Describe(expected));
        EXPECT_EQ(DottedText(trap_oid), c.trap_oid ? c.trap_oid : "");
    }
}

// Both encoders write the shortest definite forms, so the bytes agree.
TEST_P(CodecCrossCheck, CanonicalEncodersAgree) {
    const Case& c = GetParam();
    Bytes ours, theirs;
    std::string error;
    ASSERT_EQ(OwnEncode(c.message, ParseDotted(c.trap_oid), &ours), 0);
    // Relies on the default argument, kShortest. Three-byte lengths would make the bytes differ
    // even for a correct message, for example 82 00 26 against 26.
    ASSERT_TRUE(NetSnmpEncode(c.message, &theirs, &error)) << error;
    EXPECT_TRUE(snmptest::SameBytes(theirs, ours));
}

// GoogleTest accepts letters, digits and underscores here and needs each name to be unique within
// the suite, so the names in Case must keep to that.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The resulting test names look like
// Messages/CodecCrossCheck.CanonicalEncodersAgree/v1_trap_link_down, which is the form to use in a
// filter.
INSTANTIATE_TEST_SUITE_P(Messages, CodecCrossCheck, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Messages, CodecCrossCheckParseOnly, ::testing::ValuesIn(ParseOnlyCases()), CaseName);

// A GetBulkRequest's non-repeaters sit where other PDUs carry the error status:
// they are no error, so no binding is marked as failed.
TEST(CodecCrossCheckGetBulk, NonRepeatersMarkNoBinding) {
    // The numbers are chosen to expose a mix-up: read as an error, non-repeaters 1 would be a
    // failure status and max-repetitions 2 would point at the second binding, which exists.
    WireMessage bulk =
        Message(kV2c, kTagGetBulk, 23,
                {Bind(kSysUpTime, Empty(kTagNull)), Bind("1.3.6.1.2.1.43.11.1.1", Empty(kTagNull))},
                /*non-repeaters*/ 1, /*max-repetitions*/ 2);
    Bytes theirs;
    std::string error;
    ASSERT_TRUE(NetSnmpEncode(bulk, &theirs, &error)) << error;
    // Goes to the registry directly instead of through OwnDecode, because a WireMessage does not
    // carry the status of a binding.
    snmptest::Own<ByteBuffer> datagram(snmptest::Datagram(theirs));
    snmptest::Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
    ASSERT_EQ(CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), kCommunityTargetKind),
              0);
    IPmsVarBindList* list = packet->get_pdu()->get_varbind_list();
    // Fatal on a wrong count, since the checks below reach for the bindings at 0 and 1.
    ASSERT_EQ(list->get_count(), 2u);
    // The model does keep non-repeaters in its error status field, so the value 1 is expected here
    // although both bindings have status 0.
    EXPECT_EQ(packet->get_pdu()->get_error_status(), 1);
    EXPECT_EQ(list->get_at(0)->get_status(), 0);
    EXPECT_EQ(list->get_at(1)->get_status(), 0);
}

// An SNMPv2-Trap is the one message net-snmp builds in SNMPv2c that the own codec
// leaves to later work on purpose: it answers "unsupported", never a wrong PDU.
TEST(CodecCrossCheckRefusal, V2cTrapIsUnsupported) {
    // An SNMPv2-Trap has the same layout as a request, with its time and trap OID as the first two
    // bindings. So has_trap, which stands for the SNMPv1 form, stays false.
    WireMessage trap = Message(kV2c, kTagV2Trap, 21,
                               {Bind(kSysUpTime, Unsigned(kTagTimeTicks, 1)),
                                Bind("1.3.6.1.6.3.1.1.4.1.0", Oid("1.3.6.1.6.3.1.1.5.1"))});
    Bytes theirs;
    std::string error;
    ASSERT_TRUE(NetSnmpEncode(trap, &theirs, &error)) << error;
    WireMessage decoded;
    SubIds trap_oid;
    // The message is well formed, so the code must be the one for unsupported and not
    // kPmUndecodable, which the broken datagrams below get.
    EXPECT_EQ(OwnDecode(theirs, &decoded, &trap_oid), kPmUnsupported);
}

// Broken datagrams: both parsers refuse them (ours with its decoding code).
TEST(CodecCrossCheckMalformed, BothParsersRefuse) {
    struct Row {
        const char* name;
        const char* hex;
    };
    // A well-formed base: "GetRequest, SNMPv1, public, request-id 1, sysDescr.0 = NULL".
    const Row rows[] = {
        {"indefinite outer length",
         "30 80 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a0 19 | 02 01 01 | 02 01 00 |"
         " 02 01 00 | 30 0e | 30 0c | 06 08 2b 06 01 02 01 01 01 00 | 05 00 | 00 00"},
        {"message cut inside a binding",
         "30 26 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a0 19 | 02 01 01 | 02 01 00 |"
         " 02 01 00 | 30 0e | 30 0c | 06 08 2b 06 01 02"},
        {"community longer than the message",
         "30 26 | 02 01 00 | 04 7f 70 75 62 6c 69 63 | a0 19 | 02 01 01 |"
         " 02 01 00 | 02 01 00 | 30 0e | 30 0c | 06 08 2b 06 01 02 01 01 01 00 |"
         " 05 00"},
        {"binding list longer than the PDU",
         "30 26 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a0 19 | 02 01 01 |"
         " 02 01 00 | 02 01 00 | 30 7e | 30 0c | 06 08 2b 06 01 02 01 01 01 00 |"
         " 05 00"},
        {"name of the wrong tag",
         "30 26 | 02 01 00 | 04 06 70 75 62 6c 69 63 | a0 19 | 02 01 01 | 02 01 00 |"
         " 02 01 00 | 30 0e | 30 0c | 04 08 2b 06 01 02 01 01 01 00 | 05 00"},
        {"version not an INTEGER",
         "30 26 | 04 01 00 | 04 06 70 75 62 6c 69 63 | a0 19 | 02 01 01 | 02 01 00 |"
         " 02 01 00 | 30 0e | 30 0c | 06 08 2b 06 01 02 01 01 01 00 | 05 00"},
        {"empty datagram", ""},
    };
    for (const Row& row : rows) {
        // Names the row in a failure. The checks below are EXPECTs, so one accepted row does not
        // hide the result of the next.
        SCOPED_TRACE(row.name);
        Bytes bytes = snmptest::Hex(row.hex);
        WireMessage message;
        SubIds trap_oid;
        std::string error;
        EXPECT_EQ(OwnDecode(bytes, &message, &trap_oid), kPmUndecodable);
        EXPECT_FALSE(NetSnmpDecode(bytes, &message, &error));
    }
}

}  // namespace
}  // namespace kelv::pm::crosscheck
