// Contract of the cryptographic services of "advapi32.dll": providers and key
// containers, hashes with their size queries, session keys imported as SIMPLEBLOBs
// under the key-exchange key, DES and AES blocks against published vectors, CBC
// chaining across calls, and the module's export list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/advapi.h"
#include "win/windows.h"

namespace {

// Turns hex digits into bytes, two digits per byte, so "0123" gives {0x01, 0x23}. An odd last
// digit is dropped by the loop condition, and a pair that does not start with a hex digit makes
// std::stoi throw, which fails the test.
std::vector<BYTE> Hex(const std::string& text) {
    std::vector<BYTE> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// GoogleTest builds a new fixture object for each TEST_F, so each test acquires its own context,
// with no container name, and releases it afterwards. Handles to hashes and keys are not tracked
// here; the test that gets one destroys it.
class ProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp has failed, so a context that was not
        // acquired must be skipped.
        if (provider_) {
            EXPECT_TRUE(CryptReleaseContext(provider_, 0));
        }
    }

    // Hashes the text in one piece and reads the value in two steps: a null buffer asks for the
    // size, then a vector of that size takes the bytes. The checks are EXPECT because ASSERT
    // returns without a value and cannot be used in a function that returns one.
    std::vector<BYTE> HashOf(ALG_ID algorithm, const std::string& text) {
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(provider_, algorithm, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()),
                                  static_cast<DWORD>(text.size()), 0));
        DWORD size = 0;
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
        std::vector<BYTE> value(size);
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0));
        EXPECT_TRUE(CryptDestroyHash(hash));
        return value;
    }

    // A session key carried in a SIMPLEBLOB wrapped with the exchange key.
    HCRYPTKEY Import(ALG_ID algorithm, const std::vector<BYTE>& raw) {
        // The first import in a context finds no exchange key and generates one; a later import
        // can pick up the existing one. Either way this function owns the handle and destroys it
        // before returning, while the caller must destroy the session key it gets back.
        HCRYPTKEY exchange = 0;
        if (!CryptGetUserKey(provider_, AT_KEYEXCHANGE, &exchange)) {
            EXPECT_TRUE(CryptGenKey(provider_, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &exchange));
        }
        DWORD size = static_cast<DWORD>(raw.size());
        // With a null buffer the call only turns the plaintext size into the ciphertext size. RSA
        // output is as long as the modulus, so an 8-byte DES key needs 128 bytes under a 1024-bit
        // exchange key.
        EXPECT_TRUE(CryptEncrypt(exchange, 0, TRUE, 0, nullptr, &size, 0));
        std::vector<BYTE> wrapped(size);
        std::copy(raw.begin(), raw.end(), wrapped.begin());
        // Encryption works in place: length goes in as the number of plaintext bytes and comes out
        // as the number of ciphertext bytes, while size states the room in the buffer. That is why
        // the raw key was copied to the front of a buffer already large enough for the result.
        DWORD length = static_cast<DWORD>(raw.size());
        EXPECT_TRUE(CryptEncrypt(exchange, 0, TRUE, 0, wrapped.data(), &length, size));
        // The blob begins with 12 header bytes: type, version, two reserved zeros, then the
        // session key's algorithm and the wrapping algorithm, each as four bytes with the lowest
        // first. CALG_DES, 0x6601, is therefore written as 01 66 00 00.
        std::vector<BYTE> blob = {SIMPLEBLOB, CUR_BLOB_VERSION, 0, 0};
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(algorithm >> (8 * i)));
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(CALG_RSA_KEYX >> (8 * i)));
        blob.insert(blob.end(), wrapped.begin(), wrapped.begin() + length);
        // Starts at 0 so that a refused import that leaves it alone reaches the caller as 0, which
        // the callers can test with ASSERT_NE.
        HCRYPTKEY key = 0;
        EXPECT_TRUE(CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), exchange,
                                   CRYPT_EXPORTABLE, &key));
        EXPECT_TRUE(CryptDestroyKey(exchange));
        return key;
    }

    HCRYPTPROV provider_ = 0;
};

