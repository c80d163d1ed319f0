// The cover sheet of a fax job: its dialog (template 4100, window 30) with the cover
// texts, the sender, the cover options, a live preview and a sample print, and the
// choice of the form file it may print on (template 4200, window 33). Both windows are
// framework tables held as data; the helpers below are the parts that need no window.
#pragma once

#include <cstdint>
#include <string>

#include "framework/window_tables.h"
#include "ui/fax/send_list.h"
#include "win/windows.h"

namespace kelv::ui {

inline constexpr uint32_t kFaxCoverWindow = 30;
inline constexpr uint32_t kFaxFormWindow = 33;

const ControlTable* FaxCoverTable();
const ControlTable* FaxFormTable();
// The launch of the cover dialog, the kind data of the page's cover-sheet button.
const ButtonActionData* FaxCoverLaunch();

// ---- form files -----------------------------------------------------------------------

// Folder: the path up to its last backslash; name: what follows, cut at its first ".".
// Without a backslash both start from the whole path.
void SplitFormPath(const WCHAR* path, std::u16string* folder, std::u16string* name);
// TRUE unless the path holds exactly one "." and a name of at most 8 characters.
BOOL IsBadFormFileName(const WCHAR* path);

// ---- paths the user names -------------------------------------------------------------

// Why a path is refused: the path rules of the file system the driver runs on. A path
// is never cut to fit; it is refused.
enum class UserPathFault {
    kNone = 0,
    kEmpty,
    kTooLong,         // more characters than the setting holds
    kControlCharacter,
    kDeviceName,      // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$ as any part
    kDeviceNamespace, // \\.\ or \\?\ (pipes and devices)
};
// `max_chars`: the characters the setting holds without its terminator.
UserPathFault CheckUserPath(const WCHAR* path, size_t max_chars);
// TRUE when the path is usable and names an existing file that can be opened for
// reading; the file is opened only to test that and closed at once.
BOOL CanOpenFormFile(const WCHAR* path, size_t max_chars);

// ---- cover texts ----------------------------------------------------------------------

// The notes rule over ANSI bytes: lines of at most `width` bytes (a double-byte
// character never split across two), at most `lines` lines counting wrapped ones.
// TRUE when the text must be refused; otherwise `out` is the text to keep (a byte
// before a line break dropped where the edit showed more than `lines` lines).
bool CheckLineLimitsAnsi(const std::string& ansi, int width, int lines, bool shown_more_lines,
                         std::string* out);
// The same over an edit control (TRUE: refuse the change); the edit's text is set to
// the kept text with the caret where it was.
BOOL CheckEditLineLimits(HWND dialog, int edit, int width, int lines);
// After the line rule: with `undo`, the edit's last change is undone; an edit that
// cannot undo it (its text was set whole) takes `fallback` instead when one is given.
// In every case its undo buffer is emptied.
void UndoEditChange(HWND dialog, int edit, BOOL undo, const WCHAR* fallback);
// The longest start of `text` that keeps the line rule (whole characters).
std::u16string LongestFittingStart(const std::u16string& text, int width, int lines);
// The word-break procedure of the multi-line fax fields: they wrap at any character.
int CALLBACK CharacterWrapProc(LPWSTR text, int current, int length, int action);

// ---- preview geometry -----------------------------------------------------------------

// A field table position (0.1 mm) as a preview pixel for print quality `dpi`: a page
// width of 202 mm onto 203 pixels, the texts' origin at (7, 7).
int PreviewPixel(int tenths_mm, int dpi);
// The preview font height (negative, in pixels) for a size in 0.1 point.
LONG PreviewFontHeight(int tenths_point, int dpi);

// ---- sample print ---------------------------------------------------------------------

// The one recipient of a sample print: the list's first, or with an empty list a blank
// one whose mailbox and relay box numbers are 1.
FaxRecipient SampleRecipient(const FaxRecipient* first);

// A new temporary file (created, readable by its owner only) with prefix "QZF" in the
// user's temporary folder; its unique number, or 0 with no name when none can be made.
// A name longer than `max_chars` characters is deleted again and gives 0 with
// `*too_long` set.
UINT MakeSampleTempFile(size_t max_chars, std::u16string* path, bool* too_long);

}  // namespace kelv::ui
