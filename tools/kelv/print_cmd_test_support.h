// The fixture of the kelv print tests: a fresh root with the sample printer (or the
// case's own) installed from a template, pages written into it, jobs listed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "command_test_support.h"
#include "platform/testhooks.h"
#include "testing/model_sources.h"
#include "testing/pravik_install.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "testing/ttf_writer.h"
#include "win/windows.h"

namespace kelv::tool {

inline constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";
inline constexpr char kSpoolFolder[] = "c/Windows/System32/spool/PRINTERS/";

class PrintCommand : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // Installed once per program and copied: the printer add itself is checked in
        // PrintersOfTwoModelsPrintSideBySide and by kelv_cli_test.
        const auto run = kelv::testing::AddPrinterFromTemplate(root(), PrinterName(), ModelFile());
        ASSERT_EQ(run.status, 0) << run.out;
        WriteHostFile(std::string(kDriverFolder) + "kelv.cfg", "[LOG]\r\nLog=3\r\n");
    }
    // The printer every case starts with, and its model in the build's output folder.
    virtual std::string PrinterName() const { return "Demo"; }
    virtual std::string ModelFile() const { return "KVC5500.DDD"; }
    std::string Page(const std::string& name, const std::string& root_attributes, const std::string& fill) {
        WriteHostFile(name, "<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv' " + root_attributes +
                                ">\n  <rect x='10' y='10' width='96' height='48' fill='" + fill + "'/>\n</svg>\n");
        return root() + "/" + name;
    }
    bool Exists(const std::string& relative) const {
        struct stat st;
        return stat((root() + "/" + relative).c_str(), &st) == 0;
    }
    // The listing of the job that kelv print makes of `arguments` (pages and options).
    std::string PrintedJob(const std::string& arguments) {
        const auto run = RunKelv("print Demo " + arguments + " -o " + root() + "/job.prn");
        EXPECT_EQ(run.status, 0) << run.out;
        const auto dump = RunKelv("dump " + root() + "/job.prn");
        EXPECT_EQ(dump.status, 0) << dump.out;
        return dump.out;
    }
    std::vector<std::string> TracedCalls() const {
        std::istringstream log(ReadHostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"));
        std::vector<std::string> calls;
        std::string line;
        while (std::getline(log, line))
            if (line.rfind("IN <<", 0) == 0) calls.push_back(line.substr(5));
        return calls;
    }
};

// How often `what` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The glyph outlines each page of a job's listing downloads, without their offsets.
inline std::vector<std::set<std::string>> GlyphsPerPage(const std::string& listing) {
    std::vector<std::set<std::string>> pages;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("; StartPageCommand") != std::string::npos) pages.emplace_back();
        const size_t glyph = line.find("  glyph ");
        if (glyph != std::string::npos && !pages.empty()) pages.back().insert(line.substr(glyph));
    }
    return pages;
}

// The corners of the one outline a page of a listing downloads: its lines; 0 when the
// page downloads no outline or more than one.
inline size_t CornersOfThePagesGlyph(const std::set<std::string>& page) {
    if (page.size() != 1) return 0;
    const std::string& glyph = *page.begin();
    const size_t ops = glyph.find(" : ");
    if (ops == std::string::npos) return 0;
    return static_cast<size_t>(std::count(glyph.begin() + static_cast<ptrdiff_t>(ops), glyph.end(), '2'));
}

// A tiny face of a family no system has, whose "A" is a polygon of the corners given.
inline std::string TinyFace(const std::string& family, const std::vector<kelv::testing::TtfPoint>& corners) {
    const std::vector<uint8_t> bytes =
        kelv::testing::WriteTinyTrueType(1000, {{u'A', 600, {corners}}}, family);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace kelv::tool
