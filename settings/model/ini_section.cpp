// The model's INI file read a section at a time: the profile functions give the
// section's "key=value" lines, and keys are matched here by case-insensitive prefix of
// the whole line, so "duplex.enforced=" finds "DUPLEX.Enforced=on".
#include "settings/model/ini_section.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kelv::settings {
namespace {

constexpr DWORD kSectionChunk = 4096;
constexpr DWORD kSectionLimit = 1u << 22;  // 4 M characters: no model's section is larger

char16_t Fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool StartsWithNoCase(const WCHAR* line, size_t line_length, const WCHAR* key, size_t key_length) {
    if (line_length <= key_length) return false;
    for (size_t i = 0; i < key_length; ++i)
        if (Fold(line[i]) != Fold(key[i])) return false;
    return true;
}

size_t Length(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The profile function's double-NUL list into a vector of names or lines.
std::vector<std::u16string> SplitList(const WCHAR* list) {
    std::vector<std::u16string> out;
    if (list == nullptr) return out;
    for (const WCHAR* p = list; *p != 0; p += Length(p) + 1) out.emplace_back(p);
    return out;
}

// Reads a list with a profile function, growing the buffer until it fits.
template <class Reader>
std::u16string ReadList(Reader read) {
    for (DWORD size = kSectionChunk; size <= kSectionLimit; size *= 2) {
        // Left unfilled: the reader writes every character it answers and the NUL after.
        const std::unique_ptr<WCHAR[]> buffer(new WCHAR[size]);
        buffer[0] = buffer[1] = 0;
        const DWORD got = read(buffer.get(), size);
        if (got + 2 < size) return std::u16string(buffer.get(), got + 1);
    }
    return std::u16string();
}

// Orders keys of the same length as the walk matches them: case ignored.
int CompareNoCase(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The first line at or after `start_line` that is longer than `key` and starts with it;
// `*number` is 0 when none. A walk of the whole section (or to the first match).
const WCHAR* WalkForKey(int start_line, bool last_match, const WCHAR* section, const WCHAR* key,
                        size_t key_length, int* number) {
    int line_number = 0;
    *number = 0;
    const WCHAR* found_value = nullptr;
    for (const WCHAR* p = section; *p != 0;) {
        const size_t n = Length(p);
        ++line_number;
        if (line_number >= start_line && StartsWithNoCase(p, n, key, key_length)) {
            *number = line_number;
            found_value = p + key_length;
            if (!last_match) break;
        }
        p += n + 1;
    }
    return found_value;
}

std::u16string CutValue(const WCHAR* value) {
    std::u16string v(value);
    if (v.size() > kIniValueChars) v.resize(kIniValueChars);
    return v;
}

}  // namespace

BOOL HasIniSection(const WCHAR* path, const WCHAR* name) {
    if (path == nullptr || name == nullptr) return FALSE;
    const std::u16string list =
        ReadList([&](WCHAR* b, DWORD s) { return GetPrivateProfileSectionNamesW(b, s, path); });
    for (const std::u16string& section : SplitList(list.c_str()))
        if (lstrcmpiW(section.c_str(), name) == 0) return TRUE;
    return FALSE;
}

BOOL GetIniSectionName(const WCHAR* path, WCHAR* buffer, DWORD size, const WCHAR* model_name) {
    if (path == nullptr || buffer == nullptr || model_name == nullptr) return FALSE;
    std::u16string name(model_name);
    for (char16_t& c : name)
        if (c == u' ' || c == u'/' || c == u'-') c = u'_';
    if (!HasIniSection(path, name.c_str())) name = u"default";
    if (name.size() + 1 > size) return FALSE;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

WCHAR* ReadIniSection(const WCHAR* path, const WCHAR* section) {
    if (path == nullptr || section == nullptr) return nullptr;
    const std::u16string list =
        ReadList([&](WCHAR* b, DWORD s) { return GetPrivateProfileSectionW(section, b, s, path); });
    if (list.empty() || list[0] == 0) return nullptr;
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (list.size() + 2) * sizeof(WCHAR)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, list.data(), list.size() * sizeof(WCHAR));
    return block;
}

int FindIniKeyInSection(int start_line, BOOL last_match, const WCHAR* section, const WCHAR* key,
                        WCHAR** value) {
    if (section == nullptr || key == nullptr || value == nullptr || *value != nullptr) return 0;
    const size_t key_length = Length(key);
    if (key_length >= kIniKeyLimit) return 0;
    int found = 0;
    const WCHAR* found_value = WalkForKey(start_line, last_match != FALSE, section, key, key_length, &found);
    if (found == 0) return 0;
    const std::u16string v(found_value);
    *value = static_cast<WCHAR*>(GlobalAlloc(GPTR, (v.size() + 1) * sizeof(WCHAR)));
    if (*value == nullptr) return 0;
    std::memcpy(*value, v.c_str(), (v.size() + 1) * sizeof(WCHAR));
    return found;
}

IniKeyIndex::IniKeyIndex(const WCHAR* section) : section_(section) {
    if (section == nullptr) return;
    int number = 0;
    for (const WCHAR* p = section; *p != 0;) {
        const size_t n = Length(p);
        ++number;
        // A key ending in its only "=" can start a line only where the line's first "=" is.
        for (size_t i = 0; i < n; ++i) {
            if (p[i] != u'=') continue;
            lines_.push_back({p, i + 1, number});
            break;
        }
        p += n + 1;
    }
    std::sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
        if (a.key_length != b.key_length) return a.key_length < b.key_length;
        const int order = CompareNoCase(a.text, b.text, a.key_length);
        return order != 0 ? order < 0 : a.number < b.number;
    });
}

