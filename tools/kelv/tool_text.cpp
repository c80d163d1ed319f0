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

}  // namespace kelv::tool
