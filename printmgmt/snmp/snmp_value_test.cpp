// SNMP values: the factory, text forms and parsing, typed access with -5 where a
// type has none, table-index forms, and the OID operations that build and split
// instance OIDs.
#include "printmgmt/snmp/snmp_value.h"

#include <gtest/gtest.h>

#include <string>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "printmgmt/snmp/snmp_value_types.h"

namespace kelv::pm {
namespace {

using namespace snmptest;

// Each loop presets r to the opposite of what it expects, so the factory must really write a
// result in both directions. The refused codes are gaps next to known ones, among them 0xFF01,
// just below the IPv4 prefix's 0xFF02.
TEST(ValueFactoryTest, MakesKnownTypesOnly) {
    const int known[] = {0x02, 0x04, 0x05, 0x06, 0x40, 0x41, 0x42,   0x43,
                         0x44, 0x46, 0x48, 0x80, 0x81, 0x82, 0xFF02, 0xFF03};
    for (int type : known) {
        int r = -1;
        Own<IPmsValue> v(CreateValue(type, &r));
        ASSERT_NE(v.get(), nullptr) << type;
        EXPECT_EQ(r, 0);
        EXPECT_EQ(v->get_type(), type);
    }
    for (int type : {3, 7, 0x45, 0x47, 0xFF01}) {
        int r = 0;
        EXPECT_EQ(CreateValue(type, &r), nullptr);
        EXPECT_EQ(r, kPmBadArgument) << type;
    }
    int r = 0;
    // The gauge call shows that this shortcut makes INTEGER values only: 5 would fit a Gauge32,
    // yet the answer is -5 with no object.
    EXPECT_EQ(CreateValueFromInteger(5, kTypeGauge32, &r), nullptr);
    EXPECT_EQ(r, kPmUnsupported);
    Own<IPmsValue> i(CreateValueFromInteger(-7, kTypeInteger, &r));
    // get_int32 hands back the stored number itself, so the constant stands here for the value -7
    // and not for a failed call.
    EXPECT_EQ(i->get_int32(nullptr), kPmsOutOfRange);
    EXPECT_EQ(CreateValueFromText(nullptr, kTypeInteger, &r), nullptr);
    EXPECT_EQ(r, kPmBadArgument);
}

// An object must not come back half made when memory runs out, hence the null pointer together
// with the code. The checks are EXPECT and not ASSERT, so a failing one still lets the test reach
// the call that ends the simulated failure; otherwise later tests would run without memory.
TEST(ValueFactoryTest, NoMemoryGivesMinus3AndNoObject) {
    FailAllocationsAfter(0);
    int r = 0;
    EXPECT_EQ(CreateValue(kTypeOctetString, &r), nullptr);
    EXPECT_EQ(r, kPmNoMemory);
    EXPECT_EQ(CreateOid(&r), nullptr);
    EXPECT_EQ(r, kPmNoMemory);
    ClearAllocationFailure();
}

// Text in and text out of every type that has one.
struct TextCase {
    int type;
    const char* in;
    // What set_text must answer; the printed text is compared whether this is 0 or -2.
    int result;
    // The value's text after the attempt. In a row with result -2 it pins down what a refused text
    // leaves behind.
    const char* out;
};

const TextCase kTexts[] = {
    {kTypeInteger, "  -42xyz", 0, "-42"},
    {kTypeInteger, "abc", 0, "0"},
    {kTypeInteger, "2147483648", 0, "-2147483648"},  // accumulated in 32 bits
    {kTypeGauge32, "4294967295", 0, "4294967295"},
    {kTypeGauge32, "abc", 0, "0"},
    {kTypeTimeTicks, "+100", 0, "100"},
    {kTypeOctetString, "printer", 0, "printer"},
    {kTypeIpAddress, "10.0.0.1", 0, "10.0.0.1"},
    {kTypeIpAddress, "192.168.1.256", -2, "192.168.1.0"},  // filled up to the failing byte
    {kTypeIpAddress, "10.0.0", -2, "0.0.0.0"},
    {kTypeIpAddress, "10.0.0.1:161", 0, "10.0.0.1"},
    {kTypeIpv6Address, "fe80:0:0:0:0:0:0:1", 0, "fe80:0:0:0:0:0:0:1"},
    {kTypeIpv6Address, "FE80:0:0:0:0:0:ABCD:1", 0, "fe80:0:0:0:0:0:abcd:1"},
    {kTypeIpv6Address, "fe80::1", -2, "0:0:0:0:0:0:0:0"},
    {kTypeIpv4Prefix, "192.168.0.0/24", 0, "192.168.0.0/24"},
    {kTypeIpv4Prefix, "192.168.0.0/65536", -2, "192.168.0.0/0"},
    {kTypeIpxAddress, "00000001:0000C0FFEE01/4000", 0, "00000001:0000c0ffee01/4000"},
    {kTypeIpxAddress, "00000001:0000C0FFEE01", -2, "00000000:000000000000/0"},
    {kTypeOid, "1.3.6.1.2.1.1.2", 0, "1.3.6.1.2.1.1.2"},
};

TEST(ValueTextTest, ParsesAndPrints) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.in);
        // A fresh value for each row matters, because the rows with result -2 expect zeros
        // wherever parsing stored nothing.
        Own<IPmsValue> v(CreateValue(c.type, nullptr));
        EXPECT_EQ(v->set_text(c.in), c.result);
        EXPECT_EQ(Text(v.get()), c.out);
    }
}

