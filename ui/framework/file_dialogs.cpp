// File buttons: an open or save file dialog set up from settings and resource strings,
// shown again until the chosen name passes its length, rule and accept checks, then
// stored in up to three text settings (folder, name, full path).
#include <cstring>
#include <string>

#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "win/commdlg.h"
#include "win/fs.h"

namespace kelv::ui {
namespace {

// Runs a Windows open or save dialog and vets the picked path before storing it. RunFileDialog
// starts a round with a zeroed work block, PrepareFileDialog fills it from settings and strings,
// and CheckChosenFile splits the result at the name offset, checks it and writes the settings. The
// path is edited in place and its directory part keeps the trailing backslash. Preparation must
// come before the dialog call, since the dialog record points into the work block.
constexpr size_t kDirectoryChars = 260;
constexpr size_t kFileChars = 261;
constexpr size_t kShortTextChars = 127;

// One dialog run's texts and record, zeroed before each run.
struct FileDialogWork {
    WCHAR directory[kDirectoryChars];
    WCHAR file[kFileChars];
    WCHAR title[kShortTextChars + 1];
    WCHAR default_extension[kShortTextChars + 1];
    WCHAR filter[kShortTextChars + 1];  // pairs end with two NULs: the last unit stays 0
    // Stays null unless a folder template was expanded. RunFileDialog frees it on both ways out of
    // a round, so PrepareFileDialog can fail without cleaning up.
    WCHAR* expanded;                    // GlobalAlloc'ed
    // Its text pointers lead into the arrays above, so the struct must not be moved or copied
    // between preparation and the end of the dialog call.
    OPENFILENAMEW record;
};

// Copies what fits, always ended.
void CopyBounded(WCHAR* target, size_t capacity, const WCHAR* text) {
    size_t i = 0;
    // One unit is kept free for the end: capacity 4 and the text "abcdef" give "abc". A null text
    // gives an empty string, but the capacity must be at least 1 because the terminator is written
    // regardless.
    for (; text != nullptr && i + 1 < capacity && text[i] != 0; ++i) target[i] = text[i];
    target[i] = 0;
}

size_t Length(const WCHAR* text) {
    size_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    return n;
}

// A text setting's value as a copy; empty when unset or unreadable.
std::u16string ReadText(const MessageRecord* record, uint16_t setting) {
    if (setting == 0 || record == nullptr) return {};
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
            settings::kItemDone ||
        type != settings::kTypeString)
        return {};
    const auto* text = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
    std::u16string out;
    // The size is in bytes, so half of it is the field's length in units. Stopping there matters
    // for a full field without a terminator: 8 bytes holding "abcd" give four characters.
    for (LONG i = 0; text != nullptr && i < size / 2 && text[i] != 0; ++i) out.push_back(text[i]);
    return out;
}

void LoadShortText(HINSTANCE module, int32_t id, WCHAR (&target)[kShortTextChars + 1]) {
    // With 127 as buffer size LoadStringW writes at most 126 characters and their end, which
    // leaves the 128th unit zero for the filter's double NUL. When nothing is loaded the text
    // stays empty and its pointer in the record stays null.
    if (id != kNoId && module != nullptr) (void)LoadStringW(module, static_cast<UINT>(id), target, kShortTextChars);
}

// Picks the start folder in this order: the directory setting, a template from a string or a model
// default, the folder of the preset file name. It fails just when a template cannot be expanded;
// missing texts merely leave their record fields null.
bool PrepareFileDialog(HWND dialog, MessageRecord* record, const FileDialogSpec* spec, FileDialogWork* work) {
    HINSTANCE module = settings::GetResourceModule();
    bool have_directory = false;
    const std::u16string directory = ReadText(record, spec->directory_setting);
    // A stored folder may since have been removed or be offline; it is then passed over in favour
    // of the fallbacks below.
    if (!directory.empty() && IsDirectoryAccessible(directory.c_str())) {
        CopyBounded(work->directory, kDirectoryChars, directory.c_str());
        have_directory = true;
    }
    const std::u16string initial = ReadText(record, spec->initial_file_setting);
    if (!initial.empty()) CopyBounded(work->file, kFileChars, initial.c_str());
    if (!have_directory) {
        WCHAR text[kFileChars + 1] = {};
        bool from_template = false;
        // A configured string id rules out the model item even if the string fails to load; the
        // preset name then supplies the folder.
        if (spec->initial_directory_id != kNoId) {
            if (module != nullptr &&
                LoadStringW(module, static_cast<UINT>(spec->initial_directory_id), text, kFileChars) > 0)
                from_template = true;
        } else if (spec->initial_directory_item != 0 && record->context != nullptr) {
            ULONG_PTR value = 0;
            WORD type = 0;
            settings::ModelApiError error = 0;
            if (settings::GetModelDefaultValue(record->context, spec->initial_directory_item, &value, &type, &error)) {
                if (type == settings::kTypeString && value != 0) {
                    // The copy has to be made before the model value is released below, because
                    // text is still read afterwards.
                    CopyBounded(text, kFileChars, reinterpret_cast<const WCHAR*>(value));
                    from_template = true;
                }
                (void)settings::ReleaseModelDefaultValue(value, type);
            }
        }
        if (from_template) {
            if (!ExpandDirectoryPlaceholder(text, &work->expanded)) return false;
            CopyBounded(work->directory, kDirectoryChars, work->expanded);
        } else {
            // The folder of the preset name, or the name itself when it has none.
            const WCHAR* slash = nullptr;
            for (const WCHAR* c = work->file; *c != 0; ++c)
                if (*c == u'\\') slash = c;
            // For "C:\scans\a.pdf" the last backslash is at index 8, so the eight units "C:\scans"
            // are copied without it. The zeroed array supplies the end.
            const size_t n = slash != nullptr ? static_cast<size_t>(slash - work->file) : Length(work->file);
            for (size_t i = 0; i < n && i + 1 < kDirectoryChars; ++i) work->directory[i] = work->file[i];
        }
        // With no preset name either, the directory is empty, lpstrInitialDir stays null and the
        // dialog picks its own start folder.
        have_directory = work->directory[0] != 0;
    }
    LoadShortText(module, spec->title_id, work->title);
    LoadShortText(module, spec->default_extension_id, work->default_extension);
    LoadShortText(module, spec->filter_id, work->filter);
    OPENFILENAMEW& r = work->record;
    r.lStructSize = sizeof(OPENFILENAMEW);
    r.hwndOwner = dialog;
    r.hInstance = module;
    r.nFilterIndex = spec->filter_index;
    r.lpstrFile = work->file;
    r.nMaxFile = kFileChars;
    // A value of -1 asks for the default flags; other values, 0 included, are taken as they stand.
    r.Flags = spec->flags == static_cast<DWORD>(-1) ? kDefaultFileDialogFlags : spec->flags;
    if (work->title[0] != 0) r.lpstrTitle = work->title;
    if (work->default_extension[0] != 0) r.lpstrDefExt = work->default_extension;
    if (work->filter[0] != 0) r.lpstrFilter = work->filter;
    if (have_directory) r.lpstrInitialDir = work->directory;
    return true;
}

// The exact ANSI length of a text; FALSE when a character has no exact form.
bool AnsiLength(const WCHAR* text, DWORD* length) {
    char* ansi = nullptr;
    if (!WideToAnsiExact(text, &ansi, length)) return false;
    GlobalFree(ansi);
    return true;
}

bool WithinAnsi(const WCHAR* text, int32_t maximum) {
    DWORD length = 0;
    // Compared in 64 bits so that a negative maximum refuses even an empty text; in 32 bits -1
    // would become 4294967295 and let everything through. A text without an exact ANSI form fails
    // too.
    return AnsiLength(text, &length) && static_cast<int64_t>(length) <= maximum;
}

bool PassesRules(const WCHAR* text, const TextRules* rules) {
    // No rule set means no restriction. A false result therefore proves that rules is not null,
    // which CheckChosenFile relies on when it reads the set's message.
    return rules == nullptr || ValidateText(text, rules->single_ranges, rules->double_ranges, rules->single_forbidden,
                                            rules->double_forbidden, 0x102, 0);
}

void ShowFileNameMessage(MessageRecord* record, const FileDialogSpec* spec, int32_t message, const WCHAR* path) {
    HWND owner = record != nullptr ? record->window : nullptr;
    WCHAR* text = nullptr;
    // Two messages carry values and are formatted first; for other ids text stays null and the box
    // is given the id itself. If formatting fails, no box appears.
    if (message == kFileLengthMessage) {
        if (!FormatResourceString(owner, &text, 0, kFileLengthMessage, 1, spec->directory_max, spec->directory_max,
                                  spec->directory_max / 2, spec->name_max))
            return;
    } else if (message == kFilePathMessage) {
        if (!FormatResourceString(owner, &text, 0, kFilePathMessage, path)) return;
    }
    (void)ShowMessageBox(owner, kFileMessageCaption, nullptr, MB_ICONWARNING, text != nullptr ? kNoId : message, text);
    if (text != nullptr) GlobalFree(text);
}

// The text in a zero-filled block of maximum + 1 units, as the setting's field takes it.
bool StoreText(MessageRecord* record, uint16_t setting, int32_t maximum, const WCHAR* text) {
    // A missing setting or a maximum of 0 counts as success, so a spec can leave out a target
    // without failing the whole store.
    if (setting == 0 || maximum <= 0) return true;
    const size_t units = static_cast<size_t>(maximum) + 1;
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, units * sizeof(WCHAR)));
    if (block == nullptr) return false;
    // Text beyond the maximum is cut here, which matters when the spec does not ask for the
    // matching length check. The zeros behind it fill the field to the full size passed below.
    CopyBounded(block, units, text);
    const uint64_t slot = reinterpret_cast<uintptr_t>(block);
    const bool stored = settings::SetItemValue(setting, record->devmode, record->printer_data, settings::kTypeString,
                                               static_cast<LONG>(units * sizeof(WCHAR)), &slot) == settings::kItemDone;
    GlobalFree(block);
    return stored;
}

}  // namespace