TEST(AdvapiModuleTest, ContainersNeedCreatingOnceAndOnlyDefaultProvidersExist) {
    HCRYPTPROV provider = 0;
    // Flags of 0 open an existing container and do not create one. This step needs the name to be
    // unused, so a container left behind under this name would fail the test here.
    EXPECT_FALSE(CryptAcquireContextA(&provider, "kelv-test-container", nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    ASSERT_TRUE(
        CryptAcquireContextA(&provider, "kelv-test-container", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    HCRYPTPROV again = 0;
    EXPECT_FALSE(
        CryptAcquireContextA(&again, "kelv-test-container", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);
    ASSERT_TRUE(CryptAcquireContextA(&again, "kelv-test-container", nullptr, PROV_RSA_FULL, 0));

    // The exchange key belongs to the container: the second handle sees it.
    HCRYPTKEY key = 0;
    // Creating a container does not create a key pair in it; the lookup fails until CryptGenKey
    // runs through the other handle.
    EXPECT_FALSE(CryptGetUserKey(again, AT_KEYEXCHANGE, &key));
    EXPECT_EQ(GetLastError(), NTE_NO_KEY);
    ASSERT_TRUE(CryptGenKey(provider, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &key));
    HCRYPTKEY seen = 0;
    EXPECT_TRUE(CryptGetUserKey(again, AT_KEYEXCHANGE, &seen));
    // The generated handle and the looked-up handle each need their own destroy. The second
    // destroy of the same handle must be reported as NTE_BAD_KEY, not accepted again.
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptDestroyKey(seen));
    EXPECT_FALSE(CryptDestroyKey(seen));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
    EXPECT_TRUE(CryptReleaseContext(again, 0));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    EXPECT_FALSE(CryptReleaseContext(provider, 0));
    // Deleting takes the container's name, not an open handle, and gives back nothing to release.
    // It comes after both contexts are closed, and it frees the name for the first step of another
    // run.
    HCRYPTPROV none = 0;
    EXPECT_TRUE(
        CryptAcquireContextA(&none, "kelv-test-container", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));

    struct Row {
        const char* name;
        DWORD type;
        DWORD error;
    };
    for (const Row& row : {Row{"Some Named Provider", PROV_RSA_FULL, NTE_KEYSET_NOT_DEF},
                           Row{nullptr, 99, NTE_PROV_TYPE_NOT_DEF}}) {
        EXPECT_FALSE(CryptAcquireContextA(&provider, nullptr, row.name, row.type, CRYPT_VERIFYCONTEXT));
        EXPECT_EQ(GetLastError(), row.error);
        // The variable still holds the value of the context released earlier, so this shows that a
        // failed acquire writes 0 to its output instead of leaving a stale handle there.
        EXPECT_EQ(provider, 0u);
    }
    for (DWORD type : {PROV_RSA_SCHANNEL, PROV_DH_SCHANNEL, PROV_RSA_AES}) {
        EXPECT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, type, CRYPT_VERIFYCONTEXT)) << type;
        EXPECT_TRUE(CryptReleaseContext(provider, 0));
    }
}

// Looks up each name through the loader, as a program that binds at run time would. A non-null
// address proves only that the name is exported, not how the function behaves. EXPECT lets the
// loop go on, so one run reports each absent name.
TEST(AdvapiModuleTest, ModuleExportsEveryNameItsBindersNeed) {
    HMODULE module = LoadLibraryA("advapi32.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name : {"CloseEventLog",
                             "OpenEventLogA",
                             "ReportEventA",
                             "RegCloseKey",
                             "RegQueryValueExA",
                             "RegOpenKeyExA",
                             "CloseServiceHandle",
                             "ControlService",
                             "CreateServiceA",
                             "DeleteService",
                             "DeregisterEventSource",
                             "InitializeSecurityDescriptor",
                             "OpenSCManagerA",
                             "OpenServiceA",
                             "QueryServiceStatus",
                             "RegCreateKeyA",
                             "RegCreateKeyExA",
                             "RegDeleteKeyA",
                             "RegQueryInfoKeyA",
                             "RegSetValueExA",
                             "RegisterEventSourceA",
                             "RegisterServiceCtrlHandlerA",
                             "SetSecurityDescriptorDacl",
                             "SetServiceStatus",
                             "StartServiceCtrlDispatcherA",
                             "CryptAcquireContextA",
                             "CryptCreateHash",
                             "CryptHashData",
                             "CryptGetHashParam",
                             "CryptDeriveKey",
                             "CryptGetUserKey",
                             "CryptGenKey",
                             "CryptEncrypt",
                             "CryptImportKey",
                             "CryptSetKeyParam",
                             "CryptDecrypt",
                             "CryptGenRandom",
                             "CryptDestroyKey",
                             "CryptDestroyHash",
                             "CryptReleaseContext"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
}

TEST(AdvapiModuleTest, EventLogSecurityDescriptorsAndServices) {
    HANDLE source = RegisterEventSourceA(nullptr, "kelvpm");
    ASSERT_NE(source, nullptr);
    LPCSTR lines[] = {"one"};
    EXPECT_TRUE(ReportEventA(source, 1, 0, 7, nullptr, 1, 0, lines, nullptr));
    EXPECT_FALSE(CloseEventLog(source));  // a source is not a log
    // This success also proves that the refused CloseEventLog left the source open. Once
    // deregistered, the handle must no longer accept events.
    EXPECT_TRUE(DeregisterEventSource(source));
    EXPECT_FALSE(ReportEventA(source, 1, 0, 7, nullptr, 0, 0, nullptr, nullptr));
    HANDLE log = OpenEventLogA(nullptr, "Application");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(CloseEventLog(log));
    // A server name other than null asks for another machine's log, which is refused with a null
    // handle.
    EXPECT_EQ(RegisterEventSourceA("\\\\elsewhere", "kelvpm"), nullptr);

    SECURITY_DESCRIPTOR descriptor;
    EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    // The descriptor starts as uninitialized stack memory, so exact equality proves that
    // initialization cleared the control bits and that only the "present" bit was added. A null
    // DACL marked present is a different state from having no DACL.
    EXPECT_EQ(descriptor.Control, SE_DACL_PRESENT);
    EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));

    // Service control is expected to fail in a defined way: callers get a null manager and an
    // error code they can act on.
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_FALSE(StartServiceCtrlDispatcherA(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
}

TEST_F(ProviderTest, HashesMatchPublishedValuesAndAnswerSizeQueries) {
    EXPECT_EQ(HashOf(CALG_MD5, "abc"), Hex("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(HashOf(CALG_SHA1, "abc"), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(HashOf(CALG_MD5, ""), Hex("d41d8cd98f00b204e9800998ecf8427e"));

    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider_, CALG_SHA1, 0, 0, &hash));
    // The hash size is delivered as a DWORD, so length must go in as the size of that variable, 4
    // bytes. The answer is 20 because SHA-1 yields 160 bits.
    DWORD size = 0, length = sizeof size;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &length, 0));
    EXPECT_EQ(size, 20u);
    BYTE small[8];
    // The length goes in as 8, the room available, and must come back as 20, the room needed,
    // although the call fails. A caller can then allocate and ask again.
    length = sizeof small;
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &length, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(length, 20u);
    // A short buffer does not finish the hash; reading the value does.
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));
    BYTE value[20];
    length = sizeof value;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(std::vector<BYTE>(value, value + 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // Reading the value closed the hash to further input, so even one more byte is refused. The
    // handle itself stays valid and still has to be destroyed.
    EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    EXPECT_TRUE(CryptDestroyHash(hash));

    // CALG_DES is a valid algorithm identifier but names a cipher, so it cannot start a hash.
    EXPECT_FALSE(CryptCreateHash(provider_, CALG_DES, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
}

TEST_F(ProviderTest, DesBlocksMatchThePublishedCbcExample) {
    // The classic "Now is the time for all " example with its key and IV.
    HCRYPTKEY key = Import(CALG_DES, Hex("0123456789abcdef"));
    ASSERT_NE(key, 0u);
    std::vector<BYTE> iv = Hex("1234567890abcdef");
    // No length is passed with the IV, so the buffer must hold a full cipher block, which is 8
    // bytes for DES.
    ASSERT_TRUE(CryptSetKeyParam(key, KP_IV, iv.data(), 0));
    std::string text = "Now is the time for all ";
    std::vector<BYTE> data(text.begin(), text.end());
    // Two calls, not final: the chain goes on from the first call's last block.
    DWORD length = 16;
    // The text is 24 characters, exactly three DES blocks, split here as 16 and 8. With the final
    // flag FALSE no padding is added, so the ciphertext fits over the plaintext and the key keeps
    // its chaining state for the next call.
    ASSERT_TRUE(CryptEncrypt(key, 0, FALSE, 0, data.data(), &length, 16));
    length = 8;
    ASSERT_TRUE(CryptEncrypt(key, 0, FALSE, 0, data.data() + 16, &length, 8));
    EXPECT_EQ(data, Hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"));

    // No call so far was final, so the chain has moved on from the IV. Decryption needs the same
    // starting IV as encryption, or the first block would come out wrong.
    ASSERT_TRUE(CryptSetKeyParam(key, KP_IV, iv.data(), 0));
    length = 24;
    ASSERT_TRUE(CryptDecrypt(key, 0, FALSE, 0, data.data(), &length));
    EXPECT_EQ(std::string(data.begin(), data.end()), text);

    // ECB mode: each block alone.
    DWORD mode = CRYPT_MODE_ECB;
    ASSERT_TRUE(CryptSetKeyParam(key, KP_MODE, reinterpret_cast<BYTE*>(&mode), 0));
    // The decryption above restored the plaintext in place, so this encrypts "Now is t" again.
    // Without chaining the result differs from the first CBC block, e5c7cdde872bf27c, which shows
    // that the mode change took effect.
    length = 8;
    ASSERT_TRUE(CryptEncrypt(key, 0, FALSE, 0, data.data(), &length, 8));
    EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 8), Hex("3fa40e8a984d4815"));

    // Not final: whole blocks only, in both directions.
    length = 5;
    // The stated room of 24 bytes is ample, so only the length can cause the refusal: 5 is less
    // than one block. The 13 bytes given to decryption are one block and 5 bytes over.
    EXPECT_FALSE(CryptEncrypt(key, 0, FALSE, 0, data.data(), &length, 24));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    length = 13;
    EXPECT_FALSE(CryptDecrypt(key, 0, FALSE, 0, data.data(), &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    EXPECT_TRUE(CryptDestroyKey(key));
}

TEST_F(ProviderTest, AesBlockAndPaddedRoundTrip) {
    HCRYPTKEY key = Import(CALG_AES_128, Hex("000102030405060708090a0b0c0d0e0f"));
    ASSERT_NE(key, 0u);
    // A fresh key chains from a zero IV: one block is the bare cipher.
    std::vector<BYTE> block = Hex("00112233445566778899aabbccddeeff");
    DWORD length = 16;
    // CBC combines the plaintext with the previous block by XOR, and XOR with zeros changes
    // nothing, so the result can be compared with a single-block vector.
    ASSERT_TRUE(CryptEncrypt(key, 0, FALSE, 0, block.data(), &length, 16));
    EXPECT_EQ(block, Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_TRUE(CryptDestroyKey(key));

    key = Import(CALG_AES_128, Hex("2b7e151628aed2a6abf7158809cf4f3c"));
    std::vector<BYTE> buffer(48, 0xEE);
    for (int i = 0; i < 20; ++i) buffer[static_cast<size_t>(i)] = static_cast<BYTE>(i);
    length = 20;
    DWORD needed = 20;
    // A final call pads up to a whole number of 16-byte blocks: 20 bytes gain 12 and become 32.
    // The 48-byte buffer leaves room for that growth.
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &needed, 0));
    EXPECT_EQ(needed, 32u);
    // Room for 24 bytes would hold the plaintext but not the padded 32. The refusal must also
    // leave the buffer's data intact, because the retry encrypts the same bytes and the final loop
    // expects 0 to 19 back.
    EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, buffer.data(), &length, 24));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // Set again because length is both input and output, and a failed call may have overwritten it
    // with the size needed.
    length = 20;
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buffer.data(), &length, 48));
    EXPECT_EQ(length, 32u);
    // The IV is not set again here, unlike in the DES test: the final encryption ended the chain,
    // so decryption starts from the initial IV. Being final too, it strips the padding and brings
    // length from 32 back to 20.
    ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, buffer.data(), &length));
    EXPECT_EQ(length, 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer[static_cast<size_t>(i)], i);
    EXPECT_TRUE(CryptDestroyKey(key));
}

