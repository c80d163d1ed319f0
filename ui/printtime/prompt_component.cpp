// The print-time prompt through the outside authentication component: kelvui describes
// the three fields (name, allowed characters, two texts), lets the component ask the
// user and parses its reply within the reply buffer. Passcode texts are wiped before
// their buffers are freed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/device_class.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/module_services.h"
#include "ui/printtime/print_prompt.h"
#include "win/ole.h"

namespace kelv::ui::printtime {
namespace {

// Strings from the resources are turned into field descriptions, a COM component asks the user,
// and its single reply buffer is parsed into three settings. PromptThroughComponent leads: it
// loads the names and texts, has BuildRangeText put together the allowed characters, describes
// each field, and only then calls Ask. ParsePromptReply stores the values in the order in which
// the names were sent. A missing resource ends the attempt before the user is asked, and 1 is
// returned only when all three values were stored.
constexpr int kTextChars = 512;

// The writes go through a volatile pointer so that the compiler cannot drop them as dead stores to
// memory about to be released.
void Wipe(std::u16string* text) {
    volatile char16_t* p = text->data();
    for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
    text->clear();
}

void WipeBytes(void* data, size_t size) {
    volatile auto* p = static_cast<volatile char*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

bool LoadAnsi(UINT id, std::string* out) {
    HINSTANCE resources = settings::GetResourceModule();
    char buffer[kTextChars + 1] = {};
    // A missing string and an empty one both return 0 here, so both count as failure; a longer
    // string is cut to the buffer.
    if (resources == nullptr || LoadStringA(resources, id, buffer, kTextChars + 1) <= 0) return false;
    *out = buffer;
    return true;
}

// Empty text gives one empty part and a trailing comma gives an empty last part, so callers cannot
// use the number of parts to tell whether there was any text.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma = text.find(','); ; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Text 9266, the single-byte ranges, a "," when both lists have some, the double-byte ranges.
bool BuildRangeText(std::string* out, const UINT* single, const UINT* dbcs) {
    std::string head;
    if (!LoadAnsi(9266, &head)) return false;
    char a[1024] = {}, b[1024] = {};
    const int na = BuildPromptRangeList(a, sizeof a, single, FALSE);
    const int nb = BuildPromptRangeList(b, sizeof b, dbcs, TRUE);
    if (na < 0 || nb < 0) return false;
    *out = head + a + (na > 0 && nb > 0 ? "," : "") + b;
    return true;
}

}  // namespace

// Takes a list of string ids ended by 0 and reads the joined text as low,high pairs: "0x20,0x7E"
// becomes "0x20-0x7E". Returns the length without the terminator, 0 for no text, and -1 when a
// string is missing or the result does not fit.
int BuildPromptRangeList(char* out, size_t capacity, const UINT* ids, BOOL double_byte) {
    if (out == nullptr || capacity == 0) return -1;
    out[0] = 0;
    std::string joined;
    for (const UINT* id = ids; id != nullptr && *id != 0; ++id) {
        std::string text;
        if (!LoadAnsi(*id, &text)) return -1;
        if (!joined.empty()) joined += ',';
        joined += text;
    }
    std::vector<std::string> values = Split(joined);
    if (joined.empty()) return 0;
    if (double_byte) {
        // Lead and trail byte values come as two items ("0x81,0x40"): the comma and the
        // trail's "0x" go, so that they make one value.
        std::vector<std::string> merged;
        // Four items "0x81,0x40,0x81,0x7E" become "0x8140" and "0x817E", which the loop below
        // joins as "0x8140-0x817E". An item left without a partner is dropped.
        for (size_t i = 0; i + 1 < values.size(); i += 2)
            merged.push_back(values[i] + values[i + 1].substr(std::min<size_t>(2, values[i + 1].size())));
        values = merged;
    }
    std::string result;
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        char* end = nullptr;
        const unsigned long low = std::strtoul(values[i].c_str(), &end, 16);
        const unsigned long high = std::strtoul(values[i + 1].c_str(), &end, 16);
        // A pair whose end lies below its start is left out, and equal ends are written once:
        // "0x41,0x41" gives "0x41".
        if (high < low) continue;
        if (!result.empty()) result += ',';
        result += high == low ? values[i] : values[i] + "-" + values[i + 1];
    }
    if (result.size() + 1 > capacity) return -1;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<int>(result.size());
}

// The reply is read as three zero-ended name=value strings. The names are not compared, so only
// the order decides where a value goes. Values stored before a failure stay stored.
int ParsePromptReply(const char* reply, size_t size, DriverDevmode* d, PrinterData* p, BOOL scramble) {
    if (reply == nullptr || d == nullptr) return 0;
    static constexpr settings::DDMID kTargets[3] = {5174, 5176, 5175};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const char* start = reply + at;
        // Testing at < size first keeps the unsigned size - at from wrapping and the search inside
        // the buffer.
        const void* end = at < size ? std::memchr(start, 0, size - at) : nullptr;
        if (end == nullptr) return 0;  // a string must end inside the reply
        const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
        const void* eq = std::memchr(start, '=', length);
        if (eq == nullptr) return 0;
        const char* value = static_cast<const char*>(eq) + 1;
        // The first '=' splits the string, so a value may itself contain one: "a=b=c" stores
        // "b=c".
        const int value_bytes = static_cast<int>(start + length - value);
        std::u16string wide(static_cast<size_t>(value_bytes) + 1, u'\0');
        // MultiByteToWideChar fails on a length of 0, so an empty value is handled apart and
        // stored as an empty string. With an explicit length it writes no terminator; the string
        // supplies its own.
        const int units = value_bytes == 0 ? 0
                                           : MultiByteToWideChar(CP_ACP, 0, value, value_bytes, wide.data(),
                                                                 static_cast<int>(wide.size()));
        if (value_bytes != 0 && units <= 0) return 0;
        wide.resize(static_cast<size_t>(units));
        WCHAR* scrambled = nullptr;
        if (i == 2 && scramble && !wide.empty()) {
            if (!settings::ScramblePasscode(settings::kScrambleMode, wide.c_str(), &scrambled)) {
                Wipe(&wide);
                return 0;
            }
        }
        const WCHAR* stored = scrambled != nullptr ? scrambled : wide.c_str();
        // The size is in bytes and includes the terminator: four characters make 10. The same
        // count wipes the scrambled copy.
        const LONG bytes = static_cast<LONG>((std::char_traits<char16_t>::length(stored) + 1) * 2);
        const int result = settings::SetItemValueDirect(d, p, kTargets[i], settings::kTypeString, bytes,
                                                        static_cast<const void*>(stored));
        if (scrambled != nullptr) {
            WipeBytes(scrambled, static_cast<size_t>(bytes));
            GlobalFree(scrambled);
        }
        // Both copies are cleared before the result is tested, so a failed store goes through the
        // same cleanup.
        Wipe(&wide);
        if (result != settings::kItemDone) return 0;
        at += length + 1;
    }
    return 1;
}

