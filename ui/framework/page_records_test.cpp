// Settings snapshots and page records: whole blob copies, copies made in place, a failing
// copy that leaves its target alone, the restore order, and lists kept by the release.
#include "framework/page_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/ptr_list.h"
#include "platform/testhooks.h"
#include "ui/fax/send_list.h"

namespace kelv::ui {
namespace {

// A const snapshot has a const pointer but writable memory behind it, so the tests can edit
// settings through the result.
BYTE* DevmodeBytes(const SettingsSnapshot& s) {
    return reinterpret_cast<BYTE*>(s.devmode);
}
BYTE* PrinterBytes(const SettingsSnapshot& s) {
    return reinterpret_cast<BYTE*>(s.printer_data);
}

// Allocated with GlobalAlloc because FreeSettingsSnapshot hands the blobs to GlobalFree.
BYTE* Blob(uint32_t length, BYTE fill) {
    auto* blob = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, length));
    std::memset(blob, fill, length);
    return blob;
}

// A snapshot whose devmode, printer record and blobs carry `mark`.
class Snapshot {
  public:
    // Owns its snapshot through the destructor. The implicit copy would share the pointers and
    // free them twice, so pass it by reference. A blob length of 0 leaves that blob null.
    explicit Snapshot(BYTE mark, uint32_t tmb_length = 0, uint32_t sp_length = 0) {
        EXPECT_TRUE(InitSettingsSnapshot(&s));
        // The marks sit well inside both blocks, so a copy that took just the first few fields
        // would miss them. The devmode buffer must be longer than 300 bytes and the printer record
        // longer than 6000.
        DevmodeBytes(s)[300] = mark;
        PrinterBytes(s)[6000] = mark;
        if (tmb_length != 0) {
            s.tmb = Blob(tmb_length, mark);
            s.tmb_length = tmb_length;
        }
        if (sp_length != 0) {
            s.sp = Blob(sp_length, mark);
            s.sp_length = sp_length;
        }
    }
    ~Snapshot() { EXPECT_TRUE(FreeSettingsSnapshot(&s)); }
    SettingsSnapshot s;
};

// Compares the two marks before returning one, so a copy that carried over the devmode but not the
// printer record is noticed.
BYTE Mark(const SettingsSnapshot& s) {
    EXPECT_EQ(DevmodeBytes(s)[300], PrinterBytes(s)[6000]);
    return DevmodeBytes(s)[300];
}

