// Contract of the windowing's painting beyond the controls' own look: the palette
// messages, text drawn in logical fonts, and the GDI calls on window DCs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

struct PaletteEvent {
    HWND window;
    UINT message;
    HWND cause;
    bool operator==(const PaletteEvent&) const = default;
};
std::vector<PaletteEvent>& PaletteEvents() {
    static std::vector<PaletteEvent> events;
    return events;
}

HPALETTE MakePalette(BYTE red) {
    std::vector<BYTE> block(4 + 4 * 2);
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 2;
    palette->palPalEntry[0] = {red, 11, 12, PC_NOCOLLAPSE};
    palette->palPalEntry[1] = {red, 13, 14, PC_NOCOLLAPSE};
    return CreatePalette(palette);
}

// Each window realises its own palette when asked to, as a palette-aware window does.
LRESULT CALLBACK PaletteWindow(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_QUERYNEWPALETTE || m == WM_PALETTECHANGED) {
        PaletteEvents().push_back({h, m, m == WM_PALETTECHANGED ? reinterpret_cast<HWND>(w) : nullptr});
        if (m == WM_PALETTECHANGED && reinterpret_cast<HWND>(w) == h) return 0;
        HDC dc = GetDC(h);
        auto palette = reinterpret_cast<HPALETTE>(GetWindowLongPtrW(h, GWLP_USERDATA));
        HPALETTE old = SelectPalette(dc, palette, FALSE);
        const UINT changed = RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(h, dc);
        return static_cast<LRESULT>(changed);
    }
    return DefWindowProcW(h, m, w, l);
}

TEST(PaletteMessages, TheActiveWindowRealisesAndEveryTopLevelWindowHears) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PaletteWindow;
        wc.lpszClassName = u"KelvPaletteWindow";
        return RegisterClassExW(&wc);
    }();
    ASSERT_NE(atom, 0);
    HPALETTE first_palette = MakePalette(201), second_palette = MakePalette(202);
    HWND first = CreateWindowExW(0, u"KelvPaletteWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"KelvPaletteWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"KelvPaletteWindow", u"", WS_CHILD, 0, 0, 5, 5, first, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(first, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(first_palette));
    SetWindowLongPtrW(second, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(second_palette));
    PaletteEvents().clear();

    // Shown and activated, the first window is asked first; its realisation changes the
    // system palette and both top-level windows hear who did it (the child does not).
    ShowWindow(first, SW_SHOW);
    const std::vector<PaletteEvent> shown = {
        {first, WM_QUERYNEWPALETTE, nullptr}, {first, WM_PALETTECHANGED, first}, {second, WM_PALETTECHANGED, first}};
    EXPECT_EQ(PaletteEvents(), shown);
    // The second window's palette, realised while the first is active, maps in the
    // background: nothing changes, nobody hears.
    PaletteEvents().clear();
    EXPECT_EQ(SendMessageW(second, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(first), 0), 0);
    EXPECT_EQ(PaletteEvents().size(), 1u);
    // Activated, the second window takes the system palette over.
    PaletteEvents().clear();
    SetActiveWindow(second);
    const std::vector<PaletteEvent> activated = {
        {second, WM_QUERYNEWPALETTE, nullptr}, {first, WM_PALETTECHANGED, second}, {second, WM_PALETTECHANGED, second}};
    EXPECT_EQ(PaletteEvents(), activated);
    PALETTEENTRY system[256];
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, system), 256u);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(system[10].peRed, 202);
    EXPECT_EQ(system[11].peBlue, 14);
    for (HWND h : {child, first, second}) DestroyWindow(h);
    DeleteObject(first_palette);
    DeleteObject(second_palette);
    PaletteEvents().clear();
}

