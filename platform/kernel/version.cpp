// Operating system version: the configured version (test hooks, default Windows 10)
// answered by GetVersionEx*, GetVersion and VerifyVersionInfoW. Major, minor and
// service-pack numbers are compared as one ordered version, as Windows does, so that
// 10.0 is "at least 5.1" although its minor number is smaller.
#include <cstring>
#include <mutex>

#include "core/core.h"
#include "win/kernel.h"

namespace {

// Answers version queries from a configured version instead of the host's. Each call takes one
// locked copy of the settings and then either fills the caller's record, packs the numbers into a
// word or compares them with the wanted ones. For comparisons, a caller first builds a mask with
// VerSetConditionMask, which stores one condition per version part, and VerifyVersionInfoW reads
// the conditions back by the same bit layout. The service pack is reported and compared as 0.0.
constexpr DWORD kOsVersionInfoExASize = 156;
// Used both in the filled records and in the product type comparison, so the two answers agree.
constexpr BYTE kNtWorkstation = 1;
// The condition for type bit i sits at bit i * 3 of the mask, so eight types take the low 24 bits.
constexpr int kConditionBits = 3;
constexpr ULONGLONG kConditionMaskOfType = 7;

struct ConfiguredVersion {
    DWORD major, minor, build, platform;
};

// Copies the four values under the hooks' mutex, so a caller works on one snapshot and does not
// hold the lock while it fills or compares.
ConfiguredVersion Configured() {
    kelv::platform::HookState& hooks = kelv::platform::Hooks();
    std::lock_guard lock(hooks.mutex);
    return {hooks.os_major, hooks.os_minor, hooks.os_build, hooks.os_platform};
}

// Position of a single VER_* type bit (0 for VER_MINORVERSION ... 7 for VER_PRODUCT_TYPE).
int TypeIndex(DWORD type_bit) {
    for (int i = 0; i < 8; ++i)
        if (type_bit == (1u << i)) return i;
    // Zero, several bits at once or a bit above the eighth.
    return -1;
}

// Needs exactly one of the eight type bits, as the index becomes a shift count. For
// VER_MAJORVERSION the index is 1, so bits 3 to 5 are read.
BYTE ConditionOf(ULONGLONG mask, DWORD type_bit) {
    int index = TypeIndex(type_bit);
    return static_cast<BYTE>((mask >> (index * kConditionBits)) & kConditionMaskOfType);
}

// Applies a comparison condition to the sign of (actual - wanted).
bool Holds(BYTE condition, int order) {
    switch (condition) {
        case VER_EQUAL:
            return order == 0;
        case VER_GREATER:
            return order > 0;
        case VER_GREATER_EQUAL:
            return order >= 0;
        case VER_LESS:
            return order < 0;
        case VER_LESS_EQUAL:
            return order <= 0;
        // Also reached by 0, the condition of a type that was never put into the mask.
        default:
            return false;
    }
}

// Compares instead of subtracting, because the unsigned difference 5 - 6 would wrap to a large
// positive number.
int Order(DWORD actual, DWORD wanted) {
    return actual < wanted ? -1 : actual > wanted ? 1 : 0;
}

}  // namespace

WINBASEAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's size field tells which record it passed, so it is checked before anything is
    // written.
    DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    ConfiguredVersion v = Configured();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platform;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    // Only the longer record has these fields; writing them into the shorter one would run past
    // its end.
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = kNtWorkstation;
        ex->wReserved = 0;
    }
    return TRUE;
}

WINBASEAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    // The longer narrow record is 156 bytes: the 148-byte base and an 8-byte tail.
    if (size != sizeof(OSVERSIONINFOA) && size != kOsVersionInfoExASize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    ConfiguredVersion v = Configured();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platform;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    if (size == kOsVersionInfoExASize) {
        // The extended tail (service pack, suite, product type) follows the 148-byte base.
        BYTE* tail = reinterpret_cast<BYTE*>(info) + sizeof(OSVERSIONINFOA);
        std::memset(tail, 0, kOsVersionInfoExASize - sizeof(OSVERSIONINFOA));
        // Three 16-bit fields come first in the tail, so the product type is its byte 6.
        tail[6] = kNtWorkstation;
    }
    return TRUE;
}

