// Sheet host detection from the titles of the windows that own a sheet.
#include "ui/sheet_host.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

// Tells which kind of host opened a sheet by looking for known phrases in a window title.
// DetectSheetHost climbs from the given window to the topmost one, keeps the title found just
// below the top, and first rules out hosts by the sheet's flags or, on old systems, by the module
// owning the top window. It then tries the resource pattern, the built-in table and the string
// read from printui.dll, and the first match decides. LoadPrintingPreferencesTitle picks that
// library's file from the user's language setting. Nothing is kept between calls.
constexpr int kTitleChars = 260;
constexpr UINT kPreferencesTitleId = 15380;  // in the printer UI library

// Printing-preferences titles of the shell in its languages; some languages repeat.
constexpr const WCHAR* kBuiltInTitles[kBuiltInPreferencesTitleCount] = {
    u"\u5370\u5237\u8A2D\u5B9A",  // 1
    u"Printing Preferences",  // 2
    u"\u6253\u5370\u9996\u9009\u9879",  // 3
    u"\u5217\u5370\u559C\u597D\u8A2D\u5B9A",  // 4
    u"\uC778\uC1C4 \uAE30\uBCF8 \uC124\uC815",  // 5
    u"Voorkeursinstellingen",  // 6
    u"Options d'impression",  // 7
    u"Druckeinstellungen",  // 8
    u"Preferenze stampa",  // 9
    u"Prefer\u00EAncias de impress\u00E3o",  // 10
    u"Preferencias de impresi\u00F3n",  // 11
    u"utskriftsinst\u00E4llningar",  // 12
    u"Utskriftsinnstillinger",  // 13
    u"Udskriftsindstillinger",  // 14
    u"Tulostusm\u00E4\u00E4ritykset",  // 15
    u"\u041D\u0430\u0441\u0442\u0440\u043E\u0439\u043A\u0430 \u043F\u0435\u0447\u0430\u0442\u0438",  // 16
    u"Preferencje drukowania",  // 17
    u"nyomtat\u00E1si be\u00E1ll\u00EDt\u00E1sai",  // 18
    u"Preferin\u0163e imprimare",  // 19
    u"P\u0159edvolby tisku",  // 20
    u"\u03A0\u03C1\u03BF\u03C4\u03B9\u03BC\u03AE\u03C3\u03B5\u03B9\u03C2 \u03B5\u03BA\u03C4\u03CD\u03C0\u03C9\u03C3\u03B7\u03C2",  // 21
    u"Yazd\u0131rma Tercihleri",  // 22
    u"\u062A\u0641\u0636\u064A\u0644\u0627\u062A \u0627\u0644\u0637\u0628\u0627\u0639\u0629",  // 23
    u"\u05D4\u05E2\u05D3\u05E4\u05D5\u05EA \u05D4\u05D3\u05E4\u05E1\u05D4",  // 24
    u"Nyomtat\u00E1si be\u00E1ll\u00EDt\u00E1sok",  // 25
    u"\u200F\u200F\u0627\u0646\u062E\u0641\u0627\u0636 \u0645\u0633\u062D\u0648\u0642 \u0627\u0644\u062D\u0628\u0631",  // 26
    u"Pr\u00E9f\u00E9rences de l'impression",  // 27
    u"Utskriftsinst\u00E4llningar f\u00F6r",  // 28
    u"utskriftsinnstillinger",  // 29
    u"\u041D\u0430\u0441\u0442\u0440\u043E\u0439\u043A\u0438 \u0434\u0440\u0443\u043A\u0443",  // 30
    u"Pr\u00E9f\u00E9rences de l'impression",  // 31
    u"Preferenze stampa -",  // 32
    u"Druckeinstellungen f\u00FCr",  // 33
    u"Preferencias de impresi\u00F3n de",  // 34
    u"'Utskriftsinst\u00E4llningar f\u00F6r",  // 35
    u"Udskriftsindstillinger for",  // 36
    u"\u043F\u0440\u0435\u0434\u043F\u043E\u0447\u0438\u0442\u0430\u043D\u0438\u044F \u0437\u0430 \u043E\u0442\u043F\u0435\u0447\u0430\u0442\u0432\u0430\u043D\u0435",  // 37
    u"Preferencje drukowania:",  // 38
    u"nyomtat\u00E1si be\u00E1ll\u00EDt\u00E1sai",  // 39
    u"Preferin\u0163e de imprimare",  // 40
    u"Preferin\u021Be de imprimare",  // 41
    u"\u2013 p\u0159edvolby tisku",  // 42
    u"\u062A\u0641\u0636\u064A\u0644\u0627\u062A \u0627\u0644\u0637\u0628\u0627\u0639\u0629",  // 43
    u"\u05D4\u05E2\u05D3\u05E4\u05D5\u05EA \u05D4\u05D4\u05D3\u05E4\u05E1\u05D4 \u05E9\u05DC",  // 44
    u"Voorkeursinstellingen voor afdrukken voor",  // 45
};

