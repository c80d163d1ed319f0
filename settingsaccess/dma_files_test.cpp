// Document-property files: written from the caller's sections, read back, refused
// when malformed, and only ever in the user's temp folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settingsaccess/dma_docprop.h"
#include "settingsaccess/dma_internal.h"
#include "settingsaccess/dma_test_support.h"

namespace kelv::settingsaccess {
namespace {

using test::DmaTest;

// Writes the tag as eight UTF-16LE code units, 16 bytes in all. Shorter tags are padded with
// zeros, so "SPINFO" ends in two zero units, and characters past the eighth would be dropped.
void PutTag(std::vector<BYTE>* out, const char* tag) {
    for (int i = 0; i < 8; ++i) {
        const char c = i < static_cast<int>(std::strlen(tag)) ? tag[i] : 0;
        out->push_back(static_cast<BYTE>(c));
        out->push_back(0);
    }
}
void Put32(std::vector<BYTE>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The extension header is 24 bytes: 16 of tag, a 4-byte word and the 4-byte payload length.
// Extension(10, 1) is therefore 34 bytes long, and the size checks below count the header too.
std::vector<BYTE> Extension(uint32_t length, BYTE fill) {
    std::vector<BYTE> s;
    PutTag(&s, "NDEV001");
    Put32(&s, 0x5238);
    Put32(&s, length);
    s.insert(s.end(), length, fill);
    return s;
}
// Has one 4-byte word less than Extension, so its header is 20 bytes and the length sits at bytes
// 16 to 19. Blob("TMBINFO", 2, 2) is 22 bytes.
std::vector<BYTE> Blob(const char* tag, uint32_t length, BYTE fill) {
    std::vector<BYTE> s;
    PutTag(&s, tag);
    Put32(&s, length);
    s.insert(s.end(), length, fill);
    return s;
}
// Carries no length field: the size follows from the 16-bit count behind the tag, as 1442 + 742 *
// count. One recipient gives 2184 bytes, two give 2926. Bytes from 18 on are filler.
std::vector<BYTE> FaxBlock(uint16_t count) {
    std::vector<BYTE> s;
    PutTag(&s, "TSND001");
    s.push_back(static_cast<BYTE>(count));
    s.push_back(static_cast<BYTE>(count >> 8));
    s.resize(1442 + 742u * count, 0x5A);
    return s;
}
// Takes its argument by value, so the caller's vector keeps its full length. Tests use it to cut a
// section off in the middle.
std::vector<BYTE> Prefix(std::vector<BYTE> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}
std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class DmaFilesTest : public DmaTest {
protected:
    // The length passed includes the terminating NUL. A failed ASSERT leaves only this helper, not
    // the test that called it, so later failures in a test may stem from a name that was not set.
    void Name(const char* name) { ASSERT_EQ(DMA_SetStringData(h(), 0x0176, name, std::strlen(name) + 1), kDmaOk); }
    void OneTimeName(const char* name) {
        ASSERT_EQ(DMA_SetStringData(h(), 0x0177, name, std::strlen(name) + 1), kDmaOk);
    }
    // A file that cannot be opened reads as an empty vector, so a missing file shows up as a
    // content mismatch.
    std::vector<BYTE> ReadHost(const std::string& name) {
        std::ifstream in(TempHostPath(name), std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteHost(const std::string& name, const std::vector<BYTE>& bytes) {
        // An output stream does not create directories, so the folder has to exist before the file
        // is opened.
        std::filesystem::create_directories(TempHostFolder());
        std::ofstream out(TempHostPath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(DmaFilesTest, WrittenAndReadBack) {
    Name("job.pkg");
    std::vector<BYTE> ext = Extension(40, 1), tmb = Blob("TMBINFO", 8, 2), sp = Blob("SPINFO", 5, 3);
    std::vector<BYTE> fax = FaxBlock(2);
    ASSERT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), tmb.data(), tmb.size(), fax.data(), fax.size(),
                                 sp.data(), sp.size()),
              kDmaOk);
    // The call takes the fax block before SPINFO, but the file holds it last. The expected order
    // here is the file's.
    EXPECT_EQ(ReadHost("job.pkg"), Concat({ext, tmb, sp, fax}));

    DMADocPropBuffers none{};
    // With no buffers and zero sizes the call serves as a size query: it answers
    // kDmaBufferTooSmall and fills in what each section needs.
    ASSERT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaBufferTooSmall);
    EXPECT_EQ(none.extension_size, ext.size());
    EXPECT_EQ(none.tmbinfo_size, tmb.size());
    EXPECT_EQ(none.spinfo_size, sp.size());
    EXPECT_EQ(none.fax_size, fax.size());
    std::vector<BYTE> e(ext.size()), t(tmb.size()), s(sp.size()), f(fax.size());
    DMADocPropBuffers out{e.data(), (DWORD)e.size(), t.data(), (DWORD)t.size(),
                          f.data(), (DWORD)f.size(), s.data(), (DWORD)s.size()};
    // One byte short in a single section is enough for refusal: 2925 offered where 2926 are
    // needed. The call puts the needed size back, which is why the same structure works unchanged
    // in the next call.
    out.fax_size -= 1;
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &out), kDmaBufferTooSmall);
    EXPECT_EQ(out.fax_size, fax.size());
    ASSERT_EQ(DMA_ReplaceDocProp(h(), &out), kDmaOk);
    EXPECT_EQ(e, ext);
    EXPECT_EQ(t, tmb);
    EXPECT_EQ(s, sp);
    EXPECT_EQ(f, fax);
}

TEST_F(DmaFilesTest, ZeroSizedSectionsAreLeftOut) {
    Name("job.pkg");
    std::vector<BYTE> ext = Extension(4, 1), sp = Blob("SPINFO", 2, 3);
    BYTE unused = 0;
    // TMBINFO has a valid pointer with size 0, which leaves the section out. The last call of this
    // test passes a null pointer with the same size and gets kDmaBadArgument, while a null fax
    // block is accepted in both.
    ASSERT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), &unused, 0, nullptr, 0, sp.data(), sp.size()),
              kDmaOk);
    EXPECT_EQ(ReadHost("job.pkg"), Concat({ext, sp}));
    // The reader then takes SPINFO where TMBINFO belongs: malformed.
    DMADocPropBuffers none{};
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaFileMalformed);
    EXPECT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), nullptr, 0, nullptr, 0, sp.data(), sp.size()),
              kDmaBadArgument);
}

