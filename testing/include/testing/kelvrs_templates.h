// Dialog templates of kelvrs as the dialog manager reads them, for the tests that hold a
// window's template against its table: the module loaded as data in a fresh root, a
// template by id, the module's strings a template may show, and the place and class of
// a template's items. Tests that use it compile the platform's dialog_template.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "testing/root_fixture.h"
#include "user/dialog_template.h"
#include "win/windows.h"

namespace kelv::testing {

struct TemplateRect {
    int left, top, right, bottom;
    bool Overlaps(const TemplateRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool Holds(const TemplateRect& o) const {
        return left <= o.left && top <= o.top && o.right <= right && o.bottom <= bottom;
    }
};

inline bool IsClass(const platform::user::DialogItem& item, uint16_t atom) {
    return item.window_class.is_ordinal && item.window_class.ordinal == atom;
}
inline bool IsNamed(const platform::user::DialogItem& item, const std::u16string& name) {
    return !item.window_class.is_ordinal && item.window_class.text == name;
}
inline uint32_t ButtonStyle(const platform::user::DialogItem& item) {
    return item.style & 0xF;
}
inline bool IsGroupBox(const platform::user::DialogItem& item) {
    return IsClass(item, 0x80) && ButtonStyle(item) == BS_GROUPBOX;
}
// A combo box's template height is its drop-down list; its field is 12 high.
inline TemplateRect RectOf(const platform::user::DialogItem& item) {
    return {item.x, item.y, item.x + item.cx, item.y + (IsClass(item, 0x85) ? 12 : item.cy)};
}

class KelvrsTemplatesTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        CopyBuildFile("kelvrs.xrs", "c/Windows/System32");
        module_ = LoadLibraryExW(u"C:\\Windows\\System32\\kelvrs.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
        RootTest::TearDown();
    }
    // The module's strings [first, end): the texts the templates may show.
    void AddStrings(UINT first, UINT end) {
        WCHAR text[1024];
        for (UINT id = first; id < end; ++id)
            if (const int n = LoadStringW(module_, id, text, 1024); n > 0) strings_.emplace(text, static_cast<size_t>(n));
    }
    // A label's mnemonic: a kelvrs text naming one letter after the marker (string 5188),
    // so that the label marks that letter or ends with the text.
    void ExpectMnemonic(int32_t id) {
        if (id == -3) return;
        WCHAR marker[16] = {};
        WCHAR text[32] = {};
        ASSERT_GT(LoadStringW(module_, 5188, marker, 16), 0) << "no mnemonic marker";
        const int n = LoadStringW(module_, static_cast<UINT>(id), text, 32);
        ASSERT_GT(n, 0) << "mnemonic " << id << " is no kelvrs string";
        const std::u16string mnemonic(text, static_cast<size_t>(n));
        const size_t at = mnemonic.find(marker[0]);
        ASSERT_NE(at, std::u16string::npos) << "mnemonic " << id << " has no marker";
        ASSERT_LT(at + 1, mnemonic.size()) << "mnemonic " << id << " ends with its marker";
        const char16_t letter = mnemonic[at + 1];
        EXPECT_TRUE((letter >= u'A' && letter <= u'Z') || (letter >= u'0' && letter <= u'9'))
            << "mnemonic " << id << " marks no letter";
    }
    bool Load(uint16_t id, platform::user::DialogTemplate* out) {
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG);
        if (found == nullptr) return false;
        const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
        std::string error;
        return bytes != nullptr && platform::user::ReadDialogTemplate(bytes, SizeofResource(module_, found), out, &error);
    }

    // An overlap a window allows besides a group box around its members.
    using OverlapRule = std::function<bool(const platform::user::DialogItem&, const TemplateRect&,
                                           const platform::user::DialogItem&, const TemplateRect&)>;
    // The layout every template keeps: each item inside the margin; a label the framework
    // writes is empty and any other text is a string of the module; items overlap only
    // where a group box holds the other or `allowed` says so. With `visible_only`, items
    // made hidden take no room and are left out. Items of `banners` (a picture across the
    // top of a dialog) may reach its edges.
    void ExpectLayoutRules(const platform::user::DialogTemplate& dialog, int margin, const std::set<int32_t>& labels,
                           bool visible_only = false, const OverlapRule& allowed = nullptr,
                           const std::set<int32_t>& banners = {}) {
        const TemplateRect inside{margin, margin, dialog.cx - margin, dialog.cy - margin};
        const auto shown = [&](const platform::user::DialogItem& item) {
            return !visible_only || (item.style & WS_VISIBLE) != 0;
        };
        for (size_t i = 0; i < dialog.items.size(); ++i) {
            const platform::user::DialogItem& item = dialog.items[i];
            if (!shown(item)) continue;
            const TemplateRect r = RectOf(item);
            EXPECT_TRUE(inside.Holds(r) || banners.contains(static_cast<int32_t>(item.id)))
                << "control " << item.id << " outside the margins";
            if (labels.contains(static_cast<int32_t>(item.id))) {
                EXPECT_TRUE(item.title.text.empty()) << "label " << item.id << " is written by the framework";
            } else if (!item.title.is_ordinal && !item.title.text.empty()) {
                EXPECT_TRUE(strings_.contains(item.title.text)) << "control " << item.id << " text is no kelvrs string";
            }
            for (size_t j = i + 1; j < dialog.items.size(); ++j) {
                const platform::user::DialogItem& other = dialog.items[j];
                if (!shown(other)) continue;
                const TemplateRect o = RectOf(other);
                if (!r.Overlaps(o)) continue;
                const bool held = (IsGroupBox(item) && r.Holds(o)) || (IsGroupBox(other) && o.Holds(r)) ||
                                  (allowed && allowed(item, r, other, o));
                EXPECT_TRUE(held) << "controls " << item.id << " and " << other.id << " overlap";
            }
        }
    }

    HMODULE module_ = nullptr;
    std::set<std::u16string> strings_;
};

}  // namespace kelv::testing