// Low byte major, next byte minor, high word the build (bit 31 clear on NT).
WINBASEAPI DWORD WINAPI GetVersion(void) {
    ConfiguredVersion v = Configured();
    // Keeps 15 bits of the build, because the top bit of the high word tells the platform. Build
    // 2600 is 0x0A28, so 5.1.2600 on NT gives 0x0A280105.
    DWORD build = v.build & 0x7FFF;
    if (v.platform != VER_PLATFORM_WIN32_NT) build |= 0x8000;
    return (v.major & 0xFF) | ((v.minor & 0xFF) << 8) | (build << 16);
}

WINBASEAPI ULONGLONG WINAPI VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition) {
    // Cut to three bits first, so that a larger value cannot spill into the next type's field.
    condition &= kConditionMaskOfType;
    for (int i = 0; i < 8; ++i) {
        if (!(type_mask & (1u << i))) continue;
        int shift = i * kConditionBits;
        // The old field is cleared before the new one is set, so a repeated call replaces a
        // condition and leaves the other types alone. VER_GREATER_EQUAL (3) for the major version
        // gives 0x18, and adding it for the minor version gives 0x1B.
        condition_mask =
            (condition_mask & ~(kConditionMaskOfType << shift)) | (ULONGLONG(condition) << shift);
    }
    return condition_mask;
}

WINBASEAPI BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD type_mask,
                                          DWORDLONG condition_mask) {
    if (!info || type_mask == 0 || condition_mask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ConfiguredVersion v = Configured();
    bool ok = true;
    // Major, minor and the service pack form one ordered version: the first tested
    // part that differs decides, under its own condition.
    const struct {
        DWORD bit;
        DWORD actual, wanted;
    } ordered[] = {
        {VER_MAJORVERSION, v.major, info->dwMajorVersion},
        {VER_MINORVERSION, v.minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, 0, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, 0, info->wServicePackMinor},
    };
    BYTE last_condition = 0;
    bool decided = false;
    // For 10.0 against 5.1 the major numbers differ, so the loop stops there and never looks at 0
    // against 1. For 5.0 against 5.1 the majors are equal and the minor decides.
    for (const auto& part : ordered) {
        if (!(type_mask & part.bit)) continue;
        BYTE condition = ConditionOf(condition_mask, part.bit);
        last_condition = condition;
        int order = Order(part.actual, part.wanted);
        if (order != 0) {
            ok = Holds(condition, order);
            decided = true;
            break;
        }
    }
    // All tested parts were equal, so the last one's condition is applied to equality: 6.1 against
    // 6.1 passes VER_GREATER_EQUAL but fails VER_GREATER. If none of these parts was tested, the
    // result stays true for the checks below.
    if (!decided && last_condition != 0) ok = Holds(last_condition, 0);
    // The remaining parts are independent conditions that must all hold; the first failure skips
    // the rest.
    if (ok && (type_mask & VER_BUILDNUMBER))
        ok = Holds(ConditionOf(condition_mask, VER_BUILDNUMBER), Order(v.build, info->dwBuildNumber));
    if (ok && (type_mask & VER_PLATFORMID))
        ok = Holds(ConditionOf(condition_mask, VER_PLATFORMID), Order(v.platform, info->dwPlatformId));
    if (ok && (type_mask & VER_PRODUCT_TYPE))
        ok = Holds(ConditionOf(condition_mask, VER_PRODUCT_TYPE), Order(kNtWorkstation, info->wProductType));
    if (ok && (type_mask & VER_SUITENAME)) ok = info->wSuiteMask == 0;  // no suites installed
    if (!ok) {
        // Lets a caller tell a version that does not match from bad arguments, which also answer
        // FALSE.
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}
