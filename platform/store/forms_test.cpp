// Contract tests of forms: the standard forms sit at their paper code's position,
// cannot be changed, and user forms follow them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::RootTest;

// Drives the form calls (enumerate, get, add, set, delete) through one print server handle that
// lives for a single test. Enum and Add wrap the raw level 1 calls, and the tests check both the
// answer and the code left in GetLastError. Entries read back hold name pointers into a byte
// buffer, so each test keeps that storage alive beside its list. Counts and positions rest on
// DMPAPER_JAPANESE_POSTCARD being the last standard code, with user forms coming after it.
class FormsTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // A null printer name opens the print server itself rather than one printer. A fatal
        // failure here keeps the test body from running without a handle.
        ASSERT_TRUE(OpenPrinterW(nullptr, &server_, nullptr));
    }
    void TearDown() override {
        ClosePrinter(server_);
        RootTest::TearDown();
    }
    // Asks for the size first, then fills `storage`. The returned entries are copies, but their
    // pName still points into `storage`: a second Enum on the same vector leaves the names of the
    // earlier list dangling.
    std::vector<FORM_INFO_1W> Enum(std::vector<uint8_t>* storage) {
        DWORD needed = 0, returned = 0;
        // An empty buffer can never hold the standard forms, so this call has to fail and report
        // the bytes needed.
        EXPECT_FALSE(EnumFormsW(server_, 1, nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        storage->assign(needed, 0);
        EXPECT_TRUE(EnumFormsW(server_, 1, storage->data(), needed, &needed, &returned));
        auto* forms = reinterpret_cast<FORM_INFO_1W*>(storage->data());
        return std::vector<FORM_INFO_1W>(forms, forms + returned);
    }
    // The printable area is the whole sheet. Static, so that the captureless lambdas in the
    // refusal table can call it without a fixture object.
    static BOOL Add(HANDLE h, const char16_t* name, LONG cx, LONG cy) {
        FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(name), SIZEL{cx, cy}, RECTL{0, 0, cx, cy}};
        return AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form));
    }
    HANDLE server_ = nullptr;
};

TEST_F(FormsTest, StandardFormsSitAtTheirPaperCode) {
    struct Row {
        int paper;
        const char16_t* name;
        LONG cx, cy;  // 0.001 mm
    };
    // Inch sizes convert exactly: Letter is 8.5 in wide, 8.5 x 25.4 mm = 215.9 mm, hence 215900.
    const Row rows[] = {
        {DMPAPER_LETTER, u"Letter", 215900, 279400},
        {DMPAPER_LEGAL, u"Legal", 215900, 355600},
        {DMPAPER_A3, u"A3", 297000, 420000},
        {DMPAPER_A4, u"A4", 210000, 297000},
        {DMPAPER_A5, u"A5", 148000, 210000},
        {DMPAPER_B4, u"B4 (JIS)", 257000, 364000},
        {DMPAPER_B5, u"B5 (JIS)", 182000, 257000},
        {DMPAPER_ENV_9, u"Envelope #9", 98425, 225425},
        {DMPAPER_ENV_10, u"Envelope #10", 104775, 241300},
        {DMPAPER_ENV_DL, u"Envelope DL", 110000, 220000},
        {DMPAPER_ENV_MONARCH, u"Envelope Monarch", 98425, 190500},
        {DMPAPER_ISO_B4, u"B4 (ISO)", 250000, 353000},
        {DMPAPER_JAPANESE_POSTCARD, u"Japanese Postcard", 100000, 148000},
    };
    std::vector<uint8_t> storage;
    std::vector<FORM_INFO_1W> forms = Enum(&storage);
    // Fatal, because the loop below indexes up to the last standard code and would read past a
    // shorter list.
    ASSERT_GE(forms.size(), static_cast<size_t>(DMPAPER_JAPANESE_POSTCARD));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.paper);
        // Paper codes start at 1 and the list at 0: A4 is code 9 and sits at index 8.
        const FORM_INFO_1W& form = forms[static_cast<size_t>(row.paper - 1)];
        EXPECT_EQ(std::u16string(form.pName), row.name);
        EXPECT_EQ(form.Flags, static_cast<DWORD>(FORM_BUILTIN));
        EXPECT_EQ(form.Size.cx, row.cx);
        EXPECT_EQ(form.Size.cy, row.cy);
        EXPECT_EQ(form.ImageableArea.right, row.cx);
        EXPECT_EQ(form.ImageableArea.bottom, row.cy);
    }
    // Calls find a form by its name, so two entries sharing one would leave the second out of
    // reach.
    for (size_t i = 0; i < forms.size(); ++i) {
        for (size_t j = i + 1; j < forms.size(); ++j)
            EXPECT_NE(std::u16string(forms[i].pName), forms[j].pName);
    }
}

