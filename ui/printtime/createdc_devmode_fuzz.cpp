// libFuzzer target over the CreateDC DEVMODE: each input becomes an application's
// DEVMODE of exactly its length (its declared sizes cut to it) and goes through
// CREATEDCPRE and CREATEDCPOST; a form supplied must be whole and marked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_printer.h"
#include "ui/printtime/document_events.h"

using namespace kelv::ui::printtime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HANDLE printer = fuzz::PrepareSamplePrinter("createdc-fuzz");
    if (printer == nullptr) std::abort();
    if (size < 72 || size > 0xFFFF) return 0;
    std::unique_ptr<BYTE[]> bytes(new BYTE[size]);
    std::memcpy(bytes.get(), data, size);
    auto* dm = reinterpret_cast<DEVMODEW*>(bytes.get());
    if (dm->dmSize > size) dm->dmSize = static_cast<WORD>(size);
    if (static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra > size) dm->dmDriverExtra = static_cast<WORD>(size - dm->dmSize);
    DOCEVENT_CREATEDCPRE in{};
    in.pszDevice = const_cast<LPWSTR>(u"Fuzz");
    in.pdm = dm;
    DEVMODEW* supplied = nullptr;
    const int result = DocumentEvent(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in, sizeof supplied,
                                     &supplied);
    if (supplied != nullptr && (result != 1 || !IsCreateDcForm(supplied))) std::abort();
    (void)DocumentEvent(printer, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof supplied, &supplied, 0, nullptr);
    (void)DocumentEvent(printer, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    return 0;
}
