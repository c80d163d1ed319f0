// The device-configuration library of the device sheet: a session per opened device
// that keeps the attributes the sheet sets, binds kelvpm's TNV API to the printer named
// by the port ("IP_host[:port]") or the address to try, and answers the sheet's reads
// with the device's options and input trays. Results: 0 success, 1 failure; a failing
// TNV call is traced with its code (the community never is).
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/testhooks.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_api.h"
#include "win/windows.h"

namespace {

// Gives the device sheet a C interface to one printer at a time through an opaque handle, which is
// a heap-allocated Session owning a TNV handle. The sheet opens a device, sets attributes, selects
// the device, reads values and trays, then closes it. Setting an attribute only stores it in the
// session; selecting turns the stored values into a bound TNV device and, unless the mode says
// otherwise, loads its options. Reads are refused until a select has succeeded, and then mostly
// pass straight to the TNV call of the same kind. Closing releases the TNV handle and the session,
// so the handle must not be used afterwards.
constexpr int32_t kDone = 0;
constexpr int32_t kFailed = 1;
// Counts the terminator, so the longest text that fits has 263 characters; it also bounds how far
// incoming address strings are scanned.
constexpr size_t kTextBytes = 264;  // the caller's text buffer
constexpr uint16_t kSnmpPort = 161;
// Time-out and retries of a bind unless the sheet asks for a quick one.
constexpr uint32_t kDefaultTimeoutMs = 1000;
constexpr uint32_t kDefaultRetries = 1;
constexpr int32_t kSnmpV1 = 0;
constexpr int32_t kSnmpV3 = 2;
constexpr size_t kMaxCommunity = 255;
constexpr int32_t kTnvBadArgument = -2;

// The state behind one handle. The fields up to retries are inputs that TELMIQ_SelectDevice
// consumes, so changing one after a select does not rebind the device; address, mapped_port and
// selected are results of the select.
struct Session {
    TNVHANDLE tnv = nullptr;
    int16_t lang_id = 0;
    // A value of 2 makes the select bind the device without refreshing its options.
    int16_t mode = 0;
    // When not empty, wins over the address in the port name.
    std::string try_address;
    std::string community = "public";
    int32_t version = kSnmpV1;
    uint32_t timeout_ms = kDefaultTimeoutMs;
    uint32_t retries = kDefaultRetries;
    std::string address;       // the host the session is bound to
    uint16_t mapped_port = 0;  // a port other than 161 taken from the port name
    // Set as the last step of a successful select; the read functions test it before they touch
    // the TNV handle.
    bool selected = false;
};

void Trace(const char* call, int32_t code) {
    char line[160];
    std::snprintf(line, sizeof line, "kelvdevcfg: %s answered %d\n", call, static_cast<int>(code));
    OutputDebugStringA(line);
}

void TraceText(const char* text) {
    char line[200];
    std::snprintf(line, sizeof line, "kelvdevcfg: %s\n", text);
    OutputDebugStringA(line);
}

// A plain cast with no check of what the pointer refers to: null stays null, which callers test
// for, and anything else must be a handle from TELMIQ_OpenDevice that is still open.
Session* AsSession(void* handle) {
    return static_cast<Session*>(handle);
}

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal; false for an empty
// host or a port that is not 1-65535.
bool SplitAddress(const std::string& text, std::string* host, uint16_t* port) {
    *port = kSnmpPort;
    // The outputs may already be written when the result is false, so callers may use them only on
    // true.
    std::string rest = text;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        *host = rest.substr(1, close - 1);
        // What follows the bracket must be nothing or ":port": "[a::b]:1161" gives host "a::b" and
        // leaves ":1161", from which the colon is then dropped.
        rest = rest.substr(close + 1);
        if (rest.empty()) return !host->empty();
        if (rest.front() != ':') return false;
        rest = rest.substr(1);
    } else {
        // Exactly one colon separates a port, as in "printer:1161"; two or more can only be an
        // unbracketed IPv6 literal, which is taken whole and keeps port 161.
        const size_t colon = rest.find(':');
        if (colon == std::string::npos || rest.find(':', colon + 1) != std::string::npos) {
            *host = rest;  // no port, or an IPv6 literal
            return !host->empty();
        }
        *host = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    // An empty rest here means a colon with no port after it, as in "printer:". The limit of five
    // digits keeps the sum below at 99999 or less, so it cannot overflow; leading zeros count, so
    // "00161" is read as 161 but "000161" is refused.
    if (host->empty() || rest.empty() || rest.size() > 5) return false;
    unsigned long value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// Why a device could not be read, for the user of the window that asked (a sheet that
// reads the printer shows nothing of its own when the read fails).
void Tell(void* owner, const std::string& text) {
    const std::u16string wide(text.begin(), text.end());  // addresses and codes are ASCII
    (void)MessageBoxW(static_cast<HWND>(owner), wide.c_str(), u"Reading from the printer", MB_OK | MB_ICONWARNING);
}

std::string Ascii(const char* text, size_t limit) {
    std::string out;
    for (size_t i = 0; text != nullptr && i < limit && text[i] != 0; ++i)
        out.push_back(static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?');
    return out;
}

bool IsNamed(const char* name, const char* wanted) {
    return std::strcmp(name, wanted) == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* TELMIQ_OpenDevice(const char* /*identity*/,
                                                               const char* /*variant*/,
                                                               int32_t /*reserved*/) {
    // The nothrow form reports exhausted memory as a null handle instead of throwing through the C
    // interface.
    auto* session = new (std::nothrow) Session;
    if (session == nullptr) return nullptr;
    const TNVResult r = TNVInit(&session->tnv);
    if (r != 0) {
        Trace("TNVInit", r);
        // TNVInit failed, so only the session is freed here, without TNVUnInit.
        delete session;
        return nullptr;
    }
    return session;
}

// The name decides what value must point to: a 16-bit integer for the language and mode, a 32-bit
// one for the version, time-out and retries, and text for the address and community. An unknown
// name fails and leaves the session as it was.
__attribute__((visibility("default"))) int32_t TELMIQ_SetAttribute(void* handle, const char* name,
                                                                   const void* value) {
    Session* s = AsSession(handle);
    if (s == nullptr || name == nullptr || value == nullptr) return kFailed;
    if (IsNamed(name, "_TELMIQ_LangId")) {
        // Copying bytes puts no alignment demand on the caller's pointer; the integer attributes
        // below do the same.
        std::memcpy(&s->lang_id, value, sizeof s->lang_id);
    } else if (IsNamed(name, "_TELMIQ_Mode")) {
        std::memcpy(&s->mode, value, sizeof s->mode);
    } else if (IsNamed(name, "_TELMIQ_EWSTryAddress")) {
        // A longer text is cut at 264 bytes. An empty one clears the address, so the next select
        // goes by the port name again.
        s->try_address.assign(static_cast<const char*>(value),
                              strnlen(static_cast<const char*>(value), kTextBytes));
    } else if (IsNamed(name, "_TELMIQ_CommunityName")) {
        const char* text = static_cast<const char*>(value);
        // Scans one byte past the limit to tell a text of exactly 255 characters from a longer
        // one. A longer one is refused, not cut, and the previous community stays.
        const size_t length = strnlen(text, kMaxCommunity + 1);
        if (length > kMaxCommunity) return kFailed;
        // An empty community is the agents' usual read community.
        s->community = length == 0 ? std::string("public") : std::string(text, length);
    } else if (IsNamed(name, "_TELMIQ_SNMPVersion")) {
        std::memcpy(&s->version, value, sizeof s->version);
    } else if (IsNamed(name, "_TELMIQ_RetrTimeout")) {
        int32_t seconds = 0;
        std::memcpy(&seconds, value, sizeof seconds);
        // The sheet gives seconds and TNV takes milliseconds: 3 becomes 3000, while zero or a
        // negative number falls back to 1000.
        s->timeout_ms = seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : kDefaultTimeoutMs;
    } else if (IsNamed(name, "_TELMIQ_RetrRetries")) {
        int32_t retries = 0;
        std::memcpy(&retries, value, sizeof retries);
        // Zero or a negative number means no retries, unlike an attribute that was never set,
        // which leaves one retry.
        s->retries = retries > 0 ? static_cast<uint32_t>(retries) : 0;
    } else {
        return kFailed;
    }
    return kDone;
}

// Works from the cheapest check to the slowest: address, version, port map, community, bind, then
// options. The first failure ends it, and owner is the window its message box belongs to.
__attribute__((visibility("default"))) int32_t TELMIQ_SelectDevice(void* handle, void* owner,
                                                                   const char* port_name,
                                                                   const char* /*model*/,
                                                                   const char* /*selection*/) {
    Session* s = AsSession(handle);
    if (s == nullptr) return kFailed;
    // A port named "IP_printer:1161" yields "printer:1161", which SplitAddress then takes apart.
    std::string where;
    if (!s->try_address.empty()) {
        where = s->try_address;
    } else if (port_name != nullptr && std::strncmp(port_name, "IP_", 3) == 0) {
        where.assign(port_name + 3, strnlen(port_name + 3, kTextBytes));
    } else {
        TraceText("the printer's port names no network address");
        Tell(owner, "The printer cannot be asked: its port " + Ascii(port_name, kTextBytes) +
                        " is not a network port, so it has no address to read options and trays from.");
        return kFailed;
    }
    std::string host;
    uint16_t port = kSnmpPort;
    if (!SplitAddress(where, &host, &port)) {
        TraceText("the printer's network address cannot be read");
        Tell(owner, "The printer cannot be asked: its network address \"" + Ascii(where.c_str(), kTextBytes) +
                        "\" cannot be read.");
        return kFailed;
    }
    // Only 0 and 1 get past this test, which is why the version text below needs just two cases.
    if (s->version == kSnmpV3 || s->version < 0 || s->version > kSnmpV3) {
        // SNMPv3 needs a user and pass phrases, which the sheet does not hand over.
        TraceText("only SNMPv1 and SNMPv2c devices are read");
        Tell(owner, "The printer cannot be asked: it is set to SNMP version 3, and options and trays are read over "
                    "SNMP version 1 or 2c only.");
        return kFailed;
    }
    const std::string version = s->version == kSnmpV1 ? "1" : "2c";
    // A port other than 161 reaches a test agent through the socket stand-in's port map.
    if (port != kSnmpPort) {
        // The bind takes no port argument, so the map has to be in place before it. The port is
        // remembered for TELMIQ_CloseDevice to undo the map.
        kelv::testhooks::MapUdpPort(kSnmpPort, port);
        s->mapped_port = port;
    }
    // TNVInitDeviceEx has no parameter for the community, so it is handed over beforehand.
    TNVResult r = TNVCommandString(s->tnv, "CmdSetCommunityGetOption", s->community.c_str());
    if (r != 0) {
        Trace("TNVCommandString", r);
        return kFailed;
    }
    // SplitAddress has already removed brackets and port, so a colon still in the host marks an
    // IPv6 literal.
    const int32_t transport = host.find(':') != std::string::npos ? TNVTransportUdp6 : TNVTransportUdp;
    // The call wants user parameters whatever the version; versions 1 and 2c have no user, so they
    // stay empty.
    const kelv::pm::TNVUsmParams no_user{};
    r = TNVInitDeviceEx(s->tnv, host.c_str(), transport, s->version, &no_user, s->timeout_ms, s->retries);
    if (r != 0) {
        Trace("TNVInitDeviceEx", r);
        // The device library answers a device that is no supported model as a bad argument.
        Tell(owner, r == kTnvBadArgument
                        ? "The printer at " + host + " answered, but it is not a model whose options can be read."
                        : "The printer at " + host + " did not answer over SNMP version " + version +
                              " (code " + std::to_string(r) +
                              "). Check that it is switched on and reachable, and its SNMP version and community.");
        return kFailed;
    }
    // Holds the host without its port, and is what a read of "_TELMIQ_NetworkAddress" returns.
    s->address = host;
    if (s->mode != 2) {
        r = TNVRefreshOptions(s->tnv);
        if (r != 0) {
            Trace("TNVRefreshOptions", r);
            Tell(owner, "The printer at " + host + " did not report its options and trays over SNMP version " +
                            version + " (code " + std::to_string(r) +
                            "). Check that it is switched on and reachable, and its SNMP version and community.");
            return kFailed;
        }
    }
    s->selected = true;
    return kDone;
}

__attribute__((visibility("default"))) int32_t TELMIQ_GetValueBoolean(void* handle, const char* name,
                                                                      uint16_t index, int32_t* out) {
    Session* s = AsSession(handle);
    if (s == nullptr || name == nullptr || out == nullptr || !s->selected) return kFailed;
    // TNV writes a 16-bit value while the sheet reads a 32-bit one, so it goes through a local and
    // comes out as exactly 0 or 1. On failure the caller's variable is left alone.
    int16_t value = 0;
    const TNVResult r = TNVGetOptionValueBoolean(s->tnv, name, index, &value);
    if (r != 0) {
        Trace("TNVGetOptionValueBoolean", r);
        return kFailed;
    }
    *out = value != 0 ? 1 : 0;
    return kDone;
}

__attribute__((visibility("default"))) int32_t TELMIQ_GetValueInteger(void* handle, const char* name,
                                                                      uint16_t index, int32_t* out) {
    Session* s = AsSession(handle);
    if (s == nullptr || name == nullptr || out == nullptr || !s->selected) return kFailed;
    // Answered from the session without asking TNV: 0 for SNMPv1, 1 for SNMPv2c, as the attribute
    // was set.
    if (IsNamed(name, "_TELMIQ_SNMPVersion")) {
        *out = s->version;
        return kDone;
    }
    const TNVResult r = TNVGetOptionValueInteger(s->tnv, name, index, out);
    if (r != 0) {
        Trace("TNVGetOptionValueInteger", r);
        return kFailed;
    }
    return kDone;
}

__attribute__((visibility("default"))) int32_t TELMIQ_GetValueUInteger(void* handle, const char* name,
                                                                       uint16_t index, uint32_t* out) {
    Session* s = AsSession(handle);
    if (s == nullptr || name == nullptr || out == nullptr || !s->selected) return kFailed;
    const TNVResult r = TNVGetOptionValueUInteger(s->tnv, name, index, out);
    if (r != 0) {
        Trace("TNVGetOptionValueUInteger", r);
        return kFailed;
    }
    return kDone;
}

// The caller's buffer must hold all 264 bytes, however short the text is, because an option's text
// is copied out as a whole buffer.
__attribute__((visibility("default"))) int32_t TELMIQ_GetValueString(void* handle, const char* name,
                                                                     uint16_t index, char* out) {
    Session* s = AsSession(handle);
    if (s == nullptr || name == nullptr || out == nullptr || !s->selected) return kFailed;
    if (IsNamed(name, "_TELMIQ_NetworkAddress") || IsNamed(name, "_TELMIQ_CommunityName")) {
        const std::string& text = IsNamed(name, "_TELMIQ_NetworkAddress") ? s->address : s->community;
        // A text of 263 characters still fits with its terminator; one of 264 is refused instead
        // of being cut.
        if (text.size() >= kTextBytes) return kFailed;
        std::memcpy(out, text.c_str(), text.size() + 1);
        return kDone;
    }
    // The TNV call fills 256 bytes with the text and its terminator.
    char text[kTextBytes] = {};
    const TNVResult r = TNVGetOptionValueString(s->tnv, name, index, text);
    if (r != 0) {
        Trace("TNVGetOptionValueString", r);
        return kFailed;
    }
    // Guarantees a terminator within the buffer whatever the call left in its last byte.
    text[kTextBytes - 1] = 0;
    std::memcpy(out, text, kTextBytes);
    return kDone;
}

__attribute__((visibility("default"))) int32_t TELMIQ_GetNumberOfInputTrayInfo(void* handle, int32_t* count) {
    Session* s = AsSession(handle);
    if (s == nullptr || count == nullptr || !s->selected) return kFailed;
    const TNVResult r = TNVGetNumberOfInputTrayInfo(s->tnv, count);
    if (r != 0) {
        Trace("TNVGetNumberOfInputTrayInfo", r);
        return kFailed;
    }
    return kDone;
}

// The position is passed on unchanged, and TNV fills the caller's row directly, so both sides must
// agree on the row's layout.
__attribute__((visibility("default"))) int32_t TELMIQ_GetInputTrayInfo(void* handle, uint16_t position,
                                                                       TNVInputTrayInfo* row) {
    Session* s = AsSession(handle);
    if (s == nullptr || row == nullptr || !s->selected) return kFailed;
    const TNVResult r = TNVGetInputTrayInfo(s->tnv, position, row);
    if (r != 0) {
        Trace("TNVGetInputTrayInfo", r);
        return kFailed;
    }
    return kDone;
}

__attribute__((visibility("default"))) int32_t TELMIQ_CloseDevice(void* handle) {
    Session* s = AsSession(handle);
    if (s == nullptr) return kFailed;
    // Comes before the delete because the TNV handle is stored in the session.
    TNVUnInit(s->tnv);
    // Mapping 161 to itself restores the plain port; a session that mapped nothing leaves the map
    // alone.
    if (s->mapped_port != 0) kelv::testhooks::MapUdpPort(kSnmpPort, kSnmpPort);
    delete s;
    return kDone;
}

}  // extern "C"

// Rows are written straight into the sheet's memory, so a change in the structure's size must stop
// the build here, not shift fields or overrun the row at run time.
static_assert(sizeof(TNVInputTrayInfo) == 552, "the tray row the sheet reads");
