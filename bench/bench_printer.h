// What the benchmarks that print share: a root of their own with the sample printer
// "Demo" added from the build's output folder, and its CreateDC DEVMODE.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/testhooks.h"
#include "program_folder.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace kelv::bench {

// Made on first use and removed at exit.
inline const std::string& Root() {
    // The initialiser runs once, however often Root is called, so the printer is added a single
    // time per process.
    static const std::string root = [] {
        char pattern[] = "/tmp/kelv-bench.XXXXXX";
        std::string r = mkdtemp(pattern);
        const std::string out = ProgramFolder();
        const std::string command = out + "/kelv --root " + r + " printer add Demo --driver-dir " + out +
                                    " --model " + out + "/KVC5500.DDD > /dev/null";
        // The command is a process of its own and gets the root as an argument; this process is
        // pointed at the same root only after the printer exists there.
        if (std::system(command.c_str()) != 0) std::abort();
        kelv::testhooks::SetRoot(r);
        std::atexit([] { std::filesystem::remove_all(Root()); });
        return r;
    }();
    return root;
}

// The CreateDC DEVMODE of the printer's defaults with the items given.
inline std::vector<BYTE> Devmode(const std::vector<std::pair<kelv::settings::DDMID, int64_t>>& items) {
    (void)Root();
    // A string of its own because OpenPrinterW takes a pointer to non-const characters.
    std::u16string name = u"Demo";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) std::abort();
    // 5920 is the 220 bytes of a DEVMODEW plus the 5700 set as dmDriverExtra below; the two
    // numbers must change together.
    std::vector<BYTE> form(5920, 0);
    auto* devmode = reinterpret_cast<kelv::settings::DriverDevmode*>(form.data());
    kelv::settings::PrinterData printer_data{};
    // The context is needed only to fill the defaults and load the printer's record. It is closed
    // before the items are applied, which work on the two structures alone.
    kelv::settings::ModelContext* context = kelv::settings::OpenModelContext(printer);
    (void)kelv::settings::FillDefaultSettings(context, devmode, &printer_data, name.c_str());
    (void)kelv::settings::LoadPrinterData(printer, &printer_data, context);
    (void)kelv::settings::CloseModelContext(context);
    for (const auto& [id, value] : items) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        // The read serves to learn the item's type and size, which the write needs; the value read
        // is dropped. A negative value is passed as its 64-bit pattern, so -1 becomes
        // 0xFFFFFFFFFFFFFFFF.
        if (kelv::settings::GetItemValue(id, devmode, &printer_data, &type, &size, &slot) != kelv::settings::kItemDone ||
            kelv::settings::SetItemValueDirect(devmode, &printer_data, id, type, size, static_cast<uint64_t>(value)) != 0)
            std::abort();
    }
    ClosePrinter(printer);
    devmode->dm.dmDriverExtra = 5700;
    const WORD marker = 24;
    // The marker goes directly behind the DriverDevmode, still inside the 5920 bytes, so it is
    // copied by offset rather than set through a member.
    std::memcpy(form.data() + sizeof(kelv::settings::DriverDevmode), &marker, sizeof marker);
    return form;
}

}  // namespace kelv::bench
