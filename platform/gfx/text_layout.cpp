// DrawTextW's layout. The text is cut into paragraphs at CR LF, CR and LF (not with
// DT_SINGLELINE), each paragraph into lines between words when DT_WORDBREAK is set and
// a word would pass the right edge (a word wider than the line stays whole unless
// DT_EDITCONTROL); tabs go to the next stop of 8 (or the DT_TABSTOP count of) average
// widths; "&" underlines the next character, "&&" shows one.
#include "text_layout.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "win/user.h"

namespace kelv::platform::gfx {
namespace {

constexpr char16_t kEllipsis[] = u"...";

// A paragraph with its prefixes taken out: the characters shown and which of them
// are underlined.
struct Shown {
    std::u16string text;
    std::vector<bool> underlined;
};

Shown TakePrefixes(std::u16string_view raw, UINT format) {
    Shown out;
    const bool prefixes = !(format & DT_NOPREFIX);
    bool mark = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (prefixes && raw[i] == u'&') {
            if (i + 1 < raw.size() && raw[i + 1] == u'&') {
                out.text += u'&';
                out.underlined.push_back(false);
                ++i;
            } else {
                mark = true;
            }
            continue;
        }
        out.text += raw[i];
        out.underlined.push_back(mark && !(format & DT_HIDEPREFIX));
        mark = false;
    }
    return out;
}

struct Placer {
    const TextFace& face;
    UINT format;
    int tab_width;  // 0: tabs are not expanded

    std::vector<int> Advances(std::u16string_view text) const {
        std::vector<int> out;
        face.advances(text, &out);
        out.resize(text.size(), face.average_width);
        return out;
    }
    // Each character's start and the end, from the line's start; tabs jump to the next stop.
    std::vector<int> Positions(std::u16string_view text) const {
        const std::vector<int> advances = Advances(text);
        std::vector<int> at(text.size() + 1, 0);
        for (size_t i = 0; i < text.size(); ++i)
            at[i + 1] = text[i] == u'\t' && tab_width > 0 ? (at[i] / tab_width + 1) * tab_width : at[i] + advances[i];
        return at;
    }
    int Width(std::u16string_view text) const { return Positions(text).back(); }
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Breaks a paragraph into [begin, end) ranges of lines, the spaces at a break dropped.
std::vector<std::pair<size_t, size_t>> BreakLines(const std::u16string& text, const Placer& placer, int width,
                                                  UINT format) {
    std::vector<std::pair<size_t, size_t>> lines;
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
        lines.emplace_back(0, text.size());
        return lines;
    }
    size_t begin = 0;
    while (true) {
        const std::vector<int> at = placer.Positions(std::u16string_view(text).substr(begin));
        size_t end = text.size(), next = text.size();
        size_t last_break = std::string::npos;  // end of the last word that fits
        for (size_t i = begin; i < text.size(); ++i) {
            if (IsSpace(text[i])) {
                if (i > begin && !IsSpace(text[i - 1])) last_break = i;
                continue;
            }
            if (at[i - begin + 1] <= width) continue;
            // Character i passes the edge.
            if (last_break != std::string::npos) {
                end = last_break;
            } else if (format & DT_EDITCONTROL) {
                end = std::max(i, begin + 1);
            } else {
                // The word stays whole: the line ends at the space after it.
                size_t j = i;
                while (j < text.size() && !IsSpace(text[j])) ++j;
                end = j;
            }
            next = end;
            while (next < text.size() && IsSpace(text[next])) ++next;
            break;
        }
        // Spaces that end the paragraph do not make a line of their own.
        lines.emplace_back(begin, end);
        if (next >= text.size()) break;
        begin = next;
    }
    return lines;
}

// The longest start of `text` that fits with the ellipsis after it; at word ends only
// when `words` (DT_WORD_ELLIPSIS).
std::u16string EndEllipsis(const std::u16string& text, const Placer& placer, int width, bool words) {
    const std::vector<int> at = placer.Positions(text);
    const int dots = placer.Width(kEllipsis);
    size_t keep = 0;
    for (size_t n = text.size(); n > 0; --n) {
        if (at[n] + dots > width) continue;
        if (words && n < text.size() && !IsSpace(text[n]) && !IsSpace(text[n - 1])) {
            // Cut back to the end of the last whole word, if the line has one.
            size_t w = n;
            while (w > 0 && !IsSpace(text[w - 1])) --w;
            while (w > 0 && IsSpace(text[w - 1])) --w;
            if (w > 0) {
                keep = w;
                break;
            }
        }
        keep = n;
        break;
    }
    std::u16string out = text.substr(0, keep);
    while (!out.empty() && IsSpace(out.back())) out.pop_back();
    return out + kEllipsis;
}

// The end of a path kept (from its last separator), its start shortened before "...".
std::u16string PathEllipsis(const std::u16string& text, const Placer& placer, int width) {
    const size_t separator = text.find_last_of(u"\\/");
    if (separator == std::u16string::npos || separator == 0) return EndEllipsis(text, placer, width, false);
    const std::u16string tail = text.substr(separator);
    for (size_t n = separator; n > 0; --n) {
        std::u16string candidate = text.substr(0, n) + kEllipsis + tail;
        if (placer.Width(candidate) <= width) return candidate;
    }
    const std::u16string bare = kEllipsis + tail;
    if (placer.Width(bare) <= width) return bare;
    return EndEllipsis(bare, placer, width, false);
}

}  // namespace

