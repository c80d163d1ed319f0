// Message boxes are modal dialogs made in memory: an icon, the text wrapped to a
// readable width and a centred row of buttons, laid out in pixels from the box's font.
// The owner is disabled while the box is open; its loop keeps delivering posted
// messages and timers. Scripts and tests answer a box; one nobody answers takes its
// default button when nothing else can happen, as other dialogs do.
#include <algorithm>
#include <deque>
#include <mutex>

#include "core/core.h"
#include "platform/script_boxes.h"
#include "platform/testhooks.h"
#include "user/dialog_template.h"
#include "user/window_manager.h"
#include "win/kernel.h"
#include "win/resources.h"
#include "win/user.h"

namespace kelv::platform {
namespace user {
bool WindowScriptsLoaded();
}  // namespace user
namespace {

struct MessageBoxState {
    std::mutex mutex;
    std::deque<int> script;
    std::vector<testhooks::MessageBoxRecord> shown;
    std::vector<testhooks::MessageBoxRecord> unanswered;  // of those shown
};
MessageBoxState& Boxes() {
    static MessageBoxState state;
    return state;
}

// What one open box shows and how it was answered.
struct Box {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::u16string text, caption;
    UINT type = 0;
    HICON icon = nullptr;
    std::vector<std::pair<int, std::u16string>> buttons;  // id, label; left to right
    int default_id = IDOK;
    bool answered = false;  // a script or test gave `scripted`
    int scripted = 0;
    DWORD_PTR help_context = 0;
    MSGBOXCALLBACK help_callback = nullptr;
};

// Open boxes, innermost last (a box may open over another).
std::vector<Box*>& OpenBoxes() {
    static std::vector<Box*> boxes;
    return boxes;
}

constexpr int kTextId = 0xFFFF;  // the text static, as the system's boxes number it
constexpr int kIconId = 20;

// The buttons of each box type, left to right, with their labels.
std::vector<std::pair<int, std::u16string>> ButtonsOf(UINT type) {
    std::vector<std::pair<int, std::u16string>> out;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: out = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}; break;
    case MB_ABORTRETRYIGNORE: out = {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}}; break;
    case MB_YESNOCANCEL: out = {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}}; break;
    case MB_YESNO: out = {{IDYES, u"&Yes"}, {IDNO, u"&No"}}; break;
    case MB_RETRYCANCEL: out = {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}}; break;
    case MB_CANCELTRYCONTINUE: out = {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}}; break;
    default: out = {{IDOK, u"OK"}}; break;
    }
    if (type & MB_HELP) out.emplace_back(IDHELP, u"Help");
    return out;
}

HICON IconOf(UINT type, HINSTANCE instance, LPCWSTR user_icon) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return LoadIconW(nullptr, IDI_ERROR);
    case MB_ICONQUESTION: return LoadIconW(nullptr, IDI_QUESTION);
    case MB_ICONEXCLAMATION: return LoadIconW(nullptr, IDI_WARNING);
    case MB_ICONASTERISK: return LoadIconW(nullptr, IDI_INFORMATION);
    case MB_USERICON: return user_icon != nullptr ? LoadIconW(instance, user_icon) : nullptr;
    default: return nullptr;
    }
}

bool HasButton(const Box& box, int id) {
    return std::any_of(box.buttons.begin(), box.buttons.end(), [id](const auto& b) { return b.first == id; });
}

