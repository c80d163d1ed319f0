// The SNMPv3 session against Debian's snmpd on loopback, with users made by the
// test's own configuration: GET, a GETNEXT walk and SET for MD5/DES and SHA/AES at
// authPriv and SHA at authNoPriv; wrong pass phrases and unknown users; two threads
// with different users at once; nothing of a request left in the security library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmp_session.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "printmgmt/snmpv3/damaging_relay.h"
#include "printmgmt/snmpv3/snmp_v3_adapter.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using namespace snmptest;
namespace fs = std::filesystem;

const fs::path kTestData = KELV_PRINTMGMT_TESTDATA;
const char kSnmpd[] = "/usr/sbin/snmpd";
const char kSysDescr[] = "1.3.6.1.2.1.1.1.0";
const char kSysContact[] = "1.3.6.1.2.1.1.4.0";
const char kSysName[] = "1.3.6.1.2.1.1.5.0";

enum Level { kNoAuth = 0, kAuthNoPriv = 1, kAuthPriv = 2 };
enum Auth { kMd5 = 1, kSha = 2 };
enum Priv { kDes = 1, kAes = 2 };

struct User {
    const char* name;
    int level;
    int auth;
    int priv;
    const char* auth_phrase;
    const char* priv_phrase;
};
const User kMd5Des{"kelvmd5", kAuthPriv, kMd5, kDes, "md5-auth-phrase", "des-priv-phrase"};
const User kShaAes{"kelvsha", kAuthPriv, kSha, kAes, "sha-auth-phrase", "aes-priv-phrase"};
const User kShaOnly{"kelvauth", kAuthNoPriv, kSha, 0, "auth-only-phrase", ""};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A free UDP port, found by binding port 0 once.
uint16_t FreeUdpPort(int family) {
    DataGramSocket* s = nullptr;
    if (CreateDataGramSocket(family, 0, &s) != 0) return 0;
    uint16_t port = s->local_address()->get_port();
    s->release();
    return port;
}

// Whether `a` comes before `b` in the order of sub-identifiers.
bool Before(IPmsOid* a, IPmsOid* b) {
    std::vector<uint32_t> x, y;
    for (uint64_t i = 0; i < a->get_length(); ++i) x.push_back(a->get_element(i, nullptr));
    for (uint64_t i = 0; i < b->get_length(); ++i) y.push_back(b->get_element(i, nullptr));
    return x < y;
}

// Every line of the "snmp" logger while it lives; the logger's outputs and level go
// back as they were afterwards, so no later test writes to it.
struct SnmpLogLines final : ILogOutput {
    SnmpLogLines() {
        SnmpLog()->attach_output(this);
        SnmpLog()->set_level(kLogAll);
    }
    ~SnmpLogLines() override {
        void* control = nullptr;
        if (SnmpLog()->query_interface(kIidLoggerControl, &control) == 0)
            static_cast<ILoggerControl*>(control)->reset();
    }
    int query_interface(const char*, void** out) override { return *out = nullptr, -4; }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return -5; }
    void destroy() override {}
    const char* kind() override { return "test"; }
    const char* name() override { return "v3 lines"; }
    int write(const char* line) override { return text += line, text += '\n', 0; }
    std::string text;
};

