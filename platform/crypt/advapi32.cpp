// The cryptographic services of "advapi32.dll" over OpenSSL 3: default providers of
// the RSA, SChannel and AES types with in-process key containers, MD5 and SHA-1
// hashes, RSA key-exchange keys (1024 bits), DES and AES-128 session keys in CBC or
// ECB mode, SIMPLEBLOB import and random bytes. Hard parts: DES lives in OpenSSL's
// legacy provider (a library context of our own loads it), chaining state stays in
// the key between non-final calls, and RSA output is little-endian as callers expect.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "crypt/libcrypto_binding.h"
#include "loader/built_in_modules.h"
#include "platform/virtual_modules.h"
#include "win/advapi.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace kelv::platform::crypt {
namespace {

// At 1024 bits the modulus is 128 bytes, which sets the size of an RSA cipher text and, less 11
// bytes of padding, the longest plain text: 117 bytes.
constexpr int kExchangeKeyBits = 1024;
constexpr DWORD kDesKeyBytes = 8;
constexpr DWORD kAes128KeyBytes = 16;
// The AES block size, also used for the chaining buffers, so a DES key fills just the first 8
// bytes of them.
constexpr DWORD kMaxBlockBytes = 16;

// OpenSSL's DES sits in the legacy provider; a context of our own loads it (with
// the default provider) so the process-wide OpenSSL setup stays untouched.
class CipherLibrary {
  public:
    // Leaves the ciphers null when something fails to load; Block then reports failure, so no
    // error surfaces before the first encryption or decryption.
    CipherLibrary() {
        context_ = OSSL_LIB_CTX_new();
        // A null context means the process-wide one to OpenSSL, so going on here would load the
        // legacy provider there.
        if (!context_) return;
        // Loading a provider by hand stops OpenSSL from adding the default one by itself, and AES
        // comes from the default one.
        default_ = OSSL_PROVIDER_load(context_, "default");
        legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        // Both ciphers are fetched in ECB form because CryptEncrypt and CryptDecrypt do the CBC
        // chaining themselves.
        des_ = EVP_CIPHER_fetch(context_, "DES-ECB", nullptr);
        aes_ = EVP_CIPHER_fetch(context_, "AES-128-ECB", nullptr);
    }
    // Releases in the reverse order of dependence: the ciphers come from the providers, and the
    // providers live in the context.
    ~CipherLibrary() {
        EVP_CIPHER_free(des_);
        EVP_CIPHER_free(aes_);
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        if (default_) OSSL_PROVIDER_unload(default_);
        OSSL_LIB_CTX_free(context_);
    }
    const EVP_CIPHER* des() const { return des_; }
    const EVP_CIPHER* aes() const { return aes_; }

