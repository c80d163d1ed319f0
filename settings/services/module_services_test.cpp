// Module locks, module folder, the resource module's reference count and the version
// tests.
#include "settings/services/module_services.h"

#include <gtest/gtest.h>

#include <thread>

#include "settings/services/module_test_support.h"
#include "platform/testhooks.h"

namespace kelv::settings {
namespace {

// Drives the module services through their public functions, with the fixture giving each test
// cleared caches, the user-interface profile and its seven locks. Tests that need a folder or a
// resource module first call InstallDriverModule, which copies files into the test root and sets
// the module instance. The services keep process-wide state, so a table-driven test has to reset
// or switch that state itself between its cases.
class ModuleServicesTest : public ModuleFixture {};

TEST_F(ModuleServicesTest, LockSlotsPerModule) {
    struct Case {
        ModuleKind kind;
        int slots;
    };
    for (const Case& c : {Case{ModuleKind::kUserInterface, 7}, Case{ModuleKind::kGraphics, 8}}) {
        SetModuleKind(c.kind);
        EXPECT_EQ(GetModuleLockCount(), c.slots);
        // The fixture has already created slots 0 to 6, so this also requires that creating an
        // existing slot succeeds; only slot 7 of the graphics round is new.
        for (int slot = 0; slot < c.slots; ++slot) EXPECT_TRUE(CreateModuleLock(slot)) << slot;
        EXPECT_FALSE(CreateModuleLock(c.slots));
        EXPECT_FALSE(CreateModuleLock(-1));
        // Out of range or absent slots are skipped without harm.
        EnterModuleLock(c.slots);
        LeaveModuleLock(c.slots);
    }
    SetModuleKind(ModuleKind::kUserInterface);
    EXPECT_EQ(VersionCacheLockSlot(), 5);
    SetModuleKind(ModuleKind::kGraphics);
    EXPECT_EQ(VersionCacheLockSlot(), 6);
    // Number 5 is the version cache slot in one profile and the local time slot in the other, so
    // slot numbers must be fetched after the profile is set.
    EXPECT_EQ(LocaltimeLockSlot(), 5);
}

TEST_F(ModuleServicesTest, LockExcludesOtherThreadsAndIsReentrant) {
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            ModuleLockGuard outer(3);
            // Taking slot 3 twice on one thread would hang if the lock were not recursive. The
            // outer guard still holds it after the inner one leaves, and two threads of 2000
            // rounds must give exactly 4000.
            ModuleLockGuard inner(3);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
    DeleteModuleLock(3);
    EnterModuleLock(3);  // a deleted slot is skipped
    LeaveModuleLock(3);
    EXPECT_TRUE(CreateModuleLock(3));
}

TEST_F(ModuleServicesTest, ModuleDirectoryNeedsRoomForAWholePath) {
    InstallDriverModule();
    WCHAR buffer[261] = {};
    // 520 bytes are 260 UTF-16 units, the Windows MAX_PATH; 518 is one unit short and is refused
    // even though this folder's text would fit.
    EXPECT_FALSE(GetModuleDirectory(buffer, 518));
    EXPECT_FALSE(GetModuleDirectory(nullptr, 520));
    ASSERT_TRUE(GetModuleDirectory(buffer, 520));
    EXPECT_EQ(std::u16string(buffer), kDriverFolderW);
}

TEST_F(ModuleServicesTest, ResourceModuleIsLoadedOnceAndFreedOnce) {
    InstallDriverModule();
    AcquireResourceModule();
    const HINSTANCE first = GetResourceModule();
    ASSERT_NE(first, nullptr);
    AcquireResourceModule();
    AcquireResourceModule();
    // Three acquires make three references: the GetResourceModule call between them found the
    // module loaded and added none.
    EXPECT_EQ(GetResourceModuleRefCount(), 3);
    EXPECT_EQ(GetResourceModuleHandle(), first);
    WCHAR text[64] = {};
    EXPECT_GT(LoadStringW(first, 1, text, 64), 0);  // a text of the resource module
    ReleaseResourceModule();
    ReleaseResourceModule();
    EXPECT_EQ(GetResourceModuleRefCount(), 1);
    ReleaseResourceModule();
    EXPECT_EQ(GetResourceModuleRefCount(), 0);
    ReleaseResourceModule();  // a fourth release does nothing
    EXPECT_EQ(GetResourceModuleRefCount(), 0);
    // Asking for the handle loads it again and keeps that reference.
    EXPECT_NE(GetResourceModule(), nullptr);
    EXPECT_EQ(GetResourceModuleRefCount(), 1);
}

TEST_F(ModuleServicesTest, ResourceModuleMissingCountsNothing) {
    struct Case {
        const char* what;
        bool own_strings;
        bool resource_module;
    };
    for (const Case& c :
         {Case{"own string 32767 missing", false, true}, Case{"resource file missing", true, false}}) {
        SCOPED_TRACE(c.what);
        InstallDriverModule(c.own_strings, c.resource_module);
        EXPECT_EQ(GetResourceModule(), nullptr);
        AcquireResourceModule();
        EXPECT_EQ(GetResourceModuleRefCount(), 0);
        // The first case leaves a resource file in the folder, so state, library and folder all go
        // before the second case. Clearing module_ keeps TearDown from freeing the library twice.
        ResetModuleState();
        FreeLibrary(module_);
        module_ = nullptr;
        std::filesystem::remove_all(std::filesystem::path(root()) / kDriverFolder);
    }
}

TEST_F(ModuleServicesTest, VersionCodesAndTests) {
    struct Case {
        DWORD major, minor, platform;
        WORD code;
        int level2;
        BOOL xp, vista;
    };
    // The last row has platform 0: its code is 0, yet the level and XP tests are expected to pass
    // on the version numbers.
    const Case cases[] = {
        {3, 95, 1, 0x100, 0, FALSE, FALSE}, {4, 0, 1, 0x101, 0, FALSE, FALSE},
        {4, 10, 1, 0x102, 1, FALSE, FALSE}, {3, 51, 2, 0x200, 0, FALSE, FALSE},
        {4, 0, 2, 0x201, 0, FALSE, FALSE},  {5, 0, 2, 0x202, 1, FALSE, FALSE},
        {5, 1, 2, 0x202, 1, TRUE, FALSE},   {6, 0, 2, 0x202, 1, TRUE, TRUE},
        {10, 0, 2, 0x202, 1, TRUE, TRUE},   {5, 1, 0, 0, 1, TRUE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " platform " << c.platform);
        kelv::testhooks::SetOsVersion(c.major, c.minor, 1000, c.platform);
        ResetModuleState();
        // No row expects 0xFFFF, so a call that leaves the code unwritten is noticed.
        WORD code = 0xFFFF;
        EXPECT_EQ(GetOsVersionCode(&code), 1);
        EXPECT_EQ(code, c.code);
        WORD level = 0;
        EXPECT_EQ(IsOsLevel2OrLater(&level), c.level2);
        if (c.level2 == 1) {
            EXPECT_EQ(level, 0x200);
        }
        EXPECT_EQ(IsWindowsXpOrLater(), c.xp);
        EXPECT_EQ(IsWindowsVistaOrLater(), c.vista);
    }
    EXPECT_EQ(GetOsVersionCode(nullptr), -1);
    // The answers are computed once per process.
    kelv::testhooks::SetOsVersion(10, 0, 1000, 2);
    ResetModuleState();
    EXPECT_TRUE(IsWindowsVistaOrLater());
    // No reset follows this change, so the next answer must still be the one for 10.0.
    kelv::testhooks::SetOsVersion(5, 0, 1000, 2);
    EXPECT_TRUE(IsWindowsVistaOrLater());
}

}  // namespace
}  // namespace kelv::settings
