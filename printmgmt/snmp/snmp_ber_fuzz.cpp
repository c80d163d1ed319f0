// libFuzzer target over the BER message decoder: any datagram either decodes or
// gives a code, never reads outside itself; a message that decodes is written
// again and must decode to an equal packet.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/snmp/snmp_ber.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"

using namespace kelv::pm;

namespace {

// The received datagram as the session hands it on: a C-heap block of its size.
ByteBuffer* Datagram(const uint8_t* data, size_t size) {
    ByteBuffer* buffer = ByteBuffer::create(nullptr);
    uint8_t* block = static_cast<uint8_t*>(PmAlloc(size));
    if (size) std::memcpy(block, data, size);
    buffer->attach(block, size, ByteBuffer::kCHeap);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CodecRegistry* registry = CodecRegistry::instance();
    ByteBuffer* datagram = Datagram(data, size);
    int32_t status = 0, id = 0;
    (void)registry->decode_header(datagram, &status, &id, kCommunityTargetKind);
    IPmsSnmpPacket* packet = CreatePacket(nullptr);
    if (registry->decode_packet(datagram, packet, kCommunityTargetKind) == 0) {
        (void)packet->get_target()->set_max_message_size(65536);
        ByteBuffer* written = ByteBuffer::create(nullptr);
        if (registry->encode_packet(packet, written, nullptr) != 0) std::abort();
        IPmsSnmpPacket* again = CreatePacket(nullptr);
        if (registry->decode_packet(written, again, kCommunityTargetKind) != 0) std::abort();
        if (!again->get_pdu()->equals(packet->get_pdu())) std::abort();
        again->destroy();
        written->release();
    }
    packet->destroy();
    datagram->release();
    return 0;
}
