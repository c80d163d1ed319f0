// ITEM=VALUE pairs of the command line, in each item's own type.
#include "item_change.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_engine.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace kelv::tool {

using namespace kelv::settings;

namespace {

// Public fields the driver checks when it merges an application's DEVMODE, whether or
// not the model lists their values.
constexpr DDMID kMergeCheckedItems[] = {12, 13, 16, 7, 17, 22, 15, 11, 18, 23};

// Longest value a value file's line gives (string items hold far less).
constexpr size_t kMaxValueChars = 4096;

}  // namespace

// Gives a fixed string the caller must not free, or null for an item without a name here.
const char* DevmodeItemName(DDMID item) {
    static const char* const kPublic[] = {"dmDeviceName",    "dmSpecVersion",
                                          "dmDriverVersion", "dmSize",
                                          "dmDriverExtra",   "dmFields",
                                          "dmOrientation",   "dmPaperSize",
                                          "dmPaperLength",   "dmPaperWidth",
                                          "dmScale",         "dmCopies",
                                          "dmDefaultSource", "dmPrintQuality+dmYResolution",
                                          "dmColor",         "dmDuplex",
                                          "dmTTOption",      "dmCollate",
                                          "dmFormName",      "dmPrintQuality",
                                          "dmYResolution",   "dmICMMethod",
                                          "dmICMIntent",     "dmMediaType",
                                          "dmDitherType"};
    // Items 1 to 25 follow the table's order, offset by one: item 7 is kPublic[6], dmOrientation.
    // A new entry in the middle would shift the names of all items after it.
    if (item >= 1 && item <= 25) return kPublic[item - 1];
    switch (item) {
        case 257:
            return "private version";
        case 258:
            return "private signature";
        case 259:
            return "model name";
        case 1793:
            return "extension version";
        default:
            return nullptr;
    }
}

// Keeps the first line and puts the others in brackets after it: "Duplex\r\nLong edge\r\nShort
// edge" becomes "Duplex (Long edge, Short edge)". Null gives an empty string.
std::string OneLine(const WCHAR* text) {
    if (text == nullptr) return {};
    std::u16string line(text);
    const size_t cut = line.find_first_of(u"\r\n");
    if (cut == std::u16string::npos) return Shown(line);
    std::u16string rest;
    // The first break of a CR LF pair adds ", ", whose final space makes the second break add
    // nothing. Breaks before any text add nothing either, and the loop below strips a separator
    // left at the end.
    for (size_t i = cut; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c != u'\r' && c != u'\n')
            rest.push_back(c);
        else if (!rest.empty() && rest.back() != u' ')
            rest += u", ";
    }
    while (!rest.empty() && (rest.back() == u' ' || rest.back() == u',')) rest.pop_back();
    line.resize(cut);
    return Shown(rest.empty() ? line : line + u" (" + rest + u")");
}

