// Process-wide services of a driver module: indexed module locks, the module's own
// instance handle and folder, the reference-counted resource module kelvrs and cached
// tests of the running Windows version. The user-interface and graphics modules each
// carry their own copy; they differ only in the profile chosen at start-up.
#pragma once

#include "win/windows.h"

namespace kelv::settings {

// The two modules that carry these services: slot counts, the slot of the version
// cache and the trace file name differ between them.
enum class ModuleKind { kUserInterface, kGraphics };

// Chooses the profile of this module (default: user interface, 7 lock slots).
void SetModuleKind(ModuleKind kind);
ModuleKind GetModuleKind();
// Number of lock slots of this module: 7 (user interface) or 8 (graphics).
int GetModuleLockCount();

// Lock slots that both modules share by number.
inline constexpr int kLockModelCache = 0;
inline constexpr int kLockModuleState = 1;
// Slots that differ between the modules (user interface / graphics).
int LocaltimeLockSlot();       // 4 / 5
int VersionCacheLockSlot();    // 5 / 6
int LocaleDefaultsLockSlot();  // 6 / 7

[[nodiscard]] BOOL CreateModuleLock(int slot);
void EnterModuleLock(int slot);
void LeaveModuleLock(int slot);
void DeleteModuleLock(int slot);

// Holds a module lock for one scope.
class ModuleLockGuard {
  public:
    explicit ModuleLockGuard(int slot) : slot_(slot) { EnterModuleLock(slot_); }
    ~ModuleLockGuard() { LeaveModuleLock(slot_); }
    ModuleLockGuard(const ModuleLockGuard&) = delete;
    ModuleLockGuard& operator=(const ModuleLockGuard&) = delete;

  private:
    int slot_;
};

void SetModuleInstance(HINSTANCE instance);
HINSTANCE GetModuleInstance();

// This module's folder with its trailing backslash; `size` in bytes, at least 520.
[[nodiscard]] BOOL GetModuleDirectory(WCHAR* buffer, DWORD size);

// String id, in the module's own string table, of the resource module's file name.
inline constexpr UINT kResourceModuleNameId = 32767;

void AcquireResourceModule();
void ReleaseResourceModule();
// The resource module's handle, loading it (and keeping that reference) when needed;
// null when it cannot be loaded.
HINSTANCE GetResourceModule();
HINSTANCE GetResourceModuleHandle();
// Current reference count of the resource module (for diagnostics and tests).
LONG GetResourceModuleRefCount();

// 0x100/0x101/0x102 for the 9x family, 0x200/0x201/0x202 for NT, 0 otherwise.
[[nodiscard]] int GetOsVersionCode(WORD* code);
[[nodiscard]] int IsOsLevel2OrLater(WORD* level);
[[nodiscard]] BOOL IsOsVersionAtLeast(DWORD major, DWORD minor);
[[nodiscard]] BOOL IsWindowsXpOrLater();
[[nodiscard]] BOOL IsWindowsVistaOrLater();

// Forgets the cached directory, version answers and resource module state (tests
// and module detach; the resource library is freed when still held).
void ResetModuleState();

}  // namespace kelv::settings
