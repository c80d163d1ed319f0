// Module locks, the module's instance and folder, the reference-counted resource
// module and the cached Windows version tests. A slot that was never created (or was
// deleted) is skipped silently, so code running before start-up or after detach takes
// no lock; the resource module is loaded on its first reference and freed on its last.
#include "settings/services/module_services.h"

#include <array>

namespace kelv::settings {
namespace {

// Sized for the graphics module, which uses all eight slots; the user-interface module uses seven.
constexpr int kMaxLockSlots = 8;
constexpr DWORD kLockSpinCount = 4000;
constexpr DWORD kDirectoryBytes = 2 * MAX_PATH;  // 520: the smallest accepted buffer
// The module is wanted only for its resources, so its entry point is not run and its imports are
// not loaded.
constexpr DWORD kLoadResourceFlags = LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES;  // 9

struct LockSlot {
    CRITICAL_SECTION section{};
    bool exists = false;
};

// `computed` is kept apart from the answer so that a cached FALSE is not mistaken for "not asked
// yet".
struct VersionAnswer {
    bool computed = false;
    BOOL answer = FALSE;
};

// Everything a module keeps for the process; module state is guarded by slot 1.
struct ModuleServices {
    ModuleKind kind = ModuleKind::kUserInterface;
    std::array<LockSlot, kMaxLockSlots> slots{};
    HINSTANCE instance = nullptr;
    WCHAR directory[MAX_PATH] = {};  // with its trailing backslash; empty until first asked
    HINSTANCE resource_module = nullptr;
    LONG resource_count = 0;
    VersionAnswer xp_or_later;
    VersionAnswer vista_or_later;
};

// Built on first use, so it is ready for callers that run before any start-up code.
ModuleServices& Services() {
    static ModuleServices services;
    return services;
}

// The valid range follows the module kind, so slot 7 exists only for the graphics module. The kind
// must be set before locks are created and not changed afterwards, since the slot numbers move
// with it.
LockSlot* ExistingSlot(int slot) {
    if (slot < 0 || slot >= GetModuleLockCount()) return nullptr;
    LockSlot& s = Services().slots[static_cast<size_t>(slot)];
    return s.exists ? &s : nullptr;
}

int Length(const WCHAR* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

BOOL CachedVersionTest(VersionAnswer& cache, DWORD major, DWORD minor) {
    // Held over both the check and the update, so a second thread sees either no answer or a
    // complete one.
    ModuleLockGuard guard(VersionCacheLockSlot());
    if (!cache.computed) {
        cache.answer = IsOsVersionAtLeast(major, minor);
        cache.computed = true;
    }
    return cache.answer;
}

// Loads the resource module named by own string 32767 from this module's folder.
HINSTANCE LoadResourceLibrary() {
    WCHAR name[MAX_PATH + 1] = {};
    WCHAR folder[MAX_PATH + 1] = {};
    const int name_length = LoadStringW(GetModuleInstance(), kResourceModuleNameId, name, MAX_PATH + 1);
    // The size is passed in bytes: 261 units make 522, just above the 520 that GetModuleDirectory
    // demands.
    if (name_length <= 0 || !GetModuleDirectory(folder, sizeof folder)) return nullptr;
    const int folder_length = Length(folder);
    // The folder already ends in a backslash, so the two parts are simply joined. At most 260
    // units are allowed, which leaves the last one of `path` as terminator.
    if (folder_length + name_length > MAX_PATH) return nullptr;
    WCHAR path[MAX_PATH + 1] = {};
    for (int i = 0; i < folder_length; ++i) path[i] = folder[i];
    for (int i = 0; i < name_length; ++i) path[folder_length + i] = name[i];
    return LoadLibraryExW(path, nullptr, kLoadResourceFlags);
}

}  // namespace

void SetModuleKind(ModuleKind kind) {
    Services().kind = kind;
}
ModuleKind GetModuleKind() {
    return Services().kind;
}
int GetModuleLockCount() {
    return Services().kind == ModuleKind::kGraphics ? 8 : 7;
}
// This slot and the next two are one higher in the graphics module, which has one slot more.
int LocaltimeLockSlot() {
    return Services().kind == ModuleKind::kGraphics ? 5 : 4;
}
int VersionCacheLockSlot() {
    return Services().kind == ModuleKind::kGraphics ? 6 : 5;
}
int LocaleDefaultsLockSlot() {
    return Services().kind == ModuleKind::kGraphics ? 7 : 6;
}

// Creating an existing slot again succeeds and leaves it alone. The function takes no lock itself,
// so calls for the same slot must not overlap.
BOOL CreateModuleLock(int slot) {
    if (slot < 0 || slot >= GetModuleLockCount()) return FALSE;
    LockSlot& s = Services().slots[static_cast<size_t>(slot)];
    if (s.exists) return TRUE;
    if (!InitializeCriticalSectionAndSpinCount(&s.section, kLockSpinCount)) return FALSE;
    // Set only after the section is initialized, because this flag is what lets the other
    // functions touch it.
    s.exists = true;
    return TRUE;
}

// Enter and Leave each check the slot for themselves. Creating or deleting it between the two
// would leave the pair unbalanced.
void EnterModuleLock(int slot) {
    if (LockSlot* s = ExistingSlot(slot)) EnterCriticalSection(&s->section);
}

void LeaveModuleLock(int slot) {
    if (LockSlot* s = ExistingSlot(slot)) LeaveCriticalSection(&s->section);
}

// The caller must make sure that no thread holds or waits for the section.
void DeleteModuleLock(int slot) {
    if (LockSlot* s = ExistingSlot(slot)) {
        DeleteCriticalSection(&s->section);
        s->exists = false;
    }
}

// The cached folder is not cleared here, so the instance has to be set before GetModuleDirectory
// is first called; only ResetModuleState empties the cache.
void SetModuleInstance(HINSTANCE instance) {
    ModuleLockGuard guard(kLockModuleState);
    Services().instance = instance;
}

HINSTANCE GetModuleInstance() {
    ModuleLockGuard guard(kLockModuleState);
    return Services().instance;
}

BOOL GetModuleDirectory(WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size < kDirectoryBytes) return FALSE;
    ModuleLockGuard guard(kLockModuleState);
    ModuleServices& s = Services();
    if (s.directory[0] == 0) {
        WCHAR path[MAX_PATH + 1] = {};
        const DWORD length = GetModuleFileNameW(s.instance, path, MAX_PATH + 1);
        // A path too long for the buffer comes back cut, with a length of 261, and is refused
        // rather than cached.
        if (length == 0 || length > MAX_PATH) return FALSE;
        int cut = -1;
        for (DWORD i = 0; i < length; ++i) {
            if (path[i] == u'\\') cut = static_cast<int>(i);
        }
        if (cut < 0 || cut + 1 >= MAX_PATH) return FALSE;
        for (int i = 0; i <= cut; ++i) s.directory[i] = path[i];
        s.directory[cut + 1] = 0;
    }
    // `size` counts bytes and a WCHAR has two. The loop stops one unit early to leave room for the
    // terminator.
    const DWORD units = size / 2;
    DWORD i = 0;
    for (; i + 1 < units && s.directory[i] != 0; ++i) buffer[i] = s.directory[i];
    buffer[i] = 0;
    return TRUE;
}

void AcquireResourceModule() {
    // The load below takes this lock again through GetModuleInstance and GetModuleDirectory, which
    // works because a critical section may be re-entered by its owner.
    ModuleLockGuard guard(kLockModuleState);
    ModuleServices& s = Services();
    if (s.resource_module != nullptr) {
        ++s.resource_count;
        return;
    }
    if (s.resource_count != 0) return;
    s.resource_module = LoadResourceLibrary();
    // After a failed load the count stays 0, so the next call tries again.
    if (s.resource_module != nullptr) s.resource_count = 1;
}

void ReleaseResourceModule() {
    ModuleLockGuard guard(kLockModuleState);
    ModuleServices& s = Services();
    // A release without a matching acquire is ignored and cannot take the count below zero.
    if (s.resource_count == 0) return;
    if (s.resource_count == 1 && s.resource_module != nullptr) {
        FreeLibrary(s.resource_module);
        s.resource_module = nullptr;
    }
    --s.resource_count;
}

HINSTANCE GetResourceModule() {
    ModuleLockGuard guard(kLockModuleState);
    // Only the call that finds no module takes a reference; later calls return the handle without
    // counting. A caller that must keep the module loaded needs its own AcquireResourceModule.
    if (Services().resource_module == nullptr) AcquireResourceModule();
    return Services().resource_module;
}

HINSTANCE GetResourceModuleHandle() {
    return GetResourceModule();
}

LONG GetResourceModuleRefCount() {
    ModuleLockGuard guard(kLockModuleState);
    return Services().resource_count;
}

int GetOsVersionCode(WORD* code) {
    if (code == nullptr) return -1;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return -1;
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    // Platform and version fold into one code: Windows 4.10 gives 0x102 and NT 5.1 gives 0x202. An
    // unknown platform gives 0 and still returns 1, as -1 is kept for failure.
    switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32_WINDOWS:
            *code = major < 4 ? 0x100 : (major == 4 && minor == 0) ? 0x101 : 0x102;
            break;
        case VER_PLATFORM_WIN32_NT:
            *code = major < 4 ? 0x200 : major == 4 ? 0x201 : 0x202;
            break;
        default:
            *code = 0;
            break;
    }
    return 1;
}

