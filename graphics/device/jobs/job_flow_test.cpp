// Whole jobs through the document and page calls of the physical device on the sample
// printer, gathered in memory and read back with the KORVA job reader: the frame bytes,
// the page order of duplex, N-up, booklet, reverse order and copies, skip-blank, bad
// input refused before any byte, and failing writes that discard the job.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev_test_support.h"
#include "device/jobs/sample_model_test_support.h"
#include "device/korva/command_layer.h"
#include "device/korva/korva_decoder.h"
#include "device/pages/page_color.h"
#include "graphics/color_match.h"
#include "graphics/image_compression.h"
#include "graphics/path_render.h"
#include "model_compiler.h"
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
    bool decoded = false;
    std::string decode_error;  // with its offset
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

    static void SetText(Pdev* pdev, DDMID id, const std::u16string& text) {
        std::vector<WCHAR> buffer(text.begin(), text.end());
        buffer.push_back(0);
        ASSERT_EQ(settings::SetItemValueDirect(&pdev->devmode, pdev->printer_data, id, 6,
                                               static_cast<LONG>(buffer.size() * 2),
                                               static_cast<const void*>(buffer.data())),
                  0)
            << id;
    }

    Pdev* EnableA4(const std::vector<std::pair<DDMID, int64_t>>& items) {
        devmode_ = CreateDcDevmode([this](DriverDevmode* d, PrinterData*) {
            UseForm(d, u"A4", 9, 2100, 2970);
            if (landscape_) {
                d->dm.dmFields |= 0x1;
                d->dm.dmOrientation = 2;
            }
        });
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

    // A rectangle filled with a solid colour of the device palette (0xRRGGBB).
    static bool FillRed(Pdev* pdev, const RECTL& rect, ULONG color) {
        BRUSHOBJ brush{};
        brush.iSolidColor = color;
        return FillRectangle(pdev, nullptr, rect, &brush, nullptr, 0xF0F0) == 1;
    }

    static bool DrawPage(Pdev* pdev, int page) {
        if (EnsurePageForDrawing(pdev) != 0) return false;
        const RECTL rect{100 + page, 200, 1000, 400};
        return FillRed(pdev, rect, 0xFF0000);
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
        Job done = SinkJob();
        EXPECT_TRUE(done.decoded || done.bytes.empty()) << done.decode_error;
        done.started = job.started;
        done.start_error = job.start_error;
        done.ended = job.ended;
        return done;
    }

    // Prints `pages` drawn pages as one document on an enabled device, which is then
    // disabled: the job the sink holds.
    Job PrintPages(Pdev* pdev, int pages) {
        EXPECT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
        for (int page = 1; page <= pages; ++page) {
            EXPECT_TRUE(DocStartPage(pdev));
            EXPECT_TRUE(DrawPage(pdev, page));
            EXPECT_TRUE(DocSendPage(pdev));
        }
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        return SinkJob();
    }

    // The job the sink holds, decoded.
    Job SinkJob() const {
        Job job;
        job.bytes = sink_.bytes;
        job.aborted = sink_.aborted;
        const device::DecodeResult decoded = device::DecodeKorvaJob(job.bytes.data(), job.bytes.size());
        job.decoded = decoded.ok;
        job.decode_error = decoded.error + " at " + std::to_string(decoded.error_offset);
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

    // As `Pages`, with the media code of each page start ("Ec/2") and the duplex switches.
    static std::vector<std::string> Sides(const Job& job) {
        std::vector<std::string> out;
        for (const std::string& line : job.lines) {
            const std::string name = line.substr(0, 2);
            if (name == "Ec") {
                std::istringstream fields(line.substr(3));
                std::string color, media;
                fields >> color >> media;
                out.push_back("Ec/" + media);
            } else if (name == "FB" || name == "ED" || name == "FC" || name == "EB") {
                out.push_back(name);
            } else if (name == "FE" || name == "FH") {
                out.push_back(line);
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
    bool landscape_ = false;  // A4 landscape pages instead of portrait ones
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
    // is 210.0 x 297.0, a standard paper (no '*'); tray 1 is INTRAY 1; a colour page.
    for (const char* line : {"QZJOBINFO PDLTYPE=PDL[KORVA]:VERSION[1.5.1]\n", "QZJOBINFO JOBTYPE=PRINT\n",
                             "QZJOBINFO JOBCOPIES=1\n", "QZJOBINFO PAGECOPIES=2\n", "QZJOBINFO DUPLEXTYPE=SIMPLEX\n",
                             "QZJOBINFO NUP=1\n", "QZJOBINFO LOGICALPAGES=2\n", "QZJOBINFO ESTIMATEDSHEETS=4\n",
                             "QZJOBINFO PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[SIMPLEX]\n"})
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

// The blank back face that a reversed two-sided job of 3 pages needs goes out first.
// Before version 2.0.0 it ends with 'FB' and is a printed (monochrome) page; from 2.0.0
// it ends with 'FE' 17, is reported as EMPTY and is not counted among the physical pages.
TEST_F(JobFlowTest, ABlankBackFaceIsAPrintedPageOnlyBeforeVersion2) {
    struct Row {
        int64_t version;
        const char* blank_end;
        const char* blank_mode;
        const char* physical_pages;
    };
    const Row rows[] = {
        {0x01010501, "FB", "MODE[MONOCHROME]", "JOBINFO PHYSICALPAGES=4"},
        {0x01020000, "FE 17", "MODE[EMPTY]", "JOBINFO PHYSICALPAGES=3"},
    };
    for (const Row& row : rows) {
        const Job job = Run({{8205, row.version}, {16, 2}, {1312, 1}}, Drawn(3));
        ASSERT_TRUE(job.ended) << row.version;
        ASSERT_TRUE(job.decoded) << job.decode_error;
        const std::vector<std::string> expected = {"Ec",     row.blank_end, "ED", "Ec", "page 3", "FB", "ED", "Ec",
                                                   "page 2", "FB",          "ED", "Ec", "page 1", "FB", "ED", "EB"};
        EXPECT_EQ(Pages(job), expected) << row.version;
        std::vector<std::string> pages;
        for (const std::string& line : job.lines)
            if (line.starts_with("JOBINFO PAGEINFO=")) pages.push_back(line.substr(17));
        const std::string blank = std::string("SIZE[210.0X297.0]:") + row.blank_mode + ":INTRAY[1]:DUPLEX[DUPLEX]";
        const std::string drawn = "SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[DUPLEX]";
        EXPECT_EQ(pages, (std::vector<std::string>{blank, drawn, drawn, drawn})) << row.version;
        EXPECT_EQ(Count(job, row.physical_pages), 1u) << row.version;
    }
}

// The number the page annotation prints is the application's page's own, 1 for the first
// page of each document, whatever the layout makes of the pages: read after the page is
// started, after it is drawn (a blank page is never drawn) and after it is sent.
TEST_F(JobFlowTest, EachPageCarriesItsOwnNumber) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        std::vector<Page> pages;
    };
    std::vector<Page> blank_second = Drawn(3);
    blank_second[1].drawn = false;
    const Row rows[] = {
        {"simplex", {}, Drawn(3)},
        {"4-up: three pages in the cells of one side", {{295, 4}}, Drawn(3)},
        {"reverse order: pages held until the end", {{1312, 1}}, Drawn(3)},
        {"skip blank pages with a blank second page", {{1334, 1}}, blank_second},
    };
    auto number = [](Pdev* pdev) {
        uint32_t page = 0xDEAD;
        EXPECT_EQ(ServeEscape(pdev, kEscGetPageNumber, 0, nullptr, 4, &page), 1);
        return page;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4(row.items);
        ASSERT_NE(pdev, nullptr);
        for (int document = 0; document < 2; ++document) {
            ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
            EXPECT_EQ(number(pdev), 0u) << "document " << document + 1 << " before its first page";
            for (size_t i = 0; i < row.pages.size(); ++i) {
                const uint32_t own = static_cast<uint32_t>(i + 1);
                EXPECT_TRUE(DocStartPage(pdev));
                EXPECT_EQ(number(pdev), own) << "started";
                // A second start inside the page is not a new page.
                EXPECT_TRUE(DocStartPage(pdev));
                if (row.pages[i].drawn) {
                    EXPECT_TRUE(DrawPage(pdev, static_cast<int>(own)));
                }
                EXPECT_EQ(number(pdev), own) << "drawn";
                EXPECT_TRUE(DocSendPage(pdev));
                EXPECT_EQ(number(pdev), own) << "sent";
            }
            EXPECT_TRUE(DocEndDoc(pdev, 0));
        }
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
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
    struct Row {
        bool landscape;
        float expected[6];
    };
    const Row rows[] = {
        // 600 dpi: 72 / 600 = 0.12; the printable area starts 42 (0.1 mm) in: 99.2
        // dots, 11.9 points; y flips about the printable top: (7015.7 - 99.2) x 0.12 =
        // 830.0.
        {false, {0.12f, 0, 0, -0.12f, 11.906f, 829.984f}},
        // A landscape page (6817.3 x 4762.2 printable dots) turns a quarter onto the
        // sheet at full size: content x runs up from 11.9, content y rightward from 11.9.
        {true, {0, 0.12f, 0.12f, 0, 11.906f, 11.906f}},
    };
    for (const Row& row : rows) {
        landscape_ = row.landscape;
        const Job job = Run({}, Drawn(1));
        ASSERT_TRUE(job.ended);
        const auto it = std::find_if(job.lines.begin(), job.lines.end(),
                                     [](const std::string& l) { return l.compare(0, 2, "Aa") == 0; });
        ASSERT_NE(it, job.lines.end());
        float m[6] = {};
        ASSERT_EQ(std::sscanf(it->c_str(), "Aa %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), 6);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], row.expected[i], 0.01) << row.landscape << " " << i;
    }
    landscape_ = false;
}

// The page-level commands with each page transform's six values.
struct Command {
    std::string name;
    std::vector<float> values;
};

std::vector<Command> BookletSides(const std::vector<std::string>& lines) {
    std::vector<Command> out;
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, 2);
        if (name == "Aa") {
            Command c{"Aa", std::vector<float>(6)};
            float* m = c.values.data();
            EXPECT_EQ(std::sscanf(line.c_str(), "Aa %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), 6);
            out.push_back(c);
        } else if (name == "Ec" || name == "FB" || name == "ED" || name == "EB") {
            out.push_back({name, {}});
        } else if (name == "CG") {
            out.push_back({"page " + std::to_string(std::stoi(line.substr(3)) - 100), {}});
        }
    }
    return out;
}

// The booklet sides of `job` against `expected`, transforms to 0.01.
void ExpectBookletSides(const std::vector<std::string>& lines, const std::vector<Command>& expected,
                        const std::string& joined, int64_t binding) {
    const std::vector<Command> got = BookletSides(lines);
    ASSERT_EQ(got.size(), expected.size()) << binding << "\n" << joined;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name) << binding << " at " << i;
        ASSERT_EQ(got[i].values.size(), expected[i].values.size()) << binding << " at " << i;
        for (size_t v = 0; v < got[i].values.size(); ++v)
            EXPECT_NEAR(got[i].values[v], expected[i].values[v], 0.01) << binding << " at " << i << "." << v;
    }
}

TEST_F(JobFlowTest, BookletPagesTurnOntoTheirHalvesOfTheSheet) {
    // A4 pages on A4 sheets at 600 dpi (0.12 point per dot). Both printable areas start
    // 42 (0.1 mm) in: 99.21 dots. The sheet is seen turned a quarter: 6817.32 dots of
    // printable length across, 4762.20 of printable width along. A page (4762.20 x
    // 6817.32 dots) fits half of it at s = 4762.20 / 6817.32 = 2016 / 2886 = 0.698545
    // (across it takes 3326.62 of 3408.66). Pages counted from the booklet's first page:
    // even ones keep the near corner, odd ones the far corner, 6817.32 - 3326.62 =
    // 3490.71 dots (418.885 points) further across.
    // Binding 1: content x runs down the sheet from its printable top (841.890 - 11.906 =
    // 829.984 points), content y leftward from the printable right edge (2058 x 72 / 254
    // = 583.370): {0, -0.12s, -0.12s, 0, 583.370, 829.984}, the odd pages 418.885 lower.
    const std::vector<float> b1_even = {0, -0.0838254f, -0.0838254f, 0, 583.370f, 829.984f};
    const std::vector<float> b1_odd = {0, -0.0838254f, -0.0838254f, 0, 583.370f, 411.099f};
    // Binding 2: each page turned a half about its own centre: content x runs up the
    // sheet from 829.984 - 0.12 x 3326.62 = 430.791, content y rightward from 11.906.
    const std::vector<float> b2_even = {0, 0.0838254f, 0.0838254f, 0, 11.906f, 430.791f};
    const std::vector<float> b2_odd = {0, 0.0838254f, 0.0838254f, 0, 11.906f, 11.906f};
    // Landscape pages (6817.32 x 4762.20 dots) turn a quarter into the same halves and
    // come out upside down: content x runs leftward from 583.370, content y up the sheet
    // from 829.984 - 399.193 = 430.791, odd pages 418.885 lower.
    const std::vector<float> l_even = {-0.0838254f, 0, 0, 0.0838254f, 583.370f, 430.791f};
    const std::vector<float> l_odd = {-0.0838254f, 0, 0, 0.0838254f, 583.370f, 11.906f};
    struct Row {
        int64_t binding;  // item 322
        bool landscape;
        std::vector<Command> expected;
    };
    // Four pages, one sheet: sides (4, 1) and (3, 2) for binding 1, (1, 4) and (3, 2) for
    // binding 2 (the sample imposes from the outermost sheet); the larger page opens the
    // side.
    const Row rows[] = {
        {0,
         false,
         {{"Ec", {}}, {"Aa", b1_odd}, {"page 4", {}}, {"Aa", b1_even}, {"page 1", {}}, {"FB", {}}, {"ED", {}},
          {"Ec", {}}, {"Aa", b1_even}, {"page 3", {}}, {"Aa", b1_odd}, {"page 2", {}}, {"FB", {}}, {"ED", {}},
          {"EB", {}}}},
        {1,
         false,
         {{"Ec", {}}, {"Aa", b2_odd}, {"page 4", {}}, {"Aa", b2_even}, {"page 1", {}}, {"FB", {}}, {"ED", {}},
          {"Ec", {}}, {"Aa", b2_even}, {"page 3", {}}, {"Aa", b2_odd}, {"page 2", {}}, {"FB", {}}, {"ED", {}},
          {"EB", {}}}},
        {0,
         true,
         {{"Ec", {}}, {"Aa", l_odd}, {"page 4", {}}, {"Aa", l_even}, {"page 1", {}}, {"FB", {}}, {"ED", {}},
          {"Ec", {}}, {"Aa", l_even}, {"page 3", {}}, {"Aa", l_odd}, {"page 2", {}}, {"FB", {}}, {"ED", {}},
          {"EB", {}}}},
    };
    for (const Row& row : rows) {
        landscape_ = row.landscape;
        const Job job = Run({{321, 2}, {322, row.binding}}, Drawn(4));
        ASSERT_TRUE(job.ended) << row.binding;
        ExpectBookletSides(job.lines, row.expected, Joined(job), row.binding);
    }
    landscape_ = false;
}

TEST_F(JobFlowTest, TwoUpPagesFillTheBookletCells) {
    // A4 pages two to a booklet cell of an A4 sheet at 600 dpi. The booklet cell is half
    // the sheet scaled back by f = 2016 / 2886 = 0.698545: 4879.66 x 6817.32 dots from
    // the sheet's margins (99.21 dots). Its two cells (1 column, 2 rows, 3408.66 dots
    // high) take a page turned a quarter at k = 4879.66 / 6817.32 = 1 / 2f; the cell
    // goes on its half at f, so each page prints at f x k x 0.12 = 0.06 point per dot,
    // upright on the sheet. The first cell is the upper one: content x runs rightward
    // from (99.21 x (1 - f) + 3507.87 x f) x 0.12 = 297.638 points, the second cell's
    // from 99.21 x 0.12 = 11.906. Four pages make two stored sides of one sheet, each
    // alone on its side: (-, 1) and (2, -). Binding 1: the first side on the upper half,
    // content y down from 829.984, the second on the lower half from 829.984 - 3408.66
    // x 0.12 = 420.945.
    const std::vector<float> b1_p1 = {0.06f, 0, 0, -0.06f, 297.638f, 829.984f};
    const std::vector<float> b1_p2 = {0.06f, 0, 0, -0.06f, 11.906f, 829.984f};
    const std::vector<float> b1_p3 = {0.06f, 0, 0, -0.06f, 297.638f, 420.945f};
    const std::vector<float> b1_p4 = {0.06f, 0, 0, -0.06f, 11.906f, 420.945f};
    // Binding 2: the cell takes the far corner and turns a half about the printable
    // area, so each half comes out turned about its own centre: content x leftward from
    // 297.638 and 583.370, content y up from 420.945 (upper half) and 11.906 (lower).
    const std::vector<float> b2_p1 = {-0.06f, 0, 0, 0.06f, 297.638f, 420.945f};
    const std::vector<float> b2_p2 = {-0.06f, 0, 0, 0.06f, 583.370f, 420.945f};
    const std::vector<float> b2_p3 = {-0.06f, 0, 0, 0.06f, 297.638f, 11.906f};
    const std::vector<float> b2_p4 = {-0.06f, 0, 0, 0.06f, 583.370f, 11.906f};
    // The booklet cell items on (item 1291) with a binding offset of 10 mm (item 324): the
    // cell loses 236.22 / f = 338.16 dots across, so the cells take the pages at k =
    // 4541.50 / 6817.32 = 0.666171, 0.12 x f x k = 0.055842 point per dot. The second
    // side's half starts 6817.32 - f x 4541.50 = 3644.88 dots further: its content y
    // runs down from 841.890 - (99.21 + 3644.88) x 0.12 = 392.598. Each half keeps a
    // 10 mm gap at the fold.
    const std::vector<float> o_p1 = {0.055842f, 0, 0, -0.055842f, 297.638f, 829.984f};
    const std::vector<float> o_p2 = {0.055842f, 0, 0, -0.055842f, 11.906f, 829.984f};
    const std::vector<float> o_p3 = {0.055842f, 0, 0, -0.055842f, 297.638f, 392.598f};
    const std::vector<float> o_p4 = {0.055842f, 0, 0, -0.055842f, 11.906f, 392.598f};
    struct Row {
        int64_t binding;  // item 322
        std::vector<Command> expected;
        std::vector<std::pair<DDMID, int64_t>> cell_items;
    };
    const Row rows[] = {
        {0,
         {{"Ec", {}}, {"Aa", o_p1}, {"page 1", {}}, {"Aa", o_p2}, {"page 2", {}}, {"FB", {}}, {"ED", {}},
          {"Ec", {}}, {"Aa", o_p3}, {"page 3", {}}, {"Aa", o_p4}, {"page 4", {}}, {"FB", {}}, {"ED", {}},
          {"EB", {}}},
         {{1291, 1}, {324, 100}}},
        {0,
         {{"Ec", {}}, {"Aa", b1_p1}, {"page 1", {}}, {"Aa", b1_p2}, {"page 2", {}}, {"FB", {}}, {"ED", {}},
          {"Ec", {}}, {"Aa", b1_p3}, {"page 3", {}}, {"Aa", b1_p4}, {"page 4", {}}, {"FB", {}}, {"ED", {}},
          {"EB", {}}},
         {}},
        {1,
         {{"Ec", {}}, {"Aa", b2_p1}, {"page 1", {}}, {"Aa", b2_p2}, {"page 2", {}}, {"FB", {}}, {"ED", {}},
          {"Ec", {}}, {"Aa", b2_p3}, {"page 3", {}}, {"Aa", b2_p4}, {"page 4", {}}, {"FB", {}}, {"ED", {}},
          {"EB", {}}},
         {}},
    };
    for (const Row& row : rows) {
        // Page order 2 (right to left): the first page takes the upper cell.
        std::vector<std::pair<DDMID, int64_t>> items = {{321, 2}, {295, 2}, {264, 2}, {322, row.binding}};
        items.insert(items.end(), row.cell_items.begin(), row.cell_items.end());
        const Job job = Run(items, Drawn(4));
        ASSERT_TRUE(job.ended) << row.binding;
        ExpectBookletSides(job.lines, row.expected, Joined(job), row.binding);
    }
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
    const ULONG fills[] = {0xFF0000, 0x808080};  // red, then grey
    for (ULONG fill : fills) {
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
        EXPECT_EQ(IsPageColorDecided(pdev), 0);
        ASSERT_TRUE(FillRed(pdev, RECTL{100, 200, 1000, 400}, fill));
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

    // A header longer than its slot is refused when it is pushed.
    block = HeaderBlock({first}, 64, {61});
    EXPECT_EQ(StoreJobHeaders(pdev, block.data(), static_cast<ULONG>(block.size())), -1);
    EXPECT_EQ(pdev->job_headers, nullptr);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

// The form overlay: 'EH' names the form once at job start, 'Eg' places it at every
// logical page start, two on the one side of a 2-up job.
TEST_F(JobFlowTest, TheFormOverlayIsPlacedAtEveryLogicalPage) {
    // 'Eg', length 5, "FORM1", the identity matrix as big-endian floats, kind 0.
    const std::string placement = std::string("Eg\x00\x05", 4) + "FORM1" +
                                  std::string("\x3F\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) +
                                  std::string("\x3F\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) +
                                  std::string(1, '\0');
    const std::string name = std::string("EH\x00\x01\x00\x05", 6) + "FORM1";
    struct Row {
        int64_t nup;
        int pages;
        size_t sides;
    };
    for (const Row& row : {Row{1, 3, 3}, Row{2, 2, 1}}) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4({{8205, 0x01020013}, {339, 1}, {295, row.nup}});
        ASSERT_NE(pdev, nullptr);
        SetText(pdev, 340, u"FORM1");
        const Job job = PrintPages(pdev, row.pages);
        ASSERT_TRUE(job.decoded) << job.decode_error;
        const std::string bytes(job.bytes.begin(), job.bytes.end());
        size_t count = 0;
        for (size_t at = bytes.find(placement); at != std::string::npos; at = bytes.find(placement, at + 1)) ++count;
        EXPECT_EQ(count, static_cast<size_t>(row.pages)) << row.nup;
        const size_t named = bytes.find(name);
        EXPECT_NE(named, std::string::npos);
        EXPECT_EQ(bytes.find(name, named + 1), std::string::npos);
        EXPECT_LT(named, bytes.find(placement));
        EXPECT_EQ(Count(job, "Ec"), row.sides);
        // Each placement follows the "StartPage" label of its logical page.
        for (size_t i = 1; i < job.lines.size(); ++i) {
            if (job.lines[i].starts_with("Eg")) {
                EXPECT_NE(job.lines[i - 1].find("StartPage"), std::string::npos);
            }
        }
    }
}

// ---- posters ----------------------------------------------------------------------------------

// A 2 x 2 poster of one A4 page: the stored page goes out four times, each behind its
// own page start and under the transform of its tile, twice the page's size with the
// tile's quarter of the page on the sheet's printable area.
TEST_F(JobFlowTest, PosterPagesGoOutOncePerTile) {
    for (const bool reverse : {false, true}) {
        sink_ = device::MemorySink{};
        std::vector<std::pair<DDMID, int64_t>> items = {{321, 1}, {296, 514}};
        if (reverse) items.push_back({1312, 1});
        Pdev* pdev = EnableA4(items);
        ASSERT_NE(pdev, nullptr);
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Poster"), 7));
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, 1));
        const PaperBlock sheet = pdev->geometry.sheet_paper;
        EXPECT_EQ(pdev->geometry.layout.poster_columns, 2);
        ASSERT_TRUE(DocSendPage(pdev));
        ASSERT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        const Job job = SinkJob();
        ASSERT_TRUE(job.decoded) << job.decode_error;
        std::vector<std::string> expected;
        for (int tile = 0; tile < 4; ++tile) expected.insert(expected.end(), {"Ec", "page 1", "FB", "ED"});
        expected.push_back("EB");
        EXPECT_EQ(Pages(job), expected);
        // Points of the sheet: its printable corner and one tile (the printable area).
        const float left = sheet.h_offset * 72 / 254.0f, lower = sheet.v_offset * 72 / 254.0f;
        const float tile_w = sheet.printable_width * 72 / 254.0f, tile_h = sheet.printable_length * 72 / 254.0f;
        // Top left, top right, bottom left, bottom right.
        std::vector<std::array<float, 2>> offsets = {
            {left, lower + tile_h}, {left - tile_w, lower + tile_h}, {left, lower + 2 * tile_h},
            {left - tile_w, lower + 2 * tile_h}};
        if (reverse) std::reverse(offsets.begin(), offsets.end());
        std::vector<std::array<float, 6>> transforms;
        for (const std::string& line : job.lines) {
            std::array<float, 6> m{};
            if (std::sscanf(line.c_str(), "Aa %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6)
                transforms.push_back(m);
        }
        ASSERT_EQ(transforms.size(), 4u) << Joined(job);
        for (size_t n = 0; n < 4; ++n) {
            EXPECT_NEAR(transforms[n][0], 0.24f, 1e-3) << n;  // twice 72 / 600
            EXPECT_NEAR(transforms[n][3], -0.24f, 1e-3) << n;
            EXPECT_NEAR(transforms[n][4], offsets[n][0], 0.02) << n << (reverse ? " reverse" : "");
            EXPECT_NEAR(transforms[n][5], offsets[n][1], 0.02) << n << (reverse ? " reverse" : "");
        }
        const std::string bytes(job.bytes.begin(), job.bytes.end());
        EXPECT_NE(bytes.find("QZJOBINFO POSTER=4"), std::string::npos);
    }
}

// With poster marks every sheet carries the twelve marks around its tile's part of the
// sheet: 10 mm inside the printable corner, drawn under a transform sent as it is.
TEST_F(JobFlowTest, PosterMarksOnEverySheet) {
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{321, 1}, {296, 514}, {1285, 1}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Poster"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    const PaperBlock sheet = pdev->geometry.sheet_paper;
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const Job job = SinkJob();
    ASSERT_TRUE(job.decoded) << job.decode_error;
    EXPECT_EQ(Count(job, "Ec"), 4u);
    EXPECT_EQ(Count(job, "BD"), 48u);
    // The marks' origin: the printable corner and 10 mm, y down from the sheet's top.
    const float x = (sheet.h_offset + 100) * 72 / 254.0f;
    const float y = (sheet.length - sheet.v_offset - 100) * 72 / 254.0f;
    size_t marks = 0;
    for (const std::string& line : job.lines) {
        std::array<float, 6> m{};
        if (std::sscanf(line.c_str(), "Aa %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) continue;
        if (std::fabs(m[0] - 0.12f) > 1e-4f) continue;  // not the tiles' (0.24 less the overlap)
        EXPECT_NEAR(m[3], -0.12f, 1e-4) << line;
        EXPECT_NEAR(m[4], x, 0.2) << line;
        EXPECT_NEAR(m[5], y, 0.2) << line;
        ++marks;
    }
    EXPECT_EQ(marks, 4u) << Joined(job);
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

// ---- sheets from other trays, per-page changes -------------------------------------------------

TEST_F(JobFlowTest, CoverSheetFromItsOwnTray) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        std::vector<std::string> expected;
    };
    // The sample feeds A4 from tray 1 (media 1), chosen as the paper tray (an application's
    // paper source leaves no cover tray); the cover tray 3 is media 2. In duplex the cover
    // sheet takes its back from the cover tray too; the tray change after it starts a new
    // sheet without a blank side.
    const Row rows[] = {
        {"simplex",
         {{265, 1}, {332, 1}, {333, 3}},
         {"Ec/2", "page 1", "FB", "ED", "Ec/1", "page 2", "FB", "ED", "Ec/1", "page 3", "FB", "ED", "EB"}},
        {"duplex",
         {{265, 1}, {332, 1}, {333, 3}, {16, 2}},
         {"Ec/2", "page 1", "FB", "ED", "Ec/2", "page 2", "FB", "ED", "Ec/1", "page 3", "FB", "ED", "EB"}},
        // 4-up: the one side of four cells is the cover.
        {"4-up", {{265, 1}, {332, 1}, {333, 3}, {295, 4}}, {"Ec/2", "page 1", "page 2", "page 3", "FB", "ED", "EB"}},
    };
    for (const Row& row : rows) {
        const Job job = Run(row.items, Drawn(3));
        EXPECT_TRUE(job.ended) << row.name;
        EXPECT_EQ(Sides(job), row.expected) << row.name;
    }
}

TEST_F(JobFlowTest, PerPageDuplexFollowsEachPage) {
    // Pages 1 and 2 two-sided, page 3 one-sided, page 4 two-sided short edge: the duplex
    // switch goes out where the mode changes, with 'FC' closing the sheet before it.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{8205, 0x01030000}, {1350, 1}, {4103, 1}, {16, 2}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(pdev->devmode.dm.dmDuplex == 2);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_EQ(pdev->job_options.per_page_duplex, 1u);
    const short modes[] = {2, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        pdev->devmode.dm.dmDuplex = modes[i];
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, i + 1));
        ASSERT_TRUE(DocSendPage(pdev));
    }
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const Job job = SinkJob();
    ASSERT_TRUE(job.decoded) << job.decode_error;
    const std::vector<std::string> expected = {
        "FH 1 2", "Ec/1", "page 1", "FB", "ED", "Ec/1", "page 2", "FB", "ED", "FC", "FH 0 2", "Ec/1", "page 3",
        "FB",     "ED",   "FC",     "FH 1 1", "Ec/1", "page 4", "FB", "ED", "EB"};
    EXPECT_EQ(Sides(job), expected);
}

// Per-page duplex of a document held for reverse order: the replayed sheets send the
// duplex switch where the mode changes, and each page keeps its colour.
TEST_F(JobFlowTest, PerPageDuplexOfAReversedDocument) {
    const short modes[] = {2, 1, 2, 2};
    auto run = [&](int64_t reverse) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4({{8205, 0x01030000}, {1350, 1}, {4103, 1}, {16, 2}, {1312, reverse}});
        EXPECT_NE(pdev, nullptr);
        if (pdev == nullptr) return Job{};
        EXPECT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
        for (int i = 0; i < 4; ++i) {
            pdev->devmode.dm.dmDuplex = modes[i];
            EXPECT_TRUE(DocStartPage(pdev));
            EXPECT_TRUE(DrawPage(pdev, i + 1));
            EXPECT_TRUE(DocSendPage(pdev));
        }
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        return SinkJob();
    };
    const Job forward = run(0);
    const Job reversed = run(1);
    ASSERT_TRUE(forward.decoded) << forward.decode_error;
    ASSERT_TRUE(reversed.decoded) << reversed.decode_error;
    // Held for reverse order, the sheets come out mirrored: 3 and 4 on one two-sided
    // sheet, 2 alone, then the first sheet with a blank back face in place of the 'FC'
    // that closed it when printed forward. Each change of mode sends its switch.
    const std::vector<std::string> expected = {
        "FH 1 2", "Ec/1",   "page 4", "FB",    "ED", "Ec/1", "page 3", "FB",     "ED", "FH 0 2", "Ec/1", "page 2",
        "FB",     "ED",     "FH 1 2", "Ec/1",  "FE 17", "ED", "Ec/1",  "page 1", "FB", "ED",     "EB"};
    EXPECT_EQ(Sides(reversed), expected);
    // Every drawn page keeps its colour ('Ec 2'); only the blank back face is 'Ec 1'.
    EXPECT_EQ(Count(reversed, "Ec 2"), 4u);
    EXPECT_EQ(Count(reversed, "Ec 1"), 1u);
    EXPECT_EQ(Count(reversed, "JOBINFO PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]"), 4u);
    // The blank back face is reported as an empty side, not counted as a printed page.
    EXPECT_EQ(Count(reversed, "JOBINFO PAGEINFO=SIZE[210.0X297.0]:MODE[EMPTY]"), 1u);
    EXPECT_EQ(Count(forward, "JOBINFO PHYSICALPAGES=4"), 1u);
    EXPECT_EQ(Count(reversed, "JOBINFO PHYSICALPAGES=4"), 1u);
}

TEST_F(JobFlowTest, PaperChangedByAResetFinishesTheSheet) {
    // Duplex, paper following the page: page 1 on A4, then the application resets the DC
    // to A5 inside the document. The new record reads its paper again; page 2 goes on a
    // new sheet of A5 (no blank back face is sent: the printer starts the new paper), and
    // the estimated sheets count two.
    sink_ = device::MemorySink{};
    Pdev* first = EnableA4({{16, 2}, {262, 267}});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(DocStartDoc(first, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(first));
    ASSERT_TRUE(DrawPage(first, 1));
    ASSERT_TRUE(DocSendPage(first));
    std::vector<BYTE> a5 = CreateDcDevmode([](DriverDevmode* d, PrinterData*) { UseForm(d, u"A5", 11, 1480, 2100); });
    GDIINFO g{};
    DEVINFO info{};
    Pdev* second = Enable(a5, &g, &info);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(ResetPdev(reinterpret_cast<DHPDEV>(first), reinterpret_cast<DHPDEV>(second)));
    DisablePdev(reinterpret_cast<DHPDEV>(first));
    ASSERT_TRUE(DocStartDoc(second, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(second));
    ASSERT_TRUE(DrawPage(second, 2));
    ASSERT_TRUE(DocSendPage(second));
    ASSERT_TRUE(DocEndDoc(second, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(second));
    const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> starts;
    for (const std::string& line : device::CommandLines(decoded)) {
        if (line.starts_with("Ec") || line.starts_with("FC") || line.starts_with("JOBINFO ESTIMATEDSHEETS")) {
            starts.push_back(line);
        }
    }
    // Standard papers go by their paper code: A4 9, A5 11, with no size.
    EXPECT_EQ(starts, (std::vector<std::string>{"Ec 2 1 9", "Ec 2 1 11", "JOBINFO ESTIMATEDSHEETS=2"}));
    // 'Ec', colour 2, media 1, paper 9: three operand bytes.
    const std::string bytes(sink_.bytes.begin(), sink_.bytes.end());
    EXPECT_NE(bytes.find(std::string("Ec\x02\x01\x09", 5)), std::string::npos);
}

TEST_F(JobFlowTest, ImagesTurnWhenThePaperFeedsTheOtherWay) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        LONG turned;
    };
    // The sheet's paper is A4 (item 262 = 9); the expected feed is 1 for one portrait
    // page a side, 2 for landscape or for 2-up portrait.
    const Row rows[] = {
        {"item 326 says 1, portrait", {{326, 257}}, 0},
        {"item 326 says 2, portrait", {{326, 771}}, 1},
        {"item 326 says 2, 2-up portrait", {{326, 771}, {295, 2}}, 0},
        {"item 326 says 2, landscape", {{326, 1028}, {294, 2}}, 0},
        {"1542: A4 feeds as 2", {{262, 9}, {326, 1542}}, 1},
        {"1542 does not know paper 0: the tray record has no paper 0", {{262, 0}, {326, 1542}}, 0},
        {"item 326 undecided, item 344 says 1", {{326, 5}, {344, 514}}, 0},
        // Neither item decides: tray 1 lists A4 with feed code 1.
        {"tray record, portrait", {{262, 9}, {326, 0}, {344, 0}}, 0},
        {"tray record, landscape", {{262, 9}, {326, 0}, {344, 0}, {294, 2}}, 1},
        {"tray record: paper 11 feeds as 3, taken as 2", {{262, 11}, {326, 0}, {344, 0}}, 1},
    };
    for (const Row& row : rows) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4(row.items);
        ASSERT_NE(pdev, nullptr);
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7)) << row.name;
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, 1)) << row.name;
        EXPECT_EQ(pdev->doc_page.image_rotation, row.turned) << row.name;
        ASSERT_TRUE(DocSendPage(pdev));
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    }
    // Within one job the tray records follow the current tray and paper: paper 11 feeds
    // as 3 (taken as 2) from tray 1, is not listed by tray 2 (code 3), and has code 4 in
    // the bypass tray (the manual feed, 4); A4 feeds as 1 from tray 1.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{262, 11}, {326, 0}, {344, 0}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    struct Turn {
        WORD tray, paper;
        int turned;
    };
    for (const Turn& t : std::vector<Turn>{{1, 11, 1}, {3, 11, 0}, {4, 11, 0}, {1, 11, 1}, {1, 9, 0}}) {
        pdev->doc_page.current_tray = t.tray;
        pdev->geometry.sheet_paper.paper_code = t.paper;
        EXPECT_EQ(DecideImageRotation(pdev), t.turned) << t.tray << " " << t.paper;
    }
    pdev->doc_page.current_tray = 1;
    pdev->geometry.sheet_paper.paper_code = 11;
    ASSERT_TRUE(DocSendPage(pdev));
    EXPECT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

// ---- colour detection, job values, stored output and folders --------------------------------------

TEST_F(JobFlowTest, ADecidedColourPageGoesOutFromTheDrawingGate) {
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{270, 0}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    const RECTL rect{100, 200, 1000, 400};
    ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
    ASSERT_EQ(FillRectangleMark(pdev, rect, 0x808080), 0);  // grey: still undecided
    ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
    EXPECT_NE(pdev->doc_page.store_word, 0);
    ASSERT_EQ(FillRectangleMark(pdev, rect, 0x0000FF), 0);  // red: the page is colour
    // The next drawing call replays what was held and leaves the page store.
    ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
    EXPECT_EQ(pdev->doc_page.store_word, 0);
    ASSERT_EQ(FillRectangleMark(pdev, rect, 0xFF0000), 0);
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> page;
    for (const std::string& line : device::CommandLines(decoded)) {
        if (line.starts_with("Ec") || line.starts_with("AM") || line.starts_with("FB") || line.starts_with("ED"))
            page.push_back(line.starts_with("Ec") ? line.substr(0, 4) : line);
    }
    EXPECT_EQ(page, (std::vector<std::string>{"Ec 2", "AM 2 4 128 128 128", "AM 2 4 255 0 0", "AM 2 4 0 0 255", "FB",
                                              "ED"}));
}

TEST_F(JobFlowTest, ColourCountsGoIntoEachPage) {
    // Colour-usage collection (items 4129, 5153, 5126: capacity 5, every colour but
    // white): page 1 red, blue, red: two colours, so the page start's colour byte is
    // 2 x 16 + 2 and PAGEINFO says COLORS[2]; page 2 grey only is monochrome, 0 colours.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{270, 0}, {4129, 1}, {5153, 1}, {5126, 0x0005}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_EQ(pdev->job_options.color_usage, 1u);
    const std::vector<std::vector<ULONG>> pages = {{0x0000FF, 0xFF0000, 0x0000FF}, {0x808080}};
    for (const auto& fills : pages) {
        ASSERT_TRUE(DocStartPage(pdev));
        for (ULONG fill : fills) {
            ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
            ASSERT_EQ(FillRectangleMark(pdev, RECTL{100, 200, 1000, 400}, fill), 0);
        }
        // Colours are being counted: the page stays held until it ends.
        EXPECT_NE(pdev->doc_page.store_word, 0);
        ASSERT_TRUE(DocSendPage(pdev));
    }
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<std::string> lines;
    for (const std::string& line : device::CommandLines(decoded)) {
        if (line.starts_with("Ec")) lines.push_back(line.substr(0, line.find(' ', 3)));
        if (line.starts_with("JOBINFO PAGEINFO=")) lines.push_back(line.substr(line.find("MODE")));
    }
    // COLORS is written for colour pages only.
    EXPECT_EQ(lines, (std::vector<std::string>{"Ec 34", "Ec 1", "MODE[COLOR]:COLORS[2]:INTRAY[1]:DUPLEX[SIMPLEX]",
                                               "MODE[MONOCHROME]:INTRAY[1]:DUPLEX[SIMPLEX]"}));
}

TEST_F(JobFlowTest, JobValuesOfFaxAndPosterJobs) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        DWORD fax;
        DWORD poster;
        std::vector<std::string> expected;
    };
    // Two sheets done, copies 2; the jobs themselves are refused at document start, so
    // the values are filled on a record set up by hand.
    const Row rows[] = {
        {"print", {}, 0, 0, {"JOBTYPE=PRINT", "STOREDJOBTYPE=IMMEDIATE", "ESTIMATEDSHEETS=4"}},
        {"fax", {{381, 0}, {376, 0}, {1800, 0}}, 1, 0, {"JOBTYPE=TELSEND", "STOREDJOBTYPE=IMMEDIATE", "ESTIMATEDSHEETS=4"}},
        {"fax, cover page", {{381, 0}, {376, 1}, {1800, 0}}, 1, 0, {"JOBTYPE=TELSEND", "STOREDJOBTYPE=IMMEDIATE", "ESTIMATEDSHEETS=3"}},
        {"fax, cover only, delayed", {{381, 1}, {376, 1}, {1800, 1}}, 1, 0, {"JOBTYPE=PRINT", "STOREDJOBTYPE=DELAY", "ESTIMATEDSHEETS=4"}},
        {"poster 2 x 2", {}, 0, 1, {"JOBTYPE=PRINT", "STOREDJOBTYPE=IMMEDIATE", "ESTIMATEDSHEETS=16"}},
    };
    for (const Row& row : rows) {
        Pdev* pdev = EnableA4(row.items);
        ASSERT_NE(pdev, nullptr);
        ASSERT_EQ(CreateJobInfoForPdev(pdev), 0);
        pdev->fax_device = row.fax;
        pdev->job_options.copies = 2;
        pdev->job_options.poster = row.poster;
        pdev->job_options.poster_columns = pdev->job_options.poster_rows = 2;
        pdev->doc_page.sheets_done = 2;
        FillJobInfo(pdev);
        std::string text;
        char chunk[kJobInfoChunkBytes];
        uint32_t more = 1;
        while (more != 0) {
            const int n = WriteJobInfoChunk(pdev, chunk, &more);
            ASSERT_GT(n, 0);
            text.append(chunk, static_cast<size_t>(n));
        }
        for (const std::string& value : row.expected)
            EXPECT_NE(text.find("QZJOBINFO " + value + "\n"), std::string::npos) << row.name << ": " << value;
        DestroyJobInfoForPdev(pdev);
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    }
}

