// Contract of the INI profile functions: lookups without regard to case, first
// occurrence wins, quotes and blanks, list forms, the cut answers (size-1, size-2),
// file encodings, defaults for everything missing, and bad lines and names.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "fs/fs_test_support.h"
#include "testing/file_rewrites.h"

namespace kelv::platform::fs::test {
namespace {

using kelv::testing::FileRewrite;

// Runs the profile functions against INI files written below the test root, then compares the
// returned text, the answered length and, where it matters, the last error. The sample below
// serves most lookup and list tests, and the file-change tests reuse it with another value or at
// another path. It mixes CRLF, LF and lone CR line ends, repeats a key and a section name in other
// letter cases, and holds lines the parser skips. Tests compare its contents literally, so an edit
// here also changes the expected lists and lengths further down.
const char kModelIni[] =
    "; settings of the sample model\r\n"
    "stray=before any section\r\n"
    "[LOG]\r\n"
    "Log = 0x10  \r\n"
    "; a comment inside\r\n"
    "LOGOUT.DDMID=16\r\n"
    "logout.ddmid=17\r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "mismatched=\"x'\r\n"
    "empty=\r\n"
    "a line without an equals sign\r\n"
    "\tspaces in key\t= v\r\n"
    "[default]\n"
    "COMMENT=Hello\n"
    "[Log]\n"
    "Log=second section of the same name\n"
    "[ Spaced Section ]\r"
    "k=v\r";

// A NUL-separated list as text with '|' for each NUL, for readable comparisons.
std::string Bars(const WCHAR* buffer, size_t count) {
    // The count is passed on because a plain C-string conversion would stop at the first NUL.
    // Callers hand in the answered length plus one to see the closing NUL, or the full buffer size
    // to see a cut list whole.
    std::string out = U8(std::u16string(buffer, count));
    for (char& c : out)
        if (c == '\0') c = '|';
    return out;
}

// GoogleTest builds a fresh fixture for every test, so the sample file is written anew each time
// and a test may change its files without affecting the next.
class ProfileTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        WriteHostFile("c/drivers/model.cfg", kModelIni);
    }
    // The file is written under "drivers" but asked for under "Drivers", so tests using this name
    // also depend on folder names being found in another letter case.
    static constexpr const char16_t* kFile = u"C:\\Drivers\\model.cfg";
};

// Each row passes through parsing, lookup and unquoting in that order. Blanks go before quotes do,
// so the blanks inside "  spaced  " stay, while those after 0x10 are lost. The mismatched value
// opens with a double quote and ends with a single one, so it keeps both.
TEST_F(ProfileTest, ValuesAreFoundWithoutRegardToCaseAndCleaned) {
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* fallback;
        const char16_t* value;
    } cases[] = {
        {u"LOG", u"Log", u"0", u"0x10"},
        {u"log", u"LOG", u"0", u"0x10"},        // first [Log] section wins
        {u"LOG", u"LOGOUT.DDMID", u"", u"16"},  // first of a duplicated key
        {u"LOG", u"quoted", u"", u"  spaced  "},
        {u"LOG", u"single", u"", u"x"},
        {u"LOG", u"mismatched", u"", u"\"x'"},
        {u"LOG", u"empty", u"fallback", u""},  // present but empty: no default
        {u"LOG", u"spaces in key", u"", u"v"},
        {u"Spaced Section", u"K", u"", u"v"},
        {u"default", u"comment", u"", u"Hello"},
        {u"LOG", u"a line without an equals sign", u"bad", u"bad"},
        {u"LOG", u"; a comment inside", u"bad", u"bad"},
        {u"LOG", u"stray", u"none", u"none"},              // lines before the first section
        {u"absent", u"Log", u"fallback   ", u"fallback"},  // trailing blanks of a default go
        {u"LOG", u"absent", nullptr, u""},
    };
    for (const Case& c : cases) {
        WCHAR buffer[64];
        DWORD length = GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, 64, kFile);
        EXPECT_EQ(std::u16string(buffer), c.value) << U8(c.section) << "/" << U8(c.key);
        // The answer counts characters without the closing NUL: 4 for 0x10, and 0 for a key that
        // is present but empty.
        EXPECT_EQ(length, std::u16string_view(c.value).size()) << U8(c.key);
    }
}

