// The device query end to end: kelvui loads the device-configuration library
// (libkelvdevcfg.so) beside its module, which reads an agent through kelvpm. snmpsim
// serves this program's own data on loopback, one data file per community: the printer
// of the query rows, two trays, bad agents. The printer's port names the agent's port;
// the library reaches it through the socket stand-in's port map.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/framework_test_support.h"
#include "framework/page_records.h"
#include "framework/sample_model_fixture.h"
#include "platform/testhooks.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmprec_data.h"
#include "printmgmt/tnv/tnv_api.h"
#include "settings/items/item_access.h"
#include "settings/items/tray_item_map.h"
#include "settings/items/typed_values.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/trace_log.h"
#include "ui/device_query.h"

namespace kelv::ui {
namespace {

namespace fs = std::filesystem;

const char kSnmpsim[] = "/usr/bin/snmpsimd";

// The test model: capability bits 49 (community), 54 (media colours), 57 (SNMP version,
// library name from UI string 24) and 64; one device-query record per converter.
const char kModel[] = R"(
file: KVDQ.DDD
encoding: 1252
title: "KV-DQ test"
version: "KVModel:1.0.1"
format_version: 0x2000
model_name: "KV-DQ"
sections:
  36: ["libkelvdevcfg.so", "KV-DQ", "KV-DQ SNMP", "", "", "", "", "", "", "", "", "", "", "", "", "libkelvdevcfg.so", ""]
  37: "KV-DQ"
  39: [0x02420000, 0x00000001]
papers:
  - {id: 8, name: "A3", paper_kind: 1, size: [2970, 4200, 2970, 4200], bounds: [2886, 4116, 2886, 4116], margins: [42, 42, 42, 42]}
  - {id: 9, name: "A4", paper_kind: 1, size: [2100, 2970, 2100, 2970], bounds: [2016, 2886, 2016, 2886], margins: [42, 42, 42, 42]}
  - {id: 11, name: "A5", paper_kind: 1, size: [1480, 2100, 1480, 2100], bounds: [1396, 2016, 1396, 2016], margins: [42, 42, 42, 42]}
  - {id: 1, name: "Letter", paper_kind: 2, size: [2159, 2794, 2159, 2794], bounds: [2059, 2710, 2059, 2710], margins: [50, 42, 50, 42]}
  - {id: 262, name: "Free", paper_kind: 3, size: [2100, 2970, 2100, 2970], bounds: [816, 1396, 2964, 11916], margins: [42, 42, 42, 42]}
input_trays:
  - {id: 1, name: "Tray 1", rect: [1000, 1400, 2970, 4200], papers: [9, 1], codes: [1, 2]}
  - {id: 2, name: "Tray 2", rect: [1000, 1400, 2970, 4200], papers: [9, 11], codes: [1, 2]}
  - {id: 3, name: "Tray 3", rect: [1000, 1400, 2970, 4200], papers: [1], codes: [1]}
  - {id: 257, name: "Tray 4", rect: [1000, 1400, 2970, 4200], papers: [1], codes: [1]}
  - {id: 261, name: "Tray 5", rect: [1000, 1400, 2000, 3000], papers: [9], codes: [1]}
  - {id: 262, name: "Tray 6", rect: [1000, 1400, 2970, 4200], papers: [9], codes: [1]}
tray_papers:
  - {id: 1, name: "Plain", value: 1}
  - {id: 2, name: "Recycled", value: 2}
  - {id: 13, name: "Custom 1", value: 13}
  - {id: 14, name: "Custom 2", value: 14}
text_pairs:
  - {id: 1, first: "White", second: "White"}
  - {id: 2, first: "Yellow", second: "Yellow"}
  - {id: 11, first: "Custom Colour 1", second: "Colour 1"}
tray_maps:
  - {id: 1, conditions: [], triples: [[0, 1, 1], [0, 2, 2]]}
  - {id: 2, conditions: [{item: 4359, code: 1, value: {type: byte, value: 2}, combinator: 4}], triples: [[0, 3, 3], [0, 257, 4], [0, 261, 5], [0, 262, 6]]}
device_queries:
  - {id: 1, first: 4364, second: 3, value_type: 3, value_length: 2, attribute_kind: 129, ext_word: 0x40, flags: 0,
     names: ["PrinterRomVersionMajor", "PrinterRomVersionMinor", "PrinterRomVersionRevision"],
     values: [{type: u32, value: 0x020000}, {type: u16, value: 1}, {type: u32, value: 0x020703}, {type: u16, value: 2},
              {type: u32, value: 0x020704}, {type: u16, value: 3}, {type: u32, value: 0xFFFFFF}, {type: u16, value: 4}]}
  - {id: 2, first: 4359, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x80, flags: 0,
     names: ["FinisherType"],
     values: [{type: i32, value: 0}, {type: byte, value: 0}, {type: i32, value: 4}, {type: byte, value: 1},
              {type: i32, value: 5}, {type: byte, value: 2}]}
  - {id: 3, first: 4367, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x80, flags: 0,
     names: ["FAXSIPStatus"], values: [{type: i32, value: 1}, {type: byte, value: 1}, {type: i32, value: 2}, {type: byte, value: 2}]}
  - {id: 4, first: 4366, second: 3, value_type: 3, value_length: 2, attribute_kind: 129, ext_word: 0x100, flags: 0,
     names: ["MemorySizeInMByte"],
     values: [{type: i32, value: 512}, {type: u16, value: 1}, {type: i32, value: 1024}, {type: u16, value: 2},
              {type: i32, value: 2048}, {type: u16, value: 3}]}
  - {id: 5, first: 4360, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x400, flags: 0,
     names: ["FinisherStaple", "FinisherPunch", "FinisherBooklet"],
     values: [{type: u32, value: 1}, {type: byte, value: 5}, {type: u32, value: 3}, {type: byte, value: 6}]}
  - {id: 6, first: 4361, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x400, flags: 0,
     names: ["FinisherPunch", "HardDisk"], values: [{type: u32, value: 1}, {type: byte, value: 7}]}
  - {id: 7, first: 4362, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x200, flags: 0,
     names: ["FinisherType"], values: [{type: i32, value: 4}, {type: byte, value: 1}]}
  - {id: 8, first: 4368, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x800, flags: 0,
     names: ["FAXUnit"], values: [{type: onoff, value: 1}, {type: byte, value: 1}]}
  - {id: 9, first: 4369, second: 3, value_type: 8, value_length: 1, attribute_kind: 129, ext_word: 0x1800, flags: 0,
     names: ["Scanner"], values: [{type: onoff, value: 1}, {type: byte, value: 0}]}
  - {id: 10, first: 4370, second: 3, value_type: 3, value_length: 2, attribute_kind: 4, ext_word: 0x8, flags: 0,
     names: ["NumberOfInputTray"], values: []}
  - {id: 11, first: 4371, second: 3, value_type: 3, value_length: 2, attribute_kind: 4, ext_word: 0, flags: 0,
     names: ["NumberOfInputTray"], values: []}
  - {id: 12, first: 4365, second: 3, value_type: 3, value_length: 2, attribute_kind: 129, ext_word: 0x80, flags: 0,
     names: ["FinisherType"], values: [{type: i32, value: 5}]}
  - {id: 13, first: 5121, second: 1, value_type: 6, value_length: 66, attribute_kind: 6, ext_word: 0, flags: 0,
     names: ["SysName"], values: []}
)";

// An hrDeviceTable row and a prtInputTable row (sizes in micrometres).
std::vector<std::string> DeviceRow(int index, const std::string& type, const std::string& text, int status) {
    const std::string at = "1.3.6.1.2.1.25.3.2.1.";
    const std::string n = std::to_string(index);
    return {at + "1." + n + "|2|" + n, at + "2." + n + "|6|" + type, at + "3." + n + "|4|" + text,
            at + "5." + n + "|2|" + std::to_string(status)};
}

std::vector<std::string> TrayRow(int index, long feed, long cross, const std::string& media_type,
                                 const std::string& colour) {
    const std::string at = "1.3.6.1.2.1.43.8.2.1.";
    const std::string n = ".1." + std::to_string(index);
    auto i = [&](int column, long value) {
        return at + std::to_string(column) + n + "|2|" + std::to_string(value);
    };
    auto s = [&](int column, const std::string& value) {
        return at + std::to_string(column) + n + "|4|" + value;
    };
    return {i(2, 4),       i(3, 3),           i(4, feed),     i(5, cross),
            i(6, feed),    i(7, cross),       i(8, 8),        i(9, 500),
            i(10, 250),    i(11, 0),          s(12, "paper"), s(13, "Tray " + std::to_string(index)),
            s(18, "Tray"), s(21, media_type), s(22, colour)};
}

// The devices of the query rows: ROM 2.7.3, hard disk, fax unit, stapler, finishers B
// and C (type 5), SIP fax in status 5.
std::vector<std::string> Devices() {
    std::vector<std::string> rows;
    for (auto part : {DeviceRow(10, "1.3.6.1.2.1.25.3.1.5", "Printer Controller v2.7.3 - Processor", 2),
                      DeviceRow(11, "1.3.6.1.2.1.25.3.1.6", "Hard Disk", 2),
                      DeviceRow(104, "1.3.6.1.4.1.91734.8.52.2.104", "FAX Unit", 2),
                      DeviceRow(121, "1.3.6.1.4.1.91734.8.52.2.121", "Stapler", 2),
                      DeviceRow(123, "1.3.6.1.4.1.91734.8.52.2.123", "Finisher B", 2),
                      DeviceRow(134, "1.3.6.1.4.1.91734.8.52.2.134", "Finisher C", 2),
                      DeviceRow(141, "1.3.6.1.4.1.91734.8.52.2.141", "SIP FAX", 5)})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

// The fixture printer's objects without its devices and input trays, with `own` rows
// instead, in OID order as snmpsim wants them.
std::string DataFile(const std::vector<std::string>& own, const std::string& sys_name = "") {
    std::vector<std::string> rows = own;
    if (!sys_name.empty()) rows.insert(rows.begin(), "1.3.6.1.2.1.1.5.0|4|" + sys_name);
    return pm::snmptest::SnmprecText(
        pm::snmptest::ReadSnmprec(std::string(KELV_PRINTMGMT_TESTDATA) + "/brevant.snmprec",
                                  {"1.3.6.1.2.1.25.3.2.1.", "1.3.6.1.2.1.43.8.2.1."}),
        rows);
}

using TrayExpectation = std::vector<std::pair<uint16_t, uint64_t>>;

class DeviceQueryAgentTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    static void SetUpTestSuite() {
        testing::ResourceStringsTestOn<testing::SampleModelTest>::SetUpTestSuite();
        if (access(kSnmpsim, X_OK) != 0) return;
        char pattern[] = "/tmp/kelv-devquery-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = new fs::path(pattern);
        fs::create_directories(*dir_ / "data");
        fs::create_directories(*dir_ / "cache");
        std::vector<std::string> trays;
        for (auto part :
             {TrayRow(1, 210000, 297000, "Plain", "White"),
              TrayRow(2, 297000, 210000, "Custom 1(My paper)", "Custom Colour 1"),
              TrayRow(3, 182500, 257300, "Plain", "Blue"), TrayRow(4, 148000, 210000, "Custom 1", "Yellow"),
              TrayRow(5, 297000, 420000, "Transparency", "White"),
              TrayRow(6, -2, -2, "Custom 1(A name far too long for its field)", "White")})
            trays.insert(trays.end(), part.begin(), part.end());
        std::vector<std::string> rows = Devices();
        rows.insert(rows.end(), trays.begin(), trays.end());
        Write("printer", DataFile(rows));
        rows = Devices();
        for (auto part :
             {TrayRow(1, 210000, 297000, "Plain", ""), TrayRow(2, 210000, 297000, "Recycled", "")})
            rows.insert(rows.end(), part.begin(), part.end());
        Write("twotrays", DataFile(rows));
        Write("notrays", DataFile(Devices()));
        rows = Devices();
        // More trays than a printer has (a thousand take kelvpm 14 s to walk twice under
        // the sanitizers; 24 are as far past the limit of 20).
        for (int n = 1; n <= 24; ++n) {
            auto part = TrayRow(n, 210000, 297000, "Plain", "White");
            rows.insert(rows.end(), part.begin(), part.end());
        }
        Write("manytrays", DataFile(rows));
        rows = Devices();
        for (auto part : {TrayRow(1, 210000, 297000, "Plain", "White")})
            rows.insert(rows.end(), part.begin(), part.end());
        Write("longtext", DataFile(rows, std::string(300, 'n')));
        std::vector<std::string> wrong = rows;
        for (std::string& line : wrong)
            if (line.rfind("1.3.6.1.2.1.43.8.2.1.4.1.1|", 0) == 0) line = "1.3.6.1.2.1.43.8.2.1.4.1.1|4|wide";
        Write("wrongtypes", DataFile(wrong));
        fs::copy_file(std::string(KELV_PRINTMGMT_TESTDATA) + "/unsupported.snmprec",
                      *dir_ / "data" / "unsupported.snmprec");
        chmod((*dir_ / "data").c_str(), 0755);
        chmod((*dir_ / "cache").c_str(), 0777);
        chmod(dir_->c_str(), 0755);
        port_ = pm::snmptest::FreeLoopbackUdpPort();
        std::vector<std::string> args = {
            kSnmpsim, "--data-dir=" + (*dir_ / "data").string(), "--cache-dir=" + (*dir_ / "cache").string(),
            "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port_), "--logging-method=null"};
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        agent_ = new pm::snmptest::AgentProcess;
        if (!agent_->start(args, {})) return;
        // Ready when a bind through the port map answers.
        kelv::testhooks::MapUdpPort(161, port_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && !ready_) {
            TNVHANDLE h = nullptr;
            if (TNVInit(&h) != 0) break;
            (void)TNVCommandString(h, "CmdSetCommunityGetOption", "printer");
            ready_ = TNVInitDevice(h, "127.0.0.1", 1, 200, 0) == 0;
            TNVUnInit(h);
        }
        // snmpsim indexes a data file at its first request, which on a loaded machine
        // takes longer than the sheet's own time-out: every file is asked once here,
        // with a generous limit, so that the cases meet an agent that answers at once.
        for (const char* community : {"printer", "twotrays", "notrays", "manytrays", "longtext", "wrongtypes",
                                      "unsupported"}) {
            if (!ready_) break;
            TNVHANDLE h = nullptr;
            if (TNVInit(&h) != 0) break;
            (void)TNVCommandString(h, "CmdSetCommunityGetOption", community);
            (void)TNVInitDevice(h, "127.0.0.1", 1, 10000, 1);
            TNVUnInit(h);
        }
        kelv::testhooks::MapUdpPort(161, 161);
    }
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
        if (dir_ != nullptr) {
            std::error_code ignored;
            fs::remove_all(*dir_, ignored);
        }
        delete dir_;
        dir_ = nullptr;
    }
    static void Write(const std::string& community, const std::string& text) {
        const fs::path file = *dir_ / "data" / (community + ".snmprec");
        std::ofstream(file) << text;
        chmod(file.c_str(), 0644);
    }

    void SetUp() override {
        testing::ResourceStringsTestOn<testing::SampleModelTest>::SetUp();
        if (!ready_) GTEST_SKIP() << kSnmpsim << " is missing or did not answer (Debian package snmpsim)";
        ResetDeviceLibraryForTest();
        InstallStrings({{5146, u"1033"}});
        CopyBuildFile("libkelvdevcfg.so", "c/kelvtest");
        WriteHostFile("c/kelvtest/kelv.cfg", "[LOG]\r\nLog=0x80000001\r\n");
        ASSERT_TRUE(settings::ReloadTraceSettings());
        kelv::testhooks::CaptureDebugOutput(true);
    }
    void CloseSheet() {
        if (window_ != nullptr) {
            SetWindowLongPtrW(window_, DWLP_USER, 0);
            DestroyWindow(window_);
        }
        window_ = nullptr;
        (void)FreePageRecord(&page_);
        Close();
    }
    void TearDown() override {
        FreeDeviceQueryResult(&result_);
        CloseSheet();
        settings::ResetTraceState();
        kelv::testhooks::CaptureDebugOutput(false);
        kelv::testhooks::ClearHiddenExports();
        kelv::testhooks::ClearUdpPortMap();
        (void)kelv::testhooks::TakeShellExecutes();
        ResetDeviceLibraryForTest();
        testing::ResourceStringsTestOn<testing::SampleModelTest>::TearDown();
    }

    // A sheet of the model on a printer whose port is `port_name`, its community `community`.
    void OpenSheet(const std::string& yaml, const std::string& community,
                   const std::u16string& port_name = u"") {
        // The small model has no papers of the document settings: the record starts empty.
        Close();
        printer_ = AddPrinter("Sample" + std::to_string(++printers_), yaml);
        ASSERT_NE(printer_, nullptr);
        context_ = settings::OpenModelContext(printer_);
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(InitSettingsSnapshot(&snapshot_));
        port_name_ =
            port_name.empty() ? u"IP_127.0.0.1:" + kelv::testing::U16(std::to_string(port_)) : port_name;
        sheet_.context = context_;
        sheet_.port_name = port_name_.data();
        ASSERT_TRUE(settings::GetCapabilityWords(context_->main, &sheet_.capabilities));
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        SetText(8212, kelv::testing::U16(community));
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
    }
    void SetText(uint16_t setting, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(page_->current.devmode, page_->current.printer_data, setting,
                                               settings::kTypeString, static_cast<LONG>(2 * text.size() + 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
    }
    BOOL Query(int16_t mode = kQueryOptions, std::vector<UserPaperSize> users = {},
               const WCHAR* address = nullptr) {
        return QueryDeviceConfiguration(window_, context_, port_name_.c_str(), u"KV-DQ", u"Sample",
                                        printer_data(), static_cast<uint16_t>(users.size()), users.data(),
                                        mode, address, &result_);
    }
    settings::PrinterData* printer_data() { return page_->current.printer_data; }
    static std::string Text(const SettingValue& v) {
        const WCHAR* text = settings::SlotString(&v.slot);
        return text != nullptr ? kelv::testing::U8(text) : std::string("(none)");
    }
    std::vector<std::u16string> Trace() { return kelv::testhooks::TakeDebugOutput(); }
    static std::string Lines(const std::vector<std::u16string>& lines) {
        std::string out;
        for (const auto& l : lines) out += kelv::testing::U8(l);
        return out;
    }
    static bool Has(const std::vector<std::u16string>& lines, const std::u16string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::u16string& l) { return l.find(part) != std::u16string::npos; });
    }

    static inline fs::path* dir_ = nullptr;
    static inline pm::snmptest::AgentProcess* agent_ = nullptr;
    static inline uint16_t port_ = 0;
    static inline bool ready_ = false;
    SheetState sheet_;
    PageRecord* page_ = nullptr;
    HWND window_ = nullptr;
    std::u16string port_name_;
    DeviceQueryResult result_{};
};

std::map<uint16_t, SettingValue> BySetting(const SettingValue* values, size_t count) {
    std::map<uint16_t, SettingValue> out;
    for (size_t i = 0; i < count; ++i)
        if (values[i].setting != 0) out[values[i].setting] = values[i];
    return out;
}

// The options the converters make of the query rows' device.
TEST_F(DeviceQueryAgentTest, ReadsOptionsThroughEveryConverter) {
    OpenSheet(kModel, "printer");
    ASSERT_TRUE(Query()) << Lines(Trace());
    EXPECT_EQ(Text(result_.address), "127.0.0.1");
    EXPECT_EQ(result_.address.setting, 8213);
    EXPECT_EQ(result_.community.setting, 8212);
    EXPECT_EQ(Text(result_.community), "printer");
    EXPECT_EQ(result_.version.setting, 8214);
    EXPECT_EQ(result_.version.slot, 0u);
    const auto options = BySetting(result_.options, result_.option_count);
    struct Row {
        uint16_t setting;
        bool stored;
        uint64_t value;
    } rows[] = {
        {4364, true, 3},   // 0x40: 2 x 65536 + 7 x 256 + 3 is not above 0x020703, below 0x020704
        {4359, true, 2},   // 0x80: finisher type 5
        {4367, false, 0},  // 0x80: SIP fax status 5 is not in the map
        {4366, true, 2},   // 0x100: 1023 MB, the first pair at or above it is 1024
        {4360, true, 5},   // 0x400: staple only, bit combination 1
        {4361, true, 0},   // 0x400: hard disk alone (2) matches no pair
        {4362, false, 0},  // 0x200: finisher type 5 is not in the map
        {4368, true, 1},   // 0x800: fax unit on
        {4369, true, 1},   // 0x800 with 0x1000: no scanner has none of the bits
        {4370, true, 0},   // plain with 0x8: an empty slot
        {4371, true, 6},   // plain: six input trays
        {4365, false, 0},  // odd value map: refused
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        auto it = options.find(r.setting);
        ASSERT_EQ(it != options.end(), r.stored);
        if (r.stored) {
            EXPECT_EQ(it->second.slot, r.value);
        }
    }
    EXPECT_EQ(options.at(4364).type, settings::kTypeUInt16);
    EXPECT_EQ(options.at(4360).size, 1);
    ASSERT_EQ(result_.second_count, 1);
    EXPECT_EQ(result_.second_options[0].setting, 5121);
    EXPECT_EQ(Text(result_.second_options[0]), "brevant-lab");
    const auto lines = Trace();
    EXPECT_TRUE(Has(lines, u"setting 4365 has a value map of odd length"));
    EXPECT_FALSE(Has(lines, u"printer"));  // the community is never traced
    FreeDeviceQueryResult(&result_);
}

// The six trays: A4 both ways, a user paper within 1000, 275, 273, a negative size,
// custom media names, colours.
TEST_F(DeviceQueryAgentTest, MapsTheDeviceTrays) {
    OpenSheet(kModel, "printer");
    ASSERT_TRUE(Query(kQueryOptions, {{287, 1820, 2570}}));
    ASSERT_EQ(result_.tray_count, 48);
    const auto values = BySetting(result_.trays, result_.tray_count);
    struct Tray {
        uint16_t code;
        uint64_t paper, smaller, larger, feed, type, colour;
    } trays[] = {
        {1, 9, 2100, 2970, 2, 1, 1},       // feed dimension the smaller: feed code 2 without bit 31
        {2, 9, 2100, 2970, 1, 13, 11},     // the same A4 fed the other way
        {3, 287, 1825, 2573, 2, 1, 17},    // the user paper within 1000; an unknown colour
        {257, 275, 1480, 2100, 2, 28, 2},  // A5 that the tray does not take, within its limits; a name alone
        {261, 273, 2970, 4200, 2, 28, 1},  // A3 that the tray does not take, outside its limits
        {262, 273, 0, 0, 2, 13, 1},        // negative: no size; square feed
    };
    for (const Tray& t : trays) {
        SCOPED_TRACE(t.code);
        settings::DDMID ids[settings::kTrayItemCount] = {};
        ASSERT_TRUE(settings::GetTrayItemIds(t.code, ids));
        const uint64_t expected[] = {t.paper, t.feed, t.type, t.colour, t.smaller, t.larger};
        for (int n = 0; n < settings::kTrayItemCount; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(values.count(ids[n]));
            EXPECT_EQ(values.at(ids[n]).slot, expected[n]);
            EXPECT_EQ(values.at(ids[n]).type, settings::kTypeUInt16);
        }
    }
    // Tray 2's custom media name; tray 6's is longer than its setting and left out; a
    // colour's name alone gives no name.
    ASSERT_TRUE(values.count(6401));
    EXPECT_EQ(Text(values.at(6401)), "My paper");
    EXPECT_EQ(values.at(6401).size, 18);
    EXPECT_FALSE(values.count(6411));
    int names = 0;
    for (uint16_t i = 0; i < result_.tray_count; ++i) names += result_.trays[i].setting == 6401;
    EXPECT_EQ(names, 1);
    FreeDeviceQueryResult(&result_);
}

// Without colours (no bit 54) two trays of five values each give 16 entries, the last six empty.
TEST_F(DeviceQueryAgentTest, TwoTraysWithoutColourGiveSixteen) {
    OpenSheet(testing::Edited(kModel, "39: [0x02420000", "39: [0x02020000"), "twotrays");
    ASSERT_TRUE(Query());
    ASSERT_EQ(result_.tray_count, 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result_.trays[i].setting != 0, i < 10);
    }
    const auto values = BySetting(result_.trays, result_.tray_count);
    EXPECT_FALSE(values.count(6295));     // tray 1's colour
    EXPECT_EQ(values.at(6175).slot, 1u);  // tray 1 plain
    EXPECT_EQ(values.at(6177).slot, 2u);  // tray 2 recycled
    FreeDeviceQueryResult(&result_);
}