TEST_F(JobFlowTest, StoredOutputFileCopiesTheJobAndIsDeletedAtItsEnd) {
    // Automatic colour: page 2 is held in the page store until its colour is known and
    // then replayed; the copy takes it all the same.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{270, 0}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_EQ(OpenStoredOutputFile(pdev), 0);
    ASSERT_NE(pdev->stored_output_file, nullptr);
    const size_t mark = sink_.bytes.size();
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 2));
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_EQ(CloseStoredOutputFile(pdev), 0);
    std::string host(reinterpret_cast<const char*>(kelv::testing::U8(pdev->stored_output_file).c_str()));
    ASSERT_EQ(host.rfind("C:\\", 0), 0u) << host;
    host = "c/" + host.substr(3);
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_NE(host.find("/QZP"), std::string::npos);
    // The printer received the same bytes as the copy.
    const std::string copy = ReadHostFile(host);
    ASSERT_GE(sink_.bytes.size(), mark);
    EXPECT_EQ(copy, std::string(sink_.bytes.begin() + static_cast<std::ptrdiff_t>(mark), sink_.bytes.end()));
    EXPECT_FALSE(copy.empty());
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    EXPECT_EQ(pdev->stored_output_file, nullptr);
    EXPECT_FALSE(std::filesystem::exists(root() + "/" + host));
    EXPECT_EQ(SendStoredOutputToService(pdev), -1);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(JobFlowTest, FoldersAreMadeLevelByLevel) {
    // A drive path: both levels made, the root untouched; a trailing separator ends it.
    EXPECT_EQ(CreateFolderPath(nullptr, u"C:\\Forms\\Kelv\\"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/c/Forms/Kelv"));
    // Existing levels count as made; slashes separate too.
    EXPECT_EQ(CreateFolderPath(nullptr, u"C:/Forms/Kelv/Jobs"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/c/Forms/Kelv/Jobs"));
    EXPECT_EQ(CreateFolderPath(nullptr, u""), 0);
    // A file in a level's place: the box asks; OK gives -1, Cancel -2.
    WriteHostFile("c/Forms/Blocked", "x");
    for (const auto& [answer, result] : {std::pair{IDOK, -1}, std::pair{IDCANCEL, -2}}) {
        testhooks::ScriptMessageBoxAnswers({answer});
        EXPECT_EQ(CreateFolderPath(nullptr, u"C:\\Forms\\Blocked\\Inner"), result);
        const auto boxes = testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND));
    }
    testhooks::ScriptMessageBoxAnswers({});
    EXPECT_FALSE(std::filesystem::exists(root() + "/c/Forms/Blocked/Inner"));
}

// ---- held pages: copies, divided booklets, damaged records -------------------------------------

TEST_F(JobFlowTest, HeldPagesOfCopiesAndDividedBooklets) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        int pages;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"duplex driver copies of 3 pages at 1.9.3",
         {{16, 2}, {12, 2}, {18, 1}, {8205, 0x01010903}},
         3,
         {"Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 3", "FB", "ED", "FC", "Ec", "page 1",
          "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 3", "FB", "ED", "EB"}},
        // Divisions of 1 sheet (4 pages) of a reversed booklet of 6, held to the end: the
        // last division first, each from its innermost sheet outward.
        {"reversed booklet of 6 in divisions of 1 sheet",
         {{321, 2}, {446, 2}, {323, 1}, {1312, 1}},
         6,
         {"Ec", "page 6", "FB", "ED", "Ec", "page 5", "FB", "ED", "Ec", "page 3", "page 2", "FB", "ED", "Ec", "page 4",
          "page 1", "FB", "ED", "EB"}},
    };
    for (const Row& row : rows) {
        const Job job = Run(row.items, Drawn(row.pages));
        ASSERT_TRUE(job.started) << row.name << ": error " << job.start_error;
        EXPECT_TRUE(job.ended) << row.name;
        EXPECT_EQ(Pages(job), row.expected) << row.name;
    }

    // Below 1.9.3 a blank back face is stored after the odd last page, so each copy ends
    // on a whole sheet, and no 'FC' goes between the copies. (The driver collates only
    // for printers of 1.9.3 and later, so the job's version is lowered by hand here.)
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{16, 2}, {12, 2}, {18, 1}, {8205, 0x01010903}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_EQ(pdev->job_options.driver_copies, 1u);
    pdev->job_options.pdl_version = 0x01010902;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, i));
        ASSERT_TRUE(DocSendPage(pdev));
    }
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const Job job = SinkJob();
    ASSERT_TRUE(job.decoded) << job.decode_error;
    EXPECT_EQ(Pages(job), (std::vector<std::string>{"Ec", "page 1", "FB", "ED", "Ec", "page 2", "FB", "ED", "Ec",
                                                    "page 3", "FB", "ED", "Ec", "FB", "ED", "Ec", "page 1", "FB",
                                                    "ED", "Ec", "page 2", "FB", "ED", "Ec", "page 3", "FB", "ED",
                                                    "Ec", "FB", "ED", "EB"}));
}

