// Address texts in both environments (families, canonical forms, invalid texts),
// the address record's rules, and the environment's transport questions.
#include "printmgmt/net/network_address.h"
#include "printmgmt/base/fresh_process_test_support.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/net/network_environment.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using EProtocol = IPmcNetworkAddress::EProtocol;

// Checks address parsing, the address record and the environment's transport answers against fixed
// expectations. One table of texts runs through CheckTexts twice, once with the dual-stack
// environment and once with the IPv4-only one, so each row carries both sets of results. Library
// bindings last as long as the process, so cases that hide an export or remove a library run
// inside InFreshProcess and do so before their first network call. The remaining cases build
// records through the factories, and a small holder releases them.
struct TextRow {
    const char* text;
    int dual_result;
    // Families are EProtocol values: 1 for IPv4, 2 for IPX, 4 for IPv6. In failing rows the 0 is
    // only a filler, as the family is compared on success alone.
    int dual_family;
    const char* dual_canonical;  // null: not checked
    int v4_result;
    int v4_family;
    const char* v4_canonical;
};

// Must stay above the table: objects of one source file are initialised in order, and the table
// copies a pointer into this string.
const std::string kLongDigits(5000, '1');
const char* const kLongText = kLongDigits.c_str();

// The same texts through both implementations of the environment.
const TextRow kTexts[] = {
    {"10.0.0.1", 0, 1, "10.0.0.1", 0, 1, "10.0.0.1"},
    {"192.168.001.010", 0, 1, nullptr, 0, 1, "192.168.1.10"},
    {"010.000.000.001", 0, 1, nullptr, 0, 1, "10.0.0.1"},
    {"255.255.255.255", 0, 1, "255.255.255.255", 0, 1, "255.255.255.255"},
    {"10.0.0.1x", -1, 0, nullptr, -7, 0, nullptr},
    {"10.0.0.256", -1, 0, nullptr, -7, 0, nullptr},
    {"10.0.0", 0, 1, "10.0.0.0", -7, 0, nullptr},  // the host's numeric form fills the gap
    {"::1", 0, 4, "::1", -7, 0, nullptr},
    {"2001:DB8:0:0:0:0:0:1", 0, 4, "2001:db8::1", -7, 0, nullptr},
    {"0000:0000:0000:0000:0000:0000:0000:0000", 0, 4, "::", -7, 0, nullptr},
    {"fe80::1%1", 0, 4, "fe80::1%1", -7, 0, nullptr},
    {"::ffff:192.0.2.1", 0, 4, "::ffff:192.0.2.1", -7, 0, nullptr},
    {"2001:db8::1::2", -1, 0, nullptr, -7, 0, nullptr},
    {"0102030a:0b0c0d0e0f10", 0, 2, "0102030a:0b0c0d0e0f10", 0, 2, "0102030a:0b0c0d0e0f10"},
    {"0102030a:0b0c0d0e0f1", -1, 0, nullptr, -7, 0, nullptr},    // 20 characters
    {"0102030a:0b0c0d0e0f100", -1, 0, nullptr, -7, 0, nullptr},  // 22 characters
    {"printer.example", -1, 0, nullptr, -7, 0, nullptr},         // names are not numeric texts
    {"", -1, 0, nullptr, -7, 0, nullptr},
    {kLongText, -1, 0, nullptr, -7, 0, nullptr},
};

void CheckTexts(bool dual) {
    for (const TextRow& row : kTexts) {
        // Cut to 40 characters so that a failure in the 5000-digit row stays readable.
        SCOPED_TRACE(std::string(row.text).substr(0, 40));
        // No row expects 99, so a call that reports success without writing the family is caught.
        EProtocol family = static_cast<EProtocol>(99);
        int expected = dual ? row.dual_result : row.v4_result;
        EXPECT_EQ(AddressFamilyOf(row.text, &family), expected);
        if (expected == 0) {
            EXPECT_EQ(family, dual ? row.dual_family : row.v4_family);
        }
        bool is_address = true;
        EXPECT_EQ(IsAddressText(row.text, &is_address), expected);
        CPmsOctetBuffer* canonical = nullptr;
        EXPECT_EQ(ParseAddress(row.text, &canonical), expected);
        const char* wanted = dual ? row.dual_canonical : row.v4_canonical;
        // Any buffer returned is destroyed, even where the row gives no canonical text to compare.
        if (canonical) {
            if (wanted) {
                EXPECT_STREQ(canonical->get_data(), wanted);
            }
            canonical->destroy();
        }
    }
}

