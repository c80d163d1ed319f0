// Contract tests of the registry: sizes and short buffers, names without regard to
// case, enumeration after deletions, access rights, limits and the fault hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::RootTest;
using kelv::testing::U8;

// Runs the registry calls of the Win32 interface against a root that the base fixture prepares,
// and checks result codes, returned sizes and stored bytes. Each test begins with key_, a
// full-access handle on Software\Kelv of the current user, and works below it or from a predefined
// root. Set and Get hand back the raw result code, so refusals are asserted in the same way as
// successes. Hooks change how later calls behave, so the place of a hook call within a test
// decides which calls it affects.
class RegistryTest : public RootTest {
  protected:
    // The base set-up runs first because the create below already uses the registry. A failed
    // assertion here makes gtest skip the test body, so tests may rely on key_ being open.
    void SetUp() override {
        RootTest::SetUp();
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed SetUp, when key_ may still be null. The handle
        // is closed before the base fixture takes its root down.
        if (key_) RegCloseKey(key_);
        RootTest::TearDown();
    }
    // The size is taken from the vector, so an empty one writes a value of zero bytes. A null
    // pointer with a non-zero size cannot be expressed here; a test that needs it calls
    // RegSetValueExW directly.
    LONG Set(HKEY key, const char16_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
        return RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // Reads a value whole: the size query, then the read.
    LONG Get(HKEY key, const char16_t* name, DWORD* type, std::vector<uint8_t>* bytes) {
        DWORD size = 0;
        // With no data buffer the call reports only type and size. On failure the function returns
        // before touching `bytes`, so the caller's vector keeps its earlier content.
        LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        // The 0xEE fill makes a byte that the second call fails to write show up in a comparison.
        // The vector keeps the length given by the first query, whatever size the second one
        // reports.
        bytes->assign(size, 0xEE);
        return RegQueryValueExW(key, name, nullptr, type, bytes->data(), &size);
    }
    HKEY key_ = nullptr;
};

// Lays out the UTF-16 units as bytes, two for each; the terminator comes from the zero fill.
// u"abc" gives 8 bytes, or 6 without the NUL. The length is text.size(), so NULs inside the text
// are kept.
std::vector<uint8_t> Bytes(const std::u16string& text, bool with_nul = true) {
    std::vector<uint8_t> out((text.size() + (with_nul ? 1 : 0)) * 2, 0);
    std::memcpy(out.data(), text.data(), text.size() * 2);
    return out;
}

// Keys opened by path again from an unchanged store cost no store statement, a path below
// a missing key included; what another process creates or deletes in between is seen.
TEST_F(RegistryTest, PathsAreNotWalkedAgainInAnUnchangedStoreAndAnotherProcesssChangeIsSeen) {
    HKEY kept = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, u"Kept", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &kept, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(kept);
    struct Row {
        HKEY from;  // null: the fixture's key
        const char16_t* path;
        // `before` is the answer while only this process has used the store, `after` the answer
        // once the child process has made its changes.
        LONG before, after;
    };
    // The child creates Missing\A, which also brings Missing into being but not Missing\B, so that
    // row stays not found. The second row spells the first one's path in other case and must
    // follow the same change.
    const Row rows[] = {
        {HKEY_CURRENT_USER, u"Software\\Kelv\\Kept", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"SOFTWARE\\kelv\\KEPT", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {nullptr, u"Kept", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"Software\\Missing\\A", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {HKEY_CURRENT_USER, u"Software\\Missing\\B", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"Software\\Missing", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {nullptr, u"Absent", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
    };
    auto open = [this](const Row& row) {
        HKEY sub = nullptr;
        const LONG rc = RegOpenKeyExW(row.from ? row.from : key_, row.path, 0, KEY_READ, &sub);
        if (sub) RegCloseKey(sub);
        return rc;
    };
    // This first pass lets every path be looked up once, the failing ones too, so that the next
    // pass can demand zero statements for each.
    for (const Row& row : rows) EXPECT_EQ(open(row), row.before) << U8(row.path);
    for (const Row& row : rows) {
        // The counter also holds the statements of set-up and earlier opens, so only the
        // difference around a single open is compared.
        const uint64_t before = kelv::testhooks::StoreStatementsRun();
        EXPECT_EQ(open(row), row.before) << U8(row.path);
        EXPECT_EQ(kelv::testhooks::StoreStatementsRun() - before, 0u) << U8(row.path) << ": walked again";
    }
    // The changes come from a separate process so that no registry call of this one can tell it
    // about them. The exit code names the step that failed: 1 for the delete, 2 for a create.
    kelv::testing::ChildProcess other([](kelv::testing::ChildProcess&) {
        HKEY made = nullptr;
        if (RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Kelv\\Kept") != ERROR_SUCCESS) return 1;
        for (const char16_t* path : {u"Software\\Missing\\A", u"Software\\Kelv\\Absent"}) {
            if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                                nullptr) != ERROR_SUCCESS)
                return 2;
            RegCloseKey(made);
        }
        return 0;
    });
    // Waiting makes sure the child has finished before the paths are opened again; a zero exit
    // code means all three changes were made.
    ASSERT_EQ(other.Wait(), 0);
    for (const Row& row : rows) EXPECT_EQ(open(row), row.after) << U8(row.path);
}

TEST_F(RegistryTest, ValuesOfEachTypeComeBackAsStored) {
    struct Row {
        const char16_t* name;
        DWORD type;
        std::vector<uint8_t> bytes;
    };
    // The rows cover what careless storage would damage: zero bytes at both ends of Blob, a value
    // with no data, and an empty name. The list literal is given its length of 5 so that its inner
    // NULs survive; Bytes adds the closing one, which makes 12 bytes.
    const Row rows[] = {
        {u"Text", REG_SZ, Bytes(u"Hello")},
        {u"Number", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"Blob", REG_BINARY, {0, 1, 2, 0xFF, 0}},
        {u"List", REG_MULTI_SZ, Bytes(std::u16string(u"a\0bc\0", 5))},
        {u"Nothing", REG_NONE, {}},
        {u"", REG_SZ, Bytes(u"default")},
    };
    // All rows are written before the first is read, so a value that overwrote another would be
    // noticed.
    for (const Row& row : rows) ASSERT_EQ(Set(key_, row.name, row.type, row.bytes), ERROR_SUCCESS);
    for (const Row& row : rows) {
        SCOPED_TRACE(kelv::testing::U8(row.name));
        // No row uses type 99, so a call that leaves the type unset fails the comparison below.
        DWORD type = 99;
        std::vector<uint8_t> got;
        ASSERT_EQ(Get(key_, row.name, &type, &got), ERROR_SUCCESS);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(got, row.bytes);
    }
    // The default value answers to a null name as well as to "".
    DWORD type = 0;
    std::vector<uint8_t> got;
    ASSERT_EQ(Get(key_, nullptr, &type, &got), ERROR_SUCCESS);
    EXPECT_EQ(got, Bytes(u"default"));
}

TEST_F(RegistryTest, BufferSizesAnswerAsWindows) {
    const std::vector<uint8_t> value(768, 0x5A);
    ASSERT_EQ(Set(key_, u"Big", REG_BINARY, value), ERROR_SUCCESS);
    struct Row {
        DWORD size;
        LONG result;
    };
    // The boundary lies between 767 and 768 bytes. In each row the size comes back as 768: on
    // failure it is the size needed, and with 1000 offered it is the size used.
    for (Row row : {Row{0, ERROR_MORE_DATA}, Row{1, ERROR_MORE_DATA}, Row{767, ERROR_MORE_DATA},
                    Row{768, ERROR_SUCCESS}, Row{1000, ERROR_SUCCESS}}) {
        SCOPED_TRACE(row.size);
        // The buffer holds 1000 bytes in every row, so only the size passed in decides the result.
        std::vector<uint8_t> buffer(1000, 0);
        DWORD size = row.size;
        EXPECT_EQ(RegQueryValueExW(key_, u"Big", nullptr, nullptr, buffer.data(), &size), row.result);
        EXPECT_EQ(size, 768u);
        if (row.result == ERROR_SUCCESS) {
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 768), value);
        }
    }
    // A null buffer with a non-zero size is a size query.
    DWORD size = 4096;
    EXPECT_EQ(RegQueryValueExW(key_, u"Big", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 768u);
    // A buffer without a size is refused.
    uint8_t byte;
    EXPECT_EQ(RegQueryValueExW(key_, u"Big", nullptr, nullptr, &byte, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, BadValueWritesAreRefusedAndChangeNothing) {
    ASSERT_EQ(Set(key_, u"Kept", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    // Called directly because Set derives the size from its vector and cannot pair a null pointer
    // with 4 bytes. The result differs from that of a wrong length, which is
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(RegSetValueExW(key_, u"Kept", 0, REG_DWORD, nullptr, 4), ERROR_NOACCESS);
    // A REG_DWORD must be exactly four bytes long: two are refused, and so are five.
    EXPECT_EQ(Set(key_, u"Kept", REG_DWORD, {1, 2}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Set(key_, u"Kept", REG_DWORD, {1, 2, 3, 4, 5}), ERROR_INVALID_PARAMETER);
    // Until the fault is cleared, writes to the store fail. The three calls cover overwriting a
    // value, adding one and deleting one, and each must report the failure to its caller.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kFailingWrites);
    EXPECT_EQ(Set(key_, u"Kept", REG_DWORD, {9, 9, 9, 9}), ERROR_CANTWRITE);
    EXPECT_EQ(Set(key_, u"New", REG_DWORD, {9, 9, 9, 9}), ERROR_CANTWRITE);
    EXPECT_EQ(RegDeleteValueW(key_, u"Kept"), ERROR_CANTWRITE);
    // The fault is lifted before reading back, so the answers below describe what the store holds.
    // Kept must still be 1 and New must not exist.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    DWORD type = 0;
    std::vector<uint8_t> got;
    ASSERT_EQ(Get(key_, u"Kept", &type, &got), ERROR_SUCCESS);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Get(key_, u"New", &type, &got), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, StringStoredWithoutNulReadsTerminatedWhenThereIsRoom) {
    ASSERT_EQ(Set(key_, u"Bare", REG_SZ, Bytes(u"abc", false)), ERROR_SUCCESS);
    // The string comparison below reads up to the first NUL. With 0xEE in the unused bytes it can
    // match only if the call itself wrote a terminator after the 6 stored bytes.
    std::vector<uint8_t> buffer(10, 0xEE);
    DWORD size = 10;
    ASSERT_EQ(RegQueryValueExW(key_, u"Bare", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
    // The size reports the 6 bytes stored, not the 8 that the added terminator makes.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())), u"abc");
    // No room for the NUL: the bytes as stored, nothing past them.
    buffer.assign(10, 0xEE);
    size = 6;
    ASSERT_EQ(RegQueryValueExW(key_, u"Bare", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
    // Byte 6 is the first one past the size passed in, where a terminator would have gone.
    EXPECT_EQ(buffer[6], 0xEE);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    HKEY sub = nullptr;
    // Both names hold mixed case, and the parent and the value hold a letter outside ASCII, so
    // folding only A to Z would fail the lookups below.
    ASSERT_EQ(RegCreateKeyExW(key_, u"Ärger\\Mixed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(Set(sub, u"ValueÉ", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(sub);
    for (const char16_t* path : {u"SOFTWARE\\KELV\\ärger\\mixed", u"software\\kelv\\ÄRGER\\MIXED"}) {
        SCOPED_TRACE(kelv::testing::U8(path));
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &sub), ERROR_SUCCESS);
        DWORD type = 0;
        std::vector<uint8_t> got;
        EXPECT_EQ(Get(sub, u"valueé", &type, &got), ERROR_SUCCESS);
        EXPECT_EQ(Get(sub, u"VALUEÉ", &type, &got), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    // Writing through another spelling changes the same value, which keeps its name.
    ASSERT_EQ(RegOpenKeyExW(key_, u"ÄRGER\\MIXED", 0, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
    // The fixture's value is addressed in a third spelling. Had this made a second value, the
    // enumeration at index 1 below would find it instead of ending.
    ASSERT_EQ(Set(sub, u"VALUEé", REG_DWORD, {8, 0, 0, 0}), ERROR_SUCCESS);
    char16_t name[32];
    DWORD chars = 32;
    ASSERT_EQ(RegEnumValueW(sub, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"ValueÉ");
    EXPECT_EQ(RegEnumValueW(sub, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(sub);
    // The enumeration wrote the length of the name into `chars`, so the capacity has to be set
    // again before the next call.
    chars = 32;
    ASSERT_EQ(RegEnumKeyExW(key_, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Ärger");
}

TEST_F(RegistryTest, CreateMakesIntermediateKeysAndTellsWhatItDid) {
    HKEY sub = nullptr;
    DWORD disposition = 0;
    // The disposition speaks of the last key in the path. A and B are made on the way, which the
    // later open of A\B confirms.
    ASSERT_EQ(RegCreateKeyExW(key_, u"A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(sub);
    // Other case and a trailing backslash still name the same key, so it is opened and not
    // created.
    ASSERT_EQ(RegCreateKeyExW(key_, u"a\\b\\c\\", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(sub);
    ASSERT_EQ(RegOpenKeyExW(key_, u"A\\B", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    // A missing key and a malformed path have different codes: A\X is simply not found, while a
    // leading backslash is refused as a bad path name.
    EXPECT_EQ(RegOpenKeyExW(key_, u"A\\X", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(key_, u"\\A", 0, KEY_READ, &sub), ERROR_BAD_PATHNAME);
    // The machine and user roots are separate trees.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationStaysCorrectAfterDeletions) {
    // Each name becomes both a key and a value. Creation order differs from alphabetical order, so
    // the two enumeration orders checked below can be told apart.
    for (const char16_t* name : {u"Delta", u"alpha", u"Charlie", u"bravo"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
        ASSERT_EQ(Set(key_, name, REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    }
    // The key and the value that go are different ones and neither is the last created, so both
    // enumerations have to close a gap. The names are spelled in other case than when they were
    // made.
    ASSERT_EQ(RegDeleteKeyW(key_, u"CHARLIE"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key_, u"ALPHA"), ERROR_SUCCESS);
    auto keys = [&] {
        std::vector<std::u16string> out;
        char16_t name[256];
        // Indexes run from zero without holes until ERROR_NO_MORE_ITEMS. Other errors are recorded
        // and end the loop, which could otherwise run on; ASSERT is not usable in a lambda that
        // returns a value.
        for (DWORD i = 0;; ++i) {
            // `chars` goes in as the buffer's capacity with room for the NUL and comes out as the
            // length without it, so it is reset for each index.
            DWORD chars = 256;
            LONG rc = RegEnumKeyExW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) return out;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            if (rc != ERROR_SUCCESS) return out;
            EXPECT_EQ(chars, std::u16string(name).size());
            out.push_back(name);
        }
    };
    auto values = [&] {
        std::vector<std::u16string> out;
        char16_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD chars = 256;
            LONG rc = RegEnumValueW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) return out;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            if (rc != ERROR_SUCCESS) return out;
            out.push_back(name);
        }
    };
    // Keys in name order, values in the order they were first set.
    EXPECT_EQ(keys(), (std::vector<std::u16string>{u"alpha", u"bravo", u"Delta"}));
    EXPECT_EQ(values(), (std::vector<std::u16string>{u"Delta", u"Charlie", u"bravo"}));
    // A short name buffer: ERROR_MORE_DATA.
    char16_t small[3];
    // The first key is alpha and the first value is Delta. Both have five characters, so neither
    // fits in three.
    DWORD chars = 3;
    EXPECT_EQ(RegEnumKeyExW(key_, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    chars = 3;
    EXPECT_EQ(RegEnumValueW(key_, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // A short data buffer: ERROR_MORE_DATA with the needed size.
    char16_t name[16];
    chars = 16;
    uint8_t data[2];
    // The name buffer is large enough here, so the data is the only thing too short: 2 bytes are
    // offered for a 4-byte number.
    DWORD data_size = 2;
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &chars, nullptr, nullptr, data, &data_size), ERROR_MORE_DATA);
    EXPECT_EQ(data_size, 4u);
}

TEST_F(RegistryTest, OnlyLeafKeysCanBeDeleted) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, u"Parent\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(Set(sub, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    // Parent still has Child below it, so it is refused; the same call succeeds further down once
    // Child is gone.
    EXPECT_EQ(RegDeleteKeyW(key_, u"Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(key_, u"Parent\\Nobody"), ERROR_FILE_NOT_FOUND);
    // An empty sub-key means the predefined key itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegDeleteKeyW(key_, u"Parent\\Child"), ERROR_SUCCESS);
    // The open handle of the deleted key answers ERROR_KEY_DELETED.
    DWORD size = 4;
    uint8_t data[4];
    // `sub` was opened before the deletion and stays open through these calls. Reading, writing,
    // enumerating and creating below it each have to notice that the key is gone, and not answer
    // as if only the value were missing.
    EXPECT_EQ(RegQueryValueExW(sub, u"V", nullptr, nullptr, data, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(sub, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_KEY_DELETED);
    char16_t name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumValueW(sub, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    HKEY again = nullptr;
    EXPECT_EQ(RegCreateKeyExW(sub, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, nullptr),
              ERROR_KEY_DELETED);
    RegCloseKey(sub);
    ASSERT_EQ(RegDeleteKeyW(key_, u"Parent"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(key_, u"Parent", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandleRightsAreChecked) {
    ASSERT_EQ(Set(key_, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    HKEY read = nullptr, write = nullptr;
    // Both handles name the same key as key_, so a refusal below comes from the rights asked for
    // at opening, not from the key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_READ, &read), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_SET_VALUE, &write), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<uint8_t> got;
    EXPECT_EQ(Get(read, u"V", &type, &got), ERROR_SUCCESS);
    EXPECT_EQ(Set(read, u"V", REG_DWORD, {2, 0, 0, 0}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(read, u"V"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(read, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    // KEY_SET_VALUE alone permits neither reading a value nor listing sub-keys. The successful Set
    // further down shows that the handle does work for the one right it has.
    EXPECT_EQ(Get(write, u"V", &type, &got), ERROR_ACCESS_DENIED);
    char16_t name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumKeyExW(write, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Set(write, u"V", REG_DWORD, {3, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(read);
    RegCloseKey(write);
    // No key is opened between the two closes and this call, so the old handle value cannot have
    // been given out again.
    EXPECT_EQ(RegCloseKey(read), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AccessDeniedHookRefusesOpensForWriting) {
    kelv::testhooks::SetAccessDenied(true);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_WRITE, &sub), ERROR_ACCESS_DENIED);
    // KEY_READ is all this asks for, but the key does not exist and would have to be made, which
    // counts as writing.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, nullptr, 0, KEY_READ, nullptr, &sub,
                              nullptr),
              ERROR_ACCESS_DENIED);
    // The same key that was refused for KEY_WRITE opens for reading while the hook is still on.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
}

// The machine's read-only hook refuses every way of changing a key below
// HKEY_LOCAL_MACHINE and leaves reading and the user's keys alone. Each row runs with the
// hook on, then off, where it succeeds (the control that shows the row can write at all).
TEST_F(RegistryTest, MachineReadOnlyHookRefusesChangesBelowTheMachineKeyOnly) {
    HKEY setup = nullptr;
    // Made before the hook goes on. The delete row needs Leaf, and the read row expects exactly
    // one key below Software\Kelv.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\Leaf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &setup, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(setup);
    const DWORD one = 1;
    auto set_through = [&](HKEY key) {
        return RegSetValueExW(key, u"Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    };
    // Opens `sub_key` below `root` with RegOpenKeyW (the most access allowed) and writes there.
    auto open_and_set = [&](HKEY root, const char16_t* sub_key) -> LONG {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyW(root, sub_key, &key);
        if (rc != ERROR_SUCCESS) return rc;
        rc = set_through(key);
        RegCloseKey(key);
        return rc;
    };
    auto open_ex = [](HKEY root, const char16_t* sub_key, REGSAM access) {
        HKEY key = nullptr;
        const LONG rc = RegOpenKeyExW(root, sub_key, 0, access, &key);
        if (key != nullptr) RegCloseKey(key);
        return rc;
    };
    auto create = [](HKEY root, const char16_t* sub_key, REGSAM access) {
        HKEY key = nullptr;
        const LONG rc = RegCreateKeyExW(root, sub_key, 0, nullptr, 0, access, nullptr, &key, nullptr);
        if (key != nullptr) RegCloseKey(key);
        return rc;
    };
    auto read = [&]() -> LONG {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv", 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS) return rc;
        DWORD size = 0;
        rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
        RegCloseKey(key);
        // A wrong count is turned into an error code so that it fits the rows' single result. With
        // the hook on, the one sub-key is Leaf. Without it, the rows before this one have created
        // New and deleted Leaf, so the count is 1 again; the order of the rows matters.
        return rc == ERROR_SUCCESS && size == 1 ? LONG{ERROR_SUCCESS} : LONG{ERROR_INVALID_DATA};
    };
    struct Row {
        const char* what;
        std::function<LONG()> run;
        LONG with_hook;
    };
    const Row rows[] = {
        {"the write probe: RegOpenKeyW of the machine key", [&] { return open_and_set(HKEY_LOCAL_MACHINE, nullptr); },
         ERROR_ACCESS_DENIED},
        {"a value set on the predefined key", [&] { return set_through(HKEY_LOCAL_MACHINE); }, ERROR_ACCESS_DENIED},
        {"RegOpenKeyW below an opened machine key",
         [&]() -> LONG {
             // The parent is opened only for reading. In the pass without the hook the write still
             // succeeds, which shows that the child's rights do not come from the parent's handle.
             HKEY software = nullptr;
             LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &software);
             if (rc != ERROR_SUCCESS) return rc;
             rc = open_and_set(software, u"Kelv");
             RegCloseKey(software);
             return rc;
         },
         ERROR_ACCESS_DENIED},
        {"an open for writing", [&] { return open_ex(HKEY_LOCAL_MACHINE, u"Software\\Kelv", KEY_WRITE); },
         ERROR_ACCESS_DENIED},
        {"a new key", [&] { return create(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\New", KEY_READ); },
         ERROR_ACCESS_DENIED},
        {"a key deleted", [&] { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Kelv\\Leaf"); },
         ERROR_ACCESS_DENIED},
        {"an existing key opened by create for reading",
         [&] { return create(HKEY_LOCAL_MACHINE, u"Software\\Kelv", KEY_READ); }, ERROR_SUCCESS},
        {"reading the machine's keys", read, ERROR_SUCCESS},
        {"the user's key by RegOpenKeyW", [&] { return open_and_set(HKEY_CURRENT_USER, u"Software\\Kelv"); },
         ERROR_SUCCESS},
        {"a new key of the user", [&] { return create(HKEY_CURRENT_USER, u"Software\\Kelv\\New", KEY_ALL_ACCESS); },
         ERROR_SUCCESS},
    };
    // The hook pass must come first because the other pass changes the tree. Run in reverse, the
    // delete row would look for a Leaf that is already gone. The user's New is created in the
    // first pass and merely opened in the second.
    for (bool hook : {true, false}) {
        kelv::testhooks::SetMachineRegistryReadOnly(hook);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (hook ? " with the hook" : " without it"));
            EXPECT_EQ(row.run(), hook ? row.with_hook : ERROR_SUCCESS);
        }
    }
    kelv::testhooks::SetMachineRegistryReadOnly(false);
}

TEST_F(RegistryTest, NameLengthLimits) {
    struct Row {
        size_t value_name;
        LONG result;
    };
    // Value names up to 16383 characters are taken; the 300-character one included.
    for (Row row :
         {Row{300, ERROR_SUCCESS}, Row{16383, ERROR_SUCCESS}, Row{16384, ERROR_FILENAME_EXCED_RANGE}}) {
        SCOPED_TRACE(row.value_name);
        std::u16string name(row.value_name, u'v');
        EXPECT_EQ(Set(key_, name.c_str(), REG_DWORD, {1, 0, 0, 0}), row.result);
        DWORD type = 0;
        std::vector<uint8_t> got;
        // After a refused write the lookup of the same name must report that it is missing, so a
        // name that is too long is no special error when reading.
        EXPECT_EQ(Get(key_, name.c_str(), &type, &got),
                  row.result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }
    HKEY sub = nullptr;
    std::u16string key_name(255, u'k');
    EXPECT_EQ(RegCreateKeyExW(key_, key_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);
    // One more character makes 256. The code for a key name that is too long differs from the one
    // for a value name.
    key_name += u'k';
    EXPECT_EQ(RegCreateKeyExW(key_, key_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The two values are those with names of 300 and 16383 characters; the refused one left
    // nothing behind.
    EXPECT_EQ(values, 2u);
}

TEST_F(RegistryTest, QueryInfoCountsAndLongestNames) {
    HKEY sub = nullptr;
    for (const char16_t* name : {u"k", u"longer"}) {
        ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    // The longest name and the largest data belong to different values: abc has 3 characters and
    // 10 bytes, a has 1 character and 33 bytes. Each maximum must therefore be found on its own.
    ASSERT_EQ(Set(key_, u"abc", REG_BINARY, std::vector<uint8_t>(10)), ERROR_SUCCESS);
    ASSERT_EQ(Set(key_, u"a", REG_BINARY, std::vector<uint8_t>(33)), ERROR_SUCCESS);
    DWORD sub_keys = 0, max_key = 0, values = 0, max_name = 0, max_data = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &sub_keys, &max_key, nullptr, &values,
                               &max_name, &max_data, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 2u);
    // Longest names are counted in characters without the NUL, so "longer" gives 6.
    EXPECT_EQ(max_key, 6u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(max_name, 3u);
    EXPECT_EQ(max_data, 33u);
}

TEST_F(RegistryTest, AnsiFormsConvertNamesAndStrings) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kelv\\Ansi", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    const char text[] = "caf\xE9";  // code page 1252
    // sizeof(text) is 5: four characters and the NUL. Read back through the wide call, the same
    // value is 10 bytes, with é as a single UTF-16 unit.
    ASSERT_EQ(RegSetValueExA(sub, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    std::vector<uint8_t> wide;
    DWORD type = 0;
    ASSERT_EQ(Get(sub, u"NAME", &type, &wide), ERROR_SUCCESS);
    EXPECT_EQ(wide, Bytes(u"café"));
    char back[16] = {};
    DWORD size = 3;
    EXPECT_EQ(RegQueryValueExA(sub, "name", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
              ERROR_MORE_DATA);
    // The needed size is given in bytes of the converted text, 5, and not in the 10 bytes that the
    // wide form takes.
    EXPECT_EQ(size, sizeof(text));
    size = sizeof(back);
    ASSERT_EQ(RegQueryValueExA(sub, "name", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(RegDeleteValueA(sub, "NAME"), ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Kelv\\ANSI"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, OlderFormsUseTheDefaultValueAndTheMostAccessAllowed) {
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyW(key_, u"Old\\Style", &made), ERROR_SUCCESS);
    RegCloseKey(made);
    // The size passed is 0, yet the whole text is read back below, so the length comes from the
    // string's own terminator.
    ASSERT_EQ(RegSetValueW(key_, u"Old\\Style", REG_SZ, u"C:\\monitor.dll", 0), ERROR_SUCCESS);
    // This older form sets strings only; another type is refused even though the key exists.
    EXPECT_EQ(RegSetValueW(key_, u"Old", REG_DWORD, u"x", 4), ERROR_INVALID_PARAMETER);
    char text[64] = {};
    LONG size = sizeof(text);
    ASSERT_EQ(RegQueryValueA(key_, "old\\style", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "C:\\monitor.dll");
    // The returned size counts the terminator, as sizeof does for the literal.
    EXPECT_EQ(size, static_cast<LONG>(sizeof("C:\\monitor.dll")));
    // A key without a default value answers an empty string.
    size = sizeof(text);
    // Old exists only because it was made on the way to Old\Style. Having no default value is a
    // success with an empty text, whereas a missing key is an error.
    ASSERT_EQ(RegQueryValueA(key_, "Old", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(RegQueryValueA(key_, "Missing", text, &size), ERROR_FILE_NOT_FOUND);
    // RegOpenKeyW with no sub-key gives a new handle that may write, unless writes
    // are denied.
    for (bool denied : {false, true}) {
        SCOPED_TRACE(denied);
        kelv::testhooks::SetAccessDenied(denied);
        HKEY machine = nullptr;
        // The open succeeds in both rounds. When writes are denied the handle merely lacks that
        // right, and the refusal appears at the write below.
        ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, nullptr, &machine), ERROR_SUCCESS);
        DWORD one = 1;
        EXPECT_EQ(RegSetValueExW(machine, u"WriteCheck", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
                  denied ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
        RegCloseKey(machine);
    }
}

// Each user of one root has a HKEY_CURRENT_USER of their own, found again under
// HKEY_USERS by the user's name; HKEY_LOCAL_MACHINE is shared by all.
TEST_F(RegistryTest, EachUserHasOwnCurrentUserKeyAndSharesTheMachineKey) {
    struct Row {
        const char16_t* user;
        DWORD value;
    };
    const Row rows[] = {{u"alice", 11}, {u"bob", 22}};
    // Both users write before either is read, so a shared current-user key would leave 22 in place
    // of the 11 that alice stored.
    for (const Row& row : rows) {
        // The user changes inside one running process, so the calls that follow must resolve
        // HKEY_CURRENT_USER for the new name.
        kelv::testhooks::SetUserName(row.user);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\Own", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"Mine", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.value), 4),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        HKEY machine = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &machine, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExW(machine, u"Last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.value), 4),
            ERROR_SUCCESS);
        RegCloseKey(machine);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(kelv::testing::U8(row.user));
        kelv::testhooks::SetUserName(row.user);
        DWORD value = 0;
        DWORD size = 4;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\Own", 0, KEY_READ, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegQueryValueExW(key, u"Mine", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, row.value);
        RegCloseKey(key);
        // For alice this is alice\Software\Kelv\Own below HKEY_USERS, the same key that was just
        // read through HKEY_CURRENT_USER.
        std::u16string path = std::u16string(row.user) + u"\\Software\\Kelv\\Own";
        ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        size = 4;
        ASSERT_EQ(RegQueryValueExW(key, u"Mine", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, row.value);
        RegCloseKey(key);
        HKEY machine = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kelv", 0, KEY_READ, &machine), ERROR_SUCCESS);
        size = 4;
        ASSERT_EQ(
            RegQueryValueExW(machine, u"Last", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
        // bob wrote last to the shared machine key, so alice sees 22 here as well, and not her own
        // 11.
        EXPECT_EQ(value, 22u);
        RegCloseKey(machine);
    }
    // A third user starts with an empty key of their own.
    kelv::testhooks::SetUserName(u"carol");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelv\\Own", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    // A user whose first call opens the key itself gets it, made under HKEY_USERS.
    kelv::testhooks::SetUserName(u"dave");
    // This open has to come before the one below HKEY_USERS, because it is what brings the key for
    // dave into being.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"dave", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace
