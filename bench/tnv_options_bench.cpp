// Reading all options of a device on loopback through the TNV API: a bind (model
// check) and a full refresh (eleven readers, about thirty exchanges) against an
// in-process agent serving the supported device of printmgmt/testdata. Aim: under
// 50 ms for a full option read. The SNMPv3 row reads the same device from snmpsim
// (an SHA/AES user; the context picks the data file) on a loopback port.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/base/pm_memory.h"
#include "printmgmt/net/datagram_socket.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_api.h"

using namespace kelv::pm;

namespace {

using Key = std::vector<uint32_t>;

// Turns "1.3.6" into {1, 3, 6}. Vectors compare number by number, so a map of keys is in the order
// that GETNEXT needs: 1.3.9 comes before 1.3.10, where a comparison of texts would put it after.
// An empty part, as from a leading dot, makes stoul throw.
Key KeyOf(const std::string& text) {
    Key key;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '.');) key.push_back(static_cast<uint32_t>(std::stoul(part)));
    return key;
}

// The reverse of KeyOf: a dot goes before each number except the first, so {1, 3, 6} gives "1.3.6"
// again.
std::string TextOf(const Key& key) {
    std::string s;
    for (size_t i = 0; i < key.size(); ++i) s += (i ? "." : "") + std::to_string(key[i]);
    return s;
}

// A GET/GETNEXT agent over a table of objects, on a free port that port 161 maps onto.
class Agent {
  public:
    // Each line of the file is "oid|tag|value". The whole table is read before the thread starts
    // and not changed afterwards, which is why run() can use it without a lock.
    explicit Agent(const std::string& snmprec) {
        std::ifstream in(snmprec);
        for (std::string line; std::getline(in, line);) {
            size_t a = line.find('|'), b = line.find('|', a + 1);
            // A line without two bars holds no object and is passed over.
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string tag = line.substr(a + 1, b - a - 1), value = line.substr(b + 1);
            // The value is in hexadecimal, two digits to a byte: "4142" becomes the two bytes of
            // "AB". A single digit left over at the end is ignored.
            if (tag == "4x") {
                std::string bytes;
                for (size_t i = 0; i + 1 < value.size(); i += 2)
                    bytes.push_back(static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16)));
                mib_[KeyOf(line.substr(0, a))] = {4, bytes, true};
            } else {
                // For a tag with a colon the value is what follows the first '=': "a=5" gives "5".
                // Without a '=' find returns npos, npos + 1 is 0, and the whole value is kept.
                if (tag.find(':') != std::string::npos) value = value.substr(value.find('=') + 1);
                // stoi stops at the first character that is no digit, so a tag "2:x" still gives
                // type 2. If an object occurs twice, the later line wins.
                mib_[KeyOf(line.substr(0, a))] = {std::stoi(tag), value, false};
            }
        }
        (void)CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &socket_);
        kelv::testhooks::MapUdpPort(161, socket_->local_address()->get_port());
        thread_ = std::thread([this] { run(); });
    }
    // The thread is joined before the socket it reads from is released, and the port map is
    // cleared so that port 161 no longer leads here.
    ~Agent() {
        stop_ = true;
        thread_.join();
        kelv::testhooks::ClearUdpPortMap();
        socket_->release();
    }

  private:
    struct Entry {
        int type;
        std::string text;
        // Tells how text is to be read: true for raw bytes, false for text that is still to be
        // converted by type.
        bool bytes;
    };
    // Raw bytes are set with their length, so a zero byte inside does not end the value;
    // CreateValueFromText takes a C string and could not carry it.
    IPmsValue* Make(const Entry& e) {
        if (!e.bytes) return CreateValueFromText(e.text.c_str(), e.type, nullptr);
        IPmsValue* v = CreateValue(kTypeOctetString, nullptr);
        (void)v->set_bytes(e.text.data(), e.text.size());
        return v;
    }
    void run() {
        std::vector<uint8_t> block(65536);
        while (!stop_) {
            int received = 0;
            IPmcNetworkAddress* sender = nullptr;
            // A wait that ends without a datagram comes back here as well, so stop_ is looked at
            // regularly.
            if (socket_->receive(block.data(), static_cast<int>(block.size()), 20, &received, &sender) != 0) continue;
            ByteBuffer* in = ByteBuffer::create(nullptr);
            uint8_t* copy = static_cast<uint8_t*>(PmAlloc(static_cast<uint64_t>(received)));
            std::memcpy(copy, block.data(), static_cast<size_t>(received));
            in->attach(copy, static_cast<uint64_t>(received), ByteBuffer::kCHeap);
            IPmsSnmpPacket* packet = CreatePacket(nullptr);
            // A request that cannot be decoded gets no answer, and the client runs into its
            // time-out.
            if (CodecRegistry::instance()->decode_packet(in, packet, 0) == 0) answer(packet, sender);
            packet->destroy();
            in->release();
            sender->release();
        }
    }
    void answer(IPmsSnmpPacket* packet, IPmcNetworkAddress* to) {
        IPmsPdu* pdu = packet->get_pdu();
        // Read at the start, because the PDU is turned into the response below and its type is
        // then overwritten.
        bool next = pdu->get_type() == kPduGetNext;
        IPmsVarBindList* list = pdu->get_varbind_list();
        for (uint64_t i = 0; list && i < list->get_count(); ++i) {
            IPmsVarBind* b = list->get_at(i);
            Key key = KeyOf(b->get_oid()->text());
            // upper_bound gives the first object strictly after the key, whether or not the key
            // itself exists: with 1.3.1 and 1.3.5 in the table, a GETNEXT of 1.3.1 or 1.3.2 gives
            // 1.3.5. A GET needs the exact key.
            auto it = next ? mib_.upper_bound(key) : mib_.find(key);
            if (it == mib_.end()) {
                pdu->set_error_status(2);
                // The index counts from 1, so a failure of the first binding, i = 0, reports 1.
                // The bindings after it stay as they were asked.
                pdu->set_error_index(static_cast<int64_t>(i) + 1);
                break;
            }
            // A GET answers under the name that was asked; a GETNEXT has to name the object it
            // found, since the client goes on from there.
            if (next) b->set_oid(CreateOidFromText(TextOf(it->first).c_str(), nullptr));
            b->set_value(Make(it->second));
        }
        pdu->set_type(kPduResponse);
        ByteBuffer* out = ByteBuffer::create(nullptr);
        IPmsSnmpTarget* target = packet->get_target();
        (void)target->set_max_message_size(65000);
        if (CodecRegistry::instance()->encode(pdu, target, out, nullptr) == 0)
            (void)socket_->send(out->cursor(), static_cast<int>(out->remaining()), to);
        out->release();
    }

    std::map<Key, Entry> mib_;
    DataGramSocket* socket_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

