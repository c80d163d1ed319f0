// Fontconfig, bound when a font is first looked for among the host's installed fonts: a
// print whose fonts are all in the root's Fonts folder never asks, and the library (with
// the XML parser it brings) linked at start-up cost every process its mapping and
// relocations. The functions keep their own names through the macros below, so the
// font mapper reads as plain fontconfig calls; without the library the configuration
// is null and every other call fails the way fontconfig reports a failure (null, no match).
// Include after <fontconfig/fontconfig.h>, in the gfx area's sources only.
#pragma once

#include <fontconfig/fontconfig.h>

// clang-format off
#define KELV_FONTCONFIG_FUNCTIONS(X) \
    X(FcConfigDestroy) \
    X(FcConfigSubstitute) \
    X(FcDefaultSubstitute) \
    X(FcFontSetDestroy) \
    X(FcFontSort) \
    X(FcInitLoadConfigAndFonts) \
    X(FcPatternAddBool) \
    X(FcPatternAddInteger) \
    X(FcPatternAddString) \
    X(FcPatternCreate) \
    X(FcPatternDestroy) \
    X(FcPatternGetString)
// clang-format on

namespace kelv::platform::gfx {

struct FontconfigFunctions {
#define KELV_FONTCONFIG_POINTER(name) decltype(&::name) name;
    KELV_FONTCONFIG_FUNCTIONS(KELV_FONTCONFIG_POINTER)
#undef KELV_FONTCONFIG_POINTER
};

// The functions, bound on the first call (thread-safe); those the library does not
// give answer failure.
const FontconfigFunctions& FontconfigLibrary();

}  // namespace kelv::platform::gfx

#ifndef KELV_FONTCONFIG_NO_MACROS
// clang-format off
#define FcConfigDestroy (::kelv::platform::gfx::FontconfigLibrary().FcConfigDestroy)
#define FcConfigSubstitute (::kelv::platform::gfx::FontconfigLibrary().FcConfigSubstitute)
#define FcDefaultSubstitute (::kelv::platform::gfx::FontconfigLibrary().FcDefaultSubstitute)
#define FcFontSetDestroy (::kelv::platform::gfx::FontconfigLibrary().FcFontSetDestroy)
#define FcFontSort (::kelv::platform::gfx::FontconfigLibrary().FcFontSort)
#define FcInitLoadConfigAndFonts (::kelv::platform::gfx::FontconfigLibrary().FcInitLoadConfigAndFonts)
#define FcPatternAddBool (::kelv::platform::gfx::FontconfigLibrary().FcPatternAddBool)
#define FcPatternAddInteger (::kelv::platform::gfx::FontconfigLibrary().FcPatternAddInteger)
#define FcPatternAddString (::kelv::platform::gfx::FontconfigLibrary().FcPatternAddString)
#define FcPatternCreate (::kelv::platform::gfx::FontconfigLibrary().FcPatternCreate)
#define FcPatternDestroy (::kelv::platform::gfx::FontconfigLibrary().FcPatternDestroy)
#define FcPatternGetString (::kelv::platform::gfx::FontconfigLibrary().FcPatternGetString)
// clang-format on
#endif