  private:
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    EVP_CIPHER* des_ = nullptr;
    EVP_CIPHER* aes_ = nullptr;
};

// Built on the first block that is encrypted or decrypted; the language makes this initialisation
// run once even when threads race for it.
CipherLibrary& Ciphers() {
    static CipherLibrary library;
    return library;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// What a key container holds. Providers acquired under the same type and name point to one Keyset,
// so a key made through one is seen through the others.
struct Keyset {
    PkeyPtr exchange;  // AT_KEYEXCHANGE, or null until made
};

// The object behind an HCRYPTPROV. Hashes and keys keep no reference to it, so they stay usable
// after the provider is released.
struct Provider {
    DWORD type = 0;
    std::shared_ptr<Keyset> keyset;
};

// A running digest and, once finished, its value. The size is set at creation, so it can be asked
// for before the value exists.
struct Hash {
    ALG_ID algorithm = 0;
    EVP_MD_CTX* context = nullptr;
    bool finished = false;
    BYTE value[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    ~Hash() {
        EVP_MD_CTX_free(context);
        OPENSSL_cleanse(value, sizeof value);  // a hash value may be a key
    }
};

// Holds either an RSA key or a session key: a non-null rsa marks the first kind, and the functions
// below branch on it. Session keys use the remaining fields.
struct Key {
    ALG_ID algorithm = 0;
    // RSA key-exchange key (shared with its container).
    std::shared_ptr<EVP_PKEY> rsa;
    // Session keys: raw bytes, mode and chaining.
    std::vector<BYTE> bytes;
    DWORD mode = CRYPT_MODE_CBC;
    // The iv is the starting value and chain the running one; chain is set back to iv after a
    // final call. Both begin as zeros, so a key works in CBC mode before KP_IV is set.
    BYTE iv[kMaxBlockBytes] = {};
    BYTE chain[kMaxBlockBytes] = {};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    // Has a meaning for session keys only: 8 for DES, 16 for the AES key.
    DWORD block() const { return algorithm == CALG_DES ? kDesKeyBytes : kMaxBlockBytes; }
};

// Handles of every kind share one table so a handle of one kind is never taken for
// another; containers live as long as the process (nothing is stored on disk).
struct State {
    // Guards the handle counter, the maps and the exchange pointer inside a Keyset. It is not
    // recursive, so code holding it must not call Find, Add or Remove.
    std::mutex mutex;
    // Shared by the three handle maps. Add raises it by 8 before use, so the first handle is
    // 0x1008 and 0 stays free to mean no handle.
    ULONG_PTR next = 0x1000;
    std::unordered_map<ULONG_PTR, std::shared_ptr<Provider>> providers;
    std::unordered_map<ULONG_PTR, std::shared_ptr<Hash>> hashes;
    std::unordered_map<ULONG_PTR, std::shared_ptr<Key>> keys;
    // Keyed by provider type and container name, as in "1|x" for type 1 and container x, so equal
    // names under different types are separate containers.
    std::map<std::string, std::shared_ptr<Keyset>> containers;
};

// Never destroyed: kelvpm releases its contexts from a destructor at exit, which
// may run after this file's statics would be gone.
State& Global() {
    static State* state = new State;
    return *state;
}

// Returns a counted reference, null for an unknown handle. The lock covers the lookup only; the
// reference keeps the object alive if another thread removes the handle meanwhile.
template <class T>
std::shared_ptr<T> Find(std::unordered_map<ULONG_PTR, std::shared_ptr<T>>& table, ULONG_PTR handle) {
    std::lock_guard guard(Global().mutex);
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

// Takes over the object and returns its new handle. It locks the global mutex itself, so callers
// must have let go of it first.
template <class T>
ULONG_PTR Add(std::unordered_map<ULONG_PTR, std::shared_ptr<T>>& table, std::shared_ptr<T> object) {
    std::lock_guard guard(Global().mutex);
    ULONG_PTR handle = Global().next += 8;
    table.emplace(handle, std::move(object));
    return handle;
}

// Drops the table's reference and tells whether the handle was there, so closing a handle twice
// fails the second time. The object goes when its last user lets go.
template <class T>
bool Remove(std::unordered_map<ULONG_PTR, std::shared_ptr<T>>& table, ULONG_PTR handle) {
    std::lock_guard guard(Global().mutex);
    return table.erase(handle) == 1;
}

// Sets the last error and returns FALSE, so that a check can fail in one return statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool KnownProviderType(DWORD type) {
    return type == PROV_RSA_FULL || type == PROV_RSA_SCHANNEL || type == PROV_DH_SCHANNEL ||
           type == PROV_RSA_AES;
}

// Answers 0 for an algorithm that is not a session cipher served here; callers use that as their
// test for support.
DWORD SessionKeyBytes(ALG_ID algorithm) {
    if (algorithm == CALG_DES) return kDesKeyBytes;
    if (algorithm == CALG_AES_128) return kAes128KeyBytes;
    return 0;
}

const EVP_MD* Digest(ALG_ID algorithm) {
    if (algorithm == CALG_MD5) return EVP_md5();
    if (algorithm == CALG_SHA1) return EVP_sha1();
    return nullptr;
}

// The key stays null if a step fails, so a null result is the one sign of failure; no last error
// is set here.
PkeyPtr MakeExchangeKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_keygen_init(context) > 0 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(context, kExchangeKeyBits) > 0)
        (void)EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    return PkeyPtr(key);
}

// Takes an extra reference and gives it to the returned pointer, leaving the caller's own
// untouched. The key must not be null. Handles made this way outlast a container that is deleted
// or given a new key.
std::shared_ptr<EVP_PKEY> Share(EVP_PKEY* key) {
    EVP_PKEY_up_ref(key);
    return std::shared_ptr<EVP_PKEY>(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

// One block through the session key's cipher, no padding.
bool Block(const Key& key, const BYTE* in, BYTE* out, bool encrypt) {
    // Whatever is not DES is run as AES, so callers must have dealt with RSA keys before coming
    // here.
    const EVP_CIPHER* cipher = key.algorithm == CALG_DES ? Ciphers().des() : Ciphers().aes();
    if (!cipher) return false;
    // A fresh context per block carries nothing over from the last one; the chaining state lives
    // in the Key alone.
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    // Padding has to be off before the update: when decrypting with padding on, OpenSSL holds the
    // last block back, and the check on the written count would fail.
    bool ok = context &&
              EVP_CipherInit_ex(context, cipher, nullptr, key.bytes.data(), nullptr, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_padding(context, 0) &&
              EVP_CipherUpdate(context, out, &written, in, static_cast<int>(key.block())) &&
              written == static_cast<int>(key.block());
    EVP_CIPHER_CTX_free(context);
    return ok;
}

// Encrypts in place: data holds *length plain bytes on entry and the cipher text on return, which
// is as long as the modulus. RSA has no chaining, so the input must come in one final call.
BOOL RsaEncrypt(Key& key, BOOL final, BYTE* data, DWORD* length, DWORD buffer_length) {
    size_t modulus = static_cast<size_t>(EVP_PKEY_get_size(key.rsa.get()));
    if (!final) return Fail(NTE_BAD_DATA);
    // A null buffer asks for the size: *length gets the modulus size and nothing is encrypted.
    if (!data) {
        *length = static_cast<DWORD>(modulus);
        return TRUE;
    }
    // PKCS#1 padding takes at least 11 bytes. With a 128-byte modulus, 117 bytes of input pass and
    // 118 fail.
    if (*length + 11 > modulus) return Fail(NTE_BAD_LEN);
    if (buffer_length < modulus) {
        *length = static_cast<DWORD>(modulus);
        return Fail(ERROR_MORE_DATA);
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key.rsa.get(), nullptr);
    // The result goes to a buffer of its own because data is still the input, and the bytes must
    // be reversed on their way back.
    std::vector<BYTE> out(modulus);
    size_t written = modulus;
    bool ok = context && EVP_PKEY_encrypt_init(context) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_encrypt(context, out.data(), &written, data, *length) > 0;
    EVP_PKEY_CTX_free(context);
    if (!ok) return Fail(NTE_FAIL);
    // OpenSSL writes the most significant byte first, callers expect it last; RsaDecrypt undoes
    // this before decrypting.
    std::reverse_copy(out.begin(), out.begin() + static_cast<long>(written), data);
    *length = static_cast<DWORD>(written);
    return TRUE;
}

// RSA cipher text in little-endian order back to the plain bytes.
bool RsaDecrypt(EVP_PKEY* rsa, const BYTE* data, DWORD length, std::vector<BYTE>* plain) {
    // The cipher text must be exactly as long as the modulus, 128 bytes for a key made here;
    // shorter and longer input is refused.
    if (static_cast<int>(length) != EVP_PKEY_get_size(rsa)) return false;
    std::vector<BYTE> big(data, data + length);
    std::reverse(big.begin(), big.end());
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(rsa, nullptr);
    size_t written = length;
    // Sized for the largest possible result and cut to the real length after success. After a
    // failed decryption it keeps the full length, so callers must look at the result first.
    plain->assign(length, 0);
    bool ok = context && EVP_PKEY_decrypt_init(context) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_decrypt(context, plain->data(), &written, big.data(), big.size()) > 0;
    EVP_PKEY_CTX_free(context);
    if (ok) plain->resize(written);
    return ok;
}

}  // namespace
}  // namespace kelv::platform::crypt

using namespace kelv::platform::crypt;

// Opens, creates or deletes a key container, by flags. The handle is zeroed before the other
// checks, so it stays 0 on failure, and also after a successful deletion, which opens nothing.
BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR provider_name,
                                 DWORD provider_type, DWORD flags) {
    if (!provider) return Fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    if (!KnownProviderType(provider_type)) return Fail(NTE_PROV_TYPE_NOT_DEF);
    // Only the default provider of each type exists here.
    if (provider_name && *provider_name) return Fail(NTE_KEYSET_NOT_DEF);
    if (flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET)) return Fail(NTE_BAD_FLAGS);
    auto made = std::make_shared<Provider>();
    made->type = provider_type;
    if (flags & CRYPT_VERIFYCONTEXT) {
        // A verify context gets a private, empty Keyset that is not in the container map, so its
        // key goes when no provider holds it. This flag wins over the create and delete flags.
        made->keyset = std::make_shared<Keyset>();
    } else {
        // A null container name and an empty one both name the default container of the type.
        std::string name = std::to_string(provider_type) + "|" + (container ? container : "");
        // Held from the lookup to the insertion, so two threads cannot both create the same
        // container. It ends with this block, before Add takes the same mutex.
        std::lock_guard guard(Global().mutex);
        auto& containers = Global().containers;
        auto it = containers.find(name);
        if (flags & CRYPT_DELETEKEYSET) {
            if (it == containers.end()) return Fail(NTE_BAD_KEYSET);
            // Removes the name only: providers already open on the container keep its Keyset and
            // their keys.
            containers.erase(it);
            return TRUE;
        }
        if (flags & CRYPT_NEWKEYSET) {
            if (it != containers.end()) return Fail(NTE_EXISTS);
            // A new container has no exchange key yet; CryptGetUserKey answers NTE_NO_KEY until
            // CryptGenKey makes one.
            it = containers.emplace(name, std::make_shared<Keyset>()).first;
        } else if (it == containers.end()) {
            return Fail(NTE_BAD_KEYSET);
        }
        made->keyset = it->second;
    }
    *provider = Add(Global().providers, std::move(made));
    return TRUE;
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    return Remove(Global().providers, provider) ? TRUE : Fail(NTE_BAD_UID);
}

