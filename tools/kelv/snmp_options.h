// The SNMP options of "kelv devices" and "kelv device", named as common SNMP tools
// name them: -v 1|2c|3, -c COMMUNITY, -u USER, -l noAuthNoPriv|authNoPriv|authPriv,
// -a MD5|SHA, -A PASSPHRASE, -x DES|AES, -X PASSPHRASE, -n CONTEXT. Pass phrases may
// also come from a file (--auth-pass-file, --priv-pass-file) or the environment
// (KELV_SNMP_AUTH_PASS, KELV_SNMP_PRIV_PASS); the community from KELV_SNMP_COMMUNITY.
// The values of -c, -A and -X are blanked in the process's arguments at start-up
// (BlankSnmpSecrets), so other users cannot read them from the process list.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"

namespace kelv::tool {

struct SnmpOptions {
    int version = 0;  // TNV version code: 0 SNMPv1, 1 SNMPv2c, 2 SNMPv3
    std::string community;
    kelv::pm::TNVUsmParams usm{};
    uint32_t timeout = 2000;
    uint32_t retries = 1;
};

// The first line of a pass-phrase file, without its line end; an error naming the
// file when it cannot be read or holds no pass phrase.
inline std::string ReadSecretFile(const std::string& path, std::string* out) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "cannot read " + path;
    if (!S_ISREG(info.st_mode)) return path + " is not a file";
    std::ifstream in(path);
    if (!in) return "cannot read " + path;
    out->clear();
    std::getline(in, *out);
    while (!out->empty() && (out->back() == '\r' || out->back() == '\n')) out->pop_back();
    if (out->empty()) return path + " holds no pass phrase";
    return "";
}

// The longest context name SNMPv3 carries.
inline constexpr size_t kMaxSnmpContextChars = 32;

// The largest --timeout (milliseconds) and --retries.
inline constexpr unsigned long kMaxSnmpWait = 600000;

// Options that take the next word as their value.
inline bool TakesSnmpValue(std::string_view word) {
    for (const char* option : {"-v", "-c", "-u", "-l", "-a", "-A", "-x", "-X", "-n", "--timeout", "--retries",
                               "--auth-pass-file", "--priv-pass-file"})
        if (word == option) return true;
    return false;
}

// Options whose value is a secret.
inline bool IsSecretOption(std::string_view word) {
    return word == "-c" || word == "-A" || word == "-X";
}

// Overwrites the values of -c, -A and -X among the process's own argument strings
// (what /proc/PID/cmdline shows), keeping their length; call after copying them. Every
// option's value is stepped over as the options are read, so a secret never passes for
// an option nor an option's value for a secret.
inline void BlankSnmpSecrets(int count, char** words) {
    for (int i = 0; i + 1 < count; ++i) {
        if (!TakesSnmpValue(words[i])) continue;
        const bool secret = IsSecretOption(words[i]);
        ++i;
        if (secret)
            for (char* p = words[i]; *p; ++p) *p = 'x';
    }
}

inline bool CopyInto(char* field, size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// Takes the SNMP options (and --timeout MS, --retries N) out of `args`, leaving the
// other words in order. An error message for a bad option, else empty.
inline std::string TakeSnmpOptions(std::vector<std::string>& args, SnmpOptions& o) {
    std::vector<std::string> rest;
    std::string auth_pass, priv_pass;
    if (const char* c = std::getenv("KELV_SNMP_COMMUNITY")) o.community = c;
    if (const char* a = std::getenv("KELV_SNMP_AUTH_PASS")) auth_pass = a;
    if (const char* x = std::getenv("KELV_SNMP_PRIV_PASS")) priv_pass = x;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!TakesSnmpValue(a)) {
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) return a + " needs a value";
        const std::string& v = args[++i];
        if (a == "-v") {
            if (v == "1")
                o.version = 0;
            else if (v == "2c")
                o.version = 1;
            else if (v == "3")
                o.version = 2;
            else
                return "-v takes 1, 2c or 3";
        } else if (a == "-c") {
            if (v.size() > 255) return "the community is longer than 255 characters";
            o.community = v;
        } else if (a == "-u") {
            if (!CopyInto(o.usm.user, sizeof o.usm.user, v)) return "the user name is too long";
        } else if (a == "-l") {
            if (v == "noAuthNoPriv")
                o.usm.security_level = 0;
            else if (v == "authNoPriv")
                o.usm.security_level = 1;
            else if (v == "authPriv")
                o.usm.security_level = 2;
            else
                return "-l takes noAuthNoPriv, authNoPriv or authPriv";
        } else if (a == "-a") {
            if (v == "MD5")
                o.usm.auth_protocol = 1;
            else if (v == "SHA")
                o.usm.auth_protocol = 2;
            else
                return "-a takes MD5 or SHA";
        } else if (a == "-x") {
            if (v == "DES")
                o.usm.priv_protocol = 1;
            else if (v == "AES")
                o.usm.priv_protocol = 2;
            else
                return "-x takes DES or AES";
        } else if (a == "-A") {
            auth_pass = v;
        } else if (a == "-X") {
            priv_pass = v;
        } else if (a == "-n") {
            if (v.size() > kMaxSnmpContextChars || !CopyInto(o.usm.context_name, sizeof o.usm.context_name, v))
                return "the context name is longer than 32 characters";
        } else if (a == "--auth-pass-file") {
            if (std::string e = ReadSecretFile(v, &auth_pass); !e.empty()) return e;
        } else if (a == "--priv-pass-file") {
            if (std::string e = ReadSecretFile(v, &priv_pass); !e.empty()) return e;
        } else {
            char* end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end || n > kMaxSnmpWait || v.find('-') != std::string::npos)
                return a +
                       (a == "--timeout" ? " takes milliseconds from 0 to " : " takes a count from 0 to ") +
                       std::to_string(kMaxSnmpWait);
            (a == "--timeout" ? o.timeout : o.retries) = static_cast<uint32_t>(n);
        }
    }
    if (!CopyInto(o.usm.auth_passphrase, sizeof o.usm.auth_passphrase, auth_pass) ||
        !CopyInto(o.usm.priv_passphrase, sizeof o.usm.priv_passphrase, priv_pass))
        return "a pass phrase is longer than 63 characters";
    args = rest;
    return "";
}

