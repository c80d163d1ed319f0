// The job-information block: PJL comment lines that summarise a job (PDL, job type,
// copies, finishing, page counts, one line per physical page). The record is filled
// while the job prints; the block is written at the end, resumably when the caller's
// buffer is too small.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelv::settings {

// One physical page, 40 bytes.
struct JobPageRecord {
    int32_t mode;  // 0 UNKNOWN, 1 COLOR, 2 MONOCHROME, 3 EMPTY
    int32_t colorCount;
    uint32_t inputTray;
    int32_t duplex;       // 0 SIMPLEX, 1 DUPLEX, 2 TUMBLE
    int32_t orientation;  // 0 UNKNOWN, 1 PORTRAIT, 2 LANDSCAPE, 3 REVPORTRAIT, 4 REVLANDSCAPE
    uint32_t position;
    char paperSize[16];  // ANSI, NUL-terminated
};
static_assert(sizeof(JobPageRecord) == 40);

struct JobPageChunk {
    uint8_t* data;
    uint32_t capacity;  // records
    uint32_t used;      // records
};

// Page records in chunks of at most 64000 bytes, numbered from 1 across the chunks.
struct JobPageList {
    JobPageChunk* chunks;
    uint32_t chunkCount;
    uint32_t chunksAllocated;
    uint32_t chunksInUse;
    uint32_t capacity;
    uint32_t recordCount;
    uint16_t recordSize;
    uint16_t growth;
    uint32_t current;  // 1-based, 0 none
    uint32_t recordsPerChunk;
    uint8_t* currentData;
    uint32_t indexInChunk;  // 1-based
};

inline constexpr int kJobInfoKeyCount = 26;
inline constexpr int kJobInfoFlagCount = 34;  // slot 0 unused, 1-26 keys, 27-33 page parts
// Numbers of the page parts among the present flags.
inline constexpr int kPartSize = 27;
inline constexpr int kPartMode = 28;
inline constexpr int kPartColors = 29;
inline constexpr int kPartInTray = 30;
inline constexpr int kPartDuplex = 31;
inline constexpr int kPartOrientation = 32;
inline constexpr int kPartPos = 33;
inline constexpr uint16_t kJobInfoMissingKey = 0x1;  // warning bit 0

struct JobInfo {
    JobPageList* pages;
    int32_t pdlCode;
    char pdlVersion[65];
    int32_t jobType;
    int32_t storedJobType;
    int32_t jobCopies;
    int32_t pageCopies;
    int32_t duplexType;
    int32_t nup;
    int32_t poster;
    int32_t bookletType;
    int32_t bookletThreshold;
    int32_t outTray;
    int32_t outBinNumber;
    int32_t pageOrder;
    int32_t staple;
    int32_t punchHoles;
    int32_t punchPosition;
    int32_t fold;
    int32_t slipSheet;
    int32_t tonerSave;
    uint32_t logicalPages;
    uint32_t physicalPages;
    uint32_t estimatedSheets;
    int32_t passThrough;
    char lineEnd[2];
    int32_t lineEndLength;
    int32_t present[kJobInfoFlagCount];
    int32_t resumeKey;
    uint32_t pageCursor;
    uint32_t pageCount;
    uint16_t warnings;
};

JobInfo* CreateJobInfo(uint32_t initial_pages, uint16_t growth);
void DestroyJobInfo(JobInfo* info);
void SetJobInfoPdl(JobInfo* info, int32_t code, const char* version);
void SetJobInfoJobType(JobInfo* info, int32_t job_type);
void SetJobInfoLineEnd(JobInfo* info, int crlf);
// Bytes written (no NUL); `more` 1 when the block is not complete yet.
size_t WriteJobInfoBlock(JobInfo* info, char* output, size_t size, uint32_t* more, uint16_t* warnings);

JobPageList* CreateJobPageList(uint32_t capacity, uint16_t record_size, uint16_t growth);
uint32_t AllocPageRecordChunks(JobPageList* list, uint32_t first_chunk, uint32_t chunk_count,
                               uint32_t records_per_chunk, uint16_t record_size, uint32_t last_partial);
uint32_t GetPageRecordCount(const JobPageList* list);
uint32_t GetCurrentPageNumber(const JobPageList* list);
void* GetCurrentPageRecord(const JobPageList* list);
void CopyCurrentPageRecord(const JobPageList* list, void* destination);
uint32_t SeekPageRecord(JobPageList* list, uint32_t n);
void DestroyJobPageList(JobPageList* list);
// Appends one record, growing the list by its growth step when full; false when
// memory runs out. (The graphics module's page feed uses it.)
[[nodiscard]] bool AppendPageRecord(JobPageList* list, const void* record);

}  // namespace kelv::settings
