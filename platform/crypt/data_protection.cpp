// Per-user data protection over OpenSSL: AES-256-GCM with a 32-byte key of the
// current user, kept in the user's part of the root (users/<user>/protect.key, mode
// 0600 in a 0700 folder). Hard parts: two processes making the key at once (the
// file is created exclusively; the loser reads the winner's key), and refusing any
// blob that was changed, sealed for another user or with other entropy.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "crypt/libcrypto_binding.h"
#include "loader/built_in_modules.h"
#include "platform/virtual_modules.h"
#include "win/crypt.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace kelv::platform::crypt {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kIvBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr uint8_t kMagic[4] = {'K', 'P', 'D', '1'};
// Sealed form: magic, description length in bytes (32-bit LE), description (UTF-16),
// IV, cipher text, tag. Everything before the IV and the entropy are authenticated.
constexpr size_t kHeaderBytes = sizeof(kMagic) + 4;
// A description longer than this is refused (it travels in clear, authenticated).
constexpr size_t kMaxDescriptionBytes = 1024;

using Key = std::array<uint8_t, kKeyBytes>;

// Serialises key creation between threads of this process; processes are kept
// apart by the exclusive create.
std::mutex g_key_mutex;

std::u16string CurrentUser() {
    DWORD saved = GetLastError();
    WCHAR name[257] = {};
    DWORD size = 257;
    std::u16string user = GetUserNameW(name, &size) ? std::u16string(name) : std::u16string();
    SetLastError(saved);
    return user;
}

// A folder of the key store: `shared` ones are used by every user of the root (each may
// add a folder, none may remove another's), the others are their user's alone.
bool MakeFolder(const std::string& path, bool shared) {
    if (mkdir(path.c_str(), shared ? 0777 : 0700) == 0) {
        chmod(path.c_str(), shared ? 01777 : 0700);  // whatever the umask
        return true;
    }
    return errno == EEXIST;
}

// Whether a folder or file of the key store is the current user's alone: owned by them,
// no link, and neither readable nor writable by others. Another user of the root could
// otherwise plant a key they know, or read the one made.
bool UsersOwn(const struct stat& st, mode_t type) {
    return (st.st_mode & S_IFMT) == type && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void NoteRefused(const std::string& path) {
    const std::string note = path + " is refused: it is another user's, or others may read or change it\n";
    OutputDebugStringA(note.c_str());
}

// False with ERROR_ACCESS_DENIED set when the file is there and not the user's alone.
bool ReadKeyFile(const std::string& path, Key* key) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !UsersOwn(st, S_IFREG)) {
        close(fd);
        NoteRefused(path);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    size_t got = 0;
    while (got < key->size()) {
        ssize_t n = read(fd, key->data() + got, key->size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == key->size();
}

// The current user's key, made on first use. DWORD error code.
DWORD UserKey(Key* key) {
    std::u16string user = CurrentUser();
    if (user.empty()) return ERROR_ACCESS_DENIED;
    std::string folder = RootFolder() + "/users";
    std::lock_guard lock(g_key_mutex);
    if (!MakeFolder(folder, true)) return ERROR_PATH_NOT_FOUND;
    folder += "/" + UserFolderName(user);
    if (!MakeFolder(folder, false)) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !UsersOwn(st, S_IFDIR)) {
        NoteRefused(folder);
        return ERROR_ACCESS_DENIED;
    }
    std::string path = folder + "/protect.key";
    if (ReadKeyFile(path, key)) return ERROR_SUCCESS;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return ERROR_GEN_FAILURE;
    std::string temp = path + ".new." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ERROR_CANNOT_MAKE;
    bool written =
        write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && fsync(fd) == 0;
    close(fd);
    // link() does not replace: when another process made the key first, theirs stands.
    bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    unlink(temp.c_str());
    if (!written) return ERROR_WRITE_FAULT;
    if (!linked && errno != EEXIST) return ERROR_CANNOT_MAKE;
    return ReadKeyFile(path, key) ? ERROR_SUCCESS : ERROR_READ_FAULT;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Runs GCM over `in`; `tag` is written (seal) or checked (open). False on any failure.
bool RunGcm(bool seal, const Key& key, const uint8_t* iv, const std::vector<uint8_t>& aad, const uint8_t* in,
            size_t in_size, uint8_t* out, uint8_t* tag) {
    CipherContext c;
    if (!c.ctx) return false;
    int len = 0;
    auto init = seal ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    auto update = seal ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    if (init(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvBytes), nullptr) != 1)
        return false;
    if (init(c.ctx, nullptr, nullptr, key.data(), iv) != 1) return false;
    if (!aad.empty() && update(c.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return false;
    if (in_size && update(c.ctx, out, &len, in, static_cast<int>(in_size)) != 1) return false;
    if (!seal && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1)
        return false;
    int final_len = 0;
    if (seal) {
        if (EVP_EncryptFinal_ex(c.ctx, out + len, &final_len) != 1) return false;
        return EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) == 1;
    }
    return EVP_DecryptFinal_ex(c.ctx, out + len, &final_len) == 1;
}

std::vector<uint8_t> Aad(const uint8_t* header_and_description, size_t size, const DATA_BLOB* entropy) {
    std::vector<uint8_t> aad(header_and_description, header_and_description + size);
    if (entropy && entropy->pbData && entropy->cbData)
        aad.insert(aad.end(), entropy->pbData, entropy->pbData + entropy->cbData);
    return aad;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

BOOL Protect(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, DWORD flags, DATA_BLOB* out) {
    if (!in || !out || (!in->pbData && in->cbData)) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & CRYPTPROTECT_LOCAL_MACHINE) return Fail(ERROR_NOT_SUPPORTED);
    size_t description_bytes = description ? Utf16Length(description) * 2 : 0;
    if (description_bytes > kMaxDescriptionBytes) return Fail(ERROR_INVALID_PARAMETER);
    Key key{};
    if (DWORD code = UserKey(&key); code != ERROR_SUCCESS) return Fail(code);
    size_t total = kHeaderBytes + description_bytes + kIvBytes + in->cbData + kTagBytes;
    if (total > 0xFFFFFFFFu) return Fail(ERROR_INVALID_PARAMETER);
    auto* blob = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, total));
    if (!blob) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(blob, kMagic, sizeof(kMagic));
    PutLe32(blob + sizeof(kMagic), static_cast<uint32_t>(description_bytes));
    if (description_bytes) std::memcpy(blob + kHeaderBytes, description, description_bytes);
    uint8_t* iv = blob + kHeaderBytes + description_bytes;
    uint8_t* cipher = iv + kIvBytes;
    uint8_t* tag = cipher + in->cbData;
    bool ok = RAND_bytes(iv, static_cast<int>(kIvBytes)) == 1 &&
              RunGcm(true, key, iv, Aad(blob, kHeaderBytes + description_bytes, entropy), in->pbData,
                     in->cbData, cipher, tag);
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        LocalFree(blob);
        return Fail(ERROR_GEN_FAILURE);
    }
    out->pbData = blob;
    out->cbData = static_cast<DWORD>(total);
    return TRUE;
}

