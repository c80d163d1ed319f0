// The options tab's read button end to end: kelvui's device sheet on a sample printer at
// an IP port, the device-configuration library beside kelvui, kelvpm and snmpsim serving
// this program's own data on loopback (reached through the socket stand-in's port map).
// A printer with a stapler and a booklet maker gives the booklet finisher; a silent one
// changes nothing but the address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/snmp/snmp_agent_process.h"
#include "printmgmt/snmp/snmprec_data.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/storage/printer_data.h"
#include "testing/png_pixels.h"
#include "testing/root_fixture.h"
#include "ui/kelvui.h"

namespace kelv::ui {
namespace {

namespace fs = std::filesystem;
using kelv::settings::DriverDevmode;
using kelv::settings::PrinterData;

const char kSnmpsim[] = "/usr/bin/snmpsimd";
constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

std::vector<std::string> DeviceRow(int index, const std::string& text) {
    const std::string at = "1.3.6.1.2.1.25.3.2.1.", n = std::to_string(index);
    return {at + "1." + n + "|2|" + n, at + "2." + n + "|6|1.3.6.1.4.1.91734.8.52.2." + n, at + "3." + n + "|4|" + text,
            at + "5." + n + "|2|2"};
}

// An input tray of the printer's input table (row `index`): its paper of `feed` x `across`
// micrometres and its media type; row type 5 is a tray fed by hand, 4 a fixed tray.
struct TrayRow {
    long type, feed, across;
    std::string media;
};
void AddTrayRows(const std::vector<TrayRow>& trays, std::vector<std::string>* own) {
    const std::string at = "1.3.6.1.2.1.43.8.2.1.";
    const int columns[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (size_t row = 0; row < trays.size(); ++row) {
        const TrayRow& t = trays[row];
        const std::string index = ".1." + std::to_string(row + 1);
        const long values[] = {t.type, 3, t.feed, t.across, t.feed, t.across, 8, 500, 250, 0};
        for (size_t i = 0; i < std::size(columns); ++i)
            own->push_back(at + std::to_string(columns[i]) + index + "|2|" + std::to_string(values[i]));
        own->push_back(at + "21" + index + "|4|" + t.media);
        own->push_back(at + "22" + index + "|4|White");
    }
}

// The fixture printer with a controller of firmware `firmware` (2.7.3 unless said), a
// stapler, a booklet maker, a high capacity tray and no paper feed unit: its own two
// trays (A4 plain, A3 thick), the bypass tray (a 100 x 150 mm envelope) as row 3 and the
// high capacity tray (Letter, recycled) as row 4.
std::string DataFile(const std::string& firmware = "2.7.3") {
    std::vector<std::string> own = {
        "1.3.6.1.2.1.25.3.2.1.1.10|2|10", "1.3.6.1.2.1.25.3.2.1.2.10|6|1.3.6.1.2.1.25.3.1.5",
        "1.3.6.1.2.1.25.3.2.1.3.10|4|Printer Controller v" + firmware + " - Processor",
        "1.3.6.1.2.1.25.3.2.1.5.10|2|2"};
    for (auto part : {DeviceRow(107, "High Capacity Feeder"), DeviceRow(121, "Stapler"), DeviceRow(124, "Booklet Maker")})
        own.insert(own.end(), part.begin(), part.end());
    AddTrayRows({{4, 210000, 297000, "Plain"},
                 {4, 297000, 420000, "Thick"},
                 {5, 100000, 150000, "Envelope"},
                 {4, 215900, 279400, "Recycled"}},
                &own);
    return pm::snmptest::SnmprecText(
        pm::snmptest::ReadSnmprec(std::string(KELV_PRINTMGMT_TESTDATA) + "/brevant.snmprec",
                                  {"1.3.6.1.2.1.25.3.2.1.", "1.3.6.1.2.1.43.8.2.1."}),
        own);
}

// A printer with everything installed: hard disk, fax card of type 5 and SIP fax, a
// stapler, a booklet maker and a punch of 2 and 3 holes, a high capacity tray, 1535 MB
// of memory and seven input trays: trays 1 to 4 (A4 plain, A3 thick, Letter recycled, A4
// plain), the bypass (a 100 x 150 mm envelope), the high capacity tray (Letter, thick)
// and one more.
std::string FullDataFile() {
    std::vector<std::string> own = {
        "1.3.6.1.2.1.25.3.2.1.1.10|2|10", "1.3.6.1.2.1.25.3.2.1.2.10|6|1.3.6.1.2.1.25.3.1.5",
        "1.3.6.1.2.1.25.3.2.1.3.10|4|Printer Controller v2.7.3 - Processor", "1.3.6.1.2.1.25.3.2.1.5.10|2|2",
        "1.3.6.1.2.1.25.2.2.0|2|1571840", "1.3.6.1.4.1.91734.8.53.13.2.1.6.104.1.1|2|5"};
    for (const auto& [index, text] : std::vector<std::pair<int, std::string>>{
             {11, "Hard Disk"}, {104, "FAX Unit"}, {107, "High Capacity Feeder"}, {121, "Stapler"},
             {122, "Punch 2 Holes"}, {124, "Booklet Maker"}, {128, "Punch 3 Holes"}, {141, "SIP FAX"}}) {
        const auto row = DeviceRow(index, text);
        own.insert(own.end(), row.begin(), row.end());
    }
    AddTrayRows({{4, 210000, 297000, "Plain"},
                 {4, 297000, 420000, "Thick"},
                 {4, 215900, 279400, "Recycled"},
                 {4, 297000, 210000, "Plain"},
                 {5, 100000, 150000, "Envelope"},
                 {4, 215900, 279400, "Thick"},
                 {4, 210000, 297000, "Plain"}},
                &own);
    return pm::snmptest::SnmprecText(
        pm::snmptest::ReadSnmprec(std::string(KELV_PRINTMGMT_TESTDATA) + "/brevant.snmprec",
                                  {"1.3.6.1.2.1.25.3.2.1.", "1.3.6.1.2.1.43.8.2.1.", "1.3.6.1.2.1.25.2.2.",
                                   "1.3.6.1.4.1.91734.8.53.13.2.1.6.104."}),
        own);
}

// A GET of sysDescr.0 in SNMPv1 with `community`: any answer tells that the agent serves
// that community's file.
bool Answers(uint16_t port, const std::string& community, int wait_ms) {
    std::string packet = {0x02, 0x01, 0x00, 0x04, static_cast<char>(community.size())};
    packet += community;
    const char pdu[] = {'\xA0', 0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30,
                        0x0C,   0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
    packet.append(pdu, sizeof pdu);
    packet = std::string{0x30, static_cast<char>(packet.size())} + packet;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    timeval limit{wait_ms / 1000, (wait_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char answer[1500];
    const bool answered = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                                   sizeof to) == static_cast<ssize_t>(packet.size()) &&
                          ::recv(fd, answer, sizeof answer, 0) > 0;
    ::close(fd);
    return answered;
}

// Runs the built kelv program on `root`: everything it printed.
std::string Kelv(const std::string& folder, const std::string& root, const std::string& args) {
    const std::string command = folder + "/kelv --root " + root + " " + args + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

const char kBooklet[] = "settings Net --set 16=2 --set 321=2";

class DeviceReadTest : public settings::testing::PrinterModelTest {
  protected:
    // Two agents on loopback for the program: the printer of the fixture, and one whose
    // controller reports firmware 0.9.1 (its major version 0 tells that the options were
    // not read). snmpsim indexes its file at the first request: each is asked here, with
    // a generous limit, so that the cases meet agents that answer at once. The tools' own
    // root is made here too: a printer added at the first agent's port, a booklet tried
    // on it, then read from the agent with `kelv ui ... device --read`, pictured before
    // and after.
    static void SetUpTestSuite() {
        if (access(kSnmpsim, X_OK) != 0) return;
        char pattern[] = "/tmp/kelv-devread-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = new fs::path(pattern);
        chmod(dir_->c_str(), 0755);
        agent_ = Start("current", DataFile(), &port_);
        old_agent_ = Start("old", DataFile("0.9.1"), &old_port_);
        full_agent_ = Start("full", FullDataFile(), &full_port_);
        if (agent_ == nullptr || old_agent_ == nullptr || full_agent_ == nullptr) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        for (uint16_t port : {port_, old_port_, full_port_}) {
            bool answered = false;
            while (!answered && std::chrono::steady_clock::now() < deadline)
                answered = Answers(port, "public", 1000);
            if (!answered) return;
        }
        tools_root_ = new std::string(*dir_ / "tools");
        const std::string out = BuildOut();
        if (Kelv(out, *tools_root_,
                 "printer add Net --driver-dir " + out + " --model " + out +
                     "/KVC5500.DDD --port IP_127.0.0.1:" + std::to_string(port_))
                .find("added printer") != std::string::npos) {
            before_read_ = new std::string(Kelv(out, *tools_root_, kBooklet));
            (void)Kelv(out, *tools_root_, "ui Net device --read --snapshot " + (*dir_ / "shots").string());
        }
        started_ = true;
    }
    static pm::snmptest::AgentProcess* Start(const std::string& name, const std::string& data,
                                             uint16_t* port) {
        const fs::path root = *dir_ / name;
        fs::create_directories(root / "data");
        fs::create_directories(root / "cache");
        std::ofstream(root / "data" / "public.snmprec") << data;
        chmod((root / "data" / "public.snmprec").c_str(), 0644);
        chmod((root / "data").c_str(), 0755);
        chmod((root / "cache").c_str(), 0777);
        chmod(root.c_str(), 0755);
        *port = pm::snmptest::FreeLoopbackUdpPort();
        std::vector<std::string> args = {
            kSnmpsim, "--data-dir=" + (root / "data").string(), "--cache-dir=" + (root / "cache").string(),
            "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(*port), "--logging-method=null"};
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        auto* agent = new pm::snmptest::AgentProcess;
        if (!agent->start(args, {})) {
            delete agent;
            return nullptr;
        }
        return agent;
    }
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
        delete old_agent_;
        old_agent_ = nullptr;
        delete full_agent_;
        full_agent_ = nullptr;
        delete before_read_;
        before_read_ = nullptr;
        if (dir_ != nullptr) {
            std::error_code ignored;
            fs::remove_all(*dir_, ignored);
        }
        delete dir_;
        dir_ = nullptr;
        delete tools_root_;
        tools_root_ = nullptr;
    }
    void SetUp() override {
        PrinterModelTest::SetUp();
        if (!started_) GTEST_SKIP() << kSnmpsim << " is missing or did not answer (Debian package snmpsim)";
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs", "libkelvdevcfg.so"})
            LinkBuildFile(f, kDriverFolder);
        module_ = LoadLibraryW(u"kelvui.dll");
        ASSERT_NE(module_, nullptr);
        properties_ = reinterpret_cast<PrinterPropertiesProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kPrinterPropertiesExport)));
        ASSERT_NE(properties_, nullptr);
        ASSERT_NE(AddPrinter("Sample", ""), nullptr);  // installs the sample's driver
        std::u16string name = u"Net", port = u"IP_127.0.0.1";
        PRINTER_INFO_2W info{};
        info.pPrinterName = name.data();
        info.pDriverName = const_cast<LPWSTR>(settings::testing::kTestDriverName);
        info.pPortName = port.data();
        info.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
        info.pDatatype = const_cast<LPWSTR>(u"RAW");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(printer_, nullptr);
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeWindowingErrors();
        (void)kelv::testhooks::TakeMessageBoxes();
        kelv::testhooks::ClearUdpPortMap();
        if (printer_ != nullptr) ClosePrinter(printer_);
        if (module_ != nullptr) FreeLibrary(module_);
        PrinterModelTest::TearDown();
    }
    uint64_t Item(uint16_t id) {
        auto record = std::make_unique<PrinterData>();
        DWORD length = sizeof(PrinterData);
        EXPECT_TRUE(settings::ReadStoredPrinterValue(printer_, settings::kStoredPrinterData, record.get(), &length));
        DriverDevmode devmode{};
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(id, &devmode, record.get(), &type, &size, &slot), settings::kItemDone) << id;
        if (type != settings::kTypeString) return slot;
        return slot != 0 && *reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(slot)) != 0 ? 1 : 0;
    }
    // Reads the printer through the options tab's button, then OK; the time of the whole.
    std::chrono::milliseconds Read() {
        std::string error;
        EXPECT_TRUE(kelv::testhooks::LoadWindowScript("dialog sheet\nchoose 12320 #1\nclick 1749\nclick 1\n", &error))
            << error;
        const auto start = std::chrono::steady_clock::now();
        (void)properties_(nullptr, printer_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    static inline fs::path* dir_ = nullptr;
    static inline pm::snmptest::AgentProcess* agent_ = nullptr;
    static inline pm::snmptest::AgentProcess* old_agent_ = nullptr;
    static inline uint16_t port_ = 0;
    static inline uint16_t old_port_ = 0;
    static inline pm::snmptest::AgentProcess* full_agent_ = nullptr;
    static inline uint16_t full_port_ = 0;
    static inline std::string* tools_root_ = nullptr;
    static inline std::string* before_read_ = nullptr;  // the booklet tried before the read
    static inline bool started_ = false;
    HMODULE module_ = nullptr;
    HANDLE printer_ = nullptr;
    PrinterPropertiesProc properties_ = nullptr;
};

// A stapler and a booklet maker make the sample's finisher the booklet finisher (2), and
// the address the printer answered from is kept. No warning is shown: the firmware
// version answered.
TEST_F(DeviceReadTest, ABookletMakerIsRead) {
    kelv::testhooks::MapUdpPort(161, port_);
    ASSERT_NE(Item(4359), 2u);
    (void)Read();
    EXPECT_EQ(Item(4359), 2u);
    EXPECT_EQ(Item(8213), 1u);  // an address is stored
    for (const auto& box : kelv::testhooks::TakeMessageBoxes())
        EXPECT_EQ(box.text.find(u"did not report"), std::u16string::npos);
}

// A controller of major version 0 did not report its options: the warning is shown, the
// address the printer answered from is stored and nothing else (the finisher stays).
TEST_F(DeviceReadTest, AControllerOfVersionZeroIsWarnedAbout) {
    kelv::testhooks::MapUdpPort(161, old_port_);
    const uint64_t finisher = Item(4359);
    ASSERT_NE(finisher, 2u);
    (void)Read();
    EXPECT_EQ(Item(8213), 1u);
    EXPECT_EQ(Item(4359), finisher);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"did not report"), std::u16string::npos);
}

// The whole way through the tools, in the program's own root, where the set-up added a
// printer at the agent's port and read it with `kelv ui ... device --read`: the booklet
// finisher it reports is in `kelv settings`, and a booklet on both sides is then no
// conflict (it was before the read).
TEST_F(DeviceReadTest, ABookletFinisherReadWithTheToolsIsListed) {
    ASSERT_NE(before_read_, nullptr) << "kelv printer add failed";
    EXPECT_NE(before_read_->find("item 321 (Booklet): conflict code 2"), std::string::npos) << *before_read_;
    const std::string& root = *tools_root_;
    const std::string out = BuildOut();
    // The record's listing gives the finisher's value at the end of its line.
    const std::string listing = Kelv(out, root, "settings Net");
    const size_t at = listing.find(" 4359 Finisher ");
    ASSERT_NE(at, std::string::npos) << listing;
    const std::string line = listing.substr(at, listing.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" 2")) << line;
    EXPECT_NE(Kelv(out, root, kBooklet).find("item 321 (Booklet): conflict code 0"), std::string::npos);
}

