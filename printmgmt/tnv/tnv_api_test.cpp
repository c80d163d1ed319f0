// The TNV API: argument and state checks, and a bound device served by the
// tests' in-process agent from testdata/brevant.snmprec (every option by name,
// every status table, job cancel), plus devices of the tests' own making for the
// model check and the readers' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmpv3/snmp_v3_params.h"
#include "printmgmt/tnv/tnv_api.h"
#include "printmgmt/tnv/tnv_test_agent.h"
#include "testing/root_fixture.h"

namespace kelv::pm {
namespace {

using namespace snmptest;
namespace fs = std::filesystem;

const fs::path kTestData = KELV_PRINTMGMT_TESTDATA;
constexpr char kSupported[] = "1.3.6.1.4.1.91762.1.11.93.1.34.41.1";

struct Handle {
    TNVHANDLE h = nullptr;
    Handle() { EXPECT_EQ(TNVInit(&h), 0); }
    ~Handle() { TNVUnInit(h); }
};

// A device that passes the model check and answers every reader.
void MinimalDevice(MibAgent& agent, const std::string& rom = "Printer Controller v1.2.3 - Processor") {
    agent.set("1.3.6.1.2.1.1.2.0", kTypeOid, kSupported);
    agent.set("1.3.6.1.2.1.1.5.0", kTypeOctetString, "minimal");
    agent.set("1.3.6.1.2.1.25.2.2.0", kTypeInteger, "1023");
    agent.set("1.3.6.1.2.1.25.3.2.1.1.10", kTypeInteger, "10");
    agent.set("1.3.6.1.2.1.25.3.2.1.3.10", kTypeOctetString, rom);
    agent.set("1.3.6.1.2.1.25.3.2.1.5.10", kTypeInteger, "2");
    agent.set("1.3.6.1.4.1.91734.8.64.4.2.1.7.10.19159104", kTypeOctetString, "MINIMAL");
    for (const char* i : {"1", "2", "3", "4", "5", "6", "12"})
        agent.set(std::string("1.3.6.1.4.1.91734.8.53.13.2.1.6.1.1.") + i, kTypeInteger, "0");
}

// The in-process agent answers at once on a quiet machine; under a loaded sanitizer run
// its thread can wait seconds for the processor. Requests that are answered never wait
// out the limit, so a generous one costs nothing.
constexpr uint32_t kAnsweredMs = 10000;

class TnvApiTest : public kelv::testing::RootTest {
  protected:
    int Bind(Handle& handle) { return TNVInitDevice(handle.h, "127.0.0.1", 1, kAnsweredMs, 0); }
    int32_t Int(Handle& handle, const char* name, uint16_t index = 0) {
        int32_t v = -12345;
        EXPECT_EQ(TNVGetOptionValueInteger(handle.h, name, index, &v), 0) << name;
        return v;
    }
    bool Bool(Handle& handle, const char* name) {
        int16_t v = -1;
        EXPECT_EQ(TNVGetOptionValueBoolean(handle.h, name, 0, &v), 0) << name;
        return v == 1;
    }
    std::string Str(Handle& handle, const char* name, uint16_t index = 0) {
        char v[256] = "?";
        EXPECT_EQ(TNVGetOptionValueString(handle.h, name, index, v), 0) << name;
        return v;
    }
};

TEST_F(TnvApiTest, ArgumentsAndStateAreCheckedBeforeAnyTraffic) {
    EXPECT_EQ(TNVInit(nullptr), kPmBadArgument);
    TNVUnInit(nullptr);
    Handle handle;
    TNVHANDLE h = handle.h;
    EXPECT_EQ(TNVCommandString(h, "CmdSetCommunityFind", "x"), 0);
    EXPECT_EQ(TNVCommandString(h, "CmdSetCommunityFind ", "x"), kPmUnsupported);
    EXPECT_EQ(TNVCommandString(h, "cmdsetcommunityfind", "x"), kPmUnsupported);
    EXPECT_EQ(TNVCommandString(h, nullptr, "x"), kPmBadArgument);
    EXPECT_EQ(TNVCommandString(h, "CmdSetCommunityWrite", std::string(400, 'w').c_str()), 0);  // cut, no overrun
    int32_t value = 0;
    EXPECT_EQ(TNVCommandInteger(h, "CmdSetCommunityFind", &value), kPmUnsupported);
    EXPECT_EQ(TNVCommandInteger(h, "anything", nullptr), kPmBadArgument);

    // Unbound: -8 for option and status calls, 0 for the OID check.
    int32_t count = 7;
    int16_t b = 0;
    char text[256];
    TNVStorageInfo storage;
    TNVPrinterInfo printer;
    EXPECT_EQ(TNVRefreshOptions(h), kPmNotBound);
    EXPECT_EQ(TNVGetOptionValueBoolean(h, "Scanner", 0, &b), kPmNotBound);
    EXPECT_EQ(TNVGetOptionValueString(h, "SysName", 0, text), kPmNotBound);
    EXPECT_EQ(TNVGetNumberOfStorageInfo(h, &count), kPmNotBound);
    EXPECT_EQ(TNVGetStorageInfo(h, 0, &storage), kPmNotBound);
    EXPECT_EQ(TNVGetPrinterInfo(h, &printer), kPmNotBound);
    EXPECT_EQ(TNVCancelJob(h, "AB"), kPmNotBound);
    EXPECT_EQ(TNVGetNumberOfStorageInfo(h, nullptr), kPmBadArgument);
    EXPECT_EQ(TNVIsSupportedOID(h, "1.3"), 0);
    EXPECT_EQ(TNVIsSupportedOID(nullptr, "1.3"), kPmBadArgument);
    EXPECT_EQ(TNVGetNumberOfJobInfo(h, 3, &count), kPmBadArgument);
    EXPECT_EQ(TNVGetCharSet(h, 2, &value), kPmBadArgument);

    // Transports: 0 and 4 refused everywhere; 3 binds with -2 and discovers with -5.
    count = 7;
    for (int transport : {0, 4, 6}) {
        EXPECT_EQ(TNVInitDevice(h, "127.0.0.1", transport, 100, 0), kPmBadArgument) << transport;
        EXPECT_EQ(TNVFindDeviceSNMP(h, nullptr, transport, 100, 0, &count), kPmBadArgument) << transport;
    }
    EXPECT_EQ(TNVInitDevice(h, "127.0.0.1", 3, 100, 0), kPmBadArgument);
    EXPECT_EQ(TNVFindDeviceSNMP(h, nullptr, 3, 100, 0, &count), kPmUnsupported);
    // IPX without an address takes "255.255.255.255", which is no IPX address.
    EXPECT_EQ(TNVFindDeviceSNMP(h, nullptr, 2, 100, 0, &count), kPmBadArgument);
    EXPECT_EQ(count, 7);  // untouched by discoveries that failed before sending
    // A null parameter record is a bad argument.
    EXPECT_EQ(TNVInitDeviceEx(h, "127.0.0.1", 1, 0, nullptr, 100, 0), kPmBadArgument);
    EXPECT_EQ(TNVFindDeviceSNMPEx(h, nullptr, 1, 0, nullptr, 100, 0, &count), kPmBadArgument);

    // A bind refused in the option object's Init leaves that object attached.
    EXPECT_EQ(TNVRefreshOptions(h), kPmBadArgument);
    EXPECT_EQ(TNVGetNumberOfStorageInfo(h, &count), kPmNotBound);
    // Discovery state and filters.
    char address[64], model[64], oid[64];
    uint8_t flag = 9;
    EXPECT_EQ(TNVGetDeviceNext(h, address, model, &flag, oid), 0);
    TNVFindResetPosition(h);
    for (int i = 0; i < 51; ++i) EXPECT_EQ(TNVFindAddFilter(h, std::string(100, 'f').c_str()), 0);
    EXPECT_EQ(TNVFindAddFilter(h, nullptr), kPmBadArgument);
    TNVFindClearFilter(h);
    TNVFindClearFilter(nullptr);
    TNVFindResetPosition(nullptr);
}

TEST_F(TnvApiTest, EveryOptionByNameFromTheDevice) {
    MibAgent agent;
    agent.load((kTestData / "brevant.snmprec").string());
    Handle handle;
    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "brevant"), 0);
    ASSERT_EQ(Bind(handle), 0);
    EXPECT_EQ(agent.last_community(), "brevant");
    // Before the first refresh every option reads as cleared.
    EXPECT_EQ(Int(handle, "NumberOfInputTray"), 0);
    ASSERT_EQ(TNVRefreshOptions(handle.h), 0);

