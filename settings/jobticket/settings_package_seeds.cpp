// Writes valid settings packages into a folder as seeds of the package fuzzer: the
// extension alone, then with the TMBINFO and SPINFO blocks in turn.
#include <fstream>
#include <string>
#include <vector>

#include "settings/jobticket/settings_package.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using kelv::settings::kPackageExtensionBytes;
    std::vector<BYTE> extension(kPackageExtensionBytes);
    for (size_t i = 0; i < extension.size(); ++i) extension[i] = static_cast<BYTE>(i * 7);
    const std::vector<BYTE> tmb = {'T', 'M', 'B', 0, 1, 2, 3, 4};
    const std::vector<BYTE> sp(40, 0x5A);
    struct Seed {
        const char* name;
        const std::vector<BYTE>* tmb;
        const std::vector<BYTE>* sp;
    };
    const Seed seeds[] = {{"extension", nullptr, nullptr},
                          {"with-tmb", &tmb, nullptr},
                          {"with-sp", nullptr, &sp},
                          {"with-tmb-and-sp", &tmb, &sp}};
    for (const Seed& seed : seeds) {
        std::string bytes;
        if (!kelv::settings::BuildPackageBytes(
                nullptr, 0, extension.data(), seed.tmb ? seed.tmb->data() : nullptr,
                seed.tmb ? static_cast<DWORD>(seed.tmb->size()) : 0, seed.sp ? seed.sp->data() : nullptr,
                seed.sp ? static_cast<DWORD>(seed.sp->size()) : 0, &bytes))
            return 1;
        std::ofstream(std::string(argv[1]) + "/" + seed.name + ".pkg", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
