// Grouped registry changes: values written through keys of a transaction reach the
// store together at the commit or not at all; several values read at one moment. On
// the real store with real processes: two writers rewriting one list (same length)
// against two readers, and a writer killed halfway through its list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::ChildProcess;
using kelv::testing::RootTest;

// The count must fit the helpers below: EntryName takes one letter per entry, 'A' to 'L' for 12,
// and EntryText has two digits for the index.
constexpr int kEntries = 12;
constexpr char16_t kListKey[] = u"Software\\Kelv\\Lists\\Recent";

std::u16string EntryName(int i) {
    return u"Entry" + std::u16string(1, static_cast<char16_t>(u'A' + i));
}
// Every entry of one writing carries its mark; all entries have the same length.
std::u16string EntryText(int mark, int i) {
    // A fixed template in which only the digits are replaced, so the length never varies: mark 107
    // and entry 3 give "m107-e03". A mark has three digits here, so 1000 and above would wrap
    // round to a smaller one.
    std::u16string text = u"m000-e00";
    text[1] = static_cast<char16_t>(u'0' + mark / 100 % 10);
    text[2] = static_cast<char16_t>(u'0' + mark / 10 % 10);
    text[3] = static_cast<char16_t>(u'0' + mark % 10);
    text[6] = static_cast<char16_t>(u'0' + i / 10);
    text[7] = static_cast<char16_t>(u'0' + i % 10);
    return text;
}

LONG SetText(HKEY key, const std::u16string& name, const std::u16string& text) {
    // The size is in bytes and counts the closing null: eight characters make (8 + 1) * 2 = 18.
    // The readers build their strings up to that null, so it has to be stored.
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
}

std::u16string GetText(HKEY key, const std::u16string& name, LONG* rc) {
    // Zeroed, so a value stored without its closing null still ends inside the buffer if it is
    // shorter than 64 characters.
    WCHAR buffer[64] = {};
    DWORD size = sizeof buffer;
    *rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    // A failed read gives an empty string, the same as an empty value does; callers tell the two
    // apart by `rc`.
    return *rc == ERROR_SUCCESS ? std::u16string(buffer) : std::u16string();
}

// Writes the whole list with `mark` as one change; a Windows code. `halfway` runs after
// half of the entries are written (a child stops or dies there).
DWORD WriteList(int mark, const std::function<void()>& halfway = {}) {
    HANDLE tx = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (tx == INVALID_HANDLE_VALUE) return GetLastError();
    HKEY key = nullptr;
    // The key is tied to `tx`, so every value set through it below waits for the commit.
    LONG rc = RegCreateKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr, tx, nullptr);
    // The first failure ends the loop, and `rc` then also skips the count and the commit, so an
    // incomplete list is never committed.
    for (int i = 0; rc == ERROR_SUCCESS && i < kEntries; ++i) {
        // With 12 entries this runs at i == 6: entries A to F are set, G to L and the count are
        // not, and nothing is committed yet.
        if (i == kEntries / 2 && halfway) halfway();
        rc = SetText(key, EntryName(i), EntryText(mark, i));
    }
    if (rc == ERROR_SUCCESS) {
        DWORD count = kEntries;
        rc = RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    }
    // The error code is fetched before the handles are closed, since those calls may replace the
    // thread's last error.
    if (rc == ERROR_SUCCESS && !CommitTransaction(tx)) rc = static_cast<LONG>(GetLastError());
    if (key) RegCloseKey(key);
    // On a failed path this closes a transaction that was never committed, which drops its pending
    // writes.
    CloseHandle(tx);
    return static_cast<DWORD>(rc);
}

