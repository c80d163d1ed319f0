// A root with the sample printer installed from the build, this process acting as the
// graphics module (its module instance is the installed kelvgr, whose string table
// names kelvdq), and CreateDC DEVMODEs built from the printer's defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/jobs/pdev.h"
#include "device/jobs/settings_glue.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/storage/printer_data.h"
#include "testing/keep_mapped.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "win/windows.h"

namespace kelv::graphics::testing {

inline constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
inline constexpr char kDriverHostFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

class SamplePrinterTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        std::u16string name = PrinterName();
        const std::string model = ModelFile();
        const std::string built = BuildOut() + "/";
        if (model.rfind(built, 0) == 0 && model.find('/', built.size()) == std::string::npos) {
            // A built model: installed once per program and copied into this root.
            const auto run = kelv::testing::AddPrinterFromTemplate(root(), std::string(name.begin(), name.end()),
                                                                   model.substr(built.size()));
            ASSERT_EQ(run.status, 0) << run.out;
        } else {
            const auto run = RunKelv("printer add " + std::string(name.begin(), name.end()) + " --driver-dir " +
                                     BuildOut() + " --model " + model);
            ASSERT_EQ(run.status, 0) << run.out;
        }
        ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
        // The settings-access library is loaded and freed at every device start and end.
        kelv::testing::KeepMapped(root() + "/" + kDriverHostFolder + "libkelvdq.so");
        module_ = LoadLibraryW((std::u16string(kDriverFolder) + u"libkelvgr.so").c_str());
        ASSERT_NE(module_, nullptr);
        settings::SetModuleKind(settings::ModuleKind::kGraphics);
        settings::SetModuleInstance(module_);
        for (int slot = 0; slot < 8; ++slot) ASSERT_TRUE(settings::CreateModuleLock(slot));
    }
    void TearDown() override {
        if (printer_ != nullptr) ClosePrinter(printer_);
        settings::ResetModuleState();
        for (int slot = 0; slot < 8; ++slot) settings::DeleteModuleLock(slot);
        settings::SetModuleInstance(nullptr);
        settings::SetModuleKind(settings::ModuleKind::kUserInterface);
        // The driver's libraries are the same files in every case: mapped once per program.
        kelv::testing::KeepLibrariesOfRootMapped(root());
        if (module_ != nullptr) FreeLibrary(module_);
        RootTest::TearDown();
    }

    // The model file the printer is added with (a host path) and the printer's name; the
    // sample as "Demo" by default.
    virtual std::string ModelFile() { return BuildOut() + "/KVC5500.DDD"; }
    virtual std::u16string PrinterName() { return u"Demo"; }

    // Sets an item of the device's settings in the item's own type.
    static void Set(Pdev* pdev, DDMID id, int64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(id, &pdev->devmode, pdev->printer_data, &type, &size, &slot),
                  settings::kItemDone)
            << id;
        ASSERT_EQ(settings::SetItemValueDirect(&pdev->devmode, pdev->printer_data, id, type, size,
                                               static_cast<uint64_t>(value)),
                  0)
            << id;
    }

    // The printer's default DEVMODE, changed by `edit`, in the CreateDC form.
    std::vector<BYTE> CreateDcDevmode(const std::function<void(DriverDevmode*, PrinterData*)>& edit = {}) {
        std::vector<BYTE> form(kCreateDcDevmodeBytes, 0);
        auto* devmode = reinterpret_cast<DriverDevmode*>(form.data());
        PrinterData printer_data{};
        settings::ModelContext* context = settings::OpenModelContext(printer_);
        EXPECT_NE(context, nullptr);
        (void)settings::FillDefaultSettings(context, devmode, &printer_data, PrinterName().c_str());
        (void)settings::CloseModelContext(context);
        if (edit) edit(devmode, &printer_data);
        devmode->dm.dmDriverExtra = static_cast<WORD>(kCreateDcDevmodeBytes - sizeof(DEVMODEW));
        const WORD marker = kCreateDcTailMarker;
        std::memcpy(form.data() + sizeof(DriverDevmode), &marker, sizeof marker);
        return form;
    }

    static void UseForm(DriverDevmode* d, const char16_t* name, short paper_size, short width, short length) {
        d->dm.dmFields |= 0x10000 | 0x2 | 0x4 | 0x8;
        std::memset(d->dm.dmFormName, 0, sizeof d->dm.dmFormName);
        std::memcpy(d->dm.dmFormName, name, std::char_traits<char16_t>::length(name) * 2);
        d->dm.dmPaperSize = paper_size;
        d->dm.dmPaperWidth = width;
        d->dm.dmPaperLength = length;
    }

    Pdev* Enable(std::vector<BYTE>& devmode, GDIINFO* gdi, DEVINFO* dev) {
        HSURF patterns[6] = {};
        std::u16string name = PrinterName();
        return reinterpret_cast<Pdev*>(EnablePdev(reinterpret_cast<DEVMODEW*>(devmode.data()), name.data(), 6,
                                                  patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(gdi),
                                                  sizeof(DEVINFO), dev, reinterpret_cast<HDEV>(this), name.data(),
                                                  printer_));
    }

    HANDLE printer_ = nullptr;
    HMODULE module_ = nullptr;
};

}  // namespace kelv::graphics::testing