TEST(LogicalFontText, DrawTextMeasuresAndDrawsInTheSelectedFont) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(200, 60, 1, 32, nullptr);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 200, 60, WHITENESS);
    RECT template_face{0, 0, 0, 0};
    DrawTextW(dc, u"Sample", -1, &template_face, DT_CALCRECT | DT_SINGLELINE);
    HFONT big = CreateFontW(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Times New Roman");
    HGDIOBJ old_font = SelectObject(dc, big);
    RECT measured{0, 0, 0, 0};
    const int height = DrawTextW(dc, u"Sample", -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOCLIP);
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"Sample", 6, &extent);
    EXPECT_EQ(measured.right, extent.cx);
    EXPECT_EQ(height, extent.cy);
    EXPECT_GT(height, template_face.bottom);
    // Drawn in the DC's text colour, within the rectangle.
    SetTextColor(dc, RGB(200, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT box{10, 5, 190, 55};
    DrawTextW(dc, u"Sample", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (GetPixel(dc, x, y) == RGB(200, 0, 0)) ++red;
    EXPECT_GT(red, 20);
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(big);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Text keeps what it measured and drew per font and size: each size measures as its
// own, and the same text drawn again, anywhere, has the same ink as the first time.
TEST(LogicalFontText, SizesMeasureApartAndRepeatedTextDrawsAlike) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(240, 40, 1, 32, nullptr);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HFONT big = CreateFontW(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
    HFONT small = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
    auto extent = [&](HFONT font) {
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"Wide", 4, &size);
        SelectObject(dc, old);
        return size.cx;
    };
    const LONG first = extent(big), narrow = extent(small);
    EXPECT_LT(narrow, first);
    EXPECT_EQ(extent(big), first);
    // Null: the template face; else the font. Drawn at x 0 and x 120 of the same rows.
    for (HFONT font : {HFONT{nullptr}, small, big}) {
        PatBlt(dc, 0, 0, 240, 40, WHITENESS);
        HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        for (int left : {0, 120}) {
            RECT box{left, 0, left + 120, 40};
            DrawTextW(dc, u"Wide", -1, &box, DT_SINGLELINE | DT_NOCLIP);
        }
        if (old != nullptr) SelectObject(dc, old);
        int inked = 0, differing = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                const COLORREF a = GetPixel(dc, x, y), b = GetPixel(dc, x + 120, y);
                if (a != RGB(255, 255, 255)) ++inked;
                if (a != b) ++differing;
            }
        EXPECT_GT(inked, 20) << (font == nullptr ? "template face" : font == small ? "12 px" : "30 px");
        EXPECT_EQ(differing, 0) << (font == nullptr ? "template face" : font == small ? "12 px" : "30 px");
    }
    SelectObject(dc, old_bitmap);
    DeleteObject(big);
    DeleteObject(small);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace

namespace {

// The rows of a window's picture that hold text ink (not the face colour), and the
// rightmost ink column.
struct Ink {
    std::vector<bool> rows;
    int right = -1;
};
Ink InkOf(HWND window) {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = kelv::testhooks::SnapshotWindowPixels(window, &width, &height);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const uint32_t back = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    Ink ink;
    ink.rows.assign(static_cast<size_t>(height), false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] != back) {
                ink.rows[static_cast<size_t>(y)] = true;
                ink.right = std::max(ink.right, x);
            }
    return ink;
}

// Bands of consecutive inked rows: one per line of text.
int Bands(const Ink& ink) {
    int bands = 0;
    for (size_t y = 0; y < ink.rows.size(); ++y)
        if (ink.rows[y] && (y == 0 || !ink.rows[y - 1])) ++bands;
    return bands;
}

}  // namespace

TEST(StaticText, WrapsByWordsInItsBoxUnlessTheStyleKeepsOneLine) {
    std::u16string words;
    for (int i = 0; i < 40; ++i) words += i == 0 ? u"word" : u" word";
    struct Case {
        const char* name;
        DWORD style;
        int min_lines, max_lines;
    };
    // 40 words of about 25 pixels in 100 pixels: three a line, 14 lines.
    const Case cases[] = {
        {"SS_LEFT", SS_LEFT, 10, 20},
        {"SS_CENTER", SS_CENTER, 10, 20},
        {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP, 1, 1},
        {"SS_SIMPLE", SS_SIMPLE, 1, 1},
        {"SS_ENDELLIPSIS", SS_LEFT | SS_ENDELLIPSIS, 1, 1},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 400, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND text = CreateWindowExW(0, u"STATIC", reinterpret_cast<LPCWSTR>(words.c_str()),
                                    WS_CHILD | WS_VISIBLE | c.style, 10, 10, 100, 380, top, nullptr, nullptr, nullptr);
        ASSERT_NE(text, nullptr);
        const Ink ink = InkOf(top);
        const int lines = Bands(ink);
        EXPECT_GE(lines, c.min_lines) << c.name;
        EXPECT_LE(lines, c.max_lines) << c.name;
        EXPECT_LT(ink.right, 110) << c.name;  // nothing drawn past the static's right edge
        DestroyWindow(top);
    }
}

namespace {

constexpr COLORREF kRed = RGB(200, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 190);

COLORREF PixelOf(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    const uint32_t v = pixels[static_cast<size_t>(y) * width + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// A pixel a case expects, in the coordinates of the control under test.
struct Probe {
    int x, y;
    COLORREF colour;
};

// Checks each probe against a picture in which the control's origin is at (ox, oy).
void ExpectPixels(const std::vector<uint32_t>& pixels, int width, int ox, int oy, const std::vector<Probe>& probes,
                  const char* name) {
    for (const Probe& p : probes)
        EXPECT_EQ(PixelOf(pixels, width, ox + p.x, oy + p.y), p.colour) << name << " " << p.x << "," << p.y;
}

// A top-level window of a class with a red background; it answers WM_CTLCOLORSTATIC,
// EDIT and LISTBOX with the brush kept in its user data (null: a null brush).
LRESULT CALLBACK RedParent(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CTLCOLORSTATIC || m == WM_CTLCOLOREDIT || m == WM_CTLCOLORLISTBOX)
        return GetWindowLongPtrW(h, GWLP_USERDATA);
    return DefWindowProcW(h, m, w, l);
}
// A red parent that answers WM_CTLCOLORSTATIC with white text on a transparent
// background and the null brush, as a dialog that writes its texts over a picture does.
LRESULT CALLBACK WhiteInkParent(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CTLCOLORSTATIC) {
        SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    return DefWindowProcW(h, m, w, l);
}
// A child that paints nothing and erases nothing.
LRESULT CALLBACK Idle(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ERASEBKGND) return 1;
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}
// A child that fills itself with the colour kept in its user data.
LRESULT CALLBACK Fill(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)));
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

void RegisterPaintingClasses() {
    static bool done = [] {
        HBRUSH red = CreateSolidBrush(kRed);
        const struct {
            const char16_t* name;
            WNDPROC proc;
            HBRUSH background;
        } classes[] = {{u"KelvRedParent", RedParent, red},
                       {u"KelvWhiteInkParent", WhiteInkParent, red},
                       {u"KelvIdle", Idle, nullptr},
                       {u"KelvFill", Fill, nullptr}};
        for (const auto& c : classes) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = c.proc;
            wc.hbrBackground = c.background;
            wc.lpszClassName = reinterpret_cast<LPCWSTR>(c.name);
            RegisterClassExW(&wc);
        }
        return true;
    }();
    (void)done;
}

HWND Child(LPCWSTR window_class, LPCWSTR text, DWORD style, int x, int y, int cx, int cy, HWND parent) {
    return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent, nullptr,
                           nullptr, nullptr);
}

}  // namespace

// Each expectation below is worked out from the classic look at 96 DPI: a 13-pixel box
// with a 2-pixel sunken edge centred on the row (rows 3-15 of a 20-pixel button) and
// the tick's middle column at x 5, rows 10-12; a 13-pixel circle centred at (6, 9).
TEST(ControlPixels, ChecksRadiosAndGroupBoxesLookAsWindowsDrawsThem) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE), white = GetSysColor(COLOR_WINDOW),
                   black = GetSysColor(COLOR_WINDOWTEXT), shadow = GetSysColor(COLOR_BTNSHADOW),
                   light = GetSysColor(COLOR_3DHIGHLIGHT);
    struct Case {
        const char* name;
        DWORD style;
        UINT check;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"check box, checked", BS_AUTOCHECKBOX, BST_CHECKED,
         {{5, 11, black}, {5, 6, white}, {0, 3, shadow}, {12, 15, light}, {20, 1, face}}},
        {"check box, unchecked", BS_AUTOCHECKBOX, BST_UNCHECKED, {{5, 11, white}, {5, 6, white}, {0, 3, shadow}}},
        {"check box, third state", BS_AUTO3STATE, BST_INDETERMINATE, {{5, 11, shadow}, {5, 6, face}}},
        // A circle, not a square: the box's corner is the face colour.
        {"radio, checked", BS_AUTORADIOBUTTON, BST_CHECKED, {{6, 9, black}, {6, 3, shadow}, {0, 3, face}, {6, 15, light}}},
        {"radio, unchecked", BS_AUTORADIOBUTTON, BST_UNCHECKED, {{6, 9, white}, {0, 3, face}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                   nullptr);
        HWND button = Child(u"BUTTON", u"", c.style, 0, 0, 100, 20, top);
        SendMessageW(button, BM_SETCHECK, c.check, 0);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ASSERT_EQ(width, 100);
        ExpectPixels(pixels, width, 0, 0, c.probes, c.name);
        DestroyWindow(top);
    }
}

