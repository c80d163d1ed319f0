// The module loader: maps Windows module names ("kelvdq.dll") to our shared libraries
// ("libkelvdq.so") under the root, or to in-process virtual modules, and data-only
// loads to resource containers (".xrs"). Modules are reference counted and keyed by
// their real file, so every way of naming a module answers the same HMODULE. The
// entry point runs under the loader lock, which is recursive like Windows' own, so an
// entry point may load further modules.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "core/core.h"
#include "loader/built_in_modules.h"
#include "loader/loader_internal.h"
#include "platform/virtual_modules.h"
#include "win/kernel.h"
#include "win/loader.h"
#include "win/resources.h"

namespace kelv::platform {
namespace {

constexpr DWORD kDataOnlyFlags = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE |
                                 LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
constexpr char16_t kSystemFolder[] = u"C:\\Windows\\System32";

enum class Kind { kCode, kData, kVirtual, kMain };

struct Module {
    Kind kind = Kind::kCode;
    std::string host_path;             // the .so or .xrs (empty for virtual modules)
    std::string base;                  // folded base name: "kelvdq"
    std::u16string file_name;          // Windows file name: "kelvdq.dll"
    std::set<std::u16string> aliases;  // folded names GetModuleHandleW accepts
    void* dl = nullptr;
    long refs = 0;
    bool pinned = false;  // the main program and adopted libraries stay
    DLL_ENTRY_POINT entry = nullptr;
    std::shared_ptr<const ResourceSet> resources;
    std::string root;  // the root asked for when a container was loaded: its Windows path means that root's file
};

struct VirtualModule {
    std::u16string file_name;
    std::map<std::string, void*> exports;
    std::map<uint16_t, std::u16string> strings;
};

struct LoaderState {
    std::recursive_mutex mutex;
    std::set<Module*> modules;
    std::map<std::string, VirtualModule> virtuals;  // by folded base name
    Module* main = nullptr;
};
LoaderState& State() {
    static LoaderState* state = new LoaderState;  // outlives static destructors
    return *state;
}

// The built-in virtual modules not registered yet (built_in_modules.h): filled at
// static initialisation, so a plain table that needs no constructor of its own.
struct PendingBuiltIn {
    void (*add)();
    const char* names[3];
    bool done;
};
constexpr size_t kMaxBuiltIns = 16;
PendingBuiltIn g_built_ins[kMaxBuiltIns];
size_t g_built_in_count = 0;

std::string VirtualKey(std::string_view name);

// Registers the built-in modules that give the folded base name `key`, once, under the
// loader lock. A built-in registers each of its names through RegisterVirtualModule,
// which comes back here and finds it done.
void AddBuiltInsFor(const std::string& key) {
    for (size_t i = 0; i < g_built_in_count; ++i) {
        PendingBuiltIn& b = g_built_ins[i];
        if (b.done) continue;
        for (const char* name : b.names) {
            if (name == nullptr || VirtualKey(name) != key) continue;
            b.done = true;
            b.add();
            break;
        }
    }
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "kelvdq.dll", "KELVDQ", "libkelvdq.so", "kelvrs.xrs" -> "kelvdq" / "kelvrs".
std::string BaseName(std::string folded_file) {
    if (EndsWith(folded_file, ".so")) {
        folded_file.resize(folded_file.size() - 3);
        if (folded_file.starts_with("lib")) folded_file.erase(0, 3);
        return folded_file;
    }
    size_t dot = folded_file.rfind('.');
    if (dot != std::string::npos && dot > 0) folded_file.resize(dot);
    return folded_file;
}

bool IsRegularFile(const std::string& path, struct stat* st) {
    return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return IsRegularFile(path, &st);
}

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A module file found under the root, in canonical form: the path code has already
// shown most paths to exist without a link (the usual case, a name looked up again
// while its module is held), and only the others are resolved here.
struct FoundFile {
    std::string host;
    bool canonical = false;
    struct stat st = {};  // as it was found
};
std::string CanonicalOf(const FoundFile& file) {
    return file.canonical ? file.host : Canonical(file.host);
}

std::string HostFolderOf(const std::string& host_path) {
    return host_path.substr(0, host_path.rfind('/'));
}

std::string HostFileOf(const std::string& host_path) {
    return host_path.substr(host_path.rfind('/') + 1);
}

Module* FindByPath(const std::string& host_path, Kind kind);

// Finds the module file for a name in one Windows folder; empty when absent.
FoundFile FindIn(const std::u16string& folder, const std::u16string& file, bool data_only) {
    std::string folded = FoldCase(ToUtf8(file));
    std::string base = BaseName(folded);
    std::vector<std::u16string> candidates;
    if (data_only) {
        candidates.push_back(file);  // used only when it really is a container
        if (!EndsWith(folded, ".xrs")) candidates.push_back(ToUtf16(base + ".xrs"));
    } else if (EndsWith(folded, ".so")) {
        candidates.push_back(file);
    } else {
        candidates.push_back(ToUtf16("lib" + base + ".so"));
        candidates.push_back(ToUtf16(base + ".so"));
    }
    for (const std::u16string& candidate : candidates) {
        std::optional<ResolvedPath> resolved = ResolveHostPath(folder + u"\\" + candidate);
        struct stat st;
        if (!resolved || !IsRegularFile(resolved->host, &st)) continue;
        FoundFile found{std::move(resolved->host), resolved->plain, st};
        // The name as given counts only when it is a resource container: one already
        // loaded as data is, anything else is read to find out.
        if (data_only && candidate == file && candidates.size() > 1 &&
            FindByPath(CanonicalOf(found), Kind::kData) == nullptr && !ReadResourceSet(found.host, nullptr, &found.st))
            continue;
        return found;
    }
    return {};
}

void AddAliases(Module& m) {
    m.aliases.insert(FoldCase(m.file_name));
    m.aliases.insert(ToUtf16(m.base));
    m.aliases.insert(ToUtf16(m.base + ".dll"));
    if (!m.host_path.empty()) {
        m.aliases.insert(ToUtf16(FoldCase(HostFileOf(m.host_path))));
        if (std::optional<std::u16string> windows = WindowsPath(m.host_path))
            m.aliases.insert(FoldCase(*windows));
    }
}

Module* FindByPath(const std::string& host_path, Kind kind) {
    for (Module* m : State().modules)
        if (m->kind == kind && m->host_path == host_path) return m;
    return nullptr;
}

// Resources beside a code module: "libkelvgr.so" -> "kelvgr.xrs". A missing container
// is fine; a corrupt one refuses the module.
bool AttachResources(Module& m) {
    std::string path = HostFolderOf(m.host_path) + "/" + m.base + ".xrs";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::optional<std::u16string> windows = WindowsPath(HostFolderOf(m.host_path));
        std::optional<std::string> matched =
            windows ? HostPath(*windows + u"\\" + ToUtf16(m.base + ".xrs")) : std::optional<std::string>();
        if (!matched || !IsRegularFile(*matched, &st)) return true;
        path = *matched;
    }
    m.resources = ReadResourceSet(path, nullptr, &st);
    return m.resources != nullptr;
}

void Unload(Module* m) {
    LoaderState& state = State();
    if (m->entry) m->entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_DETACH, nullptr);
    state.modules.erase(m);
    if (m->dl) dlclose(m->dl);
    delete m;
}

HMODULE LoadCode(const FoundFile& file) {
    std::string path = CanonicalOf(file);
    if (Module* existing = FindByPath(path, Kind::kCode)) {
        ++existing->refs;
        return reinterpret_cast<HMODULE>(existing);
    }
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto* m = new Module;
    m->kind = Kind::kCode;
    m->host_path = path;
    m->dl = dl;
    m->refs = 1;
    m->base = BaseName(FoldCase(HostFileOf(path)));
    m->file_name = ToUtf16(m->base + ".dll");
    AddAliases(*m);
    if (!AttachResources(*m)) {
        dlclose(dl);
        delete m;
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    State().modules.insert(m);
    void* entry = dlsym(dl, "DllMain");
    if (!entry) entry = dlsym(dl, "DllInitialize");
    if (entry) {
        m->entry = reinterpret_cast<DLL_ENTRY_POINT>(entry);
        if (!m->entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_ATTACH, nullptr)) {
            Unload(m);  // the entry point hears the detach, as on Windows
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    return reinterpret_cast<HMODULE>(m);
}

HMODULE LoadData(const FoundFile& file) {
    std::string path = CanonicalOf(file);
    if (Module* existing = FindByPath(path, Kind::kData)) {
        ++existing->refs;
        return reinterpret_cast<HMODULE>(existing);
    }
    std::shared_ptr<const ResourceSet> resources = ReadResourceSet(path, nullptr, &file.st);
    if (!resources) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto* m = new Module;
    m->kind = Kind::kData;
    m->host_path = path;
    m->root = RootAskedFor();
    m->refs = 1;
    m->base = BaseName(FoldCase(HostFileOf(path)));
    m->file_name = ToUtf16(HostFileOf(path));
    m->resources = std::move(resources);
    AddAliases(*m);
    State().modules.insert(m);
    return reinterpret_cast<HMODULE>(m);
}

// The string table of a virtual module as a checked resource set; null without strings.
std::shared_ptr<const ResourceSet> VirtualResources(const VirtualModule& v) {
    if (v.strings.empty()) return nullptr;
    std::vector<std::pair<uint16_t, std::u16string>> strings(v.strings.begin(), v.strings.end());
    std::vector<xrs::Resource> resources;
    for (auto& [block, bytes] : xrs::BuildStringBlocks(strings))
        resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
    auto set = std::make_shared<ResourceSet>();
    set->bytes = xrs::WriteContainer(resources);
    set->data = set->bytes.data();
    set->size = set->bytes.size();
    std::optional<std::vector<xrs::Entry>> entries = xrs::ReadContainer(set->bytes, nullptr);
    if (!entries) return nullptr;
    set->SetEntries(std::move(*entries));
    return set;
}

// Loaded handles of a virtual module see its new strings at once.
void RefreshVirtualResources(const std::string& key) {
    LoaderState& state = State();
    auto v = state.virtuals.find(key);
    if (v == state.virtuals.end()) return;
    std::shared_ptr<const ResourceSet> resources = VirtualResources(v->second);
    for (Module* m : state.modules)
        if (m->kind == Kind::kVirtual && m->base == key) m->resources = resources;
}

HMODULE LoadVirtual(const std::string& key) {
    LoaderState& state = State();
    for (Module* m : state.modules) {
        if (m->kind == Kind::kVirtual && m->base == key) {
            ++m->refs;
            return reinterpret_cast<HMODULE>(m);
        }
    }
    auto* m = new Module;
    m->kind = Kind::kVirtual;
    m->base = key;
    m->file_name = state.virtuals[key].file_name;
    m->resources = VirtualResources(state.virtuals[key]);
    m->refs = 1;
    AddAliases(*m);
    state.modules.insert(m);
    return reinterpret_cast<HMODULE>(m);
}

std::string VirtualKey(std::string_view name) {
    return BaseName(FoldCase(name));
}

Module* Valid(HMODULE handle) {
    Module* m = reinterpret_cast<Module*>(handle);
    return State().modules.contains(m) ? m : nullptr;
}

Module* MainModule() {
    LoaderState& state = State();
    if (!state.main) {
        auto* m = new Module;
        m->kind = Kind::kMain;
        m->host_path = ProgramHostPath();
        m->dl = dlopen(nullptr, RTLD_NOW);
        m->pinned = true;
        m->refs = 1;
        m->base = BaseName(FoldCase(HostFileOf(m->host_path)));
        m->file_name = ToUtf16(HostFileOf(m->host_path));
        AddAliases(*m);
        std::string resources = HostFolderOf(m->host_path) + "/" + m->base + ".xrs";
        if (IsRegularFile(resources)) m->resources = ReadResourceSet(resources, nullptr);
        state.modules.insert(m);
        state.main = m;
    }
    return state.main;
}

// Takes in a library that is in the process without our loader (linked at start or
// opened directly): it is pinned and its entry point is not called.
Module* Adopt(const std::string& host_path) {
    std::string path = Canonical(host_path);
    if (path == MainModule()->host_path) return MainModule();
    if (Module* existing = FindByPath(path, Kind::kCode)) return existing;
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!dl) return nullptr;
    auto* m = new Module;
    m->kind = Kind::kCode;
    m->host_path = path;
    m->dl = dl;
    m->pinned = true;
    m->refs = 1;
    m->base = BaseName(FoldCase(HostFileOf(path)));
    m->file_name = ToUtf16(m->base + ".dll");
    AddAliases(*m);
    AttachResources(*m);
    State().modules.insert(m);
    return m;
}

// A library of the process whose file is named like the module, or empty.
std::string FindInProcess(const std::string& base) {
    struct Search {
        std::string wanted_lib, wanted_plain, found;
    } search{"lib" + base + ".so", base + ".so", {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
            std::string path = info->dlpi_name;
            std::string file = FoldCase(HostFileOf(path));
            if (file == s->wanted_lib || file == s->wanted_plain) {
                s->found = path;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

bool IsHidden(const Module& m, const char* export_name) {
    HookState& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    if (hooks.hidden_exports.empty()) return false;
    for (const std::u16string& alias : m.aliases)
        if (hooks.hidden_exports.contains({ToUtf8(alias), export_name})) return true;
    return false;
}

}  // namespace

std::shared_ptr<const ResourceSet> ResourcesOf(HMODULE module) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    Module* m = module ? Valid(module) : MainModule();
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!m->resources) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return m->resources;
}

BuiltInModules::BuiltInModules(void (*add)(), const char* name, const char* second, const char* third) noexcept {
    // Only the stand-in's own start-up code adds to the table, on one thread before main.
    // A table too small would lose a system library: every process stops at once.
    if (g_built_in_count == kMaxBuiltIns) std::abort();
    g_built_ins[g_built_in_count++] = {add, {name, second, third}, false};
}

void RegisterVirtualModule(const std::string& name, std::vector<VirtualExport> exports) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    const std::string key = VirtualKey(name);
    AddBuiltInsFor(key);  // a replacement replaces the built-in, never the other way round
    VirtualModule& v = state.virtuals[key];
    v.file_name = ToUtf16(name.find('.') == std::string::npos ? name + ".dll" : name);
    v.exports.clear();
    for (VirtualExport& e : exports) v.exports[e.name] = e.address;
}

void UnregisterVirtualModule(const std::string& name) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    const std::string key = VirtualKey(name);
    AddBuiltInsFor(key);  // removed for good: a built-in never comes back later
    state.virtuals.erase(key);
}

void SetVirtualModuleString(const std::string& name, UINT id, const std::u16string& text) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    const std::string key = VirtualKey(name);
    AddBuiltInsFor(key);
    auto v = state.virtuals.find(key);
    if (v == state.virtuals.end() || id > xrs::kMaxId) return;
    v->second.strings[static_cast<uint16_t>(id)] = text;
    RefreshVirtualResources(v->first);
}

