// USM crypto over the run-time bound cryptographic services. Hard parts: raw DES and
// AES keys can only enter a provider wrapped in a SIMPLEBLOB under the container's
// exchange key; AES-CFB is built from single-block encryptions of a feedback
// register; providers that fail are skipped for the next one of the table; secrets
// (expanded pass phrases, HMAC pads, key copies) are wiped after use.
#include "printmgmt/snmpv3/snmp_usm_crypto.h"

#include <cstring>
#include <vector>

#include "printmgmt/base/pm_sync.h"
#include "printmgmt/base/system_library.h"
#include "win/advapi.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace kelv::pm::usm {

// Computes MD5 and SHA-1 digests, HMACs, keys from pass phrases, and DES-CBC and AES-CFB ciphers
// through CryptoAPI functions looked up in advapi32 at run time. The sc_ functions and generate_Ku
// choose the algorithm by protocol OID and pass the work to functions that take GlobalLock; the
// Locked helpers below these expect it to be held. Binding comes first, on demand, then a provider
// is acquired, and only then is data hashed or a key imported. The binding and three provider
// contexts outlive the calls, so the lock has to cover a whole operation.
const UsmOid kHmacMd5AuthProtocol[kProtocolOidLength] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
const UsmOid kHmacSha1AuthProtocol[kProtocolOidLength] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
const UsmOid kDesPrivProtocol[kProtocolOidLength] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
const UsmOid kAesPrivProtocol[kProtocolOidLength] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};

