// The TNV API against real agents on loopback, reached at "port 161" through the
// socket stand-in's port map: snmpsim serving testdata/brevant.snmprec (a
// supported device; job cancel through snmpsim's write cache) and
// testdata/unsupported.snmprec, and Debian's snmpd (a device of another maker).
// SNMPv3 rows: snmpsim serves the same data to users of its own (MD5/DES, SHA/AES,
// SHA without privacy; the context name picks the data file), snmpd to the users of
// testdata/snmpd_v3.conf, where wrong pass phrases and unknown users are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/snmp/get_data.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_api.h"
#include "testing/root_fixture.h"


namespace kelv::pm {
namespace {

namespace fs = std::filesystem;

const fs::path kTestData = KELV_PRINTMGMT_TESTDATA;
const char kSnmpd[] = "/usr/sbin/snmpd";
const char kSnmpsim[] = "/usr/bin/snmpsimd";

uint16_t FreePort() {
    DataGramSocket* s = nullptr;
    if (CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &s) != 0) return 0;
    uint16_t port = s->local_address()->get_port();
    s->release();
    return port;
}

// An SNMPv3 user of a test agent.
struct V3User {
    const char* name;
    int32_t level;  // 1 authentication, 2 authentication and privacy
    int32_t auth;   // 1 MD5, 2 SHA
    int32_t priv;   // 1 DES, 2 AES
    const char* auth_phrase;
    const char* priv_phrase;
};
// snmpsim's users.
const V3User kSimMd5Des{"simmd5", 2, 1, 1, "sim-md5-auth-phrase", "sim-des-priv-phrase"};
const V3User kSimShaAes{"simsha", 2, 2, 2, "sim-sha-auth-phrase", "sim-aes-priv-phrase"};
const V3User kSimShaAuth{"simauth", 1, 2, 0, "sim-auth-only-phrase", ""};
const V3User kSimUsers[] = {kSimMd5Des, kSimShaAes, kSimShaAuth};
// snmpd's users (testdata/snmpd_v3.conf).
const V3User kSnmpdMd5Des{"kelvmd5", 2, 1, 1, "md5-auth-phrase", "des-priv-phrase"};
const V3User kSnmpdShaAes{"kelvsha", 2, 2, 2, "sha-auth-phrase", "aes-priv-phrase"};
const V3User kSnmpdShaAuth{"kelvauth", 1, 2, 0, "auth-only-phrase", ""};
// sysObjectID of brevant.snmprec's device.
const char kBrevantOid[] = "1.3.6.1.4.1.91762.1.11.93.1.34.41.2.1";
// The supported device that snmpd plays for the SNMPv3 rows.
const char kSnmpdOid[] = "1.3.6.1.4.1.91762.1.11.93.1.34.41.1";

// The record a caller fills for a user; snmpsim picks its data file by the context name.
TNVUsmParams Params(const V3User& user, const char* context = "") {
    TNVUsmParams p{};
    std::snprintf(p.user, sizeof p.user, "%s", user.name);
    p.security_level = user.level;
    p.auth_protocol = user.auth;
    p.priv_protocol = user.priv;
    std::snprintf(p.auth_passphrase, sizeof p.auth_passphrase, "%s", user.auth_phrase);
    std::snprintf(p.priv_passphrase, sizeof p.priv_passphrase, "%s", user.priv_phrase);
    std::snprintf(p.context_name, sizeof p.context_name, "%s", context);
    return p;
}

class TnvAgentTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        char pattern[] = "/tmp/kelv-tnv-agent-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        agent_.stop();
        testhooks::ClearUdpPortMap();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        RootTest::TearDown();
    }

    // Waits until the agent answers a GET of sysObjectID at `address`.
    void WaitForAgent(const char* address, const char* community) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            IPmcGetData* c = pmc_create_get_data(nullptr);
            c->set_community(community);
            char text[256] = "";
            int r = c->init(address, 1, 161, 0, nullptr, 200, 0, 0);
            if (r == 0) r = c->add_oid_string("1.3.6.1.2.1.1.2", true);
            if (r == 0) r = c->get_text(text, sizeof text);
            c->release();
            if (r == 0 && text[0]) return;
        }
        FAIL() << "the agent did not answer on " << address << " port " << port_;
    }

    // snmpsim for a case that writes into its write cache: started for this case alone.
    void StartSnmpsim() {
        if (access(kSnmpsim, X_OK) != 0) GTEST_SKIP() << kSnmpsim << " is missing (Debian package snmpsim)";
        ASSERT_TRUE(LaunchSnmpsim(dir_, agent_, &port_));
        testhooks::MapUdpPort(161, port_);
        WaitForAgent("127.0.0.2", "brevant");
    }

    // snmpsim for the cases that only read: started by the first of them and shared by
    // the others (they leave its data as they found it), stopped after the suite.
    void UseSharedSnmpsim() {
        if (access(kSnmpsim, X_OK) != 0) GTEST_SKIP() << kSnmpsim << " is missing (Debian package snmpsim)";
        if (!shared_) {
            char pattern[] = "/tmp/kelv-tnv-shared-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            auto started = std::make_unique<SharedSnmpsim>();
            started->dir = pattern;
            chmod(pattern, 0755);
            ASSERT_TRUE(LaunchSnmpsim(started->dir, started->agent, &started->port));
            shared_ = std::move(started);
        }
        port_ = shared_->port;
        testhooks::MapUdpPort(161, port_);
        WaitForAgent("127.0.0.2", "brevant");
    }
    static void TearDownTestSuite() { shared_.reset(); }

    // Starts snmpsim on 127.0.0.2 at a free port, serving the test data from `dir`.
    static bool LaunchSnmpsim(const fs::path& dir, snmptest::AgentProcess& agent, uint16_t* port) {
        *port = FreePort();
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "cache");
        for (const char* file : {"brevant.snmprec", "unsupported.snmprec"}) {
            fs::copy_file(kTestData / file, dir / "data" / file);
            chmod((dir / "data" / file).c_str(), 0644);
        }
        chmod((dir / "data").c_str(), 0755);
        chmod((dir / "cache").c_str(), 0777);
        std::vector<std::string> args = {
            kSnmpsim, "--data-dir=" + (dir / "data").string(), "--cache-dir=" + (dir / "cache").string(),
            "--agent-udpv4-endpoint=127.0.0.2:" + std::to_string(*port), "--logging-method=null"};
        for (const V3User& user : kSimUsers) {
            args.push_back(std::string("--v3-user=") + user.name);
            args.push_back(std::string("--v3-auth-key=") + user.auth_phrase);
            args.push_back(std::string("--v3-auth-proto=") + (user.auth == 1 ? "MD5" : "SHA"));
            if (user.level == 2) {
                args.push_back(std::string("--v3-priv-key=") + user.priv_phrase);
                args.push_back(std::string("--v3-priv-proto=") + (user.priv == 1 ? "DES" : "AES"));
            }
        }
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        return agent.start(args, {});
    }

    void StartSnmpd(const char* conf_file = "snmpd.conf") {
        if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
        port_ = FreePort();
        testhooks::MapUdpPort(161, port_);
        std::ifstream in(kTestData / conf_file);
        std::stringstream text;
        text << in.rdbuf();
        std::string conf = text.str();
        auto replace = [&](const std::string& from, const std::string& to) {
            for (size_t at = conf.find(from); at != std::string::npos; at = conf.find(from, at + to.size()))
                conf.replace(at, from.size(), to);
        };
        replace("@ADDRESSES@", "udp:127.0.0.1:" + std::to_string(port_));
        replace("@PASS@", (kTestData / "snmp_pass.sh").string());
        // The SNMPv3 agent plays a supported device, so a right user's bind succeeds.
        if (std::string(conf_file) != "snmpd.conf") conf += std::string("sysObjectID .") + kSnmpdOid + "\n";
        std::ofstream(dir_ / "snmpd.conf") << conf;
        ASSERT_TRUE(agent_.start({kSnmpd, "-f", "-Lo", "-C", "-c", (dir_ / "snmpd.conf").string(), "-p",
                           (dir_ / "snmpd.pid").string(), "-M", "/nonexistent", "-m", ""},
                          {"SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string(), "MIBS="}));
        if (std::string(conf_file) == "snmpd.conf") {
            WaitForAgent("127.0.0.1", "public");
            return;
        }
        // The SNMPv3 agent has no community: wait until a user's bind gets past the agent.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            TNVHANDLE h = nullptr;
            ASSERT_EQ(TNVInit(&h), 0);
            TNVUsmParams params = Params(kSnmpdShaAes);
            const int r = TNVInitDeviceEx(h, "127.0.0.1", 1, 2, &params, 200, 0);
            TNVUnInit(h);
            if (r == 0) return;
        }
        FAIL() << "snmpd did not answer the SNMPv3 user on port " << port_;
    }

    struct SharedSnmpsim {
        fs::path dir;
        uint16_t port = 0;
        snmptest::AgentProcess agent;
        ~SharedSnmpsim() {
            agent.stop();
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    };
    static std::unique_ptr<SharedSnmpsim> shared_;

    fs::path dir_;
    uint16_t port_ = 0;
    snmptest::AgentProcess agent_;
};

std::unique_ptr<TnvAgentTest::SharedSnmpsim> TnvAgentTest::shared_;

struct Handle {
    TNVHANDLE h = nullptr;
    Handle() { EXPECT_EQ(TNVInit(&h), 0); }
    ~Handle() { TNVUnInit(h); }
};

// What the supported device of brevant.snmprec shows through a bound handle: options
// by name, every status table, a job row and the printer status.
void ExpectBrevantDevice(TNVHANDLE h) {
    ASSERT_EQ(TNVRefreshOptions(h), 0);
    char text[256];
    ASSERT_EQ(TNVGetOptionValueString(h, "SysName", 0, text), 0);
    EXPECT_STREQ(text, "brevant-lab");
    int32_t value = 0;
    ASSERT_EQ(TNVGetOptionValueInteger(h, "InputTrayMediaSize", 1, &value), 0);
    EXPECT_EQ(value, 25);
    ASSERT_EQ(TNVGetOptionValueInteger(h, "FinisherBookletImpression", 0, &value), 0);
    EXPECT_EQ(value, 15);
    int16_t b = 0;
    ASSERT_EQ(TNVGetOptionValueBoolean(h, "OutTrayMailBox", 0, &b), 0);
    EXPECT_EQ(b, 1);

    struct Count {
        TNVResult (*count)(TNVHANDLE, int32_t*);
        int32_t expected;
    } counts[] = {{TNVGetNumberOfStorageInfo, 3},   {TNVGetNumberOfDeviceInfo, 9},
                  {TNVGetNumberOfInputTrayInfo, 3}, {TNVGetNumberOfOutputTrayInfo, 2},
                  {TNVGetNumberOfTonerInfo, 2},     {TNVGetNumberOfAlertInfo, 2}};
    for (const Count& c : counts) {
        int32_t n = -1;
        EXPECT_EQ(c.count(h, &n), 0);
        EXPECT_EQ(n, c.expected);
    }
    int32_t jobs = 0;
    ASSERT_EQ(TNVGetNumberOfJobInfo(h, 2, &jobs), 0);
    EXPECT_EQ(jobs, 2);
    TNVJobInfo job;
    ASSERT_EQ(TNVGetJobInfo(h, 1, &job), 0);
    EXPECT_STREQ(job.job_id, "XY");
    EXPECT_STREQ(job.text3, "Tray 1");
    TNVPrinterInfo printer;
    ASSERT_EQ(TNVGetPrinterInfo(h, &printer), 0);
    EXPECT_EQ(printer.detected_error_state[1], 0x80);
}

TEST_F(TnvAgentTest, SnmpsimServesTheSupportedDeviceInBothVersionCodes) {
    UseSharedSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    for (int version : {0, 1}) {
        SCOPED_TRACE("version code " + std::to_string(version));
        Handle handle;
        ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "brevant"), 0);
        TNVUsmParams params{};
        ASSERT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.2", 1, version, &params, 2000, 1), 0);
        ExpectBrevantDevice(handle.h);
    }
}

