// Datagram sockets on loopback (127.0.0.1 and [::1]) with time-outs, the cut
// datagram, bad arguments and addresses, and broadcast and multicast inside a
// network namespace that the test makes itself.
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/net/fresh_socket_binding_test_support.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using DataGramSocketTest = kelv::testing::RootTest;

// Releases the socket at the end of the scope, also when a failed ASSERT leaves the test early. A
// null pointer is fine, so it can wrap a creation that is expected to fail.
struct Owned {
    DataGramSocket* socket = nullptr;
    ~Owned() {
        if (socket) socket->release();
    }
};
// The same for an address. receive writes straight into the member, so it should be null before
// each call; an address still held there would be lost without a release.
struct OwnedAddress {
    IPmcNetworkAddress* address = nullptr;
    ~OwnedAddress() {
        if (address) address->release();
    }
};

// Builds a destination that the caller must release. The text is not required to be a valid
// address: the bad-argument test makes one from "not-an-address" and leaves the refusal to send.
IPmcNetworkAddress* Peer(const char* text, uint16_t port, int transport) {
    int error = 0;
    IPmcNetworkAddress* a = CreateNetworkAddress(&error);
    EXPECT_EQ(a->set(text, static_cast<IPmcNetworkAddress::EProtocol>(transport), port), 0);
    return a;
}

// `transport` is the number given to CreateDataGramSocket, and `loopback` is both the destination
// and the exact sender text expected back.
struct LoopbackCase {
    int transport;
    const char* loopback;
};

class LoopbackTest : public kelv::testing::RootTest, public ::testing::WithParamInterface<LoopbackCase> {};

TEST_P(LoopbackTest, SendAndReceiveWithTheSenderAddress) {
    const LoopbackCase c = GetParam();
    // Both sockets ask for port 0, so the test depends on no fixed port and can run beside others.
    Owned a, b;
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &a.socket), 0);
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &b.socket), 0);
    uint16_t port_a = a.socket->local_address()->get_port();
    uint16_t port_b = b.socket->local_address()->get_port();
    EXPECT_NE(port_a, 0);  // the port the system chose
    EXPECT_NE(port_a, port_b);
    OwnedAddress to{Peer(c.loopback, port_b, c.transport)};
    const std::string payload = "public\x30\x26\x02\x01";
    ASSERT_EQ(a.socket->send(payload.data(), static_cast<int>(payload.size()), to.address), 0);
    char buffer[kMaxDatagramSize];
    int received = -1;
    OwnedAddress from;
    ASSERT_EQ(b.socket->receive(buffer, sizeof buffer, 2000, &received, &from.address), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(received)), payload);
    ASSERT_NE(from.address, nullptr);
    // Checks the conversion in both directions: the text went through to_sockaddr on sending and
    // must come back from from_sockaddr in the same form, "::1" rather than the long spelling for
    // IPv6.
    EXPECT_STREQ(from.address->get_text(), c.loopback);
    EXPECT_EQ(from.address->get_port(), port_a);
    EXPECT_EQ(from.address->get_family(), c.transport);

    // Nothing more is waiting: a time-out of 0 polls once.
    OwnedAddress none;
    // The clock covers both calls, but only the second is meant to wait. The bound of 140 ms
    // leaves 10 ms of slack for a timer that fires slightly early.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.socket->receive(buffer, sizeof buffer, 0, &received, &none.address), kPmTimeout);
    EXPECT_EQ(b.socket->receive(buffer, sizeof buffer, 150, &received, &none.address), kPmTimeout);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(140));
    EXPECT_EQ(none.address, nullptr);
}

TEST_P(LoopbackTest, DatagramLargerThanTheBufferIsDroppedWithAnError) {
    const LoopbackCase c = GetParam();
    Owned a, b;
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &a.socket), 0);
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &b.socket), 0);
    OwnedAddress to{Peer(c.loopback, b.socket->local_address()->get_port(), c.transport)};
    // 2000 bytes against a receive buffer of 100. The small datagram is sent straight after it, so
    // the second receive shows that the first took the big one out of the queue.
    std::string big(2000, 'B');
    ASSERT_EQ(a.socket->send(big.data(), static_cast<int>(big.size()), to.address), 0);
    ASSERT_EQ(a.socket->send("next", 4, to.address), 0);
    char small[100];
    int received = -1;
    OwnedAddress from;
    EXPECT_EQ(b.socket->receive(small, sizeof small, 2000, &received, &from.address), kPmReceiveFailed);
    // Starts at -1, so the 0 shows that receive cleared it even though it failed.
    EXPECT_EQ(received, 0);
    EXPECT_EQ(from.address, nullptr);
    // The cut datagram is gone; the next one arrives whole.
    ASSERT_EQ(b.socket->receive(small, sizeof small, 2000, &received, &from.address), 0);
    EXPECT_EQ(std::string(small, static_cast<size_t>(received)), "next");
}

