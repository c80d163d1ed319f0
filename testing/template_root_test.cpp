// Template roots shared by every test process: filling a second printer's template into
// a root must leave the libraries other processes have mapped from the first as they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

using TemplateRoot = kelv::testing::RootTest;

constexpr char kDriverFolder[] = "/c/Windows/System32/spool/drivers/x64/3/";

// Another process's view of a library it loaded: a private mapping whose first page was
// written (as the loader writes relocations). A copy over the file would truncate it and
// take the written page away.
TEST_F(TemplateRoot, ASecondPrinterLeavesTheFirstTemplatesLibrariesMappedAsTheyWere) {
    const auto demo = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
    ASSERT_EQ(demo.status, 0) << demo.out;
    const std::string library = root() + kDriverFolder + "libkelvui.so";
    const int fd = open(library.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << library;
    struct stat before;
    ASSERT_EQ(fstat(fd, &before), 0);
    auto* page = static_cast<unsigned char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ASSERT_NE(page, MAP_FAILED);
    const unsigned char was = page[100];
    page[100] = static_cast<unsigned char>(was ^ 0xFF);

    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    EXPECT_EQ(fax.status, 0) << fax.out;

    EXPECT_EQ(page[100], static_cast<unsigned char>(was ^ 0xFF)) << "the mapped library was written over";
    struct stat after;
    ASSERT_EQ(fstat(fd, &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The root now holds the fax template's library, a file of its own.
    struct stat now;
    ASSERT_EQ(stat(library.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    munmap(page, 4096);
    close(fd);
}

}  // namespace
