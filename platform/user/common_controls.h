// Shared pieces of the common controls (up-down, trackbar, tab control, tooltips,
// list view, image lists) and the property sheet: notifications through WM_NOTIFY
// and the hooks scripts and snapshots use to drive and describe them.
#pragma once

#include <string>
#include <vector>

#include "user/window_manager.h"
#include "win/commctrl.h"

namespace kelv::platform::user {

// The control's state, made on first use.
template <class T>
T* CommonState(HWND h) {
    WindowRef w = Peek(h);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<T>();
    return dynamic_cast<T*>(w->control.get());
}

// Sends WM_NOTIFY with the header filled in for `control` to its parent.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header);

// Registers the common control classes (again after a reset); idempotent.
void RegisterCommonControlClasses();

// Draws a 16x16 (or other size) image of an image list at x, y of a paint DC.
bool DrawImage(HIMAGELIST list, int index, HDC dc, int x, int y);

// A script step aimed at a common control: -1 when the control is none of them,
// 0 when the step failed (*why says why), 1 when it ran.
int CommonControlStep(HWND control, const std::string& verb, const std::vector<std::string>& args,
                      std::string* why);
int ListViewStep(HWND control, const std::string& verb, const std::vector<std::string>& args, std::string* why);

// What a snapshot says about a common control beyond its class, id and text.
std::string DescribeCommonControl(HWND control);
std::string DescribeListView(HWND control);

// Scripts written for a property sheet's frame name it "dialog sheet".
constexpr int kSheetScriptId = 0x10000;

}  // namespace kelv::platform::user
