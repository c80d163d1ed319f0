// Writes filled cover sheets into a folder as seeds of the two cover fuzzers: "sheet"
// for the field table's (six switch bytes, then the recipient record, the cover-sheet
// settings and the line prefixes), "records" for the cover records' (eight switch bytes,
// the last two a buffer large enough, then the same records).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "settings/faxcover/cover_sheet.h"
#include "settings/jobticket/fax_lines.h"

using namespace kelv::settings;

namespace {

// Fills one recipient record, one settings record and one prefix record in memory and writes them
// out as raw bytes, once per layout and fuzzer, so four files in all. The byte order is the
// contract: switches, recipient, settings, prefixes, as the sheet fuzzer's take calls consume
// them. A record inserted or reordered here would shift everything after it. Recipient texts are
// placed by UTF-16 unit without a bounds check, so each must fit its field.
void PutText(std::vector<uint8_t>& bytes, size_t unit, const std::u16string& text) {
    std::memcpy(bytes.data() + 2 * unit, text.data(), 2 * text.size());
}

// Cuts the text to N - 1 units so that a terminator always remains; the five-unit date takes at
// most four characters.
template <size_t N>
void Set(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), 2 * std::min(text.size(), N - 1));
}

// Copies the object as it lies in memory, so T must be trivially copyable and hold no pointers.
template <typename T>
void Append(std::vector<uint8_t>& out, const T& record) {
    const auto* at = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), at, at + sizeof record);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = argv[1];
    for (const char* sub : {"sheet", "records"}) std::filesystem::create_directories(folder / sub);
    std::vector<uint8_t> recipient(kCoverRecipientBytes, 0);
    PutText(recipient, 1, u"0123456789");
    PutText(recipient, kRcpName, u"Sales Office");
    PutText(recipient, kRcpCompany, u"Kelv Works");
    PutText(recipient, kCoverText1, u"Quarterly figures");
    PutText(recipient, kCoverText2, u"Two pages follow.");
    auto settings = std::make_unique<CoverSheetSettings>();
    std::memset(settings.get(), 0, sizeof *settings);
    Set(settings->date, u"0415");
    settings->recipientHonorific = 1;
    settings->companyHonorific = 2;
    settings->prefixFlag = 1;
    Set(settings->senderName, u"A. Sender");
    Set(settings->senderCompany, u"Head Office");
    Set(settings->senderTelephone, u"555-0100");
    Set(settings->senderFax, u"555-0101");
    Set(settings->senderMail, u"sender@example.org");
    FaxLinePrefixInfo prefix;
    Set(prefix.prefixA, u"9");
    prefix.flagA = 1;
    for (uint8_t layout = 0; layout < 2; ++layout) {
        settings->layout = layout;
        // The sheet fuzzer reads bit 0 of byte 0 as capability bit 64 and byte 1 modulo 3 as the
        // variant, so layout 0 is seeded wide (variant 0) and layout 1 narrow (variant 1).
        const std::vector<uint8_t> sheet_switches = {1, layout, 0, 1, 0, 0};
        const std::vector<uint8_t> record_switches = {1, layout, 0, layout, 8, 0x10, 0x00, 0};
        for (const auto* switches : {&sheet_switches, &record_switches}) {
            std::vector<uint8_t> out(*switches);
            out.insert(out.end(), recipient.begin(), recipient.end());
            Append(out, *settings);
            Append(out, prefix);
            const char* sub = switches == &sheet_switches ? "sheet" : "records";
            // Binary mode keeps 0x0A bytes unchanged; the temporary stream closes at the end of
            // the statement.
            std::ofstream(folder / sub / ("layout-" + std::to_string(layout)), std::ios::binary)
                .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        }
    }
    return 0;
}
