// libFuzzer target over the text rules and number texts: the first byte chooses the
// ANSI code page (1252 or 932), the flags and the decimals; the rest is the text, taken
// as ANSI bytes and as the UTF-16 text they convert to. A number that parses must format
// back to a text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/text_rules.h"
#include "loader/resource_container.h"
#include "platform/testhooks.h"
#include "settings/services/module_services.h"

using namespace kelv::ui;

namespace {

// A list is an array of string ids closed by 0; no length is passed with it, so dropping the 0
// would let a reader run past the array.
const UINT kSingle[] = {kSingleByteDigitRanges, 100, 0};
const UINT kDouble[] = {kDoubleByteDigitRanges, 0};
const UINT kForbidden[] = {101, 0};
const UINT kForbiddenPairs[] = {102, 0};

// A root of its own with a resource module holding the rule strings.
bool Prepare() {
    namespace fs = std::filesystem;
    // The process id keeps fuzzer processes running side by side from overwriting each other's
    // strings.xrs.
    const fs::path root = fs::temp_directory_path() / ("kelv-text-rules-fuzz-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root / "c" / "kelvfuzz");
    kelv::testhooks::SetRoot(root.string());
    kelv::settings::SetModuleKind(kelv::settings::ModuleKind::kUserInterface);
    for (int slot = 0; slot < 7; ++slot) (void)kelv::settings::CreateModuleLock(slot);
    namespace xrs = kelv::platform::xrs;
    std::vector<xrs::Resource> resources;
    for (auto& [block, bytes] : xrs::BuildStringBlocks({{kSingleByteDigitRanges, u"0x30,0x39"},
                                                        {kDoubleByteDigitRanges, u"0x81,0x40,0x9F,0xFC"},
                                                        {kDoubleByteBlank, u"0x81,0x40"},
                                                        {kPlusSign, u"+"},
                                                        {kMinusSign, u"-"},
                                                        {kDecimalSeparator, u"."},
                                                        {100, u"0x20,0x7E"},
                                                        {101, u"0x51,0x7F"},
                                                        {102, u"0x82,0x60"},
                                                        {kelv::settings::kResourceModuleNameId, u"strings.xrs"}}))
        resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
    const std::vector<uint8_t> container = xrs::WriteContainer(resources);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadLibraryExW opens the file. Binary mode keeps 0x0A bytes from being expanded.
    std::ofstream(root / "c" / "kelvfuzz" / "strings.xrs", std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    HINSTANCE module = LoadLibraryExW(u"C:\\kelvfuzz\\strings.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return false;
    kelv::settings::SetModuleInstance(module);
    // Loading the container is not enough: the rules read their strings through the resource
    // module, so setup counts as done only when that module can be reached.
    return kelv::settings::GetResourceModule() != nullptr;
}

}  // namespace

// Bit 0 of the first byte picks the code page, bits 1-3 the flag set and bits 4-7 the decimals.
// For 0x25 that gives page 932, flag set 2 (numeric, unsigned, fixed point) and 2 decimals.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    if (!ready) std::abort();
    if (size < 1 || size > 512) return 0;
    const uint8_t control = data[0];
    // The code page outlives a call, so it is set again for each input before anything is
    // converted; otherwise a result would depend on the input before it.
    kelv::testhooks::SetAnsiCodePage((control & 1) != 0 ? 932 : 1252);
    static const DWORD kFlagSets[] = {0,
                                      kTextNumeric | kTextSigned,
                                      kTextNumeric | kTextUnsigned | kTextFixedPoint,
                                      kTextFixedPoint | kTextEmptyValid,
                                      kTextBlanksInvalid,
                                      kTextNumeric | kTextFixedPoint | kTextSnapHalf,
                                      kTextEmptyValid | kTextBlanksInvalid,
                                      kTextFixedPoint | kTextSnapHalf | kTextEmptyValid};
    const DWORD flags = kFlagSets[(control >> 1) & 7];
    // The upper four bits give 0-15, and the remainder folds 11-15 back onto 0-4.
    const int decimals = (control >> 4) % 11;  // 10 lies outside what is allowed
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    (void)ValidateAnsiText(bytes.data(), bytes.size(), kSingle, kDouble, kForbidden, kForbiddenPairs, flags, decimals);
    (void)ValidateAnsiText(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, flags, decimals);

    // The text the bytes read as (up to their first zero byte).
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, nullptr, 0);
    // With length -1 the count includes the closing zero, so an empty text gives 1 and 0 means the
    // conversion failed.
    if (units > 0) {
        std::u16string text(static_cast<size_t>(units), 0);
        if (MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, text.data(), units) == units) {
            (void)ValidateText(text.c_str(), kSingle, kDouble, kForbidden, kForbiddenPairs, flags, decimals);
            (void)GetAnsiByteLength(text.c_str());
            // The decimals, 0-10, serve here as the byte limit. Truncation edits the text in
            // place, so it comes after the calls that read the whole text.
            BOOL cut = FALSE;
            (void)TruncateToAnsiBytes(decimals, text.data(), &cut);
        }
    }

    LONG value = 0;
    (void)ParseDecimalAnsi(bytes.c_str(), &value);
    if (ParseFixedPoint(bytes.c_str(), &value, decimals, flags)) {
        WCHAR* text = nullptr;
        // Formatting as unsigned still round-trips negative values, because the same 32 bits come
        // back: "-1.5" with 1 decimal parses to -15, is written as "429496728.1" and parses to -15
        // again.
        if (!FormatFixedPoint(&text, decimals, FALSE, kTextFixedPoint, value)) std::abort();
        std::string narrow;
        for (const WCHAR* p = text; *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
        GlobalFree(text);
        LONG again = 0;
        // Flags 0 make the second parse strict: it neither snaps a digit nor drops extra decimals,
        // so a difference comes from the formatted text itself.
        if (!ParseFixedPoint(narrow.c_str(), &again, decimals, 0) || again != value) std::abort();
    }
    return 0;
}