TEST_F(ProviderTest, SimpleBlobsAreCheckedBeforeImport) {
    HCRYPTKEY exchange = 0;
    ASSERT_TRUE(CryptGenKey(provider_, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &exchange));
    std::vector<BYTE> raw = Hex("0011223344556677");  // 8 bytes: wrong for AES-128
    DWORD size = 8;
    ASSERT_TRUE(CryptEncrypt(exchange, 0, TRUE, 0, nullptr, &size, 0));
    EXPECT_EQ(size, 128u);  // 1024-bit exchange key
    std::vector<BYTE> wrapped(size);
    std::copy(raw.begin(), raw.end(), wrapped.begin());
    DWORD length = 8;
    ASSERT_TRUE(CryptEncrypt(exchange, 0, TRUE, 0, wrapped.data(), &length, size));
    // Builds a 140-byte blob: 12 header bytes and the 128 wrapped ones. The wrapped key is the
    // same in each blob, so only the claimed algorithm and type vary.
    auto blob_for = [&](ALG_ID algorithm, BYTE type) {
        std::vector<BYTE> blob = {type, CUR_BLOB_VERSION, 0, 0};
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(algorithm >> (8 * i)));
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(CALG_RSA_KEYX >> (8 * i)));
        blob.insert(blob.end(), wrapped.begin(), wrapped.end());
        return blob;
    };
    // One damaged blob: the header fields to write, the number of bytes to cut off its end, and
    // the error expected.
    struct Row {
        ALG_ID algorithm;
        BYTE type;
        size_t cut;
        DWORD error;
    };
    // In order: 8 key bytes where AES-128 needs 16, a type other than SIMPLEBLOB, a hash algorithm
    // instead of a cipher, a wrapped key one byte short (127 of 128), and a blob of 10 bytes,
    // which ends inside the 12-byte header.
    for (const Row& row :
         {Row{CALG_AES_128, SIMPLEBLOB, 0, NTE_BAD_DATA}, Row{CALG_DES, 7, 0, NTE_BAD_TYPE},
          Row{CALG_MD5, SIMPLEBLOB, 0, NTE_BAD_ALGID}, Row{CALG_DES, SIMPLEBLOB, 1, NTE_BAD_DATA},
          Row{CALG_DES, SIMPLEBLOB, 130, NTE_BAD_DATA}}) {
        std::vector<BYTE> blob = blob_for(row.algorithm, row.type);
        blob.resize(blob.size() - row.cut);
        HCRYPTKEY key = 0;
        EXPECT_FALSE(
            CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), exchange, 0, &key));
        EXPECT_EQ(GetLastError(), row.error) << row.algorithm << " cut " << row.cut;
        EXPECT_EQ(key, 0u);
    }
    // The same wrapped bytes, uncut and labelled DES, do import. This ties the refusals above to
    // the altered field or length and not to the wrapping.
    std::vector<BYTE> good = blob_for(CALG_DES, SIMPLEBLOB);
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptImportKey(provider_, good.data(), static_cast<DWORD>(good.size()), exchange, 0, &key));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptDestroyKey(exchange));
}