TEST(SettingsSnapshotTest, CopiesAreWholeAndInPlace) {
    struct Case {
        const char* name;
        uint32_t source_tmb, source_sp, target_tmb, target_sp;
    };
    // 70,000 does not fit 16 bits: a length cut to that size would come out as 4,464. The second
    // case shrinks the target's blobs from 900 and 40 bytes to 3 and 5, and the third must clear
    // both pointers and lengths.
    const Case cases[] = {
        {"a 70,000-byte TMBINFO blob", 70000, 16, 0, 0},
        {"blobs replaced by the source's", 3, 5, 900, 40},
        {"a source without blobs leaves none", 0, 0, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot source(0x5A, c.source_tmb, c.source_sp);
        Snapshot target(0x11, c.target_tmb, c.target_sp);
        // Noted before the copy, to compare the addresses afterwards.
        settings::DriverDevmode* devmode = target.s.devmode;
        settings::PrinterData* printer = target.s.printer_data;
        ASSERT_TRUE(CopySettingsSnapshot(&target.s, &source.s));
        // Message records point at these two blocks: they keep their addresses.
        EXPECT_EQ(target.s.devmode, devmode);
        EXPECT_EQ(target.s.printer_data, printer);
        EXPECT_EQ(Mark(target.s), 0x5A);
        EXPECT_EQ(target.s.tmb_length, c.source_tmb);
        EXPECT_EQ(target.s.sp_length, c.source_sp);
        EXPECT_EQ(target.s.tmb == nullptr, c.source_tmb == 0);
        EXPECT_EQ(target.s.sp == nullptr, c.source_sp == 0);
        if (c.source_tmb != 0) {
            // Different addresses show a real copy; with a shared block both destructors would
            // free the same memory.
            EXPECT_NE(target.s.tmb, source.s.tmb);
            EXPECT_EQ(std::memcmp(target.s.tmb, source.s.tmb, c.source_tmb), 0);
            EXPECT_EQ(target.s.tmb[c.source_tmb - 1], 0x5A);
        }
    }
}

TEST(SettingsSnapshotTest, AFailingCopyLeavesTheTargetAsItWas) {
    struct Case {
        const char* name;
        uint32_t source_tmb;  // 0: the SPINFO copy is the first and failing one
    };
    const Case cases[] = {{"the TMBINFO copy fails", 70000}, {"the SPINFO copy fails", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a length of 70,000 the first blob copy takes the planned failure and the second is
        // not tried. With 0 the first returns before the counter is looked at, so the failure
        // falls on the 64-byte sp blob.
        Snapshot source(0x5A, c.source_tmb, 64);
        Snapshot target(0x11, 8, 9);
        // Unchanged addresses later show that the target's blobs were not replaced.
        BYTE* tmb = target.s.tmb;
        BYTE* sp = target.s.sp;
        FailSnapshotBlobCopiesForTest(1);
        EXPECT_FALSE(CopySettingsSnapshot(&target.s, &source.s));
        // Resets the counter so that a failure left unused cannot reach the next case or another
        // test.
        FailSnapshotBlobCopiesForTest(0);
        EXPECT_EQ(Mark(target.s), 0x11);
        EXPECT_EQ(target.s.tmb, tmb);
        EXPECT_EQ(target.s.sp, sp);
        EXPECT_EQ(target.s.tmb_length, 8u);
        EXPECT_EQ(target.s.sp_length, 9u);
        // Index 8 is the last of the 9 bytes, so the old blob's contents are still there up to its
        // end.
        EXPECT_EQ(target.s.sp[8], 0x11);
    }
}

// Adds a recipient named `name` the way the fax pages do: a global copy the list owns.
void AddRecipient(FaxSendListRecord* list, const char16_t* name) {
    auto* r = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof(FaxRecipient)));
    // An ASSERT inside a helper returns from the helper alone; the calling test records the
    // failure and goes on.
    ASSERT_NE(r, nullptr);
    // The length plus one takes the terminator along: "Anna" copies 5 characters.
    std::char_traits<char16_t>::copy(r->Name, name, std::char_traits<char16_t>::length(name) + 1);
    ASSERT_TRUE(PtrListPush(list->Recipients, kRecipientKey, kRecipientSubkey, r));
}

std::u16string RecipientName(const FaxSendListRecord* list, int32_t index) {
    const auto* r = static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, index));
    // A missing entry becomes a readable text, so a wrong index shows up as a failed comparison
    // and not as a null access.
    return r != nullptr ? std::u16string(r->Name) : u"(none)";
}

