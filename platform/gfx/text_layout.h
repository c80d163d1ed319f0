// DrawTextW's layout, one for every kind of DC: lines broken at CR LF, CR and LF and,
// with DT_WORDBREAK, between words by measured widths; tabs, prefixes, ellipses and
// alignment. The device measures and draws; the layout only places.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/wintypes.h"

namespace kelv::platform::gfx {

// What the layout needs of the font on the device.
struct TextFace {
    int height = 0;            // ascent + descent
    int ascent = 0;
    int external_leading = 0;  // added between lines with DT_EXTERNALLEADING
    int average_width = 0;     // tab stops are counted in it
    // The advance of each character of a run, in device pixels.
    std::function<void(std::u16string_view, std::vector<int>*)> advances;
};

// A run of a line drawn at one place (tabs start a new one).
struct TextPiece {
    std::u16string text;
    int x = 0;
};

struct TextLine {
    std::vector<TextPiece> pieces;
    int top = 0;                    // the line's top edge
    int left = 0, width = 0;        // its ink box along the line
    std::vector<RECT> underlines;   // the prefixed characters' underlines
};

struct TextLayout {
    std::vector<TextLine> lines;
    int width = 0;             // the widest line
    int height = 0;            // every line
    int text_top = 0;          // where the first line starts
    std::u16string modified;   // the shown text of an ellipsised line, for DT_MODIFYSTRING
    bool ellipsised = false;
};

// Cuts `r` to `clip` (none when null); false when nothing is left.
bool ClipTo(RECT* r, const RECT* clip);

// Lays `text` out in `rect` as DrawTextW with `format` does.
TextLayout LayOutText(std::u16string_view text, UINT format, const RECT& rect, const TextFace& face);

// DrawTextW's whole course on a device: lays out, answers DT_CALCRECT, writes back
// DT_MODIFYSTRING into `writable` (when given) and hands each line to `draw` with the
// clip rectangle (null with DT_NOCLIP). Answers the height DrawTextW returns.
int DrawLaidOutText(std::u16string_view text, LPWSTR writable, RECT* rect, UINT format, const TextFace& face,
                    const std::function<void(const TextLine&, const RECT* clip)>& draw);

}  // namespace kelv::platform::gfx
