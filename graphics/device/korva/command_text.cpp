// Setters of the command layer that carry text: form names and form records. The
// UTF-16 text is converted to the system's ANSI code page and sent up to its first
// zero byte; a failed conversion sends nothing.
#include <cstring>
#include <vector>

#include "device/korva/command_layer_internal.h"
#include "win/nls.h"

namespace kelv::device {

namespace {

// ANSI bytes of `count` characters, cut at the first zero byte; false when conversion fails.
bool ToAnsi(uint32_t count, const char16_t* text, std::vector<uint8_t>& out) {
    out.clear();
    if (count == 0) return true;
    if (text == nullptr || count > 0x7FFFFFFF) return false;
    const auto* wide = reinterpret_cast<LPCWSTR>(text);
    int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(n) + 1, 0);
    if (WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(count), buffer.data(), n, nullptr, nullptr) !=
        n) {
        return false;
    }
    size_t length = std::strlen(buffer.data());
    out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return true;
}

}  // namespace

int SendTextEE(CommandLayer* l, uint32_t count, const char16_t* text) {
    std::vector<uint8_t> ansi;
    if (l == nullptr || !ToAnsi(count, text, ansi)) return -1;
    return EmitFormName(l->stream, static_cast<uint32_t>(ansi.size()), ansi.data());
}

int SendTextEH(CommandLayer* l, uint32_t count, const char16_t* text) {
    std::vector<uint8_t> ansi;
    if (l == nullptr || !ToAnsi(count, text, ansi)) return -1;
    return EmitOverlayName(l->stream, static_cast<uint32_t>(ansi.size()), ansi.data());
}

int SendFormRecord(CommandLayer* l, const FormRecord& record, const char16_t* name) {
    std::vector<uint8_t> ansi;
    if (l == nullptr || name == nullptr) return -1;
    uint32_t count = 0;
    while (name[count] != 0 && (record.count == 0 || count < record.count)) ++count;
    if (!ToAnsi(count, name, ansi)) return -1;
    return EmitFormRecord(l->stream, static_cast<uint32_t>(ansi.size()), ansi.data(), record.matrix,
                          record.kind, record.code, record.width, record.height);
}

}  // namespace kelv::device