// A length of 0 succeeds without touching the buffer, which may then be null, but the provider
// handle must still be good.
BOOL WINAPI CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
    if (!Find(Global().providers, provider)) return Fail(NTE_BAD_UID);
    if (length && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (length && RAND_bytes(buffer, static_cast<int>(length)) != 1) return Fail(NTE_FAIL);
    return TRUE;
}

BOOL WINAPI CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                            HCRYPTHASH* hash) {
    if (!hash) return Fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    if (!Find(Global().providers, provider)) return Fail(NTE_BAD_UID);
    if (key != 0) return Fail(NTE_BAD_KEY);  // keyed hashes are not served
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    const EVP_MD* md = Digest(algorithm);
    if (!md) return Fail(NTE_BAD_ALGID);
    auto made = std::make_shared<Hash>();
    made->algorithm = algorithm;
    made->context = EVP_MD_CTX_new();
    // On failure the Hash goes out of scope here and its destructor frees the context.
    if (!made->context || !EVP_DigestInit_ex(made->context, md, nullptr)) return Fail(NTE_FAIL);
    made->size = static_cast<unsigned>(EVP_MD_get_size(md));
    *hash = Add(Global().hashes, std::move(made));
    return TRUE;
}

// Adds data to an open hash. Once the value has been read or a key derived from it, the hash is
// closed and more data is refused with NTE_BAD_HASH_STATE.
BOOL WINAPI CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
    auto h = Find(Global().hashes, hash);
    if (!h) return Fail(NTE_BAD_HASH);
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    if (h->finished) return Fail(NTE_BAD_HASH_STATE);
    if (length && !data) return Fail(ERROR_INVALID_PARAMETER);
    if (length && !EVP_DigestUpdate(h->context, data, length)) return Fail(NTE_FAIL);
    return TRUE;
}

