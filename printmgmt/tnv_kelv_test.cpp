// "kelv devices" and "kelv device" as people use them, against the tests' agent
// serving testdata/brevant.snmprec on port 161 of a network namespace the test
// makes (kelv itself always talks to port 161; skipped where no namespace can be
// made), and against snmpd's SNMPv3 users (testdata/snmpd_v3.conf) there.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "snmp_agent_process.h"
#include "testing/root_fixture.h"
#include "tnv_test_agent.h"

namespace kelv::pm {
namespace {

using namespace snmptest;
namespace fs = std::filesystem;

// Runs the built kelv program through the shell and checks its exit status and printed text.
// InNamespace forks a child that enters its own network namespace, starts an agent on port 161
// there, runs the argument lines in order and writes the outcomes to a report file. The parent
// waits for the child and reads the report back into the KelvOutput list that the tests inspect.
// Exit code 77 from the child means that no namespace could be made, and the test is skipped.
const fs::path kTestData = KELV_PRINTMGMT_TESTDATA;
const char kSnmpd[] = "/usr/sbin/snmpd";

// One finished run. The status is -1 when kelv could not be started through popen or the command
// did not exit normally; out holds standard output and standard error mixed.
struct KelvOutput {
    int status;
    std::string out;
};

// Only the program path is quoted here. The arguments go to the shell as they are, so it splits
// them, and a caller must quote paths inside them itself.
KelvOutput Kelv(const std::string& kelv, const std::string& args) {
    KelvOutput run{-1, {}};
    FILE* pipe = popen(("'" + kelv + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // Called only after reading to the end of the output: kelv could otherwise still be blocked on
    // a full pipe, or be cut off while writing.
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class KelvDeviceTest : public kelv::testing::RootTest {
  protected:
    // Runs kelv with each argument line inside a namespace whose loopback serves
    // the supported device; the runs in order, or none when skipped.
    // With `v3`, snmpd serves its SNMPv3 users on port 161 instead, playing a supported
    // device; `ready` is run until it succeeds before the lines.
    std::vector<KelvOutput> InNamespace(const std::vector<std::string>& lines, bool* skipped, bool v3 = false,
                                        const std::string& ready = "") {
        std::string kelv = BuildOut() + "/kelv";
        // Built before the fork, so that parent and child use the same path.
        std::string report = root() + "/kelv-runs.txt";
        pid_t child = fork();
        if (child == 0) {
            if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up >/dev/null 2>&1") != 0) _exit(77);
            // In the v3 case this agent must stay off port 161, because snmpd binds it below.
            MibAgent agent(v3 ? 0 : 161, 0, false);
            agent.load((kTestData / "brevant.snmprec").string());
            agent.write_community("brevant");
            // The run with community "nobody" relies on this setting to get no answer.
            agent.read_community("brevant");
            snmptest::AgentProcess snmpd;
            if (v3) {
                std::ifstream in(kTestData / "snmpd_v3.conf");
                std::stringstream text;
                text << in.rdbuf();
                std::string conf = text.str();
                // 11 is the length of the marker @ADDRESSES@, nine letters and two signs. The
                // marker must be present in the file: when find gives npos, replace throws.
                conf.replace(conf.find("@ADDRESSES@"), 11, "udp:127.0.0.1:161");
                // Makes snmpd report the object identifier of a supported device, without which
                // kelv would refuse it.
                conf += "sysObjectID .1.3.6.1.4.1.91762.1.11.93.1.34.41.1\n";
                std::ofstream(root() + "/snmpd.conf") << conf;
                if (!snmpd.start({kSnmpd, "-f", "-Lo", "-C", "-c", root() + "/snmpd.conf", "-p",
                                  root() + "/snmpd.pid", "-M", "/nonexistent", "-m", ""},
                                 {"SNMP_PERSISTENT_DIR=" + root() + "/snmpd-persist", "MIBS="}))
                    _exit(3);
                // Up to 50 tries, ending at the first that exits with 0. Without this wait, the
                // first line could run before snmpd listens.
                bool up = false;
                for (int i = 0; i < 50 && !up; ++i)
                    up = Kelv(kelv, "--root '" + root() + "' " + ready).status == 0;
                if (!up) {
                    snmpd.stop();  // _exit runs no destructors
                    _exit(4);
                }
            }
            std::ofstream out(report);
            for (const std::string& line : lines) {
                KelvOutput r = Kelv(kelv, "--root '" + root() + "' " + line);
                // Each record is the status, the byte count and then the raw output. Status 2 with
                // output "no" and a newline is stored as 2, 3 and those three bytes. The count
                // lets output of several lines be read back exactly.
                out << r.status << "\n" << r.out.size() << "\n" << r.out;
            }
            // Closed by hand because _exit does not flush C++ streams, and the report would be
            // lost or cut short.
            out.close();
            snmpd.stop();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<KelvOutput> runs;
        *skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
        // Exit codes such as 3 and 4, or death by a signal, fail the test here but still return
        // the runs that were read. The callers therefore assert the number of runs before
        // indexing.
        EXPECT_TRUE(*skipped || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "namespace child " << status;
        std::ifstream in(report);
        for (size_t i = 0; i < lines.size(); ++i) {
            KelvOutput r;
            size_t size = 0;
            // A missing or shortened report ends the loop, leaving fewer runs than lines.
            if (!(in >> r.status >> size)) break;
            // The extraction stops in front of the newline after the size. It is taken here so
            // that the read starts at the first byte of output.
            in.get();
            r.out.resize(size);
            in.read(r.out.data(), static_cast<std::streamsize>(size));
            runs.push_back(r);
        }
        return runs;
    }
};

bool Has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

TEST_F(KelvDeviceTest, ListsOptionsStatusJobsAndCancels) {
    bool skipped = false;
    // The lines share one agent and run in order, so the job list is taken before the cancel
    // changes anything.
    std::vector<KelvOutput> runs = InNamespace(
        {"device 127.0.0.1 options -c brevant", "device 127.0.0.1 status -v 2c -c brevant --timeout 1000",
         "device 127.0.0.1 jobs -c brevant", "device 127.0.0.1 cancel AB", "device 127.0.0.1 cancel AB -c brevant",
         "devices --address 127.0.0.1 -c brevant", "devices --address 127.0.0.1 -c brevant --filter 1.3.6.1.4.1.91762.1.11.93.1.35",
         "device 127.0.0.1 options -c nobody --timeout 200 --retries 0", "device 127.0.0.1 options -v 4"},
        &skipped);
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    // The run of spaces is part of the check: values are printed in an aligned column.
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

    EXPECT_EQ(runs[3].status, 2) << runs[3].out;  // no write community given
    EXPECT_TRUE(Has(runs[3].out, "needs a community")) << runs[3].out;
    EXPECT_EQ(runs[4].status, 0) << runs[4].out;
    EXPECT_TRUE(Has(runs[4].out, "job AB cancelled")) << runs[4].out;

    EXPECT_EQ(runs[5].status, 0) << runs[5].out;
    EXPECT_TRUE(Has(runs[5].out, "127.0.0.1")) << runs[5].out;
    EXPECT_TRUE(Has(runs[5].out, "Brevant-IV K21")) << runs[5].out;
    // The device's identifier lies under the .34 branch, so a filter on .35 drops its answer.
    EXPECT_TRUE(Has(runs[6].out, "no supported devices answered")) << runs[6].out;

    // Status 1 stands for a request that failed at the device, while 2 below marks a command line
    // that kelv rejects.
    EXPECT_EQ(runs[7].status, 1) << runs[7].out;
    EXPECT_TRUE(Has(runs[7].out, "no answer within the time-out")) << runs[7].out;
    EXPECT_EQ(runs[8].status, 2) << runs[8].out;
    EXPECT_TRUE(Has(runs[8].out, "-v takes 1, 2c or 3")) << runs[8].out;
}

TEST_F(KelvDeviceTest, PassPhrasesComeFromAFileOrTheEnvironment) {
    // No agent answers this SNMPv3 user; the pass phrases
    // are read all the same and never needed on the command line.
    WriteHostFile("auth.txt", "file-auth-phrase\n");
    // Set before the fork, so that the child and the kelv runs inherit it; unset afterwards to
    // keep it out of later tests.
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
    // The unreadable file is reported although this line names no user either.
    EXPECT_TRUE(Has(runs[1].out, "cannot read /nonexistent/file")) << runs[1].out;
    EXPECT_EQ(runs[2].status, 2) << runs[2].out;
}

// An SNMPv3 user reads the device at port 161 (snmpd plays a supported device without
// the maker's objects: its status and job tables), the authentication pass phrase from
// a file and the privacy pass phrase from the environment; a wrong pass phrase is
// reported as a refused user.
TEST_F(KelvDeviceTest, V3UsersReadTheDevice) {
    if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is missing (Debian package snmpd)";
    WriteHostFile("auth.txt", "sha-auth-phrase\n");
    WriteHostFile("wrong.txt", "not-the-phrase\n");
    setenv("KELV_SNMP_PRIV_PASS", "aes-priv-phrase", 1);
    // The readiness probe uses this same user, so once the lines start, snmpd is known to accept
    // it.
    const std::string user =
        "-v 3 -u kelvsha -l authPriv -a SHA -x AES --auth-pass-file '" + root() + "/auth.txt'";
    bool skipped = false;
    std::vector<KelvOutput> runs =
        InNamespace({"device 127.0.0.1 status " + user, "device 127.0.0.1 jobs " + user,
                     "device 127.0.0.1 status -v 3 -u kelvmd5 -l authPriv -a MD5 -x DES --auth-pass-file '" +
                         root() + "/wrong.txt' --timeout 300 --retries 0"},
                    &skipped, true, "device 127.0.0.1 jobs " + user + " --timeout 300 --retries 0");
    unsetenv("KELV_SNMP_PRIV_PASS");
    if (skipped) GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].status, 0) << runs[0].out;
    // The loopback that InNamespace brought up is visible through snmpd's own tables.
    EXPECT_TRUE(Has(runs[0].out, "network interface lo")) << runs[0].out;
    EXPECT_EQ(runs[1].status, 0) << runs[1].out;
    // An empty job table is a success with a count of 0, not an error.
    EXPECT_TRUE(Has(runs[1].out, "Jobs (0)")) << runs[1].out;
    EXPECT_EQ(runs[2].status, 1) << runs[2].out;
    EXPECT_TRUE(Has(runs[2].out, "the SNMPv3 user was refused (unknown user or wrong pass phrase) (-214)"))
        << runs[2].out;
}

}  // namespace
}  // namespace kelv::pm
