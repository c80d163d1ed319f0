// The TNV API against real agents on loopback, reached at "port 161" through the
// socket stand-in's port map: snmpsim serving testdata/brevant.snmprec (a
// supported device; job cancel through snmpsim's write cache) and
// testdata/unsupported.snmprec, and Debian's snmpd (a device of another maker).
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
#include <sstream>
#include <string>
#include <vector>

#include "datagram_socket.h"
#include "get_data.h"
#include "snmp_agent_process.h"
#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "tnv_api.h"
#include "snmp_v3_params.h"


namespace kelv::pm {
namespace {

namespace fs = std::filesystem;

// Exercises the TNV handle API end to end against agent processes started afresh for each test. A
// start helper picks a free port, maps port 161 to it, writes the agent's files into a temporary
// directory and polls until the agent answers. The test then opens a Handle, sets the community,
// binds the device and compares result codes and values with the test data. The community must be
// set before the bind, because the bind already queries the device. TearDown stops the agent and
// undoes the port map and the directory.
const fs::path kTestData = fs::path(__FILE__).parent_path() / "testdata";
const char kSnmpd[] = "/usr/sbin/snmpd";
const char kSnmpsim[] = "/usr/bin/snmpsimd";

// Binds a socket to port 0 so that the system picks an unused UDP port, and notes its number. The
// socket is released before returning because the agent must bind that same port itself. Gives 0
// when no socket can be made.
uint16_t FreePort() {
    DataGramSocket* s = nullptr;
    if (CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &s) != 0) return 0;
    uint16_t port = s->local_address()->get_port();
    s->release();
    return port;
}

class TnvAgentTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kelv-tnv-agent-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // mkdtemp makes the directory with mode 0700. Under root, snmpsim runs as nobody and could
        // not reach its data without this.
        chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        // The agent goes first, so that it no longer uses the directory when that is removed.
        agent_.stop();
        testhooks::ClearUdpPortMap();
        // With an error_code, remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        RootTest::TearDown();
    }

    // Waits until the agent answers a GET of sysObjectID at `address`.
    void WaitForAgent(const char* address, const char* community) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each attempt uses a new client and releases it before looking at the result, so
            // failed attempts leave nothing behind.
            IPmcGetData* c = pmc_create_get_data(nullptr);
            c->set_community(community);
            char text[256] = "";
            int r = c->init(address, 1, 161, 0, nullptr, 200, 0, 0);
            // The first nonzero result skips the remaining calls. An empty text also counts as not
            // ready, even with result 0.
            if (r == 0) r = c->add_oid_string("1.3.6.1.2.1.1.2", true);
            if (r == 0) r = c->get_text(text, sizeof text);
            c->release();
            if (r == 0 && text[0]) return;
        }
        // FAIL leaves only this function; the tests notice it through HasFatalFailure.
        FAIL() << "the agent did not answer on " << address << " port " << port_;
    }

    void StartSnmpsim() {
        if (access(kSnmpsim, X_OK) != 0) GTEST_SKIP() << kSnmpsim << " is missing (Debian package snmpsim)";
        port_ = FreePort();
        // Mapped before the agent starts, since the readiness poll already asks for port 161.
        testhooks::MapUdpPort(161, port_);
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "cache");
        // snmpsim picks the data file by community name: community "brevant" is answered from
        // brevant.snmprec, "unsupported" from unsupported.snmprec.
        for (const char* file : {"brevant.snmprec", "unsupported.snmprec"}) {
            fs::copy_file(kTestData / file, dir_ / "data" / file);
            chmod((dir_ / "data" / file).c_str(), 0644);
        }
        chmod((dir_ / "data").c_str(), 0755);
        // The write cache must be writable by nobody, the account snmpsim changes to when started
        // by root.
        chmod((dir_ / "cache").c_str(), 0777);
        std::vector<std::string> args = {
            kSnmpsim, "--data-dir=" + (dir_ / "data").string(), "--cache-dir=" + (dir_ / "cache").string(),
            "--agent-udpv4-endpoint=127.0.0.2:" + std::to_string(port_), "--logging-method=null"};
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        ASSERT_TRUE(agent_.start(args, {}));
        WaitForAgent("127.0.0.2", "brevant");
    }

    void StartSnmpd() {
        if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
        port_ = FreePort();
        testhooks::MapUdpPort(161, port_);
        std::ifstream in(kTestData / "snmpd.conf");
        std::stringstream text;
        text << in.rdbuf();
        std::string conf = text.str();
        auto replace = [&](const std::string& from, const std::string& to) {
            // The search resumes behind the inserted text, so a replacement that contained the
            // marker itself could not loop for ever.
            for (size_t at = conf.find(from); at != std::string::npos; at = conf.find(from, at + to.size()))
                conf.replace(at, from.size(), to);
        };
        replace("@ADDRESSES@", "udp:127.0.0.1:" + std::to_string(port_));
        replace("@PASS@", (kTestData / "snmp_pass.sh").string());
        // The temporary stream is destroyed at the end of this statement, so the configuration is
        // flushed and closed before snmpd reads it.
        std::ofstream(dir_ / "snmpd.conf") << conf;
        // -f keeps snmpd in the foreground, as the child that agent_ stops later. -C with -c
        // limits it to this configuration, -M, -m and MIBS keep MIB files out, and the persistent
        // directory keeps its state inside dir_.
        ASSERT_TRUE(agent_.start({kSnmpd, "-f", "-Lo", "-C", "-c", (dir_ / "snmpd.conf").string(), "-p",
                           (dir_ / "snmpd.pid").string(), "-M", "/nonexistent", "-m", ""},
                          {"SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string(), "MIBS="}));
        WaitForAgent("127.0.0.1", "public");
    }

    fs::path dir_;
    uint16_t port_ = 0;
    snmptest::AgentProcess agent_;
};

// Ties the TNV handle to a scope, so that it is given back even when a failing ASSERT returns
// early from the test.
struct Handle {
    TNVHANDLE h = nullptr;
    Handle() { EXPECT_EQ(TNVInit(&h), 0); }
    ~Handle() { TNVUnInit(h); }
};

TEST_F(TnvAgentTest, SnmpsimServesTheSupportedDeviceInBothVersionCodes) {
    StartSnmpsim();
    // A skip or fatal failure inside the helper returns only from the helper, so the test must
    // stop itself here.
    if (HasFatalFailure() || IsSkipped()) return;
    for (int version : {0, 1}) {
        SCOPED_TRACE("version code " + std::to_string(version));
        Handle handle;
        ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "brevant"), 0);
        TNVUsmParams params{};
        ASSERT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.2", 1, version, &params, 2000, 1), 0);
        ASSERT_EQ(TNVRefreshOptions(handle.h), 0);
        char text[256];
        ASSERT_EQ(TNVGetOptionValueString(handle.h, "SysName", 0, text), 0);
        EXPECT_STREQ(text, "brevant-lab");
        int32_t value = 0;
        ASSERT_EQ(TNVGetOptionValueInteger(handle.h, "InputTrayMediaSize", 1, &value), 0);
        EXPECT_EQ(value, 25);
        ASSERT_EQ(TNVGetOptionValueInteger(handle.h, "FinisherBookletImpression", 0, &value), 0);
        EXPECT_EQ(value, 15);
        int16_t b = 0;
        ASSERT_EQ(TNVGetOptionValueBoolean(handle.h, "OutTrayMailBox", 0, &b), 0);
        EXPECT_EQ(b, 1);

        struct Count {
            TNVResult (*count)(TNVHANDLE, int32_t*);
            int32_t expected;
        } counts[] = {{TNVGetNumberOfStorageInfo, 3},    {TNVGetNumberOfDeviceInfo, 9},
                      {TNVGetNumberOfInputTrayInfo, 3},  {TNVGetNumberOfOutputTrayInfo, 2},
                      {TNVGetNumberOfTonerInfo, 2},      {TNVGetNumberOfAlertInfo, 2}};
        for (const Count& c : counts) {
            // Starts at -1, so a call that reports success without writing a count fails the
            // comparison below.
            int32_t n = -1;
            EXPECT_EQ(c.count(handle.h, &n), 0);
            EXPECT_EQ(n, c.expected);
        }
        int32_t jobs = 0;
        ASSERT_EQ(TNVGetNumberOfJobInfo(handle.h, 2, &jobs), 0);
        EXPECT_EQ(jobs, 2);
        TNVJobInfo job;
        ASSERT_EQ(TNVGetJobInfo(handle.h, 1, &job), 0);
        EXPECT_STREQ(job.job_id, "XY");
        EXPECT_STREQ(job.text3, "Tray 1");
        TNVPrinterInfo printer;
        ASSERT_EQ(TNVGetPrinterInfo(handle.h, &printer), 0);
        // 0x80 is the top bit of the second octet; kelv prints the same state as 00 80 00 00.
        EXPECT_EQ(printer.detected_error_state[1], 0x80);
    }
}

