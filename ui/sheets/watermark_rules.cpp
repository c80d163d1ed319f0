// Watermark texts, the stored form's path and the locked stamp store (watermark_rules.h).
#include "watermark_rules.h"

#include <cstring>

#include "printer_data_lock.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"
#include "win/nls.h"

namespace kelv::ui {
namespace {

// ANSI bytes of one unit in the system code page; 0 when it has none.
int AnsiBytes(WCHAR c) {
    // Each UTF-16 unit is converted on its own, so the two halves of a surrogate pair are measured
    // separately, not as one character.
    char bytes[8] = {};
    return WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, static_cast<int>(sizeof bytes), nullptr, nullptr);
}

// Sums the bytes unit by unit. A unit whose conversion fails counts as 2, the width of a
// double-byte character, so a folder or name holding one reaches its limit sooner rather than
// later.
size_t AnsiLength(const std::u16string& text) {
    size_t total = 0;
    for (WCHAR c : text) {
        const int n = AnsiBytes(c);
        total += n > 0 ? static_cast<size_t>(n) : 2;
    }
    return total;
}

// Size in bytes with the terminator included, as the string settings are written: "AB" gives 6.
// The scan has no bound, so the text must be terminated beforehand.
LONG TextBytes(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return static_cast<LONG>((n + 1) * sizeof(WCHAR));
}

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// Compares whole parts between separators, so "C:\a..b" passes while "C:\a\.." is caught: its
// parts start at 0, 3 and 5, and the last one equals "..". With a trailing separator the final
// part is empty and start equals the size, which compare still accepts.
bool HasParentPart(const std::u16string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (path.compare(start, end - start, u"..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool IsDriveLetter(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A string setting's text, within its field.
bool ReadText(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, settings::DDMID id,
              WCHAR* out, size_t units) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* text = nullptr;
    if (settings::GetItemValue(id, devmode, printer_data, &type, &size, &text) != settings::kItemDone ||
        type != settings::kTypeString || text == nullptr)
        return false;
    // The reported size is in bytes and becomes units here. A size of zero or less gives an empty
    // text, which still counts as read.
    const size_t field = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    const std::u16string value = TextWithinField(text, field < units ? field : units);
    // One unit is kept for the terminator, so a text that fills all of `units` loses its last
    // unit.
    const size_t n = value.size() < units ? value.size() : units - 1;
    std::memcpy(out, value.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return true;
}

bool ReadNumber(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, settings::DDMID id,
                uint64_t* value) {
    WORD type = 0;
    LONG size = 0;
    // The slot starts at zero and is then masked to the width of the reported type. A 16-bit value
    // is not sign-extended: a stored -1 comes back as 65535.
    uint64_t slot = 0;
    if (settings::GetItemValue(id, devmode, printer_data, &type, &size, &slot) != settings::kItemDone) return false;
    switch (type) {
        case settings::kTypeOnOff:
        case settings::kTypeByte: *value = slot & 0xFF; break;
        case settings::kTypeInt16:
        case settings::kTypeUInt16: *value = slot & 0xFFFF; break;
        default: *value = slot & 0xFFFFFFFF; break;
    }
    return true;
}

}  // namespace

BOOL MakeStampNameFromText(const WCHAR* text, size_t units, WCHAR (&out)[settings::kStampNameUnits]) {
    // Terminated before the null check, so a refused call also leaves an empty name.
    out[0] = 0;
    if (text == nullptr) return FALSE;
    size_t bytes = 0;
    size_t taken = 0;
    // `taken + 1` reserves the terminator's place in `out`, a limit separate from the byte count.
    // The index is tested before the unit is read, so a text without a NUL is not read past
    // `units`.
    for (size_t i = 0; i < units && text[i] != 0 && taken + 1 < settings::kStampNameUnits; ++i) {
        const int n = AnsiBytes(text[i]);
        const size_t need = n > 0 ? static_cast<size_t>(n) : 1;
        // A double-byte character that would end past byte 32 is left out whole.
        if (bytes + need > kStampNameBytes) break;
        bytes += need;
        out[taken++] = text[i];
    }
    out[taken] = 0;
    return TRUE;
}

// A null field gives an empty string. The bound is tested before each unit is read, which lets a
// completely filled field go without a terminator.
std::u16string TextWithinField(const WCHAR* field, size_t units) {
    if (field == nullptr) return {};
    size_t n = 0;
    while (n < units && field[n] != 0) ++n;
    return std::u16string(field, n);
}

BOOL BuildStoredFormPath(const WCHAR* folder, const WCHAR* name, const WCHAR* extension, std::u16string* path) {
    if (folder == nullptr || name == nullptr || extension == nullptr || path == nullptr) return FALSE;
    const std::u16string dir(folder);
    const std::u16string file(name);
    // The length test comes first because the three index reads depend on it. Relative paths,
    // network paths and drive-relative ones such as "C:forms" all fail here.
    if (dir.size() < 3 || !IsDriveLetter(dir[0]) || dir[1] != u':' || !IsSeparator(dir[2])) return FALSE;
    if (HasParentPart(dir) || AnsiLength(dir) > kStoredFormFolderBytes) return FALSE;
    // Starts at 2 to step over the drive's own colon; any later colon or control character refuses
    // the folder.
    for (size_t i = 2; i < dir.size(); ++i)
        if (dir[i] < 0x20 || dir[i] == u':') return FALSE;
    // The limit is in bytes, so four double-byte characters already fill the name.
    if (file.empty() || file == u"." || file == u".." || AnsiLength(file) > kStoredFormNameBytes) return FALSE;
    // A dot inside the name is allowed; only the names "." and ".." are refused as a whole.
    for (WCHAR c : file)
        if (c < 0x20 || IsSeparator(c) || c == u':') return FALSE;
    std::u16string result = dir;
    // A folder that already ends in a separator gets no second one: "C:\" with "A" and "frm" gives
    // "C:\A.frm". The extension is passed without its dot, and `*path` changes only once every
    // check has passed.
    if (!IsSeparator(result.back())) result.push_back(u'\\');
    result += file;
    result.push_back(u'.');
    result += extension;
    *path = std::move(result);
    return TRUE;
}

int StoreStampUnderLock(const WCHAR* printer_name, HANDLE printer, const settings::StampRecord* record,
                        settings::ModelContext* context) {
    // The lock object lives until the store's result has been computed, so the whole store runs
    // within its scope. Without the lock nothing is attempted and the caller gets the write
    // failure code.
    PrinterDataLock lock(printer_name);
    if (!lock.held()) return settings::kStampWriteFailed;
    return settings::StoreStamp(printer, record, context);
}

int StoreStampUnderLockAt(const WCHAR* printer_name, HANDLE printer, const settings::StampRecord* record,
                          const settings::StampPlace& place) {
    // Same locking as StoreStampUnderLock, for a caller that names the place itself instead of
    // giving a model context.
    PrinterDataLock lock(printer_name);
    if (!lock.held()) return settings::kStampWriteFailed;
    return settings::StoreStampAt(printer, record, place);
}

int DeleteStampUnderLock(const WCHAR* printer_name, HANDLE printer, const WCHAR* name,
                         settings::ModelContext* context) {
    // Deleting takes the same kind of lock as storing, so a removal does not fall between a
    // store's limit check and its write. A lock that is not held is reported with the delete code,
    // not the write code.
    PrinterDataLock lock(printer_name);
    if (!lock.held()) return settings::kStampDeleteFailed;
    return settings::DeleteStoredStamp(printer, name, context);
}

BOOL ReadStampSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                       settings::StampRecord* record) {
    if (record == nullptr) return FALSE;
    *record = settings::StampRecord{};
    // Numbers are collected in locals and copied only after every read has succeeded. After FALSE
    // the record may already hold the name or text, so it must not be used.
    uint64_t colour = 0, code = 0, light = 0, frame = 0, position = 0, fixed = 0;
    if (!ReadText(devmode, printer_data, 297, record->name, settings::kStampNameUnits) ||
        !ReadText(devmode, printer_data, 299, record->text, settings::kStampTextUnits) ||
        !ReadNumber(devmode, printer_data, 301, &colour) || !ReadNumber(devmode, printer_data, 300, &code) ||
        !ReadNumber(devmode, printer_data, 1287, &light) || !ReadNumber(devmode, printer_data, 302, &frame) ||
        !ReadNumber(devmode, printer_data, 303, &position) || !ReadNumber(devmode, printer_data, 1288, &fixed))
        return FALSE;
    WORD type = 0;
    LONG size = 0;
    const LOGFONTW* font = nullptr;
    if (settings::GetItemValue(304, devmode, printer_data, &type, &size, &font) != settings::kItemDone ||
        font == nullptr)
        return FALSE;
    // Copied out of the settings' memory, so the record keeps no pointer into it.
    std::memcpy(&record->font, font, sizeof(LOGFONTW));
    // The face is a field of its own: whatever follows it is no part of the name.
    record->font.lfFaceName[LF_FACESIZE - 1] = 0;
    // The pairing of fields and settings must match WriteStampSettings: 300 is style1, 1287 is
    // style2, 302 is style3 and 1288 is style4.
    record->color = static_cast<LONG>(colour);
    record->style1 = static_cast<WORD>(code);
    record->style2 = static_cast<LONG>(light);
    record->style3 = static_cast<WORD>(frame);
    record->position = static_cast<WORD>(position);
    record->style4 = static_cast<LONG>(fixed);
    return TRUE;
}

BOOL WriteStampSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                        const settings::StampRecord& record) {
    // Works on a copy because the record is const and its last units are overwritten. Those
    // terminators are what stop TextBytes inside the name and text arrays.
    settings::StampRecord clean = record;
    clean.name[settings::kStampNameUnits - 1] = 0;
    clean.text[settings::kStampTextUnits - 1] = 0;
    clean.font.lfFaceName[LF_FACESIZE - 1] = 0;
    using settings::SetItemValueDirect;
    constexpr int kDone = settings::kItemDone;
    // The chain stops at the first refusal, and settings written before it stay changed. Values
    // are narrowed to their setting: a colour of -1 goes through uint32_t and is passed as
    // 0xFFFFFFFF without sign extension, any nonzero style2 or style4 becomes 1, and a style3 of
    // 0x0102 is stored as 2.
    return SetItemValueDirect(devmode, printer_data, 297, settings::kTypeString, TextBytes(clean.name), clean.name) == kDone &&
           SetItemValueDirect(devmode, printer_data, 299, settings::kTypeString, TextBytes(clean.text), clean.text) == kDone &&
           SetItemValueDirect(devmode, printer_data, 301, settings::kTypeUInt32, 4,
                              static_cast<uint64_t>(static_cast<uint32_t>(clean.color))) == kDone &&
           SetItemValueDirect(devmode, printer_data, 1287, settings::kTypeOnOff, 4,
                              static_cast<uint64_t>(clean.style2 != 0)) == kDone &&
           SetItemValueDirect(devmode, printer_data, 302, settings::kTypeByte, 1,
                              static_cast<uint64_t>(clean.style3 & 0xFF)) == kDone &&
           SetItemValueDirect(devmode, printer_data, 303, settings::kTypeUInt16, 2,
                              static_cast<uint64_t>(clean.position)) == kDone &&
           SetItemValueDirect(devmode, printer_data, 1288, settings::kTypeOnOff, 4,
                              static_cast<uint64_t>(clean.style4 != 0)) == kDone &&
           SetItemValueDirect(devmode, printer_data, 300, settings::kTypeByte, 1,
                              static_cast<uint64_t>(clean.style1 & 0xFF)) == kDone &&
           SetItemValueDirect(devmode, printer_data, 304, settings::kTypeLogFont, static_cast<LONG>(sizeof(LOGFONTW)),
                              static_cast<const void*>(&clean.font)) == kDone;
}

}  // namespace kelv::ui