namespace {
// Closes the digest once and keeps the value. OpenSSL allows one final call per digest, so
// repeated reads and later key derivations use the stored bytes.
bool Finish(Hash& h) {
    if (h.finished) return true;
    unsigned int size = 0;
    if (!EVP_DigestFinal_ex(h.context, h.value, &size)) return false;
    h.finished = true;
    return true;
}

// The answer in the usual two-call manner: a null buffer or one too small gets the needed size in
// *length, the second with ERROR_MORE_DATA; otherwise the value is copied and *length is its size.
BOOL PutParam(const void* value, DWORD size, BYTE* data, DWORD* length) {
    if (!data) {
        *length = size;
        return TRUE;
    }
    if (*length < size) {
        *length = size;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, value, size);
    *length = size;
    return TRUE;
}
}  // namespace

BOOL WINAPI CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
    auto h = Find(Global().hashes, hash);
    if (!h) return Fail(NTE_BAD_HASH);
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    switch (param) {
        case HP_ALGID: {
            DWORD value = h->algorithm;
            return PutParam(&value, sizeof value, data, length);
        }
        case HP_HASHSIZE: {
            DWORD value = h->size;
            return PutParam(&value, sizeof value, data, length);
        }
        case HP_HASHVAL:
            // Finishes the hash only when the value will really be handed out. Asking for the
            // size, or offering 16 bytes for a 20-byte SHA-1 value, leaves it open for more data.
            if (data && *length >= h->size && !Finish(*h)) return Fail(NTE_FAIL);
            return PutParam(h->value, h->size, data, length);
        default:
            return Fail(NTE_BAD_TYPE);
    }
}

BOOL WINAPI CryptDestroyHash(HCRYPTHASH hash) {
    return Remove(Global().hashes, hash) ? TRUE : Fail(NTE_BAD_HASH);
}

// Makes a session key from a hash value, so equal data hashed the same way gives equal keys. The
// hash is closed by this, though its value can still be read.
BOOL WINAPI CryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags,
                           HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    if (!Find(Global().providers, provider)) return Fail(NTE_BAD_UID);
    auto h = Find(Global().hashes, hash);
    if (!h) return Fail(NTE_BAD_HASH);
    DWORD size = SessionKeyBytes(algorithm);
    if (!size) return Fail(NTE_BAD_ALGID);
    // Both session keys fit in either hash value, so the first bytes serve.
    if (size > h->size) return Fail(NTE_BAD_LEN);
    if (!Finish(*h)) return Fail(NTE_FAIL);
    auto made = std::make_shared<Key>();
    made->algorithm = algorithm;
    // Takes the leading bytes: 8 of the 16 MD5 bytes for DES, all 16 for AES-128, and the first 16
    // of the 20 for SHA-1 with AES-128.
    made->bytes.assign(h->value, h->value + size);
    (void)flags;
    *key = Add(Global().keys, std::move(made));
    return TRUE;
}

