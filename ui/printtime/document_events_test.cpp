// The print-time events through the stand-in printer DC: kelvui's event (this library,
// installed in-process as the configuration module) and a recording graphics module in
// place of kelvgr, so that every escape kelvui sends is seen with its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/model_context_test_support.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/paper_list.h"
#include "settings/storage/paper_margins.h"
#include "settings/storage/printer_data.h"
#include "settings/services/module_services.h"
#include "testing/child_process.h"
#include "testing/keep_mapped.h"
#include "testing/auth_component_double.h"
#include "testing/pravik_install.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/monitor/pravik_client.h"
#include "testing/recording_graphics_module.h"
#include "settings/items/default_settings.h"
#include "settings/model/device_class.h"
#include "ui/printtime/print_prompt.h"
#include "ui/printtime/document_events.h"
#include "win/commdlg.h"
#include "testing/root_fixture.h"

namespace kelv::ui::printtime {
namespace {

using kelv::testing::RecordedEscape;

constexpr char kModuleFolder[] = "c/kelvui/";

int WINAPI Event(HANDLE printer, HDC dc, int event, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
    return DocumentEvent(printer, dc, event, in_size, in, out_size, out);
}

std::vector<int> Codes(const std::vector<RecordedEscape>& escapes) {
    std::vector<int> codes;
    for (const auto& e : escapes) codes.push_back(e.escape);
    return codes;
}

const RecordedEscape* Find(const std::vector<RecordedEscape>& escapes, int code) {
    for (const auto& e : escapes)
        if (e.escape == code) return &e;
    return nullptr;
}

std::string ReadBuildFile(const std::string& name) {
    const char* out = std::getenv("KELV_BUILD_OUT");
    return kelv::testing::ReadWholeFile(std::string(out != nullptr ? out : ".") + "/" + name);
}

// The sample model's source with `features` put at the head of its feature list: a
// model of a test's own that differs from the sample only where the test needs it.
std::string SampleModelWith(const std::string& features) {
    std::ifstream in(KELV_SAMPLE_MODEL_SOURCE, std::ios::binary);
    std::string yaml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "\nfeatures:\n";
    const size_t at = yaml.find(head);
    if (at == std::string::npos) return {};
    return yaml.insert(at + head.size(), features);
}

class DocumentEventTest : public settings::testing::PrinterModelTest {
  protected:
    static void SetUpTestSuite() {
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    }

    void SetUp() override {
        PrinterModelTest::SetUp();
        // kelvui's own string table names the resource module the events read texts from;
        // the library is kept apart from the driver folder, where the in-process event
        // stands in for it.
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs"}) LinkBuildFile(f, kModuleFolder);
        // The same built file in every case: mapped once per program.
        kelv::testing::KeepMapped(root() + "/" + kModuleFolder + "libkelvui.so");
        self_ = LoadLibraryW(u"C:\\kelvui\\kelvui.dll");
        ASSERT_NE(self_, nullptr);
        saved_instance_ = settings::GetModuleInstance();
        settings::SetModuleInstance(self_);
        platform::RegisterVirtualModule("kelvui.dll", {{"DrvDocumentEvent", reinterpret_cast<void*>(&Event)}});
        kelv::testing::InstallRecordingGraphicsModule();
        kelv::testing::ResetRecording();
        const std::string model = ModelSource();
        // A model of the test's own keeps the sample's string modules.
        if (!model.empty())
            for (const char* f : {"kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"})
                WriteHostFile(std::string(settings::testing::kModelFolder) + f, ReadBuildFile(f));
        printer_ = AddPrinter("Sample", model);
        ASSERT_NE(printer_, nullptr);
    }

    // The printer's model source: empty for the sample model as built.
    virtual std::string ModelSource() { return ""; }

    void TearDown() override {
        if (dc_ != nullptr) DeleteDC(dc_);
        SetFaxSendSheet(nullptr);
        kelv::testhooks::ScriptMessageBoxAnswers({});
        (void)kelv::testhooks::TakeMessageBoxes();
        kelv::testing::ResetRecording();
        kelv::testing::RemoveRecordingGraphicsModule();
        platform::UnregisterVirtualModule("kelvui.dll");
        settings::SetModuleInstance(saved_instance_);
        if (self_ != nullptr) FreeLibrary(self_);
        PrinterModelTest::TearDown();
    }

    // A DC on the sample printer; the settings kelvgr would answer are the DEVMODE the
    // DC was enabled with.
    HDC OpenDc() {
        dc_ = CreateDCW(nullptr, u"Sample", nullptr, nullptr);
        EXPECT_NE(dc_, nullptr);
        auto devmodes = kelv::testing::TakeEnabledDevmodes();
        EXPECT_EQ(devmodes.size(), 1u);
        if (!devmodes.empty() && devmodes[0].size() >= kDevmodeBytes) {
            enabled_.assign(devmodes[0].begin(), devmodes[0].begin() + kDevmodeBytes);
            kelv::testing::ScriptEscape(kEscGetDevmode, 1, enabled_);
        }
        (void)kelv::testing::TakeEscapes();
        return dc_;
    }

    int Raise(int event, ULONG in_size = 0, PVOID in = nullptr, ULONG out_size = 0, PVOID out = nullptr) {
        return DocumentEvent(printer_, dc_, event, in_size, in, out_size, out);
    }

    int CreatePre(const DEVMODEW* devmode, DEVMODEW** supplied) {
        DOCEVENT_CREATEDCPRE in{};
        in.pszDevice = const_cast<LPWSTR>(u"Sample");
        in.pdm = const_cast<DEVMODEW*>(devmode);
        *supplied = nullptr;
        return Raise(DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in, sizeof(DEVMODEW*), supplied);
    }

    int StartDocument(const char16_t* name) {
        DOCINFOW info{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
        const DOCINFOW* pointer = &info;
        return Raise(DOCUMENTEVENT_STARTDOC, sizeof pointer, &pointer);
    }

    HMODULE self_ = nullptr;
    HINSTANCE saved_instance_ = nullptr;
    HANDLE printer_ = nullptr;
    HDC dc_ = nullptr;
    std::vector<uint8_t> enabled_;
};

TEST_F(DocumentEventTest, EventTableAnswersAndRefusals) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    ASSERT_NE(supplied, nullptr);
    EXPECT_EQ(Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied), 1);
    DEVMODEW* none = nullptr;
    struct Row {
        const char* what;
        HANDLE printer;
        HDC dc;
        int event;
        ULONG in_size;
        PVOID in;
        ULONG out_size;
        PVOID out;
        int expected;
    };
    DOCEVENT_CREATEDCPRE create{};
    const Row rows[] = {
        {"ABORTDOC is not handled", printer_, dc_, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr, 0},
        {"ESCAPE is not handled", printer_, dc_, DOCUMENTEVENT_ESCAPE, 0, nullptr, 0, nullptr, 0},
        {"ENDDOCPOST is not handled", printer_, dc_, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr, 0},
        {"an unknown code", printer_, dc_, 99, 0, nullptr, 0, nullptr, 0},
        {"no printer handle", nullptr, dc_, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr, -1},
        {"ENDPAGE without a DC", printer_, nullptr, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr, -1},
        {"ENDDOC without a DC", printer_, nullptr, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr, -1},
        {"STARTDOCPOST without a DC", printer_, nullptr, DOCUMENTEVENT_STARTDOCPOST, 0, nullptr, 0, nullptr, -1},
        {"CREATEDCPOST with no DEVMODE", printer_, dc_, DOCUMENTEVENT_CREATEDCPOST, sizeof none, &none, 0, nullptr, 1},
        {"CREATEDCPOST's input too small for its pointer", printer_, dc_, DOCUMENTEVENT_CREATEDCPOST, 4, &none, 0,
         nullptr, -1},
        {"CREATEDCPRE's input too small for its record", printer_, dc_, DOCUMENTEVENT_CREATEDCPRE, 8, &create,
         sizeof none, &none, -1},
        {"CREATEDCPRE's output too small for a pointer", printer_, dc_, DOCUMENTEVENT_CREATEDCPRE, sizeof create,
         &create, 4, &none, -1},
        {"STARTDOC's input too small for its pointer", printer_, dc_, DOCUMENTEVENT_STARTDOC, 2, &none, 0, nullptr, -1},
        {"RESETDCPRE without a pointer", printer_, dc_, DOCUMENTEVENT_RESETDCPRE, 0, nullptr, sizeof none, &none, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DocumentEvent(r.printer, r.dc, r.event, r.in_size, r.in, r.out_size, r.out), r.expected) << r.what;
    EXPECT_TRUE(kelv::testing::TakeEscapes().empty());
    // DELETEDC answers 1 also for a handle without a record.
    EXPECT_EQ(DocumentEvent(reinterpret_cast<HANDLE>(0x1234), dc_, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
}

TEST_F(DocumentEventTest, TwoRecordsPerHandleGoNewestFirst) {
    OpenDc();
    DEVMODEW* first = nullptr;
    DEVMODEW* second = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &first), 1);
    ASSERT_EQ(CreatePre(nullptr, &second), 1);
    EXPECT_EQ(CountDocumentEventJobs(printer_), 2);
    DocumentEventJob* newest = FindDocumentEventJob(printer_);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->supplied, second);
    // Only the block the record handed out is freed: a foreign pointer is left alone.
    DEVMODEW foreign{};
    DEVMODEW* foreign_pointer = &foreign;
    EXPECT_EQ(Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof foreign_pointer, &foreign_pointer), 1);
    EXPECT_EQ(newest->supplied, second);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
    EXPECT_EQ(CountDocumentEventJobs(printer_), 1);
    DocumentEventJob* older = FindDocumentEventJob(printer_);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->supplied, first);
    EXPECT_EQ(Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof first, &first), 1);
    EXPECT_EQ(older->supplied, nullptr);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
    EXPECT_EQ(CountDocumentEventJobs(printer_), 0);
}

