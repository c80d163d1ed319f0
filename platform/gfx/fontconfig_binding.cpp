// Binds fontconfig's functions on first use (see fontconfig_binding.h). The binding file
// itself names the real functions, so it must not see the macros.
#include <dlfcn.h>

#include <type_traits>

#define KELV_FONTCONFIG_NO_MACROS
#include "gfx/fontconfig_binding.h"

namespace kelv::platform::gfx {
namespace {

// What a function the library does not give answers: fontconfig's failure (null, 0:
// FcFalse and FcResultMatch's absence alike, as FcResultNoMatch is 1).
template <class Fn>
struct Failing;
template <class R, class... Args>
struct Failing<R (*)(Args...)> {
    static R Call(Args...) {
        if constexpr (std::is_enum_v<R>) {
            return static_cast<R>(FcResultNoMatch);
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};

FontconfigFunctions Bind() {
    FontconfigFunctions f{};
    void* library = dlopen(KELV_FONTCONFIG_FILE, RTLD_NOW | RTLD_LOCAL);
#define KELV_FONTCONFIG_BIND(name)                                                                     \
    f.name = library != nullptr ? reinterpret_cast<decltype(f.name)>(dlsym(library, #name)) : nullptr; \
    if (f.name == nullptr) f.name = &Failing<decltype(f.name)>::Call;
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
