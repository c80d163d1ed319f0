// Binds libjpeg's functions on first use (see jpeg_binding.h). The binding file itself
// names the real functions, so it must not see the macros.
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <utility>

#define KELV_JPEG_NO_MACROS
#include "platform/jpeg/jpeg_binding.h"
#include "platform/missing_function.h"

namespace kelv::jpeg {
namespace {

struct Binding {
    JpegFunctions functions;
    std::string why;  // empty when every function was found
};

// In static storage, not on the heap: a module that holds this binding may be unloaded
// before the process ends, and with it anything only the module pointed to.
std::mutex binding_mutex;
std::string library_file = KELV_JPEG_FILE;  // under binding_mutex
Binding binding;                            // written under binding_mutex while `bound` is false
std::atomic<bool> bound{false};

void Bind(const std::string& file, Binding* b) {
    b->why.clear();
    dlerror();
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        b->why = "the picture library " + file + " could not be loaded: " + (reason != nullptr ? reason : "no reason given");
    }
#define KELV_JPEG_BIND(name)                                                                                  \
    b->functions.name =                                                                                       \
        library != nullptr ? reinterpret_cast<decltype(b->functions.name)>(dlsym(library, #name)) : nullptr; \
    if (b->functions.name == nullptr) {                                                                       \
        if (b->why.empty()) b->why = "the picture library " + file + " has no function " #name;             \
        b->functions.name = &platform::MissingFunction<decltype(b->functions.name)>::Call;                   \
    }
    KELV_JPEG_FUNCTIONS(KELV_JPEG_BIND)
#undef KELV_JPEG_BIND
}

const Binding& Current() {
    if (bound.load(std::memory_order_acquire)) return binding;
    std::lock_guard<std::mutex> lock(binding_mutex);
    if (!bound.load(std::memory_order_relaxed)) {
        Bind(library_file, &binding);
        bound.store(true, std::memory_order_release);
    }
    return binding;
}

}  // namespace

bool JpegLibraryBound(std::string* why) {
    const Binding& b = Current();
    if (b.why.empty()) return true;
    if (why != nullptr) *why = b.why;
    return false;
}

const JpegFunctions& JpegLibrary() { return Current().functions; }

namespace testing {

std::string SetJpegLibraryFile(std::string file) {
    std::lock_guard<std::mutex> lock(binding_mutex);
    std::swap(library_file, file);
    bound.store(false, std::memory_order_release);
    return file;
}

}  // namespace testing

}  // namespace kelv::jpeg
