// Fax texts of a job registered with the document monitor.
#include "settings/monitor/pravik_texts.h"

#include <vector>

#include "settings/jobticket/fax_lines.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/text_conversion.h"

namespace kelv::settings {

namespace {

// One byte less than the 32-byte field, for the terminator.
constexpr size_t kFieldBytes = 31;
constexpr int kNameUnit = 131;
constexpr size_t kNameUnits = 41;
// With more recipients to note, a name of 25 bytes or more is cut to 20, leaving 11 bytes for the
// note. A number of 29 or more is cut to 25, leaving 6.
constexpr size_t kLongName = 25;
constexpr size_t kLongNameCut = 20;
constexpr size_t kLongNumber = 29;
constexpr size_t kNumberCut = 25;

// `unit` and `units` count 16-bit units, stored low byte first. Reading stops at a zero unit or at
// the end of the field, so a completely filled field needs no terminator.
std::u16string RecipientText(const uint8_t* recipient, int unit, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c =
            static_cast<char16_t>(recipient[(unit + i) * 2] | (recipient[(unit + i) * 2 + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// Length of the character at `at`: 2 for a lead byte with its trail, else 1.
size_t CharBytes(const std::string& text, size_t at) {
    // A lead byte at the very end counts as one byte, so a scan never steps past the text.
    return at + 1 < text.size() && IsDBCSLeadByteEx(ResolveCodePage(0), static_cast<BYTE>(text[at])) ? 2 : 1;
}

}  // namespace

std::u16string PravikTexts::Get(PravikText text) const {
    // The enum values are offsets into the string table: kPravikBoxNumberText (5) is 12 in the
    // graphics module and 5144 in the other. Reordering the enum would pick wrong texts.
    const UINT id = GetModuleKind() == ModuleKind::kGraphics ? 7 + text : 5139 + text;
    WCHAR buffer[128] = {};
    if (module_ == nullptr) return {};
    const int n = LoadStringW(module_, id, buffer, 128);
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n)) : std::u16string();
}

std::u16string PravikTexts::Format(PravikText text, int number) const {
    const std::u16string format = Get(text);
    if (format.empty()) return {};
    WCHAR output[128] = {};
    // The formatter takes its arguments as 64-bit slots. If formatting fails, the result is an
    // empty text, so the note is left out and the fax texts are still built.
    const uint64_t args[1] = {static_cast<uint32_t>(number)};
    if (FormatPositionalTextArgs(output, 128, format.c_str(), args) < 0) return {};
    return output;
}

std::string CutAnsiText(const std::string& text, size_t most) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t n = CharBytes(text, end);
        // A character that would pass the limit is left out whole: at end 19 with a limit of 20, a
        // two-byte character stops the loop.
        if (end + n > most) break;
        end += n;
    }
    return text.substr(0, end);
}

bool BuildPravikFaxTexts(const uint8_t* recipient, uint16_t count, const PravikTexts& texts,
                         std::string* name, std::string* number) {
    std::string full_name, suffix;
    // On false, the outputs may be untouched or half built, so callers must not use them.
    if (!WideToAnsiString(RecipientText(recipient, kNameUnit, kNameUnits).c_str(), &full_name)) return false;
    *name = CutAnsiText(full_name, kFieldBytes);
    if (count > 1) {
        // Length is measured in ANSI bytes, not characters, after the cut to 31.
        const bool long_name = name->size() >= kLongName;
        if (!WideToAnsiString(
                texts.Format(long_name ? kPravikMoreAfterLongName : kPravikMoreAfterShortName, count - 1)
                    .c_str(),
                &suffix))
            return false;
        // A long name gives way to the note from byte 20 (19 when a double-byte
        // character would straddle it).
        if (long_name) *name = CutAnsiText(*name, kLongNameCut);
        *name = CutAnsiText(*name + suffix, kFieldBytes);
    }

    std::string digits, direct;
    if (!WideToAnsiString(RecipientText(recipient, kRcpNumber, kRcpNumberUnits).c_str(), &digits))
        return false;
    if (static_cast<uint16_t>(recipient[kRcpAddressKind * 2] | (recipient[kRcpAddressKind * 2 + 1] << 8)) ==
            1 &&
        !WideToAnsiString(texts.Get(kPravikDirectNumber).c_str(), &direct))
        return false;
    *number = CutAnsiText(direct + digits, kFieldBytes);
    if (count > 1) {
        std::string note;
        // The direct prefix is already part of the length here, so it counts towards the 29 bytes.
        const bool long_number = number->size() >= kLongNumber;
        if (!WideToAnsiString(texts.Get(long_number ? kPravikNumberCut : kPravikMoreNumbers).c_str(), &note))
            return false;
        if (long_number) *number = CutAnsiText(*number, kNumberCut);
        *number = CutAnsiText(*number + note, kFieldBytes);
    }
    return true;
}

}  // namespace kelv::settings
