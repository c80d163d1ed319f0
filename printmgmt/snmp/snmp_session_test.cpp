// The SNMPv1/v2c session against a scripted agent on loopback: retries and the
// time-out, answers that must be dropped (another sender, another request id,
// garbage), tooBig splitting with merged answers, fragments made for the size
// limit, and broadcast collection. The dispatcher's choice of session.
#include "printmgmt/snmp/snmp_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/net/network_address.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using namespace snmptest;

// One answer to send: from which of the agent's sockets, and the bytes.
struct Reply {
    // Index into the agent's sockets_. Every socket has its own port, so an index other than 0
    // makes the datagram come from a sender the request was not addressed to.
    int socket;
    Bytes bytes;
};

// An agent on 127.0.0.1 whose answers a test scripts. Socket 0 receives the
// requests; the others only answer.
class ScriptedAgent {
  public:
    using Script = std::function<std::vector<Reply>(IPmsPdu* request, int version, const char* community)>;

    // The sockets are created before the thread starts. port() is therefore usable as soon as the
    // constructor returns, and run() reads a vector that no longer changes and needs no lock.
    explicit ScriptedAgent(Script script, int sockets = 1) : script_(std::move(script)) {
        for (int i = 0; i < sockets; ++i) {
            DataGramSocket* s = nullptr;
            EXPECT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &s), 0);
            sockets_.push_back(s);
        }
        // Started in the constructor's body, when all members are initialised: run() uses stop_,
        // mutex_ and sizes_, which are declared after thread_ and would not exist yet if the
        // initialiser list started it.
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: the flag ends the loop, join() waits until run() has left its last
    // receive or script, and only then are the sockets released that run() was using.
    ~ScriptedAgent() {
        stop_ = true;
        thread_.join();
        for (DataGramSocket* s : sockets_) s->release();
    }
    uint16_t port(int socket = 0) { return sockets_[socket]->local_address()->get_port(); }
    // Gives a copy made under the lock, because the agent's thread may append while the test
    // compares. Each element is the number of bindings of one request, in order of arrival.
    std::vector<uint64_t> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sizes_;
    }

  private:
    void run() {
        uint8_t block[4096];
        while (!stop_) {
            int received = 0;
            IPmcNetworkAddress* sender = nullptr;
            // The wait is limited to 20 ms so that stop_ is looked at again soon. A time-out and a
            // receive error are treated alike: back to the loop condition.
            if (sockets_[0]->receive(block, sizeof block, 20, &received, &sender) != 0) continue;
            Own<IPmcNetworkAddress> from(sender);
            Own<ByteBuffer> datagram(Datagram(Bytes(block, block + received)));
            Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
            // A datagram that does not decode is neither counted nor answered, so a test sees it
            // as a lower request count and a request without an answer.
            if (CodecRegistry::instance()->decode_packet(datagram.get(), packet.get(), 0) != 0) continue;
            IPmsPdu* pdu = packet->get_pdu();
            {
                // Recorded before the script runs and the replies go out. Once the session holds
                // an answer, its request is already in sizes_, so tests that get answers can
                // compare requests() without waiting.
                std::lock_guard<std::mutex> lock(mutex_);
                sizes_.push_back(pdu->get_varbind_list()->get_count());
            }
            void* community = nullptr;
            packet->get_target()->query_interface(kCommunityInterface, &community);
            // The script runs on the agent's thread, outside the lock, and its replies leave in
            // the order of the vector. The version and community are those of the decoded request,
            // so a script can answer with the same ones. An empty vector means silence.
            for (const Reply& reply : script_(pdu, packet->get_target()->get_version(),
                                              static_cast<IPmsCommunityTarget*>(community)->get_community()))
                (void)sockets_[reply.socket]->send(reply.bytes.data(), static_cast<int>(reply.bytes.size()),
                                                   from.get());
        }
    }

    Script script_;
    std::vector<DataGramSocket*> sockets_;
    std::thread thread_;
    // Atomic because the destructor sets it on the test's thread while run() reads it on the
    // agent's.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    // Guarded by mutex_: run() appends and requests() copies.
    std::vector<uint64_t> sizes_;
};