TEST_F(TnvAgentTest, SnmpsimTakesTheJobCancelIntoItsWriteCache) {
    StartSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    Handle handle;
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "brevant"), 0);
    ASSERT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 2000, 1), 0);
    EXPECT_EQ(TNVCancelJob(handle.h, "AB"), kPmRefused);  // no write community given
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityWrite", "brevant"), 0);
    ASSERT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 2000, 1), 0);
    ASSERT_EQ(TNVCancelJob(handle.h, "AB"), 0);

    IPmcGetData* c = pmc_create_get_data(nullptr);
    c->set_community("brevant");
    ASSERT_EQ(c->init("127.0.0.2", 1, 161, 0, nullptr, 2000, 1, 0), 0);
    ASSERT_EQ(c->add_oid_string("1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.65.66", false), 0);
    ASSERT_EQ(c->add_oid_string("1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.74.55", false), 0);
    int32_t values[2] = {};
    EXPECT_EQ(c->get_integer_list(values, 2), 0);
    c->release();
    EXPECT_EQ(values[0], 1414);
    EXPECT_EQ(values[1], 0);  // the other job untouched
}

TEST_F(TnvAgentTest, UnsupportedDevicesAreRefusedAtBind) {
    UseSharedSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    Handle handle;
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "unsupported"), 0);
    EXPECT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 2000, 1), kPmBadArgument);
    EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762.1.11.93.1.34.41.1"), 1);  // stored all the same
    int32_t count = 0;
    EXPECT_EQ(TNVGetNumberOfDeviceInfo(handle.h, &count), kPmNotBound);
    // A wrong community gets no answer: the time-out passes up.
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "nobody"), 0);
    EXPECT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 300, 0), kPmTimeout);
}