TEST_F(DocumentEventTest, CreateDcTheGraphicsModuleIsEnabledWithTheForm) {
    dc_ = CreateDCW(nullptr, u"Sample", nullptr, nullptr);
    ASSERT_NE(dc_, nullptr);
    const auto devmodes = kelv::testing::TakeEnabledDevmodes();
    ASSERT_EQ(devmodes.size(), 1u);
    const std::vector<uint8_t>& form = devmodes[0];
    ASSERT_EQ(form.size(), kCreateDcBytes);
    const auto* dm = reinterpret_cast<const DEVMODEW*>(form.data());
    EXPECT_EQ(dm->dmDriverExtra, kCreateDcExtra);
    EXPECT_TRUE(IsCreateDcForm(dm));
    // Item 387 is off in the sample's defaults: the paper part of the tail stays zero.
    EXPECT_EQ(std::vector<uint8_t>(form.begin() + kDevmodeBytes + 2, form.begin() + kDevmodeBytes + 16),
              std::vector<uint8_t>(14, 0));
}

class CreateDcFormTest : public DocumentEventTest {
  protected:
    // The form kelvui supplies for `app`, or empty when it supplies none.
    std::vector<uint8_t> Supply(const DEVMODEW* app, int* result = nullptr) {
        DEVMODEW* supplied = nullptr;
        const int r = CreatePre(app, &supplied);
        if (result != nullptr) *result = r;
        std::vector<uint8_t> bytes;
        if (supplied != nullptr) {
            const auto* p = reinterpret_cast<const uint8_t*>(supplied);
            bytes.assign(p, p + kCreateDcBytes);
            (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
        }
        return bytes;
    }
    LONG Item(std::vector<uint8_t>& form, settings::DDMID id) {
        LONG v = -1;
        EXPECT_TRUE(settings::ReadItemNumber(id, reinterpret_cast<DriverDevmode*>(form.data()), nullptr, &v));
        return v;
    }
};

TEST_F(CreateDcFormTest, FormRows) {
    OpenDc();
    std::vector<uint8_t> base = Supply(nullptr);
    ASSERT_EQ(base.size(), kCreateDcBytes);
    EXPECT_EQ(base[kDevmodeBytes], 24);
    EXPECT_EQ(base[kDevmodeBytes + 1], 0);
    // Already in the form and this driver's own: accepted, nothing supplied.
    int result = 0;
    EXPECT_TRUE(Supply(reinterpret_cast<const DEVMODEW*>(base.data()), &result).empty());
    EXPECT_EQ(result, 1);

    // The right sizes with another word at byte 5896: rebuilt.
    std::vector<uint8_t> other_word = base;
    other_word[kDevmodeBytes] = 25;
    EXPECT_EQ(Supply(reinterpret_cast<const DEVMODEW*>(other_word.data()), &result).size(), kCreateDcBytes);
    EXPECT_EQ(result, 1);

    // In the form but not this driver's for this model (another model name in its
    // private part): rebuilt, not passed on.
    std::vector<uint8_t> foreign = base;
    const char16_t other[] = u"Other model";
    std::memcpy(foreign.data() + 224, other, sizeof other);
    const std::vector<uint8_t> rebuilt = Supply(reinterpret_cast<const DEVMODEW*>(foreign.data()), &result);
    ASSERT_EQ(rebuilt.size(), kCreateDcBytes);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::memcmp(rebuilt.data() + 224, base.data() + 224, 64), 0);

    // Item 387 on: the tail carries the paper, its driver id and margins 46 (none stored).
    std::vector<uint8_t> paper = base;
    auto* d = reinterpret_cast<DriverDevmode*>(paper.data());
    ASSERT_TRUE(settings::WriteItemNumber(387, d, nullptr, 1));
    auto* pd = static_cast<PrinterData*>(GlobalAlloc(GPTR, kPrinterDataBytes));
    ASSERT_TRUE(settings::LoadPrinterData(printer_, pd, FindDocumentEventJob(printer_)->model));
    WORD paper_id = 0xFFFF;
    ASSERT_EQ(settings::MapFormIndexToPaperId(printer_, d, pd, d->dm.dmPaperSize, &paper_id), 1);
    BYTE tail[kCreateDcTailBytes] = {};
    EXPECT_EQ(FillCreateDcPaper(printer_, d, pd, tail), 1);
    GlobalFree(pd);
    WORD words[7];
    std::memcpy(words, tail, sizeof words);
    EXPECT_EQ((std::vector<WORD>(words + 1, words + 7)),
              (std::vector<WORD>{static_cast<WORD>(d->dm.dmPaperSize), paper_id, 46, 46, 46, 46}));
}

// A model whose default keeps item 266 (item 1359 on, 266 = 5).
class KeepRuleTest : public CreateDcFormTest {
  protected:
    std::string ModelSource() override {
        return SampleModelWith(R"(  - id: 1359
    name: "Keep the Output Kind"
    list_kind: 1
    default: 2
    options:
      - {name: "Off", value: {type: onoff, value: 0}}
      - {name: "On", value: {type: onoff, value: 1}}
  - id: 266
    name: "Output Kind"
    list_kind: 1
    default: 2
    options:
      - {name: "One", value: {type: u16, value: 1}}
      - {name: "Five", value: {type: u16, value: 5}}
      - {name: "Twelve", value: {type: u16, value: 12}}
      - {name: "Twenty-three", value: {type: u16, value: 23}}
)");
    }
};

TEST_F(KeepRuleTest, DefaultOutputKindComesBackOnlyForTheKeptValues) {
    OpenDc();
    std::vector<uint8_t> base = Supply(nullptr);
    ASSERT_EQ(base.size(), kCreateDcBytes);
    ASSERT_EQ(Item(base, 1359), 1);
    ASSERT_EQ(Item(base, 266), 5);
    struct Row {
        LONG app;
        LONG result;
        LONG item_331;
    } rows[] = {{23, 5, 0}, {1, 5, 0}, {12, 12, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.app);
        // The application's DEVMODE: the printer's own, not in the form, with its 266 and 331.
        std::vector<uint8_t> app = base;
        app[kDevmodeBytes] = 0;
        auto* d = reinterpret_cast<DriverDevmode*>(app.data());
        ASSERT_TRUE(settings::WriteItemNumber(266, d, nullptr, r.app));
        ASSERT_TRUE(settings::WriteItemNumber(331, d, nullptr, 1));
        int result = 0;
        std::vector<uint8_t> form = Supply(reinterpret_cast<const DEVMODEW*>(app.data()), &result);
        ASSERT_EQ(result, 1);
        ASSERT_EQ(form.size(), kCreateDcBytes);
        EXPECT_EQ(Item(form, 266), r.result);
        EXPECT_EQ(Item(form, 331), r.item_331);
    }
}

// An application's fax items lie in the private part, which the form takes only from a
// DEVMODE of this driver's own sizes: the 1604-byte base, not a whole driver DEVMODE
// declared as 5676 extra bytes.
TEST_F(CreateDcFormTest, ApplicationFaxItemsReachTheFormFromTheBase) {
    OpenDc();
    std::vector<uint8_t> app = Supply(nullptr);
    ASSERT_EQ(app.size(), kCreateDcBytes);
    auto* d = reinterpret_cast<DriverDevmode*>(app.data());
    const std::u16string file = u"C:\\Temp\\kfx1.tmp";
    ASSERT_EQ(settings::SetItemValueDirect(d, nullptr, 375, settings::kTypeString,
                                           static_cast<LONG>((file.size() + 1) * 2), static_cast<const void*>(file.c_str())),
              settings::kItemDone);
    const struct {
        settings::DDMID id;
        LONG value;
    } items[] = {{376, 1}, {377, 2}, {379, 1}, {380, 2}, {381, 1}};
    for (const auto& item : items) ASSERT_TRUE(settings::WriteItemNumber(item.id, d, nullptr, item.value));
    app[kDevmodeBytes] = 0;  // no longer in the form
    const struct {
        const char* what;
        WORD extra;
        bool carried;
    } rows[] = {{"the 1604-byte base", 1384, true}, {"a whole DEVMODE declared as 5676 extra bytes", 5676, false}};
    for (const auto& r : rows) {
        d->dm.dmDriverExtra = r.extra;
        std::vector<uint8_t> form = Supply(&d->dm);
        ASSERT_EQ(form.size(), kCreateDcBytes) << r.what;
        for (const auto& item : items)
            EXPECT_EQ(Item(form, item.id) == item.value, r.carried) << r.what << ": item " << item.id;
        EXPECT_EQ(std::memcmp(form.data() + 1188, file.c_str(), (file.size() + 1) * 2) == 0, r.carried) << r.what;
    }
}

