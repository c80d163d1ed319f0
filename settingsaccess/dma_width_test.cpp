// The 32-bit kelvda and the 64-bit kelvdq give the same answers: the probe of each
// build runs over the same DEVMODE and printer-record bytes and the transcripts must
// be equal. The 32-bit library exports the same names as the 64-bit one.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "settingsaccess/dma_api.h"
#include "testing/elf_symbols.h"
#include "testing/root_fixture.h"

namespace kelv::settingsaccess {
namespace {

// The input file holds the DEVMODE bytes followed directly by the printer record, without a
// header.
constexpr size_t kInputBytes = settings::kDriverDevmodeBytes + settings::kPrinterDataBytes;

// Returns what the command printed on standard output. A failed command is reported inside the
// text, as an "exit status" line that Compare looks for; a pipe that cannot be opened gives an
// empty string.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    // The number added is the raw wait status and not the exit code, so an exit code of 1 usually
    // shows on Linux as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\nexit status " + std::to_string(status);
    return out;
}

using kelv::testing::ReadWholeFile;

// Each test gets its own temporary folder, which holds the input file and the system root given to
// both probes.
class DmaWidthTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelv-dma-width.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { RunCommand("rm -rf '" + folder_ + "'"); }

    // Both transcripts of one input.
    void Compare(const std::vector<uint8_t>& bytes, const char* name) {
        const std::string input = folder_ + "/" + name;
        {
            // The inner block closes the stream, so the bytes are on disk before the probes open
            // the file.
            std::ofstream out(input, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // Set in front of each command, so it reaches only that command and leaves the test's own
        // environment alone.
        const std::string env = "KELV_ROOT='" + folder_ + "/root' ";
        const std::string wide = RunCommand(env + KELV_PROBE64 " '" + input + "'");
        const std::string narrow = RunCommand(env + KELV_M32_RUNNER " " KELV_PROBE32 " '" + input + "'");
        // Without a minimum length, two probes that both printed nothing would count as equal.
        ASSERT_GT(wide.size(), 10000u) << wide.substr(0, 400);
        // Only the 64-bit transcript is searched for the marker. If that one is clean, a failing
        // 32-bit run shows up as a difference below.
        EXPECT_EQ(wide.find("exit status"), std::string::npos) << wide.substr(wide.size() - 200);
        if (wide == narrow) return;
        // Show the first line that differs.
        size_t at = 0;
        while (at < wide.size() && at < narrow.size() && wide[at] == narrow[at]) ++at;
        const size_t line = wide.rfind('\n', at) == std::string::npos ? 0 : wide.rfind('\n', at) + 1;
        ADD_FAILURE() << "64-bit: " << wide.substr(line, 160) << "\n32-bit: " << narrow.substr(line, 160);
    }
    std::string folder_;
};

TEST_F(DmaWidthTest, SameAnswersOnZeroedSettings) {
    Compare(std::vector<uint8_t>(kInputBytes, 0), "zero.bin");
}

// Random bytes reach states that no setter would leave behind, such as numbers out of range and
// texts without a terminator.
TEST_F(DmaWidthTest, SameAnswersOnRandomBytes) {
    // The fixed seed makes every run test the same three inputs, so a failure can be repeated.
    std::mt19937 random(26);
    for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> bytes(kInputBytes);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFF);
        Compare(bytes, "random.bin");
    }
}

// Fills the settings through the API of the build this test is compiled in, then hands the raw
// bytes to both probes. It covers numbers, plain strings, a passcode alias and a font.
TEST_F(DmaWidthTest, SameAnswersOnSettingsAnApplicationWrote) {
    auto devmode = std::make_unique<settings::DriverDevmode>();
    auto printer_data = std::make_unique<settings::PrinterData>();
    std::memset(devmode.get(), 0, sizeof *devmode);
    std::memset(printer_data.get(), 0, sizeof *printer_data);
    // Zero-initialized, so fax_block is null; the identifiers written below must not be those of
    // the fax texts.
    DMAHandle handle{};
    handle.devmode = devmode.get();
    handle.printer_data = printer_data.get();
    ASSERT_EQ(DMA_SetValue(&handle, 0x0007, 2), kDmaOk);
    ASSERT_EQ(DMA_SetValue(&handle, 0x000E, 0x02580258), kDmaOk);
    // The sizes passed for strings here include the terminator: six characters give 7.
    ASSERT_EQ(DMA_SetStringData(&handle, 0x0129, "Sample", 7), kDmaOk);
    ASSERT_EQ(DMA_SetStringData(&handle, 0x012B, "CONFIDENTIAL", 13), kDmaOk);
    ASSERT_EQ(DMA_SetStringData(&handle, 0x9001, "secret", 7), kDmaOk);
    DMALogFontA font{};
    font.lfHeight = -30;
    font.lfWeight = 700;
    std::strcpy(font.lfFaceName, "Courier");
    ASSERT_EQ(DMA_SetLogFontData(&handle, 0x0130, &font, sizeof font), kDmaOk);
    std::vector<uint8_t> bytes(kInputBytes);
    // Same order as kInputBytes: the DEVMODE first, then the printer record right behind it.
    std::memcpy(bytes.data(), devmode.get(), sizeof *devmode);
    std::memcpy(bytes.data() + sizeof *devmode, printer_data.get(), sizeof *printer_data);
    Compare(bytes, "written.bin");
}

TEST(DmaWidthExportsTest, TheThirtyTwoBitLibraryExportsWhatKelvdqExports) {
    const std::string narrow = ReadWholeFile(KELV_KELVDA);
    ASSERT_FALSE(narrow.empty());
    ASSERT_EQ(narrow[4], 1);  // ELFCLASS32
    const char* build_out = getenv("KELV_BUILD_OUT");
    ASSERT_NE(build_out, nullptr);
    const std::string wide = ReadWholeFile(std::string(build_out) + "/libkelvdq.so");
    const std::set<std::string> names = kelv::testing::DefinedDynamicSymbols(narrow);
    // The fixed count catches an export added to or lost from both libraries at once, which the
    // comparison below would let pass. A deliberate change of the exports must update it.
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(names, kelv::testing::DefinedDynamicSymbols(wide));
}

}  // namespace
}  // namespace kelv::settingsaccess
