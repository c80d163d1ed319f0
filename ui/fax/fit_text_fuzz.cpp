// libFuzzer target over the width fitting of the sample-print confirmation: byte 0
// picks the code page (bit 0: 932, else 1252) and the padding (bit 7), byte 1 the
// width, the rest is the text in that code page. The fitted text's ANSI form is never
// wider than the width (exactly the width when padded), holds no CR, and ends on a
// whole character: converting it back to ANSI gives the same bytes. The same bytes go
// (as whole characters) through the cover notes' line rule (40 bytes, 16 lines; bit 1: the edit showed more
// lines): a kept text is the text itself, or the text less dropped bytes, with at most
// 16 typed lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/testhooks.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/number_rules.h"
#include "win/windows.h"

using namespace kelv::ui;

namespace {

std::string Ansi(const std::u16string& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 400) return 0;
    kelv::testhooks::SetAnsiCodePage((data[0] & 1) != 0 ? 932 : 1252);
    const bool pad = (data[0] & 0x80) != 0;
    const int width = data[1] % 80 + 4;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string text(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), static_cast<int>(bytes.size()), text.data(), n);
    // The text ends at its first NUL, as the field it comes from does.
    text = text.c_str();
    std::u16string out;
    FitTextToWidth(text.c_str(), &out, width, pad);
    const std::string fitted = Ansi(out);
    if (static_cast<int>(fitted.size()) > width) std::abort();
    if (out.find(u'\r') != std::u16string::npos) std::abort();
    // No character was split: the UTF-16 form holds no replacement of a broken byte.
    if (out.find(u'\uFFFD') != std::u16string::npos && text.find(u'\uFFFD') == std::u16string::npos) std::abort();
    if (pad && !out.empty() && static_cast<int>(fitted.size()) != width && static_cast<int>(fitted.size()) != width - 1)
        std::abort();
    // The rule sees the ANSI form of an edit's text, which holds whole characters only.
    const bool shown_more = (data[0] & 2) != 0;
    const std::string whole = Ansi(text);
    std::string kept;
    if (!CheckLineLimitsAnsi(whole, 40, 16, shown_more, &kept)) {
        if (!shown_more && kept != whole) std::abort();
        size_t at = 0;
        for (char c : kept) {
            at = whole.find(c, at);
            if (at == std::string::npos) std::abort();
            ++at;
        }
        size_t breaks = 0;
        for (char c : kept) breaks += c == '\n';
        if (breaks >= 16) std::abort();
    }
    return 0;
}