namespace {

// MD5 and SHA-1 both work on 64-byte blocks, so one HMAC block size serves both.
constexpr uint32_t kHmacBlockBytes = 64;
constexpr BYTE kInnerPad = 0x36;
constexpr BYTE kOuterPad = 0x5C;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;
// SHA-1 gives 20 bytes and MD5 gives 16, so a buffer of this size holds either digest.
constexpr uint32_t kMaxDigestBytes = 20;

// The names advapi32 must carry for the binding to succeed.
constexpr const char* kRequiredNames[] = {
    "CloseEventLog",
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
};
static_assert(std::size(kRequiredNames) == 25);

// Usable only as a set: BindLocked leaves every pointer filled or every pointer null, and
// AdvapiBinding::crypto tells which.
struct CryptoCalls {
    decltype(&CryptAcquireContextA) acquire_context;
    decltype(&CryptCreateHash) create_hash;
    decltype(&CryptHashData) hash_data;
    decltype(&CryptGetHashParam) get_hash_param;
    decltype(&CryptDeriveKey) derive_key;  // bound, never used
    decltype(&CryptGetUserKey) get_user_key;
    decltype(&CryptGenKey) gen_key;
    decltype(&CryptEncrypt) encrypt;
    decltype(&CryptImportKey) import_key;
    decltype(&CryptSetKeyParam) set_key_param;
    decltype(&CryptDecrypt) decrypt;
    decltype(&CryptGenRandom) gen_random;
    decltype(&CryptDestroyKey) destroy_key;
    decltype(&CryptDestroyHash) destroy_hash;
    decltype(&CryptReleaseContext) release_context;
};

// Pairs a CryptoCalls member, seen as a plain pointer slot, with the name to look up, so that one
// loop can fill them all.
struct OptionalName {
    void** slot;
    const char* name;
};

struct AdvapiBinding {
    HMODULE module = nullptr;
    bool crypto = false;
    CryptoCalls calls{};
    void* required[std::size(kRequiredNames)] = {};
};

// Handles opened from one provider and kept between calls. A zero handle means that there is
// nothing to destroy.
struct CryptoContext {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    HCRYPTKEY exchange_key = 0;
    HCRYPTKEY session_key = 0;
    // Kept apart from provider: it is cleared when a provider fails, to ask for a new one, while
    // the old handle stays in provider until Acquire releases it.
    int32_t acquired = 0;
};

// kMarkEnd closes the table. The cipher loops stop there and skip the entries marked for the other
// cipher.
enum ProviderMark { kMarkEnd, kMarkDes, kMarkAes };
struct ProviderEntry {
    ProviderMark mark;
    DWORD type;
    const char* name;  // null: the type's default provider
};
// Tried in this order; the first that works stays until it fails.
constexpr ProviderEntry kProviders[] = {
    {kMarkDes, PROV_RSA_FULL, "Microsoft Enhanced Cryptographic Provider v1.0"},
    {kMarkDes, PROV_RSA_FULL, "Microsoft Base Cryptographic Provider v1.0"},
    {kMarkDes, PROV_RSA_FULL, nullptr},
    {kMarkDes, PROV_RSA_SCHANNEL, "Microsoft RSA SChannel Cryptographic Provider"},
    {kMarkDes, PROV_RSA_SCHANNEL, nullptr},
    {kMarkDes, PROV_DH_SCHANNEL, nullptr},
    {kMarkAes, PROV_RSA_AES, nullptr},
    {kMarkAes, PROV_RSA_AES, "Microsoft Enhanced RSA and AES Cryptographic Provider"},
    {kMarkEnd, 0, nullptr},
};

// The lock is built on the first call, so it is ready however early in start-up it is needed.
CriticalSection& GlobalLock() {
    static CriticalSection lock;
    return lock;
}

// This state is used under GlobalLock, apart from the clean-up at unload. Digests and random
// numbers share g_digest; DES and AES have contexts of their own, as each settles on its own
// provider.
AdvapiBinding g_binding;
CryptoContext g_digest;
CryptoContext g_des;
CryptoContext g_aes;

const CryptoCalls& Calls() {
    return g_binding.calls;
}

// Needs GlobalLock held. The binding is built in a local and stored only at the end, so a failed
// attempt leaves g_binding empty and the next call tries again.
bool BindLocked() {
    if (g_binding.module) return true;
    HMODULE module = LoadSystemLibrary("advapi32.dll", 0);
    if (!module) return false;
    AdvapiBinding made;
    made.module = module;
    for (size_t i = 0; i < std::size(kRequiredNames); ++i) {
        made.required[i] = reinterpret_cast<void*>(GetProcAddress(module, kRequiredNames[i]));
        // One missing name undoes the load, even though none of these names is a crypto function.
        if (!made.required[i]) {
            (void)FreeSystemLibrary(module, 0);
            return false;
        }
    }
    CryptoCalls& c = made.calls;
    const OptionalName optional[] = {
        {reinterpret_cast<void**>(&c.acquire_context), "CryptAcquireContextA"},
        {reinterpret_cast<void**>(&c.create_hash), "CryptCreateHash"},
        {reinterpret_cast<void**>(&c.hash_data), "CryptHashData"},
        {reinterpret_cast<void**>(&c.get_hash_param), "CryptGetHashParam"},
        {reinterpret_cast<void**>(&c.derive_key), "CryptDeriveKey"},
        {reinterpret_cast<void**>(&c.get_user_key), "CryptGetUserKey"},
        {reinterpret_cast<void**>(&c.gen_key), "CryptGenKey"},
        {reinterpret_cast<void**>(&c.encrypt), "CryptEncrypt"},
        {reinterpret_cast<void**>(&c.import_key), "CryptImportKey"},
        {reinterpret_cast<void**>(&c.set_key_param), "CryptSetKeyParam"},
        {reinterpret_cast<void**>(&c.decrypt), "CryptDecrypt"},
        {reinterpret_cast<void**>(&c.gen_random), "CryptGenRandom"},
        {reinterpret_cast<void**>(&c.destroy_key), "CryptDestroyKey"},
        {reinterpret_cast<void**>(&c.destroy_hash), "CryptDestroyHash"},
        {reinterpret_cast<void**>(&c.release_context), "CryptReleaseContext"},
    };
    static_assert(std::size(optional) == 15);
    made.crypto = true;
    for (const OptionalName& entry : optional) {
        *entry.slot = reinterpret_cast<void*>(GetProcAddress(module, entry.name));
        if (*entry.slot) continue;
        // Read right after the failed lookup, before another call can change it.
        DWORD error = GetLastError();
        // A name that is merely absent turns crypto off, and the binding still stands. Any other
        // error fails the whole binding and gives the library back.
        if (error != kErrorModNotFound && error != kErrorProcNotFound) {
            (void)FreeSystemLibrary(module, 0);
            return false;
        }
        made.crypto = false;
    }
    // A partly filled table is emptied: 14 names found out of 15 leave no pointer set.
    if (!made.crypto) made.calls = CryptoCalls{};
    g_binding = made;
    return true;
}

// Whether the crypto calls can be used: bound with every optional name.
bool Ready() {
    return BindLocked() && g_binding.crypto;
}

// Does nothing while the context is marked as acquired, whichever provider is asked for. The other
// arguments count only when a provider has to be opened.
bool Acquire(CryptoContext& context, const char* container, const char* provider_name, DWORD type) {
    if (context.acquired) return true;
    if (!Ready()) return false;
    // The handle of a provider that was given up is released here, before its slot is written
    // over.
    if (context.provider) {
        (void)Calls().release_context(context.provider, 0);
        context.provider = 0;
    }
    BOOL ok = Calls().acquire_context(&context.provider, container, provider_name, type, 0);
    // The first call opens an existing key container. The second, made after any failure of the
    // first, tries to create it, as is needed where the account has none yet.
    if (!ok) ok = Calls().acquire_context(&context.provider, container, provider_name, type, CRYPT_NEWKEYSET);
    context.acquired = ok ? 1 : 0;
    return ok;
}

// The keys and the hash go before the provider, because their handles are not valid once it is
// released. Without bound calls the fields are only reset.
void ReleaseContext(CryptoContext& context) {
    if (g_binding.crypto) {
        if (context.session_key) (void)Calls().destroy_key(context.session_key);
        if (context.exchange_key) (void)Calls().destroy_key(context.exchange_key);
        if (context.hash) (void)Calls().destroy_hash(context.hash);
        if (context.provider) (void)Calls().release_context(context.provider, 0);
    }
    context = CryptoContext{};
}

// Ends every context at unload: the keys and hash objects are destroyed first.
struct Unload {
    ~Unload() {
        ReleaseContext(g_digest);
        ReleaseContext(g_des);
        ReleaseContext(g_aes);
    }
} g_unload;

// Needs GlobalLock held. On entry *out_length is the room in out, on success the digest's size, 16
// or 20. Too little room makes CryptGetHashParam fail; *out_length then stays as it was.
int DigestLocked(bool md5, const uint8_t* data, uint64_t length, uint8_t* out, uint32_t* out_length) {
    if (!BindLocked() || !g_binding.crypto) return kScPlatformUnavailable;
    if (!Acquire(g_digest, nullptr, nullptr, PROV_RSA_FULL)) return kScFailure;
    // The last digest's hash object lives until here. Once its value has been read it accepts no
    // more data, so each digest needs a new one.
    if (g_digest.hash) {
        (void)Calls().destroy_hash(g_digest.hash);
        g_digest.hash = 0;
    }
    if (!Calls().create_hash(g_digest.provider, md5 ? CALG_MD5 : CALG_SHA1, 0, 0, &g_digest.hash))
        return kScFailure;
    // Hashed in pieces a DWORD can count.
    while (length > 0) {
        // For 0x90000000 bytes the pieces are 0x40000000, 0x40000000 and 0x10000000. With no bytes
        // the loop is skipped and the result is the digest of empty input.
        DWORD piece = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        if (!Calls().hash_data(g_digest.hash, data, piece, 0)) return kScFailure;
        data += piece;
        length -= piece;
    }
    DWORD size = *out_length;
    if (!Calls().get_hash_param(g_digest.hash, HP_HASHVAL, out, &size, 0)) return kScFailure;
    *out_length = size;
    return 0;
}

// Computes an HMAC in two passes through DigestLocked: first the inner-padded key with the
// message, then the outer-padded key with the first pass's digest. Needs GlobalLock held.
int KeyedDigestLocked(bool md5, const uint8_t* key, uint64_t key_length, const uint8_t* message,
                      uint64_t message_length, uint8_t* out, uint32_t* out_length) {
    if (!BindLocked() || !g_binding.crypto) return kScPlatformUnavailable;
    uint8_t block[kHmacBlockBytes] = {};
    // A key longer than a block is replaced by its digest, and the zeros from the initializer fill
    // what is left. Under MD5 a 100-byte key becomes 16 digest bytes and 48 zeros; a 64-byte key
    // is used as it is.
    if (key_length > kHmacBlockBytes) {
        uint32_t size = kMaxDigestBytes;
        if (int r = DigestLocked(md5, key, key_length, block, &size); r != 0) return r;
    } else if (key_length) {
        std::memcpy(block, key, key_length);
    }
    // One buffer serves both passes, so behind the 64 pad bytes it needs room for the message or
    // the inner digest, whichever is longer. A 5-byte message still gets 84 bytes.
    std::vector<uint8_t> work(kHmacBlockBytes +
                              (message_length > kMaxDigestBytes ? message_length : kMaxDigestBytes));
    for (uint32_t i = 0; i < kHmacBlockBytes; ++i) work[i] = block[i] ^ kInnerPad;
    if (message_length) std::memcpy(work.data() + kHmacBlockBytes, message, message_length);
    uint8_t inner[kMaxDigestBytes];
    uint32_t inner_length = sizeof inner;
    int r = DigestLocked(md5, work.data(), kHmacBlockBytes + message_length, inner, &inner_length);
    if (r == 0) {
        // The outer pad is applied to block again, because work still holds the key combined with
        // the inner pad.
        for (uint32_t i = 0; i < kHmacBlockBytes; ++i) work[i] = block[i] ^ kOuterPad;
        std::memcpy(work.data() + kHmacBlockBytes, inner, inner_length);
        r = DigestLocked(md5, work.data(), kHmacBlockBytes + inner_length, out, out_length);
    }
    Wipe(block, sizeof block);
    Wipe(work.data(), work.size());
    Wipe(inner, sizeof inner);
    return r == 0 ? 0 : r;
}

// The raw key enters the provider wrapped under the container's exchange key.
bool ImportRawKey(CryptoContext& context, ALG_ID algorithm, const uint8_t* key, DWORD key_length) {
    const CryptoCalls& c = Calls();
    // The exchange key handle is fetched anew for each import, so the one from the last import is
    // destroyed first or it would leak.
    if (context.exchange_key) {
        (void)c.destroy_key(context.exchange_key);
        context.exchange_key = 0;
    }
    // A newly created container holds no key pair yet; in that case one is generated.
    if (!c.get_user_key(context.provider, AT_KEYEXCHANGE, &context.exchange_key) &&
        !c.gen_key(context.provider, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &context.exchange_key))
        return false;
    DWORD size = key_length;
    // With a null buffer CryptEncrypt only reports the room that the wrapped key needs: a 1024-bit
    // exchange key turns 8 key bytes into 128. A size below key_length is refused, since the key
    // is copied into that room before it is wrapped.
    if (!c.encrypt(context.exchange_key, 0, TRUE, 0, nullptr, &size, 0) || size < key_length) return false;
    // The blob is an 8-byte header naming the key's algorithm, 4 bytes naming the wrapping
    // algorithm, and the wrapped key. With 128 wrapped bytes that makes 140.
    std::vector<uint8_t> blob(sizeof(BLOBHEADER) + sizeof(ALG_ID) + size);
    BLOBHEADER header{SIMPLEBLOB, CUR_BLOB_VERSION, 0, algorithm};
    ALG_ID wrap = CALG_RSA_KEYX;
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, &wrap, sizeof wrap);
    uint8_t* wrapped = blob.data() + sizeof header + sizeof wrap;
    std::memcpy(wrapped, key, key_length);
    // Goes in as the length of the plain key and comes back as that of the wrapped key, which
    // counts towards the blob length below. The wrap happens in place, so the whole room, size, is
    // passed as well.
    DWORD length = key_length;
    bool ok = c.encrypt(context.exchange_key, 0, TRUE, 0, wrapped, &length, size);
    if (ok) {
        if (context.session_key) (void)c.destroy_key(context.session_key);
        context.session_key = 0;
        ok = c.import_key(context.provider, blob.data(),
                          static_cast<DWORD>(sizeof header + sizeof wrap + length), context.exchange_key,
                          CRYPT_EXPORTABLE, &context.session_key);
    } else {
        Wipe(wrapped, key_length);  // left in clear when the wrap failed
    }
    return ok;
}