// Reads the whole list at one moment: its mark, or 900 + a reason (mixed marks, a
// missing entry, a bad text).
int ReadListMark() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kListKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 901;
    std::vector<std::u16string> names;
    for (int i = 0; i < kEntries; ++i) names.push_back(EntryName(i));
    // The count goes in last, so its index in `values` is kEntries, right after the entries.
    names.push_back(u"Count");
    std::vector<VALENTW> values(names.size());
    // The pointers are taken only once `names` is complete. Short strings keep their characters
    // inside the object, so a later push_back that moved the strings would leave these pointers
    // dangling.
    for (size_t i = 0; i < names.size(); ++i) values[i].ve_valuename = names[i].data();
    std::vector<WCHAR> buffer(1024);
    // In bytes, not characters: 2048, well above the 12 * 18 + 4 = 220 that a full list needs.
    DWORD size = static_cast<DWORD>(buffer.size() * 2);
    // One call fetches all 13 values. A query per value could have a writer's commit fall between
    // two of them and show a mixed list that was never stored.
    LONG rc = RegQueryMultipleValuesW(key, values.data(), static_cast<DWORD>(values.size()), buffer.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return 902;
    DWORD count = 0;
    // After the query ve_valueptr holds an address inside `buffer`, kept as an integer. Copying
    // the bytes out makes no demand on the alignment of that address.
    std::memcpy(&count, reinterpret_cast<const void*>(values[kEntries].ve_valueptr), 4);
    if (count != kEntries) return 903;
    int mark = -1;
    for (int i = 0; i < kEntries; ++i) {
        std::u16string text(reinterpret_cast<const WCHAR*>(values[i].ve_valueptr));
        // The tail from position 4, such as "-e03", does not depend on the mark, so comparing it
        // with mark 0 checks that entry i holds its own text.
        if (text.size() != 8 || text.substr(4) != EntryText(0, i).substr(4)) return 904;
        int m = (text[1] - u'0') * 100 + (text[2] - u'0') * 10 + (text[3] - u'0');
        // -1 means no entry has been read yet; from the second entry on, each must repeat the mark
        // before it.
        if (mark >= 0 && m != mark) return 905;
        mark = m;
    }
    // Marks and fault codes share one int, so a writer's mark has to stay below 900. The largest
    // used in these tests is 239.
    return mark;
}

class RegistryGroupsTest : public RootTest {};