TEST_P(LoopbackTest, LargestDatagramFitsTheReceiveBuffer) {
    const LoopbackCase c = GetParam();
    Owned a, b;
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &a.socket), 0);
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &b.socket), 0);
    OwnedAddress to{Peer(c.loopback, b.socket->local_address()->get_port(), c.transport)};
    // For IPv4 this is 65535 less 20 bytes of IP header and 8 of UDP header, 65507. Both sizes lie
    // below kMaxDatagramSize, so the datagram must arrive whole.
    std::vector<char> largest(c.transport == 1 ? 65507 : 65487);  // the UDP payload limits
    // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a shifted or
    // missing stretch is likely to show in the comparison.
    for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i * 7);
    ASSERT_EQ(a.socket->send(largest.data(), static_cast<int>(largest.size()), to.address), 0);
    std::vector<char> buffer(kMaxDatagramSize);
    int received = 0;
    OwnedAddress from;
    ASSERT_EQ(b.socket->receive(buffer.data(), kMaxDatagramSize, 2000, &received, &from.address), 0);
    // Asserted, not merely expected, because the memcmp below makes sense only when the lengths
    // agree.
    ASSERT_EQ(received, static_cast<int>(largest.size()));
    EXPECT_EQ(std::memcmp(buffer.data(), largest.data(), largest.size()), 0);
}

TEST_P(LoopbackTest, BindingAPortInUseFails) {
    const LoopbackCase c = GetParam();
    // The first socket stays open until the end of the test, which keeps its port taken while the
    // second tries to bind it.
    Owned a, b;
    ASSERT_EQ(CreateDataGramSocket(c.transport, 0, &a.socket), 0);
    EXPECT_EQ(CreateDataGramSocket(c.transport, a.socket->local_address()->get_port(), &b.socket), kPmCannotBind);
    EXPECT_EQ(b.socket, nullptr);
}

// Transport 2 is left out because the host offers no IPX. The lambda gives each case a readable
// name, and gtest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Transports, LoopbackTest,
                         ::testing::Values(LoopbackCase{1, "127.0.0.1"}, LoopbackCase{4, "::1"}),
                         [](const auto& info) { return info.param.transport == 1 ? "IPv4" : "IPv6"; });

TEST_F(DataGramSocketTest, CreateLineNamesThePortTheSystemChose) {
    // Collects each log line in a string. It lives on the stack, so destroy() does nothing, and
    // the two query functions answer null since no other interface is offered.
    struct Lines final : ILogOutput {
        int query_interface(const char*, void** out) override { return *out = nullptr, -4; }
        int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
        int reserved_entry() override { return -5; }
        void destroy() override {}
        const char* kind() override { return "test"; }
        const char* name() override { return "lines"; }
        int write(const char* line) override { return text += line, text += '\n', 0; }
        std::string text;
    } lines;
    ILogger* logger = GetLogManager()->get_logger("socket", nullptr);
    // The logger outlives the test; its outputs and level go back as they were, so no
    // later test writes to this stack object.
    struct Restore {
        ILogger* logger;
        // Declared after `lines`, so it is destroyed first: the logger drops its pointer to the
        // output while that object still exists. The socket is declared later still and is gone
        // before the reset.
        ~Restore() {
            void* control = nullptr;
            if (logger->query_interface(kIidLoggerControl, &control) == 0)
                static_cast<ILoggerControl*>(control)->reset();
        }
    } restore{logger};
    logger->attach_output(&lines);
    // The line under test is written at debug level, so the logger has to let that level through
    // before the socket is created.
    logger->set_level(kLogDebug);
    Owned s;
    ASSERT_EQ(CreateDataGramSocket(1, 0, &s.socket), 0);
    unsigned port = s.socket->local_address()->get_port();
    char expected[64];
    // The port is known only after creation, so the expected text is built from local_address().
    // It also shows that the line is logged after the bound port was read back, not with the
    // requested 0.
    std::snprintf(expected, sizeof expected, " port:%u(0x%x)", port, port);
    EXPECT_NE(lines.text.find("Debug, create socket. id:0x"), std::string::npos) << lines.text;
    EXPECT_NE(lines.text.find(expected), std::string::npos) << lines.text;
}