void Answer(Box& box, int id) {
    box.answered = true;
    box.scripted = id;
    PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Lays the box out in pixels: icon left, text right of it (wrapped at a readable
// width), buttons centred below both.
void LayOut(Box& box) {
    HWND w = box.window;
    auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    const int margin = user::Scale(11), gap = user::Scale(6), icon_gap = user::Scale(12);
    const int icon_size = box.icon != nullptr ? GetSystemMetrics(SM_CXICON) : 0;
    RECT text{0, 0, user::Scale(400), 0};
    HDC dc = GetDC(w);
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    DrawTextW(dc, box.text.empty() ? u" " : box.text.c_str(), -1, &text,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    // Buttons are at least 75 pixels wide (at 96 dpi) and fit their labels.
    int button_w = user::Scale(75);
    for (const auto& [id, label] : box.buttons) {
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, label.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
        button_w = std::max<int>(button_w, r.right + user::Scale(16));
    }
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(w, dc);
    const int button_h = user::Scale(23);
    const int n = static_cast<int>(box.buttons.size());
    const int row_w = n * button_w + (n - 1) * gap;
    const int text_left = margin + (icon_size > 0 ? icon_size + icon_gap : 0);
    const int text_w = static_cast<int>(text.right), text_h = static_cast<int>(text.bottom);
    const int content_h = std::max(icon_size, text_h);
    // Text shorter than the icon sits level with the icon's middle.
    const int text_top = margin + (content_h - text_h) / 2;
    const int client_w = std::max({text_left + text_w + margin, row_w + 2 * margin, user::Scale(120)});
    const int row_top = margin + content_h + user::Scale(14);
    const int client_h = row_top + button_h + margin;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(w, GWLP_HINSTANCE));
    auto make = [&](LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int cx, int cy, int id) {
        HWND c = CreateWindowExW(0, cls, title, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, w,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance, nullptr);
        if (c != nullptr && font != nullptr) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return c;
    };
    if (box.icon != nullptr) {
        HWND icon = make(u"Static", u"", SS_ICON, margin, margin, icon_size, icon_size, kIconId);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(box.icon), 0);
    }
    make(u"Static", box.text.c_str(), SS_LEFT | SS_NOPREFIX, text_left, text_top, text_w, text_h,
         kTextId);
    int x = (client_w - row_w) / 2;
    HWND focus = nullptr;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const auto& [id, label] = box.buttons[i];
        const bool is_default = id == box.default_id;
        HWND b = make(u"Button", label.c_str(),
                      WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x,
                      row_top, button_w, button_h, id);
        if (is_default) focus = b;
        x += button_w + gap;
    }
    // The box's window holds its client area and whatever frame it has, centred on
    // the owner (the screen when it has none).
    RECT outer{0, 0, client_w, client_h};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)));
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (box.owner != nullptr) GetWindowRect(box.owner, &around);
    const int outer_w = outer.right - outer.left, outer_h = outer.bottom - outer.top;
    SetWindowPos(w, nullptr, (around.left + around.right - outer_w) / 2, (around.top + around.bottom - outer_h) / 2,
                 outer_w, outer_h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (focus != nullptr) SetFocus(focus);
}

INT_PTR CALLBACK BoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        box = reinterpret_cast<Box*>(lparam);
        box->window = window;
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        LayOut(*box);
        OpenBoxes().push_back(box);
        // A script's waiting `box` step answers first, then a test's scripted answers.
        user::OfferBoxAnswer();
        if (!box->answered) {
            MessageBoxState& boxes = Boxes();
            std::unique_lock lock(boxes.mutex);
            if (!boxes.script.empty()) {
                const int answer = boxes.script.front();
                boxes.script.pop_front();
                lock.unlock();
                Answer(*box, answer);
            }
        }
        return FALSE;  // the focus is on the default button
    }
    case WM_COMMAND: {
        if (box == nullptr) return FALSE;
        int id = LOWORD(wparam);
        const bool scripted = box->answered && id == box->scripted;
        if (id == IDHELP && HasButton(*box, IDHELP) && !scripted) {
            HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, IDHELP, window, box->help_context, {0, 0}};
            if (box->help_callback != nullptr)
                box->help_callback(&help);
            else if (box->owner != nullptr)
                SendMessageW(box->owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
            return TRUE;
        }
        // Escape and the close box mean Cancel where there is one; a lone OK answers OK.
        if (id == IDCANCEL && !HasButton(*box, IDCANCEL) && !scripted) {
            if ((box->type & MB_TYPEMASK) != MB_OK) return TRUE;
            id = IDOK;
        }
        if (scripted || HasButton(*box, id)) EndDialog(window, id);
        return TRUE;
    }
    default: return FALSE;
    }
}