TEST_F(FormsTest, GetFormFindsFormsByNameWithoutRegardToCase) {
    DWORD needed = 0;
    EXPECT_FALSE(GetFormW(server_, const_cast<LPWSTR>(u"a4"), 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The 6 bytes are "A4" and its terminator, three UTF-16 units of two bytes, packed with the
    // struct.
    EXPECT_EQ(needed, sizeof(FORM_INFO_1W) + 6u);
    std::vector<uint8_t> buffer(needed);
    ASSERT_TRUE(GetFormW(server_, const_cast<LPWSTR>(u"a4"), 1, buffer.data(), needed, &needed));
    auto* form = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    // The answer carries the stored spelling, not the "a4" that was asked for.
    EXPECT_EQ(std::u16string(form->pName), u"A4");
    EXPECT_FALSE(GetFormW(server_, const_cast<LPWSTR>(u"A9"), 1, buffer.data(), needed, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
}

TEST_F(FormsTest, UserFormsFollowTheStandardOnes) {
    ASSERT_TRUE(Add(server_, u"Kelv Custom", 100000, 200000));
    std::vector<uint8_t> storage;
    std::vector<FORM_INFO_1W> forms = Enum(&storage);
    ASSERT_EQ(forms.size(), static_cast<size_t>(DMPAPER_JAPANESE_POSTCARD) + 1);
    EXPECT_EQ(std::u16string(forms.back().pName), u"Kelv Custom");
    EXPECT_EQ(forms.back().Flags, static_cast<DWORD>(FORM_USER));

    // The area differs from the sheet on all four sides, so reading back left = 1 shows it was
    // stored and not derived from the size.
    FORM_INFO_1W changed{FORM_USER, const_cast<LPWSTR>(u"Kelv Custom"), SIZEL{50000, 60000},
                         RECTL{1, 2, 49000, 59000}};
    ASSERT_TRUE(SetFormW(server_, const_cast<LPWSTR>(u"KELV CUSTOM"), 1, reinterpret_cast<LPBYTE>(&changed)));
    DWORD needed = 0;
    std::vector<uint8_t> buffer(200);
    ASSERT_TRUE(GetFormW(server_, const_cast<LPWSTR>(u"kelv custom"), 1, buffer.data(), 200, &needed));
    EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(buffer.data())->Size.cy, 60000);
    EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(buffer.data())->ImageableArea.left, 1);

    ASSERT_TRUE(DeleteFormW(server_, const_cast<LPWSTR>(u"Kelv Custom")));
    // Refills `storage`, so the names in `forms` must not be read after this.
    EXPECT_EQ(Enum(&storage).size(), static_cast<size_t>(DMPAPER_JAPANESE_POSTCARD));
    EXPECT_FALSE(DeleteFormW(server_, const_cast<LPWSTR>(u"Kelv Custom")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
}

TEST_F(FormsTest, ChangesThatAreRefused) {
    // Serves the duplicate row below and is the one user form in the final count.
    ASSERT_TRUE(Add(server_, u"Mine", 1000, 1000));
    struct Row {
        const char* what;
        BOOL (*call)(HANDLE);
        DWORD error;
    };
    // Static because a lambda that becomes a plain function pointer cannot capture a local.
    static FORM_INFO_1W s_letter{FORM_USER, const_cast<LPWSTR>(u"Letter"), SIZEL{1000, 1000},
                                 RECTL{0, 0, 1000, 1000}};
    const Row rows[] = {
        {"add a standard name", [](HANDLE h) { return Add(h, u"letter", 1000, 1000); }, ERROR_FILE_EXISTS},
        {"add a user name twice", [](HANDLE h) { return Add(h, u"MINE", 1000, 1000); }, ERROR_FILE_EXISTS},
        {"add an empty size", [](HANDLE h) { return Add(h, u"Flat", 1000, 0); }, ERROR_INVALID_FORM_SIZE},
        {"add without a name", [](HANDLE h) { return Add(h, u"", 1000, 1000); }, ERROR_INVALID_FORM_NAME},
        {"change a standard form",
         [](HANDLE h) {
             return SetFormW(h, const_cast<LPWSTR>(u"Letter"), 1, reinterpret_cast<LPBYTE>(&s_letter));
         },
         ERROR_INVALID_PARAMETER},
        {"delete a standard form", [](HANDLE h) { return DeleteFormW(h, const_cast<LPWSTR>(u"A4")); },
         ERROR_INVALID_PARAMETER},
        {"area outside the paper",
         [](HANDLE h) {
             // Add cannot build this case, as it makes area and size equal. The right edge, 1001,
             // passes the 1000 width by a single unit.
             FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Wide"), SIZEL{1000, 1000},
                               RECTL{0, 0, 1001, 1000}};
             return AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form));
         },
         ERROR_INVALID_FORM_SIZE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(row.call(server_));
        EXPECT_EQ(GetLastError(), row.error);
    }
    // Comes after the table, whose rows expect other codes than access denied. The form added next
    // has a new name and a valid size, leaving the missing right as the reason to refuse it.
    kelv::testhooks::SetAdministrator(false);
    EXPECT_FALSE(Add(server_, u"Other", 1000, 1000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::vector<uint8_t> storage;
    // Listing still works without administrator rights. One form past the standard ones means no
    // refused add left an entry, and the first width shows Letter kept its size despite s_letter
    // asking for 1000.
    std::vector<FORM_INFO_1W> forms = Enum(&storage);
    ASSERT_EQ(forms.size(), static_cast<size_t>(DMPAPER_JAPANESE_POSTCARD) + 1);
    EXPECT_EQ(forms[0].Size.cx, 215900);
}

}  // namespace