// Writes a model option's raw bytes as a user would read them: strings in quotes, values of up to
// 4 bytes through the type's own format, and the rest as hex.
std::string OptionValueText(const std::vector<uint8_t>& bytes, WORD type) {
    if (type == kTypeString) {
        std::u16string text;
        // Units are stored low byte first; the text ends at a zero unit or at the last whole pair,
        // so an odd last byte is ignored.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return "\"" + Shown(text) + "\"";
    }
    if (bytes.size() <= 4 && type != 0) {
        uint32_t v = 0;
        // The first byte is the lowest: 01 02 gives 0x0201, which is 513.
        for (size_t i = 0; i < bytes.size(); ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        WCHAR buffer[32] = {};
        if (FormatTypedValue(type, v, buffer) != nullptr) return Narrow(buffer);
    }
    // The hex keeps the stored byte order, so 01 02 reads 0x0102 here and not 0x0201. With no
    // bytes at all the result is "-".
    std::string hex;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex.empty() ? "-" : "0x" + hex;
}

// Returns true also when there is nothing to check the value against, so false is always a reason
// to refuse. Callers pass name and choices empty: name is replaced only if the model has one, and
// choices is appended to.
bool ModelOffersValue(ModelContext* context, const SettingsRef& settings, const ItemChange& change,
                      std::string* name, std::string* choices) {
    WORD list_kind = 0, count = 0;
    WCHAR* model_name = nullptr;
    ModelRecord* record = nullptr;
    const bool listed = GetItemModelRecord(context, change.item, &list_kind, &count, &model_name, &record, nullptr);
    // Only the list kind and the count are needed from here on, so the record is given back at
    // once. The model's name is a separate allocation, freed below after it is copied.
    if (listed) ReleaseItemModelRecord(record);
    if (model_name != nullptr) {
        *name = OneLine(model_name);
        GlobalFree(model_name);
    }
    if (name->empty())
        if (const char* field = DevmodeItemName(change.item)) *name = field;
    const bool merge_checked = std::find(std::begin(kMergeCheckedItems), std::end(kMergeCheckedItems), change.item) !=
                               std::end(kMergeCheckedItems);
    // A value is checked if the item is one of the merge-checked fields, or if the model lists at
    // least one value of a kind that can be compared. Other items, and string and LOGFONT ones,
    // are accepted as they are.
    const bool checked = merge_checked || (listed && count > 0 &&
                                           (list_kind == kListOnOff || list_kind == kListChoice || list_kind == kListRange));
    if (!checked || change.type == kTypeString || change.type == kTypeLogFont) return true;
    // The value is tried on copies, because validating it means storing it first; the caller's
    // settings stay unchanged whether it is offered or not.
    auto devmode = std::make_unique<DriverDevmode>(*settings.devmode);
    auto printer_data = std::make_unique<PrinterData>(*settings.printer_data);
    const bool offered = PutItemValue(change.item, devmode.get(), printer_data.get(), -1, change.type,
                                      change.value) &&
                         ValidateItemValue(context, change.item, devmode.get(), printer_data.get(), kItemOpValidate);
    if (offered) return true;
    // A merge-checked field can fail validation without a model list; the refusal then carries no
    // choices.
    if (!listed) return false;
    std::vector<std::string> texts;
    // Options are numbered from 1. One that cannot be read is left out of the message and does not
    // stop the listing.
    for (WORD n = 1; n <= count; ++n) {
        ModelOptionEntry* entry = nullptr;
        if (!GetItemOption(context, change.item, n, &entry, nullptr)) continue;
        texts.push_back(list_kind == kListRange ? OptionValueText(entry->value, entry->value_type)
                                                : OptionValueText(entry->value, entry->value_type) + " (" +
                                                      OneLine(entry->display_name.c_str()) + ")");
        ReleaseItemOption(&entry);
    }
    // A range's two options are its ends, so 1 and 99 are shown as "1 to 99". A range that did not
    // yield exactly two texts falls through to the comma-separated list.
    if (list_kind == kListRange && texts.size() == 2) {
        *choices = texts[0] + " to " + texts[1];
        return false;
    }
    for (const std::string& text : texts) *choices += (choices->empty() ? "" : ", ") + text;
    return false;
}

// Makes a pair fit for a message: a secret item's value becomes eight asterisks whatever its
// length. A pair whose item part is no number from 1 to 65535 comes back unchanged, as no item can
// be looked up for it.
std::string ShownChange(const std::string& pair) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) return pair;
    char* end = nullptr;
    const unsigned long item = std::strtoul(pair.c_str(), &end, 0);
    if (end != pair.c_str() + eq || item == 0 || item > 0xFFFF || !IsSecretItem(static_cast<DDMID>(item)))
        return pair;
    return pair.substr(0, eq + 1) + "********";
}

// Reads the first line of a file, or of standard input for "-", without its line end. On failure
// out is left alone and why holds the reason; an empty first line is a valid, empty value.
bool ReadValueLine(const std::string& path, std::string* out, std::string* why) {
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    // Reading stops once the line holds 4097 characters, one over the limit, so a huge file
    // without breaks is not read whole and the length test below can still see the excess.
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n' && line.size() <= kMaxValueChars;)
        line.push_back(static_cast<char>(c));
    // A folder opens but cannot be read: its "value" is no empty one.
    const int error = std::ferror(in) != 0 ? errno : 0;
    // The read error was saved above because fclose may change errno. Standard input is not this
    // function's to close.
    if (in != stdin) std::fclose(in);
    if (error != 0) {
        *why = "cannot read " + path + ": " + (error == EISDIR ? "a folder" : std::strerror(error));
        return false;
    }
    // The file is opened in binary mode, so the CR of a CR LF ending is still there. It goes
    // before the length test, so it does not count against the limit.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxValueChars) {
        *why = path + " holds a line longer than any setting";
        return false;
    }
    *out = line;
    return true;
}

// Turns ITEM=FILE into the ITEM=VALUE form that ApplyItemChange takes: "12=copies.txt" with a
// first line of 3 gives "12=3". The item itself is not checked here. The split is at the first
// "=", so a file name may hold more of them.
bool ReadValueFile(const std::string& pair, std::string* out, std::string* why) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size()) {
        *why = "bad value file \"" + pair + "\" (ITEM=FILE, or ITEM=- for standard input)";
        return false;
    }
    std::string line;
    if (!ReadValueLine(pair.substr(eq + 1), &line, why)) return false;
    *out = pair.substr(0, eq + 1) + line;
    return true;
}