// The answer to a request: every binding gets its OID's text as an OCTET STRING.
Bytes Answer(IPmsPdu* request, int version, const char* community, int32_t error_status = 0,
             int64_t error_index = 0, int32_t request_id_offset = 0) {
    // Works on a clone, so the request stays as received and a script can build several different
    // answers from it, as the broadcast test does.
    Own<IPmsPdu> pdu(request->clone(nullptr));
    pdu->set_type(kPduResponse);
    // An offset other than 0 gives an otherwise good answer the id of another request.
    pdu->set_request_id(request->get_request_id() + request_id_offset);
    pdu->set_error_status(error_status);
    pdu->set_error_index(error_index);
    IPmsVarBindList* list = pdu->get_varbind_list();
    // The list is tested for null first; an answer without bindings is then encoded as it is.
    for (uint64_t i = 0; list && i < list->get_count(); ++i) {
        IPmsVarBind* v = list->get_at(i);
        v->set_value(Value(kTypeOctetString, v->get_oid()->text()));
    }
    // The 65000 bytes are this answer's own size limit, independent of the limit of the target
    // under test. A small limit there restricts the session's requests, not the agent's answers.
    Own<IPmsCommunityTarget> target(Target(version, community, 65000));
    return Encode(pdu.get(), target.get());
}

// Gives each test its own dispatcher and builds targets and requests for a scripted agent. Binding
// i asks for an OID that contains i, and Answer() returns that OID as the value, so a lost,
// swapped or wrongly merged binding shows in the text.
class SessionTest : public kelv::testing::RootTest {
  protected:
    // The caller owns the target. Without retries by default, a request goes out once, and the
    // agent's request counts contain splits but no repeats. Tests of retries and size limits pass
    // their own values.
    IPmsCommunityTarget* AgentTarget(ScriptedAgent& agent, int version = kSnmpV2c, int timeout = 300,
                                     int retries = 0, uint64_t max_size = 1400) {
        IPmsCommunityTarget* target = Target(version, "public", max_size);
        (void)target->set_timeout(timeout);
        (void)target->set_retries(retries);
        Own<IPmcNetworkAddress> address(CreateNetworkAddressFromText("127.0.0.1", agent.port(), nullptr));
        EXPECT_EQ(target->set_address(address.get()), 0);
        return target;
    }
    static IPmsPdu* Request(int bindings, int type = kPduGet) {
        IPmsPdu* pdu = Pdu(type, 0);
        // Counts from 1 so that the number in the OID equals the binding's position as an SNMP
        // error index counts it.
        for (int i = 1; i <= bindings; ++i) {
            std::string oid = "1.3.6.1.4.1.99999.1." + std::to_string(i) + ".0";
            EXPECT_EQ(pdu->add_binding(Oid(oid.c_str()), nullptr), 0);
        }
        return pdu;
    }
    // Each binding holds its own OID's text, in the order asked.
    static void ExpectEchoAnswers(IPmsPdu* pdu, int bindings) {
        IPmsVarBindList* list = pdu->get_varbind_list();
        // ASSERT_EQ leaves this helper only, which is enough to keep the loop from reading past a
        // list that is too short; the calling test goes on, marked as failed.
        ASSERT_EQ(list->get_count(), static_cast<uint64_t>(bindings));
        for (int i = 0; i < bindings; ++i) {
            std::string oid = "1.3.6.1.4.1.99999.1." + std::to_string(i + 1) + ".0";
            EXPECT_STREQ(list->get_at(i)->get_oid()->text(), oid.c_str());
            // The OID alone would match in an unanswered request too; the value proves that the
            // agent's answer arrived in this binding.
            EXPECT_EQ(Text(list->get_at(i)->get_value()), oid);
        }
    }
    Own<IPmsRequestSession> session_{CreateSessionDispatcher(nullptr)};
};

TEST_F(SessionTest, AnswersTheRequestIntoItsPdu) {
    ScriptedAgent agent([](IPmsPdu* r, int v, const char* c) {
        return std::vector<Reply>{{0, Answer(r, v, c)}};
    });
    Own<IPmsCommunityTarget> target(AgentTarget(agent));
    Own<IPmsPdu> pdu(Request(3));
    ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
    // The caller's PDU itself is turned into the answer: it went in as kPduGet.
    EXPECT_EQ(pdu->get_type(), kPduResponse);
    ExpectEchoAnswers(pdu.get(), 3);
}

