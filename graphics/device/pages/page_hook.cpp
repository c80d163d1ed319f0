// The page-processing hook. The library's name comes from the model, so it is loaded
// only as a plain file name in the driver's folder; the blocks handed to it are built
// field by field with every value checked against its field, and the two temporary
// files of a page are deleted whatever happens to the page.
#include "device/pages/page_hook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "device/jobs/job_flow.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/command_layer.h"
#include "device/output/driver_io.h"
#include "device/output/output_stream.h"
#include "device/output/output_stream_internal.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Builds the parameter blocks for an outside library, sends one page at a time into a temporary
// file, runs `callHB` on it and embeds the result as an image. EmitHookedPages binds the hook and
// publishes it in `pdev->page_hook` while the stored pages are replayed. BeginHookPage swaps the
// output stream to the page file and records the page start; EndHookPage swaps the stream back and
// lets RunPageHook process and send the page. The PageHook carries the blocks, the saved stream
// state and the file names between these calls, so a redirect has to be undone before the library
// runs.
constexpr uint16_t kPaperKind = 10;
constexpr uint16_t kHookPaperId = 262;
constexpr int kLibraryString = 14;
constexpr int kNamesString = 15;
constexpr uint32_t kPiece = 65536;

// `HookParams` up to offset 92, one 32-bit value each; offset 4 is the colour.
constexpr uint32_t kParamWords[] = {236, 0, 0, 1, 0, 0, 2, 4, 2, 1, 8, 0,
                                    0,   1, 0, 0, 8, 0, 2, 3, 0, 1, 8192, 0xFF000000u};
// BuildHookBlocks writes exactly 24 words with a literal count, so the table and that loop must
// change together.
static_assert(sizeof kParamWords / sizeof kParamWords[0] == 24);

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// Stores the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12. Callers check
// the range beforehand.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The buffer allows two bytes per UTF-16 unit plus one; text that needs more makes the conversion
// return 0 and the function answer false. Empty text is handled apart because WideCharToMultiByte
// treats a zero length as an error.
bool ToAnsi(const std::u16string& text, std::string* out) {
    out->assign(text.size() * 2 + 1, '\0');
    const int n = text.empty() ? 0
                               : WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                                     out->data(), static_cast<int>(out->size()), nullptr, nullptr);
    if (n <= 0 && !text.empty()) return false;
    out->resize(static_cast<size_t>(n));
    return true;
}

// The name is appended to the driver folder, so separators, a drive or stream colon, control
// characters and any ".." are refused. A harmless name such as "a..b" is refused too.
bool IsPlainFileName(const std::u16string& name) {
    if (name.empty() || name.find(u"..") != std::u16string::npos) return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
    return true;
}

// w x resolution / 254, rounded up from a first decimal of 5; -1 when it does not fit
// a 16-bit signed field.
int32_t ToPixels(int32_t tenths, uint32_t resolution) {
    // Doubling both parts adds the half before the integer division, and 64 bits keep the product
    // from overflowing. For 2100 tenths at 600: (2520000 + 254) / 508 = 4961, where the exact
    // value is 4960.63.
    const int64_t px = (2 * static_cast<int64_t>(tenths) * resolution + 254) / 508;
    return px < 0 || px > INT16_MAX ? -1 : static_cast<int32_t>(px);
}

// The folder of the driver's temporary files, with its backslash.
bool TempFolder(std::u16string* folder) {
    // Learns the folder by asking for a temporary file name, deleting that file and cutting the
    // path after its last backslash.
    char16_t name[MAX_PATH + 1] = {};
    if (!device::MakeDriverTempFileName(name)) return false;
    (void)DeleteFileW(name);
    const std::u16string path(name);
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return false;
    *folder = path.substr(0, slash + 1);
    return true;
}

// Clearing the path makes a second call do nothing, so RunPageHook and FreePageHook can both clean
// up the same hook.
void DeleteHookFile(std::u16string* path) {
    if (!path->empty()) (void)DeleteFileW(path->c_str());
    path->clear();
}

}  // namespace