// Compares the value with the limits of the item's storage type, not with what the model offers;
// ModelOffersValue does that. An item whose layout is not found passes and leaves range untouched.
bool ItemValueFits(DDMID item, DriverDevmode* devmode, PrinterData* printer_data, long long value,
                   std::string* range) {
    ItemLocation where;
    if (LookupItemLayout(item, devmode, printer_data, &where) != kItemDone) return true;
    // The starting limits are those of an unsigned 32-bit value and stay for types not named
    // below. A bit item is tested first, since its limit is 1 whatever type holds it.
    long long low = 0, high = UINT32_MAX;
    if (where.is_bit) {
        high = 1;
    } else if (where.type == kTypeByte) {
        high = UINT8_MAX;
    } else if (where.type == kTypeInt16) {
        low = INT16_MIN;
        high = INT16_MAX;
    } else if (where.type == kTypeUInt16) {
        high = UINT16_MAX;
    } else if (where.type == kTypeInt32) {
        low = INT32_MIN;
        high = INT32_MAX;
    }
    // Written for values that fit as well, so a caller that reads meaning into a non-empty range
    // has to clear it on success, as ApplyItemChange does.
    if (range != nullptr) *range = std::to_string(low) + " to " + std::to_string(high);
    return value >= low && value <= high;
}

// Stores one ITEM=VALUE pair in the item's own type. On false, a non-empty range means the number
// was outside the item's type; an empty one means the pair was malformed, the item unknown or the
// store refused.
bool ApplyItemChange(DriverDevmode* devmode, PrinterData* printer_data, const std::string& text,
                     std::string* range) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    char* end = nullptr;
    const unsigned long item = std::strtoul(text.c_str(), &end, 0);
    // The number must end exactly at the "=", so "12x=1" is refused. Base 0 also takes hex, so
    // 0x0C names item 12, and a leading zero means octal: 010 is item 8.
    if (end != text.c_str() + eq || item == 0 || item > 0xFFFF) return false;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // Read only to learn the item's type, and to refuse an item that has no value in these
    // settings.
    if (GetItemValue(static_cast<DDMID>(item), devmode, printer_data, &type, &size, &slot) != kItemDone)
        return false;
    const std::string value = text.substr(eq + 1);
    if (type == kTypeString) {
        const std::u16string wide = Wide(value);
        // The size is in bytes and includes the closing zero: "ab" takes (2 + 1) * 2 = 6.
        return SetItemValueDirect(devmode, printer_data, static_cast<DDMID>(item), kTypeString,
                                  static_cast<LONG>((wide.size() + 1) * 2), wide.c_str()) == kItemDone;
    }
    // strtoll reports overflow only through errno, which it does not clear on success, so an older
    // error would otherwise refuse a good number. The tests for emptiness and for the end pointer
    // catch a missing number and trailing text.
    errno = 0;
    const long long v = std::strtoll(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || errno != 0 ||
        !ItemValueFits(static_cast<DDMID>(item), devmode, printer_data, v, range))
        return false;
    // The value fits, so the limits are dropped; a refusal by the store below must not be reported
    // as out of range.
    if (range != nullptr) range->clear();
    const LONG width = type == kTypeInt16 || type == kTypeUInt16 ? 2 : type == kTypeByte ? 1 : 4;
    // The mask keeps the low 32 bits, so -1 goes in as 0xFFFFFFFF, with width telling how many
    // bytes belong to the item.
    return SetItemValueDirect(devmode, printer_data, static_cast<DDMID>(item), type, width,
                              static_cast<uint64_t>(v) & 0xFFFFFFFFu) == kItemDone;
}

// Builds the settings in layers: the model's defaults first, then the stored base DEVMODE over
// them, then the printer data. filled reports only the first layer and the result only the last;
// without a stored DEVMODE the model's defaults simply remain.
bool LoadPrinterDefaults(HANDLE printer, ModelContext* context, const char16_t* device,
                         DriverDevmode* devmode, PrinterData* printer_data, bool* filled) {
    const BOOL complete = FillDefaultSettings(context, devmode, printer_data, device);
    if (filled != nullptr) *filled = complete != FALSE;
    // The base an application holds when it passes no DEVMODE: the user's printing
    // preferences, else the printer's default DEVMODE. The settings-package part behind
    // it keeps the model's defaults; a job takes that part from the printer's package.
    auto* stored = static_cast<DriverDevmode*>(AllocDevmodeBuffer(kDevmodeBaseClass));
    if (stored != nullptr) {
        LONG size = static_cast<LONG>(GetDevmodeBufferSize(kDevmodeBaseClass));
        BOOL ok = FALSE;
        PRINTER_INFO_2W* info = GetPrinterDefaultDevmode(printer, context, &stored->dm, &size, &ok);
        if (info != nullptr) GlobalFree(info);
        // Only a DEVMODE reported as good is laid over the defaults. Just the base bytes are
        // copied, so what lies behind them keeps its default values, and dmDriverExtra is put back
        // because the copied one describes the shorter stored buffer.
        if (ok) {
            // The working copy stays a whole driver DEVMODE, as the model's defaults made it.
            const WORD extra = devmode->dm.dmDriverExtra;
            std::memcpy(devmode, stored, kDevmodeBaseBytes);
            devmode->dm.dmDriverExtra = extra;
        }
        FreeDevmodeBuffer(stored);
    }
    return LoadPrinterData(printer, printer_data, context) != FALSE;
}

