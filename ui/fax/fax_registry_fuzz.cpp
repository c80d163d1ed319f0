// libFuzzer target over the fax registry readers. The first byte picks the value's
// type, the second the reader; the rest are the value's bytes, stored in a root of the
// target's own. Whatever the value, a reader answers texts ended inside its buffers
// and a tool path built from an absolute folder, or nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "ui/fax/address_book.h"
#include "ui/fax/fax_store.h"
#include "ui/fax/phone_book.h"

using namespace kelv::ui;

namespace {

// Feeds one fuzzed registry value to one of six reader paths per run and aborts when the answer
// breaks a promise. Prepare sets up a private root on the first run, the keys under
// HKEY_CURRENT_USER are deleted so that no value of an earlier run is read, Put stores the value,
// and the chosen case calls the reader and checks its result. Texts are checked for an end inside
// their buffers, counts for their range, and the tool path for its shape.
constexpr WCHAR kKey[] = u"Software\\KelvFuzz\\Telsend\\List";
constexpr WCHAR kToolKey[] = u"SOFTWARE\\KelvFuzz\\PhoneBook";
constexpr DWORD kTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_NONE};

void Prepare() {
    static bool done = false;
    // libFuzzer calls the target many times in one process, so the folder, the root and the exit
    // handler are set up by the first call alone.
    if (done) return;
    done = true;
    // Static because the exit handler below captures nothing and can name it only that way. The
    // process id keeps fuzzers running side by side out of each other's folder.
    static std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kelv-fax-registry-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c");
    kelv::testhooks::SetRoot(root.string());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
}

void Put(HKEY base, const WCHAR* path, const std::u16string& name, DWORD type, const uint8_t* data, size_t size) {
    HKEY key = nullptr;
    // A key that can't be made would leave the run testing nothing, so it stops here; a value the
    // store refuses is let pass, and the reader then has to cope without it.
    if (RegCreateKeyW(base, path, &key) != ERROR_SUCCESS) std::abort();
    (void)RegSetValueExW(key, name.c_str(), 0, type, data, static_cast<DWORD>(size));
    RegCloseKey(key);
}

bool Ended(const WCHAR* text, size_t units) {
    // A zero byte is not enough: the high byte of u'x' is zero too. The second search asks for a
    // whole zero unit.
    return std::memchr(text, 0, units * 2) != nullptr &&
           std::u16string_view(text, units).find(u'\0') != std::u16string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    Prepare();
    const DWORD type = kTypes[data[0] % std::size(kTypes)];
    // Gives 0 to 5; 5 has no case of its own and lands in the default branch.
    const int reader = data[1] % 6;
    const uint8_t* value = data + 2;
    const size_t length = size - 2;
    (void)RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    (void)RegDeleteKeyW(HKEY_CURRENT_USER, (std::u16string(kKey) + u"2").c_str());
    switch (reader) {
        case 0: {  // numbered values, two of them the fuzzer's
            // 12 is the byte count of five letters and the terminator. This value is well formed,
            // so at least one text must come back whatever the second holds.
            Put(HKEY_CURRENT_USER, kKey, NumberedValueName(kFormPrefix, 1), REG_SZ,
                reinterpret_cast<const uint8_t*>(u"first"), 12);
            Put(HKEY_CURRENT_USER, kKey, NumberedValueName(kFormPrefix, 2), type, value, length);
            // 129 units are the 258 bytes passed to the reader. The x filling holds no zero, so a
            // terminator found later was put there by the reader.
            std::vector<std::vector<WCHAR>> space(3, std::vector<WCHAR>(129, u'x'));
            WCHAR* buffers[3] = {space[0].data(), space[1].data(), space[2].data()};
            const int n = ReadNumberedValues(kKey, kFormPrefix, buffers, 258, 3);
            if (n < 1 || n > 2) std::abort();
            for (int i = 0; i < n; ++i)
                if (!Ended(buffers[i], 129)) std::abort();
            break;
        }
        case 1: {  // senders: the short form and the full form
            Put(HKEY_CURRENT_USER, kKey, NumberedValueName(kSenderPrefix, 1), type, value, length);
            Put(HKEY_CURRENT_USER, (std::u16string(kKey) + u"2").c_str(), NumberedValueName(kSenderPrefix, 1), type,
                value, length);
            // Room for two records but only number 1 is stored, so a count of 2 is wrong.
            FaxSenderRecord records[2];
            const int n = ReadSenderRecords(kKey, kSenderPrefix, records, 2);
            if (n < 0 || n > 1) std::abort();
            break;
        }
        case 2: {
            Put(HKEY_CURRENT_USER, kKey, HistoryValueName(1), type, value, length);
            std::vector<WCHAR> one(129, u'x');
            WCHAR* buffers[1] = {one.data()};
            const int n = ReadAddressHistoryValues(kKey, buffers, 1);
            if (n == 1 && !Ended(one.data(), 129)) std::abort();
            break;
        }
        case 3: {
            Put(HKEY_CURRENT_USER, kKey, kHistorySwitch, type, value, length);
            DWORD on = 7;
            (void)ReadUseAddressHistory(kKey, &on);
            break;
        }
        case 4: {
            Put(HKEY_CURRENT_USER, kKey, NumberedValueName(kRecentBookPrefix, 1), type, value, length);
            for (const auto& file : ReadRecentBookFiles(kKey))
                if (file.size() > 260 || file.find(u'\0') != std::u16string::npos) std::abort();
            break;
        }
        default: {  // the phone-book tool: the folder the fuzzer's, then the version
            // The top bit picks which value is fuzzed: 0x05 fuzzes the folder, 0x83 (131,
            // remainder 5) the version. The other gets a fixed, well-formed text.
            const bool folder = (data[1] & 0x80) == 0;
            Put(HKEY_LOCAL_MACHINE, kToolKey, u"Folder", folder ? type : REG_SZ,
                folder ? value : reinterpret_cast<const uint8_t*>(u"C:\\Tools"), folder ? length : 18);
            Put(HKEY_LOCAL_MACHINE, kToolKey, u"Version", folder ? REG_SZ : type,
                folder ? reinterpret_cast<const uint8_t*>(u"60100") : value, folder ? 12 : length);
            std::u16string path;
            DWORD version = 0;
            if (FindPhoneBookToolIn(kToolKey, u"Folder", u"Version", u"tool.exe", &path, &version)) {
                // 11 is a two-character start plus the 9 of "\tool.exe". Testing the size first
                // keeps size() - 9 from wrapping and path[1] inside the text.
                if (path.size() < 11 || path.compare(path.size() - 9, 9, u"\\tool.exe") != 0 ||
                    path.find(u'\0') != std::u16string::npos)
                    std::abort();
                // Setting bit 0x20 folds a capital letter to a small one, C (0x43) to c (0x63), so
                // a drive letter passes in either case; otherwise the path must start with two
                // backslashes.
                if (!((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z' && path[1] == u':') &&
                    path.compare(0, 2, u"\\\\") != 0)
                    std::abort();
            }
            break;
        }
    }
    return 0;
}
