// Form-registration jobs: the document's first page is stored on the device as a named
// form ('EE' name at job start, 'EF' at its end) and, unless the job says otherwise,
// the job is also copied into a form file. The form name comes from the job's settings,
// so it must be a plain file name before any path is made from it.
#include <string>

#include "device/fax/fax_job.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/command_layer.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

constexpr size_t kPathLimit = 261;
constexpr size_t kFolderUnits = 260;
constexpr UINT kFormFileExtensionId = 451;
constexpr uint32_t kFormNameChars = 9;

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

std::u16string ItemText(Pdev* pdev, DDMID id, size_t units) {
    std::u16string text;
    const WCHAR* value = GetPdevSettingString(pdev, id);
    for (size_t i = 0; value != nullptr && i < units && value[i] != 0; ++i) text.push_back(value[i]);
    return text;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == 0xA5; }

// Creates each level of a folder path; an existing folder counts as made. Drive roots
// and the server and share of a UNC path are never created.
bool CreateFolderLevels(const std::u16string& path) {
    if (path.empty()) return true;
    size_t start = 0;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        int passed = 0;
        start = 2;
        while (start < path.size() && passed < 2) {
            if (IsSeparator(path[start])) ++passed;
            ++start;
        }
    } else if (path.size() >= 2 && path[1] == u':') {
        start = path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    }
    auto make = [](const std::u16string& level) {
        return CreateDirectoryW(level.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    };
    for (size_t i = start; i < path.size(); ++i) {
        if (IsSeparator(path[i]) && i > start && !make(path.substr(0, i))) return false;
    }
    if (!IsSeparator(path.back()) && !make(path)) return false;
    return true;
}

}  // namespace

int SendFormRegistrationName(Pdev* pdev) {
    // The layer reads all nine units; the name is padded with zeros to them.
    std::u16string name = ItemText(pdev, 338, kFormNameChars);
    name.resize(kFormNameChars, u'\0');
    return device::SendTextEE(Layer(pdev), kFormNameChars, name.c_str());
}

int SendFormRegistrationEnd(Pdev* pdev) { return device::SendEF(Layer(pdev)); }

int SendFormOverlayName(Pdev* pdev) {
    const std::u16string name = ItemText(pdev, 340, kFormNameChars);
    return device::SendTextEH(Layer(pdev), static_cast<uint32_t>(name.size()), name.c_str());
}

int SendFormOverlayPlacement(Pdev* pdev) {
    // The stored form lies on the page as it was registered: identity matrix, kind 0.
    const std::u16string name = ItemText(pdev, 340, kFormNameChars);
    const device::FormRecord record{0, {1, 0, 0, 1, 0, 0}, 0, 0, 0, 0};
    return device::SendFormRecord(Layer(pdev), record, name.c_str());
}

int MakeFormFilePath(const WCHAR* folder, const WCHAR* form_name, const WCHAR* extension, std::u16string* path) {
    if (folder == nullptr || form_name == nullptr || extension == nullptr || path == nullptr) return -1;
    const std::u16string name(form_name);
    bool plain = !name.empty() && name.find(u"..") == std::u16string::npos;
    for (char16_t c : name)
        if (c < 0x20 || IsSeparator(c) || c == u':') plain = false;
    if (!plain) {
        settings::TracePrint(u"form file: the form name is not a plain file name\n");
        return -1;
    }
    std::u16string result(folder);
    if (result.empty()) return -1;
    if (!IsSeparator(result.back())) result.push_back(u'\\');
    result += name;
    result.push_back(u'.');
    result += std::u16string(extension).substr(0, 3);
    if (result.size() >= kPathLimit) {
        settings::TracePrint(u"form file: the path is %u characters long\n", static_cast<unsigned>(result.size()));
        return -1;
    }
    *path = std::move(result);
    return 0;
}

namespace {

int FormFilePath(Pdev* pdev, std::u16string* folder, std::u16string* path) {
    *folder = ItemText(pdev, 1829, kFolderUnits);
    const std::u16string name = ItemText(pdev, 338, kFormNameChars);
    WCHAR extension[8] = {};
    if (LoadStringW(settings::GetResourceModule(), kFormFileExtensionId, extension, 8) <= 0) return -1;
    return MakeFormFilePath(folder->c_str(), name.c_str(), extension, path);
}

}  // namespace

int CheckFormFilePath(Pdev* pdev) {
    std::u16string folder, path;
    return FormFilePath(pdev, &folder, &path);
}

int OpenFormFile(Pdev* pdev) {
    std::u16string folder, path;
    // The name is checked before any folder is made.
    if (FormFilePath(pdev, &folder, &path) != 0) return -1;
    if (!CreateFolderLevels(folder)) {
        settings::TracePrint(u"form file: the folder cannot be made; the form is registered without a file\n");
        return 0;
    }
    return device::StartCopyFile(PdevStream(pdev), path.c_str());
}

int WriteFormJob(Pdev* pdev) {
    int result = WriteJobStart(pdev, 0);
    result |= ReplayStoredPage(pdev, pdev->doc_page.first_stored, kReplayPageStart, nullptr, -1);
    result |= SendFormRegistrationEnd(pdev);
    result |= FinishJobOutput(pdev);
    return result != 0 ? -1 : 0;
}

int FinishFormRegistration(Pdev* pdev) {
    int result = CloseStoredPage(pdev, pdev->doc_page.physical_sides);
    const bool to_file = !pdev->job_options.skip_form_file;
    if (result == 0 && to_file && OpenFormFile(pdev) != 0) return -1;
    if (result == 0) result |= WriteFormJob(pdev);
    if (to_file && device::GetOutputMode(PdevStream(pdev)) == device::kModeSpoolerAndFile)
        result |= device::EndCopyFile(PdevStream(pdev));
    return result != 0 ? -1 : 0;
}

}  // namespace kelv::graphics
