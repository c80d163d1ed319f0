// Contract of the user-interface stand-in's message boxes and headless windows.
#include <gtest/gtest.h>

#include "platform/testhooks.h"
#include "win/user.h"
#include "win/windows.h"

namespace {

using kelv::testhooks::CreateHeadlessWindow;
using kelv::testhooks::ScriptMessageBoxAnswers;
using kelv::testhooks::TakeMessageBoxes;

// With no script queued, the answer follows the button's position: the MB_DEFBUTTON bits pick
// first, second or third, so the second button of MB_YESNO gives IDNO and the third of
// MB_YESNOCANCEL gives IDCANCEL. Answers left over from a script would upset these rows.
TEST(MessageBox, UnscriptedBoxesAnswerWithTheirDefaultButton) {
    struct Row {
        UINT type;
        int answer;
    };
    const Row rows[] = {
        {MB_OK | MB_ICONWARNING, IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first one
    };
    // The style is streamed into the failure text so that a failing row can be told from the
    // others.
    for (const Row& r : rows)
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", r.type), r.answer) << r.type;
    TakeMessageBoxes();  // the record is process-wide
}

TEST(MessageBox, ScriptedAnswersComeInOrderThenDefaultsResume) {
    (void)TakeMessageBoxes();  // boxes earlier tests of the process left
    // Two answers serve three boxes, so the queue runs dry before the last one.
    ScriptMessageBoxAnswers({IDCANCEL, IDOK});
    EXPECT_EQ(MessageBoxW(nullptr, u"first", u"Kelv", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"second", u"Kelv", MB_OKCANCEL), IDOK);
    // The last scripted answer was IDOK, so IDCANCEL here can only come from MB_DEFBUTTON2, not
    // from a repeated script entry.
    EXPECT_EQ(MessageBoxW(nullptr, u"third", nullptr, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    const auto boxes = TakeMessageBoxes();
    // ASSERT stops the test here, since indexing a shorter record below would read out of bounds.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, u"first");
    EXPECT_EQ(boxes[0].caption, u"Kelv");
    EXPECT_EQ(boxes[0].answer, IDCANCEL);
    EXPECT_EQ(boxes[2].caption, u"Error");  // a box without a caption
    EXPECT_EQ(boxes[2].type, static_cast<UINT>(MB_OKCANCEL | MB_DEFBUTTON2));
    // Taking the boxes also empties the record, so a second take finds nothing.
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST(MessageBox, UnknownOwnerShowsNothing) {
    HWND window = CreateHeadlessWindow(true);
    // Destroying the window first leaves a handle that is not null but no longer names a window.
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(MessageBoxW(window, u"text", u"caption", MB_OK), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // This holds only if the record was empty on entry, so tests that show boxes must drain it
    // before they end.
    EXPECT_TRUE(TakeMessageBoxes().empty());
    HWND live = CreateHeadlessWindow(false);
    EXPECT_EQ(MessageBoxW(live, u"text", u"caption", MB_OK), IDOK);
    TakeMessageBoxes();
    DestroyWindow(live);
}

TEST(HeadlessWindow, WindowLongsByKindAndLifetime) {
    HWND dialog = CreateHeadlessWindow(true);
    HWND plain = CreateHeadlessWindow(false);
    EXPECT_TRUE(IsWindow(dialog));
    // The call returns the slot's previous value, so 0 may mean a fresh slot or a failure; the
    // last error tells them apart. The slot goes 0, 1234, 99.
    EXPECT_EQ(SetWindowLongPtrW(dialog, DWLP_USER, 1234), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(SetWindowLongPtrW(dialog, DWLP_USER, 99), 1234);
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), 99);
    EXPECT_EQ(SetWindowLongPtrW(plain, GWLP_USERDATA, 7), 0);
    EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_USERDATA), 7);

    // A plain window has no dialog slots; a stale handle reaches nothing.
    EXPECT_EQ(GetWindowLongPtrW(plain, DWLP_USER), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // A dialog too refuses an index that matches none of its slots.
    EXPECT_EQ(GetWindowLongPtrW(dialog, 5), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    ASSERT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(DestroyWindow(dialog));
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_NE(CreateHeadlessWindow(true), dialog);  // handles are not reused
}

// Headless windows are never activated: a box owned by the active window has no owner.
TEST(HeadlessWindows, NoWindowIsEverActive) {
    HWND window = CreateHeadlessWindow(false);
    // A failed creation would also give null and make the next check prove nothing.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    (void)TakeMessageBoxes();  // boxes earlier tests of the process left
    // IDCANCEL differs from the default IDOK, which shows that the script answered the ownerless
    // box.
    ScriptMessageBoxAnswers({IDCANCEL});
    EXPECT_EQ(MessageBoxW(GetActiveWindow(), u"text", u"caption", MB_OKCANCEL | MB_SETFOREGROUND), IDCANCEL);
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    DestroyWindow(window);
}

}  // namespace
