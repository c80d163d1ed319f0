// RAW print jobs: StartDocPrinterW opens the job's output file (the document's
// output file under the root, else the spool folder), WritePrinter appends to it,
// and the job's row tells GetJobW its state. Calls out of order answer the
// spooler's codes; an aborted job leaves no output behind. Drivers write in small
// pieces: they are gathered and written in large ones, and bytes that cannot reach
// the file fail the call that tries, at the latest EndDocPrinter.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/own_jobs.h"
#include "platform/testhooks.h"
#include "store/spooler_internal.h"

namespace kelv::platform::store {
namespace {

constexpr const char16_t* kSpoolFolder = u"C:\\Windows\\System32\\spool\\PRINTERS";
constexpr DWORD kJobPriority = 1;

// The jobs this process started, for JobsStartedHere: the latest ones, so that a process
// that prints for long keeps a list of bounded size.
constexpr size_t kOwnJobsKept = 4096;
std::mutex g_own_jobs_mutex;
std::vector<kelv::platform::OwnJob> g_own_jobs;

void NoteOwnJob(int64_t id, const std::u16string& printer, const char16_t* document) {
    std::lock_guard lock(g_own_jobs_mutex);
    if (g_own_jobs.size() >= kOwnJobsKept) g_own_jobs.erase(g_own_jobs.begin());
    g_own_jobs.push_back({static_cast<DWORD>(id), printer, document ? document : u"",
                          kelv::platform::OwnJobState::kWriting});
}

void MarkOwnJob(int64_t id, kelv::platform::OwnJobState state) {
    std::lock_guard lock(g_own_jobs_mutex);
    for (auto& job : g_own_jobs)
        if (job.id == static_cast<DWORD>(id)) job.state = state;
}

// The job's owner: the thread's user, also while it impersonates another.
std::u16string UserName() {
    const DWORD saved = GetLastError();
    WCHAR name[257] = {};
    DWORD size = 257;
    std::u16string user = GetUserNameW(name, &size) ? std::u16string(name) : std::u16string(u"user");
    SetLastError(saved);
    return user;
}

std::u16string MachineName() {
    {
        std::lock_guard lock(Hooks().mutex);
        if (Hooks().computer_name) return *Hooks().computer_name;
    }
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || !*host) return u"LOCALHOST";
    return ToUtf16(host);
}

// The printer handle of a job call; the print server has no jobs.
DWORD PrinterOf(HANDLE printer, std::shared_ptr<PrinterHandle>* h) {
    *h = LookupPrinter(printer);
    if (!*h || !(*h)->printer) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

// A page's end: only the counts change. The status stays out of the statement, as
// setting it (to the value it has) rewrote the printer's index of the jobs at every page.
DWORD UpdateJobCounts(Database& db, const OpenJob& job) {
    Stmt s(db, "UPDATE jobs SET pages = ?2, size = ?3 WHERE id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, job.id);
    s.Bind(2, static_cast<int64_t>(job.pages));
    s.Bind(3, static_cast<int64_t>(job.size));
    int rc = s.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, true);
}

DWORD UpdateJob(Database& db, const OpenJob& job, DWORD status) {
    Stmt s(db, "UPDATE jobs SET status = ?2, pages = ?3, size = ?4 WHERE id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, job.id);
    s.Bind(2, static_cast<int64_t>(status));
    s.Bind(3, static_cast<int64_t>(job.pages));
    s.Bind(4, static_cast<int64_t>(job.size));
    int rc = s.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, true);
}

// `done` counts the bytes that reached the file, also when a write fails.
DWORD WriteAll(int fd, const uint8_t* data, size_t size, size_t* done) {
    *done = 0;
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0)
            return ErrnoToWin(errno, ERROR_WRITE_FAULT) == ERROR_DISK_FULL ? ERROR_DISK_FULL
                                                                           : ERROR_WRITE_FAULT;
        data += put;
        size -= static_cast<size_t>(put);
        *done += static_cast<size_t>(put);
    }
    return ERROR_SUCCESS;
}