TEST_F(TnvAgentTest, SnmpdIsADeviceOfAnotherMaker) {
    StartSnmpd();
    if (HasFatalFailure() || IsSkipped()) return;
    for (int version : {0, 1}) {
        Handle handle;
        ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "public"), 0);
        TNVUsmParams params{};
        EXPECT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.1", 1, version, &params, 2000, 1), kPmBadArgument) << version;
        EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762"), 0);
    }
}

// Version code 2: each of snmpsim's users binds and reads the options (MD5/DES and
// SHA/AES every option and status table, SHA without privacy the options), and a job
// is cancelled through the user: an SNMPv3 user needs no write community.
TEST_F(TnvAgentTest, SnmpsimServesTheSupportedDeviceToV3Users) {
    StartSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    for (const V3User& user : kSimUsers) {
        SCOPED_TRACE(user.name);
        Handle handle;
        TNVUsmParams params = Params(user, "brevant");
        ASSERT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.2", 1, 2, &params, 2000, 1), 0);
        ASSERT_EQ(TNVIsSupportedOID(handle.h, kBrevantOid), 1);
        if (user.level == 2) {
            ExpectBrevantDevice(handle.h);
            continue;
        }
        ASSERT_EQ(TNVRefreshOptions(handle.h), 0);
        char text[256];
        ASSERT_EQ(TNVGetOptionValueString(handle.h, "SysName", 0, text), 0);
        EXPECT_STREQ(text, "brevant-lab");
    }
    Handle handle;
    TNVUsmParams params = Params(kSimShaAes, "brevant");
    ASSERT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.2", 1, 2, &params, 2000, 1), 0);
    ASSERT_EQ(TNVCancelJob(handle.h, "AB"), 0);
    // The SET reached snmpsim's write cache: a community reader sees it.
    IPmcGetData* c = pmc_create_get_data(nullptr);
    c->set_community("brevant");
    ASSERT_EQ(c->init("127.0.0.2", 1, 161, 0, nullptr, 2000, 1, 0), 0);
    ASSERT_EQ(c->add_oid_string("1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.65.66", false), 0);
    int32_t value = 0;
    EXPECT_EQ(c->get_integer_list(&value, 1), 0);
    c->release();
    EXPECT_EQ(value, 1414);
}

