// kelv dma NAME get|set ID [VALUE] [--devmode FILE]: reads or writes one setting of a
// printer the way an application does it: it loads the installed settings-access
// library ("kelvdq.dll"), takes the printer's default DEVMODE and printer record into
// its own handle and calls the DMA_ functions by their public identifier (hex 0x...
// or decimal). Numbers, strings and fonts ("FACE,HEIGHT,WEIGHT") are told apart by
// the library's own enumeration. Changed printer-wide settings are saved as the
// driver saves them; a DEVMODE stays the application's: with --devmode it is read
// from FILE when that exists and written back to it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "platform/testhooks.h"
#include "device_text.h"
#include "driver_module.h"
#include "item_change.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_engine.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/model/model_context.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/printer_data_lock.h"
#include "settings/storage/user_settings.h"
#include "settingsaccess/dma_api.h"
#include "settingsaccess/dma_ids.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

using namespace kelv::settings;
namespace dma = kelv::settingsaccess;

constexpr char kMaskedValue[] = "********";

// The API as an application binds it.
struct Api {
    HMODULE module = nullptr;
    decltype(&DMA_EnumDMAID_ByTargetInfo) enumerate = nullptr;
    decltype(&DMA_GetValue) get_value = nullptr;
    decltype(&DMA_SetValue) set_value = nullptr;
    decltype(&DMA_GetStringData_StrLength) get_string = nullptr;
    decltype(&DMA_GetStringData) get_fax_text = nullptr;  // the fax-block texts are read only here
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
               Bind(&get_string, "DMA_GetStringData_StrLength") && Bind(&get_fax_text, "DMA_GetStringData") &&
               Bind(&set_string, "DMA_SetStringData") &&
               Bind(&get_font, "DMA_GetLogFontData") && Bind(&set_font, "DMA_SetLogFontData");
    }
    ~Api() {
        if (module != nullptr) FreeLibrary(module);
    }
};

enum class Kind { kUnknown, kNumber, kString, kFont };

// What a result of the library means for the person who ran the command.
std::string ResultText(dma::DMAResult rc) {
    const char* why = "refused";
    switch (rc) {
        case dma::kDmaUnmapped:
            why = "not a setting of this printer";
            break;
        case dma::kDmaNotAllowed:
            why = "the setting cannot be changed this way";
            break;
        case dma::kDmaWrongKind:
        case dma::kDmaIsLogFont:
        case dma::kDmaTypeUnsupported:
            why = "the value is not of the setting's kind";
            break;
        case dma::kDmaTooLong:
            why = "the text is longer than the setting holds";
            break;
        case dma::kDmaBadArgument:
            why = "the setting does not take this value";
            break;
        default:
            break;
    }
    return std::string(why) + " (result " + std::to_string(rc) + ")";
}

bool IsFaxText(DWORD id) {
    return id == dma::kFaxCoverLineId || id == dma::kFaxCoverNotesId;
}

