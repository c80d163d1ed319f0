// The crypto of the user-based security model served from the cryptographic
// services of "advapi32.dll", bound at run time: random bytes, MD5 and SHA-1,
// HMAC, password to key and its localisation, DES-CBC and AES-128-CFB. Also the
// security library's entry points in front of them (sc_*, generate_Ku), each under
// the process-wide crypto lock. Results: 0, -1, or -66 when the services are missing.
#pragma once

#include <cstdint>

#include "printmgmt/base/pm_memory.h"

namespace kelv::pm::usm {

constexpr int kScPlatformUnavailable = -66;  // SNMPERR_PLATFORM_UNAVAILABLE
constexpr int kScGeneralFailure = -38;       // SNMPERR_SC_GENERAL_FAILURE
constexpr int kScFailure = -1;               // SNMPERR_GENERR

constexpr uint32_t kMd5Bytes = 16;
constexpr uint32_t kSha1Bytes = 20;
constexpr uint64_t kKuExpansionBytes = 1048576;  // RFC 3414 password-to-key input
constexpr uint32_t kMacBytes = 12;               // truncated HMAC of a message
constexpr uint32_t kDesBlockBytes = 8;
constexpr uint32_t kAesBlockBytes = 16;

// Sub-identifiers as the security library stores them.
using UsmOid = unsigned long;
constexpr uint64_t kProtocolOidLength = 10;
extern const UsmOid kHmacMd5AuthProtocol[kProtocolOidLength];   // 1.3.6.1.6.3.10.1.1.2
extern const UsmOid kHmacSha1AuthProtocol[kProtocolOidLength];  // 1.3.6.1.6.3.10.1.1.3
extern const UsmOid kDesPrivProtocol[kProtocolOidLength];       // 1.3.6.1.6.3.10.1.2.2
extern const UsmOid kAesPrivProtocol[kProtocolOidLength];       // 1.3.6.1.6.3.10.1.2.4

// Backend operations.
bool BindAdvapi();
bool CryptoAvailable();
[[nodiscard]] int Random(void* buffer, uint64_t count);
// `*length` is the room of `digest` in and the digest's size out.
[[nodiscard]] int Digest(bool md5, const uint8_t* data, uint64_t length, uint8_t* digest,
                         uint32_t* digest_length);
[[nodiscard]] int PasswordToKey(bool md5, uint64_t expanded_length, const uint8_t* passphrase,
                                uint64_t passphrase_length, uint8_t* key, uint32_t* key_length);
// The key localised to an engine: digest of key, engine ID, key.
[[nodiscard]] int LocalizeKey(bool md5, const uint8_t* key, uint32_t key_length, const uint8_t* engine_id,
                              uint64_t engine_id_length, uint8_t* localized, uint32_t* localized_length);
[[nodiscard]] int KeyedDigest(bool md5, const uint8_t* key, uint64_t key_length, const uint8_t* message,
                              uint64_t message_length, uint8_t* digest, uint32_t* digest_length);
// Bytes written, or -1 with `*code` -1 or -66. DES decryption refuses input that is
// not whole blocks.
int DesCbcEncrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code);
int DesCbcDecrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code);
int AesCfbEncrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code);
int AesCfbDecrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code);

// Equal bytes, compared in time that does not depend on where they differ.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint64_t length);
// Zeroes a secret so that the compiler keeps the stores (shared with the targets' pass phrases).
using ::kelv::pm::Wipe;

// The security library's entry points.
int sc_get_properlength(const UsmOid* protocol, uint64_t protocol_length);
int sc_random(uint8_t* buffer, uint64_t* length);
int sc_hash(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* data, uint64_t length,
            uint8_t* digest, uint64_t* digest_length);
int sc_generate_keyed_hash(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key,
                           uint64_t key_length, const uint8_t* message, uint64_t message_length, uint8_t* mac,
                           uint64_t* mac_length);
int sc_check_keyed_hash(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key,
                        uint64_t key_length, const uint8_t* message, uint64_t message_length,
                        const uint8_t* mac, uint64_t mac_length);
int sc_encrypt(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key, uint64_t key_length,
               const uint8_t* iv, uint64_t iv_length, const uint8_t* in, uint64_t in_length, uint8_t* out,
               uint64_t* out_length);
int sc_decrypt(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key, uint64_t key_length,
               const uint8_t* iv, uint64_t iv_length, const uint8_t* in, uint64_t in_length, uint8_t* out,
               uint64_t* out_length);
int generate_Ku(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* passphrase,
                uint64_t passphrase_length, uint8_t* ku, uint64_t* ku_length);

// Test hook: forgets the binding and releases every context, so a test can bind
// again against a module with hidden exports and leave the process as it found it.
void ResetBindingForTest();

}  // namespace kelv::pm::usm
