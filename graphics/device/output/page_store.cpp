// The page store seen from the output stream: pages held back in a spool temp file,
// one span of raw command bytes with records between them per page, a side record and
// a span per page in two growable tables. In page-store mode the stream's flushes and
// direct writes are appended to the spool file.
#include <cstring>

#include "device/output/output_stream_internal.h"

namespace kelv::device {

namespace {

bool StoreWrite(OutputStream* s, const uint8_t* bytes, uint32_t n) {
    return AppendToPageStore(s, n, bytes) == 0;
}

void FreeStore(OutputStream* s) {
    s->store_open = false;
    FreeRecordArray(&s->page_records);
    FreeRecordArray(&s->spans);
    (void)ResetSpoolFile(&s->spool, 0, s->resource_module);
}

bool StoredIndex(const OutputStream* s, uint16_t page, uint32_t limit, uint32_t& index) {
    if (page < s->first_stored_page) return false;
    index = static_cast<uint32_t>(page - s->first_stored_page);
    return index < limit;
}

}  // namespace

void ResetStoredPages(OutputStream* s) {
    if (s == nullptr) return;
    s->store_open = false;
    s->first_stored_page = 0;
    s->stored_pages = 0;
    FreeRecordArray(&s->page_records);
    FreeRecordArray(&s->spans);
    (void)ResetSpoolFile(&s->spool, 0, s->resource_module);
}

void FreeStoredPages(OutputStream* s) {
    if (s != nullptr) FreeStore(s);
}

int OpenPageStore(OutputStream* s, uint16_t first_page, uint16_t record_length, uint16_t growth_step) {
    if (s == nullptr) return kStreamFailed;
    FreeRecordArray(&s->page_records);
    FreeRecordArray(&s->spans);
    if (CreateRecordArray(&s->page_records, record_length, growth_step) != 0 ||
        CreateRecordArray(&s->spans, sizeof(StoredPageSpan), growth_step) != 0) {
        FreeRecordArray(&s->page_records);
        FreeRecordArray(&s->spans);
        return kStreamFailed;
    }
    ResetPageStoreCursor(&s->cursor);
    // The file an earlier store of the job left empty is taken again.
    if ((IsSpoolFileOpen(&s->spool) != 1 || EmptySpoolFile(&s->spool) != 0) && CreateSpoolFile(&s->spool) != 0) {
        FreeRecordArray(&s->page_records);
        FreeRecordArray(&s->spans);
        return kStreamFailed;
    }
    s->store_open = true;
    s->first_stored_page = first_page;
    s->stored_pages = 0;
    s->to_store = StoreWrite;
    s->free_store = FreeStore;
    return 0;
}

int ClosePageStore(OutputStream* s) {
    if (s == nullptr) return kStreamFailed;
    s->first_stored_page = 0;
    s->stored_pages = 0;
    FreeRecordArray(&s->page_records);
    FreeRecordArray(&s->spans);
    ResetPageStoreCursor(&s->cursor);
    s->to_store = nullptr;
    s->store_open = false;
    // Kept for the next store when it can be emptied; the job's end removes it.
    if (IsSpoolFileOpen(&s->spool) == 1 && EmptySpoolFile(&s->spool) == 0) return 0;
    return DeleteSpoolFile(&s->spool);
}

int ReleaseIdleSpoolFile(OutputStream* s) {
    if (s == nullptr || s->store_open || IsSpoolFileOpen(&s->spool) != 1) return 0;
    return DeleteSpoolFile(&s->spool);
}

int IsPageStoreOpen(const OutputStream* s) {
    return s != nullptr && s->store_open && IsSpoolFileOpen(&s->spool) == 1 ? 1 : 0;
}

uint16_t StoredPageCount(const OutputStream* s) {
    return s == nullptr ? 0 : s->stored_pages;
}

int OpenPageSpan(OutputStream* s, uint16_t page) {
    if (s == nullptr || s->page_records.block == nullptr) return kStreamFailed;
    if (static_cast<uint32_t>(page) != static_cast<uint32_t>(s->first_stored_page) + s->stored_pages)
        return kStreamFailed;
    if (FlushOutput(s) != 0 && s->mode != kModeClosed) return kStreamFailed;
    const uint32_t index = s->stored_pages;
    while (index >= s->page_records.capacity) {
        if (GrowRecordArray(&s->page_records) != 0) return kStreamFailed;
    }
    while (index >= s->spans.capacity) {
        if (GrowRecordArray(&s->spans) != 0) return kStreamFailed;
    }
    if (ClearRecord(&s->page_records, index, 0) != 0) return kStreamFailed;
    const int64_t size = GetSpoolFileSize(&s->spool);
    if (size < 0) return kStreamFailed;
    StoredPageSpan span{static_cast<uint32_t>(size), static_cast<uint32_t>(size), kNoRecord};
    if (PutRecord(&s->spans, index, &span) != 0) return kStreamFailed;
    // The page's bytes and records gather in memory and stay there when it closes; they
    // reach the spool file in one write once another page or a read needs the room. The
    // file is made then: when it cannot be, the page held stays readable.
    if (BeginSpoolBuffer(&s->spool) != 0) return kStreamFailed;
    if (BeginPageWrite(&s->cursor, &s->spool) != 0) return kStreamFailed;
    // A file copy beside the job goes on after the span, so it misses no page.
    s->mode_before_span = s->mode == kModeSpoolerAndFile ? kModeSpoolerAndFile : kModeSpooler;
    s->mode = kModePageStore;
    return 0;
}

int ClosePageSpan(OutputStream* s) {
    if (s == nullptr) return kStreamFailed;
    int flushed = FlushOutput(s);
    if (s->mode != kModePageStore) return kStreamFailed;
    if (EndSpoolBuffer(&s->spool) != 0) {
        FailStream(s);
        flushed = kStreamFailed;
    }
    int64_t first = EndPageWrite(&s->cursor, &s->spool);
    StoredPageSpan span{};
    if (GetRecord(&s->spans, s->stored_pages, &span) != 0) return kStreamFailed;
    span.first_record = first < 0 ? kNoRecord : static_cast<uint32_t>(first);
    const int64_t size = GetSpoolFileSize(&s->spool);
    span.end = size < 0 ? span.start : static_cast<uint32_t>(size);
    if (PutRecord(&s->spans, s->stored_pages, &span) != 0) return kStreamFailed;
    s->mode = s->mode_before_span;
    s->mode_before_span = kModeSpooler;
    ++s->stored_pages;
    return flushed == 0 && size >= 0 ? 0 : kStreamFailed;
}

int WriteStoredRecord(OutputStream* s, uint16_t type, uint16_t length, const void* data) {
    if (IsPageStoreOpen(s) != 1) return kStreamFailed;
    if (SeekSpoolFileEnd(&s->spool) < 0) return kStreamFailed;
    if (FlushOutput(s) != 0) return kStreamFailed;  // the raw bytes written so far come first
    if (AppendPageStoreRecord(&s->cursor, &s->spool, type, length, data) != 0) {
        FailStream(s);
        return kStreamFailed;
    }
    return 0;
}

int PutStoredPageRecord(OutputStream* s, uint16_t page, uint16_t length, const void* record) {
    uint32_t index = 0;
    if (s == nullptr || length != s->page_records.record_length ||
        !StoredIndex(s, page, s->page_records.capacity, index)) {
        return kStreamFailed;
    }
    return PutRecord(&s->page_records, index, record);
}

int GetStoredPageRecord(OutputStream* s, uint16_t page, uint16_t length, void* record) {
    uint32_t index = 0;
    if (s == nullptr || length != s->page_records.record_length ||
        !StoredIndex(s, page, s->page_records.capacity, index)) {
        return kStreamFailed;
    }
    return GetRecord(&s->page_records, index, record);
}

int AppendToPageStore(OutputStream* s, uint32_t count, const void* bytes) {
    if (IsPageStoreOpen(s) != 1) return kStreamFailed;
    if (SeekSpoolFileEnd(&s->spool) < 0) return kStreamFailed;
    return WriteSpoolFile(&s->spool, bytes, count) == static_cast<int64_t>(count) ? 0 : kStreamFailed;
}

int OpenStoredPage(OutputStream* s, uint16_t page) {
    uint32_t index = 0;
    if (s == nullptr || !StoredIndex(s, page, s->stored_pages, index)) return kStreamFailed;
    StoredPageSpan span{};
    if (GetRecord(&s->spans, index, &span) != 0) return kStreamFailed;
    const int64_t size = GetSpoolFileSize(&s->spool);
    if (size < 0 || span.end > size) return kStreamFailed;  // the file no longer holds the page
    if (BeginPageRead(&s->cursor, &span) != 0) return kStreamFailed;
    // The whole page in one read; its pieces then come from memory.
    if (PrefetchSpoolFile(&s->spool, span.start, span.end - span.start) != 0) {
        (void)EndPageRead(&s->cursor);
        return kStreamFailed;
    }
    return 0;
}

int64_t ReadStoredBytes(OutputStream* s, uint32_t maximum, void* buffer) {
    if (s == nullptr) return kStreamFailed;
    if (maximum == 0) return 0;
    return ReadPageBytes(&s->cursor, &s->spool, maximum, buffer);
}

int ReadStoredRecordHeader(OutputStream* s, PageStoreRecordHeader* header) {
    if (s == nullptr) return kStreamFailed;
    int r = ReadPageRecordHeader(&s->cursor, &s->spool, header);
    if (r == kEndOfPage) return EndPageRead(&s->cursor) == 0 ? kEndOfPage : kStreamFailed;
    return r;
}

int ReadStoredRecordData(OutputStream* s, uint16_t length, void* buffer) {
    if (s == nullptr) return kStreamFailed;
    return ReadPageRecordData(&s->cursor, &s->spool, length, buffer);
}

}  // namespace kelv::device
