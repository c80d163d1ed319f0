// The own BER codec on a 1400-byte SNMPv2c response with 30 bindings of mixed
// types: decoding and encoding, side by side with net-snmp's snmp_parse and
// snmp_build on the same message. Aim: at least as fast as net-snmp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_value.h"

using namespace kelv::pm;

namespace {

// Runs the same response bytes through two SNMP codecs, decoding and encoding with each. The
// message is built once by our own encoder and kept in Response, from which each benchmark takes
// its input. The decoding benchmarks create and destroy a packet or pdu per iteration. The
// encoding ones parse the message once before the loop and then only build it, into a new buffer
// each time. This constant is the size limit on both sides: the target's maximum for ours, the
// buffer length for net-snmp.
constexpr uint64_t kMaxMessage = 65536;

// The response of a printer status read: supplies, trays, counters and texts.
std::vector<uint8_t> BuildResponse() {
    IPmsPdu* pdu = CreatePdu(nullptr);
    pdu->set_type(kPduResponse);
    pdu->set_request_id(0x12345678);
    for (int i = 1; i <= 30; ++i) {
        // The last number, 101 to 130, keeps the names distinct while the column cycles through 6
        // to 9: i = 1 gives ...1.1.7.1.101 and i = 30 gives ...1.1.8.1.130.
        std::string oid =
            "1.3.6.1.2.1.43.11.1.1." + std::to_string(6 + i % 4) + ".1." + std::to_string(100 + i);
        IPmsValue* value = nullptr;
        // Thirty bindings over six cases make five of each, so ten of them are long texts.
        switch (i % 6) {
            case 0:
                value = CreateValueFromText(
                    "Black Toner Cartridge KX-9000-BK, high yield, 20000 pages at 5% cover", kTypeOctetString,
                    nullptr);
                break;
            case 1:
                value = CreateValueFromText("-3", kTypeInteger, nullptr);
                break;
            case 2:
                // Above 2^31, so BER needs a leading zero byte: five content bytes, where the -3
                // above takes one.
                value = CreateValueFromText("4000000000", kTypeCounter32, nullptr);
                break;
            case 3:
                value = CreateValueFromText("1.3.6.1.4.1.99999.1.9000.7", kTypeOid, nullptr);
                break;
            case 4:
                value = CreateValueFromText("192.168.100.200", kTypeIpAddress, nullptr);
                break;
            default:
                value = CreateValueFromText(
                    "Tray 2 (A4 portrait, plain paper 80 g/m2, 500 sheets) ready to print now",
                    kTypeOctetString, nullptr);
        }
        (void)pdu->add_binding(CreateOidFromText(oid.c_str(), nullptr), value);
    }
    // Version, community and size limit come from the target, not from the pdu, so encoding needs
    // both.
    IPmsCommunityTarget* target = CreateCommunityTarget(nullptr);
    (void)target->set_version(kSnmpV2c);
    (void)target->set_community("public");
    (void)target->set_max_message_size(kMaxMessage);
    ByteBuffer* buffer = ByteBuffer::create(nullptr);
    std::vector<uint8_t> bytes;
    // The bytes are copied out before the buffer is released; if encoding fails, the result stays
    // empty.
    if (CodecRegistry::instance()->encode(pdu, target, buffer, nullptr) == 0)
        bytes.assign(buffer->cursor(), buffer->cursor() + buffer->remaining());
    buffer->release();
    target->destroy();
    pdu->destroy();
    return bytes;
}

// Built on first use, by whichever benchmark runs first, and the same for the rest of the process.
const std::vector<uint8_t>& Response() {
    static const std::vector<uint8_t> bytes = BuildResponse();
    return bytes;
}

// Puts a copy of the message in a block from PmAlloc and attaches it to a new buffer. The callers
// release just the buffer and never see the block.
ByteBuffer* Datagram(const std::vector<uint8_t>& bytes) {
    ByteBuffer* buffer = ByteBuffer::create(nullptr);
    uint8_t* block = static_cast<uint8_t*>(PmAlloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    buffer->attach(block, bytes.size(), ByteBuffer::kCHeap);
    return buffer;
}

void OwnDecode(benchmark::State& state) {
    ByteBuffer* datagram = Datagram(Response());
    for (auto _ : state) {
        // A new packet per iteration, so its creation and destruction count, as those of the pdu
        // do in NetSnmpParse.
        IPmsSnmpPacket* packet = CreatePacket(nullptr);
        int r = CodecRegistry::instance()->decode_packet(datagram, packet, kCommunityTargetKind);
        benchmark::DoNotOptimize(r);
        packet->destroy();
    }
    datagram->release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Response().size()));
    state.counters["message_bytes"] = static_cast<double>(Response().size());
}
BENCHMARK(OwnDecode);