bool ClipTo(RECT* r, const RECT* clip) {
    if (clip != nullptr)
        *r = RECT{std::max(r->left, clip->left), std::max(r->top, clip->top), std::min(r->right, clip->right),
                  std::min(r->bottom, clip->bottom)};
    return r->right > r->left && r->bottom > r->top;
}

TextLayout LayOutText(std::u16string_view text, UINT format, const RECT& rect, const TextFace& face) {
    TextLayout out;
    // With DT_TABSTOP the second byte of the format is the tab's width in characters
    // and its flags do not apply.
    int tab_chars = 8;
    if (format & DT_TABSTOP) {
        tab_chars = static_cast<int>((format >> 8) & 0xFF);
        format &= ~static_cast<UINT>(0xFF00);
        if (tab_chars == 0) tab_chars = 8;
    }
    const Placer placer{face, format,
                        (format & DT_EXPANDTABS) ? std::max(1, tab_chars * std::max(1, face.average_width)) : 0};
    const int box = rect.right - rect.left;
    const int line_height = face.height + ((format & DT_EXTERNALLEADING) ? face.external_leading : 0);
    const UINT ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
    const bool shorten = ellipsis != 0;

    // Paragraphs at CR LF, CR and LF; a single line keeps one, the breaks left out.
    std::vector<std::u16string_view> paragraphs;
    if (format & DT_SINGLELINE) {
        paragraphs.push_back(text);
    } else {
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != u'\r' && text[i] != u'\n') continue;
            paragraphs.push_back(text.substr(start, i - start));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
        if (start < text.size()) paragraphs.push_back(text.substr(start));
    }

    struct Pending {
        std::u16string text;
        std::vector<bool> underlined;
    };
    std::vector<Pending> pending;
    for (std::u16string_view paragraph : paragraphs) {
        Shown shown = TakePrefixes(paragraph, format);
        if (format & DT_SINGLELINE)
            for (char16_t& c : shown.text)
                if (c == u'\r' || c == u'\n') c = u' ';
        for (const auto& [b, e] : BreakLines(shown.text, placer, box, format))
            pending.push_back({shown.text.substr(b, e - b),
                               std::vector<bool>(shown.underlined.begin() + static_cast<std::ptrdiff_t>(b),
                                                 shown.underlined.begin() + static_cast<std::ptrdiff_t>(e))});
    }

    // Wrapped lines below the box: the last one that fits ends with the ellipsis.
    const int rows_room = std::max(1, (rect.bottom - rect.top) / std::max(1, line_height));
    if (shorten && !(format & DT_CALCRECT) && (format & DT_WORDBREAK) && !(format & DT_NOCLIP) &&
        static_cast<int>(pending.size()) > rows_room &&
        (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))) {
        Pending& last = pending[static_cast<size_t>(rows_room) - 1];
        for (size_t i = static_cast<size_t>(rows_room); i < pending.size(); ++i) {
            last.text += u' ' + pending[i].text;
            last.underlined.push_back(false);
            last.underlined.insert(last.underlined.end(), pending[i].underlined.begin(), pending[i].underlined.end());
        }
        pending.resize(static_cast<size_t>(rows_room));
        const std::u16string cut = EndEllipsis(last.text, placer, box, (format & DT_WORD_ELLIPSIS) != 0);
        last.underlined.resize(cut.size(), false);
        last.text = cut;
        out.ellipsised = true;
        out.modified = cut;
    }

    int y = 0;
    for (Pending& line : pending) {
        if (shorten && placer.Width(line.text) > box) {
            std::u16string cut = (ellipsis & DT_PATH_ELLIPSIS)   ? PathEllipsis(line.text, placer, box)
                                 : (ellipsis & DT_END_ELLIPSIS) ? EndEllipsis(line.text, placer, box, false)
                                                                : EndEllipsis(line.text, placer, box, true);
            // Underlines stay where the kept start of the text is unchanged.
            size_t same = 0;
            while (same < cut.size() && same < line.text.size() && cut[same] == line.text[same]) ++same;
            line.underlined.resize(same);
            line.underlined.resize(cut.size(), false);
            line.text = std::move(cut);
            out.ellipsised = true;
            out.modified = line.text;
        }
        TextLine laid;
        laid.top = y;
        const std::vector<int> at = placer.Positions(line.text);
        laid.width = at.back();
        // Runs between tabs; a tab itself is not drawn.
        size_t run = 0;
        for (size_t i = 0; i <= line.text.size(); ++i) {
            if (i < line.text.size() && !(line.text[i] == u'\t')) continue;
            if (i > run) laid.pieces.push_back({line.text.substr(run, i - run), at[run]});
            run = i + 1;
        }
        for (size_t i = 0; i < line.text.size(); ++i)
            if (line.underlined[i] && line.text[i] != u'\t')
                laid.underlines.push_back(RECT{at[i], face.ascent + 1, at[i + 1], face.ascent + 2});
        out.width = std::max(out.width, laid.width);
        out.lines.push_back(std::move(laid));
        y += line_height;
    }
    out.height = y;
    // Place the lines in the box.
    int top = rect.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) top = rect.top + (rect.bottom - rect.top - out.height) / 2;
        else if (format & DT_BOTTOM) top = rect.bottom - out.height;
    }
    out.text_top = top;
    for (TextLine& line : out.lines) {
        int left = rect.left;
        if (format & DT_CENTER) left = rect.left + (box - line.width) / 2;
        else if (format & DT_RIGHT) left = rect.right - line.width;
        line.left = left;
        line.top += top;
        for (TextPiece& piece : line.pieces) piece.x += left;
        for (RECT& u : line.underlines) {
            u.left += left;
            u.right += left;
            u.top += line.top;
            u.bottom += line.top;
        }
    }
    return out;
}