TEST_F(TnvAgentTest, SnmpsimTakesTheJobCancelIntoItsWriteCache) {
    StartSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    Handle handle;
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "brevant"), 0);
    ASSERT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 2000, 1), 0);
    EXPECT_EQ(TNVCancelJob(handle.h, "AB"), -7);  // no write community given
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityWrite", "brevant"), 0);
    // The device is bound again after the write community is given, before the cancel is tried
    // once more.
    ASSERT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 2000, 1), 0);
    ASSERT_EQ(TNVCancelJob(handle.h, "AB"), 0);

    // A separate client reads the result back, so the check does not depend on the state of the
    // TNV handle.
    IPmcGetData* c = pmc_create_get_data(nullptr);
    c->set_community("brevant");
    ASSERT_EQ(c->init("127.0.0.2", 1, 161, 0, nullptr, 2000, 1, 0), 0);
    // The index is the job id with its length in front: 2.65.66 is two characters, 65 for A and 66
    // for B. The next one, 2.74.55, is J7 in the same way.
    ASSERT_EQ(c->add_oid_string("1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.65.66", false), 0);
    ASSERT_EQ(c->add_oid_string("1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.74.55", false), 0);
    int32_t values[2] = {};
    EXPECT_EQ(c->get_integer_list(values, 2), 0);
    c->release();
    EXPECT_EQ(values[0], 1414);
    EXPECT_EQ(values[1], 0);  // the other job untouched
}