// The zero left behind keeps ReleaseContext and the next import from destroying the same key
// twice.
void DropSessionKey(CryptoContext& context) {
    if (context.session_key) (void)Calls().destroy_key(context.session_key);
    context.session_key = 0;
}

// One CBC step on the DES session key: mode, IV = chain, one block.
bool DesBlock(CryptoContext& context, const uint8_t* chain, uint8_t* block, bool encrypt) {
    const CryptoCalls& c = Calls();
    DWORD mode = CRYPT_MODE_CBC;
    DWORD length = kDesBlockBytes;
    // The IV is set before each block, so the chaining is in the caller's hands and not in the
    // provider's state. The FALSE says that more data follows, which keeps the provider from
    // adding padding of its own.
    return c.set_key_param(context.session_key, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0) &&
           c.set_key_param(context.session_key, KP_IV, chain, 0) &&
           (encrypt ? c.encrypt(context.session_key, 0, FALSE, 0, block, &length, kDesBlockBytes)
                    : c.decrypt(context.session_key, 0, FALSE, 0, block, &length)) &&
           length == kDesBlockBytes;
}

int DesCbc(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv, int* code,
           bool encrypt) {
    ScopedLock guard(GlobalLock());
    // Preset so that the early returns below report a failure without setting it again; only a
    // missing platform replaces it.
    if (code) *code = kScFailure;
    if (!Ready()) {
        if (code) *code = kScPlatformUnavailable;
        return kScFailure;
    }
    if (!in || !out || !key || !iv) return kScFailure;
    // Cipher text is whole blocks; anything else is refused, not half-read.
    if (!encrypt && length % kDesBlockBytes != 0) return kScFailure;
    // Rounds up to whole blocks: with 8-byte blocks 13 becomes 16, while 16 stays 16 and gets no
    // extra padding block. When encrypting, out needs room for this total and not just for length.
    uint64_t total = (length + kDesBlockBytes - 1) / kDesBlockBytes * kDesBlockBytes;
    for (const ProviderEntry* p = kProviders; p->mark != kMarkEnd; ++p) {
        if (p->mark != kMarkDes) continue;
        // A provider that worked in an earlier call is used again without being reopened. Entry p
        // is opened only when the context is not marked as acquired.
        if (!g_des.acquired && !Acquire(g_des, nullptr, p->name, p->type)) continue;
        bool ok = ImportRawKey(g_des, CALG_DES, key, kDesBlockBytes);
        uint8_t chain[kDesBlockBytes];
        // Each attempt starts over from the caller's IV and the first block, so a provider that
        // fails halfway leaves no chaining state to the next.
        std::memcpy(chain, iv, kDesBlockBytes);
        for (uint64_t at = 0; ok && at < total; at += kDesBlockBytes) {
            uint8_t block[kDesBlockBytes];
            uint64_t take = length - at < kDesBlockBytes ? length - at : kDesBlockBytes;
            std::memcpy(block, in + at, take);
            // RFC 3414 pads the last block with the count of padding bytes.
            if (take < kDesBlockBytes)
                std::memset(block + take, static_cast<int>(kDesBlockBytes - take), kDesBlockBytes - take);
            uint8_t cipher[kDesBlockBytes];
            // Decryption overwrites block, but the next step must chain on the cipher text, so
            // that is saved first.
            if (!encrypt) std::memcpy(cipher, block, kDesBlockBytes);
            ok = DesBlock(g_des, chain, block, encrypt);
            std::memcpy(out + at, block, kDesBlockBytes);
            std::memcpy(chain, encrypt ? block : cipher, kDesBlockBytes);
            Wipe(block, sizeof block);
        }
        // Runs after success and failure alike, so the session key does not outlive the call.
        DropSessionKey(g_des);
        if (ok) return static_cast<int>(total);
        // Clearing the mark is enough: the next Acquire releases the old handle and opens the
        // provider of the entry it is given.
        g_des.acquired = 0;
    }
    return kScFailure;
}