int IniKeyIndex::Find(int start_line, const WCHAR* key, const WCHAR** value) const {
    if (section_ == nullptr || key == nullptr || value == nullptr) return 0;
    const size_t key_length = Length(key);
    if (key_length >= kIniKeyLimit) return 0;
    const bool indexed = key_length > 0 && key[key_length - 1] == u'=' &&
                         std::char_traits<char16_t>::find(key, key_length - 1, u'=') == nullptr;
    if (!indexed) {
        // Any other key may start lines by other parts: walked as before.
        int number = 0;
        const WCHAR* found = WalkForKey(start_line, false, section_, key, key_length, &number);
        if (number != 0) *value = found;
        return number;
    }
    auto at = std::lower_bound(lines_.begin(), lines_.end(), key, [&](const Line& line, const WCHAR* k) {
        if (line.key_length != key_length) return line.key_length < key_length;
        return CompareNoCase(line.text, k, key_length) < 0;
    });
    for (; at != lines_.end() && at->key_length == key_length; ++at) {
        if (CompareNoCase(at->text, key, key_length) != 0) break;
        // The line must be longer than the key.
        if (at->number < start_line || at->text[key_length] == 0) continue;
        *value = at->text + key_length;
        return at->number;
    }
    return 0;
}

BOOL FindIniKeyValue(const WCHAR* section, const WCHAR* key, std::u16string* value) {
    if (value == nullptr) return FALSE;
    WCHAR* found = nullptr;
    if (FindIniKeyInSection(1, FALSE, section, key, &found) == 0) return FALSE;
    *value = CutValue(found);
    GlobalFree(found);
    return TRUE;
}

BOOL ParseIniValueName(const IniValueName* names, size_t count, const WCHAR* text, int32_t* value) {
    if (text == nullptr || value == nullptr) return FALSE;
    for (size_t i = 0; names != nullptr && i < count; ++i) {
        if (lstrcmpiW(names[i].name, text) == 0) {
            *value = names[i].value;
            return TRUE;
        }
    }
    if (text[0] < u'0' || text[0] > u'9') return FALSE;
    uint32_t v = 0;
    for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - u'0');
    *value = static_cast<int32_t>(v);
    return TRUE;
}

WCHAR* ReadIniValue(const WCHAR* model_name, const WCHAR* path, const WCHAR* key) {
    WCHAR section_name[MAX_PATH] = {};
    if (!GetIniSectionName(path, section_name, MAX_PATH, model_name)) return nullptr;
    WCHAR* section = ReadIniSection(path, section_name);
    if (section == nullptr) return nullptr;
    const std::u16string full_key = std::u16string(key) + u"=";
    WCHAR* value = nullptr;
    FindIniKeyInSection(1, FALSE, section, full_key.c_str(), &value);
    GlobalFree(section);
    return value;
}

}  // namespace kelv::settings
