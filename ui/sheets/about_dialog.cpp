// The about dialog (window 8): the driver's product line and version, the model data's
// version, a fixed text and the preset file's comment, with the model's logo and the
// texts over it when the template has a logo control. Its fonts and its layout belong
// to the dialog itself: two sheets of one application may show one each at once.
#include <cstring>
#include <string>
#include <vector>

#include "../../resources/dialogs/watermark_ids.h"
#include "framework/page_records.h"
#include "framework/picture.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_reader.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "ui/sheet_host.h"
#include "watermark_pages.h"

namespace kelv::ui {
namespace {

// Fills and runs the about dialog by writing resource strings and model sections straight into its
// controls. AboutPageProc looks up a handler for a message and lets the local handlers replace it
// before invoking it. Initialisation attaches an AboutState to the window; painting, colouring,
// palette changes and destruction read it back from there. The presence of a logo control picks
// one of two layouts, which decides the fonts, the text split and whether the window is resized
// around the picture. Fonts are made once and kept in the state, so the layout must be settled
// before the first text is written.
constexpr int32_t kWindow = 8;
// The state hangs on the dialog window as a property, which is what lets two open dialogs keep
// separate fonts and layouts.
constexpr WCHAR kStateProperty[] = u"KelvAboutState";
// This property sits on the logo control, not on the dialog, and holds the palette that belongs to
// the logo's bitmap.
constexpr WCHAR kPaletteProperty[] = u"PROP_LOGOBMP_PALHNDL";
// The id carries 60 in its low half under a high half of ones: 0xFFFF0000 + 60 = 0xFFFF003C.
constexpr settings::CapabilityId kCapabilityBit60 = static_cast<settings::CapabilityId>(0xFFFF0000u + 60);
constexpr UINT kCharsetId = 1790;
constexpr WCHAR kBuildText[] = u"02070403";
constexpr int kTitleSection = 38;
constexpr int kProductSection = 31;
constexpr int kTextSection = 32;

constexpr ButtonActionData kHelp{kActionHelp, nullptr};
// The second button is the one control driven by the table; the handlers reach the texts, the logo
// and the comment by control id.
const ControlDescriptor kAboutControls[] = {
    {IDC_ABOUT_SECOND_BUTTON, 0, nullptr, kKindPushButton, nullptr, &kHelp, kNoId, kNoId, nullptr},
};

// Returns null before initialisation has stored the state, after destruction has removed it, and
// when storing it failed, so callers test the result.
AboutState* StateOf(HWND dialog) {
    return static_cast<AboutState*>(GetPropW(dialog, kStateProperty));
}

// A missing string and an empty one both come back empty, and callers take that as "not supplied".
// The buffer has one unit more than the capacity passed on.
std::u16string ResourceText(UINT id, int capacity) {
    std::vector<WCHAR> buffer(static_cast<size_t>(capacity) + 1, 0);
    const int n = LoadStringW(settings::GetResourceModule(), id, buffer.data(), capacity);
    return n > 0 ? std::u16string(buffer.data(), static_cast<size_t>(n)) : std::u16string();
}

// Reads a whole string as a signed decimal. An empty string, a lone minus or a stray character
// gives false and leaves *value as it was, so the caller's default stands.
bool ResourceNumber(UINT id, int* value) {
    const std::u16string text = ResourceText(id, 32);
    if (text.empty()) return false;
    int n = 0;
    bool negative = false;
    size_t i = 0;
    if (text[0] == u'-') {
        negative = true;
        i = 1;
    }
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        // The bound is tested before the multiplication, which keeps n far from overflow: 100000
        // may still take one digit, reaching at most 1000009, and a digit after that is refused.
        if (text[i] < u'0' || text[i] > u'9' || n > 100000) return false;
        n = n * 10 + (text[i] - u'0');
    }
    *value = negative ? -n : n;
    return true;
}

// Overrides a prepared font with the resources that exist. It has to run after the defaults and
// the dialog's charset are set, since a missing resource leaves its field untouched and a present
// one wins.
void ApplyFontResources(LOGFONTW* font, UINT face_id, UINT size_id, int resolution) {
    // The shorter capacity leaves room for the terminating zero in lfFaceName, which is cleared
    // before the copy.
    const std::u16string face = ResourceText(face_id, LF_FACESIZE - 1);
    if (!face.empty()) {
        std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
        std::memcpy(font->lfFaceName, face.data(), face.size() * sizeof(WCHAR));
    }
    int points = 0;
    // A negative lfHeight asks for character height rather than cell height. 9 points at 96 dpi
    // give -MulDiv(9, 96, 72) = -12.
    if (ResourceNumber(size_id, &points)) font->lfHeight = -MulDiv(points, resolution, 72);
    int charset = 0;
    if (ResourceNumber(kCharsetId, &charset) && charset != 128) font->lfCharSet = static_cast<BYTE>(charset);
}

// Carries the dialog font's charset over to the new font. If the dialog has no font of its own or
// it can't be read, the template's charset stays.
void TakeDialogCharset(HWND dialog, LOGFONTW* font) {
    auto dialog_font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW own{};
    if (dialog_font == nullptr || GetObjectW(dialog_font, sizeof own, &own) == 0) return;
    const BYTE c = own.lfCharSet;
    // These four are the Win32 charsets for Shift-JIS, Hangul, GB2312 and Big5; a dialog using one
    // of them doesn't pass it on.
    if (c != 128 && c != 129 && c != 134 && c != 136) font->lfCharSet = c;
}

LOGFONTW FontTemplate() {
    LOGFONTW font{};
    font.lfHeight = 12;
    font.lfWeight = 400;
    std::memcpy(font.lfFaceName, u"Arial", sizeof(u"Arial"));
    return font;
}

int ScreenDpi(HDC dc) {
    return dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
}

// Starts from 18 points bold, -24 pixels at 96 dpi, then lets the resources replace face, size and
// charset. The caller owns the font; here it goes into the state and is deleted at destruction.
HFONT MakeTitleFont(HWND dialog, HDC dc) {
    LOGFONTW font = FontTemplate();
    TakeDialogCharset(dialog, &font);
    const int dpi = ScreenDpi(dc);
    font.lfHeight = -MulDiv(18, dpi, 72);
    font.lfWeight = 700;
    ApplyFontResources(&font, IDS_ABOUT_TITLE_FACE, IDS_ABOUT_TITLE_SIZE, dpi);
    return CreateFontIndirectW(&font);
}

// The body font; the logo layout's texts stand on a 96-dpi picture.
HFONT MakeBodyFont(HWND dialog, HDC dc, bool logo, bool third) {
    LOGFONTW font = FontTemplate();
    TakeDialogCharset(dialog, &font);
    if (logo) {
        // The resolution is fixed at 96 so that the text keeps its size relative to the bitmap's
        // pixels on denser screens: 10 points are -13 whatever the screen.
        font.lfHeight = -MulDiv(10, 96, 72);
        font.lfWeight = third ? 400 : 700;
        ApplyFontResources(&font, IDS_ABOUT_LOGO_FACE, IDS_ABOUT_LOGO_SIZE, 96);
    } else {
        font.lfHeight = -MulDiv(9, ScreenDpi(dc), 72);
        font.lfWeight = 400;
        ApplyFontResources(&font, IDS_ABOUT_BODY_FACE, IDS_ABOUT_BODY_SIZE, ScreenDpi(dc));
    }
    return CreateFontIndirectW(&font);
}

// A missing context, a missing main model and a failed read all give an empty text, so callers
// need a single test.
std::u16string SectionText(settings::ModelContext* context, int key) {
    std::u16string text;
    if (context == nullptr || context->main == nullptr ||
        settings::GetModelSectionString(context->main, key, 0, &text) != 0)
        return {};
    return text;
}

WORD HostOf(HWND dialog) {
    SheetState* sheet = GetSheetState(dialog);
    if (sheet == nullptr) return kSheetHostOther;
    return DetectSheetHost(dialog, sheet->printer_name, sheet->sheet_kind);
}

// Composes one of three texts. Without a logo everything goes into a single body and with_title
// has no effect; with a logo, with_title selects product, version and fixed text, and its absence
// selects the section text alone. An empty product or section text fails every variant, and *out
// is then left unchanged.
bool BuildAboutText(HWND dialog, settings::ModelContext* context, bool with_title, bool logo, std::u16string* out) {
    const std::u16string product = SectionText(context, kProductSection);
    if (product.empty()) return false;
    WCHAR* version = nullptr;
    const uint32_t packed = context != nullptr && context->main != nullptr ? context->main->packed_version : 0;
    if (!FormatVersionText(packed, HostOf(dialog), logo ? TRUE : FALSE, &version)) return false;
    const std::u16string version_text(version);
    // FormatVersionText hands over a global block, so the text is copied first and the block
    // released before the later returns.
    GlobalFree(version);
    const std::u16string fixed = ResourceText(IDS_ABOUT_FIXED, 127);
    const std::u16string extra = SectionText(context, kTextSection);
    if (extra.empty()) return false;
    if (!logo) {
        *out = product + u" " + version_text + u"\n" + fixed + u"\n\n" + extra;
    } else if (with_title) {
        *out = product + u"\n" + version_text + u"\n" + fixed;
    } else {
        *out = extra;
    }
    return true;
}

void SetText(HWND dialog, int32_t id, HFONT font, const std::u16string& text) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return;
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SetWindowTextW(control, text.c_str());
}

