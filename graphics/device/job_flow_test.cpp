// Whole jobs through the document and page calls of the physical device on the sample
// printer, gathered in memory and read back with the KORVA job reader: the frame bytes,
// the page order of duplex, N-up, booklet, reverse order and copies, skip-blank, bad
// input refused before any byte, and failing writes that discard the job.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/command_layer.h"
#include "device/korva_decoder.h"
#include "graphics/job_flow.h"
#include "graphics/page_color.h"
#include "graphics/render_services.h"
#include "pdev_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"

namespace kelv::graphics::testing {
namespace {

constexpr DWORD kTick = 5000;

// A page: the fill drawn on it (its left edge names the page in the output), or none.
struct Page {
    bool drawn = true;
};

struct Job {
    BOOL started = FALSE;
    DWORD start_error = 0;
    BOOL ended = FALSE;
    std::vector<uint8_t> bytes;
    bool aborted = false;
    std::vector<std::string> lines;  // the decoded commands, comments without their times
};

class JobFlowTest : public SamplePrinterTest {
  protected:
    void SetUp() override {
        SamplePrinterTest::SetUp();
        SYSTEMTIME t{};
        t.wYear = 2026, t.wMonth = 12, t.wDay = 15, t.wHour = 1, t.wMinute = 2, t.wSecond = 3;
        testhooks::SetFixedClock(t, kTick);
        testhooks::SetOsVersion(6, 1, 7601, 2);
        SetJobOutputSinkForTesting(&sink_);
    }
    void TearDown() override {
        SetJobOutputSinkForTesting(nullptr);
        SetRenderServiceFault(RenderServiceFault::kNone);
        testhooks::ClearFixedClock();
        SamplePrinterTest::TearDown();
    }

    static void Set(Pdev* pdev, DDMID id, int64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(id, &pdev->devmode, pdev->printer_data, &type, &size, &slot),
                  settings::kItemDone)
            << id;
        ASSERT_EQ(settings::SetItemValueDirect(&pdev->devmode, pdev->printer_data, id, type, size,
                                               static_cast<uint64_t>(value)),
                  0)
            << id;
    }

    Pdev* EnableA4(const std::vector<std::pair<DDMID, int64_t>>& items) {
        devmode_ = CreateDcDevmode([](DriverDevmode* d, PrinterData*) { UseForm(d, u"A4", 9, 2100, 2970); });
        GDIINFO g{};
        DEVINFO d{};
        Pdev* pdev = Enable(devmode_, &g, &d);
        EXPECT_NE(pdev, nullptr);
        if (pdev != nullptr) {
            for (const auto& [id, value] : items) {
                Set(pdev, id, value);
            }
        }
        return pdev;
    }

    static bool DrawPage(Pdev* pdev, int page) {
        if (EnsurePageForDrawing(pdev) != 0) return false;
        const RECTL rect{100 + page, 200, 1000, 400};
        return FillRectangleMark(pdev, rect, 0x0000FF) == 0;
    }

    // Runs a document of `pages` with the items set; `abort_at_end` ends with an abort.
    Job Run(const std::vector<std::pair<DDMID, int64_t>>& items, std::vector<Page> pages, FLONG end_flags = 0) {
        sink_ = device::MemorySink{};
        Job job;
        Pdev* pdev = EnableA4(items);
        if (pdev == nullptr) return job;
        SetLastError(0);
        job.started = DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7);
        job.start_error = GetLastError();
        if (job.started) {
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_TRUE(DocStartPage(pdev));
                if (pages[i].drawn) {
                    EXPECT_TRUE(DrawPage(pdev, static_cast<int>(i + 1)));
                }
                EXPECT_TRUE(DocSendPage(pdev));
            }
            job.ended = DocEndDoc(pdev, end_flags);
        }
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        job.bytes = sink_.bytes;
        job.aborted = sink_.aborted;
        const device::DecodeResult decoded = device::DecodeKorvaJob(job.bytes.data(), job.bytes.size());
        EXPECT_TRUE(decoded.ok || job.bytes.empty()) << decoded.error << " at " << decoded.error_offset;
        job.lines = device::CommandLines(decoded);
        return job;
    }

    // The page-level commands and the page each fill belongs to, in order.
    static std::vector<std::string> Pages(const Job& job) {
        std::vector<std::string> out;
        for (const std::string& line : job.lines) {
            const std::string name = line.substr(0, 2);
            if (name == "Ec" || name == "FB" || name == "ED" || name == "FC" || name == "FE" || name == "EB") {
                out.push_back(name == "FE" ? line : name);
            } else if (name == "CG") {
                out.push_back("page " + std::to_string(std::stoi(line.substr(3)) - 100));
            }
        }
        return out;
    }

    static size_t Count(const Job& job, const std::string& prefix) {
        return static_cast<size_t>(std::count_if(job.lines.begin(), job.lines.end(), [&](const std::string& l) {
            return l.compare(0, prefix.size(), prefix) == 0;
        }));
    }

    static std::string Joined(const Job& job) {
        std::string out;
        for (const std::string& line : job.lines) out += line + "\n";
        return out;
    }

    static std::vector<Page> Drawn(int n) { return std::vector<Page>(static_cast<size_t>(n)); }

    std::vector<BYTE> devmode_;
    device::MemorySink sink_;
};

