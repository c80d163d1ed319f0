// Contract of the per-user data protection: round trip for the sealing user only,
// entropy and description bound to the blob, any changed byte refused, the key file
// readable by its owner alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::RootTest;

// Checks CryptProtectData and CryptUnprotectData from a caller's side, against key files kept
// below the fixture's root folder. Seal and Open wrap strings in DATA_BLOBs and copy each result
// out before freeing it, so the tests compare plain values. A test sets the user name before it
// seals, because that name selects the folder and so the key that both calls read. A refused blob
// comes back from Open as nullopt, with the cause left in GetLastError.
class DataProtectionTest : public RootTest {
  protected:
    std::vector<uint8_t> Seal(const std::string& text, const char* entropy = nullptr,
                              const char16_t* description = nullptr) {
        DATA_BLOB in{static_cast<DWORD>(text.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
        std::string e = entropy ? entropy : "";
        DATA_BLOB extra{static_cast<DWORD>(e.size()), reinterpret_cast<BYTE*>(e.data())};
        DATA_BLOB out{};
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value. The flag changes nothing here: Protect looks only at
        // CRYPTPROTECT_LOCAL_MACHINE.
        EXPECT_TRUE(CryptProtectData(&in, description, entropy ? &extra : nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out));
        // Protect allocates the result with LocalAlloc and hands it to the caller, so it is copied
        // first and then released with LocalFree.
        std::vector<uint8_t> blob(out.pbData, out.pbData + out.cbData);
        LocalFree(out.pbData);
        return blob;
    }
    // The opened text, or nullopt with the last error.
    std::optional<std::string> Open(std::vector<uint8_t> blob, const char* entropy = nullptr,
                                    std::u16string* description = nullptr) {
        DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
        std::string e = entropy ? entropy : "";
        DATA_BLOB extra{static_cast<DWORD>(e.size()), reinterpret_cast<BYTE*>(e.data())};
        DATA_BLOB out{};
        LPWSTR text = nullptr;
        // Unprotect sets its outputs only on success, so this early return has nothing to free.
        if (!CryptUnprotectData(&in, description ? &text : nullptr, entropy ? &extra : nullptr, nullptr,
                                nullptr, 0, &out))
            return std::nullopt;
        // The length must be given, as the opened bytes carry no terminator.
        std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        if (description) {
            *description = text;
            LocalFree(text);
        }
        return plain;
    }
};

TEST_F(DataProtectionTest, SealedTextOpensForItsUserWithItsEntropy) {
    kelv::testhooks::SetUserName(u"alice");
    // The empty text covers a blob with no cipher text: 8 header + 16 description + 12 IV + 0 + 16
    // tag = 52 bytes.
    for (const std::string& text : {std::string(), std::string("1234"), std::string(5000, 'x')}) {
        std::vector<uint8_t> blob = Seal(text, "printer-1", u"Passcode");
        if (!text.empty()) {  // the sealed bytes never hold the text in clear
            EXPECT_EQ(std::string(blob.begin(), blob.end()).find(text), std::string::npos);
        }
        std::u16string description;
        EXPECT_EQ(Open(blob, "printer-1", &description), text);
        EXPECT_EQ(description, u"Passcode");
        // Entropy is not stored in the blob, only authenticated with it, so a wrong value shows up
        // as a failed tag check.
        EXPECT_EQ(Open(blob, "printer-2"), std::nullopt);
        EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
        EXPECT_EQ(Open(blob), std::nullopt);
    }
    // Two seals of one text differ (fresh IV each time).
    EXPECT_NE(Seal("1234"), Seal("1234"));
}

TEST_F(DataProtectionTest, AnotherUserCannotOpenTheBlob) {
    kelv::testhooks::SetUserName(u"alice");
    std::vector<uint8_t> blob = Seal("secret");
    kelv::testhooks::SetUserName(u"bob");
    // Bob's own key is made during this call. The blob names no user, so the refusal is
    // NTE_BAD_DATA from the tag check, not an access error.
    EXPECT_EQ(Open(blob), std::nullopt);
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    kelv::testhooks::SetUserName(u"alice");
    EXPECT_EQ(Open(blob), "secret");
}

TEST_F(DataProtectionTest, ChangedOrShortBlobsAreRefused) {
    kelv::testhooks::SetUserName(u"alice");
    std::vector<uint8_t> blob = Seal("secret", nullptr, u"d");
    // Different checks catch different bytes: byte 0 breaks the magic, byte 4 turns the
    // description length from 2 into 3, which is odd, and a flipped IV or cipher byte fails the
    // tag.
    for (size_t i = 0; i < blob.size(); ++i) {
        std::vector<uint8_t> changed = blob;
        changed[i] ^= 0x01;
        EXPECT_EQ(Open(changed), std::nullopt) << "byte " << i;
    }
    // The whole blob is 8 + 2 + 12 + 6 + 16 = 44 bytes. Lengths 0, 4 and 8 are under the 36-byte
    // minimum; 43 passes the size checks and fails on the shifted tag.
    for (size_t n : {size_t{0}, size_t{4}, size_t{8}, blob.size() - 1}) {
        EXPECT_EQ(Open(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(n))), std::nullopt)
            << "length " << n;
    }
    DATA_BLOB out{};
    EXPECT_FALSE(CryptUnprotectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DataProtectionTest, KeyFileBelongsToTheUserAlone) {
    // A name with path characters must stay one folder below users: each '.' becomes %2E and '/'
    // becomes %2F.
    kelv::testhooks::SetUserName(u"../evil");
    (void)Seal("x");
    struct stat st {};
    ASSERT_EQ(stat((root() + "/users/%2E%2E%2Fevil/protect.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((root() + "/users/%2E%2E%2Fevil").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataProtectionTest, MachineWideSealingAndMissingUserAreRefused) {
    kelv::testhooks::SetUserName(u"alice");
    char text[] = "x";
    DATA_BLOB in{1, reinterpret_cast<BYTE*>(text)};
    DATA_BLOB out{};
    // The flag is refused before the user's key is looked up, so no key file is needed or made.
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    kelv::testhooks::SetUserName(u"");
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DataProtectionTest, CallsAreFoundInCrypt32) {
    HMODULE module = LoadLibraryW(u"crypt32.dll");
    ASSERT_NE(module, nullptr);
    // Equal addresses show that run-time binding reaches the same functions as a direct call.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "CryptProtectData")),
              reinterpret_cast<void*>(&CryptProtectData));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "CryptUnprotectData")),
              reinterpret_cast<void*>(&CryptUnprotectData));
    FreeLibrary(module);
}

}  // namespace
