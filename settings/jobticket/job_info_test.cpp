// The job-information block: lines worked out by hand from the key and value tables,
// the required-key warning, page lines, both line ends and the resumed write.
#include "settings/jobticket/job_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelv::settings {
namespace {

// The record sits in a unique_ptr because a failing ASSERT returns from the test body at once, and
// the record must still be destroyed then.
struct InfoDeleter {
    void operator()(JobInfo* i) const { DestroyJobInfo(i); }
};
using InfoPtr = std::unique_ptr<JobInfo, InfoDeleter>;

// Prefix of the expected lines. The line end is not part of it, because it can be LF or CR LF.
const std::string P = "@PJL COMMENT QZJOBINFO ";

// Writes the block into 1 MiB, enough for these cases to finish in one call. `more` starts at 7,
// so a call that leaves it unset fails the check just like one that reports 1.
std::string WriteAll(JobInfo* info, uint16_t* warnings = nullptr) {
    std::vector<char> buffer(1 << 20);
    uint32_t more = 7;
    uint16_t w = 0;
    const size_t n = WriteJobInfoBlock(info, buffer.data(), buffer.size(), &more, &w);
    EXPECT_EQ(more, 0u);
    if (warnings != nullptr) *warnings = w;
    return std::string(buffer.data(), n);
}

JobPageRecord Page(int32_t mode, int32_t colors, uint32_t tray, int32_t duplex, int32_t orientation,
                   uint32_t pos, const char* size) {
    JobPageRecord r{};
    r.mode = mode;
    r.colorCount = colors;
    r.inputTray = tray;
    r.duplex = duplex;
    r.orientation = orientation;
    r.position = pos;
    // Copying at most 15 characters into the zeroed record keeps the last byte NUL; strncpy adds
    // no terminator when the text fills the room.
    std::strncpy(r.paperSize, size, sizeof r.paperSize - 1);
    return r;
}

TEST(JobInfoBlock, FormRegistrationBlockHasFiveLinesAndWarns) {
    InfoPtr info(CreateJobInfo(0, 8));
    ASSERT_NE(info, nullptr);
    SetJobInfoPdl(info.get(), 1, "1.8.2");
    SetJobInfoJobType(info.get(), 3);
    uint16_t warnings = 0;
    EXPECT_EQ(WriteAll(info.get(), &warnings), P + "VERSION=1.2.0\n" + P + "BEGIN\n" + P +
                                                   "PDLTYPE=PDL[KORVA]:VERSION[1.8.2]\n" + P +
                                                   "JOBTYPE=FORMREGISTRATION\n" + P + "END\n");
    EXPECT_EQ(warnings, kJobInfoMissingKey);
}

TEST(JobInfoBlock, CrLfEndsEveryLine) {
    InfoPtr info(CreateJobInfo(0, 8));
    SetJobInfoLineEnd(info.get(), 1);
    EXPECT_EQ(WriteAll(info.get()), P + "VERSION=1.2.0\r\n" + P + "BEGIN\r\n" + P + "END\r\n");
}

// The expected lines stand in key order, so the flag numbers can be read off them: VERSION is 1,
// STOREDJOBTYPE 5, POSTER 10 (dropped here), PASSTHROUGH 22 and PAGEINFO 24.
TEST(JobInfoBlock, EveryKeyInOrderWithPageLines) {
    InfoPtr info(CreateJobInfo(2, 8));
    JobInfo* i = info.get();
    SetJobInfoPdl(i, 1, "2.0");
    SetJobInfoJobType(i, 0);
    i->storedJobType = 1;
    i->jobCopies = 2;
    i->pageCopies = 3;
    i->duplexType = 2;
    i->nup = 4;
    i->poster = 0;  // present but 0: no line
    i->bookletType = 2;
    i->bookletThreshold = 20;
    i->outTray = 2;
    i->outBinNumber = 3;
    i->pageOrder = 1;
    i->staple = 9;
    i->punchHoles = 3;
    i->punchPosition = 1;
    i->fold = 8;
    i->slipSheet = 2;
    i->tonerSave = 1;
    i->logicalPages = 6;
    i->estimatedSheets = 2;
    i->passThrough = 0;
    // Assigning a field does not mark its key; these flags do. PDLTYPE and JOBTYPE need none here,
    // because their setters are enough to get the lines.
    for (int k = 5; k <= 24; ++k) i->present[k] = 1;
    for (int k = 27; k <= 33; ++k) i->present[k] = 1;
    // The pages differ where page lines can differ: a colour page carries COLORS, an EMPTY one is
    // left out of the page count, and one without a paper size loses its SIZE part and raises the
    // warning.
    JobPageRecord a = Page(1, 3, 2, 1, 2, 1, "A4");
    JobPageRecord b = Page(3, 0, 1, 0, 1, 2, "A4");
    JobPageRecord c = Page(2, 0, 5, 2, 4, 3, "");
    ASSERT_TRUE(AppendPageRecord(i->pages, &a));
    ASSERT_TRUE(AppendPageRecord(i->pages, &b));
    ASSERT_TRUE(AppendPageRecord(i->pages, &c));  // grows past the first capacity
    uint16_t warnings = 0;
    const std::string expected =
        P + "VERSION=1.2.0\n" + P + "BEGIN\n" + P + "PDLTYPE=PDL[KORVA]:VERSION[2.0]\n" + P +
        "JOBTYPE=PRINT\n" + P + "STOREDJOBTYPE=SECURITY\n" + P + "JOBCOPIES=2\n" + P + "PAGECOPIES=3\n" + P +
        "DUPLEXTYPE=TUMBLE\n" + P + "NUP=4\n" + P + "BOOKLETTYPE=TYPE[AUTODIVIDE]:THRESHOLD[20]\n" + P +
        "OUTTRAY=OUTBIN3\n" + P + "PAGEORDER=NTO1\n" + P + "STAPLE=SADDLE\n" + P +
        "PUNCH=HOLES[THREE]:POSITION[LEFT]\n" + P + "FOLD=TRICFOLDOUTSIDE\n" + P + "SLIPSHEET=COPY\n" + P +
        "TONERSAVE=ON\n" + P + "PHYSICALPAGES=2\n" + P + "LOGICALPAGES=6\n" + P + "ESTIMATEDSHEETS=2\n" + P +
        "PASSTHROUGH=OFF\n" + P + "PAGEINFOBEGIN\n" + P +
        "PAGEINFO=SIZE[A4]:MODE[COLOR]:COLORS[3]:INTRAY[2]:DUPLEX[DUPLEX]:ORIENTATION[LANDSCAPE]:POS[1]\n" +
        P + "PAGEINFO=SIZE[A4]:MODE[EMPTY]:INTRAY[1]:DUPLEX[SIMPLEX]:ORIENTATION[PORTRAIT]:POS[2]\n" + P +
        "PAGEINFO=MODE[MONOCHROME]:INTRAY[5]:DUPLEX[TUMBLE]:ORIENTATION[REVLANDSCAPE]:POS[3]\n" + P +
        "PAGEINFOEND\n" + P + "END\n";
    EXPECT_EQ(WriteAll(i, &warnings), expected);
    EXPECT_EQ(warnings, kJobInfoMissingKey);  // the third page has no size
    // The writer worked this out itself: three records less the EMPTY one. Counting again on the
    // second write and adding up would give 4 and change the PHYSICALPAGES line.
    EXPECT_EQ(i->physicalPages, 2u);
    // Written again later: the same block, without recounting.
    EXPECT_EQ(WriteAll(i), expected);
}

TEST(JobInfoBlock, ValuesOutsideTheirTablesWriteNoLine) {
    InfoPtr info(CreateJobInfo(1, 8));
    JobInfo* i = info.get();
    i->jobCopies = 0;  // present with 0: no line and no warning
    i->bookletType = 3;
    i->bookletThreshold = 0;
    i->outTray = 7;
    i->punchHoles = 2;
    i->punchPosition = 4;
    i->staple = 10;
    i->passThrough = 5;
    // Flags for JOBCOPIES, BOOKLETTYPE, OUTTRAY, STAPLE, PUNCH and PASSTHROUGH, so a line that is
    // missing below is missing because of its value, not for want of the key.
    for (int k : {6, 11, 12, 14, 15, 22}) i->present[k] = 1;
    EXPECT_EQ(WriteAll(i), P + "VERSION=1.2.0\n" + P + "BEGIN\n" + P + "PASSTHROUGH=ON\n" + P + "END\n");
    // Zero does not mean "no line" everywhere: tray 0 is MAINTRAY, and 0 holes is NOPUNCH with the
    // invalid position 4 left out. Threshold 0 drops just its own part, and staple 10 still writes
    // nothing.
    i->punchHoles = 0;
    i->outTray = 0;
    i->bookletType = 1;
    EXPECT_EQ(WriteAll(i), P + "VERSION=1.2.0\n" + P + "BEGIN\n" + P + "BOOKLETTYPE=TYPE[NONEDIVIDE]\n" + P +
                               "OUTTRAY=MAINTRAY\n" + P + "PUNCH=HOLES[NOPUNCH]\n" + P + "PASSTHROUGH=ON\n" +
                               P + "END\n");
}

TEST(JobInfoBlock, PdlVersionIsCutTo64Characters) {
    InfoPtr info(CreateJobInfo(0, 8));
    const std::string long_version(80, '7');
    SetJobInfoPdl(info.get(), 3, long_version.c_str());
    // `pdlVersion` has 65 bytes, 64 characters and the NUL, so 80 sevens lose the last 16.
    EXPECT_EQ(std::string(info->pdlVersion), std::string(64, '7'));
    const std::string all = WriteAll(info.get());
    EXPECT_NE(all.find("PDLTYPE=PDL[PCLXL]:VERSION[" + std::string(64, '7') + "]\n"), std::string::npos);
}

TEST(JobInfoBlock, ResumedWritesConcatenateToTheSingleWrite) {
    auto fill = [](JobInfo* i) {
        SetJobInfoPdl(i, 1, "1.0");
        SetJobInfoJobType(i, 0);
        i->jobCopies = 1;
        i->pageCopies = 1;
        // JOBCOPIES, PAGECOPIES and PAGEINFO with its SIZE, MODE and POS parts. Five page lines
        // make the writer resume inside the page list, not just between keys.
        for (int k : {6, 7, 24, 27, 28, 33}) i->present[k] = 1;
        for (uint32_t n = 1; n <= 5; ++n) {
            JobPageRecord r = Page(2, 0, 1, 0, 1, n, "A5");
            ASSERT_TRUE(AppendPageRecord(i->pages, &r));
        }
    };
    InfoPtr whole_info(CreateJobInfo(5, 8));
    fill(whole_info.get());
    const std::string whole = WriteAll(whole_info.get());

    // One and a half lines: the first call returns one line with the more-flag.
    InfoPtr info(CreateJobInfo(5, 8));
    fill(info.get());
    const size_t first_line = P.size() + std::string("VERSION=1.2.0\n").size();
    // The VERSION line is 23 + 14 = 37 bytes, so the buffer has 55. The 18 bytes left cannot take
    // the 29-byte BEGIN line, and a line is not split between calls.
    std::vector<char> buffer(first_line + first_line / 2);
    uint32_t more = 0;
    uint16_t warnings = 0;
    size_t n = WriteJobInfoBlock(info.get(), buffer.data(), buffer.size(), &more, &warnings);
    EXPECT_EQ(n, first_line);
    EXPECT_EQ(more, 1u);
    std::string joined(buffer.data(), n);
    // Then a buffer that holds only a little more than the longest line.
    buffer.assign(P.size() + 60, 0);
    // The cap on the calls ends the loop if the writer makes no progress; `more` is then still set
    // and the check after the loop fails. A page line here takes 65 of the 83 bytes.
    int calls = 0;
    while (more != 0 && calls++ < 100) {
        n = WriteJobInfoBlock(info.get(), buffer.data(), buffer.size(), &more, &warnings);
        joined.append(buffer.data(), n);
    }
    EXPECT_EQ(more, 0u);
    EXPECT_EQ(joined, whole);
    // Too small for any line: 0 bytes and the more-flag, position kept.
    InfoPtr tiny(CreateJobInfo(0, 8));
    char small[10];
    // Ten bytes cannot hold the 37-byte VERSION line. The full write that follows must still begin
    // with VERSION, which shows that the refused call used nothing up.
    EXPECT_EQ(WriteJobInfoBlock(tiny.get(), small, sizeof small, &more, &warnings), 0u);
    EXPECT_EQ(more, 1u);
    EXPECT_EQ(WriteAll(tiny.get()), P + "VERSION=1.2.0\n" + P + "BEGIN\n" + P + "END\n");
}

// A chunk of 64000 bytes takes 1600 records of 40 bytes, so 3300 records need 1600 + 1600 + 100.
TEST(JobPageListTest, ChunksAndSeek) {
    std::unique_ptr<JobPageList, void (*)(JobPageList*)> list(CreateJobPageList(3300, 40, 100),
                                                              DestroyJobPageList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->recordsPerChunk, 1600u);
    EXPECT_EQ(list->chunkCount, 3u);
    EXPECT_EQ(list->chunks[2].capacity, 100u);
    for (uint32_t n = 1; n <= 3300; ++n) {
        JobPageRecord r{};
        r.position = n;
        ASSERT_TRUE(AppendPageRecord(list.get(), &r));
    }
    EXPECT_EQ(GetPageRecordCount(list.get()), 3300u);
    // Appending does not select a record, so there is no current one before the first seek.
    EXPECT_EQ(GetCurrentPageRecord(list.get()), nullptr);
    // Covers both ends of the list, both sides of the first chunk border and a step backwards:
    // 1601 is the first record of the second chunk, 3300 the hundredth of the third.
    for (uint32_t n : {1u, 1600u, 1601u, 3300u, 3200u}) {
        EXPECT_EQ(SeekPageRecord(list.get(), n), n);
        JobPageRecord r{};
        CopyCurrentPageRecord(list.get(), &r);
        EXPECT_EQ(r.position, n);
        EXPECT_EQ(GetCurrentPageNumber(list.get()), n);
    }
    EXPECT_EQ(SeekPageRecord(list.get(), 3301), 0u);
    EXPECT_EQ(GetCurrentPageNumber(list.get()), 3200u);  // the cursor stays
}

}  // namespace
}  // namespace kelv::settings