// The number of tries is retries + 1: 2 gives three, 0 gives one, and -1 gives none, which still
// ends as a time-out. A timeout of 0 or below shortens the wait but does not suppress the sending.
TEST_F(SessionTest, NoAnswerIsATimeOutAfterEveryTry) {
    struct Case {
        int timeout;
        int retries;
        size_t requests_seen;
    } cases[] = {
        {80, 2, 3},               // three tries, each waiting
        {80, 0, 1}, {80, -1, 0},  // no try at all
        {0, 1, 2},                // tries without waiting
        {-5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeout) + "/" + std::to_string(c.retries));
        // A new agent for each case, so the count starts at 0 and a late datagram of the case
        // before goes to another port.
        ScriptedAgent agent([](IPmsPdu*, int, const char*) { return std::vector<Reply>{}; });
        Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV1, c.timeout, c.retries));
        Own<IPmsPdu> pdu(Request(1));
        EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), kSessionTimeout);
        EXPECT_EQ(pdu->get_type(), kPduGet);  // no answer was written into it
        // Every try was sent before send_sync returned; the agent's thread may still be
        // reading them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (agent.requests().size() < c.requests_seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(agent.requests().size(), c.requests_seen);
    }
}

// Datagrams that are not the answer are dropped; the answer after them counts.
TEST_F(SessionTest, DropsWhatIsNotTheAnswer) {
    struct Case {
        const char* name;
        std::function<Reply(IPmsPdu*, int, const char*)> noise;
    } cases[] = {
        {"another request id",
         [](IPmsPdu* r, int v, const char* c) {
             // Right sender and content, but an id one above the request's.
             return Reply{0, Answer(r, v, c, 0, 0, 1)};
         }},
        {"another sender",
         [](IPmsPdu* r, int v, const char* c) {
             // The same bytes as the true answer, sent from socket 1: the sender's port is the
             // single difference.
             return Reply{1, Answer(r, v, c)};
         }},
        {"garbage from another sender",
         [](IPmsPdu*, int, const char*) {
             // Dropped because of its sender. The same bytes from the target itself end the wait,
             // as the next test shows.
             return Reply{1, Hex("30 03 02 01")};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto noise = c.noise;
        ScriptedAgent agent(
            [noise](IPmsPdu* r, int v, const char* com) {
                // The noise stands first in the vector, so it is sent before the true answer, and
                // the session must go on waiting after dropping it.
                return std::vector<Reply>{noise(r, v, com), {0, Answer(r, v, com)}};
            },
            2);
        Own<IPmsCommunityTarget> target(AgentTarget(agent));
        Own<IPmsPdu> pdu(Request(2));
        ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
        ExpectEchoAnswers(pdu.get(), 2);
        // The target still names the agent; nobody who answered replaced it.
        EXPECT_STREQ(target->get_address()->get_text(), "127.0.0.1");
        EXPECT_EQ(target->get_address()->get_port(), agent.port());
    }
}

// A malformed answer from the target (its request id, but bindings that do not decode,
// a PDU that is no response, or damage that leaves no request id to read) ends the
// wait at once as undecodable: no better answer comes from a target that sent it.
TEST_F(SessionTest, MalformedAnswersAreRefusedAsUndecodable) {
    struct Case {
        const char* name;
        ScriptedAgent::Script script;
        size_t requests_seen;  // of three tries
    } cases[] = {
        {"a binding of no known type",
         [](IPmsPdu* r, int v, const char* c) {
             Bytes b = Answer(r, v, c);
             // The value, last in the message, is the OID's text: 04 17 and 23 bytes.
             EXPECT_EQ(b[b.size() - 25], 0x04);
             // Only the type byte changes. The lengths still add up and the request id is still
             // readable, so the value's type is the sole defect.
             b[b.size() - 25] = 0x47;
             return std::vector<Reply>{{0, b}};
         },
         1},
        {"lengths that do not add up",
         [](IPmsPdu* r, int v, const char* c) {
             Bytes b = Answer(r, v, c);
             b[b.size() - 1] ^= 0xFF;  // the last value byte
             b.push_back(0);           // trailing byte inside nothing
             // A message this short has room for its length in the single byte b[1]. After the
             // increment the outer length covers the added byte, while the PDU's own length still
             // ends before it.
             b[1] += 1;                // the message claims it
             return std::vector<Reply>{{0, b}};
         },
         1},
        {"a GetRequest for an answer",
         [](IPmsPdu* r, int v, const char* c) {
             // The clone keeps the type kPduGet and the request id, so this is a well-formed
             // message with the expected id, refused for its type.
             Own<IPmsPdu> pdu(r->clone(nullptr));
             Own<IPmsCommunityTarget> target(Target(v, c, 65000));
             return std::vector<Reply>{{0, Encode(pdu.get(), target.get())}};
         },
         1},
        {"garbage only",
         [](IPmsPdu*, int, const char*) {
             return std::vector<Reply>{{0, Hex("30 03 02 01")}};
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAgent agent(c.script);
        // Two retries would allow three tries. The expected count of 1 thus shows that the
        // malformed answer ended the request, and not that the tries were used up.
        Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV2c, 100, 2));
        Own<IPmsPdu> pdu(Request(1));
        EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), kPmUndecodable);
        // Every try was sent before send_sync returned; the agent reads them a moment later.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (agent.requests().size() < c.requests_seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The loop above stops as soon as the expected number is reached. This pause gives a
        // surplus retry time to arrive and be counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(agent.requests().size(), c.requests_seen);
    }
}