// No name is set here, so each call has to succeed without writing or reading anything.
TEST_F(DmaFilesTest, EmptyNameTouchesNoFile) {
    std::vector<BYTE> ext = Extension(4, 1), tmb = Blob("TMBINFO", 1, 2), sp = Blob("SPINFO", 1, 3);
    EXPECT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), tmb.data(), tmb.size(), nullptr, 0, sp.data(),
                                 sp.size()),
              kDmaOk);
    DMADocPropBuffers none{};
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaOk);
    // The initializer order is extension, TMBINFO, fax, SPINFO, so the fax section is present and
    // only the empty name keeps a file from being made.
    DMADocPropBuffers fax{nullptr, 0, ext.data(), 4, ext.data(), 4, nullptr, 0};
    EXPECT_EQ(DMA_ExtractOneTimeEx(h(), &fax), kDmaOk);
    // The existence test has to come first, because is_empty throws for a path that does not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(TempHostFolder()) && !std::filesystem::is_empty(TempHostFolder()));
}

TEST(DmaDocPropParseTest, SectionsAndFaults) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        DMAResult result;
        // Expected sizes of whole sections, headers included; 0 means the section was not found.
        // They are compared only in rows that expect kDmaOk.
        size_t ext, tmb, sp, fax;
    };
    std::vector<BYTE> wrap = Extension(4, 1);
    std::vector<BYTE> huge = Blob("TMBINFO", 0, 0);
    // Bytes 16 to 19 are the length field. Behind the 28-byte extension the payload would start at
    // 48, and 48 + 0xFFFFFFF0 is 32 in 32-bit arithmetic, which lies inside the 88-byte file and
    // would pass a naive bounds check.
    huge[16] = 0xF0;
    huge[17] = huge[18] = huge[19] = 0xFF;  // 0xFFFFFFF0: an offset plus it would wrap in 32 bits
    huge.resize(huge.size() + 40, 0);
    // Ending before a complete header is no error: 23 bytes are one short of the extension header,
    // and 19 are one short of the TMBINFO header. Once a header is complete, a wrong tag or a
    // length beyond the file is malformed.
    const Case cases[] = {
        {"short file", std::vector<BYTE>(23, 0), kDmaOk, 0, 0, 0, 0},
        {"extension only", Extension(10, 1), kDmaOk, 34, 0, 0, 0},
        {"ends inside the TMBINFO header", Concat({Extension(10, 1), std::vector<BYTE>(19, 0)}), kDmaOk, 34, 0, 0, 0},
        {"SPINFO for TMBINFO", Concat({Extension(10, 1), Blob("SPINFO", 2, 0)}), kDmaFileMalformed, 0, 0, 0, 0},
        {"wrong tag", Concat({Blob("NDEV002", 8, 0)}), kDmaFileMalformed, 0, 0, 0, 0},
        {"cut extension", Prefix(Extension(100, 1), 60),
         kDmaFileMalformed, 0, 0, 0, 0},
        {"wrapping length", Concat({wrap, huge}), kDmaFileMalformed, 0, 0, 0, 0},
        {"all four", Concat({Extension(1, 1), Blob("TMBINFO", 2, 2), Blob("SPINFO", 3, 3), FaxBlock(1)}), kDmaOk, 25,
         22, 23, 2184},
        {"fax block short of its recipients",
         Concat({Extension(1, 1), Blob("TMBINFO", 2, 2), Blob("SPINFO", 3, 3),
                 Prefix(FaxBlock(2), 2000)}),
         kDmaFileMalformed, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocPropSections found;
        // An exact-size copy, so that any read past the end is caught.
        std::vector<BYTE> bytes(c.bytes);
        ASSERT_EQ(ParseDocPropFile(bytes.data(), bytes.size(), &found), c.result);
        if (c.result != kDmaOk) continue;
        EXPECT_EQ(found.extension.size, c.ext);
        EXPECT_EQ(found.tmbinfo.size, c.tmb);
        EXPECT_EQ(found.spinfo.size, c.sp);
        EXPECT_EQ(found.fax.size, c.fax);
    }
}