// The kind of an identifier from the library's enumeration; set-only identifiers
// (passcode aliases, fax-block texts) are strings.
Kind KindOf(const Api& api, dma::DMAHandle* handle, DWORD id) {
    if ((id >= 0x9001 && id <= 0x900A) || IsFaxText(id)) return Kind::kString;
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
        const auto get = IsFaxText(id) ? api.get_fax_text : api.get_string;
        DWORD size = 0;
        rc = get(handle, id, nullptr, &size);
        if (rc == dma::kDmaBufferTooSmall) {
            std::vector<char> text(size + 1, 0);
            rc = get(handle, id, text.data(), &size);
            // Passcodes are never printed, in clear or scrambled.
            if (rc == dma::kDmaOk && text[0] != 0 && IsSecretItem(dma::DMAIDToItem(id)))
                std::printf("0x%04X = %s\n", static_cast<unsigned>(id), kMaskedValue);
            else if (rc == dma::kDmaOk)
                std::printf("0x%04X = \"%s\"\n", static_cast<unsigned>(id),
                            Printable(Utf8FromAnsi(text.data()).c_str()).c_str());
        }
    } else {
        dma::DMALogFontA font{};
        DWORD size = sizeof font;
        rc = api.get_font(handle, id, &font, &size);
        if (rc == dma::kDmaOk)
            std::printf("0x%04X = font \"%s\", height %ld, weight %ld, italic %u, charset %u\n",
                        static_cast<unsigned>(id), Printable(Utf8FromAnsi(font.lfFaceName).c_str()).c_str(),
                        static_cast<long>(font.lfHeight), static_cast<long>(font.lfWeight), font.lfItalic,
                        font.lfCharSet);
    }
    if (rc != dma::kDmaOk) {
        std::fprintf(stderr, "kelv dma: 0x%04X cannot be read: %s\n", static_cast<unsigned>(id),
                     ResultText(rc).c_str());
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

// How the caller's DEVMODE file holds it: no file yet (one is written in the full
// form), the full form this command writes (the DEVMODE and its settings-package part
// behind it), or a DEVMODE of its declared size alone, as an application keeps one.
enum class DevmodeForm { kNoFile, kFull, kDeclared };

// Reads the caller's DEVMODE and brings it into the current layout as the driver's
// DEVMODE conversion does. False with the reason for a file that holds no DEVMODE of
// this driver at its declared size: such a file is never written over.
bool ReadDevmodeFile(const std::string& path, const std::u16string& printer, ModelContext* context,
                     DriverDevmode* devmode, DevmodeForm* form, std::string* why) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        *form = DevmodeForm::kNoFile;
        return true;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        *why = "is not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes;
    const auto length = std::filesystem::file_size(path, error);
    if (!in || error || length > (1u << 20)) {
        *why = !in || error ? "cannot be read" : "is too large for a DEVMODE";
        return false;
    }
    bytes.resize(length);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) {
        *why = "cannot be read";
        return false;
    }
    constexpr size_t kDeclaredSizesEnd = 72;  // dmSize and dmDriverExtra end here
    if (bytes.size() < kDeclaredSizesEnd) {
        *why = "is too short for a DEVMODE (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const auto word = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    const size_t declared = word(68) + word(70);
    const bool full = bytes.size() == sizeof *devmode && declared == kDevmodeBaseBytes;
    if (!full && bytes.size() != declared) {
        *why = "holds " + std::to_string(bytes.size()) + " bytes where its DEVMODE declares " +
               std::to_string(declared) + "; it is not a DEVMODE";
        return false;
    }
    // The conversion reads a full-size DEVMODE: the declared bytes, zeros behind them.
    std::vector<char> input(std::max(bytes.size(), sizeof *devmode), 0);
    std::memcpy(input.data(), bytes.data(), bytes.size());
    LONG size = static_cast<LONG>(kDevmodeBaseBytes);
    const int rc = ConvertDevmodeRequest(printer.c_str(), context, reinterpret_cast<const DEVMODEW*>(input.data()),
                                         &devmode->dm, &size, kConvertModeConvert);
    if (rc != kRequestConverted && rc != kRequestCopied) {
        *why = "holds no DEVMODE of this printer's driver";
        return false;
    }
    if (full)
        std::memcpy(reinterpret_cast<char*>(devmode) + kDevmodeBaseBytes, bytes.data() + kDevmodeBaseBytes,
                    sizeof *devmode - kDevmodeBaseBytes);
    *form = full ? DevmodeForm::kFull : DevmodeForm::kDeclared;
    return true;
}

// Saves the changes made to the printer record as the driver does, on the record as it
// stands (another process may have stored it since `before` was loaded), the user's own
// items in the user's store. False with the last error.
bool SavePrinterRecord(const std::string& name, ModelContext* context, const PrinterData* before,
                       PrinterData* record) {
    std::u16string wide = Wide(name);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    if (!OpenPrinterW(wide.data(), &admin, &defaults)) return false;
    const bool ok = UpdatePrinterData(admin, context, before, record, TRUE) != FALSE;
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    ClosePrinter(admin);
    SetLastError(error);
    return ok;
}