void OwnEncode(benchmark::State& state) {
    ByteBuffer* datagram = Datagram(Response());
    // Decoding supplies the packet together with its target, so the loop measures encoding alone.
    IPmsSnmpPacket* packet = CreatePacket(nullptr);
    (void)CodecRegistry::instance()->decode_packet(datagram, packet, kCommunityTargetKind);
    (void)packet->get_target()->set_max_message_size(kMaxMessage);
    for (auto _ : state) {
        // A fresh buffer each time, to match the malloc and free in NetSnmpBuild.
        ByteBuffer* out = ByteBuffer::create(nullptr);
        int r = CodecRegistry::instance()->encode_packet(packet, out, nullptr);
        benchmark::DoNotOptimize(r);
        out->release();
    }
    packet->destroy();
    datagram->release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Response().size()));
}
BENCHMARK(OwnEncode);

// net-snmp without configuration or MIB files, as the library uses it.
netsnmp_session* NetSnmpSession() {
    // The lambda runs once, so the library is initialised a single time and both benchmarks share
    // this session; callers must not free it.
    static netsnmp_session session = [] {
        // The environment and the two options must be in place before init_snmp, which acts on
        // them. The last argument 1 replaces an existing MIBS, while the 0 on the next line keeps
        // a directory the user has set.
        setenv("MIBS", "", 1);
        setenv("SNMP_PERSISTENT_DIR", "/tmp/kelv-snmp-bench", 0);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        init_snmp("kelv-bench");
        netsnmp_session s;
        // Fills in the defaults, so the version has to be set after it. The session is never
        // opened: parsing and building need its settings, not a socket.
        snmp_sess_init(&s);
        s.version = SNMP_VERSION_2c;
        return s;
    }();
    return &session;
}

void NetSnmpParse(benchmark::State& state) {
    netsnmp_session* session = NetSnmpSession();
    // A copy, because snmp_parse takes a pointer to non-const bytes and Response is const.
    std::vector<uint8_t> bytes = Response();
    for (auto _ : state) {
        // Parsing adds the bindings to the pdu, so each iteration needs an empty one.
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        int r = snmp_parse(nullptr, session, pdu, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(r);
        snmp_free_pdu(pdu);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(NetSnmpParse);

void NetSnmpBuild(benchmark::State& state) {
    netsnmp_session* session = NetSnmpSession();
    std::vector<uint8_t> bytes = Response();
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    // snmp_parse returns 0 on success. The filled pdu then serves every iteration, and this early
    // exit has to free it too.
    if (snmp_parse(nullptr, session, pdu, bytes.data(), bytes.size()) != 0) {
        state.SkipWithError("net-snmp could not parse the response");
        snmp_free_pdu(pdu);
        return;
    }
    for (auto _ : state) {
        // snmp_build gets both by address and changes them, so they are set again for each
        // message.
        size_t length = kMaxMessage, offset = 0;
        // From malloc because the library may enlarge the buffer with realloc and change the
        // pointer; free below takes whatever pointer came back.
        u_char* packet = static_cast<u_char*>(std::malloc(length));
        int r = snmp_build(&packet, &length, &offset, session, pdu);
        benchmark::DoNotOptimize(r);
        std::free(packet);
    }
    snmp_free_pdu(pdu);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(NetSnmpBuild);

}  // namespace