int PromptThroughComponent(HWND owner, DriverDevmode* d, PrinterData* p, settings::ModelReader* reader) {
    const HRESULT init = CoInitialize(nullptr);
    IPromptComponent* component = nullptr;
    int result = 0;
    if (SUCCEEDED(CoCreateInstance(settings::kAuthComponentClass, nullptr,
                                   CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, settings::kAuthComponentInterface,
                                   reinterpret_cast<void**>(&component))) &&
        component != nullptr) {
        std::string names[3], texts[6];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = LoadAnsi(static_cast<UINT>(9263 + i), &names[i]);
        // Field i uses texts i and i + 3, so the first field takes 9267 and 9270.
        for (int i = 0; i < 6 && ok; ++i) ok = LoadAnsi(static_cast<UINT>(9267 + i), &texts[i]);
        static constexpr UINT kSingle1[] = {9235, 9220, 9221, 0}, kDouble1[] = {9222, 0};
        static constexpr UINT kSingle23[] = {9235, 9220, 0}, kDouble23[] = {9233, 0};
        std::string ranges[3];
        ok = ok && BuildRangeText(&ranges[0], kSingle1, kDouble1) && BuildRangeText(&ranges[1], kSingle23, kDouble23);
        ranges[2] = ranges[1];
        for (int i = 0; i < 3 && ok; ++i) {
            std::string description = ranges[i];
            // The zeros are added as single characters because appending a string literal would
            // stop at its first zero. The component gets only a pointer, so the double zero marks
            // the end: ranges, text, text, each closed by a zero, then one more.
            description += '\0';
            description += texts[i];
            description += '\0';
            description += texts[i + 3];
            description += '\0';
            description += '\0';
            (void)component->DescribeField(names[i].c_str(), description.c_str());
        }
        if (ok) {
            std::string list = names[0] + '\0' + names[1] + '\0' + names[2] + '\0' + '\0';
            char reply[kPromptReplyBytes] = {};
            if (SUCCEEDED(component->Ask(owner, list.c_str(), reply, sizeof reply))) {
                const BOOL scramble = settings::HasModelCapability(reader, 0x40000000);
                result = ParsePromptReply(reply, sizeof reply, d, p, scramble);
            }
            // The buffer is wiped whether or not Ask or the parsing succeeded, since it may hold
            // part of a reply.
            WipeBytes(reply, sizeof reply);
        }
        component->Release();
    }
    // Each successful CoInitialize, including S_FALSE for a thread already initialised, needs one
    // CoUninitialize; a failed one must have none. The component is released first, while COM is
    // still up.
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}

}  // namespace kelv::ui::printtime