TEST_F(SessionTest, OnlyNoiseEndsWithTheLastDroppedCode) {
    ScriptedAgent agent([](IPmsPdu* r, int v, const char* c) {
        return std::vector<Reply>{{0, Answer(r, v, c, 0, 0, 7)}};
    });
    Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV2c, 150));
    Own<IPmsPdu> pdu(Request(1));
    int r = session_->send_sync(pdu.get(), target.get());
    // Either code is accepted: that of the dropped answer or that of the expired wait. What must
    // not happen is success with an answer to another request.
    EXPECT_TRUE(r == kSessionOtherRequest || r == kSessionTimeout) << r;
    EXPECT_NE(r, 0);
}

// tooBig above `limit` bindings, else the echo answer.
ScriptedAgent::Script TooBigAbove(uint64_t limit) {
    // The limit is captured by value, because the script outlives this call and runs later on the
    // agent's thread.
    return [limit](IPmsPdu* r, int v, const char* c) {
        bool big = r->get_varbind_list()->get_count() > limit;
        // Error status 1 is tooBig in SNMP; its error index is 0 because the error belongs to no
        // single binding.
        return std::vector<Reply>{{0, big ? Answer(r, v, c, 1, 0) : Answer(r, v, c)}};
    };
}

TEST_F(SessionTest, TooBigSplitsRecursivelyAndMergesInOrder) {
    ScriptedAgent agent(TooBigAbove(3));
    Own<IPmsCommunityTarget> target(AgentTarget(agent));
    Own<IPmsPdu> pdu(Request(10));
    ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
    ExpectEchoAnswers(pdu.get(), 10);
    EXPECT_EQ(pdu->get_error_status(), 0);
    // Shows the depth-first order: 10 is refused and halved into 5 and 5; the first 5 is refused
    // and becomes 3 and 2, which are answered before the second 5 is sent and takes the same path.
    EXPECT_EQ(agent.requests(), (std::vector<uint64_t>{10, 5, 3, 2, 5, 3, 2}));
}

TEST_F(SessionTest, ASingleBindingAnsweredTooBigCannotBeSplit) {
    // With a limit of 0 every request with a binding is refused. The 2 bindings are split into 1
    // and 1, and a single one cannot be divided further, so the whole request fails with that
    // code.
    ScriptedAgent agent(TooBigAbove(0));
    Own<IPmsCommunityTarget> target(AgentTarget(agent));
    Own<IPmsPdu> pdu(Request(2));
    EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), kSessionCannotSplit);
}