class V3AgentTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
        char pattern[] = "/tmp/kelv-snmp-v3-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);
        port_ = FreeUdpPort(IPmcNetworkAddress::kUdpIPv4);
        std::ifstream in(kTestData / "snmpd_v3.conf");
        std::stringstream text;
        text << in.rdbuf();
        std::string conf = text.str();
        ReplaceAll(conf, "@ADDRESSES@", "udp:127.0.0.1:" + std::to_string(port_));
        std::ofstream(dir_ / "snmpd.conf") << conf;
        ASSERT_TRUE(agent_.start({kSnmpd, "-f", "-Lo", "-C", "-c", (dir_ / "snmpd.conf").string(), "-p",
                                  (dir_ / "snmpd.pid").string(), "-M", "/nonexistent", "-m", ""},
                                 {"SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string(), "MIBS="}));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            Own<IPmsUsmTarget> probe(Target(kShaAes, 200, 0));
            Own<IPmsPdu> pdu(Pdu(kPduGet, 0));
            ASSERT_EQ(pdu->add_binding(Oid(kSysDescr), nullptr), 0);
            if (session_->send_sync(pdu.get(), probe.get()) == 0) return;
        }
        FAIL() << "snmpd did not answer on port " << port_;
    }
    void TearDown() override {
        agent_.stop();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
        RootTest::TearDown();
    }

    IPmsUsmTarget* Target(const User& user, int timeout = 1000, int retries = 1, uint16_t port = 0) {
        IPmsUsmTarget* target = CreateUsmTarget(nullptr);
        (void)target->set_version(kSnmpV3);
        EXPECT_EQ(target->set_user(user.name), 0);
        (void)target->set_security_level(user.level);
        (void)target->set_auth_protocol(user.auth);
        (void)target->set_priv_protocol(user.priv);
        (void)target->set_auth_passphrase(user.auth_phrase);
        (void)target->set_priv_passphrase(user.priv_phrase);
        (void)target->set_timeout(timeout);
        (void)target->set_retries(retries);
        Own<IPmcNetworkAddress> a(CreateNetworkAddress(nullptr));
        EXPECT_EQ(a->set("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, port ? port : port_), 0);
        EXPECT_EQ(target->set_address(a.get()), 0);
        return target;
    }

    // The PDU answered, or null with the failure in `result`.
    IPmsPdu* Ask(IPmsSnmpTarget* target, int type, const std::vector<std::string>& oids,
                 int* result = nullptr, IPmsValue* value = nullptr) {
        Own<IPmsPdu> pdu(Pdu(type, 0));
        for (const auto& oid : oids) EXPECT_EQ(pdu->add_binding(Oid(oid.c_str()), value), 0);
        int r = session_->send_sync(pdu.get(), target);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0) << oids.front();
        return r == 0 ? pdu.release() : nullptr;
    }

    fs::path dir_;
    uint16_t port_ = 0;
    AgentProcess agent_;
    Own<IPmsRequestSession> session_{CreateSessionDispatcher(nullptr)};
};

TEST_F(V3AgentTest, GetWalkAndSetForEachUserAndProtocol) {
    for (const User& user : {kMd5Des, kShaAes, kShaOnly}) {
        SCOPED_TRACE(user.name);
        Own<IPmsUsmTarget> target(Target(user));
        Own<IPmsPdu> got(Ask(target.get(), kPduGet, {kSysDescr, kSysName}));
        ASSERT_NE(got.get(), nullptr);
        IPmsVarBindList* list = got->get_varbind_list();
        ASSERT_EQ(list->get_count(), 2u);
        EXPECT_EQ(got->get_type(), kPduResponse);
        EXPECT_EQ(Text(list->get_at(0)->get_value()), "Kelv test agent for the management library");
        EXPECT_EQ(Text(list->get_at(1)->get_value()), "kelv-agent");
        EXPECT_EQ(list->get_at(0)->get_status(), 0);
        // The target learnt the engine and keeps its user and level.
        EXPECT_GT(target->get_context_engine_id()->get_length(), 4u);
        EXPECT_STREQ(target->get_user(), user.name);
        EXPECT_EQ(target->get_security_level(), user.level);
        EXPECT_STREQ(target->get_address()->get_text(), "127.0.0.1");

        // GETNEXT through the system group, each answer after the one asked for.
        std::string next = "1.3.6.1.2.1.1";
        int steps = 0;
        for (; steps < 20; ++steps) {
            Own<IPmsPdu> step(Ask(target.get(), kPduGetNext, {next}));
            ASSERT_NE(step.get(), nullptr);
            std::string name = step->get_varbind_list()->get_at(0)->get_oid()->text();
            if (name.rfind("1.3.6.1.2.1.1.", 0) != 0) break;
            Own<IPmsOid> asked(Oid(next.c_str()));
            EXPECT_TRUE(Before(asked.get(), step->get_varbind_list()->get_at(0)->get_oid())) << name;
            next = name;
        }
        EXPECT_GE(steps, 5);
    }

    // SET through a read-write user, then read back through the other.
    Own<IPmsUsmTarget> writer(Target(kMd5Des));
    int r = 0;
    Own<IPmsPdu> set(Ask(writer.get(), kPduSet, {kSysContact}, &r, Value(kTypeOctetString, "print room 3")));
    ASSERT_EQ(r, 0);
    EXPECT_EQ(set->get_error_status(), 0);
    Own<IPmsUsmTarget> reader(Target(kShaAes));
    Own<IPmsPdu> back(Ask(reader.get(), kPduGet, {kSysContact}));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(Text(back->get_varbind_list()->get_at(0)->get_value()), "print room 3");

    // A read-only user's SET is answered with an error status, not a failure.
    Own<IPmsUsmTarget> ro(Target(kShaOnly));
    Own<IPmsPdu> refused(Ask(ro.get(), kPduSet, {kSysContact}, &r, Value(kTypeOctetString, "x")));
    ASSERT_EQ(r, 0);
    EXPECT_NE(refused->get_error_status(), 0);
    EXPECT_EQ(V3RememberedUserCount(), 0u);
}

TEST_F(V3AgentTest, WrongPassPhrasesAndUnknownUsersAreRefusedWithTheirCodes) {
    User wrong_auth = kShaAes;
    wrong_auth.auth_phrase = "not-the-phrase";
    User wrong_priv = kMd5Des;
    wrong_priv.priv_phrase = "not-the-phrase";
    User unknown = kShaAes;
    unknown.name = "nobody";
    User empty_auth = kShaAes;
    empty_auth.auth_phrase = "";
    User empty_priv = kMd5Des;
    empty_priv.priv_phrase = "";
    User bad_level = kShaAes;
    bad_level.level = 3;
    User bad_protocol = kShaAes;
    bad_protocol.auth = 7;
    struct Row {
        const User* user;
        int result;
    } rows[] = {
        // The agent stays silent when it cannot decrypt: the wait times out.
        {&wrong_auth, -213}, {&wrong_priv, -203}, {&unknown, -214},    {&empty_auth, -2},
        {&empty_priv, -2},   {&bad_level, -2},    {&bad_protocol, -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.user->name) + " " + row.user->auth_phrase + "/" + row.user->priv_phrase);
        Own<IPmsUsmTarget> target(Target(*row.user, 300, 0));
        int r = 0;
        Own<IPmsPdu> got(Ask(target.get(), kPduGet, {kSysDescr}, &r));
        EXPECT_EQ(r, row.result);
        EXPECT_EQ(V3RememberedUserCount(), 0u);
    }
    // A request with the right pass phrase after a wrong one inherits nothing.
    Own<IPmsUsmTarget> right(Target(kShaAes));
    Own<IPmsPdu> got(Ask(right.get(), kPduGet, {kSysDescr}));
    EXPECT_NE(got.get(), nullptr);

    // Nothing listens: the wait ends with the time-out.
    Own<IPmsUsmTarget> closed(Target(kShaAes, 200, 1, FreeUdpPort(IPmcNetworkAddress::kUdpIPv4)));
    int r = 0;
    Own<IPmsPdu> none(Ask(closed.get(), kPduGet, {kSysDescr}, &r));
    EXPECT_EQ(r, kPmTimeout);
}

