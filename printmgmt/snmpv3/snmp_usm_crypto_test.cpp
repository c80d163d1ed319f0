// The USM crypto backend against published answers: RFC 3414 password-to-key and
// localisation ("maplesyrup"), RFC 2202 HMAC, the DES-CBC example and the AES-CFB128
// vectors; the entry points' lengths and refusals; and the services missing.
#include "printmgmt/snmpv3/snmp_usm_crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "printmgmt/snmp/snmp_test_support.h"

namespace kelv::pm::usm {
namespace {

using snmptest::Bytes;
using snmptest::Hex;

// The 12-byte engine ID that goes with the localised keys expected below. Another ID would give
// other localised keys, while the unlocalised ones do not depend on it.
const Bytes kEngine = Hex("00 00 00 00 00 00 00 00 00 00 00 02");

// Copies the characters only, without a terminating zero, because an extra byte would change every
// digest, MAC and cipher text computed from the result.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Runs the two stages in sequence: the key that generate_Ku writes is what LocalizeKey takes in.
// The first call and its length are therefore asserted before the second uses them.
TEST(UsmCryptoTest, PasswordToKeyAndLocalisationGiveTheMaplesyrupKeys) {
    struct Row {
        bool md5;
        Bytes ku;
        Bytes kul;
    };
    // The MD5 row expects 16-byte keys and the SHA-1 row 20-byte ones, so comparing whole vectors
    // checks the reported lengths as well as the bytes.
    const Row rows[] = {
        {true, Hex("9f af 32 83 88 4e 92 83 4e bc 98 47 d8 ed d9 63"),
         Hex("52 6f 5e ed 9f cc e2 6f 89 64 c2 93 07 87 d8 2b")},
        {false, Hex("9f b5 cc 03 81 49 7b 37 93 52 89 39 ff 78 8d 5d 79 14 52 11"),
         Hex("66 95 fe bc 92 88 e3 62 82 23 5f c7 15 1f 12 84 97 b3 8f 3f")},
    };
    Bytes pass = Text("maplesyrup");
    for (const Row& row : rows) {
        uint8_t ku[32];
        // Goes in as the room of the buffer, 32, and comes back as the digest size, 16 or 20.
        // Declaring it inside the loop gives each row the full room again.
        uint64_t ku_length = sizeof ku;
        const UsmOid* protocol = row.md5 ? kHmacMd5AuthProtocol : kHmacSha1AuthProtocol;
        ASSERT_EQ(generate_Ku(protocol, kProtocolOidLength, pass.data(), pass.size(), ku, &ku_length), 0);
        EXPECT_EQ(Bytes(ku, ku + ku_length), row.ku) << row.md5;
        uint8_t kul[32];
        uint32_t kul_length = sizeof kul;
        // The backend takes 32-bit key lengths where the entry point reports 64-bit ones, hence
        // the cast; the value is at most 20 here.
        ASSERT_EQ(LocalizeKey(row.md5, ku, static_cast<uint32_t>(ku_length), kEngine.data(), kEngine.size(),
                              kul, &kul_length),
                  0);
        EXPECT_EQ(Bytes(kul, kul + kul_length), row.kul) << row.md5;
    }
    // Room too small for the digest, an unknown protocol, an empty pass phrase.
    uint8_t small[8];
    // SHA-1 needs 20 bytes and only 8 are offered, so the call has to fail rather than hand back a
    // shortened key. MACs differ: sc_generate_keyed_hash does cut to the room given.
    uint64_t small_length = sizeof small;
    EXPECT_EQ(generate_Ku(kHmacSha1AuthProtocol, kProtocolOidLength, pass.data(), pass.size(), small,
                          &small_length),
              kScFailure);
    uint8_t ku[32];
    uint64_t ku_length = sizeof ku;
    // A privacy protocol names no digest to build the key with. The room is ample at 32 bytes, so
    // the protocol is the reason for the refusal.
    EXPECT_EQ(generate_Ku(kDesPrivProtocol, kProtocolOidLength, pass.data(), pass.size(), ku, &ku_length),
              -1);
    // The pointer is valid and only the length is 0. An empty pass phrase has nothing to repeat up
    // to 1,048,576 bytes, so it must be refused.
    EXPECT_EQ(generate_Ku(kHmacMd5AuthProtocol, kProtocolOidLength, pass.data(), 0, ku, &ku_length), -1);
}

TEST(UsmCryptoTest, ExpansionOfATwentyCharacterPassPhraseEndsInAPartCopy) {
    // 1,048,576 bytes: 52,428 whole copies and the first 16 characters.
    std::string pass = "abcdefghijklmnopqrst";
    std::string expanded;
    for (int i = 0; i < 52428; ++i) expanded += pass;
    expanded += pass.substr(0, 16);
    // Guards the arithmetic of the reference text: 52,428 * 20 = 1,048,560, plus 16 is 1,048,576.
    // If the expansion constant changed, this would stop the test before a misleading digest
    // mismatch.
    ASSERT_EQ(expanded.size(), kKuExpansionBytes);
    for (bool md5 : {true, false}) {
        uint8_t direct[20], key[20];
        uint32_t direct_length = sizeof direct, key_length = sizeof key;
        // Digesting the fully written-out text in one call gives the reference. PasswordToKey must
        // reach the same value from the 20 characters alone, which no published vector is needed
        // to check.
        ASSERT_EQ(Digest(md5, reinterpret_cast<const uint8_t*>(expanded.data()), expanded.size(), direct,
                         &direct_length),
                  0);
        ASSERT_EQ(PasswordToKey(md5, kKuExpansionBytes, reinterpret_cast<const uint8_t*>(pass.data()),
                                pass.size(), key, &key_length),
                  0);
        EXPECT_EQ(key_length, md5 ? kMd5Bytes : kSha1Bytes);
        EXPECT_EQ(Bytes(key, key + key_length), Bytes(direct, direct + direct_length));
    }
}

TEST(UsmCryptoTest, KeyedDigestsMatchTheHmacVectorsAndMacsAreChecked) {
    struct Row {
        bool md5;
        Bytes key;
        std::string message;
        Bytes mac;
    };
    const Row rows[] = {
        {true, Bytes(16, 0x0b), "Hi There", Hex("9294727a3638bb1c13f48ef8158bfc9d")},
        {false, Bytes(20, 0x0b), "Hi There", Hex("b617318655057264e28bc0b6fb378c8ef146be00")},
        // Keys over one block are digested first.
        {true, Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         Hex("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd")},
        {false, Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         Hex("aa4ae5e15272d00e95705637ce8a3b55ed402112")},
    };
    // Each row goes through generation at full length, generation cut to 12 bytes, then checking,
    // with the cut MAC left in the buffer for the checks that follow.
    for (const Row& row : rows) {
        const UsmOid* protocol = row.md5 ? kHmacMd5AuthProtocol : kHmacSha1AuthProtocol;
        Bytes message = Text(row.message);
        uint8_t mac[64];
        uint64_t mac_length = sizeof mac;
        ASSERT_EQ(sc_generate_keyed_hash(protocol, kProtocolOidLength, row.key.data(), row.key.size(),
                                         message.data(), message.size(), mac, &mac_length),
                  0);
        EXPECT_EQ(Bytes(mac, mac + mac_length), row.mac) << row.message;
        // A shorter room takes the first bytes.
        mac_length = kMacBytes;
        ASSERT_EQ(sc_generate_keyed_hash(protocol, kProtocolOidLength, row.key.data(), row.key.size(),
                                         message.data(), message.size(), mac, &mac_length),
                  0);
        EXPECT_EQ(mac_length, kMacBytes);
        // "Hi There" has 8 bytes, fewer than the 12 of a MAC, so even its correct MAC is refused.
        // The 54-byte messages are long enough and must give 0.
        EXPECT_EQ(sc_check_keyed_hash(protocol, kProtocolOidLength, row.key.data(), row.key.size(),
                                      message.data(), message.size(), mac, kMacBytes),
                  message.size() >= kMacBytes ? 0 : kScGeneralFailure);  // never shorter than a MAC
        // Flips one bit in the last of the 12 bytes. For the 54-byte messages the same call has
        // just answered 0, so this bit alone turns the answer, and a comparison that stopped early
        // would be caught.
        mac[11] ^= 1;
        EXPECT_EQ(sc_check_keyed_hash(protocol, kProtocolOidLength, row.key.data(), row.key.size(),
                                      message.data(), message.size(), mac, kMacBytes),
                  kScGeneralFailure);
        EXPECT_EQ(sc_check_keyed_hash(protocol, kProtocolOidLength, row.key.data(), row.key.size(),
                                      message.data(), message.size(), row.mac.data(), row.mac.size()),
                  kScGeneralFailure);  // only 12-byte MACs are checked
        EXPECT_EQ(sc_check_keyed_hash(protocol, kProtocolOidLength, row.key.data(), row.key.size(),
                                      message.data(), 5, row.mac.data(), kMacBytes),
                  kScGeneralFailure);  // message shorter than a MAC
    }
    EXPECT_EQ(sc_get_properlength(kHmacMd5AuthProtocol, kProtocolOidLength), 16);
    EXPECT_EQ(sc_get_properlength(kHmacSha1AuthProtocol, kProtocolOidLength), 20);
    EXPECT_EQ(sc_get_properlength(kAesPrivProtocol, kProtocolOidLength), -1);
    // The right identifier with 9 sub-identifiers instead of 10 must not match, so the length
    // counts as part of the protocol's identity.
    EXPECT_EQ(sc_get_properlength(kHmacMd5AuthProtocol, 9), -1);
    // The vectors are temporaries, yet their data pointers stay valid because temporaries live
    // until the end of the full expression containing the call.
    EXPECT_TRUE(SameBytes(Hex("01 02").data(), Hex("01 02").data(), 2));
    EXPECT_FALSE(SameBytes(Hex("01 02").data(), Hex("01 03").data(), 2));
}

TEST(UsmCryptoTest, DesCbcPadsWithTheCountAndRefusesBrokenCipherText) {
    Bytes key = Hex("0123456789abcdef"), iv = Hex("1234567890abcdef");
    // Exactly 24 bytes, three whole DES blocks. The output has room for just 24, so the call can
    // succeed only if whole-block input gets no extra padding block.
    Bytes text = Text("Now is the time for all ");
    Bytes out(24);
    uint64_t out_length = out.size();
    ASSERT_EQ(sc_encrypt(kDesPrivProtocol, kProtocolOidLength, key.data(), key.size(), iv.data(), iv.size(),
                         text.data(), text.size(), out.data(), &out_length),
              0);
    EXPECT_EQ(out, Hex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"));

    // 13 bytes become 16, the last 3 of the plain text being 3.
    Bytes thirteen(text.begin(), text.begin() + 13), sixteen(16), back(16);
    int code = 0;
    ASSERT_EQ(DesCbcEncrypt(thirteen.data(), sixteen.data(), 13, key.data(), iv.data(), &code), 16);
    // Decryption returns all 16 bytes with the padding still in place. A caller has to find the
    // end of the real data itself, since the count returned is not the original 13.
    ASSERT_EQ(DesCbcDecrypt(sixteen.data(), back.data(), 16, key.data(), iv.data(), &code), 16);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 13), thirteen);
    EXPECT_EQ(Bytes(back.begin() + 13, back.end()), Hex("03 03 03"));
    // The first 8 plain bytes, the key and the IV are the same as in the 24-byte run, so the first
    // cipher block must be the same too; padding touches only the last block.
    EXPECT_EQ(Bytes(sixteen.begin(), sixteen.begin() + 8), Hex("e5c7cdde872bf27c"));