// Stored mode: the options as the printer record holds them; the trays from the device.
TEST_F(DeviceQueryAgentTest, StoredModeTakesTheRecordsOptions) {
    OpenSheet(kModel, "printer");
    ASSERT_EQ(settings::SetItemValueDirect(page_->current.devmode, printer_data(), 4359, settings::kTypeByte,
                                           1, uint64_t{2}),
              settings::kItemDone);
    const std::u16string address = u"127.0.0.1:" + kelv::testing::U16(std::to_string(port_));
    ASSERT_TRUE(Query(kQueryStored, {}, address.c_str()));
    EXPECT_EQ(result_.address.setting, 0);
    const auto options = BySetting(result_.options, result_.option_count);
    EXPECT_EQ(options.at(4359).slot, 2u);
    EXPECT_EQ(result_.tray_count, 48);
    FreeDeviceQueryResult(&result_);

    // SNMPv3 needs pass phrases, which never pass through the sheet: such a device is not read.
    ASSERT_EQ(settings::SetItemValueDirect(page_->current.devmode, printer_data(), 8214, settings::kTypeByte,
                                           1, uint64_t{2}),
              settings::kItemDone);
    (void)Trace();
    EXPECT_FALSE(Query(kQueryStored, {}, address.c_str()));
    EXPECT_TRUE(Has(Trace(), u"only SNMPv1 and SNMPv2c devices are read"));
}

