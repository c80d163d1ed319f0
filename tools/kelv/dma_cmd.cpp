// kelv dma NAME get|set ID [VALUE] [--devmode FILE]: reads or writes one setting of a
// printer the way an application does it: it loads the installed settings-access
// library ("kelvdq.dll"), takes the printer's default DEVMODE and printer record into
// its own handle and calls the DMA_ functions by their public identifier (hex 0x...
// or decimal). Numbers, strings and fonts ("FACE,HEIGHT,WEIGHT") are told apart by
// the library's own enumeration. Changed printer-wide settings are saved as the
// driver saves them; a DEVMODE stays the application's: with --devmode it is read
// from FILE when that exists and written back to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "driver_module.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_engine.h"
#include "settings/model/model_context.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/user_settings.h"
#include "settingsaccess/dma_api.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;
namespace dma = kelv::settingsaccess;

// The API as an application binds it.
struct Api {
    HMODULE module = nullptr;
    decltype(&DMA_EnumDMAID_ByTargetInfo) enumerate = nullptr;
    decltype(&DMA_GetValue) get_value = nullptr;
    decltype(&DMA_SetValue) set_value = nullptr;
    decltype(&DMA_GetStringData_StrLength) get_string = nullptr;
    decltype(&DMA_SetStringData) set_string = nullptr;
    decltype(&DMA_GetLogFontData) get_font = nullptr;
    decltype(&DMA_SetLogFontData) set_font = nullptr;

    template <typename T>
    bool Bind(T* slot, const char* name) {
        *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        return *slot != nullptr;
    }
    bool Load() {
        module = LoadLibraryW(u"kelvdq.dll");
        return module != nullptr && Bind(&enumerate, "DMA_EnumDMAID_ByTargetInfo") &&
               Bind(&get_value, "DMA_GetValue") && Bind(&set_value, "DMA_SetValue") &&
               Bind(&get_string, "DMA_GetStringData_StrLength") && Bind(&set_string, "DMA_SetStringData") &&
               Bind(&get_font, "DMA_GetLogFontData") && Bind(&set_font, "DMA_SetLogFontData");
    }
    ~Api() {
        if (module != nullptr) FreeLibrary(module);
    }
};

enum class Kind { kUnknown, kNumber, kString, kFont };

// The kind of an identifier from the library's enumeration; set-only identifiers
// (passcode aliases, fax-block texts) are strings.
Kind KindOf(const Api& api, dma::DMAHandle* handle, DWORD id) {
    if ((id >= 0x9001 && id <= 0x900A) || id == dma::kFaxCoverLineId || id == dma::kFaxCoverNotesId)
        return Kind::kString;
    WORD count = 0;
    if (api.enumerate(handle, dma::kTargetAll, &count, nullptr) != dma::kDmaBufferTooSmall) return Kind::kUnknown;
    std::vector<dma::DMAIDInfo> ids(count);
    if (api.enumerate(handle, dma::kTargetAll, &count, ids.data()) != dma::kDmaOk) return Kind::kUnknown;
    for (const dma::DMAIDInfo& info : ids) {
        if (info.id != id) continue;
        return (info.access & 1) ? Kind::kString : (info.access & 2) ? Kind::kFont : Kind::kNumber;
    }
    return Kind::kUnknown;
}