    // Cipher text that is not whole blocks is refused.
    EXPECT_EQ(DesCbcDecrypt(sixteen.data(), back.data(), 13, key.data(), iv.data(), &code), -1);
    EXPECT_EQ(code, kScFailure);
    out_length = out.size();
    EXPECT_EQ(sc_decrypt(kDesPrivProtocol, kProtocolOidLength, key.data(), key.size(), iv.data(), iv.size(),
                         sixteen.data(), 13, out.data(), &out_length),
              kScFailure);
    // Short keys and rooms.
    out_length = 8;
    // 13 bytes pad to 16, which does not fit in a room of 8.
    EXPECT_EQ(sc_encrypt(kDesPrivProtocol, kProtocolOidLength, key.data(), key.size(), iv.data(), iv.size(),
                         text.data(), 13, out.data(), &out_length),
              kScFailure);
    // Gives back the full room of 24, so that the 7-byte key is the only thing left to refuse.
    out_length = out.size();
    EXPECT_EQ(sc_encrypt(kDesPrivProtocol, kProtocolOidLength, key.data(), 7, iv.data(), iv.size(),
                         text.data(), 13, out.data(), &out_length),
              kScFailure);
}

TEST(UsmCryptoTest, AesCfbMatchesTheCfb128VectorsForWholeAndPartSegments) {
    Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c"), iv = Hex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = Hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");
    Bytes cipher = Hex("3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b");
    // The lengths cover two whole blocks, one block plus 4 bytes, and a single byte. In this mode
    // a shorter plain text encrypts to a prefix of the longer cipher text, so one vector serves
    // all three.
    for (size_t length : {size_t{32}, size_t{20}, size_t{1}}) {
        Bytes out(length), back(length);
        // The room equals the input length exactly: AES-CFB adds no padding, unlike the DES path,
        // and must not ask for more.
        uint64_t out_length = length;
        ASSERT_EQ(sc_encrypt(kAesPrivProtocol, kProtocolOidLength, key.data(), key.size(), iv.data(),
                             iv.size(), plain.data(), length, out.data(), &out_length),
                  0);
        EXPECT_EQ(out_length, length);
        EXPECT_EQ(out, Bytes(cipher.begin(), cipher.begin() + static_cast<long>(length)));
        int code = 0;
        EXPECT_EQ(AesCfbDecrypt(out.data(), back.data(), length, key.data(), iv.data(), &code),
                  static_cast<int>(length));
        EXPECT_EQ(back, Bytes(plain.begin(), plain.begin() + static_cast<long>(length)));
    }
}