TEST_F(SessionTest, MergedErrorIndexCountsTheBindingsOfEarlierFragments) {
    // Four bindings at most; the fragment that holds binding 7 answers noSuchName there.
    ScriptedAgent agent([](IPmsPdu* r, int v, const char* c) {
        IPmsVarBindList* list = r->get_varbind_list();
        if (list->get_count() > 4) return std::vector<Reply>{{0, Answer(r, v, c, 1, 0)}};
        // Requests that get here are the halves of 8, with four bindings each, so index 2 exists.
        // In the half with bindings 5 to 8 it is binding 7, the third, hence error index 3 in the
        // answer.
        bool has7 = std::string(list->get_at(2)->get_oid()->text()) == "1.3.6.1.4.1.99999.1.7.0";
        return std::vector<Reply>{{0, has7 ? Answer(r, v, c, 2, 3) : Answer(r, v, c)}};
    });
    Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV1));
    Own<IPmsPdu> pdu(Request(8));
    ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
    EXPECT_EQ(pdu->get_error_status(), 2);
    // The fragment's index 3 is moved up by the 4 bindings of the fragment before it: 4 + 3 = 7,
    // the position in the request the caller made.
    EXPECT_EQ(pdu->get_error_index(), 7);
    ExpectEchoAnswers(pdu.get(), 8);
}

TEST_F(SessionTest, RequestsLargerThanTheSizeLimitAreSentInFragments) {
    // None of these requests reaches 100 bindings, so the agent refuses nothing and each split
    // comes from the session's own size limit.
    ScriptedAgent agent(TooBigAbove(100));
    // Each binding of these requests takes 17 bytes, so 8 of them fill the block:
    // 20 bindings go out as 7, 7 and 6; with its frame a fragment of 7 is still
    // too big and is halved again, while 6 fit.
    Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV2c, 300, 0, 8 * 17));
    Own<IPmsPdu> pdu(Request(20));
    ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
    ExpectEchoAnswers(pdu.get(), 20);
    // The agent sees what was really sent. Neither the 20 nor a fragment of 7 appears, since they
    // are found too large before sending; each 7 goes out as 4 and 3, and the 6 unchanged.
    EXPECT_EQ(agent.requests(), (std::vector<uint64_t>{4, 3, 4, 3, 6}));
}

TEST_F(SessionTest, ABindingTooLargeForAnyMessageIsRefused) {
    ScriptedAgent agent(TooBigAbove(100));
    // Both limits are below the 17 bytes of one binding, so splitting down to single bindings does
    // not help and must end in a refusal.
    for (uint64_t size : {0, 10}) {
        Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV2c, 300, 0, size));
        Own<IPmsPdu> pdu(Request(3));
        EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), kSessionCannotSplit) << size;
    }
    // The refusal comes from the session before anything is sent, not from an answer of the agent.
    EXPECT_TRUE(agent.requests().empty());
}

TEST_F(SessionTest, BroadcastCollectsOneAnswerPerAddressAndDropsTheRest) {
    ScriptedAgent agent(
        [](IPmsPdu* r, int v, const char* c) {
            return std::vector<Reply>{
                {0, Answer(r, v, c)},          {0, Answer(r, v, c)},  // the same address again
                {1, Answer(r, v, c)},                                 // a second responder
                {2, Answer(r, v, c, 0, 0, 5)},                        // an answer to another request
                {3, Hex("30 05 02 01 00 04")},                        // garbage
            };
        },
        4);
    // Without retries the request goes out once, so the agent sends its set of five datagrams
    // once. The 200 ms are the time in which they are collected.
    Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV2c, 200, 0));
    Own<IPmsPdu> pdu(Request(1));
    IPmsSnmpPacketList* answers = nullptr;
    // The dropped datagrams do not turn the result into an error; they are just not in the list.
    ASSERT_EQ(session_->send_broad_cast_sync(pdu.get(), target.get(), &answers), 0);
    Own<IPmsSnmpPacketList> own(answers);
    ASSERT_EQ(answers->get_count(), 2u);
    // The cursor belongs to the list and is given back to it below, while the list is still alive.
    // get_at_cursor() returns null at the end, which stops the loop.
    IPmsListCursor* cursor = answers->new_cursor(nullptr);
    std::vector<uint16_t> ports;
    for (IPmsSnmpPacket* p; (p = answers->get_at_cursor(cursor)); answers->advance_cursor(cursor)) {
        ports.push_back(p->get_target()->get_address()->get_port());
        EXPECT_EQ(Text(p->get_pdu()->get_varbind_list()->get_at(0)->get_value()), "1.3.6.1.4.1.99999.1.1.0");
    }
    answers->release_cursor(cursor);
    // The target in an answer packet carries the responder's address and port, not those the
    // request was sent to. Sockets 2 and 3 are absent, and socket 0 appears once despite its two
    // answers.
    EXPECT_EQ(ports, (std::vector<uint16_t>{agent.port(0), agent.port(1)}));
    EXPECT_EQ(pdu->get_type(), kPduGet);  // the request itself is unchanged
}