// A null pointer becomes an empty view, so callers can search without testing for null. As a
// pattern, an empty view is found in any text.
std::u16string_view View(const WCHAR* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// The base name of a module file: no folder, no extension.
std::u16string_view BaseName(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
    // The dot is searched after the folder is cut off, so a dot in a folder name cannot shorten
    // the result. C:\Windows\System32\SHELL32.dll gives SHELL32, and a.b.dll gives a.b.
    const size_t dot = path.find_last_of(u'.');
    return dot == std::u16string_view::npos ? path : path.substr(0, dot);
}

// Reads the hexadecimal number at the start of the text, after blanks and an optional 0x, and
// ignores what follows it. "0413" gives 0x413, or 1043. Without a single digit it returns false
// and sets the value to 0.
bool ParseHex(std::u16string_view text, unsigned long* value) {
    unsigned long n = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
    const size_t first = i;
    // Eight digits are 32 bits, so the value cannot overflow an unsigned long.
    for (; i < text.size() && i - first < 8; ++i) {
        const char16_t c = text[i];
        int digit = c >= u'0' && c <= u'9' ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                              : -1;
        if (digit < 0) break;
        n = n * 16 + static_cast<unsigned long>(digit);
    }
    *value = n;
    return i > first;
}

}  // namespace

// The index counts from 0 while the remarks in the table count from 1: index 1 gives the entry
// marked 2. An index outside the table gives null.
const WCHAR* BuiltInPreferencesTitle(int index) {
    return index >= 0 && index < kBuiltInPreferencesTitleCount ? kBuiltInTitles[index] : nullptr;
}

// Looks for the pattern in exact case. If the printer's name holds the pattern too, a second
// occurrence, starting after the end of the first, is required. With the 20-character "Printing
// Preferences" and a printer "Printing Preferences Lab", the title "Printing Preferences Lab
// Properties" matches at 0, has nothing from 20 on, and gives FALSE.
BOOL TitleContainsPattern(const WCHAR* title, const WCHAR* pattern, const WCHAR* printer_name) {
    const std::u16string_view text = View(title), wanted = View(pattern);
    const size_t first = text.find(wanted);
    if (first == std::u16string_view::npos) return FALSE;
    // A printer named with the pattern already puts one occurrence into the title.
    if (View(printer_name).find(wanted) != std::u16string_view::npos)
        return text.find(wanted, first + wanted.size()) != std::u16string_view::npos;
    return TRUE;
}

