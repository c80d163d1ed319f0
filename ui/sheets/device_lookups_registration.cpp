// Hands the device's tables and web page to the dialog framework. The library's link
// options name the symbol below, so every program that links the device query links
// this file and the framework finds them from the first sheet on.
#include "framework/page_services.h"
#include "ui/device_query.h"

namespace kelv::ui {
namespace {
constexpr DeviceLookups kDeviceLookups{&OpenDeviceWebPage, &GetCustomNameSettingId, &GetTraySettingIds};
}  // namespace
}  // namespace kelv::ui

extern "C" const bool kelv_device_lookups_registered =
    (kelv::ui::SetDeviceLookups(&kelv::ui::kDeviceLookups), true);