TEST_F(JobFlowTest, ADamagedStoredRecordFailsTheReplayAndKeepsTheStateCache) {
    // Held pages (reverse order); page 2 carries a transform record of 8 bytes where 72
    // belong. Replaying it fails and the state cache is on again afterwards; at the end
    // of the document the job fails and nothing is sent.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{1312, 1}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, i));
        if (i == 2) {
            const uint8_t short_record[8] = {};
            ASSERT_EQ(device::WriteStoredRecord(PdevStream(pdev), device::kRecordTransform, 8, short_record), 0);
        }
        ASSERT_TRUE(DocSendPage(pdev));
    }
    auto* layer = static_cast<device::CommandLayer*>(pdev->command_layer);
    ASSERT_EQ(device::EnableStateCache(layer, 1), 1u);
    const WORD first = pdev->doc_page.first_stored;
    EXPECT_EQ(ReplayStoredPage(pdev, first, kReplayPageStart, nullptr, -1), 0);
    EXPECT_EQ(device::EnableStateCache(layer, 1), 1u) << "after a replay";
    EXPECT_EQ(ReplayStoredPage(pdev, static_cast<WORD>(first + 1), kReplayPageStart, nullptr, -1), -1);
    EXPECT_EQ(device::EnableStateCache(layer, 1), 1u) << "after a failed replay";
    EXPECT_FALSE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    EXPECT_TRUE(sink_.bytes.empty());
    EXPECT_TRUE(sink_.aborted);
}

