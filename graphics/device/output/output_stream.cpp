// Buffering core of the output stream: the 2048-byte write-behind buffer, the modes and
// the dispatch of flushed bytes to the attached destinations. The hard part is the
// failure rule: one failed destination write makes the stream refuse every later
// write and cancels the job, so no printer receives a stream with a hole in it.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "device/output/output_stream_internal.h"

namespace kelv::device {

namespace {

bool ValidMode(int mode) {
    return mode >= kModeClosed && mode <= kModeHookFile;
}

// Hands n bytes to every destination of the current mode; false when any failed.
bool Deliver(OutputStream* s, const uint8_t* bytes, uint32_t n) {
    bool ok = true;
    switch (s->mode) {
        case kModePageStore:
            ok = s->to_store != nullptr && s->to_store(s, bytes, n);
            break;
        case kModeSpooler:
            ok = s->to_job != nullptr && s->to_job(s, bytes, n);
            break;
        case kModeSpoolerAndFile: {
            // The spooler receives the bytes first; its failure does not stop the file copy.
            bool job_ok = s->to_job != nullptr && s->to_job(s, bytes, n);
            bool file_ok = s->to_file != nullptr && s->to_file(s, bytes, n);
            ok = job_ok && file_ok;
            break;
        }
        case kModeFile:
        case kModeHookFile:
            ok = s->to_file != nullptr && s->to_file(s, bytes, n);
            break;
        default:
            ok = false;
    }
    return ok;
}

// Most writes are one command of a few bytes: copied without a call into the C library.
void CopyIn(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {  // two copies that may overlap
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// The memory job takes its bytes in the same pieces as a spooler job.
bool MemoryJobWrite(OutputStream* s, const uint8_t* bytes, uint32_t n) {
    MemorySink* sink = s->sink;
    if (sink == nullptr) return false;
    auto append = [sink](const uint8_t* piece, uint32_t size, uint32_t* done) {
        sink->write_sizes.push_back(size);
        if (sink->bytes.size() + size > sink->fail_after_bytes) return false;
        sink->bytes.insert(sink->bytes.end(), piece, piece + size);
        *done = size;
        return true;
    };
    uint32_t written = 0;
    return WriteInPieces(append, bytes, n, &written) && written == n;
}

void MemoryJobAbort(OutputStream* s) {
    if (s->sink != nullptr) s->sink->aborted = true;
}

}  // namespace

void FailStream(OutputStream* s) {
    if (s->failed) return;
    s->failed = true;
    if (s->abort_job != nullptr && HasOutputJob(s)) s->abort_job(s);
}

OutputStream* CreateOutputStream(HMODULE resource_module) {
    auto* s = new (std::nothrow) OutputStream{};
    if (s == nullptr) return nullptr;
    s->mode = kModeClosed;
    s->resource_module = resource_module;
    s->file = INVALID_HANDLE_VALUE;
    s->spool.file = INVALID_HANDLE_VALUE;
    s->spool.resource_module = resource_module;
    s->cursor.state = kCursorIdle;
    s->cursor.first_record = s->cursor.last_record = s->cursor.next_record = kNoRecord;
    return s;
}

void DestroyOutputStream(OutputStream* s) {
    if (s == nullptr) return;
    if (HasOutputJob(s)) (void)CloseOutputStream(s);
    if (s->close_file != nullptr && s->file != INVALID_HANDLE_VALUE)
        (void)s->close_file(s);  // no handle left open
    if (s->free_store != nullptr) {
        s->free_store(s);
    } else {
        FreeRecordArray(&s->page_records);
        FreeRecordArray(&s->spans);
    }
    delete s;
}

int OpenOnMemorySink(OutputStream* s, MemorySink* sink) {
    if (s == nullptr) return kStreamFailed;
    if (sink == nullptr) {
        s->mode = kModeClosed;
        return kStreamFailed;
    }
    s->sink = sink;
    s->job = nullptr;
    s->own_job = false;
    s->to_job = MemoryJobWrite;
    s->abort_job = MemoryJobAbort;
    s->failed = false;
    s->buffered = 0;
    s->mode = kModeSpooler;
    return 0;
}

int HasOutputJob(const OutputStream* s) {
    return s != nullptr && (s->job != nullptr || s->sink != nullptr) ? 1 : 0;
}

int HasStreamFailed(const OutputStream* s) {
    return s != nullptr && s->failed ? 1 : 0;
}

int GetOutputMode(const OutputStream* s) {
    return s == nullptr ? static_cast<int>(kModeClosed) : s->mode;
}

void SetFileMessageId(OutputStream* s, uint32_t message_id) {
    if (s != nullptr) s->message_id = message_id;
}

int CloseOutputStream(OutputStream* s) {
    if (s == nullptr) return kStreamFailed;
    int result = 0;
    if (s->mode == kModeFile || s->mode == kModeSpoolerAndFile) {
        // CloseOutputFile in mode 3, EndCopyFile in mode 4: flush, then close the file.
        result |= FlushOutput(s);
        if (s->close_file != nullptr) result |= s->close_file(s);
        s->mode = kModeSpooler;
    }
    if (s->mode != kModeClosed) result |= FlushOutput(s);
    bool had_job = HasOutputJob(s) != 0;
    s->job = nullptr;
    s->sink = nullptr;
    s->own_job = false;
    s->mode = kModeClosed;
    if (!had_job || s->failed) return kStreamFailed;
    return result == 0 ? 0 : kStreamFailed;
}

int SetOutputMode(OutputStream* s, int mode) {
    if (s == nullptr || !ValidMode(s->mode) || !ValidMode(mode)) return kStreamFailed;
    int result = FlushOutput(s);
    s->mode = static_cast<int16_t>(mode);
    return result;
}

int FlushOutput(OutputStream* s) {
    if (s == nullptr || s->mode == kModeClosed) return kStreamFailed;
    if (s->failed) {
        s->buffered = 0;
        return kStreamFailed;
    }
    if (s->buffered == 0) return 0;
    bool ok = Deliver(s, s->buffer, s->buffered);
    s->buffered = 0;
    if (!ok) {
        FailStream(s);
        return kStreamFailed;
    }
    return 0;
}

namespace {

// Bytes that do not fit behind the buffered ones: the buffer goes out, then these bytes
// on their own. Kept out of line so that a write into the buffer costs little.
[[gnu::noinline]] int64_t WritePastBuffer(OutputStream* s, uint32_t count, const void* bytes) {
    if (FlushOutput(s) != 0) return kStreamFailed;
    if (!Deliver(s, static_cast<const uint8_t*>(bytes), count)) {
        FailStream(s);
        return kStreamFailed;
    }
    return count;
}

}  // namespace

uint32_t OutputRoom(const OutputStream* s) {
    if (s == nullptr || s->mode == kModeClosed || s->failed) return 0;
    return kStreamBufferSize - s->buffered;
}

int64_t WriteOutput(OutputStream* s, uint32_t count, const void* bytes) {
    if (s == nullptr || s->mode == kModeClosed || s->failed) return kStreamFailed;
    if (count == 0) return 0;
    if (bytes == nullptr) return kStreamFailed;
    // No caller writes 2 GiB at once: such a count is a length gone wrong, refused before
    // anything is flushed. The buffer test is made in 64 bits, so that a count near
    // 2^32 cannot wrap around into the buffer.
    if (count > static_cast<uint32_t>(INT32_MAX)) return kStreamFailed;
    if (uint64_t{s->buffered} + count <= kStreamBufferSize) {
        CopyIn(s->buffer + s->buffered, static_cast<const uint8_t*>(bytes), count);
        s->buffered += count;
        return count;
    }
    return WritePastBuffer(s, count, bytes);
}

}  // namespace kelv::device
