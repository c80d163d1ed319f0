// The paper list against a seeded form set: the model's papers bound to the spooler's
// forms by name (case ignored), and the added forms of the custom-size range, including
// an odd size and the forms exactly at and just past the upper bound.
#include <gtest/gtest.h>

#include <memory>

#include "settings/items/item_ids.h"
#include "settings/model/model_context_test_support.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/model/paper_list.h"

namespace kelv::settings::testing {
namespace {

using kelv::testing::U16;

// Four papers; the custom-size range of paper 262 is 50-70 mm wide and 50-130 mm long,
// narrower than any of the spooler's own forms.
constexpr char kPaperModel[] = R"(
file: PAPERS.DDD
version: "Papers:1.0.1"
model_name: "Paper Model"
sections: {41: CAPACITY}
linked:
  file: PAPERSL.DDD
  version: "Papers:1.0.1"
  model_name: "Paper Model"
features:
  - id: 8
    name: "Paper Size"
    list_kind: 2
    default: 1
    options:
      - {name: "A4", target_kind: 10, target_id: 9, value: {type: i16, value: 9}}
      - {name: "Letter", target_kind: 10, target_id: 1, value: {type: i16, value: 1}}
      - {name: "Nameless", target_kind: 10, target_id: 5, value: {type: i16, value: 5}}
      - {name: "User Defined", target_kind: 10, target_id: 256, value: {type: i16, value: 256}}
papers:
  - {id: 9, name: "A4", paper_kind: 1, size: [2100, 2970, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 1, name: "letter", paper_kind: 2, size: [2159, 2794, 0, 0], margins: [50, 42, 50, 42]}
  - {id: 256, name: "User Defined", paper_kind: 3, size: [2100, 2970, 0, 0], margins: [40, 30, 20, 10]}
  - {id: 262, name: "Custom Range", paper_kind: 3, size: [600, 600, 0, 0], bounds: [500, 500, 700, 1300], margins: [0, 0, 0, 0]}
)";

// Puts the slot count of section 41 into the model text by replacing the 8 characters of the word
// CAPACITY, which occurs once there. Model(10) leaves room to spare for the four papers, while
// Model(3) has one slot too few and serves the failure test.
std::string Model(int capacity) {
    std::string text = kPaperModel;
    text.replace(text.find("CAPACITY"), 8, std::to_string(capacity));
    return text;
}

// Each test starts with new printer data and the public map switch on. A test that calls Open gets
// a printer and a context held in the members, and TearDown cleans that context up; a test that
// opens a context of its own has to close it itself.
class PaperListTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        printer_data_ = std::make_unique<PrinterData>();
        // Without this switch IsFormListEnabled answers 0 even though the INI file asks for the
        // form list, so the tests that build a list depend on it.
        SetOn(kItemPublicMapSwitch);
    }
    void TearDown() override {
        // The context is null when a test never reached a successful Open, and then there is
        // neither a list nor a context to give back.
        if (context_ != nullptr) {
            // The list is reached through the context, so it has to go before the context is
            // closed. This also runs after tests that built no list, and the result is ignored for
            // that reason.
            FreePaperList(context_);
            CloseModelContext(context_);
        }
        PrinterModelTest::TearDown();
    }