TEST(ControlPixels, AGroupBoxLeavesTheRadiosInsideItVisible) {
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 160, 90, nullptr, nullptr, nullptr,
                               nullptr);
    // The group box first, as templates have it: it is above the radios in the z-order.
    Child(u"BUTTON", u"Orientation", BS_GROUPBOX, 0, 0, 160, 90, top);
    HWND portrait = Child(u"BUTTON", u"Portrait", BS_AUTORADIOBUTTON, 10, 20, 130, 20, top);
    Child(u"BUTTON", u"Landscape", BS_AUTORADIOBUTTON, 10, 50, 130, 20, top);
    SendMessageW(portrait, BM_SETCHECK, BST_CHECKED, 0);
    int width = 0, height = 0;
    const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
    EXPECT_EQ(PixelOf(pixels, width, 10 + 6, 20 + 9), GetSysColor(COLOR_WINDOWTEXT));  // the dot
    EXPECT_EQ(PixelOf(pixels, width, 10 + 6, 50 + 9), GetSysColor(COLOR_WINDOW));      // the empty circle
    // The etched frame: shadow, then highlight inside it, on the left edge below the caption.
    EXPECT_EQ(PixelOf(pixels, width, 0, 80), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(PixelOf(pixels, width, 1, 80), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(PixelOf(pixels, width, 5, 80), GetSysColor(COLOR_BTNFACE));
    DestroyWindow(top);
}

TEST(ControlPixels, TransparentStaticsAndNonErasingChildrenShowTheirParent) {
    RegisterPaintingClasses();
    struct Case {
        const char* name;
        HBRUSH answer;  // the parent's WM_CTLCOLORSTATIC brush
        COLORREF expected;
    };
    HBRUSH blue = CreateSolidBrush(kBlue);
    const Case cases[] = {
        {"null brush", nullptr, kRed},
        {"hollow brush", static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)), kRed},
        {"solid brush", blue, kBlue},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr, nullptr,
                                   nullptr, nullptr);
        SetWindowLongPtrW(top, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.answer));
        Child(u"STATIC", u"a", SS_LEFT, 10, 10, 100, 40, top);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        EXPECT_EQ(PixelOf(pixels, width, 100, 40), c.expected) << c.name;  // inside the static, past its text
        EXPECT_EQ(PixelOf(pixels, width, 5, 5), kRed) << c.name;
        DestroyWindow(top);
    }
    DeleteObject(blue);
    // A green sibling of the same size paints first; the idle child shows the parent's
    // red, never the green of a surface used before.
    HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr, nullptr,
                               nullptr, nullptr);
    HWND green = Child(u"KelvFill", u"", 0, 10, 10, 40, 40, top);  // created first: painted first
    SetWindowLongPtrW(green, GWLP_USERDATA, static_cast<LONG_PTR>(kGreen));
    Child(u"KelvIdle", u"", 0, 60, 10, 40, 40, top);
    int width = 0, height = 0;
    const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
    EXPECT_EQ(PixelOf(pixels, width, 30, 30), kGreen);
    EXPECT_EQ(PixelOf(pixels, width, 80, 30), kRed);
    DestroyWindow(top);
}

// A static's text takes the colour its parent sets in WM_CTLCOLORSTATIC (white over the
// parent's red here), while a disabled static's text stays grey.
TEST(ControlPixels, StaticTextTakesTheColourItsParentSets) {
    RegisterPaintingClasses();
    const COLORREF white = RGB(255, 255, 255), grey = GetSysColor(COLOR_GRAYTEXT);
    for (const bool disabled : {false, true}) {
        HWND top = CreateWindowExW(0, u"KelvWhiteInkParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr,
                                   nullptr, nullptr, nullptr);
        Child(u"STATIC", u"WWW", SS_LEFT | (disabled ? WS_DISABLED : 0), 10, 10, 100, 40, top);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        // The ink's green: the parent's red has none, so the text's colour shows in it.
        int greenest = 0;
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 110; ++x) greenest = std::max<int>(greenest, GetGValue(PixelOf(pixels, width, x, y)));
        EXPECT_EQ(PixelOf(pixels, width, 100, 40), kRed) << disabled;  // the null brush: the parent shows
        EXPECT_EQ(greenest, GetGValue(disabled ? grey : white)) << disabled;
        DestroyWindow(top);
    }
}

// The chosen tab is two pixels wider on each side than the others, as Windows draws it:
// the first tab chosen, its left edge goes on straight into the page's frame, with no
// piece of the row's line left of it.
TEST(ControlPixels, TheChosenFirstTabMeetsThePageFrame) {
    RegisterPaintingClasses();
    const INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 220, 120, nullptr, nullptr,
                               nullptr, nullptr);
    HWND tabs = Child(u"SysTabControl32", u"", 0, 0, 0, 200, 100, top);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    for (const char16_t* text : {u"One", u"Two"}) {
        item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text));
        SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
    int width = 0, height = 0;
    const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
    int row = -1;  // the row's line, right of the tabs
    for (int y = 0; y < 60 && row < 0; ++y)
        if (PixelOf(pixels, width, 190, y) == shadow) row = y;
    ASSERT_GT(row, 2);
    EXPECT_EQ(PixelOf(pixels, width, 0, row - 1), shadow);  // the chosen tab's left edge
    EXPECT_EQ(PixelOf(pixels, width, 0, row), shadow);      // going on into the page's
    EXPECT_EQ(PixelOf(pixels, width, 1, row), face);        // no stub of the row's line
    DestroyWindow(top);
}

// Siblings paint from the top of the z-order down, so a lower sibling covers an upper
// one where they overlap unless it has WS_CLIPSIBLINGS; a parent with WS_CLIPCHILDREN
// leaves its children's places unpainted (the picture's face colour shows under a
// child that paints nothing).
TEST(ControlPixels, SiblingsAndChildrenClipAsTheirStylesSay) {
    RegisterPaintingClasses();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Case {
        const char* name;
        DWORD parent_style;
        DWORD lower_style;       // of the blue sibling at (30, 30), under the green one at (10, 10)
        bool idle_child;         // a child at (10, 10) that paints nothing, in place of the siblings
        std::vector<Probe> probes;  // in the parent's client coordinates
    };
    const std::vector<Case> cases = {
        {"overlap, no clipping", 0, 0, false, {{20, 20, kGreen}, {40, 40, kBlue}, {60, 60, kBlue}, {5, 5, kRed}}},
        {"overlap, lower sibling clips", 0, WS_CLIPSIBLINGS, false, {{20, 20, kGreen}, {40, 40, kGreen}, {60, 60, kBlue}}},
        {"idle child over its parent", 0, 0, true, {{20, 20, kRed}, {5, 5, kRed}}},
        {"idle child, parent clips children", WS_CLIPCHILDREN, 0, true, {{20, 20, face}, {5, 5, kRed}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE | c.parent_style, 0, 0, 120, 100,
                                   nullptr, nullptr, nullptr, nullptr);
        if (c.idle_child) {
            Child(u"KelvIdle", u"", 0, 10, 10, 40, 40, top);
        } else {
            HWND upper = Child(u"KelvFill", u"", 0, 10, 10, 40, 40, top);  // created first: the top of the z-order
            HWND lower = Child(u"KelvFill", u"", c.lower_style, 30, 30, 40, 40, top);
            SetWindowLongPtrW(upper, GWLP_USERDATA, static_cast<LONG_PTR>(kGreen));
            SetWindowLongPtrW(lower, GWLP_USERDATA, static_cast<LONG_PTR>(kBlue));
        }
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ASSERT_EQ(width, 120) << c.name;
        ExpectPixels(pixels, width, 0, 0, c.probes, c.name);
        DestroyWindow(top);
    }
}

// A window's DC holds that window's pixels: what it drew before, never what another
// window of the same size drew; a child starts from its parent's pixels.
TEST(WindowDcs, EachWindowDrawsOnItsOwnPixels) {
    RegisterPaintingClasses();
    HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr,
                               nullptr, nullptr);
    HWND first = Child(u"KelvIdle", u"", 0, 0, 0, 40, 40, top);
    HWND second = Child(u"KelvIdle", u"", 0, 50, 0, 40, 40, top);
    HDC dc = GetDC(top);
    RECT all{0, 0, 100, 60};
    HBRUSH red = CreateSolidBrush(kRed), green = CreateSolidBrush(kGreen);
    FillRect(dc, &all, red);
    ReleaseDC(top, dc);
    dc = GetDC(first);
    RECT inner{0, 0, 40, 40};
    FillRect(dc, &inner, green);
    ReleaseDC(first, dc);
    const struct {
        HWND window;
        COLORREF colour;
    } rows[] = {{first, kGreen}, {second, kRed}, {top, kRed}};
    for (const auto& row : rows) {
        dc = GetDC(row.window);
        EXPECT_EQ(GetPixel(dc, 10, 10), row.colour);
        // A second DC of the window while the first is out holds the same pixels.
        HDC again = GetDC(row.window);
        EXPECT_EQ(GetPixel(again, 10, 10), row.colour);
        ReleaseDC(row.window, again);
        ReleaseDC(row.window, dc);
    }
    // The window DC of a child is its client DC; a framed window's holds its frame too.
    dc = GetWindowDC(first);
    EXPECT_EQ(GetPixel(dc, 10, 10), kGreen);
    ReleaseDC(first, dc);
    HWND framed = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 60,
                                  nullptr, nullptr, nullptr, nullptr);
    dc = GetWindowDC(framed);
    BITMAP bm{};
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 100);
    EXPECT_EQ(bm.bmHeight, 60);
    ReleaseDC(framed, dc);
    DeleteObject(red);
    DeleteObject(green);
    DestroyWindow(framed);
    DestroyWindow(top);
}