// The gathered bytes into the job's file. What a failed write leaves stays gathered
// for the next try, so the file never skips bytes.
DWORD PutGathered(OpenJob& job) {
    size_t done = 0;
    const DWORD code = WriteAll(job.fd, job.gathered.data(), job.gathered.size(), &done);
    job.gathered.erase(job.gathered.begin(), job.gathered.begin() + static_cast<ptrdiff_t>(done));
    return code;
}

// A WritePrinter's bytes. The job's first ones go to the file at once, so that another
// process sees a job that has begun; later ones gather, and a piece as large as the
// gathering goes on its own.
DWORD PutJobBytes(OpenJob& job, const uint8_t* data, size_t size) {
    size_t done = 0;
    if (!job.started) {
        const DWORD code = WriteAll(job.fd, data, size, &done);
        job.started = done > 0;
        return code;
    }
    if (job.gathered.size() + size > kJobGatherBytes) {
        if (DWORD code = PutGathered(job); code != ERROR_SUCCESS) return code;
        if (size >= kJobGatherBytes) return WriteAll(job.fd, data, size, &done);
    }
    if (job.gathered.capacity() < kJobGatherBytes) job.gathered.reserve(kJobGatherBytes);
    job.gathered.insert(job.gathered.end(), data, data + size);
    return ERROR_SUCCESS;
}

