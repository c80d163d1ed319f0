// libFuzzer target over the document-property file reader: any bytes, parsed in
// memory and read back from a file through DMA_ReplaceDocProp; the sections handed
// out lie inside the input and the two paths agree.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "settingsaccess/dma_docprop.h"
#include "win/windows.h"

using namespace kelv::settingsaccess;

namespace {

// Drives the file parser with arbitrary bytes and checks it against the exported call. A Setup is
// built once and holds zeroed settings whose package-file item names fuzz.pkg in a private temp
// folder. For an input the target parses the bytes in memory, checks the bounds of the sections,
// writes the same bytes to that file and calls DMA_ReplaceDocProp, first for the sizes and, when
// the input parsed, again for the data. A failed check aborts, which the fuzzer records as a
// crash.
struct Setup {
    std::string temp;
    std::unique_ptr<kelv::settings::DriverDevmode> devmode = std::make_unique<kelv::settings::DriverDevmode>();
    std::unique_ptr<kelv::settings::PrinterData> printer_data = std::make_unique<kelv::settings::PrinterData>();
    DMAHandle handle{};
    Setup() {
        char pattern[] = "/tmp/kelv-dma-fuzz.XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        setenv("KELV_ROOT", pattern, 1);
        // The user's temp folder ("C:\\Users\\...\\Temp\\") on the host.
        WCHAR folder[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
        if (n < 3 || n > MAX_PATH) std::abort();
        temp = std::string(pattern) + "/c/";
        for (DWORD i = 3; i < n; ++i) temp.push_back(folder[i] == u'\\' ? '/' : static_cast<char>(folder[i]));
        std::memset(devmode.get(), 0, sizeof *devmode);
        std::memset(printer_data.get(), 0, sizeof *printer_data);
        handle.devmode = devmode.get();
        handle.printer_data = printer_data.get();
        // Item 0x0176 is 374; the 9 bytes are the eight characters and the terminator, and the
        // name must match the file written for each input.
        if (DMA_SetStringData(&handle, 0x0176, "fuzz.pkg", 9) != kDmaOk) std::abort();
        std::filesystem::create_directories(temp);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> bytes(data, data + size);  // exactly the input's size
    DocPropSections found;
    const DMAResult parsed = ParseDocPropFile(bytes.data(), bytes.size(), &found);
    if (parsed != kDmaOk && parsed != kDmaFileMalformed) std::abort();
    for (const DocPropSection* s : {&found.extension, &found.tmbinfo, &found.spinfo, &found.fax}) {
        if (s->size == 0) continue;
        // Comparing the start with size minus length avoids a sum that could wrap.
        if (s->data < bytes.data() || s->size > bytes.size() ||
            static_cast<size_t>(s->data - bytes.data()) > bytes.size() - s->size)
            std::abort();
    }
    {
        // The enclosing block closes the stream, so the bytes are flushed before the call reads
        // them.
        std::ofstream out(setup.temp + "fuzz.pkg", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DMADocPropBuffers sizes{};
    const DMAResult query = DMA_ReplaceDocProp(&setup.handle, &sizes);
    if (parsed != kDmaOk) {
        if (query != kDmaFileMalformed) std::abort();
        return 0;
    }
    if (query != kDmaBufferTooSmall && query != kDmaOk) std::abort();
    // The extra byte keeps data() non-null for an absent section, since the call refuses null
    // buffers for three of them.
    std::vector<BYTE> e(sizes.extension_size + 1), t(sizes.tmbinfo_size + 1), f(sizes.fax_size + 1),
        s(sizes.spinfo_size + 1);
    DMADocPropBuffers buffers{e.data(), sizes.extension_size, t.data(), sizes.tmbinfo_size,
                              f.data(), sizes.fax_size,       s.data(), sizes.spinfo_size};
    if (DMA_ReplaceDocProp(&setup.handle, &buffers) != kDmaOk) std::abort();
    if (buffers.extension_size != found.extension.size || buffers.fax_size != found.fax.size ||
        (found.extension.size && std::memcmp(e.data(), found.extension.data, found.extension.size) != 0) ||
        (found.fax.size && std::memcmp(f.data(), found.fax.data, found.fax.size) != 0))
        std::abort();
    return 0;
}