TEST_F(DocumentEventTest, StartDocAndPushSendTheEscapesInOrder) {
    OpenDc();
    const int job = StartDocW(dc_, nullptr) ;
    EXPECT_EQ(job, SP_ERROR);  // no DOCINFO
    DOCINFOW info{sizeof(DOCINFOW), u"Report.svg", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc_, &info), 0);
    const auto escapes = kelv::testing::TakeEscapes();
    const std::vector<int> start = {kEscSetResetKeep, kEscGetDevmode, kEscGetAppState, kEscGetFaxFlag, kEscSetDevmode};
    const std::vector<int> codes = Codes(escapes);
    ASSERT_GE(codes.size(), start.size());
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 5), start);
    // STARTDOCPOST: the document state, then the push between its begin and end.
    std::vector<int> post(codes.begin() + 5, codes.end());
    const std::vector<int> expected = {kEscQueryDocState, kEscGetDevmode,      kEscDataPush,     kEscSetPaperFamily,
                                       kEscSetDocumentName, kEscSetDevmode,    kEscSetPrinterData, kEscSetAnnotation,
                                       kEscSetAppState,   kEscSetJobNames,     kEscDataPush};
    // A settings package with SPINFO adds its escape before the end; the sample has none.
    EXPECT_EQ(post, expected);
    const RecordedEscape* names = Find(escapes, kEscSetJobNames);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->input.size(), kJobNamesBytes);
    std::u16string document(reinterpret_cast<const char16_t*>(names->input.data() + kJobNamesDocument));
    std::u16string printer(reinterpret_cast<const char16_t*>(names->input.data() + kJobNamesPrinter));
    EXPECT_EQ(document, u"Report.svg");
    EXPECT_EQ(printer, u"Sample");
    const RecordedEscape* name = Find(escapes, kEscSetDocumentName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->input.size(), 522u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name->input.data())), u"Report.svg");
    const RecordedEscape* begin = Find(escapes, kEscDataPush);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->input, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(escapes.back().input, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(Find(escapes, kEscSetResetKeep)->input, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(kelv::testing::TakeCalls(), (std::vector<std::string>{"StartDoc"}));
}

TEST_F(DocumentEventTest, NamesAndPushRows) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    // Before any STARTDOC a reset's push sends nothing and answers 1.
    DEVMODEW* none = nullptr;
    EXPECT_EQ(Raise(DOCUMENTEVENT_RESETDCPOST, sizeof none, &none), 1);
    EXPECT_TRUE(kelv::testing::TakeEscapes().empty());

    // A document name of 300 characters is cut to 260; a null DOCINFO leaves it empty.
    const std::u16string long_name(300, u'n');
    ASSERT_EQ(StartDocument(long_name.c_str()), 1);
    DocumentEventJob* job = FindDocumentEventJob(printer_);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(std::u16string(job->document_name), std::u16string(260, u'n'));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(job->job_names + kJobNamesDocument)),
              std::u16string(260, u'n'));
    const DOCINFOW* no_info = nullptr;
    ASSERT_EQ(Raise(DOCUMENTEVENT_STARTDOC, sizeof no_info, &no_info), 1);
    EXPECT_EQ(job->document_name[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(job->job_names, job->job_names + kJobNamesBytes),
              std::vector<uint8_t>(kJobNamesBytes, 0));
    (void)kelv::testing::TakeEscapes();

    // When every escape fails the push still sends all of them and answers -1.
    kelv::testing::ScriptAllEscapes(0);
    kelv::testing::ScriptEscape(kEscGetDevmode, 0);
    EXPECT_EQ(PushJobData(printer_, dc_), -1);
    const std::vector<int> all = {kEscGetDevmode,    kEscDataPush,      kEscSetPaperFamily, kEscSetDocumentName,
                                  kEscSetDevmode,    kEscSetPrinterData, kEscSetAnnotation, kEscSetAppState,
                                  kEscSetJobNames,   kEscDataPush};
    EXPECT_EQ(Codes(kelv::testing::TakeEscapes()), all);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

TEST_F(DocumentEventTest, StartDocPostStopsAtTheFirstFailedCheck) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    ASSERT_EQ(StartDocument(u"doc"), 1);
    (void)kelv::testing::TakeEscapes();
    // kelvgr refuses the document state: -1, and neither registration nor push follows.
    kelv::testing::ScriptEscape(kEscQueryDocState, 0);
    EXPECT_EQ(Raise(DOCUMENTEVENT_STARTDOCPOST), -1);
    EXPECT_EQ(Codes(kelv::testing::TakeEscapes()), (std::vector<int>{kEscQueryDocState}));
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

// A job kept on the printer (item 336) on a printer shared over the network is warned
// about once: Cancel stops the job before the push, OK pushes with the warning's mark.
TEST_F(DocumentEventTest, SharedNetworkPrinterWarnsBeforeThePush) {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    info->Attributes |= PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
    ASSERT_TRUE(SetPrinterW(printer_, 2, buffer.data(), 0)) << GetLastError();
    OpenDc();
    std::vector<uint8_t> settings = enabled_;
    ASSERT_TRUE(settings::WriteItemNumber(336, reinterpret_cast<DriverDevmode*>(settings.data()), nullptr, 1));
    kelv::testing::ScriptEscape(kEscGetDevmode, 1, settings);
    kelv::testing::ScriptEscape(kEscQueryDocState, 1, {1, 0, 0, 0});
    struct Row {
        int answer;
        int result;
        bool pushed;
    } rows[] = {{IDCANCEL, -1, false}, {IDOK, 1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        DEVMODEW* supplied = nullptr;
        ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
        (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
        ASSERT_EQ(StartDocument(u"doc"), 1);
        (void)kelv::testing::TakeEscapes();
        (void)kelv::testhooks::TakeMessageBoxes();
        kelv::testhooks::ScriptMessageBoxAnswers({r.answer});
        EXPECT_EQ(Raise(DOCUMENTEVENT_STARTDOCPOST), r.result);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Sample");
        EXPECT_EQ(boxes[0].text.rfind(u"This printer is shared over the network.", 0), 0u);
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
        const auto escapes = kelv::testing::TakeEscapes();
        EXPECT_EQ(Find(escapes, kEscDataPush) != nullptr, r.pushed);
        const RecordedEscape* shown = Find(escapes, kEscSetWarningShown);
        ASSERT_EQ(shown != nullptr, r.pushed);
        if (shown != nullptr) {
            EXPECT_EQ(shown->input, (std::vector<uint8_t>{1, 0, 0, 0}));
        }
        EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
    }
}

TEST_F(DocumentEventTest, FaxJobWithoutItsAddressFileAsksTheSheetAndStillSendsTheSettings) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    // kelvgr reports a fax job whose one-time address file has vanished.
    std::vector<uint8_t> settings = enabled_;
    auto* d = reinterpret_cast<DriverDevmode*>(settings.data());
    const std::u16string gone = u"C:\\gone.fax";
    ASSERT_EQ(settings::SetItemValueDirect(d, nullptr, 375, settings::kTypeString,
                                           static_cast<LONG>((gone.size() + 1) * 2), static_cast<const void*>(gone.c_str())),
              settings::kItemDone);
    kelv::testing::ScriptEscape(kEscGetDevmode, 1, settings);
    kelv::testing::ScriptEscape(kEscGetFaxFlag, 1, {1, 0, 0, 0});
    static int sheets = 0;
    static std::u16string seen_name;
    sheets = 0;
    SetFaxSendSheet([](HWND, HANDLE, const char16_t* title, DriverDevmode*, DriverDevmode* in, DWORD mode) {
        ++sheets;
        seen_name = title;
        WORD type = 0;
        LONG size = 0;
        const char16_t* file = nullptr;
        // The sheet sees the cleared name, in its prompt mode.
        EXPECT_EQ(settings::GetItemValue(375, in, nullptr, &type, &size, &file), settings::kItemDone);
        EXPECT_EQ(file != nullptr ? file[0] : u'?', 0);
        EXPECT_EQ(mode, 14u);
        return 0;  // cancelled
    });
    EXPECT_EQ(StartDocument(u"Fax cover"), -1);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(seen_name, u"Fax cover");
    const auto escapes = kelv::testing::TakeEscapes();
    EXPECT_NE(Find(escapes, kEscSetDevmode), nullptr);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

TEST(FaxAddressBlock, OnlyATaggedBlockOfItsOwnSizeIsTaken) {
    auto block = [](uint16_t count, size_t size) {
        std::vector<uint8_t> b(size, 0);
        const char16_t tag[8] = u"TSND001";
        if (size >= 16) std::memcpy(b.data(), tag, 16);
        if (size >= 18) std::memcpy(b.data() + 16, &count, 2);
        return b;
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
    };
    std::vector<Row> rows = {
        {"no recipients", block(0, 1442), true},
        {"two recipients", block(2, 1442 + 2 * 742), true},
        {"count and size differ", block(3, 1442 + 2 * 742), false},
        {"shorter than its head", block(0, 1000), false},
        {"one byte over", block(1, 1442 + 742 + 1), false},
        {"more recipients than any send list", block(601, 1442 + 601 * 742), false},
    };
    Row wrong_tag{"another tag", block(1, 1442 + 742), false};
    wrong_tag.bytes[0] = 'X';
    rows.push_back(wrong_tag);
    for (const Row& r : rows) EXPECT_EQ(IsValidFaxAddressBlock(r.bytes.data(), r.bytes.size()) != 0, r.valid) << r.what;
}

TEST(JobHeaderBlockSize, CountedInSixtyFourBitsWithACap) {
    EXPECT_EQ(JobHeaderBlockBytes(1, 1000), 1024u);
    EXPECT_EQ(JobHeaderBlockBytes(3, 2048), 3u * 2056 + 16);
    EXPECT_EQ(JobHeaderBlockBytes(0xFFFFFFFFu, 0xFFFFFFFFu), 0u);  // would wrap in 32 bits
    EXPECT_EQ(JobHeaderBlockBytes(70000, 1024), 0u);                // above the cap
}

TEST(OverlayGeometry, FontPenAndBoxRows) {
    EXPECT_EQ(ScaleFontUnits(36, 600), -300);
    EXPECT_EQ(ScaleFontUnits(10, 300), -42);  // 41.67 rounds to 42
    EXPECT_EQ(FramePenWidth(36, 600, FW_BOLD), 21);
    EXPECT_EQ(FramePenWidth(36, 600, FW_NORMAL), 18);
    // A size kept as a character height (negative) gives the same pen.
    EXPECT_EQ(FramePenWidth(-36, 600, FW_BOLD), 21);
    EXPECT_EQ(FramePenWidth(-36, 600, FW_NORMAL), 18);
    EXPECT_NEAR(MeasuredTextWidth(1000, 200, TRUE), 1053.59f, 0.01f);
    EXPECT_EQ(MeasuredTextWidth(1000, 200, FALSE), 1000.0f);
    struct Row {
        int kind;
        float w, h;
        int pen;
        bool ok;
        float box_w, box_h;
    } rows[] = {
        {0, 300, 400, 10, true, 300, 400},
        {1, 1000, 200, 10, true, 1210, 250},
        {2, 300, 400, 10, true, 520, 520},
        {3, 300, 400, 10, false, 0, 0},
    };
    for (const Row& r : rows) {
        float bw = 0, bh = 0;
        EXPECT_EQ(FrameBoxSize(r.kind, r.w, r.h, r.pen, &bw, &bh) != 0, r.ok) << "kind " << r.kind;
        if (r.ok) {
            EXPECT_NEAR(bw, r.box_w, 0.01f) << "kind " << r.kind;
            EXPECT_NEAR(bh, r.box_h, 0.01f) << "kind " << r.kind;
        }
    }
}

TEST(OverlayGeometry, FrameOutlineOfAnUnturnedBoxAtTheTopLeft) {
    // A 200 x 100 box placed at the top left of a 1000 x 1000 page, not turned: page
    // points are box points, so the outline is the box less half the pen.
    settings::StampPlacement placement{};
    ASSERT_EQ(settings::ComputeStampPlacement(1000, 1000, 200, 100, 0, 1, 0x101, &placement), 1);
    POINT pts[4] = {};
    ASSERT_TRUE(ComputeFrameOutline(&placement, 1, 200, 100, 10, 0, pts));
    const LONG expected[4][2] = {{5, 5}, {195, 5}, {195, 95}, {5, 95}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pts[i].x, expected[i][0] + static_cast<LONG>(placement.x_offset)) << i;
        EXPECT_EQ(pts[i].y, expected[i][1] + static_cast<LONG>(placement.y_offset)) << i;
    }
    ASSERT_TRUE(ComputeFrameOutline(&placement, 2, 200, 200, 10, 0, pts));
    EXPECT_EQ(pts[1].x - pts[0].x, 190);
    EXPECT_EQ(pts[1].y - pts[0].y, 190);
    EXPECT_FALSE(ComputeFrameOutline(&placement, 3, 200, 100, 10, 0, pts));
}

TEST_F(DocumentEventTest, OverlaysAtDocumentEndOpenOneExtraPage) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    DOCINFOW info{sizeof(DOCINFOW), u"doc", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc_, &info), 0);
    (void)kelv::testing::TakeCalls();
    auto overlay = [](int32_t first, int32_t second, int32_t annotation) {
        PageOverlayInfo info{first, second, annotation, {0, 0, 4960, 7016}, {0, 0, 4960, 7016}};
        std::vector<uint8_t> bytes(sizeof info);
        std::memcpy(bytes.data(), &info, sizeof info);
        return bytes;
    };
    struct Row {
        const char* what;
        std::vector<uint8_t> info;
        int overlay_pages;
    } rows[] = {
        {"nothing to draw", overlay(0, 0, 0), 0},
        {"the watermark on the current page", overlay(0, 1, 0), 0},
        {"watermark and annotation on one extra page", overlay(1, 0, 1), 1},
    };
    for (const Row& r : rows) {
        (void)kelv::testing::TakeEscapes();
        kelv::testing::ScriptEscape(kEscGetOverlayInfo, 1, r.info);
        (void)Raise(DOCUMENTEVENT_ENDDOC);
        const auto escapes = kelv::testing::TakeEscapes();
        const auto calls = kelv::testing::TakeCalls();
        int opened = 0, closed = 0;
        for (const auto& e : escapes) {
            if (e.escape != kEscOverlayPage) continue;
            (e.input[0] == 1 ? opened : closed)++;
        }
        EXPECT_EQ(opened, r.overlay_pages) << r.what;
        EXPECT_EQ(closed, r.overlay_pages) << r.what;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartPage"), r.overlay_pages) << r.what;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendPage"), r.overlay_pages) << r.what;
        // Each pass that began is closed.
        int watermark = 0, annotation = 0;
        for (const auto& e : escapes) {
            if (e.escape == kEscWatermarkPass) watermark += e.input[0] == 1 ? 1 : -1;
            if (e.escape == kEscAnnotationPass) annotation += e.input[0] == 1 ? 1 : -1;
        }
        EXPECT_EQ(watermark, 0) << r.what;
        EXPECT_EQ(annotation, 0) << r.what;
    }
    // When the overlay page cannot be opened, it is still closed.
    kelv::testing::ScriptEscape(kEscGetOverlayInfo, 1, overlay(1, 0, 0));
    (void)kelv::testing::TakeEscapes();
    (void)kelv::testing::TakeCalls();
    kelv::testing::ScriptEscape(kEscOverlayPage, 0);
    (void)Raise(DOCUMENTEVENT_ENDDOC);
    const auto calls = kelv::testing::TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendPage"), 1);
    kelv::testing::ScriptEscape(kEscGetOverlayInfo, 1, overlay(0, 0, 0));
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

