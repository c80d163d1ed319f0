// Text of the command line (UTF-8) to and from the driver's UTF-16, through the
// platform's own conversion so kelv sees text as the driver does.
#include "command.h"
#include "win/nls.h"

namespace kelv::tool {

std::u16string Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(chars > 0 ? chars : 0), u'\0');
    if (chars > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), chars);
    return out;
}

std::string Narrow(const char16_t* text) {
    if (text == nullptr || *text == u'\0') return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(out.size() - 1);  // the NUL
    return out;
}

std::string Narrow(const std::u16string& text) { return Narrow(text.c_str()); }

bool AnsiFromUtf8(const std::string& utf8, std::string* ansi) {
    ansi->clear();
    if (utf8.empty()) return true;
    const int chars =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (chars <= 0) return false;
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), chars);
    // No best fit: a character the page lacks is refused, never replaced by a look-alike.
    BOOL used_default = FALSE;
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), chars, nullptr, 0, nullptr, &used_default);
    if (bytes <= 0 || used_default) return false;
    ansi->resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), chars, ansi->data(), bytes, nullptr, &used_default);
    return !used_default;
}

std::string Utf8FromAnsi(const char* ansi) {
    if (ansi == nullptr || *ansi == '\0') return {};
    const int chars = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (chars <= 1) return {};
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), chars);
    return Narrow(wide.c_str());
}

}  // namespace kelv::tool
