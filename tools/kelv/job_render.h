// Draws the pages of a KORVA job back to pixels, as a printer would put them on paper, so
// that what the driver sends can be compared with a picture: the job is read with the
// job decoder and its images with `kelv dump`'s image decoder, then drawn with cairo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::tool {

struct RenderOptions {
    double dpi = 96;      // of the pictures made
    uint32_t width = 0;   // picture size in pixels; 0: the page's drawing from the
    uint32_t height = 0;  // printable area's top-left to its right and bottom ends
};

// One page: rows of red, green, blue bytes, top row first.
struct RenderedPage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // One byte per pixel, 1 near drawn text (each glyph's box widened by half its size
    // across and a quarter along): where text in another face may differ. Empty: none.
    std::vector<uint8_t> text;
};

struct RenderResult {
    bool ok = true;
    std::vector<RenderedPage> pages;
    // What could only be drawn approximately or not at all, with how often it occurred.
    std::map<std::string, size_t> limits;
    size_t error_offset = 0;  // of a malformed stream, in the job
    std::string error;
};

// Draws every page ('Ec' to 'ED') of a whole job. Page placement: device pixels at the
// resolution of the page's first 'Aa' (else 'FA' 1, else 600 dpi), each 'Aa' placing its
// drawing relative to the page's first, so that the printable area's top-left is (0, 0).
RenderResult RenderJob(const std::vector<uint8_t>& job, const RenderOptions& options);

// Pixels of `a` and `b` (same size, red, green, blue) where the mean of a channel over
// the pixel's 3 x 3 neighbourhood differs by more than `threshold`, so that an edge
// anti-aliased a fraction of a pixel elsewhere counts little; pixels near `a`'s text left
// out when `outside_text`. SIZE_MAX when the sizes differ; `compared` (optional) receives
// the number of pixels looked at, `differing` (optional) 1 for each pixel that differs.
size_t CountDifferentPixels(const RenderedPage& a, const RenderedPage& b, int threshold, bool outside_text = false,
                            size_t* compared = nullptr, std::vector<uint8_t>* differing = nullptr);

// PNG files of pages (8-bit RGB); reading composes transparent pixels over white.
bool WritePagePng(const std::string& path, const RenderedPage& page);
bool ReadPagePng(const std::string& path, RenderedPage* page, std::string* why);

}  // namespace kelv::tool
