// Our USM backend against the security library's own exported crypto on the same
// inputs (password to key, localisation, HMAC, DES-CBC and AES-CFB in both
// directions), and the table that turns the library's codes into ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/snmp/snmp_pdu.h"
#include "printmgmt/snmp/snmp_target.h"
#include "printmgmt/snmp/snmp_test_support.h"
#include "printmgmt/snmpv3/snmp_usm_crypto.h"
#include "printmgmt/snmpv3/snmp_v3_adapter.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/transform_oids.h>
// clang-format on

namespace kelv::pm {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so size() is the exact length handed to the
// crypto calls.
Bytes Of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One hash under the names each side knows it by. The two OIDs go to calls that choose the
// algorithm by OID; the md5 flag is there because LocalizeKey takes a bool instead. All three must
// name the same hash, or the comparisons set unlike algorithms against each other.
struct Hash {
    bool md5;
    const oid* library;
    const usm::UsmOid* ours;
};
const Hash kHashes[] = {{true, usmHMACMD5AuthProtocol, usm::kHmacMd5AuthProtocol},
                        {false, usmHMACSHA1AuthProtocol, usm::kHmacSha1AuthProtocol}};

// Runs the key derivation in its two steps, pass phrase to key and key to localised key, on both
// sides with the same inputs. The phrases are 10, 20 and 33 bytes long, none of them a divisor of
// the 64-byte hash block, so the repeated phrase crosses block borders at shifting positions.
TEST(UsmCryptoAgainstTheLibrary, KeysMatchForEachHashPassPhraseAndEngine) {
    const std::string phrases[] = {"maplesyrup", "abcdefghijklmnopqrst", "a phrase of some length, 33 chars"};
    // Engine IDs of 12 and 6 bytes: the length has to come from the argument, and the zero bytes
    // must count as data.
    const Bytes engines[] = {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
                             Bytes{0x80, 0x00, 0x1f, 0x88, 0x04, 'k'}};
    for (const Hash& h : kHashes) {
        for (const std::string& phrase : phrases) {
            SCOPED_TRACE(phrase + (h.md5 ? " MD5" : " SHA-1"));
            Bytes pass = Of(phrase);
            u_char theirs[SNMP_MAXBUF_SMALL];
            // The length goes in as the room in the buffer and comes back as the size of the key;
            // the later calls and comparisons rely on the returned value.
            size_t their_length = sizeof theirs;
            // The leading :: picks the security library's function over ours of the same name in
            // usm. The MD5 length constant serves SHA-1 too, because both protocol OIDs have ten
            // arcs.
            ASSERT_EQ(::generate_Ku(h.library, USM_AUTH_PROTO_MD5_LEN, pass.data(), pass.size(), theirs,
                                    &their_length),
                      SNMPERR_SUCCESS);
            uint8_t ours[32];
            uint64_t our_length = sizeof ours;
            ASSERT_EQ(usm::generate_Ku(h.ours, usm::kProtocolOidLength, pass.data(), pass.size(), ours,
                                       &our_length),
                      0);
            // An ASSERT, since both keys feed the localisation below and a difference here would
            // make every later mismatch meaningless. Comparing vectors checks the length as well:
            // 16 bytes for MD5, 20 for SHA-1.
            ASSERT_EQ(Bytes(ours, ours + our_length), Bytes(theirs, theirs + their_length));
            for (const Bytes& engine : engines) {
                u_char their_local[SNMP_MAXBUF_SMALL];
                size_t their_local_length = sizeof their_local;
                ASSERT_EQ(::generate_kul(h.library, USM_AUTH_PROTO_MD5_LEN, engine.data(), engine.size(),
                                         theirs, their_length, their_local, &their_local_length),
                          SNMPERR_SUCCESS);
                uint8_t our_local[32];
                uint32_t our_local_length = sizeof our_local;
                // Each side localises the key it derived itself, so the whole chain is compared.
                // This call counts in uint32_t, unlike generate_Ku above, hence the cast and a
                // separate length variable.
                ASSERT_EQ(usm::LocalizeKey(h.md5, ours, static_cast<uint32_t>(our_length), engine.data(),
                                           engine.size(), our_local, &our_local_length),
                          0);
                EXPECT_EQ(Bytes(our_local, our_local + our_local_length),
                          Bytes(their_local, their_local + their_local_length));
            }
        }
    }
}

// Compares the MACs byte for byte, then crosses them over: our check gets the library's MAC and
// the library's check gets ours.
TEST(UsmCryptoAgainstTheLibrary, MacsMatchAndEachSideAcceptsTheOthers) {
    Bytes message = Of("a whole SNMPv3 message stands here, with its zeroed MAC field");
    for (const Hash& h : kHashes) {
        // The 70-byte key is longer than the 64-byte block of both hashes, so HMAC has to hash the
        // key before using it; the shorter keys are used as they are.
        for (size_t key_length : {size_t{16}, size_t{20}, size_t{70}}) {
            Bytes key(key_length);
            // The cast keeps the low byte: i = 20 gives 261, stored as 5.
            for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 1);
            u_char theirs[64];
            // 12 bytes is the truncated MAC an SNMPv3 message carries with either of these hashes,
            // although the buffer has room for a full digest.
            size_t their_length = 12;
            ASSERT_EQ(sc_generate_keyed_hash(h.library, USM_AUTH_PROTO_MD5_LEN, key.data(),
                                             static_cast<u_int>(key.size()), message.data(),
                                             static_cast<u_int>(message.size()), theirs, &their_length),
                      SNMPERR_SUCCESS);
            uint8_t ours[64];
            uint64_t our_length = 12;
            ASSERT_EQ(usm::sc_generate_keyed_hash(h.ours, usm::kProtocolOidLength, key.data(), key.size(),
                                                  message.data(), message.size(), ours, &our_length),
                      0);
            EXPECT_EQ(Bytes(ours, ours + our_length), Bytes(theirs, theirs + their_length)) << key_length;
            EXPECT_EQ(usm::sc_check_keyed_hash(h.ours, usm::kProtocolOidLength, key.data(), key.size(),
                                               message.data(), message.size(), theirs, their_length),
                      0);
            EXPECT_EQ(sc_check_keyed_hash(h.library, USM_AUTH_PROTO_MD5_LEN, key.data(),
                                          static_cast<u_int>(key.size()), message.data(),
                                          static_cast<u_int>(message.size()), ours, our_length),
                      SNMPERR_SUCCESS);
        }
    }
}