TEST_F(DmaFilesTest, NamesAreConfinedToTheTempFolder) {
    std::vector<BYTE> ext = Extension(4, 1), tmb = Blob("TMBINFO", 1, 2), sp = Blob("SPINFO", 1, 3);
    const char* refused[] = {"..\\evil.pkg", "C:\\Windows\\evil.pkg", "sub\\evil.pkg", "C:\\Windows\\Temp\\..\\evil.pkg",
                             "D:evil.pkg", "C:\\Windows\\Temp\\a\\b.pkg"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        // Setting such a name succeeds; the refusal comes only when a call tries to use the file,
        // for writing and reading alike.
        Name(name);
        EXPECT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), tmb.data(), tmb.size(), nullptr, 0, sp.data(),
                                     sp.size()),
                  kDmaFileOpen);
        DMADocPropBuffers none{};
        EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaFileOpen);
    }
    EXPECT_FALSE(std::filesystem::exists(root_ + "/c/Windows/evil.pkg"));
    // The folder's name in other letter case is the same folder.
    std::string upper = TempFolder();
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper += "ok.pkg";
    Name(upper.c_str());
    EXPECT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), tmb.data(), tmb.size(), nullptr, 0, sp.data(),
                                 sp.size()),
              kDmaOk);
    EXPECT_EQ(ReadHost("ok.pkg"), Concat({ext, tmb, sp}));
}

TEST_F(DmaFilesTest, LinksAreNotFollowed) {
    // Written only so that the temp folder exists before the link is created in it.
    WriteHost("placeholder", {});
    const std::string target = root_ + "/c/Windows/target.bin";
    std::filesystem::create_directories(root_ + "/c/Windows");
    { std::ofstream(target) << "keep"; }
    // The link's own name is a plain one inside the folder, so a check of the name alone would
    // accept it; only its target lies outside.
    ASSERT_EQ(symlink(target.c_str(), TempHostPath("link.pkg").c_str()), 0);
    Name("link.pkg");
    std::vector<BYTE> ext = Extension(4, 1), tmb = Blob("TMBINFO", 1, 2), sp = Blob("SPINFO", 1, 3);
    EXPECT_EQ(DMA_ExtractDocProp(h(), ext.data(), ext.size(), tmb.data(), tmb.size(), nullptr, 0, sp.data(),
                                 sp.size()),
              kDmaFileOpen);
    DMADocPropBuffers none{};
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaFileOpen);
    // The one-time file has its own name and its own error code, so the link is tried on that path
    // as well.
    OneTimeName("link.pkg");
    std::vector<BYTE> fax = FaxBlock(0);
    DMADocPropBuffers buffers{nullptr, 0, nullptr, 0, fax.data(), (DWORD)fax.size(), nullptr, 0};
    EXPECT_EQ(DMA_ExtractOneTimeEx(h(), &buffers), kDmaOneTimeCreate);
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    // Unchanged text shows that neither writing call truncated or overwrote the target through the
    // link.
    EXPECT_EQ(kept, "keep");
}

TEST_F(DmaFilesTest, OneTimeFaxFile) {
    OneTimeName("fax.tmp");
    std::vector<BYTE> fax = FaxBlock(1);
    // The fax block is the one section this call requires; the others may be null, and the file
    // then holds exactly the fax bytes.
    EXPECT_EQ(DMA_ExtractOneTime(h(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), kDmaBadArgument);
    ASSERT_EQ(DMA_ExtractOneTime(h(), nullptr, 0, nullptr, 0, fax.data(), fax.size(), nullptr, 0), kDmaOk);
    EXPECT_EQ(ReadHost("fax.tmp"), fax);
    OneTimeName("..\\fax.tmp");
    EXPECT_EQ(DMA_ExtractOneTime(h(), nullptr, 0, nullptr, 0, fax.data(), fax.size(), nullptr, 0),
              kDmaOneTimeCreate);
}

TEST_F(DmaFilesTest, CorruptFilesAreRefusedWithTheirCodes) {
    Name("job.pkg");
    DMADocPropBuffers none{};
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaFileOpen);  // missing
    WriteHost("job.pkg", Concat({Extension(10, 1), Blob("SPINFO", 2, 0)}));
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaFileMalformed);
    // Ten bytes cannot hold the 20-byte TMBINFO header, so the file counts as ending after its
    // 34-byte extension. The result is a size answer, not a malformed file.
    WriteHost("job.pkg", Concat({Extension(10, 1), std::vector<BYTE>(10, 0)}));
    EXPECT_EQ(DMA_ReplaceDocProp(h(), &none), kDmaBufferTooSmall);
    EXPECT_EQ(none.extension_size, 34u);
    EXPECT_EQ(none.tmbinfo_size, 0u);
}

}  // namespace
}  // namespace kelv::settingsaccess