// Discovery with an SNMPv3 user, sent to one agent's address: the engine-ID probe, then
// the user's GET of sysObjectID; the device is listed with its model name. The probe
// listens for its whole time-out and retry: the running agent answers well within them.
TEST_F(TnvAgentTest, DiscoveryFindsTheDeviceForAV3User) {
    UseSharedSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    for (const V3User& user : {kSimMd5Des, kSimShaAes}) {
        SCOPED_TRACE(user.name);
        Handle handle;
        TNVUsmParams params = Params(user, "brevant");
        int32_t count = -1;
        ASSERT_EQ(TNVFindDeviceSNMPEx(handle.h, "127.0.0.2", 1, 2, &params, 500, 1, &count), 0);
        EXPECT_EQ(count, 1);
        char address[64] = "", model[64] = "", oid[64] = "";
        uint8_t flag = 7;
        ASSERT_EQ(TNVGetDeviceNext(handle.h, address, model, &flag, oid), 1);
        EXPECT_STREQ(address, "127.0.0.2");
        EXPECT_STREQ(model, "Brevant-IV K21");
        EXPECT_STREQ(oid, kBrevantOid);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(TNVGetDeviceNext(handle.h, address, model, &flag, oid), 0);
        // A wrong pass phrase finds nothing, and the discovery still succeeds.
        TNVUsmParams wrong = params;
        std::snprintf(wrong.auth_passphrase, sizeof wrong.auth_passphrase, "%s", "not-the-phrase");
        ASSERT_EQ(TNVFindDeviceSNMPEx(handle.h, "127.0.0.2", 1, 2, &wrong, 300, 0, &count), 0);
        EXPECT_EQ(count, 0);
    }
}