TEST_F(V3AgentTest, FailuresAreLoggedWithoutPassPhrases) {
    SnmpLogLines lines;
    User wrong = kMd5Des;
    wrong.auth_phrase = "secret-auth-words";
    Own<IPmsUsmTarget> target(Target(wrong, 300, 0));
    int r = 0;
    Own<IPmsPdu> refused(Ask(target.get(), kPduGet, {kSysDescr}, &r));
    EXPECT_EQ(r, kPmAuthenticationFailed);
    Own<IPmsUsmTarget> good(Target(kShaAes));
    Own<IPmsPdu> answered(Ask(good.get(), kPduGet, {kSysDescr}));
    EXPECT_NE(lines.text.find("snmp_synch_response(): "), std::string::npos) << lines.text;
    EXPECT_NE(lines.text.find("[v3RequestSession::send_sync(IPmsSnmpPacket*)] enter."), std::string::npos);
    for (const char* secret :
         {"secret-auth-words", kMd5Des.priv_phrase, kShaAes.auth_phrase, kShaAes.priv_phrase})
        EXPECT_EQ(lines.text.find(secret), std::string::npos) << secret;
}

// Damaged answers fail the request as answers that failed authentication, not as a
// time-out; what the security library says about them goes to the "snmp" logger and
// nothing to standard error.
TEST_F(V3AgentTest, DamagedAnswersAreLoggedNotWrittenToStandardError) {
    SnmpLogLines lines;
    DamagingRelay relay(port_);
    relay.damage(true);
    std::string captured = (dir_ / "stderr.txt").string();
    fflush(stderr);
    int saved = dup(2);
    int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    int r = 0;
    {
        Own<IPmsUsmTarget> target(Target(kShaAes, 300, 0, relay.port()));
        Own<IPmsPdu> got(Ask(target.get(), kPduGet, {kSysDescr}, &r));
    }
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(r, kPmAuthenticationFailed) << "an answer that fails authentication is no time-out\n" << lines.text;
    std::ifstream in(captured);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "");
    EXPECT_NE(lines.text.find("net-snmp: "), std::string::npos) << lines.text;
    EXPECT_GE(relay.requests(), 2);
}