// The painting flag selects the set of controls: the plain ones when painting, the logo ones at
// initialisation. The logo_layout flag separately decides the content and the fonts. A text that
// can't be built leaves its control as it is.
void SetAboutTexts(HWND dialog, AboutState* state, bool painting) {
    settings::ModelContext* context = GetWindowModelContext(dialog);
    HDC dc = GetDC(dialog);
    // Fonts are created on first use and reused afterwards, because this runs again at each paint.
    // A change of logo_layout after this point would not remake the body font.
    if (state->title_font == nullptr) state->title_font = MakeTitleFont(dialog, dc);
    if (state->body_font == nullptr) state->body_font = MakeBodyFont(dialog, dc, state->logo_layout != FALSE, false);
    if (state->logo_layout && state->third_font == nullptr) state->third_font = MakeBodyFont(dialog, dc, true, true);
    if (dc != nullptr) ReleaseDC(dialog, dc);
    const std::u16string title = SectionText(context, kTitleSection);
    if (!title.empty()) SetText(dialog, painting ? IDC_ABOUT_TITLE : IDC_ABOUT_LOGO_TITLE, state->title_font, title);
    std::u16string body;
    if (BuildAboutText(dialog, context, true, state->logo_layout != FALSE, &body))
        SetText(dialog, painting ? IDC_ABOUT_BODY : IDC_ABOUT_LOGO_BODY, state->body_font, body);
    std::u16string third;
    if (state->logo_layout && BuildAboutText(dialog, context, false, true, &third))
        SetText(dialog, painting ? IDC_ABOUT_THIRD : IDC_ABOUT_LOGO_THIRD, state->third_font, third);
}