TEST_F(TnvAgentTest, UnsupportedDevicesAreRefusedAtBind) {
    StartSnmpsim();
    if (HasFatalFailure() || IsSkipped()) return;
    Handle handle;
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "unsupported"), 0);
    // The device did answer, but with an unsupported object identifier. That gives -2, unlike the
    // -203 of a silent agent below.
    EXPECT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 2000, 1), -2);
    EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762.1.11.93.1.34.41.1"), 1);  // stored all the same
    int32_t count = 0;
    // A data call on a handle whose bind was refused gives -8 rather than an empty count.
    EXPECT_EQ(TNVGetNumberOfDeviceInfo(handle.h, &count), -8);
    // A wrong community gets no answer: the time-out passes up.
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "nobody"), 0);
    EXPECT_EQ(TNVInitDevice(handle.h, "127.0.0.2", 1, 300, 0), -203);
}

TEST_F(TnvAgentTest, SnmpdIsADeviceOfAnotherMaker) {
    StartSnmpd();
    if (HasFatalFailure() || IsSkipped()) return;
    for (int version : {0, 1}) {
        Handle handle;
        ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "public"), 0);
        TNVUsmParams params{};
        EXPECT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.1", 1, version, &params, 2000, 1), -2) << version;
        EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762"), 0);
    }
}

}  // namespace
}  // namespace kelv::pm
