// "kelv devices" and "kelv device" as people use them, against the tests' agent
// serving testdata/brevant.snmprec on port 161 of a network namespace the test
// makes (kelv itself always talks to port 161; skipped where no namespace can be
// made), and against snmpd's SNMPv3 users (testdata/snmpd_v3.conf) there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmpv3/damaging_relay.h"
#include "printmgmt/tnv/tnv_test_agent.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using namespace snmptest;
namespace fs = std::filesystem;

const fs::path kTestData = KELV_PRINTMGMT_TESTDATA;
const char kSnmpd[] = "/usr/sbin/snmpd";

struct KelvOutput {
    int status;
    std::string out;
};

KelvOutput Kelv(const std::string& kelv, const std::string& args) {
    KelvOutput run{-1, {}};
    FILE* pipe = popen(("'" + kelv + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class KelvDeviceTest : public kelv::testing::RootTest {
  protected:
    // Runs kelv with each argument line inside a namespace whose loopback serves
    // the supported device; the runs in order, or none when skipped.
    // With `snmpd_conf` (a file of testdata), snmpd serves port 161 instead, playing a
    // supported device; with `agent`, that command does; `ready` is run until it
    // succeeds before the lines.
    std::vector<KelvOutput> InNamespace(const std::vector<std::string>& lines, bool* skipped,
                                        const std::string& snmpd_conf = "", const std::string& ready = "",
                                        const std::vector<std::string>& agent_command = {}) {
        const bool other_agent = !snmpd_conf.empty() || !agent_command.empty();
        std::string kelv = BuildOut() + "/kelv";
        std::string report = root() + "/kelv-runs.txt";
        pid_t child = fork();
        if (child == 0) {
            if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up >/dev/null 2>&1") != 0) _exit(77);
            MibAgent agent(other_agent ? 0 : 161, 0, false);
            agent.load((kTestData / "brevant.snmprec").string());
            agent.write_community("brevant");
            agent.read_community("brevant");
            if (agent_setup_) agent_setup_(agent);
            snmptest::AgentProcess snmpd;
            if (!agent_command.empty()) {
                if (!snmpd.start(agent_command, {})) _exit(3);
            } else if (other_agent) {
                std::ifstream in(kTestData / snmpd_conf);
                std::stringstream text;
                text << in.rdbuf();
                std::string conf = text.str();
                // Behind the relay, when there is one.
                conf.replace(conf.find("@ADDRESSES@"), 11,
                             relay_ ? "udp:127.0.0.1:1161" : "udp:127.0.0.1:161");
                conf += "sysObjectID .1.3.6.1.4.1.91762.1.11.93.1.34.41.1\n";
                std::ofstream(root() + "/snmpd.conf") << conf;
                if (!snmpd.start({kSnmpd, "-f", "-Lo", "-C", "-c", root() + "/snmpd.conf", "-p",
                                  root() + "/snmpd.pid", "-M", "/nonexistent", "-m", ""},
                                 {"SNMP_PERSISTENT_DIR=" + root() + "/snmpd-persist", "MIBS="}))
                    _exit(3);
            }
            std::unique_ptr<DamagingRelay> relay;
            if (relay_) relay = std::make_unique<DamagingRelay>(1161, 161);
            if (other_agent) {
                bool up = false;
                for (int i = 0; i < 50 && !up; ++i)
                    up = Kelv(kelv, "--root '" + root() + "' " + ready).status == 0;
                if (!up) {
                    snmpd.stop();  // _exit runs no destructors
                    _exit(4);
                }
            }
            if (relay) relay->damage(relay_->first, relay_->second);
            std::ofstream out(report);
            for (const std::string& line : lines) {
                KelvOutput r = Kelv(kelv, "--root '" + root() + "' " + line);
                out << r.status << "\n" << r.out.size() << "\n" << r.out;
            }
            out.close();
            snmpd.stop();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<KelvOutput> runs;
        *skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
        EXPECT_TRUE(*skipped || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "namespace child " << status;
        std::ifstream in(report);
        for (size_t i = 0; i < lines.size(); ++i) {
            KelvOutput r;
            size_t size = 0;
            if (!(in >> r.status >> size)) break;
            in.get();
            r.out.resize(size);
            in.read(r.out.data(), static_cast<std::streamsize>(size));
            runs.push_back(r);
        }
        return runs;
    }

    // Changes the tests' agent (its objects, its faults) before the lines run.
    std::function<void(MibAgent&)> agent_setup_;
    // With snmpd: a relay in front of it at port 161 that, once snmpd is ready, damages
    // its answers so (the probe's too, when the flag says so).
    std::optional<std::pair<DamagingRelay::Damage, bool>> relay_;
};

bool Has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

// Each a case of its own, so that each stays short: the reads, then a cancel and the
// mistakes a user makes on the command line.
TEST_F(KelvDeviceTest, ListsOptionsStatusAndJobs) {
    bool skipped = false;
    std::vector<KelvOutput> runs = InNamespace(
        {"device 127.0.0.1 options -c brevant", "device 127.0.0.1 status -v 2c -c brevant --timeout 1000",
         "device 127.0.0.1 jobs -c brevant"},
        &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "SysName                          brevant-lab")) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "FinisherBooklet                  yes")) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "InputTrayMediaSize[1]            25")) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "InputTrayName[2]                 Bypass")) << runs[0].out;

    EXPECT_EQ(runs[1].status, 0) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "Toners (2)")) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "Paper low in Tray 1")) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "detected error state 00 80 00 00")) << runs[1].out;

    EXPECT_EQ(runs[2].status, 0) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out, "Jobs (3)")) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out, "2010-03-05 00:00:30")) << runs[2].out;
}