// Opens a handle on the container's exchange key. The handle has its own reference, so it goes on
// naming this key even after CryptGenKey puts another in the container.
BOOL WINAPI CryptGetUserKey(HCRYPTPROV provider, DWORD key_spec, HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    auto p = Find(Global().providers, provider);
    if (!p) return Fail(NTE_BAD_UID);
    if (key_spec != AT_KEYEXCHANGE) return Fail(NTE_NO_KEY);
    std::shared_ptr<EVP_PKEY> rsa;
    {
        // CryptGenKey replaces the pointer under the same mutex, so the extra reference must be
        // taken while it is held. The inner block releases it before Add locks again.
        std::lock_guard guard(Global().mutex);
        if (p->keyset->exchange) rsa = Share(p->keyset->exchange.get());
    }
    if (!rsa) return Fail(NTE_NO_KEY);
    auto made = std::make_shared<Key>();
    made->algorithm = CALG_RSA_KEYX;
    made->rsa = std::move(rsa);
    *key = Add(Global().keys, std::move(made));
    return TRUE;
}

// Makes either an RSA exchange key, which is also stored in the provider's container, or a random
// session key, which exists behind its handle alone.
BOOL WINAPI CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    auto p = Find(Global().providers, provider);
    if (!p) return Fail(NTE_BAD_UID);
    if (flags & ~CRYPT_EXPORTABLE) return Fail(NTE_BAD_FLAGS);
    auto made = std::make_shared<Key>();
    // Callers may name the exchange key by its key spec or by its algorithm; both give the same
    // kind of key.
    if (algorithm == AT_KEYEXCHANGE || algorithm == CALG_RSA_KEYX) {
        PkeyPtr rsa = MakeExchangeKey();
        if (!rsa) return Fail(NTE_FAIL);
        made->algorithm = CALG_RSA_KEYX;
        // Must come before the move below, which empties rsa: the handle and the container then
        // hold a reference each.
        made->rsa = Share(rsa.get());
        std::lock_guard guard(Global().mutex);
        // Replaces an exchange key the container already had; handles opened on the old one keep
        // it alive.
        p->keyset->exchange = std::move(rsa);
    } else if (DWORD size = SessionKeyBytes(algorithm)) {
        made->algorithm = algorithm;
        made->bytes.assign(size, 0);
        if (RAND_bytes(made->bytes.data(), static_cast<int>(size)) != 1) return Fail(NTE_FAIL);
    } else {
        return Fail(NTE_BAD_ALGID);
    }
    *key = Add(Global().keys, std::move(made));
    return TRUE;
}

// Encrypts in place. Long input may come in pieces: non-final calls take whole blocks and leave
// the chaining value in the key, and the final call adds the padding and resets it.
BOOL WINAPI CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                         DWORD buffer_length) {
    auto k = Find(Global().keys, key);
    if (!k) return Fail(NTE_BAD_KEY);
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    if (hash != 0) return Fail(NTE_BAD_HASH);
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    if (k->rsa) return RsaEncrypt(*k, final, data, length, buffer_length);
    DWORD block = k->block();
    DWORD in = *length;
    if (!final && in % block != 0) return Fail(NTE_BAD_DATA);
    // The final call always adds padding, a whole block when the input is already even. With DES,
    // 13 bytes become 16, 16 become 24 and empty input becomes 8.
    DWORD out = final ? (in / block + 1) * block : in;
    if (!data) {
        *length = out;
        return TRUE;
    }
    // Checked before anything is written, so the caller can come back with a larger buffer, its
    // data and the chaining state unchanged.
    if (buffer_length < out) {
        *length = out;
        return Fail(ERROR_MORE_DATA);
    }
    // Every padding byte holds the padding length: 13 bytes under DES get three bytes of value 3.
    // CryptDecrypt reads the last one to find where the text ends.
    if (final) std::memset(data + in, static_cast<int>(out - in), out - in);  // PKCS#5 padding
    for (DWORD at = 0; at < out; at += block) {
        // CBC mixes the previous cipher block into the plain one before encryption; ECB passes the
        // block on as it is. The result overwrites the plain block in data.
        BYTE x[kMaxBlockBytes];
        for (DWORD i = 0; i < block; ++i)
            x[i] = k->mode == CRYPT_MODE_CBC ? data[at + i] ^ k->chain[i] : data[at + i];
        if (!Block(*k, x, data + at, true)) return Fail(NTE_FAIL);
        // Kept in the key rather than in a local, so the next call goes on where this one stopped.
        if (k->mode == CRYPT_MODE_CBC) std::memcpy(k->chain, data + at, block);
    }
    // The next message starts from the IV again, without the caller having to set it anew.
    if (final) std::memcpy(k->chain, k->iv, block);
    *length = out;
    return TRUE;
}

