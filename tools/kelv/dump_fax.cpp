// Fax send lists and fax attribute lines as kelv dump shows them.
#include "dump_fax.h"

#include <cstdio>
#include <cstring>

#include "settings/jobticket/fax_lines.h"
#include "ui/fax/send_list.h"

namespace kelv::tool {
namespace {

constexpr const char* kKinds[] = {"fax number", "speed dial", "IP fax"};
// DescribeFaxLine counts on every key being six characters long with the "=" last.
constexpr const char* kFaxKeys[] = {"@FANU=", "@FAEN=", "@SFNU=", "@SFEN="};

// UTF-16 field as UTF-8 (ASCII shown as is, anything else as \uXXXX).
template <size_t N>
std::string Text(const char16_t (&field)[N]) {
    std::string s;
    // Ends at the first zero or at the field's last unit, so a completely filled field needs no
    // terminator. Control characters are escaped too, which keeps a line break inside a field from
    // splitting the listing.
    for (size_t i = 0; i < N && field[i] != 0; ++i) {
        const char16_t c = field[i];
        if (c >= 0x20 && c < 0x7F) {
            s.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            s += hex;
        }
    }
    return s;
}

// Tells whether a password is present from its first unit alone; the characters themselves are not
// copied into the result.
template <size_t N>
const char* Secret(const char16_t (&field)[N]) {
    return field[0] != 0 ? "(set)" : "(none)";
}

}  // namespace

// The 16 bytes are the seven characters and the closing zero, two bytes each. The size test comes
// first so that memcmp cannot read past a shorter file.
bool IsFaxSendListFile(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 16 && std::memcmp(bytes.data(), u"TSND001", 16) == 0;
}

// Fills out as it goes, so when a cut list returns false the caller can still print the header and
// the recipients before the cut.
bool ListFaxSendList(const std::vector<uint8_t>& bytes, std::string* out) {
    out->clear();
    const auto length = static_cast<uint32_t>(bytes.size());
    uint8_t header[settings::kFaxBlockHeaderBytes];
    if (!settings::CopyFaxBlockHeader(bytes.data(), length, header)) {
        *out = "error: the send list is shorter than its 1442-byte header\n";
        return false;
    }
    ui::FaxSendListRecord texts{};
    std::memcpy(texts.CoverLine, header + 18, sizeof texts.CoverLine);
    std::memcpy(texts.CoverNotes, header + 100, sizeof texts.CoverNotes);
    texts.CoverLine[ui::kCoverLineUnits - 1] = 0;
    texts.CoverNotes[ui::kCoverNotesUnits - 1] = 0;
    uint16_t count = 0;
    std::memcpy(&count, header + settings::kFaxCountOffset, 2);
    char line[160];
    std::snprintf(line, sizeof line, "fax send list TSND001: %u recipient%s, %u bytes\n", count,
                  count == 1 ? "" : "s", length);
    *out += line;
    *out += "cover line: \"" + Text(texts.CoverLine) + "\"\n";
    *out += "cover notes: \"" + Text(texts.CoverNotes) + "\"\n";
    // The whole records the bytes hold: a list shorter than its count is listed up to the
    // first record that is cut or missing, and that one is named.
    const uint32_t whole = (length - settings::kFaxBlockHeaderBytes) / settings::kFaxRecipientBytes;
    for (uint16_t i = 0; i < count; ++i) {
        ui::FaxRecipient r;
        static_assert(sizeof r == settings::kFaxRecipientBytes);
        // The count comes from the file and is checked before each copy. With a count of 3 and
        // bytes for 2 whole records, recipients 1 and 2 are listed, then i = 2 reports recipient 3
        // and ends the listing.
        if (i >= whole) {
            std::snprintf(line, sizeof line,
                          "error: recipient %u lies beyond the end of the list (%u bytes)\n", i + 1, length);
            *out += line;
            return false;
        }
        // Copied into a local because a record's place in the byte buffer need not suit the
        // struct's alignment; the size assertion above keeps the copy and the stride equal.
        std::memcpy(&r, bytes.data() + settings::kFaxBlockHeaderBytes + size_t{settings::kFaxRecipientBytes} * i,
                    sizeof r);
        // The kind is read from the file, so it is tested before it indexes kKinds; 3 or more
        // prints "kind?".
        std::snprintf(line, sizeof line, "recipient %u: %s %s", i + 1,
                      r.AddressKind < 3 ? kKinds[r.AddressKind] : "kind?", Text(r.Number).c_str());
        *out += line;
        *out += ", name \"" + Text(r.Name) + "\", company \"" + Text(r.Company) + "\"";
        std::snprintf(line, sizeof line, ", line prefix %u, mode %u", r.LinePrefix, r.CommMode);
        *out += line;
        if (r.BoxKind == 1) {
            std::snprintf(line, sizeof line, ", mailbox %u password %s", r.BoxNumber, Secret(r.BoxPassword));
            *out += line;
        } else if (r.BoxKind == 2) {
            std::snprintf(line, sizeof line, ", relay box %u print %u to \"", r.RelayId, r.RelayPrint);
            *out += line + Text(r.RelayNumbers) + "\"";
        }
        if (r.FCode[0] != 0) *out += ", F-code " + Text(r.FCode);
        if (r.FCodePassword[0] != 0) *out += ", F-code password (set)";
        *out += ui::IsAcceptableRecipient(r) ? "\n" : " (breaks the recipient rules: left out when loaded)\n";
    }
    // A recipient that breaks the rules is marked in the listing but does not make the result
    // false; a missing or cut record does.
    return true;
}

// Returns a line without a fax key unchanged. Otherwise it returns the line with its password
// fields masked, plus a second line naming the fields. For example, @FANU=555{41234abc} becomes
// @FANU=555{41234(set)}, followed by "fax @FANU: number 555, mailbox 1234 password (set)".
std::string DescribeFaxLine(const std::string& line) {
    size_t at = std::string::npos;
    const char* key = nullptr;
    for (const char* k : kFaxKeys)
        if ((at = line.find(k)) != std::string::npos) {
            key = k;
            break;
        }
    if (key == nullptr) return line;
    // The fields run to the line's closing quote or end.
    size_t p = at + 6;
    size_t end = line.find('"', p);
    if (end == std::string::npos) end = line.size();
    while (end > p && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    std::string masked = line.substr(0, p);
    std::string fields;
    const size_t brace = line.find('{', p);
    // Without a brace, find gives npos and the minimum falls back to end, so the number then runs
    // to the end of the fields.
    const std::string number = line.substr(p, std::min(brace, end) - p);
    masked += number;
    fields += "number " + number;
    p = std::min(brace, end);
    while (p < end && line[p] == '{') {
        const size_t close = line.find('}', p);
        if (close == std::string::npos || close > end) break;
        const std::string f = line.substr(p + 1, close - p - 1);
        std::string shown = f;
        // An empty {} stays in the masked line but gets no description; the test also guards the
        // read of f[0].
        if (!f.empty()) {
            switch (f[0]) {
                case '1':
                    fields += ", relay " + f.substr(1);
                    break;
                case '2':
                    fields += ", number kind " + f.substr(1);
                    break;
                case '3':
                    fields += ", mode " + f.substr(1);
                    break;
                case '4':
                    // The type digit and up to four mailbox digits are kept; whatever follows them
                    // is the password and is replaced.
                    shown = f.substr(0, 5) + (f.size() > 5 ? "(set)" : "");
                    fields +=
                        ", mailbox " + f.substr(1, 4) + " password " + (f.size() > 5 ? "(set)" : "(none)");
                    break;
                case '5':
                    fields += ", F-code " + f.substr(1);
                    break;
                case '6':
                    shown = "6(set)";
                    fields += ", F-code password (set)";
                    break;
                default:
                    fields += ", field " + f;
                    break;
            }
        }
        masked += "{" + shown + "}";
        p = close + 1;
    }
    masked += line.substr(p);
    // Five characters of the key drop its "=". The ten spaces match the indent RunDump gives image
    // notes.
    return masked + "\n          fax " + std::string(key, 5) + ": " + fields;
}

}  // namespace kelv::tool
