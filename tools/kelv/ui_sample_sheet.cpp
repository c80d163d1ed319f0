// kelv ui NAME sample [--script FILE] [--snapshot DIR] [--readonly]: kelv acts as the
// printers folder and opens printer NAME's printing preferences on its default settings,
// with the framework's sample sheet in place of the driver's pages. A script drives the
// sheet as a user would; --snapshot writes a PNG and a control listing of each page as it
// is shown (and the pictures of the script's `png` steps).
#include "ui_sample_sheet.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "command.h"
#include "driver_module.h"
#include "platform/testhooks.h"
#include "sample/sample_sheet.h"
#include "ui_driver.h"
#include "win/compstui.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

// Without a script of the caller's, every page is shown once and the sheet confirmed.
std::string WalkScript() {
    uint32_t count = 0;
    const ui::WndInfo* const* windows = ui::sample::SampleWindows(&count);
    std::string script = "dialog sheet\n";
    int tab = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (windows[i]->page != nullptr && tab++ > 0) script += "choose 12320 #" + std::to_string(tab - 1) + "\n";
    return script + "click 1\n";
}

}  // namespace

int RunSampleSheet(const std::string& name, const std::string& script_file, const std::string& snapshot_dir,
                   bool read_only) {
    std::u16string printer_name = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printer_name.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv ui: %s\n", OpenPrinterFailure(name, GetLastError()).c_str());
        return 1;
    }
    int status = 1;
    std::string script;
    if (!script_file.empty()) {
        std::string unread;
        if (!ReadScriptFile(script_file, &script, &unread)) {
            std::fprintf(stderr, "kelv ui: cannot read %s: %s\n", script_file.c_str(), unread.c_str());
            ClosePrinter(printer);
            return 1;
        }
    } else if (!snapshot_dir.empty()) {
        script = WalkScript();
    }
    std::error_code made;
    if (!snapshot_dir.empty()) std::filesystem::create_directories(snapshot_dir, made);
    std::string error;
    if (!script.empty() && !testhooks::LoadWindowScript(script, &error)) {
        std::fprintf(stderr, "kelv ui: %s\n", error.c_str());
        status = 2;
    } else if (made) {
        std::fprintf(stderr, "kelv ui: cannot make %s\n", snapshot_dir.c_str());
    } else {
        if (!snapshot_dir.empty()) testhooks::SetScriptPictureFolder(snapshot_dir);  // `png NAME` steps
        // The driver module stands in, so the framework finds the resource module beside it.
        const DriverModuleScope driver_module;
        ui::sample::SampleOptions options;
        options.read_only = read_only;
        options.snapshot_dir = snapshot_dir;
        const ui::sample::SampleResult result = ui::sample::RunSampleSheet(printer, printer_name, options);
        for (const std::string& file : result.written)
            std::printf("%s: %s\n", file.ends_with(".png") ? "snapshot" : "controls", file.c_str());
        for (const std::string& file : testhooks::TakeScriptPictures()) std::printf("picture: %s\n", file.c_str());
        if (!result.error.empty()) {
            std::fprintf(stderr, "kelv ui: %s\n", result.error.c_str());
        } else if (result.answer < 0) {
            std::printf("sheet: failed (%ld)\n", static_cast<long>(result.answer));
        } else {
            std::printf("sheet: %s, result %s\n", result.answer == CPSUI_OK ? "OK" : "cancelled",
                        result.result == CPSUI_OK ? "CPSUI_OK" : "CPSUI_CANCEL");
            for (const auto& [setting, change] : result.changes) std::printf("setting %u: %s\n", setting, change.c_str());
            status = 0;
        }
    }
    ListMessageBoxes();
    for (const std::string& fault : testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv ui: %s\n", fault.c_str());
    for (const auto& snap : testhooks::TakeSnapshots()) std::printf("snapshot %s:\n%s", snap.name.c_str(), snap.data.c_str());
    ClosePrinter(printer);
    return status;
}

}  // namespace kelv::tool
