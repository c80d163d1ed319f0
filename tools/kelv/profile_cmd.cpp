// kelv profile FILE [R,G,B ...]: loads an ICC input profile the way the colour matching
// of a job does and shows what it made of it: the transform kind (or the refusal code
// and why), the matrix in 16.16, curve samples, and pixels converted to sRGB.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "graphics/color_engine.h"

namespace kelv::tool {
namespace {

using namespace kelv::graphics;

// The && order matters: the range checks run only once sscanf has stored all three numbers, so no
// element of rgb is compared while unset. On false, rgb may be partly filled.
bool ParsePixel(const std::string& text, int rgb[3]) {
    return std::sscanf(text.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3 && rgb[0] >= 0 && rgb[0] <= 255 &&
           rgb[1] >= 0 && rgb[1] <= 255 && rgb[2] >= 0 && rgb[2] <= 255;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: kelv profile FILE [R,G,B ...]\n");
        return 2;
    }
    std::string data, why;
    // An oversized file is worded like a refusal by the loader, with a profile code of its own,
    // because the file was found but does not qualify as a profile. Other failures are plain read
    // errors without a code. Both exit with 1.
    if (const BoundedRead read = ReadBoundedFile(args[0], kMaxProfileBytes, &data, &why); read != BoundedRead::kRead) {
        if (read == BoundedRead::kTooLarge) {
            std::fprintf(stderr, "kelv profile: %s cannot be used for colour matching: it is %s (code %d)\n",
                         args[0].c_str(), why.c_str(), kProfileUnreadable);
        } else {
            std::fprintf(stderr, "kelv profile: cannot read %s: %s\n", args[0].c_str(), why.c_str());
        }
        return 1;
    }
    ColorTransform t;
    std::memset(&t, 0, sizeof t);
    const int code = LoadIccProfileBytes(&t, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (code != kProfileLoaded) {
        // A version 4 profile is named as such: its curves are what the loader cannot read.
        const bool v4 = data.size() > 8 && data[8] == 4;
        // The version hint comes from the raw header, where byte 8 is the major version, and not
        // from the loader's code, so it can follow whichever reason the code gives.
        std::fprintf(stderr, "kelv profile: %s cannot be used for colour matching: %s%s (code %d)\n", args[0].c_str(),
                     ProfileCodeText(code), v4 ? "; it is a version 4 profile: give its version 2 form" : "", code);
        return 1;
    }
    std::printf("%s: %s transform\n", args[0].c_str(), t.kind == kTransformGrid ? "grid (17x17x17)" : "matrix");
    if (t.kind == kTransformMatrix) {
        // The matrix entries are 16.16 fixed point, so dividing by 65536 gives the real factor: a
        // stored 32768 prints as 0.50000. Each printed row takes three consecutive entries.
        for (int row = 0; row < 3; ++row)
            std::printf("  %-5s %9.5f %9.5f %9.5f\n", row == 0 ? "red" : row == 1 ? "green" : "blue",
                        t.matrix[row * 3] / 65536.0, t.matrix[row * 3 + 1] / 65536.0, t.matrix[row * 3 + 2] / 65536.0);
    }
    std::printf("  curves at 0, 64, 128, 192, 255:");
    for (int c = 0; c < 3; ++c) {
        std::printf("%s", c ? " |" : "");
        for (int i : {0, 64, 128, 192, 255}) std::printf(" %u", t.curves[c][i]);
    }
    std::printf("\n");
    // The usage check above guarantees args[0], so begin() + 1 is valid and gives an empty list
    // when only FILE was given.
    std::vector<std::string> pixels(args.begin() + 1, args.end());
    if (pixels.empty()) pixels = {"255,255,255", "128,128,128", "0,0,0", "255,0,0", "0,255,0", "0,0,255"};
    int status = 0;
    for (const std::string& text : pixels) {
        int rgb[3];
        // A malformed pixel does not end the run: the remaining ones are still converted, and the
        // exit status becomes 2 at the end.
        if (!ParsePixel(text, rgb)) {
            std::fprintf(stderr, "kelv profile: %s is not R,G,B with values 0-255\n", text.c_str());
            status = 2;
            continue;
        }
        // The transform works on blue, green, red order, so 255,128,0 goes in as the bytes 0, 128,
        // 255. The result is in the same order, which is why out is printed from index 2 down to
        // 0.
        const BYTE pixel[3] = {static_cast<BYTE>(rgb[2]), static_cast<BYTE>(rgb[1]), static_cast<BYTE>(rgb[0])};
        BYTE out[3];
        ApplyColorTransform(&t, pixel, out, 1);
        std::printf("  %3d,%3d,%3d -> %3d,%3d,%3d\n", rgb[0], rgb[1], rgb[2], out[2], out[1], out[0]);
    }
    // Bad pixels use continue rather than return so that control always gets here once a profile
    // has loaded.
    FreeColorTransform(&t);
    return status;
}

// What "kelv help profile" prints.
constexpr char kHelp[] = R"(usage: kelv profile FILE [R,G,B ...]

Loads an ICC input profile as a print job's colour matching does and shows
the transform: its 16.16 matrix, curve samples and pixels converted to sRGB
(white, grey, black and the primaries unless pixels are given). A profile
the loader refuses is named with its code and reason (exit status 1).

example:
  kelv profile /usr/share/color/icc/sRGB.icc 255,128,0

reference: docs/kelv-profile.md
)";

// Run has no direct caller here; it is reached through the pointer registered with the command's
// name and help text.
const CommandRegistrar kRegistrar({"profile", "load an ICC input profile and convert pixels", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