    EXPECT_EQ(Str(handle, "SysName"), "brevant-lab");
    EXPECT_EQ(Str(handle, "PrinterRomVersion"), "Printer Controller v3.14.159 - Processor");
    EXPECT_EQ(Str(handle, "NetWareSAPUnitName"), "BREVANT_LAB");
    struct IntCase {
        const char* name;
        uint16_t index;
        int32_t expected;
    } ints[] = {
        {"MemorySizeInKByte", 0, 1048575},
        {"MemorySizeInMByte", 0, 1023},
        {"FAXMaxSpeedDial", 0, 200},
        {"FAXType", 0, 2},
        {"NumberOfInputTray", 0, 3},
        {"PrinterRomVersionMajor", 0, 3},
        {"PrinterRomVersionMinor", 0, 14},
        {"PrinterRomVersionRevision", 0, 159},
        {"FAXSIPStatus", 0, 5},
        {"PaperSizeGroupSetting", 0, 1},
        {"PaperSize8KSetting", 0, 2},
        {"SpeedModeSetting", 0, 3},
        {"PrintLimitedColorSetting", 0, 0},  // the device answered -1
        {"MinPasswordLength", 0, 8},
        {"UserPromptSetting", 0, 1},
        {"UseEnvelopeAsPaperType", 0, 1},
        {"MonopolyMailboxBin", 0, 4},
        {"FinisherBookletImpression", 0, 15},
        {"FinisherType", 0, 4},
        // A4 fed short edge first, at half of 500 sheets.
        {"InputTrayIndex", 0, 1},
        {"InputTrayType", 0, 4},
        {"InputTrayMediaSize", 0, 25},
        {"InputTrayMediaDirection", 0, 2},
        {"InputTrayMaxCapacityInSheets", 0, 500},
        {"InputTrayCurrentLevelInPercent", 0, 50},
        {"InputTrayMediaDimFeedDirChosen", 0, 210000},
        {"InputTrayMediaDimXFeedDirChosen", 0, 297000},
        // A4 fed long edge first, one sheet left.
        {"InputTrayIndex", 1, 2},
        {"InputTrayMediaSize", 1, 25},
        {"InputTrayMediaDirection", 1, 3},
        {"InputTrayCurrentLevelInPercent", 1, 0},
        // Inches: no size; a negative level is unknown.
        {"InputTrayType", 2, 5},
        {"InputTrayMediaSize", 2, 10000},
        {"InputTrayMediaDirection", 2, 1},
        {"InputTrayMaxCapacityInSheets", 2, 100},
        {"InputTrayCurrentLevelInPercent", 2, -1},
    };
    for (const IntCase& c : ints) EXPECT_EQ(Int(handle, c.name, c.index), c.expected) << c.name << " " << c.index;

