// Process, user and machine: user and computer names with the Windows size rules
// (the two functions count the terminator differently), the command line, debugger
// output (captured by tests, else to stderr when KELV_DEBUG_OUTPUT is set) and
// CloseHandle over the kernel handle table.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace kelv::platform {
// The user of the token this thread impersonates; set and cleared by
// ImpersonateLoggedOnUser and RevertToSelf (processes.cpp). It lives here so that
// builds without processes still name the user.
thread_local std::optional<std::u16string> t_impersonated;
std::optional<std::u16string> ImpersonatedUser() { return t_impersonated; }
}  // namespace kelv::platform

namespace {

using kelv::platform::Hooks;

std::u16string LookUpHostUserName(uid_t uid) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name[0])
        return kelv::platform::ToUtf16(found->pw_name);
    if (const char* user = getenv("USER"); user && *user) return kelv::platform::ToUtf16(user);
    return u"user";
}

// The account database is read once per user id: every temp path and per-user store
// access asks for the name, and reading the database each time costs more than the access.
std::u16string HostUserName() {
    static std::mutex mutex;
    static std::optional<std::pair<uid_t, std::u16string>> known;
    const uid_t uid = geteuid();
    std::lock_guard lock(mutex);
    if (!known || known->first != uid) known.emplace(uid, LookUpHostUserName(uid));
    return known->second;
}

std::u16string HostComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || !name[0]) return u"LOCALHOST";
    std::string host(name);
    host = host.substr(0, host.find('.'));
    return kelv::platform::ToUtf16(host);
}

struct DebugCapture {
    std::mutex mutex;
    bool capturing = false;
    std::vector<std::u16string> lines;
};
DebugCapture& Capture() {
    static DebugCapture* capture = new DebugCapture;
    return *capture;
}

void EmitDebugText(std::u16string text) {
    DebugCapture& capture = Capture();
    {
        std::lock_guard lock(capture.mutex);
        if (capture.capturing) {
            capture.lines.push_back(std::move(text));
            return;
        }
    }
    if (const char* env = getenv("KELV_DEBUG_OUTPUT"); env && *env) {
        std::string utf8 = kelv::platform::ToUtf8(text);
        fwrite(utf8.data(), 1, utf8.size(), stderr);
    }
}

// Windows quoting of one argument: plain when it needs none, else in quotes with
// backslashes before a quote doubled.
std::u16string QuoteArgument(const std::u16string& arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
        } else if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
            backslashes = 0;
        } else {
            out.append(backslashes, u'\\');
            backslashes = 0;
        }
        if (c != u'\\') out += c;
    }
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

std::u16string ReadCommandLine() {
    // Started by CreateProcessW: the line its caller gave (checked against the parent,
    // so a line inherited through some other start is not taken).
    const char* given = std::getenv("KELV_COMMAND_LINE");
    const char* parent = std::getenv("KELV_COMMAND_LINE_PARENT");
    if (given != nullptr && parent != nullptr && std::to_string(getppid()) == parent)
        return kelv::platform::ToUtf16(given);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string line;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\0', pos);
        if (end == std::string::npos) end = raw.size();
        if (!line.empty()) line += u' ';
        line += QuoteArgument(kelv::platform::ToUtf16(raw.substr(pos, end - pos)));
        pos = end + 1;
    }
    return line;
}

}  // namespace

WINBASEAPI BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<std::u16string> configured = kelv::platform::ImpersonatedUser();
    if (!configured) {
        std::lock_guard lock(Hooks().mutex);
        configured = Hooks().user_name;
    }
    std::u16string name = configured ? *configured : HostUserName();
    if (name.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    *size = needed;
    return TRUE;
}

// The NetBIOS form: the host name up to its first dot, upper case, at most 15 characters.
WINBASEAPI BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name;
    {
        std::lock_guard lock(Hooks().mutex);
        if (Hooks().computer_name) name = *Hooks().computer_name;
    }
    if (name.empty()) name = HostComputerName();
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

WINBASEAPI LPWSTR WINAPI GetCommandLineW(void) {
    static std::u16string* line = new std::u16string(ReadCommandLine());  // fixed for the process
    return line->data();
}

WINBASEAPI VOID WINAPI OutputDebugStringW(LPCWSTR text) {
    if (text) EmitDebugText(std::u16string(kelv::platform::View(text)));
}

WINBASEAPI VOID WINAPI OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(length > 0 ? static_cast<size_t>(length) : 0, u'\0');
    if (length > 0 && MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) == length) {
        wide.resize(static_cast<size_t>(length) - 1);
    } else {
        wide.clear();
        for (const char* p = text; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    EmitDebugText(std::move(wide));
}

WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle) {
    if (!kelv::platform::CloseKernelHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace kelv::testhooks {

void CaptureDebugOutput(bool capture) {
    DebugCapture& state = Capture();
    std::lock_guard lock(state.mutex);
    state.capturing = capture;
}

std::vector<std::u16string> TakeDebugOutput() {
    DebugCapture& state = Capture();
    std::lock_guard lock(state.mutex);
    std::vector<std::u16string> lines;
    lines.swap(state.lines);
    return lines;
}

}  // namespace kelv::testhooks