TEST_F(DataGramSocketTest, BadArguments) {
    // A made-up value that is never dereferenced. Anything but null would do: it proves that a
    // refused call still clears the out pointer.
    DataGramSocket* socket = reinterpret_cast<DataGramSocket*>(1);
    EXPECT_EQ(CreateDataGramSocket(3, 0, &socket), kPmBadArgument);  // no such transport
    EXPECT_EQ(socket, nullptr);
    EXPECT_EQ(CreateDataGramSocket(0, 0, &socket), kPmBadArgument);
    EXPECT_EQ(CreateDataGramSocket(1, 0, nullptr), kPmBadArgument);
    // Number 2 passes the argument check and start-up and fails only in create_socket, hence a
    // different result from 3 and 0.
    EXPECT_EQ(CreateDataGramSocket(2, 0, &socket), kPmNoSocket);  // the host offers no IPX
    EXPECT_EQ(socket, nullptr);

    Owned s;
    ASSERT_EQ(CreateDataGramSocket(1, 0, &s.socket), 0);
    // `good` is valid, so each call that uses it can fail only for its other argument. `bad` is
    // refused when send tries to convert it.
    OwnedAddress good{Peer("127.0.0.1", 9, 1)}, bad{Peer("not-an-address", 9, 1)};
    char buffer[8];
    // Left without values on purpose of the checks below: receive tests its pointers before it
    // writes through them, and nothing here reads the results.
    int received;
    IPmcNetworkAddress* from;
    EXPECT_EQ(s.socket->send(nullptr, 1, good.address), kPmBadArgument);
    EXPECT_EQ(s.socket->send("x", 1, nullptr), kPmBadArgument);
    EXPECT_EQ(s.socket->send("x", 1, bad.address), kPmBadArgument);
    EXPECT_EQ(s.socket->receive(nullptr, 8, 0, &received, &from), kPmBadArgument);
    EXPECT_EQ(s.socket->receive(buffer, 8, 0, nullptr, &from), kPmBadArgument);
    EXPECT_EQ(s.socket->receive(buffer, 8, 0, &received, nullptr), kPmBadArgument);
    // The limited broadcast text converts; sending it without the broadcast flag fails.
    OwnedAddress all{Peer("255.255.255.255", 9, 1)};
    EXPECT_EQ(s.socket->send("x", 1, all.address), kPmSendFailed);
}

TEST_F(DataGramSocketTest, BroadcastAndMulticastSwitches) {
    Owned v4, v6;
    ASSERT_EQ(CreateDataGramSocket(1, 0, &v4.socket), 0);
    ASSERT_EQ(CreateDataGramSocket(4, 0, &v6.socket), 0);
    EXPECT_EQ(v4.socket->set_broadcast(true), 0);
    EXPECT_EQ(v4.socket->set_broadcast(false), 0);
    EXPECT_EQ(v6.socket->set_broadcast(true), 0);  // nothing to do for IPv6
    // Both transports refuse unreadable group text, but with different codes: kPmFailed here from
    // the IPv4 branch, kPmBadArgument below from the IPv6 parser.
    EXPECT_EQ(v4.socket->join_multicast("no.such.group"), kPmFailed);
    EXPECT_EQ(v4.socket->join_multicast(nullptr), kPmBadArgument);
    EXPECT_EQ(v6.socket->join_multicast("1:2:3"), kPmBadArgument);
    EXPECT_EQ(v6.socket->join_multicast("::1"), kPmFailed);  // parses, but is no group
}

TEST_F(DataGramSocketTest, ParseIpv6Text) {
    // `hex` is null for a text that must be refused; only the result is compared then.
    struct Row {
        const char* text;
        int result;
        const char* hex;  // 16 bytes
    };
    // The rows cover a gap at the start, in the middle, at the end and alone, upper-case digits,
    // too few groups, two gaps, and a gap that eight groups leave no room for.
    const Row rows[] = {
        {"ff02::1", 0, "ff020000000000000000000000000001"},
        {"ff02::", 0, "ff020000000000000000000000000000"},
        {"::", 0, "00000000000000000000000000000000"},
        {"::1", 0, "00000000000000000000000000000001"},
        {"1:2:3:4:5:6:7:8", 0, "00010002000300040005000600070008"},
        {"ff05::1:3", 0, "ff050000000000000000000000010003"},
        {"FF02:0:0:0:0:0:0:FB", 0, "ff0200000000000000000000000000fb"},
        {"1:2:3", -2, nullptr},
        {"1::2::3", -2, nullptr},
        {"1:2:3:4::5:6:7:8", -2, nullptr},
        {"", -2, nullptr},
        {nullptr, -2, nullptr},
    };
    for (const Row& row : rows) {
        uint8_t bytes[16] = {};
        EXPECT_EQ(ParseIpv6Text(row.text, bytes), row.result) << (row.text ? row.text : "(null)");
        if (!row.hex) continue;
        // 32 digits and a terminator. Each step writes two digits and a terminator, which the next
        // step overwrites, so only the last one stays.
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
        EXPECT_STREQ(hex, row.hex) << row.text;
    }
}