using AddressTest = kelv::testing::RootTest;

TEST_F(AddressTest, TextsInTheDualStackEnvironment) {
    CheckTexts(true);
    EXPECT_TRUE(NetworkEnvironmentIsDualStack());
}

// The socket library is bound once per process: this runs where nothing bound it yet.
TEST_F(AddressTest, TextsInTheIpv4OnlyEnvironment) {
    InFreshProcess([this] {
        // Has to come before the first address call, which binds the library. Without getnameinfo
        // the environment falls back to IPv4 and IPX texts, so "::1" fails with -7 and "10.0.0" is
        // no longer completed.
        testhooks::HideExport("ws2_32.dll", "getnameinfo");
        CheckTexts(false);
        EXPECT_FALSE(NetworkEnvironmentIsDualStack());
    });
}

TEST_F(AddressTest, SameAddressComparesCanonicalForms) {
    struct Row {
        const char* a;
        const char* b;
        int result;
        bool same;
    };
    const Row rows[] = {{"::1", "0:0:0:0:0:0:0:1", 0, true},
                        {"2001:db8::1", "2001:DB8::1", 0, true},
                        {"10.0.0.1", "10.0.0.2", 0, false},
                        {"10.0.0.1", "::ffff:10.0.0.1", 0, false},
                        {"10.0.0.1", "nonsense", -1, false}};
    for (const Row& row : rows) {
        // Starts as the opposite of the expected answer, so a successful call that leaves it
        // unwritten fails the row. For "nonsense" only the result code counts.
        bool same = !row.same;
        EXPECT_EQ(SameAddress(row.a, row.b, &same), row.result) << row.a << " " << row.b;
        if (row.result == 0) {
            EXPECT_EQ(same, row.same) << row.a << " " << row.b;
        }
    }
}

TEST_F(AddressTest, FamilyMapping) {
    // 3 and 7 are sums of transport values (1 + 2 and 1 + 2 + 4); a combination maps to no family.
    const int rows[][2] = {{0, 0}, {1, AF_INET}, {2, AF_IPX}, {3, AF_UNSPEC}, {4, AF_INET6}, {7, AF_UNSPEC}};
    for (const auto& row : rows) EXPECT_EQ(AddressFamilyFromProtocol(row[0]), row[1]) << row[0];
    const int back[][2] = {{AF_INET, 1}, {AF_IPX, 2}, {AF_INET6, 4}, {AF_UNSPEC, 0}, {10, 0}, {17, 0}};
    for (const auto& row : back) EXPECT_EQ(ProtocolFromAddressFamily(row[0]), row[1]) << row[0];
}

// Releases the record when the test ends, also when an ASSERT returns early. It accepts null
// because a factory may fail, and must not be copied, or the record would be released twice.
struct Address {
    IPmcNetworkAddress* a;
    explicit Address(IPmcNetworkAddress* address) : a(address) {}
    ~Address() {
        if (a) a->release();
    }
};