int Show(const Api& api, dma::DMAHandle* handle, DWORD id, Kind kind) {
    dma::DMAResult rc = 0;
    if (kind == Kind::kNumber) {
        LONG value = 0;
        rc = api.get_value(handle, id, &value);
        if (rc == dma::kDmaOk) std::printf("0x%04X = %ld\n", static_cast<unsigned>(id), static_cast<long>(value));
    } else if (kind == Kind::kString) {
        DWORD size = 0;
        rc = api.get_string(handle, id, nullptr, &size);
        if (rc == dma::kDmaBufferTooSmall) {
            std::vector<char> text(size + 1, 0);
            rc = api.get_string(handle, id, text.data(), &size);
            if (rc == dma::kDmaOk) std::printf("0x%04X = \"%s\"\n", static_cast<unsigned>(id), text.data());
        }
    } else {
        dma::DMALogFontA font{};
        DWORD size = sizeof font;
        rc = api.get_font(handle, id, &font, &size);
        if (rc == dma::kDmaOk)
            std::printf("0x%04X = font \"%s\", height %ld, weight %ld, italic %u, charset %u\n",
                        static_cast<unsigned>(id), font.lfFaceName, static_cast<long>(font.lfHeight),
                        static_cast<long>(font.lfWeight), font.lfItalic, font.lfCharSet);
    }
    if (rc != dma::kDmaOk) {
        std::fprintf(stderr, "kelv dma: 0x%04X cannot be read (result %ld)\n", static_cast<unsigned>(id),
                     static_cast<long>(rc));
        return 1;
    }
    return 0;
}

dma::DMAResult Change(const Api& api, dma::DMAHandle* handle, DWORD id, Kind kind, const std::string& value) {
    if (kind == Kind::kNumber) {
        char* end = nullptr;
        const long long number = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || *end != 0 || number < INT32_MIN || number > UINT32_MAX) return dma::kDmaBadArgument;
        return api.set_value(handle, id, static_cast<LONG>(number));
    }
    if (kind == Kind::kString) return api.set_string(handle, id, value.c_str(), static_cast<DWORD>(value.size() + 1));
    dma::DMALogFontA font{};
    DWORD size = sizeof font;
    if (dma::DMAResult rc = api.get_font(handle, id, &font, &size); rc != dma::kDmaOk) return rc;
    const size_t comma = value.find(',');
    const std::string face = value.substr(0, comma);
    if (face.size() >= sizeof font.lfFaceName) return dma::kDmaTooLong;
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, face.data(), face.size());
    if (comma != std::string::npos) {
        font.lfHeight = static_cast<LONG>(std::strtol(value.c_str() + comma + 1, nullptr, 10));
        const size_t second = value.find(',', comma + 1);
        if (second != std::string::npos) font.lfWeight = static_cast<LONG>(std::strtol(value.c_str() + second + 1, nullptr, 10));
    }
    return api.set_font(handle, id, &font, sizeof font);
}

bool ReadDevmodeFile(const std::string& path, DriverDevmode* devmode) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof *devmode) return false;
    std::memcpy(devmode, bytes.data(), sizeof *devmode);
    return true;
}

// Saves the printer record as the driver does, the user's own items in the user's store.
bool SavePrinterRecord(const std::string& name, ModelContext* context, PrinterData* record) {
    std::u16string wide = Wide(name);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    if (!OpenPrinterW(wide.data(), &admin, &defaults)) return false;
    UserSettingInfo info{};
    const bool ok = SavePrinterData(admin, record, context, TRUE) &&
                    ExtractUserSettingInfo(admin, context, record, &info) &&
                    StoreUserSettingInfo(admin, context, &info, kUserSectionsAll);
    ClosePrinter(admin);
    return ok;
}