// What a failed bind means, in words: -2 has several causes the command line can
// tell apart.
inline std::string BindFailure(int r, const SnmpOptions& o) {
    std::string what = "binding the device";
    if (r == -7) return what + " (the agent refused the request: no access for this user or community?)";
    if (r != -2) return what;
    if (o.version == 2) {
        const auto& u = o.usm;
        if (!u.user[0]) return what + " (no SNMPv3 user: give -u USER)";
        if (u.security_level >= 1 && !u.auth_passphrase[0])
            return what +
                   " (no authentication pass phrase: give -A, --auth-pass-file or KELV_SNMP_AUTH_PASS)";
        if (u.security_level == 2 && !u.priv_passphrase[0])
            return what + " (no privacy pass phrase: give -X, --priv-pass-file or KELV_SNMP_PRIV_PASS)";
    }
    return what + " (the agent's sysObjectID is not one of a supported model, or it gave none)";
}

// What is wrong with a device's address, or empty when it is one: an IPv4 address,
// or an IPv6 address with an optional %zone. Host names and ports are not taken.
inline std::string AddressProblem(const std::string& address) {
    if (address.empty()) return "the address is empty";
    if (address.size() >= INET6_ADDRSTRLEN + 16) return "the address is too long for an IP address";
    const size_t colon = address.find(':');
    unsigned char bytes[sizeof(struct in6_addr)];
    if (colon == std::string::npos) {
        // Dotted decimal only (inet_pton's form): no octal, hexadecimal or short forms.
        if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return "";
        if (address.find_first_not_of("0123456789.") == std::string::npos) {
            const std::string dotted = "." + address;
            for (size_t at = dotted.find(".0"); at != std::string::npos; at = dotted.find(".0", at + 1))
                if (at + 2 < dotted.size() && dotted[at + 2] != '.')
                    return address +
                           " is not an IPv4 address (four numbers from 0 to 255, without leading zeros)";
            return address + " is not an IPv4 address (four numbers from 0 to 255)";
        }
        return address +
               " is not an IP address (host names are not looked up: give the device's IPv4 or IPv6 address)";
    }
    if (inet_pton(AF_INET6, address.substr(0, address.find('%')).c_str(), bytes) == 1) {
        const size_t percent = address.find('%');
        if (percent == std::string::npos) return "";
        // The zone: a network interface of this host, by name or number.
        const std::string zone = address.substr(percent + 1);
        char name[IF_NAMESIZE];
        const bool number =
            !zone.empty() && zone.size() <= 9 && zone.find_first_not_of("0123456789") == std::string::npos;
        if (number ? if_indextoname(static_cast<unsigned>(std::stoul(zone)), name) != nullptr
                   : !zone.empty() && if_nametoindex(zone.c_str()) != 0)
            return "";
        return address + " names no network interface of this host after its '%' (zone \"" + zone + "\")";
    }
    if (address.find(':', colon + 1) == std::string::npos &&
        inet_pton(AF_INET, address.substr(0, colon).c_str(), bytes) == 1)
        return address + " names a port: the device is always asked at port 161, give its address alone";
    return address + " is not an IPv6 address";
}

// A TNV result in words.
inline const char* TnvResultText(int r) { return kelv::pm::PmResultText(r); }

}  // namespace kelv::tool
