// Device class and the capability-driven rules of a model. The rules read settings
// through the item engine, so a failed read answers the safe "no" of each rule rather
// than a guess.
#include "settings/items/item_ids.h"
#include "settings/model/device_class.h"

#include "settings/items/item_access.h"
#include "settings/model/model_records.h"
#include "win/ole.h"

namespace kelv::settings {

// A const at namespace scope is local to its file by default; the extern declaration in the
// included header is what makes this one visible to other files.
const CLSID kAuthComponentClass = {
    0xF2A5AEC9, 0x686E, 0x4C95, {0xBD, 0x6D, 0xDD, 0x58, 0xDD, 0x40, 0xE3, 0xA7}};
const IID kAuthComponentInterface = {
    0xF8CEAD2F, 0xBF3E, 0x4DA0, {0xA9, 0x61, 0x29, 0x74, 0x14, 0xCF, 0xCA, 0x4C}};

namespace {

constexpr int kSectionDeviceClass = 23;
constexpr int kJobTypeFax = 5;
constexpr uint16_t kPseudoItemCopies = 0x801A;
constexpr int kCapabilityCopiesLimit = 62;
constexpr int kCapabilityAuthComponent = 43;
constexpr DWORD kRaisedCopiesLimit = 999;
constexpr uint32_t kPixelBudget = 7112000;  // 28000 pixels x 254 (0.1 mm per inch)

// Joins up to four little-endian bytes of an item into a number, whatever its width: a two-byte
// value 0x58, 0x02 gives 600. When the read fails, the output keeps its old value, so callers have
// to test the result first.
bool ReadNumber(DDMID item, DriverDevmode* devmode, PrinterData* printer_data, uint32_t* value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(item, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    uint32_t v = 0;
    for (LONG i = 0; i < size && i < 4; ++i) v |= static_cast<uint32_t>(slot[i]) << (8 * i);
    *value = v;
    return true;
}

}  // namespace

DeviceClass GetModelDeviceClass(ModelReader* reader) {
    // A reader object may exist without a loaded model; its open marker is then null and no
    // section can be read.
    if (reader == nullptr || reader->open_marker == nullptr) return kDeviceClassNone;
    uint8_t b = 0;
    if (ReadModelSectionElement(reader, kSectionDeviceClass, 1, 0, &b) != kModelOk) return kDeviceClassNone;
    return b <= 3 ? b + 1 : kDeviceClassNone;
}

BOOL IsDeviceClass3Or4(ModelReader* reader) {
    const DeviceClass c = GetModelDeviceClass(reader);
    return c == 3 || c == 4 ? TRUE : FALSE;
}

// The class decides alone except for class 4, where the job type is asked. Class 3 stays FALSE
// even with job type 5, and a job type that can't be read counts as no fax.
BOOL IsFaxJob(ModelReader* reader, DriverDevmode* devmode) {
    const DeviceClass c = GetModelDeviceClass(reader);
    if (c == kDeviceClassFax) return TRUE;
    if (c != kDeviceClassPrintAndFax) return FALSE;
    uint32_t job_type = 0;
    return ReadNumber(kItemJobType, devmode, nullptr, &job_type) && job_type == kJobTypeFax ? TRUE : FALSE;
}

BOOL IsUserPromptNeeded(DriverDevmode* devmode, PrinterData* printer_data, BOOL fax) {
    if (devmode == nullptr || printer_data == nullptr) return FALSE;
    uint32_t mode = 0, kind = 0;
    if (!ReadNumber(kItemPromptMode, devmode, printer_data, &mode) ||
        !ReadNumber(kItemPromptKind, devmode, printer_data, &kind))
        return FALSE;
    mode &= 0xFF;
    kind &= 0xFF;
    // Mode 0 with kind 3 prompts for no job. A fax job is stricter: mode 1 or kind 3 alone is
    // enough to suppress it, so mode 1 with kind 0 prompts for a print job but not for a fax.
    if (mode == 0 && kind == 3) return FALSE;
    if (!fax) return TRUE;
    return mode != 1 && kind != 3 ? TRUE : FALSE;
}

BOOL CapResolutionForPaper(DriverDevmode* devmode) {
    uint32_t width = 0, length = 0, quality = 0;
    if (!ReadNumber(kItemPaperWidth, devmode, nullptr, &width) ||
        !ReadNumber(kItemPaperLength, devmode, nullptr, &length))
        return FALSE;
    const uint32_t longer = static_cast<uint16_t>(width) > static_cast<uint16_t>(length)
                                ? static_cast<uint16_t>(width)
                                : static_cast<uint16_t>(length);
    // An unset paper size must stop here, before it becomes the divisor below.
    if (longer == 0) return FALSE;
    // Highest resolution at which the longer side stays within the budget: 12000 tenths of a
    // millimetre give 7112000 / 12000 = 592 dpi.
    const uint32_t limit = kPixelBudget / longer;
    if (limit == 0) return FALSE;
    if (!ReadNumber(kItemPrintQuality, devmode, nullptr, &quality)) return FALSE;
    if (static_cast<uint16_t>(quality) <= limit) return TRUE;
    uint64_t lowered = 0;
    // Picks the highest step strictly below the limit, so 592 gives 300 and a limit of exactly 600
    // also gives 300. At 200 or less no step is left, and the function fails before it has changed
    // either resolution.
    if (limit > 600)
        lowered = 600;
    else if (limit > 300)
        lowered = 300;
    else if (limit > 200)
        lowered = 200;
    else
        return FALSE;
    if (SetItemValueDirect(devmode, nullptr, kItemPrintQuality, kTypeInt16, 2, lowered) != kItemDone ||
        SetItemValueDirect(devmode, nullptr, kItemYResolution, kTypeInt16, 2, lowered) != kItemDone)
        return FALSE;
    return TRUE;
}

// TRUE means that the rule could be evaluated, not that a limit was set. The output is written
// only when the limit is raised, so the caller has to fill it with the normal limit beforehand.
BOOL GetCopiesLimitOverride(DriverDevmode* devmode, PrinterData* printer_data, ModelReader* main,
                            ModelReader* linked, DWORD* copies_limit) {
    if (devmode == nullptr || printer_data == nullptr || main == nullptr || copies_limit == nullptr)
        return FALSE;
    if (!HasModelCapability(main, CapabilityBit(kCapabilityCopiesLimit))) return TRUE;
    std::vector<uint8_t> value;
    uint16_t type = 0;
    if (ReadItemDefaultFromModel(main, linked, kPseudoItemCopies, &value, &type) != kModelOk) return FALSE;
    // Starts at zero, so an empty model default can never exceed the printer's value and leaves
    // the limit alone.
    uint16_t model_default = 0;
    for (size_t i = 0; i < value.size() && i < 2; ++i)
        model_default |= static_cast<uint16_t>(value[i] << (8 * i));
    uint32_t base = 0;
    if (!ReadNumber(kItemCopiesBase, devmode, printer_data, &base)) return FALSE;
    if (static_cast<uint16_t>(base) < model_default) *copies_limit = kRaisedCopiesLimit;
    return TRUE;
}

BOOL ProbeAuthComponent(ModelReader* reader, DWORD* available) {
    if (reader == nullptr || available == nullptr) return FALSE;
    *available = 0;
    if (!HasModelCapability(reader, CapabilityBit(kCapabilityAuthComponent))) return TRUE;
    // S_FALSE, for a thread that is already initialised, counts as success and needs its own
    // CoUninitialize. A failure must not be balanced, or it would close an initialisation owned by
    // someone else.
    const HRESULT init = CoInitialize(nullptr);
    IUnknown* object = nullptr;
    const HRESULT hr =
        CoCreateInstance(kAuthComponentClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                         kAuthComponentInterface, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && object != nullptr) {
        // Only the creation matters, so the object is dropped at once, before CoUninitialize may
        // unload the server that implements it.
        object->Release();
        *available = 1;
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return TRUE;
}

}  // namespace kelv::settings