// Requests to one agent with one user probe for its engine once: five GETs make six
// datagrams at the agent. Another pass phrase, or forgetting the engines, probes again.
TEST_F(V3AgentTest, OneEngineProbePerAgentAndCredentials) {
    V3ForgetEngines();
    DamagingRelay relay(port_);
    Own<IPmsUsmTarget> target(Target(kShaAes, 1000, 1, relay.port()));
    for (int i = 0; i < 5; ++i) {
        Own<IPmsPdu> got(Ask(target.get(), kPduGet, {kSysDescr}));
        EXPECT_NE(got.get(), nullptr);
        EXPECT_EQ(V3RememberedUserCount(), 0u);
    }
    EXPECT_EQ(relay.requests(), 6);
    User wrong = kShaAes;
    wrong.auth_phrase = "not-the-phrase";
    Own<IPmsUsmTarget> other(Target(wrong, 300, 0, relay.port()));
    int r = 0;
    Own<IPmsPdu> refused(Ask(other.get(), kPduGet, {kSysDescr}, &r));
    EXPECT_EQ(r, kPmAuthenticationFailed);
    EXPECT_EQ(relay.requests(), 8);
    V3ForgetEngines();
    Own<IPmsPdu> again(Ask(target.get(), kPduGet, {kSysDescr}));
    EXPECT_EQ(relay.requests(), 10);
    V3ForgetEngines();
}

TEST_F(V3AgentTest, BroadcastAsksEachAgentTheProbeFound) {
    // The probe goes to the agent's own address here: one agent answers. A probe
    // listens for its whole time-out and retry; the running agent answers well within.
    Own<IPmsUsmTarget> target(Target(kShaAes, 500, 1));
    Own<IPmsPdu> pdu(Pdu(kPduGet, 0));
    ASSERT_EQ(pdu->add_binding(Oid(kSysName), nullptr), 0);
    IPmsSnmpPacketList* answers = nullptr;
    ASSERT_EQ(session_->send_broad_cast_sync(pdu.get(), target.get(), &answers), 0);
    Own<IPmsSnmpPacketList> own(answers);
    ASSERT_EQ(answers->get_count(), 1u);
    IPmsListCursor* cursor = answers->new_cursor(nullptr);
    IPmsSnmpPacket* packet = answers->get_at_cursor(cursor);
    answers->release_cursor(cursor);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(Text(packet->get_pdu()->get_varbind_list()->get_at(0)->get_value()), "kelv-agent");
    void* view = nullptr;
    packet->get_target()->query_interface(kUsmInterface, &view);
    ASSERT_NE(view, nullptr);
    EXPECT_GT(static_cast<IPmsUsmTarget*>(view)->get_context_engine_id()->get_length(), 4u);
    // The request's own PDU and target stay as they were.
    EXPECT_EQ(target->get_context_engine_id()->get_length(), 0u);

    // An agent that fails authentication is left out; the broadcast still succeeds.
    User wrong = kShaAes;
    wrong.auth_phrase = "not-the-phrase";
    Own<IPmsUsmTarget> refused(Target(wrong, 500, 1));
    IPmsSnmpPacketList* none = nullptr;
    ASSERT_EQ(session_->send_broad_cast_sync(pdu.get(), refused.get(), &none), 0);
    Own<IPmsSnmpPacketList> own_none(none);
    EXPECT_EQ(none->get_count(), 0u);
    EXPECT_EQ(V3RememberedUserCount(), 0u);
}

