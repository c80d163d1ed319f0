// The dialog procedures of the sample sheet's windows and the one handler of its own.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "win/windows.h"

namespace kelv::ui::sample {

// A window of the sample through the framework, with the page pictures of the sheet run.
INT_PTR SampleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, uint32_t window_number,
                      uint16_t frame_kind);

template <uint32_t N>
INT_PTR CALLBACK PageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SampleMessage(window, message, wparam, lparam, N, kFrameMainPage);
}
template <uint32_t N>
INT_PTR CALLBACK NestedPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SampleMessage(window, message, wparam, lparam, N, kFrameNestedPage);
}
template <uint32_t N>
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SampleMessage(window, message, wparam, lparam, N, kFrameModalDialog);
}

// The about page's icon: the system's information icon, set once at initialisation.
int32_t AboutIconHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data);

// The device picture: the framework's illustration, with a tip over each installed tray.
int32_t DevicePictureHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);

// The booklet's illustration: hidden while no booklet is chosen (setting 321 at 0).
int32_t BookletIllustrationHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data);

// A check box of a two-option setting whose first option is the "off" one (Off, 600 dpi,
// Metric): ticked while the second option is chosen, and named after it.
int32_t SecondOptionCheckHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data);

// The chosen ICC profile's path under its button.
int32_t ProfilePathHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);

}  // namespace kelv::ui::sample