// Fills the source with two recipients and the target with a different one, then checks that the
// copy replaces the target's entries, shares no memory with the source and stays apart when the
// source changes later.
TEST(SettingsSnapshotTest, ACopiedSnapshotOwnsItsOwnSendList) {
    Snapshot source(0x5A);
    Snapshot target(0x11);
    ASSERT_NE(source.s.fax_list, nullptr);
    ASSERT_NE(target.s.fax_list, nullptr);
    EXPECT_EQ(GetPtrListCount(source.s.fax_list->Recipients), 0);  // a new snapshot's list is empty
    AddRecipient(source.s.fax_list, u"Anna");
    AddRecipient(source.s.fax_list, u"Bert");
    // Six characters: the five letters of "Offer" and the terminator.
    std::char_traits<char16_t>::copy(source.s.fax_list->CoverLine, u"Offer", 6);
    AddRecipient(target.s.fax_list, u"Old");
    FaxSendListRecord* list = target.s.fax_list;

    ASSERT_TRUE(CopySettingsSnapshot(&target.s, &source.s));
    // The fax pages hold the list: it keeps its address and takes the source's contents.
    ASSERT_EQ(target.s.fax_list, list);
    EXPECT_NE(target.s.fax_list->Recipients, source.s.fax_list->Recipients);
    ASSERT_EQ(GetPtrListCount(list->Recipients), 2);
    EXPECT_EQ(std::u16string(list->CoverLine), u"Offer");
    // The recipients themselves must be copied as well; two lists pointing to the same recipient
    // would both release it.
    EXPECT_NE(PtrListAt(list->Recipients, 0), PtrListAt(source.s.fax_list->Recipients, 0));
    // Changing one list leaves the other as it is.
    AddRecipient(source.s.fax_list, u"Carl");
    // The source holds three recipients by now, the target still the two from the copy.
    EXPECT_EQ(GetPtrListCount(list->Recipients), 2);
    const std::u16string names[] = {RecipientName(list, 0), RecipientName(list, 1)};
    // Accepts either order, so the test does not depend on how the list arranges entries pushed
    // under the same key.
    EXPECT_TRUE((names[0] == u"Anna" && names[1] == u"Bert") || (names[0] == u"Bert" && names[1] == u"Anna"));
    // Both snapshots are freed by their destructors; the leak check sees every recipient go.
}

// The source's 40-byte blob is copied before the send list fails, so this also covers the release
// of a blob that was already made.
TEST(SettingsSnapshotTest, ASendListThatCannotBeCopiedLeavesTheTargetAsItWas) {
    Snapshot source(0x5A, 40, 0);
    Snapshot target(0x11, 8, 0);
    AddRecipient(target.s.fax_list, u"Kept");
    // A damaged source list: its recipient list is missing.
    PtrList* recipients = source.s.fax_list->Recipients;
    source.s.fax_list->Recipients = nullptr;
    EXPECT_FALSE(CopySettingsSnapshot(&target.s, &source.s));
    // Put back so that the source's destructor releases the recipient list; without it the leak
    // check would report the list.
    source.s.fax_list->Recipients = recipients;
    EXPECT_EQ(Mark(target.s), 0x11);
    EXPECT_EQ(target.s.tmb_length, 8u);
    ASSERT_EQ(GetPtrListCount(target.s.fax_list->Recipients), 1);
    EXPECT_EQ(RecipientName(target.s.fax_list, 0), u"Kept");
}

TEST(SettingsSnapshotTest, BadArguments) {
    // Zeroed but not initialised, so its devmode and printer record are null and it is refused
    // both as source and as target.
    SettingsSnapshot empty{};
    Snapshot valid(1);
    EXPECT_FALSE(InitSettingsSnapshot(nullptr));
    EXPECT_TRUE(FreeSettingsSnapshot(nullptr));
    EXPECT_FALSE(IsSnapshotValid(&empty));
    EXPECT_FALSE(IsSnapshotValid(nullptr));
    EXPECT_TRUE(IsSnapshotValid(&valid.s));
    EXPECT_FALSE(CopySettingsSnapshot(&empty, &valid.s));
    EXPECT_FALSE(CopySettingsSnapshot(&valid.s, &empty));
    EXPECT_FALSE(CopySettingsSnapshot(nullptr, &valid.s));
    // The refused copies must not have touched the valid snapshot.
    EXPECT_EQ(Mark(valid.s), 1);
}

class PageRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { window_ = kelv::testhooks::CreateHeadlessWindow(true); }
    void TearDown() override {
        // The window's user slot is cleared before the window goes, so that messages sent during
        // destruction cannot lead to a record the test has already freed.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
    }
    // Stores the record where the window accessors look for it. Ownership does not move:
    // Attach(nullptr) detaches the record without freeing it.
    void Attach(PageRecord* record) { SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(record)); }
    HWND window_ = nullptr;
    // Records keep a pointer to this state, so a test has to free its record before the fixture
    // goes away.
    SheetState sheet_;
};