// Covers the ways a lookup can come up empty: no file, no folder, no section, no key. A missing
// folder gives a different error from a missing file, while a missing section or key shares the
// file's error.
TEST_F(ProfileTest, MissingFileSectionOrKeyGiveTheDefault) {
    struct Case {
        const char16_t* file;
        const char16_t* section;
        const char16_t* key;
        DWORD error;
    } cases[] = {
        {u"C:\\Drivers\\absent.cfg", u"LOG", u"Log", ERROR_FILE_NOT_FOUND},
        {u"C:\\Absent\\model.cfg", u"LOG", u"Log", ERROR_PATH_NOT_FOUND},
        {kFile, u"NOLOG", u"Log", ERROR_FILE_NOT_FOUND},
        {kFile, u"LOG", u"NoLog", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        WCHAR buffer[16];
        // Cleared so that the error checked below can only come from the call under test.
        SetLastError(0);
        EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, u"0", buffer, 16, c.file), 1u) << U8(c.file);
        EXPECT_EQ(std::u16string(buffer), u"0");
        // Copying the default sets the last error to success, and the function then puts the
        // lookup's error back. Without that step a caller could not tell a default from a stored
        // "0".
        EXPECT_EQ(GetLastError(), c.error) << U8(c.file);
        // The signed default comes back as a UINT, so -3 is answered as 4294967293.
        EXPECT_EQ(GetPrivateProfileIntW(c.section, c.key, -3, c.file), static_cast<UINT>(-3)) << U8(c.key);
    }
    // The marks show that an empty list really writes its two NULs, rather than leaving the
    // caller's buffer as it was.
    WCHAR buffer[8] = {u'#', u'#', u'#'};
    EXPECT_EQ(GetPrivateProfileSectionW(u"LOG", buffer, 8, u"C:\\Drivers\\absent.cfg"), 0u);
    EXPECT_EQ(Bars(buffer, 2), "||");
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 8, u"C:\\Drivers\\absent.cfg"), 0u);
    // A null key asks for the key names, and list forms ignore the default: the "x" is not copied
    // and the answer is 0.
    EXPECT_EQ(GetPrivateProfileStringW(u"NOLOG", nullptr, u"x", buffer, 8, kFile), 0u);
    EXPECT_EQ(Bars(buffer, 2), "||");
}

// A list's answer counts the NUL after each item but not the extra one that ends the list, hence
// the length + 1 when the buffer is shown.
TEST_F(ProfileTest, ListsComeInFileOrderWithADoubleNul) {
    WCHAR buffer[512];
    // The section form keeps quotes and repeated keys, unlike a single value lookup. Asking for
    // "log" stops at the first matching section, so the entry of the later [Log] is absent.
    DWORD length = GetPrivateProfileSectionW(u"log", buffer, 512, kFile);
    const std::string lines =
        "Log=0x10|LOGOUT.DDMID=16|logout.ddmid=17|quoted=\"  spaced  \"|single='x'|mismatched=\"x'|empty=|"
        "spaces in key=v|";
    EXPECT_EQ(length, lines.size());
    EXPECT_EQ(Bars(buffer, length + 1), lines + "|");

    // Names are listed as written and not merged, so LOG and Log both appear although a lookup
    // reaches just the first.
    const std::string sections = "LOG|default|Log|Spaced Section|";
    length = GetPrivateProfileSectionNamesW(buffer, 512, kFile);
    EXPECT_EQ(length, sections.size());
    EXPECT_EQ(Bars(buffer, length + 1), sections + "|");
    // A null section takes precedence over a null key: the answer is the section names.
    length = GetPrivateProfileStringW(nullptr, nullptr, u"unused", buffer, 512, kFile);
    EXPECT_EQ(Bars(buffer, length + 1), sections + "|");

    const std::string keys = "Log|LOGOUT.DDMID|logout.ddmid|quoted|single|mismatched|empty|spaces in key|";
    length = GetPrivateProfileStringW(u"LOG", nullptr, u"unused", buffer, 512, kFile);
    EXPECT_EQ(length, keys.size());
    EXPECT_EQ(Bars(buffer, length + 1), keys + "|");
}

