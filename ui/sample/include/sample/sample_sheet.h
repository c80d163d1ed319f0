// The framework's sample sheet: four pages, a dialog and a nested sheet of window
// tables bound to the printer's own settings, shown as printing preferences through the
// common property-sheet UI ("kelv ui NAME sample", the sheet benchmark, their tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui::sample {

// Window numbers the driver's tables leave free.
inline constexpr uint32_t kGeneralWindow = 50;
inline constexpr uint32_t kPaperWindow = 51;
inline constexpr uint32_t kAboutWindow = 52;
inline constexpr uint32_t kDetailsWindow = 53;
inline constexpr uint32_t kFontsWindow = 54;
inline constexpr uint32_t kPromptWindow = 48;
inline constexpr uint32_t kPicturesWindow = 55;

// The sheet's windows: each tab followed by the windows it opens.
const WndInfo* const* SampleWindows(uint32_t* count);
// Every window of the sample with its dialog template (for the template checks).
struct SampleTemplate {
    const WndInfo* window;
    uint16_t template_id;
};
const SampleTemplate* SampleTemplates(uint32_t* count);

struct SampleOptions {
    bool read_only = false;
    std::string snapshot_dir;  // a PNG and a control listing of each page as it is shown
    // Called once a page is shown (after its PNG); the sheet benchmark measures from here.
    void (*page_shown)(HWND page, uint32_t window_number, void* context) = nullptr;
    void* context = nullptr;
};

struct SampleResult {
    LONG answer = -1;     // the sheet's answer (CPSUI_OK, CPSUI_CANCEL), negative on failure
    DWORD result = 0;     // what the pages reported (CPSUI_OK once applied)
    std::vector<std::string> written;               // page files, in the order written
    std::vector<std::pair<uint16_t, std::string>> changes;  // "old -> new" of changed settings
    std::string error;
};

// Opens the sheet of printer `name` (a printer handle of it) on its default settings; the
// caller has the resource module at hand (the driver module's folder).
SampleResult RunSampleSheet(HANDLE printer, const std::u16string& name, const SampleOptions& options);

}  // namespace kelv::ui::sample