void ShowPresetComment(HWND dialog, settings::ModelContext* context) {
    const std::u16string fixed = ResourceText(IDS_ABOUT_COMMENT, 128);
    std::u16string comment;
    if (context != nullptr) {
        settings::ModelApiError error{};
        WCHAR* model = settings::GetModelName(context, &error);
        WCHAR* path = settings::GetPresetFilePath(context);
        WCHAR* text = model != nullptr && path != nullptr ? settings::ReadPresetComment(model, path) : nullptr;
        if (text != nullptr) comment = text;
        // The three blocks are released together after the comment has been copied, including when
        // a later step failed and left some of them null.
        for (WCHAR* block : {model, path, text})
            if (block != nullptr) GlobalFree(block);
    }
    HWND control = GetDlgItem(dialog, IDC_ABOUT_COMMENT);
    if (control == nullptr) return;
    if (comment.empty()) {
        // The fixed text alone would announce a comment that is not there.
        ShowWindow(control, SW_HIDE);
        return;
    }
    const std::u16string text = fixed.empty() ? comment : fixed + u"\r\n" + comment;
    SetWindowTextW(control, text.c_str());
}

// Gives a control's rectangle in the dialog's client coordinates. The corners are converted one by
// one, so in a mirrored right-to-left dialog left can exceed right.
BOOL GetControlClientRect(HWND dialog, int32_t id, RECT* rect) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr || !GetWindowRect(control, rect)) return FALSE;
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    if (!ScreenToClient(dialog, &corners[0]) || !ScreenToClient(dialog, &corners[1])) return FALSE;
    *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return TRUE;
}