// The options tab as the read pictured it: the device picture shows the booklet finisher
// (its folder, 8 x 8 pixels of 0xC08040) after the read, the staple finisher before.
TEST_F(DeviceReadTest, TheOptionsTabIsPicturedBeforeAndAfterTheRead) {
    ASSERT_NE(before_read_, nullptr) << "kelv printer add failed";
    kelv::testing::PngPixels before, after;
    ASSERT_TRUE(kelv::testing::ReadPng((*dir_ / "shots" / "options-before.png").string(), &before));
    ASSERT_TRUE(kelv::testing::ReadPng((*dir_ / "shots" / "options-after.png").string(), &after));
    auto count = [](const kelv::testing::PngPixels& image, uint32_t colour) {
        return std::count(image.pixels.begin(), image.pixels.end(), colour);
    };
    EXPECT_EQ(count(before, 0xC08040), 0);
    EXPECT_EQ(count(after, 0xC08040), 64);
    // The printer itself, with its control panel (8 x 6 pixels of 0x3366CC), in both.
    EXPECT_EQ(count(before, 0x3366CC), 48);
    EXPECT_EQ(count(after, 0x3366CC), 48);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Printed on that printer, a four-page booklet job puts two pages on each of its two sides.
TEST_F(DeviceReadTest, ABookletReadFromThePrinterPrints) {
    ASSERT_NE(before_read_, nullptr) << "kelv printer add failed";
    const std::string& root = *tools_root_;
    const std::string out = BuildOut();
    const std::string page = root + "/page.svg";
    std::ofstream(page) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
                           "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\"/></svg>";
    const std::string job = root + "/job.prn";
    const std::string printed = Kelv(out, root,
                                     "print Net " + page + " " + page + " " + page + " " + page + " -o " +
                                         job + " --set 16=2 --set 321=2");
    ASSERT_NE(printed.find("printed 4 pages"), std::string::npos) << printed;
    const std::string dump = Kelv(out, root, "dump " + job);
    EXPECT_EQ(Count(dump, "StartPageCommand"), 2u) << dump;  // one sheet, both sides
    EXPECT_EQ(Count(dump, "SetTransform"), 4u) << dump;      // two pages on each
}

// A printer that does not answer: the options stay, the address is emptied, in bounded
// time, and the user is told that it did not answer.
TEST_F(DeviceReadTest, ASilentPrinterChangesNothing) {
    kelv::testhooks::MapUdpPort(161, pm::snmptest::FreeLoopbackUdpPort());
    const uint64_t finisher = Item(4359);
    const auto took = Read();
    EXPECT_EQ(Item(4359), finisher);
    EXPECT_EQ(Item(8213), 0u);
    EXPECT_LT(took.count(), 30000);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"The printer at 127.0.0.1 did not answer over SNMP version 1"), std::u16string::npos);
}

