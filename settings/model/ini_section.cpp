// The model's INI file read a section at a time: the profile functions give the
// section's "key=value" lines, and keys are matched here by case-insensitive prefix of
// the whole line, so "duplex.enforced=" finds "DUPLEX.Enforced=on".
#include "settings/model/ini_section.h"

#include <cstring>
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
    std::vector<WCHAR> buffer;
    for (DWORD size = kSectionChunk; size <= kSectionLimit; size *= 2) {
        buffer.assign(size, 0);
        const DWORD got = read(buffer.data(), size);
        if (got + 2 < size) return std::u16string(buffer.data(), got + 1);
    }
    return std::u16string();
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
    int line_number = 0;
    int found = 0;
    const WCHAR* found_value = nullptr;
    for (const WCHAR* p = section; *p != 0;) {
        const size_t n = Length(p);
        ++line_number;
        if (line_number >= start_line && StartsWithNoCase(p, n, key, key_length)) {
            found = line_number;
            found_value = p + key_length;
            if (!last_match) break;
        }
        p += n + 1;
    }
    if (found == 0) return 0;
    const std::u16string v(found_value);
    *value = static_cast<WCHAR*>(GlobalAlloc(GPTR, (v.size() + 1) * sizeof(WCHAR)));
    if (*value == nullptr) return 0;
    std::memcpy(*value, v.c_str(), (v.size() + 1) * sizeof(WCHAR));
    return found;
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
