// Window activation of the headless stand-in: no window is ever shown or activated, so
// no thread has an active window.
#include "win/user.h"

HWND WINAPI GetActiveWindow(void) {
    return nullptr;
}