// Counter64 is lopsided: it prints as text but does not parse it. Its number therefore goes in
// through the halves; a high half of 1 over a low half of 0 is 1 * 2^32 = 4294967296.
TEST(ValueTextTest, TypesWithoutTextAnswerMinus5) {
    for (int type : {kTypeNull, kTypeNoSuchObject, kTypeCounter64}) {
        Own<IPmsValue> v(CreateValue(type, nullptr));
        EXPECT_EQ(v->set_text("1"), kPmUnsupported) << type;
    }
    Own<IPmsValue> c64(CreateValue(kTypeCounter64, nullptr));
    ASSERT_EQ(c64->set_high32(1), 0);
    EXPECT_EQ(Text(c64.get()), "4294967296");
}

// The defaults -1, 0xFFFFFFFF and 0xFFFF are also possible real values, so only the result code
// tells a refusal from an answer. Signed and unsigned access are kept apart too: a gauge refuses
// get_int32 and an INTEGER refuses get_uint32, even where the number would fit.
TEST(ValueAccessTest, UnsupportedAccessGivesDefaultsAndMinus5) {
    Own<IPmsValue> gauge(CreateValue(kTypeGauge32, nullptr));
    int r = 0;
    EXPECT_EQ(gauge->get_int32(&r), -1);
    EXPECT_EQ(r, kPmUnsupported);
    Own<IPmsValue> integer(CreateValue(kTypeInteger, nullptr));
    EXPECT_EQ(integer->get_uint32(&r), 0xFFFFFFFFu);
    EXPECT_EQ(r, kPmUnsupported);
    EXPECT_EQ(integer->get_uint16(&r), 0xFFFF);
    EXPECT_EQ(r, kPmUnsupported);
    uint64_t n = 0;
    EXPECT_EQ(integer->get_bytes(&n, &r), nullptr);
    EXPECT_EQ(r, kPmUnsupported);
    EXPECT_EQ(integer->set_bytes("a", 1), kPmUnsupported);
}