TEST_F(KelvDeviceTest, CancelsAndNamesWhatCannotBeAsked) {
    bool skipped = false;
    std::vector<KelvOutput> runs = InNamespace(
        {"device 127.0.0.1 cancel AB", "device 127.0.0.1 cancel AB -c brevant",
         "device 127.0.0.1 options -c nobody --timeout 200 --retries 0", "device 127.0.0.1 options -v 4"},
        &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].status, 2) << runs[0].out;  // no write community given
    EXPECT_TRUE(Has(runs[0].out, "needs a community")) << runs[0].out;
    EXPECT_EQ(runs[1].status, 0) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "job AB cancelled")) << runs[1].out;

    EXPECT_EQ(runs[2].status, 1) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out, "no answer within the time-out")) << runs[2].out;
    EXPECT_EQ(runs[3].status, 2) << runs[3].out;
    EXPECT_TRUE(Has(runs[3].out, "-v takes 1, 2c or 3")) << runs[3].out;
}

// "kelv devices" at one address lists the device with its model; a filter of the other
// family lists none. A discovery listens for its whole time-out (twice, with the one
// retry): half a second each is ample for the agent on loopback.
TEST_F(KelvDeviceTest, DevicesListsTheDeviceAndKeepsToTheFilter) {
    bool skipped = false;
    std::vector<KelvOutput> runs = InNamespace(
        {"devices --address 127.0.0.1 -c brevant --timeout 500",
         "devices --address 127.0.0.1 -c brevant --timeout 500 --filter 1.3.6.1.4.1.91762.1.11.93.1.35"},
        &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "127.0.0.1")) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "Brevant-IV K21")) << runs[0].out;
    EXPECT_EQ(runs[1].status, 1) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "the device at 127.0.0.1 does not pass the filter")) << runs[1].out;
}

TEST_F(KelvDeviceTest, PassPhrasesComeFromAFileOrTheEnvironment) {
    // No agent answers this SNMPv3 user; the pass phrases
    // are read all the same and never needed on the command line.
    WriteHostFile("auth.txt", "file-auth-phrase\n");
    setenv("KELV_SNMP_PRIV_PASS", "env-priv-phrase", 1);
    bool skipped = false;
    std::vector<KelvOutput> runs = InNamespace(
        {"device 127.0.0.1 options -v 3 -u operator -l authPriv -a SHA -x AES --auth-pass-file '" + root() +
             "/auth.txt' --timeout 200 --retries 0",
         "device 127.0.0.1 options -v 3 --auth-pass-file /nonexistent/file", "device 127.0.0.1 options -l high"},
        &skipped);
    unsetenv("KELV_SNMP_PRIV_PASS");
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NE(runs[0].status, 0) << runs[0].out;
    EXPECT_EQ(runs[1].status, 2) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "cannot read /nonexistent/file")) << runs[1].out;
    EXPECT_EQ(runs[2].status, 2) << runs[2].out;
}

