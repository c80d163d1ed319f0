// kelvui's sheets and printer events through its exports, on an installed sample
// printer: document properties with and without a window, the colour profile, scripted
// document sheets for each host, the device sheet editable and read-only, and the
// spooler's events.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "testing/keep_mapped.h"
#include "testing/root_fixture.h"
#include "ui/kelvui.h"
#include "win/compstui.h"
#include "win/spooler_events.h"

namespace kelv::ui {
namespace {

using kelv::settings::DriverDevmode;
using kelv::settings::PrinterData;

constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

template <class F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

uint64_t Item(void* devmode, PrinterData* record, uint16_t id) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    EXPECT_EQ(settings::GetItemValue(id, static_cast<DriverDevmode*>(devmode), record, &type, &size, &slot),
              settings::kItemDone)
        << "item " << id;
    return slot;
}
std::u16string Text(void* devmode, uint16_t id) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    if (settings::GetItemValue(id, static_cast<DriverDevmode*>(devmode), nullptr, &type, &size, &text) !=
            settings::kItemDone ||
        text == nullptr)
        return u"?";
    return text;
}

// The colour tab is the second of the document sheet; its last button is Black and White.
constexpr char kBlackAndWhite[] = "dialog sheet\nchoose 12320 #1\nchoose 1079 \"Black and White\"\nclick 1\n";

class SheetsTest : public settings::testing::PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs"}) LinkBuildFile(f, kDriverFolder);
        // The same built file in every case: mapped once per program.
        kelv::testing::KeepMapped(root() + "/" + kDriverFolder + "libkelvui.so");
        module_ = LoadLibraryW(u"kelvui.dll");
        ASSERT_NE(module_, nullptr);
        document_sheets_ = Export<PFNPROPSHEETUI>(module_, kDocumentPropertySheetsExport);
        device_sheets_ = Export<PFNPROPSHEETUI>(module_, kDevicePropertySheetsExport);
        document_ = Export<DrvDocumentPropertiesProc>(module_, kDocumentPropertiesExport);
        advanced_ = Export<DrvAdvancedDocumentPropertiesProc>(module_, kAdvancedDocumentPropertiesExport);
        profile_ = Export<DrvQueryColorProfileProc>(module_, kQueryColorProfileExport);
        properties_ = Export<PrinterPropertiesProc>(module_, kPrinterPropertiesExport);
        event_ = Export<DrvPrinterEventProc>(module_, kPrinterEventExport);
        upgrade_ = Export<DrvUpgradePrinterProc>(module_, kUpgradePrinterExport);
        ASSERT_TRUE(document_sheets_ && device_sheets_ && document_ && advanced_ && profile_ && properties_ &&
                    event_ && upgrade_);
        printer_ = AddPrinter("Sample", "");  // the spooler tells kelvui: PRINTER_EVENT_INITIALIZE
        ASSERT_NE(printer_, nullptr);
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Sample"), &admin_, &all));
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeWindowingErrors();
        (void)kelv::testhooks::TakeMessageBoxes();
        kelv::testhooks::SetAccessDenied(false);
        kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
        kelv::testhooks::SetUserName(u"");
        kelv::testhooks::SetComputerName(u"");
        if (admin_ != nullptr) ClosePrinter(admin_);
        if (module_ != nullptr) FreeLibrary(module_);
        PrinterModelTest::TearDown();
    }
    // The printer's defaults as an application gets them.
    std::vector<BYTE> Defaults() {
        std::vector<BYTE> out(sizeof(DriverDevmode));
        EXPECT_EQ(document_(nullptr, printer_, const_cast<LPWSTR>(u"Sample"), reinterpret_cast<DEVMODEW*>(out.data()),
                            nullptr, DM_OUT_BUFFER),
                  IDOK);
        return out;
    }
    // A document sheet shown by `kind` over `input`, driven by `script`.
    LONG ShowDocumentSheet(platform::SheetHostKind kind, const std::string& script, DEVMODEW* input,
                           std::vector<BYTE>* output, DWORD* result) {
        std::string error;
        EXPECT_TRUE(kelv::testhooks::LoadWindowScript(script, &error)) << error;
        HWND owner = kelv::testhooks::CreateHeadlessWindow(false);
        SetWindowTextW(owner, kind == platform::SheetHostKind::kApplication ? u"Document - Editor" : u"Printers");
        output->assign(sizeof(DriverDevmode), 0xAB);
        platform::DriverSheetRequest request;
        request.owner = owner;
        request.driver = document_sheets_;
        request.kind = kind;
        request.printer = printer_;
        request.printer_name = u"Sample";
        request.input = input;
        request.output = reinterpret_cast<DEVMODEW*>(output->data());
        const LONG answer = platform::OpenDriverSheet(request, result);
        DestroyWindow(owner);
        return answer;
    }
    std::unique_ptr<PrinterData> StoredRecord() {
        auto record = std::make_unique<PrinterData>();
        DWORD length = sizeof(PrinterData);
        EXPECT_TRUE(settings::ReadStoredPrinterValue(printer_, settings::kStoredPrinterData, record.get(), &length));
        return record;
    }
    std::u16string TempFolder() {
        WCHAR temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        return temp;
    }

    HMODULE module_ = nullptr;
    HANDLE printer_ = nullptr;
    HANDLE admin_ = nullptr;
    PFNPROPSHEETUI document_sheets_ = nullptr;
    PFNPROPSHEETUI device_sheets_ = nullptr;
    DrvDocumentPropertiesProc document_ = nullptr;
    DrvAdvancedDocumentPropertiesProc advanced_ = nullptr;
    DrvQueryColorProfileProc profile_ = nullptr;
    PrinterPropertiesProc properties_ = nullptr;
    DrvPrinterEventProc event_ = nullptr;
    DrvUpgradePrinterProc upgrade_ = nullptr;
};