// Encrypts the same plain text on both sides, compares the cipher text as far as padding allows,
// then has each side decrypt what the other produced.
TEST(UsmCryptoAgainstTheLibrary, DesAndAesAgreeInBothDirections) {
    struct Cipher {
        const oid* library;
        const usm::UsmOid* ours;
        // Also passed as the IV length: DES is given the first 8 bytes of iv, AES all 16.
        size_t block;
        const char* name;
    } ciphers[] = {{usmDESPrivProtocol, usm::kDesPrivProtocol, 8, "DES"},
                   {usmAESPrivProtocol, usm::kAesPrivProtocol, 16, "AES"}};
    Bytes key = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, 0x01};
    Bytes iv = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
    for (const Cipher& c : ciphers) {
        // 8, 16, 24 and 40 are whole DES blocks, 13 and 1 are not; for AES, 24 and 40 also end in
        // a partial block.
        for (size_t length : {size_t{8}, size_t{16}, size_t{24}, size_t{40}, size_t{13}, size_t{1}}) {
            // The library pads DES itself only to whole blocks of its input.
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
            Bytes plain(length);
            for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 31 + 7);
            // The 16 spare bytes leave room for padding. The calls replace the lengths with what
            // was written, and the resize below cuts the vectors to that.
            Bytes theirs(length + 16), ours(length + 16);
            size_t their_length = theirs.size();
            uint64_t our_length = ours.size();
            // The DES length constant also fits the AES protocol OID, which has ten arcs too.
            ASSERT_EQ(sc_encrypt(c.library, USM_PRIV_PROTO_DES_LEN, key.data(), 16, iv.data(),
                                 static_cast<u_int>(c.block), plain.data(), static_cast<u_int>(length),
                                 theirs.data(), &their_length),
                      SNMPERR_SUCCESS);
            ASSERT_EQ(usm::sc_encrypt(c.ours, usm::kProtocolOidLength, key.data(), 16, iv.data(), c.block,
                                      plain.data(), length, ours.data(), &our_length),
                      0);
            theirs.resize(their_length);
            ours.resize(our_length);
            if (c.block == 8) {
                // Our padding is the count of pad bytes; compare the whole blocks of
                // the input, where both sides must agree.
                size_t whole = length / 8 * 8;
                // In CBC a cipher block depends only on the plain text up to its own end, so
                // different padding changes just the last, partial block. With 13 bytes, whole is
                // 8 and one block is compared; with 1 byte it is 0, and only the decryption below
                // tests that case.
                EXPECT_EQ(Bytes(ours.begin(), ours.begin() + static_cast<long>(whole)),
                          Bytes(theirs.begin(), theirs.begin() + static_cast<long>(whole)));
            } else {
                // CFB works as a stream and needs no padding, so the cipher texts must match in
                // full, length included.
                EXPECT_EQ(ours, theirs);
            }
            // Each side reads the other's cipher text.
            Bytes back(ours.size() + 16);
            size_t back_length = back.size();
            ASSERT_EQ(sc_decrypt(c.library, USM_PRIV_PROTO_DES_LEN, key.data(), 16, iv.data(),
                                 static_cast<u_int>(c.block), ours.data(), static_cast<u_int>(ours.size()),
                                 back.data(), &back_length),
                      SNMPERR_SUCCESS);
            // Only the first length bytes count, because padding may follow the DES plain text: 13
            // bytes come back from a 16-byte cipher text.
            EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(length)), plain);
            Bytes mine(theirs.size() + 16);
            uint64_t mine_length = mine.size();
            ASSERT_EQ(usm::sc_decrypt(c.ours, usm::kProtocolOidLength, key.data(), 16, iv.data(), c.block,
                                      theirs.data(), theirs.size(), mine.data(), &mine_length),
                      0);
            EXPECT_EQ(Bytes(mine.begin(), mine.begin() + static_cast<long>(length)), plain);
        }
    }
}

