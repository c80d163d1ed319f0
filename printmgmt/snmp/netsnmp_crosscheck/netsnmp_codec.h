// net-snmp's own encoder and parser behind a plain interface: bytes in, the
// neutral message description out, and back. In-process only, no configuration,
// MIB or persistent files.
#pragma once

#include <string>

#include "wire_message.h"

namespace kelv::pm::crosscheck {

// Parses one message with snmp_parse; false with net-snmp's reason in `error`.
bool NetSnmpDecode(const Bytes& bytes, WireMessage* message, std::string* error);

// How net-snmp writes the lengths of constructed elements: its reverse encoder
// uses the shortest form; its forward encoder always writes three bytes
// (82 hi lo), as agents built that way send them.
enum class NetSnmpLengths { kShortest, kThreeBytes };

// Builds one message with snmp_build; false with net-snmp's reason in `error`.
bool NetSnmpEncode(const WireMessage& message, Bytes* bytes, std::string* error,
                   NetSnmpLengths lengths = NetSnmpLengths::kShortest);

}  // namespace kelv::pm::crosscheck
