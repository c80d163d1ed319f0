// The outside libraries of the job header, through their doubles installed in the
// test root's driver folder: the printing-instruction block in front of the header,
// the job-control lines at the marker command, the calls in order, and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/model/model_test_support.h"
#include "settings/services/module_services.h"

namespace kelv::settings {
namespace {

// These nine bytes open the header itself. The printing-instruction block, if there is one, comes
// before them.
const std::string UEL = "\x1b%-12345X";
constexpr char kDriverDir[] = "c/Windows/System32/spool/drivers/x64/3/";

// Builds a model that names both libraries. The control library is a parameter, so a case can name
// one that is not in the folder.
std::string Model(const std::string& control_library) {
    std::string ui;
    // Sixteen filler names come before the maker's library in section 36. Its place in the list
    // matters to the lookup, so keep their number.
    for (int i = 0; i < 16; ++i) ui += "\"UI " + std::to_string(i) + "\", ";
    // The value 0x24000C contains 0x4, 0x8 and 0x200000, the masks for the N-up, host address and
    // host name lines. In section 39, 0x20000000 is bit 29 of its word, and 32 + 29 is 61, the
    // maker's capability bit.
    return "file: JOBCTL.DDD\ntitle: \"Ctl\"\nversion: \"Ctl:1.0.1\"\nformat_version: 0x2000\n"
           "model_name: \"Ctl Printer\"\nsections:\n  2: 400\n  5: 2\n  20: \"" +
           control_library + "\"\n  26: 0x24000C\n  36: [" + ui +
           "\"kelvnelkdouble.dll\"]\n  39: [0x20000000, 0]\n"
           "commands:\n  - {id: 1, item: 0, conditions: [], command: \"%MARK\"}\n";
}

class JobControlTest : public testing::ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        // Both doubles must lie in the driver folder, because the code under test joins the
        // model's file name to that folder and looks nowhere else.
        for (const char* lib : {"libkelvnelkdouble.so", "libkelvzorbdouble.so"}) {
            const auto target = std::filesystem::path(root()) / kDriverDir / lib;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(std::filesystem::path(BuildOut()) / lib, target,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        ResetModuleState();
        module_ = LoadLibraryW(u"kelvzorbdouble.dll");
        ASSERT_NE(module_, nullptr);
        // The driver's folder is taken from the module instance, so a module from the test's
        // driver folder stands in for the driver. The state is reset first, so that no earlier
        // instance remains.
        SetModuleInstance(reinterpret_cast<HINSTANCE>(module_));
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_data_ = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        context_.devmode = devmode_;
        context_.printerData = printer_data_;
        context_.printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
        context_.writeJobControlLines = 1;
        // Without this item set to 1, WriteJobOwnerLine returns before writing. The next call sets
        // item 295 to 1, which gives N-up code 0.
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 5203, 1, 4, 1), 0);
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 295, 3, 2, 1), 0);
        // The doubles report their calls as debug output, which Calls() reads back.
        kelv::testhooks::CaptureDebugOutput(true);
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeDebugOutput();  // leave no captured lines to later tests
        kelv::testhooks::CaptureDebugOutput(false);
        // Cleared here as well, so that a case that stops early does not make the doubles fail in
        // later tests.
        unsetenv("KELV_DOUBLE_FAIL");
        ResetModuleState();
        if (module_ != nullptr) FreeLibrary(module_);
        FreeDevmodeBuffer(devmode_);
        GlobalFree(printer_data_);
        ModelFileTest::TearDown();
    }
    // Returns the bytes written, or "error" and the code. The buffer is filled with EE first, so a
    // count larger than what was written shows up as wrong bytes in the comparison.
    std::string Header(const std::string& spinfo) {
        std::string buffer(4096, '\xEE');
        const int n = WriteJobHeader(&main_, &linked_, &context_, spinfo.data(),
                                     static_cast<DWORD>(spinfo.size()), buffer.data(), buffer.size());
        if (n < 0) return "error " + std::to_string(n);
        return buffer.substr(0, static_cast<size_t>(n));
    }
    // Taking the debug output also empties it, so each call returns the lines since the last one.
    // Lines without a double's prefix are dropped.
    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (const std::u16string& line : kelv::testhooks::TakeDebugOutput()) {
            const std::string s = kelv::testing::U8(line);
            if (s.starts_with("nelk: ") || s.starts_with("zorb: ")) calls.push_back(s);
        }
        return calls;
    }

    HMODULE module_ = nullptr;
    DriverDevmode* devmode_ = nullptr;
    PrinterData* printer_data_ = nullptr;
    JobHeaderContext context_;
};

