// The page-processing hook: an outside library whose `callHB` turns one page, written
// in KORVA to a temporary file, into a replacement file that the driver then sends as
// one page-size image. Operations answer 0 for success and -1 for failure.
#pragma once

#include <cstdint>
#include <string>

#include "device/jobs/pdev.h"

namespace kelv::graphics {

inline constexpr size_t kHookParamsBytes = 236;
inline constexpr size_t kHookRecordBytes = 552;
inline constexpr size_t kHookPageContextBytes = 296;
inline constexpr size_t kHookWorkBytes = 14392;
inline constexpr size_t kHookFolderBytes = 260;

using HookEntry = int (*)(const char* page_file, const char* output_file, const void* params, const void* record,
                          const void* context, void* work, const char* names);

// The page start recorded while a page goes to the hook.
struct HookPageStart {
    uint8_t colour = 0;
    uint8_t media = 0;
    uint8_t paper = 0;
    float width = 0;
    float height = 0;
    uint16_t orientation = 0;
};

struct PageHook {
    HMODULE library = nullptr;
    HookEntry entry = nullptr;
    int saved_mode = 0;
    HANDLE saved_file = nullptr;
    bool redirected = false;
    HookPageStart page_start;
    std::u16string names_path;  // driver folder + user-interface string 15
    std::u16string page_file;
    std::u16string output_file;
    uint8_t params[kHookParamsBytes] = {};
    uint8_t record[kHookRecordBytes] = {};
    uint8_t context[kHookPageContextBytes] = {};
    uint8_t work[kHookWorkBytes] = {};
    int16_t page_width_px = 0;
    int16_t page_height_px = 0;
    uint16_t page_height_tenths = 0;
    uint16_t resolution = 0;
};

// The blocks handed to `callHB`, from the settings and the model; -1 for a colour
// other than 0-2, no paper record, sizes that do not fit their fields or a temp folder
// longer than its field.
[[nodiscard]] int BuildHookBlocks(Pdev* pdev, PageHook* hook);
// Binds the library named by the model (a plain file name in the driver folder) and
// builds the blocks; null when anything is missing.
PageHook* InitPageHook(Pdev* pdev);
void FreePageHook(PageHook* hook);
// Sends the page's bytes to a new temporary file until RestoreStreamAfterHook.
[[nodiscard]] int RedirectPageToHookFile(Pdev* pdev, PageHook* hook);
[[nodiscard]] int RestoreStreamAfterHook(Pdev* pdev, PageHook* hook);
// The page start of a page going into the hook's page file: its values are recorded in
// the hook state and a size given by number (paper code 'Q') becomes device pixels at
// the hook's resolution, as the library reads it. False (nothing changed) when no page
// is being redirected.
bool TakeHookPageStart(Pdev* pdev, BYTE colour, BYTE media, BYTE paper, float* width, float* length,
                       int orientation);
// The page start of the redirected page, as the page-start command records it.
void RecordHookPageStart(PageHook* hook, const HookPageStart& start);
// Runs the hook on the page file and sends its output as the page: page start,
// transform, image, 'FB', 'ED'. Both temporary files are deleted on every path.
[[nodiscard]] int RunPageHook(Pdev* pdev, PageHook* hook);
[[nodiscard]] int EmbedHookOutput(Pdev* pdev, PageHook* hook, const char16_t* path);

// The replay of a stored page for the hook (`Pdev::page_hook` set): at its page-start
// record (60 bytes, the colour and media of the replay) the page goes to the page file;
// after its 'ED' the hook runs.
[[nodiscard]] int BeginHookPage(Pdev* pdev, const uint8_t* page_start_record, uint8_t colour, int media);
[[nodiscard]] int EndHookPage(Pdev* pdev);
// The document end of a hook job: binds the hook, replays the stored pages through it
// and frees it; -1 when the hook cannot be bound or any page was not processed.
[[nodiscard]] int EmitHookedPages(Pdev* pdev);

}  // namespace kelv::graphics
