// A neutral description of one SNMPv1/v2c message, in wire terms, shared by the
// two codecs under comparison. Plain C++ only: the net-snmp side includes the host
// socket headers and must never see the library's own (Windows-layout) ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::pm::crosscheck {

using Bytes = std::vector<uint8_t>;
using SubIds = std::vector<uint32_t>;

// ASN.1 tags of the values and PDUs compared.
enum WireTag : uint8_t {
    kTagInteger = 0x02,
    kTagOctetString = 0x04,
    kTagNull = 0x05,
    kTagOid = 0x06,
    kTagIpAddress = 0x40,
    kTagCounter32 = 0x41,
    kTagGauge32 = 0x42,
    kTagTimeTicks = 0x43,
    kTagOpaque = 0x44,
    kTagCounter64 = 0x46,
    kTagNoSuchObject = 0x80,
    kTagNoSuchInstance = 0x81,
    kTagEndOfMibView = 0x82,
    kTagGet = 0xA0,
    kTagGetNext = 0xA1,
    kTagResponse = 0xA2,
    kTagSet = 0xA3,
    kTagTrapV1 = 0xA4,
    kTagGetBulk = 0xA5,
    kTagInform = 0xA6,
    kTagV2Trap = 0xA7,
    kTagReport = 0xA8,
};

struct WireValue {
    uint8_t tag = kTagNull;
    uint64_t number = 0;  // INTEGER sign-extended; Counter32, Gauge32, TimeTicks; Counter64
    Bytes bytes;          // OCTET STRING, Opaque, IpAddress
    SubIds oid;           // OBJECT IDENTIFIER
};

struct WireBinding {
    SubIds name;
    WireValue value;
};

// The SNMPv1 Trap-PDU fields that take the place of request-id and the two errors.
struct WireTrap {
    SubIds enterprise;
    std::array<uint8_t, 4> agent_addr{};
    int32_t generic = 0;
    int32_t specific = 0;
    uint32_t time_stamp = 0;  // hundredths of a second
};

struct WireMessage {
    int32_t version = 0;  // 0 SNMPv1, 1 SNMPv2c
    std::string community;
    uint8_t pdu_tag = kTagGet;
    int32_t request_id = 0;
    int32_t error_status = 0;  // non-repeaters of a GetBulkRequest
    int32_t error_index = 0;   // max-repetitions of a GetBulkRequest
    bool has_trap = false;     // the trap fields below were decoded or are to be encoded
    WireTrap trap;
    std::vector<WireBinding> bindings;
};

// One line per field ("binding 2: 1.3.6.1.2.1.1.3.0 = TimeTicks 42"), so that a
// comparison failure names the field that differs.
std::vector<std::string> Describe(const WireMessage& message);
std::string DottedText(const SubIds& oid);
SubIds ParseDotted(const char* text);

}  // namespace kelv::pm::crosscheck
