// A colour A4 page at 600 dpi drawn from an SVG page (text, filled shapes and a
// quarter-page photograph) through the printer device context into a whole job, with
// the photograph JPEG-compressed and row-coded. Aims (release, one core): under 0.3 s a
// page with JPEG, under 0.8 s with the row coder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "document/svg_document.h"
#include "bench_printer.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace {

constexpr int kDpi = 600;

using kelv::bench::Root;

// The sample's CreateDC DEVMODE with the items given, on A4.
std::vector<BYTE> Devmode(const std::vector<std::pair<kelv::settings::DDMID, int64_t>>& items) {
    std::vector<BYTE> form = kelv::bench::Devmode(items);
    auto* devmode = reinterpret_cast<kelv::settings::DriverDevmode*>(form.data());
    devmode->dm.dmFields |= 0x10000 | 0x2 | 0x4 | 0x8;
    std::memset(devmode->dm.dmFormName, 0, sizeof devmode->dm.dmFormName);
    std::memcpy(devmode->dm.dmFormName, u"A4", 4);
    devmode->dm.dmPaperSize = 9;
    devmode->dm.dmPaperWidth = 2100;
    devmode->dm.dmPaperLength = 2970;
    return form;
}

// The page: a header band with a heading, a few coloured boxes, a column of text and a
// photograph over a quarter of the page (a smooth scene with a little noise, as a camera gives).
kelv::document::SvgPage Page() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'>\n"
                      "<rect x='48' y='48' width='700' height='60' fill='#1A5FB4'/>\n";
    for (int i = 0; i < 6; ++i) {
        const uint32_t c = 0x00102030u * static_cast<uint32_t>(i + 1);  // blue, green, red from the top
        char rect[128];
        std::snprintf(rect, sizeof rect, "<rect x='%d' y='140' width='90' height='90' fill='#%02X%02X%02X'/>\n",
                      48 + 110 * i, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        svg += rect;
    }
    // A heading and a paragraph of text beside the photograph.
    svg += "<text x='60' y='90' font-family='Liberation Sans' font-size='28' fill='#FFFFFF'>Quarterly report</text>\n";
    for (int line = 0; line < 24; ++line) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "<text x='470' y='%d' font-family='DejaVu Sans' font-size='11'>Line %d of the text column "
                      "beside the photograph</text>\n",
                      280 + 18 * line, line + 1);
        svg += text;
    }
    svg += "</svg>\n";
    kelv::document::SvgPage page;
    std::string error;
    if (!kelv::document::LoadSvgText("bench.svg", svg, &page, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    kelv::document::SvgImage image;
    image.x = 48, image.y = 260, image.width = 396, image.height = 561;  // a quarter of A4
    image.order = 7;  // after the boxes, before the text
    auto picture = std::make_shared<kelv::document::SvgPicture>();
    auto& p = *picture;
    p.width = 396 * kDpi / 96, p.height = 561 * kDpi / 96;
    p.bits_per_pixel = 24;
    p.stride = (p.width * 3 + 3) / 4 * 4;
    p.bits.resize(static_cast<size_t>(p.stride) * p.height);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 24) & 7) - 4;
            uint8_t* px = p.bits.data() + static_cast<size_t>(y) * p.stride + 3 * x;
            px[0] = static_cast<uint8_t>(std::clamp(128 + 100 * std::sin(x / 90.0) + n, 0.0, 255.0));
            px[1] = static_cast<uint8_t>(std::clamp(128 + 100 * std::cos(y / 120.0) + n, 0.0, 255.0));
            px[2] = static_cast<uint8_t>(std::clamp(40 + static_cast<int>((x + y) % 200) + n, 0, 255));
        }
    image.picture = std::move(picture);
    page.images.push_back(std::move(image));
    return page;
}

void PrintPage(benchmark::State& state, int64_t band_compression) {
    const std::vector<BYTE> form = Devmode({{14, 0x02580258}, {330, band_compression}});
    const kelv::document::SvgPage page = Page();
    HDC dc = CreateDCW(nullptr, u"Demo", nullptr, reinterpret_cast<const DEVMODEW*>(form.data()));
    if (dc == nullptr) {
        state.SkipWithError("CreateDCW failed");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"bench";
        const int job = StartDocW(dc, &info);
        if (job <= 0 || StartPage(dc) <= 0 || !kelv::document::DrawSvgPage(dc, page, kDpi) || EndPage(dc) <= 0 ||
            EndDoc(dc) <= 0) {
            state.SkipWithError("the page could not be printed");
            break;
        }
        const std::string file = Root() + "/c/Windows/System32/spool/PRINTERS/" + std::to_string(job) + ".prn";
        std::error_code error;
        bytes = static_cast<int64_t>(std::filesystem::file_size(file, error));
        std::filesystem::remove(file, error);
    }
    state.counters["job_bytes"] = static_cast<double>(bytes);
}

void BM_A4PageJpeg(benchmark::State& state) { PrintPage(state, 2); }
void BM_A4PageRowCoder(benchmark::State& state) { PrintPage(state, 1); }

BENCHMARK(BM_A4PageJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A4PageRowCoder)->Unit(benchmark::kMillisecond);

}  // namespace