// A child that reaches past its parent's edges starts from the parent's pixels where
// it lies over them and from the button face where it does not.
TEST(WindowDcs, AChildPastItsParentsEdgesStartsFromWhatLiesUnderIt) {
    RegisterPaintingClasses();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr,
                               nullptr, nullptr);
    HDC dc = GetDC(top);
    RECT all{0, 0, 100, 60};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(dc, &all, red);
    ReleaseDC(top, dc);
    DeleteObject(red);
    const struct {
        const char* name;
        int x, y;  // of the 40 x 40 child in its parent
        std::vector<Probe> probes;  // in the child's coordinates
    } cases[] = {
        {"above and left", -10, -10, {{5, 5, face}, {5, 15, face}, {15, 5, face}, {15, 15, kRed}, {39, 39, kRed}}},
        {"below and right", 80, 40, {{10, 10, kRed}, {19, 19, kRed}, {20, 10, face}, {10, 20, face}, {30, 30, face}}},
    };
    for (const auto& c : cases) {
        HWND child = Child(u"KelvIdle", u"", 0, c.x, c.y, 40, 40, top);
        dc = GetDC(child);
        for (const Probe& p : c.probes) EXPECT_EQ(GetPixel(dc, p.x, p.y), p.colour) << c.name << " " << p.x << "," << p.y;
        ReleaseDC(child, dc);
        DestroyWindow(child);
    }
    DestroyWindow(top);
}

// An edit and a list take the brush and text colour their parent answers; a null or
// hollow brush leaves the parent's pixels.
TEST(ControlPixels, EditsAndListsHonourTheirParentsBrush) {
    RegisterPaintingClasses();
    HBRUSH blue = CreateSolidBrush(kBlue);
    struct Case {
        const char* name;
        LPCWSTR window_class;
        HBRUSH answer;
        COLORREF expected;
    };
    const Case cases[] = {
        {"edit, solid brush", u"EDIT", blue, kBlue},
        {"edit, null brush", u"EDIT", nullptr, kRed},
        {"list, solid brush", u"LISTBOX", blue, kBlue},
        {"list, hollow brush", u"LISTBOX", static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)), kRed},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr, nullptr,
                                   nullptr, nullptr);
        SetWindowLongPtrW(top, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.answer));
        Child(c.window_class, u"", 0, 10, 10, 100, 40, top);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        EXPECT_EQ(PixelOf(pixels, width, 100, 40), c.expected) << c.name;
        DestroyWindow(top);
    }
    DeleteObject(blue);
}

namespace {

// Bands of rows of `window`'s own pixels (inside `inset`) that hold anything but
// `back`: one per line of text.
int TextBands(HWND top, HWND window, COLORREF back, int inset_x, int inset_y) {
    int width = 0, height = 0;
    const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
    RECT r;
    GetClientRect(window, &r);
    MapWindowPoints(window, top, reinterpret_cast<POINT*>(&r), 2);
    int bands = 0;
    bool previous = false;
    for (int y = r.top + inset_y; y < r.bottom - inset_y; ++y) {
        bool inked = false;
        for (int x = r.left + inset_x; x < r.right - inset_x; ++x) inked = inked || PixelOf(pixels, width, x, y) != back;
        bands += inked && !previous;
        previous = inked;
    }
    return bands;
}

int TemplateLineHeight() {
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, u"a", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    DeleteDC(dc);
    return r.bottom;
}

}  // namespace

// A multi-line edit three lines high paints each line it shows, from its first
// visible line: the lines are letters without descenders, so each is a band of its own.
TEST(ControlPixels, AMultiLineEditPaintsEveryVisibleLine) {
    const int line = TemplateLineHeight();
    ASSERT_GT(line, 5);
    struct Case {
        const char* name;
        const char16_t* text;
        int scroll;  // EM_LINESCROLL lines
        int bands;
    };
    const Case cases[] = {
        {"one line", u"a", 0, 1},
        {"three lines", u"a\r\nb\r\nc", 0, 3},
        {"five lines, three shown", u"a\r\nb\r\nc\r\nd\r\ne", 0, 3},
        {"scrolled to the fourth", u"a\r\nb\r\nc\r\nd\r\ne", 3, 2},
        {"an empty line between", u"a\r\n\r\nc", 0, 2},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
        // The text takes the client area less a one-pixel margin above and below.
        HWND edit = Child(u"EDIT", reinterpret_cast<LPCWSTR>(c.text), ES_MULTILINE, 10, 10, 120, 3 * line + 2, top);
        SendMessageW(edit, EM_LINESCROLL, 0, c.scroll);
        EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), c.scroll) << c.name;
        EXPECT_EQ(TextBands(top, edit, GetSysColor(COLOR_WINDOW), 2, 1), c.bands) << c.name;
        DestroyWindow(top);
    }
}

