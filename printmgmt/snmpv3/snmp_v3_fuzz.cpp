// libFuzzer target over the SNMPv3 answer path: security fields and the PDU of a
// received message from the input, parsed by the security library and read into
// our PDU and target.
#include <cstddef>
#include <cstdint>

#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmpv3/snmp_v3_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::pm;
    IPmsPdu* pdu = CreatePdu(nullptr);
    IPmsUsmTarget* target = CreateUsmTarget(nullptr);
    if (pdu && target) (void)V3ReadMessage(data, size, pdu, target);
    if (pdu) pdu->destroy();
    if (target) target->destroy();
    return 0;
}