// ---- test models -------------------------------------------------------------------------------

// A printer whose model is the sample's source with a few lines replaced.
class JobFlowModelTest : public JobFlowTest {
  protected:
    using Edits = std::vector<std::pair<std::string, std::string>>;
    virtual Edits ModelEdits() const = 0;

    std::string ModelFile() override {
        // Another main file; the linked file and string modules stay the sample's.
        Edits edits = ModelEdits();
        edits.emplace_back("file: KVC5500.DDD", "file: KVTEST.DDD");
        const auto main_file = kelv::graphics::testing::CompileEditedSample(edits);
        if (!main_file) return "absent";
        WriteHostFile("host-models/" + main_file->name, main_file->bytes);
        return root() + "/host-models/" + main_file->name;
    }
};

// The model names the outside libraries and the colour data in the driver folder.
class OutsideLibrariesTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override {
        return {{"18: {module: 1, id: 105, text: \"~Colour\"}", "18: \"zul.dat\""},
                {"21: \"Fax\"", "21: \"kelvzuldouble.dll\""},
                {"22: \"Finisher\"", "22: \"kelvqzcmpdouble.dll\""}};
    }
    void SetUp() override {
        JobFlowModelTest::SetUp();
        testhooks::CaptureDebugOutput(true);
    }
    void TearDown() override {
        (void)testhooks::TakeDebugOutput();
        testhooks::CaptureDebugOutput(false);
        (void)testhooks::TakeMessageBoxes();
        testhooks::ScriptMessageBoxAnswers({});
        JobFlowModelTest::TearDown();
    }
    // Calls the doubles reported, by their name prefix ("qzcmp: ", "zul: ").
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> calls;
        for (const auto& line : testhooks::TakeDebugOutput()) {
            const std::string s = kelv::testing::U8(line);
            if (s.starts_with(prefix)) calls.push_back(s.substr(prefix.size()));
        }
        return calls;
    }
};