// LBS_USETABSTOPS: the last piece of "a<tab>b..." starts at its tab stop, counted in
// the dialog's units from the item text's left edge (two pixels into a list without
// a border: the item's margin). A letter's ink starts at most two pixels past
// where it is placed.
TEST(ControlPixels, ATabbedListItemStartsAtItsTabStop) {
    struct Case {
        const char* name;
        std::vector<int> stops;  // dialog units; none: LB_SETTABSTOPS is not sent
        const char16_t* text;
        int stop;  // dialog units where the last piece goes
    };
    const Case cases[] = {
        {"default stops every 32", {}, u"a\tb", 32},
        {"one stop: every 40", {40}, u"a\tb\tc", 80},
        {"two stops", {16, 60}, u"a\tb\tc", 60},
    };
    kelv::testing::DialogBuilder t(WS_POPUP | WS_VISIBLE, 200, 60, u"x");
    t.Item(0x83, u"", 301, LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT, 4, 4, 180, 40);
    for (const Case& c : cases) {
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
        ASSERT_NE(dialog, nullptr);
        HWND list = GetDlgItem(dialog, 301);
        if (!c.stops.empty()) {
            EXPECT_TRUE(SendMessageW(list, LB_SETTABSTOPS, c.stops.size(), reinterpret_cast<LPARAM>(c.stops.data())));
        }
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.text));
        RECT stop{0, 0, c.stop, 0};
        MapDialogRect(dialog, &stop);
        RECT item;
        SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(dialog, &width, &height);
        POINT origin{2, 0};
        MapWindowPoints(list, dialog, &origin, 1);
        // The rightmost run of inked columns in the item's row is the last letter.
        auto inked = [&](int x) {
            for (int y = item.top + 1; y < item.bottom; ++y)
                if (PixelOf(pixels, width, x, origin.y + y) != GetSysColor(COLOR_WINDOW)) return true;
            return false;
        };
        int right = origin.x + 170;
        while (right > origin.x && !inked(right)) --right;
        int left = right;
        while (left > origin.x && inked(left - 1)) --left;
        EXPECT_GE(left, origin.x + stop.right) << c.name;
        EXPECT_LE(left, origin.x + stop.right + 2) << c.name;
        DestroyWindow(dialog);
    }
}

// The system icons drawn by a static or a button over a red parent that answers
// WM_CTLCOLORSTATIC with a null brush. Each icon is a 32 x 32 drawing: the error a red
// disc (radius 15 round the centre) with a white cross through (16, 16); information
// and question blue discs with a white "i" and "?" of two-pixel cells centred across;
// the warning a yellow triangle with a black "!" from row 12; the application a white
// window with a blue title bar in rows 5-9. What lies outside the shape is the parent's.
TEST(ControlPixels, IconStaticsAndIconButtonsDrawTheSystemIcons) {
    RegisterPaintingClasses();
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), red_disc = RGB(210, 30, 30),
                   blue = RGB(30, 90, 200), yellow = RGB(250, 200, 20);
    struct Case {
        const char* name;
        const char16_t* window_class;
        DWORD style;
        int size;  // the control's side
        LPCWSTR icon;
        std::vector<Probe> probes;  // in the control
    };
    const std::vector<Case> cases = {
        {"error", u"STATIC", SS_ICON, 20, IDI_ERROR, {{16, 16, white}, {16, 5, red_disc}, {0, 0, kRed}, {31, 31, kRed}}},
        {"information", u"STATIC", SS_ICON, 32, IDI_INFORMATION, {{16, 16, white}, {8, 16, blue}, {0, 0, kRed}}},
        {"question", u"STATIC", SS_ICON, 32, IDI_QUESTION, {{16, 16, white}, {6, 16, blue}, {1, 1, kRed}}},
        {"warning", u"STATIC", SS_ICON, 32, IDI_WARNING, {{16, 28, yellow}, {16, 13, black}, {2, 2, kRed}}},
        {"application", u"STATIC", SS_ICON, 32, IDI_APPLICATION, {{16, 6, blue}, {16, 20, white}, {0, 0, kRed}}},
        // Centred in a 48-pixel static: the icon's (16, 16) is at (24, 24).
        {"centred", u"STATIC", SS_ICON | SS_CENTERIMAGE, 48, IDI_ERROR, {{24, 24, white}, {4, 4, kRed}}},
        {"icon button", u"BUTTON", BS_PUSHBUTTON | BS_ICON, 48, IDI_ERROR, {{24, 24, white}, {24, 13, red_disc}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND control = Child(reinterpret_cast<LPCWSTR>(c.window_class), u"", c.style, 10, 10, c.size, c.size, top);
        HICON icon = LoadIconW(nullptr, c.icon);
        ASSERT_NE(icon, nullptr) << c.name;
        if (c.window_class[0] == u'S') SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        else SendMessageW(control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ExpectPixels(pixels, width, 10, 10, c.probes, c.name);
        DestroyWindow(top);
    }
}

// A scroll bar 17 pixels thick and 100 long at 96 DPI over the range 0-100: arrow
// buttons of 17 pixels at its ends with their heads round the buttons' centres, the
// track between (66 pixels) and the thumb, 17 pixels long without a page and 32 for a
// page of 50 (66 * 50 / 101), at the top for position 0 and at the end for the last.
TEST(ControlPixels, ScrollBarsShowArrowsTrackAndThumb) {
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT), face = GetSysColor(COLOR_BTNFACE),
                   track = GetSysColor(COLOR_SCROLLBAR);
    struct Case {
        const char* name;
        DWORD style;
        UINT page;
        int pos;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"vertical, at the top", SBS_VERT, 0, 0, {{8, 7, ink}, {8, 91, ink}, {8, 25, face}, {8, 60, track}}},
        {"vertical, at the end", SBS_VERT, 0, 100, {{8, 75, face}, {8, 25, track}}},
        {"vertical, half a page", SBS_VERT, 50, 0, {{8, 45, face}, {8, 55, track}}},
        {"horizontal, at the top", SBS_HORZ, 0, 0, {{7, 8, ink}, {91, 8, ink}, {25, 8, face}, {60, 8, track}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 120, nullptr, nullptr, nullptr,
                                   nullptr);
        const bool vertical = c.style == SBS_VERT;
        HWND bar = Child(u"SCROLLBAR", u"", c.style, 0, 0, vertical ? 17 : 100, vertical ? 100 : 17, top);
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, c.page, c.pos, 0};
        SetScrollInfo(bar, SB_CTL, &si, TRUE);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ExpectPixels(pixels, width, 0, 0, c.probes, c.name);
        DestroyWindow(top);
    }
}