// Moves by a distance from the current place, so calling it twice moves the control twice.
BOOL OffsetControl(HWND dialog, int32_t id, int dx, int dy) {
    RECT r{};
    if (!GetControlClientRect(dialog, id, &r)) return FALSE;
    return SetWindowPos(GetDlgItem(dialog, id), nullptr, r.left + dx, r.top + dy, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Fits the window to the logo after the bitmap is in place, then moves the texts and the buttons.
// A failed step ends the work and leaves the remaining controls where they are.
void LayOutLogo(HWND dialog) {
    RECT client{}, logo{}, reference{};
    if (!GetClientRect(dialog, &client) || !GetControlClientRect(dialog, IDC_ABOUT_LOGO, &logo) ||
        !GetControlClientRect(dialog, IDC_ABOUT_REFERENCE, &reference))
        return;
    const LONG width = client.right - client.left;
    // The greater edge counts as the right one, which covers mirrored rectangles. A logo ending at
    // 400 in a client area 380 wide gives dx = 20, and the frame and both buttons shift by that
    // amount.
    const int dx = static_cast<int>((logo.left > logo.right ? logo.left : logo.right) - (width < 0 ? -width : width));
    // The reference control marks where the template expects the logo to end: a logo bottom of 300
    // against a reference bottom of 280 makes the window 20 pixels taller.
    const int dy = static_cast<int>(logo.bottom - reference.bottom);
    RECT frame{};
    if (!GetWindowRect(dialog, &frame) ||
        !SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                      SWP_NOMOVE | SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE))
        return;
    for (int32_t id : {IDC_ABOUT_LOGO_TITLE, IDC_ABOUT_LOGO_BODY, IDC_ABOUT_LOGO_THIRD, IDC_ABOUT_COMMENT})
        if (!PlaceControlAt96Dpi(dialog, id, 0, 0)) return;
    if (!OffsetControl(dialog, IDC_ABOUT_SECOND_BUTTON, dx, dy) || !OffsetControl(dialog, IDC_DIALOG_OK, dx, dy)) return;
    ShowWindow(GetDlgItem(dialog, IDC_ABOUT_REFERENCE), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_ABOUT_COMMENT), SW_HIDE);
}

// Selects the logo's palette into the logo's own device context and repaints the dialog while it
// is realized. FALSE means there was nothing to realize: no state, no logo layout, no palette or
// no device context.
BOOL RealizeLogoPalette(HWND dialog) {
    AboutState* state = StateOf(dialog);
    HWND logo = GetDlgItem(dialog, IDC_ABOUT_LOGO);
    if (state == nullptr || !state->logo_layout || logo == nullptr) return FALSE;
    auto palette = static_cast<HPALETTE>(GetPropW(logo, kPaletteProperty));
    if (palette == nullptr) return FALSE;
    HDC dc = GetDC(logo);
    if (dc == nullptr) return FALSE;
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    InvalidateRect(dialog, nullptr, TRUE);
    // Paints at once instead of waiting for the queue, so the redraw happens before the old
    // palette is selected back.
    UpdateWindow(dialog);
    if (old != nullptr) SelectPalette(dc, old, FALSE);
    ReleaseDC(logo, dc);
    return TRUE;
}

// ---- the message handlers ----

