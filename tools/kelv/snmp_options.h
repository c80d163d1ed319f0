// The SNMP options of "kelv devices" and "kelv device", named as common SNMP tools
// name them: -v 1|2c|3, -c COMMUNITY, -u USER, -l noAuthNoPriv|authNoPriv|authPriv,
// -a MD5|SHA, -A PASSPHRASE, -x DES|AES, -X PASSPHRASE. Pass phrases may also come
// from a file (--auth-pass-file, --priv-pass-file) or the environment
// (KELV_SNMP_AUTH_PASS, KELV_SNMP_PRIV_PASS); the community from KELV_SNMP_COMMUNITY.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "snmp_v3_params.h"

namespace kelv::tool {

struct SnmpOptions {
    int version = 0;  // TNV version code: 0 SNMPv1, 1 SNMPv2c, 2 SNMPv3
    std::string community;
    kelv::pm::TNVUsmParams usm{};
    uint32_t timeout = 2000;
    uint32_t retries = 1;
};

// The first line of a file, without its line end; false when it cannot be read.
inline bool ReadSecretFile(const std::string& path, std::string* out) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, *out);
    while (!out->empty() && (out->back() == '\r' || out->back() == '\n')) out->pop_back();
    return true;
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
        bool takes = a == "-v" || a == "-c" || a == "-u" || a == "-l" || a == "-a" || a == "-A" || a == "-x" ||
                     a == "-X" || a == "--timeout" || a == "--retries" || a == "--auth-pass-file" ||
                     a == "--priv-pass-file";
        if (!takes) {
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
        } else if (a == "--auth-pass-file") {
            if (!ReadSecretFile(v, &auth_pass)) return "cannot read " + v;
        } else if (a == "--priv-pass-file") {
            if (!ReadSecretFile(v, &priv_pass)) return "cannot read " + v;
        } else {
            char* end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end || n > 600000) return a + " takes a number";
            (a == "--timeout" ? o.timeout : o.retries) = static_cast<uint32_t>(n);
        }
    }
    if (!CopyInto(o.usm.auth_passphrase, sizeof o.usm.auth_passphrase, auth_pass) ||
        !CopyInto(o.usm.priv_passphrase, sizeof o.usm.priv_passphrase, priv_pass))
        return "a pass phrase is longer than 63 characters";
    args = rest;
    return "";
}

// A TNV result in words.
inline const char* TnvResultText(int r) {
    switch (r) {
        case 0:
            return "success";
        case -2:
            return "bad argument or unsupported device";
        case -3:
            return "no memory";
        case -5:
            return "not supported";
        case -7:
            return "refused or no value";
        case -8:
            return "no device bound";
        case -11:
            return "index out of range";
        case -203:
            return "no answer within the time-out";
        case -214:
            return "the SNMPv3 user was refused (unknown user or wrong pass phrase)";
        case -250:
            return "undecodable answer";
        default:
            return "error";
    }
}

}  // namespace kelv::tool