TEST(ValueAccessTest, AddressBytesAndNumbers) {
    Own<IPmsValue> ip(CreateValue(kTypeIpAddress, nullptr));
    // A fixed-size type takes exactly its own number of bytes; three for a four-byte address are
    // refused and not padded.
    EXPECT_EQ(ip->set_bytes("\x0a\x00\x00", 3), kPmBadArgument);
    ASSERT_EQ(ip->set_bytes("\x0a\x00\x00\x01", 4), 0);
    // The first byte is the most significant: 10 * 2^24 + 1 = 167772161.
    EXPECT_EQ(ip->get_uint32(nullptr), 167772161u);
    Own<IPmsValue> prefix(Value(kTypeIpv4Prefix, "192.168.0.0/24"));
    uint64_t n = 0;
    const uint8_t* b = prefix->get_bytes(&n, nullptr);
    // The prefix length follows the address as two big-endian bytes, 00 18, which is 24.
    // get_uint16 reads that pair and get_uint32 the four address bytes before it.
    EXPECT_TRUE(SameBytes(Hex("c0 a8 00 00 00 18"), Bytes(b, b + n)));
    EXPECT_EQ(prefix->get_uint16(nullptr), 24);
    EXPECT_EQ(prefix->get_uint32(nullptr), 0xC0A80000u);
    Own<IPmsValue> c64(CreateValue(kTypeCounter64, nullptr));
    ASSERT_EQ(c64->set_high32(7), 0);
    // The high half is set to 7 first to show that set_uint32 replaces the whole 64-bit number:
    // afterwards the high half is 0, not 7.
    ASSERT_EQ(c64->set_uint32(5), 0);
    EXPECT_EQ(c64->get_high32(nullptr), 0u);
    EXPECT_EQ(c64->get_low32(nullptr), 5u);
}

// Equality and assignment look at the type as well as the content. The three exception values
// share one class, so a clone has to carry the type along, or e2 would not equal e1.
TEST(ValueCompareTest, CloneAssignEquals) {
    Own<IPmsValue> a(Value(kTypeOctetString, "abc"));
    Own<IPmsValue> b(a->clone(nullptr));
    EXPECT_TRUE(a->equals(b.get()));
    Own<IPmsValue> opaque(Value(kTypeOpaque, "abc"));
    EXPECT_FALSE(a->equals(opaque.get()));  // same bytes, another type
    EXPECT_EQ(a->assign(opaque.get()), kPmBadArgument);
    Own<IPmsValue> e1(CreateValue(kTypeNoSuchInstance, nullptr));
    Own<IPmsValue> e2(e1->clone(nullptr));
    EXPECT_EQ(e2->get_type(), kTypeNoSuchInstance);
    EXPECT_TRUE(e1->equals(e2.get()));
    // Clearing differs by kind: a byte string shrinks to length 0, while an address keeps its four
    // bytes and sets them to zero.
    a->clear();
    EXPECT_EQ(a->get_length(), 0u);
    Own<IPmsValue> ip(Value(kTypeIpAddress, "1.2.3.4"));
    ip->clear();
    EXPECT_EQ(Text(ip.get()), "0.0.0.0");
}

// A value answers for its own class part and for some of its base classes, not for its siblings.
// Counter32 and TimeTicks answer as Gauge32 (0xF0000042), but a gauge does not answer as
// Counter32. The IPv4 prefix answers as a byte string but not as an IP address, although its class
// derives from that one.
TEST(ValueCompareTest, QueryInterfaceFollowsTheClassFamily) {
    struct Case {
        int type;
        uint32_t kind;
        bool answers;
    } cases[] = {
        {kTypeOctetString, 0xF0000004, true},
        {kTypeIpAddress, 0xF0000004, true},
        {kTypeOpaque, 0xF0000004, true},
        {kTypeIpv4Prefix, 0xF0000004, true},
        {kTypeIpv4Prefix, 0xF0000040, false},
        {kTypeIpv4Prefix, 0xF000FF02, true},
        {kTypeCounter32, 0xF0000042, true},
        {kTypeTimeTicks, 0xF0000042, true},
        {kTypeGauge32, 0xF0000041, false},
        {kTypeCounter32, 0xF0000041, true},
        {kTypeOid, 6, true},
        {kTypeOctetString, 6, false},
        {kTypeNoSuchObject, 0xF000FF01, true},
        {kTypeInteger, 0xFF00, true},
        {kTypeInteger, 0x1234, false},
    };
    for (const Case& c : cases) {
        Own<IPmsValue> v(CreateValue(c.type, nullptr));
        // Starts as a non-null dummy, so a refused kind passes only if query_interface itself
        // writes null.
        void* out = reinterpret_cast<void*>(1);
        v->query_interface(c.kind, &out);
        EXPECT_EQ(out != nullptr, c.answers) << std::hex << c.type << " " << c.kind;
    }
    Own<IPmsValue> oid(CreateValue(kTypeOid, nullptr));
    EXPECT_NE(oid->as_oid(), nullptr);
}

