// A loaded library's small thread-local block made while the sanitizer's allocator hands
// out its next small chunk 16 bytes into a page: the leak check at exit must still end
// cleanly (the build aligns every library's block, cmake/KelvTlsAlign.cmake). Without
// that, the leak checker reads the chunk's header as the block's range and crashes.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: thread_local_block_check LIBRARY\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto touch = reinterpret_cast<char* (*)()>(dlsym(library, "TouchSmallThreadLocalBlock"));
    if (touch == nullptr) return 2;
    // Small chunks of one size come one after another: take them until the next one
    // starts 16 bytes into a page, then let the C library make the block.
    static std::vector<void*> taken;
    bool lined_up = false;
    for (int i = 0; i < 100000 && !lined_up; ++i) {
        void* chunk = std::malloc(3);
        taken.push_back(chunk);
        lined_up = (reinterpret_cast<uintptr_t>(chunk) + 32) % 4096 == 16;
    }
    if (!lined_up) {
        std::fprintf(stderr, "the allocator never lined up\n");
        return 2;
    }
    char* block = touch();
    *block = 2;
    std::printf("thread-local block at %p\n", static_cast<void*>(block));
    for (void* chunk : taken) std::free(chunk);
    taken.clear();
    return 0;  // the leak check runs now
}
