// libFuzzer target over the settings package reader: any bytes, read as a package
// file; every block handed out is freed, and a refused package hands out none.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "settings/jobticket/settings_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // A copy of exactly the input's size, so any read past it is caught.
    std::vector<BYTE> bytes(data, data + size);
    std::vector<BYTE> extension(kelv::settings::kPackageExtensionBytes);
    BYTE* fax = nullptr;
    BYTE* tmb = nullptr;
    BYTE* sp = nullptr;
    DWORD tmb_length = 0;
    DWORD sp_length = 0;
    const BOOL ok =
        kelv::settings::ParsePackageBytes(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &fax,
                                          extension.data(), &tmb, &tmb_length, &sp, &sp_length);
    if (!ok && (fax != nullptr || tmb != nullptr || sp != nullptr)) std::abort();
    if (fax != nullptr) GlobalFree(fax);
    if (tmb != nullptr) GlobalFree(tmb);
    if (sp != nullptr) GlobalFree(sp);
    return 0;
}
