// Binds libcrypto's functions on first use (see libcrypto_binding.h). The binding file
// itself names the real functions, so it must not see the macros.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <type_traits>

#define KELV_LIBCRYPTO_NO_MACROS
#include "crypt/libcrypto_binding.h"

namespace kelv::platform::crypt {
namespace {

// What a function the library does not give answers: OpenSSL's failure (0, null).
template <class Fn>
struct Failing;
template <class R, class... Args>
struct Failing<R (*)(Args...)> {
    static R Call(Args...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

LibCryptoFunctions Bind() {
    LibCryptoFunctions f{};
    void* library = dlopen(KELV_LIBCRYPTO_FILE, RTLD_NOW | RTLD_LOCAL);
#define KELV_LIBCRYPTO_BIND(name)                                                                      \
    f.name = library != nullptr ? reinterpret_cast<decltype(f.name)>(dlsym(library, #name)) : nullptr; \
    if (f.name == nullptr) f.name = &Failing<decltype(f.name)>::Call;
    KELV_LIBCRYPTO_FUNCTIONS(KELV_LIBCRYPTO_BIND)
#undef KELV_LIBCRYPTO_BIND
    return f;
}

}  // namespace

const LibCryptoFunctions& LibCrypto() {
    static const LibCryptoFunctions functions = Bind();
    return functions;
}

}  // namespace kelv::platform::crypt