namespace {

// An owner that draws every item red from its rectangle's left edge to 40 pixels past
// its right edge, as owner drawing that does not clip itself does.
LRESULT CALLBACK WideOwner(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        RECT r = item->rcItem;
        r.right += 40;
        HBRUSH red = CreateSolidBrush(kRed);
        FillRect(item->hDC, &r, red);
        DeleteObject(red);
        return TRUE;
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

// The look of controls as Windows draws them in the states a driver's pages put them in:
// the room below an owner-drawn list's rows, a disabled list box on the window colour, an
// owner-drawn combo box's field beside its button, disabled up-downs and trackbars, a
// trackbar's ticks and a bordered list view.
TEST(ControlPixels, ControlsShowTheirStateAsWindowsDrawsThem) {
    const INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WideOwner;
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = u"KelvWideOwner";
        return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    const COLORREF window = GetSysColor(COLOR_WINDOW), face = GetSysColor(COLOR_BTNFACE),
                   grey = GetSysColor(COLOR_GRAYTEXT), ink = GetSysColor(COLOR_BTNTEXT),
                   shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    struct Case {
        const char* name;
        LPCWSTR window_class;
        DWORD style;
        int cx, cy;
        void (*setup)(HWND);
        std::vector<Probe> probes;
    };
    // Up-down 16 x 24: the upper arrow's tip at (8, 5). Trackbar 300 x 30 over 0..100: the
    // thumb at x 3-9, rows 7-23; ticks in rows 26-28 at x = 6 + 288 * position / range.
    const std::vector<Case> cases = {
        {"owner-drawn list, below its one row", u"LISTBOX", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 100, 60,
         [](HWND list) { SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one")); },
         {{50, 50, window}}},
        {"disabled list box, below its one row", u"LISTBOX", WS_DISABLED | WS_BORDER, 100, 60,
         [](HWND list) { SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one")); },
         {{50, 50, window}}},
        {"owner-drawn combo box, its button beside an item drawn too wide",
         u"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 100, 60,
         [](HWND combo) {
             SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
             SendMessageW(combo, CB_SETCURSEL, 0, 0);
         },
         {{20, 8, kRed}, {94, 4, face}}},
        {"disabled up-down", UPDOWN_CLASSW, WS_DISABLED, 16, 24, nullptr, {{8, 5, grey}}},
        {"enabled up-down", UPDOWN_CLASSW, 0, 16, 24, nullptr, {{8, 5, ink}}},
        {"disabled trackbar", TRACKBAR_CLASSW, WS_DISABLED, 300, 30, nullptr, {{6, 10, face}, {3, 10, shadow}}},
        {"enabled trackbar", TRACKBAR_CLASSW, 0, 300, 30, nullptr, {{6, 10, GetSysColor(COLOR_BTNHIGHLIGHT)}, {3, 10, ink}}},
        {"trackbar without auto ticks: a tick at each end", TRACKBAR_CLASSW, 0, 300, 30, nullptr,
         {{6, 27, ink}, {294, 27, ink}, {150, 27, face}}},
        {"trackbar of 999 positions, ticks every 25 and at its end", TRACKBAR_CLASSW, TBS_AUTOTICKS, 300, 30,
         [](HWND track) {
             SendMessageW(track, TBM_SETRANGEMAX, TRUE, 998);
             SendMessageW(track, TBM_SETTICFREQ, 25, 0);
         },
         {{13, 27, ink}, {10, 27, face}, {287, 27, ink}, {290, 27, face}, {294, 27, ink}}},
        {"list view with WS_BORDER", WC_LISTVIEWW, WS_BORDER | LVS_REPORT, 100, 60, nullptr,
         {{0, 30, shadow}, {1, 30, dark}, {50, 30, window}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvWideOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 80, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND control = Child(c.window_class, u"", c.style, 10, 10, c.cx, c.cy, top);
        if (c.setup != nullptr) c.setup(control);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ExpectPixels(pixels, width, 10, 10, c.probes, c.name);
        DestroyWindow(top);
    }
}

// A 6 x 4 blue bitmap in a bitmap static (which takes the bitmap's size), centred in
// a 20-pixel static with SS_CENTERIMAGE (at (7, 8)) and centred on a BS_BITMAP button;
// the statics leave the red parent round the picture.
TEST(ControlPixels, BitmapStaticsAndButtonsDrawTheirPicture) {
    RegisterPaintingClasses();
    std::vector<BYTE> bits(6 * 4 * 4, 0);
    for (size_t i = 0; i < bits.size(); i += 4) bits[i] = GetBValue(kBlue);
    HBITMAP picture = CreateBitmap(6, 4, 1, 32, bits.data());
    struct Case {
        const char* name;
        const char16_t* window_class;
        DWORD style;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"sized to the bitmap", u"STATIC", SS_BITMAP, {{0, 0, kBlue}, {5, 3, kBlue}, {6, 0, kRed}, {0, 4, kRed}}},
        {"centred", u"STATIC", SS_BITMAP | SS_CENTERIMAGE, {{7, 8, kBlue}, {12, 11, kBlue}, {6, 8, kRed}, {13, 12, kRed}}},
        {"bitmap button", u"BUTTON", BS_PUSHBUTTON | BS_BITMAP, {{7, 8, kBlue}, {12, 11, kBlue}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 60, 60, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND control = Child(reinterpret_cast<LPCWSTR>(c.window_class), u"", c.style, 10, 10, 20, 20, top);
        SendMessageW(control, c.window_class[0] == u'S' ? STM_SETIMAGE : BM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(picture));
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ExpectPixels(pixels, width, 10, 10, c.probes, c.name);
        DestroyWindow(top);
    }
    DeleteObject(picture);
}

namespace {

// A window's own bars take SM_CXVSCROLL/SM_CYHSCROLL (17 at 96 DPI) from its client
// area; a bordered child's 2-pixel sunken border goes round the bars and the client.
TEST(WindowScrollBars, TakeTheirRoomOutsideTheClientArea) {
    RegisterPaintingClasses();
    HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
    struct Case {
        const char* name;
        DWORD style;
        bool child;
        LONG cx, cy;  // the client area of a 100 x 80 window
    };
    const std::vector<Case> cases = {
        {"vertical", WS_VSCROLL, true, 83, 80},
        {"horizontal", WS_HSCROLL, true, 100, 63},
        {"both", WS_VSCROLL | WS_HSCROLL, true, 83, 63},
        {"bordered child", WS_VSCROLL | WS_BORDER, true, 79, 76},
        {"top-level", WS_VSCROLL, false, 83, 80},
        {"no bars", 0, true, 100, 80},
    };
    for (const Case& c : cases) {
        HWND h = c.child ? Child(u"KelvFill", u"", c.style, 10, 10, 100, 80, top)
                         : CreateWindowExW(0, u"KelvFill", u"", WS_POPUP | c.style, 0, 0, 100, 80, nullptr, nullptr,
                                           nullptr, nullptr);
        ASSERT_NE(h, nullptr) << c.name;
        RECT client{}, outer{};
        GetClientRect(h, &client);
        GetWindowRect(h, &outer);
        EXPECT_EQ(client.right, c.cx) << c.name;
        EXPECT_EQ(client.bottom, c.cy) << c.name;
        EXPECT_EQ(outer.right - outer.left, 100) << c.name;
        // The client area starts inside the border, left and top.
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        const LONG inset = (c.style & WS_BORDER) ? 2 : 0;
        EXPECT_EQ(origin.x - outer.left, inset) << c.name;
        DestroyWindow(h);
    }
    DestroyWindow(top);
}

// Range 0-9 with a page of 4: the highest position is 6. A range the page covers hides
// the bar (the client area widens and the window hears WM_SIZE) unless
// SIF_DISABLENOSCROLL keeps it, disabled.
TEST(WindowScrollBars, InfoPositionsShowAndEnableAsWindowsDoes) {
    RegisterPaintingClasses();
    HWND h = CreateWindowExW(0, u"KelvFill", u"", WS_POPUP | WS_VSCROLL, 0, 0, 100, 80, nullptr, nullptr, nullptr,
                             nullptr);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9, 4, 8, 0};
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, TRUE), 6);
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
    EXPECT_EQ(std::vector<int>({got.nMin, got.nMax, static_cast<int>(got.nPage), got.nPos}),
              std::vector<int>({0, 9, 4, 6}));
    EXPECT_EQ(SetScrollPos(h, SB_VERT, -3, TRUE), 6);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
    auto client_width = [&] {
        RECT r;
        GetClientRect(h, &r);
        return r.right;
    };
    auto shown = [&] { return (GetWindowLongW(h, GWL_STYLE) & WS_VSCROLL) != 0; };
    EXPECT_EQ(client_width(), 83);

    SCROLLINFO fits{sizeof fits, SIF_RANGE | SIF_PAGE, 0, 3, 4, 0, 0};
    SetScrollInfo(h, SB_VERT, &fits, TRUE);
    EXPECT_FALSE(shown());
    EXPECT_EQ(client_width(), 100);
    fits.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(h, SB_VERT, &fits, TRUE);
    EXPECT_TRUE(shown());
    EXPECT_EQ(client_width(), 83);
    EXPECT_FALSE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_BOTH));  // already disabled
    EXPECT_TRUE(EnableScrollBar(h, SB_VERT, ESB_ENABLE_BOTH));
    // Equal ends hide the bar too; ShowScrollBar shows and hides both at once.
    EXPECT_TRUE(SetScrollRange(h, SB_VERT, 5, 5, TRUE));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(ShowScrollBar(h, SB_BOTH, TRUE));
    EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.bottom, 63);
    EXPECT_FALSE(SetScrollInfo(h, SB_CTL, &si, TRUE));  // not a scroll-bar control
    DestroyWindow(h);
}

// A 100 x 80 blue child at (10, 10) of a red parent: the vertical bar's column is
// x 83-99 (middle 91), its arrows 17 pixels long at each end (up arrow's ink at row 7,
// down arrow's at row 71), the thumb after the up arrow, the track below it; the
// horizontal bar's row is y 63-79.
TEST(WindowScrollBars, AreDrawnInTheWindowsPicture) {
    RegisterPaintingClasses();
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT), grey = GetSysColor(COLOR_GRAYTEXT),
                   face = GetSysColor(COLOR_BTNFACE), track = GetSysColor(COLOR_SCROLLBAR);
    struct Case {
        const char* name;
        DWORD style;
        UINT page;  // 0: the default range 0-100 without a page
        UINT arrows_off;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"vertical", WS_VSCROLL, 0, ESB_ENABLE_BOTH,
         {{50, 40, kBlue}, {91, 7, ink}, {91, 71, ink}, {91, 25, face}, {91, 50, track}, {82, 40, kBlue}}},
        // 46 pixels of track, half of it thumb (rows 17-39, its shaded edge at the bottom).
        {"vertical, half a page", WS_VSCROLL, 50, ESB_ENABLE_BOTH, {{91, 30, face}, {91, 45, track}}},
        {"vertical, disabled", WS_VSCROLL, 0, ESB_DISABLE_BOTH, {{91, 7, grey}, {91, 71, grey}, {91, 25, track}}},
        {"horizontal", WS_HSCROLL, 0, ESB_ENABLE_BOTH, {{7, 71, ink}, {91, 71, ink}, {25, 71, face}, {50, 62, kBlue}}},
        {"both, with the corner", WS_VSCROLL | WS_HSCROLL, 0, ESB_ENABLE_BOTH, {{91, 71, face}, {91, 7, ink}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 140, 120, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND h = Child(u"KelvFill", u"", c.style, 10, 10, 100, 80, top);
        SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(kBlue));
        if (c.page != 0) {
            SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, c.page, 0, 0};
            SetScrollInfo(h, SB_VERT, &si, TRUE);
        }
        EnableScrollBar(h, SB_BOTH, c.arrows_off);
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ExpectPixels(pixels, width, 10, 10, c.probes, c.name);
        EXPECT_EQ(PixelOf(pixels, width, 5, 5), kRed) << c.name;  // nothing outside the window
        DestroyWindow(top);
    }
}

