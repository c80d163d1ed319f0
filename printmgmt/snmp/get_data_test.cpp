// The get-data client against the tests' in-process agent (reached at "port 161"
// through the socket stand-in's port map): GET forms, the walk and its limits, SET,
// and bad agents ending with a clear code in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "printmgmt/snmp/get_data.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/network_environment.h"
#include "printmgmt/tnv/tnv_api.h"
#include "printmgmt/tnv/tnv_test_agent.h"
#include "testing/root_fixture.h"

// The address sanitizer holds freed blocks back before it hands their memory out again:
// 256 MB of them unless told. The walk to the row limit frees about 130 MB of small
// blocks, all of it fresh memory at that size, and on a loaded machine its page faults,
// not its exchanges, made it the suite's longest case. This program's cases keep 32 MB.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

namespace kelv::pm {
namespace {

using namespace snmptest;

// Keeps one client for a scope and gives it back through release(), because the interface's
// destructor is protected and delete would not compile. Pass it by reference: a copy would release
// the same client twice.
struct Client {
    IPmcGetData* c = pmc_create_get_data(nullptr);
    ~Client() { c->release(); }
    IPmcGetData* operator->() const { return c; }
};

class GetDataTest : public kelv::testing::RootTest {
  protected:
    // A client for the agent at 127.0.0.1 port 161, SNMPv1.
    void Init(Client& client, uint32_t timeout = 500, uint32_t retries = 0, int version = 0) {
        client->set_community("public");
        // The last argument, 0, leaves the maximum message size to init, which takes 1400 bytes
        // for UDP over IPv4. An ASSERT in a helper returns from the helper alone, so after a
        // failure here the calling case still runs on with its client.
        ASSERT_EQ(client->init("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, 161, version, nullptr, timeout, retries, 0),
                  0);
    }
    // Writes each row as "oid=value" from its first binding, so that one comparison checks the
    // OIDs, the values, the order and the number of rows together.
    static std::vector<std::string> FirstColumn(IPmsPduList* rows) {
        std::vector<std::string> out;
        ForEachPdu(rows, [&](IPmsPdu* row) {
            IPmsVarBind* b = row->get_varbind_list()->get_at(0);
            out.push_back(std::string(b->get_oid()->text()) + "=" + Text(b->get_value()));
            return true;
        });
        return out;
    }
};

// The size used is the smaller of the size asked for and the family's limit, with 0 standing for
// the limit itself. Over IPv4 2000 becomes 1400 while 600 stays 600; over IPX 600 is cut to 546.
// There is no lower bound: the 1 asked for over IPv6 is kept as it is.
TEST_F(GetDataTest, InitChoosesTheMessageSizeByFamily) {
    struct Case {
        const char* address;
        int family;
        uint32_t asked;
        uint64_t used;
    } cases[] = {
        {"10.0.0.1", IPmcNetworkAddress::kUdpIPv4, 0, 1400},
        {"10.0.0.1", IPmcNetworkAddress::kUdpIPv4, 2000, 1400},
        {"10.0.0.1", IPmcNetworkAddress::kUdpIPv4, 600, 600},
        {"::1", IPmcNetworkAddress::kUdpIPv6, 1, 1},
        {"0102030a:0b0c0d0e0f10", IPmcNetworkAddress::kIpx, 600, 546},
        {"0102030a:0b0c0d0e0f10", IPmcNetworkAddress::kIpx, 0, 546},
    };
    for (const Case& c : cases) {
        // The core is used directly because the client interface gives no access to the target.
        // The case starts no agent, so init has to succeed without an answer from the address.
        PmcClientCore core;
        ASSERT_EQ(core.init(c.address, c.family, 161, 1, nullptr, 100, 0, c.asked), 0) << c.address;
        EXPECT_EQ(core.target()->get_max_message_size(), c.used) << c.address << " " << c.asked;
        // The SNMPv2c code makes SNMPv2c requests; the others SNMPv1 ones.
        EXPECT_EQ(core.target()->get_version(), kSnmpV2c);
        PmcClientCore v1;
        ASSERT_EQ(v1.init(c.address, c.family, 161, 0, nullptr, 100, 0, c.asked), 0) << c.address;
        EXPECT_EQ(v1.target()->get_version(), kSnmpV1);
        // No community was set on this client, so the default must already be in the field.
        EXPECT_STREQ(core.community, "tarnow");
    }
    // SNMPv3 needs its values.
    PmcClientCore v3;
    // Version codes 0 and 1 above chose SNMPv1 and SNMPv2c; 2 asks for SNMPv3, and with a null
    // value pointer init itself refuses it, before a request is built.
    EXPECT_EQ(v3.init("10.0.0.1", IPmcNetworkAddress::kUdpIPv4, 161, 2, nullptr, 100, 0, 0), kPmBadArgument);
}

TEST_F(GetDataTest, AddOidStringAppendsInstanceZeroOnRequest) {
    PmcClientCore core;
    ASSERT_EQ(core.init("10.0.0.1", 1, 161, 0, nullptr, 100, 0, 0), 0);
    ASSERT_EQ(core.add_oid_string("1.3.6.1.2.1.1.5", true), 0);
    ASSERT_EQ(core.add_oid_string("1.3.6.1.2.1.1.6", false), 0);
    // Two dots in a row leave a sub-identifier empty, which makes the text no OID.
    EXPECT_EQ(core.add_oid_string("1.3..6", false), kPmBadArgument);
    ASSERT_EQ(core.add_oid_with_value("1.3.6.1.4.1.91734.8.76.3.2.1.1", "101.2.65.66", 1414), 0);
    EXPECT_EQ(core.add_oid_with_value("1.3.6.1.4.1.1", "1..2", 1), kPmBadArgument);
    IPmsVarBindList* list = core.pdu->get_varbind_list();
    // Five additions were tried and two refused. A refused one must leave no binding behind, or
    // the positions read below, and with them the columns of a request, would shift.
    ASSERT_EQ(list->get_count(), 3u);
    EXPECT_STREQ(list->get_at(0)->get_oid()->text(), "1.3.6.1.2.1.1.5.0");
    EXPECT_STREQ(list->get_at(1)->get_oid()->text(), "1.3.6.1.2.1.1.6");
    // The instance is joined to the OID with a dot and may have several sub-identifiers, here the
    // four of 101.2.65.66.
    EXPECT_STREQ(list->get_at(2)->get_oid()->text(), "1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.65.66");
    EXPECT_EQ(list->get_at(2)->get_value()->get_int32(nullptr), 1414);
}

TEST_F(GetDataTest, GetFormsReadTheAnswerValues) {
    MibAgent agent;
    agent.set("1.3.6.1.2.1.1.5.0", kTypeOctetString, "brevant-lab");
    agent.set("1.3.6.1.2.1.25.2.2.0", kTypeInteger, "1048576");
    // Above the signed 32-bit maximum of 2147483647, so that the list read below has to carry a
    // value that int32_t cannot hold as a positive number.
    agent.set("1.3.6.1.4.1.9.1", kTypeGauge32, "4000000000");
    agent.set("1.3.6.1.4.1.9.2", kTypeInteger, "-5");
    agent.set("1.3.6.1.4.1.9.3", kTypeOctetString, "not a number");

    Client text;
    Init(text);
    ASSERT_EQ(text->add_oid_string("1.3.6.1.2.1.1.5", true), 0);
    char name[7] = "xxxxxx";
    ASSERT_EQ(text->get_text(name, sizeof name), 0);
    EXPECT_STREQ(name, "brevan");  // cut to the buffer, terminated

    Client integer;
    Init(integer);
    ASSERT_EQ(integer->add_oid_string("1.3.6.1.2.1.25.2.2", true), 0);
    int32_t kb = 0;
    ASSERT_EQ(integer->get_integer(&kb), 0);
    EXPECT_EQ(kb, 1048576);

    // Wrong type or a missing object: no value.
    for (const char* oid : {"1.3.6.1.4.1.9.3", "1.3.6.1.4.1.9.99"}) {
        Client c;
        Init(c);
        ASSERT_EQ(c->add_oid_string(oid, false), 0);
        // A marker the agent does not hold: finding 77 again shows that a failed read leaves the
        // caller's variable untouched.
        int32_t v = 77;
        EXPECT_EQ(c->get_integer(&v), kPmRefused) << oid;
        EXPECT_EQ(v, 77);
    }

    Client list;
    Init(list);
    for (const char* oid : {"1.3.6.1.4.1.9.1", "1.3.6.1.4.1.9.2"}) ASSERT_EQ(list->add_oid_string(oid, false), 0);
    int32_t values[2] = {};
    ASSERT_EQ(list->get_integer_list(values, 2), 0);
    // The list keeps the 32 bits of an unsigned value. 4000000000 is stored as 4000000000 -
    // 4294967296 = -294967296, and the cast back to uint32_t restores it, so callers reading
    // gauges need this cast.
    EXPECT_EQ(static_cast<uint32_t>(values[0]), 4000000000u);
    EXPECT_EQ(values[1], kPmUnsupported);
}

// Values are stored in request order up to the first one that is no number, and nothing is rolled
// back. After a refused call the array therefore holds a mix: 1 and 2 from the agent, and the
// caller's own 99 in the third place.
TEST_F(GetDataTest, IntegerListAnsweredShortStoresWhatCame) {
    MibAgent agent;
    agent.set("1.3.6.1.4.1.9.1", kTypeInteger, "1");
    agent.set("1.3.6.1.4.1.9.2", kTypeInteger, "2");
    agent.set("1.3.6.1.4.1.9.3", kTypeOctetString, "three");
    Client c;
    Init(c);
    for (const char* oid : {"1.3.6.1.4.1.9.1", "1.3.6.1.4.1.9.2", "1.3.6.1.4.1.9.3"})
        ASSERT_EQ(c->add_oid_string(oid, false), 0);
    int32_t values[3] = {0, 0, 99};
    EXPECT_EQ(c->get_integer_list(values, 3), kPmRefused);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 99);
}

// Walks two columns side by side: each answer PDU is one row with a binding per column. The root
// names the first column only, so that column decides where the walk ends.
TEST_F(GetDataTest, WalkGivesOneRowPerAnswerUntilTheColumnEnds) {
    MibAgent agent;
    for (int i : {1, 2, 10}) {
        agent.set("1.3.6.1.2.1.25.3.2.1.1." + std::to_string(i), kTypeInteger, std::to_string(i));
        agent.set("1.3.6.1.2.1.25.3.2.1.3." + std::to_string(i), kTypeOctetString, "device " + std::to_string(i));
    }
    // After row 10 the first column's successor is 1.3.6.1.2.1.25.3.2.1.3.1, which lies outside
    // the root and ends the walk. The second column's successor is this object; without it the
    // last request would run off the agent's view instead of getting an ordinary answer.
    agent.set("1.3.6.1.2.1.25.3.3.1.1.1", kTypeInteger, "0");  // the next table
    Client c;
    Init(c);
    // The order of the additions fixes the positions in a row: this column is read at 0, the next
    // at 1.
    ASSERT_EQ(c->add_oid_string("1.3.6.1.2.1.25.3.2.1.1", false), 0);
    ASSERT_EQ(c->add_oid_string("1.3.6.1.2.1.25.3.2.1.3", false), 0);
    Own<IPmsPduList> rows(CreatePduList(nullptr));
    ASSERT_EQ(c->get_data(rows.get(), "1.3.6.1.2.1.25.3.2.1.1"), 0);
    // Numeric order: 10 after 2.
    EXPECT_EQ(FirstColumn(rows.get()), (std::vector<std::string>{"1.3.6.1.2.1.25.3.2.1.1.1=1",
                                                                 "1.3.6.1.2.1.25.3.2.1.1.2=2",
                                                                 "1.3.6.1.2.1.25.3.2.1.1.10=10"}));
    std::vector<std::string> descriptions;
    ForEachPdu(rows.get(), [&](IPmsPdu* row) {
        descriptions.push_back(Text(row->get_varbind_list()->get_at(1)->get_value()));
        return true;
    });
    EXPECT_EQ(descriptions, (std::vector<std::string>{"device 1", "device 2", "device 10"}));

    // A column whose first answer already lies outside the root, and one at the
    // end of the agent's view (noSuchName): 0 with no rows.
    for (const char* root : {"1.3.6.1.2.1.25.3.2.1.2", "1.3.6.1.2.1.99"}) {
        Client empty;
        Init(empty);
        ASSERT_EQ(empty->add_oid_string(root, false), 0);
        Own<IPmsPduList> none(CreatePduList(nullptr));
        // An absent table is no error. A caller learns of it from the row count, not from the
        // code.
        EXPECT_EQ(empty->get_data(none.get(), root), 0) << root;
        EXPECT_EQ(none->get_count(), 0u) << root;
    }
}

// The agents that answer get a time-out a loaded machine cannot miss among the walk's
// 10,000 requests; those that never answer usefully a short one. Each agent a case of its
// own, so that the endless one's walk stays the only long one.
struct BadAgent {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits or underscores, as gtest requires.
    const char* name;
    MibAgent::Fault fault;
    uint32_t timeout_ms;
    int expected;
};

class GetDataBadAgent : public GetDataTest, public ::testing::WithParamInterface<BadAgent> {};

TEST_P(GetDataBadAgent, EndsTheWalkWithAClearCodeInBoundedTime) {
    const BadAgent& c = GetParam();
    MibAgent agent;
    agent.set("1.3.6.1.2.1.43.8.2.1.2.1.1", kTypeInteger, "4");
    agent.fault(c.fault);
    Client client;
    // One retry, so a request without a usable answer is sent twice before the walk gives up.
    Init(client, c.timeout_ms, 1);
    ASSERT_EQ(client->add_oid_string("1.3.6.1.2.1.43.8.2.1.2", false), 0);
    Own<IPmsPduList> rows(CreatePduList(nullptr));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->get_data(rows.get(), "1.3.6.1.2.1.43.8.2.1.2"), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Rows gathered before the failure may stay in the list, so the case sets a ceiling instead of
    // expecting none.
    EXPECT_LE(rows->get_count(), static_cast<uint64_t>(kWalkRowLimit));
}

// Each fault has its own code: OIDs that keep rising stop at the row limit, one that does not rise
// stops at once, and a cut message is undecodable. An answer with a foreign request id counts as
// no answer, hence the time-out.
INSTANTIATE_TEST_SUITE_P(Agents, GetDataBadAgent,
                         ::testing::Values(BadAgent{"Endless", MibAgent::Fault::kEndless, 3000, kWalkTooManyRows},
                                           BadAgent{"Backwards", MibAgent::Fault::kBackwards, 3000,
                                                    kWalkNotIncreasing},
                                           BadAgent{"Truncated", MibAgent::Fault::kTruncated, 200, kPmUndecodable},
                                           BadAgent{"WrongRequestId", MibAgent::Fault::kWrongRequestId, 200,
                                                    kPmTimeout}),
                         [](const ::testing::TestParamInfo<BadAgent>& info) { return std::string(info.param.name); });

// A walk treats the end of the view as its normal end and returns 0, as it does for noSuchName in
// the walk case above. Error status 5 says nothing about the end of the data, so it has to reach
// the caller as -7.
TEST_F(GetDataTest, ExceptionValuesAndErrorStatusesEndTheWalk) {
    struct Case {
        MibAgent::Fault fault;
        int expected;
    } cases[] = {
        {MibAgent::Fault::kEndOfView, 0},     // the agent's end of view
        {MibAgent::Fault::kErrorStatus5, -7},  // genErr: refused
    };
    for (const Case& c : cases) {
        MibAgent agent;
        agent.set("1.3.6.1.2.1.43.8.2.1.2.1.1", kTypeInteger, "4");
        agent.fault(c.fault);
        Client client;
        Init(client);
        ASSERT_EQ(client->add_oid_string("1.3.6.1.2.1.43.8.2.1.2", false), 0);
        Own<IPmsPduList> rows(CreatePduList(nullptr));
        EXPECT_EQ(client->get_data(rows.get(), "1.3.6.1.2.1.43.8.2.1.2"), c.expected) << static_cast<int>(c.fault);
        EXPECT_EQ(rows->get_count(), 0u);
    }
}

// Unlike in a walk, noSuchName is a refusal here, since the object to be written does not exist.
// Instance "0" turns the first OID into 1.3.6.1.4.1.9.5.0, which the agent holds, and the second
// into one it lacks.
TEST_F(GetDataTest, SetAnsweredWithAnErrorIsRefused) {
    MibAgent agent;
    agent.set("1.3.6.1.4.1.9.5.0", kTypeInteger, "0");
    struct Case {
        const char* oid;
        const char* community;
        int expected;
    } cases[] = {
        {"1.3.6.1.4.1.9.5", "secret-write", 0},
        {"1.3.6.1.4.1.9.6", "secret-write", -7},  // noSuchName (error status 2)
    };
    for (const Case& c : cases) {
        Client client;
        client->set_community(c.community);
        ASSERT_EQ(client->init("127.0.0.1", 1, 161, 0, nullptr, 500, 0, 0), 0);
        ASSERT_EQ(client->add_oid_with_value(c.oid, "0", 7), 0);
        EXPECT_EQ(client->set_data(), c.expected) << c.oid;
    }
    // Asks the agent itself, because a 0 from set_data alone would not prove that the value
    // arrived. The refused second SET must not have changed it either.
    EXPECT_EQ(agent.value_text("1.3.6.1.4.1.9.5.0"), "7");
}

TEST_F(GetDataTest, OversizeAnswerTextIsCutToTheField) {
    MibAgent agent;
    // Far above the 1400 bytes init picks for this client, so the case also shows that this limit
    // does not stop a larger answer from being received.
    agent.set("1.3.6.1.2.1.1.5.0", kTypeOctetString, std::string(60000, 'n'));
    Client c;
    Init(c, 2000);
    ASSERT_EQ(c->add_oid_string("1.3.6.1.2.1.1.5", true), 0);
    char name[256];
    ASSERT_EQ(c->get_text(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
}

// With the high half 1 and the low half 0 the value is 1 * 4294967296 + 0. Reading only the low
// half would report 0, so the 32-bit readers return their maximum with code 0, while the text
// keeps the full number.
TEST(GetDataValues, Counter64KeepsBothHalvesAndIntegersReadAsNumbers) {
    Own<IPmsValue> big(CreateValue(kTypeCounter64, nullptr));
    ASSERT_EQ(big->set_high32(1), 0);
    ASSERT_EQ(big->set_low32(0), 0);
    Own<IPmsValue> small(CreateValue(kTypeCounter64, nullptr));
    // The high half is left unset and counts as 0, so the value fits and is read as 5.
    ASSERT_EQ(small->set_low32(5), 0);
    Own<IPmsValue> null(CreateValue(kTypeNull, nullptr));
    Own<IPmsValue> end(CreateValue(kTypeEndOfMibView, nullptr));
    int32_t i = 0;
    uint32_t u = 0;
    EXPECT_EQ(ValueAsInt32(big.get(), &i), 0);
    EXPECT_EQ(i, 0x7FFFFFFF);  // saturates, never the low half 0
    EXPECT_EQ(ValueAsUint32(big.get(), &u), 0);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    char text[32];
    CopyValueText(big.get(), text, sizeof text);
    EXPECT_STREQ(text, "4294967296");
    EXPECT_EQ(ValueAsUint32(small.get(), &u), 0);
    EXPECT_EQ(u, 5u);
    EXPECT_EQ(ValueAsInt32(null.get(), &i), kPmRefused);
    EXPECT_EQ(ValueAsInt32(end.get(), &i), kPmRefused);
    // A null pointer gives the same code as a NULL value or an exception, so callers can pass on a
    // looked-up value without testing it first.
    EXPECT_EQ(ValueAsInt32(nullptr, &i), kPmRefused);
}

// Sub-identifiers compare as numbers, since as plain text "10" would sort before "9". A longer OID
// comes after its own prefix, and equal OIDs are not after each other, so an agent that repeats an
// OID is caught as not increasing.
TEST(GetDataValues, OidOrderIsBySubIdentifier) {
    EXPECT_TRUE(OidTextAfter("1.3.6.1.10", "1.3.6.1.9"));
    EXPECT_TRUE(OidTextAfter("1.3.6.1.1.0", "1.3.6.1.1"));
    EXPECT_FALSE(OidTextAfter("1.3.6.1.1", "1.3.6.1.1"));
    EXPECT_FALSE(OidTextAfter("1.3.6.1", "1.3.6.1.1"));
    EXPECT_FALSE(OidTextAfter("1.3.6.1.9", "1.3.6.1.10"));
}

// Whether IPv4 and IPv6 are there depends on the machine running the test, so the expected answer
// is taken from IsTransportAvailable instead of being fixed.
TEST(TransportAvailable, AnswersForServedTransportsOnly) {
    bool v4 = false;
    ASSERT_EQ(IsTransportAvailable(IPmcNetworkAddress::kUdpIPv4, &v4), 0);
    EXPECT_EQ(TNVTransportAvailable(1), v4 ? 1 : 0);
    bool v6 = false;
    // Where the IPv6 query itself fails there is nothing to compare with, and the check is passed
    // over.
    if (IsTransportAvailable(IPmcNetworkAddress::kUdpIPv6, &v6) == 0) {
        EXPECT_EQ(TNVTransportAvailable(5), v6 ? 1 : 0);
    }
    EXPECT_EQ(TNVTransportAvailable(2), 0);  // the host has no IPX
    // Codes outside the served transports, a negative one included, answer a plain 0 and not an
    // error code.
    for (int code : {0, 3, 4, 6, -1}) EXPECT_EQ(TNVTransportAvailable(code), 0) << code;
}

}  // namespace
}  // namespace kelv::pm