// An SNMPv3 user reads the device at port 161 (snmpd plays a supported device without
// the maker's objects: its status and job tables), the authentication pass phrase from
// a file and the privacy pass phrase from the environment; a wrong authentication pass
// phrase is reported as failed authentication.
TEST_F(KelvDeviceTest, V3UsersReadTheDevice) {
    if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
    WriteHostFile("auth.txt", "sha-auth-phrase\n");
    WriteHostFile("wrong.txt", "not-the-phrase\n");
    setenv("KELV_SNMP_PRIV_PASS", "aes-priv-phrase", 1);
    const std::string user =
        "-v 3 -u kelvsha -l authPriv -a SHA -x AES --auth-pass-file '" + root() + "/auth.txt'";
    bool skipped = false;
    std::vector<KelvOutput> runs =
        InNamespace({"device 127.0.0.1 status " + user, "device 127.0.0.1 jobs " + user,
                     "device 127.0.0.1 status -v 3 -u kelvmd5 -l authPriv -a MD5 -x DES --auth-pass-file '" +
                         root() + "/wrong.txt' --timeout 300 --retries 0"},
                    &skipped, "snmpd_v3.conf", "device 127.0.0.1 jobs " + user + " --timeout 300 --retries 0");
    unsetenv("KELV_SNMP_PRIV_PASS");
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "network interface lo")) << runs[0].out;
    EXPECT_EQ(runs[1].status, 0) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "Jobs (0)")) << runs[1].out;
    EXPECT_EQ(runs[2].status, 1) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out,
                    "SNMPv3 authentication failed (wrong authentication pass phrase, or an answer damaged on the "
                    "way) (-213)"))
        << runs[2].out;
}

}  // namespace
}  // namespace kelv::pm

namespace kelv::pm {
namespace {

// A v2c-only snmpd answers "-v 2c" and not SNMPv1; an address without a route is
// said to be one; the jobs table's headers stand over their columns.
TEST_F(KelvDeviceTest, V2cOnlyAgentAnswersV2cAndFailuresAreNamed) {
    if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
    bool skipped = false;
    std::vector<KelvOutput> runs = InNamespace(
        {"device 127.0.0.1 status -v 2c -c v2only", "device 127.0.0.1 jobs -v 2c -c v2only",
         "device 127.0.0.1 status -v 1 -c v2only --timeout 300 --retries 0",
         "device 10.77.0.1 options -c v2only --timeout 300 --retries 0"},
        &skipped, "snmpd_v2c.conf", "device 127.0.0.1 jobs -v 2c -c v2only --timeout 300 --retries 0");
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "network interface lo")) << runs[0].out;
    EXPECT_EQ(runs[1].status, 0) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "time                type         state        place")) << runs[1].out;
    EXPECT_EQ(runs[2].status, 1) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out, "no answer within the time-out")) << runs[2].out;
    EXPECT_EQ(runs[3].status, 1) << runs[3].out;
    EXPECT_TRUE(Has(runs[3].out, "could not be sent (no route to the address?)")) << runs[3].out;
}