TEST_F(SheetsTest, DocumentPropertiesWithoutAWindow) {
    // fMode 0, or no output: the size reported to the print system.
    EXPECT_EQ(document_(nullptr, printer_, nullptr, nullptr, nullptr, 0), 1604);
    EXPECT_EQ(document_(nullptr, printer_, nullptr, nullptr, nullptr, DM_COPY), 1604);
    EXPECT_TRUE(advanced_(nullptr, printer_, nullptr, nullptr, nullptr));

    // A public DEVMODE without a private part comes back as 220 bytes, dmDriverExtra 0.
    std::vector<BYTE> input = Defaults();
    reinterpret_cast<DEVMODEW*>(input.data())->dmDriverExtra = 0;
    std::vector<BYTE> output(sizeof(DriverDevmode), 0xAB);
    EXPECT_EQ(document_(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(output.data()),
                        reinterpret_cast<DEVMODEW*>(input.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(output.data())->dmDriverExtra, 0);
    EXPECT_EQ(output[220], 0xAB);
    EXPECT_EQ(output[219 - 0], input[219]);
    // Neither update nor copy: -1.
    EXPECT_EQ(document_(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(output.data()), nullptr, DM_IN_BUFFER),
              -1);
}

// The print system's DocumentPropertiesW goes through the printer's kelvui, with and
// without a window.
TEST_F(SheetsTest, SpoolerDocumentPropertiesReachTheDriver) {
    LPWSTR name = const_cast<LPWSTR>(u"Sample");
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name, nullptr, nullptr, 0), 1604);
    std::vector<BYTE> output(sizeof(DriverDevmode), 0);
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW*>(output.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(Item(output.data(), nullptr, 270), 0u);
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(kBlackAndWhite, &error)) << error;
    std::vector<BYTE> input = output;
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW*>(output.data()),
                                  reinterpret_cast<DEVMODEW*>(input.data()), DM_IN_BUFFER | DM_OUT_BUFFER | DM_PROMPT),
              IDOK);
    EXPECT_EQ(Item(output.data(), nullptr, 270), 1u);
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog sheet\nclick 2\n", &error)) << error;
    EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW*>(output.data()),
                                          reinterpret_cast<DEVMODEW*>(input.data())),
              0);
}