int Run(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::string devmode_file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--devmode" && i + 1 < args.size())
            devmode_file = args[++i];
        else
            words.push_back(args[i]);
    }
    const bool get = words.size() == 3 && words[1] == "get";
    const bool set = words.size() == 4 && words[1] == "set";
    char* end = nullptr;
    const unsigned long id = words.size() >= 3 ? std::strtoul(words[2].c_str(), &end, 0) : 0;
    if ((!get && !set) || end == words[2].c_str() || *end != 0 || id == 0 || id > 0xFFFF) {
        std::fprintf(stderr, "usage: kelv dma NAME get|set ID [VALUE] [--devmode FILE]\n");
        return 2;
    }
    const std::string& name = words[0];
    std::u16string wide = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(wide.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv dma: no printer \"%s\" (error %u)\n", name.c_str(),
                     static_cast<unsigned>(GetLastError()));
        return 1;
    }
    const DriverModuleScope driver_module;
    Api api;
    ModelContext* context = OpenModelContext(printer);
    if (context == nullptr || !api.Load()) {
        if (context != nullptr) CloseModelContext(context);
        ClosePrinter(printer);
        std::fprintf(stderr, "kelv dma: the driver of \"%s\" %s\n", name.c_str(),
                     context == nullptr ? "has no readable model data file" : "has no settings-access library");
        return 1;
    }
    // The application's own copies: the printer's default DEVMODE and printer record.
    auto devmode = std::make_unique<DriverDevmode>();
    auto printer_data = std::make_unique<PrinterData>();
    std::memset(devmode.get(), 0, sizeof *devmode);
    std::memset(printer_data.get(), 0, sizeof *printer_data);
    (void)FillDefaultSettings(context, devmode.get(), printer_data.get(), wide.c_str());
    if (devmode_file.empty() || !ReadDevmodeFile(devmode_file, devmode.get())) {
        LONG size = static_cast<LONG>(kDevmodeBaseBytes);
        BOOL ok = FALSE;
        if (PRINTER_INFO_2W* info = GetPrinterDefaultDevmode(printer, context, &devmode->dm, &size, &ok))
            GlobalFree(info);
    }
    const bool loaded = LoadPrinterData(printer, printer_data.get(), context) != FALSE;
    dma::DMAHandle handle{};
    WCHAR* model = GetModelName(context, nullptr);
    if (model != nullptr) {
        std::strncpy(handle.model_name, Narrow(model).c_str(), sizeof handle.model_name - 1);
        GlobalFree(model);
    }
    handle.devmode = devmode.get();
    handle.printer_data = printer_data.get();

    int status = 0;
    const Kind kind = KindOf(api, &handle, static_cast<DWORD>(id));
    if (kind == Kind::kUnknown) {
        std::fprintf(stderr, "kelv dma: 0x%04lX is not a setting identifier\n", id);
        status = 1;
    } else if (get) {
        status = Show(api, &handle, static_cast<DWORD>(id), kind);
    } else {
        const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(printer_data.get()),
                                          reinterpret_cast<uint8_t*>(printer_data.get()) + sizeof *printer_data);
        const dma::DMAResult rc = Change(api, &handle, static_cast<DWORD>(id), kind, words[3]);
        if (rc != dma::kDmaOk) {
            std::fprintf(stderr, "kelv dma: 0x%04lX cannot be set to \"%s\" (result %ld)\n", id, words[3].c_str(),
                         static_cast<long>(rc));
            status = 1;
        } else {
            const bool printer_wide =
                std::memcmp(before.data(), printer_data.get(), sizeof *printer_data) != 0;
            if (printer_wide && !loaded) {
                std::fprintf(stderr, "kelv dma: the printer data of \"%s\" cannot be read; it is not saved over\n",
                             name.c_str());
                status = 1;
            } else if (printer_wide && !SavePrinterRecord(name, context, printer_data.get())) {
                std::fprintf(stderr, "kelv dma: the printer data of \"%s\" could not be saved\n", name.c_str());
                status = 1;
            } else {
                if (printer_wide) std::printf("printer data saved\n");
                if ((id < 0x9001 || id > 0x900A) && id != dma::kFaxCoverLineId && id != dma::kFaxCoverNotesId)
                    status = Show(api, &handle, static_cast<DWORD>(id), kind);
                else
                    std::printf("0x%04lX set\n", id);
                if (!devmode_file.empty()) {
                    std::ofstream out(devmode_file, std::ios::binary);
                    out.write(reinterpret_cast<const char*>(devmode.get()), sizeof *devmode);
                    if (!out) {
                        std::fprintf(stderr, "kelv dma: %s cannot be written\n", devmode_file.c_str());
                        status = 1;
                    }
                }
            }
        }
    }
    CloseModelContext(context);
    ClosePrinter(printer);
    return status;
}

const CommandRegistrar kRegistrar(
    {"dma",
     "dma NAME get|set ID [VALUE] [--devmode FILE] (one setting by public identifier through the "
     "settings-access library, as an application reads and writes it)",
     Run});

}  // namespace
}  // namespace kelv::tool
