// The retry box of failed file writes: a message box owned by the active window with
// OK (write the rest again) and Cancel. A box that cannot be shown counts as Cancel, so
// the write fails instead of being taken as done.
#include "device/output/spool_file.h"
#include "win/windows.h"

namespace kelv::device {

int ShowRetryPrompt(const char16_t* caption, const char16_t* text) {
    constexpr UINT kRetryBoxStyle = MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND;
    const int answer = MessageBoxW(GetActiveWindow(), reinterpret_cast<LPCWSTR>(text),
                                   reinterpret_cast<LPCWSTR>(caption), kRetryBoxStyle);
    return answer == IDOK ? kRetryOk : kRetryCancel;
}

}  // namespace kelv::device