int32_t AboutPageInit(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    const int32_t result = DefaultDialogInit(dialog, message, wparam, lparam, number, args);
    auto* state = new (std::nothrow) AboutState{};
    // Once the property is set it owns the state until AboutPageDestroy. If it can't be set, the
    // state is freed here and the later handlers find none.
    if (state == nullptr || !SetPropW(dialog, kStateProperty, state)) {
        delete state;
        return result;
    }
    settings::ModelContext* context = GetWindowModelContext(dialog);
    ShowPresetComment(dialog, context);
    if (!TestSheetCapability(GetSheetState(dialog), kCapabilityBit60))
        ShowWindow(GetDlgItem(dialog, IDC_ABOUT_CAPABILITY), SW_HIDE);
    HWND logo = GetDlgItem(dialog, IDC_ABOUT_LOGO);
    if (logo == nullptr) return result;
    // Must precede SetAboutTexts, which chooses the body font and the text split by this flag and
    // keeps the font.
    state->logo_layout = TRUE;
    // The other layout's texts are still written when painting; they stay out of sight.
    for (int32_t id : {IDC_ABOUT_TITLE, IDC_ABOUT_BODY, IDC_ABOUT_THIRD}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    SetAboutTexts(dialog, state, false);
    if (context == nullptr || context->main == nullptr) return result;
    uint16_t first = 0, second = 0;
    const auto picture = settings::GetSectionPicture(context->main, context->linked, 1, &first, &second);
    if (!picture || picture->empty()) return result;
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr;
    (void)CreateBitmapFromDib(settings::GetResourceModule(), dialog, picture->data(), picture->size(), &palette,
                              &bitmap);
    // Palette and bitmap are tested separately, since one may come without the other. The palette
    // is stored even when no bitmap was made, and destruction releases it from this property.
    if (palette != nullptr) SetPropW(logo, kPaletteProperty, palette);
    if (bitmap == nullptr) return result;
    SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    // Comes after the image is set, because the layout measures the logo control and a bitmap
    // static can take its picture's size.
    LayOutLogo(dialog);
    return result;
}

// In a dialog without a logo control this is where the texts are first written, as initialisation
// returns before SetAboutTexts. BeginPaint validates the update region, which keeps the paint
// message from repeating for it.
int32_t AboutPagePaint(HWND dialog, UINT, WPARAM, LPARAM, int32_t, HandlerArgs*) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(dialog, &paint);
    if (AboutState* state = StateOf(dialog)) SetAboutTexts(dialog, state, true);
    if (dc != nullptr) EndPaint(dialog, &paint);
    return 0;
}

int32_t AboutPageDestroy(HWND dialog, UINT, WPARAM, LPARAM, int32_t, HandlerArgs*) {
    AboutState* state = StateOf(dialog);
    HWND logo = GetDlgItem(dialog, IDC_ABOUT_LOGO);
    if (logo != nullptr) {
        // A static control doesn't free a bitmap set through STM_SETIMAGE, so it is fetched back
        // and deleted here.
        auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (state != nullptr && state->logo_layout)
            if (auto palette = static_cast<HPALETTE>(RemovePropW(logo, kPaletteProperty))) DeleteObject(palette);
    }
    if (state != nullptr) {
        for (HFONT font : {state->title_font, state->body_font, state->third_font})
            if (font != nullptr) DeleteObject(font);
        // The property goes before the state is deleted, so messages arriving later get null from
        // StateOf rather than a dangling pointer.
        RemovePropW(dialog, kStateProperty);
        delete state;
    }
    return 1;
}

int32_t AboutQueryNewPalette(HWND dialog, UINT, WPARAM, LPARAM, int32_t, HandlerArgs*) {
    return RealizeLogoPalette(dialog);
}

int32_t AboutPaletteChanged(HWND dialog, UINT, WPARAM wparam, LPARAM, int32_t, HandlerArgs*) {
    // wparam names the window that caused the change. Realizing again in answer to the logo's own
    // change would start an endless round of palette messages.
    if (reinterpret_cast<HWND>(wparam) == GetDlgItem(dialog, IDC_ABOUT_LOGO)) return 0;
    return RealizeLogoPalette(dialog);
}

}  // namespace

const ControlTable kAboutDialogTable{kAboutControls, static_cast<uint16_t>(std::size(kAboutControls)), 9999, nullptr,
                                     nullptr, 0};

