// The local address for a destination: route choice over tables served by a test
// double of IP Helper, the MIB agent provider (real and failing), the IPv6 path on
// loopback, and the MIB helpers.
#include "printmgmt/net/route_selector.h"
#include "printmgmt/base/fresh_process_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/network_environment.h"
#include "testing/root_fixture.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"

namespace kelv::pm {
namespace {

// ---- a test double of the IP Helper table functions ----------------------------

struct FakeRoute {
    // Both addresses are dotted-quad text in ordinary reading order; FakeForwardTable converts
    // them. if_index is the only link to a FakeAddress row.
    const char* destination;
    const char* mask;
    DWORD if_index;
};
struct FakeAddress {
    DWORD if_index;
    const char* address;
};
// The fakes must keep the exact signatures of the system functions and get no context argument, so
// the rows they serve live in globals that the tests fill.
std::vector<FakeRoute> g_routes;
std::vector<FakeAddress> g_addresses;
// It raises only the count in the header, never the size asked for or the rows written, so a
// reader that trusts the count would run past its buffer.
DWORD g_row_count_lie = 0;  // added to the reported row count

DWORD NetworkOrder(const char* text) {
    return __builtin_bswap32(ParseDottedQuad(text));
}

// Follows IP Helper's two-call protocol: a first call with no buffer or a short one reports the
// size needed, and a second call with enough room gets the rows.
template <class Table, class Row>
DWORD Answer(Table* table, PULONG size, const std::vector<Row>& rows) {
    // Space for one row is counted even when there are none, because the table types declare a
    // one-element array. The offset of that array also covers any padding after the count.
    ULONG needed =
        static_cast<ULONG>(offsetof(Table, table) + std::max<size_t>(rows.size(), 1) * sizeof(Row));
    // The comma expression stores the needed size first and then yields the error code, which is
    // what gets returned.
    if (!table || *size < needed) return *size = needed, ERROR_INSUFFICIENT_BUFFER;
    table->dwNumEntries = static_cast<DWORD>(rows.size()) + g_row_count_lie;
    for (size_t i = 0; i < rows.size(); ++i) table->table[i] = rows[i];
    return NO_ERROR;
}

DWORD WINAPI FakeForwardTable(PMIB_IPFORWARDTABLE table, PULONG size, BOOL) {
    std::vector<MIB_IPFORWARDROW> rows;
    for (const FakeRoute& r : g_routes) {
        MIB_IPFORWARDROW row{};
        row.dwForwardDest = NetworkOrder(r.destination);
        row.dwForwardMask = NetworkOrder(r.mask);
        row.dwForwardIfIndex = r.if_index;
        row.dwForwardType = 3;
        rows.push_back(row);
    }
    return Answer(table, size, rows);
}
DWORD WINAPI FakeInterfaceCount(PDWORD count) {
    return *count = 2, NO_ERROR;
}
DWORD WINAPI FakeIfTable(PMIB_IFTABLE table, PULONG size, BOOL) {
    return Answer(table, size, std::vector<MIB_IFROW>{});
}
DWORD WINAPI FakeAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL) {
    std::vector<MIB_IPADDRROW> rows;
    for (const FakeAddress& a : g_addresses) {
        MIB_IPADDRROW row{};
        row.dwIndex = a.if_index;
        row.dwAddr = NetworkOrder(a.address);
        rows.push_back(row);
    }
    return Answer(table, size, rows);
}

// The cast to void* drops the function type, so nothing checks a fake against the real prototype:
// its parameters and calling convention must match by hand.
template <class F>
platform::VirtualExport Export(const char* name, F* f) {
    return {name, reinterpret_cast<void*>(f)};
}

class RouteTest : public kelv::testing::RootTest {
  protected:
    // The tables are shared by all tests in a process, so each test starts with empty ones and an
    // honest row count.
    void SetUp() override {
        RootTest::SetUp();
        g_routes.clear();
        g_addresses.clear();
        g_row_count_lie = 0;
    }
    // GetBestInterfaceEx is not among these exports; the IPv4 lookup needs just the table
    // functions.
    static void UseFakeTables() {
        platform::RegisterVirtualModule(
            "iphlpapi.dll", {Export("GetIpForwardTable", &FakeForwardTable),
                             Export("GetNumberOfInterfaces", &FakeInterfaceCount),
                             Export("GetIfTable", &FakeIfTable), Export("GetIpAddrTable", &FakeAddrTable)});
    }
    // The local address chosen for `text`, or the error as text.
    static std::string Choose(const char* text, int family = 1) {
        int error = 0;
        // The result of set() is dropped below, so text that does not parse still reaches
        // LocalAddressFor and the test sees the error that call gives.
        IPmcNetworkAddress* destination = CreateNetworkAddress(&error);
        (void)destination->set(text, static_cast<IPmcNetworkAddress::EProtocol>(family), 161);
        IPmcNetworkAddress* local = nullptr;
        int r = LocalAddressFor(destination, &local);
        // Released before the result is looked at, so the failure return does not leak it. The
        // local address is released only on success, the one case where it is read.
        destination->release();
        if (r != 0) return "error " + std::to_string(r);
        std::string answer = local->get_text();
        // The port given to the destination has to come back on the local address.
        EXPECT_EQ(local->get_port(), 161);
        local->release();
        return answer;
    }
};

// Interfaces 3 and 4 have identical routes, so a later route must have a strictly longer mask to
// win. Each interface has its own address, which makes the answer show which route was taken.
TEST_F(RouteTest, ChoosesExactThenLongestMaskThenDefault) {
    UseFakeTables();
    g_routes = {
        {"0.0.0.0", "0.0.0.0", 1},          {"10.0.0.0", "255.0.0.0", 2}, {"10.1.0.0", "255.255.0.0", 3},
        {"10.1.0.0", "255.255.0.0", 4},                                    // same mask later: never replaces
        {"10.9.9.9", "255.255.255.255", 5}, {"10.2.0.77", "0.0.0.0", 6}};  // a host route with an odd mask
    g_addresses = {{1, "192.0.2.1"}, {2, "10.0.0.2"}, {3, "10.1.0.3"},
                   {4, "10.1.0.4"},  {5, "10.9.0.5"}, {6, "10.2.0.6"}};
    struct Row {
        const char* destination;
        const char* local;
    };
    const Row rows[] = {
        {"10.1.2.3", "10.1.0.3"},  {"10.2.0.1", "10.0.0.2"},     {"10.9.9.9", "10.9.0.5"},
        {"10.2.0.77", "10.2.0.6"}, {"203.0.113.5", "192.0.2.1"}, {"010.001.002.003", "10.1.0.3"},
    };
    for (const Row& row : rows) EXPECT_EQ(Choose(row.destination), row.local) << row.destination;
}

// The steps build on each other's table contents, so their order matters. Each change shows in the
// next lookup, which therefore works from freshly read tables.
TEST_F(RouteTest, FailuresOfTheChoice) {
    UseFakeTables();
    g_routes = {{"10.0.0.0", "255.0.0.0", 2}};
    g_addresses = {{2, "10.0.0.2"}};
    EXPECT_EQ(Choose("192.0.2.1"), "error -1");  // no route, no default route
    g_routes.push_back({"0.0.0.0", "0.0.0.0", 7});
    EXPECT_EQ(Choose("192.0.2.1"), "error -2");  // default route on an interface without an address
    EXPECT_EQ(Choose("10.0.0.1x"), "error -2");  // not an address
    // Family 2 is refused with its own code, -5, while the unknown family 3 gives the same -2 as
    // unparsable text.
    EXPECT_EQ(Choose("0102030a:0b0c0d0e0f10", 2), "error -5");
    EXPECT_EQ(Choose("10.0.0.1", 3), "error -2");
    g_addresses.clear();
    EXPECT_EQ(Choose("10.0.0.1"), "error -2");  // empty address table
    g_addresses = {{2, "10.0.0.2"}};
    // The header now claims 1001 routes in a buffer sized for one. The lookup has to fail rather
    // than read on.
    g_row_count_lie = 1000;  // a table claiming more rows than it holds
    EXPECT_EQ(Choose("10.0.0.1"), "error -10");
}

TEST_F(RouteTest, NoProviderAtAll) {
    // The route selector is made once per process, so a process where no provider has been chosen
    // yet is needed to see the choice fail.
    InFreshProcess([&] {
        platform::UnregisterVirtualModule("iphlpapi.dll");
        platform::UnregisterVirtualModule("inetmib1.dll");
        EXPECT_EQ(Choose("127.0.0.1"), "error -8");
        EXPECT_EQ(Choose("127.0.0.1"), "error -8");  // tried again, still nothing
        UseFakeTables();
        g_routes = {{"127.0.0.0", "255.0.0.0", 1}};
        g_addresses = {{1, "127.0.0.1"}};
        EXPECT_EQ(Choose("127.0.0.1"), "127.0.0.1");  // found on a later lookup
    });
}

TEST_F(RouteTest, MissingTableFunctionFallsBackToTheAgent) {
    InFreshProcess([&] {
        // One absent export is enough to make the IP Helper provider fail to load as a whole; the
        // choice then moves on to the agent.
        testhooks::HideExport("iphlpapi.dll", "GetIpAddrTable");
        EXPECT_EQ(Choose("127.0.0.1"), "127.0.0.1");  // the agent's walk answers
    });
}

TEST_F(RouteTest, AgentAndIpHelperAgreeOnThisHost) {
    InFreshProcess([&] {
        // Taken before the fork, so the child has its own copy to compare its answers with.
        std::string through_ip_helper[2] = {Choose("127.0.0.1"), Choose("203.0.113.5")};
        EXPECT_EQ(through_ip_helper[0], "127.0.0.1");
        // Without the IP helper, in a child of this process (a death test cannot
        // nest in the process of another).
        const pid_t child = fork();
        if (child == 0) {
            platform::UnregisterVirtualModule("iphlpapi.dll");
            const bool same =
                Choose("127.0.0.1") == through_ip_helper[0] && Choose("203.0.113.5") == through_ip_helper[1];
            // The exit code carries the verdict, since a failed expectation in the child would not
            // reach the parent's test result. _exit also skips the exit handlers and buffered
            // output inherited from the parent.
            _exit(same ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
}

BOOL WINAPI AgentInit(DWORD, HANDLE* event, AsnObjectIdentifier*) {
    return *event = nullptr, TRUE;
}
BOOL WINAPI AgentInitEx(AsnObjectIdentifier*) {
    return FALSE;
}
// Reports failure both ways: through the error status and through the return value.
BOOL WINAPI AgentRefuses(BYTE, SnmpVarBindList*, AsnInteger32* status, AsnInteger32*) {
    return *status = 5, FALSE;
}
BOOL WINAPI AgentTrap(AsnObjectIdentifier*, AsnInteger32*, AsnInteger32*, AsnUnsigned32*, SnmpVarBindList*) {
    return FALSE;
}

TEST_F(RouteTest, AgentErrorDuringTheWalk) {
    InFreshProcess([&] {
        platform::UnregisterVirtualModule("iphlpapi.dll");
        platform::RegisterVirtualModule(
            "inetmib1.dll",
            {Export("SnmpExtensionInit", &AgentInit), Export("SnmpExtensionInitEx", &AgentInitEx),
             Export("SnmpExtensionQuery", &AgentRefuses), Export("SnmpExtensionTrap", &AgentTrap)});
        // Not -8: this agent exports everything the provider needs and loads, so the failure comes
        // from the query.
        EXPECT_EQ(Choose("127.0.0.1"), "error -10");
        int error = 0;
        IPmcNetInfoProvider* agent = ChooseNetInfoProvider(&error);
        ASSERT_NE(agent, nullptr);
        // On failure the returned number is no interface count, so callers have to look at the
        // error before using it.
        EXPECT_EQ(agent->interface_count(&error), 5u);  // the agent's error status
        EXPECT_EQ(error, kPmNoLibrary);
        EXPECT_EQ(agent->interface_table(&error), nullptr);
        EXPECT_EQ(error, kPmNoLibrary);
        agent->destroy();
    });
}

TEST_F(RouteTest, RealAgentTables) {
    InFreshProcess([&] {
        platform::UnregisterVirtualModule("iphlpapi.dll");
        int error = 0;
        IPmcNetInfoProvider* agent = ChooseNetInfoProvider(&error);
        ASSERT_NE(agent, nullptr);
        // The caller owns the returned list, and destroy() deletes its entries too, so no entry
        // pointer may be used after it.
        InterfaceList* interfaces = agent->interface_table(&error);
        ASSERT_NE(interfaces, nullptr);
        EXPECT_EQ(agent->interface_count(&error), interfaces->count());
        bool loopback = false;
        for (size_t i = 0; i < interfaces->count(); ++i)
            loopback |= interfaces->get_entry(i)->type == 24 &&
                        std::string(interfaces->get_entry(i)->description) == "lo";
        EXPECT_TRUE(loopback);
        interfaces->destroy();
        AddressList* addresses = agent->address_table(&error);
        ASSERT_NE(addresses, nullptr);
        bool has_loopback_address = false;
        for (size_t i = 0; i < addresses->count(); ++i)
            has_loopback_address |= addresses->get_entry(i)->address == 0x7f000001u &&
                                    addresses->get_entry(i)->mask == 0xff000000u;
        EXPECT_TRUE(has_loopback_address);
        addresses->destroy();
        agent->destroy();
    });
}

TEST_F(RouteTest, Ipv6UsesTheBestInterface) {
    EXPECT_EQ(Choose("::1", 4), "::1");
}

TEST_F(RouteTest, Ipv6WithoutTheBestInterfaceFunction) {
    InFreshProcess([&] {
        // Done in a fresh process so that the hidden export does not affect other tests.
        testhooks::HideExport("iphlpapi.dll", "GetBestInterfaceEx");
        EXPECT_EQ(Choose("::1", 4), "error -5");
    });
}

TEST_F(RouteTest, MibOidTableReadsLikeItsSource) {
    struct Row {
        int index;
        const char* object;
        const char* dotted;
    };
    // The index is not the column number: ipRouteNextHop is index 11 but column 7, and ipRouteMask
    // is index 13 but column 11.
    const Row rows[] = {
        {1, "ifNumber", "1.3.6.1.2.1.2.1"},
        {2, "ifIndex", "1.3.6.1.2.1.2.2.1.1"},
        {3, "ifDescr", "1.3.6.1.2.1.2.2.1.2"},
        {4, "ifType", "1.3.6.1.2.1.2.2.1.3"},
        {5, "ipAdEntAddr", "1.3.6.1.2.1.4.20.1.1"},
        {6, "ipAdEntIfIndex", "1.3.6.1.2.1.4.20.1.2"},
        {7, "ipAdEntNetMask", "1.3.6.1.2.1.4.20.1.3"},
        {8, "ipAdEntBcastAddr", "1.3.6.1.2.1.4.20.1.4"},
        {9, "ipRouteDest", "1.3.6.1.2.1.4.21.1.1"},
        {10, "ipRouteIfIndex", "1.3.6.1.2.1.4.21.1.2"},
        {11, "ipRouteNextHop", "1.3.6.1.2.1.4.21.1.7"},
        {12, "ipRouteType", "1.3.6.1.2.1.4.21.1.8"},
        {13, "ipRouteMask", "1.3.6.1.2.1.4.21.1.11"},
    };
    for (const Row& row : rows) {
        const MibOidEntry& entry = MibOidTable(row.index);
        std::string dotted;
        for (UINT id : entry.id) dotted += (dotted.empty() ? "" : ".") + std::to_string(id);
        EXPECT_STREQ(entry.object, row.object);
        EXPECT_EQ(dotted, row.dotted) << row.object;
    }
    EXPECT_TRUE(MibOidTable(0).id.empty());
    EXPECT_TRUE(MibOidTable(kMibEndOfColumns).id.empty());
}

TEST_F(RouteTest, VarBindListsAndOidPrefixes) {
    const int columns[] = {kMibIpRouteDest, kMibIpRouteMask, kMibEndOfColumns};
    // Starts nonzero so that the check for 0 proves the call wrote it.
    int error = 1;
    SnmpVarBindList* list = BuildVarBindList(columns, &error);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(error, 0);
    // The end marker 14 closes the index array and gets no binding of its own.
    ASSERT_EQ(list->len, 2u);
    EXPECT_EQ(list->list[1].name.idLength, 10u);
    EXPECT_EQ(list->list[1].name.ids[9], 11u);
    EXPECT_EQ(list->list[0].value.asnType, ASN_NULL);
    // The sign is table minus name at the first difference. The two columns differ only in the
    // tenth number, 1 against 11, so a length of 10 tells them apart and a length of 9 finds them
    // equal.
    EXPECT_EQ(CompareOidPrefix(MibOidTable(kMibIpRouteDest).id, list->list[0].name, 10), 0);
    EXPECT_GT(CompareOidPrefix(MibOidTable(kMibIpRouteMask).id, list->list[0].name, 10), 0);
    EXPECT_LT(CompareOidPrefix(MibOidTable(kMibIpRouteDest).id, list->list[1].name, 10), 0);
    EXPECT_EQ(CompareOidPrefix(MibOidTable(kMibIpRouteDest).id, list->list[1].name, 9), 0);
    // A value the agent made dynamic is freed with the list.
    list->list[0].value.asnType = ASN_OCTETSTRING;
    // The stream comes from GlobalAlloc to suit a list kept in global memory, and the dynamic flag
    // is what hands its ownership to the list.
    list->list[0].value.asnValue.string.stream = static_cast<BYTE*>(GlobalAlloc(GPTR, 8));
    list->list[0].value.asnValue.string.length = 8;
    list->list[0].value.asnValue.string.dynamic = TRUE;
    FreeVarBindList(list);
}

TEST_F(RouteTest, DottedQuads) {
    EXPECT_EQ(ParseDottedQuad("192.168.1.10"), 0xC0A8010Au);
    // The numbers fill from the left, unlike inet_addr, which reads "10.1" as 10.0.0.1.
    EXPECT_EQ(ParseDottedQuad("10.1"), 0x0A010000u);  // missing numbers count as 0
    EXPECT_EQ(ParseDottedQuad("junk"), 0u);
    char text[16];
    FormatDottedQuad(0xC0A8010Au, text);
    EXPECT_STREQ(text, "192.168.1.10");
    FormatDottedQuad(0xFFFFFFFFu, text);
    EXPECT_STREQ(text, "255.255.255.255");
}

}  // namespace
}  // namespace kelv::pm