BOOL IsDirectoryAccessible(const WCHAR* path) {
    if (path == nullptr || path[0] == 0) return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without its own
    // test a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TRUE : FALSE;
}

// Keeps what precedes the first percent sign and resolves the placeholder there: with
// C:\Windows\System32 as system directory, "%ICM%" gives C:\Windows\System32\Spool\Drivers\Color.
// Text without a percent sign is copied unchanged. On success the caller owns the result and
// releases it with GlobalFree.
BOOL ExpandDirectoryPlaceholder(const WCHAR* text, WCHAR** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if (text == nullptr) return FALSE;
    std::u16string result;
    size_t i = 0;
    for (; text[i] != 0 && text[i] != u'%'; ++i) result.push_back(text[i]);
    if (text[i] == u'%') {
        const size_t start = i + 1;
        size_t end = start;
        while (text[end] != 0 && text[end] != u'%') ++end;
        // An unclosed placeholder and an empty "%%" are both refused, so a literal percent sign
        // cannot be written in a template.
        if (text[end] != u'%' || end == start) return FALSE;
        const std::u16string name(text + start, end - start);
        const char16_t* below = nullptr;
        if (name == u"SYSTEM") below = u"";
        else if (name == u"ICM") below = u"\\Spool\\Drivers\\Color";
        else if (name == u"DRIVER") below = u"\\Spool\\Drivers\\x64\\3";
        else return FALSE;
        WCHAR system[kDirectoryChars] = {};
        const UINT n = GetSystemDirectoryW(system, kDirectoryChars);
        // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too
        // small, so both cases mean there is no usable path.
        if (n == 0 || n >= kDirectoryChars) return FALSE;
        result += system;
        result += below;
    }
    *out = settings::DuplicateHeapString(result);
    return *out != nullptr ? TRUE : FALSE;
}

