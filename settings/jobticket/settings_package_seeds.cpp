// Writes valid settings packages into a folder as seeds of the package fuzzer and of the
// document-property file reader: the extension alone, then with the TMBINFO and SPINFO
// blocks in turn, then with a fax send list of no recipient and of two.
#include <fstream>
#include <string>
#include <vector>

#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/settings_package.h"

namespace {

void PutText(std::vector<BYTE>* block, size_t unit, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        (*block)[2 * (unit + i)] = static_cast<BYTE>(text[i]);
        (*block)[2 * (unit + i) + 1] = static_cast<BYTE>(text[i] >> 8);
    }
}

// A fax send list block: its header, then one dialled number and one that goes to a
// mailbox with a password (which the package leaves out).
std::vector<BYTE> FaxBlock(uint16_t recipients) {
    using namespace kelv::settings;
    std::vector<BYTE> block(kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * recipients);
    PutText(&block, 0, u"TSND001");
    block[kFaxCountOffset] = static_cast<BYTE>(recipients);
    for (uint16_t i = 0; i < recipients; ++i) {
        const size_t at = kFaxBlockHeaderBytes / 2 + size_t{kFaxRecipientUnits} * i;
        PutText(&block, at + kRcpAddressKind, u"\x01");
        PutText(&block, at + kRcpNumber, i == 0 ? u"0123 456789" : u"555-0199");
        if (i == 1) {
            PutText(&block, at + kRcpBoxKind, u"\x01");
            PutText(&block, at + kRcpMailboxId, u"\x07");
            PutText(&block, at + kRcpMailboxPassword, u"4321");
        }
    }
    return block;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using kelv::settings::kPackageExtensionBytes;
    std::vector<BYTE> extension(kPackageExtensionBytes);
    for (size_t i = 0; i < extension.size(); ++i) extension[i] = static_cast<BYTE>(i * 7);
    const std::vector<BYTE> tmb = {'T', 'M', 'B', 0, 1, 2, 3, 4};
    const std::vector<BYTE> sp(40, 0x5A);
    const std::vector<BYTE> no_recipient = FaxBlock(0);
    const std::vector<BYTE> two_recipients = FaxBlock(2);
    struct Seed {
        const char* name;
        const std::vector<BYTE>* tmb;
        const std::vector<BYTE>* sp;
        const std::vector<BYTE>* fax;
    };
    const Seed seeds[] = {{"extension", nullptr, nullptr, nullptr},
                          {"with-tmb", &tmb, nullptr, nullptr},
                          {"with-sp", nullptr, &sp, nullptr},
                          {"with-tmb-and-sp", &tmb, &sp, nullptr},
                          {"with-empty-fax-list", nullptr, nullptr, &no_recipient},
                          {"with-all-and-fax-list", &tmb, &sp, &two_recipients}};
    for (const Seed& seed : seeds) {
        std::string bytes;
        if (!kelv::settings::BuildPackageBytes(
                seed.fax ? seed.fax->data() : nullptr, seed.fax ? static_cast<DWORD>(seed.fax->size()) : 0,
                extension.data(), seed.tmb ? seed.tmb->data() : nullptr,
                seed.tmb ? static_cast<DWORD>(seed.tmb->size()) : 0, seed.sp ? seed.sp->data() : nullptr,
                seed.sp ? static_cast<DWORD>(seed.sp->size()) : 0, &bytes))
            return 1;
        std::ofstream(std::string(argv[1]) + "/" + seed.name + ".pkg", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
