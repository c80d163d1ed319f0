// Writes send list blocks the packer makes into a folder as seeds of the send list
// fuzzer: no recipients, one fax number with a cover line, and three recipients of each
// address kind with a prefix, company and mailbox. Each block's first byte is even, so
// the fuzzer reads it as it stands.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ui/fax/send_list.h"

using namespace kelv::ui;

namespace {

template <size_t N>
void Set(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), 2 * std::min(text.size(), N - 1));
}

FaxRecipient Recipient(uint16_t kind, const std::u16string& number, const std::u16string& name) {
    FaxRecipient r{};
    r.AddressKind = kind;
    Set(r.Number, number);
    Set(r.Name, name);
    return r;
}

bool WriteBlock(const std::string& path, const std::u16string& cover_line, const std::vector<FaxRecipient>& recipients) {
    FaxSendListRecord* list = CreateFaxSendList();
    if (list == nullptr) return false;
    Set(list->CoverLine, cover_line);
    Set(list->CoverNotes, cover_line.empty() ? u"" : u"Two pages follow.");
    for (const FaxRecipient& r : recipients) {
        auto* copy = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof r));
        if (copy == nullptr) return false;
        *copy = r;
        if (!PtrListPush(list->Recipients, kRecipientKey, kRecipientSubkey, copy)) return false;
    }
    const auto n = static_cast<int32_t>(recipients.size());
    std::vector<BYTE> block(FaxBlockBytes(static_cast<uint32_t>(n)), 0);
    const bool packed = PackFaxSendList(n, list, block.data());
    (void)FreeFaxSendList(list);
    if (!packed) return false;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    FaxRecipient office = Recipient(0, u"0123456789", u"Office");
    office.LinePrefix = 2;
    Set(office.Company, u"Kelv Works");
    office.BoxKind = 1;
    office.BoxNumber = 12;
    Set(office.BoxPassword, u"1234");
    const bool ok = WriteBlock(folder + "/empty", u"", {}) &&
                    WriteBlock(folder + "/one", u"Quarterly figures", {Recipient(0, u"5550100", u"Sales")}) &&
                    WriteBlock(folder + "/three", u"Notice",
                               {office, Recipient(1, u"17", u"Speed dial"), Recipient(2, u"192.0.2.7", u"Branch")});
    return ok ? 0 : 1;
}