TEST_F(OutsideLibrariesTest, TheCompressorIsBoundForTheJobFromTheDriverFolder) {
    WCHAR* path = GetDriverDirFilePath(printer_, kModelStringCompressor);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), std::u16string(kDriverFolder) + u"kelvqzcmpdouble.dll");
    GlobalFree(path);
    path = GetDriverDirFilePath(printer_, 2);  // "Printer": a name, but no such file is looked for here
    ASSERT_NE(path, nullptr);
    GlobalFree(path);

    struct Row {
        const char* what;
        int64_t version;
        bool slot_a, slot_b;
    };
    const Row rows[] = {
        {"below 1.8.1: no library", 0x01010701, false, false},
        {"1.8.1: slot A", 0x01010801, true, false},
        {"1.9.1: both slots hold one binding", 0x01010901, true, true},
    };
    for (const Row& row : rows) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4({{8205, row.version}});
        ASSERT_NE(pdev, nullptr);
        (void)Calls("qzcmp: ");
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7)) << row.what;
        EXPECT_EQ(pdev->compression[0] != nullptr, row.slot_a) << row.what;
        EXPECT_EQ(pdev->compression[1] != nullptr, row.slot_b) << row.what;
        if (row.slot_a && row.slot_b) {
            EXPECT_EQ(pdev->compression[0], pdev->compression[1]);
        }
        ASSERT_TRUE(DocStartPage(pdev));
        ASSERT_TRUE(DrawPage(pdev, 1));
        ASSERT_TRUE(DocSendPage(pdev));
        EXPECT_TRUE(DocEndDoc(pdev, 0)) << row.what;
        EXPECT_EQ(pdev->compression[0], nullptr);
        EXPECT_EQ(pdev->compression[1], nullptr);
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        // Loaded once and freed once at the end of the document.
        const std::vector<std::string> expected =
            row.slot_a ? std::vector<std::string>{"qzcmp_LoadCompress", "qzcmp_FreeCompress"}
                       : std::vector<std::string>{};
        EXPECT_EQ(Calls("qzcmp: "), expected) << row.what;
        EXPECT_FALSE(sink_.bytes.empty()) << row.what;
    }

    // A library without its entry points is silent: the job prints without it.
    testhooks::HideExport("kelvqzcmpdouble.dll", "qzcmp_GetBitmap");
    const Job job = Run({{8205, 0x01010901}}, Drawn(1));
    testhooks::ClearHiddenExports();
    EXPECT_TRUE(job.ended);
    EXPECT_EQ(Count(job, "EB"), 1u);
}

