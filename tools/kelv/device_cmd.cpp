// kelv device ADDRESS options|status|jobs|cancel JOBID: binds one printer through
// the TNV API (port 161) and prints its options by name, its status tables or its
// jobs, or cancels a job. A cancel needs a community (-c) or an SNMPv3 user.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "device_text.h"
#include "printmgmt/tnv/tnv_api.h"
#include "snmp_options.h"

namespace kelv::tool {
namespace {

// Answers one question about one printer per run, or cancels one of its jobs. Device checks the
// words, options and address before it opens a library handle, binds that handle to the printer
// and passes it to Options, Status or Jobs; the cancel it does itself. Those three borrow the
// handle, print rows to standard output and report a failed call through Fail, while Device alone
// releases it. The exit status is 0 for success, 1 for a failure and 2 for bad arguments. The
// tables below drive Options: each name is both the key asked of the library and the label
// printed.
const char* const kTextOptions[] = {"SysName", "PrinterRomVersion", "NetWareSAPUnitName"};
// The table a name stands in decides which getter is called for it, so a name belongs here only if
// the library holds it as a boolean.
const char* const kBoolOptions[] = {
    "Scanner",        "Copier",          "FAXUnit",          "HardDisk",          "DuplexModule",
    "OffsetCatch",    "InTrayMSI",       "InTrayHCF",        "InTrayHCFA3",       "InTrayHCF3_1",
    "OutTrayOffsetCatch", "Finisher",    "FinisherStaple",   "OutTrayMailBox",    "FinisherPunch",
    "FinisherPunchHole2", "FinisherPunchHole3", "FinisherPunchHole4", "FinisherInterposer",
    "FinisherBooklet", "FinisherFolder", "FAXISDNG4Kit",     "FAXLineSwitchKit"};
// NumberOfInputTray has to stay in this table: Options picks the tray count out of this loop, and
// without it no per-tray rows are printed.
const char* const kIntOptions[] = {
    "MemorySizeInKByte",  "MemorySizeInMByte", "FAXMaxSpeedDial",   "FAXType",
    "NumberOfInputTray",  "PrinterRomVersionMajor", "PrinterRomVersionMinor", "PrinterRomVersionRevision",
    "FAXSIPStatus",       "PaperSizeGroupSetting", "PaperSize8KSetting", "FinisherBookletImpression",
    "SpeedModeSetting",   "FinisherType",      "PrintLimitedColorSetting", "UserPromptSetting",
    "MinPasswordLength",  "MonopolyMailboxBin", "UseEnvelopeAsPaperType"};
// Unlike the names above, which are asked with index 0, these are asked once per tray with the
// tray's number as index.
const char* const kTrayInts[] = {"InputTrayIndex",         "InputTrayType",
                                 "InputTrayMaxCapacityInSheets", "InputTrayCurrentLevelInPercent",
                                 "InputTrayMediaSize",     "InputTrayMediaDirection",
                                 "InputTrayMediaDimFeedDirChosen", "InputTrayMediaDimXFeedDirChosen"};
const char* const kTrayTexts[] = {"InputTrayName", "InputTrayDescription", "InputTrayMediaType"};

// Returns 1 whatever r is, so a caller can end with "return Fail(...)"; the library's own code
// survives only in the message.
int Fail(const char* what, int r, const SnmpOptions&) {
    std::fprintf(stderr, "kelv device: %s: %s (%d)\n", what, TnvResultText(r), r);
    return 1;
}

int Options(TNVHANDLE h, const SnmpOptions& o) {
    // Has to succeed before any getter runs: a failure here ends the command with no rows, while a
    // getter that fails later only drops its own row.
    int r = TNVRefreshOptions(h);
    if (r != 0) return Fail("reading the options", r, o);
    // Shared by the text options and the tray texts; it is printed only after a getter returned 0,
    // so text left from an earlier name is not shown under a later one.
    char text[256];
    for (const char* name : kTextOptions)
        if (TNVGetOptionValueString(h, name, 0, text) == 0)
            std::printf("%-32s %s\n", name, Printable(text).c_str());
    for (const char* name : kBoolOptions) {
        int16_t b = 0;
        if (TNVGetOptionValueBoolean(h, name, 0, &b) == 0) std::printf("%-32s %s\n", name, b ? "yes" : "no");
    }
    // Stays 0 until the integer loop meets NumberOfInputTray.
    int32_t trays = 0;
    for (const char* name : kIntOptions) {
        int32_t v = 0;
        if (TNVGetOptionValueInteger(h, name, 0, &v) == 0) std::printf("%-32s %d\n", name, v);
        // The std::string makes this a comparison of characters; == on two const char* would
        // compare addresses.
        if (std::string(name) == "NumberOfInputTray") trays = v;
    }
    // Trays are numbered from 0, so a count of 2 gives rows ending in [0] and [1]. A count of 0 or
    // below gives none, as t is promoted to int and compared signed.
    for (uint16_t t = 0; t < trays; ++t) {
        for (const char* name : kTrayInts) {
            int32_t v = 0;
            // The label is a temporary string that lives until printf returns, which keeps its
            // c_str() valid for the call.
            if (TNVGetOptionValueInteger(h, name, t, &v) == 0)
                std::printf("%-32s %d\n", (std::string(name) + "[" + std::to_string(t) + "]").c_str(), v);
        }
        for (const char* name : kTrayTexts)
            if (TNVGetOptionValueString(h, name, t, text) == 0)
                std::printf("%-32s %s\n", (std::string(name) + "[" + std::to_string(t) + "]").c_str(),
                            Printable(text).c_str());
    }
    return 0;
}

// Prints its sections one after another, each as a count, a heading and then rows. A count that
// cannot be read ends the command with status 1, leaving the earlier sections on the screen; a row
// that cannot be read is skipped and the listing goes on.
int Status(TNVHANDLE h, const SnmpOptions& o) {
    int32_t n = 0;
    int r;
    TNVPrinterInfo printer;
    if ((r = TNVGetPrinterInfo(h, &printer)) != 0) return Fail("reading the printer status", r, o);
    // The error state is shown as raw hexadecimal bytes, not decoded into conditions.
    std::printf("Printer status %d, detected error state %02x %02x %02x %02x\n", printer.status,
                printer.detected_error_state[0], printer.detected_error_state[1], printer.detected_error_state[2],
                printer.detected_error_state[3]);
    // n is reused by every table below, so each loop must follow the call that counts its own
    // table.
    if ((r = TNVGetNumberOfStorageInfo(h, &n)) != 0) return Fail("reading the storage table", r, o);
    std::printf("\nStorage (%d)\n  %-4s %-10s %-12s %s\n", n, "type", "units", "size", "description");
    for (int32_t i = 0; i < n; ++i) {
        // Declared without initial values, so its fields may be read only after the getter has
        // returned 0; the row structures below follow the same rule.
        TNVStorageInfo s;
        if (TNVGetStorageInfo(h, i, &s) == 0)
            std::printf("  %-4d %-10d %-12d %s\n", s.type, s.allocation_units, s.size,
                        Printable(s.description).c_str());
    }
    if ((r = TNVGetNumberOfDeviceInfo(h, &n)) != 0) return Fail("reading the device table", r, o);
    // The number in a heading is the count the library reported; skipped rows can make the list
    // beneath it shorter.
    std::printf("\nDevices (%d)\n  %-4s %-6s %s\n", n, "type", "status", "description");
    for (int32_t i = 0; i < n; ++i) {
        TNVDeviceInfo d;
        if (TNVGetDeviceInfo(h, i, &d) == 0)
            std::printf("  %-4d %-6d %s\n", d.type, d.status, Printable(d.description).c_str());
    }
    if ((r = TNVGetNumberOfInputTrayInfo(h, &n)) != 0) return Fail("reading the input trays", r, o);
    std::printf("\nInput trays (%d)\n  %-4s %-6s %-9s %-9s %-6s %-16s %-16s %s\n", n, "type", "status", "feed",
                "cross", "level", "name", "media", "description");
    for (int32_t i = 0; i < n; ++i) {
        TNVInputTrayInfo t;
        // The texts come from the device, so Printable escapes control characters that could break
        // a row. The %-16s widths count bytes after that escaping: a newline takes the four
        // characters \x0a, and a two-byte UTF-8 letter leaves the column one place short.
        if (TNVGetInputTrayInfo(h, i, &t) == 0)
            std::printf("  %-4d %-6d %-9d %-9d %-6d %-16s %-16s %s\n", t.type, t.status,
                        t.chosen_feed_dimension, t.chosen_cross_dimension, t.current_level,
                        Printable(t.name).c_str(), Printable(t.media_name).c_str(),
                        Printable(t.description).c_str());
    }
    if ((r = TNVGetNumberOfOutputTrayInfo(h, &n)) != 0) return Fail("reading the output trays", r, o);
    std::printf("\nOutput trays (%d)\n  %-4s %-6s %-16s %s\n", n, "type", "status", "name", "description");
    for (int32_t i = 0; i < n; ++i) {
        TNVOutputTrayInfo t;
        if (TNVGetOutputTrayInfo(h, i, &t) == 0)
            std::printf("  %-4d %-6d %-16s %s\n", t.type, t.status, Printable(t.name).c_str(),
                        Printable(t.description).c_str());
    }
    if ((r = TNVGetNumberOfTonerInfo(h, &n)) != 0) return Fail("reading the toners", r, o);
    std::printf("\nToners (%d)\n  %-4s %-8s %-8s %s\n", n, "unit", "maximum", "level", "description");
    for (int32_t i = 0; i < n; ++i) {
        TNVTonerInfo t;
        // Level and maximum are printed as reported, with no percentage worked out from them.
        if (TNVGetTonerInfo(h, i, &t) == 0)
            std::printf("  %-4d %-8d %-8d %s\n", t.supply_unit, t.max_capacity, t.level,
                        Printable(t.description).c_str());
    }
    if ((r = TNVGetNumberOfAlertInfo(h, &n)) != 0) return Fail("reading the alerts", r, o);
    std::printf("\nAlerts (%d)\n  %-8s %-5s %-5s %-8s %-6s %s\n", n, "severity", "group", "index", "location",
                "code", "description");
    for (int32_t i = 0; i < n; ++i) {
        TNVAlertInfo a;
        if (TNVGetAlertInfo(h, i, &a) == 0)
            std::printf("  %-8d %-5d %-5d %-8d %-6d %s\n", a.severity, a.group, a.group_index, a.location,
                        a.code, Printable(a.description).c_str());
    }
    return 0;
}

int Jobs(TNVHANDLE h, const SnmpOptions& o) {
    int32_t n = 0;
    // Sets the range of indexes the loop below may ask for, so it comes before any TNVGetJobInfo.
    int r = TNVGetNumberOfJobInfo(h, 0, &n);
    if (r != 0) return Fail("reading the jobs", r, o);
    std::printf("Jobs (%d)\n  %-10s %-5s %-5s %-20s %-19s %-12s %-12s %s\n", n, "id", "class", "kind", "name",
                "time", "type", "state", "place");
    for (int32_t i = 0; i < n; ++i) {
        TNVJobInfo j;
        // A job that cannot be read is left out without a message, and the exit status stays 0.
        if (TNVGetJobInfo(h, i, &j) != 0) continue;
        char when[32];
        // The remainders hold each of these fields to two digits, so 113 would print as 13; they
        // bound the width and do not check the date. A usual stamp has 19 characters, which is the
        // width of the time column.
        std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", j.time1.year, j.time1.month % 100u,
                      j.time1.day % 100u, j.time1.hour % 100u, j.time1.minute % 100u, j.time1.second % 100u);
        std::printf("  %-10s %-5d %-5d %-20s %-19s %-12s %-12s %s\n", Printable(j.job_id).c_str(),
                    j.job_class, j.kind_value, Printable(j.name).c_str(), when, Printable(j.text2).c_str(),
                    Printable(j.text1).c_str(), Printable(j.text3).c_str());
    }
    return 0;
}

int Device(const std::vector<std::string>& words) {
    // TakeSnmpOptions works on this copy, since words is const; what it leaves in args is taken as
    // the positional words.
    std::vector<std::string> args = words;
    SnmpOptions o;
    std::string error = TakeSnmpOptions(args, o);
    // The order matters: || stops at args.size() < 2, so args[1] is read only when it exists.
    // "ADDRESS cancel" has two words where three are needed and "ADDRESS jobs 7" has three where
    // two are needed, so both get the usage text.
    bool usage = !error.empty() || args.size() < 2 || (args[1] == "cancel" ? args.size() != 3 : args.size() != 2) ||
                 (args[1] != "options" && args[1] != "status" && args[1] != "jobs" && args[1] != "cancel");
    if (usage) {
        std::fprintf(stderr, "kelv device: %s\nusage: kelv device ADDRESS options|status|jobs|cancel JOBID "
                             "[-v 1|2c|3] [-c COMMUNITY] [-u USER -l LEVEL -a MD5|SHA -A PASS -x DES|AES -X PASS -n CONTEXT] "
                             "[--timeout MS] [--retries N]\n",
                     error.empty() ? "bad arguments" : error.c_str());
        return 2;
    }
    // Both references point into args, which must not be changed from here on.
    const std::string& address = args[0];
    const std::string& what = args[1];
    // A quoted empty JOBID still counts as a third word and passes the check above, so it is
    // caught here.
    if (what == "cancel" && args[2].empty()) {
        std::fprintf(stderr, "kelv device: cancel needs a job id (as kelv device ADDRESS jobs lists them)\n");
        return 2;
    }
    // Version 2 is exempt from the community, and the message calls that case an SNMPv3 user: the
    // stored number is not the digit typed after -v.
    if (what == "cancel" && o.version != 2 && o.community.empty()) {
        std::fprintf(stderr, "kelv device: cancel needs a community (-c) or an SNMPv3 user\n");
        return 2;
    }
    // Checked before anything is sent: the library's resolver reads lax forms
    // (octal, hexadecimal, short) as some other address.
    if (const std::string problem = AddressProblem(address); !problem.empty()) {
        std::fprintf(stderr, "kelv device: %s\n", problem.c_str());
        return 1;
    }
    TNVHANDLE h = nullptr;
    if (TNVInit(&h) != 0) return 1;
    // Set before the bind. With no community given, neither command is sent and the library keeps
    // its own setting.
    if (!o.community.empty()) {
        (void)TNVCommandString(h, "CmdSetCommunityGetOption", o.community.c_str());
        (void)TNVCommandString(h, "CmdSetCommunityWrite", o.community.c_str());
    }
    // A colon marks an IPv6 address; kelv devices passes the same 5 for --ipv6 and 1 otherwise.
    int transport = address.find(':') != std::string::npos ? 5 : 1;
    int r = TNVInitDeviceEx(h, address.c_str(), transport, o.version, &o.usm, o.timeout, o.retries);
    int status;
    if (r != 0) {
        status = Fail(BindFailure(r, o).c_str(), r, o);
    } else if (what == "options") {
        status = Options(h, o);
    } else if (what == "status") {
        status = Status(h, o);
    } else if (what == "jobs") {
        status = Jobs(h, o);
    } else {
        // Only "cancel" is left here, as the usage check let through four words; args[2] is
        // therefore present and not empty.
        r = TNVCancelJob(h, args[2].c_str());
        status = r == 0 ? 0 : Fail("cancelling the job", r, o);
        if (r == 0) std::printf("job %s cancelled\n", args[2].c_str());
    }
    // Every branch after the bind stores its status instead of returning, so the handle is
    // released whether the bind or the command failed or not.
    TNVUnInit(h);
    return status;
}

// What "kelv help device" prints.
constexpr char kHelp[] = R"(usage: kelv device ADDRESS options|status|jobs [SNMP options]
       kelv device ADDRESS cancel JOBID [SNMP options]

Binds the printer at ADDRESS (UDP port 161) through the printer-management
library and prints its installed options, its status tables or its job list,
or cancels a job (which needs a community or an SNMPv3 user).

SNMP options:
  -v 1|2c|3              the SNMP version (default 1)
  -c COMMUNITY           the community (also KELV_SNMP_COMMUNITY)
  -u USER                the SNMPv3 user
  -l LEVEL               noAuthNoPriv, authNoPriv or authPriv
  -a MD5|SHA             the authentication protocol
  -A PASSPHRASE          the authentication pass phrase (or KELV_SNMP_AUTH_PASS)
  -x DES|AES             the privacy protocol
  -X PASSPHRASE          the privacy pass phrase (or KELV_SNMP_PRIV_PASS)
  -n CONTEXT             the SNMPv3 context name
  --auth-pass-file FILE  the authentication pass phrase: FILE's first line
  --priv-pass-file FILE  the privacy pass phrase: FILE's first line
  --timeout MS           how long to wait for an answer (default 2000)
  --retries N            how often to ask again (default 1)

example:
  kelv device 192.0.2.7 status -c public

reference: docs/kelv-device.md
)";

// Built during static initialization, which makes the command known without a call from here. The
// unnamed namespace lets other command files use the names kHelp and registrar too.
const CommandRegistrar registrar({"device", "read one printer over SNMP: options, status, jobs; cancel", kHelp, Device});

}  // namespace
}  // namespace kelv::tool
