// Binds libcrypto's functions on first use (see libcrypto_binding.h). The binding file
// itself names the real functions, so it must not see the macros.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#define KELV_LIBCRYPTO_NO_MACROS
#include "crypt/libcrypto_binding.h"
#include "platform/missing_function.h"

namespace kelv::platform::crypt {
namespace {

LibCryptoFunctions Bind() {
    LibCryptoFunctions f{};
    void* library = dlopen(KELV_LIBCRYPTO_FILE, RTLD_NOW | RTLD_LOCAL);
#define KELV_LIBCRYPTO_BIND(name)                                                                      \
    f.name = library != nullptr ? reinterpret_cast<decltype(f.name)>(dlsym(library, #name)) : nullptr; \
    if (f.name == nullptr) f.name = &platform::MissingFunction<decltype(f.name)>::Call;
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
