// Text form of the neutral message description: one line per field.
#include "wire_message.h"

#include <cstdio>
#include <cstdlib>

namespace kelv::pm::crosscheck {
namespace {

// Turns a decoded message into a list of text lines, so that two messages can be compared line by
// line and a difference shows the field it lies in. Describe drives the work: DottedText writes
// the OIDs, ValueText the value of each binding, and HexOf the byte contents inside a value.
// ParseDotted goes the other way, from dotted text to sub-identifiers. No state is kept between
// calls.
constexpr size_t kShownBytes = 64;  // longer contents: the first 16 bytes and a hash of all

// 64 bytes are shown whole; 65 bytes give 32 hex digits, then the hash. As the hash runs over all
// bytes, a difference past the 16th still shows in the text.
std::string HexOf(const Bytes& bytes) {
    std::string out;
    char cell[24];
    const size_t shown = bytes.size() <= kShownBytes ? bytes.size() : 16;
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(cell, sizeof cell, "%02x", bytes[i]);
        out += cell;
    }
    if (shown < bytes.size()) {
        uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
        for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
        std::snprintf(cell, sizeof cell, "%016llx", static_cast<unsigned long long>(hash));
        out += std::string("... fnv1a ") + cell;
    }
    return out;
}

std::string ValueText(const WireValue& v) {
    switch (v.tag) {
        case kTagInteger:
            // The number is held unsigned and sign-extended, so the cast brings the sign back: all
            // bits set prints -1.
            return "INTEGER " + std::to_string(static_cast<int64_t>(v.number));
        case kTagOctetString:
            return "OCTET STRING [" + std::to_string(v.bytes.size()) + "] " + HexOf(v.bytes);
        case kTagOpaque:
            return "Opaque [" + std::to_string(v.bytes.size()) + "] " + HexOf(v.bytes);
        case kTagIpAddress:
            return "IpAddress [" + std::to_string(v.bytes.size()) + "] " + HexOf(v.bytes);
        case kTagNull:
            return "NULL";
        case kTagOid:
            return "OID " + DottedText(v.oid);
        case kTagCounter32:
            return "Counter32 " + std::to_string(v.number);
        case kTagGauge32:
            return "Gauge32 " + std::to_string(v.number);
        case kTagTimeTicks:
            return "TimeTicks " + std::to_string(v.number);
        case kTagCounter64:
            return "Counter64 " + std::to_string(v.number);
        case kTagNoSuchObject:
            return "noSuchObject";
        case kTagNoSuchInstance:
            return "noSuchInstance";
        case kTagEndOfMibView:
            return "endOfMibView";
        default:
            // The tag is printed in decimal and the contents are left out: 0xA0 gives "tag 160".
            return "tag " + std::to_string(v.tag);
    }
}

}  // namespace

std::string DottedText(const SubIds& oid) {
    std::string out;
    for (size_t i = 0; i < oid.size(); ++i) out += (i ? "." : "") + std::to_string(oid[i]);
    return out;
}

// Reads up to the first part that is not a number: "1.3.x" gives 1, 3. Null, empty text or a
// leading dot gives an empty list.
SubIds ParseDotted(const char* text) {
    SubIds out;
    const char* p = text;
    while (p && *p) {
        char* end = nullptr;
        unsigned long subid = std::strtoul(p, &end, 10);
        // Without digits strtoul leaves end at p, and the loop would never advance.
        if (end == p) break;
        out.push_back(static_cast<uint32_t>(subid));
        p = *end == '.' ? end + 1 : end;
    }
    return out;
}

std::vector<std::string> Describe(const WireMessage& m) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%02x", m.pdu_tag);
    std::vector<std::string> lines = {
        "version " + std::to_string(m.version),
        "community " + m.community,
        std::string("pdu ") + tag,
    };
    // The flag decides here, not the PDU tag.
    if (m.has_trap) {
        const WireTrap& t = m.trap;
        lines.push_back("enterprise " + DottedText(t.enterprise));
        lines.push_back("agent-addr " + std::to_string(t.agent_addr[0]) + "." +
                        std::to_string(t.agent_addr[1]) + "." + std::to_string(t.agent_addr[2]) + "." +
                        std::to_string(t.agent_addr[3]));
        lines.push_back("generic-trap " + std::to_string(t.generic));
        lines.push_back("specific-trap " + std::to_string(t.specific));
        lines.push_back("time-stamp " + std::to_string(t.time_stamp));
    } else {
        lines.push_back("request-id " + std::to_string(m.request_id));
        lines.push_back("error-status " + std::to_string(m.error_status));
        lines.push_back("error-index " + std::to_string(m.error_index));
    }
    // Numbered from 1, as error-index counts bindings; their order is part of the comparison.
    for (size_t i = 0; i < m.bindings.size(); ++i)
        lines.push_back("binding " + std::to_string(i + 1) + ": " + DottedText(m.bindings[i].name) + " = " +
                        ValueText(m.bindings[i].value));
    return lines;
}

}  // namespace kelv::pm::crosscheck
