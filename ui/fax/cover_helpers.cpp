// What the cover-sheet and form-choice dialogs do without a window: form path parts,
// the rules of paths the user names, the line rule of the cover notes, the preview's
// geometry and the sample print's temporary files.
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

#include "framework/ui_utilities.h"
#include "ui/fax/fax_cover.h"
#include "win/fs.h"

namespace kelv::ui {

// Supplies the window-independent rules behind the two cover dialogs. Path handling builds up in
// steps: a path is split into folder and name, the name rule uses that split, and CanOpenFormFile
// opens a file after CheckUserPath has accepted its path. The line rule works on ANSI bytes,
// because a double-byte character takes two columns, and LongestFittingStart calls it on ever
// shorter texts. The preview functions turn cover-sheet measures into pixels, and the last
// function creates a file that its caller must delete.
void SplitFormPath(const WCHAR* path, std::u16string* folder, std::u16string* name) {
    const std::u16string whole = path != nullptr ? path : u"";
    const size_t slash = whole.rfind(u'\\');
    std::u16string base = whole;
    if (slash != std::u16string::npos) {
        if (folder != nullptr) *folder = whole.substr(0, slash);
        base = whole.substr(slash + 1);
    } else if (folder != nullptr) {
        *folder = whole;
    }
    // The name ends at the first dot, not the last: C:\forms\fax.a.b gives fax.
    if (name != nullptr) *name = base.substr(0, base.find(u'.'));
}

// Accepts a path with exactly one dot and a name of at most 8 characters before it. The dots are
// counted over the whole path, folders included.
BOOL IsBadFormFileName(const WCHAR* path) {
    if (path == nullptr || path[0] == 0) return TRUE;
    int dots = 0;
    for (const WCHAR* c = path; *c != 0; ++c) dots += *c == u'.';
    std::u16string name;
    SplitFormPath(path, nullptr, &name);
    return dots == 1 && name.size() <= 8 ? FALSE : TRUE;
}

namespace {

bool IsReservedDeviceName(std::u16string part) {
    // The name counts without its extension and trailing blanks, in any case.
    part = part.substr(0, part.find(u'.'));
    while (!part.empty() && (part.back() == u' ')) part.pop_back();
    // Lower case makes the comparison independent of case: NUL .txt has become nul by now and
    // matches.
    for (char16_t& c : part) c = static_cast<char16_t>(std::towlower(c));
    static const char16_t* const kNames[] = {u"con", u"prn", u"aux", u"nul", u"conin$", u"conout$", u"clock$"};
    for (const char16_t* n : kNames)
        if (part == n) return true;
    return part.size() == 4 && (part.starts_with(u"com") || part.starts_with(u"lpt")) && part[3] >= u'1' &&
           part[3] <= u'9';
}

}  // namespace

// Returns the first rule broken, in the order of the tests. The path is cut at backslash, slash
// and colon and each part is tested, so a device name is found as a folder too: C:\aux\form.ovl is
// refused for its middle part.
UserPathFault CheckUserPath(const WCHAR* path, size_t max_chars) {
    if (path == nullptr || path[0] == 0) return UserPathFault::kEmpty;
    const std::u16string p = path;
    if (p.size() > max_chars) return UserPathFault::kTooLong;
    for (char16_t c : p)
        if (c < 0x20 || c == 0x7F) return UserPathFault::kControlCharacter;
    if (p.starts_with(u"\\\\.\\") || p.starts_with(u"\\\\?\\") || p.starts_with(u"//./") || p.starts_with(u"//?/"))
        return UserPathFault::kDeviceNamespace;
    size_t start = 0;
    for (;;) {
        const size_t end = p.find_first_of(u"\\/:", start);
        if (IsReservedDeviceName(p.substr(start, end == std::u16string::npos ? end : end - start)))
            return UserPathFault::kDeviceName;
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return UserPathFault::kNone;
}

BOOL CanOpenFormFile(const WCHAR* path, size_t max_chars) {
    // The path rules come first, so a device name or device namespace path is refused without
    // being opened.
    if (CheckUserPath(path, max_chars) != UserPathFault::kNone) return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(file);
    return TRUE;
}

// Returns true when the text is refused; out is the full result only after false. The function
// counts columns and lines as an edit of that width would wrap them, adding no breaks itself. For
// width 40 and 16 lines room is 16 * 42 * 2 = 1344, so 1342 bytes or more are refused at once.
bool CheckLineLimitsAnsi(const std::string& ansi, int width, int lines, bool shown_more_lines, std::string* out) {
    out->clear();
    if (width <= 0 || lines <= 0) return true;
    const size_t room = static_cast<size_t>(lines) * static_cast<size_t>(width + 2) * 2;
    if (ansi.size() + 2 >= room) return true;
    int line = 1, column = 0;
    for (size_t i = 0; i < ansi.size(); ++i) {
        const auto byte = static_cast<unsigned char>(ansi[i]);
        if (byte != 0 && byte != '\r' && byte != '\n') {
            const bool lead = IsDBCSLeadByte(byte) && i + 1 < ansi.size();
            // A double-byte character is not split over two lines: at width 40 it wraps from
            // column 39, where a single byte still fits.
            if (column >= width || (lead && column >= width - 1)) {
                if (++line > lines) return true;
                column = 0;
                // The edit showed the text wrapped beyond its lines: the byte before a
                // typed line break goes, so the break takes the wrap's place.
                if (shown_more_lines && i + 1 < ansi.size() && ansi[i + 1] == '\r') continue;
            }
            out->push_back(static_cast<char>(byte));
            ++column;
            if (lead) {
                out->push_back(ansi[++i]);
                ++column;
            }
            if (line == lines && column > width) return true;
        } else {
            out->push_back(static_cast<char>(byte));
            if (byte == '\n') {
                if (++line > lines) return true;
                column = 0;
            }
        }
        if (out->size() + 2 >= room && i + 1 < ansi.size()) return true;
    }
    return false;
}

// Tries the whole text first and drops one character at a time, so the first start that passes is
// the longest. A start that cannot be converted exactly is passed over too, and an empty string
// means none fits.
std::u16string LongestFittingStart(const std::u16string& text, int width, int lines) {
    for (size_t n = text.size(); n > 0; --n) {
        if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) continue;  // half a character
        const std::u16string start = text.substr(0, n);
        char* ansi = nullptr;
        DWORD length = 0;
        if (!WideToAnsiExact(start.c_str(), &ansi, &length) || ansi == nullptr) continue;
        std::string kept;
        const bool refused = CheckLineLimitsAnsi(std::string(ansi, length), width, lines, false, &kept);
        GlobalFree(ansi);
        if (!refused) return start;
    }
    return std::u16string();
}

int PreviewPixel(int tenths_mm, int dpi) {
    if (dpi <= 0) return 7;
    // The dpi cancels out up to rounding, leaving 203 / 202 pixels per millimetre. At 600 dpi, 255
    // tenths become 25 mm, then 25.12, cut to 25, and the margin of 7 gives 32.
    const double scale = 203.0 / (dpi * 202.0 / 25.4);
    const double mm = std::trunc(tenths_mm / 10.0);
    return static_cast<int>(std::trunc(std::trunc(mm * dpi / 25.4 * scale) + 7));
}

LONG PreviewFontHeight(int tenths_point, int dpi) {
    if (dpi <= 0) return 0;
    const double scale = 203.0 / (dpi * 202.0 / 25.4);
    const int points = tenths_point / 10;
    // Negative, which GDI takes as character height without internal leading. At 600 dpi a size of
    // 105 gives 10 points, MulDiv gives 83, and 83 * 0.0425 = 3.53 is cut to -3.
    return -static_cast<LONG>(std::trunc(MulDiv(points, dpi, 72) * scale));
}

UINT MakeSampleTempFile(size_t max_chars, std::u16string* path, bool* too_long) {
    path->clear();
    if (too_long != nullptr) *too_long = false;
    // The user's own temporary folder only: files there are the user's alone, which a
    // shared folder (the Windows or system folder) would not give the recipient's data.
    WCHAR folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return 0;
    WCHAR name[MAX_PATH + 1] = {};
    // With 0 as the number GetTempFileNameW also creates the file, which is why a name over the
    // limit is deleted again here.
    const UINT unique = GetTempFileNameW(folder, u"QZF", 0, name);
    if (unique == 0) return 0;
    const std::u16string made = name;
    if (made.size() > max_chars) {
        DeleteFileW(name);
        if (too_long != nullptr) *too_long = true;
        return 0;
    }
    *path = made;
    return unique;
}

}  // namespace kelv::ui
