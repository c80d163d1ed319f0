// Message boxes without a screen: each box is recorded and answered from the test
// script, or with its default button. The answer is always one of the box's buttons
// or what the script says, never a value a caller could not expect from Windows.
#include <deque>
#include <mutex>

#include "core/core.h"
#include "platform/testhooks.h"
#include "user/window_manager.h"
#include "win/kernel.h"
#include "win/user.h"

namespace kelv::platform {
namespace {

struct MessageBoxState {
    std::mutex mutex;
    std::deque<int> script;
    std::vector<testhooks::MessageBoxRecord> shown;
};
MessageBoxState& Boxes() {
    static MessageBoxState state;
    return state;
}

// The buttons of each box type, left to right.
int DefaultAnswer(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE},       {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    const UINT kind = type & MB_TYPEMASK;
    if (kind >= std::size(kButtons)) return IDOK;
    const UINT which = (type & MB_DEFMASK) >> 8;
    const int button = which < 3 ? kButtons[kind][which] : 0;
    return button != 0 ? button : kButtons[kind][0];
}

}  // namespace
}  // namespace kelv::platform

using namespace kelv::platform;

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (owner != nullptr && !IsKnownWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    MessageBoxState& boxes = Boxes();
    std::lock_guard lock(boxes.mutex);
    int answer = DefaultAnswer(type);
    if (!boxes.script.empty()) {
        answer = boxes.script.front();
        boxes.script.pop_front();
    }
    boxes.shown.push_back({owner, std::u16string(View(caption != nullptr ? caption : u"Error")),
                           std::u16string(View(text)), type, answer});
    return answer;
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
    return out;
}

}  // namespace kelv::testhooks
