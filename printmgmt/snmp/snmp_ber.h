// The system's own BER codec for SNMPv1 and SNMPv2c messages, reached through the
// process-wide codec registry: encode a request packet into a packet buffer,
// decode a received datagram (whole, or only up to the PDU header to match the
// request id). SNMPv3 messages never pass through here.
#pragma once

#include <cstdint>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/base/pms_list.h"
#include "printmgmt/snmp/snmp_packet_buffer.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"

namespace kelv::pm {

// Codec results beyond the object model's.
constexpr int kCodecNoCodec = kPmNotBound;  // no factory selected
constexpr int kCodecTooLarge = kPmTooLarge;
constexpr int kCodecUndecodable = kPmUndecodable;

// Which target a decode makes when the packet has none (-1: none allowed).
constexpr int kNoTranslateType = -1;

class BerEncoder;
class BerDecoder;

class CodecFactory {
  public:
    virtual const char* name() = 0;
    virtual BerEncoder* create_encoder(int* result) = 0;
    virtual BerDecoder* create_decoder(int* result) = 0;

  protected:
    virtual ~CodecFactory() = default;
};

// The registry does not own its factories.
struct CodecFactoryTraits {
    CodecFactory* acquire(CodecFactory* factory) { return factory; }
    void release(CodecFactory*) {}
};

class CodecRegistry {
  public:
    // The process's registry (made at library load, ended by an exit handler).
    static CodecRegistry* instance();

    // Null deselects; -2 when no registered factory has that name.
    [[nodiscard]] int select_codec(const char* name);
    const char* codec_name();
    // `count` receives the number of bindings written (counted from the list's end).
    [[nodiscard]] int encode(IPmsPdu* pdu, IPmsSnmpTarget* target, ByteBuffer* buffer, uint64_t* count);
    [[nodiscard]] int encode_packet(IPmsSnmpPacket* packet, ByteBuffer* buffer, uint64_t* count);
    [[nodiscard]] int decode(ByteBuffer* buffer, IPmsPdu* pdu, IPmsSnmpTarget* target, int translate_type);
    [[nodiscard]] int decode_packet(ByteBuffer* buffer, IPmsSnmpPacket* packet, int translate_type);
    [[nodiscard]] int decode_header(ByteBuffer* buffer, int32_t* error_status, int32_t* request_id,
                                    int translate_type);

    // Registration puts the factory first and selects it.
    [[nodiscard]] int register_factory(CodecFactory* factory);
    [[nodiscard]] int add_factory_last(CodecFactory* factory);
    void remove_factory(CodecFactory* factory);
    void remove_first_factory();
    void remove_last_factory();
    void remove_all_factories();

    CodecRegistry() = default;
    CodecRegistry(const CodecRegistry&) = delete;
    CodecRegistry& operator=(const CodecRegistry&) = delete;

  private:
    CPmsList<CodecFactory, CodecFactoryTraits> factories_;
    CodecFactory* selected_ = nullptr;
};

// The name under which the library's own codec registers.
constexpr const char kOwnCodecName[] = "TransStream";

}  // namespace kelv::pm