TEST_F(PageRecordTest, CreationCopiesTheSourceAndAnAppliedSnapshotThatIsValid) {
    Snapshot source(0x21, 100, 0);
    Snapshot applied(0x42);
    SettingsSnapshot invalid{};
    // A missing sheet, an invalid source and a null source are each refused.
    EXPECT_EQ(CreatePageRecord(nullptr, nullptr, &source.s, nullptr), nullptr);
    EXPECT_EQ(CreatePageRecord(nullptr, &sheet_, &invalid, nullptr), nullptr);
    EXPECT_EQ(CreatePageRecord(nullptr, &sheet_, nullptr, nullptr), nullptr);

    // The invalid applied snapshot is ignored and does not make the creation fail.
    PageRecord* record = CreatePageRecord(window_, &sheet_, &source.s, &invalid);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sheet, &sheet_);
    EXPECT_EQ(record->owner, window_);
    EXPECT_EQ(Mark(record->current), 0x21);
    EXPECT_EQ(Mark(record->initial), 0x21);
    // Current and initial need memory of their own, or editing the page would also change the
    // settings it is restored to.
    EXPECT_NE(record->current.devmode, record->initial.devmode);
    EXPECT_EQ(record->current.tmb_length, 100u);
    EXPECT_FALSE(IsSnapshotValid(&record->applied));
    for (PtrList* list : record->page_data) EXPECT_EQ(GetPtrListCount(list), 0);
    EXPECT_EQ(GetPtrListCount(record->control_states), 0);
    EXPECT_EQ(GetPtrListCount(record->constraint_states), 0);
    EXPECT_TRUE(FreePageRecord(&record));
    EXPECT_EQ(record, nullptr);

    // A null owner is accepted, and this time the applied snapshot is valid and is copied.
    record = CreatePageRecord(nullptr, &sheet_, &source.s, &applied.s);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Mark(record->applied), 0x42);
    EXPECT_TRUE(FreePageRecord(&record));

    // A blob that cannot be copied: nothing half-built is left (the leak check sees it).
    FailSnapshotBlobCopiesForTest(1);
    // The source has a 100-byte blob, so the single failure hits while the current snapshot is
    // being filled. The initial snapshot and the lists do not exist yet, and the release has to
    // cope with that.
    EXPECT_EQ(CreatePageRecord(nullptr, &sheet_, &source.s, nullptr), nullptr);
    FailSnapshotBlobCopiesForTest(0);
}

TEST_F(PageRecordTest, RestoreTakesTheAppliedOrTheInitialSettings) {
    Snapshot source(0x21);
    PageRecord* record = CreatePageRecord(nullptr, &sheet_, &source.s, nullptr);
    ASSERT_NE(record, nullptr);
    // Every restore below must write into this block and not replace it.
    settings::DriverDevmode* current = record->current.devmode;
    struct Step {
        const char* name;
        BYTE edit;       // written into the current settings first
        bool apply;      // then saved as the applied settings
        BOOL initial;    // restore flag
        BYTE expected;
    };
    // The steps build on one another. In the third, 0x31 is still the applied mark, yet the flag
    // brings back 0x21; in the fourth, saving 0x33 overwrites that 0x31.
    const Step steps[] = {
        {"no applied snapshot: the initial one", 0x30, false, FALSE, 0x21},
        {"after an apply: the applied one", 0x31, true, FALSE, 0x31},
        {"the flag: the initial one although applied exists", 0x32, false, TRUE, 0x21},
        {"a later apply replaces the applied one", 0x33, true, FALSE, 0x33},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        DevmodeBytes(record->current)[300] = step.edit;
        PrinterBytes(record->current)[6000] = step.edit;
        if (step.apply) {
            ASSERT_TRUE(SaveAppliedSnapshot(record));
            // Spoils the current settings after the save, so the expected mark can only come from
            // the applied snapshot.
            DevmodeBytes(record->current)[300] = PrinterBytes(record->current)[6000] = 0x7F;
        }
        ASSERT_TRUE(RestoreCurrentSnapshot(record, step.initial));
        EXPECT_EQ(Mark(record->current), step.expected);
        EXPECT_EQ(record->current.devmode, current);
    }
    EXPECT_FALSE(RestoreCurrentSnapshot(nullptr, FALSE));
    EXPECT_FALSE(SaveAppliedSnapshot(nullptr));
    EXPECT_TRUE(FreePageRecord(&record));
}