int DrawLaidOutText(std::u16string_view text, LPWSTR writable, RECT* rect, UINT format, const TextFace& face,
                    const std::function<void(const TextLine&, const RECT* clip)>& draw) {
    if (rect == nullptr) return 0;
    const TextLayout layout = LayOutText(text, format, *rect, face);
    const bool tab_stop = (format & DT_TABSTOP) != 0;
    const UINT flags = tab_stop ? format & ~static_cast<UINT>(0xFF00) : format;
    const int answer = (flags & DT_SINGLELINE) && (flags & (DT_VCENTER | DT_BOTTOM))
                           ? layout.text_top + layout.height - rect->top
                           : layout.height;
    // The caller's buffer has room for the text and four more characters.
    if (writable != nullptr && (flags & DT_MODIFYSTRING) && layout.ellipsised) {
        std::memcpy(writable, layout.modified.data(), layout.modified.size() * sizeof(char16_t));
        writable[layout.modified.size()] = 0;
    }
    if (flags & DT_CALCRECT) {
        rect->right = rect->left + layout.width;
        rect->bottom = rect->top + layout.height;
        return answer;
    }
    for (const TextLine& line : layout.lines) {
        if (!(flags & DT_PREFIXONLY)) {
            draw(line, (flags & DT_NOCLIP) ? nullptr : rect);
            continue;
        }
        TextLine underlines_only = line;
        underlines_only.pieces.clear();
        draw(underlines_only, (flags & DT_NOCLIP) ? nullptr : rect);
    }
    return answer;
}

}  // namespace kelv::platform::gfx