// What the overlay text needs of the printer DC: DrawTextW measures with the font the
// DC's font mapper realises (a longer text is wider, a taller font higher), and SaveDC
// levels put back the font, pen and text colour.
TEST_F(DocumentEventTest, PrinterDcMeasuresTextAndRestoresSavedLevels) {
    OpenDc();
    LOGFONTW logical{};
    logical.lfHeight = -100;
    std::memcpy(logical.lfFaceName, u"Arial", sizeof u"Arial");
    HFONT small = CreateFontIndirectW(&logical);
    logical.lfHeight = -200;
    HFONT large = CreateFontIndirectW(&logical);
    auto measure = [&](const char16_t* text) {
        RECT r{10, 20, 10, 20};
        const int height = DrawTextW(dc_, text, -1, &r, DT_CALCRECT | DT_NOCLIP);
        EXPECT_EQ(height, r.bottom - r.top);
        EXPECT_EQ(r.left, 10);
        return r;
    };
    SelectObject(dc_, small);
    const RECT one = measure(u"DRAFT"), two = measure(u"DRAFTDRAFT"), prefixed = measure(u"&DRAFT");
    EXPECT_GT(one.right - one.left, 100);
    EXPECT_NEAR(two.right - two.left, 2 * (one.right - one.left), 2);
    EXPECT_EQ(prefixed.right, one.right);  // "&" marks the next letter
    SelectObject(dc_, large);
    const RECT tall = measure(u"DRAFT");
    EXPECT_GT(tall.bottom - tall.top, one.bottom - one.top);
    EXPECT_GT(tall.right - tall.left, one.right - one.left);

    HPEN blue_pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 255)), red_pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    SelectObject(dc_, small);
    SelectObject(dc_, blue_pen);
    SetBkMode(dc_, OPAQUE);
    EXPECT_EQ(SaveDC(dc_), 1);
    SelectObject(dc_, large);
    SelectObject(dc_, red_pen);
    SetBkMode(dc_, TRANSPARENT);
    EXPECT_EQ(SaveDC(dc_), 2);
    EXPECT_FALSE(RestoreDC(dc_, 3));
    EXPECT_TRUE(RestoreDC(dc_, 1));  // both levels go
    EXPECT_FALSE(RestoreDC(dc_, -1));
    EXPECT_EQ(GetCurrentObject(dc_, OBJ_PEN), blue_pen);
    EXPECT_EQ(GetBkMode(dc_), OPAQUE);
    EXPECT_EQ(measure(u"DRAFT").bottom, one.bottom);  // the small font is back
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{small, large, blue_pen, red_pen}) DeleteObject(o);
}

// The watermark as the driver meets it: the text in its colour, the frame stroked with a
// pen of the font's weight and never filled (the brush is hollow), the text in the middle
// of the frame as DrawTextW measured it on the printer DC, and the application's own DC
// state back afterwards.
TEST_F(DocumentEventTest, WatermarkReachesTheDriverThroughTheDc) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    DOCINFOW info{sizeof(DOCINFOW), u"doc", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc_, &info), 0);
    PageOverlayInfo overlay{0, 1, 0, {0, 0, 4960, 7016}, {0, 0, 4960, 7016}};
    std::vector<uint8_t> overlay_bytes(sizeof overlay);
    std::memcpy(overlay_bytes.data(), &overlay, sizeof overlay);
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 255);
    struct Row {
        const char* what;
        LONG frame;
        LONG escapement;
    } rows[] = {{"no frame", 0, 0}, {"rectangle", 1, 0}, {"circle", 2, 0}, {"circle, text turned", 2, 450}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> settings = enabled_;
        auto* d = reinterpret_cast<DriverDevmode*>(settings.data());
        LOGFONTW font{};
        font.lfHeight = 36;  // points
        font.lfWeight = FW_BOLD;
        font.lfEscapement = r.escapement;
        std::memcpy(font.lfFaceName, u"Arial", sizeof u"Arial");
        const std::u16string text = u"DRAFT";
        ASSERT_EQ(settings::SetItemValueDirect(d, nullptr, 299, settings::kTypeString,
                                               static_cast<LONG>((text.size() + 1) * 2),
                                               static_cast<const void*>(text.c_str())),
                  settings::kItemDone);
        ASSERT_EQ(settings::SetItemValueDirect(d, nullptr, 304, settings::kTypeLogFont, sizeof font,
                                               static_cast<const void*>(&font)),
                  settings::kItemDone);
        ASSERT_TRUE(settings::WriteItemNumber(300, d, nullptr, 8));  // the user's own colour, kept in 301
        ASSERT_TRUE(settings::WriteItemNumber(301, d, nullptr, static_cast<LONG>(red)));
        ASSERT_TRUE(settings::WriteItemNumber(302, d, nullptr, r.frame));
        ASSERT_TRUE(settings::WriteItemNumber(303, d, nullptr, 0x202));  // centred both ways
        ASSERT_TRUE(settings::WriteItemNumber(1288, d, nullptr, 0));
        ASSERT_TRUE(settings::WriteItemNumber(20, d, nullptr, 600));
        kelv::testing::ScriptEscape(kEscGetDevmode, 1, settings);
        kelv::testing::ScriptEscape(kEscGetOverlayInfo, 1, {});
        ASSERT_GT(StartPage(dc_), 0);
        // The application's own state, which the overlay must leave as it found it.
        HPEN app_pen = CreatePen(PS_SOLID, 3, blue);
        SelectObject(dc_, app_pen);
        SetTextColor(dc_, blue);
        SetBkMode(dc_, OPAQUE);
        (void)kelv::testing::TakeDrawings();
        kelv::testing::ScriptEscape(kEscGetOverlayInfo, 1, overlay_bytes);
        ASSERT_GT(EndPage(dc_), 0);
        kelv::testing::ScriptEscape(kEscGetOverlayInfo, 1, {});
        const auto drawings = kelv::testing::TakeDrawings();
        ASSERT_GE(drawings.size(), 1u);
        const auto& words = drawings[0];
        EXPECT_EQ(words.call, "TextOut");
        EXPECT_EQ(words.text, u"DRAFT");
        EXPECT_EQ(words.color, 0xC80000u);  // in the device palette's order, as the frame's pen
        if (r.frame == 0) {
            EXPECT_EQ(drawings.size(), 1u);
        } else {
            ASSERT_EQ(drawings.size(), 2u);
            const auto& frame = drawings[1];
            EXPECT_EQ(frame.call, "StrokePath");  // hollow: no fill
            // The pen's colour in the device palette's order (blue in the low byte).
            EXPECT_EQ(frame.color, 0xC80000u);
            EXPECT_FLOAT_EQ(frame.pen_width, 21.0f);  // 36 points at 600 dpi, bold: 300 x 0.07
            const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
            EXPECT_GT(w, 300);
            // Text inside the frame, and the measured text centred in it.
            EXPECT_GT(words.x, frame.left);
            EXPECT_LT(words.x, frame.right);
            EXPECT_GT(words.y, frame.top);
            EXPECT_LT(words.y, frame.bottom);
            if (r.frame == 1) {
                // W = 1.2 w + p and the corners lie p/2 inside: the text starts 0.1 w in.
                EXPECT_NEAR(static_cast<double>(words.x - frame.left), static_cast<double>(w) / 12.0, 3.0);
            } else {
                // A circle keeps its axes whether the text turns or not.
                EXPECT_NEAR(static_cast<double>(w), static_cast<double>(h), 2.0);
            }
        }
        // The DC is as the application left it: its pen, background mode and text colour.
        EXPECT_EQ(GetCurrentObject(dc_, OBJ_PEN), app_pen);
        EXPECT_EQ(GetBkMode(dc_), OPAQUE);
        ASSERT_GT(StartPage(dc_), 0);
        (void)kelv::testing::TakeDrawings();
        EXPECT_TRUE(TextOutW(dc_, 10, 10, u"x", 1));
        const auto after = kelv::testing::TakeDrawings();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].color, 0xFFu);  // the application's blue, in the device palette's order
        ASSERT_GT(EndPage(dc_), 0);
        SelectObject(dc_, GetStockObject(BLACK_PEN));
        DeleteObject(app_pen);
    }
    EXPECT_GT(EndDoc(dc_), 0);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

