// Reading the model's INI file: the section of a model, lines of a section matched by
// key prefix, and value names. Shared by the enforced settings, the DEVMODE field map
// and the trace settings.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "win/windows.h"

namespace kelv::settings {

// One (name, value) row of a value-name table.
struct IniValueName {
    const char16_t* name;
    int32_t value;
};

// The section for a model: its name with every space, "/" and "-" made "_" when the
// file has such a section, otherwise "default". FALSE when `size` (characters) is too
// small or an argument is missing.
[[nodiscard]] BOOL GetIniSectionName(const WCHAR* path, WCHAR* buffer, DWORD size, const WCHAR* model_name);
// TRUE when the file has a section of that name (names compare without case).
[[nodiscard]] BOOL HasIniSection(const WCHAR* path, const WCHAR* name);
// The whole section as "key=value" lines, each NUL-terminated, the list ending in an
// empty line; null when the section is empty or missing. A global block (GlobalFree).
WCHAR* ReadIniSection(const WCHAR* path, const WCHAR* section);

inline constexpr size_t kIniKeyLimit = 47;    // a key of this many characters never matches
inline constexpr size_t kIniValueChars = 31;  // a longer value is cut to this many
// The value of the first line that is longer than `key` and starts with it (case
// ignored), cut to 31 characters; FALSE when no line matches.
[[nodiscard]] BOOL FindIniKeyValue(const WCHAR* section, const WCHAR* key, std::u16string* value);
// The 1-based number of the first matching line at or after `start_line` (or, with
// `last_match`, of the last one); 0 when none. The value is a new global block; *value
// must be null on entry.
int FindIniKeyInSection(int start_line, BOOL last_match, const WCHAR* section, const WCHAR* key,
                        WCHAR** value);
// A value name of the table (first match, case ignored) or a decimal number (the run of
// digits from the first character); FALSE for anything else.
[[nodiscard]] BOOL ParseIniValueName(const IniValueName* names, size_t count, const WCHAR* text,
                                     int32_t* value);
// The lines of a section (as ReadIniSection gives it) indexed by key once, so that a
// lookup costs a search instead of a walk of the section. It points into the section,
// which must outlive it. Building it may throw std::bad_alloc.
class IniKeyIndex {
  public:
    explicit IniKeyIndex(const WCHAR* section);
    // As FindIniKeyInSection (first match), with *value pointing into the section.
    int Find(int start_line, const WCHAR* key, const WCHAR** value) const;

  private:
    struct Line {
        const WCHAR* text;
        size_t key_length;  // up to and with the line's first "="
        int number;
    };
    const WCHAR* section_;
    std::vector<Line> lines_;  // by folded key, then number
};

// A key made in place from its parts ("bin" "." "TRAY1" "="), for IniKeyIndex::Find: a
// model's start-up asks for a few hundred keys, most of them in no line.
class IniKeyText {
  public:
    IniKeyText(std::initializer_list<std::u16string_view> parts) {
        size_t length = 0;
        for (std::u16string_view part : parts) length += part.size();
        fits_ = length < kIniKeyLimit;
        if (!fits_) return;
        size_t at = 0;
        for (std::u16string_view part : parts) {
            std::memcpy(text_ + at, part.data(), part.size() * sizeof(WCHAR));
            at += part.size();
        }
        text_[at] = 0;
    }
    // Null for a key too long to match any line.
    const WCHAR* get() const { return fits_ ? text_ : nullptr; }

  private:
    WCHAR text_[kIniKeyLimit] = {};
    bool fits_ = false;
};

// The value of `key` in the model's section of the file (a global block), or null.
WCHAR* ReadIniValue(const WCHAR* model_name, const WCHAR* path, const WCHAR* key);

}  // namespace kelv::settings
