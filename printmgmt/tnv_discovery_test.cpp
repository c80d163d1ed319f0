// Discovery by broadcast, only inside network namespaces the test makes: a client
// namespace with a bridge, and one namespace per agent linked to it by a veth pair
// (skipped with a message where namespaces cannot be made). Agents answer in a set
// order, one with a garbage datagram first, others with unsupported or non-OID
// answers that discovery drops.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "tnv_api.h"
#include "tnv_find_device.h"
#include "tnv_test_agent.h"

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
        for (int k = 0; k < static_cast<int>(sizeof kAgents / sizeof kAgents[0]) && code == 0; ++k) {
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