// The values of -c, -A and -X are gone from the running process's arguments; the
// other words stay.
TEST_F(KelvDeviceTest, SecretsLeaveTheProcessArguments) {
    std::string kelv = BuildOut() + "/kelv";
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Nobody answers at port 161 of loopback's 127.0.0.9: the run waits out its time-out.
        execl(kelv.c_str(), kelv.c_str(), "--root", root().c_str(), "device", "127.0.0.9", "options", "-v",
              "3", "-u", "operator", "-l", "authPriv", "-A", "secret-auth-words", "-X", "secret-priv-words",
              "-c", "secret-community", "--timeout", "30000", "--retries", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    const char* const secrets[] = {"secret-auth-words", "secret-priv-words", "secret-community"};
    std::string cmdline;
    auto read = [&] {
        std::ifstream in("/proc/" + std::to_string(child) + "/cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        cmdline = text.str();
    };
    auto blanked = [&] {
        for (const char* secret : secrets)
            if (cmdline.find(secret) != std::string::npos) return false;
        return cmdline.find("xxxxxxxxxxxxxxxxx") != std::string::npos;
    };
    // A busy machine takes seconds to start a sanitized kelv: wait for the blanking, within
    // the run's own time-out (it is stopped long before).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (read(); !blanked() && std::chrono::steady_clock::now() < give_up; read()) usleep(10000);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "kelv ended before its arguments were read";
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
    EXPECT_NE(cmdline.find("operator"), std::string::npos) << cmdline;
    for (const char* secret : secrets) EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
}

// A pass-phrase file that is a folder or empty is an error naming it.
TEST_F(KelvDeviceTest, UnusablePassPhraseFilesAreNamed) {
    std::string kelv = BuildOut() + "/kelv";
    WriteHostFile("empty.txt", "");
    fs::create_directories(root() + "/folder");
    const struct {
        std::string file, message;
    } cases[] = {{root() + "/empty.txt", " holds no pass phrase"}, {root() + "/folder", " is not a file"}};
    for (const auto& c : cases) {
        KelvOutput r = Kelv(kelv, "--root '" + root() + "' device 127.0.0.1 options -v 3 -u operator -l authNoPriv "
                                  "--auth-pass-file '" + c.file + "'");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r.out, c.file + c.message)) << r.out;
    }
}

// An SNMPv3 user reads a device that snmpsim chooses by the context name (-n): the
// right context gives the printer's options, another none.
TEST_F(KelvDeviceTest, V3ContextChoosesTheSimulatedPrinter) {
    const char snmpsim[] = "/usr/bin/snmpsimd";
    if (access(snmpsim, X_OK) != 0) GTEST_SKIP() << snmpsim << " is missing (Debian package snmpsim)";
    char pattern[] = "/tmp/kelv-kelv-sim-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/cache");
    fs::copy_file(kTestData / "brevant.snmprec", dir + "/data/brevant.snmprec");
    chmod((dir + "/data").c_str(), 0755);
    chmod((dir + "/data/brevant.snmprec").c_str(), 0644);
    chmod((dir + "/cache").c_str(), 0777);
    std::vector<std::string> agent = {snmpsim, "--data-dir=" + dir + "/data", "--cache-dir=" + dir + "/cache",
                                      "--agent-udpv4-endpoint=127.0.0.1:161", "--logging-method=null",
                                      "--v3-user=simsha", "--v3-auth-key=sim-sha-auth-phrase",
                                      "--v3-auth-proto=SHA", "--v3-priv-key=sim-aes-priv-phrase",
                                      "--v3-priv-proto=AES"};
    if (geteuid() == 0) {
        agent.push_back("--process-user=nobody");
        agent.push_back("--process-group=nogroup");
    }
    const std::string user = "-v 3 -u simsha -l authPriv -a SHA -A sim-sha-auth-phrase -x AES -X sim-aes-priv-phrase";
    bool skipped = false;
    std::vector<KelvOutput> runs =
        InNamespace({"device 127.0.0.1 options -n brevant " + user,
                     "device 127.0.0.1 options -n nosuch --timeout 500 --retries 0 " + user},
                    &skipped, "", "device 127.0.0.1 options -n brevant --timeout 300 --retries 0 " + user, agent);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "SysName                          brevant-lab")) << runs[0].out;
    EXPECT_NE(runs[1].status, 0) << runs[1].out;
}