TEST_F(OutsideLibrariesTest, ColourMatchingTakesTheLibraryFilesAndAsksAboutABrokenProfile) {
    // The outside colour library and its data file come from the driver folder.
    sink_ = device::MemorySink{};
    Pdev* pdev = EnableA4({{270, 2}, {293, 2}, {291, 1}});
    ASSERT_NE(pdev, nullptr);
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_TRUE(DrawPage(pdev, 1));
    ASSERT_NE(pdev->color_match, nullptr);
    EXPECT_NE(static_cast<ColorMatchState*>(pdev->color_match)->library_context, 0u);
    ASSERT_TRUE(DocSendPage(pdev));
    EXPECT_TRUE(DocEndDoc(pdev, 0));
    EXPECT_EQ(pdev->color_match, nullptr);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const std::vector<std::string> calls = Calls("zul: ");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "ZUL_LoadZUL32 C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zul.dat");
    EXPECT_EQ(calls.back().rfind("ZUL_FreeZUL32", 0), 0u) << calls.back();

    // A text profile that cannot be used: Cancel stops the job before a byte of it is
    // kept; OK prints the page without the correction.
    for (const int answer : {IDCANCEL, IDOK}) {
        sink_ = device::MemorySink{};
        pdev = EnableA4({{270, 2}, {293, 2}, {286, 2}, {1303, 1}, {1304, 0}});
        ASSERT_NE(pdev, nullptr);
        SetText(pdev, 1832, u"C:\\profiles\\absent.icc");
        testhooks::ScriptMessageBoxAnswers({answer});
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
        ASSERT_TRUE(DocStartPage(pdev));
        EXPECT_EQ(DrawPage(pdev, 1), answer == IDOK);
        EXPECT_EQ(testhooks::TakeMessageBoxes().size(), 1u);
        if (answer == IDOK) {
            ASSERT_NE(pdev->color_match, nullptr);
            EXPECT_EQ(static_cast<ColorMatchState*>(pdev->color_match)->text_profile, nullptr);
        }
        EXPECT_EQ(DocSendPage(pdev), answer == IDOK);
        EXPECT_EQ(DocEndDoc(pdev, 0), answer == IDOK);
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        if (answer == IDCANCEL) {
            EXPECT_TRUE(sink_.bytes.empty());
            EXPECT_TRUE(sink_.aborted);
        } else {
            const device::DecodeResult decoded = device::DecodeKorvaJob(sink_.bytes.data(), sink_.bytes.size());
            ASSERT_TRUE(decoded.ok) << decoded.error;
            const std::vector<std::string> lines = device::CommandLines(decoded);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("ED"); }),
                      1);
        }
    }
}