// ---- the frame ---------------------------------------------------------------------------------

TEST_F(JobFlowTest, BannerLinesAndJobBeginFollowTheVersion) {
    struct Row {
        int64_t item_8205;
        const char* banner;
    };
    // Below the floor the version is 1.5.1, above the ceiling 2.0.19 (0x13); Windows 6.1.
    const Row rows[] = {
        {0x01000000, "%QZMRQ-1.5.1%\n%WINNT-6.1,MRQDRV-2702.1%\nEA\x90"},
        {0x01030000, "%QZMRQ-2.0.19%\n%WINNT-6.1,MRQDRV-2702.1%\nEA\x90"},
    };
    for (const Row& row : rows) {
        const Job job = Run({{8205, row.item_8205}}, Drawn(1));
        ASSERT_TRUE(job.ended);
        const std::string bytes(job.bytes.begin(), job.bytes.end());
        const size_t at = bytes.find("%QZMRQ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(bytes.substr(at, std::strlen(row.banner)), row.banner);
        // The PJL header comes first and ends by entering the language.
        EXPECT_EQ(bytes.compare(0, 9, "\x1B%-12345X"), 0);
        EXPECT_NE(bytes.rfind("@PJL ENTER LANGUAGE=KORVA\n", at), std::string::npos);
    }
}

TEST_F(JobFlowTest, CommentsCarryTheElapsedTimeAndGoOutIn255BytePieces) {
    Pdev* pdev = EnableA4({});
    ASSERT_NE(pdev, nullptr);
    device::OutputStream* stream = device::CreateOutputStream(nullptr);
    device::MemorySink sink;
    ASSERT_EQ(device::OpenOnMemorySink(stream, &sink), 0);
    pdev->command_layer = device::CreateCommandLayer({stream, 0x01010501, 0, 0});
    ASSERT_EQ(StartJobClock(pdev), 0);
    EXPECT_EQ(pdev->doc_page.job_start_tick, kTick);
    ASSERT_EQ(WriteStepLabel(pdev, 1), 0);
    EXPECT_EQ(WriteStepLabel(pdev, 5), -1);
    EXPECT_EQ(WriteStepLabel(pdev, 9), -1);
    // 'E' 'P', a length byte, then "\"[0ms]StartPage\"".
    const std::string label = std::string("EP\x10") + "\"[0ms]StartPage\"";
    // 300 bytes in all: two quotes, "[0ms]" and 293 characters of text... which the
    // 260-byte text area cuts: the date and names make up the rest.
    std::u16string name(60, u'd');
    std::memcpy(pdev->job_options.document_name, name.c_str(), (name.size() + 1) * 2);
    DWORD needed = 0;
    (void)GetPrinterW(printer_, 5, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 5, info.data(), needed, &needed));
    const std::u16string port(reinterpret_cast<PRINTER_INFO_5W*>(info.data())->pPortName);
    // 2 quotes + 21 date + "[" 60 "][" port "]" + 5 time + text = 300.
    const size_t text_length = 300 - 2 - 21 - (4 + 60 + port.size()) - 5;
    ASSERT_LE(text_length, 260u);
    const std::u16string text(text_length, u't');
    ASSERT_EQ(WriteStreamComment(pdev, text.c_str(), 6), 0);
    ASSERT_EQ(device::FlushOutput(stream), 0);
    const std::string bytes(sink.bytes.begin(), sink.bytes.end());
    EXPECT_EQ(bytes.substr(0, label.size()), label);
    const std::string comment = "\"[2026,12/15,01:02:03][" + std::string(60, 'd') + "][" +
                                std::string(port.begin(), port.end()) + "][0ms]" + std::string(text_length, 't') + "\"";
    ASSERT_EQ(comment.size(), 300u);
    const std::string expected =
        std::string("EP\xFF", 3) + comment.substr(0, 255) + std::string("EP\x2D", 3) + comment.substr(255);
    EXPECT_EQ(bytes.substr(label.size()), expected);
    device::DestroyCommandLayer(static_cast<device::CommandLayer*>(pdev->command_layer));
    pdev->command_layer = nullptr;
    device::DestroyOutputStream(stream);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(JobFlowTest, TrailerRunsFromTheUelThroughTheJobInformationToEoj) {
    const Job job = Run({{12, 2}, {18, 0}}, Drawn(2));
    ASSERT_TRUE(job.ended);
    const std::string bytes(job.bytes.begin(), job.bytes.end());
    const size_t eb = bytes.rfind("EB");
    ASSERT_NE(eb, std::string::npos);
    const std::string trailer = bytes.substr(eb + 2);
    const std::string head = "\x1B%-12345X@PJL COMMENT QZJOBINFO VERSION=";
    EXPECT_EQ(trailer.substr(0, head.size()), head);
    EXPECT_NE(trailer.find("@PJL EOJ"), std::string::npos);
    // The values the job gives: printer copies of an uncollated job are page copies; A4
    // is 210.0 x 297.0, sent by size (the sample's papers carry no printer code); tray
    // 257 is INTRAY 4; a colour page.
    for (const char* line : {"QZJOBINFO PDLTYPE=PDL[KORVA]:VERSION[1.5.1]\n", "QZJOBINFO JOBTYPE=PRINT\n",
                             "QZJOBINFO JOBCOPIES=1\n", "QZJOBINFO PAGECOPIES=2\n", "QZJOBINFO DUPLEXTYPE=SIMPLEX\n",
                             "QZJOBINFO NUP=1\n", "QZJOBINFO LOGICALPAGES=2\n", "QZJOBINFO ESTIMATEDSHEETS=4\n",
                             "QZJOBINFO PAGEINFO=SIZE[*210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[4]:DUPLEX[SIMPLEX]\n"})
        EXPECT_NE(trailer.find(line), std::string::npos) << line << " in\n" << trailer;
    const Job collated = Run({{12, 2}, {18, 1}}, Drawn(1));
    const std::string c(collated.bytes.begin(), collated.bytes.end());
    EXPECT_NE(c.find("QZJOBINFO JOBCOPIES=2\n"), std::string::npos);
    EXPECT_NE(c.find("QZJOBINFO PAGECOPIES=1\n"), std::string::npos);
}

// ---- page order ----------------------------------------------------------------------------------

TEST_F(JobFlowTest, PageOrderOfDuplexNupAndReverseJobs) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        int pages;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> one = {"Ec", "page 1", "FB", "ED"};
    const Row rows[] = {
        {"simplex", {}, 2, {"Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB", "ED", "EB"}},
        {"duplex, 3 pages: no blank back face",
         {{16, 2}},
         3,
         {"Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 3", "FB", "ED", "EB"}},
        // Held pages replayed last to first; the blank back face stored at the end comes first.
        {"duplex, 3 pages, reverse order",
         {{16, 2}, {1312, 1}},
         3,
         {"Ec", "FB", "ED", "Ec", "page 3", "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 1", "FB", "ED", "EB"}},
        {"simplex, 3 pages, reverse order",
         {{1312, 1}},
         3,
         {"Ec", "page 3", "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 1", "FB", "ED", "EB"}},
        // Four cells on the first side, two on the second, closed at the end.
        {"4-up of 6",
         {{295, 4}},
         6,
         {"Ec", "page 1", "page 2", "page 3", "page 4", "FB", "ED", "Ec", "page 5", "page 6", "FB", "ED", "EB"}},
        // Collated copies made by the driver: the held pages once per copy, 'FC' between
        // the copies from version 1.9.3.
        {"driver copies",
         {{12, 2}, {18, 1}, {8205, 0x01010903}},
         2,
         {"Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB", "ED", "FC", "Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB",
          "ED", "EB"}},
        // The sample imposes from the outermost sheet inward: sides (1, -), (-, 2),
        // (3, -), (5, 4); a full side is the larger page with the page start, then the
        // smaller with 'FB' and 'ED'.
        {"booklet of 5",
         {{321, 2}},
         5,
         {"Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 3", "FB", "ED", "Ec", "page 5", "page 4",
          "FB", "ED", "EB"}},
        // Divided by 2 sheets: a booklet of 8 pages whenever 8 are stored, 4 at the end.
        {"booklet of 20 in divisions of 2 sheets",
         {{321, 2}, {446, 2}, {323, 2}},
         20,
         {"Ec", "page 8", "page 1", "FB", "ED", "Ec", "page 7", "page 2", "FB", "ED", "Ec", "page 6", "page 3", "FB", "ED", "Ec", "page 5", "page 4", "FB", "ED", "Ec", "page 16", "page 9", "FB", "ED", "Ec", "page 15", "page 10", "FB", "ED", "Ec", "page 14", "page 11", "FB", "ED", "Ec", "page 13", "page 12", "FB", "ED", "Ec", "page 20", "page 17", "FB", "ED", "Ec", "page 19", "page 18", "FB", "ED", "EB"}},
    };
    for (const Row& row : rows) {
        const Job job = Run(row.items, Drawn(row.pages));
        ASSERT_TRUE(job.started) << row.name << ": error " << job.start_error;
        EXPECT_TRUE(job.ended) << row.name;
        EXPECT_EQ(Pages(job), row.expected) << row.name;
    }
}