std::string HexOf(const std::string& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// A device's texts with terminal controls and line ends come out escaped: they can
// neither retitle the window, clear the screen nor forge a line of the listing.
TEST_F(KelvDeviceTest, DeviceTextsAreShownEscaped) {
    agent_setup_ = [](MibAgent& agent) {
        agent.set_hex("1.3.6.1.2.1.1.5.0",
                      HexOf("lab\x1b]0;owned\x07\r\nFinisher                         no"));
        agent.set_hex("1.3.6.1.2.1.43.18.1.1.8.1.1", HexOf("\x1b[2JPaper low\xc2\x9b\x7f\x9b"
                                                           "2J"));
    };
    bool skipped = false;
    std::vector<KelvOutput> runs =
        InNamespace({"device 127.0.0.1 options -c brevant", "device 127.0.0.1 status -c brevant"}, &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    EXPECT_TRUE(
        Has(runs[0].out, "SysName                          lab\\x1b]0;owned\\x07\\x0d\\x0aFinisher   "))
        << runs[0].out;
    EXPECT_EQ(runs[1].status, 0) << runs[1].out;
    EXPECT_TRUE(Has(runs[1].out, "\\x1b[2JPaper low\\xc2\\x9b\\x7f\\x9b2J\n")) << runs[1].out;
    for (const KelvOutput& run : runs)
        for (const char control : {'\x1b', '\x07', '\r', '\x7f', '\x9b'})
            EXPECT_FALSE(Has(run.out, std::string(1, control)));
}

// "kelv devices" asked for one address that gives no device says why, and fails; a
// broadcast that nobody answers did what was asked.
TEST_F(KelvDeviceTest, DevicesAtOneAddressSayWhyNoneAnswered) {
    bool skipped = false;
    std::vector<KelvOutput> runs = InNamespace(
        {"devices --address 127.0.0.1 -c nobody --timeout 200 --retries 0",
         "devices --address 127.0.0.1 -v 3 -u operator -l noAuthNoPriv --timeout 200 --retries 0",
         "devices --address 127.255.255.255 -c nobody --timeout 200 --retries 0"},
        &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].status, 0) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out, "no supported devices answered\n")) << runs[2].out;
    runs.pop_back();
    for (const KelvOutput& run : runs) {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_FALSE(Has(run.out, "no supported devices answered\n")) << run.out;
        EXPECT_TRUE(
            Has(run.out, "kelv devices: no supported device answered at 127.0.0.1: binding the device"))
            << run.out;
    }
    EXPECT_TRUE(Has(runs[0].out, "no answer within the time-out (-203)")) << runs[0].out;
}

// An agent that answers with requests instead of responses has given no answer that
// can be read: discovery and bind say so at once.
TEST_F(KelvDeviceTest, AnswersThatAreNoResponsesAreUndecodable) {
    agent_setup_ = [](MibAgent& agent) { agent.fault(MibAgent::Fault::kGetTyped); };
    bool skipped = false;
    std::vector<KelvOutput> runs =
        InNamespace({"devices --address 127.0.0.1 -c brevant --timeout 200 --retries 0",
                     "device 127.0.0.1 options -c brevant --timeout 200 --retries 0"},
                    &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 2u);
    for (const KelvOutput& run : runs) {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Has(run.out, "undecodable answer (-250)")) << run.out;
    }
}

// A job is told cancelled only when the device's answer is a response without error
// that echoes the object set; any other answer is said and the command fails.
class KelvCancelTest : public KelvDeviceTest,
                       public ::testing::WithParamInterface<std::pair<MibAgent::Fault, const char*>> {};