// Runs once per job from InitPageHook, so the pages of the job share these blocks. The work block
// is zeroed here and not between pages.
int BuildHookBlocks(Pdev* pdev, PageHook* hook) {
    if (pdev == nullptr || hook == nullptr) return -1;
    const DWORD colour = GetPdevSettingValue(pdev, 270);
    if (colour > 2) {
        settings::TracePrint(u"page hook: colour %u cannot be processed\n", static_cast<unsigned>(colour));
        return -1;
    }
    std::memset(hook->params, 0, sizeof hook->params);
    for (size_t i = 0; i < 24; ++i) PutLe32(hook->params + 4 * i, kParamWords[i]);
    // Replaces the zero that the table holds at offset 4; it has to follow the loop, which would
    // overwrite it.
    PutLe32(hook->params + 4, colour);
    PutLe32(hook->params + 224, 2);
    std::memset(hook->record, 0, sizeof hook->record);
    // The block starts with its own size, as the parameter block (236) and the context block (296)
    // do.
    PutLe32(hook->record, kHookRecordBytes);
    std::memset(hook->work, 0, sizeof hook->work);

    settings::ModelRecord* raw = nullptr;
    if (settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, kPaperKind, kHookPaperId, 0, &raw) !=
        settings::kModelOk)
        return -1;
    // From here the smart pointer owns the record, so the returns below release it.
    settings::ModelRecordPtr paper(raw);
    settings::ModelPoint size;
    if (settings::GetPaperSizePoint2(paper.get(), &size) != settings::kModelOk || size.y < 9000 || size.x <= 0)
        return -1;
    const uint32_t resolution = GetPdevSettingWord(pdev, 20);
    const int32_t width = ToPixels(size.x, resolution);
    const int32_t height = ToPixels(size.y, resolution);
    // ToPixels gives 0, not -1, for a resolution of 0, so zero needs its own test. The upper
    // bounds keep the later casts to 16 bits lossless.
    if (resolution == 0 || resolution > INT16_MAX || width < 0 || height < 0) {
        settings::TracePrint(u"page hook: the page does not fit the hook's 16-bit sizes\n");
        return -1;
    }
    std::u16string folder;
    std::string ansi;
    // The folder must fit its field whole: a cut folder would name another place.
    if (!TempFolder(&folder) || !ToAnsi(folder, &ansi) || ansi.size() >= kHookFolderBytes) {
        settings::TracePrint(u"page hook: the temporary folder does not fit its field\n");
        return -1;
    }
    uint8_t* c = hook->context;
    std::memset(c, 0, kHookPageContextBytes);
    PutLe32(c, kHookPageContextBytes);
    PutLe32(c + 4, 0x1000000);
    PutLe32(c + 8, 0x800000);
    PutLe32(c + 12, 0x800000);
    for (int i = 0; i < 6; ++i) PutLe16(c + 16 + 2 * i, resolution);
    PutLe16(c + 28, static_cast<uint32_t>(width));
    PutLe16(c + 30, static_cast<uint32_t>(height));
    // At most 259 bytes reach the 260-byte field at offsets 32 to 291, so the cleared block leaves
    // a terminating zero before the mode at 292.
    std::memcpy(c + 32, ansi.data(), ansi.size());
    const WORD item16 = GetPdevSettingWord(pdev, 16);
    // Item 16 equal to 3 gives mode 3; equal to 2 gives mode 3 or 2, depending on whether item 321
    // is 2; other values give mode 1.
    const uint32_t mode = item16 == 2 ? (GetPdevSettingWord(pdev, 321) == 2 ? 3 : 2) : item16 == 3 ? 3 : 1;
    PutLe16(c + 292, mode);
    hook->page_width_px = static_cast<int16_t>(width);
    hook->page_height_px = static_cast<int16_t>(height);
    hook->page_height_tenths = static_cast<uint16_t>(size.y);
    hook->resolution = static_cast<uint16_t>(resolution);
    return 0;
}