// Every installed option the printer reports is read into its setting: none stays "Not
// Installed" where the printer has it, and the memory and fax card are those reported.
TEST_F(DeviceReadTest, EveryOptionThePrinterReportsIsRead) {
    kelv::testhooks::MapUdpPort(161, full_port_);
    (void)Read();
    const struct {
        uint16_t item;
        uint64_t value;
    } read[] = {
        {4359, 2},  // finisher: the booklet maker
        {4103, 1},  // duplex unit
        {4125, 1},  // fax card
        {4369, 2},  // fax card type 5, above those the model names: the dual-line card
        {4142, 1},  // SIP fax
        {4099, 1},  // hard disk
        {4362, 1},  // high capacity tray
        {4363, 1},  // punch unit of 2 and 3 holes
        {4357, 1},  // paper feed unit: seven trays
        {4355, 1},  // memory: 1535 MB is more than the 1 GB option
    };
    for (const auto& r : read) EXPECT_EQ(Item(r.item), r.value) << "item " << r.item;
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
}

// Each tray the printer reports holds its own paper, leading edge and paper type after
// the read, found by the trays the paper feed unit adds: with the unit the bypass is row
// 5 and the high capacity tray row 6, without it rows 3 and 4. The bypass tray is fed by
// hand and keeps no tray settings: its envelope lands in no tray's. Papers: A4 9, A3 8,
// Letter 1; types: plain 1, thick 2, recycled 3; edge 2 for a row fed along its shorter
// side, 1 along its longer; sizes in 0.1 mm.
TEST_F(DeviceReadTest, EachTrayThePrinterReportsHoldsItsOwnPaper) {
    struct Expect {
        uint16_t item;
        uint64_t value;
    };
    const struct {
        const char* printer;
        uint16_t* port;
        std::vector<Expect> read;
        std::vector<uint16_t> untouched;
    } cases[] = {
        {"everything installed",
         &full_port_,
         {{4357, 1},                                          // the paper feed unit
          {6145, 9}, {6160, 2}, {6175, 1}, {6190, 2100}, {6205, 2970},  // tray 1
          {6146, 8}, {6161, 2}, {6176, 2}, {6191, 2970}, {6206, 4200},  // tray 2
          {6147, 1}, {6162, 2}, {6177, 3}, {6192, 2159}, {6207, 2794},  // tray 3
          {6148, 9}, {6163, 1}, {6178, 1},                               // tray 4
          {6151, 1}, {6166, 2}, {6181, 2}, {6196, 2159}, {6211, 2794}},  // high capacity tray
         {6149, 6150, 6152, 6194}},
        {"without the paper feed unit",
         &port_,
         {{4357, 0},
          {6145, 9}, {6175, 1},   // tray 1
          {6146, 8}, {6176, 2},   // tray 2
          {6151, 1}, {6181, 3}},  // the high capacity tray, row 4
         {6147, 6148, 6149, 6177, 6178, 6192, 6193, 6194}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        kelv::testhooks::MapUdpPort(161, *c.port);
        std::vector<uint64_t> before;
        for (uint16_t item : c.untouched) before.push_back(Item(item));
        (void)Read();
        for (const Expect& e : c.read) EXPECT_EQ(Item(e.item), e.value) << "item " << e.item;
        for (size_t i = 0; i < c.untouched.size(); ++i)
            EXPECT_EQ(Item(c.untouched[i]), before[i]) << "item " << c.untouched[i];
        kelv::testhooks::ClearUdpPortMap();
    }
}

// Through the tools, on the printer the set-up read: the device sheet lists every tray
// it has with settings of its own (all but the bypass, the manual feed); trays 3 and 4
// of the paper feed unit it lacks are left out.
TEST_F(DeviceReadTest, TheDeviceSheetListsEveryTrayWithItsPaper) {
    ASSERT_NE(before_read_, nullptr) << "kelv printer add failed";
    const std::string& root = *tools_root_;
    std::ofstream(root + "/trays.txt") << "dialog sheet\nchoose 12320 #1\nsnapshot options\nclick 2\n";
    const std::string sheet = Kelv(BuildOut(), root, "ui Net device --script " + root + "/trays.txt");
    const size_t at = sheet.find("ListBox id=1739 ");
    ASSERT_NE(at, std::string::npos) << sheet;
    const std::string line = sheet.substr(at, sheet.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with("items=[\"Tray 1\", \"Tray 2\", \"High Capacity Tray\"]"))
        << line;
}

// On that printer a job that asks for tray 3 is fed from the paper tray's default, the
// application's paper source (tray 1, the printer's input 1), and the user told.
TEST_F(DeviceReadTest, AJobCannotChooseATrayThePrinterLacks) {
    ASSERT_NE(before_read_, nullptr) << "kelv printer add failed";
    const std::string& root = *tools_root_;
    const std::string out = BuildOut();
    const std::string page = root + "/tray.svg", job = root + "/tray.prn";
    std::ofstream(page) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
                           "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\"/></svg>";
    const std::string printed = Kelv(out, root, "print Net " + page + " -o " + job + " --set 265=2");
    ASSERT_NE(printed.find("printed 1 page"), std::string::npos) << printed;
    EXPECT_NE(printed.find("they were changed:\nTrays 3 and 4 need the paper feed unit.\nPaper Tray: Application's "
                           "Choice (was Tray 3)\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(Kelv(out, root, "dump " + job).find(":INTRAY[1]:"), std::string::npos);
}

// A printer on a port that is not a network port cannot be asked: the user is told so.
TEST_F(DeviceReadTest, APrinterWithoutAnAddressSaysSo) {
    ASSERT_NE(before_read_, nullptr) << "kelv printer add failed";
    const std::string root = *tools_root_;
    const std::string out = BuildOut();
    ASSERT_NE(Kelv(out, root, "printer add Local --driver-dir " + out + " --model " + out + "/KVC5500.DDD --port FILE:")
                  .find("added printer"),
              std::string::npos);
    const std::string read = Kelv(out, root, "ui Local device --read");
    EXPECT_NE(read.find("box: \"The printer cannot be asked: its port FILE: is not a network port"),
              std::string::npos)
        << read;
}

}  // namespace
}  // namespace kelv::ui