TEST_F(ProviderTest, RandomBytesAndDerivedKeys) {
    BYTE a[32] = {}, b[32] = {};
    ASSERT_TRUE(CryptGenRandom(provider_, sizeof a, a));
    ASSERT_TRUE(CryptGenRandom(provider_, sizeof b, b));
    // Two honest 32-byte draws would match by chance once in 2^256, so equality means the
    // generator repeats itself or leaves the zeroed buffers untouched.
    EXPECT_NE(std::vector<BYTE>(a, a + 32), std::vector<BYTE>(b, b + 32));
    // 0x12345 was not handed out by an acquire call, so it must be rejected as a provider handle.
    EXPECT_FALSE(CryptGenRandom(0x12345, sizeof a, a));
    EXPECT_EQ(GetLastError(), NTE_BAD_UID);

    // A DES key derived from the MD5 of "abc" is its first 8 bytes.
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider_, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));
    HCRYPTKEY derived = 0;
    // The derivation takes the hash handle itself, and its value need not be read first. MD5 gives
    // 16 bytes, of which DES uses 8.
    ASSERT_TRUE(CryptDeriveKey(provider_, CALG_DES, hash, 0, &derived));
    HCRYPTKEY imported = Import(CALG_DES, Hex("900150983cd24fb0"));
    // The two keys are compared by what they do: equal plaintext under equal keys, both fresh and
    // so at the same chain start, must give equal ciphertext. DES ignores the parity bit of each
    // key byte, so a difference in those bits alone would not show.
    BYTE x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DWORD length = 8;
    ASSERT_TRUE(CryptEncrypt(derived, 0, FALSE, 0, x, &length, 8));
    // The length can be reused because a call that is not final adds no padding and leaves it at
    // 8.
    ASSERT_TRUE(CryptEncrypt(imported, 0, FALSE, 0, y, &length, 8));
    EXPECT_EQ(std::vector<BYTE>(x, x + 8), std::vector<BYTE>(y, y + 8));
    EXPECT_TRUE(CryptDestroyKey(derived));
    EXPECT_TRUE(CryptDestroyKey(imported));
    EXPECT_TRUE(CryptDestroyHash(hash));
}

}  // namespace
