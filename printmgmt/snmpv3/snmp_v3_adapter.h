// The adapter between the library's SNMP objects and the security library that
// speaks SNMPv3: one request (engine-ID probe when the target has none, the
// user-based session with keys from our USM backend, the request, the answer
// written back into the PDU and target) and the engine-ID probe of a broadcast.
// The security library is initialised once per process and driven by one request
// at a time under a process-wide lock; every request removes the user it made. A
// request that succeeded leaves its agent's engine ID, time and localised keys
// remembered for the next request to that agent with the same credentials (no probe,
// no key derivation) until V3ForgetEngines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::pm {

class IPmsPdu;
class IPmsSnmpTarget;
class IPmsUsmTarget;

// The security library's code as the library's result (-10, -3, -2, -203, -204,
// -205, -213, -214, -250, else -200).
int MapV3Error(int code);

// One request; the PDU becomes the answer and the target learns the engine's ID,
// user, level, context and address. 0 or the mapped failure.
[[nodiscard]] int V3Request(IPmsPdu* pdu, IPmsSnmpTarget* target);

// An engine-ID probe to the target's address (a broadcast address collects every
// agent): each agent that answers is appended once as a new user-based target with
// its address and engine ID; the caller destroys them. 0 also when none answered.
[[nodiscard]] int V3DiscoverEngines(IPmsSnmpTarget* target, std::vector<IPmsUsmTarget*>* found);

// What the security library hands over of a received message, read into the PDU
// and target as an answer is: the input is the security level (1 byte), the engine
// ID, the user and the context name (each a length byte and the bytes) and the PDU
// in BER.
// For tests and fuzzing of the answer path.
[[nodiscard]] int V3ReadMessage(const uint8_t* data, size_t size, IPmsPdu* pdu, IPmsSnmpTarget* target);

// Drops what requests remembered of the agents they asked (engine IDs, localised
// keys, engine times); the next request to each agent asks for its engine again.
void V3ForgetEngines();

// The named USM users the security library holds now (none between requests).
uint64_t V3RememberedUserCount();

}  // namespace kelv::pm