// Names where the base DEVMODE comes from, asking for the user's preferences before the printer's
// own defaults.
const char* DefaultDevmodeSource(HANDLE printer) {
    for (const auto& [level, source] : {std::pair<DWORD, const char*>{9, "this user's printing preferences"},
                                        std::pair<DWORD, const char*>{8, "the printer's defaults"}}) {
        // The first call only asks for the size. If it fails, needed stays 0 and the next level is
        // tried.
        DWORD needed = 0;
        (void)GetPrinterW(printer, level, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        // Levels 8 and 9 both consist of a single DEVMODE pointer, so one structure type can read
        // either. A null pointer means nothing is set at that level.
        if (needed >= sizeof(PRINTER_INFO_9W) && GetPrinterW(printer, level, buffer.data(), needed, &needed) &&
            reinterpret_cast<const PRINTER_INFO_9W*>(buffer.data())->pDevMode != nullptr)
            return source;
    }
    return "the model's defaults";
}

// Loads the defaults and applies the pairs in order, so a later pair is checked against settings
// that hold the earlier ones. Returns 0, 1 when the printer data cannot be read, or 2 at the first
// refused pair; changes made before that pair stay in the buffers.
int StartFromPrinterDefaults(const char* command, HANDLE printer, ModelContext* context,
                             const char16_t* device, DriverDevmode* devmode, PrinterData* printer_data,
                             const std::vector<std::string>& pairs, bool* loaded) {
    bool filled = false;
    const bool read = LoadPrinterDefaults(printer, context, device, devmode, printer_data, &filled);
    if (!filled) std::printf("note: some default settings could not be filled\n");
    if (loaded != nullptr) *loaded = read;
    if (!read) {
        std::fprintf(stderr, "kelv %s: the printer data cannot be read: %s\n", command,
                     ErrorText(GetLastError()).c_str());
        return 1;
    }
    for (const std::string& pair : pairs) {
        std::string range;
        // A value the model does not offer is refused as kelv settings and kelv print refuse it.
        const size_t eq = pair.find('=');
        char* end = nullptr;
        const unsigned long item = std::strtoul(pair.c_str(), &end, 0);
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        // Only a well-formed pair for a known item that is no string is checked against the model.
        // All others go straight on to ApplyItemChange, which produces the message for a malformed
        // one.
        if (eq != std::string::npos && end == pair.c_str() + eq && item > 0 && item <= 0xFFFF &&
            GetItemValue(static_cast<DDMID>(item), devmode, printer_data, &type, &size, &slot) == kItemDone &&
            type != kTypeString) {
            const std::string value = pair.substr(eq + 1);
            errno = 0;
            const long long number = std::strtoll(value.c_str(), &end, 0);
            uint64_t proposed = static_cast<uint64_t>(number) & 0xFFFFFFFFu;
            std::string name, choices;
            // A number outside the item's type skips the model check as well, so that the user
            // gets the range message below and not a list of choices.
            if (!value.empty() && *end == 0 && errno == 0 &&
                ItemValueFits(static_cast<DDMID>(item), devmode, printer_data, number, nullptr) &&
                !ModelOffersValue(context, SettingsRef{context, devmode, printer_data},
                                  ItemChange{static_cast<DDMID>(item), type, &proposed}, &name, &choices)) {
                // A passcode's value is never repeated.
                const bool secret = IsSecretItem(static_cast<DDMID>(item));
                std::fprintf(stderr, "kelv %s: item %lu (%s) does not offer the value %s%s\n", command, item,
                             name.c_str(), secret ? "given" : value.c_str(),
                             choices.empty() || secret ? "" : ("; its choices: " + choices).c_str());
                return 2;
            }
        }
        if (!ApplyItemChange(devmode, printer_data, pair, &range)) {
            // ApplyItemChange leaves range filled only for a number outside the item's type. Both
            // messages show the pair through ShownChange, which masks a secret value.
            if (!range.empty())
                std::fprintf(stderr, "kelv %s: the value of \"%s\" is out of the item's range (%s)\n", command,
                             ShownChange(pair).c_str(), range.c_str());
            else
                std::fprintf(stderr, "kelv %s: bad change \"%s\" (ITEM=VALUE with a known item)\n", command,
                             ShownChange(pair).c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace kelv::tool
