// A table walk of three columns against agents that misbehave, on loopback: one that
// answers every GETNEXT with each binding twice, and one whose table never ends
// (every answer one row further). Aim: each walk ends with its code within a few
// seconds and tens of MB (the process's peak resident size is shown), however the
// agent goes on. The agent stops answering after 30,000 requests, so that a walk
// that does not end by itself still ends here (in the time-out).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/base/pm_memory.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/snmp/get_data.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"

using namespace kelv::pm;

namespace {

constexpr int kAnswerLimit = 30000;

class BadAgent {
  public:
    enum class Kind { kRepeats, kNeverEnds };
    // The socket is opened on port 0 and gets a free port. The walk asks for port 161, which the
    // hook maps onto that port, so no privileged port is bound. The thread starts last, since
    // run() uses the socket.
    explicit BadAgent(Kind kind) : kind_(kind) {
        (void)CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &socket_);
        kelv::testhooks::MapUdpPort(161, socket_->local_address()->get_port());
        thread_ = std::thread([this] { run(); });
    }
    // run() sees the flag once its current receive returns. The join must come before the release,
    // because the thread uses the socket until it ends.
    ~BadAgent() {
        stop_ = true;
        thread_.join();
        kelv::testhooks::ClearUdpPortMap();
        socket_->release();
    }
    int answered() const { return answered_; }
    void reset() { answered_ = 0; }

  private:
    void run() {
        // Larger than any UDP payload, so no request is cut off.
        std::vector<uint8_t> block(65536);
        while (!stop_) {
            int received = 0;
            IPmcNetworkAddress* sender = nullptr;
            // Any failure, the end of the wait included, leads back to the test of stop_; this is
            // what bounds the join in the destructor. The sender is released only for a datagram
            // that arrived.
            if (socket_->receive(block.data(), static_cast<int>(block.size()), 20, &received, &sender) != 0)
                continue;
            ByteBuffer* in = ByteBuffer::create(nullptr);
            // The bytes are copied because block is filled again by the next receive. Once
            // attached, the copy belongs to the buffer, and nothing here frees it.
            uint8_t* copy = static_cast<uint8_t*>(PmAlloc(static_cast<uint64_t>(received)));
            std::memcpy(copy, block.data(), static_cast<size_t>(received));
            in->attach(copy, static_cast<uint64_t>(received), ByteBuffer::kCHeap);
            IPmsSnmpPacket* packet = CreatePacket(nullptr);
            // The limit is tested first: beyond it requests are still taken off the socket, but
            // neither decoded nor answered.
            if (answered_ < kAnswerLimit && CodecRegistry::instance()->decode_packet(in, packet, 0) == 0)
                answer(packet, sender);
            packet->destroy();
            in->release();
            sender->release();
        }
    }
    // Turns the request into its own response in place, so whatever is not set here, such as the
    // request id, goes back as it came.
    void answer(IPmsSnmpPacket* packet, IPmcNetworkAddress* to) {
        IPmsPdu* pdu = packet->get_pdu();
        IPmsVarBindList* list = pdu->get_varbind_list();
        // Taken before anything is appended, so the repeating loop below copies the original
        // bindings only: three become six.
        uint64_t n = list ? list->get_count() : 0;
        for (uint64_t i = 0; i < n; ++i) {
            IPmsVarBind* b = list->get_at(i);
            // One row further: a column of 12 sub-identifiers that never ends.
            std::string text = b->get_oid()->text();
            // A requested column such as 1.3.6.1.2.1.25.2.3.1.2 has 10 dots and gets its first
            // row, ending in .2.1. That row has 11 dots, so the next request raises the last
            // number instead: .2.2, then .2.3, and so on.
            if (std::count(text.begin(), text.end(), '.') < 11) {
                text += ".1";
            } else {
                size_t last = text.rfind('.') + 1;
                text = text.substr(0, last) + std::to_string(std::stoul(text.substr(last)) + 1);
            }
            b->set_oid(CreateOidFromText(text.c_str(), nullptr));
            b->set_value(CreateValueFromText("7", kTypeInteger, nullptr));
        }
        if (kind_ == Kind::kRepeats)
            for (uint64_t i = 0; i < n; ++i) (void)list->append(list->get_at(i)->clone(nullptr));
        pdu->set_type(kPduResponse);
        ByteBuffer* out = ByteBuffer::create(nullptr);
        IPmsSnmpTarget* target = packet->get_target();
        (void)target->set_max_message_size(65000);
        // An answer that cannot be encoded is neither counted nor sent.
        if (CodecRegistry::instance()->encode(pdu, target, out, nullptr) == 0) {
            ++answered_;
            (void)socket_->send(out->cursor(), static_cast<int>(out->remaining()), to);
        }
        out->release();
    }

    Kind kind_;
    DataGramSocket* socket_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Atomic because the agent's thread counts while the benchmark's thread reads and resets.
    std::atomic<int> answered_{0};
};

double PeakResidentMb() {
    // Linux gives ru_maxrss in kilobytes, so 20480 becomes 20. It is the high-water mark of the
    // whole process and never falls, so a later benchmark also shows the peak of an earlier one.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Walk(benchmark::State& state, BadAgent::Kind kind, int expected) {
    // One agent serves all passes of this run; reset() gives each walk the full allowance of
    // answers.
    BadAgent agent(kind);
    int result = 0;
    for (auto _ : state) {
        agent.reset();
        int r = 0;
        IPmcGetData* client = pmc_create_get_data(&r);
        r = client->init("127.0.0.1", IPmcNetworkAddress::kUdpIPv4, 161, 0, nullptr, 1000, 0, 0);
        // r carries the first error on: after a failure no further column is added and the walk is
        // not started.
        for (const char* column :
             {"1.3.6.1.2.1.25.2.3.1.2", "1.3.6.1.2.1.25.2.3.1.4", "1.3.6.1.2.1.25.2.3.1.5"})
            if (r == 0) r = client->add_oid_string(column, false);
        IPmsPduList* rows = CreatePduList(nullptr);
        if (r == 0) r = client->get_data(rows, "1.3.6.1.2.1.25.2.3.1.2");
        // Read before the list is destroyed. Each pass overwrites the counter, so the last walk's
        // rows are shown.
        state.counters["rows"] = static_cast<double>(rows->get_count());
        rows->destroy();
        client->release();
        result = r;
    }
    state.counters["requests_answered"] = agent.answered();
    state.counters["peak_rss_mb"] = PeakResidentMb();
    // The expected code is an error code, so a walk that returns 0 counts as failed too. Only the
    // last pass is compared.
    if (result != expected) state.SkipWithError(("the walk ended with " + std::to_string(result)).c_str());
}

void BM_WalkOfAnAgentThatRepeatsBindings(benchmark::State& state) {
    Walk(state, BadAgent::Kind::kRepeats, kPmUndecodable);
}
BENCHMARK(BM_WalkOfAnAgentThatRepeatsBindings)->Unit(benchmark::kMillisecond);

void BM_WalkOfATableThatNeverEnds(benchmark::State& state) {
    Walk(state, BadAgent::Kind::kNeverEnds, kWalkTooManyRows);
}
// Fixed at one walk, as the library would otherwise choose the number of passes itself.
BENCHMARK(BM_WalkOfATableThatNeverEnds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