DWORD DeleteJobRow(Database& db, int64_t id) {
    Stmt s(db, "DELETE FROM jobs WHERE id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, id);
    if (int rc = s.Step(); rc != SQLITE_DONE) return WinError(rc, true);
    return ERROR_SUCCESS;
}

DWORD KeepsPrintedJobs(Database& db, int64_t printer, bool* keep) {
    std::optional<Database::HeldSummary> row;
    if (DWORD code = ReadPrinterByIdHeld(db, printer, &row); code != ERROR_SUCCESS) return code;
    *keep = row && (row->attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS) != 0;
    return ERROR_SUCCESS;
}

// How many spool file names a job passes over, taken by files it did not make, before
// it gives up. The first few are the next numbers (jobs of other users starting at once);
// then it leaps ever further, by a random amount, so that names another user planted
// ahead in any number cannot stop every job.
constexpr int kSpoolNameTries = 64;
constexpr int kNextNumberTries = 8;

// Makes the job's file, new and the printing user's alone. ERROR_FILE_EXISTS when the
// name is taken (by a file or a link); another failure names the file for the debugger.
DWORD MakeJobFile(const std::string& path, OpenJob* job) {
    job->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (job->fd >= 0) {
        job->host_path = path;
        return ERROR_SUCCESS;
    }
    if (errno == EEXIST) return ERROR_FILE_EXISTS;
    const DWORD code = ErrnoToWin(errno, ERROR_CANNOT_MAKE);
    const std::string note = "the job file " + path + " cannot be made: " + std::strerror(errno) + "\n";
    OutputDebugStringA(note.c_str());
    return code;
}

// Users keep their jobs in stores of their own, and the numbers of all of them come from
// one counter of the root's beside the spool files, every user's to write: the number it
// gives is the least a job takes (its spool file, made new, then takes it). A counter that
// cannot be had soon, or holds no number, gives none: the job takes the next number of
// its own store, and a spool file name taken meanwhile is passed over as ever.
constexpr char kJobCounter[] = "kelv-last-job";
constexpr int64_t kMostJobNumber = 0x7FFFFFFF;

int64_t NextSpoolNumber(int64_t taken, int tries) {
    if (tries < kNextNumberTries) return taken + 1;
    thread_local std::minstd_rand leaps(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    const int64_t reach = int64_t{1} << std::min(tries - kNextNumberTries + 1, 24);
    return std::min(taken + 1 + static_cast<int64_t>(leaps() % static_cast<uint64_t>(reach)), kMostJobNumber);
}

// Runs `change` on the counter's number under its lock and keeps what it answers.
template <class Change>
bool WithJobCounter(const std::string& folder, Change change) {
    const std::string path = folder + "/" + kJobCounter;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    struct stat st;
    bool had = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (had && st.st_uid == geteuid() && (st.st_mode & 07777) != 0666) (void)fchmod(fd, 0666);
    // A lock held for long is another process's that stopped: the job does without.
    for (int tries = 0; had && flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
        if (errno != EWOULDBLOCK || tries == 40) had = false;
        if (had) usleep(static_cast<useconds_t>(std::min(tries + 1, 10)) * 1000);
    }
    if (had) {
        char text[24] = {};
        const ssize_t got = pread(fd, text, sizeof text - 1, 0);
        int64_t last = 0;
        for (ssize_t i = 0; i < got && last <= kMostJobNumber; ++i) {
            if (text[i] < '0' || text[i] > '9') break;
            last = last * 10 + (text[i] - '0');
        }
        if (last > kMostJobNumber) last = 0;
        const int64_t next = change(last);
        if (next != last) {
            // Written over the old number, then cut only when shorter: emptying the file
            // first gave its block back and took a new one at every job. A writer stopped
            // between the two leaves a larger number, which only passes some over.
            const std::string written = std::to_string(next);
            had = pwrite(fd, written.data(), written.size(), 0) == static_cast<ssize_t>(written.size()) &&
                  (got <= static_cast<ssize_t>(written.size()) || ftruncate(fd, static_cast<off_t>(written.size())) == 0);
        }
    }
    close(fd);
    return had;
}

// Opens a document's own output file for the job, made the printing user's alone when new.
DWORD OpenOutputFile(const std::string& path, OpenJob* job) {
    job->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat st;
    DWORD code = ERROR_SUCCESS;
    if (job->fd < 0)
        code = errno == ELOOP ? ERROR_ACCESS_DENIED : ErrnoToWin(errno, ERROR_CANNOT_MAKE);
    else if (fstat(job->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        code = ERROR_ACCESS_DENIED;
    else if (ftruncate(job->fd, 0) != 0)
        code = ErrnoToWin(errno, ERROR_WRITE_FAULT);
    if (code == ERROR_SUCCESS) {
        job->host_path = path;
        return code;
    }
    if (job->fd >= 0) {
        close(job->fd);
        const std::string note = "the job file " + path + " is not written: it is another user's or no file\n";
        OutputDebugStringA(note.c_str());
    }
    job->fd = -1;
    return code;
}

// A job being written holds a shared lock on a file of its printer's in the spool folder
// besides its own: the root's owner, who reads neither other users' stores nor their job
// files, still tells that a job of some user runs on the printer. Made readable by all
// (a lock needs no more); -1 when it cannot be had.
std::string PrinterJobsLockPath(int64_t printer) {
    std::optional<ResolvedPath> spool = ResolveHostPath(kSpoolFolder);
    return spool ? spool->host + "/kelv-printer-" + std::to_string(printer) + ".jobs" : std::string();
}

int HoldPrinterJobsLock(int64_t printer) {
    const std::string path = PrinterJobsLockPath(printer);
    if (path.empty()) return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != 0644) (void)fchmod(fd, 0644);
    return fd;
}

void ReleasePrinterJobsLock(OpenJob& job) {
    if (job.printer_lock >= 0) close(job.printer_lock);
    job.printer_lock = -1;
}

// Ends a job and takes away its output and its row. Called with the store's lock held.
DWORD RemoveJob(Database& db, OpenJob& job) {
    if (job.fd >= 0) close(job.fd);
    job.fd = -1;
    ReleasePrinterJobsLock(job);
    unlink(job.host_path.c_str());
    MarkOwnJob(job.id, kelv::platform::OwnJobState::kCancelled);
    return DeleteJobRow(db, job.id);
}

// Jobs of this user's whose process died while writing them: no process holds their file
// any more (a running job's writer keeps it locked, a stopped one too). They leave the
// queue, and a spool file of theirs goes with them; a document's own output file stays.
DWORD ReclaimDeadJobs(Database& db) {
    std::vector<int64_t> dead;
    {
        Stmt s(db, "SELECT id, output FROM jobs WHERE status = ?1");
        if (!s.ok()) return s.prepare_error();
        s.Bind(1, static_cast<int64_t>(JOB_STATUS_SPOOLING));
        for (int rc = s.Step(); rc != SQLITE_DONE; rc = s.Step()) {
            if (rc != SQLITE_ROW) return WinError(rc, false);
            const std::string output = ToUtf8(s.Text(1));
            const int fd =
                output.empty() ? -1 : open(output.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                // A job not yet given its file is its starter's; one whose file went is over.
                if (!output.empty() && errno == ENOENT) dead.push_back(s.Int(0));
                continue;
            }
            struct stat st;
            const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
            const bool own_file = free && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
            close(fd);
            if (!free) continue;
            const std::optional<ResolvedPath> spool = own_file ? ResolveHostPath(kSpoolFolder) : std::nullopt;
            if (spool && output.starts_with(spool->host + "/")) (void)unlink(output.c_str());
            dead.push_back(s.Int(0));
        }
    }
    for (int64_t id : dead)
        if (DWORD code = DeleteJobRow(db, id); code != ERROR_SUCCESS) return code;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD FindRunningJob(Database& db, int64_t printer, int64_t* job) {
    *job = 0;
    // A job of any user's, in a store of theirs this process cannot read.
    const std::string lock = PrinterJobsLockPath(printer);
    if (const int fd = lock.empty() ? -1 : open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        fd >= 0) {
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        if (held) {
            *job = -1;
            return ERROR_SUCCESS;
        }
    }
    Stmt s(db, "SELECT id, output FROM jobs WHERE printer = ?1 AND status = ?2");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, printer);
    s.Bind(2, static_cast<int64_t>(JOB_STATUS_SPOOLING));
    for (int rc = s.Step(); rc != SQLITE_DONE; rc = s.Step()) {
        if (rc != SQLITE_ROW) return WinError(rc, false);
        const std::string output = ToUtf8(s.Text(1));
        const int fd = open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        // Another user's job file, which this user may not open, is found by the
        // printer's lock above while its job is written.
        if (fd < 0) continue;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        if (held) {
            *job = s.Int(0);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_SUCCESS;
}

void RemovePrinterJobsLock(int64_t printer) {
    if (const std::string path = PrinterJobsLockPath(printer); !path.empty()) (void)unlink(path.c_str());
}

DWORD FinishJob(PrinterHandle& handle, OpenJob& job) {
    // Bytes that cannot reach the file would leave a job with its end missing: it goes
    // as an aborted one does, and the call says why.
    if (DWORD code = PutGathered(job); code != ERROR_SUCCESS) {
        (void)RemoveJob(*handle.db, job);
        return code;
    }
    if (job.in_page) {
        ++job.pages;
        job.in_page = false;
    }
    // A printed job leaves the queue, its row with it, unless the printer keeps printed
    // jobs: the history would grow with every print. Its output stays where it went. The
    // row goes while the file is still held, so that no process reclaiming the jobs of
    // dead writers takes this one for dead.
    bool keep = false;
    DWORD update = KeepsPrintedJobs(*handle.db, handle.printer, &keep);
    if (update == ERROR_SUCCESS) {
        const auto before = handle.db->MarkBeforeOwnWrite();
        update = keep ? UpdateJob(*handle.db, job, JOB_STATUS_PRINTED) : DeleteJobRow(*handle.db, job.id);
        if (update == ERROR_SUCCESS) handle.db->KeepHeldAfterOwnWrite(before, handle.printer, -1);
    }
    DWORD code = ERROR_SUCCESS;
    if (job.fd >= 0 && close(job.fd) != 0) code = ERROR_WRITE_FAULT;
    job.fd = -1;
    ReleasePrinterJobsLock(job);
    code = code != ERROR_SUCCESS ? code : update;
    MarkOwnJob(job.id, code == ERROR_SUCCESS ? kelv::platform::OwnJobState::kPrinted
                                             : kelv::platform::OwnJobState::kCancelled);
    return code;
}

}  // namespace kelv::platform::store

using namespace kelv::platform;
using namespace kelv::platform::store;

std::vector<kelv::platform::OwnJob> kelv::platform::JobsStartedHere() {
    std::lock_guard lock(g_own_jobs_mutex);
    return g_own_jobs;
}

WINBASEAPI DWORD WINAPI StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE doc_info) {
    return Guarded(static_cast<DWORD>(0), true, [&]() -> DWORD {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code), 0;
        if (level != 1) return Fail(ERROR_INVALID_LEVEL), 0;
        if (!doc_info) return Fail(ERROR_INVALID_PARAMETER), 0;
        if (!(h->access & PRINTER_ACCESS_USE)) return Fail(ERROR_ACCESS_DENIED), 0;
        const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(doc_info);
        std::u16string_view datatype = View(doc->pDatatype);
        if (!datatype.empty() && FoldName(datatype) != u"raw") return Fail(ERROR_INVALID_DATATYPE), 0;
        std::lock_guard job_lock(h->job_mutex);
        if (h->job) return Fail(ERROR_INVALID_PRINTER_STATE), 0;
        // The output file names a path under the root; HostPath refuses one that leaves it.
        std::optional<std::string> output;
        if (doc->pOutputFile && *doc->pOutputFile) {
            output = HostPath(View(doc->pOutputFile));
            if (!output) return 0;  // HostPath set the code
        }
        std::optional<std::string> spool_folder;
        int64_t least = 0;  // the least number the job takes
        if (!output) {
            std::optional<ResolvedPath> spool = ResolveHostPath(kSpoolFolder);
            if (!spool) return 0;
            if (!MakeHostFolders(*spool)) return Fail(ErrnoToWin(errno, ERROR_CANNOT_MAKE)), 0;
            ShareHostFolder(spool->host);
            spool_folder = spool->host;
            (void)WithJobCounter(*spool_folder, [&least](int64_t last) {
                least = last < kMostJobNumber ? last + 1 : 1;
                return least;
            });
        }
        OpenJob job;
        {
            std::lock_guard lock(h->db->mutex);
            const auto before = h->db->MarkBeforeOwnWrite();
            Transaction tx(*h->db);
            if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code), 0;
            // A job that does not start leaves no file and no lock behind.
            struct FileGuard {
                OpenJob& job;
                bool keep = false;
                ~FileGuard() {
                    if (keep) return;
                    ReleasePrinterJobsLock(job);
                    if (job.fd < 0) return;
                    close(job.fd);
                    job.fd = -1;
                    unlink(job.host_path.c_str());
                }
            } guard{job};
            // Held while the job is written (and by the kernel no longer once its process
            // ends): a printer is not removed under a job that runs. Taken before the printer
            // is looked for and the job's file is made, so that no job exists unguarded.
            job.printer_lock = HoldPrinterJobsLock(h->printer);
            bool exists = false;
            if (DWORD code = PrinterExists(*h->db, h->printer, &exists); code != ERROR_SUCCESS)
                return Fail(code), 0;
            if (!exists) return Fail(ERROR_INVALID_HANDLE), 0;
            if (DWORD code = ReclaimDeadJobs(*h->db); code != ERROR_SUCCESS) return Fail(code), 0;
            Stmt s(
                *h->db,
                "INSERT INTO jobs(id, printer, document, datatype, output, user, machine, status, pages, size, "
                "submitted) "
                "VALUES(CASE WHEN ?8 IS NULL THEN NULL ELSE max(?8, coalesce((SELECT seq FROM sqlite_sequence "
                "WHERE name = 'jobs'), 0) + 1) END, ?1, ?2, 'RAW', ?3, ?4, ?5, ?6, 0, 0, ?7)");
            if (!s.ok()) return Fail(s.prepare_error()), 0;
            std::u16string user = UserName();
            std::u16string machine = MachineName();
            s.Bind(1, h->printer);
            s.BindOptional(2, doc->pDocName);
            std::u16string output_path = ToUtf16(output.value_or(""));
            s.Bind(3, output_path);
            s.Bind(4, user);
            s.Bind(5, machine);
            s.Bind(6, static_cast<int64_t>(JOB_STATUS_SPOOLING));
            s.Bind(7, static_cast<int64_t>(time(nullptr)));
            if (least > 0)
                s.Bind(8, least);
            else
                s.BindNull(8);
            if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true)), 0;
            job.id = sqlite3_last_insert_rowid(h->db->handle());
            if (output) {
                // A document's output file: a link there is refused, never written through,
                // and a file of another user's is not written into.
                if (DWORD code = OpenOutputFile(*output, &job); code != ERROR_SUCCESS) return Fail(code), 0;
            } else {
                // A spool file name another user took is skipped, never written into: the job
                // takes the next number whose file is free.
                DWORD code = ERROR_FILE_EXISTS;
                for (int tries = 0; tries < kSpoolNameTries && code == ERROR_FILE_EXISTS; ++tries) {
                    if (tries > 0) {
                        const int64_t taken = job.id;
                        Stmt again(*h->db,
                                   "INSERT INTO jobs(id, printer, document, datatype, output, user, machine, status, "
                                   "pages, size, submitted) SELECT max(?2, coalesce((SELECT seq FROM sqlite_sequence "
                                   "WHERE name = 'jobs'), 0) + 1), printer, document, datatype, output, user, "
                                   "machine, status, pages, size, submitted FROM jobs WHERE id = ?1");
                        if (!again.ok()) return Fail(again.prepare_error()), 0;
                        again.Bind(1, taken);
                        again.Bind(2, NextSpoolNumber(taken, tries));
                        if (int rc = again.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true)), 0;
                        job.id = sqlite3_last_insert_rowid(h->db->handle());
                        Stmt drop(*h->db, "DELETE FROM jobs WHERE id = ?1");
                        if (!drop.ok()) return Fail(drop.prepare_error()), 0;
                        drop.Bind(1, taken);
                        if (int rc = drop.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true)), 0;
                    }
                    std::optional<std::string> spool = HostPath(std::u16string(kSpoolFolder) + u"\\" +
                                                                ToUtf16(std::to_string(job.id)) + u".prn");
                    if (!spool) return 0;
                    code = MakeJobFile(*spool, &job);
                }
                if (code != ERROR_SUCCESS) return Fail(code), 0;
            }
            kelv::testhooks::ReachStep("job.file");
            Stmt path(*h->db, "UPDATE jobs SET output = ?2 WHERE id = ?1");
            if (!path.ok()) return Fail(path.prepare_error()), 0;
            std::u16string wide = ToUtf16(job.host_path);
            path.Bind(1, job.id);
            path.Bind(2, wide);
            if (int rc = path.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true)), 0;
            (void)flock(job.fd, LOCK_SH);
            if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code), 0;
            h->db->KeepHeldAfterOwnWrite(before, h->printer, 1);
            guard.keep = true;
        }
        // A number past the one the counter gave (its own store's, or after names passed
        // over) is where the next job of any user starts.
        if (spool_folder && job.id > least)
            (void)WithJobCounter(*spool_folder, [&job](int64_t last) { return std::max(last, job.id); });
        h->job = job;
        NoteOwnJob(job.id, h->name, doc->pDocName);
        return static_cast<DWORD>(job.id);
    });
}