TEST_F(PageRecordTest, ReleaseKeepsAListThatStillHoldsEntries) {
    Snapshot source(0x21);
    PageRecord* record = CreatePageRecord(nullptr, &sheet_, &source.s, nullptr);
    ASSERT_NE(record, nullptr);
    // AddPageData is given the window and not the record, so the record has to be attached before
    // it is called.
    Attach(record);
    int data = 7;
    ASSERT_EQ(AddPageData(1, window_, 5, 0, &data), 0);
    // Kept here because the record and its pointer to the list are gone after the release.
    PtrList* kept = record->page_data[1];
    auto* entry = static_cast<PageDataEntry*>(PtrListAt(kept, 0));
    ASSERT_NE(entry, nullptr);
    // Detached first, so the window does not point to a freed record.
    Attach(nullptr);
    EXPECT_TRUE(FreePageRecord(&record));
    EXPECT_EQ(record, nullptr);
    // The list and its entry are the page code's to free.
    EXPECT_EQ(GetPtrListCount(kept), 1);
    // Removing an entry does not free its memory, so the test does both, and then destroys the
    // list once it is empty.
    GlobalFree(entry);
    ASSERT_TRUE(PtrListRemoveAt(kept, 0));
    EXPECT_TRUE(DestroyPtrList(&kept));

    // A null address is an error, while a null record behind a valid address counts as already
    // released.
    EXPECT_FALSE(FreePageRecord(nullptr));
    PageRecord* none = nullptr;
    EXPECT_TRUE(FreePageRecord(&none));
}

TEST_F(PageRecordTest, WindowAccessorsOfTheSettings) {
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer = nullptr;
    // Nothing is attached to the window yet, so the accessors find no record or sheet.
    EXPECT_FALSE(GetPageDevmodes(window_, &devmode, &printer));
    EXPECT_FALSE(GetInitialDevmodes(window_, &devmode, &printer));
    EXPECT_EQ(GetWindowModelContext(window_), nullptr);

    Snapshot source(0x21);
    PageRecord* record = CreatePageRecord(nullptr, &sheet_, &source.s, nullptr);
    ASSERT_NE(record, nullptr);
    Attach(record);
    EXPECT_TRUE(GetPageDevmodes(window_, &devmode, &printer));
    EXPECT_EQ(devmode, record->current.devmode);
    EXPECT_EQ(printer, record->current.printer_data);
    // Cleared so that the check below proves a fresh write and not the value left by the call
    // before.
    devmode = nullptr;
    EXPECT_FALSE(GetPageDevmodes(window_, &devmode, nullptr));
    EXPECT_EQ(devmode, record->current.devmode);  // written before the refusal
    EXPECT_FALSE(GetPageDevmodes(window_, nullptr, &printer));
    EXPECT_TRUE(GetInitialDevmodes(window_, &devmode, &printer));
    EXPECT_EQ(devmode, record->initial.devmode);
    EXPECT_EQ(printer, record->initial.printer_data);
    // Both outputs are required here, while GetPageDevmodes above still delivered the devmode.
    EXPECT_FALSE(GetInitialDevmodes(window_, &devmode, nullptr));
    EXPECT_EQ(GetWindowModelContext(window_), sheet_.context);
    // The window must lose its pointer before the record is freed.
    Attach(nullptr);
    EXPECT_TRUE(FreePageRecord(&record));
}

}  // namespace
}  // namespace kelv::ui
