// kelv dump JOB.prn: lists a print job as the printer reads it: the PJL lines around
// it, the two KORVA text lines and one line per command with its operands, each image's
// data decoded under its command. A malformed stream or image data is listed up to the
// fault, followed by the offset and the reason. Fax attribute lines get their fields
// named, passwords masked; a fax send list file is listed recipient by recipient.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "device/korva/korva_decoder.h"
#include "dump_fax.h"
#include "dump_images.h"

namespace kelv::tool {
namespace {

// Largest job listed: a listing of more is read by no one, and a device that never ends
// (or a file given by mistake) must not fill the memory.
constexpr size_t kMaxJobBytes = 32u * 1024 * 1024;

int RunDump(const std::vector<std::string>& args) {
    std::string path, images;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--images" && i + 1 < args.size()) {
            images = args[++i];
        } else if (path.empty() && args[i].rfind("--", 0) != 0) {
            path = args[i];
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: kelv dump JOB.prn [--images DIR]\n");
        return 2;
    }
    std::error_code made;
    if (!images.empty() && !std::filesystem::create_directories(images, made) && made) {
        std::fprintf(stderr, "kelv dump: cannot make %s\n", images.c_str());
        return 2;
    }
    std::error_code kind;
    if (std::filesystem::is_directory(path, kind)) {
        std::fprintf(stderr, "kelv dump: %s is a folder, not a job file\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> job;
    std::string why;
    const BoundedRead read = ReadBoundedFile(path, kMaxJobBytes, &job, &why);
    if (read == BoundedRead::kTooLarge) {
        std::fprintf(stderr, "kelv dump: %s is %s, more than a job this tool lists\n", path.c_str(), why.c_str());
        return 1;
    }
    if (read != BoundedRead::kRead) {
        std::fprintf(stderr, "kelv dump: cannot open %s: %s\n", path.c_str(), why.c_str());
        return 2;
    }
    if (IsFaxSendListFile(job)) {
        std::string listing;
        const bool whole = ListFaxSendList(job, &listing);
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        return whole ? 0 : 1;
    }
    const device::DecodeResult result = device::DecodeKorvaJob(job.data(), job.size());
    const ImageDump checked = DumpImages(job, result, images);
    // The listing has one line per item, then its note or error: image lines go under
    // their command.
    std::istringstream listing(device::FormatListing(result));
    std::string out, line;
    size_t item = 0, note = 0;
    while (std::getline(listing, line)) {
        out += DescribeFaxLine(line) + "\n";
        if (item < result.items.size()) {
            for (; note < checked.notes.size() && checked.notes[note].item == item; ++note) {
                out += "          " + checked.notes[note].text + "\n";
            }
            ++item;
        }
    }
    if (!checked.ok) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%08zX  ", checked.error_offset);
        out += std::string(offset) + "error: " + checked.error + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A job that starts no page prints nothing: listed, and said so.
    const bool paged = std::any_of(result.items.begin(), result.items.end(),
                                   [](const device::DecodedItem& i) { return i.name == "Ec"; });
    if (result.ok && checked.ok && !paged) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelv dump: %s: no pages%s\n", path.c_str(), job.empty() ? " (the file is empty)" : "");
        return 1;
    }
    return result.ok && checked.ok ? 0 : 1;
}

// What "kelv help dump" prints.
constexpr char kHelp[] = R"(usage: kelv dump JOB.prn [--images DIR]

Lists a print job as a printer reads it: the PJL lines, the KORVA text lines
and one line per KORVA command with its operands, each image's data decoded
under its command, the job-information block and the trailer. A fax send
list file is listed recipient by recipient. A malformed job is listed up to
the fault, then the offset and the reason (exit status 1).

options:
  --images DIR  write every decoded image as DIR/image-N.png

example:
  kelv dump job.prn --images pictures

reference: docs/kelv-dump.md
)";

const CommandRegistrar kDump({"dump", "list a print job as the printer reads it", kHelp, RunDump});

}  // namespace
}  // namespace kelv::tool