// A box of `type` over `owner`; 0 (with the last error) when it cannot be shown.
int ShowBox(HWND owner, HINSTANCE instance, std::u16string text, std::u16string caption, UINT type, LPCWSTR user_icon,
            DWORD_PTR help_context, MSGBOXCALLBACK help_callback) {
    if (owner != nullptr && !IsKnownWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Box box;
    box.owner = owner;
    box.text = std::move(text);
    box.caption = std::move(caption);
    box.type = type;
    box.icon = IconOf(type, instance, user_icon);
    box.buttons = ButtonsOf(type);
    const size_t which = (type & MB_DEFMASK) >> 8;
    box.default_id = which < box.buttons.size() ? box.buttons[which].first : box.buttons.front().first;
    box.help_context = help_context;
    box.help_callback = help_callback;

    user::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.ex_style = WS_EX_DLGMODALFRAME;
    t.cx = 100;
    t.cy = 40;
    t.title = box.caption;
    t.has_font = true;
    t.point_size = 8;
    t.weight = FW_NORMAL;
    t.face = u"MS Shell Dlg";
    const std::vector<uint8_t> bytes = user::WriteDialogTemplate(t);
    INT_PTR answer = user::ModalDialogIndirect(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                               BoxProc, reinterpret_cast<LPARAM>(&box), user::kMessageBoxTemplateId);
    auto& open = OpenBoxes();
    open.erase(std::remove(open.begin(), open.end(), &box), open.end());
    if (box.window == nullptr) return 0;  // the box could not be made
    // A scripted answer stands as given (0: a box that could not be shown).
    if (box.answered) answer = box.scripted;
    else if (answer <= 0) answer = box.default_id;
    MessageBoxState& boxes = Boxes();
    std::lock_guard lock(boxes.mutex);
    boxes.shown.push_back({owner, box.caption, box.text, type, static_cast<int>(answer)});
    // A box a script left unanswered took its default button: kept apart, for the
    // script's author to hear of it.
    if (!box.answered && user::WindowScriptsLoaded()) boxes.unanswered.push_back(boxes.shown.back());
    return static_cast<int>(answer);
}

}  // namespace
}  // namespace kelv::platform

using namespace kelv::platform;

void kelv::platform::user::OfferBoxAnswer() {
    auto& open = OpenBoxes();
    if (open.empty() || open.back()->answered) return;
    Box& box = *open.back();
    if (const int answer = TakeScriptedBoxAnswer(box.text, box.buttons); answer != 0) Answer(box, answer);
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return ShowBox(owner, nullptr, std::u16string(View(text != nullptr ? text : u"")),
                   std::u16string(View(caption != nullptr ? caption : u"Error")), type, nullptr, 0, nullptr);
}

int WINAPI MessageBoxIndirectW(LPCMSGBOXPARAMSW params) {
    if (params == nullptr || params->cbSize != sizeof(MSGBOXPARAMSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The texts may be string resources of the given module.
    auto text_of = [&](LPCWSTR t, const char16_t* fallback) {
        if (t == nullptr) return std::u16string(fallback);
        if (!IS_INTRESOURCE(t)) return std::u16string(View(t));
        std::vector<WCHAR> buffer(4096);
        const int n = LoadStringW(params->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(t)), buffer.data(),
                                  static_cast<int>(buffer.size()));
        return std::u16string(buffer.data(), static_cast<size_t>(std::max(0, n)));
    };
    return ShowBox(params->hwndOwner, params->hInstance, text_of(params->lpszText, u""),
                   text_of(params->lpszCaption, u"Error"), params->dwStyle, params->lpszIcon, params->dwContextHelpId,
                   params->lpfnMsgBoxCallback);
}

namespace kelv::testhooks {

void ScriptMessageBoxAnswers(const std::vector<int>& answers) {
    MessageBoxState& boxes = Boxes();
    std::lock_guard lock(boxes.mutex);
    boxes.script.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    MessageBoxState& boxes = Boxes();
    std::lock_guard lock(boxes.mutex);
    std::vector<MessageBoxRecord> out;
    out.swap(boxes.shown);
    boxes.unanswered.clear();
    return out;
}

std::vector<MessageBoxRecord> TakeUnansweredBoxes() {
    MessageBoxState& boxes = Boxes();
    std::lock_guard lock(boxes.mutex);
    std::vector<MessageBoxRecord> out;
    out.swap(boxes.unanswered);
    return out;
}

}  // namespace kelv::testhooks
