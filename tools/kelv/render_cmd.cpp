// kelv render JOB.prn -o DIR: draws each page of a print job back to a PNG picture, as
// the printer would put it on paper, and can compare a page with a reference picture.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "command.h"
#include "job_render.h"

namespace kelv::tool {
namespace {

constexpr int kDefaultThreshold = 64;  // channel difference a compared pixel may have

// The whole text must be a number: strtod leaves rest at the first character it could not use, so
// "96x" fails while "96.5" passes. NaN fails the comparison with 0 and infinity the upper limit.
// The value is stored in out even when the result is false, so callers must check the result
// first.
bool ParseNumber(const std::string& text, double* out) {
    char* rest = nullptr;
    *out = std::strtod(text.c_str(), &rest);
    return !text.empty() && rest != nullptr && *rest == '\0' && *out > 0 && *out <= 10000;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kelv render JOB.prn -o DIR [--dpi N] [--size WxH] [--compare REF.png [--threshold T]]\n");
    return 2;
}

// A value an option cannot take: the option, the value and what it takes.
int BadValue(const std::string& option, const std::string& value, const char* takes) {
    // An empty value is shown as a pair of quotes, since otherwise the message would not show that
    // one was given.
    std::fprintf(stderr, "kelv render: %s %s: %s\n", option.c_str(), value.empty() ? "\"\"" : value.c_str(), takes);
    return 2;
}

// Exit status 2 stands for bad arguments, a job file that cannot be read or a folder that cannot
// be made; the other failures give 1. Pixels that differ in a comparison are only reported and
// leave the status as it is.
int RunRender(const std::vector<std::string>& args) {
    std::string path, folder, reference;
    RenderOptions options;
    int threshold = kDefaultThreshold;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that stands last has no value, so it skips its own branch and ends up at the
        // "needs a value" message further down.
        const bool has_value = i + 1 < args.size();
        double number = 0;
        if (a == "-o" && has_value) {
            folder = args[++i];
        } else if (a == "--dpi" && has_value) {
            // The increment moves i to the value, while a still refers to the option's own text.
            // BadValue can therefore name both.
            if (!ParseNumber(args[++i], &number)) return BadValue(a, args[i], "takes a number of dots per inch above 0, up to 10000");
            options.dpi = number;
        } else if (a == "--size" && has_value) {
            unsigned w = 0, h = 0;
            char tail = 0;
            // The trailing %c detects leftovers: "800x600" converts two fields and is accepted,
            // "800x600px" converts three and is refused.
            if (std::sscanf(args[++i].c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 20000 ||
                h > 20000)
                return BadValue(a, args[i], "takes WIDTHxHEIGHT in pixels, such as 800x600, each 1 to 20000");
            options.width = w;
            options.height = h;
        } else if (a == "--compare" && has_value) {
            reference = args[++i];
        } else if (a == "--threshold" && has_value) {
            // ParseNumber allows up to 10000, so the limit of a colour channel is checked here as
            // well.
            if (!ParseNumber(args[++i], &number) || number > 255)
                return BadValue(a, args[i], "takes a difference of 1 to 255");
            threshold = static_cast<int>(number);
        } else if (path.empty() && a.rfind("-", 0) != 0) {
            // Only the first argument without a dash becomes the job; a second one finds path
            // filled and falls through to the last branch.
            path = a;
        } else if (!has_value && (a == "-o" || a == "--dpi" || a == "--size" || a == "--compare" || a == "--threshold")) {
            std::fprintf(stderr, "kelv render: %s needs a value after it (kelv help render)\n", a.c_str());
            return 2;
        } else if (a.rfind("-", 0) == 0) {
            std::fprintf(stderr, "kelv render: unknown option %s (kelv help render)\n", a.c_str());
            return 2;
        } else {
            std::fprintf(stderr, "kelv render: unexpected argument %s: one job file is drawn at a time\n", a.c_str());
            return 2;
        }
    }
    // Either a folder or a reference is enough, because a comparison can run without writing any
    // picture.
    if (path.empty() || (folder.empty() && reference.empty())) return Usage();
    RenderedPage expected;
    if (!reference.empty()) {
        std::string why;
        // The reference is read before the job is drawn because its size may decide the size of
        // the drawing.
        if (!ReadPagePng(reference, &expected, &why)) {
            std::fprintf(stderr, "kelv render: cannot read %s: %s\n", reference.c_str(), why.c_str());
            return 1;
        }
        // The --size option refuses 0, so a size given by the user is never replaced here.
        if (options.width == 0) {  // drawn at the reference's size
            options.width = expected.width;
            options.height = expected.height;
        }
    }
    std::error_code kind;
    // With the error_code argument a missing path gives false instead of an exception, and the
    // read below then reports it.
    if (std::filesystem::is_directory(path, kind)) {
        std::fprintf(stderr, "kelv render: %s is a folder, not a job file\n", path.c_str());
        return 1;
    }
    // A job of pictures runs to megabytes; render reads one of any size.
    std::vector<uint8_t> job;
    std::string why;
    if (ReadBoundedFile(path, std::numeric_limits<size_t>::max() - 1, &job, &why) != BoundedRead::kRead) {
        std::fprintf(stderr, "kelv render: cannot open %s: %s\n", path.c_str(), why.c_str());
        return 2;
    }
    const RenderResult result = RenderJob(job, options);
    // A job without a page is said so, and leaves no folder behind.
    if (result.ok && result.pages.empty()) {
        std::fprintf(stderr, "kelv render: %s: no pages%s\n", path.c_str(), job.empty() ? " (the file is empty)" : "");
        return 1;
    }
    std::error_code made;
    // create_directories also returns false when the folder already exists, so only the error code
    // tells a real failure.
    if (!folder.empty() && !result.pages.empty() && !std::filesystem::create_directories(folder, made) && made) {
        std::fprintf(stderr, "kelv render: cannot make %s\n", folder.c_str());
        return 2;
    }
    // Pages are written even when the result is not ok, so whatever was drawn of a failing job is
    // kept. File numbers start at 1.
    for (size_t i = 0; i < result.pages.size(); ++i) {
        if (folder.empty()) break;
        const std::string out = folder + "/page-" + std::to_string(i + 1) + ".png";
        if (!WritePagePng(out, result.pages[i])) {
            std::fprintf(stderr, "kelv render: cannot write %s\n", out.c_str());
            return 1;
        }
        std::printf("page %zu: %ux%u, %s\n", i + 1, result.pages[i].width, result.pages[i].height, out.c_str());
    }
    for (const auto& [what, count] : result.limits) std::printf("limit: %s (%zu)\n", what.c_str(), count);
    int status = 0;
    // The error sets the status but does not return, so a comparison asked for still runs on page
    // 1 if there is one.
    if (!result.ok) {
        std::fprintf(stderr, "kelv render: %s: offset %zu: %s\n", path.c_str(), result.error_offset,
                     result.error.c_str());
        status = 1;
    }
    if (!reference.empty()) {
        // Only a failed job can get here without pages; a job that is ok but has none returned
        // earlier.
        if (result.pages.empty()) {
            std::fprintf(stderr, "kelv render: %s has no page to compare\n", path.c_str());
            return 1;
        }
        const RenderedPage& page = result.pages[0];
        size_t total = 0, outside = 0;
        const size_t differ = CountDifferentPixels(page, expected, threshold, false, &total);
        // SIZE_MAX is no count but the sign that the two pictures could not be compared, reported
        // with both sizes.
        if (differ == SIZE_MAX) {
            std::fprintf(stderr, "kelv render: page 1 is %ux%u, %s %ux%u\n", page.width, page.height,
                         reference.c_str(), expected.width, expected.height);
            return 1;
        }
        std::vector<uint8_t> differing;
        // The second count leaves out text and also fills differing, which the marked picture
        // below reads with one entry per pixel.
        const size_t differ_outside = CountDifferentPixels(page, expected, threshold, true, &outside, &differing);
        std::printf("compared: page 1 with %s: %zu of %zu pixels differ by more than %d; outside text %zu of %zu\n",
                    reference.c_str(), differ, total, threshold, differ_outside, outside);
        if (!folder.empty()) {
            // The differences for a person: red where they count, orange near text, the page faint.
            RenderedPage marked = page;
            // Three bytes make a pixel, so i / 3 is the pixel's index in the text and differing
            // arrays. An empty text array means that no pixel is near text.
            for (size_t i = 0; i < marked.rgb.size(); i += 3) {
                const bool text = !page.text.empty() && page.text[i / 3] != 0;
                // The three channels add up to at most 765, and 765 / 12 is 63, so the result
                // stays between 192 for black and 255 for white. A grey of 128 gives 192 + 32 =
                // 224.
                const uint8_t faint = static_cast<uint8_t>(192 + (page.rgb[i] + page.rgb[i + 1] + page.rgb[i + 2]) / 12);
                const uint8_t mark[3] = {255, static_cast<uint8_t>(text ? 160 : 0), 0};
                // Colours are read from page and written to marked, its copy, so the drawn page
                // stays unchanged.
                for (int c = 0; c < 3; ++c) marked.rgb[i + c] = differing[i / 3] ? mark[c] : faint;
            }
            const std::string out = folder + "/diff-1.png";
            if (!WritePagePng(out, marked)) {
                std::fprintf(stderr, "kelv render: cannot write %s\n", out.c_str());
                return 1;
            }
        }
    }
    return status;
}

// What "kelv help render" prints.
constexpr char kHelp[] = R"(usage: kelv render JOB.prn -o DIR [--dpi N] [--size WxH]
       kelv render JOB.prn [-o DIR] --compare REF.png [--threshold T]

Draws each page of a job back to a picture, DIR/page-N.png, as the printer
would put it on paper; what it draws only approximately is counted in
"limit:" lines.

options:
  -o DIR             the folder of the pictures
  --dpi N            dots per inch (default 96)
  --size WxH         the pictures' size in pixels (default: to the drawing's
                     right and bottom ends)
  --compare REF.png  draw page 1 at the reference picture's size and count
                     the pixels that differ; DIR/diff-1.png shows them
  --threshold T      the channel difference a compared pixel may have
                     (1-255, default 64)

example:
  kelv render job.prn -o pictures --dpi 150

reference: docs/kelv-render.md
)";

// RunRender is reached only through the pointer registered here.
const CommandRegistrar kRender({"render", "draw a job's pages back to PNG pictures", kHelp, RunRender});

}  // namespace
}  // namespace kelv::tool
