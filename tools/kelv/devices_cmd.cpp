// kelv devices: finds the supported printers on the network by an SNMP broadcast
// (or at one address) and lists address, model and sysObjectID, newest answer first.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "printmgmt/tnv/tnv_api.h"
#include "snmp_options.h"

namespace kelv::tool {
namespace {

// A broadcast or multicast address asks every device there, not one.
bool GroupAddress(const std::string& address) {
    // With a colon the address is IPv6, where a leading ff means multicast. OR-ing 0x20 folds the
    // case: 'F' (0x46) becomes 'f' (0x66), and no other letter does.
    if (address.find(':') != std::string::npos)
        return address.size() >= 2 && (address[0] | 0x20) == 'f' && (address[1] | 0x20) == 'f';
    // A test on the text alone: an IPv4 address counts as a broadcast when its last part is 255.
    return address.ends_with(".255");
}

// One address asked gave nothing: a bind of one try says why (a silent address, a
// damaged answer, a refused user, a model not supported); exit status 1.
int WhyNoDevice(const std::string& address, int transport, const SnmpOptions& o, bool filtered) {
    // A handle of its own, because Devices has released the search handle before calling this.
    TNVHANDLE h = nullptr;
    int r = TNVInit(&h);
    // If TNVInit failed, r keeps its code and the report below covers that case as well.
    if (r == 0) {
        if (!o.community.empty()) (void)TNVCommandString(h, "CmdSetCommunityGetOption", o.community.c_str());
        // The final 0 replaces o.retries, so this extra bind does not repeat the whole round of
        // retries after the search has already used them.
        r = TNVInitDeviceEx(h, address.c_str(), transport, o.version, &o.usm, o.timeout, 0);
        TNVUnInit(h);
    }
    // The bind's result is judged first: the filter is blamed only when the device did bind and a
    // filter was given.
    if (r != 0)
        std::fprintf(stderr, "kelv devices: no supported device answered at %s: %s: %s (%d)\n",
                     address.c_str(), BindFailure(r, o).c_str(), TnvResultText(r), r);
    else if (filtered)
        std::fprintf(stderr, "kelv devices: the device at %s does not pass the filter\n", address.c_str());
    else
        std::fprintf(stderr, "kelv devices: no supported device answered at %s\n", address.c_str());
    return 1;
}

// Returns 2 for bad arguments and 1 for a failed search or a single address without a result. A
// broadcast or multicast search that finds nothing is still a success with status 0.
int Devices(const std::vector<std::string>& words) {
    std::vector<std::string> args = words;
    SnmpOptions o;
    std::string error = TakeSnmpOptions(args, o);
    std::vector<std::string> filters;
    std::string address;
    bool ipv6 = false;
    // Sees only what TakeSnmpOptions left and stops at the first error.
    for (size_t i = 0; error.empty() && i < args.size(); ++i) {
        // An option without its value falls through to the last branch: a trailing "--filter" is
        // reported as "unexpected --filter". Filters add up, while a repeated --address replaces
        // the earlier one.
        if (args[i] == "--filter" && i + 1 < args.size())
            filters.push_back(args[++i]);
        else if (args[i] == "--address" && i + 1 < args.size())
            address = args[++i];
        else if (args[i] == "--ipv6")
            ipv6 = true;
        else
            error = "unexpected " + args[i];
    }
    if (!error.empty()) {
        std::fprintf(stderr, "kelv devices: %s\nusage: kelv devices [--filter PREFIX]... [--timeout MS] "
                             "[--address ADDRESS] [--ipv6] [-v 1|2c|3] [-c COMMUNITY] ...\n",
                     error.c_str());
        return 2;
    }
    // Checked before anything is sent: the library's resolver reads lax forms
    // (octal, hexadecimal, short) as some other address.
    if (!address.empty()) {
        if (const std::string problem = AddressProblem(address); !problem.empty()) {
            std::fprintf(stderr, "kelv devices: %s\n", problem.c_str());
            return 1;
        }
    }
    // Done before the transport is chosen, so an address with a colon is searched over IPv6 even
    // without --ipv6.
    if (!address.empty() && address.find(':') != std::string::npos) ipv6 = true;
    TNVHANDLE h = nullptr;
    if (TNVInit(&h) != 0) return 1;
    // The community and the filters belong to this handle and have to be set before the search
    // starts.
    if (!o.community.empty()) (void)TNVCommandString(h, "CmdSetCommunityFind", o.community.c_str());
    for (const std::string& f : filters) (void)TNVFindAddFilter(h, f.c_str());
    int32_t count = 0;
    // A null address asks for the broadcast search. On success count tells an empty result from a
    // filled one; the devices themselves are fetched one by one below.
    int r = TNVFindDeviceSNMPEx(h, address.empty() ? nullptr : address.c_str(), ipv6 ? 5 : 1, o.version,
                                &o.usm, o.timeout, o.retries, &count);
    if (r != 0) {
        std::fprintf(stderr, "kelv devices: discovery failed: %s (%d)\n", TnvResultText(r), r);
        TNVUnInit(h);
        return 1;
    }
    // Only a single address gets the follow-up bind; for a group address there is no one device to
    // question.
    if (count == 0 && !address.empty() && !GroupAddress(address)) {
        TNVUnInit(h);
        return WhyNoDevice(address, ipv6 ? 5 : 1, o, !filters.empty());
    }
    if (count == 0) std::printf("no supported devices answered\n");
    char found[64], model[64], oid[64];
    uint8_t flag = 0;
    // The loop ends at the first result other than 1 and does not rely on count. The flag is
    // filled by the call but not listed.
    while (TNVGetDeviceNext(h, found, model, &flag, oid) == 1)
        std::printf("%-40s %-16s %s\n", Printable(found).c_str(), Printable(model).c_str(),
                    Printable(oid).c_str());
    TNVUnInit(h);
    return 0;
}

// What "kelv help devices" prints.
constexpr char kHelp[] = R"(usage: kelv devices [--filter PREFIX]... [--address ADDRESS] [--ipv6]
                    [SNMP options]

Finds the supported printers by an SNMP broadcast (or asks one address) and
lists address, model and sysObjectID, newest answer first.

options:
  --filter PREFIX    keep devices whose sysObjectID starts with PREFIX;
                     repeatable
  --address ADDRESS  ask this address (or broadcast address) only
  --ipv6             search over IPv6 (an address with ':' implies it)
  SNMP options       -v, -c, -u, -l, -a, -A, -x, -X, -n, --auth-pass-file,
                     --priv-pass-file, --timeout MS, --retries N: see
                     kelv help device

example:
  kelv devices --address 192.0.2.7 -c public

reference: docs/kelv-device.md
)";

// Ties the word "devices" to its summary, its help text and the function that runs it.
const CommandRegistrar registrar({"devices", "find the supported printers on the network over SNMP", kHelp, Devices});

}  // namespace
}  // namespace kelv::tool