TEST_F(AddressTest, SetAddressFoldsHexAndKeepsTheFamily) {
    // A nonzero start shows that the factory writes 0 on success.
    int error = 1;
    Address ipx(CreateNetworkAddress(&error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(ipx.a->set_address("0102030A:0B0C0D0E0F10"), 0);
    EXPECT_STREQ(ipx.a->get_text(), "0102030a:0b0c0d0e0f10");
    EXPECT_EQ(ipx.a->get_family(), IPmcNetworkAddress::kIpx);

    Address v4(CreateNetworkAddressFromText("10.0.0.1", 161, &error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(v4.a->get_family(), IPmcNetworkAddress::kUdpIPv4);
    // The text itself is valid; it is refused because the record already has the IPv4 family. The
    // old text must survive this.
    EXPECT_EQ(v4.a->set_address("::1"), kPmBadArgument);  // another family
    EXPECT_STREQ(v4.a->get_text(), "10.0.0.1");
    EXPECT_EQ(v4.a->set_address("bogus"), kPmFailed);
    EXPECT_EQ(v4.a->set_address(nullptr), kPmBadArgument);
    // The three refusals above leave the record usable: a text of the same family is still
    // accepted.
    EXPECT_EQ(v4.a->set_address("10.0.0.9"), 0);
    EXPECT_STREQ(v4.a->get_text(), "10.0.0.9");

    EXPECT_EQ(CreateNetworkAddressFromText(nullptr, 0, &error), nullptr);
    EXPECT_EQ(error, kPmBadArgument);
    EXPECT_EQ(CreateNetworkAddressFromText("bogus", 0, &error), nullptr);
    EXPECT_EQ(error, kPmFailed);
}

TEST_F(AddressTest, SetKeepsWhatIsZero) {
    int error;
    Address a(CreateNetworkAddress(&error));
    EXPECT_EQ(a.a->get_text(), nullptr);
    EXPECT_FALSE(a.a->is_valid());
    CPmsOctetBuffer* text = nullptr;
    EXPECT_EQ(a.a->get(&text, nullptr, nullptr), kPmBadArgument);  // no text yet
    EXPECT_EQ(a.a->set("FE80::ABCD", IPmcNetworkAddress::kUdpIPv6, 161), 0);
    // Only the text changes: kUnknown and port 0 leave the IPv6 family and port 161 from the call
    // before.
    EXPECT_EQ(a.a->set("fe80::1", IPmcNetworkAddress::kUnknown, 0), 0);
    EXPECT_EQ(a.a->get_family(), IPmcNetworkAddress::kUdpIPv6);
    EXPECT_EQ(a.a->get_port(), 161);
    // A null text is refused before the other arguments are looked at, which is why the port read
    // back below is still 161 and not 1.
    EXPECT_EQ(a.a->set(nullptr, IPmcNetworkAddress::kUdpIPv4, 1), kPmBadArgument);
    EProtocol family;
    uint16_t port;
    ASSERT_EQ(a.a->get(&text, &family, &port), 0);
    EXPECT_STREQ(text->get_data(), "fe80::1");
    EXPECT_EQ(port, 161);
    // get hands out a clone, so the test destroys it apart from the record.
    text->destroy();
    EXPECT_EQ(a.a->get(nullptr, &family, &port), kPmBadArgument);
}

TEST_F(AddressTest, EqualsIsNotSymmetricInThePort) {
    int error;
    Address with_port(CreateNetworkAddressFromText("::1", 161, &error));
    Address without(CreateNetworkAddressFromText("0:0:0:0:0:0:0:1", 0, &error));
    Address other_port(CreateNetworkAddressFromText("::1", 162, &error));
    Address v4(CreateNetworkAddressFromText("127.0.0.1", 161, &error));
    // The two spellings of the loopback address are equal in canonical form, and the other side's
    // port 0 matches 161. Turned round, the other side's port is 161, which is neither 0 nor this
    // record's 0, so the answer is false.
    EXPECT_TRUE(with_port.a->equals(without.a));
    EXPECT_FALSE(without.a->equals(with_port.a));
    EXPECT_FALSE(with_port.a->equals(other_port.a));
    EXPECT_FALSE(with_port.a->equals(v4.a));
    EXPECT_FALSE(with_port.a->equals(nullptr));
}

TEST_F(AddressTest, CloneNormalizeAndValidity) {
    int error;
    Address a(CreateNetworkAddressFromText("2001:0DB8:0000:0000:0000:0000:0000:0001", 500, &error));
    EXPECT_TRUE(a.a->is_valid());
    IPmcNetworkAddress* copy = nullptr;
    ASSERT_EQ(a.a->clone(&copy), 0);
    // The clone is a separate object with its own release, so it needs a holder of its own.
    Address owned(copy);
    EXPECT_STREQ(copy->get_text(), a.a->get_text());
    EXPECT_EQ(copy->get_port(), 500);
    EXPECT_EQ(copy->get_family(), IPmcNetworkAddress::kUdpIPv6);
    EXPECT_EQ(a.a->clone(nullptr), kPmBadArgument);
    EXPECT_EQ(copy->normalize(), 0);
    EXPECT_STREQ(copy->get_text(), "2001:db8::1");
    // Only the copy was normalised, so the stored texts now differ; they remain equal because
    // equals compares canonical forms.
    EXPECT_TRUE(copy->equals(a.a));

    Address bad(CreateNetworkAddress(&error));
    EXPECT_EQ(bad.a->set("10.0.0.1x", IPmcNetworkAddress::kUdpIPv4, 0), 0);  // set does not check
    EXPECT_FALSE(bad.a->is_valid());
    // The parse fails before the text is replaced, so the invalid text is still there afterwards.
    EXPECT_EQ(bad.a->normalize(), kPmFailed);
    EXPECT_STREQ(bad.a->get_text(), "10.0.0.1x");
}

TEST_F(AddressTest, ResolveLoopbackNames) {
    IPmcNetworkEnvironment* environment = nullptr;
    ASSERT_EQ(GetNetworkEnvironment(&environment), 0);
    IPmsAddressList* list = nullptr;
    ASSERT_EQ(environment->resolve_host("localhost", &list), 0);
    bool loopback = false;
    int error;
    IPmsListCursor* cursor = list->new_cursor(&error);
    // A null from get_at_cursor ends the walk. The list owns the addresses, so the loop does not
    // release them. Either loopback form will do, since hosts differ in what localhost resolves
    // to.
    for (IPmcNetworkAddress* a; (a = list->get_at_cursor(cursor)); list->advance_cursor(cursor))
        loopback |= std::string(a->get_text()) == "127.0.0.1" || std::string(a->get_text()) == "::1";
    // The cursor came from the list and goes back before the list is destroyed.
    list->release_cursor(cursor);
    list->destroy();
    EXPECT_TRUE(loopback);
    CPmsOctetBuffer* text = nullptr;
    EXPECT_EQ(environment->parse_address(nullptr, &text), kPmBadArgument);
    // The .invalid domain is reserved and never resolves, so this failure does not depend on the
    // network the test runs in.
    EXPECT_EQ(environment->resolve_host("no-such-host.invalid", &list), kPmFailed);
    IPmcNetworkAddress* local = nullptr;
    EXPECT_EQ(environment->local_host_address(IPmcNetworkAddress::kIpx, &local), kPmUnsupported);
}

TEST_F(AddressTest, TransportQuestions) {
    bool available = true;
    // An unknown transport value is not an error: the call succeeds and answers false, and the
    // initial true shows that the answer was written.
    EXPECT_EQ(IsTransportAvailable(static_cast<EProtocol>(3), &available), 0);
    EXPECT_FALSE(available);
    EXPECT_EQ(IsTransportAvailable(IPmcNetworkAddress::kIpx, &available), 0);
    EXPECT_FALSE(available);  // the host offers no IPX sockets
    EXPECT_EQ(IsTransportAvailable(IPmcNetworkAddress::kUdpIPv4, nullptr), kPmBadArgument);
    IPmcNetworkEnvironment* environment = nullptr;
    ASSERT_EQ(GetNetworkEnvironment(&environment), 0);
    uint32_t count = 0;
    EXPECT_EQ(environment->adapter_count(IPmcNetworkAddress::kIpx, &count), kPmBadArgument);
    CPmsOctetBuffer* mac = nullptr;
    // The address is from a range reserved for documentation, so no adapter is expected to hold
    // it; the lookup itself runs and ends in kPmRefused.
    EXPECT_EQ(environment->adapter_mac_for_address(IPmcNetworkAddress::kUdpIPv4, "203.0.113.254", &mac), kPmRefused);
    EXPECT_EQ(environment->adapter_mac_for_address(IPmcNetworkAddress::kIpx, "", &mac), kPmBadArgument);
}

TEST_F(AddressTest, WithoutIpHelperOnlyTheSocketTestRemains) {
    InFreshProcess([&] {
        // Must precede the first call that loads the library, since a loaded one is kept for the
        // rest of the process.
        platform::UnregisterVirtualModule("iphlpapi.dll");
        bool available = false;
        EXPECT_EQ(IsTransportAvailable(IPmcNetworkAddress::kUdpIPv4, &available), 0);
        EXPECT_TRUE(available);  // a datagram socket opens
        // `available` is still true from the IPv4 question, so the false below has to come from
        // this call.
        EXPECT_EQ(IsTransportAvailable(IPmcNetworkAddress::kUdpIPv6, &available), 0);
        EXPECT_FALSE(available);
        IPmcNetworkEnvironment* environment = nullptr;
        ASSERT_EQ(GetNetworkEnvironment(&environment), 0);
        uint32_t count = 0;
        // Counting adapters has no substitute for the library, unlike the availability question,
        // so it reports the missing library.
        EXPECT_EQ(environment->adapter_count(IPmcNetworkAddress::kUdpIPv4, &count), kPmNoLibrary);
    });
}

}  // namespace
}  // namespace kelv::pm