// A model whose capability bit 38 offers end and insert sheets.
class InsertSheetsTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override { return {{"39: [0x00000083, 0x00000000]", "39: [0x000000C3, 0x00000000]"}}; }
};

TEST_F(InsertSheetsTest, InsertsGoBeforeTheirSheets) {
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        int pages;
        std::vector<std::string> expected;
    };
    // Inserts from tray 3 (media 2) before sheets 1 and 3; below 1.9.3 nothing marks the
    // insert's back, from it 'FC' does; in reverse order an insert follows its stored
    // page, so it comes out after it.
    const std::vector<std::pair<DDMID, int64_t>> inserts = {{406, 1}, {409, 3}, {1834, 1}, {1835, 3}};
    auto with = [&](std::vector<std::pair<DDMID, int64_t>> more) {
        more.insert(more.begin(), inserts.begin(), inserts.end());
        return more;
    };
    const Row rows[] = {
        {"simplex",
         inserts,
         3,
         {"Ec/2", "FB", "ED", "Ec/1", "page 1", "FB", "ED", "Ec/1", "page 2", "FB", "ED", "Ec/2", "FB", "ED", "Ec/1",
          "page 3", "FB", "ED", "EB"}},
        {"simplex at 1.9.3",
         with({{8205, 0x01010903}}),
         2,
         {"Ec/2", "FB", "ED", "FC", "Ec/1", "page 1", "FB", "ED", "Ec/1", "page 2", "FB", "ED", "EB"}},
        // Duplex: sheet 3 holds page 5; below 1.9.3 an insert gets a blank back of its own.
        {"duplex",
         with({{16, 2}}),
         5,
         {"Ec/2", "FB", "ED", "Ec/2", "FB", "ED", "Ec/1", "page 1", "FB", "ED", "Ec/1", "page 2", "FB", "ED", "Ec/1",
          "page 3", "FB", "ED", "Ec/1", "page 4", "FB", "ED", "Ec/2", "FB", "ED", "Ec/2", "FB", "ED", "Ec/1", "page 5",
          "FB", "ED", "EB"}},
        {"reverse order",
         with({{1312, 1}}),
         2,
         {"Ec/1", "page 2", "FB", "ED", "Ec/1", "page 1", "FB", "ED", "Ec/2", "FB", "ED", "EB"}},
        // The end sheet from tray 3 after the last page.
        {"end sheet", {{405, 1}, {408, 3}}, 1, {"Ec/1", "page 1", "FB", "ED", "Ec/2", "FB", "ED", "EB"}},
    };
    for (const Row& row : rows) {
        const Job job = Run(row.items, Drawn(row.pages));
        EXPECT_TRUE(job.ended) << row.name;
        EXPECT_EQ(Sides(job), row.expected) << row.name;
    }
}

// A model whose capability mask 1024 imposes booklets from the innermost sheet outward.
class BookletOrderTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override { return {{"26: 0x00470000", "26: 0x00470400"}}; }
};

TEST_F(BookletOrderTest, SidesRunFromTheInnermostSheet) {
    // Four sides for 5 pages (0-based positions (4, 3), (2, -), (-, 1), (0, -)); a full
    // side starts with its larger page.
    const Job job = Run({{321, 2}}, Drawn(5));
    ASSERT_TRUE(job.ended);
    EXPECT_EQ(Pages(job), (std::vector<std::string>{"Ec", "page 5", "page 4", "FB", "ED", "Ec", "page 3", "FB", "ED",
                                                    "Ec", "page 2", "FB", "ED", "Ec", "page 1", "FB", "ED", "EB"}));
}