// The caller owns the result and releases it with FreePageHook. The blocks are built before the
// library is loaded, so an unsuitable page size or setting fails without running any library code.
PageHook* InitPageHook(Pdev* pdev) {
    if (pdev == nullptr || pdev->main_reader == nullptr) return nullptr;
    std::unique_ptr<PageHook> hook(new (std::nothrow) PageHook);
    if (hook == nullptr || BuildHookBlocks(pdev, hook.get()) != 0) return nullptr;
    std::u16string library, names;
    WCHAR folder[MAX_PATH + 1] = {};
    if (settings::GetModelUiString(pdev->main_reader, kLibraryString, &library) != settings::kModelOk ||
        settings::GetModelUiString(pdev->main_reader, kNamesString, &names) != settings::kModelOk ||
        !IsPlainFileName(library) || !settings::GetModuleDirectory(folder, sizeof folder)) {
        settings::TracePrint(u"page hook: the model names no plain library file\n");
        return nullptr;
    }
    // The parts are joined without a separator, so the folder has to end with its own backslash.
    const std::u16string path = std::u16string(folder) + library;
    // With this flag Windows starts the search for the library's own dependencies in the library's
    // folder; it needs a full path.
    hook->library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (hook->library == nullptr) return nullptr;
    hook->entry = reinterpret_cast<HookEntry>(reinterpret_cast<void*>(GetProcAddress(hook->library, "callHB")));
    if (hook->entry == nullptr) {
        // Deleting the object through the smart pointer would leave the library loaded, so
        // FreePageHook takes over.
        FreePageHook(hook.release());
        return nullptr;
    }
    hook->names_path = std::u16string(folder) + names;
    return hook.release();
}

// Accepts null. `entry` points into the library, so nothing may call it after this.
void FreePageHook(PageHook* hook) {
    if (hook == nullptr) return;
    DeleteHookFile(&hook->page_file);
    DeleteHookFile(&hook->output_file);
    if (hook->library != nullptr) FreeLibrary(hook->library);
    delete hook;
}

int RedirectPageToHookFile(Pdev* pdev, PageHook* hook) {
    device::OutputStream* s = PdevStream(pdev);
    // A second redirect would overwrite the saved handle and mode with those of the hook file, and
    // the real output could not be restored.
    if (hook == nullptr || s == nullptr || hook->redirected) return -1;
    char16_t name[MAX_PATH + 1] = {};
    if (!device::MakeDriverTempFileName(name)) return -1;
    hook->page_file = name;
    hook->saved_mode = device::GetOutputMode(s);
    const HANDLE saved_file = s->file;
    // The flush comes before the new file is attached, so that bytes still waiting go to the old
    // output. If either step fails, the old handle is put back and the new file deleted.
    if (device::FlushOutput(s) != 0 || device::AttachOutputFile(s, name, nullptr, 1, device::kModeHookFile) != 0) {
        s->file = saved_file;
        DeleteHookFile(&hook->page_file);
        return -1;
    }
    hook->redirected = true;
    // Clears the previous page's values, so a caller must record the page start after redirecting,
    // not before.
    hook->page_start = HookPageStart{};
    hook->saved_file = saved_file;
    return 0;
}

int RestoreStreamAfterHook(Pdev* pdev, PageHook* hook) {
    device::OutputStream* s = PdevStream(pdev);
    if (hook == nullptr || s == nullptr || !hook->redirected) return -1;
    // The detach must come before `s->file` is overwritten, since that field still holds the page
    // file. The handle and flag are restored even if the detach fails, and the failure is still
    // returned.
    const int result = device::DetachOutputFile(s, hook->saved_mode);
    s->file = hook->saved_file;
    hook->redirected = false;
    return result;
}

