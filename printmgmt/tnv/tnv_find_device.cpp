// Discovery and its find-device client. Answers without a sysObjectID binding are
// dropped; node texts are cut to their fields.
#include "printmgmt/tnv/tnv_find_device.h"

#include <cstring>
#include <new>
#include <string>

#include "printmgmt/net/network_environment.h"
#include "printmgmt/snmp/snmp_session.h"
#include "printmgmt/tnv/tnv_option.h"

namespace kelv::pm {
namespace {

// Supported models, searched in this order.
const SupportedModel kModelTable[] = {
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.1", "Brevant-IV K11"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.1.1", "Brevant-IV K11"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.2", "Brevant-IV K21"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.2.1", "Brevant-IV K21"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.3", "Brevant-IV K31"},
    {"1.3.6.1.4.1.91762.1.11.93.1.34.41.3.1", "Brevant-IV K31"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.1", "Salvent-IV K11"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.1.1", "Salvent-IV K11"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.2", "Salvent-IV K21"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.2.1", "Salvent-IV K21"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.3", "Salvent-IV K31"},
    {"1.3.6.1.4.1.91762.1.11.93.1.35.17.3.1", "Salvent-IV K31"},
    {nullptr, nullptr},
};

// Forwards the find-device interface to a PmcClientCore, which holds the PDU and target. Calls
// must come in the order discover uses: set_community when there is one, init, add_oid_string,
// then send_broad_cast.
class CPmcFindDevice final : public IPmcFindDevice {
  public:
    // The destructor is private, so outside code can end the object only through this call; the
    // pointer is dead afterwards.
    void release() override { delete this; }
    void set_community(const char* community) override { core_.set_community(community); }
    int init(const char* address, int transport, uint16_t port, int version, const PmcUsmValues* usm,
             uint32_t timeout, uint32_t retries, uint32_t max_size) override {
        return core_.init(address, transport, port, version, usm, timeout, retries, max_size);
    }
    int add_oid_string(const char* oid) override { return core_.add_oid_string(oid, true); }
    int send_broad_cast(IPmsSnmpPacketList** answers) override {
        // Refuses a client whose core has no PDU or target yet, as the send below hands over both.
        if (!answers || !core_.pdu || !core_.target()) return kPmsBadArgument;
        int r = 0;
        // The dispatcher lives for this one call and is released on success and failure alike. The
        // answers outlast it and belong to the caller, who must destroy them.
        IPmsRequestSession* dispatcher = CreateSessionDispatcher(&r);
        if (!dispatcher) return r ? r : kPmsNoMemory;
        core_.pdu->set_type(kPduGet);
        r = dispatcher->send_broad_cast_sync(core_.pdu, core_.target(), answers);
        dispatcher->release();
        return r;
    }
    int transport_of(const char* address, IPmcNetworkAddress::EProtocol* family) override {
        return AddressFamilyOf(address, family);
    }

  private:
    ~CPmcFindDevice() override = default;
    PmcClientCore core_;
};

}  // namespace

// The caller owns the client and ends it with release(). `result` may be null; a failed allocation
// then shows only as the null return.
IPmcFindDevice* pmc_create_find_device_snmp(int* result) {
    IPmcFindDevice* client = new (std::nothrow) CPmcFindDevice();
    if (result) *result = client ? 0 : kPmsNoMemory;
    return client;
}

// Matches a table entry only at an arc boundary: the text must end there or go on with a dot. So
// "…35.17.2.1.5" matches the row "…35.17.2" and yields Salvent-IV K21, while "…35.17.25" has a '5'
// after that row's text and yields null.
const char* SupportedModelName(const char* sys_object_id) {
    if (!sys_object_id) return nullptr;
    for (const SupportedModel* m = kModelTable; m->name; ++m) {
        size_t n = std::strlen(m->sys_object_id);
        if (std::strncmp(sys_object_id, m->sys_object_id, n) == 0 &&
            (sys_object_id[n] == '\0' || sys_object_id[n] == '.'))
            return m->name;
    }
    return nullptr;
}

CTNVFindDevice::CTNVFindDevice() {
    clear_filters();
}

CTNVFindDevice::~CTNVFindDevice() {
    free_results();
    if (client_) client_->release();
}

// A slot whose first byte is NUL is free, and slots fill from index 0 up. discover relies on this
// when it looks at slot 0 alone to learn whether a filter is set.
int CTNVFindDevice::add_filter(const char* prefix) {
    for (auto& slot : filters_) {
        if (slot[0]) continue;
        CopyField(slot, sizeof slot, prefix);
        return 0;
    }
    return 0;
}

void CTNVFindDevice::clear_filters() {
    for (auto& slot : filters_) slot[0] = '\0';
}

// Replays the rows already found without a new discovery; before the first one there is no list
// and nothing happens.
void CTNVFindDevice::reset_position() {
    if (results_) results_->cursor = 0;
}

// The three text buffers must hold 64 bytes each. The cursor is an index, so each call walks the
// list again from its head. With count 3 and cursor 2 it hands out the third node and moves to 3;
// the next call returns false and leaves the outputs untouched.
bool CTNVFindDevice::next_device(char* address, char* model, uint8_t* flag, char* sys_object_id) {
    if (!results_ || results_->cursor >= results_->count) return false;
    TNVFoundDevice* node = results_->first;
    for (int32_t i = 0; node && i < results_->cursor; ++i) node = node->next;
    if (!node) return false;
    CopyField(address, 64, node->address);
    CopyField(model, 64, node->model_name);
    CopyField(sys_object_id, 64, node->sys_object_id);
    *flag = 0;
    ++results_->cursor;
    return true;
}

// Nulling results_ at the end makes a second call harmless and lets next_device report no rows.
void CTNVFindDevice::free_results() {
    if (!results_) return;
    for (TNVFoundDevice* node = results_->first; node;) {
        // The link is read before the delete, as the node's memory is gone after it.
        TNVFoundDevice* next = node->next;
        delete node;
        node = next;
    }
    delete results_;
    results_ = nullptr;
}

namespace {

// Whether the caller asked one device rather than a broadcast or multicast group:
// then only that device's own answers (from its address and port 161) are kept. A
// text of another form, and IPX, keep every answer.
bool AsksOneDevice(const char* address, IPmcNetworkAddress::EProtocol transport) {
    std::string text = address;
    if (transport == IPmcNetworkAddress::kUdpIPv6) {
        std::string start = text.substr(0, 2);
        return start != "ff" && start != "FF" && start != "Ff" && start != "fF";
    }
    if (transport != IPmcNetworkAddress::kUdpIPv4) return false;
    return text != "255.255.255.255" && !text.ends_with(".255");
}

}  // namespace

// Sets up the user and a new client, sends one GET for sysObjectID and turns the accepted answers
// into the list that next_device reads. A call refused for its arguments or transport keeps the
// earlier list; once past those checks the old rows are gone, even if a later step fails.
int CTNVFindDevice::discover(const char* address, IPmcNetworkAddress::EProtocol transport, int version,
                             const TNVUsmParams* params, ITNVPluginUSM* usm, const char* community,
                             uint32_t timeout, uint32_t retries, int32_t* count) {
    if (!usm || !count) return kPmsBadArgument;
    // Taken before a null address is replaced by the group default below, so a call without an
    // address keeps answers from every source.
    const bool one_device = address && AsksOneDevice(address, transport);
    if (!address) {
        if (transport == IPmcNetworkAddress::kUdpIPv4 || transport == IPmcNetworkAddress::kIpx)
            address = "255.255.255.255";
        else if (transport == IPmcNetworkAddress::kUdpIPv6)
            address = "ff02::1";
        else
            return kPmsUnsupported;
    } else if (transport != IPmcNetworkAddress::kUdpIPv4 && transport != IPmcNetworkAddress::kIpx &&
               transport != IPmcNetworkAddress::kUdpIPv6) {
        return kPmsUnsupported;
    }
    (void)usm->set_params(version, params);
    // A null or empty community leaves the one stored by an earlier call in force.
    if (community && *community) CopyField(community_, sizeof community_, community);
    if (client_) client_->release();
    client_ = nullptr;
    free_results();
    int r = 0;
    client_ = pmc_create_find_device_snmp(&r);
    if (!client_) {
        TnvLog()->log(kLogError, "pmc_create_find_device_snmp()");
        return r;
    }
    IPmcNetworkAddress::EProtocol family{};
    // The address text must belong to the transport asked for; a mismatch is refused before
    // anything is sent.
    if ((r = client_->transport_of(address, &family)) != 0) return r;
    if (family != transport) return kPmsBadArgument;
    PmcUsmValues values = {usm->get_user(),          usm->get_security_level(),  usm->get_auth_protocol(),
                           usm->get_priv_protocol(), usm->get_auth_passphrase(), usm->get_priv_passphrase(),
                           usm->get_context_name()};
    // 161 is the standard SNMP agent port. The same value later checks where a single device's
    // answer came from.
    uint16_t port = transport == IPmcNetworkAddress::kIpx ? 36879 : 161;
    if (community_[0]) client_->set_community(community_);
    if ((r = client_->init(address, transport, port, usm->get_version(), &values, timeout, retries, 0)) != 0) {
        TnvLog()->log(kLogError, "m_pFindDeviceSnmp->init()");
        return r;
    }
    // Made only after init succeeds. If a later step fails, the list exists but is empty, so
    // next_device returns false either way.
    results_ = new (std::nothrow) FoundDeviceList{0, 0, nullptr};
    if (!results_) return kPmsNoMemory;
    *count = 0;
    // This is sysObjectID from the standard system group, whose value identifies the model.
    if ((r = client_->add_oid_string("1.3.6.1.2.1.1.2")) != 0) {
        TnvLog()->log(kLogError, "m_pFindDeviceSnmp->add_oid_string()");
        return r;
    }
    IPmsSnmpPacketList* answers = nullptr;
    if ((r = client_->send_broad_cast(&answers)) != 0) {
        TnvLog()->log(kLogError, "m_pFindDeviceSnmp->send_broad_cast()");
        return r;
    }
    IPmsListCursor* cursor = answers->new_cursor(&r);
    // The cursor advances in the loop header, so each `continue` below drops one answer and still
    // moves on. A null cursor skips the loop, yet the answers are still destroyed.
    for (IPmsSnmpPacket* packet; cursor && (packet = answers->get_at_cursor(cursor)) != nullptr;
         answers->advance_cursor(cursor)) {
        IPmsPdu* pdu = packet->get_pdu();
        IPmsVarBindList* list = pdu ? pdu->get_varbind_list() : nullptr;
        IPmsVarBind* first = list && list->get_count() ? list->get_at(0) : nullptr;
        // Only an OID value is a sysObjectID: other answers are dropped.
        if (!first || !first->get_value() || first->get_value()->get_type() != kTypeOid) continue;
        char oid[256] = "";
        CopyValueText(first->get_value(), oid, sizeof oid);
        const char* model = SupportedModelName(oid);
        if (!model) continue;
        if (filters_[0][0]) {
            bool passes = false;
            // One matching filter is enough; free slots are skipped because an empty prefix would
            // match every OID.
            for (const auto& slot : filters_)
                if (slot[0] && std::strncmp(oid, slot, std::strlen(slot)) == 0) passes = true;
            if (!passes) continue;
        }
        IPmsSnmpTarget* from = packet->get_target();
        const char* source = from && from->get_address() ? from->get_address()->get_text() : nullptr;
        if (one_device) {
            // An answer from elsewhere (another address, or another port of it) is not the
            // asked device's, whatever it claims.
            bool same = false;
            // A non-null source implies that `from` and its address exist, so the port can be read
            // here. An address that cannot be compared counts as foreign.
            if (!source || SameAddress(address, source, &same) != 0 || !same ||
                from->get_address()->get_port() != port)
                continue;
        }
        TNVFoundDevice* node = new (std::nothrow) TNVFoundDevice{};
        if (!node) {
            // Nodes built so far stay in the list: the cleanup below still runs, and the caller
            // gets their count along with the error.
            r = kPmsNoMemory;
            break;
        }
        CopyField(node->sys_object_id, sizeof node->sys_object_id, oid);
        CopyField(node->model_name, sizeof node->model_name, model);
        CopyField(node->address, sizeof node->address, source);
        // Prepending puts the latest answer first: answers arriving from .2, .3, then .6 are
        // handed out as .6, .3, .2.
        node->next = results_->first;
        results_->first = node;
        ++results_->count;
    }
    if (cursor) answers->release_cursor(cursor);
    answers->destroy();
    *count = results_->count;
    return r;
}

}  // namespace kelv::pm