struct FailureCase {
    const char* name;
    std::string community;
    std::u16string port;  // empty: the agent
    const char* hidden;   // an export of the library taken away
    std::u16string trace;
    std::u16string box = u"";  // a text of the library's box to the user, when one is checked
};

class DeviceQueryFailureTest : public DeviceQueryAgentTest {
  protected:
    void Expect(const std::vector<FailureCase>& cases) {
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(c.name);
            CloseSheet();
            if (c.hidden != nullptr) kelv::testhooks::HideExport("kelvdevcfg", c.hidden);
            OpenSheet(kModel, c.community, c.port);
            (void)kelv::testhooks::TakeMessageBoxes();  // those of the cases before
            const auto start = std::chrono::steady_clock::now();
            result_ = DeviceQueryResult{};
            EXPECT_FALSE(Query());
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
            EXPECT_EQ(result_.options, nullptr);
            EXPECT_EQ(result_.address.setting, 0);
            const auto lines = Trace();
            EXPECT_TRUE(Has(lines, c.trace)) << Lines(lines);
            const auto boxes = kelv::testhooks::TakeMessageBoxes();
            if (!c.box.empty()) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_NE(boxes[0].text.find(c.box), std::u16string::npos);
            }
            kelv::testhooks::ClearHiddenExports();
        }
    }
};

