// In-memory DIALOGEX templates, as rescomp writes them, for the dialog, common-control
// and property-sheet tests: items name their class by atom (system classes) or by
// text (common controls).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "win/user.h"

namespace kelv::testing {

class DialogBuilder {
  public:
    DialogBuilder(DWORD style, short cx, short cy, const std::u16string& title) {
        Word(1);
        Word(0xFFFF);
        Dword(0);
        Dword(0);
        Dword(style | DS_SETFONT);
        count_at_ = bytes_.size();
        Word(0);
        Word(0);
        Word(0);
        Word(static_cast<uint16_t>(cx));
        Word(static_cast<uint16_t>(cy));
        Word(0);  // menu
        Word(0);  // class
        Text(title);
        Word(8);
        Word(400);
        bytes_.push_back(0);
        bytes_.push_back(1);
        Text(u"MS Shell Dlg");
    }
    DialogBuilder& Item(const std::u16string& window_class, const std::u16string& text, DWORD id, DWORD style, short x,
                        short y, short cx, short cy) {
        Head(id, style, x, y, cx, cy);
        Text(window_class);
        return Tail(text);
    }
    DialogBuilder& Item(uint16_t atom, const std::u16string& text, DWORD id, DWORD style, short x, short y, short cx,
                        short cy) {
        Head(id, style, x, y, cx, cy);
        Word(0xFFFF);
        Word(atom);
        return Tail(text);
    }
    const DLGTEMPLATE* Get() {
        aligned_.assign((bytes_.size() + 3) / 4, 0);
        std::memcpy(aligned_.data(), bytes_.data(), bytes_.size());
        return reinterpret_cast<const DLGTEMPLATE*>(aligned_.data());
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    void Head(DWORD id, DWORD style, short x, short y, short cx, short cy) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        Dword(0);
        Dword(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Word(static_cast<uint16_t>(x));
        Word(static_cast<uint16_t>(y));
        Word(static_cast<uint16_t>(cx));
        Word(static_cast<uint16_t>(cy));
        Dword(id);
    }
    DialogBuilder& Tail(const std::u16string& text) {
        Text(text);
        Word(0);
        ++count_;
        bytes_[count_at_] = static_cast<uint8_t>(count_);
        return *this;
    }
    void Word(uint16_t w) {
        bytes_.push_back(static_cast<uint8_t>(w));
        bytes_.push_back(static_cast<uint8_t>(w >> 8));
    }
    void Dword(uint32_t d) {
        Word(static_cast<uint16_t>(d));
        Word(static_cast<uint16_t>(d >> 16));
    }
    void Text(const std::u16string& t) {
        for (char16_t c : t) Word(c);
        Word(0);
    }
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> aligned_;
    size_t count_at_ = 0;
    int count_ = 0;
};

}  // namespace kelv::testing
