// Scripts that drive dialogs in place of a user. A script names the dialog template
// it is for; when a dialog is made from that template the script attaches to it, and
// whatever message loop is waiting runs its steps in the order written, one at a time,
// each when the queue has emptied and only while its dialog is in front (a modal
// dialog or box opened over it holds them back). Input goes through the queue as a
// user's would, so notifications come in Windows' order.
//
//   dialog 2001            steps below run in the dialog made from template 2001
//   dialog sheet           ... in the next property sheet's frame (OK, Apply, tabs)
//   set 1001 "text"        WM_SETTEXT
//   type 1001 "abc"        focus, then one WM_CHAR per character
//   click 1 | dblclick 1002 | rclick 1003 | rclick @12,40
//   choose 1004 "Letter" | choose 1004 #2     list item, or a combo choice
//   choose 1005 #3 shift | ctrl | ctrl+shift  a click on a list item with keys held
//                                             (lists of several selected items are clicked)
//   choose 1006 #0 #2      list view rows (the later ones with Ctrl); a tab
//   dblclick 1006 #1       a list view row
//   dropdown 1004 | closeup 1004 ["Letter"]
//   key 1001 VK_DOWN | f1 1001 | scroll 1005 SB_LINEDOWN [pos]   (a scroll-bar control,
//                          or the control's own bar: a list box's)
//   menu 40001             the answer of the next popup menu
//   wait 500               the clock moves on (a fixed clock jumps)
//   await "C:\\go"         waits until another process has made the file (at most a minute)
//   snapshot NAME          the dialog's controls as data
//   png NAME               NAME.png of the window that has the script's attention
//   box IDYES ["text"]     the answer of the next message box (or of one open now),
//                          its text checked when given; a button's label also answers.
//                          While a box is open only box and png steps run, the
//                          nearest script under the box first.
//   file "C:\\x.txt" | file cancel   the answer of the next file dialog
//   colour #RRGGBB | colour cancel   the answer of the next colour dialog
//   end 1                  EndDialog
#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <sstream>
#include <thread>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/common_controls.h"
#include "user/window_manager.h"
#include "win/fs.h"
#include "win/kernel.h"

namespace kelv::platform::user {

void ChooseInDropDown(HWND combo, int index);
std::vector<std::u16string> ListItems(HWND h);
std::u16string ShownEditText(HWND h);
void SetMenuAnswers(const std::vector<int>& answers);

namespace {

struct Step {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
};

struct Script {
    int template_id = -1;
    std::vector<Step> steps;
    size_t next = 0;
    HWND window = nullptr;
    bool attached = false;
};

// A `box` step waiting for its message box.
struct BoxStep {
    size_t script = 0;  // index into the scripts
    Step step;
};

struct Scripts {
    std::vector<Script> scripts;
    std::vector<testhooks::WindowSnapshot> snapshots;
    std::deque<BoxStep> box_answers;
    std::string picture_folder = ".";
    std::vector<std::string> pictures;
};
Scripts& All() {
    static Scripts s;
    return s;
}

// Splits a line into words; "quoted text" is one word (with \" and \\ escapes).
bool Words(const std::string& line, std::vector<std::string>* out) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '#' && out->empty()) return true;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    word += line[i++];
                }
            }
            if (!closed) return false;
            out->push_back("\"" + word);
            continue;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        out->push_back(word);
    }
    return true;
}

bool Number(const std::string& word, long* out) {
    if (word.empty() || word[0] == '"') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 0);
    if (errno != 0 || end == word.c_str() || *end != 0) return false;
    *out = v;
    return true;
}

bool Text(const std::string& word, std::u16string* out) {
    if (word.empty() || word[0] != '"') return false;
    *out = ToUtf16(word.substr(1));
    return true;
}

// The answers a message box gives, by name.
int BoxAnswerCode(const std::string& word) {
    static const std::map<std::string, int> kAnswers = {
        {"IDOK", IDOK},       {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},       {"IDRETRY", IDRETRY},
        {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},     {"IDNO", IDNO},             {"IDHELP", IDHELP},
        {"IDTRYAGAIN", IDTRYAGAIN}, {"IDCONTINUE", IDCONTINUE},
    };
    auto it = kAnswers.find(word);
    return it != kAnswers.end() ? it->second : 0;
}