// Queries that fail change nothing and say why: the device cannot be bound or read.
TEST_F(DeviceQueryFailureTest, TheDeviceCannotBeRead) {
    Expect({
        {"unsupported device", "unsupported", u"", nullptr, u"TNVInitDeviceEx answered -2",
         u"answered, but it is not a model whose options can be read"},
        {"no network port", "printer", u"FILE:", nullptr, u"names no network address"},
        {"address read fails", "printer", u"", "TELMIQ_GetValueString", u"the address failed"},
    });
}

// No agent at the port: the bind times out (one second, one retry).
TEST_F(DeviceQueryFailureTest, NoAgent) {
    Expect({{"no agent", "printer", u"IP_127.0.0.1:" + kelv::testing::U16(std::to_string(pm::snmptest::FreeLoopbackUdpPort())), nullptr,
             u"TNVInitDeviceEx answered"}});
}

// A tray count no printer has: none, or more than there are tray settings for.
TEST_F(DeviceQueryFailureTest, TrayCountsNoPrinterHas) {
    Expect({
        {"no trays", "notrays", u"", nullptr, u"reports 0 input trays"},
        {"too many trays", "manytrays", u"", nullptr, u"reports 24 input trays"},
    });
}

// A text the device sends longer than 254 characters is left out; an answer of the wrong
// type and a silent agent end in bounded time.
TEST_F(DeviceQueryAgentTest, BadAgentsAreBounded) {
    OpenSheet(kModel, "longtext");
    const auto long_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Query());
    EXPECT_LT(std::chrono::steady_clock::now() - long_start, std::chrono::seconds(4));
    EXPECT_EQ(result_.second_count, 0);
    EXPECT_TRUE(Has(Trace(), u"a text of 255 characters was refused"));
    FreeDeviceQueryResult(&result_);

    // A tray size of the wrong type is no answer of the device's: the read fails at once,
    // and no size of 0 is taken for the device's state.
    SetText(8212, u"wrongtypes");
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Query());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        FreeDeviceQueryResult(&result_);
        const auto lines = Trace();
        EXPECT_FALSE(Has(lines, u"a tray reports no size"));
        EXPECT_TRUE(Has(lines, u"TNVGetNumberOfInputTrayInfo answered -250")) << Lines(lines);
    }

    // A silent agent: a socket that never answers.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    port_name_ = u"IP_127.0.0.1:" + kelv::testing::U16(std::to_string(ntohs(a.sin_port)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Query());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(Has(Trace(), u"TNVInitDeviceEx answered"));
    ::close(fd);
}

