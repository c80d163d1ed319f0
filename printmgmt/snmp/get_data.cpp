// The get-data client. Readers make one per request, add their OIDs, run one GET,
// walk or SET and release it. A walk ends on an answer outside its root, on the
// agent's end of view (noSuchName, an exception value), and with a code on another
// error status, an OID that does not advance, or too many rows.
#include "printmgmt/snmp/get_data.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "printmgmt/net/network_environment.h"
#include "printmgmt/snmp/snmp_session.h"
#include "printmgmt/snmp/snmp_value.h"

namespace kelv::pm {

const char kDefaultCommunity[] = "tarnow";
constexpr int32_t kAuthorizationError = 16;

ILogger* TnvLog() {
    static LoggerHolder holder("TNV");
    return holder.get();
}

bool SnmpPortOfTransport(IPmcNetworkAddress::EProtocol transport, uint16_t* port) {
    if (transport == IPmcNetworkAddress::kUdpIPv4 || transport == IPmcNetworkAddress::kUdpIPv6)
        *port = 161;
    else if (transport == IPmcNetworkAddress::kIpx)
        *port = 36879;
    else
        return false;
    return true;
}

IPmcGetData* OpenDeviceClient(const PmcDeviceTarget& target, const char* community, int* result) {
    IPmcGetData* client = pmc_create_get_data(result);
    if (!client) {
        TnvLog()->log(kLogError, "pmc_create_get_data()");
        return nullptr;
    }
    if (community) client->set_community(community);
    int r = client->init(target.address, target.transport, target.port, target.version, &target.usm,
                         target.timeout, target.retries, target.max_size);
    if (r != 0) {
        TnvLog()->log(kLogError, "pGetData->init()");
        client->release();
        *result = r;
        return nullptr;
    }
    *result = 0;
    return client;
}

void CopyField(char* field, uint64_t size, const char* text) {
    if (!field || size == 0) return;
    uint64_t n = text ? std::strlen(text) : 0;
    if (n >= size) n = size - 1;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

namespace {

bool IsNoValue(IPmsValue* value) {
    if (!value) return true;
    int type = value->get_type();
    return type == kTypeNull || type == kTypeNoSuchObject || type == kTypeNoSuchInstance ||
           type == kTypeEndOfMibView;
}

// Next sub-identifier of a dotted text; false at its end.
bool NextSubid(const char*& p, uint64_t* value) {
    if (!*p) return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    if (*p == '.') ++p;
    *value = v;
    return true;
}

}  // namespace

bool OidTextAfter(const char* later, const char* earlier) {
    const char* a = later;
    const char* b = earlier;
    for (;;) {
        uint64_t x = 0, y = 0;
        bool has_a = NextSubid(a, &x), has_b = NextSubid(b, &y);
        if (!has_a) return false;  // equal, or a prefix of the earlier one
        if (!has_b) return true;   // continues the earlier one
        if (x != y) return x > y;
    }
}

int ValueAsInt32(IPmsValue* value, int32_t* out) {
    if (IsNoValue(value)) return kNoValue;
    int r = 0;
    switch (value->get_type()) {
        case kTypeInteger:
            *out = value->get_int32(&r);
            return r == 0 ? 0 : kNoValue;
        case kTypeCounter64: {
            uint32_t high = value->get_high32(&r), low = value->get_low32(&r);
            *out = high != 0 || low > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(low);
            return r == 0 ? 0 : kNoValue;
        }
        case kTypeCounter32:
        case kTypeGauge32:
        case kTypeTimeTicks: {
            uint32_t u = value->get_uint32(&r);
            std::memcpy(out, &u, sizeof u);
            return r == 0 ? 0 : kNoValue;
        }
        default:
            return kNoValue;
    }
}

int ValueAsUint32(IPmsValue* value, uint32_t* out) {
    if (IsNoValue(value)) return kNoValue;
    int r = 0;
    switch (value->get_type()) {
        case kTypeInteger: {
            int32_t i = value->get_int32(&r);
            std::memcpy(out, &i, sizeof i);
            return r == 0 ? 0 : kNoValue;
        }
        case kTypeCounter64: {
            uint32_t high = value->get_high32(&r), low = value->get_low32(&r);
            *out = high != 0 ? 0xFFFFFFFFu : low;
            return r == 0 ? 0 : kNoValue;
        }
        case kTypeCounter32:
        case kTypeGauge32:
        case kTypeTimeTicks:
            *out = value->get_uint32(&r);
            return r == 0 ? 0 : kNoValue;
        default:
            return kNoValue;
    }
}

namespace {

bool IsNumber(int type) {
    return type == kTypeInteger || type == kTypeCounter32 || type == kTypeGauge32 || type == kTypeTimeTicks ||
           type == kTypeCounter64;
}

}  // namespace

int CheckColumnKinds(IPmsPduList* rows, const char* kinds) {
    int r = 0;
    ForEachPdu(rows, [&](IPmsPdu* row) {
        IPmsVarBindList* list = row->get_varbind_list();
        for (uint64_t i = 0; list && kinds[i] && i < list->get_count(); ++i) {
            IPmsValue* value = list->get_at(i)->get_value();
            if (IsNoValue(value) || kinds[i] == '*') continue;
            int type = value->get_type();
            bool fits = kinds[i] == 'n'   ? IsNumber(type)
                        : kinds[i] == 's' ? type == kTypeOctetString
                                          : type == kTypeOid;
            if (!fits) {
                IPmsOid* oid = list->get_at(i)->get_oid();
                TnvLog()->log(kLogError, "the value of %s is of type %d.",
                              oid && oid->text() ? oid->text() : "", type);
                r = kPmUndecodable;
                return false;
            }
        }
        return true;
    });
    return r;
}

void CopyValueText(IPmsValue* value, char* buffer, uint64_t size) {
    if (!value || !buffer || size == 0) return;
    int r = 0;
    CPmsOctetBuffer* text = value->to_text(&r);
    if (!text) return;
    uint64_t n = text->get_data() ? text->get_length() : 0;
    if (n >= size) n = size - 1;
    if (n) std::memcpy(buffer, text->get_data(), n);
    buffer[n] = '\0';
    text->destroy();
}

// ---- shared core ----------------------------------------------------------------

PmcClientCore::PmcClientCore() {
    CopyField(community, sizeof community, kDefaultCommunity);
}

PmcClientCore::~PmcClientCore() {
    if (address) address->release();
    if (pdu) pdu->destroy();
    if (community_target) community_target->destroy();
    if (usm_target) usm_target->destroy();
}

void PmcClientCore::set_community(const char* text) {
    CopyField(community, sizeof community, text);
}

IPmsSnmpTarget* PmcClientCore::target() const {
    if (usm_target) return usm_target;
    return community_target;
}

int PmcClientCore::init(const char* address_text, int transport, uint16_t port, int version_code,
                        const PmcUsmValues* usm, uint32_t timeout, uint32_t retries, uint32_t max_size) {
    int r = 0;
    if (address) address->release();
    address = CreateNetworkAddress(&r);
    if (!address) return r ? r : kPmsNoMemory;
    r = address->set(address_text, static_cast<IPmcNetworkAddress::EProtocol>(transport), port);
    if (r != 0) return r;
    int family = address->get_family();
    uint64_t size;
    if (family == IPmcNetworkAddress::kUdpIPv4 || family == IPmcNetworkAddress::kUdpIPv6)
        size = max_size >= 1 && max_size <= 1400 ? max_size : 1400;
    else
        size = max_size >= 1 && max_size <= 546 ? max_size : 546;
    version = version_code;
    IPmsSnmpTarget* t;
    if (version_code == kSnmpV3) {
        if (!usm) return kPmsBadArgument;
        usm_target = CreateUsmTarget(&r);
        if (!usm_target) return r ? r : kPmsNoMemory;
        (void)usm_target->set_timeout(static_cast<int32_t>(timeout));
        (void)usm_target->set_retries(static_cast<int32_t>(retries));
        (void)usm_target->set_version(kSnmpV3);
        if ((r = usm_target->set_address(address)) != 0) return r;
        if ((r = usm_target->set_user(usm->user)) != 0) return r;
        (void)usm_target->set_security_level(usm->security_level);
        (void)usm_target->set_auth_protocol(usm->auth_protocol);
        (void)usm_target->set_priv_protocol(usm->priv_protocol);
        (void)usm_target->set_auth_passphrase(usm->auth_passphrase);
        (void)usm_target->set_priv_passphrase(usm->priv_passphrase);
        (void)usm_target->set_context_name(usm->context_name);
        t = usm_target;
    } else {
        community_target = CreateCommunityTarget(&r);
        if (!community_target) return r ? r : kPmsNoMemory;
        (void)community_target->set_timeout(static_cast<int32_t>(timeout));
        (void)community_target->set_retries(static_cast<int32_t>(retries));
        // Version code 1 is asked for by a caller that wants SNMPv2c; every other
        // community request goes out as SNMPv1.
        (void)community_target->set_version(version_code == kSnmpV2c ? kSnmpV2c : kSnmpV1);
        if ((r = community_target->set_community(community)) != 0) return r;
        if ((r = community_target->set_address(address)) != 0) return r;
        t = community_target;
    }
    (void)t->set_max_message_size(size);
    if (pdu) pdu->destroy();
    pdu = CreatePdu(&r);
    return pdu ? r : (r ? r : kPmsNoMemory);
}

int PmcClientCore::add_oid_string(const char* text, bool instance_zero) {
    if (!pdu) return kPmsBadArgument;
    int r = 0;
    IPmsOid* oid = CreateOidFromText(text, &r);
    if (!oid) return r ? r : kPmsNoMemory;
    if (instance_zero && (r = oid->append_subid(0)) != 0) {
        oid->destroy();
        return r;
    }
    r = pdu->add_binding(oid, nullptr);
    if (r != 0) oid->destroy();
    return r;
}

int PmcClientCore::add_oid_with_value(const char* text, const char* instance, int32_t number) {
    if (!pdu) return kPmsBadArgument;
    int r = 0;
    IPmsOid* oid = CreateOidFromText(text, &r);
    if (!oid) return r ? r : kPmsNoMemory;
    IPmsValue* value = CreateValueFromInteger(number, kTypeInteger, &r);
    if (!value) {
        oid->destroy();
        return r ? r : kPmsNoMemory;
    }
    if (instance && *instance && !IsValidOidText(instance, std::strlen(instance))) r = kPmsBadArgument;
    if (r == 0) r = oid->append_dotted(instance);
    if (r == 0) r = pdu->add_binding(oid, value);
    if (r != 0) {
        oid->destroy();
        value->destroy();
    }
    return r;
}

// ---- the get-data client ----------------------------------------------------------

namespace {

class CPmcGetData final : public IPmcGetData {
  public:
    void release() override { delete this; }
    void set_community(const char* community) override { core_.set_community(community); }
    int init(const char* address, int transport, uint16_t port, int version, const PmcUsmValues* usm,
             uint32_t timeout, uint32_t retries, uint32_t max_size) override {
        return core_.init(address, transport, port, version, usm, timeout, retries, max_size);
    }
    int add_oid_string(const char* oid, bool instance_zero) override {
        return core_.add_oid_string(oid, instance_zero);
    }
    int add_oid_with_value(const char* oid, const char* instance, int32_t value) override {
        return core_.add_oid_with_value(oid, instance, value);
    }
    int set_data() override;
    int get_data(IPmsPduList* rows, const char* root) override;
    int get_text(char* buffer, uint64_t size) override;
    int get_integer_list(int32_t* values, int count) override;
    int get_integer(int32_t* value) override;
    int transport_of(const char* address, IPmcNetworkAddress::EProtocol* family) override {
        return AddressFamilyOf(address, family);
    }

  private:
    ~CPmcGetData() override = default;
    // Sends the PDU as `type`; the PDU becomes the answer.
    int send(int32_t type);
    int CheckAnswer(int32_t type, const std::vector<std::string>& asked);

    PmcClientCore core_;
};

int CPmcGetData::send(int32_t type) {
    if (!core_.pdu || !core_.target()) return kPmsBadArgument;
    int r = 0;
    IPmsRequestSession* dispatcher = CreateSessionDispatcher(&r);
    if (!dispatcher) return r ? r : kPmsNoMemory;
    // The OIDs asked, which an answer must match.
    std::vector<std::string> asked;
    if (IPmsVarBindList* list = core_.pdu->get_varbind_list())
        for (uint64_t i = 0; i < list->get_count(); ++i) {
            IPmsOid* oid = list->get_at(i)->get_oid();
            const char* text = oid ? oid->text() : nullptr;
            asked.emplace_back(text ? text : "");
        }
    core_.pdu->set_type(type);
    r = dispatcher->send_sync(core_.pdu, core_.target());
    dispatcher->release();
    if (r == 0 && (type == kPduGet || type == kPduGetNext)) r = CheckAnswer(type, asked);
    // An agent that refuses the user or community a view answers authorizationError;
    // its empty bindings are no values.
    if (r == 0 && type == kPduGet && core_.pdu->get_error_status() == kAuthorizationError) return kNoValue;
    return r;
}

// An answer without error must hold the bindings asked, in their order: a GET's
// echo their OIDs, a GETNEXT's lie after them (but where the agent's view ended).
// Anything else is not the device's state, and a walk fed such an answer could
// grow or run without end.
int CPmcGetData::CheckAnswer(int32_t type, const std::vector<std::string>& asked) {
    if (core_.pdu->get_error_status() != 0) return 0;  // an error answer echoes the request
    IPmsVarBindList* list = core_.pdu->get_varbind_list();
    uint64_t count = list ? list->get_count() : 0;
    if (count > asked.size() || (type == kPduGetNext && count < asked.size())) {
        TnvLog()->log(kLogError, "the answer holds %llu bindings for %llu asked.",
                      static_cast<unsigned long long>(count), static_cast<unsigned long long>(asked.size()));
        return kPmUndecodable;
    }
    for (uint64_t i = 0; i < count; ++i) {
        IPmsVarBind* binding = list->get_at(i);
        IPmsOid* oid = binding->get_oid();
        const char* text = oid ? oid->text() : nullptr;
        if (!text) return kPmUndecodable;
        if (type == kPduGet && asked[i] != text) {
            TnvLog()->log(kLogError, "the answer names %s where %s was asked.", text, asked[i].c_str());
            return kPmUndecodable;
        }
        IPmsValue* value = binding->get_value();
        bool end =
            value && (value->get_type() == kTypeEndOfMibView || value->get_type() == kTypeNoSuchObject ||
                      value->get_type() == kTypeNoSuchInstance);
        if (type == kPduGetNext && !end && !OidTextAfter(text, asked[i].c_str())) {
            // The first column going back is a table that does not end; another
            // column out of step is an answer to some other request.
            TnvLog()->log(kLogError, "the answer names %s, not after %s.", text, asked[i].c_str());
            return i == 0 ? kWalkNotIncreasing : kPmUndecodable;
        }
    }
    return 0;
}

int CPmcGetData::set_data() {
    if (!core_.pdu || !core_.pdu->get_varbind_list()) return kPmsBadArgument;
    // The objects as sent: an agent that did the set answers them back unchanged.
    int r = 0;
    IPmsVarBindList* sent = core_.pdu->get_varbind_list()->clone(&r);
    if (!sent) return r ? r : kPmsNoMemory;
    r = send(kPduSet);
    if (r == 0) {
        int32_t status = core_.pdu->get_error_status();
        IPmsVarBindList* answer = core_.pdu->get_varbind_list();
        if (status == 2 || status == 6)
            r = kNoValue;
        else if (status != 0)
            r = kPmErrorAnswer;
        else if (core_.pdu->get_type() != kPduResponse || !sent->equals(answer))
            r = kPmNotEchoed;
    }
    sent->destroy();
    return r;
}

int CPmcGetData::get_integer(int32_t* value) {
    if (!value) return kPmsBadArgument;
    int r = send(kPduGet);
    if (r != 0) return r;
    IPmsVarBindList* list = core_.pdu->get_varbind_list();
    IPmsVarBind* first = list && list->get_count() ? list->get_at(0) : nullptr;
    return first ? ValueAsInt32(first->get_value(), value) : kNoValue;
}

int CPmcGetData::get_integer_list(int32_t* values, int count) {
    if (!values || count < 0) return kPmsBadArgument;
    int r = send(kPduGet);
    if (r != 0) return r;
    IPmsVarBindList* list = core_.pdu->get_varbind_list();
    uint64_t have = list ? list->get_count() : 0;
    for (int i = 0; i < count; ++i) {
        if (static_cast<uint64_t>(i) >= have) return kNoValue;
        if ((r = ValueAsInt32(list->get_at(static_cast<uint64_t>(i))->get_value(), &values[i])) != 0) return r;
    }
    return 0;
}

int CPmcGetData::get_text(char* buffer, uint64_t size) {
    if (!buffer || size == 0) return kPmsBadArgument;
    int r = send(kPduGet);
    if (r != 0) return r;
    IPmsVarBindList* list = core_.pdu->get_varbind_list();
    IPmsVarBind* first = list && list->get_count() ? list->get_at(0) : nullptr;
    if (!first) return kNoValue;
    CopyValueText(first->get_value(), buffer, size);
    return 0;
}

int CPmcGetData::get_data(IPmsPduList* rows, const char* root_text) {
    if (!rows || !root_text) return kPmsBadArgument;
    int r = 0;
    IPmsOid* root = CreateOidFromText(root_text, &r);
    if (!root) return r ? r : kPmsNoMemory;
    CPmsString asked;  // the first OID of the request, which the answer must pass
    {
        IPmsVarBindList* list = core_.pdu ? core_.pdu->get_varbind_list() : nullptr;
        IPmsVarBind* first = list && list->get_count() ? list->get_at(0) : nullptr;
        asked.assign(first ? first->get_oid()->text() : root_text);
    }
    for (int rows_read = 0;; ++rows_read) {
        if (rows_read >= kWalkRowLimit) {
            r = kWalkTooManyRows;
            break;
        }
        if ((r = send(kPduGetNext)) != 0) break;
        int32_t status = core_.pdu->get_error_status();
        if (status != 0) {
            // noSuchName is an SNMPv1 agent's end of view; other statuses refuse.
            r = status == 2 ? 0 : kNoValue;
            break;
        }
        IPmsVarBindList* list = core_.pdu->get_varbind_list();
        IPmsVarBind* first = list && list->get_count() ? list->get_at(0) : nullptr;
        if (!first || !first->get_oid()) {
            r = kNoValue;
            break;
        }
        IPmsValue* value = first->get_value();
        if (value && (value->get_type() == kTypeEndOfMibView || value->get_type() == kTypeNoSuchObject ||
                      value->get_type() == kTypeNoSuchInstance)) {
            r = 0;
            break;
        }
        const char* answer = first->get_oid()->text();
        if (!OidTextAfter(answer, asked.c_str())) {
            r = kWalkNotIncreasing;
            break;
        }
        int order = first->get_oid()->compare(root, nullptr);
        if (order != kOidThisBelow && order != kOidOtherBelow) {
            r = 0;
            break;
        }
        IPmsPdu* copy = core_.pdu->clone(&r);
        if (!copy) {
            r = r ? r : kPmsNoMemory;
            break;
        }
        if ((r = rows->push_back(copy)) != 0) {
            copy->destroy();
            break;
        }
        asked.assign(answer);
        // The answer's bindings are the next request: every column advances together.
        for (uint64_t i = 0; i < list->get_count(); ++i) list->get_at(i)->set_value(CreateValue(kTypeNull, nullptr));
    }
    root->destroy();
    return r;
}

}  // namespace

IPmcGetData* pmc_create_get_data(int* result) {
    IPmcGetData* client = new (std::nothrow) CPmcGetData();
    if (result) *result = client ? 0 : kPmsNoMemory;
    return client;
}

}  // namespace kelv::pm