// A value needs one place for its NUL: the ten digits fit whole in 11, and a size of 5 leaves
// "0123" with the answer 4. A list is cut when its text, item NULs included, is not shorter than
// the buffer.
TEST_F(ProfileTest, CutAnswersFollowTheWindowsRules) {
    WriteHostFile("c/cut.ini", "[S]\nvalue=0123456789\n[Second]\nk=v\n");
    const char16_t* file = u"C:\\cut.ini";
    struct ValueCase {
        DWORD size;
        DWORD answer;
        const char16_t* text;
    } value_cases[] = {{11, 10, u"0123456789"}, {10, 9, u"012345678"}, {5, 4, u"0123"}, {1, 0, u""}};
    for (const ValueCase& c : value_cases) {
        WCHAR buffer[16];
        EXPECT_EQ(GetPrivateProfileStringW(u"S", u"value", u"", buffer, c.size, file), c.answer) << c.size;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.size;
    }
    // Lists: what fits, then two NULs inside the buffer; the answer is size-2.
    struct ListCase {
        // Lambdas without captures convert to this pointer type, which gives list functions with
        // different parameters one shape for the table.
        DWORD (*call)(WCHAR*, DWORD, const char16_t*);
        DWORD size;
        DWORD answer;
        // For the names S and Second the flat text is 2 + 7 = 9 characters. Size 10 holds it with
        // the final NUL; size 6 keeps 4 characters, "S|Se", and spends the last two places on
        // NULs.
        std::string text;  // the whole buffer
    } list_cases[] = {
        {[](WCHAR* b, DWORD n, const char16_t* f) { return GetPrivateProfileSectionNamesW(b, n, f); }, 10, 9,
         "S|Second||"},  // exactly fits
        {[](WCHAR* b, DWORD n, const char16_t* f) { return GetPrivateProfileSectionNamesW(b, n, f); }, 6, 4,
         "S|Se||"},
        {[](WCHAR* b, DWORD n, const char16_t* f) { return GetPrivateProfileSectionW(u"S", b, n, f); }, 8, 6,
         "value=||"},
        {[](WCHAR* b, DWORD n, const char16_t* f) {
             return GetPrivateProfileStringW(u"S", nullptr, u"", b, n, f);
         },
         4, 2, "va||"},
        {[](WCHAR* b, DWORD n, const char16_t* f) { return GetPrivateProfileSectionNamesW(b, n, f); }, 2, 0,
         "||"},
    };
    for (const ListCase& c : list_cases) {
        WCHAR buffer[16];
        SetLastError(0);
        EXPECT_EQ(c.call(buffer, c.size, file), c.answer) << c.text;
        // The whole buffer is compared, since the two closing NULs of a cut list lie beyond the
        // answered length.
        EXPECT_EQ(Bars(buffer, c.size), c.text);
        if (c.answer == c.size - 2 && c.size != 10) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        }
    }
}

// The default is used when the key is missing or its value is empty. Text without leading digits,
// such as "abc", reads as 0 instead. 4294967297 is 2^32 + 1 and wraps to 1, and -7 is answered as
// 2^32 - 7.
TEST_F(ProfileTest, IntegersReadLeadingDigitsSignsAndHex) {
    WriteHostFile(
        "c/numbers.ini",
        "[N]\nplain=42\nnegative=-7\nplus=+5\nhex=0x1F\nupper=0X1f\ntrailing=12abc\nword=abc\nempty=\n"
        "quoted=\"8\"\nblanks=  9  \nwrap=4294967297\n");
    struct Case {
        const char16_t* key;
        UINT value;
    } cases[] = {
        {u"plain", 42}, {u"negative", static_cast<UINT>(-7)},
        {u"plus", 5},   {u"hex", 31},
        {u"upper", 31}, {u"trailing", 12},
        {u"word", 0},   {u"empty", 99},  // nothing to read: the default
        {u"quoted", 8}, {u"blanks", 9},
        {u"wrap", 1},   {u"absent", 99},
    };
    // The section is asked for as "n" though the file says [N], so these lookups fold case as the
    // string form does.
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(u"n", c.key, 99, u"C:\\numbers.ini"), c.value) << U8(c.key);
}