// The first library path of the process is kept: a model naming another is refused.
TEST_F(DeviceQueryAgentTest, ASecondLibraryPathIsRefused) {
    OpenSheet(kModel, "printer");
    ASSERT_TRUE(Query());
    FreeDeviceQueryResult(&result_);
    // Without bit 57 the library is UI string 6; a model naming a path is refused outright.
    CloseSheet();
    OpenSheet(testing::Edited(testing::Edited(kModel, "39: [0x02420000", "39: [0x00420000"),
                              "[\"libkelvdevcfg.so\", \"KV-DQ\"", "[\"libother.so\", \"KV-DQ\""),
              "printer");
    EXPECT_FALSE(Query());
    EXPECT_TRUE(Has(Trace(), u"another device library"));
    CloseSheet();
    OpenSheet(testing::Edited(testing::Edited(kModel, "39: [0x02420000", "39: [0x00420000"),
                              "[\"libkelvdevcfg.so\", \"KV-DQ\"", "[\"..\\\\libkelvdevcfg.so\", \"KV-DQ\""),
              "printer");
    EXPECT_FALSE(Query());
    EXPECT_TRUE(Has(Trace(), u"not a plain library file name"));
}

// The web page: the address the device answers to, as "http://ADDRESS/".
TEST_F(DeviceQueryAgentTest, OpensTheDevicesWebPage) {
    OpenSheet(kModel, "printer");
    SetText(8213, u"127.0.0.1:" + kelv::testing::U16(std::to_string(port_)));
    SetText(259, u"KV-DQ");
    SetText(1, u"Sample");
    (void)kelv::testhooks::TakeShellExecutes();
    ASSERT_TRUE(OpenDeviceWebPage(window_));
    const auto opened = kelv::testhooks::TakeShellExecutes();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, u"http://127.0.0.1/");
}

}  // namespace
}  // namespace kelv::ui