// The library is bound once per process: these run with the binding set aside.
TEST_F(DataGramSocketTest, Ipv6NeedsTheNameFunctions) {
    WithFreshSocketBinding([] {
        // The export has to be hidden before the first socket of the body is created, because that
        // is when the library gets bound.
        testhooks::HideExport("ws2_32.dll", "getaddrinfo");
        DataGramSocket* socket = nullptr;
        EXPECT_EQ(CreateDataGramSocket(4, 0, &socket), kPmNoLibrary);
        Owned v4;
        // The IPv4 strategy never asks for the name functions, so the same binding that refuses
        // IPv6 still serves it.
        EXPECT_EQ(CreateDataGramSocket(1, 0, &v4.socket), 0);
    });
}

TEST_F(DataGramSocketTest, FailedSocketLibraryBinding) {
    WithFreshSocketBinding([] {
        // Without select the binding as a whole fails, so even IPv4 gets no further than start-up.
        testhooks::HideExport("ws2_32.dll", "select");
        DataGramSocket* socket = nullptr;
        EXPECT_EQ(CreateDataGramSocket(1, 0, &socket), kPmFailed);
        EXPECT_EQ(socket, nullptr);
    });
}

// Runs `body` in a child process inside a new network namespace with a veth pair
// 10.201.0.1/24 (kv0) - 10.201.0.2/24 (kv1). Answers the child's exit code; 77
// means the namespace could not be made.
int InNamespace(int (*body)()) {
    // The work happens in a child because unshare changes the namespace of the calling process;
    // the test process keeps its own network.
    pid_t child = fork();
    if (child == 0) {
        // The child leaves through _exit on each path, so it never returns into gtest or runs the
        // parent's exit handlers. Making the namespace needs privilege, and a refusal becomes 77.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        // The commands are chained with &&, so the first failure ends the set-up with 77. The
        // redirection applies to the last command only. The multicast route through kv0 gives
        // group traffic an interface to leave by.
        const char* setup =
            "ip link set lo up && ip link add kv0 type veth peer name kv1 && "
            "ip addr add 10.201.0.1/24 dev kv0 && ip addr add 10.201.0.2/24 dev kv1 && "
            "ip link set kv0 up && ip link set kv1 up && ip route add 224.0.0.0/4 dev kv0 >/dev/null 2>&1";
        if (std::system(setup) != 0) _exit(77);
        _exit(body());
    }
    int status = 0;
    // A failed fork or wait counts as an unavailable namespace too. A child killed by a signal
    // gives 99 below, which makes the test fail instead of being skipped.
    if (child < 0 || waitpid(child, &status, 0) != child) return 77;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// 0 when `receiver` gets what `sender` sends to `group_or_broadcast`.
int Delivered(DataGramSocket* sender, DataGramSocket* receiver, const char* target) {
    // Results go back as numbers because a gtest failure recorded in the child does not reach the
    // parent. The callers use 1 and 2 for their own steps, so 3, 4 and 5 point to sending,
    // receiving and a wrong payload.
    OwnedAddress to{Peer(target, receiver->local_address()->get_port(), 1)};
    if (sender->send("hello", 5, to.address) != 0) return 3;
    char buffer[64];
    int received = 0;
    OwnedAddress from;
    if (receiver->receive(buffer, sizeof buffer, 2000, &received, &from.address) != 0) return 4;
    return std::string(buffer, static_cast<size_t>(received)) == "hello" ? 0 : 5;
}

TEST_F(DataGramSocketTest, BroadcastInsideANamespace) {
    int code = InNamespace([] {
        Owned sender, receiver;
        if (CreateDataGramSocket(1, 0, &sender.socket) != 0 ||
            CreateDataGramSocket(1, 0, &receiver.socket) != 0)
            return 1;
        // Without this flag the system refuses to send to a broadcast address, and Delivered would
        // answer 3.
        if (sender.socket->set_broadcast(true) != 0) return 2;
        return Delivered(sender.socket, receiver.socket, "10.201.0.255");
    });
    if (code == 77) GTEST_SKIP() << "cannot create a network namespace with a veth pair here";
    EXPECT_EQ(code, 0);
}

TEST_F(DataGramSocketTest, MulticastInsideANamespace) {
    int code = InNamespace([] {
        Owned sender, receiver;
        if (CreateDataGramSocket(1, 0, &sender.socket) != 0 ||
            CreateDataGramSocket(1, 0, &receiver.socket) != 0)
            return 1;
        if (receiver.socket->join_multicast("239.1.2.3") != 0) return 2;
        return Delivered(sender.socket, receiver.socket, "239.1.2.3");
    });
    // A host that cannot make the namespace skips the test; any other code but 0 names the step
    // that failed.
    if (code == 77) GTEST_SKIP() << "cannot create a network namespace with a veth pair here";
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kelv::pm
