// libFuzzer target over the SVG page reader: any text is read into shapes whose figures
// are well formed and whose patterns exist, or refused with a
// "file:line:col: reason" message; never read or written past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/svg_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Pictures are named by path; the harness keeps the reader away from the system's
    // live files, whose contents change from run to run.
    if (text.find("/proc") != std::string::npos) return 0;
    kelv::document::SvgPage page;
    std::string error;
    if (!kelv::document::LoadSvgText("/nonexistent/fuzz.svg", text, &page, &error)) {
        if (error.rfind("/nonexistent/fuzz.svg:", 0) != 0) std::abort();
        return 0;
    }
    for (const auto& shape : page.shapes) {
        for (const auto& figure : shape.figures)
            for (const auto& segment : figure.segments)
                if (segment.points.size() != (segment.curve ? 3u : 1u)) std::abort();
        bool pattern = shape.paint.fill_pattern.empty() || !shape.paint.fill;
        for (const auto& p : page.patterns) pattern = pattern || p.id == shape.paint.fill_pattern;
        if (!pattern || shape.line < 1 || shape.paint.dashes.size() % 2 != 0) std::abort();
    }
    return 0;
}