// Returns 0 when the path is stored, 1 when it is rejected, and -1 for unusable arguments or a
// failed store. The first check that fails decides the message.
int32_t CheckChosenFile(MessageRecord* record, const FileDialogSpec* spec, WCHAR* path, int32_t name_offset,
                        int32_t extension_offset) {
    if (record == nullptr || spec == nullptr || path == nullptr) return -1;
    const size_t length = Length(path);
    if (name_offset < 0 || static_cast<size_t>(name_offset) > length) return -1;
    // The extension offset points behind the dot. In "C:\d\a.txt" the name starts at 5 and the
    // extension at 7, so the dot at 6 becomes the end and "C:\d\a" remains. The last condition
    // keeps a dot in a folder name from being cut.
    if ((spec->checks & kFileCutExtension) != 0 && extension_offset > 0 &&
        static_cast<size_t>(extension_offset) < length && path[extension_offset - 1] == u'.' &&
        extension_offset - 1 >= name_offset)
        path[extension_offset - 1] = 0;
    const WCHAR* name = path + name_offset;
    const std::u16string directory(path, static_cast<size_t>(name_offset));
    int32_t message = kNoId;
    bool rejected = false;
    // A checked part that has no exact ANSI form is no matter of length: the length
    // message's maximums would mislead, so the refused path is named instead.
    DWORD ansi_length = 0;
    const bool unrepresentable = ((spec->checks & kFileCheckNameLength) != 0 && !AnsiLength(name, &ansi_length)) ||
                                 ((spec->checks & kFileCheckDirectoryLength) != 0 &&
                                  !AnsiLength(directory.c_str(), &ansi_length)) ||
                                 ((spec->checks & kFileCheckPathLength) != 0 && !AnsiLength(path, &ansi_length));
    if (((spec->checks & kFileCheckNameLength) != 0 && !WithinAnsi(name, spec->name_max)) ||
        ((spec->checks & kFileCheckDirectoryLength) != 0 && !WithinAnsi(directory.c_str(), spec->directory_max)) ||
        ((spec->checks & kFileCheckPathLength) != 0 && !WithinAnsi(path, spec->path_max))) {
        rejected = true;
        // A path the ANSI code page cannot hold is told so, not only that it is too long.
        message = unrepresentable ? kFilePathMessage : spec->length_message;
    } else if ((spec->checks & kFileCheckNameRules) != 0 && !PassesRules(name, spec->name_rules)) {
        rejected = true;
        message = spec->name_rules->message;
    } else if ((spec->checks & kFileCheckDirectoryRules) != 0 && !PassesRules(directory.c_str(), spec->directory_rules)) {
        rejected = true;
        message = spec->directory_rules->message;
    } else if (spec->accept != nullptr &&
               !spec->accept(record, path, name_offset, extension_offset)) {
        rejected = true;
        message = spec->reject_message != 0 ? spec->reject_message : kNoId;
    }
    if (rejected) {
        if (message != kNoId && message != 0) ShowFileNameMessage(record, spec, message, path);
        return 1;
    }
    // Name, directory and path are stored in that order up to the first failure; what was stored
    // before it stays.
    if (!StoreText(record, spec->name_setting, spec->name_max, name) ||
        !StoreText(record, spec->directory_setting, spec->directory_max, directory.c_str()) ||
        !StoreText(record, spec->path_setting, spec->path_max, path))
        return -1;
    return 0;
}