TEST_F(SheetsTest, ColourProfileFitsExactlyOrReportsItsSize) {
    std::vector<BYTE> devmode = Defaults();
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    // "KVC5500.icm": 11 characters and the terminator.
    const ULONG exact = 24;
    std::vector<BYTE> buffer(exact + 2, 0xEE);
    ULONG size = exact, flags = 0;
    EXPECT_TRUE(profile_(printer_, dm, QCP_DEVICEPROFILE, buffer.data(), &size, &flags));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())), u"KVC5500.icm");
    EXPECT_EQ(flags, static_cast<ULONG>(QCP_PROFILEDISK));
    EXPECT_EQ(buffer[exact], 0xEE);
    size = exact - 1;
    SetLastError(0);
    EXPECT_FALSE(profile_(printer_, dm, QCP_DEVICEPROFILE, buffer.data(), &size, &flags));
    EXPECT_EQ(size, exact);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(profile_(printer_, dm, 1, buffer.data(), &size, &flags));
    EXPECT_FALSE(profile_(printer_, nullptr, QCP_DEVICEPROFILE, buffer.data(), &size, &flags));
}

TEST_F(SheetsTest, WrongRecordSizesAreRefused) {
    PROPSHEETUI_INFO info{};
    DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, printer_, nullptr, nullptr, nullptr, 0, 0};
    info.cbSize = sizeof info - 1;
    info.lParamInit = reinterpret_cast<LPARAM>(&header);
    SetLastError(0);
    EXPECT_EQ(document_sheets_(&info, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    info.cbSize = sizeof info;
    header.cbSize = 47;
    EXPECT_EQ(document_sheets_(&info, 0), -1);
    DEVICEPROPERTYHEADER device{23, 0, printer_, nullptr};
    info.lParamInit = reinterpret_cast<LPARAM>(&device);
    EXPECT_EQ(device_sheets_(&info, 0), -1);
    EXPECT_EQ(document_sheets_(nullptr, 0), -1);
    header.cbSize = 47;
    EXPECT_EQ(document_sheets_(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
}

// OK in the document sheet writes back by host: an application's settings go into a
// temporary file named in the returned DEVMODE, the user's preferences and the printer's
// defaults into the stores, and item 439 tells which. A case per host, each a sheet.
struct WriteBackRow {
    platform::SheetHostKind kind;
    uint64_t stored;  // item 439
    bool file;        // item 374 names a new temporary file
    const char* name;
};
void PrintTo(const WriteBackRow& row, std::ostream* out) { *out << row.name; }
class SheetWriteBackTest : public SheetsTest, public ::testing::WithParamInterface<WriteBackRow> {};

TEST_P(SheetWriteBackTest, DocumentSheetWritesBackByHost) {
    const WriteBackRow& row = GetParam();
    std::vector<BYTE> input = Defaults(), output;
    DWORD result = 0;
    EXPECT_EQ(ShowDocumentSheet(row.kind, kBlackAndWhite, reinterpret_cast<DEVMODEW*>(input.data()), &output, &result),
              CPSUI_OK);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
    EXPECT_EQ(Item(output.data(), nullptr, 270), 1u);  // Black and White
    EXPECT_EQ(Item(output.data(), nullptr, 439), row.stored);
    const std::u16string file = Text(output.data(), 374);
    if (row.file) {
        EXPECT_EQ(file.rfind(TempFolder() + u"QZF", 0), 0u) << std::string(file.begin(), file.end());
        EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
        EXPECT_EQ(file, u"");
    }
    EXPECT_EQ(output[1604], 0xAB) << "only the reported size is written";
    EXPECT_TRUE(kelv::testhooks::TakeWindowingErrors().empty());
}
INSTANTIATE_TEST_SUITE_P(Hosts, SheetWriteBackTest,
                         ::testing::Values(WriteBackRow{platform::SheetHostKind::kApplication, 1, true, "Application"},
                                           WriteBackRow{platform::SheetHostKind::kPrintingPreferences, 1, false,
                                                        "Preferences"},
                                           WriteBackRow{platform::SheetHostKind::kPrinterDefaults, 0, false,
                                                        "PrinterDefaults"}),
                         [](const ::testing::TestParamInfo<WriteBackRow>& info) { return std::string(info.param.name); });

TEST_F(SheetsTest, CancelWritesNothing) {
    std::vector<BYTE> input = Defaults(), output;
    DWORD result = 7;
    EXPECT_EQ(ShowDocumentSheet(platform::SheetHostKind::kApplication, "dialog sheet\nchoose 12320 #1\nchoose 1079 \"Black and White\"\nclick 2\n",
                                reinterpret_cast<DEVMODEW*>(input.data()), &output, &result),
              CPSUI_CANCEL);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
    EXPECT_EQ(output[0], 0xAB);
}

// A settings file the application's DEVMODE names is used only when this driver made it:
// a path outside the temp folder, a name of another pattern or one of 200 units is
// forgotten, and OK names a new file of the driver's own. A case per name.
class ForeignFileTest : public SheetsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ForeignFileTest, ForeignSettingsFilesAreForgotten) {
    const std::u16string temp = TempFolder();
    const std::u16string long_name = temp + std::u16string(200 - temp.size(), u'a');
    const std::u16string names[] = {temp + u"..\\QZF1.tmp", temp + u"other.tmp", std::u16string(u"C:\\QZF2.tmp"),
                                    long_name.substr(0, 128)};
    const std::u16string& named = names[GetParam()];
    std::vector<BYTE> input = Defaults(), output;
    ASSERT_EQ(settings::SetItemValueDirect(reinterpret_cast<DriverDevmode*>(input.data()), nullptr, 374,
                                           settings::kTypeString, static_cast<LONG>((named.size() + 1) * 2),
                                           static_cast<const void*>(named.c_str())),
              settings::kItemDone);
    DWORD result = 0;
    EXPECT_EQ(ShowDocumentSheet(platform::SheetHostKind::kApplication, "dialog sheet\nclick 1\n",
                                reinterpret_cast<DEVMODEW*>(input.data()), &output, &result),
              CPSUI_OK);
    const std::u16string file = Text(output.data(), 374);
    EXPECT_NE(file, named);
    EXPECT_EQ(file.rfind(temp + u"QZF", 0), 0u);
}
INSTANTIATE_TEST_SUITE_P(Names, ForeignFileTest, ::testing::Range(0, 4));

// When no temporary name fits item 374 (a temp folder of a long user name), no file is
// written and the item stays empty; the fixed shared names are never used.
TEST_F(SheetsTest, NoTemporaryNameLeavesTheItemEmpty) {
    kelv::testhooks::SetUserName(std::u16string(110, u'u'));
    std::vector<BYTE> input = Defaults(), output;
    DWORD result = 0;
    EXPECT_EQ(ShowDocumentSheet(platform::SheetHostKind::kApplication, "dialog sheet\nclick 1\n",
                                reinterpret_cast<DEVMODEW*>(input.data()), &output, &result),
              CPSUI_OK);
    EXPECT_EQ(Text(output.data(), 374), u"");
    EXPECT_EQ(GetFileAttributesW(u"c:\\qzfdp.tmp"), INVALID_FILE_ATTRIBUTES);
}

// The device sheet: an editable sheet stores the user's change, a read-only one (the
// user may not write printer data) stores nothing and is no failure; a record of a newer
// format stored meanwhile is never overwritten.
TEST_F(SheetsTest, DeviceSheetEditableReadOnlyAndNewerRecord) {
    auto devmode_for_reads = std::make_unique<DriverDevmode>();
    DriverDevmode* d = devmode_for_reads.get();
    const uint64_t duplex = Item(d, StoredRecord().get(), 4103);
    // The options tab lists the model's options in its own order (fax card type, SIP fax,
    // paper series, 8K/16K, memory, high capacity tray, finisher, hard disk, duplex unit,
    // ...); its combo box edits the selected one.
    const std::string other = std::string("dialog sheet\nchoose 12320 #1\nchoose 1046 #8\nchoose 3742 \"") +
                              (duplex != 0 ? "Not Installed" : "Installed") + "\"\nclick 1\n";
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(other, &error)) << error;
    EXPECT_TRUE(properties_(nullptr, printer_));
    EXPECT_EQ(Item(d, StoredRecord().get(), 4103), duplex ^ 1);

    kelv::testhooks::SetAccessDenied(true);
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(
                    "dialog sheet\nchoose 12320 #1\nchoose 1046 #8\nchoose 3742 #0\nchoose 3742 #1\nclick 1\n", &error))
        << error;
    (void)properties_(nullptr, printer_);
    kelv::testhooks::SetAccessDenied(false);
    EXPECT_EQ(Item(d, StoredRecord().get(), 4103), duplex ^ 1);

    // Another driver stored a record of a later format: it stays as it is.
    auto newer = StoredRecord();
    auto devmode = std::make_unique<DriverDevmode>();
    ASSERT_EQ(settings::SetItemValueDirect(devmode.get(), newer.get(), 8204, settings::kTypeUInt16, 2,
                                           Item(devmode.get(), newer.get(), 8204) + 1),
              settings::kItemDone);
    ASSERT_TRUE(settings::WriteStoredPrinterValue(admin_, newer.get(), sizeof(PrinterData), settings::kStoredPrinterData));
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(other, &error)) << error;
    EXPECT_TRUE(properties_(nullptr, printer_));
    EXPECT_EQ(std::memcmp(StoredRecord().get(), newer.get(), sizeof(PrinterData)), 0);
}

