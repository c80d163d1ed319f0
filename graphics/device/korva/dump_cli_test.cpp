// `kelv dump` on jobs made by the command layer: the program lists what the encoders
// wrote, framing included, and names the fault of a broken job.
#include <sstream>

#include "device/korva/command_layer.h"
#include "device/korva/korva_test_support.h"
#include "testing/root_fixture.h"

namespace kelv::device {
namespace {

// Builds a print job in memory through the command layer, writes it to a host file and runs the
// real `kelv dump` on it, so encoders, decoder and program are checked against each other. The
// fixture turns a relative path into a command line and strips the offset column, which leaves
// expected lines that hold no positions. A second job, written by hand, is broken on purpose to
// check the fault text and the exit status.
class KelvDump : public kelv::testing::RootTest {
  protected:
    using Run = KelvRun;
    Run Dump(const std::string& relative) const { return RunKelv("dump '" + root() + "/" + relative + "'"); }
    // The listing without its offset column.
    static std::vector<std::string> Lines(const std::string& out) {
        // The listing opens each line with eight hex digits and two spaces, hence the cut at ten;
        // a line no longer than that is kept whole.
        std::vector<std::string> lines;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line.size() > 10 ? line.substr(10) : line);
        return lines;
    }
};

TEST_F(KelvDump, ListsAJobMadeByTheCommandLayer) {
    device::testing::MemoryStream m;
    CommandLayer* layer = CreateCommandLayer({m.stream, 0x01020000, 0, 0});
    ASSERT_NE(layer, nullptr);
    const std::string head = "\x1B%-12345X@PJL JOB\n%QZMRQ-1.5.1%\n%WINNT-6.1,MRQDRV-2702.1%\n";
    ASSERT_EQ(WriteRawData(layer, head.data(), static_cast<uint32_t>(head.size())), 0);
    ASSERT_EQ(StartJobCommand(layer, 2, 1, 0), 0);
    ASSERT_EQ(SetSwitchFA(layer, 1, 600), 0);
    ASSERT_EQ(StartPageCommand(layer, 2, 0, 'Q', 210, 297), 0);
    ASSERT_EQ(ResetCommandLayerForPage(layer), 0);
    const uint8_t red[3] = {255, 0, 0};
    ASSERT_EQ(SetColor(layer, 2, kColourRgb, red), 0);
    ASSERT_EQ(BeginPath(layer), 0);
    ASSERT_EQ(MoveTo(layer, {160, 160}), 0);
    // In 28.4 fixed point 160 is pixel 10 and 320 is pixel 20, so the steps from the start are
    // (10, 0) and (0, 10), listed as `B0 2 10 0 0 10`.
    const PointFix points[2] = {{320, 160}, {320, 320}};  // whole pixels (28.4)
    ASSERT_EQ(AddPolyline(layer, 2, points), 0);
    ASSERT_EQ(EndPath(layer), 0);
    ASSERT_EQ(WriteComment(layer, 0, "EndJob"), 0);
    ASSERT_EQ(SendFB(layer), 0);
    ASSERT_EQ(EndPageCommand(layer), 0);
    ASSERT_EQ(EndJobCommand(layer), 0);
    // The decoder leaves command mode at 'EB', so this escape is read as a trailer line and not as
    // an opcode.
    const std::string tail = "\x1B%-12345X@PJL EOJ\n";
    ASSERT_EQ(WriteRawData(layer, tail.data(), static_cast<uint32_t>(tail.size())), 0);
    DestroyCommandLayer(layer);
    const std::vector<uint8_t>& bytes = m.Bytes();
    WriteHostFile("job.prn", std::string(bytes.begin(), bytes.end()));

    const Run run = Dump("job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> expected = {
        "PJL \\x1B%-12345X@PJL JOB",
        "TEXT %QZMRQ-1.5.1%",
        "TEXT %WINNT-6.1,MRQDRV-2702.1%",
        "EA 144    ; StartJobCommand",
        "FA 1 600    ; SetSwitchFA",
        "Ec 2 0 81 210 297    ; StartPageCommand",
        "AM 2 4 255 0 0    ; SetColor",
        "BA    ; BeginPath",
        "BB 10 10    ; MoveTo",
        "B0 2 10 0 0 10    ; AddPolyline",
        "BD    ; EndPath",
        "EP 6 \"EndJob\"    ; WriteComment",
        "FB    ; SendFB",
        "ED    ; EndPageCommand",
        "EB    ; EndJobCommand",
        "PJL \\x1B%-12345X@PJL EOJ",
    };
    EXPECT_EQ(Lines(run.out), expected);
}

TEST_F(KelvDump, NamesTheFaultOfABrokenJob) {
    // The text line takes 14 bytes, so 'BA' stands at 14, 'AM' at 16 and the bad colour kind 9 at
    // 19, which is 0x13. The length of 20 ends the job right after that byte.
    WriteHostFile("broken.prn", std::string("%QZMRQ-1.5.1%\nBAAM\x01\x09\x00", 20));
    const Run run = Dump("broken.prn");
    EXPECT_EQ(run.status, 1);
    // Commands read before the fault stay in the listing.
    EXPECT_NE(run.out.find("BA    ; BeginPath"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("00000013  error: 'AM' at offset 16: colour kind 9 is neither grey (3) nor RGB (4)"),
        std::string::npos)
        << run.out;

    // Status 2 means the file could not be opened, status 1 that its content did not decode.
    const Run missing = Dump("no-such.prn");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace kelv::device
