// The error-text formatter of DevQueryPrintEx: a small printf of its own that writes
// whole pieces into a bounded buffer and counts what the whole text needs.
#include <cstdarg>
#include <cstring>
#include <string>

#include "ui/kelvui.h"

namespace kelv::ui {

DWORD FormatErrorText(HINSTANCE resources, WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    DWORD written = 0;
    DWORD total = 1;  // the terminator
    bool full = false;
    // Writes one piece whole; after the first piece that does not fit nothing more is
    // written, and only the needed count goes on.
    auto piece = [&](const WCHAR* text, size_t length) -> bool {
        total += static_cast<DWORD>(length);
        if (!full && buffer != nullptr && size > 0 && written + length <= size - 1) {
            std::memcpy(buffer + written, text, length * sizeof(WCHAR));
            written += static_cast<DWORD>(length);
            return true;
        }
        full = true;
        return needed != nullptr;
    };
    for (const WCHAR* p = format; p != nullptr && *p != 0; ++p) {
        bool go = true;
        if (*p != u'%' || p[1] == 0) {
            go = piece(p, 1);
        } else {
            const WCHAR kind = *++p;
            WCHAR text[257] = {};
            switch (kind) {
                case u'!': {
                    const UINT id = va_arg(args, UINT);
                    const int n = LoadStringW(resources, id, text, 257);
                    go = piece(text, n > 0 ? static_cast<size_t>(n) : 0);
                    break;
                }
                case u'X':
                case u'x':
                case u'u':
                case u'd': {
                    const DWORD value = va_arg(args, DWORD);
                    const WCHAR spec[4] = {u'%', u'l', kind, 0};
                    const int n = wsprintfW(text, spec, value);
                    go = piece(text, n > 0 ? static_cast<size_t>(n) : 0);
                    break;
                }
                case u'c': {
                    const WCHAR c = static_cast<WCHAR>(va_arg(args, int));
                    go = piece(&c, 1);
                    break;
                }
                case u's': {
                    const WCHAR* s = va_arg(args, const WCHAR*);
                    if (s == nullptr) s = u" ";
                    go = piece(s, std::char_traits<char16_t>::length(s));
                    break;
                }
                default:
                    go = piece(&kind, 1);
                    break;
            }
        }
        if (!go) break;
    }
    va_end(args);
    if (buffer != nullptr && size > 0) {
        buffer[written] = 0;
        buffer[size - 1] = 0;
    }
    if (needed != nullptr) *needed = total;
    return written;
}

}  // namespace kelv::ui