TEST_F(ProfileTest, FileEncodingsAreRecognisedByTheirMarks) {
    const std::u16string text = u"[Größe]\r\nName=Ünïcode ✓\r\n";
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    // Bytes are split by value, not copied from memory, so both files come out the same on a host
    // of either byte order. The check mark U+2713 becomes 13 27 in the little-endian file and 27
    // 13 in the other.
    for (char16_t c : text) {
        utf16le += static_cast<char>(c & 0xFF);
        utf16le += static_cast<char>(c >> 8);
        utf16be += static_cast<char>(c >> 8);
        utf16be += static_cast<char>(c & 0xFF);
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf16le.ini", utf16le},
        {"utf16be.ini", utf16be},
        {"utf8.ini", "\xEF\xBB\xBF" + U8(text)},
    };
    for (const Case& c : cases) {
        WriteHostFile(std::string("c/") + c.name, c.bytes);
        std::u16string path = u"C:\\" + U16(c.name);
        WCHAR buffer[32];
        // Matching "größe" against "Größe" needs the G folded, and "name" against "Name" the N,
        // after decoding has produced the same ö and ß from all three encodings.
        GetPrivateProfileStringW(u"größe", u"name", u"", buffer, 32, path.c_str());
        EXPECT_EQ(std::u16string(buffer), u"Ünïcode ✓") << c.name;
        // Names fold without regard to case beyond ASCII too.
        GetPrivateProfileStringW(u"GRÖSSE", u"name", u"none", buffer, 32, path.c_str());
        // Folding works one character at a time and leaves ß alone. "GRÖSSE" folds to "grösse",
        // six letters against the five of "größe", so the section is not found.
        EXPECT_EQ(std::u16string(buffer), u"none") << c.name;
    }
}

// The literal is split after \xDF because the following "e" is a hexadecimal digit and would
// otherwise be read as part of the escape.
TEST_F(ProfileTest, FilesWithoutAMarkAreInTheAnsiCodePage) {
    // "Größe" in code page 1252.
    WriteHostFile("c/ansi.ini",
                  "[Paper]\nSize=Gr\xF6\xDF"
                  "e\nAscii=plain\n");
    WCHAR buffer[32];
    GetPrivateProfileStringW(u"Paper", u"Ascii", u"", buffer, 32, u"C:\\ansi.ini");
    EXPECT_EQ(std::u16string(buffer), u"plain");
    GetPrivateProfileStringW(u"Paper", u"Size", u"", buffer, 32, u"C:\\ansi.ini");
    EXPECT_EQ(std::u16string(buffer), u"Größe");
}

// A name without a backslash, slash or colon is looked for in the Windows folder. The ".\" prefix
// is enough to make it relative to the current folder, which the second expectation takes to be
// C:\.
TEST_F(ProfileTest, ABareFileNameLivesInTheWindowsFolder) {
    WriteHostFile("c/Windows/kelv.ini", "[Where]\nFolder=Windows\n");
    WriteHostFile("c/kelv.ini", "[Where]\nFolder=current\n");
    WCHAR buffer[32];
    GetPrivateProfileStringW(u"Where", u"Folder", u"", buffer, 32, u"kelv.ini");
    EXPECT_EQ(std::u16string(buffer), u"Windows");
    GetPrivateProfileStringW(u"Where", u"Folder", u"", buffer, 32, u".\\kelv.ini");
    EXPECT_EQ(std::u16string(buffer), u"current");
}

TEST_F(ProfileTest, NamesOutsideTheRootAreNeverRead) {
    WriteHostFile("outside.ini", "[S]\nk=leaked\n");  // in the root, beside C:
    // At 303 characters the path is longer than the classic MAX_PATH of 260.
    const std::u16string long_name = u"C:\\" + std::u16string(300, u'n');
    for (const std::u16string& file :
         {std::u16string(u"C:\\..\\outside.ini"), std::u16string(u"/etc/passwd"),
          std::u16string(u"\\\\?\\C:\\x.ini"), std::u16string(u"NUL"), long_name}) {
        WCHAR buffer[16];
        // The 4 is the length of "safe". Had the climbing path reached outside.ini, the answer
        // would be 6, for "leaked".
        EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"safe", buffer, 16, file.c_str()), 4u);
        EXPECT_EQ(std::u16string(buffer), u"safe");
        EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 16, file.c_str()), 0u);
    }
}