TEST_F(DocumentEventTest, PagePaperIsSentAtEveryPageStart) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    ASSERT_EQ(Raise(DOCUMENTEVENT_STARTPAGE), 1);
    const auto escapes = kelv::testing::TakeEscapes();
    ASSERT_EQ(Codes(escapes), (std::vector<int>{kEscGetDevmode, kEscSetPagePaper}));
    ASSERT_EQ(escapes[1].input.size(), kPagePaperBytes);
    WORD record[5];
    std::memcpy(record, escapes[1].input.data(), sizeof record);
    // No margins stored for the paper: 46 each.
    EXPECT_EQ((std::vector<WORD>{record[1], record[2], record[3], record[4]}), (std::vector<WORD>{46, 46, 46, 46}));
    kelv::testing::ScriptEscape(kEscSetPagePaper, 0);
    EXPECT_EQ(Raise(DOCUMENTEVENT_STARTPAGE), -1);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

// The page paper at a page start while another process changes the stored margins
// between pages: an unchanged store is not read again, a change is seen at the next
// page, and new settings from kelvgr are worked out afresh.
TEST_F(DocumentEventTest, PagePaperIsReadAgainWhenTheStoreChangedBetweenPages) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    auto page_paper = [this] {
        std::vector<WORD> record;
        EXPECT_EQ(Raise(DOCUMENTEVENT_STARTPAGE), 1);
        const auto escapes = kelv::testing::TakeEscapes();
        const RecordedEscape* sent = Find(escapes, kEscSetPagePaper);
        EXPECT_NE(sent, nullptr);
        if (sent != nullptr && sent->input.size() == kPagePaperBytes) {
            record.resize(5);
            std::memcpy(record.data(), sent->input.data(), kPagePaperBytes);
        }
        return record;
    };
    const std::vector<WORD> first = page_paper();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_NE(first[0], 256) << "the sample's paper maps to a paper id";
    EXPECT_EQ((std::vector<WORD>(first.begin() + 1, first.end())), (std::vector<WORD>{46, 46, 46, 46}));

    const uint64_t before = kelv::testhooks::StoreStatementsRun();
    EXPECT_EQ(page_paper(), first);
    EXPECT_LE(kelv::testhooks::StoreStatementsRun() - before, 1u)
        << "a page start on an unchanged store reads only its change counter";

    const WORD paper_id = first[0];
    kelv::testing::ChildProcess margins([paper_id](kelv::testing::ChildProcess&) {
        HANDLE own = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(const_cast<LPWSTR>(u"Sample"), &own, &all)) return 1;
        settings::PaperMarginSet* set = settings::LoadPaperMarginSet(own);
        const LONG stored[4] = {10, 20, 30, 40};
        const bool saved = set != nullptr && settings::SetPaperMargins(own, set, paper_id, stored) == settings::kMarginOk &&
                           settings::SavePaperMarginSet(own, set) == settings::kMarginOk;
        if (set != nullptr) (void)settings::FreePaperMarginSet(set);
        ClosePrinter(own);
        return saved ? 0 : 2;
    });
    ASSERT_EQ(margins.Wait(), 0) << "the other process could not store the margins";
    // Stored m0..m3 go out as m2, m3, m0, m1.
    EXPECT_EQ(page_paper(), (std::vector<WORD>{paper_id, 30, 40, 10, 20}));

    // Another paper from kelvgr is mapped afresh on the same store.
    std::vector<uint8_t> letter = enabled_;
    auto* dm = reinterpret_cast<DEVMODEW*>(letter.data());
    dm->dmPaperSize = dm->dmPaperSize == DMPAPER_LETTER ? DMPAPER_A4 : DMPAPER_LETTER;
    kelv::testing::ScriptEscape(kEscGetDevmode, 1, letter);
    const std::vector<WORD> other = page_paper();
    ASSERT_EQ(other.size(), 5u);
    EXPECT_NE(other[0], paper_id);
    EXPECT_NE(other[0], 256);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

// The printer record a job loads at CREATEDCPRE serves its STARTDOC while the store is
// unchanged; a change another process stores in between is seen at STARTDOC.
TEST_F(DocumentEventTest, JobPrinterRecordIsReadAgainWhenTheStoreChanged) {
    constexpr settings::DDMID kOption = 4101;  // an installable option: a printer-wide item
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    DocumentEventJob* job = FindDocumentEventJob(printer_);
    ASSERT_NE(job, nullptr);
    auto record = std::make_unique<PrinterData>();
    ASSERT_TRUE(settings::LoadPrinterData(printer_, record.get(), job->model));
    LONG stored = -1;
    ASSERT_TRUE(settings::ReadItemNumber(kOption, nullptr, record.get(), &stored));
    const LONG changed = stored == 1 ? 0 : 1;

    // Unchanged store: the record kept at CREATEDCPRE, for the price of the change counter.
    auto again = std::make_unique<PrinterData>();
    const uint64_t before = kelv::testhooks::StoreStatementsRun();
    ASSERT_TRUE(LoadJobPrinterData(printer_, job, again.get()));
    EXPECT_LE(kelv::testhooks::StoreStatementsRun() - before, 1u);
    EXPECT_EQ(std::memcmp(again.get(), record.get(), sizeof(PrinterData)), 0);

    kelv::testing::ChildProcess writer([changed](kelv::testing::ChildProcess&) {
        HANDLE own = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(const_cast<LPWSTR>(u"Sample"), &own, &all)) return 1;
        settings::ModelContext* model = settings::OpenModelContext(own);
        auto p = std::make_unique<PrinterData>();
        auto scratch = std::make_unique<DriverDevmode>();
        const bool saved = model != nullptr && settings::LoadPrinterData(own, p.get(), model) &&
                           settings::WriteItemNumber(kOption, scratch.get(), p.get(), changed) &&
                           settings::SavePrinterData(own, p.get(), model, TRUE);
        if (model != nullptr) (void)settings::CloseModelContext(model);
        ClosePrinter(own);
        return saved ? 0 : 2;
    });
    ASSERT_EQ(writer.Wait(), 0) << "the other process could not store the record";
    ASSERT_EQ(StartDocument(u"doc"), 1);
    LONG seen = -1;
    EXPECT_TRUE(settings::ReadItemNumber(kOption, nullptr, &job->printer_data, &seen));
    EXPECT_EQ(seen, changed) << "STARTDOC read the record kept before the other process's change";
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