bool TakeHookPageStart(Pdev* pdev, BYTE colour, BYTE media, BYTE paper, float* width, float* length,
                       int orientation) {
    auto* hook = pdev != nullptr ? static_cast<PageHook*>(pdev->page_hook) : nullptr;
    if (hook == nullptr || !hook->redirected) return false;
    // Records the size before the conversion below, so the replacement page start in RunPageHook
    // uses the original values.
    RecordHookPageStart(hook, HookPageStart{colour, media, paper, *width, *length,
                                            static_cast<uint16_t>(orientation)});
    constexpr BYTE kSizeByNumber = 'Q';
    // For example, 210 mm at 600 gives floor(4960.63 + 0.5) = 4961. Other paper codes leave both
    // sizes as they came.
    if (paper == kSizeByNumber) {
        // Millimetres to device pixels, rounded up from a first decimal of 5.
        const auto pixels = [&](float mm) { return std::floor(mm * hook->resolution / 25.4f + 0.5f); };
        *width = pixels(*width);
        *length = pixels(*length);
    }
    return true;
}

void RecordHookPageStart(PageHook* hook, const HookPageStart& start) {
    if (hook != nullptr) hook->page_start = start;
}

// Announces the image with the file's length, then copies the bytes behind it. Share mode 0 makes
// the open fail while another handle to the file is still open.
int EmbedHookOutput(Pdev* pdev, PageHook* hook, const char16_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // The length has to fit 32 bits, so a file of 4 GiB or more is refused.
    if (size == INVALID_FILE_SIZE || high != 0) {
        CloseHandle(file);
        return -1;
    }
    device::ImageRecord image{};
    const float placement[8] = {0, 0, 1, 0, 0, 1, 0, 0};
    std::memcpy(image.placement, placement, sizeof placement);
    image.width = static_cast<uint16_t>(hook->page_width_px);
    image.height = static_cast<uint16_t>(hook->page_height_px);
    image.mask_flag = 1;
    image.source_flag = 2;
    image.colour_format = hook->page_start.colour == 2 ? 4 : 3;
    image.method[0] = 1;
    image.method[1] = 8;
    image.method[2] = 8;
    image.data_length = size;
    int result = device::EmitImage(Layer(pdev), image);
    // The data goes out in pieces; a file that is not the size announced fails the page.
    std::unique_ptr<BYTE[]> piece(new (std::nothrow) BYTE[kPiece]);
    // Kept in 64 bits so that the running sum cannot wrap and match `size` by accident.
    uint64_t total = 0;
    while (result == 0 && piece != nullptr) {
        DWORD got = 0;
        if (!ReadFile(file, piece.get(), kPiece, &got, nullptr)) {
            result = -1;
            break;
        }
        if (got == 0) break;
        total += got;
        // Stops before the surplus piece is written, so no more than the announced length goes out
        // if the file has grown.
        if (total > size) {
            result = -1;
            break;
        }
        result = device::WriteRawData(Layer(pdev), piece.get(), got);
    }
    // Also catches a file that ended early and a failed allocation of the buffer.
    if (piece == nullptr || total != size) result = -1;
    if (!CloseHandle(file)) result = -1;
    return result;
}

// Reads byte 1 as media, 2 as paper, 4 to 7 as width, 8 to 11 as height and 52 to 53 as
// orientation, so the record must hold at least 54 bytes.
int BeginHookPage(Pdev* pdev, const uint8_t* record, uint8_t colour, int media) {
    auto* hook = static_cast<PageHook*>(pdev->page_hook);
    if (hook == nullptr || record == nullptr) return -1;
    if (RedirectPageToHookFile(pdev, hook) != 0) return -1;
    HookPageStart start;
    start.colour = colour;
    // A negative `media` means that the replay chose none, and the record's own byte is kept. The
    // colour comes from the caller in either case.
    start.media = media >= 0 ? static_cast<uint8_t>(media) : record[1];
    start.paper = record[2];
    uint32_t w = 0, h = 0;
    // Gathers the little-endian bytes from the highest down, then copies the bits into a float: 00
    // 00 52 43 becomes 0x43520000, which is 210.0.
    for (int i = 3; i >= 0; --i) {
        w = w << 8 | record[4 + i];
        h = h << 8 | record[8 + i];
    }
    std::memcpy(&start.width, &w, 4);
    std::memcpy(&start.height, &h, 4);
    start.orientation = static_cast<uint16_t>(record[52] | record[53] << 8);
    RecordHookPageStart(hook, start);
    return 0;
}

