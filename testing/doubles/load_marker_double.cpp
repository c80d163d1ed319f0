// A library that leaves a mark when any process loads it: the file named by
// KELV_LOAD_MARKER is made as it is mapped, before any of its calls could be looked up.
// Tests plant it where no driver may load from and check that nothing did.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void MarkLoaded() {
    const char* marker = std::getenv("KELV_LOAD_MARKER");
    if (marker == nullptr || *marker == '\0') return;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
}

}  // namespace