TEST_F(DocumentEventTest, TwoDcsOnTwoThreadsKeepTheirOwnRecords) {
    // Each DC has a printer handle of its own, so records used outside the list's lock
    // never meet.
    HDC first = CreateDCW(nullptr, u"Sample", nullptr, nullptr);
    HDC second = CreateDCW(nullptr, u"Sample", nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto devmodes = kelv::testing::TakeEnabledDevmodes();
    ASSERT_EQ(devmodes.size(), 2u);
    kelv::testing::ScriptEscape(kEscGetDevmode, 1,
                                std::vector<uint8_t>(devmodes[0].begin(), devmodes[0].begin() + kDevmodeBytes));
    bool ok[2] = {false, false};
    auto run = [](HDC dc, const char16_t* name, bool* result) {
        bool good = true;
        for (int round = 0; round < 5 && good; ++round) {
            DOCINFOW info{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
            good = StartDocW(dc, &info) > 0 && StartPage(dc) > 0 && EndPage(dc) > 0 && EndDoc(dc) > 0;
        }
        *result = good;
    };
    std::thread a(run, first, u"first", &ok[0]);
    std::thread b(run, second, u"second", &ok[1]);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    // Every document name pushed is one of the two, whole.
    for (const auto& e : kelv::testing::TakeEscapes()) {
        if (e.escape != kEscSetDocumentName) continue;
        const std::u16string name(reinterpret_cast<const char16_t*>(e.input.data()));
        EXPECT_TRUE(name == u"first" || name == u"second") << kelv::testing::U8(name);
    }
    DeleteDC(first);
    DeleteDC(second);
}


class PromptTest : public DocumentEventTest {
  protected:
    void SetUp() override {
        DocumentEventTest::SetUp();
        model_ = settings::OpenModelContext(printer_);
        ASSERT_NE(model_, nullptr);
        d_ = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(0));
        p_ = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        ASSERT_TRUE(settings::FillDefaultSettings(model_, d_, p_, u"Sample"));
        ASSERT_TRUE(settings::LoadPrinterData(printer_, p_, model_));
    }
    void TearDown() override {
        kelv::testhooks::ClearWindowScripts();
        kelv::testing::UnregisterAuthComponentDouble(settings::kAuthComponentClass);
        if (d_ != nullptr) settings::FreeDevmodeBuffer(d_);
        if (p_ != nullptr) GlobalFree(p_);
        if (model_ != nullptr) (void)settings::CloseModelContext(model_);
        DocumentEventTest::TearDown();
    }
    std::u16string Text(settings::DDMID id) {
        WORD type = 0;
        LONG size = 0;
        const char16_t* text = nullptr;
        if (settings::GetItemValue(id, d_, p_, &type, &size, &text) != settings::kItemDone || text == nullptr)
            return u"<unreadable>";
        return text;
    }
    bool SetText(settings::DDMID id, const std::u16string& text) {
        return settings::SetItemValueDirect(d_, p_, id, settings::kTypeString, static_cast<LONG>((text.size() + 1) * 2),
                                            static_cast<const void*>(text.c_str())) == settings::kItemDone;
    }
    settings::ModelContext* model_ = nullptr;
    DriverDevmode* d_ = nullptr;
    PrinterData* p_ = nullptr;
};

TEST_F(PromptTest, ReplyRows) {
    using namespace std::string_literals;
    struct Row {
        const char* what;
        std::string reply;
        int result;
        std::u16string id, third, passcode;
    } rows[] = {
        {"three values", "UserID=abc\0Account=7\0Password=xyz\0"s, 1, u"abc", u"7", u"xyz"},
        {"only two strings", "UserID=ab\0Account=8\0"s, 0, u"ab", u"8", u"xyz"},
        {"a string without '='", "UserID=q\0Account\0Password=r\0"s, 0, u"q", u"8", u"xyz"},
        {"a value longer than its item is refused, not cut", "UserID="s + std::string(300, 'u') + "\0A=1\0P=2\0"s,
         0, u"q", u"8", u"xyz"},
        {"no terminator inside the reply", "UserID=zzz"s, 0, u"q", u"8", u"xyz"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ParsePromptReply(r.reply.data(), r.reply.size(), d_, p_, FALSE), r.result) << r.what;
        EXPECT_EQ(Text(5174), r.id) << r.what;
        EXPECT_EQ(Text(5176), r.third) << r.what;
        EXPECT_EQ(Text(5175), r.passcode) << r.what;
    }
    // Scrambled, the passcode is stored in its scrambled form only.
    const std::string reply = "UserID=abc\0Account=7\0Password=secret\0"s;
    EXPECT_EQ(ParsePromptReply(reply.data(), reply.size(), d_, p_, TRUE), 1);
    EXPECT_NE(Text(5175), u"secret");
    EXPECT_EQ(Text(5175).find(u"secret"), std::u16string::npos);
}

TEST_F(PromptTest, ComponentIsToldTheFieldsAndItsReplyStored) {
    using namespace std::string_literals;
    kelv::testing::RegisterAuthComponentDouble(settings::kAuthComponentClass, "UserID=u1\0Account=a1\0Password=p1\0"s);
    EXPECT_EQ(PromptThroughComponent(nullptr, d_, p_, model_->main), 1);
    EXPECT_EQ(Text(5174), u"u1");
    EXPECT_EQ(Text(5176), u"a1");
    const auto record = kelv::testing::TakeAuthComponentRecord();
    EXPECT_EQ(record.names, (std::vector<std::string>{"UserID", "Password", "Account"}));
    EXPECT_EQ(record.asked, "UserID|Password|Account|");
    ASSERT_EQ(record.descriptions.size(), 3u);
    // Range text, first text, second text: field 1 with digits, letters and symbols,
    // its double-byte range joined from lead and trail values.
    EXPECT_EQ(record.descriptions[0],
              "RANGE=0x20-0x2F,0x3A-0x40,0x41-0x7E,0x30-0x39,0x41-0x5A,0x61-0x7A,0x8140-0x9FFC|User ID|"
              "Enter your user ID.|");
    // A failing question stores nothing.
    kelv::testing::RegisterAuthComponentDouble(settings::kAuthComponentClass, "UserID=u2\0A=2\0P=2\0"s,
                                               static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(PromptThroughComponent(nullptr, d_, p_, model_->main), 0);
    EXPECT_EQ(Text(5174), u"u1");
}

TEST_F(PromptTest, DialogCancelKeepsTheSettings) {
    ASSERT_TRUE(SetText(5174, u"before"));
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 3550\nset 1343 \"changed\"\nclick 1091\n", &error)) << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 2);
    EXPECT_EQ(Text(5174), u"before");
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Printing was cancelled.");
}

TEST_F(PromptTest, DialogChecksTheSampleModelsLimitsAndCharacters) {
    // The sample model gives the user id 1 to 32 bytes of printable ASCII (or double-byte
    // characters): a plain id is taken at OK.
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 3550\nset 1343 \"user9\"\nclick 1092\n", &error)) << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 1);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    EXPECT_EQ(Text(5174), u"user9");

    // A character outside the allowed ranges is refused with the field's message, though
    // its length fits; the stored value comes back into the field and nothing is written.
    // (Item 5168 keeps the stored values when the dialog opens.)
    ASSERT_TRUE(settings::WriteItemNumber(5168, d_, p_, 1));
    ASSERT_TRUE(SetText(5174, u"kept"));
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(
                    "dialog 3550\nset 1343 \"us\u00e9r\"\nclick 1092\nsnapshot after\nend 2\n", &error))
        << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 2);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"enter from 1 to 32 characters"), std::u16string::npos)
        << kelv::testing::U8(boxes[0].text);
    EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    const auto snapshots = kelv::testhooks::TakeSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].data.find("kept"), std::string::npos) << snapshots[0].data;
    EXPECT_EQ(Text(5174), u"kept");
}

TEST_F(PromptTest, TypingKeepsTheFieldWithinItsBytes) {
    // 40 characters typed into the user id keep its 32 bytes; a passcode its 12.
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 3550\nset 1343 \"" + std::string(40, 'u') +
                                                      "\"\nset 1347 \"" + std::string(20, 'p') +
                                                      "\"\nclick 1092\n",
                                                  &error))
        << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 1);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    EXPECT_EQ(Text(5174), std::u16string(32, u'u'));
    WCHAR* plain = nullptr;
    ASSERT_TRUE(settings::ScramblePasscode(2, Text(5175).c_str(), &plain));
    EXPECT_EQ(std::u16string(plain), std::u16string(12, u'p'));
    GlobalFree(plain);
}

// A model that gives the prompt's fields their length limits: 4 to 8 for the user id and
// the passcode, 1 to 8 for the third field. The items are free texts whose first two
// options hold the shortest and the longest length, as in the sample model; these come
// first in the feature list and so are the ones found.
class LimitedPromptTest : public PromptTest {
  protected:
    std::string ModelSource() override {
        std::string features;
        for (const auto& [id, low] : {std::pair{5174, 4}, std::pair{5175, 4}, std::pair{5176, 1}}) {
            features += "  - id: " + std::to_string(id) +
                        "\n    name: \"Limits\"\n    list_kind: 6\n    default: 3\n    options:\n"
                        "      - {name: \"Shortest\", value: {type: i16, value: " +
                        std::to_string(low) +
                        "}}\n      - {name: \"Longest\", value: {type: i16, value: 8}}\n"
                        "      - {name: \"Text\", value: {type: string, value: \"\"}}\n";
        }
        return SampleModelWith(features);
    }
};

TEST_F(LimitedPromptTest, OkStoresTheValuesWithinTheLimits) {
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(
                    "dialog 3550\nset 1343 \"user9\"\nset 1347 \"pass1\"\nclick 1092\n", &error))
        << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 1);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    EXPECT_EQ(Text(5174), u"user9");
    // The passcode is kept scrambled.
    const std::u16string stored = Text(5175);
    EXPECT_EQ(stored.find(u"pass1"), std::u16string::npos);
    WCHAR* plain = nullptr;
    ASSERT_TRUE(settings::ScramblePasscode(2, stored.c_str(), &plain));
    EXPECT_EQ(std::u16string(plain), u"pass1");
    GlobalFree(plain);
}

TEST_F(LimitedPromptTest, AThreeBytePasscodeIsRefused) {
    ASSERT_TRUE(SetText(5175, u"kept"));
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript(
                    "dialog 3550\nset 1343 \"user9\"\nset 1347 \"abc\"\nclick 1092\nend 2\n", &error))
        << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 2);
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_NE(boxes[0].text.find(u"from 4 to 8"), std::u16string::npos) << kelv::testing::U8(boxes[0].text);
    EXPECT_EQ(Text(5175), u"kept");
}