TEST_F(RegistryGroupsTest, ChangesReachTheStoreAtTheCommitAndOnlyThen) {
    // `plain` stands for everybody outside the transaction; the same key is opened again below as
    // `grouped`, and the two views are compared before and after the commit.
    HKEY plain = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kListKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &plain, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(plain, u"Kept", u"old"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(plain, u"Gone", u"old"), ERROR_SUCCESS);

    HANDLE tx = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    ASSERT_NE(tx, INVALID_HANDLE_VALUE);
    HKEY grouped = nullptr;
    ASSERT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, KEY_ALL_ACCESS, &grouped, tx, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(grouped, u"Kept", u"new"), ERROR_SUCCESS);
    EXPECT_EQ(SetText(grouped, u"Added", u"new"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(grouped, u"Gone"), ERROR_SUCCESS);
    // The group sees its own pending delete, so the second one finds nothing, although the value
    // is still there for `plain`.
    EXPECT_EQ(RegDeleteValueW(grouped, u"Gone"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(grouped, u"Never"), ERROR_FILE_NOT_FOUND);
    // A key opened below a grouped key is grouped too.
    HKEY below = nullptr;
    ASSERT_EQ(RegCreateKeyExW(grouped, u"Below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(below, u"Deep", u"new"), ERROR_SUCCESS);

    // Pending: seen through the group's keys, not by others.
    const struct {
        HKEY key;
        const char16_t* name;
        LONG rc;
        const char16_t* text;
    } before[] = {
        {grouped, u"Kept", ERROR_SUCCESS, u"new"}, {grouped, u"Added", ERROR_SUCCESS, u"new"},
        {grouped, u"Gone", ERROR_FILE_NOT_FOUND, u""}, {plain, u"Kept", ERROR_SUCCESS, u"old"},
        {plain, u"Added", ERROR_FILE_NOT_FOUND, u""},  {plain, u"Gone", ERROR_SUCCESS, u"old"},
    };
    for (const auto& c : before) {
        LONG rc = 0;
        // This check has to come before the one on `rc`, because it is the GetText call here that
        // sets it.
        EXPECT_EQ(GetText(c.key, c.name, &rc), c.text) << kelv::testing::U8(c.name);
        EXPECT_EQ(rc, c.rc) << kelv::testing::U8(c.name);
    }
    ASSERT_TRUE(CommitTransaction(tx));
    const struct {
        const char16_t* name;
        LONG rc;
        const char16_t* text;
    } after[] = {{u"Kept", ERROR_SUCCESS, u"new"}, {u"Added", ERROR_SUCCESS, u"new"}, {u"Gone", ERROR_FILE_NOT_FOUND, u""}};
    for (const auto& c : after) {
        LONG rc = 0;
        EXPECT_EQ(GetText(plain, c.name, &rc), c.text) << kelv::testing::U8(c.name);
        EXPECT_EQ(rc, c.rc) << kelv::testing::U8(c.name);
    }
    LONG rc = 0;
    HKEY deep = nullptr;
    // "Below" was created with the ordinary call, without naming `tx`; finding its value through
    // `plain` shows that it was committed with the rest of the group.
    ASSERT_EQ(RegOpenKeyExW(plain, u"Below", 0, KEY_READ, &deep), ERROR_SUCCESS);
    EXPECT_EQ(GetText(deep, u"Deep", &rc), u"new");
    RegCloseKey(deep);
    // The transaction is over: its keys write no more, a second commit fails.
    EXPECT_EQ(SetText(grouped, u"Late", u"x"), ERROR_TRANSACTION_NOT_ACTIVE);
    EXPECT_FALSE(CommitTransaction(tx));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTION_NOT_ACTIVE));
    RegCloseKey(below);
    RegCloseKey(grouped);
    CloseHandle(tx);
    RegCloseKey(plain);
}

TEST_F(RegistryGroupsTest, RollbackDeletedKeyAndBadHandlesWriteNothing) {
    HKEY plain = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kListKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &plain, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(plain, u"Kept", u"old"), ERROR_SUCCESS);
    LONG rc = 0;

    // Rolled back.
    HANDLE tx = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    HKEY grouped = nullptr;
    ASSERT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, KEY_ALL_ACCESS, &grouped, tx, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(grouped, u"Kept", u"new"), ERROR_SUCCESS);
    EXPECT_TRUE(RollbackTransaction(tx));
    EXPECT_EQ(GetText(plain, u"Kept", &rc), u"old");
    // A rolled back transaction is finished and can't be committed afterwards.
    EXPECT_FALSE(CommitTransaction(tx));
    RegCloseKey(grouped);
    CloseHandle(tx);

    // A key of the group deleted by another writer before the commit: nothing of the
    // group is written, the other key's change neither.
    tx = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    HKEY doomed = nullptr;
    ASSERT_EQ(RegCreateKeyTransactedW(plain, u"Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &doomed, nullptr,
                                      tx, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, KEY_ALL_ACCESS, &grouped, tx, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(grouped, u"Kept", u"new"), ERROR_SUCCESS);
    EXPECT_EQ(SetText(doomed, u"Inside", u"new"), ERROR_SUCCESS);
    // The delete goes through `plain` and must succeed before the commit, so the test expects a
    // key created by the group to exist for others already, while the values set in it still wait.
    ASSERT_EQ(RegDeleteKeyW(plain, u"Doomed"), ERROR_SUCCESS);
    EXPECT_FALSE(CommitTransaction(tx));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_KEY_DELETED));
    EXPECT_EQ(GetText(plain, u"Kept", &rc), u"old");
    RegCloseKey(doomed);
    RegCloseKey(grouped);
    CloseHandle(tx);

    // A value the group found missing (its delete answered "not found") that another
    // writer adds before the commit: a conflict, nothing of the group is written. Found
    // missing and still missing commits.
    for (const bool added : {true, false}) {
        tx = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
        ASSERT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, KEY_ALL_ACCESS, &grouped, tx, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(SetText(grouped, u"Kept", u"new"), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(grouped, u"Later"), ERROR_FILE_NOT_FOUND);
        if (added) {
            ASSERT_EQ(SetText(plain, u"Later", u"other"), ERROR_SUCCESS);
        }
        // The first round expects the commit to fail, the second expects it to succeed; the change
        // to "Kept" follows that result as "old" or "new".
        EXPECT_EQ(CommitTransaction(tx), !added) << added;
        if (added) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTIONAL_CONFLICT));
        }
        EXPECT_EQ(GetText(plain, u"Kept", &rc), added ? u"old" : u"new") << added;
        EXPECT_EQ(GetText(plain, u"Later", &rc), added ? u"other" : u"") << added;
        RegCloseKey(grouped);
        CloseHandle(tx);
        // Both rounds must start alike. Without the delete, "Later" would survive the first round,
        // and the group's delete in the second would succeed instead of finding nothing.
        ASSERT_EQ(SetText(plain, u"Kept", u"old"), ERROR_SUCCESS);
        (void)RegDeleteValueW(plain, u"Later");
    }

    // Neither a null handle nor a registry key's handle is accepted in place of a transaction.
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, KEY_READ, &none, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, kListKey, 0, KEY_READ, &none,
                                    reinterpret_cast<HANDLE>(plain), nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CommitTransaction(reinterpret_cast<HANDLE>(plain)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    RegCloseKey(plain);
}