std::vector<std::pair<UINT, WPARAM>> g_scrolls;
LRESULT CALLBACK ScrollRecorder(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_VSCROLL || m == WM_HSCROLL) g_scrolls.emplace_back(m, w);
    return DefWindowProcW(h, m, w, l);
}

// Clicks on a window's bar, as the mouse sends them: the arrow a line, the track past
// the thumb a page, the thumb where it is; each followed by SB_ENDSCROLL.
TEST(WindowScrollBars, ClicksOnTheBarsScrollTheWindow) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ScrollRecorder;
        wc.lpszClassName = u"KelvScrollRecorder";
        return RegisterClassExW(&wc);
    }();
    ASSERT_NE(atom, 0);
    HWND h = CreateWindowExW(0, u"KelvScrollRecorder", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 200, 100,
                             100, 80, nullptr, nullptr, nullptr, nullptr);
    // The vertical bar is 63 long above the horizontal one: 29 pixels of track between
    // the arrows, the thumb an arrow long (17) at 17 + (29 - 17) * 40 / 100 = 21 .. 37.
    SetScrollPos(h, SB_VERT, 40, TRUE);
    struct Case {
        POINT at;  // in the window
        LRESULT hit;
        UINT message;
        WPARAM code;
    };
    const std::vector<Case> cases = {
        {{91, 5}, HTVSCROLL, WM_VSCROLL, SB_LINEUP},
        {{91, 55}, HTVSCROLL, WM_VSCROLL, SB_LINEDOWN},
        {{91, 19}, HTVSCROLL, WM_VSCROLL, SB_PAGEUP},
        {{91, 30}, HTVSCROLL, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40)},
        {{91, 42}, HTVSCROLL, WM_VSCROLL, SB_PAGEDOWN},
        {{70, 70}, HTHSCROLL, WM_HSCROLL, SB_LINERIGHT},
        {{40, 30}, HTCLIENT, 0, 0},
        {{91, 70}, HTBORDER, 0, 0},  // the corner between the bars
    };
    for (const Case& c : cases) {
        g_scrolls.clear();
        const POINT screen{200 + c.at.x, 100 + c.at.y};
        const LPARAM where = MAKELPARAM(screen.x, screen.y);
        const LRESULT hit = SendMessageW(h, WM_NCHITTEST, 0, where);
        EXPECT_EQ(hit, c.hit) << c.at.x << "," << c.at.y;
        SendMessageW(h, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), where);
        std::vector<std::pair<UINT, WPARAM>> expected;
        if (c.message != 0) expected = {{c.message, c.code}, {c.message, SB_ENDSCROLL}};
        EXPECT_EQ(g_scrolls, expected) << c.at.x << "," << c.at.y;
    }
    DestroyWindow(h);
}

