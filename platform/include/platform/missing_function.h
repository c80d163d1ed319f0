// What a function of an outside library loaded on first use answers when the library or
// the function is missing: the library's own failure, 0 or null, or for a result that is
// an enumeration the value `kEnumFailure` (a "no match" where 0 would mean success).
#pragma once

#include <type_traits>

namespace kelv::platform {

template <class Fn, auto kEnumFailure = 0>
struct MissingFunction;
template <class R, class... Args, auto kEnumFailure>
struct MissingFunction<R (*)(Args...), kEnumFailure> {
    static R Call(Args...) {
        if constexpr (std::is_enum_v<R>) {
            return static_cast<R>(kEnumFailure);
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};

}  // namespace kelv::platform
