// What the spooler's files share: printer handles, the packer that lays records
// and their strings into a caller's buffer, and the driver folder.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/store_db.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace kelv::platform::store {

#ifndef ERROR_PRINTER_HAS_JOBS_QUEUED
#define ERROR_PRINTER_HAS_JOBS_QUEUED 3009L
#endif

// An open RAW job of a printer handle. Its bytes after the first write are gathered
// and reach the file in large pieces: when the gathered bytes would pass
// kJobGatherBytes, at the end of a page and at the end of the job.
struct OpenJob {
    int64_t id = 0;
    int fd = -1;
    std::string host_path;  // the job's output file
    int printer_lock = -1;  // held shared while the job is written: its printer has a job
    DWORD pages = 0;
    bool in_page = false;
    uint64_t size = 0;              // bytes written (gathered ones too)
    bool started = false;           // something of the job is in its file
    std::vector<uint8_t> gathered;  // written and not yet in the file, in order
};
inline constexpr size_t kJobGatherBytes = 64 * 1024;

struct PrinterHandle : KernelObject {
    ~PrinterHandle() override;
    std::shared_ptr<Database> db;
    int64_t printer = 0;  // row of the printer; 0 for the print server
    std::u16string name;
    DWORD access = 0;
    std::mutex job_mutex;  // guards `job`
    std::optional<OpenJob> job;
};

// The printer handle behind `handle`, else null with ERROR_INVALID_HANDLE set.
std::shared_ptr<PrinterHandle> LookupPrinter(HANDLE handle);

// What is read of a printer by its id: name, driver, location, comment and attributes,
// none when it is not there. One statement serves every such read.
[[nodiscard]] DWORD ReadPrinterById(Database& db, int64_t id, std::optional<Database::HeldSummary>* out);
// ReadPrinterById, answered from this process's last read while nothing was committed to
// the store since. The caller holds the mutex.
[[nodiscard]] DWORD ReadPrinterByIdHeld(Database& db, int64_t id, std::optional<Database::HeldSummary>* out);

// Whether the printer of a handle still exists.
[[nodiscard]] DWORD PrinterExists(Database& db, int64_t printer, bool* exists);

// Ends the open job of a handle: keeps its output and records it as printed.
[[nodiscard]] DWORD FinishJob(PrinterHandle& handle, OpenJob& job);
// The id of a job of `printer` that a live process is still writing (0 when none): a
// job being written holds a shared lock on its output file as long as its writer lives,
// so a job whose process was killed midway does not count. Called with the store's
// lock held.
[[nodiscard]] DWORD FindRunningJob(Database& db, int64_t printer, int64_t* job);
// Removes the file whose lock tells that a job of `printer` runs, once the printer is
// gone: printers come and go, and the files of their numbers would gather for good.
void RemovePrinterJobsLock(int64_t printer);

// Lays fixed records at the start of a caller's buffer, DEVMODEs after them and
// strings at its end, as the spooler does. Run once without a buffer to measure,
// then again to write.
class Packer {
  public:
    Packer(LPBYTE buffer, size_t size, size_t fixed)
        : buffer_(buffer), head_(fixed), tail_(size & ~size_t{1}), needed_(fixed) {}
    // A string that may be absent: absent stays a null pointer.
    LPWSTR Maybe(const std::optional<std::u16string>& text) { return text ? String(*text) : nullptr; }
    LPWSTR String(std::u16string_view text) {
        size_t bytes = (text.size() + 1) * 2;
        needed_ += bytes;
        if (!buffer_) return nullptr;
        tail_ -= bytes;
        LPWSTR out = reinterpret_cast<LPWSTR>(buffer_ + tail_);
        std::memcpy(out, text.data(), text.size() * 2);
        out[text.size()] = 0;
        return out;
    }
    // A block at pointer alignment after the fixed records.
    void* Block(const void* data, size_t size) {
        size_t rounded = (size + 7) & ~size_t{7};
        needed_ += rounded;
        if (!buffer_) return nullptr;
        void* out = buffer_ + head_;
        std::memcpy(out, data, size);
        head_ += rounded;
        return out;
    }
    size_t needed() const { return needed_; }

  private:
    LPBYTE buffer_;
    size_t head_;
    size_t tail_;
    size_t needed_;
};

// Measures with `fill(packer, false)`, answers ERROR_INSUFFICIENT_BUFFER with the
// needed size when the buffer is short, else fills it with `fill(packer, true)`.
// Nothing to answer (an empty enumeration) succeeds without a buffer.
template <class Fill>
BOOL PackInto(LPBYTE buffer, DWORD size, LPDWORD needed, size_t fixed, Fill fill) {
    Packer measure(nullptr, 0, fixed);
    fill(measure, false);
    if (needed) *needed = static_cast<DWORD>(measure.needed());
    if (size < measure.needed() || (!buffer && measure.needed() > 0)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (fixed) std::memset(buffer, 0, fixed);
    Packer write(buffer, size, fixed);
    fill(write, true);
    return TRUE;
}

// Windows and host paths of the driver folder (made when missing).
std::u16string DriverFolder();
[[nodiscard]] DWORD DriverHostFolder(std::string* host);

// Makes a resolved host folder and those of its parents that are missing: a folder
// asked for at every job is nearly always there, and then nothing is made.
bool MakeHostFolders(const ResolvedPath& path);
// Lets every user of the root add files to a folder this user made (none removes
// another's), whatever the umask was.
void ShareHostFolder(const std::string& path);

// The Windows code for a failed POSIX call.
DWORD ErrnoToWin(int error, DWORD fallback);

// Tell the printer's configuration module of an event, or that its driver was replaced
// (printer_events.cpp). Called with no store lock held.
void RaisePrinterEvent(HANDLE printer, std::u16string name, int event, LPARAM lparam = 0);
void RaiseUpgradePrinter(HANDLE printer, std::u16string name);

// Fails with `code` as last error; answers FALSE.
inline BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

}  // namespace kelv::platform::store
