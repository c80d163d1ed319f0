// The loader: Windows names of our shared libraries, search order, reference
// counting with the entry point, 126/127, virtual modules, data-only loads and
// refused containers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "loader/loader_test_support.h"
#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "win/windows.h"

namespace {

using kelv::testing::Container;
using kelv::testing::kDriverDir;
using kelv::testing::kDriverDirW;
using kelv::testing::LoaderTest;
namespace xrs = kelv::platform::xrs;

using ProbeAddFn = int (*)(int, int);
using ProbeHandleFn = HMODULE (*)();

// An export as its real type (through the generic function pointer type).
template <class F>
F As(FARPROC address) {
    // A null address stays null through both casts, so callers can check the result before calling
    // it. F must be the export's real signature, as calling through any other type is undefined.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

// The string is built from the returned count, not from the terminator, so a call that answers 0
// gives an empty string and the comparison in the calling test fails plainly.
std::u16string ModuleFileName(HMODULE module) {
    WCHAR buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH + 1);
    return std::u16string(buffer, n);
}

// One module is followed through its whole life, with the entry point's debug lines as the
// witness: attach must appear once at the first load and detach once at the last free, however
// many loads lie between.
TEST_F(LoaderTest, LoadsByWindowsNameCountsReferencesAndRunsTheEntryPoint) {
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    // Capture has to be on before the first load, because the attach line is written while
    // LoadLibraryW is still running.
    kelv::testhooks::CaptureDebugOutput(true);
    HMODULE module = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    // Taking the output also empties it, so each later check sees just the lines written since the
    // one before.
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(), std::vector<std::u16string>{u"probe attach"});
    // Every way of naming it answers the same module, without a second attach.
    const std::u16string names[] = {u"KELVPROBE", u"kelvprobe",
                                    std::u16string(kDriverDirW) + u"KelvProbe.dll",
                                    std::u16string(kDriverDirW) + u"libkelvprobe.so"};
    // The spellings differ in case, in leaving out the extension, in giving the full folder, and
    // in using the file's own lib...so name. Each load that succeeds adds a reference, which the
    // frees below have to match.
    for (const std::u16string& name : names)
        EXPECT_EQ(LoadLibraryW(name.c_str()), module) << kelv::testing::U8(name);
    EXPECT_EQ(LoadLibraryA("kelvprobe.dll"), module);
    // Five more loads have gone by, and none of them may have run the entry point again.
    EXPECT_TRUE(kelv::testhooks::TakeDebugOutput().empty());