// Decrypts in place, the reverse of CryptEncrypt. Pieces must be whole blocks, and the padding is
// checked and removed in the final call alone.
BOOL WINAPI CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length) {
    auto k = Find(Global().keys, key);
    if (!k) return Fail(NTE_BAD_KEY);
    if (!length || (*length && !data)) return Fail(ERROR_INVALID_PARAMETER);
    if (hash != 0) return Fail(NTE_BAD_HASH);
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    if (k->rsa) {
        std::vector<BYTE> plain;
        // RSA input is one complete cipher text, so a non-final call is refused in the same way as
        // one that does not decrypt.
        if (!final || !RsaDecrypt(k->rsa.get(), data, *length, &plain)) return Fail(NTE_BAD_DATA);
        std::memcpy(data, plain.data(), plain.size());
        OPENSSL_cleanse(plain.data(), plain.size());
        *length = static_cast<DWORD>(plain.size());
        return TRUE;
    }
    DWORD block = k->block();
    DWORD in = *length;
    // Empty input is fine in a non-final call and does nothing; a final call needs at least one
    // block, since its last byte gives the padding length.
    if (in % block != 0 || (final && in == 0)) return Fail(NTE_BAD_DATA);
    for (DWORD at = 0; at < in; at += block) {
        BYTE cipher[kMaxBlockBytes];
        // The block is decrypted over itself, yet its cipher text is needed afterwards as the
        // chaining value for the next one.
        std::memcpy(cipher, data + at, block);
        if (!Block(*k, cipher, data + at, false)) return Fail(NTE_FAIL);
        if (k->mode == CRYPT_MODE_CBC) {
            for (DWORD i = 0; i < block; ++i) data[at + i] ^= k->chain[i];
            std::memcpy(k->chain, cipher, block);
        }
    }
    DWORD out = in;
    if (final) {
        // Reset before the padding is looked at, so that the key is ready for a new message even
        // when this one is refused. By then data already holds the decrypted bytes, while *length
        // is unchanged.
        std::memcpy(k->chain, k->iv, block);
        DWORD pad = data[in - 1];
        // The upper limit also keeps in - pad from going below zero, as there is at least one
        // block of data.
        if (pad == 0 || pad > block) return Fail(NTE_BAD_DATA);
        for (DWORD i = in - pad; i < in; ++i)
            if (data[i] != pad) return Fail(NTE_BAD_DATA);
        // For example, 16 DES bytes that decrypt to an ending of 3, 3, 3 give a length of 13.
        out = in - pad;
    }
    *length = out;
    return TRUE;
}

// Imports a session key wrapped with RSA. The blob is a BLOBHEADER, the wrapping algorithm and
// then the encrypted key in little-endian order, which unwrap_key must be able to decrypt.
BOOL WINAPI CryptImportKey(HCRYPTPROV provider, const BYTE* blob, DWORD blob_length, HCRYPTKEY unwrap_key,
                           DWORD flags, HCRYPTKEY* key) {
    if (!key || !blob) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    if (!Find(Global().providers, provider)) return Fail(NTE_BAD_UID);
    if (flags & ~CRYPT_EXPORTABLE) return Fail(NTE_BAD_FLAGS);
    constexpr DWORD kHeader = sizeof(BLOBHEADER) + sizeof(ALG_ID);
    // Must come before the header is read, and keeps blob_length - kHeader below from wrapping
    // around.
    if (blob_length < kHeader) return Fail(NTE_BAD_DATA);
    BLOBHEADER header;
    ALG_ID wrap = 0;
    // Copied out because the caller's bytes need not be aligned for these types.
    std::memcpy(&header, blob, sizeof header);
    std::memcpy(&wrap, blob + sizeof header, sizeof wrap);
    if (header.bType != SIMPLEBLOB) return Fail(NTE_BAD_TYPE);
    if (header.bVersion != CUR_BLOB_VERSION || wrap != CALG_RSA_KEYX) return Fail(NTE_BAD_DATA);
    DWORD size = SessionKeyBytes(header.aiKeyAlg);
    if (!size) return Fail(NTE_BAD_ALGID);
    auto unwrap = Find(Global().keys, unwrap_key);
    // A session key cannot unwrap another: the handle must be an RSA one, from CryptGetUserKey or
    // CryptGenKey.
    if (!unwrap || !unwrap->rsa) return Fail(NTE_BAD_KEY);
    std::vector<BYTE> plain;
    // The decrypted length must fit the algorithm the header names, 8 bytes for DES and 16 for
    // AES-128; a key of another length is refused, not cut or extended.
    if (!RsaDecrypt(unwrap->rsa.get(), blob + kHeader, blob_length - kHeader, &plain) ||
        plain.size() != size) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return Fail(NTE_BAD_DATA);
    }
    auto made = std::make_shared<Key>();
    made->algorithm = header.aiKeyAlg;
    made->bytes = plain;
    // Wipes the temporary copy; the one in the Key is wiped by its destructor.
    OPENSSL_cleanse(plain.data(), plain.size());
    *key = Add(Global().keys, std::move(made));
    return TRUE;
}