// OK in the device sheet while the printer's store refuses every write: the user is told
// in the resource module's words, under the printer's name.
TEST_F(SheetsTest, DeviceSheetThatCannotStoreSaysSo) {
    HMODULE texts = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(texts, nullptr);
    WCHAR expected[257] = {};
    const int units = LoadStringW(texts, 61433, expected, 257);
    FreeLibrary(texts);
    ASSERT_GT(units, 0) << "no string 61433 in kelvrs";
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog sheet\nclick 1\n", &error)) << error;
    (void)kelv::testhooks::TakeMessageBoxes();
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kFailingWrites);
    platform::DriverSheetRequest request;
    request.driver = device_sheets_;
    request.kind = platform::SheetHostKind::kDeviceProperties;
    request.printer = printer_;
    request.printer_name = u"Sample";
    DWORD result = CPSUI_CANCEL;
    (void)platform::OpenDriverSheet(request, &result);
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::u16string(expected));
    EXPECT_EQ(boxes[0].caption, u"Sample");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(SheetsTest, PrinterEvents) {
    // Initialised at AddPrinter: the printer has its identifier and the model's forms.
    BYTE id[16] = {}, again[16] = {};
    ASSERT_TRUE(settings::ReadPrnId(printer_, id));
    DWORD needed = 0, forms = 0, forms_again = 0;
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &forms);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &forms));
    EXPECT_TRUE(event_(const_cast<LPWSTR>(u"Sample"), PRINTER_EVENT_INITIALIZE, 0, 0));
    ASSERT_TRUE(settings::ReadPrnId(printer_, again));
    EXPECT_EQ(std::memcmp(id, again, 16), 0) << "an identifier stays";
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &forms_again);
    buffer.resize(needed);
    ASSERT_TRUE(EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &forms_again));
    EXPECT_EQ(forms_again, forms) << "forms are added once";
    // A user paper slot is a form of 210 x 297 mm named by its display name.
    FORM_INFO_1W* form = nullptr;
    for (DWORD i = 0; i < forms; ++i) {
        auto* f = reinterpret_cast<FORM_INFO_1W*>(buffer.data()) + i;
        if (std::u16string(f->pName) == u"User Paper 1") form = f;
    }
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Size.cx, 210000);
    EXPECT_EQ(form->Size.cy, 297000);

    // Any other event changes nothing and answers TRUE.
    EXPECT_TRUE(event_(const_cast<LPWSTR>(u"Sample"), PRINTER_EVENT_ATTRIBUTES_CHANGED, 0, 0));
    EXPECT_TRUE(event_(const_cast<LPWSTR>(u"No Such Printer"), PRINTER_EVENT_INITIALIZE, 0, 0));

    // Upgrade: level 1 only.
    DRIVER_UPGRADE_INFO_1W upgrade{const_cast<LPWSTR>(u"Sample"), nullptr};
    SetLastError(0);
    EXPECT_FALSE(upgrade_(2, reinterpret_cast<LPBYTE>(&upgrade)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(upgrade_(1, reinterpret_cast<LPBYTE>(&upgrade)));
    upgrade.pPrinterName = const_cast<LPWSTR>(u"No Such Printer");
    EXPECT_FALSE(upgrade_(1, reinterpret_cast<LPBYTE>(&upgrade)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// The spooler's own calls reach the installed kelvui: a connection gets the user-mode
// driver value and its removal the user's settings key; new attributes change nothing;
// a replaced driver upgrades the printer (level 2 refused, level 1 done), which brings
// back a missing form of the model.
TEST_F(SheetsTest, SpoolerEventsReachTheDriver) {
    kelv::testhooks::SetComputerName(u"PRINTHOST");
    LPWSTR marker = const_cast<LPWSTR>(u"SPLUserModePrinterDriver");
    ASSERT_EQ(DeletePrinterDataW(admin_, marker), static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR connection = const_cast<LPWSTR>(u"\\\\PRINTHOST\\Sample");
    ASSERT_TRUE(AddPrinterConnectionW(connection));
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(admin_, marker, &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));

    settings::testing::ContextPtr context(settings::OpenModelContext(admin_));
    ASSERT_NE(context, nullptr);
    auto record = StoredRecord();
    settings::UserSettingInfo info{};
    ASSERT_TRUE(settings::ExtractUserSettingInfo(admin_, context.get(), record.get(), &info));
    ASSERT_TRUE(settings::StoreUserSettingInfo(admin_, context.get(), &info, settings::kUserSectionsAll));
    ASSERT_TRUE(settings::HasPerUserSettingInfo(admin_, context.get()));
    ASSERT_TRUE(DeletePrinterConnectionW(connection));
    EXPECT_FALSE(settings::HasPerUserSettingInfo(admin_, context.get()));

    // New attributes: told while nothing holds the store; the driver changes nothing.
    std::vector<BYTE> level2;
    DWORD bytes = 0;
    (void)GetPrinterW(admin_, 2, nullptr, 0, &bytes);
    level2.resize(bytes);
    ASSERT_TRUE(GetPrinterW(admin_, 2, level2.data(), bytes, &bytes));
    auto* printer = reinterpret_cast<PRINTER_INFO_2W*>(level2.data());
    printer->Attributes |= PRINTER_ATTRIBUTE_SHARED;
    printer->pDevMode = nullptr;
    const auto before = StoredRecord();
    ASSERT_TRUE(SetPrinterW(admin_, 2, level2.data(), 0));
    EXPECT_EQ(std::memcmp(StoredRecord().get(), before.get(), sizeof(PrinterData)), 0);

    // A replaced driver: the form that was deleted is registered again.
    ASSERT_TRUE(DeleteFormW(admin_, const_cast<LPWSTR>(u"User Paper 1")));
    std::vector<BYTE> driver;
    (void)GetPrinterDriverW(admin_, nullptr, 3, nullptr, 0, &bytes);
    driver.resize(bytes);
    ASSERT_TRUE(GetPrinterDriverW(admin_, nullptr, 3, driver.data(), bytes, &bytes));
    auto* installed = reinterpret_cast<DRIVER_INFO_3W*>(driver.data());
    // The modules were installed by name only (they are in the folder already).
    installed->pDriverPath = const_cast<LPWSTR>(u"kelvgr.dll");
    installed->pConfigFile = const_cast<LPWSTR>(u"kelvui.dll");
    installed->pHelpFile = const_cast<LPWSTR>(u"sample.hlp");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, driver.data()));
    EXPECT_FALSE(GetFormW(admin_, const_cast<LPWSTR>(u"User Paper 1"), 1, nullptr, 0, &needed));
    EXPECT_GT(needed, 0u) << "the form is there again";
}

}  // namespace
}  // namespace kelv::ui