// Table-index forms, written and read back.
struct IndexCase {
    int type;
    const char* text;
    // Implied drops the count in front of the bytes or sub-identifiers; numbers look the same
    // either way.
    bool implied;
    const char* index;
};

// Without implied, "ab" becomes 2.97.98: the count, then one sub-identifier per byte. The IPv4
// prefix and IPX forms also begin with a type number, 1 or 5, which stays even when implied. In
// the IPX row 0x4000 ends up as 64.0 and C0 FF EE 01 as 192.255.238.1. An INTEGER of -1 is written
// as its unsigned 32-bit pattern, 4294967295.
const IndexCase kIndexes[] = {
    {kTypeInteger, "-1", false, "4294967295"},
    {kTypeGauge32, "7", false, "7"},
    {kTypeOctetString, "ab", false, "2.97.98"},
    {kTypeOctetString, "ab", true, "97.98"},
    {kTypeIpAddress, "10.0.0.1", false, "4.10.0.0.1"},
    {kTypeIpAddress, "10.0.0.1", true, "10.0.0.1"},
    {kTypeIpv4Prefix, "192.168.0.0/24", false, "1.6.192.168.0.0.0.24"},
    {kTypeIpv4Prefix, "192.168.0.0/24", true, "1.192.168.0.0.0.24"},
    {kTypeIpxAddress, "00000001:0000c0ffee01/4000", false, "5.12.0.0.0.1.0.0.192.255.238.1.64.0"},
    {kTypeOid, "1.3.6", false, "3.1.3.6"},
    {kTypeOid, "1.3.6", true, "1.3.6"},
};

TEST(ValueIndexTest, WritesAndReadsBack) {
    for (const IndexCase& c : kIndexes) {
        SCOPED_TRACE(std::string(c.text) + (c.implied ? " implied" : ""));
        Own<IPmsValue> v(Value(c.type, c.text));
        // The OID starts with other content because writing must replace it, not append to it; a
        // leftover 9.9 would show in the text comparison.
        Own<IPmsOid> oid(Oid("9.9"));
        ASSERT_EQ(v->write_index_to_oid(oid.get(), c.implied), 0);
        EXPECT_STREQ(oid->text(), c.index);
        EXPECT_EQ(v->get_index_length(c.implied), oid->get_length());
        Own<IPmsValue> back(CreateValue(c.type, nullptr));
        // The length -1 lets an implied form take everything left in the OID, since no count says
        // where it ends.
        ASSERT_EQ(back->set_from_index(oid.get(), c.implied, -1), 0);
        EXPECT_TRUE(back->equals(v.get())) << Text(back.get());
    }
}