// A bordered list box of 100 x 80 made with WS_VSCROLL: 76 pixels of client hold five
// 13-pixel rows. Its bar shows only while there are more items than rows
// (LBS_DISABLENOSCROLL: shown, disabled); the bar's column is x 81-97, inside the
// border.
TEST(WindowScrollBars, ListBoxesShowTheirBarByContent) {
    RegisterPaintingClasses();
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT), grey = GetSysColor(COLOR_GRAYTEXT),
                   white = GetSysColor(COLOR_WINDOW), track = GetSysColor(COLOR_SCROLLBAR);
    struct Case {
        const char* name;
        DWORD style;
        int items;
        bool shown;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"many items", 0, 20, true, {{89, 9, ink}, {89, 70, ink}}},
        {"few items", 0, 3, false, {{89, 9, white}, {89, 70, white}}},
        {"few items, kept", LBS_DISABLENOSCROLL, 3, true, {{89, 9, grey}, {89, 30, track}}},
        {"no items", 0, 0, false, {{89, 9, white}}},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 140, 120, nullptr, nullptr,
                                   nullptr, nullptr);
        SetWindowLongPtrW(top, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(GetSysColorBrush(COLOR_WINDOW)));
        HWND list = Child(u"LISTBOX", u"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | c.style, 10, 10, 100, 80,
                          top);
        for (int i = 0; i < c.items; ++i)
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
        EXPECT_EQ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0, c.shown) << c.name;
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        ExpectPixels(pixels, width, 10, 10, c.probes, c.name);
        if (c.items == 20) {
            // The rows the list shows follow its height: the last top item leaves five rows.
            SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
            EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 15);
            SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
            GetScrollInfo(list, SB_VERT, &si);
            EXPECT_EQ(std::vector<int>({si.nMin, si.nMax, static_cast<int>(si.nPage), si.nPos}),
                      std::vector<int>({0, 19, 5, 15}));
            SendMessageW(list, WM_VSCROLL, SB_LINEUP, 0);
            EXPECT_EQ(GetScrollPos(list, SB_VERT), 14);
            // A chosen item is scrolled into view: above the rows it becomes the top one,
            // below them the bottom one; one in view leaves the rows as they are.
            for (const auto& [chosen, top_after] : {std::pair{2, 2}, {12, 8}, {10, 8}}) {
                SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
                EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), top_after) << "item " << chosen;
                EXPECT_EQ(GetScrollPos(list, SB_VERT), top_after) << "item " << chosen;
            }
            // Emptied, the bar goes.
            SendMessageW(list, LB_RESETCONTENT, 0, 0);
            EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL, 0) << c.name;
        }
        DestroyWindow(top);
    }
}

// A list box without LBS_NOINTEGRALHEIGHT is as tall as its whole rows, as on Windows:
// made or resized to a height whose rows would end cut, it trims itself from below (80
// pixels less the border's 4 hold five 13-pixel rows in 69); LBS_NOINTEGRALHEIGHT keeps
// the height asked for, and a list lower than one row keeps its own.
TEST(ListBoxes, IntegralHeightTrimsToWholeRows) {
    RegisterPaintingClasses();
    struct Case {
        const char* name;
        DWORD style;
        int asked, made, resized_to, resized;
    };
    const Case cases[] = {
        {"cut row trimmed", 0, 80, 69, 100, 95},
        {"whole rows kept", 0, 82, 82, 43, 43},
        {"kept by LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT, 80, 80, 100, 100},
        {"lower than a row", 0, 10, 10, 12, 12},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 140, 140, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND list = Child(u"LISTBOX", u"", WS_BORDER | WS_VSCROLL | c.style, 10, 10, 100, c.asked, top);
        for (int i = 0; i < 20; ++i)
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
        RECT r{};
        GetWindowRect(list, &r);
        EXPECT_EQ(r.bottom - r.top, c.made) << c.name;
        MoveWindow(list, 10, 10, 100, c.resized_to, TRUE);
        GetWindowRect(list, &r);
        EXPECT_EQ(r.bottom - r.top, c.resized) << c.name;
        EXPECT_EQ(r.right - r.left, 100) << c.name;
        DestroyWindow(top);
    }
}

// An open drop-down list of a 100 x 100 combo box (field 19 high, list below it within
// the 81 pixels it was made with): six rows fit, so ten items bring the list's bar
// (x 82-98, y 20-98: the up arrow's ink at (90, 27)); three items do not.
TEST(WindowScrollBars, AnOpenComboListShowsItsBarWhenItemsOutnumberItsRows) {
    RegisterPaintingClasses();
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT), white = GetSysColor(COLOR_WINDOW);
    struct Case {
        int items;
        COLORREF at_arrow;
    };
    for (const Case& c : std::vector<Case>{{10, ink}, {3, white}}) {
        HWND top = CreateWindowExW(0, u"KelvRedParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 140, 140, nullptr, nullptr,
                                   nullptr, nullptr);
        HWND combo = Child(u"COMBOBOX", u"", CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 100, 100, top);
        for (int i = 0; i < c.items; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        RECT client;
        GetClientRect(combo, &client);
        EXPECT_EQ(client.right, 100) << c.items;  // the combo box's own area keeps its width
        int width = 0, height = 0;
        const auto pixels = kelv::testhooks::SnapshotWindowPixels(top, &width, &height);
        EXPECT_EQ(PixelOf(pixels, width, 10 + 90, 10 + 27), c.at_arrow) << c.items;
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        DestroyWindow(top);
    }
}

// A captioned top-level window (3-pixel dialog frame, 23-pixel title bar) keeps its
// frame as it is without a bar, the bar inside it: column x 80-96, from row 26.
TEST(WindowScrollBars, ATopLevelWindowsBarLiesInsideItsFrame) {
    RegisterPaintingClasses();
    std::vector<uint32_t> pictures[2];
    for (int bars = 0; bars < 2; ++bars) {
        HWND h = CreateWindowExW(0, u"KelvFill", u"Bars", WS_POPUP | WS_CAPTION | WS_VISIBLE | (bars ? WS_VSCROLL : 0), 0,
                                 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(kBlue));
        int width = 0, height = 0;
        pictures[bars] = kelv::testhooks::SnapshotWindowPixels(h, &width, &height);
        ASSERT_EQ(width, 100);
        ASSERT_EQ(height, 80);
        DestroyWindow(h);
    }
    EXPECT_EQ(PixelOf(pictures[1], 100, 88, 33), GetSysColor(COLOR_BTNTEXT));  // the up arrow
    EXPECT_EQ(PixelOf(pictures[1], 100, 40, 40), kBlue);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (x < 3 || x >= 97 || y < 26 || y >= 77) {
                ASSERT_EQ(pictures[0][static_cast<size_t>(y) * 100 + x], pictures[1][static_cast<size_t>(y) * 100 + x])
                    << x << "," << y;
            }
}

}  // namespace