const std::string kData = std::string(KELV_SOURCE_DIR) + "/printmgmt/testdata/brevant.snmprec";

void BM_BindAndReadAllOptions(benchmark::State& state) {
    // Declared ahead of the handle and so destroyed after TNVUnInit: the agent answers for as long
    // as the handle is in use.
    Agent agent(kData);
    TNVHANDLE h = nullptr;
    (void)TNVInit(&h);
    (void)TNVCommandString(h, "CmdSetCommunityGetOption", "brevant");
    for (auto _ : state) {
        // The bind belongs to what is measured, so it is repeated in each pass; the refresh runs
        // only if it succeeded.
        int r = TNVInitDevice(h, "127.0.0.1", 1, 2000, 1);
        if (r == 0) r = TNVRefreshOptions(h);
        if (r != 0) {
            // SkipWithError does not leave a range-based loop by itself, hence the break. The
            // handle is then still released below the loop.
            state.SkipWithError("the option read failed");
            break;
        }
        int32_t trays = 0;
        (void)TNVGetOptionValueInteger(h, "NumberOfInputTray", 0, &trays);
        benchmark::DoNotOptimize(trays);
    }
    TNVUnInit(h);
}
BENCHMARK(BM_BindAndReadAllOptions)->Unit(benchmark::kMillisecond);