TEST_F(ProfileTest, BrokenFilesAreReadWithoutACrash) {
    // "[unclosed" has no closing bracket and "=no key" comes before a section, so both are
    // skipped. "[]" does open a section, one with an empty name, and the next line becomes its
    // entry.
    std::string garbage = "[unclosed\n=no key\n[]\nkey=in empty name\n\x01\x02\x80\xFF\n[Real]\nok=yes\n";
    // The length of 11 keeps the embedded NUL. A NUL ends a line, so this gives "with", which is
    // skipped, and then the entry nul=1.
    garbage += std::string("with\0nul=1\n", 11);
    // Since 37 is odd, i * 37 modulo 256 takes each byte value exactly once, NUL, line ends and
    // brackets included. These bytes follow ok=yes, so they cannot displace it as the first match.
    for (int i = 0; i < 256; ++i) garbage += static_cast<char>((i * 37) & 0xFF);
    WriteHostFile("c/broken.ini", garbage);
    // Two mark bytes, seven characters of two bytes and the lone "!" make 17. Decoding pairs bytes
    // from offset 2 and stops before the unpaired last one.
    WriteHostFile("c/odd16.ini", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0!", 17));  // odd length
    WCHAR buffer[64];
    EXPECT_EQ(GetPrivateProfileStringW(u"Real", u"ok", u"", buffer, 64, u"C:\\broken.ini"), 3u);
    EXPECT_EQ(std::u16string(buffer), u"yes");
    // The 13 is the length of "in empty name", found under the "[]" header.
    EXPECT_EQ(GetPrivateProfileStringW(u"", u"key", u"", buffer, 64, u"C:\\broken.ini"), 13u);
    EXPECT_GT(GetPrivateProfileSectionNamesW(buffer, 64, u"C:\\broken.ini"), 0u);
    GetPrivateProfileStringW(u"S", u"k", u"", buffer, 64, u"C:\\odd16.ini");
    EXPECT_EQ(std::u16string(buffer), u"v");
    // A folder is no profile.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"d", buffer, 64, u"C:\\"), 1u);
}

// Another process changes a file this one read: written over in place or replaced,
// keeping its size and its write time, or removed. The next read sees it as it is now.
TEST_F(ProfileTest, AFileAnotherProcessChangedIsReadAgain) {
    struct Row {
        const char* name;
        // An optional keeps removal in the same table as the rewrites, although it has no
        // FileRewrite value of its own.
        std::optional<FileRewrite> how;  // none: removed
        const char16_t* value;           // of LOG/Log afterwards
    } rows[] = {
        {"in-place.cfg", FileRewrite::kInPlace, u"0x20"},
        {"replaced.cfg", FileRewrite::kReplaced, u"0x20"},
        {"removed.cfg", std::nullopt, u"gone"},
    };
    std::string changed = kModelIni;
    // The replacement is as long as the original, so the file size gives no hint of the change.
    changed.replace(changed.find("0x10"), 4, "0x20");
    for (const Row& r : rows) WriteHostFile(std::string("c/drivers/") + r.name, kModelIni);
    // A parse is held only once its file's stamp is settled. Without this wait the first read
    // might not be held, and the second would then read the file anew whether or not changes are
    // noticed.
    kelv::testing::WaitUntilFilesSettle();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::u16string file = u"C:\\Drivers\\" + U16(r.name);
        const std::string host = root() + "/c/drivers/" + r.name;
        WCHAR buffer[16];
        // This read fills the table of held parses, so the read after the change has an outdated
        // answer it must reject.
        GetPrivateProfileStringW(u"LOG", u"Log", u"gone", buffer, 16, file.c_str());
        ASSERT_EQ(std::u16string(buffer), u"0x10");
        if (r.how)
            ASSERT_TRUE(kelv::testing::RewriteInAnotherProcess(host, changed, *r.how));
        else
            ASSERT_TRUE(kelv::testing::ChildProcess([&](kelv::testing::ChildProcess&) {
                            // The result of unlink becomes the child's exit status, so a failed
                            // removal fails the assertion.
                            return unlink(host.c_str());
                        }).Wait() == 0);
        GetPrivateProfileStringW(u"LOG", u"Log", u"gone", buffer, 16, file.c_str());
        EXPECT_EQ(std::u16string(buffer), r.value);
    }
}