    // Reads the item first to learn its type and size, then writes it back with the same two, so
    // one helper serves items of different widths. Despite the name it can also switch an item
    // off, with a value of 0.
    void SetOn(DDMID item, uint64_t value = 1) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        ASSERT_EQ(GetItemValue(item, nullptr, printer_data_.get(), &type, &size, slot), kItemDone) << item;
        // Stores the low 32 bits with the lowest byte first, so 1 becomes 1, 0, 0, 0. Slot bytes
        // from the fifth on keep what was read.
        for (int i = 0; i < 4; ++i) slot[i] = static_cast<uint8_t>(value >> (8 * i));
        ASSERT_EQ(SetItemValue(item, nullptr, printer_data_.get(), type, size, slot), kItemDone) << item;
    }
    // Sizes are in 0.001 mm. The imageable area is inset by a different amount on each side (1000
    // left, 2000 top, 3000 right, 4000 bottom), so a swapped margin shows up in the area test.
    void AddForm(const char16_t* name, LONG width, LONG length) {
        // The form structure takes a pointer to writable text, so the name is copied into a local
        // string that lives until AddFormW has returned.
        std::u16string n(name);
        FORM_INFO_1W form{};
        form.Flags = FORM_USER;
        form.pName = n.data();
        form.Size = {width, length};
        form.ImageableArea = {1000, 2000, width - 3000, length - 4000};
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
    }
    // A printer of the paper model with the form list switched on by its INI file.
    void Open(int capacity = 10, const char* dme = "formdb.mode=1\n") {
        printer_ = AddPrinter("Papers", Model(capacity), "PAPERSL.cfg", std::string("[DME,1]\n") + dme);
        ASSERT_NE(printer_, nullptr);
        // This form carries the name of model paper 262 and is bound to it, so it appears among
        // the driver papers and not a second time as an added form.
        AddForm(u"Custom Range", 60000, 60000);
        // The order of these calls decides the ids the tests expect: this form becomes 512, Edge
        // Max 513 and Edge Min 514. Edge Over takes no id, as its width of 70001 is 0.001 mm above
        // the bound of 700 tenths, which is 70000.
        AddForm(u"Odd 55x99", 55000, 99000);
        AddForm(u"Edge Max", 70000, 130000);
        AddForm(u"Edge Over", 70001, 100000);
        AddForm(u"Edge Min", 50000, 50000);
        context_ = OpenModelContext(printer_);
        ASSERT_NE(context_, nullptr);
    }
    // Counts up from form 1 until the name matches exactly, case included, and returns 0 when the
    // names run out. Tests ask for the index this way because it depends on how many forms the
    // spooler already has.
    DWORD FormIndex(const char16_t* name) {
        for (DWORD i = 1;; ++i) {
            WCHAR* form = GetFormNameByIndex(printer_, i);
            if (form == nullptr) return 0;
            const bool same = std::u16string(form) == name;
            // The name is a global block owned by the caller, so it is compared first and then
            // freed on both paths, before the loop goes on or returns.
            GlobalFree(form);
            if (same) return i;
        }
    }

    HANDLE printer_ = nullptr;
    ModelContext* context_ = nullptr;
    std::unique_ptr<PrinterData> printer_data_;
};

TEST_F(PaperListTest, DriverPapersThenFormsOfTheCustomRange) {
    Open();
    ASSERT_EQ(BuildPaperList(printer_, context_, printer_data_.get()), kPaperListOk);
    ASSERT_TRUE(HasPaperList(context_));
    struct Row {
        const char16_t* name;
        WORD id;
        DWORD form;  // 0: the custom paper
        int32_t width, length;
    } rows[] = {
        {u"A4", 9, FormIndex(u"A4"), 210000, 297000},
        {u"letter", 1, FormIndex(u"Letter"), 215900, 279400},  // bound to the form in other case
        {u"User Defined", 256, 0, 210000, 297000},             // the model default paper's size
        {u"Custom Range", 262, FormIndex(u"Custom Range"), 60000, 60000},
        {u"Odd 55x99", 512, FormIndex(u"Odd 55x99"), 55000, 99000},
        {u"Edge Max", 513, FormIndex(u"Edge Max"), 70000, 130000},  // exactly at the upper bound
        {u"Edge Min", 514, FormIndex(u"Edge Min"), 50000, 50000},
    };
    DWORD count = 0;
    ASSERT_EQ(GetPaperListCount(context_, &count, kCountAll), kPaperListOk);
    // Seven rows: the four model papers in model order, then the three forms inside the range. A
    // form wrongly let in or left out fails here, before the rows are compared.
    ASSERT_EQ(count, std::size(rows));
    for (DWORD i = 0; i < count; ++i) {
        const Row& r = rows[i];
        ULONG_PTR answer = 0;
        ASSERT_EQ(GetPaperListEntryAt(context_, i, kPaperAnswerName, &answer), kPaperListOk);
        // The answer is the address of the name inside the list entry, so it is not freed and is
        // good only while the list exists.
        EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(answer)), r.name) << i;
        ASSERT_EQ(GetPaperListEntryAt(context_, i, kPaperAnswerId, &answer), kPaperListOk);
        EXPECT_EQ(answer, r.id) << i;
        ASSERT_EQ(GetPaperListEntryAt(context_, i, kPaperAnswerFormIndex, &answer), kPaperListOk);
        EXPECT_EQ(answer, r.form) << i;
        // This lookup goes by id while the ones above go by position, so the two ways in have to
        // agree on the entry.
        ASSERT_EQ(FindPaperListEntry(context_, kPaperKeyId, r.id, kPaperAnswerSize, &answer), kPaperListOk);
        // Width and length go from 0.001 mm to 0.1 mm before packing: A4 gives 210000 / 100 = 2100
        // in the low half and 297000 / 100 = 2970 in the high half. The shift by 32 needs a 64-bit
        // ULONG_PTR.
        EXPECT_EQ(answer,
                  (static_cast<ULONG_PTR>(r.length / 100) << 32) | static_cast<ULONG_PTR>(r.width / 100))
            << i;
    }
    ULONG_PTR answer = 0;
    // Positions count from 0, so with seven entries the position 7 is the first one past the end.
    EXPECT_EQ(GetPaperListEntryAt(context_, count, kPaperAnswerId, &answer), kPaperListNotFound);
    EXPECT_EQ(FindPaperListEntry(context_, kPaperKeyName, reinterpret_cast<ULONG_PTR>(u"Edge Over"),
                                 kPaperAnswerId, &answer),
              kPaperListNotFound);
    EXPECT_EQ(FindPaperListEntry(context_, kPaperKeyName, reinterpret_cast<ULONG_PTR>(u"edge max"),
                                 kPaperAnswerId, &answer),
              kPaperListNotFound);  // names compare exactly here
    // 9 is not one of the three key kinds. That is reported as a bad call and not as a missing
    // entry, although a paper with id 9 is in the list.
    EXPECT_EQ(FindPaperListEntry(context_, 9, 1, kPaperAnswerId, &answer), kPaperListBad);
}