// Keeps the fax texts changed in the handle's fax block (`block` against `before`, the
// block as read) on the printer's fax send list as it stands now: another process may
// have stored its recipients or its other text since. Under the lock every writer of the
// printer's data takes. `stored`: whether a send list was stored when `before` was read;
// a list that was and now cannot be read is not written over.
bool SaveFaxTexts(const std::string& name, const std::vector<BYTE>& before, const std::vector<BYTE>& block,
                  bool stored) {
    std::u16string wide = Wide(name);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    if (!OpenPrinterW(wide.data(), &admin, &defaults)) return false;
    bool ok = false;
    DWORD error = ERROR_SUCCESS;
    {
        PrinterDataLock lock;
        std::vector<BYTE> now(before.begin(), before.begin() + kFaxBlockHeaderBytes);
        uint16_t recipients = 0;
        BYTE* current = lock.held() ? FetchFaxSendListBlock(admin, 0, 0, nullptr, &recipients) : nullptr;
        if (current != nullptr) {
            now.assign(current, current + kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * recipients);
            (void)FreeFaxSendListBlock(current);
        }
        if (!lock.held()) {
            error = lock.error();
        } else if (current == nullptr && stored) {
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_DATA;
        } else {
            for (size_t i = 0; i < kFaxBlockHeaderBytes; ++i)
                if (block[i] != before[i]) now[i] = block[i];
            ok = SaveFaxSendListBlock(admin, 0, nullptr, now.data(), static_cast<DWORD>(now.size())) != FALSE;
            if (!ok) error = GetLastError();
        }
    }
    ClosePrinter(admin);
    SetLastError(error);
    return ok;
}

