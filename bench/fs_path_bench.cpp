// The stand-in's path work that every file open pays: the user's temp folder asked
// for (and made sure of), and a file in it opened and closed again, as the printer
// data reads do for their lock file on every page. Also a deeper existing path and
// one given in another case than the names on disk. And a resource module that is
// already held asked for again, by its path and by its bare name, as a printing module
// takes its resources on every page; and the driver's resource module loaded while
// nothing holds it, as each sheet and each print job takes it and lets it go.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testhooks.h"
#include "win/windows.h"

namespace {

// A root of its own in a temporary folder, removed at exit.
struct Root {
    Root() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-fs-bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        folder = pattern;
        kelv::testhooks::SetRoot(folder);
        kelv::testhooks::SetUserName(u"bench");
        WCHAR temp[MAX_PATH];
        if (GetTempPathW(MAX_PATH, temp) == 0) abort();
        lock_file = std::u16string(temp) + u"kelv-bench.lck";
        std::filesystem::create_directories(folder + "/c/Windows/System32/spool/drivers/x64/3");
        for (const std::u16string& name : {lock_file, std::u16string(kDeepFile)}) {
            HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) abort();
            CloseHandle(file);
        }
    }
    ~Root() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static constexpr const char16_t* kDeepFile = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\model.ddd";
    std::string folder;
    std::u16string lock_file;
};

constexpr const char16_t* kHeldPath = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvui.xrs";

Root& TheRoot() {
    static Root root;
    return root;
}

void BM_GetTempPathW(benchmark::State& state) {
    (void)TheRoot();
    WCHAR buffer[MAX_PATH];
    for (auto _ : state) {
        if (GetTempPathW(MAX_PATH, buffer) == 0) state.SkipWithError("GetTempPathW failed");
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTempPathW);

// Opens and closes `name` each round; with `ask_temp_folder` the temp folder is asked
// for first, as a blob lock does.
void OpenAndClose(benchmark::State& state, const std::u16string& name, bool ask_temp_folder = false) {
    WCHAR buffer[MAX_PATH];
    for (auto _ : state) {
        if (ask_temp_folder && GetTempPathW(MAX_PATH, buffer) == 0) state.SkipWithError("GetTempPathW failed");
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            state.SkipWithError("CreateFileW failed");
            break;
        }
        CloseHandle(file);
    }
    state.SetItemsProcessed(state.iterations());
}

// The lock-file pattern: the temp folder asked for, then a file in it opened and closed.
void BM_TempFileOpenClose(benchmark::State& state) {
    OpenAndClose(state, TheRoot().lock_file, true);
}
BENCHMARK(BM_TempFileOpenClose);

void BM_CreateFileW_TempFile(benchmark::State& state) {
    OpenAndClose(state, TheRoot().lock_file);
}
BENCHMARK(BM_CreateFileW_TempFile);

void BM_CreateFileW_DeepFile(benchmark::State& state) {
    (void)TheRoot();
    OpenAndClose(state, Root::kDeepFile);
}
BENCHMARK(BM_CreateFileW_DeepFile);

// Names in another case than on disk: each component is looked for in its folder.
void BM_CreateFileW_OtherCase(benchmark::State& state) {
    (void)TheRoot();
    OpenAndClose(state, u"c:\\WINDOWS\\system32\\SPOOL\\Drivers\\X64\\3\\MODEL.DDD");
}
BENCHMARK(BM_CreateFileW_OtherCase);

// Copies a file built beside this program into the root's driver folder.
bool InstallBuilt(const char* file) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    const std::filesystem::path built = std::filesystem::path(std::string(exe, static_cast<size_t>(n))).parent_path();
    std::error_code error;
    std::filesystem::copy_file(built / file, TheRoot().folder + "/c/Windows/System32/spool/drivers/x64/3/" + file,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

// The built resource container of the UI module, put in the driver folder and held
// once; each round loads it again and lets go of that reference.
void LoadHeld(benchmark::State& state, const char16_t* name) {
    static const bool installed =
        InstallBuilt("kelvui.xrs") && LoadLibraryExW(kHeldPath, nullptr, LOAD_LIBRARY_AS_DATAFILE) != nullptr;
    if (!installed) {
        state.SkipWithError("kelvui.xrs not loaded");
        return;
    }
    for (auto _ : state) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr) {
            state.SkipWithError("LoadLibraryExW failed");
            break;
        }
        FreeLibrary(module);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LoadLibraryExW_HeldByPath(benchmark::State& state) {
    LoadHeld(state, kHeldPath);
}
BENCHMARK(BM_LoadLibraryExW_HeldByPath);

void BM_LoadLibraryExW_HeldByName(benchmark::State& state) {
    LoadHeld(state, u"kelvui.dll");
}
BENCHMARK(BM_LoadLibraryExW_HeldByName);

// The driver's resource module (megabytes of pictures and texts) loaded, one string
// read, and let go, with nothing else holding it.
void BM_LoadLibraryExW_ResourceModuleNotHeld(benchmark::State& state) {
    static const bool installed = InstallBuilt("kelvrs.xrs");
    if (!installed) {
        state.SkipWithError("kelvrs.xrs not installed");
        return;
    }
    constexpr const char16_t* kPath = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs";
    WCHAR text[256];
    for (auto _ : state) {
        HMODULE module = LoadLibraryExW(kPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr) {
            state.SkipWithError("LoadLibraryExW failed");
            break;
        }
        benchmark::DoNotOptimize(LoadStringW(module, 2, text, 256));
        FreeLibrary(module);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadLibraryExW_ResourceModuleNotHeld);

}  // namespace