TEST_F(SessionTest, BroadcastThatNobodyAnswersGivesAnEmptyList) {
    ScriptedAgent agent([](IPmsPdu*, int, const char*) { return std::vector<Reply>{}; });
    // With -1 nothing is sent at all. Silence is a success with an empty list here, where
    // send_sync() reports kSessionTimeout.
    for (int retries : {0, -1}) {
        Own<IPmsCommunityTarget> target(AgentTarget(agent, kSnmpV1, 60, retries));
        Own<IPmsPdu> pdu(Request(1));
        IPmsSnmpPacketList* answers = nullptr;
        ASSERT_EQ(session_->send_broad_cast_sync(pdu.get(), target.get(), &answers), 0);
        Own<IPmsSnmpPacketList> own(answers);
        EXPECT_EQ(answers->get_count(), 0u);
    }
}

TEST_F(SessionTest, DispatcherServesCommunityTargetsOfVersion1And2cOnly) {
    Own<IPmsPdu> pdu(Request(1));
    // A community target is not enough for the choice of session; its version must be kSnmpV1 or
    // kSnmpV2c too.
    Own<IPmsCommunityTarget> v3_community(Target(kSnmpV3, "public"));
    EXPECT_EQ(session_->send_sync(pdu.get(), v3_community.get()), kPmBadArgument);
    for (int version : {kSnmpV1, kSnmpV2c, kSnmpV3}) {
        Own<IPmsUsmTarget> usm(CreateUsmTarget(nullptr));
        (void)usm->set_version(version);
        EXPECT_EQ(session_->send_sync(pdu.get(), usm.get()), kPmBadArgument) << version;
    }
    EXPECT_EQ(session_->send_sync(pdu.get(), nullptr), kPmBadArgument);
    // Kind and version are acceptable here; what is refused is a target without an address to send
    // to.
    Own<IPmsCommunityTarget> no_address(Target(kSnmpV1, "public"));
    EXPECT_EQ(session_->send_sync(pdu.get(), no_address.get()), kPmBadArgument);
    IPmsSnmpPacketList* answers = nullptr;
    EXPECT_EQ(session_->send_broad_cast_sync(pdu.get(), no_address.get(), nullptr), kPmBadArgument);
    // Two arguments select the overload that takes a packet, so this is the null packet, not a
    // null PDU.
    EXPECT_EQ(session_->send_broad_cast_sync(nullptr, &answers), kPmBadArgument);
}

TEST_F(SessionTest, FragmentsAreNearlyEqualAndKeepTheOrder) {
    // The remainder goes to the first fragments, one binding each: 20 / 3 is 6 with 2 left over,
    // so 7, 7 and 6. With fewer bindings than pieces some fragment would be empty, and the split
    // is refused.
    struct Case {
        int bindings;
        uint64_t pieces;
        std::vector<uint64_t> sizes;  // empty: refused with -212
    } cases[] = {
        {20, 3, {7, 7, 6}}, {10, 2, {5, 5}}, {3, 2, {2, 1}}, {1, 2, {}}, {0, 2, {}},
    };
    // Uses RequestSession directly, because fragment_pdu() is not part of the interface that the
    // dispatcher offers.
    Own<RequestSession> session(RequestSession::create(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bindings);
        Own<IPmsPdu> pdu(Request(c.bindings));
        // A recognisable id, to show that the fragments take over the request's.
        pdu->set_request_id(42);
        int r = 0;
        Own<IPmsPduList> fragments(session->fragment_pdu(pdu.get(), c.pieces, &r));
        if (c.sizes.empty()) {
            EXPECT_EQ(r, kSessionCannotSplit);
            EXPECT_EQ(fragments.get(), nullptr);
            // Nothing is lost: the request keeps its bindings.
            EXPECT_EQ(pdu->get_varbind_list() ? pdu->get_varbind_list()->get_count() : 0u,
                      static_cast<uint64_t>(c.bindings));
            continue;
        }
        ASSERT_EQ(r, 0);
        std::vector<uint64_t> sizes;
        // Runs on across the fragments and is not reset for each, so the check covers the order
        // over the whole request.
        int n = 1;
        IPmsListCursor* cursor = fragments->new_cursor(nullptr);
        for (IPmsPdu* f; (f = fragments->get_at_cursor(cursor)); fragments->advance_cursor(cursor)) {
            EXPECT_EQ(f->get_request_id(), 42);
            IPmsVarBindList* list = f->get_varbind_list();
            sizes.push_back(list->get_count());
            for (uint64_t i = 0; i < list->get_count(); ++i, ++n)
                EXPECT_EQ(std::string(list->get_at(i)->get_oid()->text()),
                          "1.3.6.1.4.1.99999.1." + std::to_string(n) + ".0");
        }
        fragments->release_cursor(cursor);
        EXPECT_EQ(sizes, c.sizes);
        // A successful split moves the bindings into the fragments and leaves the request's list
        // empty. This is why a failed split has to put them back.
        EXPECT_EQ(pdu->get_varbind_list()->get_count(), 0u);
    }
}

