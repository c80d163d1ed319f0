// kelv dump JOB.prn: lists a print job as the printer reads it: the PJL lines around
// it, the two KORVA text lines and one line per command with its operands. A malformed
// stream is listed up to the fault, followed by the offset and the reason.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "device/korva_decoder.h"

namespace kelv::tool {
namespace {

int RunDump(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: kelv dump JOB.prn\n");
        return 2;
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kelv dump: cannot open %s\n", args[0].c_str());
        return 2;
    }
    const std::vector<uint8_t> job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "kelv dump: cannot read %s\n", args[0].c_str());
        return 2;
    }
    const device::DecodeResult result = device::DecodeKorvaJob(job.data(), job.size());
    const std::string listing = device::FormatListing(result);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return result.ok ? 0 : 1;
}

const CommandRegistrar kDump({"dump", "dump JOB.prn              list a print job: PJL lines, KORVA commands",
                              RunDump});

}  // namespace
}  // namespace kelv::tool