    struct BoolCase {
        const char* name;
        bool expected;
    } bools[] = {
        {"Scanner", true},          {"Copier", false},          {"FAXUnit", true},
        {"HardDisk", true},         {"DuplexModule", true},     {"OffsetCatch", true},
        {"InTrayMSI", true},        {"InTrayHCF", false},       {"InTrayHCFA3", false},
        {"InTrayHCF3_1", false},    {"OutTrayOffsetCatch", false}, {"Finisher", true},
        {"FinisherStaple", true},   {"OutTrayMailBox", true},   {"FinisherPunch", false},
        {"FinisherPunchHole2", false}, {"FinisherPunchHole3", false}, {"FinisherPunchHole4", false},
        {"FinisherInterposer", false}, {"FinisherBooklet", true}, {"FinisherFolder", false},
        {"FAXISDNG4Kit", true},     {"FAXLineSwitchKit", false},
    };
    for (const BoolCase& c : bools) EXPECT_EQ(Bool(handle, c.name), c.expected) << c.name;

    EXPECT_EQ(Str(handle, "InputTrayName", 0), "Tray 1");
    EXPECT_EQ(Str(handle, "InputTrayDescription", 1), "Second paper tray");
    EXPECT_EQ(Str(handle, "InputTrayMediaType", 2), "transparency");
    EXPECT_EQ(Str(handle, "InputTrayName", 2), "Bypass");

    char text[256];
    int32_t value = 0;
    uint32_t u = 0;
    int16_t b = 0;
    EXPECT_EQ(TNVGetOptionValueString(handle.h, "InputTrayName", 3, text), kPmIndexOutOfRange);
    EXPECT_EQ(TNVGetOptionValueInteger(handle.h, "InputTrayType", 3, &value), kPmIndexOutOfRange);
    for (const char* unknown : {"NoSuchOption", "sysname", "SysName "}) {
        EXPECT_EQ(TNVGetOptionValueString(handle.h, unknown, 0, text), kPmUnsupported) << unknown;
        EXPECT_EQ(TNVGetOptionValueInteger(handle.h, unknown, 0, &value), kPmUnsupported) << unknown;
        EXPECT_EQ(TNVGetOptionValueBoolean(handle.h, unknown, 0, &b), kPmUnsupported) << unknown;
    }
    EXPECT_EQ(TNVGetOptionValueUInteger(handle.h, "MemorySizeInKByte", 0, &u), kPmUnsupported);
    EXPECT_EQ(TNVGetOptionValueInteger(handle.h, "SysName", 0, nullptr), kPmBadArgument);