int Run(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::string devmode_file, value_file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--devmode" && i + 1 < args.size())
            devmode_file = args[++i];
        else if (args[i] == "--value-file" && i + 1 < args.size())
            value_file = args[++i];
        else
            words.push_back(args[i]);
    }
    const bool get = words.size() == 3 && words[1] == "get" && value_file.empty();
    const bool set = words.size() == (value_file.empty() ? 4u : 3u) && words[1] == "set";
    char* end = nullptr;
    const unsigned long id = words.size() >= 3 ? std::strtoul(words[2].c_str(), &end, 0) : 0;
    if ((get || set) && (end == words[2].c_str() || *end != 0 || id == 0 || id > 0xFFFF)) {
        std::fprintf(stderr, "kelv dma: %s is not a setting identifier: a number from 0x0001 to 0xFFFF, such as 0x0129\n",
                     words[2].c_str());
        return 2;
    }
    if (!get && !set) {
        std::fprintf(stderr, "usage: kelv dma NAME get|set ID [VALUE | --value-file FILE|-] [--devmode FILE]\n");
        return 2;
    }
    if (set && !value_file.empty()) {
        // A passcode need not stand on the command line.
        std::string line, why;
        if (!ReadValueLine(value_file, &line, &why)) {
            std::fprintf(stderr, "kelv dma: %s\n", why.c_str());
            return 2;
        }
        words.push_back(line);
    }
    const std::string& name = words[0];
    std::u16string wide = Wide(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(wide.data(), &printer, nullptr)) {
        std::fprintf(stderr, "kelv dma: %s\n", OpenPrinterFailure(name, GetLastError()).c_str());
        return 1;
    }
    const DriverModuleScope driver_module;
    Api api;
    ModelContext* context = OpenModelContext(printer);
    const DWORD open_error = GetLastError();
    if (context == nullptr || !api.Load()) {
        const DWORD error = context == nullptr ? open_error : GetLastError();
        if (context != nullptr) CloseModelContext(context);
        ClosePrinter(printer);
        std::fprintf(stderr, "kelv dma: the driver of \"%s\" %s: %s\n", name.c_str(),
                     context == nullptr ? "has no readable model data file" : "has no settings-access library",
                     ErrorText(error).c_str());
        return 1;
    }
    // The application's own copies: the printer's default DEVMODE and printer record.
    auto devmode = std::make_unique<DriverDevmode>();
    auto printer_data = std::make_unique<PrinterData>();
    std::memset(devmode.get(), 0, sizeof *devmode);
    std::memset(printer_data.get(), 0, sizeof *printer_data);
    (void)FillDefaultSettings(context, devmode.get(), printer_data.get(), wide.c_str());
    DevmodeForm form = DevmodeForm::kNoFile;
    std::string why;
    if (!devmode_file.empty() && !ReadDevmodeFile(devmode_file, wide, context, devmode.get(), &form, &why)) {
        std::fprintf(stderr, "kelv dma: %s %s; it is left as it is\n", devmode_file.c_str(), why.c_str());
        CloseModelContext(context);
        ClosePrinter(printer);
        return 1;
    }
    if (form == DevmodeForm::kNoFile) {
        LONG size = static_cast<LONG>(kDevmodeBaseBytes);
        BOOL ok = FALSE;
        if (PRINTER_INFO_2W* info = GetPrinterDefaultDevmode(printer, context, &devmode->dm, &size, &ok))
            GlobalFree(info);
    }
    const bool loaded = LoadPrinterData(printer, printer_data.get(), context) != FALSE;
    if (!loaded) {
        // The model's defaults would stand in for what is stored: neither shown nor saved over.
        std::fprintf(stderr, "kelv dma: the printer data of \"%s\" cannot be read: %s\n", name.c_str(),
                     ErrorText(GetLastError()).c_str());
        CloseModelContext(context);
        ClosePrinter(printer);
        return 1;
    }
    dma::DMAHandle handle{};
    WCHAR* model = GetModelName(context, nullptr);
    if (model != nullptr) {
        std::strncpy(handle.model_name, Narrow(model).c_str(), sizeof handle.model_name - 1);
        GlobalFree(model);
    }
    handle.devmode = devmode.get();
    handle.printer_data = printer_data.get();
    // The printer's stored fax send list, else an empty one: the fax-block texts live there.
    std::vector<BYTE> fax_block(kFaxBlockHeaderBytes, 0);
    uint16_t recipients = 0;
    BYTE* stored_list = FetchFaxSendListBlock(printer, 0, 0, nullptr, &recipients);
    const bool list_stored = stored_list != nullptr;
    if (list_stored) {
        fax_block.assign(stored_list, stored_list + kFaxBlockHeaderBytes + size_t{kFaxRecipientBytes} * recipients);
        (void)FreeFaxSendListBlock(stored_list);
    }
    const std::vector<BYTE> fax_before = fax_block;
    handle.fax_block = fax_block.data();

    int status = 0;
    const Kind kind = KindOf(api, &handle, static_cast<DWORD>(id));
    if (kind == Kind::kUnknown) {
        std::fprintf(stderr, "kelv dma: 0x%04lX is not a setting identifier\n", id);
        status = 1;
    } else if (get) {
        status = Show(api, &handle, static_cast<DWORD>(id), kind);
    } else {
        const auto before = std::make_unique<PrinterData>(*printer_data);
        // Text goes to the API in the ANSI code page, as an application passes it.
        std::string value = words[3];
        const bool held = kind == Kind::kNumber || AnsiFromUtf8(words[3], &value);
        // A passcode is never repeated in a message.
        const bool secret = (id >= 0x9001 && id <= 0x900A) || IsSecretItem(dma::DMAIDToItem(static_cast<DWORD>(id)));
        const std::string shown = secret ? kMaskedValue : words[3];
        // A number is refused when it does not fit the item, rather than cut to its width.
        std::string range;
        char* number_end = nullptr;
        const long long number = std::strtoll(value.c_str(), &number_end, 0);
        const bool fits = kind != Kind::kNumber || value.empty() || *number_end != 0 ||
                          ItemValueFits(dma::DMAIDToItem(static_cast<DWORD>(id)), devmode.get(), printer_data.get(),
                                        number, &range);
        const dma::DMAResult rc =
            held && fits ? Change(api, &handle, static_cast<DWORD>(id), kind, value) : dma::kDmaOk;
        if (!fits) {
            std::fprintf(stderr, "kelv dma: 0x%04lX cannot be set to \"%s\": out of the item's range (%s)\n", id,
                         shown.c_str(), range.c_str());
            status = 1;
        } else if (!held) {
            std::fprintf(stderr, "kelv dma: \"%s\" cannot be held in the ANSI code page %u\n", shown.c_str(),
                         static_cast<unsigned>(GetACP()));
            status = 1;
        } else if (rc != dma::kDmaOk) {
            std::fprintf(stderr, "kelv dma: 0x%04lX cannot be set to \"%s\": %s\n", id, shown.c_str(),
                         ResultText(rc).c_str());
            status = 1;
        } else {
            const bool printer_wide = std::memcmp(before.get(), printer_data.get(), sizeof *printer_data) != 0;
            ItemLocation where;
            const bool document_item =
                !IsFaxText(static_cast<DWORD>(id)) && (id < 0x9001 || id > 0x900A) &&
                LookupItemLayout(dma::DMAIDToItem(static_cast<DWORD>(id)), devmode.get(), printer_data.get(),
                                 &where) == kItemDone &&
                where.block != kBlockPrinterData;
            if (!printer_wide && document_item && devmode_file.empty()) {
                // The DEVMODE is the caller's: without a file to keep it the change would be lost.
                std::fprintf(stderr,
                             "kelv dma: 0x%04lX is a document setting (DEVMODE), not a printer-wide one: the change "
                             "is kept only in a DEVMODE file: kelv dma %s set 0x%04lX VALUE --devmode FILE\n",
                             id, name.c_str(), id);
                status = 1;
            } else if (printer_wide && !SavePrinterRecord(name, context, before.get(), printer_data.get())) {
                const DWORD error = GetLastError();
                std::string owner, me;
                // Printer-wide settings are the machine's: another user is told who may change them.
                if (error == ERROR_ACCESS_DENIED && RootOwnedByAnother(&owner, &me))
                    std::fprintf(stderr,
                                 "kelv dma: only the owner of the root %s (%s) changes the printer-wide settings of "
                                 "\"%s\"; you are %s\n",
                                 testhooks::Root().c_str(), owner.c_str(), name.c_str(), me.c_str());
                else
                    std::fprintf(stderr, "kelv dma: the printer data of \"%s\" could not be saved: %s\n",
                                 name.c_str(), ErrorText(error).c_str());
                status = 1;
            } else if (IsFaxText(static_cast<DWORD>(id)) &&
                       !SaveFaxTexts(name, fax_before, fax_block, list_stored)) {
                std::fprintf(stderr, "kelv dma: the fax send list of \"%s\" could not be saved: %s\n", name.c_str(),
                             ErrorText(GetLastError()).c_str());
                status = 1;
            } else {
                if (printer_wide) std::printf("printer data saved\n");
                if (IsFaxText(static_cast<DWORD>(id))) std::printf("fax send list saved\n");
                if (id < 0x9001 || id > 0x900A)
                    status = Show(api, &handle, static_cast<DWORD>(id), kind);
                else
                    std::printf("0x%04lX set\n", id);
                if (!devmode_file.empty()) {
                    std::ofstream out(devmode_file, std::ios::binary);
                    // Written back in the form it was held.
                    out.write(reinterpret_cast<const char*>(devmode.get()),
                              form == DevmodeForm::kDeclared ? kDevmodeBaseBytes : sizeof *devmode);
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

// What "kelv help dma" prints.
constexpr char kHelp[] = R"(usage: kelv dma NAME get ID [--devmode FILE]
       kelv dma NAME set ID VALUE [--devmode FILE]
       kelv dma NAME set ID --value-file FILE|- [--devmode FILE]

Reads or writes one setting of printer NAME by its public identifier (0x0129
or decimal) through the installed settings-access library, as an
application does. A font VALUE is FACE,HEIGHT,WEIGHT. A changed printer-wide
setting is saved as the driver saves it, under the printer data's lock, on
the record as it stands. A number outside the setting's range is refused.

options:
  --devmode FILE       the DEVMODE to read and change: read from FILE when it
                       exists, written back after a set
  --value-file FILE|-  the value from FILE's first line (- for standard
                       input), so that a passcode need not stand on the
                       command line

Exit status 1 when the library refuses or the printer data cannot be read
(the reason is printed).

example:
  kelv dma Office get 0x000E

reference: docs/kelv-dma.md
)";

const CommandRegistrar kRegistrar({"dma", "read or write one setting as an application does", kHelp, Run});

}  // namespace
}  // namespace kelv::tool