INT_PTR CALLBACK AboutPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (ForgetPageRecordAtEnd(dialog, message)) return 0;
    AboutState* state = StateOf(dialog);
    // Static controls in the logo layout get white text and no background, which lets the picture
    // beneath show through. The brush is returned directly because a dialog procedure answers this
    // message with the value itself.
    if (message == WM_CTLCOLORSTATIC && state != nullptr && state->logo_layout) {
        auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, 0xFFFFFF);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    }
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    // A message without a slot returns 0, which leaves it to the dialog manager. The overrides
    // work on the handler and slot found here, so they belong between this lookup and the
    // invocation.
    if (!LookupMessageSlot(message, wparam, lparam, kFrameModalDialog, &handler, &slot)) return 0;
    (void)OverrideMessageHandler(AboutPageInit, 1, &handler, slot);
    (void)OverrideMessageHandler(AboutPagePaint, 28, &handler, slot);
    (void)OverrideMessageHandler(AboutPageDestroy, 30, &handler, slot);
    (void)OverrideMessageHandler(AboutQueryNewPalette, 26, &handler, slot);
    (void)OverrideMessageHandler(AboutPaletteChanged, 27, &handler, slot);
    return DialogResult(InvokeMessageHandler(dialog, message, wparam, lparam, kWindow, kFrameModalDialog, handler, slot));
}

// On success the caller owns *out and releases it with GlobalFree; on failure *out is null,
// provided out itself was given.
BOOL FormatVersionText(uint32_t model_version, WORD host, BOOL logo_layout, WCHAR** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    const std::u16string language = ResourceText(5146, 128);
    if (language.empty()) return FALSE;
    uint32_t packed = model_version;
    // For versions whose top bytes are 2 and 7 the low half alone is shown: 0x02070005 becomes 5,
    // while 0x03010005 stays whole.
    if ((packed >> 24) == 2 && ((packed >> 16) & 0xFF) == 7) packed &= 0xFFFF;
    WCHAR* text = nullptr;
    if (!FormatResourceString(nullptr, &text, 256, logo_layout ? IDS_ABOUT_VERSION_LOGO : IDS_ABOUT_VERSION, 2, 7, 2, 1,
                              static_cast<int>(packed), language.c_str(), static_cast<int>(host), kBuildText))
        return FALSE;
    if (host != kSheetHostPrinterDefaults) {
        *out = text;
        return TRUE;
    }
    const size_t n = std::char_traits<char16_t>::length(text);
    // One extra unit holds the dot and one the terminator, which GPTR's zero filling supplies. The
    // undotted block is freed on both paths.
    auto* dotted = static_cast<WCHAR*>(GlobalAlloc(GPTR, (n + 2) * sizeof(WCHAR)));
    if (dotted == nullptr) {
        GlobalFree(text);
        return FALSE;
    }
    std::memcpy(dotted, text, n * sizeof(WCHAR));
    dotted[n] = u'.';
    GlobalFree(text);
    *out = dotted;
    return TRUE;
}

AboutState* GetAboutState(HWND dialog) {
    return StateOf(dialog);
}

// Undoes the screen's scaling of a control's position so that it matches a picture measured in
// 96-dpi pixels; the size changes only by the extras. At 144 dpi a left edge of 150 moves to 100.
// A second call would scale again, to 66, so it is meant to run once per control.
BOOL PlaceControlAt96Dpi(HWND dialog, int32_t control_id, int extra_width, int extra_height) {
    RECT r{};
    if (!GetControlClientRect(dialog, control_id, &r)) return FALSE;
    HDC dc = GetDC(dialog);
    const int dpi_x = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    const int dpi_y = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr) ReleaseDC(dialog, dc);
    if (dpi_x <= 0 || dpi_y <= 0) return FALSE;
    const int x = static_cast<int>(r.left * 96 / dpi_x);
    const int y = static_cast<int>(r.top * 96 / dpi_y);
    return SetWindowPos(GetDlgItem(dialog, control_id), nullptr, x, y, r.right - r.left + extra_width,
                        r.bottom - r.top + extra_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kelv::ui