// snmpd's SNMPv3 users, snmpd playing a supported device: a right user binds and reads
// the device tables; wrong pass phrases, unknown users and missing pass phrases give
// their codes. Fields the record leaves out of range take the defaults (level 7 is
// level 2; authentication protocol -1 is MD5).
TEST_F(TnvAgentTest, SnmpdRefusesWrongV3UsersWithTheirCodes) {
    StartSnmpd("snmpd_v3.conf");
    if (HasFatalFailure() || IsSkipped()) return;
    V3User wrong_auth = kSnmpdShaAes;
    wrong_auth.auth_phrase = "not-the-phrase";
    V3User wrong_priv = kSnmpdMd5Des;
    wrong_priv.priv_phrase = "not-the-phrase";
    V3User unknown = kSnmpdShaAes;
    unknown.name = "nobody";
    V3User no_auth_phrase = kSnmpdShaAes;
    no_auth_phrase.auth_phrase = "";
    V3User no_priv_phrase = kSnmpdMd5Des;
    no_priv_phrase.priv_phrase = "";
    V3User level7 = kSnmpdShaAes;
    level7.level = 7;
    V3User md5_by_default = kSnmpdMd5Des;
    md5_by_default.auth = -1;
    V3User no_user = kSnmpdShaAes;
    no_user.name = "";
    struct Row {
        const V3User* user;
        int result;
    } rows[] = {
        {&kSnmpdMd5Des, 0},
        {&kSnmpdShaAes, 0},
        {&kSnmpdShaAuth, 0},
        {&level7, 0},
        {&md5_by_default, 0},
        {&wrong_auth, -213},
        // snmpd stays silent when it cannot decrypt: the wait times out.
        {&wrong_priv, -203},
        {&unknown, -214},
        {&no_auth_phrase, -2},
        {&no_priv_phrase, -2},
        {&no_user, -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.user->name) + " " + row.user->auth_phrase + "/" + row.user->priv_phrase +
                     " level " + std::to_string(row.user->level));
        Handle handle;
        TNVUsmParams params = Params(*row.user);
        EXPECT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.1", 1, 2, &params, 500, 0), row.result);
        EXPECT_EQ(TNVIsSupportedOID(handle.h, kSnmpdOid), row.result == 0 ? 1 : 0);
        int32_t count = -1;
        // snmpd's host resources list its devices; an unbound handle has no table.
        EXPECT_EQ(TNVGetNumberOfDeviceInfo(handle.h, &count), row.result == 0 ? 0 : -8);
        if (row.result == 0) {
            EXPECT_GT(count, 0);
        }
    }
}

}  // namespace
}  // namespace kelv::pm