    // ProbeAdd is called for real, to show that the address leads to working code and is not just
    // non-null.
    auto add = As<ProbeAddFn>(GetProcAddress(module, "ProbeAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // The module knows its own handle, from its entry point and from an address of its own.
    EXPECT_EQ(As<ProbeHandleFn>(GetProcAddress(module, "ProbeInstance"))(), module);
    EXPECT_EQ(As<ProbeHandleFn>(GetProcAddress(module, "ProbeModuleFromAddress"))(), module);
    // GetModuleHandleW takes no reference, so this lookup does not count towards the frees that
    // follow.
    EXPECT_EQ(GetModuleHandleW(u"kelvprobe.dll"), module);
    // The reported name is that of the file in the driver folder, not the kelvprobe.dll that was
    // asked for.
    EXPECT_EQ(ModuleFileName(module), std::u16string(kDriverDirW) + u"libkelvprobe.so");

    // Six references are held by now: the first LoadLibraryW, four from the list of names and one
    // from LoadLibraryA. Five frees leave 6 - 5 = 1, so the module must still be attached.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(kelv::testhooks::TakeDebugOutput().empty());  // one reference left
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(), std::vector<std::u16string>{u"probe detach"});
    // Cleared first, so that the error read afterwards must come from the lookup itself and cannot
    // be left over from an earlier call.
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"kelvprobe.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The handle is stale after the last free. It must be refused with an error, not counted below
    // zero or followed into unloaded memory.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A held module is looked up again however its file is reached: through a link inside
// the root it is the same module, through one leading out of the root nothing is found.
// Its file replaced, the held module is still the answer; its file removed, the name is
// not found although the module is held; let go to the end, it loads afresh.
TEST_F(LoaderTest, HeldModulesAreLookedUpAgainByTheirFileAsItIsNow) {
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    // This folder is a sibling of the root, not a folder in it, so a link to it leads out of the
    // root. The test removes it itself at the end.
    const std::string outside = root() + "-outside";
    std::filesystem::create_directories(outside);
    std::filesystem::copy_file(BuildOut() + "/libkelvprobe.so", outside + "/libkelvprobe.so");
    // Two links are made in C:\, one to the driver folder inside the root and one to the outside
    // folder. Both targets hold a libkelvprobe.so, so the two differ in where they lead and not in
    // whether a file is there.
    ASSERT_EQ(symlink((root() + "/" + kDriverDir).c_str(), (root() + "/c/linked").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root() + "/c/outside").c_str()), 0);
    kelv::testhooks::CaptureDebugOutput(true);
    (void)kelv::testhooks::TakeDebugOutput();  // lines earlier tests of the process left
    // This reference is held through all the lookups below. Each later load that succeeds is
    // paired with a free of its own, so the count comes back to one every time.
    HMODULE module = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(module, nullptr) << GetLastError();

    const struct {
        const char16_t* name;
        bool same;
    } spellings[] = {
        {u"C:\\linked\\kelvprobe.dll", true},
        {u"c:\\LINKED\\libkelvprobe.so", true},
        {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\.\\KELVPROBE.DLL", true},
        {u"C:\\outside\\kelvprobe.dll", false},
        {u"C:\\outside\\libkelvprobe.so", false},
    };
    // The `same` rows must answer the held handle and give their extra reference back. The others
    // must fail even though the file exists behind the link and a module of that name is loaded.
    for (const auto& c : spellings) {
        SCOPED_TRACE(kelv::testing::U8(c.name));
        SetLastError(0);
        HMODULE again = LoadLibraryW(c.name);
        if (c.same) {
            EXPECT_EQ(again, module);
            EXPECT_TRUE(FreeLibrary(again));
        } else {
            EXPECT_EQ(again, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        }
    }

    // A new file put in place of the held one (as an update installs it).
    const std::string file = root() + "/" + kDriverDir + "libkelvprobe.so";
    // The copy is written under another name and then renamed over the old one. A rename gives the
    // name to a new file and leaves the old file's contents to whoever has it mapped; writing into
    // the file in place would change the code of the loaded library.
    std::filesystem::copy_file(BuildOut() + "/libkelvprobe.so", file + ".new");
    std::filesystem::rename(file + ".new", file);
    HMODULE replaced = LoadLibraryW(u"kelvprobe.dll");
    EXPECT_EQ(replaced, module);
    // EXPECT_EQ does not stop the test, so a failed load gets this far as null and must not be
    // passed on to FreeLibrary.
    if (replaced) {
        EXPECT_TRUE(FreeLibrary(replaced));
    }

    // Only the name goes away here. The loaded code stays mapped, so the module can still be used
    // and detached.
    std::filesystem::remove(file);
    const char16_t* gone[] = {u"kelvprobe.dll", u"C:\\linked\\kelvprobe.dll",
                              u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\libkelvprobe.so"};
    for (const char16_t* name : gone) {
        SCOPED_TRACE(kelv::testing::U8(name));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    // Asking for the handle by name looks among the loaded modules and needs no file, whereas
    // LoadLibraryW has just refused the same name. It takes no reference either.
    EXPECT_EQ(GetModuleHandleW(u"kelvprobe.dll"), module);
    // One attach line covers everything since the first load: neither the links, nor the replaced
    // file, nor the refused names ran the entry point again.
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(), std::vector<std::u16string>{u"probe attach"});
    // The extra references were given back as they were taken, so this single free is the last one
    // and must run detach.
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(), std::vector<std::u16string>{u"probe detach"});

    // The file was removed above, so it has to be put back before the name can be loaded again.
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    HMODULE reloaded = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(reloaded, nullptr) << GetLastError();
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(), std::vector<std::u16string>{u"probe attach"});
    // This second load, through the link, adds a reference to the reloaded module, which is why
    // two frees follow.
    EXPECT_EQ(LoadLibraryW(u"C:\\linked\\KelvProbe.dll"), reloaded);
    EXPECT_TRUE(FreeLibrary(reloaded));
    EXPECT_TRUE(FreeLibrary(reloaded));
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(), std::vector<std::u16string>{u"probe detach"});
    kelv::testhooks::CaptureDebugOutput(false);
    std::filesystem::remove_all(outside);
}

TEST_F(LoaderTest, BareNamesSearchDriverFolderThenSystemThenCurrentFolder) {
    const struct {
        const char* installed_in;
        const char16_t* expected;
    } cases[] = {
        {"c/Windows/System32/spool/drivers/x64/3/",
         u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\libkelvprobe.so"},
        {"c/Windows/System32/", u"C:\\Windows\\System32\\libkelvprobe.so"},
        {"c/", u"C:\\libkelvprobe.so"},
    };
    // Installed from the last folder of the order to the first: each time the earlier folder wins.
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(cases[i].installed_in);
        Install("libkelvprobe.so", std::string(cases[i].installed_in) + "libkelvprobe.so");
        HMODULE module = LoadLibraryW(u"kelvprobe.dll");
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(ModuleFileName(module), cases[i].expected);
        // Let go in each round, so that the next load does not start with this module still held
        // by the test.
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST_F(LoaderTest, SystemOnlySearchIgnoresDriverAndCurrentFolders) {
    // The library is put in the two folders that an ordinary bare-name search would look in, so
    // the failure below is due to the flag and not to a missing file.
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    Install("libkelvprobe.so", "c/libkelvprobe.so");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(u"kelvprobe.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Adding the System32 copy is the one change between the two calls, so it alone must turn the
    // failure into a success.
    Install("libkelvprobe.so", "c/Windows/System32/libkelvprobe.so");
    HMODULE module = LoadLibraryExW(u"kelvprobe.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleFileName(module), u"C:\\Windows\\System32\\libkelvprobe.so");
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoaderTest, MissingModulesAndExportsAnswer126And127) {
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    // Four ways to miss: a name that is nowhere, a real folder without the file, a path climbing
    // above the drive's top, and a folder with no file name. The library does exist in the driver
    // folder, so an explicit path must not fall back to the search.
    const char16_t* missing[] = {u"absent.dll", u"C:\\Windows\\kelvprobe.dll", u"C:\\..\\..\\kelvprobe.dll",
                                 u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\"};
    for (const char16_t* name : missing) {
        SCOPED_TRACE(kelv::testing::U8(name));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    HMODULE module = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(module, nullptr);
    // Found before it is hidden, so the null answer below can be put down to the hook.
    EXPECT_NE(GetProcAddress(module, "ProbeAdd"), nullptr);
    kelv::testhooks::HideExport("kelvprobe.dll", "ProbeAdd");
    // The three names fail for different reasons: one is hidden, one does not exist and one has
    // the wrong case. Export names are compared case by case, unlike module names.
    const char* absent[] = {"ProbeAdd", "NoSuchExport", "probeadd"};
    for (const char* name : absent) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    // Hiding is per export, so the module's other functions must still be found.
    EXPECT_NE(GetProcAddress(module, "ProbeInstance"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoaderTest, FailingEntryPointUndoesTheLoad) {
    Install("libkelvprobefail.so", std::string(kDriverDir) + "libkelvprobefail.so");
    kelv::testhooks::CaptureDebugOutput(true);
    (void)kelv::testhooks::TakeDebugOutput();  // lines earlier tests of the process left
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"kelvprobefail.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // Detach must follow the attach that failed, so that the library can undo what it had begun.
    // The lookup below then checks that no half-loaded module is left under the name.
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(),
              (std::vector<std::u16string>{u"probe attach", u"probe detach"}));
    kelv::testhooks::CaptureDebugOutput(false);
    EXPECT_EQ(GetModuleHandleW(u"kelvprobefail.dll"), nullptr);
}

TEST_F(LoaderTest, EntryPointMayBeNamedDllInitialize) {
    Install("libkelvprobeinit.so", std::string(kDriverDir) + "libkelvprobeinit.so");
    kelv::testhooks::CaptureDebugOutput(true);
    HMODULE module = LoadLibraryW(u"kelvprobeinit.dll");
    ASSERT_NE(module, nullptr);
    // ProbeInstance answers the handle that the entry point was given, so this equality shows that
    // the entry point under its other name really ran and received the module.
    EXPECT_EQ(As<ProbeHandleFn>(GetProcAddress(module, "ProbeInstance"))(), module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(kelv::testhooks::TakeDebugOutput(),
              (std::vector<std::u16string>{u"probe attach", u"probe detach"}));
}

TEST_F(LoaderTest, FileThatIsNotALibraryIsRefused) {
    // The name leads to a file that exists, so the answer must be 193 (bad format) and not 126
    // (not found).
    WriteHostFile(std::string(kDriverDir) + "libbroken.so", "not a shared library");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"broken.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(LoaderTest, ModuleFileNameTruncatesAsWindowsDoes) {
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    HMODULE module = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(module, nullptr);
    const std::u16string full = std::u16string(kDriverDirW) + u"libkelvprobe.so";
    const DWORD length = static_cast<DWORD>(full.size());
    // The size counts the terminator. With length + 1 the name just fits; with length one
    // character is lost, and the call answers the buffer size and an error. A size of 5 gives four
    // characters and the terminator, a size of 1 the terminator alone.
    const struct {
        DWORD size;
        DWORD answer;
        DWORD error;
    } cases[] = {
        {length + 10, length, ERROR_SUCCESS},        {length + 1, length, ERROR_SUCCESS},
        {length, length, ERROR_INSUFFICIENT_BUFFER}, {5, 5, ERROR_INSUFFICIENT_BUFFER},
        {1, 1, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The filler shows that the terminator was written by the call, since the string would
        // otherwise hold '#' at that place.
        std::u16string buffer(c.size, u'#');
        // A value that none of the rows expects. The rows that fit want ERROR_SUCCESS, so the call
        // must set the last error on success too and not leave it alone.
        SetLastError(12345);
        EXPECT_EQ(GetModuleFileNameW(module, buffer.data(), c.size), c.answer);
        EXPECT_EQ(GetLastError(), c.error);
        // For size 5 this is min(length, 4) = 4, so characters 0 to 3 are compared and buffer[4]
        // must be the terminator.
        size_t copied = std::min<size_t>(length, c.size - 1);
        EXPECT_EQ(buffer.substr(0, copied), full.substr(0, copied));
        EXPECT_EQ(buffer[copied], u'\0');
    }
    // Size zero cannot be a row of the table: c.size - 1 would wrap round to the largest DWORD and
    // the checks would read past an empty buffer. It has no room even for a terminator, so the
    // answer is 0.
    WCHAR one[1];
    EXPECT_EQ(GetModuleFileNameW(module, one, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(FreeLibrary(module));
}

// Takes no arguments, so the test can call it straight through the pointer from GetProcAddress and
// know it by its 7.
int FakeSocket() {
    return 7;
}
// Not called by the tests here; what matters is whether its export is found, hidden or shown
// again.
int FakeBind() {
    return 8;
}

// The system's own libraries are registered when one of their names is first asked for:
// a name removed before that stays removed, also once its library's other name is used.
TEST_F(LoaderTest, ABuiltInModuleRemovedBeforeItsFirstUseStaysRemoved) {
    // This must come before the first use of either socket name, as that is the state being
    // tested.
    kelv::platform::UnregisterVirtualModule("wsock32.dll");
    EXPECT_EQ(LoadLibraryW(u"wsock32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Loading by the library's other name brings the library in, which must not bring the removed
    // wsock32 back with it. The check follows with another spelling of that name.
    HMODULE sockets = LoadLibraryW(u"ws2_32.dll");
    ASSERT_NE(sockets, nullptr);
    EXPECT_NE(GetProcAddress(sockets, "getaddrinfo"), nullptr);
    EXPECT_TRUE(FreeLibrary(sockets));
    EXPECT_EQ(LoadLibraryW(u"WSOCK32"), nullptr);
    // Puts the removed name back, so that later tests in the process find it. The load below
    // proves that it worked.
    kelv::testhooks::RestoreSocketLibraries();
    HMODULE back = LoadLibraryW(u"wsock32.dll");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(FreeLibrary(back));
}

TEST_F(LoaderTest, VirtualModulesComeFirstAndCanHideExports) {
    // The exports are given as a table of names and addresses. The module has no file behind it,
    // yet it reports a path in System32.
    kelv::platform::RegisterVirtualModule("ws2_32.dll", {{"socket", reinterpret_cast<void*>(&FakeSocket)},
                                                         {"bind", reinterpret_cast<void*>(&FakeBind)}});
    HMODULE module = LoadLibraryW(u"WS2_32");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadLibraryW(u"ws2_32.dll"), module);
    EXPECT_EQ(GetModuleHandleW(u"Ws2_32.DLL"), module);
    // Calling the export and getting 7 proves that the registered function answers and not the
    // system's own socket.
    EXPECT_EQ(GetProcAddress(module, "socket")(), 7);
    EXPECT_EQ(ModuleFileName(module), u"C:\\Windows\\System32\\ws2_32.dll");
    kelv::testhooks::HideExport("ws2_32.dll", "bind");
    EXPECT_EQ(GetProcAddress(module, "bind"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Connect is not in the registered table, so it must not be found: nothing is filled in from
    // the real library.
    EXPECT_EQ(GetProcAddress(module, "connect"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Hiding masks an export without taking it out of the table, so bind is found again once the
    // mask is cleared.
    kelv::testhooks::ClearHiddenExports();
    EXPECT_NE(GetProcAddress(module, "bind"), nullptr);
    // Two loads took a reference each, and GetModuleHandleW took none, hence two frees.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    kelv::platform::UnregisterVirtualModule("WS2_32");
    EXPECT_EQ(LoadLibraryW(u"ws2_32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A virtual module with a string table: found by name and by its full system path,
// also as data; its strings read through the handle, and a removed string is gone for
// handles already loaded.
TEST_F(LoaderTest, VirtualModulesHaveStringsAndAreFoundByTheirSystemPath) {
    // Registered with no exports and no strings at first, so the rows below test the finding of
    // the module apart from its resources.
    kelv::platform::RegisterVirtualModule("vstrings.dll", {});
    const struct {
        const char16_t* name;
        DWORD flags;
        bool found;
    } without_strings[] = {
        {u"vstrings.dll", 0, true},
        {u"C:\\Windows\\System32\\vstrings.dll", 0, true},
        {u"c:\\windows\\system32\\VSTRINGS.DLL", 0, true},
        {u"vstrings.dll", LOAD_LIBRARY_AS_DATAFILE, true},  // mapped, without resources
        {u"C:\\Windows\\vstrings.dll", 0, false},            // not the system folder
        {u"C:\\Windows\\System32\\spool\\vstrings.dll", 0, false},
    };
    // The rows that are found must give a usable handle whose string lookup answers 0. The others
    // name folders in which no such file exists, and the virtual module must not stand in for
    // them.
    for (const auto& c : without_strings) {
        HMODULE module = LoadLibraryExW(c.name, nullptr, c.flags);
        EXPECT_EQ(module != nullptr, c.found) << kelv::testing::U8(c.name);
        if (module) {
            WCHAR text[8] = {u'x'};
            EXPECT_EQ(LoadStringW(module, 1, text, 8), 0);
            EXPECT_TRUE(FreeLibrary(module));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        }
    }

    // From here on the module has a string table. The ids 15380 and 7 lie far apart, and 15381 is
    // left unset to check that a neighbouring id is not answered instead.
    kelv::platform::SetVirtualModuleString("vstrings.dll", 15380, u"Preferences");
    kelv::platform::SetVirtualModuleString("vstrings.dll", 7, u"Seven");
    const struct {
        const char16_t* name;
        DWORD flags;
    } with_strings[] = {
        {u"vstrings", 0},
        {u"C:\\Windows\\System32\\vstrings.dll", 0},
        {u"C:\\Windows\\System32\\vstrings.dll", LOAD_LIBRARY_AS_DATAFILE},
        {u"vstrings.dll", LOAD_LIBRARY_AS_IMAGE_RESOURCE},
    };
    for (const auto& c : with_strings) {
        HMODULE module = LoadLibraryExW(c.name, nullptr, c.flags);
        ASSERT_NE(module, nullptr) << kelv::testing::U8(c.name);
        WCHAR text[261] = {};
        // LoadStringW answers the characters copied without the terminator: 11 for "Preferences"
        // and 5 for "Seven".
        EXPECT_EQ(LoadStringW(module, 15380, text, 261), 11);
        EXPECT_EQ(std::u16string(text), u"Preferences");
        EXPECT_EQ(LoadStringW(module, 7, text, 261), 5);
        EXPECT_EQ(LoadStringW(module, 15381, text, 261), 0);
        EXPECT_EQ(ModuleFileName(module), u"C:\\Windows\\System32\\vstrings.dll");
        EXPECT_TRUE(FreeLibrary(module));
    }

    HMODULE held = LoadLibraryW(u"vstrings.dll");
    ASSERT_NE(held, nullptr);
    // Removed while a handle is held. The next read must already miss it, so the strings have to
    // be looked up at each call and not fixed when the module is loaded.
    kelv::platform::RemoveVirtualModuleString("vstrings.dll", 15380);
    WCHAR text[261] = {};
    EXPECT_EQ(LoadStringW(held, 15380, text, 261), 0);
    EXPECT_EQ(LoadStringW(held, 7, text, 261), 5);
    // The handle taken before the removal must see the new text as well: "Back" has 4 characters.
    kelv::platform::SetVirtualModuleString("vstrings.dll", 15380, u"Back");
    EXPECT_EQ(LoadStringW(held, 15380, text, 261), 4);
    EXPECT_TRUE(FreeLibrary(held));
    kelv::platform::UnregisterVirtualModule("vstrings.dll");
    EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\vstrings.dll"), nullptr);
}

TEST_F(LoaderTest, DataOnlyLoadsOpenTheContainer) {
    // The file has the extension .xrs, yet most of the rows ask for kelvrs.dll or a bare name, so
    // a data load must also find the container under its own extension.
    WriteBytes(std::string(kDriverDir) + "kelvrs.xrs", Container({{1, u"resource text"}}));
    const struct {
        const char16_t* name;
        DWORD flags;
    } cases[] = {
        {u"kelvrs.dll", DONT_RESOLVE_DLL_REFERENCES},
        {u"kelvrs.dll", LOAD_LIBRARY_AS_DATAFILE},
        {u"KELVRS", LOAD_LIBRARY_AS_IMAGE_RESOURCE},
        {u"kelvrs.xrs", LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE},
        {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs",
         LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kelv::testing::U8(c.name));
        HMODULE module = LoadLibraryExW(c.name, nullptr, c.flags);
        ASSERT_NE(module, nullptr) << GetLastError();
        WCHAR text[32];
        EXPECT_EQ(LoadStringW(module, 1, text, 32), 13);
        EXPECT_EQ(std::u16string(text), u"resource text");
        // A module opened as data has no code, so any export lookup must fail with 127 while its
        // strings can be read.
        EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        // The name reported is that of the container really opened, also when a .dll was asked
        // for.
        EXPECT_EQ(ModuleFileName(module), std::u16string(kDriverDirW) + u"kelvrs.xrs");
        EXPECT_TRUE(FreeLibrary(module));
    }
    // Without a data flag the name means code, which is not there.
    EXPECT_EQ(LoadLibraryW(u"kelvrs.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A container loaded as data under the name it was asked by is the one handed out again
// while it is held: its file is not read anew, so a later change of the file (here
// made unreadable as a container) does not turn the name away.
TEST_F(LoaderTest, AHeldDataModuleIsFoundAgainWithoutReadingItsFile) {
    const std::string path = std::string(kDriverDir) + "kelvfax.dll";
    // Here the container itself bears the .dll name, so the file found is the very one asked for.
    WriteBytes(path, Container({{1, u"held"}}));
    HMODULE held = LoadLibraryExW(u"kelvfax.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(held, nullptr) << GetLastError();
    // A damaged file takes the held one's name; the held module keeps its own bytes (the
    // file itself, mapped while held, is not written over, as Windows refuses).
    WriteBytes(path + ".new", std::vector<uint8_t>(64, 0xEE));
    // A load that read the file now would meet 64 bytes that are no container and fail, so getting
    // the held handle shows that the file was left alone.
    std::filesystem::rename(root() + "/" + path + ".new", root() + "/" + path);
    HMODULE again = LoadLibraryExW(u"kelvfax.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(again, held);
    WCHAR text[8];
    // Four characters, "held", come from the bytes of the first file and not from the one that has
    // taken its name.
    EXPECT_EQ(LoadStringW(again, 1, text, 8), 4);
    // Both references have to go before the last check, as one remaining would still answer for
    // the name.
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(held));
    // Once let go, the damaged file is read and refused.
    EXPECT_EQ(LoadLibraryExW(u"kelvfax.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
}

// Asked for again by the path it was loaded by, in any case, a held container is the
// held module even with its file gone: the path is not looked up again.
TEST_F(LoaderTest, AHeldDataModuleIsFoundByItsPathWithoutTheFileSystem) {
    const std::string path = std::string(kDriverDir) + "kelvpages.xrs";
    WriteBytes(path, Container({{1, u"held"}}));
    const char16_t* windows_path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvpages.xrs";
    HMODULE held = LoadLibraryExW(windows_path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(held, nullptr) << GetLastError();
    // Unlike a code module, whose name is no longer found once its file is gone, a held container
    // must still be answered for the path it was loaded by.
    std::filesystem::remove(root() + "/" + path);
    HMODULE again = LoadLibraryExW(u"c:\\WINDOWS\\system32\\spool\\drivers\\x64\\3\\KELVPAGES.XRS", nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(again, held);
    if (again != nullptr) {
        EXPECT_TRUE(FreeLibrary(again));
    }

    // The same Windows path in another root is another file: it is looked up there.
    const std::string other = root() + "-other";
    std::filesystem::create_directories(other + "/" + kDriverDir);
    {
        // The inner block closes the stream, so the bytes are in the file before the loader opens
        // it.
        std::ofstream out(other + "/" + path, std::ios::binary);
        const std::vector<uint8_t> bytes = Container({{1, u"other root"}});
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The Windows path stays the same string but now stands for another host file. A match on the
    // path alone would wrongly answer the held module.
    kelv::testhooks::SetRoot(other);
    HMODULE elsewhere = LoadLibraryExW(windows_path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    WCHAR text[16] = {};
    EXPECT_NE(elsewhere, held);
    // The text tells the two containers apart: "other root" has 10 characters and "held" has 4. A
    // failed load counts as 0 and is not passed to LoadStringW.
    EXPECT_EQ(elsewhere != nullptr ? LoadStringW(elsewhere, 1, text, 16) : 0, 10);
    if (elsewhere != nullptr) {
        EXPECT_TRUE(FreeLibrary(elsewhere));
    }
    // The first root has to be back before the last load, which checks that its file is missing
    // there.
    kelv::testhooks::SetRoot(root());
    std::filesystem::remove_all(other);

    EXPECT_TRUE(FreeLibrary(held));
    // With the last reference gone, the path must be looked up on disk again, where the file was
    // removed above.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(windows_path, nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LoaderTest, CodeModuleReadsTheContainerBesideIt) {
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    // The container shares the module's base name, without the lib prefix of the shared library.
    // Its strings must be read through the code module's handle, with no separate load of the .xrs
    // file.
    WriteBytes(std::string(kDriverDir) + "kelvprobe.xrs", Container({{32767, u"kelvrs.xrs"}}));
    HMODULE module = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(module, nullptr);
    WCHAR text[MAX_PATH];
    EXPECT_EQ(LoadStringW(module, 32767, text, MAX_PATH), 10);
    EXPECT_EQ(std::u16string(text), u"kelvrs.xrs");
    EXPECT_TRUE(FreeLibrary(module));
}

// Damages a good container in one place; each must be refused as a whole.
TEST_F(LoaderTest, CorruptContainersAreRefused) {
    const std::vector<uint8_t> good =
        Container({{1, u"one"}}, {{xrs::kTypeRcData, std::u16string(u"CONFIG"), 0, {1, 2, 3}}});
    // Takes the bytes by value, so each case damages a copy and `good` stays whole. The value is
    // written low byte first: 0x10000 becomes 00 00 01 00.
    auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // The directory starts right after the header, so the second entry lies one entry size further
    // on.
    const uint32_t entry0 = xrs::kHeaderSize, entry1 = xrs::kHeaderSize + xrs::kEntrySize;
    // Some values sit near the top of 32 bits: 0xFFFFFFF0 + 32 wraps to 16, so a reader that adds
    // before it compares would take them as inside. The id 0x10000 is the first that does not fit
    // the 16 bits ResourceSet gives to a type or name in its packed key.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"bad magic", put32(good, 0, 0x5A5A5A5A)},
        {"future version", put32(good, xrs::kOffVersion, 2)},
        {"entry count past the end", put32(good, xrs::kOffEntryCount, 0x10000000)},
        {"directory past the end", put32(good, xrs::kOffDirectory, 0xFFFFFFF0u)},
        {"data offset past the end",
         put32(good, entry0 + xrs::kEntDataOffset, static_cast<uint32_t>(good.size()))},
        {"data offset not aligned", put32(good, entry0 + xrs::kEntDataOffset, xrs::kHeaderSize + 1)},
        {"data size past the end", put32(good, entry1 + xrs::kEntDataSize, 0xFFFFFFFFu)},
        {"name past the pool", put32(good, entry0 + xrs::kEntName, xrs::kNameFlag | 0x7FFF0000u)},
        {"id above 65535", put32(good, entry0 + xrs::kEntType, 0x10000)},
        {"pool past the end", put32(good, xrs::kOffNamePoolSize, 0x7FFFFFFF)},
    };
    // The undamaged container is accepted first, so each refusal below is due to its one damaged
    // place.
    ASSERT_TRUE(xrs::ReadContainer(good, nullptr));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        // Each case is checked twice, by the reader, which must give a reason, and through the
        // loader, which must turn the refusal into error 193.
        EXPECT_FALSE(xrs::ReadContainer(c.bytes, &why));
        EXPECT_FALSE(why.empty());
        WriteBytes(std::string(kDriverDir) + "kelvrs.xrs", c.bytes);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExW(u"kelvrs.xrs", nullptr, DONT_RESOLVE_DLL_REFERENCES), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    }
}

// Random damage: the reader either refuses with a reason, or answers entries that lie
// whole and aligned inside the bytes; an undamaged copy is always read back whole.
TEST_F(LoaderTest, DamagedContainersNeverLeadPastTheirEnd) {
    // By sixteens, as Windows groups strings, the ids 1, 17 and 40 fall into blocks 0, 1 and 2. A
    // resource with a named type and name is added, so that the name pool is exposed to damage
    // too.
    const std::vector<uint8_t> good =
        Container({{1, u"one"}, {17, u"seventeen"}, {40, u"forty"}},
                  {{std::u16string(u"MYTYPE"), std::u16string(u"CONFIG"), 9, {1, 2, 3}}});
    const std::optional<std::vector<xrs::Entry>> intact = xrs::ReadContainer(good, nullptr);
    ASSERT_TRUE(intact);
    // The fixed seed gives the same damage in every run, so a failing round can be repeated. Each
    // round goes on from the generator's state after the ones before it.
    std::mt19937 random(1234);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes = good;
        // One to four bytes are overwritten. A new value may equal the old one, so a round can
        // leave the bytes undamaged; such a copy must give back all its entries.
        const int damage = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < damage; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        // About one round in eight also cuts the bytes to a shorter length, which may be zero.
        if (random() % 8 == 0) bytes.resize(random() % bytes.size());
        std::string why;
        std::optional<std::vector<xrs::Entry>> entries = xrs::ReadContainer(bytes, &why);
        if (!entries) {
            EXPECT_FALSE(why.empty());
            ++refused;
            continue;
        }
        if (bytes == good) {
            EXPECT_EQ(entries->size(), intact->size());
        }
        for (const xrs::Entry& e : *entries) {
            // The offset is checked first, and a failure stops the test, because bytes.size() -
            // e.offset would wrap to a huge number for an offset past the end. Subtracting also
            // avoids the overflow that offset + size could have.
            ASSERT_LE(e.offset, bytes.size());
            ASSERT_LE(e.size, bytes.size() - e.offset);
            EXPECT_EQ(e.offset % xrs::kDataAlignment, 0u);
            // Each entry is read as if it were a string block, whatever its type. Arbitrary
            // lengths inside it must not give a text longer than the entry itself.
            for (uint32_t index = 0; index < xrs::kStringsPerBlock; ++index)
                if (auto text = xrs::StringInBlock(bytes.data() + e.offset, e.size, index)) {
                    EXPECT_LE(text->size() * sizeof(char16_t), e.size);
                }
        }
    }
    // Most damage lands in the header, directory or name pool, which the reader checks.
    EXPECT_GT(refused, 0);
}

TEST_F(LoaderTest, MainProgramIsTheNullModule) {
    // Null asks for the main program, but the answer is a real handle that stays the same from
    // call to call.
    HMODULE main = GetModuleHandleW(nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), main);
    EXPECT_NE(GetProcAddress(main, "GetLastError"), nullptr);  // the process-wide scope
    HMODULE platform = nullptr;
    // With the from-address flag the name argument is an address inside the wanted module, here
    // that of LoadLibraryW, which leads to the platform library. The other flag means that no
    // reference is taken.
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&LoadLibraryW), &platform));
    EXPECT_EQ(GetModuleHandleW(u"kelvplatform.dll"), platform);
    EXPECT_NE(platform, main);
    EXPECT_TRUE(FreeLibrary(platform));  // taken-in libraries never unload
    EXPECT_EQ(GetModuleHandleW(u"kelvplatform.dll"), platform);
}

}  // namespace
