// Texts that come from a device, made safe for the terminal: its control characters
// (C0, DEL and the C1 range as UTF-8 writes it) are shown as \xHH, so a device can
// neither move the cursor, retitle the window nor forge lines of a listing.
#pragma once

#include <cstdio>
#include <string>

namespace kelv::tool {

inline std::string Printable(const char* text) {
    std::string out;
    if (!text) return out;
    auto escape = [&out](unsigned char c) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f) {
            escape(*p);
        } else if (*p == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) {
            escape(p[0]);
            escape(p[1]);
            ++p;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

}  // namespace kelv::tool