TEST_F(JobFlowTest, NupCellsAndTheLeftOverSide) {
    const Job job = Run({{295, 4}}, Drawn(6));
    ASSERT_TRUE(job.ended);
    // The second side is closed by the document end.
    EXPECT_EQ(Count(job, "EP 27 \"\\\"[0ms]EndJob with left Nup"), 1u) << Joined(job);
    // Four different cell transforms on the first side, two of them again on the second.
    std::vector<std::string> transforms;
    for (const std::string& l : job.lines)
        if (l.compare(0, 2, "Aa") == 0) transforms.push_back(l);
    ASSERT_EQ(transforms.size(), 6u);
    EXPECT_EQ(transforms[4], transforms[0]);
    EXPECT_EQ(transforms[5], transforms[1]);
    EXPECT_NE(transforms[0], transforms[1]);
    EXPECT_NE(transforms[1], transforms[2]);
    EXPECT_NE(transforms[2], transforms[3]);
}

TEST_F(JobFlowTest, OneUpPageTransformOnA4) {
    const Job job = Run({}, Drawn(1));
    ASSERT_TRUE(job.ended);
    // 600 dpi: 72 / 600 = 0.12; the printable area starts 42 (0.1 mm) in: 99.2 dots,
    // 11.9 points; y flips about the printable top: (7015.7 - 99.2) x 0.12 = 830.0.
    const auto it = std::find_if(job.lines.begin(), job.lines.end(),
                                 [](const std::string& l) { return l.compare(0, 2, "Aa") == 0; });
    ASSERT_NE(it, job.lines.end());
    float m[6] = {};
    ASSERT_EQ(std::sscanf(it->c_str(), "Aa %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), 6);
    const float expected[6] = {0.12f, 0, 0, -0.12f, 11.906f, 829.984f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], 0.01) << i;
}

TEST_F(JobFlowTest, SkipBlankPagesAndCopies) {
    std::vector<Page> pages = Drawn(3);
    pages[1].drawn = false;
    const Job off = Run({}, pages);
    EXPECT_EQ(Pages(off), (std::vector<std::string>{"Ec", "page 1", "FB", "ED", "Ec", "FB", "ED", "Ec", "page 3",
                                                    "FB", "ED", "EB"}));
    const Job on = Run({{1334, 1}}, pages);
    EXPECT_EQ(Pages(on),
              (std::vector<std::string>{"Ec", "page 1", "FB", "ED", "Ec", "page 3", "FB", "ED", "EB"}));
    for (int copies : {0, -1}) {
        const Job job = Run({{12, copies}}, Drawn(1));
        ASSERT_TRUE(job.ended) << copies;
        const std::string bytes(job.bytes.begin(), job.bytes.end());
        EXPECT_NE(bytes.find("QZJOBINFO PAGECOPIES=1\n"), std::string::npos) << copies;
        EXPECT_NE(bytes.find("QZJOBINFO JOBCOPIES=1\n"), std::string::npos) << copies;
    }
}

TEST_F(JobFlowTest, AutomaticColourHoldsEachPageUntilItsColourIsKnown) {
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{270, 0}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_EQ(pdev->job_options.color_mode, 0);
    const ULONG fills[] = {0x0000FF, 0x808080};  // red, then grey
    for (ULONG fill : fills) {
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
        EXPECT_EQ(IsPageColorDecided(pdev), 0);
        ASSERT_EQ(FillRectangleMark(pdev, RECTL{100, 200, 1000, 400}, fill), 0);
        ASSERT_TRUE(DocSendPage(pdev));
    }
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> starts;
    for (const std::string& line : device::CommandLines(decoded))
        if (line.compare(0, 2, "Ec") == 0) starts.push_back(line.substr(0, 4));
    // The page start, held in the store, goes out with the colour the page turned out to have.
    EXPECT_EQ(starts, (std::vector<std::string>{"Ec 2", "Ec 1"}));
    const std::string bytes(sink_.bytes.begin(), sink_.bytes.end());
    EXPECT_NE(bytes.find("MODE[COLOR]"), std::string::npos);
    EXPECT_NE(bytes.find("MODE[MONOCHROME]"), std::string::npos);
}

// A `JobHeaderBlock` of `headers`, each in a slot of `slot` bytes; `lengths` overrides
// the declared lengths.
std::vector<uint8_t> HeaderBlock(const std::vector<std::string>& headers, uint32_t slot,
                                 std::vector<uint32_t> lengths = {}) {
    const uint32_t n = static_cast<uint32_t>(headers.size());
    std::vector<uint8_t> block(16 + n * (slot + 4), 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, n), put(4, slot), put(8, 16), put(12, 16 + n * slot);
    for (uint32_t i = 0; i < n; ++i) {
        put(16 + i * slot, lengths.empty() ? static_cast<uint32_t>(headers[i].size()) : lengths[i]);
        std::memcpy(block.data() + 16 + i * slot + 4, headers[i].data(), headers[i].size());
    }
    return block;
}

TEST_F(JobFlowTest, ReadyJobHeadersAreCheckedBeforeUse) {
    const std::string first = "\x1B%-12345X@PJL SET QTY=1\n@PJL ENTER LANGUAGE=KORVA\n";
    const std::string second = "\x1B%-12345X@PJL SET QTY=9\n@PJL ENTER LANGUAGE=KORVA\n";
    Pdev* pdev = EnableA4({});
    ASSERT_NE(pdev, nullptr);
    // Blocks that do not hold what they declare are refused.
    std::vector<uint8_t> block = HeaderBlock({first, second}, 64);
    EXPECT_EQ(StoreJobHeaders(pdev, block.data(), static_cast<ULONG>(block.size() - 1)), -1);
    std::vector<uint8_t> wrong_table = block;
    wrong_table[12] = 17;
    EXPECT_EQ(StoreJobHeaders(pdev, wrong_table.data(), static_cast<ULONG>(wrong_table.size())), -1);
    std::vector<uint8_t> huge_count = block;
    huge_count[3] = 0x40;  // 0x40000002 slots cannot lie in the block
    EXPECT_EQ(StoreJobHeaders(pdev, huge_count.data(), static_cast<ULONG>(huge_count.size())), -1);
    EXPECT_EQ(pdev->job_headers, nullptr);
    ASSERT_EQ(StoreJobHeaders(pdev, block.data(), static_cast<ULONG>(block.size())), 1);
    const uint8_t* bytes = nullptr;
    uint32_t length = 0, placeholder = 7;
    ASSERT_EQ(ReadyJobHeader(pdev, 1, &bytes, &length, &placeholder), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), second);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(ReadyJobHeader(pdev, 2, &bytes, &length, &placeholder), -1);  // slot 2 of 2

    // The job starts with slot 0 as it is.
    sink_ = device::MemorySink{};
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    EXPECT_EQ(std::string(sink_.bytes.begin(), sink_.bytes.begin() + static_cast<long>(first.size())), first);
    EXPECT_EQ(pdev->job_headers, nullptr);  // released with the job

    // A header longer than its slot stops the job at its first page.
    block = HeaderBlock({first}, 64, {61});
    ASSERT_EQ(StoreJobHeaders(pdev, block.data(), static_cast<ULONG>(block.size())), 1);
    sink_ = device::MemorySink{};
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 8));
    ASSERT_TRUE(DocStartPage(pdev));
    EXPECT_FALSE(DrawPage(pdev, 1));
    (void)DocSendPage(pdev);
    EXPECT_FALSE(DocEndDoc(pdev, 0));
    EXPECT_TRUE(sink_.bytes.empty());
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