// Feeds one hand-built message through V3ReadMessage and checks each field where it lands, then
// damages copies of it one way at a time and checks the result codes.
TEST(V3Answer, SecurityFieldsAndScopedPduAreReadIntoThePduAndTarget) {
    using snmptest::Hex;
    using snmptest::Own;
    snmptest::Bytes input =
        Hex("03"                                                          // securityLevel authPriv
            "05 80 00 00 00 01"                                           // engine ID
            "04 61 62 63 64"                                              // user "abcd"
            "03 6f 6e 65"                                                 // context "one"
            "a2 1c 02 01 07"                                              // Response, request id 7
            "02 01 19 02 01 01"                                           // error status 25, error index 1
            "30 11 30 0f 06 03 2b 06 01 46 08 01 02 03 04 05 06 07 08");  // 1.3.6.1 = Counter64
    Own<IPmsPdu> pdu(CreatePdu(nullptr));
    Own<IPmsUsmTarget> target(CreateUsmTarget(nullptr));
    ASSERT_EQ(V3ReadMessage(input.data(), input.size(), pdu.get(), target.get()), 0);
    EXPECT_EQ(pdu->get_type(), kPduResponse);
    EXPECT_EQ(pdu->get_request_id(), 7);
    EXPECT_EQ(pdu->get_error_status(), 100);  // beyond the statuses SNMP defines
    // The index counts bindings from 1, so it points at get_at(0) below, and that binding is
    // expected to carry the status as well.
    EXPECT_EQ(pdu->get_error_index(), 1);
    ASSERT_EQ(pdu->get_varbind_list()->get_count(), 1u);
    IPmsVarBind* binding = pdu->get_varbind_list()->get_at(0);
    EXPECT_STREQ(binding->get_oid()->text(), "1.3.6.1");
    EXPECT_EQ(binding->get_value()->get_type(), kTypeCounter64);
    EXPECT_EQ(binding->get_value()->get_high32(nullptr), 0x01020304u);  // the whole counter
    EXPECT_EQ(binding->get_value()->get_low32(nullptr), 0x05060708u);
    EXPECT_EQ(binding->get_status(), 100);
    EXPECT_STREQ(target->get_user(), "abcd");
    // The target counts levels from 0: the 3 of the input, authPriv, is read back as 2.
    EXPECT_EQ(target->get_security_level(), 2);
    EXPECT_EQ(target->get_version(), kSnmpV3);
    EXPECT_STREQ(target->get_context_name(), "one");
    // The engine ID at the front of the input becomes the target's context engine ID; 5 is its
    // length byte there.
    EXPECT_EQ(snmptest::Bytes(target->get_context_engine_id()->get_data(),
                              target->get_context_engine_id()->get_data() + 5),
              Hex("80 00 00 00 01"));

    // A security level outside the three, a broken PDU, a value of a type SNMP does not
    // define (NsapAddress, which the security library reads), nothing at all.
    snmptest::Bytes bad_level = input;
    bad_level[0] = 4;
    EXPECT_EQ(V3ReadMessage(bad_level.data(), bad_level.size(), pdu.get(), target.get()), kPmBadArgument);
    // The BER lengths still promise the full 28 bytes of PDU content, three more than are left.
    snmptest::Bytes cut(input.begin(), input.end() - 3);
    EXPECT_EQ(V3ReadMessage(cut.data(), cut.size(), pdu.get(), target.get()), kPmUndecodable);
    snmptest::Bytes nsap = input;
    // The value ends the input as 46 08 and eight bytes, so the type byte is the tenth from the
    // end. The length stays valid, which leaves the type as the only reason to refuse.
    nsap[nsap.size() - 10] = 0x45;  // the Counter64's type
    EXPECT_EQ(V3ReadMessage(nsap.data(), nsap.size(), pdu.get(), target.get()), kPmUndecodable);
    // Empty input counts as undecodable, not as a bad argument, even though the level byte is
    // missing too.
    EXPECT_EQ(V3ReadMessage(nullptr, 0, pdu.get(), target.get()), kPmUndecodable);
}

