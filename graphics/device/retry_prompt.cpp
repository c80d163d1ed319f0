// The retry box of failed file writes. The dialog is reached through one handler so
// that a host without message boxes (and every test) decides the answer; without a
// handler the answer is Cancel, which makes the write fail instead of hang.
#include <atomic>

#include "device/spool_file.h"

namespace kelv::device {

namespace {
std::atomic<RetryPromptFn> g_prompt{nullptr};
}  // namespace

void SetRetryPromptHandler(RetryPromptFn handler) {
    g_prompt.store(handler);
}

int ShowRetryPrompt(const char16_t* caption, const char16_t* text) {
    RetryPromptFn handler = g_prompt.load();
    return handler == nullptr ? kRetryCancel : handler(caption, text);
}

}  // namespace kelv::device
