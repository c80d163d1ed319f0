// The document monitor double installed as its installer would.
#include "testing/pravik_install.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "win/windows.h"

namespace kelv::testing {

namespace {
constexpr char kKey[] = "SOFTWARE\\Kaldo\\Ventorima\\Client\\Pravik";
// The host side of kPravikFolder, with drive C: as the folder "c" under the root; the two must
// name the same place.
constexpr char kHostFolder[] = "c/Program Files (x86)/Kaldo/Pravik";
}  // namespace

// The files go in before the key, so a failed copy leaves no key naming a library that is not
// there.
bool InstallPravikDouble(const std::string& root, const std::string& build_out, const std::string& library) {
    const std::filesystem::path folder = std::filesystem::path(root) / kHostFolder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    std::filesystem::copy_file(std::filesystem::path(build_out) / "libkelvpravikdouble.so",
                               folder / "libqltapi.so", std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return false;
    std::ofstream(folder / "Pravik.exe", std::ios::binary) << "monitor program";
    HKEY key = nullptr;
    // The 32-bit registry view is asked for, in line with the monitor's place under Program Files
    // (x86).
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The unnamed default value holds the program's path. Both sizes count the closing zero, as
    // REG_SZ data must: sizeof includes it, size() needs the 1 added.
    bool ok = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kPravikProgram),
                             sizeof kPravikProgram) == ERROR_SUCCESS &&
              RegSetValueExA(key, "QltApi", 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                             static_cast<DWORD>(library.size() + 1)) == ERROR_SUCCESS;
    // Closed whether or not both values were stored.
    RegCloseKey(key);
    return ok;
}

void UninstallPravik() {
    (void)RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

}  // namespace kelv::testing
