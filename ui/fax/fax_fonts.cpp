// The font of the recipient list and of the fax windows' multi-line fields: the dialog
// font with the face of string 5096; its height from string 4646 (96-dpi desktop) or
// 4647, except in the Japanese build (string 5146 = 1041), which keeps the dialog
// font's height made even. One font per fax page, kept as a property of the page and
// shared by the dialogs the page opens.
#include <string>

#include "fax_page_internal.h"
#include "settings/services/module_services.h"

namespace kelv::ui::faxpage {
namespace {

constexpr WCHAR kFontProperty[] = u"KELV_FAX_FIELD_FONT";

int StringNumber(UINT id, int fallback) {
    WCHAR text[16] = {};
    if (LoadStringW(settings::GetResourceModule(), id, text, 16) <= 0) return fallback;
    const std::u16string t = text;
    const bool negative = !t.empty() && t[0] == u'-';
    const std::u16string digits = negative ? t.substr(1) : t;
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of(u"0123456789") != std::u16string::npos)
        return fallback;
    const int value = std::stoi(std::string(digits.begin(), digits.end()));
    return negative ? -value : value;
}

bool Desktop96Dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi == 96;
}

HFONT FontOf(HWND window) {
    for (HWND w = window; w != nullptr; w = GetParent(w))
        if (HANDLE font = GetPropW(w, kFontProperty)) return static_cast<HFONT>(font);
    return nullptr;
}

HFONT MakeFieldFont(HWND window) {
    LOGFONTW font{};
    HFONT dialog_font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (dialog_font == nullptr || GetObjectW(dialog_font, sizeof font, &font) == 0) {
        font = LOGFONTW{};
        font.lfHeight = -11;
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
    }
    WCHAR face[LF_FACESIZE] = {};
    if (LoadStringW(settings::GetResourceModule(), 5096, face, LF_FACESIZE) > 0) {
        std::char_traits<char16_t>::copy(font.lfFaceName, face, LF_FACESIZE);
        font.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    if (StringNumber(5146, 0) == 1041) {
        if (font.lfHeight % 2 != 0) font.lfHeight += 1;
    } else {
        font.lfHeight = StringNumber(Desktop96Dpi() ? 4646 : 4647, font.lfHeight);
    }
    return CreateFontIndirectW(&font);
}

}  // namespace

HFONT FaxFieldFont(HWND window) {
    if (window == nullptr) return nullptr;
    if (HFONT font = FontOf(window)) return font;
    HFONT font = MakeFieldFont(window);
    if (font != nullptr) SetPropW(window, kFontProperty, font);
    return font;
}

void FreeFaxFieldFont(HWND window) {
    if (window == nullptr) return;
    if (HANDLE font = RemovePropW(window, kFontProperty)) DeleteObject(static_cast<HFONT>(font));
}

void ApplyFaxFieldFonts(HWND page) {
    HFONT font = FaxFieldFont(page);
    if (font == nullptr) return;
    SendMessageW(GetDlgItem(page, 4002), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HWND company = GetDlgItem(page, 4021);
    SendMessageW(company, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Off 96 dpi the company's lines wrap at the width the texts were laid out for.
    if (company != nullptr && !Desktop96Dpi()) {
        RECT client{};
        GetClientRect(company, &client);
        RECT format{0, 0, StringNumber(4648, client.right), client.bottom};
        SendMessageW(company, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
    }
}

}  // namespace kelv::ui::faxpage
