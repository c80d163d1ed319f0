// libFuzzer target: the phone book's recipient line read back. Any bytes as a
// recipient; when a line is written, the bounded CSV reader splits it into the 18
// columns (plus the relay numbers of a relay entry) with the name, company and mode in
// their places.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book_csv.h"
#include "ui/fax/number_rules.h"
#include "ui/fax/phone_book.h"

using namespace kelv::ui;

namespace {

std::string Ansi(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

bool Ascii(const char16_t* text, size_t units) {
    for (size_t i = 0; i < units && text[i] != 0; ++i)
        if (text[i] >= 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size != sizeof(FaxRecipient)) return 0;
    FaxRecipient r{};
    std::memcpy(&r, data, sizeof r);
    // Texts ended inside their fields, as every list holds them.
    r.Number[kNumberUnits - 1] = r.Name[kNameUnits - 1] = r.Company[kCompanyUnits - 1] = 0;
    r.BoxPassword[kBoxPasswordUnits - 1] = r.RelayNumbers[kRelayNumbersUnits - 1] = 0;
    r.FCode[kFCodeUnits - 1] = r.FCodePassword[kFCodeUnits - 1] = 0;
    std::string line;
    if (!FormatPhoneBookCsvLine(r, &line)) return 0;
    std::vector<kelv::testing::BookCsvRow> rows;
    std::string reason;
    if (!kelv::testing::ReadBookCsv(line, &rows, &reason)) std::abort();
    if (rows.empty()) std::abort();
    // A text with a line break in it quotes; the line is one row whatever it holds.
    if (rows.size() != 1) std::abort();
    const auto& row = rows[0];
    // A relay entry adds its numbers, split at their commas, after the print switch.
    size_t expected = 18;
    if (r.BoxKind == 2) {
        const std::string relay = Ansi(r.RelayNumbers);
        expected += 1 + static_cast<size_t>(std::count(relay.begin(), relay.end(), ','));
    }
    if (row.size() != expected) std::abort();
    if (Ascii(r.Name, kNameUnits) && row[1] != Ansi(r.Name)) std::abort();
    if (Ascii(r.Company, kCompanyUnits) && row[3] != Ansi(r.Company)) std::abort();
    if (row[11] != std::to_string(r.CommMode)) std::abort();
    if (row[4] != (r.AddressKind == 0 ? "0" : "1")) std::abort();
    return 0;
}
