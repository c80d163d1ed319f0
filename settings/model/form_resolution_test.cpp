// Paper and form resolution against the printer's spooler forms: the search
// order, papers that match only crosswise or within 1 mm, forms the model knows
// only by size, the custom paper, user paper slots and the merge into a target
// DEVMODE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/model/model_context_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/model/form_resolution.h"
#include "settings/items/item_access.h"
#include "settings/model/model_locale.h"
#include "settings/services/settings_utilities.h"
#include "settings/items/typed_values.h"

namespace kelv::settings::testing {
namespace {

using kelv::testing::U8;

// Papers A4, A3, Letter, B4 and the custom paper; paper 262 gives the custom
// limits: widths 900 + 10 + 30 to 3000 + 40, lengths 1400 + 20 + 40 to 4500
// + 60.
constexpr char kFormsModel[] = R"(
file: FORMS.DDD
version: "Forms:1.0.1"
format_version: 0x2000
model_name: "Forms"
sections: {4: 9, 5: 2, 7: 1}
features:
  - id: 8
    name: "Paper Size"
    list_kind: 2
    default: 1
    options:
      - {name: "A4", target_kind: 10, target_id: 9, value: {type: i16, value: 9}}
      - {name: "A3", target_kind: 10, target_id: 8, value: {type: i16, value: 8}}
      - {name: "Letter", target_kind: 10, target_id: 1, value: {type: i16, value: 1}}
      - {name: "B4", target_kind: 10, target_id: 12, value: {type: i16, value: 12}}
      - {name: "User Defined", target_kind: 10, target_id: 256, value: {type: i16, value: 256}}
papers:
  - {id: 9, name: "A4", paper_kind: 1, size: [2100, 2970, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 8, name: "A3", paper_kind: 1, size: [2970, 4200, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 1, name: "Letter", paper_kind: 2, size: [2159, 2794, 0, 0], margins: [50, 42, 50, 42]}
  - {id: 12, name: "B4", paper_kind: 1, size: [2570, 3640, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 256, name: "User Defined", paper_kind: 3, size: [2100, 2970, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 262, name: "User 1", paper_kind: 3, size: [2100, 2970, 0, 0], bounds: [900, 1400, 3000, 4500], margins: [10, 20, 30, 40]}
)";

// Each test gets its own printer built from kFormsModel, a model context opened on it, and a
// zeroed PrinterData. The searches need all three: the context for the model's papers, the printer
// handle for the spooler's forms, and the PrinterData for stored custom sizes and slot names.
class FormResolutionTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        // The country is fixed before the cache is reset and the context opened, so the defaults
        // do not depend on the machine or on a locale paper remembered from an earlier test.
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
        ResetLocalePaperCache();
        printer_ = AddPrinter("Forms", kFormsModel);
        context_ = ContextPtr(OpenModelContext(printer_));
        ASSERT_NE(context_, nullptr);
        std::memset(&printer_data_, 0, sizeof printer_data_);
    }
    void TearDown() override {
        // The context was opened on the printer, so it is released before the base class tears its
        // own state down.
        context_.reset();
        PrinterModelTest::TearDown();
    }
    // Reads the item first only to learn its type and size, then writes the new value with the
    // same two, so a caller needs just the id. A failed ASSERT here leaves this helper but not the
    // calling test.
    void SetNumber(DriverDevmode* devmode, DDMID id, uint32_t value) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        ASSERT_EQ(GetItemValue(id, devmode, &printer_data_, &type, &size, slot), kItemDone) << id;
        ASSERT_EQ(SetItemValueDirect(devmode, &printer_data_, id, type, size, value), kItemDone) << id;
    }
    // The size is in bytes and counts the NUL: "Rep" gives 2 * 3 + 2 = 8.
    void SetText(DriverDevmode* devmode, DDMID id, const std::u16string& text) {
        ASSERT_EQ(SetItemValueDirect(devmode, &printer_data_, id, kTypeString,
                                     static_cast<LONG>(2 * text.size() + 2),
                                     static_cast<const void*>(text.c_str())),
                  kItemDone)
            << id;
    }
    HANDLE printer_ = nullptr;
    ContextPtr context_;
    // Items kept here rather than in the DEVMODE last across the steps of one test, so a later
    // call sees what an earlier SetNumber or SetText stored.
    PrinterData printer_data_;
};

TEST(UserPaperSlots, IdsAndSlots) {
    // The ids form two runs with a gap: slots 0 to 4 are 262 + slot, slots 5 to 19 are 282 + slot,
    // so 4 gives 266 but 5 gives 287. Slot 20 is one past the last and has no id.
    struct Row {
        WORD slot;
        WORD id;
    } rows[] = {{0, 262}, {4, 266}, {5, 287}, {19, 301}, {20, 0xFFFF}};
    for (const Row& r : rows) {
        EXPECT_EQ(GetUserPaperIdOfSlot(r.slot), r.id) << r.slot;
        if (r.id != 0xFFFF) {
            EXPECT_EQ(GetUserPaperSlotIndex(r.id), r.slot) << r.id;
        }
    }
    // The neighbours on both sides of each run, and the custom paper 256, which is no user paper
    // although IsUserOrCustomPaperId accepts it.
    for (WORD id : {WORD{256}, WORD{261}, WORD{267}, WORD{286}, WORD{302}}) {
        EXPECT_EQ(GetUserPaperSlotIndex(id), 0xFFFF) << id;
        EXPECT_FALSE(IsUserPaperId(id)) << id;
    }
    EXPECT_TRUE(IsUserOrCustomPaperId(256));
    // The size items are 20 widths from 5889 followed by 20 lengths from 5909, ending at 5928;
    // 5929 is already the first name item.
    EXPECT_TRUE(IsUserPaperSlotSizeItem(5889));
    EXPECT_TRUE(IsUserPaperSlotSizeItem(5928));
    EXPECT_FALSE(IsUserPaperSlotSizeItem(5929));
    uint8_t slot[kValueSlotBytes] = {0x20, 0x01};  // 288: slot 6
    DDMID width = 0;
    DDMID length = 0;
    DDMID name = 0;
    WCHAR display[kUserPaperDisplayChars] = {};
    ASSERT_TRUE(FindUserPaperSlot(slot, kTypeInt16, &width, &length, &name, display));
    // Each of the three items is its run's first id plus the slot: 5889 + 6, 5909 + 6 and 5929 +
    // 6.
    EXPECT_EQ(width, 5895);
    EXPECT_EQ(length, 5915);
    EXPECT_EQ(name, 5935);
    // Display names count from one, so slot 6 ends in 7.
    EXPECT_EQ(std::u16string(display).back(), u'7');
}

// {fields, request, index first} -> answer.
TEST_F(FormResolutionTest, ResolveFormFollowsTheSearchOrder) {
    // In `fields`, 0xC is the two size bits and 0xE adds DM_PAPERSIZE. Sizes are in 0.1 mm, so
    // 2105 x 2975 is 0.5 mm off A4 on each side and still matches, while a width of 2111 is 11
    // units off and becomes the custom paper with the size asked for.
    struct Row {
        const char* what;
        DWORD fields;
        // A spooler form index plus one, whereas `answer_id` is the model's paper id; the two can
        // differ, as when request 2 is answered by Letter, id 1.
        WORD paper;
        WORD width;
        WORD length;
        const char16_t* name;
        BOOL index_first;
        bool found;
        WORD answer_id;
        WORD answer_width;
        WORD answer_length;
        const char16_t* answer_name;
    } rows[] = {
        {"size", 0xC, 0, 2100, 2970, u"", FALSE, true, 9, 2100, 2970, u"A4"},
        {"size crosswise", 0xC, 0, 2970, 2100, u"", FALSE, true, 9, 2100, 2970, u"A4"},
        {"size within 1 mm", 0xC, 0, 2105, 2975, u"", FALSE, true, 9, 2100, 2970, u"A4"},
        {"size 1.1 mm off: custom", 0xC, 0, 2111, 2970, u"", FALSE, true, 256, 2111, 2970, u""},
        {"size beyond the custom limits", 0xC, 0, 5000, 5000, u"", FALSE, false, 0, 0, 0, u""},
        {"name, any case", DM_FORMNAME, 0, 0, 0, u"a4", FALSE, true, 9, 2100, 2970, u"A4"},
        {"name of no form", DM_FORMNAME, 0, 0, 0, u"Poster", FALSE, false, 0, 0, 0, u""},
        {"index", DM_PAPERSIZE, 8, 0, 0, u"", FALSE, true, 8, 2970, 4200, u"A3"},
        {"index of a form known by size", DM_PAPERSIZE, 2, 0, 0, u"", FALSE, true, 1, 2159, 2794, u"Letter"},
        {"index of an unknown form: custom", DM_PAPERSIZE, 12, 0, 0, u"", FALSE, true, 256, 2570, 3640, u""},
        {"index past the forms", DM_PAPERSIZE, 999, 0, 0, u"", FALSE, false, 0, 0, 0, u""},
        {"size decides first", 0xE, 8, 2100, 2970, u"", FALSE, true, 9, 2100, 2970, u"A4"},
        {"index first", 0xE, 8, 2100, 2970, u"", TRUE, true, 8, 2970, 4200, u"A3"},
        {"custom id, size only", 0xE, 256, 2100, 2970, u"", FALSE, true, 9, 2100, 2970, u"A4"},
        {"no paper fields", DM_COPIES, 9, 2100, 2970, u"A4", FALSE, false, 0, 0, 0, u""},
    };
    // Left zeroed so that item 5200 is off: a request for paper 256 is then searched by its size
    // and may come back as A4 instead of answering itself.
    DriverDevmode input{};
    for (const Row& r : rows) {
        PaperRequest request;
        request.paper_id = r.paper;
        request.width = r.width;
        request.length = r.length;
        // copy() writes no NUL; the name ends properly because the request is fresh and zeroed for
        // each row and has one character more than the limit passed.
        std::u16string(r.name).copy(request.name, kRequestNameChars);
        PaperRequest answer;
        const BOOL found = ResolveForm(context_.get(), &input, &printer_data_, printer_, &request, &answer,
                                       r.fields, r.index_first);
        ASSERT_EQ(found != FALSE, r.found) << r.what;
        // A failed search promises nothing about the answer, so its fields are compared only for
        // rows that must be found.
        if (!r.found) continue;
        EXPECT_EQ(answer.paper_id, r.answer_id) << r.what;
        EXPECT_EQ(answer.width, r.answer_width) << r.what;
        EXPECT_EQ(answer.length, r.answer_length) << r.what;
        EXPECT_EQ(std::u16string(answer.name), std::u16string(r.answer_name)) << r.what;
    }
}

TEST_F(FormResolutionTest, CustomRequestsWithTheCustomSizeEnabledAnswerThemselves) {
    DriverDevmode input{};
    // Turns the custom size on, which lets a request for paper 256 be its own answer.
    SetNumber(&input, 5200, 1);
    PaperRequest request;
    request.paper_id = 256;
    // 1000 x 1500 is the size of no paper in the model, so the answer cannot be a model paper that
    // happens to fit.
    request.width = 1000;
    request.length = 1500;
    PaperRequest answer;
    ASSERT_TRUE(ResolveForm(context_.get(), &input, &printer_data_, printer_, &request, &answer, 0xC, FALSE));
    EXPECT_EQ(answer.paper_id, 256);
    EXPECT_EQ(answer.width, 1000);
    EXPECT_EQ(answer.length, 1500);
    // Only the paper id asked for: no form 256, so the request answers again.
    answer = PaperRequest{};
    ASSERT_TRUE(ResolveForm(context_.get(), &input, &printer_data_, printer_, &request, &answer, DM_PAPERSIZE,
                            FALSE));
    EXPECT_EQ(answer.width, 1000);
    // Without a size it cannot answer itself.
    request.width = 0;
    // One missing side is enough to fail, since the length is still 1500.
    EXPECT_FALSE(
        ResolveForm(context_.get(), &input, &printer_data_, printer_, &request, &answer, 0xC, FALSE));
}

TEST_F(FormResolutionTest, UserPaperNamesArePrefixesButEmptyNamesAreNot) {
    DriverDevmode devmode{};
    // An empty string begins every text, so without the check for empty names any form name would
    // pass as a user paper.
    EXPECT_FALSE(IsUserPaperName(&devmode, &printer_data_, u"Report",
                                 kStoredUserPaperNames));  // all empty
    SetText(&devmode, 5931, u"Rep");                       // slot 2
    EXPECT_TRUE(IsUserPaperName(&devmode, &printer_data_, u"Report", kStoredUserPaperNames));
    // The slot's name must begin the text, not the reverse, and the next check shows that case
    // counts.
    EXPECT_FALSE(IsUserPaperName(&devmode, &printer_data_, u"Re", kStoredUserPaperNames));
    EXPECT_FALSE(IsUserPaperName(&devmode, &printer_data_, u"report", kStoredUserPaperNames));
    // Display names: unnamed slots show their formatted names.
    WCHAR first[kUserPaperDisplayChars] = {};
    ASSERT_TRUE(FormatUserPaperName(0, first));
    EXPECT_TRUE(IsUserPaperName(&devmode, &printer_data_, first, kDisplayUserPaperNames));
    // The same text fails against stored names: slot 0 has none, and its formatted name exists
    // only for display.
    EXPECT_FALSE(IsUserPaperName(&devmode, &printer_data_, first, kStoredUserPaperNames));
}

TEST_F(FormResolutionTest, MergeWritesTheResolvedPaperIntoTheTarget) {
    DriverDevmode target;
    DriverDevmode input;
    (void)FillDefaultSettings(context_.get(), &target, &printer_data_, u"Forms");
    (void)FillDefaultSettings(context_.get(), &input, &printer_data_, u"Forms");
    SetNumber(&input, 8, 8);  // A3 by form index
    // Only DM_PAPERSIZE is passed, so the default paper's size and name still in the input do not
    // take part; with the size bits set, the size would be tried before the index.
    ASSERT_TRUE(MergePaperAndForm(context_.get(), &target, &input, &printer_data_, printer_, DM_PAPERSIZE));
    EXPECT_EQ(target.dm.dmPaperSize, 8);
    EXPECT_EQ(target.dm.dmPaperWidth, 2970);
    EXPECT_EQ(target.dm.dmPaperLength, 4200);
    EXPECT_EQ(std::u16string(target.dm.dmFormName), u"A3");
    // 0x10002 is DM_FORMNAME with DM_PAPERSIZE, the same mask as on the left: the target must
    // carry these two bits just as the input does.
    EXPECT_EQ(target.dm.dmFields & (DM_PAPERSIZE | DM_FORMNAME),
              static_cast<DWORD>(input.dm.dmFields & 0x10002));

    // A request that matches nothing leaves the target's paper as it was.
    SetNumber(&input, 8, 999);
    // The merge returns TRUE even when nothing matched, so its result does not tell a caller
    // whether the paper changed.
    ASSERT_TRUE(MergePaperAndForm(context_.get(), &target, &input, &printer_data_, printer_, DM_PAPERSIZE));
    EXPECT_EQ(target.dm.dmPaperSize, 8);

    // The custom paper drops DM_FORMNAME and asks for the two sizes.
    SetNumber(&input, 8, 12);  // "B4 (JIS)": the model knows no form of that name
    ASSERT_TRUE(MergePaperAndForm(context_.get(), &target, &input, &printer_data_, printer_, DM_PAPERSIZE));
    EXPECT_EQ(target.dm.dmPaperSize, 256);
    EXPECT_EQ(target.dm.dmFields & (DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH),
              static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH));
}

TEST_F(FormResolutionTest, SyncFormNameNamesThePaperOfDmPaperSize) {
    DriverDevmode devmode;
    (void)FillDefaultSettings(context_.get(), &devmode, &printer_data_, u"Forms");
    // 263 is 262 + 1, hence slot 1.
    SetNumber(&devmode, 8, 263);  // user paper slot 1
    WCHAR display[kUserPaperDisplayChars] = {};
    ASSERT_TRUE(FormatUserPaperName(1, display));
    // No spooler form carries the slot's name: the paper falls back to the printer's
    // default DEVMODE, built from the model defaults when the spooler holds none.
    ASSERT_TRUE(SyncFormName(context_.get(), printer_, &devmode, &printer_data_));
    EXPECT_NE(std::u16string(devmode.dm.dmFormName), std::u16string(display));
    EXPECT_EQ(std::u16string(devmode.dm.dmFormName), u"A4");

    SetNumber(&devmode, 8, 8);
    ASSERT_TRUE(SyncFormName(context_.get(), printer_, &devmode, &printer_data_));
    EXPECT_EQ(std::u16string(devmode.dm.dmFormName), u"A3");
    // The length is checked too because the DEVMODE held A4 before: syncing the name must also
    // bring the size along.
    EXPECT_EQ(devmode.dm.dmPaperLength, 4200);

    SetNumber(&devmode, 8, 77);  // no paper of that id
    // Unlike the slot above, an id that is neither a model paper nor a user paper does not fall
    // back to the printer's default but fails.
    EXPECT_FALSE(SyncFormName(context_.get(), printer_, &devmode, &printer_data_));
}

TEST_F(FormResolutionTest, CustomSizeCopiesAndLimits) {
    DriverDevmode devmode{};
    // Items 1863 and 1864 are the stored custom width and length, kept apart from dmPaperWidth and
    // dmPaperLength until a copy is made.
    SetNumber(&devmode, 1863, 1234);
    SetNumber(&devmode, 1864, 2345);
    ASSERT_TRUE(CopyCustomPaperSize(0, &devmode, &printer_data_));
    EXPECT_EQ(devmode.dm.dmPaperWidth, 1234);
    EXPECT_EQ(devmode.dm.dmPaperLength, 2345);
    // Changes only the width in the DEVMODE, so after the copy back the stored width is 1111 while
    // the length is still 2345 from the first copy.
    SetNumber(&devmode, 10, 1111);
    ASSERT_TRUE(CopyCustomPaperSize(1, &devmode, &printer_data_));
    WORD width = 0;
    WORD length = 0;
    ASSERT_TRUE(GetCustomPaperSize(&devmode, &printer_data_, &width, &length));
    EXPECT_EQ(width, 1111);
    EXPECT_EQ(length, 2345);
    // Directions other than 0 and 1 are refused.
    EXPECT_FALSE(CopyCustomPaperSize(2, &devmode, &printer_data_));
    LONG limits[4] = {};
    ASSERT_TRUE(GetCustomPaperLimits(context_.get(), 262, &limits[0], &limits[1], &limits[2], &limits[3]));
    // The limits include the margins: the left and right ones, 10 + 30, widen both widths, and 20
    // + 40 lengthen both lengths, so 900 becomes 940 and 4500 becomes 4560.
    EXPECT_EQ(limits[0], 940);
    EXPECT_EQ(limits[1], 1460);
    EXPECT_EQ(limits[2], 3040);
    EXPECT_EQ(limits[3], 4560);
    // 263 is a valid slot id, but this model describes no such paper, so there are no bounds to
    // give.
    EXPECT_FALSE(GetCustomPaperLimits(context_.get(), 263, &limits[0], &limits[1], &limits[2], &limits[3]));
}

}  // namespace
}  // namespace kelv::settings::testing
