// OpenSSL's libcrypto, bound when the first cryptographic service is asked for: most
// processes (every print) never use it, and a library linked at start-up costs each of
// them its mapping and thousands of symbol relocations. The functions keep their own
// names through the macros below, so the services read as plain OpenSSL calls; without
// the library every call fails the way OpenSSL reports a failure (0, null).
// Include after the OpenSSL headers, in the crypt area's sources only.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

// clang-format off
#define KELV_LIBCRYPTO_FUNCTIONS(X) \
    X(EVP_CIPHER_CTX_ctrl) \
    X(EVP_CIPHER_CTX_free) \
    X(EVP_CIPHER_CTX_new) \
    X(EVP_CIPHER_CTX_set_padding) \
    X(EVP_CIPHER_fetch) \
    X(EVP_CIPHER_free) \
    X(EVP_CipherInit_ex) \
    X(EVP_CipherUpdate) \
    X(EVP_DecryptFinal_ex) \
    X(EVP_DecryptInit_ex) \
    X(EVP_DecryptUpdate) \
    X(EVP_DigestFinal_ex) \
    X(EVP_DigestInit_ex) \
    X(EVP_DigestUpdate) \
    X(EVP_EncryptFinal_ex) \
    X(EVP_EncryptInit_ex) \
    X(EVP_EncryptUpdate) \
    X(EVP_MD_CTX_free) \
    X(EVP_MD_CTX_new) \
    X(EVP_MD_get_size) \
    X(EVP_PKEY_CTX_free) \
    X(EVP_PKEY_CTX_new) \
    X(EVP_PKEY_CTX_new_id) \
    X(EVP_PKEY_CTX_set_rsa_keygen_bits) \
    X(EVP_PKEY_CTX_set_rsa_padding) \
    X(EVP_PKEY_decrypt) \
    X(EVP_PKEY_decrypt_init) \
    X(EVP_PKEY_encrypt) \
    X(EVP_PKEY_encrypt_init) \
    X(EVP_PKEY_free) \
    X(EVP_PKEY_get_size) \
    X(EVP_PKEY_keygen) \
    X(EVP_PKEY_keygen_init) \
    X(EVP_PKEY_up_ref) \
    X(EVP_aes_256_gcm) \
    X(EVP_md5) \
    X(EVP_sha1) \
    X(OPENSSL_cleanse) \
    X(OSSL_LIB_CTX_free) \
    X(OSSL_LIB_CTX_new) \
    X(OSSL_PROVIDER_load) \
    X(OSSL_PROVIDER_unload) \
    X(RAND_bytes)
// clang-format on

namespace kelv::platform::crypt {

// Holds one pointer for each libcrypto function the crypt sources call, so that they need no
// link-time reference to the library. The X-macro list above drives both the fields here and the
// dlsym lookups in Bind, which fills the table once, inside LibCrypto(). The defines below then
// send each plain OpenSSL name through that table. A new function needs an entry in the list and a
// define: with the list entry alone, callers would still name the real symbol.
struct LibCryptoFunctions {
// For RAND_bytes this gives `decltype(&::RAND_bytes) RAND_bytes;`, so the field takes its exact
// type from OpenSSL's own declaration. decltype does not evaluate its operand, so no reference to
// the symbol is emitted. The leading :: picks the global function rather than the field of the
// same name.
#define KELV_LIBCRYPTO_POINTER(name) decltype(&::name) name;
    KELV_LIBCRYPTO_FUNCTIONS(KELV_LIBCRYPTO_POINTER)
#undef KELV_LIBCRYPTO_POINTER
};

// The functions, bound on the first call (thread-safe); those the library does not
// give answer failure.
const LibCryptoFunctions& LibCrypto();

}  // namespace kelv::platform::crypt