WINBASEAPI BOOL WINAPI StartPagePrinter(HANDLE printer) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code);
        std::lock_guard job_lock(h->job_mutex);
        if (!h->job) return Fail(ERROR_SPL_NO_STARTDOC);
        h->job->in_page = true;
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI EndPagePrinter(HANDLE printer) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code);
        std::lock_guard job_lock(h->job_mutex);
        if (!h->job) return Fail(ERROR_SPL_NO_STARTDOC);
        if (!h->job->in_page) return TRUE;
        if (DWORD code = PutGathered(*h->job); code != ERROR_SUCCESS) return Fail(code);
        h->job->in_page = false;
        ++h->job->pages;
        std::lock_guard lock(h->db->mutex);
        const auto before = h->db->MarkBeforeOwnWrite();
        if (DWORD code = UpdateJobCounts(*h->db, *h->job); code != ERROR_SUCCESS)
            return Fail(code);
        h->db->KeepHeldAfterOwnWrite(before, h->printer, 0);
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code);
        if (!written) return Fail(ERROR_INVALID_PARAMETER);
        *written = 0;
        if (!data && size) return Fail(ERROR_INVALID_USER_BUFFER);
        std::lock_guard job_lock(h->job_mutex);
        if (!h->job) return Fail(ERROR_SPL_NO_STARTDOC);
        kelv::testhooks::WriteFault fault;
        {
            std::lock_guard lock(Hooks().mutex);
            fault = Hooks().write_fault;
        }
        if (fault == kelv::testhooks::WriteFault::kFailingWrites) return Fail(ERROR_WRITE_FAULT);
        if (fault == kelv::testhooks::WriteFault::kDiskFull) return Fail(ERROR_DISK_FULL);
        if (DWORD code = PutJobBytes(*h->job, static_cast<const uint8_t*>(data), size); code != ERROR_SUCCESS)
            return Fail(code);
        h->job->size += size;
        *written = size;
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI EndDocPrinter(HANDLE printer) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code);
        std::lock_guard job_lock(h->job_mutex);
        if (!h->job) return Fail(ERROR_SPL_NO_STARTDOC);
        DWORD code;
        {
            std::lock_guard lock(h->db->mutex);
            code = FinishJob(*h, *h->job);
        }
        h->job.reset();
        return code == ERROR_SUCCESS ? TRUE : Fail(code);
    });
}