// Covers an index that is too short, a sub-identifier above 255 where a byte belongs, a wrong
// count and a wrong leading type number. In the OID row the count 4 is followed by three
// sub-identifiers; the INTEGER row has nothing to read at all.
TEST(ValueIndexTest, MalformedIndexesGiveMinus401) {
    struct Case {
        int type;
        const char* index;
        bool implied;
    } cases[] = {
        {kTypeOctetString, "3.97.98", false},   // length beyond what is there
        {kTypeOctetString, "2.97.300", false},  // not a byte
        {kTypeIpAddress, "5.10.0.0.1", false},  // wrong length prefix
        {kTypeIpv4Prefix, "2.6.1.2.3.4.0.1", false},
        {kTypeIpxAddress, "5.11.0", false},
        {kTypeOid, "4.1.3.6", false},
        {kTypeInteger, "", false},
    };
    for (const Case& c : cases) {
        Own<IPmsValue> v(CreateValue(c.type, nullptr));
        Own<IPmsOid> oid(CreateOid(nullptr));
        ASSERT_EQ(oid->set_text(c.index), 0);
        EXPECT_EQ(v->set_from_index(oid.get(), c.implied, -1), -401) << c.index;
    }
    // Types without an index form must refuse before they touch the target. Writing normally
    // replaces the content, so clearing it first would lose 1.2 here.
    for (int type : {kTypeCounter64, kTypeNull, kTypeEndOfMibView}) {
        Own<IPmsValue> v(CreateValue(type, nullptr));
        Own<IPmsOid> oid(Oid("1.2"));
        EXPECT_EQ(v->write_index_to_oid(oid.get(), false), kPmUnsupported);
        EXPECT_STREQ(oid->text(), "1.2");  // left alone
    }
}

TEST(OidTest, ValidityOfDottedText) {
    // Only the form is checked, not the range: 4294967296 passes although it is one more than a
    // 32-bit sub-identifier can hold. A leading zero, as in 1.3.06, is refused, but a plain 0 is
    // fine.
    for (const char* good : {"", "0", "1.3.6.1.2.1.1.2", "1.0.3", "1.3.4294967296"}) {
        int r = -1;
        Own<IPmsOid> oid(CreateOidFromText(good, &r));
        EXPECT_EQ(r, 0) << good;
    }
    for (const char* bad : {"1.3.", ".1.3", "1..3", "1.3.06", "1.-3", "1. 3", "1.3a", "."}) {
        int r = 0;
        EXPECT_EQ(CreateOidFromText(bad, &r), nullptr) << bad;
        EXPECT_EQ(r, kPmBadArgument) << bad;
    }
}

TEST(OidTest, ComparesByText) {
    struct Case {
        const char* mine;
        const char* theirs;
        int order;
    } cases[] = {
        {"1.3.6.1.2.1", "1.3.6.1.2.1", 0},
        {"1.3.6.1.2.1", "1.3.6.1.2.1.1", 1},
        {"1.3.6.1.2.1", "1.3.6.1.2", 2},
        {"1.3.6.1.2.1.25", "1.3.6.1.2.1.3", 3},
        {"1.3.6.1.2.1.3", "1.3.6.1.2.1.25", 4},
        {"1.3.6.1", "1.3.6.10", 3},
        {"1.10", "1.9", 3},
    };
    for (const Case& c : cases) {
        Own<IPmsOid> oid(Oid(c.mine));
        EXPECT_EQ(oid->compare_text(c.theirs, nullptr), c.order) << c.mine << " vs " << c.theirs;
    }
    Own<IPmsOid> oid(Oid("1.3"));
    int r = 0;
    // The answer -1 lies outside the OidOrder values, so it cannot be mistaken for an ordering.
    EXPECT_EQ(oid->compare_text(nullptr, &r), -1);
    EXPECT_EQ(r, kPmBadArgument);
}

TEST(OidTest, SubIdentifierAccess) {
    Own<IPmsOid> oid(Oid("1.3.6.1.4.1.4294967295"));
    EXPECT_EQ(oid->get_length(), 7u);
    int r = 0;
    // The largest sub-identifier equals the default returned on failure; a caller that must tell
    // them apart needs the result code. Positions count from 0, so 6 is the last of seven and 7 is
    // refused.
    EXPECT_EQ(oid->get_element(6, &r), 4294967295u);
    EXPECT_EQ(oid->get_element(7, &r), 0xFFFFFFFFu);
    EXPECT_EQ(r, kPmsOutOfRange);
    Own<IPmsOid> empty(CreateOid(nullptr));
    empty->get_element(0, &r);
    EXPECT_EQ(r, kPmsEmpty);
    EXPECT_EQ(empty->take_first_subid(&r), 0xFFFFFFFFu);
    EXPECT_EQ(r, kPmsEmpty);
}