// Both directions encrypt the feedback register to get a key stream and XOR it with the data, so
// even decryption never calls the decrypt function. The result is as long as the input and is
// returned as a count, with kScFailure for an error.
int AesCfb(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv, int* code,
           bool encrypt) {
    ScopedLock guard(GlobalLock());
    if (code) *code = kScFailure;
    if (!Ready()) {
        if (code) *code = kScPlatformUnavailable;
        return kScFailure;
    }
    if (!in || !out || !key || !iv) return kScFailure;
    for (const ProviderEntry* p = kProviders; p->mark != kMarkEnd; ++p) {
        if (p->mark != kMarkAes) continue;
        uint8_t feedback[kAesBlockBytes];
        std::memcpy(feedback, iv, kAesBlockBytes);
        bool ok = true;
        for (uint64_t at = 0; ok && at < length; at += kAesBlockBytes) {
            // The key is imported once for each block, so 40 bytes take three imports. A key kept
            // across blocks would let the provider chain its previous result into the next one.
            ok = (g_aes.acquired || Acquire(g_aes, nullptr, p->name, p->type)) &&
                 ImportRawKey(g_aes, CALG_AES_128, key, kAesBlockBytes);
            DWORD size = kAesBlockBytes;
            // A fresh key chains from a zero IV, so one block is the bare cipher.
            ok = ok && Calls().encrypt(g_aes.session_key, 0, FALSE, 0, feedback, &size, kAesBlockBytes) &&
                 size == kAesBlockBytes;
            if (!ok) break;
            // The last piece may be short: 20 bytes are handled as 16 and 4. The other 12 bytes of
            // key stream are dropped, which is why no padding is needed.
            uint64_t take = length - at < kAesBlockBytes ? length - at : kAesBlockBytes;
            for (uint64_t i = 0; i < take; ++i) {
                uint8_t x = static_cast<uint8_t>(feedback[i] ^ in[at + i]);
                out[at + i] = x;
                // The register is refilled with the byte just produced when encrypting and with
                // the input byte when decrypting.
                feedback[i] = encrypt ? x : in[at + i];
            }
        }
        Wipe(feedback, sizeof feedback);
        DropSessionKey(g_aes);
        // An empty input arrives here without a provider having been opened and returns 0.
        if (ok) return static_cast<int>(length);
        g_aes.acquired = 0;
    }
    return kScFailure;
}

