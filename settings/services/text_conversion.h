// Conversion between the settings core's UTF-16 text and the multibyte code pages of
// the model data file, the job ticket and the outside libraries. Copies come from the
// global heap (zero-filled) and are freed by the caller with GlobalFree.
#pragma once

#include <string>

#include "win/windows.h"

namespace kelv::settings {

// The given code page when it is non-zero and known, else the ANSI code page.
UINT ResolveCodePage(UINT code_page);

// Converts `text` into `buffer` (`size` UTF-16 units, terminator included) and
// answers the number of characters; with size 0 (or less) only counts them.
int NarrowToWideBuffer(UINT code_page, WCHAR* buffer, const char* text, int size);

// Converts `text` into `buffer` (`size` bytes) and answers the number of bytes
// written without the terminator; size 0 answers the bytes needed with the terminator.
int WideToNarrowBuffer(UINT code_page, const WCHAR* text, char* buffer, int size);

// The whole text in the ANSI code page (a null text is empty); false when it cannot be
// converted, so no caller works on a cut or partial text.
[[nodiscard]] bool WideToAnsiString(const WCHAR* text, std::string* out);

// New NUL-terminated copies; null when the text cannot be converted or memory runs out.
char* WideToNarrowCopy(UINT code_page, const WCHAR* text);
WCHAR* NarrowToWideCopy(UINT code_page, const char* text, int* count);

}  // namespace kelv::settings