TEST(OidTest, BuildsAndSplitsInstanceOids) {
    Own<IPmsOid> oid(Oid("1.3.6.1.2.1.43.8.2.1"));
    ASSERT_EQ(oid->append_subid(10), 0);
    // The temporary owner releases the value when the statement ends, so the OID must have taken
    // over the sub-identifiers 2.97.98 by then.
    ASSERT_EQ(oid->append_index(Own<IPmsValue>(Value(kTypeOctetString, "ab")).get(), false), 0);
    ASSERT_EQ(oid->append_index_from_text("1", kTypeInteger, false), 0);
    EXPECT_STREQ(oid->text(), "1.3.6.1.2.1.43.8.2.1.10.2.97.98.1");
    // A prefix that does not match must leave the OID whole, because the next call strips the
    // correct one from the same object.
    EXPECT_EQ(oid->strip_prefix_text("1.3.6.1.2.1.43.9"), kPmBadArgument);
    ASSERT_EQ(oid->strip_prefix_text("1.3.6.1.2.1.43.8.2.1"), 0);
    EXPECT_STREQ(oid->text(), "10.2.97.98.1");
    int r = 0;
    // The take calls consume from the front, so their order must follow the order of building: 10
    // goes first, then 2.97.98 as a counted string, which leaves 1.
    EXPECT_EQ(oid->take_first_subid(&r), 10u);
    Own<IPmsValue> name(oid->take_index_of_type(kTypeOctetString, false, -1, &r));
    ASSERT_NE(name.get(), nullptr);
    EXPECT_EQ(Text(name.get()), "ab");
    Own<IPmsValue> last(oid->read_index_of_type(kTypeInteger, false, &r));
    EXPECT_EQ(last->get_int32(nullptr), 1);
    EXPECT_STREQ(oid->text(), "1");  // reading leaves the OID alone
    Own<IPmsOid> whole(Oid("1.3.6.1"));
    Own<IPmsOid> prefix(whole->take_prefix_oid(2, &r));
    EXPECT_STREQ(prefix->text(), "1.3");
    EXPECT_STREQ(whole->text(), "6.1");
    // Asking for nine sub-identifiers when two are left is no error; the call takes what there is
    // and leaves the OID empty.
    Own<CPmsOctetBuffer> rest(whole->take_prefix_buffer(9, &r));
    EXPECT_STREQ(rest->get_data(), "6.1");
    EXPECT_EQ(whole->get_length(), 0u);
}

// A count that is too large is cut at the end, but a start position equal to the length is refused
// and changes nothing. Removing from the front must also drop the dot that would otherwise lead
// the rest: 1.3.6.1.4 without its first two is 6.1.4.
TEST(OidTest, RemovesSubIdentifiers) {
    struct Case {
        uint64_t position;
        int64_t count;
        int result;
        const char* left;
    } cases[] = {
        {0, 2, 0, "6.1.4"}, {1, 2, 0, "1.1.4"}, {3, -1, 0, "1.3.6"},
        {2, 99, 0, "1.3"},  {0, -1, 0, ""},     {5, 1, -2, "1.3.6.1.4"},
    };
    for (const Case& c : cases) {
        Own<IPmsOid> oid(Oid("1.3.6.1.4"));
        EXPECT_EQ(oid->remove_subids(c.position, c.count), c.result);
        EXPECT_STREQ(oid->text(), c.left);
        // The expected length is the number of dots plus one, except for the empty text, which has
        // no sub-identifiers. Checking it after each removal catches a cached count that was not
        // brought up to date.
        EXPECT_EQ(oid->get_length(), IsValidOidText(c.left, strlen(c.left)) && *c.left
                                         ? std::count(c.left, c.left + strlen(c.left), '.') + 1u
                                         : 0u);
    }
}

}  // namespace
}  // namespace kelv::pm