void RemoveVirtualModuleString(const std::string& name, UINT id) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    const std::string key = VirtualKey(name);
    AddBuiltInsFor(key);
    auto v = state.virtuals.find(key);
    if (v == state.virtuals.end() || id > xrs::kMaxId) return;
    v->second.strings.erase(static_cast<uint16_t>(id));
    RefreshVirtualResources(v->first);
}

}  // namespace kelv::platform

using namespace kelv::platform;

WINBASEAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE /*reserved*/, DWORD flags) {
    std::u16string_view text = View(name);
    if (text.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool data_only = (flags & kDataOnlyFlags) != 0;
    std::u16string path(text);
    size_t slash = path.find_last_of(u"\\/");
    std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    // The system's own libraries are virtual: found by name alone or by their path in
    // the system folder, also when mapped as data.
    const bool in_system_folder =
        slash != std::u16string::npos && FoldCase(std::u16string_view(path).substr(0, slash)) ==
                                             FoldCase(std::u16string_view(kSystemFolder));
    if (slash == std::u16string::npos || in_system_folder) {
        const std::string key = VirtualKey(ToUtf8(file));
        AddBuiltInsFor(key);
        auto v = state.virtuals.find(key);
        if (v != state.virtuals.end()) return LoadVirtual(v->first);
    }
    // A resource container already held is found by the path it was loaded by, without
    // asking the file system again (the user-interface module asks for its resources on
    // every page of a job), while the root that path lies in is the one it was loaded in.
    if (data_only && slash != std::u16string::npos) {
        const std::u16string folded = FoldCase(std::u16string_view(path));
        const std::string root = RootAskedFor();
        for (Module* m : state.modules) {
            if (m->kind == Kind::kData && m->root == root && m->aliases.contains(folded)) {
                ++m->refs;
                return reinterpret_cast<HMODULE>(m);
            }
        }
    }
    std::vector<std::u16string> folders;
    if (slash != std::u16string::npos) {
        folders.push_back(slash == 0 ? u"\\" : path.substr(0, slash));
    } else if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0) {
        folders = {kSystemFolder};
    } else {
        folders = {kDriverFolder, kSystemFolder, CurrentDirectory()};
    }
    if (file.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (const std::u16string& folder : folders) {
        FoundFile found = FindIn(folder, file, data_only);
        if (!found.host.empty()) return data_only ? LoadData(found) : LoadCode(found);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
    return LoadLibraryExW(name, nullptr, 0);
}

// Module names are file names; the narrow forms take them as UTF-8.
WINBASEAPI HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string wide = ToUtf16(name);
    return LoadLibraryExW(wide.c_str(), reserved, flags);
}

WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    return LoadLibraryExA(name, nullptr, 0);
}

WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    Module* m = module ? Valid(module) : MainModule();
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name || IS_INTRESOURCE(name) || m->kind == Kind::kData || IsHidden(*m, name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* address = nullptr;
    if (m->kind == Kind::kVirtual) {
        auto v = state.virtuals.find(m->base);
        if (v != state.virtuals.end()) {
            auto e = v->second.exports.find(name);
            if (e != v->second.exports.end()) address = e->second;
        }
    } else if (m->dl) {
        address = dlsym(m->dl, name);
    }
    if (!address) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    Module* m = Valid(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m->refs > 0) --m->refs;
    if (m->refs == 0 && !m->pinned) Unload(m);
    return TRUE;
}

WINBASEAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
    std::lock_guard lock(State().mutex);
    if (!Valid(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The Windows path of the module's file; truncated and terminated (answering the
// size, ERROR_INSUFFICIENT_BUFFER) when the buffer is short, as on Windows.
WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::u16string path;
    {
        LoaderState& state = State();
        std::lock_guard lock(state.mutex);
        Module* m = module ? Valid(module) : MainModule();
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (m->kind == Kind::kVirtual) {
            path = std::u16string(kSystemFolder) + u"\\" + m->file_name;
        } else if (std::optional<std::u16string> windows = WindowsPath(m->host_path)) {
            path = *windows;
        } else {
            SetLastError(ERROR_PATH_NOT_FOUND);  // a program outside the system root
            return 0;
        }
    }
    if (!buffer && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        path.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    if (!name) return reinterpret_cast<HMODULE>(MainModule());
    std::u16string wanted = FoldCase(View(name));
    for (char16_t& c : wanted)
        if (c == u'/') c = u'\\';
    for (Module* m : state.modules)
        if (m->refs > 0 && m->aliases.contains(wanted)) return reinterpret_cast<HMODULE>(m);
    size_t slash = wanted.find_last_of(u'\\');
    std::string base = BaseName(ToUtf8(slash == std::u16string::npos ? wanted : wanted.substr(slash + 1)));
    if (slash == std::u16string::npos && !base.empty()) {
        std::string in_process = FindInProcess(base);
        if (!in_process.empty())
            if (Module* adopted = Adopt(in_process)) return reinterpret_cast<HMODULE>(adopted);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

WINBASEAPI BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    LoaderState& state = State();
    std::lock_guard lock(state.mutex);
    Module* m = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        if (name && dladdr(reinterpret_cast<const void*>(name), &info) && info.dli_fname)
            m = Adopt(info.dli_fname);
    } else {
        m = reinterpret_cast<Module*>(GetModuleHandleW(name));
    }
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
        m->pinned = true;
    else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
        ++m->refs;
    *module = reinterpret_cast<HMODULE>(m);
    return TRUE;
}
