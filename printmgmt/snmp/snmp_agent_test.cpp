// The SNMPv1/v2c session against real agents on loopback: Debian's snmpd with a
// configuration of the test's own (enterprise objects through a pass script) and
// snmpsim serving a printer's MIB data from testdata/printer.snmprec. Each request
// form in both versions, values checked against what the agent serves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmp_session.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "testing/root_fixture.h"


namespace kelv::pm {
namespace {

using namespace snmptest;
namespace fs = std::filesystem;

const fs::path kTestData = KELV_PRINTMGMT_TESTDATA;
const char kSnmpd[] = "/usr/sbin/snmpd";
const char kSnmpsim[] = "/usr/bin/snmpsimd";
const char kEnterprise[] = "1.3.6.1.4.1.99999.1";

// A free UDP port, found by binding port 0 once.
uint16_t FreePort(int family) {
    // Binding port 0 lets the system choose the port; the number is read back from the socket
    // before it is released. A result of 0 means that no socket could be made.
    DataGramSocket* s = nullptr;
    if (CreateDataGramSocket(family, 0, &s) != 0) return 0;
    uint16_t port = s->local_address()->get_port();
    s->release();
    return port;
}

// Whether the port can be bound over IPv6 too (false where the host has no IPv6).
bool FreeOverIpv6(uint16_t port) {
    DataGramSocket* s = nullptr;
    if (CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv6, port, &s) != 0) return false;
    s->release();
    return true;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, or the loop finds a match at each position and never
// ends.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One row of a .snmprec file, kept as text. The tag stays a string because it can carry a suffix:
// "4x" is an octet string written in hex.
struct Expected {
    std::string oid;
    std::string tag;
    std::string value;
};

std::vector<Expected> ReadSnmprec(const fs::path& file) {
    std::vector<Expected> rows;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // A line needs two bars. If there is none, `a` is npos and `a + 1` wraps to 0, so the
        // second search fails as well and the line is skipped. Further bars belong to the value:
        // "1.3.6.1.2.1.1.5.0|4|a|b" gives the value "a|b".
        size_t a = line.find('|'), b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return rows;
}

// The value text as the agent's data gives it (hex strings as bytes).
bool ServedValue(IPmsValue* value, const Expected& e) {
    // This case has to come before the numeric one: std::stoi would read "4x" as 4, and the hex
    // digits would then be compared with the decoded text.
    if (e.tag == "4x") {
        uint64_t n = 0;
        const uint8_t* b = value->get_bytes(&n, nullptr);
        return value->get_type() == kTypeOctetString && Bytes(b, b + n) == Hex(e.value);
    }
    // The other tags are the BER tag in decimal, which is also the library's type number: "70" is
    // 0x46, Counter64.
    return value->get_type() == std::stoi(e.tag) && Text(value) == e.value;
}

// Gives each test a directory, a port, an agent and a session of its own. A test calls
// StartSnmpd() or StartSnmpsim() first, which sets `port_` and returns once the agent answers;
// MakeTarget() and Ask() depend on that.
class AgentTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kelv-snmp-agent-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // mkdtemp creates the directory with mode 0700. An agent that gives up root, as snmpsim
        // does here, could not enter it without this.
        chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        // stop() waits until the process has ended, so the agent no longer writes into the
        // directory while it is being removed.
        agent_.stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        RootTest::TearDown();
    }

    IPmsCommunityTarget* MakeTarget(const char* address, int family, int version, const char* community,
                                    int timeout = 3000, int retries = 1, uint64_t max_size = 1400) {
        // The caller owns the target returned. Failures are recorded with EXPECT, so a target
        // comes back even when its address was refused. The port is the one the agent was started
        // on.
        IPmsCommunityTarget* target = Target(version, community, max_size);
        (void)target->set_timeout(timeout);
        (void)target->set_retries(retries);
        Own<IPmcNetworkAddress> a(CreateNetworkAddress(nullptr));
        EXPECT_EQ(a->set(address, static_cast<IPmcNetworkAddress::EProtocol>(family), port_), 0);
        EXPECT_EQ(target->set_address(a.get()), 0);
        return target;
    }

