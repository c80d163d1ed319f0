// The job-information block writer and its chunked page list. A write stops before
// the first line that does not fit and keeps its place (key and page), so the calls
// of a resumed write concatenate to exactly what one large buffer would receive.
#include "settings/jobticket/job_info.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace kelv::settings {
namespace {

// Turns a job's settings and page records into PJL comment lines, one per key, in ascending key
// order. Setters store a value and raise a flag in `present`, which is indexed by the same key
// number the writer loops over. The first write runs FirstCall to count pages and check required
// keys, so page records must be appended before it. KeyText then supplies the text of ordinary
// keys, while key 24 repeats once per page, using PageAt and PageLineText. Records live in a list
// of separately allocated chunks that grows on append, and page numbers start at 1, leaving 0 to
// mean "none" or "failed".
constexpr char kPrefix[] = "@PJL COMMENT QZJOBINFO ";
constexpr char kBlockVersion[] = "1.2.0";
// Upper limit for the data of one chunk. The record count per chunk is this divided by the record
// size, rounded down: 1000-byte records give 64 per chunk.
constexpr size_t kChunkBytes = 64000;
constexpr size_t kPdlVersionChars = 64;

// Value tables, by code from 0.
constexpr const char* kPdlNames[] = {"UNKNOWN", "KORVA", "POSTSCRIPT", "PCLXL"};
constexpr const char* kJobTypes[] = {"PRINT", "TELSEND", "INTERNETFAX", "FORMREGISTRATION"};
constexpr const char* kStoredJobTypes[] = {"IMMEDIATE", "SECURITY",  "PROOF",
                                           "DELAY",     "QUICKCOPY", "PERSONALBOX"};
constexpr const char* kDuplexNames[] = {"SIMPLEX", "DUPLEX", "TUMBLE"};
constexpr const char* kBookletTypes[] = {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"};
constexpr const char* kOutTrays[] = {"MAINTRAY", "SIDETRAY", "OUTBIN", "BOOKLETTRAY", "FOLDERTRAY"};
constexpr const char* kPageOrders[] = {"1TON", "NTO1"};
constexpr const char* kStaples[] = {"NOSTAPLE",    "TOPLEFT",    "TOPDUAL",    "TOPRIGHT", "RIGHTDUAL",
                                    "BOTTOMRIGHT", "BOTTOMDUAL", "BOTTOMLEFT", "LEFTDUAL", "SADDLE"};
constexpr const char* kPunchHoles[] = {"NOPUNCH", "UNKNOWN", "TWO", "THREE", "FOUR"};
constexpr const char* kPunchPositions[] = {"TOP", "LEFT", "RIGHT", "BOTTOM"};
constexpr const char* kFolds[] = {"NOFOLD",          "BIFOLDINSIDE",   "BIFOLDOUTSIDE",
                                  "ZFOLDLEFT",       "ZFOLDRIGHT",     "TRIZFOLDINSIDE",
                                  "TRIZFOLDOUTSIDE", "TRICFOLDINSIDE", "TRICFOLDOUTSIDE"};
constexpr const char* kSlipSheets[] = {"NOSLIPSHEET", "EMPTY", "COPY"};
constexpr const char* kTonerSave[] = {"OFF", "ON"};
constexpr const char* kPageModes[] = {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"};
constexpr const char* kOrientations[] = {"UNKNOWN", "PORTRAIT", "LANDSCAPE", "REVPORTRAIT", "REVLANDSCAPE"};

// Bounds-checked table access: N is deduced from the array, so the check follows when a table
// grows. A negative or too large code gives null, which callers turn into an omitted line or part.
// Codes are array positions, so inserting a name in the middle of a table changes the meaning of
// later codes.
template <size_t N>
const char* Lookup(const char* const (&table)[N], int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : nullptr;
}

// These two are positions of EMPTY and COLOR in kPageModes and must move together with that table.
constexpr int32_t kPageModeEmpty = 3;
constexpr int32_t kPageModeColor = 1;

// Required present flags per job type.
constexpr int kRequiredPrint[] = {3, 4, 6, 7, 24, 27};
// Keys 6 and 7, the copy counts, are required for job type 0 but not for types 1 to 3.
constexpr int kRequiredOther[] = {3, 4, 24, 27};

// The attribute lets the compiler check arguments against the format string; it sits on a separate
// declaration because GCC rejects it on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[160];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return std::string();
    // vsnprintf returns the length the full text would have had, so a result of 160 or more means
    // truncation and just the 159 characters actually stored are taken.
    return std::string(buffer,
                       static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// Finds page n by walking chunks and subtracting their used counts, since chunks can differ in
// size and a plain division would miss. With used counts 64, 64 and 2, page 130 leaves 66, then 2,
// and lands on the second record of the third chunk. It does not touch the list's current
// position, so writing a block leaves a caller's SeekPageRecord result intact.
const JobPageRecord* PageAt(const JobPageList* list, uint32_t n) {
    if (list == nullptr || n == 0 || n > list->recordCount) return nullptr;
    uint32_t left = n;
    for (uint32_t c = 0; c < list->chunksInUse && c < list->chunkCount; ++c) {
        const JobPageChunk& chunk = list->chunks[c];
        if (left <= chunk.used)
            return reinterpret_cast<const JobPageRecord*>(chunk.data + (left - 1) * size_t{list->recordSize});
        left -= chunk.used;
    }
    return nullptr;
}

// The text of the page line of one record; `has_size` tells whether SIZE was written.
std::string PageLineText(const JobInfo* info, const JobPageRecord* page, bool* has_size) {
    std::string text = "PAGEINFO=";
    int parts = 0;
    // Puts a colon before every piece but the first, so optional parts can be skipped without
    // leaving a leading separator.
    auto part = [&](const std::string& piece) {
        if (parts > 0) text += ':';
        text += piece;
        ++parts;
    };
    *has_size = false;
    if (info->present[kPartSize] != 0) {
        // One byte longer than the field and zero-filled, so the name is terminated even when
        // paperSize is filled to its last byte.
        char name[sizeof page->paperSize + 1] = {};
        std::memcpy(name, page->paperSize, sizeof page->paperSize);
        if (name[0] != 0) {
            part(Format("SIZE[%s]", name));
            *has_size = true;
        }
    }
    if (info->present[kPartMode] != 0) {
        // Counts as a part even when the code is outside the table.
        const char* mode = Lookup(kPageModes, page->mode);
        // The separator is written before the code is known to be valid, so an unknown mode leaves
        // an empty slot: size A4, mode 9 and tray 2 give `SIZE[A4]::INTRAY[2]`.
        if (parts > 0) text += ':';
        if (mode != nullptr) text += Format("MODE[%s]", mode);
        ++parts;
    }
    if (info->present[kPartColors] != 0 && page->mode == kPageModeColor) {
        text += ":COLORS[";
        // A negative count leaves the brackets empty: `COLORS[]`.
        if (page->colorCount >= 0) text += std::to_string(page->colorCount);
        text += ']';
    }
    if (info->present[kPartInTray] != 0) part(Format("INTRAY[%" PRIu32 "]", page->inputTray));
    if (info->present[kPartDuplex] != 0) {
        if (const char* d = Lookup(kDuplexNames, page->duplex)) part(Format("DUPLEX[%s]", d));
    }
    if (info->present[kPartOrientation] != 0) {
        if (const char* o = Lookup(kOrientations, page->orientation)) part(Format("ORIENTATION[%s]", o));
    }
    if (info->present[kPartPos] != 0) part(Format("POS[%" PRIu32 "]", page->position));
    return text;
}

// The text of one key (empty: no line).
std::string KeyText(const JobInfo* info, int key) {
    const char* name = nullptr;
    switch (key) {
        case 1:
            return Format("VERSION=%s", kBlockVersion);
        case 2:
            return "BEGIN";
        case 3:
            if ((name = Lookup(kPdlNames, info->pdlCode)) == nullptr) return {};
            {
                char version[sizeof info->pdlVersion] = {};
                std::memcpy(version, info->pdlVersion, kPdlVersionChars);
                return Format("PDLTYPE=PDL[%s]:VERSION[%s]", name, version);
            }
        case 4:
            return (name = Lookup(kJobTypes, info->jobType)) ? Format("JOBTYPE=%s", name) : std::string();
        case 5:
            return (name = Lookup(kStoredJobTypes, info->storedJobType)) ? Format("STOREDJOBTYPE=%s", name)
                                                                         : std::string();
        case 6:
            return info->jobCopies > 0 ? Format("JOBCOPIES=%d", info->jobCopies) : std::string();
        case 7:
            return info->pageCopies > 0 ? Format("PAGECOPIES=%d", info->pageCopies) : std::string();
        case 8:
            return (name = Lookup(kDuplexNames, info->duplexType)) ? Format("DUPLEXTYPE=%s", name)
                                                                   : std::string();
        case 9:
            return info->nup > 0 ? Format("NUP=%d", info->nup) : std::string();
        case 10:
            return info->poster > 0 ? Format("POSTER=%d", info->poster) : std::string();
        case 11:
            if ((name = Lookup(kBookletTypes, info->bookletType)) == nullptr) return {};
            // Codes 2 and 3, the two DIVIDE types with a threshold, are written only with a
            // positive threshold; without one the whole line is dropped, not just the THRESHOLD
            // part.
            if (info->bookletType >= 2)
                return info->bookletThreshold > 0
                           ? Format("BOOKLETTYPE=TYPE[%s]:THRESHOLD[%d]", name, info->bookletThreshold)
                           : std::string();
            return Format("BOOKLETTYPE=TYPE[%s]", name);
        case 12:
            if ((name = Lookup(kOutTrays, info->outTray)) == nullptr) return {};
            // OUTBIN is completed by its bin number, so bin 3 becomes `OUTTRAY=OUTBIN3`; a number
            // of 0 or less drops the line.
            if (info->outTray == 2)
                return info->outBinNumber > 0 ? Format("OUTTRAY=%s%d", name, info->outBinNumber)
                                              : std::string();
            return Format("OUTTRAY=%s", name);
        case 13:
            return (name = Lookup(kPageOrders, info->pageOrder)) ? Format("PAGEORDER=%s", name)
                                                                 : std::string();
        case 14:
            return (name = Lookup(kStaples, info->staple)) ? Format("STAPLE=%s", name) : std::string();
        case 15:
            // No punching needs no position, so this case is settled before punchPosition is
            // looked at. Any other hole code needs a valid position too, or no line is written.
            if (info->punchHoles == 0) return Format("PUNCH=HOLES[%s]", kPunchHoles[0]);
            if ((name = Lookup(kPunchHoles, info->punchHoles)) == nullptr) return {};
            if (const char* pos = Lookup(kPunchPositions, info->punchPosition))
                return Format("PUNCH=HOLES[%s]:POSITION[%s]", name, pos);
            return {};
        case 16:
            return (name = Lookup(kFolds, info->fold)) ? Format("FOLD=%s", name) : std::string();
        case 17:
            return (name = Lookup(kSlipSheets, info->slipSheet)) ? Format("SLIPSHEET=%s", name)
                                                                 : std::string();
        case 18:
            return (name = Lookup(kTonerSave, info->tonerSave)) ? Format("TONERSAVE=%s", name)
                                                                : std::string();
        case 19:
            return Format("PHYSICALPAGES=%" PRIu32, info->physicalPages);
        case 20:
            return Format("LOGICALPAGES=%" PRIu32, info->logicalPages);
        case 21:
            return Format("ESTIMATEDSHEETS=%" PRIu32, info->estimatedSheets);
        case 22:
            return info->passThrough != 0 ? "PASSTHROUGH=ON" : "PASSTHROUGH=OFF";
        case 23:
            return "PAGEINFOBEGIN";
        case 25:
            return "PAGEINFOEND";
        case 26:
            return "END";
        default:
            return {};
    }
}

// Runs while resumeKey is still 0, the value calloc leaves. Both exits of the writer set resumeKey
// to a real key, so the page count and warnings derived here are not computed again for later
// writes.
void FirstCall(JobInfo* info) {
    // Tests just the present flags, not the values: a key set to a code outside its table raises
    // no warning here, though its line will be left out.
    auto require = [&](const int* keys, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (info->present[keys[i]] == 0) info->warnings |= kJobInfoMissingKey;
    };
    if (info->jobType == 0)
        require(kRequiredPrint, std::size(kRequiredPrint));
    else if (info->jobType >= 1 && info->jobType <= 3)
        require(kRequiredOther, std::size(kRequiredOther));
    // A snapshot that the writer uses as its page limit; records appended later do not change it.
    info->pageCount = GetPageRecordCount(info->pages);
    uint32_t empty = 0;
    for (uint32_t n = 1; n <= info->pageCount; ++n) {
        const JobPageRecord* page = PageAt(info->pages, n);
        if (page != nullptr && page->mode == kPageModeEmpty) ++empty;
    }
    // Pages in mode EMPTY are not counted as physical: 5 records with 2 empty ones give 3. This
    // replaces any value stored in physicalPages before.
    info->physicalPages = info->pageCount - empty;
    // Having pages switches on the PHYSICALPAGES line and the PAGEINFOBEGIN and PAGEINFOEND
    // markers. Key 24 is left alone, so the page lines between the markers still depend on their
    // own flag.
    if (info->pageCount > 0) info->present[19] = info->present[23] = info->present[25] = 1;
    info->resumeKey = 1;
    info->pageCursor = 1;
}

}  // namespace

// Returns null if either allocation fails, with nothing left allocated. The caller releases the
// result with DestroyJobInfo, which also frees the page list.
JobInfo* CreateJobInfo(uint32_t initial_pages, uint16_t growth) {
    auto* info = static_cast<JobInfo*>(std::calloc(1, sizeof(JobInfo)));
    if (info == nullptr) return nullptr;
    info->pages = CreateJobPageList(initial_pages, sizeof(JobPageRecord), growth);
    if (info->pages == nullptr) {
        std::free(info);
        return nullptr;
    }
    SetJobInfoLineEnd(info, 0);
    // VERSION, BEGIN and END frame the block whatever else is set.
    info->present[1] = info->present[2] = info->present[26] = 1;
    return info;
}

void DestroyJobInfo(JobInfo* info) {
    if (info == nullptr) return;
    DestroyJobPageList(info->pages);
    std::free(info);
}

void SetJobInfoPdl(JobInfo* info, int32_t code, const char* version) {
    if (info == nullptr) return;
    info->pdlCode = code;
    // Clearing the whole field first keeps the tail of a longer earlier version from showing
    // behind a shorter new one. A null version therefore yields `VERSION[]`.
    std::memset(info->pdlVersion, 0, sizeof info->pdlVersion);
    if (version != nullptr) std::memcpy(info->pdlVersion, version, strnlen(version, kPdlVersionChars));
    info->present[3] = 1;
}

void SetJobInfoJobType(JobInfo* info, int32_t job_type) {
    if (info == nullptr) return;
    info->jobType = job_type;
    info->present[4] = 1;
}

void SetJobInfoLineEnd(JobInfo* info, int crlf) {
    if (info == nullptr) return;
    if (crlf != 0) {
        info->lineEnd[0] = '\r';
        info->lineEnd[1] = '\n';
        info->lineEndLength = 2;
    } else {
        info->lineEnd[0] = '\n';
        info->lineEnd[1] = 0;
        info->lineEndLength = 1;
    }
}

// Writes raw bytes with no terminating zero and returns their count. While `more` is 1 the caller
// passes another buffer to continue; a null output also reports 1 as soon as a line is due. A
// buffer smaller than the next line gets 0 bytes and `more` stays 1, so repeating the call with
// the same size makes no progress.
size_t WriteJobInfoBlock(JobInfo* info, char* output, size_t size, uint32_t* more, uint16_t* warnings) {
    if (more != nullptr) *more = 0;
    if (info == nullptr) return 0;
    if (info->resumeKey == 0) FirstCall(info);
    // Limits the copy length to 1 or 2 whatever lineEndLength holds.
    const size_t line_end = info->lineEndLength == 2 ? 2 : 1;
    size_t written = 0;
    for (int key = info->resumeKey; key <= kJobInfoKeyCount; ++key) {
        if (info->present[key] == 0) continue;
        if (key == 24 && info->pageCount == 0) continue;
        // Starts true so that keys other than page lines cannot trigger the missing-size warning
        // below.
        bool has_size = true;
        std::string text;
        if (key == 24) {
            const JobPageRecord* page = PageAt(info->pages, info->pageCursor);
            if (page != nullptr) text = PageLineText(info, page, &has_size);
        } else {
            text = KeyText(info, key);
        }
        if (!text.empty()) {
            // The full line length is checked before any byte is copied, so lines are never split.
            // The prefix is 23 characters: with LF, the VERSION line takes 37 bytes and BEGIN 29.
            // A 60-byte buffer thus gets VERSION alone, since 37 + 29 = 66, and the write resumes
            // at key 2.
            const size_t line = sizeof kPrefix - 1 + text.size() + line_end;
            if (output == nullptr || written + line > size) {
                // pageCursor is left as it is, so a stop at key 24 resumes on the same page, whose
                // text is then built afresh.
                info->resumeKey = key;
                if (more != nullptr) *more = 1;
                if (warnings != nullptr) *warnings = info->warnings;
                return written;
            }
            std::memcpy(output + written, kPrefix, sizeof kPrefix - 1);
            written += sizeof kPrefix - 1;
            std::memcpy(output + written, text.data(), text.size());
            written += text.size();
            std::memcpy(output + written, info->lineEnd, line_end);
            written += line_end;
            // A page line without a size is still written but counts as a missing key. Warnings
            // accumulate in the info and are not cleared between blocks.
            if (key == 24 && !has_size) info->warnings |= kJobInfoMissingKey;
        }
        // Stepping key back cancels the loop's increment, so key 24 comes round again for the next
        // page. The last page skips this and lets the loop move on to key 25.
        if (key == 24 && info->pageCursor < info->pageCount) {
            ++info->pageCursor;
            --key;  // the page line repeats
        }
    }
    // Rewinds to the first key and page, so the next call writes the whole block again. The value
    // is 1 rather than 0 to keep FirstCall from running twice.
    info->resumeKey = 1;
    info->pageCursor = 1;
    if (warnings != nullptr) *warnings = info->warnings;
    return written;
}

// ---- page list ------------------------------------------------------------------------------------

JobPageList* CreateJobPageList(uint32_t capacity, uint16_t record_size, uint16_t growth) {
    if (record_size == 0 || record_size > kChunkBytes) return nullptr;
    auto* list = static_cast<JobPageList*>(std::calloc(1, sizeof(JobPageList)));
    if (list == nullptr) return nullptr;
    list->recordSize = record_size;
    list->growth = growth;
    list->capacity = capacity;
    list->recordsPerChunk = static_cast<uint32_t>(kChunkBytes / record_size);
    list->chunksInUse = 1;
    const uint32_t per = list->recordsPerChunk;
    // Rounds up to whole chunks. With 1000-byte records, 64 fit per chunk, so a capacity of 130
    // gives (130 + 63) / 64 = 3 chunks of 64, 64 and 2 records.
    uint32_t count = (capacity + per - 1) / per;
    if (count == 0) count = 1;  // one chunk, so appends have a place to start
    list->chunks = static_cast<JobPageChunk*>(std::calloc(count, sizeof(JobPageChunk)));
    if (list->chunks == nullptr) {
        std::free(list);
        return nullptr;
    }
    // Must be set before the allocation call, which refuses indexes at or beyond chunkCount, and
    // before the cleanup below, which uses it to find the chunks to free.
    list->chunkCount = count;
    const uint32_t partial = capacity % per;
    // A remainder of 0 means the last chunk is a full one. Capacity 0 gets a single chunk with
    // room for one record.
    const uint32_t made = AllocPageRecordChunks(list, 1, count, capacity == 0 ? 1 : per, record_size,
                                                capacity == 0 ? 0 : partial);
    if (made != count) {
        DestroyJobPageList(list);
        return nullptr;
    }
    return list;
}

// Fills chunk table entries from first_chunk, counted from 1, and returns how many it made. It
// stops at the end of the table or at a failed allocation, and chunks made so far stay in the
// list. Entries are overwritten without freeing, so they must not already own data.
uint32_t AllocPageRecordChunks(JobPageList* list, uint32_t first_chunk, uint32_t chunk_count,
                               uint32_t records_per_chunk, uint16_t record_size, uint32_t last_partial) {
    if (list == nullptr || first_chunk == 0 || record_size == 0) return 0;
    uint32_t made = 0;
    for (uint32_t i = 0; i < chunk_count; ++i) {
        const uint32_t index = first_chunk - 1 + i;
        if (index >= list->chunkCount) break;
        const uint32_t records =
            (i + 1 == chunk_count && last_partial != 0) ? last_partial : records_per_chunk;
        auto* data = static_cast<uint8_t*>(std::calloc(records, record_size));
        if (data == nullptr) break;
        list->chunks[index] = {data, records, 0};
        ++list->chunksAllocated;
        ++made;
    }
    return made;
}

uint32_t GetPageRecordCount(const JobPageList* list) {
    return list != nullptr ? list->recordCount : 0;
}

uint32_t GetCurrentPageNumber(const JobPageList* list) {
    return list != nullptr ? list->current : 0;
}

// Returns a pointer into the chunk itself, not a copy, so it is valid only until the list is
// destroyed. It is null until a seek has succeeded.
void* GetCurrentPageRecord(const JobPageList* list) {
    if (list == nullptr || list->current == 0 || list->currentData == nullptr) return nullptr;
    // indexInChunk counts from 1, hence the subtraction.
    return list->currentData + (list->indexInChunk - 1) * size_t{list->recordSize};
}

void CopyCurrentPageRecord(const JobPageList* list, void* destination) {
    const void* record = GetCurrentPageRecord(list);
    if (record != nullptr && destination != nullptr) std::memcpy(destination, record, list->recordSize);
}

// Makes page n current and returns n, or returns 0 and leaves the earlier position in place. It
// stores the chunk's data pointer rather than its table entry, so the position survives an append
// that moves the table.
uint32_t SeekPageRecord(JobPageList* list, uint32_t n) {
    if (list == nullptr || n == 0 || n > list->recordCount) return 0;
    if (n == list->current) return n;
    uint32_t left = n;
    for (uint32_t c = 0; c < list->chunksInUse && c < list->chunkCount; ++c) {
        JobPageChunk& chunk = list->chunks[c];
        if (left <= chunk.used) {
            list->current = n;
            list->currentData = chunk.data;
            list->indexInChunk = left;
            return n;
        }
        left -= chunk.used;
    }
    return 0;
}

void DestroyJobPageList(JobPageList* list) {
    if (list == nullptr) return;
    for (uint32_t c = 0; c < list->chunkCount && list->chunks != nullptr; ++c)
        std::free(list->chunks[c].data);
    std::free(list->chunks);
    std::free(list);
}

// Copies recordSize bytes from `record`, so the caller keeps its own buffer. The current page does
// not change. On failure no record is added and existing ones stay reachable.
bool AppendPageRecord(JobPageList* list, const void* record) {
    if (list == nullptr || record == nullptr) return false;
    JobPageChunk* chunk = &list->chunks[list->chunksInUse - 1];
    if (chunk->used >= chunk->capacity) {
        // A full chunk first gives way to the next preallocated one; a new chunk is made only when
        // none is left.
        if (list->chunksInUse >= list->chunkCount || list->chunks[list->chunksInUse].data == nullptr) {
            // Grow by one chunk of the growth step (at least one record).
            const uint32_t records =
                list->growth == 0 ? 1 : std::min<uint32_t>(list->growth, list->recordsPerChunk);
            auto* table = static_cast<JobPageChunk*>(
                std::realloc(list->chunks, (size_t{list->chunkCount} + 1) * sizeof(JobPageChunk)));
            if (table == nullptr) return false;
            // Stored at once because realloc may have freed the old table. If the next allocation
            // fails, chunkCount is still the old value, so the spare entry is ignored and the list
            // stays consistent.
            list->chunks = table;
            auto* data = static_cast<uint8_t*>(std::calloc(records, list->recordSize));
            if (data == nullptr) return false;
            // Chunks after the ones in use stay in order: the new one goes right after them.
            for (uint32_t c = list->chunkCount; c > list->chunksInUse; --c)
                list->chunks[c] = list->chunks[c - 1];
            list->chunks[list->chunksInUse] = {data, records, 0};
            ++list->chunkCount;
            ++list->chunksAllocated;
            list->capacity += records;
        }
        ++list->chunksInUse;
        // Fetched again because the earlier pointer refers to the full chunk and may point into a
        // table that realloc has moved.
        chunk = &list->chunks[list->chunksInUse - 1];
    }
    std::memcpy(chunk->data + size_t{chunk->used} * list->recordSize, record, list->recordSize);
    // The lookups rely on the used counts of the chunks in use adding up to recordCount, so both
    // counters must rise together.
    ++chunk->used;
    ++list->recordCount;
    return true;
}

}  // namespace kelv::settings