TEST_F(ProfileTest, AFileMadeWhereItWasMissingIsRead) {
    // Each file is looked for while it is missing from a folder of its own, long
    // unchanged, then comes to be there: by a name in any case, in a folder put in the
    // first one's place, or by another process.
    struct Row {
        const char16_t* file;
        // Spelled exactly as in the asked-for path: a missing file's answer is held only when the
        // folders on disk match the name as written.
        const char* folder;           // host folder under the root
        std::function<void()> make;  // makes the file
    } rows[] = {
        {u"C:\\Made\\made.cfg", "c/Made", [&] { WriteHostFile("c/Made/made.cfg", kModelIni); }},
        {u"C:\\Cased\\made.cfg", "c/Cased", [&] { WriteHostFile("c/Cased/MADE.CFG", kModelIni); }},
        {u"C:\\Swapped\\x.cfg", "c/Swapped",
         [&] {
             // The new folder is filled before it is moved into place. The old one leaves with its
             // own stamp unchanged, so the difference shows only when the folder now at that name
             // is examined.
             WriteHostFile("c/Other/x.cfg", kModelIni);
             ASSERT_EQ(rename((root() + "/c/Swapped").c_str(), (root() + "/c/Old").c_str()), 0);
             ASSERT_EQ(rename((root() + "/c/Other").c_str(), (root() + "/c/Swapped").c_str()), 0);
         }},
        {u"C:\\Child\\child.cfg", "c/Child",
         [&] {
             const std::string host = root() + "/c/Child/child.cfg";
             ASSERT_EQ(kelv::testing::ChildProcess([&](kelv::testing::ChildProcess&) {
                           FILE* f = std::fopen(host.c_str(), "wb");
                           // Closing flushes the buffered text, so fclose counts towards success
                           // and the parent goes on only once the file is fully written.
                           return f && std::fputs(kModelIni, f) >= 0 && std::fclose(f) == 0 ? 0 : 1;
                       }).Wait(),
                       0);
         }},
    };
    for (const Row& r : rows) std::filesystem::create_directories(root() + "/" + r.folder);
    // Looks for a missing file are held against the folder's stamp, which must be settled first,
    // just as a file's must.
    kelv::testing::WaitUntilFilesSettle();
    for (const Row& r : rows) {
        SCOPED_TRACE(U8(r.file));
        WCHAR buffer[16];
        // The first look can record that the file is missing, and the second can be answered from
        // that record. Both must give the default "gone", 4 characters, and the same error.
        for (int look = 0; look < 2; ++look) {
            EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Log", u"gone", buffer, 16, r.file), 4u);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
        r.make();
        // The record from the looks above must now be dropped, because the folder at that name no
        // longer shows the stamp it had.
        GetPrivateProfileStringW(u"LOG", u"Log", u"gone", buffer, 16, r.file);
        EXPECT_EQ(std::u16string(buffer), u"0x10");
    }
}

// The buffer is checked before the file is loaded, so these calls end without reading the profile.
// A null buffer sets an error when a size is given with it.
TEST_F(ProfileTest, NullBuffersAreRefusedWithoutACrash) {
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Log", u"", nullptr, 10, kFile), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetPrivateProfileSectionW(u"LOG", nullptr, 10, kFile), 0u);
    EXPECT_EQ(GetPrivateProfileSectionNamesW(nullptr, 10, kFile), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A zero size writes nothing.
    WCHAR untouched = u'#';
    // Size 0 has to be turned away early: the copy works with size - 1, which for an unsigned 0
    // wraps to 4294967295, and it would also write a NUL.
    EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Log", u"", &untouched, 0, kFile), 0u);
    EXPECT_EQ(untouched, u'#');
}

}  // namespace
}  // namespace kelv::platform::fs::test
