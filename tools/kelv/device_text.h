// Texts that come from a device, a model or the store, made safe for the terminal: their
// control characters (C0, DEL and the C1 range, raw or as UTF-8 writes it) are shown as
// \xHH, so none can move the cursor, retitle the window nor forge lines of a listing.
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
        // The bytes of one whole UTF-8 sequence starting here, or 0.
        int whole = 0;
        if (*p >= 0xc2 && *p <= 0xf4) {
            const int n = *p >= 0xf0 ? 4 : *p >= 0xe0 ? 3 : 2;
            whole = n;
            for (int i = 1; i < n && whole; ++i)
                if (p[i] < 0x80 || p[i] > 0xbf) whole = 0;
        }
        if (*p < 0x20 || *p == 0x7f || (*p >= 0x80 && *p <= 0x9f)) {
            // C0, DEL, and a raw C1 byte, which a terminal in 8-bit mode obeys.
            escape(*p);
        } else if (whole == 2 && *p == 0xc2 && p[1] <= 0x9f) {
            escape(p[0]);
            escape(p[1]);
            ++p;
        } else if (whole) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(whole));
            p += whole - 1;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

// A text of several lines (a box's message, a report): each line made safe as above, its
// line breaks kept.
inline std::string PrintableLines(const std::string& text) {
    std::string out;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool crlf = end != std::string::npos && !line.empty() && line.back() == '\r';
        if (crlf) line.pop_back();
        out += Printable(line.c_str());
        if (end == std::string::npos) break;
        out += crlf ? "\r\n" : "\n";
        start = end + 1;
    }
    return out;
}

// A text on one line of a listing: its line breaks as \r and \n, the rest made safe.
inline std::string PrintableOneLine(const std::string& text) {
    std::string marked;
    for (char c : text)
        marked += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return Printable(marked.c_str());
}

}  // namespace kelv::tool