TEST_F(JobControlTest, BlockFirstAndControlLinesAtTheMarker) {
    ASSERT_EQ(Load(Install(Model("kelvzorbdouble.dll"))), kModelOk);
    const std::string block = "@NELK SP1 C0\n";
    // The first term is the 13-byte block, which the size query gets from the maker without
    // fetching it.
    EXPECT_EQ(GetJobHeaderSize(context_.printer, devmode_, &main_, &linked_, "SP1", 3),
              static_cast<int>(block.size()) + 400 + 9 + 20 + 84 + 37 + 67 + 66 + 66 + 183);
    // Discards the maker calls made by the size query, so that the list below holds those of one
    // header.
    Calls();
    EXPECT_EQ(Header("SP1"), block + UEL +
                                 "@PJL SET JOBATTR=\"@NUP=0\"\n"
                                 "@PJL SET JOBATTR=\"@HOSTADDR=127.0.0.1\"\n"
                                 "@PJL SET JOBATTR=\"@OWNER=user@host\"\n"
                                 "@PJL SET JOBATTR=\"@HOSTNAME=kelvhost\"\n");
    // The maker is finished before the first job-control call. The second GetNelk call gets the 13
    // bytes reported by the query. Owner kind 5 follows from the host name capability, and N-up
    // and tray stay 0 in that branch.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "nelk: NELKMaker_Initialize printer",
                           "nelk: NELKMaker_SetSPSetting 3 1 0",
                           "nelk: NELKMaker_GetNelk query 0",
                           "nelk: NELKMaker_GetNelk buffer 13",
                           "nelk: NELKMaker_finalize",
                           "zorb: QBGetZORBStringOfNup 0 size 18",
                           "zorb: QBGetZORBStringOfHostAddress  size 48",
                           "zorb: QBGetZORBStringOfJobOwnerStringFromUserHostName 5 0 0 size 47",
                           "zorb: QBGetZORBStringOfHostNameEx 32 size 47",
                       }));
    // Colour printing: the maker is told so, and the N-up code is 1.
    ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 321, 3, 2, 2), 0);
    EXPECT_EQ(Header("SP1").substr(0, 13), "@NELK SP1 C1\n");
    // Without SPINFO there is no block.
    EXPECT_EQ(Header("").substr(0, UEL.size()), UEL);
}

// The failures fall into two groups: some end the header with an error code, while others just
// leave out the block or one line.
TEST_F(JobControlTest, FailuresOfTheLibraries) {
    ASSERT_EQ(Load(Install(Model("kelvzorbdouble.dll"))), kModelOk);
    struct Case {
        const char* fail;
        std::string expected_start;
    } cases[] = {
        {"QBGetZORBStringOfNup", "error -510"},
        {"QBGetZORBStringOfHostNameEx", "error -510"},
        {"NELKMaker_GetNelk_buffer", "error -730"},
        {"NELKMaker_GetNelk_query", "error -720"},
        {"NELKMaker_SetSPSetting", UEL + "@PJL SET JOBATTR=\"@NUP=0\"\n"},
        {"NELKMaker_Initialize", UEL + "@PJL SET JOBATTR=\"@NUP=0\"\n"},
        // A failing host-address line is left out and the header goes on.
        {"QBGetZORBStringOfHostAddress",
         "@NELK SP1 C0\n" + UEL + "@PJL SET JOBATTR=\"@NUP=0\"\n@PJL SET JOBATTR=\"@OWNER"},
    };
    for (const Case& c : cases) {
        // The variable names the one function that the doubles let fail. Each turn overwrites it,
        // so failures do not add up.
        setenv("KELV_DOUBLE_FAIL", c.fail, 1);
        // Compares the start alone, since a header that goes on has more lines after the part of
        // interest.
        EXPECT_EQ(Header("SP1").substr(0, c.expected_start.size()), c.expected_start) << c.fail;
    }
    unsetenv("KELV_DOUBLE_FAIL");
    // The readers of the first model are released before another is loaded into the same
    // variables.
    ReleaseModelReaders(&main_, &linked_);
    // A library the model names but the folder lacks.
    ASSERT_EQ(Load(Install(Model("missing.dll"))), kModelOk);
    // Empty SPINFO skips the maker, so the error can be put down to the control library, which
    // fails to load.
    EXPECT_EQ(Header(""), "error -510");
}

}  // namespace
}  // namespace kelv::settings
