// Binds fontconfig's functions on first use (see fontconfig_binding.h). The binding file
// itself names the real functions, so it must not see the macros.
#include <dlfcn.h>

#define KELV_FONTCONFIG_NO_MACROS
#include "gfx/fontconfig_binding.h"
#include "platform/missing_function.h"

namespace kelv::platform::gfx {
namespace {

FontconfigFunctions Bind() {
    FontconfigFunctions f{};
    void* library = dlopen(KELV_FONTCONFIG_FILE, RTLD_NOW | RTLD_LOCAL);
    // A missing function answers fontconfig's failure: null, FcFalse, or FcResultNoMatch
    // (FcResultMatch is 0).
#define KELV_FONTCONFIG_BIND(name)                                                                     \
    f.name = library != nullptr ? reinterpret_cast<decltype(f.name)>(dlsym(library, #name)) : nullptr; \
    if (f.name == nullptr) f.name = &MissingFunction<decltype(f.name), FcResultNoMatch>::Call;
    KELV_FONTCONFIG_FUNCTIONS(KELV_FONTCONFIG_BIND)
#undef KELV_FONTCONFIG_BIND
    return f;
}

}  // namespace

const FontconfigFunctions& FontconfigLibrary() {
    static const FontconfigFunctions functions = Bind();
    return functions;
}

}  // namespace kelv::platform::gfx
