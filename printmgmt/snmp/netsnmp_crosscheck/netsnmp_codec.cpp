// net-snmp's snmp_parse and snmp_build on the neutral message description. This
// file alone includes net-snmp (and through it the host socket headers).
#include "netsnmp_codec.h"

#include <cstdlib>
#include <cstring>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

namespace kelv::pm::crosscheck {
namespace {

// The library's defaults without reading any file.
void PrepareLibrary() {
    // The initializer of a function-local static runs once, however often the two entry points
    // call this. The order inside matters: the environment and the two switches must be in place
    // before the first snmp_sess_init, which sets the library up.
    static const bool ready = [] {
        setenv("MIBS", "", 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        // The probe session is not used further. It makes the first-time setup happen here, before
        // NetSnmpEncode chooses an encoding direction, so that the setup cannot put the library's
        // default over that choice.
        netsnmp_session probe;
        snmp_sess_init(&probe);
        return true;
    }();
    (void)ready;
}

// Used for three-byte lengths, which cannot describe more than 65535 bytes of content, so 256 KiB
// leaves ample room for any message of that form.
constexpr size_t kForwardBlock = 262144;  // bytes

std::string Reason(const char* what, int code) {
    return std::string(what) + " failed: " + std::to_string(code) + " " + snmp_api_errstring(code);
}

SubIds ToSubIds(const oid* name, size_t length) {
    SubIds out;
    // net-snmp's oid element can be wider than 32 bits, while an SNMP sub-identifier is at most
    // 4294967295, so the cast loses nothing of a valid name.
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint32_t>(name[i]));
    return out;
}

std::vector<oid> ToOid(const SubIds& subids) {
    return std::vector<oid>(subids.begin(), subids.end());
}

bool ReadValue(const netsnmp_variable_list* var, WireValue* value, std::string* error) {
    // The tag is stored before the type is checked, and the fields that do not belong to the type
    // keep their defaults.
    value->tag = var->type;
    switch (var->type) {
        case ASN_INTEGER:
            // Widened with its sign to the same 64-bit form that the test's values have: -3
            // becomes 0xFFFFFFFFFFFFFFFD.
            value->number = static_cast<uint64_t>(static_cast<int64_t>(*var->val.integer));
            return true;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
            // The value arrives through a signed long. The mask keeps the low 32 bits, so
            // 4294967295 reads the same whether that long is 32 or 64 bits wide.
            value->number = static_cast<u_long>(*var->val.integer) & 0xFFFFFFFFu;
            return true;
        case ASN_COUNTER64:
            // Both halves are u_long and may have 64 bits, so each is masked before they are
            // joined: high 0x80000000 and low 0xFFFFFFFF give 0x80000000FFFFFFFF.
            value->number = (static_cast<uint64_t>(var->val.counter64->high & 0xFFFFFFFFu) << 32) |
                            (var->val.counter64->low & 0xFFFFFFFFu);
            return true;
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
        case ASN_IPADDRESS:
            value->bytes.assign(var->val.string, var->val.string + var->val_len);
            return true;
        case ASN_OBJECT_ID:
            // val_len counts bytes, not sub-identifiers: with 8-byte elements, 24 bytes are 3
            // sub-identifiers.
            value->oid = ToSubIds(var->val.objid, var->val_len / sizeof(oid));
            return true;
        case ASN_NULL:
        case SNMP_NOSUCHOBJECT:
        case SNMP_NOSUCHINSTANCE:
        case SNMP_ENDOFMIBVIEW:
            return true;
        default:
            *error = "net-snmp gave a value of tag " + std::to_string(var->type);
            return false;
    }
}

// snmp_pdu_add_variable copies the name and the value into the PDU, so the local vectors and
// numbers may end with this call. A null result from it becomes -1.
int AddValue(netsnmp_pdu* pdu, const WireBinding& binding) {
    std::vector<oid> name = ToOid(binding.name);
    const WireValue& v = binding.value;
    const u_char type = v.tag;
    netsnmp_variable_list* added = nullptr;
    switch (v.tag) {
        case kTagInteger: {
            // The pointer goes in untyped, and the size beside it tells net-snmp how wide the
            // integer is, so the variable's type and the sizeof must change together.
            long number = static_cast<long>(static_cast<int64_t>(v.number));
            added = snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &number, sizeof number);
            break;
        }
        case kTagCounter32:
        case kTagGauge32:
        case kTagTimeTicks: {
            u_long number = static_cast<u_long>(v.number);
            added = snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &number, sizeof number);
            break;
        }
        case kTagCounter64: {
            struct counter64 number;
            // net-snmp takes a Counter64 as two 32-bit halves: 4294967296 becomes high 1, low 0.
            number.high = static_cast<u_long>(v.number >> 32);
            number.low = static_cast<u_long>(v.number & 0xFFFFFFFFu);
            added = snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &number, sizeof number);
            break;
        }
        case kTagOctetString:
        case kTagOpaque:
        case kTagIpAddress:
            added =
                snmp_pdu_add_variable(pdu, name.data(), name.size(), type, v.bytes.data(), v.bytes.size());
            break;
        case kTagOid: {
            std::vector<oid> target = ToOid(v.oid);
            // The length is given in bytes, the counterpart of the division in ReadValue.
            added = snmp_pdu_add_variable(pdu, name.data(), name.size(), type, target.data(),
                                          target.size() * sizeof(oid));
            break;
        }
        default:
            // NULL and the exception tags come here; the tag is the whole value, so there is no
            // data to pass.
            added = snmp_pdu_add_variable(pdu, name.data(), name.size(), type, nullptr, 0);
    }
    return added ? 0 : -1;
}

}  // namespace