// Sets the IV or the mode of a session key. Either one restarts the chaining, so it belongs
// between messages, not between the pieces of one.
BOOL WINAPI CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags) {
    auto k = Find(Global().keys, key);
    if (!k) return Fail(NTE_BAD_KEY);
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    if (k->rsa) return Fail(NTE_BAD_KEY);
    switch (param) {
        case KP_IV:
            // Reads a whole block from data, 8 bytes for DES and 16 for AES; no length is passed,
            // so the caller must supply that many.
            std::memcpy(k->iv, data, k->block());
            // Encryption and decryption read chain, not iv, so without this copy the new IV would
            // wait until after the next final call.
            std::memcpy(k->chain, data, k->block());
            return TRUE;
        case KP_MODE: {
            DWORD mode = 0;
            std::memcpy(&mode, data, sizeof mode);
            if (mode != CRYPT_MODE_CBC && mode != CRYPT_MODE_ECB) return Fail(NTE_BAD_DATA);
            k->mode = mode;
            std::memcpy(k->chain, k->iv, k->block());
            return TRUE;
        }
        default:
            return Fail(NTE_BAD_TYPE);
    }
}

BOOL WINAPI CryptDestroyKey(HCRYPTKEY key) {
    return Remove(Global().keys, key) ? TRUE : Fail(NTE_BAD_KEY);
}

// Event log.

namespace {
// Event sources and event logs share one table; is_log tells them apart, so a handle of one kind
// is refused where the other is expected.
struct EventHandle {
    std::string source;
    bool is_log;
};
// Guards g_events. The entries are not reference counted, so a found entry may be used only while
// this is held.
std::mutex g_event_mutex;
std::map<HANDLE, std::unique_ptr<EventHandle>> g_events;

HANDLE OpenEvent(LPCSTR source, bool is_log) {
    if (!source || !*source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto made = std::make_unique<EventHandle>(EventHandle{source, is_log});
    // The handle is the object's own address, which moving the unique_ptr into the map does not
    // change; it is unique among the open handles.
    HANDLE handle = made.get();
    std::lock_guard guard(g_event_mutex);
    g_events.emplace(handle, std::move(made));
    return handle;
}

BOOL CloseEvent(HANDLE handle, bool is_log) {
    std::lock_guard guard(g_event_mutex);
    auto it = g_events.find(handle);
    // A handle of the other kind counts as unknown and stays open.
    if (it == g_events.end() || it->second->is_log != is_log) return Fail(ERROR_INVALID_HANDLE);
    g_events.erase(it);
    return TRUE;
}
}  // namespace

HANDLE WINAPI RegisterEventSourceA(LPCSTR server, LPCSTR source) {
    // A null or empty server name means this machine.
    if (server && *server) {
        SetLastError(ERROR_NOT_SUPPORTED);  // no remote machines
        return nullptr;
    }
    return OpenEvent(source, false);
}

BOOL WINAPI DeregisterEventSource(HANDLE source) {
    return CloseEvent(source, false);
}

HANDLE WINAPI OpenEventLogA(LPCSTR server, LPCSTR source) {
    if (server && *server) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return OpenEvent(source, true);
}

BOOL WINAPI CloseEventLog(HANDLE log) {
    return CloseEvent(log, true);
}

// Checks the handle and that the announced strings and data are there, then answers success; the
// event itself is not recorded. A handle from OpenEventLogA is refused.
BOOL WINAPI ReportEventA(HANDLE source, WORD, WORD, DWORD, PVOID, WORD string_count, DWORD data_size,
                         LPCSTR* strings, PVOID data) {
    std::lock_guard guard(g_event_mutex);
    auto it = g_events.find(source);
    if (it == g_events.end() || it->second->is_log) return Fail(ERROR_INVALID_HANDLE);
    if ((string_count && !strings) || (data_size && !data)) return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

// Security descriptors.

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_PARAMETER);
    *descriptor = SECURITY_DESCRIPTOR{};
    descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PVOID dacl,
                                      BOOL defaulted) {
    // The revision tells whether InitializeSecurityDescriptor has been called, which must come
    // first.
    if (!descriptor || descriptor->Revision != SECURITY_DESCRIPTOR_REVISION)
        return Fail(ERROR_INVALID_PARAMETER);
    // Both flags are cleared first, so a repeated call leaves nothing of the earlier one behind.
    descriptor->Control = static_cast<WORD>(descriptor->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (present) {
        descriptor->Control |= SE_DACL_PRESENT;
        if (defaulted) descriptor->Control |= SE_DACL_DEFAULTED;
        // Only the pointer is kept, so the list must live as long as the descriptor is used. A
        // null list given as present still sets the flag, which differs from having no list.
        descriptor->Dacl = dacl;
    } else {
        descriptor->Dacl = nullptr;
    }
    return TRUE;
}

// Services: no service control manager exists, so no service handle can either.

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR, LPCSTR, DWORD) {
    // The service functions fail with fixed errors and look at no argument. This one reports that
    // the call is not available, while those taking a service handle report the handle as invalid.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE, LPCSTR, DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}
SC_HANDLE WINAPI CreateServiceA(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR,
                                LPDWORD, LPCSTR, LPCSTR, LPCSTR) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}
