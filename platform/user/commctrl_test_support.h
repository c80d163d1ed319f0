// In-memory DIALOGEX templates, written by the stand-in's own template writer, for the dialog, common-control
// and property-sheet tests: items name their class by atom (system classes) or by
// text (common controls).
#pragma once

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "user/dialog_template.h"
#include "win/user.h"

namespace kelv::testing {

// Builds a dialog template in memory: the constructor sets the frame and a default font, Item
// appends controls, and Get or bytes turns the result into its binary form. Calls that add or
// change something return the builder, so they chain. Both readers write the template afresh, so
// items added after one read appear in the next, and a pointer from Get holds only until Get runs
// again or the builder ends.
class DialogBuilder {
  public:
    DialogBuilder(DWORD style, short cx, short cy, const std::u16string& title) {
        t_.extended = true;
        t_.style = style | DS_SETFONT;
        t_.cx = cx;
        t_.cy = cy;
        t_.title = title;
        t_.has_font = true;
        t_.point_size = 8;
        t_.weight = 400;
        t_.charset = 1;
        t_.face = u"MS Shell Dlg";
    }
    DialogBuilder& Item(const std::u16string& window_class, const std::u16string& text, DWORD id, DWORD style, short x,
                        short y, short cx, short cy) {
        platform::user::NameOrOrdinal name;
        name.text = window_class;
        return Add(name, text, id, style, x, y, cx, cy);
    }
    DialogBuilder& Item(uint16_t atom, const std::u16string& text, DWORD id, DWORD style, short x, short y, short cx,
                        short cy) {
        platform::user::NameOrOrdinal name;
        name.is_ordinal = true;
        name.ordinal = atom;
        return Add(name, text, id, style, x, y, cx, cy);
    }
    // The template's font; an empty face leaves DS_SETFONT off.
    DialogBuilder& Font(const std::u16string& face, uint16_t points) {
        t_.has_font = !face.empty();
        t_.style = t_.has_font ? (t_.style | DS_SETFONT) : (t_.style & ~static_cast<DWORD>(DS_SETFONT));
        t_.face = face;
        t_.point_size = points;
        return *this;
    }
    const DLGTEMPLATE* Get() {
        bytes();
        // Rounds the size up to whole 32-bit words, since a DLGTEMPLATE must start on a DWORD
        // boundary and a byte vector does not promise that: 61 bytes take 16 words, and the 3
        // spare bytes stay zero.
        aligned_.assign((bytes_.size() + 3) / 4, 0);
        std::memcpy(aligned_.data(), bytes_.data(), bytes_.size());
        return reinterpret_cast<const DLGTEMPLATE*>(aligned_.data());
    }
    const std::vector<uint8_t>& bytes() {
        bytes_ = platform::user::WriteDialogTemplate(t_);
        return bytes_;
    }

  private:
    DialogBuilder& Add(const platform::user::NameOrOrdinal& window_class, const std::u16string& text, DWORD id,
                       DWORD style, short x, short y, short cx, short cy) {
        platform::user::DialogItem item;
        // Every item becomes a visible child whatever the caller passes, so tests give only the
        // styles special to the control.
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = id;
        item.window_class = window_class;
        item.title.text = text;
        t_.items.push_back(std::move(item));
        return *this;
    }
    platform::user::DialogTemplate t_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> aligned_;
};

}  // namespace kelv::testing