// If snmp_parse refuses the bytes, `message` is left as it was. If a value has a tag that
// ReadValue does not know, `message` holds what was read up to that point.
bool NetSnmpDecode(const Bytes& bytes, WireMessage* message, std::string* error) {
    PrepareLibrary();
    netsnmp_session session;
    // The session keeps its default version, which does not tie the parser to one version, so
    // SNMPv1 and SNMPv2c messages both go through.
    snmp_sess_init(&session);
    netsnmp_pdu* pdu = snmp_pdu_create(0);
    // snmp_parse takes a pointer to writable bytes, so it works on a copy.
    std::vector<u_char> data(bytes.begin(), bytes.end());
    int r = snmp_parse(nullptr, &session, pdu, data.data(), data.size());
    bool ok = r == 0;
    // The session's error number is preferred because it names the reason; the return value may
    // say no more than that parsing failed.
    if (!ok) *error = Reason("snmp_parse", session.s_snmp_errno ? session.s_snmp_errno : r);
    if (ok) {
        *message = WireMessage();
        message->version = static_cast<int32_t>(pdu->version);
        message->community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
        message->pdu_tag = static_cast<uint8_t>(pdu->command);
        // Just the SNMPv1 trap has this layout of enterprise, address, codes and time. An
        // SNMPv2-Trap has another command and is read like a request.
        if (pdu->command == SNMP_MSG_TRAP) {
            message->has_trap = true;
            message->trap.enterprise = ToSubIds(pdu->enterprise, pdu->enterprise_length);
            std::memcpy(message->trap.agent_addr.data(), pdu->agent_addr, 4);
            message->trap.generic = static_cast<int32_t>(pdu->trap_type);
            message->trap.specific = static_cast<int32_t>(pdu->specific_type);
            message->trap.time_stamp = static_cast<uint32_t>(pdu->time);
        } else {
            message->request_id = static_cast<int32_t>(pdu->reqid);
            // For a GetBulkRequest net-snmp keeps non-repeaters and max-repetitions in these same
            // two fields, so no separate case is needed.
            message->error_status = static_cast<int32_t>(pdu->errstat);
            message->error_index = static_cast<int32_t>(pdu->errindex);
        }
        for (netsnmp_variable_list* var = pdu->variables; var && ok; var = var->next_variable) {
            WireBinding binding;
            binding.name = ToSubIds(var->name, var->name_length);
            ok = ReadValue(var, &binding.value, error);
            message->bindings.push_back(binding);
        }
    }
    // Reached on success and failure alike; everything in `message` was copied out of the PDU
    // before.
    snmp_free_pdu(pdu);
    return ok;
}

bool NetSnmpEncode(const WireMessage& message, Bytes* bytes, std::string* error, NetSnmpLengths lengths) {
    PrepareLibrary();
    const bool reverse = lengths == NetSnmpLengths::kShortest;
    // This switch belongs to the whole library, not to the session, so it is set on each call and
    // does not depend on the form the last call used. Calls with different forms must not overlap.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, reverse ? 1 : 0);
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = message.version;
    netsnmp_pdu* pdu = snmp_pdu_create(message.pdu_tag);
    pdu->version = message.version;
    // Must come from malloc, as snmp_free_pdu hands the community and the enterprise to free. The
    // extra byte holds the terminating NUL, which community_len leaves out: 200 characters take
    // 201 bytes.
    pdu->community = static_cast<u_char*>(std::malloc(message.community.size() + 1));
    std::memcpy(pdu->community, message.community.c_str(), message.community.size() + 1);
    pdu->community_len = message.community.size();
    if (message.has_trap) {
        std::vector<oid> enterprise = ToOid(message.trap.enterprise);
        // The added byte keeps the request above zero even for an empty enterprise.
        pdu->enterprise = static_cast<oid*>(std::malloc(enterprise.size() * sizeof(oid) + 1));
        std::memcpy(pdu->enterprise, enterprise.data(), enterprise.size() * sizeof(oid));
        pdu->enterprise_length = enterprise.size();
        std::memcpy(pdu->agent_addr, message.trap.agent_addr.data(), 4);
        pdu->trap_type = message.trap.generic;
        pdu->specific_type = message.trap.specific;
        pdu->time = message.trap.time_stamp;
    } else {
        pdu->reqid = message.request_id;
        pdu->errstat = message.error_status;
        pdu->errindex = message.error_index;
    }
    bool ok = true;
    for (const WireBinding& binding : message.bindings) {
        if (AddValue(pdu, binding) != 0) {
            *error = "snmp_pdu_add_variable refused " + DottedText(binding.name);
            ok = false;
            // Leaves the loop instead of returning, so that the PDU is still freed at the end.
            break;
        }
    }
    if (ok) {
        // The reverse encoder grows its block; the forward one needs room from the start.
        size_t length = reverse ? 2048 : kForwardBlock, offset = 0;
        // Allocated with malloc because the reverse encoder may reallocate it. That is why
        // snmp_build gets the addresses of `packet` and `length`, and both may have changed
        // afterwards.
        u_char* packet = static_cast<u_char*>(std::malloc(length));
        int r = snmp_build(&packet, &length, &offset, &session, pdu);
        if (r == 0 && reverse) {
            // `offset` counts the bytes written. With a 2048-byte block and a 40-byte message, the
            // message occupies positions 2008 to 2047.
            bytes->assign(packet + length - offset, packet + length);  // written from the block's end
        } else if (r == 0) {
            bytes->assign(packet, packet + length);  // written from the start; `length` is its size
        } else {
            *error = Reason("snmp_build", session.s_snmp_errno ? session.s_snmp_errno : r);
            ok = false;
        }
        std::free(packet);
    }
    snmp_free_pdu(pdu);
    return ok;
}

}  // namespace kelv::pm::crosscheck
