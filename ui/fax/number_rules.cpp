// Number rules of the fax recipients.
#include "ui/fax/number_rules.h"

namespace kelv::ui {

UINT CheckRelayNumbers(const WCHAR* text) {
    if (text == nullptr) return kMsgRelayEntry;
    int length = 0;  // characters of the current entry
    int commas = 0;
    for (const WCHAR* p = text; *p != 0; ++p) {
        const WCHAR c = *p;
        const WCHAR next = p[1];
        if (c == u',') {
            if (length == 0) return kMsgRelayEntry;
            if (++commas > 19) return kMsgRelayTooMany;
            length = 0;
            continue;
        }
        if (c == u'#') {
            if (length != 0 || next == 0 || next == u'#' || next == u'*' || next == u',' || next == u'0')
                return kMsgRelayEntry;
            length = 1;
            continue;
        }
        if (c == u'0' && length == 0) {
            if (next == 0 || next == u',' || next == u'0') return kMsgRelayEntry;
            length = 1;
            continue;
        }
        if (c == u'*' && !(next == u'*' || next == u',' || next == 0)) return kMsgRelayEntry;
        if (length >= 2) return kMsgRelayEntry;
        ++length;
    }
    return 0;
}

bool CheckBoxPassword(const WCHAR* text) {
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0 && n < 5) ++n;
    return n == 0 || n == 4;
}

}  // namespace kelv::ui
