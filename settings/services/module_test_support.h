// Test support: a driver module installed in the test root's driver folder (kelvdq,
// with its own string table beside it and the resource module), made this module's
// instance, with the module locks created.
#pragma once

#include <filesystem>
#include <string>

#include "settings/services/module_services.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::settings {

inline constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";
inline constexpr char16_t kDriverFolderW[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

class ModuleFixture : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        ResetModuleState();
        SetModuleKind(ModuleKind::kUserInterface);
        for (int slot = 0; slot < GetModuleLockCount(); ++slot) ASSERT_TRUE(CreateModuleLock(slot));
    }
    void TearDown() override {
        ResetModuleState();
        if (module_ != nullptr) FreeLibrary(module_);
        for (int slot = 0; slot < 8; ++slot) DeleteModuleLock(slot);
        RootTest::TearDown();
    }
    void Install(const std::string& built, const std::string& name) const {
        const std::filesystem::path target = std::filesystem::path(root()) / kDriverFolder / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / built, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Installs the driver module (with or without its own strings) and makes it ours.
    void InstallDriverModule(bool own_strings = true, bool resource_module = true) {
        Install("libkelvdq.so", "libkelvdq.so");
        if (own_strings) Install("settings_own_strings.xrs", "kelvdq.xrs");
        if (resource_module) Install("kelvrs.xrs", "kelvrs.xrs");
        module_ = LoadLibraryW(u"kelvdq.dll");
        ASSERT_NE(module_, nullptr);
        SetModuleInstance(reinterpret_cast<HINSTANCE>(module_));
    }

    HMODULE module_ = nullptr;
};

}  // namespace kelv::settings