// A model in which tray 2 and the finisher tray refuse the back of a sheet and tray 3
// allows it by its flag word.
class TrayUsabilityTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override {
        return {{"codes: [1, 1, 2, 3], byte: 1}", "codes: [1, 1, 2, 3]}"},
                {"codes: [1, 2], byte: 1}", "codes: [1, 2], word: 1}"},
                {"rect: [122, 20, 150, 60], byte: 1}", "rect: [122, 20, 150, 60]}"}};
    }
};

TEST_F(TrayUsabilityTest, TheBackOfASheetNeedsAUsableTrayPaperAndOutput) {
    Pdev* pdev = EnableA4({});
    ASSERT_NE(pdev, nullptr);
    struct Row {
        const char* what;
        WORD tray;
        DWORD duplex_capable;
        int64_t tray_paper;  // item 388
        int64_t output;      // item 266
        int expected;
    };
    const Row rows[] = {
        {"automatic tray, paper allows it", 7, 1, 1, 0, 1},
        {"automatic tray, paper does not", 7, 0, 1, 0, 0},
        {"tray 1: usable, the paper is not asked", 1, 0, 1, 0, 1},
        {"tray 2 is marked unusable", 3, 1, 1, 0, 0},
        {"tray 3 is usable by its flag word", 2, 1, 1, 0, 1},
        {"a tray the model does not list", 300, 1, 1, 0, 1},
        {"manual feed, plain paper", 4, 1, 1, 0, 1},
        {"manual feed, paper that does not allow it", 4, 0, 1, 0, 0},
        {"manual feed, thick paper loaded", 4, 1, 2, 0, 0},
        {"manual feed, a paper type the model does not list", 4, 1, 9, 0, 1},
        {"output to the centre tray", 7, 1, 1, 1, 1},
        {"output to the finisher tray, marked unusable", 7, 1, 1, 2, 0},
        {"an output the model does not list", 1, 1, 1, 5, 1},
    };
    for (const Row& row : rows) {
        Set(pdev, 388, row.tray_paper);
        Set(pdev, 266, row.output);
        PaperBlock paper{};
        paper.duplex_capable = row.duplex_capable;
        EXPECT_EQ(IsDuplexAllowed(pdev, &paper, row.tray), row.expected) << row.what;
    }
    EXPECT_EQ(IsOptionUsable(pdev, 3, kOptionKindTray), 0);
    EXPECT_EQ(IsOptionUsable(pdev, 1, kOptionKindTrayPaper), 1);
    EXPECT_EQ(IsOptionUsable(pdev, 3, kOptionKindTrayPaper), 0);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    // In a reversed duplex job the odd last page gets its blank back face only when the
    // output may take the back of a sheet.
    const std::vector<std::string> blank_first = {"Ec", "FB", "ED", "Ec", "page 3", "FB", "ED", "Ec", "page 2",
                                                  "FB", "ED", "Ec", "page 1", "FB", "ED", "EB"};
    const Job usable = Run({{16, 2}, {1312, 1}, {266, 1}}, Drawn(3));
    EXPECT_EQ(Pages(usable), blank_first);
    const Job refused = Run({{16, 2}, {1312, 1}, {266, 2}}, Drawn(3));
    EXPECT_EQ(Pages(refused), std::vector<std::string>(blank_first.begin() + 3, blank_first.end()));
}

// A model that names the page-processing library double.
class PageHookVersionTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override {
        return {{"\"UI 14\"", "\"libkelvhookdouble.so\""}, {"\"UI 15\"", "\"kelvhook.names\""}};
    }
};

TEST_F(PageHookVersionTest, PagesForTheHookAreWrittenForVersion191AtMost) {
    struct Row {
        int64_t version;
        DWORD in_page;
        const char* trailer;
    };
    const Row rows[] = {
        {0x01020006, 0x01010901, "VERSION[2.0.6]"},
        {0x01010801, 0x01010801, "VERSION[1.8.1]"},
    };
    for (const Row& row : rows) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4({{1343, 1}, {270, 2}, {8205, row.version}});
        ASSERT_NE(pdev, nullptr);
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(DocStartPage(pdev));
            ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
            EXPECT_EQ(pdev->job_options.pdl_version, row.in_page) << std::hex << row.version;
            EXPECT_EQ(PdlVersionAtLeast(pdev, kGateOrientation), 0);
            ASSERT_TRUE(DrawPage(pdev, i + 1));
            ASSERT_TRUE(DocSendPage(pdev));
            // The job's own version between pages.
            EXPECT_EQ(pdev->job_options.pdl_version, static_cast<DWORD>(row.version));
        }
        EXPECT_TRUE(DocEndDoc(pdev, 0));
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        const std::string bytes(sink_.bytes.begin(), sink_.bytes.end());
        EXPECT_NE(bytes.find(std::string("QZJOBINFO PDLTYPE=PDL[KORVA]:") + row.trailer), std::string::npos)
            << std::hex << row.version;
    }
}

// A model whose file names reach outside the driver folder.
class FolderEscapeTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override {
        return {{"21: \"Fax\"", "21: \"..\\\\kelvzuldouble.dll\""}, {"22: \"Finisher\"", "22: \"C:kelvqzcmpdouble.dll\""}};
    }
};

TEST_F(FolderEscapeTest, NamesWithAFolderPartAreRefused) {
    EXPECT_EQ(GetDriverDirFilePath(printer_, kModelStringColorLibrary), nullptr);
    EXPECT_EQ(GetDriverDirFilePath(printer_, kModelStringCompressor), nullptr);
    // The job prints without the libraries.
    const Job job = Run({{8205, 0x01010901}}, Drawn(1));
    EXPECT_TRUE(job.ended);
    EXPECT_EQ(Count(job, "EB"), 1u);
}

// The model asks for the job-control lines (capability word 0 bit 2: the N-up line) and
// the printing-instruction block (capability bit 61), from the library doubles in the
// driver folder: the job-control strings as string 3, the maker as string 25.
class JobControlLinesTest : public JobFlowModelTest {
  protected:
    Edits ModelEdits() const override {
        return {{"26: 0x00470000", "26: 0x00470004"},
                {"20: \"Scanner\"", "20: \"kelvzorbdouble.dll\""},
                {"39: [0x00000083, 0x00000000]", "39: [0x20000083, 0x00000000]"},
                {"\"UI 24\", \"UI 25\"]", "\"UI 24\", \"kelvnelkdouble.dll\"]"}};
    }
    // The job's PJL header: its bytes up to the KORVA banner.
    std::string Header(const std::vector<std::pair<DDMID, int64_t>>& items, const std::string& spinfo) {
        sink_ = device::MemorySink{};
        Pdev* pdev = EnableA4(items);
        if (pdev == nullptr) return "no device";
        if (!spinfo.empty()) {
            EXPECT_EQ(ServeEscape(pdev, kEscSetSpInfo, static_cast<ULONG>(spinfo.size()), spinfo.data(), 0, nullptr),
                      1);
        }
        const Job job = PrintPages(pdev, 1);
        const std::string bytes(job.bytes.begin(), job.bytes.end());
        return bytes.substr(0, bytes.find("%QZMRQ-"));
    }
};

TEST_F(JobControlLinesTest, TheHeaderCarriesTheNupLineAndThePrintingInstructions) {
    const std::string uel = "\x1B%-12345X";
    const std::string enter = "@PJL ENTER LANGUAGE=KORVA\n";
    struct Row {
        int64_t nup;
        const char* before_enter;  // what the marker writes in front of the language line
    };
    // N-up codes: 2-up 1, 4-up 2, 8-up 4.
    const Row rows[] = {{2, "@PJL SET JOBATTR=\"@NUP=1\"\n"},
                        {4, "@PJL SET JOBATTR=\"@NUP=2\"\n"},
                        {8, "@PJL SET JOBATTR=\"@NUP=4\"\n"}};
    for (const Row& row : rows) {
        const std::string header = Header({{295, row.nup}}, "");
        EXPECT_EQ(header.rfind(uel, 0), 0u) << header;  // no printing instructions pushed
        const std::string tail = std::string("\n") + row.before_enter + enter;
        ASSERT_GE(header.size(), tail.size()) << header;
        EXPECT_EQ(header.substr(header.size() - tail.size()), tail) << row.nup;
    }
    // The printing instructions kelvui pushed come first, in the maker's block
    // ("@NELK", the SPINFO bytes, "C" and the colour flag, a line end).
    const std::string header = Header({{295, 2}}, "SP1");
    EXPECT_EQ(header.rfind("@NELK SP1 C0\n" + uel, 0), 0u) << header;
    EXPECT_NE(header.find("\"@NUP=1\"\n" + enter), std::string::npos) << header;
}

}  // namespace
}  // namespace kelv::graphics::testing
