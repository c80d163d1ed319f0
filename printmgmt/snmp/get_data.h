// The get-data client: the facade through which the device objects talk SNMP. It
// binds one peer and one set of credentials, collects the OIDs of one request in a
// PDU and runs a GET, a GETNEXT walk or a SET through a session dispatcher. The
// find-device client of discovery shares its members, `init` and transport query
// (PmcClientCore). Also the "TNV" logger and the transport check of the TNV API.
#pragma once

#include <cstdint>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/log/log.h"
#include "printmgmt/net/network_address.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"

namespace kelv::pm {

// A walk that met an OID not after the one it asked for, and a walk that reached
// its row limit: both end instead of looping or growing without bound.
constexpr int kWalkNotIncreasing = kPmWalkNotIncreasing;
constexpr int kWalkTooManyRows = kPmWalkTooManyRows;
constexpr int kWalkRowLimit = 10000;
// Refused, or answered without the requested value.
constexpr int kNoValue = kPmRefused;

// The community a client uses when its caller gives none.
extern const char kDefaultCommunity[];

// The SNMPv3 values as the calling object holds them (pointers into the handle's
// parameter object).
struct PmcUsmValues {
    const char* user;
    int32_t security_level;
    int32_t auth_protocol;
    int32_t priv_protocol;
    const char* auth_passphrase;
    const char* priv_passphrase;
    const char* context_name;
};

// Members and set-up shared by the get-data and the find-device client.
class PmcClientCore {
  public:
    PmcClientCore();
    ~PmcClientCore();
    PmcClientCore(const PmcClientCore&) = delete;
    PmcClientCore& operator=(const PmcClientCore&) = delete;

    void set_community(const char* community);
    [[nodiscard]] int init(const char* address, int transport, uint16_t port, int version,
                           const PmcUsmValues* usm, uint32_t timeout, uint32_t retries, uint32_t max_size);
    [[nodiscard]] int add_oid_string(const char* oid, bool instance_zero);
    [[nodiscard]] int add_oid_with_value(const char* oid, const char* instance, int32_t value);
    IPmsSnmpTarget* target() const;

    IPmsPdu* pdu = nullptr;
    IPmsCommunityTarget* community_target = nullptr;
    IPmsUsmTarget* usm_target = nullptr;
    IPmcNetworkAddress* address = nullptr;
    char community[256];
    int version = -1;
};

class IPmcGetData {
  public:
    virtual void release() = 0;
    virtual void set_community(const char* community) = 0;
    [[nodiscard]] virtual int init(const char* address, int transport, uint16_t port, int version,
                                   const PmcUsmValues* usm, uint32_t timeout, uint32_t retries,
                                   uint32_t max_size) = 0;
    [[nodiscard]] virtual int add_oid_string(const char* oid, bool instance_zero) = 0;
    [[nodiscard]] virtual int add_oid_with_value(const char* oid, const char* instance, int32_t value) = 0;
    [[nodiscard]] virtual int set_data() = 0;
    // GETNEXT walk from `root`: one answer PDU per row appended to `rows`.
    [[nodiscard]] virtual int get_data(IPmsPduList* rows, const char* root) = 0;
    // The first value's text, cut to fit `size` bytes with its terminating zero.
    [[nodiscard]] virtual int get_text(char* buffer, uint64_t size) = 0;
    [[nodiscard]] virtual int get_integer_list(int32_t* values, int count) = 0;
    [[nodiscard]] virtual int get_integer(int32_t* value) = 0;
    [[nodiscard]] virtual int transport_of(const char* address, IPmcNetworkAddress::EProtocol* family) = 0;

  protected:
    virtual ~IPmcGetData() = default;
};

IPmcGetData* pmc_create_get_data(int* result);

// A value read as a 32-bit integer: -7 for a missing value, an exception, NULL or
// a type without a number; Counter64 values above the range saturate.
[[nodiscard]] int ValueAsInt32(IPmsValue* value, int32_t* out);
[[nodiscard]] int ValueAsUint32(IPmsValue* value, uint32_t* out);
// The value's text copied into `buffer` of `size` bytes (cut, always terminated);
// nothing is copied for a value without text.
void CopyValueText(IPmsValue* value, char* buffer, uint64_t size);
// Whether an OID text lies strictly after another in sub-identifier order.
bool OidTextAfter(const char* later, const char* earlier);
// Copies a text into a fixed field, cut to fit and terminated.
void CopyField(char* field, uint64_t size, const char* text);

// Calls `f(pdu)` for each PDU of a list in order while it answers true.
template <class F>
void ForEachPdu(IPmsPduList* list, F f) {
    if (!list) return;
    IPmsListCursor* cursor = list->new_cursor(nullptr);
    if (!cursor) return;
    for (IPmsPdu* pdu; (pdu = list->get_at_cursor(cursor)) != nullptr; list->advance_cursor(cursor))
        if (!f(pdu)) break;
    list->release_cursor(cursor);
}

// Whether every value of a walk's rows is of its column's kind, given one letter a
// column: 'n' a number (INTEGER, counters, gauges, time ticks), 's' an OCTET STRING,
// 'o' an OBJECT IDENTIFIER, '*' any. A column without a value (NULL, an exception)
// passes. 0, or kPmUndecodable for the first value of another kind.
[[nodiscard]] int CheckColumnKinds(IPmsPduList* rows, const char* kinds);

// The logger "TNV" of the device objects.
ILogger* TnvLog();

// What the option object and the device-status object of a bound device send with,
// taken at their Init: address, transport and its SNMP port, the parameter object's
// version and SNMPv3 values, time-out, retries and maximum message size.
struct PmcDeviceTarget {
    const char* address;
    IPmcNetworkAddress::EProtocol transport;
    uint16_t port;
    int32_t version;
    PmcUsmValues usm;
    uint32_t timeout;
    uint32_t retries;
    uint32_t max_size;
};
// The SNMP port of a device transport: 161 for UDP over IPv4 and IPv6, 36879 for IPX;
// false (port untouched) for any other.
[[nodiscard]] bool SnmpPortOfTransport(IPmcNetworkAddress::EProtocol transport, uint16_t* port);
// A get-data client initialised for the device, with `community` when it is not null
// (otherwise the client's default); null with the code in *result when it cannot be
// made (logged on the "TNV" logger).
IPmcGetData* OpenDeviceClient(const PmcDeviceTarget& target, const char* community, int* result);

}  // namespace kelv::pm
