// libkelvpm.so exports exactly the names of its version script (the 36 TNV
// functions and the members of the two option classes) and hides everything else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include <cstdlib>

namespace {

// Checks the dynamic symbol table of the built library against a fixed list. The names that nm
// prints are split into symbols of the two option classes and the rest. The rest must equal the
// list exactly, so an extra export fails as surely as a missing one, while of the class symbols
// only four are required by name.
std::set<std::string> DefinedExports(const std::string& library) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        size_t space = text.rfind(' ');
        // nm prints address, type and name, as in "0000000000001234 T TNVInit", so the name is
        // what follows the last space.
        if (space == std::string::npos) continue;
        std::string name = text.substr(space + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

// Mangled names put each identifier behind its length, so one substring such as
// 4kelv2pm17CTNVDevCommOption is found in all these kinds of symbol.
bool IsOptionClassSymbol(const std::string& name) {
    // Mangled members, vtable, typeinfo and typeinfo name of the two classes.
    for (const char* cls : {"17CTNVDevCommOption", "18CTNVPelokartOption"})
        if (name.find(std::string("4kelv2pm") + cls) != std::string::npos) return true;
    return false;
}

TEST(KelvpmLibrary, ExportsOnlyItsEntryPoints) {
    const std::set<std::string> expected = {
        "TNVInit", "TNVUnInit", "TNVCommandString", "TNVCommandInteger", "TNVFindDeviceSNMPEx",
        "TNVFindDeviceSNMP", "TNVFindAddFilter", "TNVFindClearFilter", "TNVFindResetPosition",
        "TNVGetDeviceNext", "TNVInitDeviceEx", "TNVInitDevice", "TNVIsSupportedOID", "TNVTransportAvailable",
        "TNVRefreshOptions", "TNVGetOptionValueBoolean", "TNVGetOptionValueInteger",
        "TNVGetOptionValueUInteger", "TNVGetOptionValueString", "TNVGetNumberOfStorageInfo",
        "TNVGetNumberOfDeviceInfo", "TNVGetNumberOfInputTrayInfo", "TNVGetNumberOfOutputTrayInfo",
        "TNVGetNumberOfTonerInfo", "TNVGetNumberOfAlertInfo", "TNVGetNumberOfJobInfo", "TNVGetStorageInfo",
        "TNVGetDeviceInfo", "TNVGetInputTrayInfo", "TNVGetOutputTrayInfo", "TNVGetTonerInfo", "TNVGetAlertInfo",
        "TNVGetJobInfo", "TNVGetPrinterInfo", "TNVGetCharSet", "TNVCancelJob"};
    // A set swallows repeats, so a name listed twice would show up here as a smaller count.
    ASSERT_EQ(expected.size(), 36u);
    const char* out = std::getenv("KELV_BUILD_OUT");
    std::string library = std::string(out ? out : ".") + "/libkelvpm.so";
    // nm's error output is discarded and a failure yields an empty set, so a missing library is
    // reported here by its path.
    FILE* file = std::fopen(library.c_str(), "rb");
    ASSERT_NE(file, nullptr) << library;
    std::fclose(file);
    std::set<std::string> functions, classes;
    for (const std::string& name : DefinedExports(library)) (IsOptionClassSymbol(name) ? classes : functions).insert(name);
    EXPECT_EQ(functions, expected);
    // Outside code constructs the classes in storage of its own and calls them.
    for (const char* needed : {"_ZN4kelv2pm17CTNVDevCommOptionC2Ev", "_ZN4kelv2pm18CTNVPelokartOptionC1Ev",
                               "_ZTVN4kelv2pm18CTNVPelokartOptionE", "_ZTVN4kelv2pm17CTNVDevCommOptionE"})
        EXPECT_EQ(classes.count(needed), 1u) << needed;
}

}  // namespace