int EndHookPage(Pdev* pdev) {
    auto* hook = static_cast<PageHook*>(pdev->page_hook);
    if (hook == nullptr) return -1;
    // The stream goes back first: the library needs a finished page file, and the replacement page
    // must reach the real output.
    int result = RestoreStreamAfterHook(pdev, hook);
    // The page is run (and its files deleted) even when the file could not be closed.
    const int ran = RunPageHook(pdev, hook);
    return result != 0 || ran != 0 ? -1 : 0;
}

int EmitHookedPages(Pdev* pdev) {
    PageHook* hook = InitPageHook(pdev);
    if (hook == nullptr) {
        settings::TracePrint(u"page hook: the library cannot be used; the job fails\n");
        return -1;
    }
    pdev->page_hook = hook;
    int result = 0;
    // A job start held back until now is written after the hook is bound, so a job whose library
    // cannot be used sends nothing here.
    if (pdev->job_options.header_at_end) result |= WriteJobStart(pdev, 0);
    if (result == 0) result |= EmitCopies(pdev);
    if (result == 0) result |= FinishJobOutput(pdev);
    // Cleared before the hook is freed, so the device is not left pointing at released memory.
    pdev->page_hook = nullptr;
    FreePageHook(hook);
    return result != 0 ? -1 : 0;
}

int RunPageHook(Pdev* pdev, PageHook* hook) {
    if (pdev == nullptr || hook == nullptr) return -1;
    // Starts as a failure, so a missing file name, a failed conversion or a zero answer from the
    // library all end in -1.
    int result = -1;
    char16_t name[MAX_PATH + 1] = {};
    if (hook->entry != nullptr && !hook->page_file.empty() && device::MakeDriverTempFileName(name)) {
        hook->output_file = name;
        std::string page, output, names;
        if (ToAnsi(hook->page_file, &page) && ToAnsi(hook->output_file, &output) &&
            ToAnsi(hook->names_path, &names) &&
            hook->entry(page.c_str(), output.c_str(), hook->params, hook->record, hook->context, hook->work,
                        names.c_str()) != 0) {
            DocPageState& d = pdev->doc_page;
            // The flag is raised for the replacement page and then put back, whether or not
            // sending succeeded.
            const DWORD header_sent = d.header_sent;
            d.header_sent = 1;
            const HookPageStart& ps = hook->page_start;
            const float res = hook->resolution;
            // The resolution cancels out, leaving tenths of a millimetre / 254 * 72: a height of
            // 9000 gives about 2551.2 points.
            const float height_points = static_cast<float>(hook->page_height_tenths) * res / 254.0f * 72.0f / res;
            // Scales pixels to points and turns the y axis over, so pixel row 0 lands at the top
            // of the page. At 600 the scale is 0.12.
            const float m[6] = {72.0f / res, 0, 0, -72.0f / res, 0, height_points};
            result = device::ResetCommandLayerForPage(Layer(pdev));
            result |= SendPageStart(pdev, ps.colour, ps.media, ps.paper, ps.width, ps.height, ps.orientation);
            result |= device::SetTransform(Layer(pdev), m);
            if (result == 0) result = EmbedHookOutput(pdev, hook, hook->output_file.c_str());
            if (result == 0 && GetPdevSettingWord(pdev, 336) != 1) result = device::SendFB(Layer(pdev));
            if (result == 0) result = device::EndPageCommand(Layer(pdev));
            d.header_sent = header_sent;
        } else {
            settings::TracePrint(u"page hook: the page was not processed; it is not sent\n");
        }
    }
    DeleteHookFile(&hook->page_file);
    DeleteHookFile(&hook->output_file);
    return result != 0 ? -1 : 0;
}

}  // namespace kelv::graphics