TEST_F(V3AgentTest, TwoThreadsWithDifferentUsersEachGetTheirOwnAnswers) {
    std::atomic<int> failures{0};
    auto run = [&](const User& user) {
        Own<IPmsRequestSession> session(CreateSessionDispatcher(nullptr));
        Own<IPmsUsmTarget> target(Target(user));
        for (int i = 0; i < 8; ++i) {
            Own<IPmsPdu> pdu(Pdu(kPduGet, 0));
            (void)pdu->add_binding(Oid(kSysName), nullptr);
            (void)pdu->add_binding(Oid(kSysContact), nullptr);
            if (session->send_sync(pdu.get(), target.get()) != 0 ||
                Text(pdu->get_varbind_list()->get_at(0)->get_value()) != "kelv-agent" ||
                std::string(target->get_user()) != user.name)
                ++failures;
        }
    };
    std::thread a(run, kMd5Des);
    std::thread b(run, kShaAes);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(V3RememberedUserCount(), 0u);
}

// snmpsim serving the printer's data to an SNMPv3 user (MD5/DES), the data file
// chosen by the context name.
TEST(V3SnmpsimTest, ServesThePrinterDataToAV3User) {
    const char kSnmpsim[] = "/usr/bin/snmpsimd";
    if (access(kSnmpsim, X_OK) != 0) GTEST_SKIP() << kSnmpsim << " is missing (Debian package snmpsim)";
    char pattern[] = "/tmp/kelv-snmpsim-v3-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "cache");
    fs::copy_file(kTestData / "printer.snmprec", dir / "data" / "printer.snmprec");
    chmod((dir / "data").c_str(), 0755);
    chmod((dir / "data" / "printer.snmprec").c_str(), 0644);
    chmod((dir / "cache").c_str(), 0777);
    uint16_t port = FreeUdpPort(IPmcNetworkAddress::kUdpIPv4);
    std::vector<std::string> args = {kSnmpsim,
                                     "--data-dir=" + (dir / "data").string(),
                                     "--cache-dir=" + (dir / "cache").string(),
                                     "--agent-udpv4-endpoint=127.0.0.2:" + std::to_string(port),
                                     "--logging-method=null",
                                     "--v3-only",
                                     "--v3-user=kelvsim",
                                     "--v3-auth-key=sim-auth-phrase",
                                     "--v3-auth-proto=MD5",
                                     "--v3-priv-key=sim-priv-phrase",
                                     "--v3-priv-proto=DES"};
    if (geteuid() == 0) {  // it refuses to run as root without a user to become
        args.push_back("--process-user=nobody");
        args.push_back("--process-group=nogroup");
    }
    AgentProcess agent;
    ASSERT_TRUE(agent.start(args, {}));
    Own<IPmsRequestSession> session(CreateSessionDispatcher(nullptr));
    auto make = [&](int timeout) {
        IPmsUsmTarget* target = CreateUsmTarget(nullptr);
        (void)target->set_version(kSnmpV3);
        (void)target->set_user("kelvsim");
        (void)target->set_security_level(kAuthPriv);
        (void)target->set_auth_protocol(kMd5);
        (void)target->set_priv_protocol(kDes);
        (void)target->set_auth_passphrase("sim-auth-phrase");
        (void)target->set_priv_passphrase("sim-priv-phrase");
        (void)target->set_context_name("printer");
        (void)target->set_timeout(timeout);
        (void)target->set_retries(0);
        Own<IPmcNetworkAddress> a(CreateNetworkAddress(nullptr));
        EXPECT_EQ(a->set("127.0.0.2", IPmcNetworkAddress::kUdpIPv4, port), 0);
        EXPECT_EQ(target->set_address(a.get()), 0);
        return target;
    };
    int r = -1;
    Own<IPmsPdu> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r != 0 && std::chrono::steady_clock::now() < deadline) {
        Own<IPmsUsmTarget> target(make(300));
        got.reset(Pdu(kPduGet, 0));
        ASSERT_EQ(got->add_binding(Oid("1.3.6.1.2.1.1.5.0"), nullptr), 0);
        ASSERT_EQ(got->add_binding(Oid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
        r = session->send_sync(got.get(), target.get());
    }
    ASSERT_EQ(r, 0) << "snmpsim did not answer on port " << port;
    EXPECT_EQ(Text(got->get_varbind_list()->get_at(0)->get_value()), "mfp-floor-2");
    EXPECT_EQ(Text(got->get_varbind_list()->get_at(1)->get_value()),
              "KELV-MFP 9000 colour multifunction printer");

    // GETNEXT from the system group's start lands on its first object.
    Own<IPmsUsmTarget> target(make(1000));
    Own<IPmsPdu> next(Pdu(kPduGetNext, 0));
    ASSERT_EQ(next->add_binding(Oid("1.3.6.1.2.1.1"), nullptr), 0);
    ASSERT_EQ(session->send_sync(next.get(), target.get()), 0);
    EXPECT_STREQ(next->get_varbind_list()->get_at(0)->get_oid()->text(), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(V3RememberedUserCount(), 0u);
}

// An answer that cannot be authenticated or decoded ends the request at once with its
// own code, the probe's answer as well as the request's: never told as silence after
// the time-out (20 s here, which no row comes near).
// Only the agent asked answers a request: an answer from another port of its host (as
// another process there, or anyone on the network, could send) is not taken, and the
// request waits out its time-out. The engine probe's answer came from the agent itself.
TEST_F(V3AgentTest, AnAnswerFromAnotherPortIsNotTaken) {
    DamagingRelay relay(port_);
    relay.damage(DamagingRelay::Damage::kOtherPort, false);
    V3ForgetEngines();
    int r = 0;
    {
        Own<IPmsUsmTarget> target(Target(kShaAes, 300, 0, relay.port()));
        Own<IPmsPdu> got(Ask(target.get(), kPduGet, {kSysDescr}, &r));
        EXPECT_EQ(got.get(), nullptr);
    }
    EXPECT_EQ(r, kPmTimeout);
    EXPECT_EQ(relay.requests(), 2);
    V3ForgetEngines();
}

TEST_F(V3AgentTest, DamagedAnswersEndTheWaitAtOnce) {
    using Damage = DamagingRelay::Damage;
    const struct {
        const char* name;
        Damage damage;
        bool probe_too;
        int expected;
    } rows[] = {
        {"last byte", Damage::kLastByte, false, kPmAuthenticationFailed},
        {"cut in half", Damage::kHalf, false, kPmUndecodable},
        {"cut in half, the probe's too", Damage::kHalf, true, kPmUndecodable},
        {"random bytes, the probe's too", Damage::kRandom, true, kPmUndecodable},
        {"another engine ID", Damage::kEngineId, false, kPmUndecodable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DamagingRelay relay(port_);
        relay.damage(row.damage, row.probe_too);
        V3ForgetEngines();
        const auto start = std::chrono::steady_clock::now();
        int r = 0;
        {
            Own<IPmsUsmTarget> target(Target(kShaAes, 20000, 0, relay.port()));
            Own<IPmsPdu> got(Ask(target.get(), kPduGet, {kSysDescr}, &r));
        }
        EXPECT_EQ(r, row.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
            << "the time-out was waited out";
    }
}

}  // namespace
}  // namespace kelv::pm