TEST_F(PromptTest, HelpOpensTheControlsTopicInTheDriversHelpFile) {
    // The same model under a driver that brings a help file.
    WriteHostFile(std::string(settings::testing::kModelFolder) + "kvhelp.chm", "help");
    HANDLE helped = AddPrinterWithDataFile("Helped", u"C:\\models\\KVC5500.DDD", {u"C:\\models\\KVC5500L.DDD"},
                                           u"Kelv Help Driver", u"C:\\models\\kvhelp.chm");
    ASSERT_NE(helped, nullptr);
    (void)kelv::testhooks::TakeHelpCalls();
    // The help button, F1 on the passcode, the context menu's command on the third field,
    // then a context menu left without its command.
    std::string error;
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 3550\nclick 1341\nf1 1347\nmenu 3851\nrclick 3523\n"
                                                  "menu 0\nrclick 1343\nend 2\n",
                                                  &error))
        << error;
    EXPECT_EQ(ShowPromptDialog(helped, d_, p_, model_, FALSE, TRUE, TRUE), 2);
    const auto calls = kelv::testhooks::TakeHelpCalls();
    std::vector<std::pair<UINT, DWORD_PTR>> got;
    for (const auto& c : calls) {
        got.emplace_back(c.command, c.data);
        if (c.command == HH_HELP_CONTEXT) {
            EXPECT_TRUE(c.file.ends_with(u"kvhelp.chm")) << kelv::testing::U8(c.file);
            EXPECT_EQ(c.caller, GetDesktopWindow());
        }
    }
    EXPECT_EQ(got, (std::vector<std::pair<UINT, DWORD_PTR>>{
                       {HH_HELP_CONTEXT, 42730}, {HH_HELP_CONTEXT, 40090}, {HH_HELP_CONTEXT, 42530}, {HH_CLOSE_ALL, 0}}));
    // A driver without a help file opens nothing.
    ASSERT_TRUE(kelv::testhooks::LoadWindowScript("dialog 3550\nclick 1341\nf1 1347\nend 2\n", &error)) << error;
    EXPECT_EQ(ShowPromptDialog(printer_, d_, p_, model_, FALSE, TRUE, TRUE), 2);
    EXPECT_TRUE(kelv::testhooks::TakeHelpCalls().empty());
}

TEST_F(PromptTest, DialogPromptAtPrintTimeRules) {
    // Item 5203 off: no prompt at all.
    ASSERT_TRUE(settings::WriteItemNumber(5203, d_, p_, 0));
    EXPECT_EQ(PromptAtPrintTime(printer_, d_, p_, model_, TRUE), 1);
    EXPECT_EQ(PromptAtPrintTime(printer_, nullptr, p_, model_, TRUE), 0);
}

TEST(AnnotationText, FitToAnsiBytes) {
    char16_t out[80];
    struct Row {
        const char* what;
        std::u16string text;
        size_t n;
        std::u16string expected;
    } rows[] = {
        {"63 bytes fit 63", std::u16string(63, u'a'), 63, std::u16string(63, u'a')},
        {"64 bytes do not fit 63: empty, not cut", std::u16string(64, u'a'), 63, u""},
        {"an empty text", u"", 31, u""},
    };
    for (const Row& r : rows) {
        std::fill(std::begin(out), std::end(out), u'#');
        FitTextToAnsiBytes(r.text.c_str(), out, r.n);
        EXPECT_EQ(std::u16string(out), r.expected) << r.what;
    }
    out[0] = u'#';
    out[1] = 0;
    FitTextToAnsiBytes(u"x", out, 1024);
    EXPECT_EQ(std::u16string(out), u"#");  // untouched
}

TEST(AnnotationText, LinesJoinPartsOfOnePosition) {
    uint8_t a[kAnnotationBytes] = {};
    auto put = [&](size_t offset, const std::u16string& text) {
        std::memcpy(a + offset, text.c_str(), (text.size() + 1) * 2);
    };
    const uint16_t codes[6] = {1, 1, 1, 2, 0xFFFF, 0xFFFF};
    std::memcpy(a + kAnnCodes, codes, sizeof codes);
    put(kAnnOwner, u"alice");
    put(kAnnOwnerComputer, u"");  // empty: neither its text nor a separator
    put(kAnnDocument, u"report.txt");
    const uint16_t page = 7;
    std::memcpy(a + kAnnPageNumber, &page, 2);
    AnnotationLine lines[6];
    ASSERT_EQ(ComposeAnnotationLines(a, u"Page %d", lines), 2);
    EXPECT_EQ(lines[0].position, 1);
    EXPECT_EQ(std::u16string(lines[0].text), u"alice : report.txt");
    EXPECT_EQ(lines[1].position, 2);
    EXPECT_EQ(std::u16string(lines[1].text), u"Page 7");
    // A date field read within its 11 units, even when nothing terminates it there.
    const uint16_t date_only[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 3, 0xFFFF};
    std::memcpy(a + kAnnCodes, date_only, sizeof date_only);
    for (size_t i = 0; i < 11; ++i) put(kAnnDate + 2 * i, u"9");
    put(kAnnTime, u"12:34");
    ASSERT_EQ(ComposeAnnotationLines(a, u"Page %d", lines), 1);
    EXPECT_EQ(std::u16string(lines[0].text), std::u16string(11, u'9'));
}

TEST_F(DocumentEventTest, AnnotationDateAndTimeUnderAFixedClock) {
    SYSTEMTIME now{};
    now.wYear = 2026, now.wMonth = 3, now.wDay = 5, now.wHour = 9, now.wMinute = 7;
    // The clock and the locale's date order go back as they were, however the case ends.
    char16_t saved_order[8] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, saved_order, 8);
    struct Restore {
        std::u16string order;
        ~Restore() {
            kelv::testhooks::ClearFixedClock();
            kelv::testhooks::SetLocaleValue(LOCALE_IDATE, order);
        }
    } restore{saved_order};
    kelv::testhooks::SetFixedClock(now, 1000);
    struct Row {
        const char16_t* order;
        std::u16string date;
    } rows[] = {{u"0", u"03/05/2026"}, {u"1", u"05/03/2026"}, {u"2", u"2026/03/05"}, {u"7", u"2026/03/05"}};
    for (const Row& r : rows) {
        kelv::testhooks::SetLocaleValue(LOCALE_IDATE, r.order);
        char16_t date[11] = {}, time[6] = {};
        FormatAnnotationDateTime(now, date, time);
        EXPECT_EQ(std::u16string(date), r.date) << "order " << kelv::testing::U8(r.order);
        EXPECT_EQ(std::u16string(time), u"09:07");
    }
    // At STARTDOC the parts switched on are filled from the clock; the owner is fitted.
    DEVMODEW* supplied = nullptr;
    OpenDc();
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    DocumentEventJob* job = FindDocumentEventJob(printer_);
    ASSERT_NE(job, nullptr);
    std::vector<uint8_t> settings = enabled_;
    auto* d = reinterpret_cast<DriverDevmode*>(settings.data());
    for (settings::DDMID id : {1296, 1298, 1300, 1301}) ASSERT_TRUE(settings::WriteItemNumber(id, d, nullptr, 1));
    for (settings::DDMID id : {1297, 1299}) ASSERT_TRUE(settings::WriteItemNumber(id, d, nullptr, 0));
    kelv::testhooks::SetLocaleValue(LOCALE_IDATE, u"0");
    uint8_t a[kAnnotationBytes] = {};
    EXPECT_EQ(FillStartAnnotation(a, printer_, dc_, d, &job->printer_data, u"doc.txt", job->model), 1);
    uint32_t present = 0;
    std::memcpy(&present, a, 4);
    EXPECT_EQ(present, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(a + kAnnDocument)), u"doc.txt");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(a + kAnnDate)), u"03/05/2026");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(a + kAnnTime)), u"09:07");
    EXPECT_EQ(reinterpret_cast<const char16_t*>(a + kAnnOwnerComputer)[0], 0);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

TEST_F(DocumentEventTest, JobHeadersOnePerRecipientOrOneForAll) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    ASSERT_EQ(StartDocument(u"fax"), 1);
    DocumentEventJob* job = FindDocumentEventJob(printer_);
    ASSERT_NE(job, nullptr);
    // A fax job of three recipients whose settings keep the document monitor on.
    std::vector<uint8_t> list(kFaxListHeadBytes + 3 * kFaxRecipientBytes, 0);
    const char16_t tag[8] = u"TSND001";
    std::memcpy(list.data(), tag, sizeof tag);
    const uint16_t three = 3;
    std::memcpy(list.data() + 16, &three, 2);
    job->fax_job = 1;
    job->fax_address = static_cast<uint8_t*>(GlobalAlloc(GPTR, list.size()));
    std::memcpy(job->fax_address, list.data(), list.size());
    job->fax_address_size = static_cast<uint32_t>(list.size());
    ASSERT_TRUE(settings::WriteItemNumber(1333, &job->settings, &job->printer_data, 1));
    auto header_count = [&]() {
        uint32_t words[4] = {};
        if (job->job_headers == nullptr) return -1;
        std::memcpy(words, job->job_headers, sizeof words);
        // The block as sent: (slot + 4) x count + 16 bytes, the first slot at 16, the
        // placeholder table after the slots, each header within its slot.
        EXPECT_EQ(job->job_headers_size, (words[1] + 4) * words[0] + 16);
        EXPECT_EQ(words[2], 16u);
        EXPECT_EQ(words[3], 16 + words[0] * words[1]);
        for (uint32_t i = 0; i < words[0]; ++i) {
            uint32_t length = 0;
            std::memcpy(&length, job->job_headers + 16 + i * words[1], 4);
            EXPECT_GT(length, 0u);
            EXPECT_LE(length, words[1] - 4);
        }
        return static_cast<int>(words[0]);
    };
    struct Row {
        const char* what;
        LONG one_for_all;  // item 379
        LONG recipients;   // item 380
        int result;
        int headers;
    } rows[] = {
        {"one header per recipient", 0, 3, 1, 3},
        {"one header for all", 1, 3, 1, 1},
        {"one recipient", 0, 1, 1, 1},
        {"more headers than the send list holds", 0, 4, -1, -1},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(settings::WriteItemNumber(379, &job->settings, &job->printer_data, r.one_for_all));
        ASSERT_TRUE(settings::WriteItemNumber(380, &job->settings, &job->printer_data, r.recipients));
        EXPECT_EQ(BuildJobHeaderBlock(printer_, dc_), r.result) << r.what;
        EXPECT_EQ(header_count(), r.headers) << r.what;
    }
    // Item 1333 off: no block is built and the push sends none.
    ASSERT_TRUE(settings::WriteItemNumber(1333, &job->settings, &job->printer_data, 0));
    EXPECT_EQ(BuildJobHeaderBlock(printer_, dc_), 1);
    EXPECT_EQ(header_count(), -1);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

