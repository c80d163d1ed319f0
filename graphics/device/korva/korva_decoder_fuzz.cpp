// libFuzzer target over the KORVA stream reader: any input is listed or rejected with
// an offset inside it, never read past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/korva/korva_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::device;
    const DecodeResult job = DecodeKorvaJob(data, size);
    const DecodeResult commands = DecodeKorvaCommands(data, size);
    if ((!job.ok && job.error_offset > size) || (!commands.ok && commands.error_offset > size)) std::abort();
    (void)FormatListing(job);
    return 0;
}