// A `#RRGGBB` word as a COLORREF, or -1.
long long ColourWord(const std::string& word) {
    if (word.size() != 7 || word[0] != '#') return -1;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(word[i]))) return -1;
    const unsigned long v = std::strtoul(word.c_str() + 1, nullptr, 16);
    return static_cast<long long>(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
}

// A picture's name is a plain file name: a script never writes outside its folder.
bool PictureName(const std::string& word) {
    if (word.empty() || word.size() > 100 || word[0] == '.' || word[0] == '"') return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

int KeyCode(const std::string& word) {
    static const std::map<std::string, int> kKeys = {
        {"VK_BACK", VK_BACK},   {"VK_TAB", VK_TAB},     {"VK_RETURN", VK_RETURN}, {"VK_ESCAPE", VK_ESCAPE},
        {"VK_SPACE", VK_SPACE}, {"VK_PRIOR", VK_PRIOR}, {"VK_NEXT", VK_NEXT},     {"VK_END", VK_END},
        {"VK_HOME", VK_HOME},   {"VK_LEFT", VK_LEFT},   {"VK_UP", VK_UP},         {"VK_RIGHT", VK_RIGHT},
        {"VK_DOWN", VK_DOWN},   {"VK_DELETE", VK_DELETE}, {"VK_F1", VK_F1},       {"VK_F4", VK_F4},
    };
    auto it = kKeys.find(word);
    if (it != kKeys.end()) return it->second;
    long v = 0;
    return Number(word, &v) && v > 0 && v < 256 ? static_cast<int>(v) : -1;
}

int ScrollCode(const std::string& word) {
    static const std::map<std::string, int> kCodes = {
        {"SB_LINEUP", SB_LINEUP},     {"SB_LINEDOWN", SB_LINEDOWN},         {"SB_PAGEUP", SB_PAGEUP},
        {"SB_PAGEDOWN", SB_PAGEDOWN}, {"SB_THUMBPOSITION", SB_THUMBPOSITION}, {"SB_THUMBTRACK", SB_THUMBTRACK},
        {"SB_TOP", SB_TOP},           {"SB_BOTTOM", SB_BOTTOM},             {"SB_ENDSCROLL", SB_ENDSCROLL},
    };
    auto it = kCodes.find(word);
    if (it != kCodes.end()) return it->second;
    long v = 0;
    return Number(word, &v) && v >= 0 && v <= 8 ? static_cast<int>(v) : -1;
}

// The keys held for a click on a list item, as the mouse message carries them.
int ClickKeys(const std::string& word) {
    if (word == "shift") return MK_SHIFT;
    if (word == "ctrl") return MK_CONTROL;
    if (word == "ctrl+shift" || word == "shift+ctrl") return MK_CONTROL | MK_SHIFT;
    return -1;
}

// Checks the arguments of a step when the script is read.
std::string CheckStep(const Step& s) {
    static const std::map<std::string, std::pair<size_t, size_t>> kArity = {
        {"set", {2, 2}},    {"type", {2, 2}},   {"click", {1, 1}},    {"dblclick", {1, 2}}, {"rclick", {1, 1}},
        {"choose", {2, 16}}, {"dropdown", {1, 1}}, {"closeup", {1, 2}}, {"key", {2, 2}},      {"f1", {1, 1}},
        {"scroll", {2, 3}}, {"menu", {1, 1}},   {"wait", {1, 1}},     {"snapshot", {1, 1}}, {"end", {1, 1}},
        {"box", {1, 2}},    {"file", {1, 1}},   {"colour", {1, 1}},   {"png", {1, 1}},      {"await", {1, 1}},
    };
    auto it = kArity.find(s.verb);
    if (it == kArity.end()) return "unknown step \"" + s.verb + "\"";
    if (s.args.size() < it->second.first || s.args.size() > it->second.second)
        return "wrong number of arguments for " + s.verb;
    long n = 0;
    std::u16string t;
    const std::string& a0 = s.args[0];
    if (s.verb == "wait" || s.verb == "end" || s.verb == "menu") {
        if (!Number(a0, &n)) return s.verb + " needs a number";
        if (s.verb == "wait" && (n < 0 || n > 3600000)) return "wait needs 0 to 3600000 ms";
        return "";
    }
    if (s.verb == "snapshot") return "";
    if (s.verb == "png") return PictureName(a0) ? "" : "png needs a plain file name (letters, digits, - _ .)";
    if (s.verb == "box") {
        if (BoxAnswerCode(a0) == 0 && !Text(a0, &t)) return "box needs IDOK, IDCANCEL, IDYES, IDNO ... or a button's text";
        if (s.args.size() == 2 && !Text(s.args[1], &t)) return "box needs the box's text quoted";
        return "";
    }
    if (s.verb == "file") return a0 == "cancel" || Text(a0, &t) ? "" : "file needs a quoted path or cancel";
    if (s.verb == "await") return Text(a0, &t) ? "" : "await needs a quoted path";
    if (s.verb == "colour") return a0 == "cancel" || ColourWord(a0) >= 0 ? "" : "colour needs #RRGGBB or cancel";
    if (s.verb == "rclick" && a0.size() > 1 && a0[0] == '@') return "";
    if (!Number(a0, &n)) return s.verb + " needs a control id";
    if ((s.verb == "set" || s.verb == "type") && !Text(s.args[1], &t)) return s.verb + " needs a quoted text";
    if (s.verb == "choose" || (s.verb == "closeup" && s.args.size() == 2)) {
        if (!Text(s.args[1], &t) && !(s.args[1].size() > 1 && s.args[1][0] == '#' && Number(s.args[1].substr(1), &n)))
            return s.verb + " needs a quoted item text or #index";
    }
    // A list box click takes keys as its third word; list views and tabs take more rows.
    if (s.verb == "choose" && s.args.size() == 3 && s.args[2][0] != '#' && ClickKeys(s.args[2]) < 0)
        return "unknown keys " + s.args[2] + " (shift, ctrl or ctrl+shift)";
    if (s.verb == "key" && KeyCode(s.args[1]) < 0) return "unknown key " + s.args[1];
    if (s.verb == "scroll" && ScrollCode(s.args[1]) < 0) return "unknown scroll code " + s.args[1];
    if (s.verb == "scroll" && s.args.size() == 3 && !Number(s.args[2], &n)) return "scroll position must be a number";
    return "";
}

// The window a script's steps look at: a modal window opened above its dialog (a
// message box, a sub-dialog, a nested sheet) while it is open, else the dialog.
HWND Attention(HWND dialog) {
    HWND root = GetAncestor(dialog, GA_ROOT);
    HWND active = GetActiveWindow();
    if (active == nullptr || active == root || !IsWindowVisible(active)) return dialog;
    for (HWND h = GetWindow(active, GW_OWNER); h != nullptr; h = GetWindow(h, GW_OWNER))
        if (h == root) return active;
    return dialog;
}

// A control of the dialog (or of a dialog inside it) by id.
HWND FindControl(HWND dialog, int id) {
    if (HWND direct = GetDlgItem(dialog, id)) return direct;
    WindowRef w = Peek(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (HWND inner = FindControl(c, id)) return inner;
    return nullptr;
}

LPARAM CenterOf(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    return MAKELPARAM(r.right / 2, r.bottom / 2);
}

void PostClick(HWND control, bool twice) {
    const LPARAM at = CenterOf(control);
    POINT p{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    ClientToScreen(control, &p);
    SetCursorPosition(p);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
    if (!twice) return;
    // The second click is a double click only for a class with CS_DBLCLKS.
    const bool dbl = (GetClassLongPtrW(control, GCL_STYLE) & CS_DBLCLKS) != 0;
    PostMessageW(control, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
}

int ItemIndex(HWND control, const std::string& word) {
    long n = 0;
    if (word.size() > 1 && word[0] == '#' && Number(word.substr(1), &n)) return static_cast<int>(n);
    std::u16string text;
    Text(word, &text);
    const bool combo = ClassNameOf(control) == u"COMBOBOX";
    return static_cast<int>(SendMessageW(control, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT,
                                         static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
}

std::string Describe(const Script& script) {
    return script.template_id >= 0 ? "dialog " + std::to_string(script.template_id) : "any dialog";
}

void Fail(Script& script, const Step& step, const std::string& why) {
    ReportError("script line " + std::to_string(step.line) + " (" + Describe(script) + "): " + why);
    script.next = script.steps.size();  // the rest is dropped
}

void Run(Script& script, const Step& step) {
    HWND dialog = script.window;
    const std::string& verb = step.verb;
    long n = 0;
    if (verb == "wait") {
        Number(step.args[0], &n);
        bool fixed = false;
        {
            HookState& hooks = Hooks();
            std::lock_guard lock(hooks.mutex);
            fixed = hooks.fixed_local_time.has_value();
        }
        if (fixed)
            AdvanceClock(static_cast<DWORD>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(n));
        return;
    }
    if (verb == "await") {
        // Another process's sign that it has done its part, however long a busy machine
        // takes to get there; a sign that never comes ends the script.
        std::u16string path;
        (void)Text(step.args[0], &path);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (std::chrono::steady_clock::now() > until) {
                Fail(script, step, "no file " + step.args[0] + " within a minute");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return;
    }
    if (verb == "end") {
        Number(step.args[0], &n);
        EndDialog(dialog, n);
        return;
    }
    if (verb == "menu") {
        Number(step.args[0], &n);
        SetMenuAnswers({static_cast<int>(n)});
        return;
    }
    if (verb == "snapshot") {
        All().snapshots.push_back({step.args[0], testhooks::SnapshotWindow(dialog)});
        return;
    }
    if (verb == "png") {
        std::string name = step.args[0];
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) name += ".png";
        const std::string path = All().picture_folder + "/" + name;
        if (!testhooks::SnapshotWindowPng(Attention(dialog), path)) return Fail(script, step, "cannot write " + path);
        All().pictures.push_back(path);
        return;
    }
    if (verb == "box") {
        All().box_answers.push_back({static_cast<size_t>(&script - All().scripts.data()), step});
        OfferBoxAnswer();
        return;
    }
    if (verb == "file") {
        std::u16string path;
        const bool ok = Text(step.args[0], &path);
        AddFileDialogAnswer(ok, path);
        return;
    }
    if (verb == "colour") {
        AddColourDialogAnswer(ColourWord(step.args[0]));
        return;
    }
    if (verb == "rclick" && step.args[0][0] == '@') {
        int x = 0, y = 0;
        if (std::sscanf(step.args[0].c_str() + 1, "%d,%d", &x, &y) != 2) return Fail(script, step, "bad point");
        POINT p{x, y};
        HWND target = ChildWindowFromPointEx(dialog, p, CWP_SKIPINVISIBLE);
        if (target == nullptr) return Fail(script, step, "the point lies outside the dialog");
        MapWindowPoints(dialog, target, &p, 1);
        POINT screen = p;
        ClientToScreen(target, &screen);
        SetCursorPosition(screen);
        PostMessageW(target, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
        PostMessageW(target, WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        return;
    }
    Number(step.args[0], &n);
    HWND control = FindControl(dialog, static_cast<int>(n));
    if (control == nullptr) return Fail(script, step, "no control " + std::to_string(n));
    std::string why;
    if (const int done = CommonControlStep(control, verb, step.args, &why); done >= 0) {
        if (done == 0) Fail(script, step, why);
        return;
    }
    if (verb == "set") {
        std::u16string text;
        Text(step.args[1], &text);
        SetWindowTextW(control, text.c_str());
    } else if (verb == "type") {
        std::u16string text;
        Text(step.args[1], &text);
        if (!IsWindowEnabled(control)) return Fail(script, step, "control " + std::to_string(n) + " is disabled");
        SetFocus(control);
        for (char16_t c : text) PostMessageW(control, WM_CHAR, c, 1);
    } else if (verb == "click" || verb == "dblclick") {
        if (!IsWindowEnabled(control)) return Fail(script, step, "control " + std::to_string(n) + " is disabled");
        PostClick(control, verb == "dblclick");
    } else if (verb == "rclick") {
        const LPARAM at = CenterOf(control);
        PostMessageW(control, WM_RBUTTONDOWN, MK_RBUTTON, at);
        PostMessageW(control, WM_RBUTTONUP, 0, at);
    } else if (verb == "choose" || verb == "closeup") {
        const bool combo = ClassNameOf(control) == u"COMBOBOX";
        int index = step.args.size() >= 2 ? ItemIndex(control, step.args[1]) : -1;
        if (step.args.size() >= 2 && index < 0) return Fail(script, step, "no such item in control " + std::to_string(n));
        if (combo) {
            SetFocus(control);
            ChooseInDropDown(control, index);
        } else if (ClassNameOf(control) == u"LISTBOX" &&
                   (step.args.size() == 3 || (GetWindowLongW(control, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))) {
            // A click on the item (scrolled into view), with the keys held.
            if (!IsWindowEnabled(control)) return Fail(script, step, "control " + std::to_string(n) + " is disabled");
            RECT item{};
            RECT client{};
            GetClientRect(control, &client);
            SendMessageW(control, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
            if (item.top < 0 || item.bottom > client.bottom) {
                SendMessageW(control, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
                SendMessageW(control, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
            }
            const int keys = step.args.size() == 3 ? ClickKeys(step.args[2]) : 0;
            const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            PostMessageW(control, WM_LBUTTONDOWN, static_cast<WPARAM>(MK_LBUTTON | keys), at);
            PostMessageW(control, WM_LBUTTONUP, static_cast<WPARAM>(keys), at);
        } else if (ClassNameOf(control) == u"LISTBOX") {
            SetFocus(control);
            if (SendMessageW(control, LB_GETCURSEL, 0, 0) != index) {
                SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
                if (GetWindowLongW(control, GWL_STYLE) & LBS_NOTIFY) NotifyParent(control, LBN_SELCHANGE);
            }
        } else {
            return Fail(script, step, "control " + std::to_string(n) + " has no items");
        }
    } else if (verb == "dropdown") {
        SetFocus(control);
        SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
    } else if (verb == "key" || verb == "f1") {
        const int key = verb == "f1" ? VK_F1 : KeyCode(step.args[1]);
        SetFocus(control);
        PostMessageW(control, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
        PostMessageW(control, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001u));
    } else if (verb == "scroll") {
        const int code = ScrollCode(step.args[1]);
        long pos = 0;
        if (step.args.size() == 3) Number(step.args[2], &pos);
        const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        if (ClassNameOf(control) == u"SCROLLBAR") {
            const UINT message = (style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
            PostMessageW(GetParent(control), message, MAKEWPARAM(code, static_cast<WORD>(pos)),
                         reinterpret_cast<LPARAM>(control));
        } else {
            // The control's own bar (a list box's): the control hears it, then the end.
            const UINT message = (style & WS_HSCROLL) && !(style & WS_VSCROLL) ? WM_HSCROLL : WM_VSCROLL;
            PostMessageW(control, message, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
            PostMessageW(control, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        }
    }
}

}  // namespace

int TakeScriptedBoxAnswer(std::u16string_view text, const std::vector<std::pair<int, std::u16string>>& buttons) {
    Scripts& all = All();
    if (all.box_answers.empty()) return 0;
    const BoxStep waiting = all.box_answers.front();
    all.box_answers.pop_front();
    Script& script = all.scripts[waiting.script];
    const std::vector<std::string>& args = waiting.step.args;
    std::u16string expected;
    if (args.size() == 2 && Text(args[1], &expected) && expected != text) {
        Fail(script, waiting.step, "the message box says \"" + ToUtf8(text) + "\", not \"" + ToUtf8(expected) + "\"");
        return 0;
    }
    if (const int code = BoxAnswerCode(args[0])) return code;
    // A button's label, its '&' marks left out.
    std::u16string wanted;
    Text(args[0], &wanted);
    for (const auto& [id, label] : buttons) {
        std::u16string plain;
        for (char16_t c : label)
            if (c != u'&') plain += c;
        if (plain == wanted) return id;
    }
    Fail(script, waiting.step, "the message box has no button \"" + ToUtf8(wanted) + "\"");
    return 0;
}

void AttachScript(HWND dialog, int template_id) {
    if (template_id == kMessageBoxTemplateId) return;
    for (Script& s : All().scripts) {
        if (s.attached || (s.template_id != template_id && s.template_id != -1)) continue;
        s.window = dialog;
        s.attached = true;
        return;
    }
}

namespace {

bool IsMessageBox(HWND window) {
    WindowRef w = window != nullptr ? Peek(window) : nullptr;
    return w && w->dialog && w->dialog->template_id == kMessageBoxTemplateId;
}

enum class StepKinds { kAny, kPngOrBox, kPng };

// The script whose next step may run at `window`: one of its dialog or of a dialog
// inside it (a sheet's page), the window's own first, then as written. A null window:
// any script.
Script* ScriptAt(HWND window, StepKinds kinds) {
    auto ready = [&](const Script& s) {
        if (!s.attached || s.next >= s.steps.size() || !IsWindow(s.window)) return false;
        if (window != nullptr && s.window != window && !IsChild(window, s.window)) return false;
        const std::string& verb = s.steps[s.next].verb;
        return kinds == StepKinds::kAny || verb == "png" || (kinds == StepKinds::kPngOrBox && verb == "box");
    };
    for (Script& s : All().scripts)
        if (ready(s) && s.window == window) return &s;
    for (Script& s : All().scripts)
        if (ready(s)) return &s;
    return nullptr;
}

}  // namespace

bool WindowScriptsLoaded() {
    return !All().scripts.empty();
}

bool RunScriptStep(HWND modal) {
    // Steps run against the window in front (the innermost modal one), as a user's
    // clicks do: a window under a modal one is disabled. Only a picture of what is in
    // front, or the answer of a box in front, may come from the script of a window
    // further down, the nearest first. An application's own loop runs any script.
    HWND front = modal != nullptr && IsWindow(modal) ? modal : nullptr;
    const bool box_in_front = IsMessageBox(front);
    Script* chosen = box_in_front ? nullptr : ScriptAt(front, StepKinds::kAny);
    for (HWND below = front != nullptr ? GetWindow(front, GW_OWNER) : nullptr; chosen == nullptr && below != nullptr;
         below = GetWindow(below, GW_OWNER))
        chosen = ScriptAt(below, box_in_front ? StepKinds::kPngOrBox : StepKinds::kPng);
    if (chosen == nullptr) return false;
    const Step step = chosen->steps[chosen->next++];
    Run(*chosen, step);
    return true;
}

}  // namespace kelv::platform::user

using namespace kelv::platform;
using namespace kelv::platform::user;

namespace kelv::testhooks {

bool LoadWindowScript(const std::string& text, std::string* error) {
    std::vector<Script> scripts;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> words;
        if (!Words(line, &words)) {
            if (error != nullptr) *error = "script line " + std::to_string(number) + ": unterminated text";
            return false;
        }
        if (words.empty()) continue;
        if (words[0] == "dialog") {
            long id = 0;
            Script s;
            if (words.size() == 2 && words[1] == "any") {
                s.template_id = -1;
            } else if (words.size() == 2 && words[1] == "sheet") {
                s.template_id = kSheetScriptId;
            } else if (words.size() != 2 || !Number(words[1], &id) || id < 0 || id > 0xFFFF) {
                if (error != nullptr) *error = "script line " + std::to_string(number) + ": dialog needs a template id";
                return false;
            } else {
                s.template_id = static_cast<int>(id);
            }
            scripts.push_back(std::move(s));
            continue;
        }
        Step step{number, words[0], std::vector<std::string>(words.begin() + 1, words.end())};
        std::string why = scripts.empty() ? "a step before any dialog line" : CheckStep(step);
        if (!why.empty()) {
            if (error != nullptr) *error = "script line " + std::to_string(number) + ": " + why;
            return false;
        }
        scripts.back().steps.push_back(std::move(step));
    }
    for (Script& s : scripts) All().scripts.push_back(std::move(s));
    return true;
}

void ClearWindowScripts() {
    All().scripts.clear();
    All().snapshots.clear();
    All().box_answers.clear();
    All().pictures.clear();
    All().picture_folder = ".";
}

void SetScriptPictureFolder(const std::string& host_folder) {
    All().picture_folder = host_folder.empty() ? "." : host_folder;
}

std::vector<std::string> TakeScriptPictures() {
    std::vector<std::string> out;
    out.swap(All().pictures);
    return out;
}

std::vector<WindowSnapshot> TakeSnapshots() {
    std::vector<WindowSnapshot> out;
    out.swap(All().snapshots);
    return out;
}

std::string SnapshotWindow(HWND window) {
    std::ostringstream out;
    auto quoted = [](const std::u16string& t) {
        std::string s = ToUtf8(t), q = "\"";
        for (char c : s) q += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return q + "\"";
    };
    auto describe = [&](HWND h, int depth) {
        WindowRef w = Peek(h);
        if (!w) return;
        out << std::string(static_cast<size_t>(depth) * 2, ' ') << ToUtf8(w->window_class->display_name);
        if (w->style & WS_CHILD) out << " id=" << w->id;
        const std::u16string cls = w->window_class->name;
        std::u16string text;
        if (cls == u"EDIT") {
            text = ShownEditText(h);
        } else {
            std::vector<WCHAR> buffer(static_cast<size_t>(GetWindowTextLengthW(h)) + 1);
            GetWindowTextW(h, buffer.data(), static_cast<int>(buffer.size()));
            text = View(buffer.data());
        }
        out << " text=" << quoted(text);
        if (cls == u"BUTTON") {
            const DWORD type = w->style & BS_TYPEMASK;
            if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX && type != BS_OWNERDRAW)
                out << " checked=" << SendMessageW(h, BM_GETCHECK, 0, 0);
        }
        if (w->style & WS_DISABLED) out << " disabled";
        if (h == GetFocus()) out << " focused";
        if (!(w->style & WS_VISIBLE)) out << " hidden";
        if (cls == u"LISTBOX" && (w->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
            // Lists of several selected items give them all.
            std::vector<int> selected(static_cast<size_t>(std::max<LRESULT>(0, SendMessageW(h, LB_GETCOUNT, 0, 0))));
            const LRESULT count =
                SendMessageW(h, LB_GETSELITEMS, selected.size(), reinterpret_cast<LPARAM>(selected.data()));
            out << " selection=[";
            for (LRESULT i = 0; i < count; ++i) out << (i ? "," : "") << selected[static_cast<size_t>(i)];
            out << "] items=[";
        } else if (cls == u"LISTBOX" || cls == u"COMBOBOX") {
            out << " selection=" << SendMessageW(h, cls == u"LISTBOX" ? LB_GETCURSEL : CB_GETCURSEL, 0, 0) << " items=[";
        }
        if (cls == u"LISTBOX" || cls == u"COMBOBOX") {
            bool first = true;
            for (const std::u16string& item : ListItems(h)) {
                out << (first ? "" : ", ") << quoted(item);
                first = false;
            }
            out << "]";
        }
        if (cls == u"EDIT") {
            DWORD a = 0, b = 0;
            SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
            out << " selection=" << a << "-" << b;
        }
        out << DescribeCommonControl(h) << "\n";
    };
    std::function<void(HWND, int)> walk = [&](HWND h, int depth) {
        describe(h, depth);
        if (WindowRef w = Peek(h))
            for (HWND c : std::vector<HWND>(w->children)) walk(c, depth + 1);
    };
    walk(window, 0);
    return out.str();
}

}  // namespace kelv::testhooks