BOOL WINAPI DeleteService(SC_HANDLE) {
    return Fail(ERROR_INVALID_HANDLE);
}
BOOL WINAPI CloseServiceHandle(SC_HANDLE) {
    return Fail(ERROR_INVALID_HANDLE);
}
BOOL WINAPI ControlService(SC_HANDLE, DWORD, SERVICE_STATUS*) {
    return Fail(ERROR_INVALID_HANDLE);
}
BOOL WINAPI QueryServiceStatus(SC_HANDLE, SERVICE_STATUS*) {
    return Fail(ERROR_INVALID_HANDLE);
}
BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE, SERVICE_STATUS*) {
    return Fail(ERROR_INVALID_HANDLE);
}
SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerA(LPCSTR, LPHANDLER_FUNCTION) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return nullptr;
}
// Fails at once without calling a service's main function. This is the error Windows gives a
// program started from a console instead of as a service, so callers can fall back to running as
// an ordinary program.
BOOL WINAPI StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA*) {
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

namespace kelv::platform::crypt {
namespace {

// Erases the function's type to fit the export table; whoever looks it up must cast back to the
// exact signature and calling convention.
template <class F>
VirtualExport Export(const char* name, F* function) {
    return {name, reinterpret_cast<void*>(function)};
}

// Lists what a lookup in the virtual "advapi32.dll" can find. A function added above needs an
// entry here as well; the registry functions are declared in win/registry.h.
void RegisterAdvapiLibrary() {
    RegisterVirtualModule("advapi32.dll",
                          {
                              Export("CloseEventLog", &CloseEventLog),
                              Export("OpenEventLogA", &OpenEventLogA),
                              Export("ReportEventA", &ReportEventA),
                              Export("RegCloseKey", &RegCloseKey),
                              Export("RegQueryValueExA", &RegQueryValueExA),
                              Export("RegOpenKeyExA", &RegOpenKeyExA),
                              Export("CloseServiceHandle", &CloseServiceHandle),
                              Export("ControlService", &ControlService),
                              Export("CreateServiceA", &CreateServiceA),
                              Export("DeleteService", &DeleteService),
                              Export("DeregisterEventSource", &DeregisterEventSource),
                              Export("InitializeSecurityDescriptor", &InitializeSecurityDescriptor),
                              Export("OpenSCManagerA", &OpenSCManagerA),
                              Export("OpenServiceA", &OpenServiceA),
                              Export("QueryServiceStatus", &QueryServiceStatus),
                              Export("RegCreateKeyA", &RegCreateKeyA),
                              Export("RegCreateKeyExA", &RegCreateKeyExA),
                              Export("RegDeleteKeyA", &RegDeleteKeyA),
                              Export("RegQueryInfoKeyA", &RegQueryInfoKeyA),
                              Export("RegSetValueExA", &RegSetValueExA),
                              Export("RegisterEventSourceA", &RegisterEventSourceA),
                              Export("RegisterServiceCtrlHandlerA", &RegisterServiceCtrlHandlerA),
                              Export("SetSecurityDescriptorDacl", &SetSecurityDescriptorDacl),
                              Export("SetServiceStatus", &SetServiceStatus),
                              Export("StartServiceCtrlDispatcherA", &StartServiceCtrlDispatcherA),
                              Export("CryptAcquireContextA", &CryptAcquireContextA),
                              Export("CryptCreateHash", &CryptCreateHash),
                              Export("CryptHashData", &CryptHashData),
                              Export("CryptGetHashParam", &CryptGetHashParam),
                              Export("CryptDeriveKey", &CryptDeriveKey),
                              Export("CryptGetUserKey", &CryptGetUserKey),
                              Export("CryptGenKey", &CryptGenKey),
                              Export("CryptEncrypt", &CryptEncrypt),
                              Export("CryptImportKey", &CryptImportKey),
                              Export("CryptSetKeyParam", &CryptSetKeyParam),
                              Export("CryptDecrypt", &CryptDecrypt),
                              Export("CryptGenRandom", &CryptGenRandom),
                              Export("CryptDestroyKey", &CryptDestroyKey),
                              Export("CryptDestroyHash", &CryptDestroyHash),
                              Export("CryptReleaseContext", &CryptReleaseContext),
                          });
}

// Its construction during static initialisation hands over the registering function with the
// module's name; nothing else in this file refers to that function.
const BuiltInModules g_registered(&RegisterAdvapiLibrary, "advapi32.dll");

}  // namespace
}  // namespace kelv::platform::crypt