TEST_P(KelvCancelTest, CancelIsToldOnlyWhenTheAnswerEchoesIt) {
    const MibAgent::Fault fault = GetParam().first;
    agent_setup_ = [fault](MibAgent& agent) { agent.fault(fault); };
    bool skipped = false;
    std::vector<KelvOutput> runs =
        InNamespace({"device 127.0.0.1 cancel AB -c brevant --timeout 300 --retries 0"}, &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 1u);
    if (fault == MibAgent::Fault::kNone) {
        EXPECT_EQ(runs[0].status, 0) << runs[0].out;
        EXPECT_TRUE(Has(runs[0].out, "job AB cancelled")) << runs[0].out;
        return;
    }
    EXPECT_EQ(runs[0].status, 1) << runs[0].out;
    EXPECT_FALSE(Has(runs[0].out, "cancelled\n")) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, std::string("kelv device: cancelling the job: ") + GetParam().second))
        << runs[0].out;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, KelvCancelTest,
    ::testing::Values(std::make_pair(MibAgent::Fault::kNone, ""),
                      std::make_pair(MibAgent::Fault::kGenErrSet,
                                     "the device answered with an error status (-254)"),
                      std::make_pair(MibAgent::Fault::kEmptySet,
                                     "the device's answer does not echo the objects set (-255)"),
                      std::make_pair(MibAgent::Fault::kEndOfViewSet,
                                     "the device's answer does not echo the objects set (-255)"),
                      std::make_pair(MibAgent::Fault::kOtherObjectSet,
                                     "the device's answer does not echo the objects set (-255)"),
                      std::make_pair(MibAgent::Fault::kGetTypedSet, "undecodable answer (-250)")));

// An answer that does not match its request, or that is damaged, is refused at once
// as undecodable: never shown as the device's state, never an endless walk, never
// told as silence after the time-out (20 s here, which no row comes near).
struct DamagedAnswer {
    MibAgent::Fault fault;
    const char* args;
};

class KelvDamagedAnswerTest : public KelvDeviceTest, public ::testing::WithParamInterface<DamagedAnswer> {};

TEST_P(KelvDamagedAnswerTest, IsRefusedAtOnce) {
    const DamagedAnswer c = GetParam();
    agent_setup_ = [&c](MibAgent& agent) { agent.fault(c.fault); };
    bool skipped = false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<KelvOutput> runs = InNamespace(
        {std::string("device 127.0.0.1 ") + c.args + " -c brevant --timeout 20000 --retries 0"}, &skipped);
    const auto spent = std::chrono::steady_clock::now() - start;
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, 1) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, "undecodable answer (-250)\n")) << runs[0].out;
    EXPECT_FALSE(Has(runs[0].out, "Storage (")) << runs[0].out;
    EXPECT_LT(spent, std::chrono::seconds(20)) << "the time-out was waited out";
}

INSTANTIATE_TEST_SUITE_P(Answers, KelvDamagedAnswerTest,
                         ::testing::Values(DamagedAnswer{MibAgent::Fault::kRepeated, "status"},
                                           DamagedAnswer{MibAgent::Fault::kReversed, "status"},
                                           DamagedAnswer{MibAgent::Fault::kOnePast, "options"},
                                           DamagedAnswer{MibAgent::Fault::kSwappedTypes, "status"},
                                           DamagedAnswer{MibAgent::Fault::kEmptyIntegers, "options"},
                                           DamagedAnswer{MibAgent::Fault::kOtherVersion, "options"},
                                           DamagedAnswer{MibAgent::Fault::kOtherVersion, "status -v 2c"},
                                           DamagedAnswer{MibAgent::Fault::kTagA4, "options"},
                                           DamagedAnswer{MibAgent::Fault::kTagA7, "options -v 2c"},
                                           DamagedAnswer{MibAgent::Fault::kTagA9, "options"},
                                           DamagedAnswer{MibAgent::Fault::kTag30, "options"},
                                           DamagedAnswer{MibAgent::Fault::kShortBy1, "options"},
                                           DamagedAnswer{MibAgent::Fault::kShortBy10, "status"}));

// A damaged SNMPv3 answer (the engine-ID probe's too) ends the command at once with
// its own code, never as silence after the time-out (20 s, which no row comes near).
struct DamagedV3Answer {
    DamagingRelay::Damage damage;
    bool probe_too;
    const char* message;
};

class KelvDamagedV3AnswerTest : public KelvDeviceTest,
                                public ::testing::WithParamInterface<DamagedV3Answer> {};

