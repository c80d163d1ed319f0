// dma_probe FILE: reads a DEVMODE (5896 bytes) and a printer record (6148 bytes) from
// FILE (missing bytes are zero), asks the settings-access API for every identifier,
// writes every number back changed, exchanges the user-settings record and an element
// of each type, and prints one line per answer. The 32-bit and 64-bit builds must
// print the same lines for the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "settingsaccess/dma_api.h"

namespace {

using namespace kelv::settingsaccess;

// Mixes in one byte at a time, xor first and multiplication second, so the order of bytes matters.
// Unsigned 64-bit arithmetic wraps the same way in both builds, which keeps the digests
// comparable.
uint64_t Digest(const void* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Writes the high half of each byte first, so 0x4B becomes "4b". Text printed this way cannot
// break the line format, whatever bytes it holds.
std::string Hex(const void* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 15]);
    }
    return out;
}

}  // namespace

// Exits with 2 only for a wrong argument count. Failing API calls do not change the exit code;
// their results appear in the printed lines.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dma_probe FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto devmode = std::make_unique<kelv::settings::DriverDevmode>();
    auto printer_data = std::make_unique<kelv::settings::PrinterData>();
    // Zeroed first so that a short or unreadable input file still gives defined bytes and
    // repeatable output.
    std::memset(devmode.get(), 0, sizeof *devmode);
    std::memset(printer_data.get(), 0, sizeof *printer_data);
    const size_t dm_bytes = sizeof *devmode;
    std::memcpy(devmode.get(), bytes.data(), bytes.size() < dm_bytes ? bytes.size() : dm_bytes);
    // Only what lies beyond the DEVMODE reaches the printer record: a 6000-byte file fills the
    // 5896 bytes of the first and 104 of the second. Anything beyond both is ignored.
    if (bytes.size() > dm_bytes) {
        const size_t rest = bytes.size() - dm_bytes;
        std::memcpy(printer_data.get(), bytes.data() + dm_bytes,
                    rest < sizeof *printer_data ? rest : sizeof *printer_data);
    }
    // Room for two recipients, matching the count of 2 in the recipient array below.
    std::vector<BYTE> fax(kFaxHeaderBytes + 2 * kRecipientBytes, 0);
    auto handle = std::make_unique<DMAHandle>();
    std::memset(handle.get(), 0, sizeof *handle);
    std::strcpy(handle->model_name, "KVC5500");
    handle->devmode = devmode.get();
    handle->printer_data = printer_data.get();
    handle->fax_block = fax.data();
    std::vector<BYTE> flags(2, 1);
    std::vector<BYTE> recipients(2 * kRecipientBytes, 0);
    // The handle only points into these vectors, so they must neither be resized nor go out of
    // scope while it is in use.
    handle->recipients = {2, kRecipientBytes, flags.data(), recipients.data()};

    WORD count = 0;
    // The first pass has no array and only learns the count; the second passes that count back as
    // the capacity.
    std::printf("enum %ld", static_cast<long>(DMA_EnumDMAID_ByTargetInfo(handle.get(), kTargetAll, &count, nullptr)));
    // The entries start as zeros, which matters because the enumeration sets only the two low
    // access bits and keeps the rest.
    std::vector<DMAIDInfo> ids(count);
    std::printf(" %ld %u\n", static_cast<long>(DMA_EnumDMAID_ByTargetInfo(handle.get(), kTargetAll, &count, ids.data())),
                count);
    for (const DMAIDInfo& info : ids) {
        if (info.access & 1) {
            // Zero-filled so that strlen finds an end even if the call writes nothing.
            char text[1400] = {};
            DWORD size = sizeof text;
            const DMAResult rc = DMA_GetStringData(handle.get(), info.id, text, &size);
            std::printf("s %04x %ld %s\n", info.id, static_cast<long>(rc), Hex(text, std::strlen(text)).c_str());
        } else if (info.access & 2) {
            DMALogFontA font{};
            DWORD size = sizeof font;
            const DMAResult rc = DMA_GetLogFontData(handle.get(), info.id, &font, &size);
            std::printf("f %04x %ld %s\n", info.id, static_cast<long>(rc), Hex(&font, sizeof font).c_str());
        } else {
            LONG value = 0;
            const DMAResult rc = DMA_GetValue(handle.get(), info.id, &value);
            std::printf("n %04x %ld %ld\n", info.id, static_cast<long>(rc), static_cast<long>(value));
        }
    }
    // Every number written back changed; strings written with their own text reversed.
    for (const DMAIDInfo& info : ids) {
        if (info.access & 3) continue;
        LONG value = 0;
        if (DMA_GetValue(handle.get(), info.id, &value) != kDmaOk) continue;
        // Flipping the lowest bit always gives a different number, 0 to 1 or 7 to 6, and moves it
        // by just one. A refused value is reported through the printed result.
        std::printf("w %04x %ld\n", info.id, static_cast<long>(DMA_SetValue(handle.get(), info.id, value ^ 1)));
    }
    for (const DMAIDInfo& info : ids) {
        if (!(info.access & 1)) continue;
        char text[1400] = {};
        DWORD size = sizeof text;
        // Strings that cannot be read are skipped without a line, as with the numbers above.
        if (DMA_GetStringData_StrLength(handle.get(), info.id, text, &size) != kDmaOk) continue;
        std::string reversed(text);
        std::string copy(reversed.rbegin(), reversed.rend());
        std::printf("t %04x %ld\n", info.id,
                    static_cast<long>(DMA_SetStringData_StrLength(handle.get(), info.id, copy.c_str(), 0)));
    }
    std::vector<BYTE> record(kUserSettingRecordBytes);
    DWORD size = kUserSettingRecordBytes;
    // Runs after the write-back, so the record reflects the changed settings.
    std::printf("user %ld", static_cast<long>(DMA_GetUserSettingInfo(handle.get(), record.data(), &size)));
    // A statement of its own, so the digest is taken after the call has filled the record.
    std::printf(" %016llx\n", static_cast<unsigned long long>(Digest(record.data(), record.size())));
    std::printf("user set %ld\n", static_cast<long>(DMA_SetUserSettingInfo(handle.get(), record.data(), 0)));
    std::vector<BYTE> stamp(kStampBytes, 0);
    std::vector<BYTE> stamp_flags(1, 0);
    // Attached only now; until here the stamp array was all zero from the memset of the handle.
    handle->stamps = {1, kStampBytes, stamp_flags.data(), stamp.data()};
    std::printf("stamp %ld %016llx\n", static_cast<long>(DMA_ApplyData(handle.get(), kTargetStamp, 1, "Probe")),
                static_cast<unsigned long long>(Digest(stamp.data(), stamp.size())));
    std::printf("recipient %ld %016llx\n",
                static_cast<long>(DMA_ApplyData(handle.get(), kTargetRecipient, 1, nullptr)),
                static_cast<unsigned long long>(Digest(recipients.data(), recipients.size())));
    // Taken last, so these two digests cover the effect of all the writes above, including any
    // that no other line shows.
    std::printf("devmode %016llx\n", static_cast<unsigned long long>(Digest(devmode.get(), sizeof *devmode)));
    std::printf("printer %016llx\n",
                static_cast<unsigned long long>(Digest(printer_data.get(), sizeof *printer_data)));
    return 0;
}