// The whole OID has to match; a null protocol or another length matches nothing.
bool SameProtocol(const UsmOid* protocol, uint64_t length, const UsmOid* known) {
    return protocol && length == kProtocolOidLength &&
           std::memcmp(protocol, known, kProtocolOidLength * sizeof(UsmOid)) == 0;
}

// 1 MD5, 0 SHA-1, -1 neither.
int AuthKind(const UsmOid* protocol, uint64_t length) {
    if (SameProtocol(protocol, length, kHmacMd5AuthProtocol)) return 1;
    if (SameProtocol(protocol, length, kHmacSha1AuthProtocol)) return 0;
    // The callers depend on this being negative: they refuse a kind below 0.
    return kScFailure;
}

}  // namespace

// Goes through all bytes and gathers the differences instead of stopping at the first, so the work
// done does not show where two values part. Zero length counts as equal.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint64_t length) {
    uint8_t difference = 0;
    for (uint64_t i = 0; i < length; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

// True also when the crypto names are absent; CryptoAvailable tells whether they were found.
bool BindAdvapi() {
    ScopedLock guard(GlobalLock());
    return BindLocked();
}

// Reports the present state without binding anything, so it is false until some other call has
// bound the library.
bool CryptoAvailable() {
    ScopedLock guard(GlobalLock());
    return g_binding.crypto;
}

int Random(void* buffer, uint64_t count) {
    ScopedLock guard(GlobalLock());
    if (!Ready()) return kScPlatformUnavailable;
    // Random numbers come from the digest context. A provider that cannot be opened counts as an
    // unavailable platform here, whereas DigestLocked reports kScFailure for it.
    if (!Acquire(g_digest, nullptr, nullptr, PROV_RSA_FULL)) return kScPlatformUnavailable;
    if (count > 0xFFFFFFFFu || (count && !buffer)) return kScFailure;
    return Calls().gen_random(g_digest.provider, static_cast<DWORD>(count), static_cast<BYTE*>(buffer))
               ? 0
               : kScFailure;
}

int Digest(bool md5, const uint8_t* data, uint64_t length, uint8_t* digest, uint32_t* digest_length) {
    ScopedLock guard(GlobalLock());
    // Null data is accepted when length is 0; the result is then the digest of empty input.
    if ((length && !data) || !digest || !digest_length) return kScFailure;
    return DigestLocked(md5, data, length, digest, digest_length);
}

int PasswordToKey(bool md5, uint64_t expanded_length, const uint8_t* passphrase, uint64_t passphrase_length,
                  uint8_t* key, uint32_t* key_length) {
    ScopedLock guard(GlobalLock());
    if (!Ready()) return kScPlatformUnavailable;
    if (!passphrase || passphrase_length == 0 || !key || !key_length || expanded_length == 0)
        return kScFailure;
    std::vector<uint8_t> buffer(expanded_length);
    // The pass phrase end to end: copy it once, double the filled part while it
    // fits, then fill the rest from the start.
    uint64_t filled = passphrase_length < expanded_length ? passphrase_length : expanded_length;
    std::memcpy(buffer.data(), passphrase, filled);
    // A pass phrase of 3 bytes and a length of 10 fill 3, then 6 bytes; 12 would not fit, so the
    // last 4 come from the start. What is filled stays a multiple of the pass phrase, so the
    // repetition runs on without a break.
    while (filled * 2 <= expanded_length) {
        std::memcpy(buffer.data() + filled, buffer.data(), filled);
        filled *= 2;
    }
    std::memcpy(buffer.data() + filled, buffer.data(), expanded_length - filled);
    int r = DigestLocked(md5, buffer.data(), expanded_length, key, key_length);
    Wipe(buffer.data(), buffer.size());
    return r;
}

// Digests the key, the engine ID and the key again, so that one user key gives a different key for
// each engine. A 16-byte key and a 12-byte engine ID make 44 bytes of input.
int LocalizeKey(bool md5, const uint8_t* key, uint32_t key_length, const uint8_t* engine_id,
                uint64_t engine_id_length, uint8_t* localized, uint32_t* localized_length) {
    ScopedLock guard(GlobalLock());
    if (!key || !key_length || (engine_id_length && !engine_id) || !localized || !localized_length)
        return kScFailure;
    std::vector<uint8_t> buffer(2 * static_cast<uint64_t>(key_length) + engine_id_length);
    std::memcpy(buffer.data(), key, key_length);
    if (engine_id_length) std::memcpy(buffer.data() + key_length, engine_id, engine_id_length);
    std::memcpy(buffer.data() + key_length + engine_id_length, key, key_length);
    int r = DigestLocked(md5, buffer.data(), buffer.size(), localized, localized_length);
    Wipe(buffer.data(), buffer.size());
    return r;
}

int KeyedDigest(bool md5, const uint8_t* key, uint64_t key_length, const uint8_t* message,
                uint64_t message_length, uint8_t* digest, uint32_t* digest_length) {
    ScopedLock guard(GlobalLock());
    if ((key_length && !key) || (message_length && !message) || !digest || !digest_length) return kScFailure;
    return KeyedDigestLocked(md5, key, key_length, message, message_length, digest, digest_length);
}

int DesCbcEncrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code) {
    return DesCbc(in, out, length, key, iv, code, true);
}

int DesCbcDecrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code) {
    return DesCbc(in, out, length, key, iv, code, false);
}

int AesCfbEncrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code) {
    return AesCfb(in, out, length, key, iv, code, true);
}

int AesCfbDecrypt(const uint8_t* in, uint8_t* out, uint64_t length, const uint8_t* key, const uint8_t* iv,
                  int* code) {
    return AesCfb(in, out, length, key, iv, code, false);
}

// Entry points.

int sc_get_properlength(const UsmOid* protocol, uint64_t protocol_length) {
    int kind = AuthKind(protocol, protocol_length);
    return kind == 1 ? static_cast<int>(kMd5Bytes) : kind == 0 ? static_cast<int>(kSha1Bytes) : kScFailure;
}

// Fills exactly *length bytes and leaves *length unchanged.
int sc_random(uint8_t* buffer, uint64_t* length) {
    if (!length) return kScFailure;
    int r = Random(buffer, *length);
    return r == kScPlatformUnavailable ? r : r == 0 ? 0 : kScFailure;
}

int sc_hash(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* data, uint64_t length,
            uint8_t* digest, uint64_t* digest_length) {
    int kind = AuthKind(protocol, protocol_length);
    if (kind < 0 || !digest_length) return kScFailure;
    // The digest functions count in 32 bits. A larger room is capped, because a bare cast would
    // turn 0x100000010 into 16.
    uint32_t size = *digest_length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(*digest_length);
    int r = Digest(kind == 1, data, length, digest, &size);
    if (r == 0) *digest_length = size;
    return r;
}