TEST_P(KelvDamagedV3AnswerTest, EndsAtOnceWithItsCode) {
    if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
    const DamagedV3Answer c = GetParam();
    WriteHostFile("auth.txt", "sha-auth-phrase\n");
    setenv("KELV_SNMP_PRIV_PASS", "aes-priv-phrase", 1);
    const std::string user =
        "-v 3 -u kelvsha -l authPriv -a SHA -x AES --auth-pass-file '" + root() + "/auth.txt'";
    relay_ = std::make_pair(c.damage, c.probe_too);
    bool skipped = false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<KelvOutput> runs =
        InNamespace({"device 127.0.0.1 status " + user + " --timeout 20000 --retries 0"}, &skipped,
                    "snmpd_v3.conf", "device 127.0.0.1 jobs " + user + " --timeout 300 --retries 0");
    const auto spent = std::chrono::steady_clock::now() - start;
    unsetenv("KELV_SNMP_PRIV_PASS");
    relay_.reset();
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, 1) << runs[0].out;
    EXPECT_TRUE(Has(runs[0].out, c.message)) << runs[0].out;
    EXPECT_LT(spent, std::chrono::seconds(20)) << "the time-out was waited out";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, KelvDamagedV3AnswerTest,
    ::testing::Values(
        DamagedV3Answer{DamagingRelay::Damage::kLastByte, false,
                        "SNMPv3 authentication failed (wrong authentication pass phrase, or an answer "
                        "damaged on the way) (-213)"},
        DamagedV3Answer{DamagingRelay::Damage::kHalf, true, "undecodable answer (-250)"}));

// What is wrong with an address or a time-out is named, before anything is sent.
TEST_F(KelvDeviceTest, BadAddressesAndTimeOutsAreNamed) {
    const std::string kelv = BuildOut() + "/kelv";
    const struct {
        std::string args, message;
        int status;
    } cases[] = {
        {"device 999.1.1.1 options",
         "kelv device: 999.1.1.1 is not an IPv4 address (four numbers from 0 to 255)", 1},
        {"device '' options", "kelv device: the address is empty", 1},
        {"device " + std::string(5000, '7') + " options",
         "kelv device: the address is too long for an IP address", 1},
        {"devices --address printer.example",
         "kelv devices: printer.example is not an IP address (host names are not looked up", 1},
        {"device 127.0.0.3:162 options",
         "kelv device: 127.0.0.3:162 names a port: the device is always asked at port 161", 1},
        {"devices --address 127.0.0.1 --timeout 99999999999", "--timeout takes milliseconds from 0 to 600000",
         2},
        // Only dotted decimal: the lax forms of the resolver would reach another address.
        {"device 0177.0.0.1 options",
         "kelv device: 0177.0.0.1 is not an IPv4 address (four numbers from 0 to 255, without leading zeros)",
         1},
        {"device 127.000.000.001 options",
         "kelv device: 127.000.000.001 is not an IPv4 address (four numbers from 0 to 255, without leading "
         "zeros)",
         1},
        {"devices --address 192.168.001.010",
         "kelv devices: 192.168.001.010 is not an IPv4 address (four numbers from 0 to 255, without leading "
         "zeros)",
         1},
        {"device 2130706433 options",
         "kelv device: 2130706433 is not an IPv4 address (four numbers from 0 to 255)", 1},
        {"device 127.1 options", "kelv device: 127.1 is not an IPv4 address (four numbers from 0 to 255)", 1},
        {"device 0x7f000001 options",
         "kelv device: 0x7f000001 is not an IP address (host names are not looked up", 1},
        {"device fe80::1%nosuch options",
         "kelv device: fe80::1%nosuch names no network interface of this host after its '%' (zone "
         "\"nosuch\")",
         1},
    };
    // Side by side: each run only starts and reads its arguments.
    std::vector<std::future<KelvOutput>> runs;
    for (const auto& c : cases)
        runs.push_back(
            std::async(std::launch::async, [&] { return Kelv(kelv, "--root '" + root() + "' " + c.args); }));
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        KelvOutput r = runs[i].get();
        EXPECT_EQ(r.status, c.status) << c.args.substr(0, 60) << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, c.message)) << c.args.substr(0, 60) << "\n" << r.out;
    }
}

}  // namespace
}  // namespace kelv::pm
