// kelv box TEXT [--caption TEXT] [--type TYPE] [--icon ICON] [--default N] [--answer ID]
// [--png FILE]: shows a message box as an application would (owned by a window of
// kelv's) and prints the answer; --png pictures the box, frame and title bar included,
// once its loop is idle. Without --answer the box answers with its default button.
#include <algorithm>
#include <map>
#include <vector>

#include "command.h"
#include "platform/testhooks.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

// OwnerProc gets nothing but window messages, so Run passes it the work through these globals:
// they must hold their final values before MessageBoxW starts the box's loop. An empty path means
// no picture.
std::string g_png;
// The button id to post to the box, or 0 for none; the ids in kAnswers all start above 0, so 0 is
// free for that.
int g_answer = 0;
bool g_idle = false;
// Set in OwnerProc, where no exit code can be returned, and turned into one by Run after the box
// has closed.
bool g_png_failed = false;

// The first time the box waits: its picture, then the answer, as a user would click it.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A modal dialog's loop sends WM_ENTERIDLE to its owner each time its queue runs empty, with
    // the dialog's handle in lparam. By the first one the box is up and has handled its pending
    // messages. The flag is set before the work below, so a further idle message, even one
    // arriving during the snapshot, neither pictures the box nor answers it again.
    if (message == WM_ENTERIDLE && wparam == MSGF_DIALOGBOX && !g_idle) {
        g_idle = true;
        HWND box = reinterpret_cast<HWND>(lparam);
        if (!g_png.empty()) {
            if (testhooks::SnapshotWindowPng(box, g_png))
                std::printf("snapshot: %s\n", g_png.c_str());
            else
                g_png_failed = true;
        }
        // Posted, not sent: the box's own loop takes the click after this procedure has returned.
        // It comes after the snapshot because the click closes the box.
        if (g_answer != 0) PostMessageW(box, WM_COMMAND, MAKEWPARAM(g_answer, BN_CLICKED), 0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Returns 2 for arguments it refuses, before any window is made, 1 when the box or its picture
// fails, and 0 when the box was answered and any picture asked for was written.
int Run(const std::vector<std::string>& args) {
    // Built when the command runs, not at every start of kelv.
    static const std::map<std::string, UINT> kTypes = {
        {"ok", MB_OK},       {"okcancel", MB_OKCANCEL},       {"yesno", MB_YESNO},
        {"yesnocancel", MB_YESNOCANCEL}, {"retrycancel", MB_RETRYCANCEL}, {"abortretryignore", MB_ABORTRETRYIGNORE},
    };
    static const std::map<std::string, UINT> kIcons = {
        {"none", 0}, {"error", MB_ICONERROR}, {"warning", MB_ICONWARNING}, {"information", MB_ICONINFORMATION},
        {"question", MB_ICONQUESTION},
    };
    // Read both ways: from name to id for --answer, and from id back to name for the result.
    static const std::map<std::string, int> kAnswers = {
        {"IDOK", IDOK},   {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
        {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES}, {"IDNO", IDNO},
    };
    std::string text, caption = "kelv", type = "ok", icon = "none", answer;
    long default_button = 1;
    g_png.clear();
    g_idle = false;
    // Kept apart from the text itself, so that an empty TEXT argument still counts as given.
    bool have_text = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option takes the next argument whatever it looks like: "--caption --type" makes
        // "--type" the caption. As the last argument it has none, skips the branches that need a
        // value and ends at the message asking for one. When an option is repeated, the last one
        // wins.
        const bool value = i + 1 < args.size();
        if (args[i] == "--caption" && value) {
            caption = args[++i];
        } else if (args[i] == "--type" && value) {
            type = args[++i];
        } else if (args[i] == "--icon" && value) {
            icon = args[++i];
        } else if (args[i] == "--default" && value) {
            const std::string& n = args[++i];
            // Exactly one digit from 1 to 3 is taken: "2" gives '2' - '0' = 2, while "4", "12" and
            // an empty value give 0, which stands for refused.
            default_button = n.size() == 1 && n[0] >= '1' && n[0] <= '3' ? n[0] - '0' : 0;
            if (default_button == 0) {
                std::fprintf(stderr, "kelv box: --default %s: the default button is 1, 2 or 3\n", n.c_str());
                return 2;
            }
        } else if (args[i] == "--answer" && value) {
            answer = args[++i];
        } else if (args[i] == "--png" && value) {
            g_png = args[++i];
        } else if (!have_text && !args[i].starts_with("--")) {
            text = args[i];
            have_text = true;
        } else if (!value && (args[i] == "--caption" || args[i] == "--type" || args[i] == "--icon" ||
                              args[i] == "--default" || args[i] == "--answer" || args[i] == "--png")) {
            std::fprintf(stderr, "kelv box: %s needs a value after it (kelv help box)\n", args[i].c_str());
            return 2;
        } else {
            std::fprintf(stderr, "kelv box: unexpected argument %s\n", args[i].c_str());
            return 2;
        }
    }
    // A word the box does not know is named with the words it takes.
    auto words = [](const auto& table) {
        // The maps are sorted by key, so the words come out in alphabetical order, not in the
        // order written above.
        std::string list;
        for (const auto& [word, id] : table) list += (list.empty() ? "" : ", ") + word;
        return list;
    };
    if (!kTypes.contains(type)) {
        std::fprintf(stderr, "kelv box: --type %s: not a type of box; the types: %s\n", type.c_str(),
                     words(kTypes).c_str());
        return 2;
    }
    if (!kIcons.contains(icon)) {
        std::fprintf(stderr, "kelv box: --icon %s: not an icon; the icons: %s\n", icon.c_str(), words(kIcons).c_str());
        return 2;
    }
    // The buttons of each type: an answer is a button the box shows.
    static const std::map<std::string, std::vector<std::string>> kButtons = {
        {"ok", {"IDOK"}},
        {"okcancel", {"IDOK", "IDCANCEL"}},
        {"yesno", {"IDYES", "IDNO"}},
        {"yesnocancel", {"IDYES", "IDNO", "IDCANCEL"}},
        {"retrycancel", {"IDRETRY", "IDCANCEL"}},
        {"abortretryignore", {"IDABORT", "IDRETRY", "IDIGNORE"}},
    };
    // The type was found in kTypes above and both tables have the same keys, so at() does not
    // throw. A type added to kTypes needs its buttons here too, and each button named here needs
    // an id in kAnswers.
    const std::vector<std::string>& buttons = kButtons.at(type);
    // For example, --type yesno with --answer IDCANCEL is refused, and the message lists IDYES,
    // IDNO.
    if (!answer.empty() && std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
        std::string list;
        for (const std::string& b : buttons) list += (list.empty() ? "" : ", ") + b;
        std::fprintf(stderr, "kelv box: --answer %s: a box of --type %s has no such button; its buttons: %s\n",
                     answer.c_str(), type.c_str(), list.c_str());
        return 2;
    }
    if (!have_text || !kTypes.contains(type) || !kIcons.contains(icon) || default_button < 1 || default_button > 3 ||
        (!answer.empty() && !kAnswers.contains(answer))) {
        std::fprintf(stderr,
                     "usage: kelv box TEXT [--caption TEXT] [--type ok|okcancel|yesno|yesnocancel|retrycancel|"
                     "abortretryignore] [--icon none|error|warning|information|question] [--default 1-3] "
                     "[--answer IDOK|IDCANCEL|IDYES|IDNO|IDABORT|IDRETRY|IDIGNORE] [--png FILE]\n");
        return 2;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"KelvBoxOwner";
    RegisterClassW(&wc);
    // The box needs this window as its owner: the idle message that triggers the picture and the
    // answer goes to the owner's procedure.
    HWND owner = CreateWindowExW(0, u"KelvBoxOwner", u"kelv", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 640, 480,
                                 nullptr, nullptr, nullptr, nullptr);
    // Set before the box opens, since OwnerProc reads it while MessageBoxW is still running. at()
    // finds the id because the answer was checked against the type's buttons.
    g_answer = answer.empty() ? 0 : kAnswers.at(answer);
    const std::u16string wide_text = Wide(text), wide_caption = Wide(caption);
    // The default button sits in bits 8 and up, counted from zero: 1 adds nothing, 2 adds 0x100
    // (MB_DEFBUTTON2) and 3 adds 0x200 (MB_DEFBUTTON3). With yesno (0x4) and question (0x20),
    // --default 2 gives 0x124.
    const UINT style = kTypes.at(type) | kIcons.at(icon) | static_cast<UINT>((default_button - 1) << 8);
    // Does not return until the box is closed; OwnerProc runs inside this call.
    const int result = MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), style);
    // The window goes first: a class cannot be unregistered while a window of it exists.
    DestroyWindow(owner);
    UnregisterClassW(u"KelvBoxOwner", nullptr);
    // These are reported on stderr only and leave the exit code as it is.
    for (const std::string& fault : testhooks::TakeWindowingErrors()) std::fprintf(stderr, "kelv box: %s\n", fault.c_str());
    for (const auto& [name, id] : kAnswers)
        if (id == result) {
            std::printf("box: %s\n", name.c_str());
            // The picture asked for is part of what the command does.
            if (g_png_failed) std::fprintf(stderr, "kelv box: cannot write %s\n", g_png.c_str());
            // The answer is printed even when the picture failed, so a script has to look at the
            // exit code as well.
            return g_png_failed ? 1 : 0;
        }
    // Reached when the result is none of the known ids, such as the 0 that MessageBoxW returns
    // when it fails.
    std::printf("box: failed (%d)\n", result);
    return 1;
}

// What "kelv help box" prints.
constexpr char kHelp[] = R"(usage: kelv box TEXT [options]

Shows a message box as an application does, owned by a window of its own that
is disabled while the box is open, and prints the button that answered it
("box: IDNO").

options:
  --caption TEXT  the title bar's text (default "kelv")
  --type TYPE     the buttons: ok (default), okcancel, yesno, yesnocancel,
                  retrycancel, abortretryignore
  --icon ICON     none (default), error, warning, information, question
  --default N     the default button, 1-3 (default 1)
  --answer ID     the button clicked once the box waits: IDOK, IDCANCEL, IDYES,
                  IDNO, IDABORT, IDRETRY, IDIGNORE (default: the default button)
  --png FILE      write the box's picture, frame and title bar included

example:
  kelv box "Delete the sender?" --type yesno --icon question --answer IDNO

reference: docs/kelv-box.md
)";

// A namespace-scope object, so its constructor receives the command's name, summary, help and Run
// during static initialization, without a call from this code.
const CommandRegistrar kRegistrar({"box", "show a message box and print the button that answered it", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