TEST_F(RegistryGroupsTest, SeveralValuesReadAtOneMoment) {
    ASSERT_EQ(WriteList(7), ERROR_SUCCESS);
    EXPECT_EQ(ReadListMark(), 7);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kListKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // The value was stored as "Count"; the lower case here checks that names match without regard
    // to case. The strings are not const because VALENTW takes a writable name pointer.
    std::u16string a = EntryName(0), count = u"count", missing = u"Missing";
    VALENTW values[2] = {{a.data(), 0, 0, 0}, {count.data(), 0, 0, 0}};
    // Each value at a character boundary: 18 bytes of text and 4 of number.
    DWORD size = 0;
    EXPECT_EQ(RegQueryMultipleValuesW(key, values, 2, nullptr, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 22u);
    // Exactly 22 bytes, so the successful call below leaves no room for padding between the
    // values.
    WCHAR buffer[11];
    // One byte short: the call must fail and still report the full size needed.
    size = 21;
    EXPECT_EQ(RegQueryMultipleValuesW(key, values, 2, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 22u);
    size = 22;
    ASSERT_EQ(RegQueryMultipleValuesW(key, values, 2, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(values[0].ve_type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(values[0].ve_valuelen, 18u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(values[0].ve_valueptr)), EntryText(7, 0));
    EXPECT_EQ(values[1].ve_type, static_cast<DWORD>(REG_DWORD));
    DWORD count_value = 0;
    // The number follows 18 bytes of text, an offset that is no multiple of four, so it is copied
    // out rather than read through a DWORD pointer.
    std::memcpy(&count_value, reinterpret_cast<const void*>(values[1].ve_valueptr), 4);
    EXPECT_EQ(count_value, static_cast<DWORD>(kEntries));
    // The buffer is large enough this time, so the failure comes from the name alone: one missing
    // value fails the whole query.
    values[1].ve_valuename = missing.data();
    size = 22;
    EXPECT_EQ(RegQueryMultipleValuesW(key, values, 2, buffer, &size), ERROR_CANTREAD);
    RegCloseKey(key);
}

TEST_F(RegistryGroupsTest, TwoWritersAndTwoReadersNeverSeeAMixedList) {
    // The list has to exist before the children start, or a reader that runs first would report
    // 901.
    ASSERT_EQ(WriteList(1), ERROR_SUCCESS);
    constexpr int kWrites = 40, kReads = 150;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 0; w < 2; ++w) {
        children.emplace_back(new ChildProcess([w](ChildProcess&) {
            int faults = 0;
            // Writer 0 uses the marks 100 to 139 and writer 1 uses 200 to 239, so a mixture of two
            // writings always shows as differing marks.
            for (int i = 0; i < kWrites; ++i)
                if (WriteList(100 * (w + 1) + i) != ERROR_SUCCESS) ++faults;
            return std::min(faults, 99);
        }));
    }
    for (int r = 0; r < 2; ++r) {
        children.emplace_back(new ChildProcess([](ChildProcess&) {
            // Faults 901 to 905 become exit codes 101 to 105, apart from the writers' fault
            // counts, which stop at 99.
            for (int i = 0; i < kReads; ++i)
                if (int mark = ReadListMark(); mark >= 900) return mark - 800;
            return 0;
        }));
    }
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->Wait(), 0) << (i < 2 ? "writer " : "reader ") << i;
    const int mark = ReadListMark();
    // Each writer commits its marks in order, so whichever commits last leaves its final one: 139
    // or 239. An earlier mark would mean that a later commit was lost.
    EXPECT_TRUE(mark == 100 + kWrites - 1 || mark == 200 + kWrites - 1) << mark;
}

TEST_F(RegistryGroupsTest, AWriterKilledHalfwayLeavesTheListAsItWas) {
    ASSERT_EQ(WriteList(5), ERROR_SUCCESS);
    ChildProcess writer([](ChildProcess& self) {
        // The hook signals from inside WriteList, with six entries of mark 6 set and the commit
        // still to come.
        return static_cast<int>(WriteList(6, [&] { self.Ready(); }));
    });
    ASSERT_TRUE(writer.WaitReady());
    // Meanwhile another process writes its list whole.
    ChildProcess other([](ChildProcess&) { return static_cast<int>(WriteList(9)); });
    // This writer must finish while the first still has its transaction open, so pending writes
    // may not block another's commit.
    EXPECT_EQ(other.Wait(), 0);
    writer.Kill();
    EXPECT_TRUE(writer.Signalled());
    // 9 rather than 5 or 6: the finished list stands, and nothing from the killed writer has
    // reached it. Any leftover entry of mark 6 would give 905.
    EXPECT_EQ(ReadListMark(), 9);
    // And the store takes the next writer at once.
    EXPECT_EQ(WriteList(10), ERROR_SUCCESS);
    EXPECT_EQ(ReadListMark(), 10);
}

}  // namespace
