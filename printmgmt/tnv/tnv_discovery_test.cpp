// Discovery by broadcast, only inside network namespaces the test makes: a client
// namespace with a bridge, and one namespace per agent linked to it by a veth pair
// (skipped with a message where namespaces cannot be made). Agents answer in a set
// order, one with a garbage datagram first, others with unsupported or non-OID
// answers that discovery drops. SNMPv3: snmpsim in each agent namespace with an SNMPv3
// user, found by the user's engine-ID probe to the broadcast address (snmpd gave no
// answer to a broadcast probe there).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printmgmt/tnv/tnv_api.h"
#include "printmgmt/tnv/tnv_find_device.h"
#include "printmgmt/tnv/tnv_test_agent.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using namespace snmptest;

struct AgentSpec {
    const char* sys_object_id;
    int type;
    int delay_ms;
    bool garbage_first;
};

const AgentSpec kAgents[] = {
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.1", kTypeOid, 0, false},          // 10.202.0.2 Brevant-IV K11
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.2.1.5", kTypeOid, 150, false},    // .3 Salvent-IV K21
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.25", kTypeOid, 0, false},         // .4 unsupported: dropped
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.2", kTypeOctetString, 0, false},  // .5 no OID: dropped
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.3", kTypeOid, 300, true},         // .6 garbage, then Brevant-IV K31
};

// SNMPv3 agents: snmpsim serving the device of each sysObjectID (the third unsupported).
const char* const kV3Agents[] = {
    "1.3.6.1.4.1.91762.1.11.93.1.34.41.1",      // 10.202.0.2 Brevant-IV K11
    "1.3.6.1.4.1.91762.1.11.93.1.35.17.2.1.5",  // .3 Salvent-IV K21
    "1.3.6.1.4.1.91762.1.11.93.1.35.17.25",     // .4 unsupported: dropped
};
const char kSnmpsim[] = "/usr/bin/snmpsimd";
// Set before the namespaces are made: the agents serve an SNMPv3 user; their files
// go below this folder.
bool g_v3_agents = false;
std::string g_v3_dir;

int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The agent process of namespace k: waits for its link, configures it, serves.
[[noreturn]] void AgentMain(int k, int go_fd, int ready_fd) {
    char byte;
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    if (write(ready_fd, "u", 1) != 1 || read(go_fd, &byte, 1) != 1) _exit(2);
    std::string link = "ka" + std::to_string(k);
    std::string address = "10.202.0." + std::to_string(k + 2) + "/24";
    if (Run("ip link set lo up && ip addr add " + address + " dev " + link + " && ip link set " + link + " up") != 0)
        _exit(3);
    if (g_v3_agents) {
        // snmpsim becomes this process, so the test's kill ends it; the client retries
        // until every agent answers. Its data file is named by the context "agent".
        const std::string base = g_v3_dir + "/agent" + std::to_string(k);
        std::filesystem::create_directories(base + "/data");
        std::filesystem::create_directories(base + "/cache");
        std::ofstream(base + "/data/agent.snmprec") << "1.3.6.1.2.1.1.2.0|6|" << kV3Agents[k] << "\n";
        Run("chmod -R a+rwX " + g_v3_dir);
        if (write(ready_fd, "r", 1) != 1) _exit(4);
        const std::string data = "--data-dir=" + base + "/data", cache = "--cache-dir=" + base + "/cache";
        const char* argv[] = {kSnmpsim,
                              data.c_str(),
                              cache.c_str(),
                              "--agent-udpv4-endpoint=0.0.0.0:161",
                              "--logging-method=null",
                              "--v3-only",
                              "--v3-user=kelvsha",
                              "--v3-auth-key=sha-auth-phrase",
                              "--v3-auth-proto=SHA",
                              "--v3-priv-key=aes-priv-phrase",
                              "--v3-priv-proto=AES",
                              "--process-user=nobody",
                              "--process-group=nogroup",
                              nullptr};
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(kSnmpsim, const_cast<char* const*>(argv));
        _exit(5);
    }
    {
        MibAgent agent(161, kAgents[k].delay_ms, kAgents[k].garbage_first);
        agent.set("1.3.6.1.2.1.1.2.0", kAgents[k].type, kAgents[k].sys_object_id);
        if (write(ready_fd, "r", 1) != 1) _exit(4);
        for (;;) pause();
    }
}

// Runs `body` in a client namespace linked to one namespace per agent; answers the
// body's exit code, 77 when the namespaces cannot be made.
int InDiscoveryNamespaces(int (*body)()) {
    pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        if (Run("ip link set lo up && ip link add br0 type bridge && ip addr add 10.202.0.1/24 dev br0 && "
                "ip link set br0 up && ip route add default dev br0") != 0)
            _exit(77);
        std::vector<pid_t> agents;
        int code = 0;
        const int agent_count =
            g_v3_agents ? static_cast<int>(std::size(kV3Agents)) : static_cast<int>(std::size(kAgents));
        for (int k = 0; k < agent_count && code == 0; ++k) {
            int go[2], ready[2];
            if (pipe(go) != 0 || pipe(ready) != 0) _exit(77);
            pid_t agent = fork();
            if (agent == 0) AgentMain(k, go[0], ready[1]);
            agents.push_back(agent);
            std::string kc = "kc" + std::to_string(k), ka = "ka" + std::to_string(k);
            // The agent's end of the link moves once its process has its own namespace.
            char byte = 'g';
            if (read(ready[0], &byte, 1) != 1 || byte != 'u' ||
                Run("ip link add " + kc + " type veth peer name " + ka + " && ip link set " + ka + " netns " +
                    std::to_string(agent) + " && ip link set " + kc + " master br0 && ip link set " + kc +
                    " up") != 0 ||
                write(go[1], &byte, 1) != 1 || read(ready[0], &byte, 1) != 1 || byte != 'r')
                code = 77;
        }
        if (code == 0) code = body();
        for (pid_t agent : agents) {
            kill(agent, SIGKILL);
            waitpid(agent, nullptr, 0);
        }
        _exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 77;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Written by the body in the child namespace, read back by the test; named before
// the fork so both sides know it.
std::string g_report_path;

const std::string& ReportPath() {
    return g_report_path;
}

// "address model oid" per device, in the order handed out.
std::string Devices(TNVHANDLE h) {
    std::string out;
    char address[64], model[64], oid[64];
    uint8_t flag = 7;
    while (TNVGetDeviceNext(h, address, model, &flag, oid) == 1) {
        out += std::string(address) + " " + model + " " + oid + (flag == 0 ? "" : " flag!") + "\n";
    }
    return out;
}

int DiscoveryBody() {
    std::ostringstream report;
    TNVHANDLE h = nullptr;
    if (TNVInit(&h) != 0) return 1;
    int32_t count = -1;
    int r = TNVFindDeviceSNMP(h, "10.202.0.255", 1, 600, 0, &count);
    report << "all " << r << " " << count << "\n" << Devices(h);
    TNVFindResetPosition(h);
    report << "again\n" << Devices(h);
    (void)TNVFindAddFilter(h, "1.3.6.1.4.1.91762.1.11.93.1.34");
    r = TNVFindDeviceSNMP(h, "10.202.0.255", 1, 600, 0, &count);
    report << "brevant " << r << " " << count << "\n" << Devices(h);
    TNVFindClearFilter(h);
    (void)TNVFindAddFilter(h, "1.3.6.1.4.1.91762.1.11.93.1.35");
    r = TNVFindDeviceSNMP(h, nullptr, 1, 600, 0, &count);
    report << "salvent " << r << " " << count << "\n" << Devices(h);
    TNVFindClearFilter(h);
    TNVUnInit(h);
    std::ofstream(ReportPath()) << report.str();
    return 0;
}

class DiscoveryTest : public kelv::testing::RootTest {};

TEST_F(DiscoveryTest, BroadcastListsSupportedAnswersNewestFirst) {
    g_report_path = "/tmp/kelv-discovery-" + std::to_string(getpid()) + ".txt";
    std::remove(ReportPath().c_str());
    int code = InDiscoveryNamespaces(DiscoveryBody);
    if (code == 77) GTEST_SKIP() << "cannot create network namespaces linked by veth pairs here";
    ASSERT_EQ(code, 0);
    std::ifstream in(ReportPath());
    std::stringstream text;
    text << in.rdbuf();
    std::remove(ReportPath().c_str());
    const std::string k11 = "10.202.0.2 Brevant-IV K11 1.3.6.1.4.1.91762.1.11.93.1.34.41.1\n";
    const std::string k21 = "10.202.0.3 Salvent-IV K21 1.3.6.1.4.1.91762.1.11.93.1.35.17.2.1.5\n";
    const std::string k31 = "10.202.0.6 Brevant-IV K31 1.3.6.1.4.1.91762.1.11.93.1.34.41.3\n";
    EXPECT_EQ(text.str(), "all 0 3\n" + k31 + k21 + k11 + "again\n" + k31 + k21 + k11 + "brevant 0 2\n" + k31 +
                              k11 + "salvent 0 1\n" + k21);
}

// A user's discovery over SNMPv3: every agent answers the engine-ID probe; the devices
// (sorted, as the agents answer in no set order) and a wrong pass phrase that finds none.
// Each discovery listens for its whole time-out (and the wrong phrase's requests wait out
// theirs): short ones, as the first loop runs until every agent is up.
int V3DiscoveryBody() {
    std::ostringstream report;
    TNVHANDLE h = nullptr;
    if (TNVInit(&h) != 0) return 1;
    TNVUsmParams params{};
    std::snprintf(params.user, sizeof params.user, "kelvsha");
    params.security_level = 2;
    params.auth_protocol = 2;
    params.priv_protocol = 2;
    std::snprintf(params.auth_passphrase, sizeof params.auth_passphrase, "sha-auth-phrase");
    std::snprintf(params.priv_passphrase, sizeof params.priv_passphrase, "aes-priv-phrase");
    std::snprintf(params.context_name, sizeof params.context_name, "agent");
    int32_t count = -1;
    int r = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        r = TNVFindDeviceSNMPEx(h, "10.202.0.255", 1, 2, &params, 500, 0, &count);
        if (r == 0 && count == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    std::string devices = Devices(h);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = devices.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(devices.substr(at, end + 1 - at));
    std::sort(lines.begin(), lines.end());
    report << "user " << r << " " << count << "\n";
    for (const std::string& line : lines) report << line;
    std::snprintf(params.auth_passphrase, sizeof params.auth_passphrase, "not-the-phrase");
    r = TNVFindDeviceSNMPEx(h, nullptr, 1, 2, &params, 400, 0, &count);
    report << "wrong " << r << " " << count << "\n" << Devices(h);
    TNVUnInit(h);
    std::ofstream(ReportPath()) << report.str();
    return 0;
}

TEST_F(DiscoveryTest, V3UserFindsTheAgentsByBroadcast) {
    if (access(kSnmpsim, X_OK) != 0) GTEST_SKIP() << kSnmpsim << " is missing (Debian package snmpsim)";
    char pattern[] = "/tmp/kelv-discovery-v3-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    g_v3_dir = pattern;
    g_v3_agents = true;
    g_report_path = g_v3_dir + "/report.txt";
    int code = InDiscoveryNamespaces(V3DiscoveryBody);
    g_v3_agents = false;
    std::ifstream in(ReportPath());
    std::stringstream text;
    text << in.rdbuf();
    std::error_code ignored;
    std::filesystem::remove_all(g_v3_dir, ignored);
    if (code == 77) GTEST_SKIP() << "cannot create network namespaces linked by veth pairs here";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(text.str(),
              "user 0 2\n"
              "10.202.0.2 Brevant-IV K11 1.3.6.1.4.1.91762.1.11.93.1.34.41.1\n"
              "10.202.0.3 Salvent-IV K21 1.3.6.1.4.1.91762.1.11.93.1.35.17.2.1.5\n"
              "wrong 0 0\n");
}

TEST(DiscoveryObject, FiltersCursorAndModelTable) {
    EXPECT_STREQ(SupportedModelName("1.3.6.1.4.1.91762.1.11.93.1.35.17.2.1.5"), "Salvent-IV K21");
    EXPECT_STREQ(SupportedModelName("1.3.6.1.4.1.91762.1.11.93.1.34.41.3.1"), "Brevant-IV K31");
    EXPECT_EQ(SupportedModelName("1.3.6.1.4.1.91762.1.11.93.1.35.17.25"), nullptr);
    EXPECT_EQ(SupportedModelName("1.3.6.1.4.1.91762.1.11.93.1.35.17"), nullptr);
    CTNVFindDevice find;
    char address[64], model[64], oid[64];
    uint8_t flag = 0;
    EXPECT_FALSE(find.next_device(address, model, &flag, oid));
    find.reset_position();  // nothing before the first discovery
    EXPECT_FALSE(find.next_device(address, model, &flag, oid));
}

}  // namespace
}  // namespace kelv::pm