int IsOsLevel2OrLater(WORD* level) {
    WORD code = 0;
    if (GetOsVersionCode(&code) != 1) return -1;
    // Codes 0x102, 0x202 and 0 pass this test. `level` is written only for them.
    if (code == 0x100 || code == 0x101 || code == 0x200 || code == 0x201) return 0;
    if (level != nullptr) *level = 0x200;
    return 1;
}

BOOL IsOsVersionAtLeast(DWORD major, DWORD minor) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    // The minor version decides only when the major versions are equal, so 6.0 passes a test for
    // 5.1.
    ULONGLONG condition = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, condition) ? TRUE : FALSE;
}

BOOL IsWindowsXpOrLater() {
    return CachedVersionTest(Services().xp_or_later, 5, 1);
}

BOOL IsWindowsVistaOrLater() {
    return CachedVersionTest(Services().vista_or_later, 6, 0);
}

void ResetModuleState() {
    ModuleServices& s = Services();
    {
        // The inner block releases this lock before the version lock is taken, so the two are not
        // held together here. The locks themselves and the module kind survive the reset.
        ModuleLockGuard guard(kLockModuleState);
        // The module was loaded once however high the count is, so one FreeLibrary is enough.
        // Handles given out earlier are no longer valid.
        if (s.resource_module != nullptr) FreeLibrary(s.resource_module);
        s.resource_module = nullptr;
        s.resource_count = 0;
        s.directory[0] = 0;
        s.instance = nullptr;
    }
    ModuleLockGuard guard(VersionCacheLockSlot());
    s.xp_or_later = VersionAnswer{};
    s.vista_or_later = VersionAnswer{};
}

}  // namespace kelv::settings