BOOL Unprotect(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, DATA_BLOB* out) {
    if (!in || !out || !in->pbData) return Fail(ERROR_INVALID_PARAMETER);
    const uint8_t* blob = in->pbData;
    size_t size = in->cbData;
    if (size < kHeaderBytes + kIvBytes + kTagBytes || std::memcmp(blob, kMagic, sizeof(kMagic)) != 0)
        return Fail(NTE_BAD_DATA);
    size_t description_bytes = GetLe32(blob + sizeof(kMagic));
    if (description_bytes > kMaxDescriptionBytes || description_bytes % 2 != 0 ||
        size < kHeaderBytes + description_bytes + kIvBytes + kTagBytes)
        return Fail(NTE_BAD_DATA);
    const uint8_t* iv = blob + kHeaderBytes + description_bytes;
    const uint8_t* cipher = iv + kIvBytes;
    size_t plain_size = size - (kHeaderBytes + description_bytes + kIvBytes + kTagBytes);
    uint8_t tag[kTagBytes];
    std::memcpy(tag, cipher + plain_size, kTagBytes);
    Key key{};
    if (DWORD code = UserKey(&key); code != ERROR_SUCCESS) return Fail(code);
    auto* plain = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, plain_size ? plain_size : 1));
    if (!plain) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    bool ok = RunGcm(false, key, iv, Aad(blob, kHeaderBytes + description_bytes, entropy), cipher, plain_size,
                     plain, tag);
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(plain, plain_size);
        LocalFree(plain);
        return Fail(NTE_BAD_DATA);
    }
    if (description) {
        auto* text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, description_bytes + 2));
        if (!text) {
            OPENSSL_cleanse(plain, plain_size);
            LocalFree(plain);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (description_bytes) std::memcpy(text, blob + kHeaderBytes, description_bytes);
        *description = text;
    }
    out->pbData = plain;
    out->cbData = static_cast<DWORD>(plain_size);
    return TRUE;
}

}  // namespace
}  // namespace kelv::platform::crypt

using namespace kelv::platform::crypt;

WINBASEAPI BOOL WINAPI CryptProtectData(DATA_BLOB* data_in, LPCWSTR description, DATA_BLOB* entropy, PVOID,
                                        PVOID, DWORD flags, DATA_BLOB* data_out) {
    try {
        return Protect(data_in, description, entropy, flags, data_out);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

WINBASEAPI BOOL WINAPI CryptUnprotectData(DATA_BLOB* data_in, LPWSTR* description, DATA_BLOB* entropy, PVOID,
                                          PVOID, DWORD, DATA_BLOB* data_out) {
    try {
        return Unprotect(data_in, description, entropy, data_out);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

namespace kelv::platform::crypt {
namespace {

// Callers that bind at run time find the two calls in "crypt32.dll", as on Windows.
void RegisterCryptLibrary() {
    RegisterVirtualModule("crypt32.dll",
                          {{"CryptProtectData", reinterpret_cast<void*>(&CryptProtectData)},
                           {"CryptUnprotectData", reinterpret_cast<void*>(&CryptUnprotectData)}});
}

const BuiltInModules g_registered(&RegisterCryptLibrary, "crypt32.dll");

}  // namespace
}  // namespace kelv::platform::crypt