// Whichever allocation fails, a split that cannot be completed leaves the request
// with all its bindings in their order.
TEST_F(SessionTest, AFailedSplitGivesTheBindingsBack) {
    Own<RequestSession> session(RequestSession::create(nullptr));
    // Lets one more allocation succeed in each round, so the failure moves step by step through
    // the split. As soon as the number suffices for the whole split, r is 0 and the fragments are
    // counted instead.
    for (long successes = 0; successes < 40; ++successes) {
        SCOPED_TRACE(successes);
        Own<IPmsPdu> pdu(Request(20));
        int r = 0;
        // Armed after the session and the request are built, so that the failure hits the split
        // and not the preparation.
        FailAllocationsAfter(successes);
        Own<IPmsPduList> fragments(session->fragment_pdu(pdu.get(), 3, &r));
        // Lifted before the checks, since the checks and the next round's request allocate as
        // well.
        ClearAllocationFailure();
        if (r == 0) {
            EXPECT_EQ(fragments->get_count(), 3u);
            continue;
        }
        EXPECT_EQ(r, kPmNoMemory);
        EXPECT_EQ(fragments.get(), nullptr);
        IPmsVarBindList* list = pdu->get_varbind_list();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->get_count(), 20u);
        for (uint64_t i = 0; i < 20; ++i)
            EXPECT_EQ(std::string(list->get_at(i)->get_oid()->text()),
                      "1.3.6.1.4.1.99999.1." + std::to_string(i + 1) + ".0");
    }
}

TEST_F(SessionTest, NoMemoryForTheSessionGivesMinus3) {
    // A new dispatcher, because the session is made on first use: one that has already served a
    // request would not need this allocation.
    Own<IPmsRequestSession> fresh(CreateSessionDispatcher(nullptr));
    // The target has no address, yet kPmNoMemory is expected and not kPmBadArgument: the session
    // has to be made before the address is looked at.
    Own<IPmsCommunityTarget> target(Target(kSnmpV1, "public"));
    Own<IPmsPdu> pdu(Request(1));
    FailAllocationsAfter(0);
    int r = fresh->send_sync(pdu.get(), target.get());
    ClearAllocationFailure();
    EXPECT_EQ(r, kPmNoMemory);
}

TEST_F(SessionTest, PacketFormGivesPduAndTargetBack) {
    ScriptedAgent agent([](IPmsPdu* r, int v, const char* c) {
        return std::vector<Reply>{{0, Answer(r, v, c)}};
    });
    Own<IPmsSnmpPacket> packet(CreatePacket(nullptr));
    packet->set_pdu(Request(1));
    packet->set_target(AgentTarget(agent));
    ASSERT_EQ(session_->send_sync(packet.get()), 0);
    // Both parts must still be in the packet after the call, with the answer in its PDU, so the
    // test reads them from there and keeps no pointers of its own.
    ASSERT_NE(packet->get_target(), nullptr);
    ExpectEchoAnswers(packet->get_pdu(), 1);
}

}  // namespace
}  // namespace kelv::pm