WINBASEAPI BOOL WINAPI AbortPrinter(HANDLE printer) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code);
        std::lock_guard job_lock(h->job_mutex);
        if (!h->job) return Fail(ERROR_SPL_NO_STARTDOC);
        OpenJob job = std::move(*h->job);
        h->job.reset();
        std::lock_guard lock(h->db->mutex);
        if (DWORD code = RemoveJob(*h->db, job); code != ERROR_SUCCESS) return Fail(code);
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI GetJobW(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size,
                               LPDWORD needed) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD code = PrinterOf(printer, &h); code != ERROR_SUCCESS) return Fail(code);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        std::optional<std::u16string> document, user, machine;
        std::u16string printer_name;
        DWORD status = 0, pages = 0;
        time_t submitted = 0;
        {
            std::lock_guard lock(h->db->mutex);
            Stmt s(*h->db,
                   "SELECT jobs.document, jobs.user, jobs.machine, jobs.status, jobs.pages, jobs.submitted, "
                   "printers.name "
                   "FROM jobs JOIN printers ON printers.id = jobs.printer WHERE jobs.id = ?1 AND "
                   "jobs.printer = ?2");
            if (!s.ok()) return Fail(s.prepare_error());
            s.Bind(1, static_cast<int64_t>(job_id));
            s.Bind(2, h->printer);
            int rc = s.Step();
            if (rc == SQLITE_DONE) return Fail(ERROR_INVALID_PARAMETER);
            if (rc != SQLITE_ROW) return Fail(WinError(rc, false));
            document = s.OptionalText(0);
            user = s.OptionalText(1);
            machine = s.OptionalText(2);
            status = static_cast<DWORD>(s.Int(3));
            pages = static_cast<DWORD>(s.Int(4));
            submitted = static_cast<time_t>(s.Int(5));
            printer_name = s.Text(6);
        }
        // The job's own handle knows pages not yet recorded.
        {
            std::lock_guard job_lock(h->job_mutex);
            if (h->job && h->job->id == static_cast<int64_t>(job_id)) pages = h->job->pages;
        }
        struct tm utc {};
        gmtime_r(&submitted, &utc);
        return PackInto(buffer, size, needed, sizeof(JOB_INFO_1W), [&](Packer& packer, bool write) {
            JOB_INFO_1W info{};
            info.JobId = job_id;
            info.pPrinterName = packer.String(printer_name);
            info.pMachineName = packer.Maybe(machine);
            info.pUserName = packer.Maybe(user);
            info.pDocument = packer.Maybe(document);
            info.pDatatype = packer.String(std::u16string_view(u"RAW"));
            info.pStatus = nullptr;
            info.Status = status;
            info.Priority = kJobPriority;
            info.Position = 1;
            info.TotalPages = pages;
            info.PagesPrinted = status & JOB_STATUS_PRINTED ? pages : 0;
            info.Submitted =
                SYSTEMTIME{static_cast<WORD>(utc.tm_year + 1900), static_cast<WORD>(utc.tm_mon + 1),
                           static_cast<WORD>(utc.tm_wday),        static_cast<WORD>(utc.tm_mday),
                           static_cast<WORD>(utc.tm_hour),        static_cast<WORD>(utc.tm_min),
                           static_cast<WORD>(utc.tm_sec),         0};
            if (write) std::memcpy(buffer, &info, sizeof(info));
        });
    });
}