// Covers every result the map can give, with several library codes sharing one result. Similar
// names can part ways: SNMPERR_UNKNOWN_ENG_ID gives -204, while SNMPERR_BAD_ENG_ID falls to the
// general -200.
TEST(V3ErrorMap, LibraryCodesBecomeOurs) {
    struct Row {
        int library;
        int ours;
    } rows[] = {
        {SNMPERR_SUCCESS, 0},
        {-66, -10},
        {SNMPERR_MALLOC, -3},
        {SNMPERR_VAR_TYPE, -2},
        {SNMPERR_BAD_ADDRESS, -2},
        {SNMPERR_USM_ENCRYPTIONERROR, -2},
        {SNMPERR_TIMEOUT, -203},
        {SNMPERR_UNKNOWN_ENG_ID, -204},
        {SNMPERR_BAD_RECVFROM, -204},
        {SNMPERR_BAD_SENDTO, -205},
        {SNMPERR_USM_AUTHENTICATIONFAILURE, -213},
        {SNMPERR_UNKNOWN_USER_NAME, -214},
        {SNMPERR_AUTHENTICATION_FAILURE, -213},
        {SNMPERR_DECRYPTION_ERR, -214},
        {SNMPERR_NOT_IN_TIME_WINDOW, -214},
        {SNMPERR_UNKNOWN_SEC_MODEL, -214},
        {SNMPERR_PROTOCOL, -250},
        {SNMPERR_SC_GENERAL_FAILURE, -250},
        {SNMPERR_BAD_ASN1_BUILD, -250},
        {SNMPERR_GENERR, -200},
        {SNMPERR_ABORT, -200},
        {SNMPERR_BAD_ENG_ID, -200},
        {SNMPERR_OID_NONINCREASING, -200},
    };
    // EXPECT lets the loop go on after a mismatch, and the library code printed with it tells
    // which row failed.
    for (const Row& row : rows) EXPECT_EQ(MapV3Error(row.library), row.ours) << row.library;
    // The library's codes keep the numbers the table was written for.
    EXPECT_EQ(SNMPERR_TIMEOUT, -24);
    EXPECT_EQ(SNMPERR_UNKNOWN_USER_NAME, -33);
    EXPECT_EQ(SNMPERR_SC_GENERAL_FAILURE, -38);
    EXPECT_EQ(SNMPERR_MALLOC, -62);
}

}  // namespace
}  // namespace kelv::pm