int sc_generate_keyed_hash(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key,
                           uint64_t key_length, const uint8_t* message, uint64_t message_length, uint8_t* mac,
                           uint64_t* mac_length) {
    int kind = AuthKind(protocol, protocol_length);
    if (kind < 0 || !mac || !mac_length) return kScFailure;
    uint8_t work[kMaxDigestBytes];
    uint32_t size = sizeof work;
    int r = KeyedDigest(kind == 1, key, key_length, message, message_length, work, &size);
    if (r == 0) {
        // The caller may ask for a shortened MAC: a *mac_length of 12 gets the first 12 digest
        // bytes. Asking for 32 under MD5 gets 16, and *mac_length is lowered to match.
        if (*mac_length > size) *mac_length = size;
        std::memcpy(mac, work, *mac_length);
    }
    Wipe(work, sizeof work);
    return r;
}

// A bad argument, a failed digest and a wrong MAC all give the same kScGeneralFailure. The message
// is digested as it stands, so the caller must first bring it back to the form over which the
// sender computed the MAC.
int sc_check_keyed_hash(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key,
                        uint64_t key_length, const uint8_t* message, uint64_t message_length,
                        const uint8_t* mac, uint64_t mac_length) {
    if (!protocol || !key || !key_length || !message || !message_length || !mac || !mac_length ||
        protocol_length != kProtocolOidLength || mac_length != kMacBytes)
        return kScGeneralFailure;
    int kind = AuthKind(protocol, protocol_length);
    if (kind < 0 || message_length < kMacBytes) return kScGeneralFailure;
    uint8_t work[kMaxDigestBytes];
    uint32_t size = sizeof work;
    int r = KeyedDigest(kind == 1, key, key_length, message, message_length, work, &size);
    bool same = r == 0 && size >= kMacBytes && SameBytes(work, mac, kMacBytes);
    Wipe(work, sizeof work);
    return same ? 0 : kScGeneralFailure;
}

