// The library's own BER codec on the neutral message description: the message is
// turned into a PDU and a community target, encoded, and decoded back again.
#pragma once

#include <string>

#include "wire_message.h"

namespace kelv::pm::crosscheck {

// Encodes with the own codec; 0 or its code. A trap message is given by the PDU's
// trap OID (`trap_oid`) and its time stamp, as the object model keeps it.
int OwnEncode(const WireMessage& message, const SubIds& trap_oid, Bytes* bytes);

// Decodes with the own codec; 0 or its code. For a trap, `trap_oid` receives the
// PDU's trap OID and the time stamp goes to message->trap.time_stamp.
int OwnDecode(const Bytes& bytes, WireMessage* message, SubIds* trap_oid);

}  // namespace kelv::pm::crosscheck