TEST_F(PaperListTest, CountsArraysAndAreas) {
    Open();
    ASSERT_EQ(BuildPaperList(printer_, context_, printer_data_.get()), kPaperListOk);
    // The custom paper counts as a driver paper, hence 4 + 3 = 7 in all and 6 without it.
    const std::pair<int, DWORD> counts[] = {
        {kCountDriverPapers, 4}, {kCountAddedForms, 3}, {kCountAll, 7}, {kCountAllButCustom, 6}};
    for (const auto& [mode, expected] : counts) {
        DWORD n = 0;
        ASSERT_EQ(GetPaperListCount(context_, &n, mode), kPaperListOk) << mode;
        EXPECT_EQ(n, expected) << mode;
    }
    DWORD n = 0;
    EXPECT_EQ(GetPaperListCount(context_, &n, 5), kPaperListBad);

    void* array = nullptr;
    DWORD bytes = 0;
    void* custom = nullptr;
    // Leaving the custom paper out closes the gap: 262 follows 1 directly in the array, and there
    // is no slot to point to.
    ASSERT_EQ(GetPaperListArrays(context_, kPaperAnswerId, &array, &bytes, FALSE, &custom), kPaperListOk);
    ASSERT_EQ(bytes, 6 * sizeof(uint16_t));
    const auto* ids = static_cast<const uint16_t*>(array);
    EXPECT_EQ(std::vector<uint16_t>(ids, ids + 6), (std::vector<uint16_t>{9, 1, 262, 512, 513, 514}));
    EXPECT_EQ(custom, nullptr);
    GlobalFree(array);
    ASSERT_EQ(GetPaperListArrays(context_, kPaperAnswerSize, &array, &bytes, TRUE, &custom), kPaperListOk);
    ASSERT_EQ(bytes, 7 * 2 * sizeof(int32_t));
    // The custom paper is third in the list and each size takes two 32-bit numbers, so its slot
    // starts 2 * 2 * 4 = 16 bytes into the block. It points into that block and must not be freed
    // by itself.
    ASSERT_EQ(custom, static_cast<uint8_t*>(array) + 2 * 2 * sizeof(int32_t));
    EXPECT_EQ(static_cast<const int32_t*>(custom)[0], 2100);
    GlobalFree(array);
    EXPECT_EQ(GetPaperListArrays(context_, 7, &array, &bytes, TRUE, nullptr), kPaperListBad);

    // The custom paper: margins left 40, bottom 30, right 20, top 10 (0.1 mm).
    SIZE size{}, printable{};
    POINT left_bottom{}, right_top{};
    ASSERT_EQ(GetPaperListArea(context_, 256, &size, &printable, &left_bottom, &right_top), kPaperListOk);
    EXPECT_EQ(size.cx, 2100);
    EXPECT_EQ(size.cy, 2970);
    EXPECT_EQ(printable.cx, 2100 - 40 - 20);
    EXPECT_EQ(printable.cy, 2970 - 10 - 30);
    EXPECT_EQ(left_bottom.x, 40);
    EXPECT_EQ(left_bottom.y, 30);
    EXPECT_EQ(right_top.x, 20);
    EXPECT_EQ(right_top.y, 10);
    // An added form: its imageable area (1 mm left, 2 mm top, 3 mm right, 4 mm bottom).
    ASSERT_EQ(GetPaperListArea(context_, 512, &size, &printable, &left_bottom, &right_top), kPaperListOk);
    // The inset of 1000 from AddForm comes back as 10, since the list keeps 0.001 mm and this call
    // answers in 0.1 mm.
    EXPECT_EQ(left_bottom.x, 10);
    EXPECT_EQ(left_bottom.y, 40);
    EXPECT_EQ(right_top.x, 30);
    EXPECT_EQ(right_top.y, 20);
    EXPECT_EQ(GetPaperListArea(context_, 600, &size, nullptr, nullptr, nullptr), kPaperListNotFound);
}

