// The SNMP object model around the values: targets, variable bindings and their
// lists, PDUs, packets and packet lists, the packet buffer and request ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "printmgmt/snmp/snmp_varbind.h"

namespace kelv::pm {
namespace {

using namespace snmptest;

TEST(TargetTest, NewTargetHasItsDefaults) {
    Own<IPmsCommunityTarget> t(CreateCommunityTarget(nullptr));
    EXPECT_EQ(t->get_version(), -1);
    EXPECT_EQ(t->get_timeout(), -1);
    EXPECT_EQ(t->get_retries(), 0);
    EXPECT_EQ(t->get_max_message_size(), 0u);
    EXPECT_EQ(t->get_port(), 0);
    EXPECT_EQ(t->get_address(), nullptr);
    EXPECT_EQ(t->get_community(), nullptr);
    EXPECT_EQ(t->get_kind(), 0);
    int r = 0;
    EXPECT_EQ(CreateTargetOfKind(1, &r), nullptr);
    EXPECT_EQ(r, kPmBadArgument);
}

TEST(TargetTest, CommunityTargetsCompareByCommunityOnly) {
    Own<IPmsCommunityTarget> a(Target(kSnmpV1, "public"));
    Own<IPmsCommunityTarget> b(Target(kSnmpV2c, "public"));
    Own<IPmcNetworkAddress> address(CreateNetworkAddressFromText("10.0.0.1", 161, nullptr));
    ASSERT_EQ(a->set_address(address.get()), 0);
    EXPECT_TRUE(a->equals(b.get()));
    ASSERT_EQ(b->set_community("private"), 0);
    EXPECT_FALSE(a->equals(b.get()));
    ASSERT_EQ(a->set_community(nullptr), 0);
    ASSERT_EQ(b->set_community(nullptr), 0);
    EXPECT_TRUE(a->equals(b.get()));
    Own<IPmsUsmTarget> usm(CreateUsmTarget(nullptr));
    EXPECT_FALSE(a->equals(usm.get()));
    EXPECT_EQ(a->copy_from(usm.get()), kPmBadArgument);
}

TEST(TargetTest, CloneCopiesEverythingAndOwnsItsAddress) {
    Own<IPmsCommunityTarget> a(Target(kSnmpV2c, "public", 1400));
    (void)a->set_timeout(500);
    (void)a->set_retries(2);
    Own<IPmcNetworkAddress> address(CreateNetworkAddressFromText("10.0.0.1", 161, nullptr));
    ASSERT_EQ(a->set_address(address.get()), 0);
    EXPECT_NE(a->get_address(), address.get());  // its own copy
    Own<IPmsSnmpTarget> b(a->clone(nullptr));
    EXPECT_EQ(b->get_version(), kSnmpV2c);
    EXPECT_EQ(b->get_timeout(), 500);
    EXPECT_EQ(b->get_retries(), 2);
    EXPECT_EQ(b->get_max_message_size(), 1400u);
    ASSERT_NE(b->get_address(), nullptr);
    EXPECT_STREQ(b->get_address()->get_text(), "10.0.0.1");
    void* community = nullptr;
    b->query_interface(2, &community);
    ASSERT_NE(community, nullptr);
    EXPECT_STREQ(static_cast<IPmsCommunityTarget*>(community)->get_community(), "public");
    void* usm = reinterpret_cast<void*>(1);
    b->query_interface(5, &usm);
    EXPECT_EQ(usm, nullptr);
    ASSERT_EQ(b->set_address(nullptr), 0);
    EXPECT_EQ(b->get_address(), nullptr);
    b->clear_credentials();
    EXPECT_EQ(static_cast<IPmsCommunityTarget*>(community)->get_community(), nullptr);
}

TEST(TargetTest, UsmTargetFields) {
    Own<IPmsUsmTarget> a(CreateUsmTarget(nullptr));
    EXPECT_EQ(a->set_user(std::string(32, 'u').c_str()), 0);
    EXPECT_EQ(a->set_user(std::string(33, 'v').c_str()), kPmBadArgument);
    EXPECT_EQ(std::string(a->get_user()), std::string(32, 'u'));
    EXPECT_EQ(a->set_user(nullptr), 0);
    EXPECT_STREQ(a->get_user(), "");
    (void)a->set_auth_passphrase("secret-a");
    (void)a->set_context_engine_id("\x80\x00\x1f", 3);
    Own<IPmsSnmpTarget> b(a->clone(nullptr));
    EXPECT_TRUE(a->equals(b.get()));
    void* usm = nullptr;
    b->query_interface(4, &usm);
    ASSERT_NE(usm, nullptr);
    (void)static_cast<IPmsUsmTarget*>(usm)->set_context_engine_id(nullptr, 0);
    EXPECT_EQ(static_cast<IPmsUsmTarget*>(usm)->get_context_engine_id()->get_length(), 0u);
    EXPECT_TRUE(a->equals(b.get()));  // the engine ID takes no part
    (void)static_cast<IPmsUsmTarget*>(usm)->set_priv_passphrase("other");
    EXPECT_FALSE(a->equals(b.get()));
}

TEST(VarBindTest, BindingsAndTheirLists) {
    Own<IPmsVarBindList> list(CreateVarBindList(nullptr));
    EXPECT_EQ(list->add(nullptr, nullptr), kPmBadArgument);
    ASSERT_EQ(list->add(Oid("1.3.6.1.2"), nullptr), 0);
    EXPECT_EQ(list->get_at(0)->get_value()->get_type(), kTypeNull);
    ASSERT_EQ(list->add(Oid("1.3.6.1.3"), Value(kTypeInteger, "3")), 0);
    ASSERT_EQ(list->insert(Oid("1.3.6.1.1"), Value(kTypeInteger, "1")), 0);
    ASSERT_EQ(list->get_count(), 3u);
    EXPECT_STREQ(list->get_at(0)->get_oid()->text(), "1.3.6.1.1");
    EXPECT_EQ(list->get_at(3), nullptr);
    list->mark_status(7, 2);
    EXPECT_EQ(list->get_at(0)->get_status(), 100);
    EXPECT_EQ(list->get_at(1)->get_status(), 7);
    EXPECT_EQ(list->get_at(2)->get_status(), 100);

    int r = 0;
    EXPECT_EQ(list->copy_range(3, 1, &r), nullptr);
    EXPECT_EQ(r, kPmBadArgument);
    Own<IPmsVarBindList> copy(list->copy_range(1, 5, &r));
    ASSERT_EQ(copy->get_count(), 2u);
    EXPECT_EQ(copy->get_at(0)->get_status(), 0);  // the status is not copied

    Own<IPmsVarBindList> clone(list->clone(nullptr));
    list->set_all_status(0);
    EXPECT_TRUE(list->equals(clone.get()));
    IPmsVarBind* moved = nullptr;
    ASSERT_EQ(clone->remove_at(0, &moved), 0);
    ASSERT_EQ(clone->append(moved), 0);
    EXPECT_FALSE(list->equals(clone.get()));  // same bindings, another order

    Own<IPmsVarBindList> front(list->split_first(2, &r));
    EXPECT_EQ(front->get_count(), 2u);
    EXPECT_EQ(list->get_count(), 1u);
    Own<IPmsVarBindList> all(list->split_first(10, &r));
    EXPECT_EQ(all->get_count(), 1u);
    EXPECT_EQ(list->get_count(), 0u);
    front->take_first(nullptr, nullptr);
    IPmsOid* oid = nullptr;
    IPmsValue* value = nullptr;
    front->take_first(&oid, &value);
    Own<IPmsOid> own_oid(oid);
    Own<IPmsValue> own_value(value);
    EXPECT_STREQ(oid->text(), "1.3.6.1.2");
    EXPECT_EQ(front->pop_first(), nullptr);
}

TEST(PduTest, NewClearedAndCompared) {
    Own<IPmsPdu> pdu(CreatePdu(nullptr));
    EXPECT_EQ(pdu->get_type(), -1);
    EXPECT_EQ(pdu->get_varbind_list(), nullptr);
    EXPECT_FALSE(pdu->equals(pdu.get()));  // a type never set equals nothing
    EXPECT_EQ(pdu->pop_first_varbind(), nullptr);
    ASSERT_EQ(pdu->add_binding(Oid("1.3.6"), nullptr), 0);
    EXPECT_NE(pdu->get_varbind_list(), nullptr);
    pdu->set_type(kPduGet);
    pdu->set_request_id(9);
    Own<IPmsPdu> copy(pdu->clone(nullptr));
    EXPECT_TRUE(pdu->equals(copy.get()));
    copy->set_error_status(1);
    EXPECT_FALSE(pdu->equals(copy.get()));
    pdu->clear();
    EXPECT_EQ(pdu->get_error_status(), -1);
    EXPECT_EQ(pdu->get_request_id(), 9);
    EXPECT_EQ(pdu->get_varbind_list(), nullptr);
}

TEST(PduTest, TrapFieldsTakeTheirTypeOnly) {
    Own<IPmsPdu> pdu(Pdu(kPduTrap, 0));
    ASSERT_EQ(pdu->set_time_stamp(Value(kTypeTimeTicks, "5")), 0);
    Own<IPmsValue> wrong(Value(kTypeInteger, "5"));
    EXPECT_EQ(pdu->set_time_stamp(wrong.get()), kPmBadArgument);
    EXPECT_EQ(pdu->get_time_stamp()->get_uint32(nullptr), 5u);
    EXPECT_EQ(pdu->set_enterprise(wrong.get()), kPmBadArgument);
    ASSERT_EQ(pdu->set_enterprise(Oid("1.3.6.1.4.1.9999.0.1")), 0);
    Own<IPmsPdu> other(Pdu(kPduTrap, 5));  // request ids take no part for traps
    ASSERT_EQ(other->set_time_stamp(Value(kTypeTimeTicks, "5")), 0);
    ASSERT_EQ(other->set_enterprise(Oid("1.3.6.1.4.1.9999.0.1")), 0);
    EXPECT_TRUE(pdu->equals(other.get()));
    Own<IPmsOid> taken(other->take_enterprise());
    EXPECT_FALSE(pdu->equals(other.get()));
}

TEST(PacketTest, OwnsPduAndTargetAndComparesThem) {
    Own<IPmsSnmpPacket> a(CreatePacket(nullptr));
    Own<IPmsSnmpPacket> b(CreatePacket(nullptr));
    EXPECT_TRUE(a->equals(b.get()));
    a->set_pdu(Pdu(kPduGet, 1));
    EXPECT_FALSE(a->equals(b.get()));
    a->set_target(Target(kSnmpV1, "public"));
    Own<IPmsSnmpPacket> c(a->clone(nullptr));
    EXPECT_TRUE(a->equals(c.get()));
    EXPECT_NE(c->get_pdu(), a->get_pdu());
    Own<IPmsPdu> pdu(c->take_pdu());
    EXPECT_EQ(c->get_pdu(), nullptr);
}

// Elements that count their ends.
struct Counted {
    int* ended;
    void destroy() {
        ++*ended;
        delete this;
    }
};

TEST(PmsListTest, CursorsAndOwnership) {
    int ended = 0;
    auto* list = new CPmsList<Counted>();
    EXPECT_EQ(list->push_back(nullptr), kPmBadArgument);
    Counted* first = new Counted{&ended};
    Counted* last = new Counted{&ended};
    ASSERT_EQ(list->push_back(first), 0);
    ASSERT_EQ(list->push_back(last), 0);
    ASSERT_EQ(list->push_front(new Counted{&ended}), 0);
    EXPECT_EQ(list->get_count(), 3u);
    IPmsListCursor* cursor = list->new_cursor(nullptr);
    list->advance_cursor(cursor);
    list->advance_cursor(cursor);
    EXPECT_EQ(list->get_at_cursor(cursor), last);
    list->erase_at_cursor(cursor);  // not released: the caller owns it now
    EXPECT_EQ(list->get_at_cursor(cursor), nullptr);
    EXPECT_EQ(ended, 0);
    last->destroy();
    list->remove_last();
    EXPECT_EQ(ended, 2);
    list->release_cursor(cursor);
    list->destroy();
    EXPECT_EQ(ended, 3);
}

TEST(ByteBufferTest, BlocksAreFreedTheWayTheyWereMade) {
    Own<ByteBuffer> buffer(ByteBuffer::create(nullptr));
    EXPECT_EQ(buffer->data(), nullptr);
    EXPECT_EQ(buffer->remaining(), 0u);
    buffer->free();
    ASSERT_TRUE(buffer->reserve(64));
    buffer->seek(60);
    EXPECT_EQ(buffer->remaining(), 4u);
    buffer->seek(1000);
    EXPECT_EQ(buffer->remaining(), 0u);
    // A C-heap block replaces the general one (which attach frees), and is freed
    // with free by the buffer (ASan checks the pairing).
    buffer->attach(static_cast<uint8_t*>(PmAlloc(10)), 10, ByteBuffer::kCHeap);
    buffer->attach(static_cast<uint8_t*>(PmAlloc(20)), 20, ByteBuffer::kCHeap);
    uint64_t length = 0;
    uint8_t* block = buffer->detach(&length);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(buffer->data(), nullptr);
    PmFree(block);
}

TEST(RequestIdTest, TwoThreadsGetDistinctIds) {
    std::vector<uint32_t> a(1000), b(1000);
    std::thread ta([&] {
        for (auto& id : a) id = NextRequestId();
    });
    std::thread tb([&] {
        for (auto& id : b) id = NextRequestId();
    });
    ta.join();
    tb.join();
    std::set<uint32_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 2000u);
}

}  // namespace
}  // namespace kelv::pm