#ifndef KELV_LIBCRYPTO_NO_MACROS
// clang-format off
#define EVP_CIPHER_CTX_ctrl (::kelv::platform::crypt::LibCrypto().EVP_CIPHER_CTX_ctrl)
// The name inside its own replacement is not expanded again, so it stays a member name:
// `EVP_CIPHER_CTX_free(ctx)` becomes `(...LibCrypto().EVP_CIPHER_CTX_free)(ctx)`.
#define EVP_CIPHER_CTX_free (::kelv::platform::crypt::LibCrypto().EVP_CIPHER_CTX_free)
// Without the library this yields null, which RunGcm tests before it touches the context.
#define EVP_CIPHER_CTX_new (::kelv::platform::crypt::LibCrypto().EVP_CIPHER_CTX_new)
#define EVP_CIPHER_CTX_set_padding (::kelv::platform::crypt::LibCrypto().EVP_CIPHER_CTX_set_padding)
// A fetched cipher belongs to the caller and is released with EVP_CIPHER_free, unlike the shared
// one from EVP_aes_256_gcm.
#define EVP_CIPHER_fetch (::kelv::platform::crypt::LibCrypto().EVP_CIPHER_fetch)
#define EVP_CIPHER_free (::kelv::platform::crypt::LibCrypto().EVP_CIPHER_free)
#define EVP_CipherInit_ex (::kelv::platform::crypt::LibCrypto().EVP_CipherInit_ex)
#define EVP_CipherUpdate (::kelv::platform::crypt::LibCrypto().EVP_CipherUpdate)
#define EVP_DecryptFinal_ex (::kelv::platform::crypt::LibCrypto().EVP_DecryptFinal_ex)
// The defines take no parameters, so a name also works without a call. RunGcm relies on this when
// it picks `seal ? EVP_EncryptInit_ex : EVP_DecryptInit_ex` and stores the pointer.
#define EVP_DecryptInit_ex (::kelv::platform::crypt::LibCrypto().EVP_DecryptInit_ex)
#define EVP_DecryptUpdate (::kelv::platform::crypt::LibCrypto().EVP_DecryptUpdate)
#define EVP_DigestFinal_ex (::kelv::platform::crypt::LibCrypto().EVP_DigestFinal_ex)
#define EVP_DigestInit_ex (::kelv::platform::crypt::LibCrypto().EVP_DigestInit_ex)
#define EVP_DigestUpdate (::kelv::platform::crypt::LibCrypto().EVP_DigestUpdate)
#define EVP_EncryptFinal_ex (::kelv::platform::crypt::LibCrypto().EVP_EncryptFinal_ex)
#define EVP_EncryptInit_ex (::kelv::platform::crypt::LibCrypto().EVP_EncryptInit_ex)
#define EVP_EncryptUpdate (::kelv::platform::crypt::LibCrypto().EVP_EncryptUpdate)
#define EVP_MD_CTX_free (::kelv::platform::crypt::LibCrypto().EVP_MD_CTX_free)
#define EVP_MD_CTX_new (::kelv::platform::crypt::LibCrypto().EVP_MD_CTX_new)
#define EVP_MD_get_size (::kelv::platform::crypt::LibCrypto().EVP_MD_get_size)
#define EVP_PKEY_CTX_free (::kelv::platform::crypt::LibCrypto().EVP_PKEY_CTX_free)
#define EVP_PKEY_CTX_new (::kelv::platform::crypt::LibCrypto().EVP_PKEY_CTX_new)
#define EVP_PKEY_CTX_new_id (::kelv::platform::crypt::LibCrypto().EVP_PKEY_CTX_new_id)
// An entry must be a real function and not an OpenSSL macro, because the field needs its address
// and dlsym its exported symbol.
#define EVP_PKEY_CTX_set_rsa_keygen_bits (::kelv::platform::crypt::LibCrypto().EVP_PKEY_CTX_set_rsa_keygen_bits)
#define EVP_PKEY_CTX_set_rsa_padding (::kelv::platform::crypt::LibCrypto().EVP_PKEY_CTX_set_rsa_padding)
#define EVP_PKEY_decrypt (::kelv::platform::crypt::LibCrypto().EVP_PKEY_decrypt)
#define EVP_PKEY_decrypt_init (::kelv::platform::crypt::LibCrypto().EVP_PKEY_decrypt_init)
#define EVP_PKEY_encrypt (::kelv::platform::crypt::LibCrypto().EVP_PKEY_encrypt)
#define EVP_PKEY_encrypt_init (::kelv::platform::crypt::LibCrypto().EVP_PKEY_encrypt_init)
#define EVP_PKEY_free (::kelv::platform::crypt::LibCrypto().EVP_PKEY_free)
#define EVP_PKEY_get_size (::kelv::platform::crypt::LibCrypto().EVP_PKEY_get_size)
#define EVP_PKEY_keygen (::kelv::platform::crypt::LibCrypto().EVP_PKEY_keygen)
#define EVP_PKEY_keygen_init (::kelv::platform::crypt::LibCrypto().EVP_PKEY_keygen_init)
// Adds a reference to the key, so each holder makes its own EVP_PKEY_free call.
#define EVP_PKEY_up_ref (::kelv::platform::crypt::LibCrypto().EVP_PKEY_up_ref)
#define EVP_aes_256_gcm (::kelv::platform::crypt::LibCrypto().EVP_aes_256_gcm)
#define EVP_md5 (::kelv::platform::crypt::LibCrypto().EVP_md5)
#define EVP_sha1 (::kelv::platform::crypt::LibCrypto().EVP_sha1)
// Returns nothing, so a caller cannot learn from it whether the library was found.
#define OPENSSL_cleanse (::kelv::platform::crypt::LibCrypto().OPENSSL_cleanse)
#define OSSL_LIB_CTX_free (::kelv::platform::crypt::LibCrypto().OSSL_LIB_CTX_free)
#define OSSL_LIB_CTX_new (::kelv::platform::crypt::LibCrypto().OSSL_LIB_CTX_new)
#define OSSL_PROVIDER_load (::kelv::platform::crypt::LibCrypto().OSSL_PROVIDER_load)
#define OSSL_PROVIDER_unload (::kelv::platform::crypt::LibCrypto().OSSL_PROVIDER_unload)
// Returns 0 without the library. UserKey then stops with ERROR_GEN_FAILURE before it creates a
// temporary key file, and Protect gives the same code when the IV cannot be drawn.
#define RAND_bytes (::kelv::platform::crypt::LibCrypto().RAND_bytes)
// clang-format on
#endif