// Covers a mode set to 0 and an INI file without the mode line. In both cases the build reports
// success but makes no list, so callers must ask HasPaperList and not rely on the result code
// alone.
TEST_F(PaperListTest, NoListWithoutFormListMode) {
    const char* dme_lines[] = {"formdb.mode=0\n", "bin.TRAY1=14\n"};
    int n = 0;
    for (const char* dme : dme_lines) {
        SCOPED_TRACE(dme);
        // The counter gives each round its own printer name, so the second printer does not
        // collide with the first, which is still installed.
        printer_ = AddPrinter("Papers" + std::to_string(n++), Model(10), "PAPERSL.cfg",
                              std::string("[DME,1]\n") + dme);
        ModelContext* context = OpenModelContext(printer_);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(BuildPaperList(printer_, context, printer_data_.get()), kPaperListOk);
        EXPECT_FALSE(HasPaperList(context));
        DWORD count = 0;
        EXPECT_EQ(GetPaperListCount(context, &count, kCountAll), kPaperListNone);
        CloseModelContext(context);
    }
}

TEST_F(PaperListTest, FailuresGiveNoList) {
    Open(3);  // fewer slots than papers
    EXPECT_EQ(BuildPaperList(printer_, context_, printer_data_.get()), kPaperListBad);
    // A build that fails partway leaves nothing behind that could pass for a shorter list.
    EXPECT_FALSE(HasPaperList(context_));
    EXPECT_EQ(BuildPaperList(nullptr, context_, printer_data_.get()), kPaperListBad);
    EXPECT_EQ(BuildPaperList(printer_, context_, nullptr), kPaperListBad);
    EXPECT_EQ(BuildPaperList(printer_, nullptr, printer_data_.get()), kPaperListNoContext);
    EXPECT_EQ(FreePaperList(nullptr), kPaperListNoContext);
    DWORD n = 0;
    EXPECT_EQ(GetPaperListCount(nullptr, &n, kCountAll), kPaperListNoContext);
    SetOn(kItemPublicMapSwitch, 0);
    EXPECT_EQ(IsFormListEnabled(context_, printer_data_.get()), 0u);
}

// A missing form is not skipped: paper 262 loses its only match, and that fails the whole build.
// The custom paper 256 is the exception, as it has no form by design.
TEST_F(PaperListTest, ModelPaperWithoutAFormFailsTheBuild) {
    Open();
    ASSERT_TRUE(DeleteFormW(printer_, const_cast<LPWSTR>(u"Custom Range")));
    EXPECT_EQ(BuildPaperList(printer_, context_, printer_data_.get()), kPaperListBad);
    EXPECT_FALSE(HasPaperList(context_));
}