    // GET (or another form) of the OIDs; the PDU answered, or null with a failure.
    IPmsPdu* Ask(IPmsSnmpTarget* target, int type, const std::vector<std::string>& oids,
                 IPmsValue* (*make)(size_t) = nullptr) {
        // The answer is read into the PDU that carried the request, so the same object goes back
        // to the caller, who owns it. A zero result means that an answer came, even one with an
        // error status; callers check that themselves. `oids` must not be empty, because the
        // failure message names the first one.
        Own<IPmsPdu> pdu(Pdu(type, 0));
        for (size_t i = 0; i < oids.size(); ++i)
            EXPECT_EQ(pdu->add_binding(Oid(oids[i].c_str()), make ? make(i) : nullptr), 0);
        int r = session_->send_sync(pdu.get(), target);
        EXPECT_EQ(r, 0) << oids.front();
        return r == 0 ? pdu.release() : nullptr;
    }

    // Waits until the agent answers (it takes a moment to start).
    void WaitForAgent(const char* address, int family, const char* community) {
        // A short timeout without retries turns each send into one poll, repeated for up to 30
        // seconds. FAIL() and ASSERT leave just this function, which is why the tests look at
        // HasFatalFailure() after starting an agent.
        Own<IPmsCommunityTarget> probe(MakeTarget(address, family, kSnmpV2c, community, 200, 0));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each poll gets a new PDU, so nothing from an earlier attempt is carried over.
            Own<IPmsPdu> pdu(Pdu(kPduGet, 0));
            ASSERT_EQ(pdu->add_binding(Oid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
            if (session_->send_sync(pdu.get(), probe.get()) == 0) return;
        }
        FAIL() << "the agent did not answer on " << address << " port " << port_;
    }

    void StartSnmpd() {
        // GTEST_SKIP returns from this function alone; the test body goes on and has to check
        // IsSkipped().
        if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
        // Looks for a port number that is free over IPv4 and IPv6, since the agent uses one number
        // for both. After ten failures, as on a host without IPv6, `ipv6_` stays false and the
        // last IPv4 port is used alone.
        for (int attempt = 0; attempt < 10 && !ipv6_; ++attempt) {
            port_ = FreePort(IPmcNetworkAddress::kUdpIPv4);
            ipv6_ = FreeOverIpv6(port_);
        }
        std::ifstream in(kTestData / "snmpd.conf");
        std::stringstream text;
        text << in.rdbuf();
        std::string conf = text.str();
        std::string addresses = "udp:127.0.0.1:" + std::to_string(port_);
        if (ipv6_) addresses += ",udp6:[::1]:" + std::to_string(port_);
        ReplaceAll(conf, "@ADDRESSES@", addresses);
        ReplaceAll(conf, "@PASS@", (kTestData / "snmp_pass.sh").string());
        // The temporary stream is closed at the end of the statement, so the whole configuration
        // is on disk before the agent starts to read it.
        std::ofstream(dir_ / "snmpd.conf") << conf;
        // With -f the agent stays in the foreground, so the process started is the one that stop()
        // ends. -C keeps the system's own configuration files out, leaving the one given by -c.
        // The persistent directory is inside the test's directory, so no state passes from one
        // test to another.
        ASSERT_TRUE(agent_.start({kSnmpd, "-f", "-Lo", "-C", "-c", (dir_ / "snmpd.conf").string(), "-p",
                                  (dir_ / "snmpd.pid").string(), "-M", "/nonexistent", "-m", ""},
                                 {"SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string(), "MIBS="}));
        WaitForAgent("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, "public");
    }

    void StartSnmpsim() {
        if (access(kSnmpsim, X_OK) != 0) GTEST_SKIP() << kSnmpsim << " is missing (Debian package snmpsim)";
        // IPv4 is enough here, so the port is not tried over IPv6 as in StartSnmpd().
        port_ = FreePort(IPmcNetworkAddress::kUdpIPv4);
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "cache");
        // snmpsim picks the data file by the community name: requests with the community "printer"
        // are answered from printer.snmprec.
        fs::copy_file(kTestData / "printer.snmprec", dir_ / "data" / "printer.snmprec");
        chmod((dir_ / "data").c_str(), 0755);
        chmod((dir_ / "data" / "printer.snmprec").c_str(), 0644);
        // The agent writes its cache after it has become another user, so the directory must be
        // writable for everyone.
        chmod((dir_ / "cache").c_str(), 0777);
        std::vector<std::string> args = {
            kSnmpsim, "--data-dir=" + (dir_ / "data").string(), "--cache-dir=" + (dir_ / "cache").string(),
            "--agent-udpv4-endpoint=127.0.0.2:" + std::to_string(port_), "--logging-method=null"};
        if (geteuid() == 0) {  // it refuses to run as root without a user to become
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        ASSERT_TRUE(agent_.start(args, {}));
        WaitForAgent("127.0.0.2", IPmcNetworkAddress::kUdpIPv4, "printer");
    }

    fs::path dir_;
    uint16_t port_ = 0;
    bool ipv6_ = false;  // the agent listens on [::1] too
    AgentProcess agent_;
    Own<IPmsRequestSession> session_{CreateSessionDispatcher(nullptr)};
};

// The instance of a scalar object ends in .0: Enterprise(2) is "1.3.6.1.4.1.99999.1.2.0".
std::string Enterprise(int n) {
    return std::string(kEnterprise) + "." + std::to_string(n) + ".0";
}

TEST_F(AgentTest, SnmpdAnswersEachRequestFormInBothVersions) {
    StartSnmpd();
    // A fatal failure or a skip inside StartSnmpd() does not end the test by itself.
    if (HasFatalFailure() || IsSkipped()) return;
    struct Case {
        const char* address;
        int family;
        int version;
    } cases[] = {
        {"127.0.0.1", IPmcNetworkAddress::kUdpIPv4, kSnmpV1},
        {"127.0.0.1", IPmcNetworkAddress::kUdpIPv4, kSnmpV2c},
        {"::1", IPmcNetworkAddress::kUdpIPv6, kSnmpV2c},
    };
    for (const Case& c : cases) {
        if (c.family == IPmcNetworkAddress::kUdpIPv6 && !ipv6_) continue;  // the host has no IPv6
        SCOPED_TRACE(std::string(c.address) + " version " + std::to_string(c.version));
        Own<IPmsCommunityTarget> target(MakeTarget(c.address, c.family, c.version, "public"));
        // GET of several bindings, values as configured and as the pass script serves them.
        Own<IPmsPdu> got(
            Ask(target.get(), kPduGet,
                {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0", Enterprise(1), Enterprise(2), Enterprise(4)}));
        ASSERT_NE(got.get(), nullptr);
        IPmsVarBindList* list = got->get_varbind_list();
        // The answer holds its bindings in the order of the request, so the checks below go by
        // position.
        ASSERT_EQ(list->get_count(), 5u);
        EXPECT_EQ(Text(list->get_at(0)->get_value()), "Kelv test agent for the management library");
        EXPECT_EQ(Text(list->get_at(1)->get_value()), "kelv-agent");
        EXPECT_EQ(Text(list->get_at(2)->get_value()), "KELV-MFP 9000");
        EXPECT_EQ(list->get_at(3)->get_value()->get_int32(nullptr), 42);
        EXPECT_EQ(list->get_at(4)->get_value()->get_type(), kTypeIpAddress);
        EXPECT_EQ(Text(list->get_at(4)->get_value()), "10.0.0.1");
        if (c.version == kSnmpV2c) {
            // The value is 2^32, the smallest that needs the upper half of a Counter64: high part
            // 1, low part 0. In v2c a missing object is an exception value in its own binding, and
            // the other bindings are still answered.
            Own<IPmsPdu> wide(Ask(target.get(), kPduGet, {Enterprise(3), "1.3.6.1.2.1.1.1.99"}));
            ASSERT_NE(wide.get(), nullptr);
            IPmsValue* c64 = wide->get_varbind_list()->get_at(0)->get_value();
            EXPECT_EQ(c64->get_type(), kTypeCounter64);
            EXPECT_EQ(Text(c64), "4294967296");
            EXPECT_EQ(wide->get_varbind_list()->get_at(1)->get_value()->get_type(), kTypeNoSuchInstance);
        } else {
            // SNMPv1 reports a missing object as noSuchName at its position.
            Own<IPmsPdu> missing(Ask(target.get(), kPduGet, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.99"}));
            ASSERT_NE(missing.get(), nullptr);
            // Error status 2 is noSuchName. The error index counts from 1, so index 2 is the
            // binding at list position 1, which the decoder marks with the same status.
            EXPECT_EQ(missing->get_error_status(), 2);
            EXPECT_EQ(missing->get_error_index(), 2);
            EXPECT_EQ(missing->get_varbind_list()->get_at(1)->get_status(), 2);
        }
        // GETNEXT into and through the enterprise objects.
        Own<IPmsPdu> next(Ask(target.get(), kPduGetNext, {"1.3.6.1.4.1.99999", Enterprise(2)}));
        ASSERT_NE(next.get(), nullptr);
        EXPECT_STREQ(next->get_varbind_list()->get_at(0)->get_oid()->text(), Enterprise(1).c_str());
        std::string after2 = c.version == kSnmpV1 ? Enterprise(4) : Enterprise(3);  // v1 skips Counter64
        EXPECT_STREQ(next->get_varbind_list()->get_at(1)->get_oid()->text(), after2.c_str());
        // Twelve long values: one answer larger than 2048 bytes, and the same request
        // in fragments when the request itself must stay below 200 bytes.
        std::vector<std::string> longs(12, Enterprise(5));
        // Each binding of the request takes 17 bytes: 13 for the OID, 2 for the NULL and 2 for the
        // sequence header. Twelve take 204, so a limit of 200 cannot hold them in one message. The
        // answer must still come back as one list of twelve.
        for (uint64_t size : {uint64_t{1400}, uint64_t{200}}) {
            Own<IPmsCommunityTarget> limited(
                MakeTarget(c.address, c.family, c.version, "public", 2000, 1, size));
            Own<IPmsPdu> split(Ask(limited.get(), kPduGet, longs));
            ASSERT_NE(split.get(), nullptr) << size;
            ASSERT_EQ(split->get_varbind_list()->get_count(), 12u);
            for (uint64_t i = 0; i < 12; ++i)
                EXPECT_EQ(Text(split->get_varbind_list()->get_at(i)->get_value()), std::string(200, 'L'));
        }
    }
}

TEST_F(AgentTest, SnmpdTakesASetAndServesItBack) {
    StartSnmpd();
    if (HasFatalFailure() || IsSkipped()) return;
    for (int version : {kSnmpV1, kSnmpV2c}) {
        SCOPED_TRACE(version);
        // The text differs between the rounds, so the second round cannot pass on a value that the
        // first one left behind.
        std::string contact = "kelv lab " + std::to_string(version);
        Own<IPmsCommunityTarget> writer(
            MakeTarget("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, version, "private"));
        Own<IPmsPdu> pdu(Pdu(kPduSet, 0));
        ASSERT_EQ(pdu->add_binding(Oid("1.3.6.1.2.1.1.4.0"), Value(kTypeOctetString, contact.c_str())), 0);
        // A zero result says that the agent answered; whether it took the value shows in the error
        // status checked next.
        ASSERT_EQ(session_->send_sync(pdu.get(), writer.get()), 0);
        EXPECT_EQ(pdu->get_error_status(), 0);
        Own<IPmsCommunityTarget> reader(
            MakeTarget("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, version, "public"));
        Own<IPmsPdu> got(Ask(reader.get(), kPduGet, {"1.3.6.1.2.1.1.4.0"}));
        ASSERT_NE(got.get(), nullptr);
        EXPECT_EQ(Text(got->get_varbind_list()->get_at(0)->get_value()), contact);
        // The read community may not write.
        Own<IPmsPdu> refused(Pdu(kPduSet, 0));
        ASSERT_EQ(refused->add_binding(Oid("1.3.6.1.2.1.1.4.0"), Value(kTypeOctetString, "x")), 0);
        ASSERT_EQ(session_->send_sync(refused.get(), reader.get()), 0);
        // The two versions have different codes for a refused write, so any error status will do.
        EXPECT_NE(refused->get_error_status(), 0);
    }
}

TEST_F(AgentTest, NoAnswerFromAClosedPortOrForAWrongCommunity) {
    StartSnmpd();
    if (HasFatalFailure() || IsSkipped()) return;
    Own<IPmsCommunityTarget> wrong(
        MakeTarget("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, kSnmpV2c, "not-the-community", 150, 1));
    Own<IPmsPdu> pdu(Pdu(kPduGet, 0));
    ASSERT_EQ(pdu->add_binding(Oid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
    // An agent drops a message with an unknown community without an answer, so the sender sees a
    // timeout and not an error status.
    EXPECT_EQ(session_->send_sync(pdu.get(), wrong.get()), kSessionTimeout);
    // stop() returns after the process is gone, so nothing listens on the port when the next
    // request goes out.
    agent_.stop();
    Own<IPmsCommunityTarget> closed(
        MakeTarget("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, kSnmpV1, "public", 150, 1));
    EXPECT_EQ(session_->send_sync(pdu.get(), closed.get()), kSessionTimeout);
}

// snmpsim serves the printer's data; GET of all objects at once, GETNEXT through
// all of them, and the same GET in fragments for a small size limit.
TEST_F(AgentTest, SnmpsimServesThePrinterData) {
    StartSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<Expected> rows = ReadSnmprec(kTestData / "printer.snmprec");
    // Without this check an unreadable data file would give an empty list, and the loops below
    // would pass without comparing anything.
    ASSERT_GT(rows.size(), 30u);
    for (int version : {kSnmpV1, kSnmpV2c}) {
        SCOPED_TRACE(version);
        // Counter64 does not exist in SNMPv1. One such object in a GET would turn the whole answer
        // into an error, so these rows are left out for v1.
        std::vector<Expected> served;
        for (const Expected& e : rows)
            if (version == kSnmpV2c || e.tag != "70") served.push_back(e);  // no Counter64 in SNMPv1
        std::vector<std::string> oids;
        for (const Expected& e : served) oids.push_back(e.oid);
        for (uint64_t size : {uint64_t{1400}, uint64_t{300}}) {
            SCOPED_TRACE(size);
            Own<IPmsCommunityTarget> target(
                MakeTarget("127.0.0.2", IPmcNetworkAddress::kUdpIPv4, version, "printer", 2000, 1, size));
            Own<IPmsPdu> got(Ask(target.get(), kPduGet, oids));
            ASSERT_NE(got.get(), nullptr);
            IPmsVarBindList* list = got->get_varbind_list();
            ASSERT_EQ(list->get_count(), served.size());
            for (size_t i = 0; i < served.size(); ++i) {
                EXPECT_STREQ(list->get_at(i)->get_oid()->text(), served[i].oid.c_str());
                EXPECT_TRUE(ServedValue(list->get_at(i)->get_value(), served[i]))
                    << served[i].oid << " = " << Text(list->get_at(i)->get_value());
            }
        }
        Own<IPmsCommunityTarget> target(
            MakeTarget("127.0.0.2", IPmcNetworkAddress::kUdpIPv4, version, "printer"));
        // The recorded data is not written: SNMPv1 answers the SET with noSuchName at
        // the binding, and the object keeps its value in both versions.
        Own<IPmsPdu> set(Pdu(kPduSet, 0));
        ASSERT_EQ(set->add_binding(Oid("1.3.6.1.2.1.1.4.0"), Value(kTypeOctetString, "kelv")), 0);
        // The v2c error code is not checked; for both versions the GET that follows shows that the
        // value has not changed.
        ASSERT_EQ(session_->send_sync(set.get(), target.get()), 0);
        if (version == kSnmpV1) {
            EXPECT_EQ(set->get_error_status(), 2);
            EXPECT_EQ(set->get_error_index(), 1);
        }
        Own<IPmsPdu> after(Ask(target.get(), kPduGet, {"1.3.6.1.2.1.1.4.0"}));
        ASSERT_NE(after.get(), nullptr);
        EXPECT_EQ(Text(after->get_varbind_list()->get_at(0)->get_value()), "facilities desk");
        // The walk starts at the subtree above the first object, and each answer becomes the next
        // question. The rows of the file must therefore be in OID order.
        std::string at = "1.3.6.1.2.1.1";
        for (const Expected& e : served) {
            Own<IPmsPdu> next(Ask(target.get(), kPduGetNext, {at}));
            ASSERT_NE(next.get(), nullptr);
            IPmsVarBind* v = next->get_varbind_list()->get_at(0);
            // Fatal, because after one wrong step all later comparisons would be off as well.
            ASSERT_STREQ(v->get_oid()->text(), e.oid.c_str());
            EXPECT_TRUE(ServedValue(v->get_value(), e)) << e.oid;
            at = e.oid;
        }
        // `at` is now the last object served. In v2c the end shows as an exception value, in v1 as
        // an error status.
        Own<IPmsPdu> end(Ask(target.get(), kPduGetNext, {at}));
        ASSERT_NE(end.get(), nullptr);
        if (version == kSnmpV2c)
            EXPECT_EQ(end->get_varbind_list()->get_at(0)->get_value()->get_type(), kTypeEndOfMibView);
        else
            EXPECT_EQ(end->get_error_status(), 2);  // noSuchName past the last object
    }
}

}  // namespace
}  // namespace kelv::pm