    EXPECT_EQ(TNVIsSupportedOID(handle.h, ""), 1);
    EXPECT_EQ(TNVIsSupportedOID(handle.h, nullptr), 1);
    EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762.1.11.93.1.34"), 1);
    EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762.1.11.93.1.35"), 0);
    EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762.1.11.93.1.34.41.2.1.7"), 0);

    // A second bind replaces both objects (the leak check sees the first ones end).
    ASSERT_EQ(Bind(handle), 0);
    EXPECT_EQ(Int(handle, "NumberOfInputTray"), 0);
}

TEST_F(TnvApiTest, EveryStatusTableFromTheDevice) {
    MibAgent agent;
    agent.load((kTestData / "brevant.snmprec").string());
    Handle handle;
    ASSERT_EQ(Bind(handle), 0);
    TNVStorageInfo storage;
    EXPECT_EQ(TNVGetStorageInfo(handle.h, 0, &storage), kPmIndexOutOfRange);  // no count call yet

    int32_t count = -1;
    ASSERT_EQ(TNVGetNumberOfStorageInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(TNVGetStorageInfo(handle.h, 0, &storage), 0);
    EXPECT_EQ(storage.type, 2);
    EXPECT_EQ(storage.allocation_units, 1024);
    EXPECT_EQ(storage.size, 1048575);
    EXPECT_STREQ(storage.description, "RAM");
    ASSERT_EQ(TNVGetStorageInfo(handle.h, 2, &storage), 0);
    EXPECT_EQ(storage.type, 0);  // hrStorageType .9 has no code
    EXPECT_EQ(TNVGetStorageInfo(handle.h, 3, &storage), kPmIndexOutOfRange);
    EXPECT_EQ(TNVGetStorageInfo(handle.h, -1, &storage), kPmIndexOutOfRange);

    ASSERT_EQ(TNVGetNumberOfDeviceInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 9);
    TNVDeviceInfo device;
    ASSERT_EQ(TNVGetDeviceInfo(handle.h, 0, &device), 0);
    EXPECT_EQ(device.type, 5);
    EXPECT_EQ(device.status, 2);
    EXPECT_STREQ(device.description, "Printer Controller v3.14.159 - Processor");
    ASSERT_EQ(TNVGetDeviceInfo(handle.h, 3, &device), 0);
    EXPECT_EQ(device.type, 104);
    ASSERT_EQ(TNVGetDeviceInfo(handle.h, 7, &device), 0);
    EXPECT_EQ(device.type, 0);  // 134 lies outside the device-type table
    EXPECT_STREQ(device.description, "Finisher C");

    ASSERT_EQ(TNVGetNumberOfInputTrayInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 3);
    TNVInputTrayInfo tray;
    ASSERT_EQ(TNVGetInputTrayInfo(handle.h, 2, &tray), 0);
    EXPECT_EQ(tray.type, 5);
    EXPECT_EQ(tray.dimension_unit, 3);
    EXPECT_EQ(tray.declared_feed_dimension, 85000);
    EXPECT_EQ(tray.chosen_cross_dimension, 110000);
    EXPECT_EQ(tray.capacity_unit, 8);
    EXPECT_EQ(tray.max_capacity, 100);
    EXPECT_EQ(tray.current_level, kPmBadArgument);
    EXPECT_EQ(tray.status, 8);
    EXPECT_STREQ(tray.media_name, "na-letter");
    EXPECT_STREQ(tray.name, "Bypass");
    EXPECT_STREQ(tray.description, "Manual sheet feeder");
    EXPECT_STREQ(tray.media_type, "transparency");
    EXPECT_STREQ(tray.media_colour, "clear");

    ASSERT_EQ(TNVGetNumberOfOutputTrayInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 2);
    TNVOutputTrayInfo out;
    ASSERT_EQ(TNVGetOutputTrayInfo(handle.h, 1, &out), 0);
    EXPECT_EQ(out.type, 4);
    EXPECT_STREQ(out.name, "Offset Tray");
    EXPECT_STREQ(out.description, "Offset catch tray");

    ASSERT_EQ(TNVGetNumberOfTonerInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 2);  // the waste box (type 4) is no toner
    TNVTonerInfo toner;
    ASSERT_EQ(TNVGetTonerInfo(handle.h, 1, &toner), 0);
    EXPECT_EQ(toner.supply_unit, 7);
    EXPECT_EQ(toner.max_capacity, 15000);
    EXPECT_EQ(toner.level, kPmNoMemory);
    EXPECT_STREQ(toner.description, "Cyan Toner");

    ASSERT_EQ(TNVGetNumberOfAlertInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 2);
    TNVAlertInfo alert;
    ASSERT_EQ(TNVGetAlertInfo(handle.h, 0, &alert), 0);
    EXPECT_EQ(alert.severity, 4);
    EXPECT_EQ(alert.group, 8);
    EXPECT_EQ(alert.group_index, 1);
    EXPECT_EQ(alert.location, 1101);
    EXPECT_EQ(alert.code, 808);
    EXPECT_STREQ(alert.description, "Paper low in Tray 1");

    TNVPrinterInfo printer;
    ASSERT_EQ(TNVGetPrinterInfo(handle.h, &printer), 0);
    EXPECT_EQ(printer.status, 3);
    const uint8_t state[4] = {0x00, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(printer.detected_error_state, state, 4), 0);

    int32_t set = 0;
    ASSERT_EQ(TNVGetCharSet(handle.h, 0, &set), 0);
    EXPECT_EQ(set, 106);  // the second localization row decides
    ASSERT_EQ(TNVGetCharSet(handle.h, 1, &set), 0);
    EXPECT_EQ(set, 106);

    for (auto [kind, expected] : {std::pair{0, 3}, {1, 1}, {2, 2}}) {
        ASSERT_EQ(TNVGetNumberOfJobInfo(handle.h, kind, &count), 0) << kind;
        EXPECT_EQ(count, expected) << kind;
    }
    ASSERT_EQ(TNVGetNumberOfJobInfo(handle.h, 0, &count), 0);
    TNVJobInfo job;
    ASSERT_EQ(TNVGetJobInfo(handle.h, 0, &job), 0);
    EXPECT_EQ(job.job_class, 3);
    EXPECT_EQ(job.kind_value, 17);
    EXPECT_EQ(job.value, 1);
    EXPECT_EQ(job.count1, 12u);
    EXPECT_EQ(job.count2, 2u);
    EXPECT_STREQ(job.text1, "Print");
    EXPECT_STREQ(job.text2, "Printing");
    EXPECT_STREQ(job.text3, "Tray 1");
    EXPECT_STREQ(job.job_id, "AB");
    EXPECT_STREQ(job.name, "report.pdf");
    for (const TNVDateTime& t : {job.time1, job.time2, job.time3}) {
        EXPECT_EQ(t.year, 2010);
        EXPECT_EQ(t.month, 3);
        EXPECT_EQ(t.day, 5);
        EXPECT_EQ(t.hour, 0);
        EXPECT_EQ(t.minute, 0);
        EXPECT_EQ(t.second, 30);
    }
    ASSERT_EQ(TNVGetJobInfo(handle.h, 2, &job), 0);
    EXPECT_STREQ(job.job_id, "XY");
    EXPECT_EQ(job.count1, 4294967295u);
    EXPECT_EQ(job.time1.year, 2012);  // a short DateAndTime: the rest counts as 0
    EXPECT_EQ(job.time1.month, 0);
    EXPECT_EQ(TNVGetJobInfo(handle.h, 3, &job), kPmIndexOutOfRange);
}

// The version code asks for the protocol: 1 puts SNMPv2c's version value (1) in every
// request of a bind, an options read and a table walk; 0 and the plain bind SNMPv1 (0).
TEST_F(TnvApiTest, VersionCodeChoosesTheVersionOnTheWire) {
    MibAgent agent;
    agent.load((kTestData / "brevant.snmprec").string());
    TNVUsmParams params{};
    for (int code : {1, 0}) {
        Handle handle;
        ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityGetOption", "brevant"), 0);
        size_t before = agent.versions().size();
        ASSERT_EQ(TNVInitDeviceEx(handle.h, "127.0.0.1", 1, code, &params, kAnsweredMs, 0), 0) << code;
        ASSERT_EQ(TNVRefreshOptions(handle.h), 0) << code;
        EXPECT_EQ(Str(handle, "SysName"), "brevant-lab");
        int32_t jobs = 0;
        ASSERT_EQ(TNVGetNumberOfJobInfo(handle.h, 0, &jobs), 0) << code;
        EXPECT_EQ(jobs, 3);
        std::vector<int> versions = agent.versions();
        ASSERT_GT(versions.size(), before + 40) << code;
        for (size_t i = before; i < versions.size(); ++i) EXPECT_EQ(versions[i], code) << "request " << i;
    }
    Handle plain;
    ASSERT_EQ(TNVCommandString(plain.h, "CmdSetCommunityGetOption", "brevant"), 0);
    size_t before = agent.versions().size();
    ASSERT_EQ(Bind(plain), 0);
    ASSERT_GT(agent.versions().size(), before);
    EXPECT_EQ(agent.versions().back(), 0);
}

// Discovery at one address lists only that device's answer from port 161: the same
// answer sent again from another port of it is not a device.
TEST_F(TnvApiTest, DiscoveryAtOneAddressKeepsOnlyItsAnswer) {
    MibAgent agent;
    MinimalDevice(agent);
    DataGramSocket* forger = nullptr;
    ASSERT_EQ(CreateDataGramSocket(IPmcNetworkAddress::kUdpIPv4, 0, &forger), 0);
    agent.also_answer_from(forger);
    Handle handle;
    TNVUsmParams params{};
    int32_t count = -1;
    // Discovery listens for the whole time-out: long enough for a loaded machine.
    int r = TNVFindDeviceSNMPEx(handle.h, "127.0.0.1", 1, 0, &params, 1500, 0, &count);
    agent.also_answer_from(nullptr);
    forger->release();
    ASSERT_EQ(r, 0);
    EXPECT_EQ(count, 1);
    char address[64], model[64], oid[64];
    uint8_t flag = 1;
    ASSERT_EQ(TNVGetDeviceNext(handle.h, address, model, &flag, oid), 1);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_STREQ(oid, kSupported);
    EXPECT_EQ(TNVGetDeviceNext(handle.h, address, model, &flag, oid), 0);
}

TEST_F(TnvApiTest, JobCancelNeedsTheCallersWriteCommunity) {
    MibAgent agent;
    agent.load((kTestData / "brevant.snmprec").string());
    agent.write_community("site-write");
    Handle handle;
    ASSERT_EQ(Bind(handle), 0);
    // No built-in write community: refused without a request.
    int before = agent.requests();
    EXPECT_EQ(TNVCancelJob(handle.h, "AB"), kPmRefused);
    EXPECT_EQ(agent.requests(), before);
    EXPECT_EQ(TNVCancelJob(handle.h, nullptr), kPmBadArgument);

    ASSERT_EQ(TNVCommandString(handle.h, "CmdSetCommunityWrite", "site-write"), 0);
    ASSERT_EQ(Bind(handle), 0);  // a community reaches the bound objects at the next bind
    EXPECT_EQ(TNVCancelJob(handle.h, "AB"), 0);
    EXPECT_EQ(agent.sets(), std::vector<std::string>{"1.3.6.1.4.1.91734.8.76.3.2.1.1.101.2.65.66=1414"});
    // A job the device does not know is refused (noSuchName).
    EXPECT_EQ(TNVCancelJob(handle.h, "ZZ"), kPmRefused);
}

TEST_F(TnvApiTest, ModelCheckAdmitsOnlyTheSupportedFamily) {
    struct Case {
        const char* sys_object_id;
        int expected;
        int16_t stored_prefix;  // TNVIsSupportedOID of the family prefix afterwards
    } cases[] = {
        {"1.3.6.1.4.1.91762.1.11.93.1.34.41.1.1", 0, 1},
        {"1.3.6.1.4.1.91762.1.11.93.1.35.17.3", 0, 0},
        {"1.3.6.1.4.1.91762.1.11.93.1.34.41.12", -2, 1},  // stored, still refused
        {"1.3.6.1.4.1.91762.1.11.93.1.34.41", -2, 0},
        {"1.3.6.1.4.1.8072.3.2.10", -2, 0},
    };
    for (const Case& c : cases) {
        MibAgent agent;
        MinimalDevice(agent);
        agent.set("1.3.6.1.2.1.1.2.0", kTypeOid, c.sys_object_id);
        Handle handle;
        EXPECT_EQ(Bind(handle), c.expected) << c.sys_object_id;
        EXPECT_EQ(TNVIsSupportedOID(handle.h, "1.3.6.1.4.1.91762.1.11.93.1.34"), c.stored_prefix)
            << c.sys_object_id;
        // Options work on the attached option object; status calls need a device-status object.
        int32_t count = 0;
        EXPECT_EQ(TNVGetNumberOfAlertInfo(handle.h, &count), c.expected == 0 ? 0 : -8) << c.sys_object_id;
        EXPECT_EQ(TNVRefreshOptions(handle.h), 0);
    }
    // No agent at all: the time-out passes up unchanged.
    Handle handle;
    EXPECT_EQ(TNVInitDevice(handle.h, "127.0.0.1", 1, 100, 0), kPmTimeout);
}

TEST_F(TnvApiTest, ReadersOfAPlainDeviceAndTheirEdges) {
    MibAgent agent;
    std::string long_rom = "Printer Controller v1.2.3 - Processor " + std::string(100, 'x');
    MinimalDevice(agent, long_rom);
    agent.set("1.3.6.1.2.1.1.5.0", kTypeOctetString, std::string(300, 's'));
    Handle handle;
    ASSERT_EQ(Bind(handle), 0);
    // Without rows 104, 105 and 124 the fax, mailbox and booklet readers send
    // nothing and the detail reader asks for seven values only.
    ASSERT_EQ(TNVRefreshOptions(handle.h), 0);
    EXPECT_EQ(Str(handle, "PrinterRomVersion"), long_rom.substr(0, 63));
    EXPECT_EQ(Str(handle, "SysName"), std::string(255, 's'));
    EXPECT_EQ(Int(handle, "PrinterRomVersionRevision"), 3);
    EXPECT_EQ(Int(handle, "MemorySizeInMByte"), 0);  // 1023 KB
    EXPECT_EQ(Int(handle, "FAXSIPStatus"), 0);
    EXPECT_EQ(Int(handle, "FAXType"), 0);
    EXPECT_EQ(Int(handle, "NumberOfInputTray"), 0);

    // A row 10 that lacks the leading words: -1 after the system name and the
    // device table are stored.
    agent.set("1.3.6.1.2.1.25.3.2.1.3.10", kTypeOctetString, "Controller 1.2.3");
    EXPECT_EQ(TNVRefreshOptions(handle.h), kPmFailed);
    EXPECT_EQ(Str(handle, "SysName"), std::string(255, 's'));
    EXPECT_EQ(Str(handle, "PrinterRomVersion"), "Controller 1.2.3");
    EXPECT_EQ(Int(handle, "PrinterRomVersionMajor"), 0);

    // A detail value missing: the list GET ends the refresh with -7.
    agent.set("1.3.6.1.2.1.25.3.2.1.3.10", kTypeOctetString, "Printer Controller v1.2.3 - Processor");
    agent.erase("1.3.6.1.4.1.91734.8.53.13.2.1.6.1.1.12");
    EXPECT_EQ(TNVRefreshOptions(handle.h), kPmRefused);
}

TEST_F(TnvApiTest, TwentyOneTraysKeepTwentyAndFiftyDevicesKeepFifty) {
    MibAgent agent;
    MinimalDevice(agent);
    for (int i = 1; i <= 21; ++i) {
        std::string n = std::to_string(i);
        for (const char* column : {"2", "3", "6", "7", "8", "9", "10"})
            agent.set(std::string("1.3.6.1.2.1.43.8.2.1.") + column + ".1." + n, kTypeInteger, "4");
        for (const char* column : {"13", "18", "21"})
            agent.set(std::string("1.3.6.1.2.1.43.8.2.1.") + column + ".1." + n, kTypeOctetString, "tray");
    }
    // Device rows 10 and 12-70 fill the 50 rows kept; row 102 (a scanner) comes later.
    for (int i = 12; i <= 102; i = i == 70 ? 102 : i + 1) {
        std::string n = std::to_string(i);
        agent.set("1.3.6.1.2.1.25.3.2.1.1." + n, kTypeInteger, n);
        agent.set("1.3.6.1.2.1.25.3.2.1.2." + n, kTypeOid, "1.3.6.1.2.1.25.3.1.5");
        agent.set("1.3.6.1.2.1.25.3.2.1.3." + n, kTypeOctetString, "extra");
        agent.set("1.3.6.1.2.1.25.3.2.1.5." + n, kTypeInteger, "2");
    }
    Handle handle;
    ASSERT_EQ(Bind(handle), 0);
    ASSERT_EQ(TNVRefreshOptions(handle.h), 0);
    EXPECT_EQ(Int(handle, "NumberOfInputTray"), 20);
    EXPECT_EQ(Int(handle, "InputTrayIndex", 19), 20);
    int32_t value = 0;
    EXPECT_EQ(TNVGetOptionValueInteger(handle.h, "InputTrayIndex", 20, &value), kPmIndexOutOfRange);
    EXPECT_FALSE(Bool(handle, "Scanner"));
    int32_t devices = 0;
    ASSERT_EQ(TNVGetNumberOfDeviceInfo(handle.h, &devices), 0);
    EXPECT_EQ(devices, 60);  // the status table keeps every row (row 10 has no type here)
}

// A value whose type is not its column's is no reading of the device: the table is
// refused as undecodable and left empty, never filled with zeros or a number's text.
TEST_F(TnvApiTest, WrongTypesFromTheAgentRefuseTheTable) {
    MibAgent agent;
    MinimalDevice(agent);
    agent.set("1.3.6.1.2.1.25.2.3.1.2.1", kTypeInteger, "2");                 // an OID expected
    agent.set("1.3.6.1.2.1.25.2.3.1.3.1", kTypeInteger, "17");                // a text expected
    agent.set("1.3.6.1.2.1.25.2.3.1.4.1", kTypeOctetString, "many");          // a number expected
    agent.set("1.3.6.1.2.1.25.2.3.1.5.1", kTypeOid, "1.3.6.1.2.1.25.2.1.2");  // a number expected
    agent.set("1.3.6.1.2.1.25.3.5.1.1.1", kTypeInteger, "3");
    agent.set("1.3.6.1.2.1.25.3.5.1.2.1", kTypeInteger, "128");  // an OCTET STRING expected
    Handle handle;
    ASSERT_EQ(Bind(handle), 0);
    int32_t count = 7;
    EXPECT_EQ(TNVGetNumberOfStorageInfo(handle.h, &count), kPmUndecodable);
    TNVStorageInfo storage;
    EXPECT_EQ(TNVGetStorageInfo(handle.h, 0, &storage), kPmIndexOutOfRange);
    TNVPrinterInfo printer;
    EXPECT_EQ(TNVGetPrinterInfo(handle.h, &printer), kPmUndecodable);
    // Each column of the right type again: the table reads.
    agent.set("1.3.6.1.2.1.25.2.3.1.2.1", kTypeOid, "1.3.6.1.2.1.25.2.1.2");
    agent.set("1.3.6.1.2.1.25.2.3.1.3.1", kTypeOctetString, "RAM");
    agent.set("1.3.6.1.2.1.25.2.3.1.4.1", kTypeInteger, "1024");
    agent.set("1.3.6.1.2.1.25.2.3.1.5.1", kTypeInteger, "64");
    ASSERT_EQ(TNVGetNumberOfStorageInfo(handle.h, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(TNVGetStorageInfo(handle.h, 0, &storage), 0);
    EXPECT_EQ(storage.type, 2);
    EXPECT_STREQ(storage.description, "RAM");
    // A memory size of the wrong type ends the refresh with "no value".
    agent.set("1.3.6.1.2.1.25.2.2.0", kTypeOctetString, "1 GB");
    EXPECT_EQ(TNVRefreshOptions(handle.h), kPmRefused);
}

TEST_F(TnvApiTest, JobIndexesFromTheAgentAreCheckedBeforeUse) {
    MibAgent agent;
    agent.load((kTestData / "brevant.snmprec").string());
    // The second job's identifier has a sub-identifier above 255.
    const std::string j10 = "1.3.6.1.4.1.91734.8.59.10.1.1.";
    for (const char* column : {"7", "10"}) {
        std::string value = agent.value_text(j10 + column + ".1.2.74.55");
        agent.erase(j10 + column + ".1.2.74.55");
        if (std::string(column) == "7")
            agent.set(j10 + column + ".1.2.74.300", kTypeInteger, value);
        else
            agent.set_hex(j10 + column + ".1.2.74.300", "07da030500001e00");
    }
    Handle handle;
    ASSERT_EQ(Bind(handle), 0);
    int32_t count = -1;
    EXPECT_EQ(TNVGetNumberOfJobInfo(handle.h, 0, &count), kPmBadIndex);
    TNVJobInfo job;
    EXPECT_EQ(TNVGetJobInfo(handle.h, 0, &job), 0);  // the rows before it stay
    EXPECT_STREQ(job.job_id, "AB");
    EXPECT_EQ(TNVGetJobInfo(handle.h, 1, &job), kPmIndexOutOfRange);
}

}  // namespace
}  // namespace kelv::pm
