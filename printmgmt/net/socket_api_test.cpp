// The socket library binding: loading once, the IPv4-only library, a broken one,
// the fallback to the older library, and the start-up balance.
#include "printmgmt/net/socket_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "printmgmt/base/system_library.h"
#include "printmgmt/log/log.h"
#include "printmgmt/net/fresh_socket_binding_test_support.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

// Keeps the lines written to the "socket" logger at every level.
class SocketLines final : public ILogOutput {
  public:
    SocketLines() {
        ILogger* logger = GetLogManager()->get_logger("socket", nullptr);
        logger->attach_output(this);
        logger->set_level(kLogAll);
        logger->set_header_fields(0);
    }
    // The logger outlives the test: it goes back to no outputs, so nothing writes to
    // this object once it is gone.
    ~SocketLines() {
        void* control = nullptr;
        if (GetLogManager()->get_logger("socket", nullptr)->query_interface(kIidLoggerControl, &control) == 0)
            static_cast<ILoggerControl*>(control)->reset();
    }
    SocketLines(const SocketLines&) = delete;
    SocketLines& operator=(const SocketLines&) = delete;
    int query_interface(const char*, void** out) override { return *out = nullptr, -4; }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return -5; }
    void destroy() override {}
    const char* kind() override { return "test"; }
    const char* name() override { return "socket-lines"; }
    int write(const char* line) override {
        lines.emplace_back(line);
        return 0;
    }
    bool contains(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

using SocketApiTest = kelv::testing::RootTest;

TEST_F(SocketApiTest, LoadsOnceAndOffersTheNameFunctions) {
    WithFreshSocketBinding([] {
        SocketLines log;
        EXPECT_EQ(LoadSocketApi(), 0);
        EXPECT_EQ(LoadSocketApi(), 0);
        EXPECT_TRUE(SocketApiSupportsIpv6());
        EXPECT_NE(NPmcSocketAPI::getaddrinfo, nullptr);
        EXPECT_TRUE(log.contains("Trace, [NPmcSocketAPI::set_api] enter."));
        int enters = 0;
        for (const std::string& l : log.lines) enters += l.find("enter.") != std::string::npos;
        EXPECT_EQ(enters, 1);  // bound once
    });
}

TEST_F(SocketApiTest, LibraryWithoutOptionalFunctionIsIpv4Only) {
    for (const char* missing : {"getaddrinfo", "getnameinfo", "freeaddrinfo"}) {
        SCOPED_TRACE(missing);
        WithFreshSocketBinding([missing] {
            testhooks::HideExport("ws2_32.dll", missing);
            EXPECT_EQ(LoadSocketApi(), 0);
            EXPECT_FALSE(SocketApiSupportsIpv6());
            EXPECT_EQ(StartupSocketApi22(), 0);
            CleanupSocketApi();
        });
    }
}

TEST_F(SocketApiTest, MissingRequiredFunctionFailsAndRetries) {
    WithFreshSocketBinding([] {
        SocketLines log;
        testhooks::HideExport("ws2_32.dll", "recvfrom");
        EXPECT_EQ(LoadSocketApi(), kSocketApiFailed);
        EXPECT_FALSE(SocketApiSupportsIpv6());
        EXPECT_EQ(StartupSocketApi11(), kSocketApiFailed);
        EXPECT_TRUE(log.contains(
            "Error, [NPmcSocketAPI::set_api] fail GetProcAddress \"recvfrom\": GetLastError()=127"));
        testhooks::ClearHiddenExports();
        EXPECT_EQ(LoadSocketApi(), 0);  // tried again
        EXPECT_TRUE(SocketApiSupportsIpv6());
    });
}

TEST_F(SocketApiTest, EachRequiredFunctionIsNeeded) {
    const char* const kRequired[] = {
        "WSAStartup", "WSACleanup", "WSAGetLastError", "socket",        "bind",
        "htons",      "ntohs",      "getsockname",     "gethostname",   "gethostbyname",
        "getsockopt", "setsockopt", "inet_addr",       "inet_ntoa",     "sendto",
        "recvfrom",   "select",     "closesocket",     "gethostbyaddr", "getservbyname",
        "htonl",      "ntohl",      "connect",         "listen",        "ioctlsocket",
        "recv",       "send",       "accept",          "__WSAFDIsSet",
    };
    EXPECT_EQ(std::size(kRequired), 29u);
    // A failed load binds nothing and is tried again on the next call, so one fresh
    // binding serves every name.
    WithFreshSocketBinding([&kRequired] {
        for (const char* name : kRequired) {
            SCOPED_TRACE(name);
            testhooks::HideExport("ws2_32.dll", name);
            EXPECT_EQ(LoadSocketApi(), kSocketApiFailed);
            EXPECT_FALSE(SocketApiSupportsIpv6());
            testhooks::ClearHiddenExports();
        }
        EXPECT_EQ(LoadSocketApi(), 0);  // and with nothing hidden it binds
    });
}

TEST_F(SocketApiTest, SystemLibraryModes) {
    EXPECT_EQ(LoadSystemLibrary(nullptr, 0), nullptr);
    for (int mode : {0, 1, 2, 5}) {
        HMODULE module = LoadSystemLibrary("ws2_32.dll", mode);
        EXPECT_NE(module, nullptr) << mode;
        EXPECT_EQ(FreeSystemLibrary(module, 7), 0);  // unknown mode: nothing freed
        EXPECT_NE(FreeSystemLibrary(module, 0), 0);
    }
    EXPECT_EQ(LoadSystemLibrary("no-such-library.dll", 0), nullptr);
    HMODULE module = LoadSystemLibrary("ws2_32.dll", 0);
    testhooks::SetOsVersion(4, 10, 1998, 1);  // not the NT family: answered 1, not freed
    EXPECT_EQ(FreeSystemLibrary(module, 1), 1);
    testhooks::SetOsVersion(10, 0, 19045, 2);
    EXPECT_NE(FreeSystemLibrary(module, 1), 0);
}

TEST_F(SocketApiTest, FallsBackToTheOlderLibraryThenGivesUp) {
    WithFreshSocketBinding([&] {
        platform::UnregisterVirtualModule("ws2_32.dll");
        EXPECT_EQ(LoadSocketApi(), 0);
        EXPECT_FALSE(SocketApiSupportsIpv6());  // the older library has no name functions
    });
}

TEST_F(SocketApiTest, NeitherLibrary) {
    WithFreshSocketBinding([&] {
        platform::UnregisterVirtualModule("ws2_32.dll");
        platform::UnregisterVirtualModule("wsock32.dll");
        EXPECT_EQ(LoadSocketApi(), kSocketApiNoLibrary);
        EXPECT_EQ(StartupSocketApi11(), kSocketApiNoLibrary);
        EXPECT_EQ(StartupSocketApi22(), kSocketApiNoLibrary);
        EXPECT_FALSE(SocketApiSupportsIpv6());
        CleanupSocketApi();  // nothing loaded: nothing to do
    });
}

TEST_F(SocketApiTest, StartupsAreBalanced) {
    WithFreshSocketBinding([&] {
        ASSERT_EQ(StartupSocketApi11(), 0);
        ASSERT_EQ(StartupSocketApi22(), 0);
        CleanupSocketApi();
        CleanupSocketApi();
        // Every start-up has been cleaned up: the library refuses sockets again.
        EXPECT_EQ(NPmcSocketAPI::socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
        EXPECT_EQ(NPmcSocketAPI::WSAGetLastError(), WSANOTINITIALISED);
    });
}

}  // namespace
}  // namespace kelv::pm