TEST_F(PaperListTest, FormNumbersMapToDriverPaperIds) {
    Open();
    DriverDevmode* dm = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    // 77 is no paper id of the model, so a later 0 or 9 shows that the call really wrote the
    // output.
    WORD id = 77;
    EXPECT_EQ(
        MapFormIndexToPaperId(printer_, dm, printer_data_.get(), static_cast<WORD>(FormIndex(u"A4")), &id),
        1);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(MapFormIndexToPaperId(printer_, dm, printer_data_.get(),
                                    static_cast<WORD>(FormIndex(u"Letter")), &id),
              1);
    EXPECT_EQ(id, 1);
    // The walk stops at the option whose paper has no record (and so no name).
    EXPECT_EQ(MapFormIndexToPaperId(printer_, dm, printer_data_.get(),
                                    static_cast<WORD>(FormIndex(u"Edge Min")), &id),
              0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(MapFormIndexToPaperId(printer_, dm, printer_data_.get(), 60000, &id), kFormsFailure);
    // 256 is the custom paper only with custom sizes on and both size fields set.
    SetOn(kItemCustomSizeSwitch);
    // Item 6 is dmFields here; 0x4 is DM_PAPERLENGTH and 0x8 is DM_PAPERWIDTH, so this marks both
    // sizes as set.
    ASSERT_EQ(SetItemValueDirect(dm, nullptr, 6, kTypeUInt32, 4, uint64_t{0x4 | 0x8}), kItemDone);
    EXPECT_EQ(MapFormIndexToPaperId(printer_, dm, printer_data_.get(), 256, &id), 1);
    EXPECT_EQ(id, 256);
    // Every field bit set is a value of dmFields, not a failed read.
    ASSERT_EQ(SetItemValueDirect(dm, nullptr, 6, kTypeUInt32, 4, uint64_t{0xFFFFFFFF}), kItemDone);
    EXPECT_EQ(MapFormIndexToPaperId(printer_, dm, printer_data_.get(), 256, &id), 1);
    EXPECT_EQ(id, 256);
    // Without DM_PAPERWIDTH it is looked up as form 256 like any other number: the
    // printer has 48 forms (the spooler's 43 and the five added), so form 256 has no
    // name, which fails the mapping, and the id was cleared first.
    ASSERT_EQ(SetItemValueDirect(dm, nullptr, 6, kTypeUInt32, 4, uint64_t{0x4}), kItemDone);
    id = 77;
    EXPECT_EQ(MapFormIndexToPaperId(printer_, dm, printer_data_.get(), 256, &id), kFormsFailure);
    EXPECT_EQ(id, 0);
    // dmFields cannot be read without a DEVMODE: that is no custom paper either.
    id = 77;
    EXPECT_EQ(MapFormIndexToPaperId(printer_, nullptr, printer_data_.get(), 256, &id), kFormsFailure);
    EXPECT_EQ(id, 0);
    FreeDevmodeBuffer(dm);
}

TEST_F(PaperListTest, FormNames) {
    Open();
    WCHAR* name = nullptr;
    // Forms count from 1, so index 0 is an error, while a number beyond the last form has its own
    // code that lets a caller end a walk normally.
    EXPECT_EQ(GetFormName(printer_, 0, &name), kFormsFailure);
    EXPECT_EQ(GetFormName(printer_, 60000, &name), kFormsPastEnd);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(GetFormName(printer_, FormIndex(u"Odd 55x99"), &name), kFormsOk);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Odd 55x99");
    GlobalFree(name);
    EXPECT_EQ(GetFormNameByIndex(printer_, 0), nullptr);
    FORM_INFO_1W* forms = nullptr;
    DWORD needed = 0, count = 0;
    EXPECT_EQ(EnumPrinterForms(nullptr, &forms, &needed, &count), kFormsUnavailable);
    EXPECT_EQ(forms, nullptr);
}

// More forms than a usual listing holds (long names): every one is still named, the
// last included, and one past it is past the end.
TEST_F(PaperListTest, FormNamesOfALongFormList) {
    Open();
    FORM_INFO_1W* forms = nullptr;
    DWORD needed = 0, count = 0;
    ASSERT_EQ(EnumPrinterForms(printer_, &forms, &needed, &count), kFormsOk);
    GlobalFree(forms);
    std::u16string last;
    for (int i = 0; i < 80; ++i) {
        // Each name has 10 + 200 + 1 + 2 = 213 characters, so the 80 names alone take more than
        // 34000 bytes. The two digits keep them distinct when the letter repeats after 26 forms.
        last = u"Long form " + std::u16string(200, static_cast<char16_t>(u'a' + i % 26)) + u" " +
               std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
               std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        AddForm(last.c_str(), 60000 + i, 60000);
    }
    ASSERT_EQ(EnumPrinterForms(printer_, &forms, &needed, &count), kFormsOk);
    GlobalFree(forms);
    // Guards the premise of the test: if the listing were smaller, the checks below would pass
    // without covering the long case.
    ASSERT_GT(needed, 32768u);
    // The first form, the last one from before the loop and the last one added. Edge Min sits at
    // count - 80 because Open adds it last and the loop adds 80 forms after it.
    for (DWORD index : {DWORD{1}, count - 80, count}) {
        WCHAR* name = nullptr;
        ASSERT_EQ(GetFormName(printer_, index, &name), kFormsOk) << index;
        EXPECT_EQ(std::u16string(name), index == count ? last : index == 1 ? u"Letter" : u"Edge Min") << index;
        GlobalFree(name);
    }
    WCHAR* name = nullptr;
    EXPECT_EQ(GetFormName(printer_, count + 1, &name), kFormsPastEnd);
    EXPECT_EQ(name, nullptr);
}

}  // namespace
}  // namespace kelv::settings::testing