TEST(UsmCryptoTest, MissingServicesAnswerUnavailableAndMissingRequiredNamesFailTheBinding) {
    // Undoes the hiding on any exit from the test. Exports are cleared before the binding is
    // reset, so that whatever binds next sees the complete module.
    struct Restore {
        ~Restore() {
            kelv::testhooks::ClearHiddenExports();
            ResetBindingForTest();
        }
    } restore;
    // An earlier test may already have bound the services, and hiding an export would then come
    // too late. Forgetting the binding first forces a new lookup.
    ResetBindingForTest();
    kelv::testhooks::HideExport("advapi32.dll", "CryptGenRandom");
    // A missing cryptographic export does not fail the binding; it only makes the cryptography
    // unavailable. Callers must therefore ask CryptoAvailable and not rely on the result of
    // BindAdvapi.
    EXPECT_TRUE(BindAdvapi());
    EXPECT_FALSE(CryptoAvailable());
    uint8_t buffer[16];
    uint64_t length = sizeof buffer;
    EXPECT_EQ(sc_random(buffer, &length), kScPlatformUnavailable);
    uint32_t size = sizeof buffer;
    // A digest needs no random bytes, yet it is refused as well: one missing cryptographic name
    // switches off the whole set.
    EXPECT_EQ(Digest(true, buffer, 4, buffer, &size), kScPlatformUnavailable);
    int code = 0;
    // The cipher functions return a byte count, so -1 says only that they failed and the reason,
    // here -66, arrives through the code argument.
    EXPECT_EQ(AesCfbEncrypt(buffer, buffer, 4, buffer, buffer, &code), -1);
    EXPECT_EQ(code, kScPlatformUnavailable);
    uint8_t ku[20];
    uint64_t ku_length = sizeof ku;
    EXPECT_EQ(generate_Ku(kHmacMd5AuthProtocol, kProtocolOidLength, buffer, 4, ku, &ku_length),
              kScPlatformUnavailable);

    ResetBindingForTest();
    // This name is a required one, so hiding it fails the binding itself, and the entry points
    // still answer -66.
    kelv::testhooks::HideExport("advapi32.dll", "RegQueryInfoKeyA");
    EXPECT_FALSE(BindAdvapi());
    EXPECT_EQ(sc_random(buffer, &length), kScPlatformUnavailable);

    kelv::testhooks::ClearHiddenExports();
    // Without this reset the failed binding could be kept, even though the exports are visible
    // again.
    ResetBindingForTest();
    EXPECT_TRUE(BindAdvapi());
    EXPECT_TRUE(CryptoAvailable());
    EXPECT_EQ(sc_random(buffer, &length), 0);
}

}  // namespace
}  // namespace kelv::pm::usm