BOOL ReadUiLanguageId(WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD bytes = size * sizeof(WCHAR);
    const LONG status =
        RegQueryValueExW(key, u"MultiUILanguageID", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    // The key is closed before the status is examined, so a failed query does not leave it open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return FALSE;
    // Registry strings may be stored without a terminator, so one is written here. The index is
    // held to size - 1: a value that fills the buffer loses its last character, and a shorter one
    // gets the zero right after its data.
    buffer[std::min<DWORD>(bytes / sizeof(WCHAR), size - 1)] = 0;
    return TRUE;
}

// TRUE means that the library was loaded, not that it had the string, so callers must also check
// for an empty title. If the user's language names a fallback file that cannot be loaded, the
// system folder is not tried instead.
BOOL LoadPrintingPreferencesTitle(WCHAR* buffer, DWORD size) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    WCHAR folder[MAX_PATH + 32] = {};
    WCHAR file[MAX_PATH] = {};
    WCHAR language[kTitleChars + 1] = {};
    unsigned long language_id = 0;
    if (ReadUiLanguageId(language, kTitleChars) && ParseHex(View(language), &language_id)) {
        WCHAR windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        wsprintfW(folder, u"%s\\MUI\\Fallback\\%04x\\", windows, static_cast<unsigned>(language_id));
        wsprintfW(file, u"%s.mui", u"printui.dll");
    } else {
        GetSystemDirectoryW(folder, MAX_PATH);
        // Two characters are copied: the backslash and the zero that ends the string again.
        std::char_traits<char16_t>::copy(folder + std::char_traits<char16_t>::length(folder), u"\\", 2);
        wsprintfW(file, u"%s", u"printui.dll");
    }
    WCHAR path[2 * MAX_PATH + 32] = {};
    wsprintfW(path, u"%s%s", folder, file);
    // Only its strings are wanted: it is mapped as data, never run.
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (library == nullptr) return FALSE;
    WCHAR text[kTitleChars + 1] = {};
    const int length = LoadStringW(library, kPreferencesTitleId, text, kTitleChars);
    FreeLibrary(library);
    if (buffer != nullptr && size > 0) {
        // A missing string has length 0 and leaves the buffer empty. A short buffer gets the
        // beginning: size 9 keeps 8 characters and the terminator.
        const size_t n = std::min<size_t>(length > 0 ? static_cast<size_t>(length) : 0, size - 1);
        std::char_traits<char16_t>::copy(buffer, text, n);
        buffer[n] = 0;
    }
    return TRUE;
}

SheetHost DetectSheetHost(HWND window, const WCHAR* printer_name, WORD flags) {
    WCHAR title[kTitleChars + 1] = {};
    HWND top = window;
    // Each window that has a parent or owner overwrites the title, so the one nearest the top
    // remains. For page, frame and folder that is the frame's; the folder's is not read. A null
    // window, or one without a parent, leaves the title empty.
    for (HWND w = window; w != nullptr;) {
        HWND parent = GetParent(w);
        if (parent == nullptr) {
            top = w;
            break;
        }
        if (GetWindowTextW(w, title, kTitleChars) <= 0) title[0] = 0;
        w = parent;
    }
    if (settings::IsWindowsXpOrLater()) {
        // On current systems the flags alone can end the search: 0x21 stops here, while 0x11 and
        // 0x12 go on to the titles.
        if ((flags & kSheetFlagPrinterWide) == 0) return kSheetHostOther;
    } else {
        if (window == nullptr) return kSheetHostOther;
        WCHAR module_path[520] = {};
        // Old systems ignore the flags and ask which module created the top window. The sheet is
        // examined further if that module's base name is SHELL32, compared in exact case.
        auto instance = reinterpret_cast<HMODULE>(GetWindowLongPtrW(top, GWLP_HINSTANCE));
        const DWORD n = GetModuleFileNameW(instance, module_path, 520);
        if (n == 0 || BaseName(std::u16string_view(module_path, n)) != u"SHELL32") return kSheetHostOther;
    }
    WCHAR pattern[kTitleChars + 1] = {};
    HINSTANCE resources = settings::GetResourceModule();
    // The length must be above 0, because an empty pattern would match any title.
    if (resources != nullptr && LoadStringW(resources, kSheetHostTitleStringId, pattern, kTitleChars) > 0 &&
        TitleContainsPattern(title, pattern, printer_name))
        return kSheetHostOwnTitle;
    // For the same reason the table must hold no null or empty entry.
    for (const WCHAR* builtin : kBuiltInTitles)
        if (TitleContainsPattern(title, builtin, printer_name)) return kSheetHostBuiltInTitle;
    WCHAR system_title[kTitleChars + 1] = {};
    if (LoadPrintingPreferencesTitle(system_title, kTitleChars) && system_title[0] != 0 &&
        TitleContainsPattern(title, system_title, printer_name))
        return kSheetHostSystemTitle;
    // No known phrase was found, which is itself an answer: the sheet passed the checks above but
    // its title is not one for printing preferences.
    return kSheetHostPrinterDefaults;
}

}  // namespace kelv::ui
