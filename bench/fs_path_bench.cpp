// The stand-in's path work that every file open pays: the user's temp folder asked
// for (and made sure of), and a file in it opened and closed again, as the printer
// data reads do for their lock file on every page. Also a deeper existing path and
// one given in another case than the names on disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

void OpenAndClose(benchmark::State& state, const std::u16string& name) {
    for (auto _ : state) {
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
    Root& root = TheRoot();
    WCHAR buffer[MAX_PATH];
    for (auto _ : state) {
        if (GetTempPathW(MAX_PATH, buffer) == 0) state.SkipWithError("GetTempPathW failed");
        HANDLE file = CreateFileW(root.lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            state.SkipWithError("CreateFileW failed");
            break;
        }
        CloseHandle(file);
    }
    state.SetItemsProcessed(state.iterations());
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

}  // namespace
