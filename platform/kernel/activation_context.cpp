// Activation contexts as successful no-ops: code that runs its library loads and
// dialogs inside its module's context works unchanged, and a malformed record is
// still refused as Windows refuses it.
#include "core/core.h"
#include "win/kernel.h"

namespace {
// One token for every context: nothing differs between them here.
HANDLE Token() {
    static int token;
    return &token;
}
}  // namespace

HANDLE WINAPI CreateActCtxW(PCACTCTXW context) {
    if (context == nullptr || context->cbSize < offsetof(ACTCTXW, wProcessorArchitecture) ||
        context->cbSize > sizeof(ACTCTXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return Token();
}

BOOL WINAPI ActivateActCtx(HANDLE, ULONG_PTR* cookie) {
    if (cookie == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *cookie = 1;
    return TRUE;
}

BOOL WINAPI DeactivateActCtx(DWORD, ULONG_PTR) {
    return TRUE;
}

VOID WINAPI ReleaseActCtx(HANDLE) {}

VOID WINAPI AddRefActCtx(HANDLE) {}

BOOL WINAPI GetCurrentActCtx(HANDLE* context) {
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *context = nullptr;
    return TRUE;
}
