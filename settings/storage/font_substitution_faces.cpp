// The list of installed TrueType faces that the stamp font choice and the font
// substitution sheet offer: font enumeration callbacks that keep each TrueType face's
// full name once. Hard parts: the callbacks run inside the platform's enumeration (no
// exception may leave them; a failed allocation ends the enumeration through the
// success flag) and the list's 16-bit count and total must never wrap.
#include <cstring>

#include "settings/storage/font_substitution.h"

namespace kelv::settings {
namespace {

constexpr DWORD kWordLimit = 0xFFFF;

size_t BoundedLength(const WCHAR* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

bool Listed(const TrueTypeFontList* list, const WCHAR* name, size_t units) {
    for (const TrueTypeFontNode* node = list->head; node; node = node->next)
        if (BoundedLength(node->name, units + 1) == units &&
            std::memcmp(node->name, name, units * sizeof(WCHAR)) == 0)
            return true;
    return false;
}

}  // namespace

int CALLBACK CollectTrueTypeFaces(const LOGFONTW* font, const TEXTMETRICW*, DWORD font_type, LPARAM data) {
    auto* list = reinterpret_cast<TrueTypeFontList*>(data);
    if (!list || !font) return 0;
    if (!(font_type & TRUETYPE_FONTTYPE)) return 1;
    const WCHAR* full_name = reinterpret_cast<const ENUMLOGFONTW*>(font)->elfFullName;
    const size_t units = BoundedLength(full_name, LF_FULLFACESIZE - 1);
    if (Listed(list, full_name, units)) return 1;
    const DWORD bytes = static_cast<DWORD>((units + 1) * sizeof(WCHAR));
    if (list->count >= kWordLimit || list->total_bytes + bytes > kWordLimit) return 1;
    auto* node = static_cast<TrueTypeFontNode*>(GlobalAlloc(GPTR, sizeof(TrueTypeFontNode)));
    auto* name = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes));
    if (!node || !name) {
        GlobalFree(node);
        GlobalFree(name);
        list->succeeded = 0;
        return 0;
    }
    std::memcpy(name, full_name, units * sizeof(WCHAR));
    node->name = name;
    TrueTypeFontNode** tail = &list->head;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    ++list->count;
    list->total_bytes = static_cast<WORD>(list->total_bytes + bytes);
    return 1;
}

int CALLBACK EnumTrueTypeFamilies(const LOGFONTW* font, const TEXTMETRICW*, DWORD font_type, LPARAM data) {
    auto* list = reinterpret_cast<TrueTypeFontList*>(data);
    if (!list || !font) return 0;
    if (font_type & TRUETYPE_FONTTYPE) {
        WCHAR family[LF_FACESIZE] = {};
        std::memcpy(family, font->lfFaceName,
                    BoundedLength(font->lfFaceName, LF_FACESIZE - 1) * sizeof(WCHAR));
        (void)EnumFontFamiliesW(list->dc, family, CollectTrueTypeFaces, data);
    }
    return list->succeeded ? 1 : 0;
}

void FreeTrueTypeFontList(TrueTypeFontList** owner) {
    if (!owner || !*owner) return;
    TrueTypeFontList* list = *owner;
    for (TrueTypeFontNode* node = list->head; node;) {
        TrueTypeFontNode* next = node->next;
        GlobalFree(node->name);
        GlobalFree(node);
        node = next;
    }
    GlobalFree(list->table);
    GlobalFree(list->device_fonts);
    GlobalFree(list);
    *owner = nullptr;
}

}  // namespace kelv::settings
