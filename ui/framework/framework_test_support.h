// Test support of the dialog framework: a resource module of the test's own strings,
// found the way the driver finds kelvrs (the module's string 32767 names it), so each
// test states the texts and byte lists it depends on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "loader/resource_container.h"
#include "platform/testhooks.h"
#include "settings/services/module_services.h"
#include "testing/root_fixture.h"

namespace kelv::ui::testing {

using StringTable = std::vector<std::pair<uint16_t, std::u16string>>;

// A GlobalAlloc'ed copy of the text with its end, as option lists hold their texts.
inline WCHAR* GlobalText(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
    if (copy != nullptr) text.copy(copy, text.size());
    return copy;
}

// On a fixture of the test root: kelvrs as built made the resource module, found the way
// the driver finds it (a names module beside it names it).
template <class Base>
class BuiltKelvrsOn : public Base {
  protected:
    // The names module, for the caller to free; null on failure.
    HINSTANCE InstallBuiltKelvrs() {
        this->CopyBuildFile("kelvrs.xrs", "c/kelvtest");
        std::vector<platform::xrs::Resource> resources;
        for (auto& [block, bytes] :
             platform::xrs::BuildStringBlocks({{settings::kResourceModuleNameId, u"kelvrs.xrs"}}))
            resources.push_back({platform::xrs::kTypeString, block, 0, std::move(bytes)});
        const std::vector<uint8_t> container = platform::xrs::WriteContainer(resources);
        this->WriteHostFile("c/kelvtest/names.xrs", std::string(container.begin(), container.end()));
        HINSTANCE names = LoadLibraryExW(u"C:\\kelvtest\\names.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (names == nullptr) return nullptr;
        settings::ResetModuleState();
        settings::SetModuleInstance(names);
        return names;
    }
};

// On a fixture of the test root (`Base` derives from RootTest).
template <class Base = kelv::testing::RootTest>
class ResourceStringsTestOn : public Base {
  protected:
    static void SetUpTestSuite() {
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    }
    void SetUp() override {
        Base::SetUp();
        settings::ResetModuleState();
        saved_instance_ = settings::GetModuleInstance();
    }
    void TearDown() override {
        settings::ResetModuleState();
        settings::SetModuleInstance(saved_instance_);
        if (instance_ != nullptr) FreeLibrary(instance_);
        instance_ = nullptr;
        Base::TearDown();
    }
    // Makes `strings` the resource module's string table (replacing an earlier one), with
    // further resources (dialog templates, icons) when given.
    void InstallStrings(StringTable strings, std::vector<platform::xrs::Resource> extra = {}) {
        settings::ResetModuleState();
        if (instance_ != nullptr) FreeLibrary(instance_);
        const std::string name = "strings" + std::to_string(++generation_) + ".xrs";
        strings.emplace_back(settings::kResourceModuleNameId, std::u16string(name.begin(), name.end()));
        std::vector<platform::xrs::Resource> resources;
        for (auto& [block, bytes] : platform::xrs::BuildStringBlocks(strings))
            resources.push_back({platform::xrs::kTypeString, block, 0, std::move(bytes)});
        for (auto& resource : extra) resources.push_back(std::move(resource));
        const std::vector<uint8_t> container = platform::xrs::WriteContainer(resources);
        this->WriteHostFile("c/kelvtest/" + name, std::string(container.begin(), container.end()));
        const std::u16string path = u"C:\\kelvtest\\" + std::u16string(name.begin(), name.end());
        instance_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(instance_, nullptr);
        settings::SetModuleInstance(instance_);
    }

  private:
    HINSTANCE instance_ = nullptr;
    HINSTANCE saved_instance_ = nullptr;
    int generation_ = 0;
};

class ResourceStringsTest : public ResourceStringsTestOn<> {};

}  // namespace kelv::ui::testing