namespace {
// The sizes are checked here because the DES and AES functions get no lengths for key, IV or
// output. A longer key or IV is accepted, but only its first block's worth of bytes is used.
int Cipher(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key, uint64_t key_length,
           const uint8_t* iv, uint64_t iv_length, const uint8_t* in, uint64_t in_length, uint8_t* out,
           uint64_t* out_length, bool encrypt) {
    bool des = SameProtocol(protocol, protocol_length, kDesPrivProtocol);
    bool aes = SameProtocol(protocol, protocol_length, kAesPrivProtocol);
    if ((!des && !aes) || !key || !iv || !in || !out || !out_length) return kScFailure;
    uint32_t block = des ? kDesBlockBytes : kAesBlockBytes;
    if (key_length < block || iv_length < block) return kScFailure;
    // Only DES encryption grows the data: 13 bytes need 16 with DES and 13 with AES.
    uint64_t needed = des && encrypt ? (in_length + block - 1) / block * block : in_length;
    if (*out_length < needed) return kScFailure;
    int code = 0;
    int written = des ? (encrypt ? DesCbcEncrypt(in, out, in_length, key, iv, &code)
                                 : DesCbcDecrypt(in, out, in_length, key, iv, &code))
                      : (encrypt ? AesCfbEncrypt(in, out, in_length, key, iv, &code)
                                 : AesCfbDecrypt(in, out, in_length, key, iv, &code));
    // The sign of the count decides, and code is looked at only after a failure, since a
    // successful run does not reset it to 0.
    if (written < 0) return code;
    *out_length = static_cast<uint64_t>(written);
    return 0;
}
}  // namespace

int sc_encrypt(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key, uint64_t key_length,
               const uint8_t* iv, uint64_t iv_length, const uint8_t* in, uint64_t in_length, uint8_t* out,
               uint64_t* out_length) {
    return Cipher(protocol, protocol_length, key, key_length, iv, iv_length, in, in_length, out, out_length,
                  true);
}

int sc_decrypt(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* key, uint64_t key_length,
               const uint8_t* iv, uint64_t iv_length, const uint8_t* in, uint64_t in_length, uint8_t* out,
               uint64_t* out_length) {
    return Cipher(protocol, protocol_length, key, key_length, iv, iv_length, in, in_length, out, out_length,
                  false);
}

// Derives the user key by digesting the pass phrase repeated up to kKuExpansionBytes. The key is
// not yet tied to an engine, which is LocalizeKey's part. On entry *ku_length is the room in ku;
// it changes only on success.
int generate_Ku(const UsmOid* protocol, uint64_t protocol_length, const uint8_t* passphrase,
                uint64_t passphrase_length, uint8_t* ku, uint64_t* ku_length) {
    int kind = AuthKind(protocol, protocol_length);
    if (kind < 0 || !ku_length) return kScFailure;
    uint32_t size = *ku_length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(*ku_length);
    int r = PasswordToKey(kind == 1, kKuExpansionBytes, passphrase, passphrase_length, ku, &size);
    if (r == 0) *ku_length = size;
    return r;
}

// The contexts must go before the library is freed, because ReleaseContext calls through the bound
// pointers. The cleared binding makes the next call load and look up everything again.
void ResetBindingForTest() {
    ScopedLock guard(GlobalLock());
    ReleaseContext(g_digest);
    ReleaseContext(g_des);
    ReleaseContext(g_aes);
    if (g_binding.module) (void)FreeSystemLibrary(g_binding.module, 0);
    g_binding = AdvapiBinding{};
}

}  // namespace kelv::pm::usm