void BM_ReadAllStatusTables(benchmark::State& state) {
    Agent agent(kData);
    TNVHANDLE h = nullptr;
    (void)TNVInit(&h);
    (void)TNVCommandString(h, "CmdSetCommunityGetOption", "brevant");
    // Bound once, outside the timing, unlike the benchmark above. After an error reported here the
    // loop makes no pass, and control goes straight on to TNVUnInit.
    if (TNVInitDevice(h, "127.0.0.1", 1, 2000, 1) != 0) state.SkipWithError("the bind failed");
    for (auto _ : state) {
        int32_t n = 0;
        // The single | does not stop early: all four tables are read in every pass. The combined
        // value is good for a test against 0 only, as the codes run together (1 | 2 is 3).
        int r = TNVGetNumberOfInputTrayInfo(h, &n) | TNVGetNumberOfTonerInfo(h, &n) | TNVGetNumberOfAlertInfo(h, &n) |
                TNVGetNumberOfJobInfo(h, 0, &n);
        if (r != 0) {
            state.SkipWithError("a table read failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    TNVUnInit(h);
}
BENCHMARK(BM_ReadAllStatusTables)->Unit(benchmark::kMillisecond);

// snmpsim serving the device to one SHA/AES user on a free port that port 161 of
// 127.0.0.2 maps onto, for the benchmark's life.
class SimAgent {
  public:
    // Every early return leaves ready_ false, which the benchmark reports as skipped.
    SimAgent() {
        namespace fs = std::filesystem;
        if (access("/usr/bin/snmpsimd", X_OK) != 0) return;
        char pattern[] = "/tmp/kelv-tnv-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        // The modes are set explicitly because mkdtemp gives 0700 and the umask may narrow the
        // others. Under root the simulator runs as nobody, which must be able to read the data and
        // write the cache.
        chmod(dir_.c_str(), 0755);
        fs::create_directories(dir_ + "/data");
        fs::create_directories(dir_ + "/cache");
        fs::copy_file(kData, dir_ + "/data/brevant.snmprec");
        chmod((dir_ + "/data").c_str(), 0755);
        chmod((dir_ + "/data/brevant.snmprec").c_str(), 0644);
        chmod((dir_ + "/cache").c_str(), 0777);
        DataGramSocket* probe = nullptr;
        (void)CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &probe);
        // The probe socket serves only to learn a free port; it is released so that snmpsim can
        // bind the same number.
        uint16_t port = probe->local_address()->get_port();
        probe->release();
        // The user, phrases and protocols must agree with Params(), or no bind below succeeds.
        std::vector<std::string> args = {"/usr/bin/snmpsimd", "--data-dir=" + dir_ + "/data",
                                         "--cache-dir=" + dir_ + "/cache",
                                         "--agent-udpv4-endpoint=127.0.0.2:" + std::to_string(port),
                                         "--logging-method=null", "--v3-user=simsha",
                                         "--v3-auth-key=sim-sha-auth-phrase", "--v3-auth-proto=SHA",
                                         "--v3-priv-key=sim-aes-priv-phrase", "--v3-priv-proto=AES"};
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        if (!process_.start(args, {})) return;
        // Mapped before the first try, since the binds go to port 161.
        kelv::testhooks::MapUdpPort(161, port);
        // Each try is a whole bind on a fresh handle, so nothing of a failed try carries over; the
        // first that returns 0 ends the loop. After 300 failures ready_ stays false.
        for (int i = 0; i < 300 && !ready_; ++i) {
            TNVHANDLE h = nullptr;
            (void)TNVInit(&h);
            TNVUsmParams p = Params();
            ready_ = TNVInitDeviceEx(h, "127.0.0.2", 1, 2, &p, 200, 0) == 0;
            TNVUnInit(h);
        }
    }
    // The simulator is stopped before its directories are removed. dir_ is empty if mkdtemp was
    // not reached or failed, and then nothing is deleted.
    ~SimAgent() {
        process_.stop();
        kelv::testhooks::ClearUdpPortMap();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool ready() const { return ready_; }
    // Static, so that the constructor's tries and the benchmark use the same parameters. The
    // context name is the data file's name without its extension.
    static TNVUsmParams Params() {
        TNVUsmParams p{};
        std::strcpy(p.user, "simsha");
        p.security_level = 2;
        p.auth_protocol = 2;
        p.priv_protocol = 2;
        std::strcpy(p.auth_passphrase, "sim-sha-auth-phrase");
        std::strcpy(p.priv_passphrase, "sim-aes-priv-phrase");
        std::strcpy(p.context_name, "brevant");
        return p;
    }

  private:
    std::string dir_;
    bool ready_ = false;
    snmptest::AgentProcess process_;
};

void BM_BindAndReadAllOptionsV3(benchmark::State& state) {
    // The library may call this function several times while it settles the number of passes; each
    // call starts a simulator anew, outside the timed loop.
    SimAgent agent;
    if (!agent.ready()) {
        state.SkipWithError("snmpsim is missing or did not answer");
        return;
    }
    TNVUsmParams params = SimAgent::Params();
    for (auto _ : state) {
        // A fresh handle per read: its first request asks for the engine.
        TNVHANDLE h = nullptr;
        (void)TNVInit(&h);
        int r = TNVInitDeviceEx(h, "127.0.0.2", 1, 2, &params, 2000, 1);
        if (r == 0) r = TNVRefreshOptions(h);
        // Released before r is tested, so a failed pass leaves no handle behind.
        TNVUnInit(h);
        if (r != 0) {
            state.SkipWithError("the option read failed");
            break;
        }
    }
}
BENCHMARK(BM_BindAndReadAllOptionsV3)->Unit(benchmark::kMillisecond);

}  // namespace