// ---- refusals and failures -----------------------------------------------------------------------

TEST_F(JobFlowTest, BadSettingsAreRefusedBeforeAnyByte) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        DWORD error;
    };
    const Row rows[] = {
        {"N-up 3", {{295, 3}}, ERROR_INVALID_PARAMETER},
        {"scale 24", {{1281, 1}, {263, 24}}, ERROR_INVALID_PARAMETER},
        {"dmDuplex 5", {{16, 5}}, ERROR_INVALID_PARAMETER},
        {"booklet division without sheets", {{321, 2}, {446, 2}, {323, 0}}, ERROR_INVALID_PARAMETER},
        {"poster", {{321, 1}, {296, 514}}, ERROR_NOT_SUPPORTED},
        {"form registration without a form name", {{336, 1}}, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        const Job job = Run(row.items, Drawn(1));
        EXPECT_FALSE(job.started) << row.name;
        EXPECT_EQ(job.start_error, row.error) << row.name;
        EXPECT_TRUE(job.bytes.empty()) << row.name;
    }
}

TEST_F(JobFlowTest, FailuresDiscardTheJob) {
    // A write that fails while the held pages are replayed: DrvEndDoc fails, nothing stays.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{1312, 1}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, i));
        ASSERT_TRUE(DocSendPage(pdev));
    }
    sink_.fail_after_bytes = sink_.bytes.size() + 100;
    EXPECT_FALSE(DocEndDoc(pdev, 0));
    EXPECT_TRUE(sink_.bytes.empty()) << sink_.bytes.size();
    EXPECT_TRUE(sink_.aborted);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));

    // A device disabled inside a document: no job.
    sink_ = device::MemorySink{};
    pdev = EnableA4({});
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 8));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    EXPECT_TRUE(sink_.bytes.empty());
    EXPECT_TRUE(sink_.aborted);

    // A band store that cannot be made fails the document start.
    SetRenderServiceFault(RenderServiceFault::kBandStore);
    const Job job = Run({}, Drawn(1));
    EXPECT_FALSE(job.started);
    SetRenderServiceFault(RenderServiceFault::kNone);

    // A page that would wrap the 16-bit logical page count stops the job.
    sink_ = device::MemorySink{};
    pdev = EnableA4({});
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 9));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    pdev->doc_page.logical_pages = 0xFFFF;
    EXPECT_FALSE(DocSendPage(pdev));
    EXPECT_TRUE(pdev->doc_page.aborted);
    EXPECT_FALSE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    EXPECT_TRUE(sink_.bytes.empty());

    // An abort after two pages discards them.
    const Job aborted = Run({}, Drawn(2), ED_ABORTDOC);
    EXPECT_TRUE(aborted.bytes.empty());
}

}  // namespace
}  // namespace kelv::graphics::testing