int32_t RunFileDialog(HWND dialog, MessageRecord* record, const ControlDescriptor*, const ButtonActionData* data) {
    if (record == nullptr || data == nullptr || data->argument == nullptr) return -1;
    const auto* spec = static_cast<const FileDialogSpec*>(data->argument);
    const bool save = data->action == kActionSaveFile;
    for (;;) {
        FileDialogWork work;
        // The helpers count on these zeros for string ends, null record pointers and a null
        // expanded pointer.
        std::memset(&work, 0, sizeof work);
        if (!PrepareFileDialog(dialog, record, spec, &work)) {
            if (work.expanded != nullptr) GlobalFree(work.expanded);
            return -1;
        }
        const BOOL chosen = save ? GetSaveFileNameW(&work.record) : GetOpenFileNameW(&work.record);
        if (work.expanded != nullptr) GlobalFree(work.expanded);
        // A false result covers both cancel and failure. CommDlgExtendedError is 0 after a cancel,
        // which returns 2; other values return -1.
        if (!chosen) return CommDlgExtendedError() != 0 ? -1 : 2;
        work.file[kFileChars - 1] = 0;
        // A result other than 0 opens the dialog again with a newly built work block, so the
        // preset name comes from the settings and not from the refused choice.
        if (CheckChosenFile(record, spec, work.file, work.record.nFileOffset, work.record.nFileExtension) == 0)
            return 1;
    }
}

}  // namespace kelv::ui