const char* const kFaxNumbers[] = {"0311", "0422", "0533"};

// Makes the job a fax job to the three recipients of `kFaxNumbers`.
void GiveFaxRecipients(DocumentEventJob* job) {
    std::vector<uint8_t> list(kFaxListHeadBytes + 3 * kFaxRecipientBytes, 0);
    const char16_t tag[8] = u"TSND001";
    std::memcpy(list.data(), tag, sizeof tag);
    list[16] = 3;
    for (size_t k = 0; k < 3; ++k)
        for (size_t c = 0; c < 4; ++c)
            list[kFaxListHeadBytes + k * kFaxRecipientBytes + 2 * settings::kRcpNumber + 2 * c] =
                static_cast<uint8_t>(kFaxNumbers[k][c]);
    job->fax_job = 1;
    job->fax_address = static_cast<uint8_t*>(GlobalAlloc(GPTR, list.size()));
    std::memcpy(job->fax_address, list.data(), list.size());
    job->fax_address_size = static_cast<uint32_t>(list.size());
}

// Per-recipient registration with the installed monitor double: one job per recipient,
// each for its own recipient, launched one by one, or one job for all; a header per id.
TEST_F(DocumentEventTest, MonitorRegistersEachRecipientAndTheHeadersFollowTheCursors) {
    ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
    kelv::testhooks::CaptureDebugOutput(true);
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    ASSERT_EQ(StartDocument(u"fax"), 1);
    DocumentEventJob* job = FindDocumentEventJob(printer_);
    ASSERT_NE(job, nullptr);
    const char* const* numbers = kFaxNumbers;
    GiveFaxRecipients(job);
    DriverDevmode* d = &job->settings;
    PrinterData* p = &job->printer_data;
    for (settings::DDMID id : {1321, 1333, 8201}) ASSERT_TRUE(settings::WriteItemNumber(id, d, p, 1)) << id;
    ASSERT_TRUE(settings::WriteItemNumber(380, d, p, 3));
    auto monitor_calls = []() {
        std::vector<std::string> calls;
        for (const std::u16string& line : kelv::testhooks::TakeDebugOutput()) {
            std::string text(line.begin(), line.end());
            if (text.rfind("pravik: ", 0) == 0) calls.push_back(text.substr(8));
        }
        return calls;
    };
    auto hex = [](const char* text) {
        static const char kDigits[] = "0123456789abcdef";
        std::string out;
        for (const char* c = text; *c != 0; ++c) out += std::string{kDigits[*c >> 4], kDigits[*c & 15]};
        return out;
    };
    struct Row {
        const char* what;
        LONG one_for_all;                        // item 379
        std::vector<std::vector<int>> headers;  // the recipients of each header
    } rows[] = {
        {"a job each", 0, {{0}, {1}, {2}}},
        {"one job for all", 1, {{0, 1, 2}}},
    };
    (void)monitor_calls();
    for (const Row& r : rows) {
        ASSERT_TRUE(settings::WriteItemNumber(379, d, p, r.one_for_all));
        ASSERT_EQ(RegisterMonitorJobs(printer_), 1) << r.what;
        // One registration per header, each for its own first recipient, each launched.
        std::vector<std::string> registered;
        size_t launches = 0;
        for (const std::string& call : monitor_calls()) {
            if (call.rfind("QltSetQltData", 0) == 0) registered.push_back(call);
            if (call.rfind("QltExecPravik", 0) == 0) ++launches;
        }
        ASSERT_EQ(registered.size(), r.headers.size()) << r.what;
        EXPECT_EQ(launches, r.headers.size()) << r.what;
        for (size_t i = 0; i < registered.size(); ++i)
            EXPECT_NE(registered[i].find(hex(numbers[r.headers[i][0]])), std::string::npos) << r.what << " " << i;
        ASSERT_NE(job->monitor_ids, nullptr);
        uint16_t ids = 0;
        std::memcpy(&ids, job->monitor_ids, 2);
        ASSERT_EQ(ids, r.headers.size()) << r.what;
        // The ids are the monitor's, one per registration (each loads the library afresh,
        // so the double's count starts again); a header each.
        for (uint16_t i = 0; i < ids; ++i)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(job->monitor_ids + 2 + i * kMonitorIdBytes)),
                      "K7C.J1001")
                << r.what << " " << i;
        ASSERT_EQ(BuildJobHeaderBlock(printer_, dc_), 1) << r.what;
        uint32_t count = 0;
        std::memcpy(&count, job->job_headers, 4);
        EXPECT_EQ(count, r.headers.size()) << r.what;
    }
    EXPECT_EQ(settings::GetPravikReferenceCount(), 0);
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
    (void)kelv::testhooks::TakeDebugOutput();
    kelv::testhooks::CaptureDebugOutput(false);
    kelv::testing::UninstallPravik();
}

// On a fax device the headers carry the fax attribute lines of their recipients: each
// header its own recipient's number, or one header all three.
class FaxJobHeadersTest : public DocumentEventTest {
  protected:
    std::string ModelSource() override {
        std::string yaml = SampleModelWith("");
        const std::string line = "\n  23: 3 ";
        const size_t at = yaml.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) yaml.replace(at, line.size(), "\n  23: 1 ");  // sends faxes only
        return yaml;
    }
};

TEST_F(FaxJobHeadersTest, EachHeaderCarriesItsRecipientsAttributeLines) {
    OpenDc();
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(CreatePre(nullptr, &supplied), 1);
    (void)Raise(DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied);
    ASSERT_EQ(StartDocument(u"fax"), 1);
    DocumentEventJob* job = FindDocumentEventJob(printer_);
    ASSERT_NE(job, nullptr);
    GiveFaxRecipients(job);
    DriverDevmode* d = &job->settings;
    PrinterData* p = &job->printer_data;
    ASSERT_TRUE(settings::WriteItemNumber(1333, d, p, 1));
    ASSERT_TRUE(settings::WriteItemNumber(380, d, p, 3));
    struct Row {
        LONG one_for_all;                        // item 379
        std::vector<std::vector<int>> headers;  // the recipients of each header
    } rows[] = {{0, {{0}, {1}, {2}}}, {1, {{0, 1, 2}}}};
    for (const Row& r : rows) {
        ASSERT_TRUE(settings::WriteItemNumber(379, d, p, r.one_for_all));
        ASSERT_EQ(BuildJobHeaderBlock(printer_, dc_), 1) << r.one_for_all;
        ASSERT_NE(job->job_headers, nullptr);
        uint32_t words[2] = {};
        std::memcpy(words, job->job_headers, sizeof words);
        ASSERT_EQ(words[0], r.headers.size());
        for (uint32_t i = 0; i < words[0]; ++i) {
            uint32_t length = 0;
            std::memcpy(&length, job->job_headers + 16 + i * words[1], 4);
            const std::string header(reinterpret_cast<const char*>(job->job_headers + 20 + i * words[1]), length);
            // A fax attribute line per recipient of the header, its number the value's first field.
            for (int k = 0; k < 3; ++k) {
                const bool carried =
                    std::find(r.headers[i].begin(), r.headers[i].end(), k) != r.headers[i].end();
                const std::string line = std::string("@PJL SET JOBATTR=\"@FANU=") + kFaxNumbers[k];
                EXPECT_EQ(header.find(line) != std::string::npos, carried) << i << " " << k << "\n" << header;
            }
        }
    }
    EXPECT_EQ(Raise(DOCUMENTEVENT_DELETEDC), 1);
}

TEST_F(DocumentEventTest, KelvuisCreateDcTailIsTheOneKelvPrintsStandInMade) {
    // The library itself, as the print system calls it, with the DEVMODE kelv print hands
    // the DC: the printer's default settings as the 1604-byte base.
    auto event = reinterpret_cast<PFN_DrvDocumentEvent>(
        reinterpret_cast<void*>(GetProcAddress(self_, "DrvDocumentEvent")));
    ASSERT_NE(event, nullptr);
    settings::ModelContext* model = settings::OpenModelContext(printer_);
    ASSERT_NE(model, nullptr);
    auto* d = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(0));
    auto* p = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    ASSERT_TRUE(settings::FillDefaultSettings(model, d, p, u"Sample"));
    ASSERT_TRUE(settings::LoadPrinterData(printer_, p, model));
    d->dm.dmDriverExtra = static_cast<WORD>(settings::kDevmodeBaseBytes - sizeof(DEVMODEW));
    DOCEVENT_CREATEDCPRE in{};
    in.pszDevice = const_cast<LPWSTR>(u"Sample");
    in.pdm = &d->dm;
    DEVMODEW* supplied = nullptr;
    ASSERT_EQ(event(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in, sizeof supplied, &supplied), 1);
    ASSERT_NE(supplied, nullptr);
    // The stand-in's tail: the marker, no paper part, the form-list flag and the
    // colour-mode lock of the model and printer record.
    uint8_t expected[kCreateDcTailBytes] = {24, 0};
    const DWORD form_list = settings::IsFormListEnabled(model, p);
    const DWORD color_locked = model->enforced != nullptr && settings::IsItemEnforced(270, model->enforced) ? 1 : 0;
    std::memcpy(expected + 16, &form_list, 4);
    std::memcpy(expected + 20, &color_locked, 4);
    const auto* tail = reinterpret_cast<const uint8_t*>(supplied) + kDevmodeBytes;
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + kCreateDcTailBytes),
              std::vector<uint8_t>(expected, expected + kCreateDcTailBytes));
    EXPECT_EQ(supplied->dmDriverExtra, kCreateDcExtra);
    EXPECT_EQ(event(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied, 0, nullptr), 1);
    EXPECT_EQ(event(printer_, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
    settings::FreeDevmodeBuffer(d);
    GlobalFree(p);
    (void)settings::CloseModelContext(model);
}

}  // namespace
}  // namespace kelv::ui::printtime
