// Printers and printer drivers of the spooler: opening with access rights, adding
// and deleting, the information levels in a caller's buffer, and driver
// installation into the driver folder under the root. Hard parts: the two-call
// size queries, and driver files named by callers (only their plain file names
// reach the driver folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "store/spooler_internal.h"
#include "win/spooler_events.h"

namespace kelv::platform::store {
namespace {

// The one environment the spooler knows. A caller may leave the environment null or empty, or
// spell it in another case, since the calls compare through FoldName; another name is refused.
// AddPrinterDriverW records this spelling and not the caller's, so a respelled environment does
// not make an installed driver look changed.
constexpr const char16_t* kEnvironment = u"Windows x64";
// The folder GetPrinterDriverDirectoryW answers. The driver files themselves lie one level below
// it, in the folder DriverFolder builds from this constant.
constexpr const char16_t* kDriverDirectory = u"C:\\Windows\\System32\\spool\\drivers\\x64";
// This and the datatype below stand in at level 2 when a printer's row has no value of its own.
// They are filled in while answering and are not written to the row, so changing one changes what
// existing printers without a value report.
constexpr const char16_t* kDefaultPrintProcessor = u"winprint";
constexpr const char16_t* kDefaultDatatype = u"RAW";
// Recorded with each installed driver and answered as cVersion by GetPrinterDriverW; the cVersion
// a caller passes to AddPrinterDriverW is not looked at. DriverFolder spells the same number in
// its path, so the two have to change together.
constexpr DWORD kDriverVersion = 3;
// Longest printer name the spooler takes, in characters.
constexpr size_t kMaxPrinterName = 220;
// Timeouts answered at level 5, in milliseconds.
constexpr DWORD kNotSelectedTimeout = 15000;
constexpr DWORD kRetryTimeout = 45000;
constexpr DWORD kPrinterEnumIcon8 = 0x00040000;
// Separator of the dependent files in the driver row (never part of a file name).
constexpr char16_t kFileSeparator = u'\n';
// How many printers' rows, names, summaries and drivers a process holds from its reads.
constexpr size_t kHeldPrinters = 64;

// The queued jobs: a job's row is spooling (8) until its end, then printed; the index on
// (status, printer) keeps the spooling rows together, apart from the printed history.
constexpr const char* kPrinterColumns =
    "SELECT id, name, driver, port, share, comment, location, print_processor, datatype, parameters, "
    "sep_file, "
    "attributes, priority, default_priority, start_time, until_time, devmode, "
    "(SELECT count(*) FROM jobs WHERE jobs.printer = printers.id AND jobs.status = 8), "
    "(SELECT devmode FROM user_devmodes u WHERE u.printer = printers.id AND u.user = ?9) FROM printers ";

// A stored DEVMODE as the store's writers keep it: its sizes hold within its bytes. The
// store is shared by the root's users; one that does not is taken as none, never read past.
void AssignDevmode(const uint8_t* bytes, size_t n, std::vector<uint8_t>* out) {
    // Cleared first, so that a refused value leaves an empty vector. PackPrinter reads an empty
    // vector as having no DEVMODE. The length test that follows asks for the bytes up to the end
    // of dmFields, because dmSize and dmDriverExtra lie before that field and are read next.
    out->clear();
    if (!bytes || n < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return;
    // The stored bytes may be shorter than the full structure, so no more than is there is copied
    // and the rest of the head stays zero. Copying also avoids reading the fields through a
    // pointer that may not be aligned for them.
    DEVMODEW head{};
    std::memcpy(&head, bytes, std::min(n, sizeof head));
    // The two sizes must add up to exactly the stored length, neither less nor more. With dmSize
    // 220 and dmDriverExtra 1024, a value of 1244 bytes is taken, while one of 1243 or 1245 bytes
    // counts as none.
    if (head.dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || head.dmSize > sizeof(DEVMODEW) ||
        size_t{head.dmSize} + head.dmDriverExtra != n)
        return;
    out->assign(bytes, bytes + n);
}

// Reads by position, in the order of kPrinterColumns: 0 to 16 are the printer's own columns, 17 is
// the count of spooling jobs and 18 the current user's DEVMODE. A column added in the middle of
// the query shifts every number after it, so the query and this method have to be changed as a
// pair.
void ReadPrinter(const Stmt& s, PrinterRow* row) {
    row->id = s.Int(0);
    row->name = s.Text(1);
    row->driver = s.Text(2);
    row->port = s.Text(3);
    row->share = s.OptionalText(4);
    row->comment = s.OptionalText(5);
    row->location = s.OptionalText(6);
    row->print_processor = s.OptionalText(7);
    row->datatype = s.OptionalText(8);
    row->parameters = s.OptionalText(9);
    row->sep_file = s.OptionalText(10);
    row->attributes = static_cast<DWORD>(s.Int(11));
    row->priority = static_cast<DWORD>(s.Int(12));
    row->default_priority = static_cast<DWORD>(s.Int(13));
    row->start_time = static_cast<DWORD>(s.Int(14));
    row->until_time = static_cast<DWORD>(s.Int(15));
    size_t n = 0;
    const uint8_t* bytes = s.Blob(16, &n);
    // The bytes are copied into the row here, before the next column is fetched and before the
    // statement steps on, so the row can outlive the statement.
    AssignDevmode(bytes, n, &row->devmode);
    row->jobs = static_cast<DWORD>(s.Int(17));
    bytes = s.Blob(18, &n);
    AssignDevmode(bytes, n, &row->user_devmode);
}

// Whose own defaults: the thread's user (also while impersonating), folded.
std::u16string DefaultsUser() {
    // The last error is put back because this runs in the middle of other calls, and a failing
    // GetUserNameW would otherwise replace an error the caller may still look at. Threads whose
    // user cannot be read share the one name ".DEFAULT". The folded result is the user key of both
    // the own DEVMODEs and the connections, so it has to be made the same way for reading and for
    // writing.
    const DWORD saved = GetLastError();
    WCHAR name[257] = {};
    DWORD size = 257;
    std::u16string user = GetUserNameW(name, &size) ? std::u16string(name) : std::u16string(u".DEFAULT");
    SetLastError(saved);
    return FoldName(user);
}

// Appends the printer with id `only`, or all printers in id order when `only` is 0. An id that is
// not in the store is no error: the code is ERROR_SUCCESS and no row is added, so callers look at
// the rows too. After a failure in the middle, rows read before it are still in the vector and are
// to be ignored.
DWORD LoadPrinters(Database& db, int64_t only, std::vector<PrinterRow>* rows) {
    // Both queries start with the same column list, so ReadPrinter fits either. The user is
    // parameter 9 in that shared part, which leaves 1 free for the id that just the second query
    // has.
    static const std::string kAll = std::string(kPrinterColumns) + "ORDER BY id";
    static const std::string kOne = std::string(kPrinterColumns) + "WHERE id = ?1";
    Stmt s(db, only ? kOne.c_str() : kAll.c_str());
    if (!s.ok()) return s.prepare_error();
    if (only) s.Bind(1, only);
    // Kept in a named variable that lives until the last step, so the bound text stays valid while
    // the statement runs, whichever way Bind keeps it.
    const std::u16string user = DefaultsUser();
    s.Bind(9, user);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        rows->emplace_back();
        ReadPrinter(s, &rows->back());
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

// One printer with only what level 1 answers (name, driver, location, comment): level 1
// is asked often and needs neither the DEVMODEs nor the job count.
DWORD LoadPrinterSummary(Database& db, int64_t id, std::vector<PrinterRow>* rows) {
    // The other fields of the row keep their defaults, so such a row serves level 1 of PackPrinter
    // and no other level. A printer that is gone adds no row and is no error here; GetPrinterW
    // turns the empty result into its own error. The strings are moved out of a local copy, which
    // leaves the held summary as it was.
    std::optional<Database::HeldSummary> summary;
    if (DWORD code = ReadPrinterByIdHeld(db, id, &summary); code != ERROR_SUCCESS) return code;
    if (!summary) return ERROR_SUCCESS;
    PrinterRow& row = rows->emplace_back();
    row.id = id;
    row.name = std::move(summary->name);
    row.driver = std::move(summary->driver);
    row.location = std::move(summary->location);
    row.comment = std::move(summary->comment);
    return ERROR_SUCCESS;
}

// One printer's whole row as LoadPrinters reads it, answered from this process's last
// read while nothing was committed to the store since: a print asks for it at each of
// its modules' starts.
DWORD LoadPrinterHeld(Database& db, int64_t id, std::vector<PrinterRow>* rows) {
    // The read is opened before the held rows are looked at, and the same object decides after the
    // load whether the result may be kept. When it is not marked, the held rows are neither used
    // nor filled and the store is read directly.
    const HeldRead read(db);
    if (!read.marked()) return LoadPrinters(db, id, rows);
    // The user is part of the key because the row carries that user's own DEVMODE. With the id
    // alone, a thread impersonating another user would be answered with the first user's defaults.
    auto key = std::make_pair(id, DefaultsUser());
    // An entry may also be empty, which records that the printer was not there. It is answered
    // like a fresh read of a missing printer: success, with no row added.
    if (auto held = db.held_rows.find(key); held != db.held_rows.end()) {
        if (held->second) rows->push_back(*held->second);
        return ERROR_SUCCESS;
    }
    // The caller's vector may already have rows in it. Comparing with the earlier count tells
    // whether this load added one, so that an older last row is not held under this printer's key.
    const size_t had = rows->size();
    if (DWORD code = LoadPrinters(db, id, rows); code != ERROR_SUCCESS) return code;
    if (read.Holdable()) {
        std::optional<PrinterRow> row;
        if (rows->size() > had) row = rows->back();
        Hold(db.held_rows, std::move(key), std::move(row), kHeldPrinters);
    }
    return ERROR_SUCCESS;
}

// Looks a printer up by its folded name, so "office" finds "Office", and gives the stored spelling
// on request. The returned code tells of failures of the store alone: a name nobody has is
// ERROR_SUCCESS with *id set to 0, and callers must test the id. When the query cannot be
// prepared, *id is not written, so callers set it to 0 beforehand.
DWORD FindPrinter(Database& db, std::u16string_view name, int64_t* id, std::u16string* stored_name) {
    Stmt s(db, "SELECT id, name FROM printers WHERE fold = ?1");
    if (!s.ok()) return s.prepare_error();
    std::u16string fold = FoldName(name);
    s.Bind(1, fold);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
        *id = s.Int(0);
        if (stored_name) *stored_name = s.Text(1);
        return ERROR_SUCCESS;
    }
    *id = 0;
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

// FindPrinter, answered from this process's last read while nothing was committed to the
// store since: a print opens its printer by name in each of its modules.
DWORD FindPrinterHeld(Database& db, std::u16string_view name, int64_t* id, std::u16string* stored_name) {
    // Gives the same answers as FindPrinter for the id. The entries are keyed by the folded name,
    // so spellings that differ in case share one. A name that was not found is held as well, as id
    // 0 with an empty stored name, so repeated questions for it need no query either.
    const HeldRead read(db);
    if (!read.marked()) return FindPrinter(db, name, id, stored_name);
    std::u16string fold = FoldName(name);
    if (auto held = db.held_names.find(fold); held != db.held_names.end()) {
        *id = held->second.first;
        if (stored_name) *stored_name = held->second.second;
        return ERROR_SUCCESS;
    }
    // The stored spelling is read even when this caller does not want it, since the entry made
    // below may answer a later caller that does. It is copied to the caller first, as holding the
    // entry moves it away.
    std::u16string stored;
    if (DWORD code = FindPrinter(db, name, id, &stored); code != ERROR_SUCCESS) return code;
    if (stored_name) *stored_name = stored;
    if (read.Holdable()) Hold(db.held_names, std::move(fold), std::make_pair(*id, std::move(stored)), kHeldPrinters);
    return ERROR_SUCCESS;
}

// Doubles as the list of known levels: 0 means a level the printer queries do not have, and the
// callers refuse it. A new level needs a size here and a case in PackPrinter, and EnumPrintersW
// refuses 8 and 9 on its own.
size_t FixedSize(DWORD level) {
    switch (level) {
        case 1:
            return sizeof(PRINTER_INFO_1W);
        case 2:
            return sizeof(PRINTER_INFO_2W);
        case 4:
            return sizeof(PRINTER_INFO_4W);
        case 5:
            return sizeof(PRINTER_INFO_5W);
        case 8:
            return sizeof(PRINTER_INFO_8W);
        case 9:
            return sizeof(PRINTER_INFO_9W);
        default:
            return 0;
    }
}

// Writes one printer at `level` into `record` (when writing) and its strings
// through the packer.
void PackPrinter(const PrinterRow& p, DWORD level, LPBYTE record, Packer& packer, bool write) {
    // Runs once to measure and once to write, so both passes have to put the same strings and
    // blocks through the packer in the same order. That is why the cases call the packer first and
    // look at `write` afterwards. While measuring, `record` may be null and must not be touched.
    switch (level) {
        case 1: {
            // The three parts are joined with commas, and the last comma stays when there is no
            // location: "Office,Kelv Test Driver,". ValidPrinterName refuses commas in printer
            // names, so the first comma ends the name.
            std::u16string description = p.name + u"," + p.driver + u"," + p.location.value_or(u"");
            LPWSTR desc = packer.String(description);
            LPWSTR name = packer.String(p.name);
            LPWSTR comment = packer.String(p.comment.value_or(u""));
            if (!write) return;
            auto* info = reinterpret_cast<PRINTER_INFO_1W*>(record);
            info->Flags = kPrinterEnumIcon8;
            info->pDescription = desc;
            info->pName = name;
            info->pComment = comment;
            return;
        }
        case 2: {
            // Level 2 is filled in a local structure and copied into the caller's record at the
            // end, which lets the packing code be the same in both passes. Fields not set here,
            // such as the server name, go out as null or zero.
            PRINTER_INFO_2W info{};
            // The user's own defaults win over the printer's here. Level 8 answers the printer's
            // DEVMODE alone and level 9 the user's alone, so comparing those two levels shows
            // where the one at level 2 came from.
            const std::vector<uint8_t>& devmode = p.user_devmode.empty() ? p.devmode : p.user_devmode;
            if (!devmode.empty())
                info.pDevMode = static_cast<LPDEVMODEW>(packer.Block(devmode.data(), devmode.size()));
            info.pPrinterName = packer.String(p.name);
            // A text the row does not have is answered as an empty string and not as a null
            // pointer. The print processor and the datatype are answered with the spooler's
            // defaults in that case.
            info.pShareName = packer.String(p.share.value_or(u""));
            info.pPortName = packer.String(p.port);
            info.pDriverName = packer.String(p.driver);
            info.pComment = packer.String(p.comment.value_or(u""));
            info.pLocation = packer.String(p.location.value_or(u""));
            info.pSepFile = packer.String(p.sep_file.value_or(u""));
            info.pPrintProcessor = packer.String(p.print_processor.value_or(kDefaultPrintProcessor));
            info.pDatatype = packer.String(p.datatype.value_or(kDefaultDatatype));
            info.pParameters = packer.String(p.parameters.value_or(u""));
            info.Attributes = p.attributes;
            info.Priority = p.priority;
            info.DefaultPriority = p.default_priority;
            info.StartTime = p.start_time;
            info.UntilTime = p.until_time;
            info.cJobs = p.jobs;
            if (write) std::memcpy(record, &info, sizeof(info));
            return;
        }
        case 4: {
            LPWSTR name = packer.String(p.name);
            if (!write) return;
            auto* info = reinterpret_cast<PRINTER_INFO_4W*>(record);
            info->pPrinterName = name;
            // The null server name goes with the printers being this computer's own. It is written
            // explicitly because the record is the caller's memory and may hold anything before.
            info->pServerName = nullptr;
            info->Attributes = p.attributes;
            return;
        }
        case 5: {
            LPWSTR name = packer.String(p.name);
            LPWSTR port = packer.String(p.port);
            if (!write) return;
            auto* info = reinterpret_cast<PRINTER_INFO_5W*>(record);
            info->pPrinterName = name;
            info->pPortName = port;
            info->Attributes = p.attributes;
            info->DeviceNotSelectedTimeout = kNotSelectedTimeout;
            info->TransmissionRetryTimeout = kRetryTimeout;
            return;
        }
        case 8:
        case 9: {
            // PRINTER_INFO_8W and PRINTER_INFO_9W both consist of one DEVMODE pointer, so one cast
            // serves the two levels. With no DEVMODE stored the pointer is null, and nothing is
            // packed for it.
            const std::vector<uint8_t>& devmode = level == 8 ? p.devmode : p.user_devmode;
            void* block = devmode.empty() ? nullptr : packer.Block(devmode.data(), devmode.size());
            if (write) reinterpret_cast<PRINTER_INFO_8W*>(record)->pDevMode = static_cast<LPDEVMODEW>(block);
            return;
        }
        default:
            return;
    }
}

// What a level-2 change of a printer alters that its driver is told of.
struct PrinterChange {
    // The old values have to be read before the UPDATE runs, the new ones come from the caller's
    // record. Both are kept beyond the transaction, because the driver is told after the commit,
    // when the old state can no longer be read.
    DWORD old_attributes = 0, new_attributes = 0;
    std::u16string old_driver;
    bool new_driver = false;
};

// Reads the row straight from the store and not from the held summaries, inside the transaction
// that is about to change it. The old values reported to the driver are therefore the ones the
// update replaces. A printer that has gone is an error here, unlike in ReadPrinterById.
DWORD ReadPrinterChange(Database& db, int64_t id, PrinterChange* change) {
    std::optional<Database::HeldSummary> printer;
    if (DWORD code = ReadPrinterById(db, id, &printer); code != ERROR_SUCCESS) return code;
    if (!printer) return ERROR_INVALID_PRINTER_NAME;
    change->old_attributes = printer->attributes;
    change->old_driver = std::move(printer->driver);
    return ERROR_SUCCESS;
}

// Accepts 1 to 220 characters without control characters, backslashes or commas. A backslash would
// make the name unreadable for LocalPrinterName, which cuts "\\SERVER\PRINTER" at one, and a comma
// would blur the parts of the level 1 description.
bool ValidPrinterName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxPrinterName) return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'\\' || c == u',') return false;
    return true;
}

// The local printer a name means: a plain name, or "\\SERVER\PRINTER" where SERVER is
// this computer (there is no other server to reach). Null for another server or a
// malformed name.
std::optional<std::u16string_view> LocalPrinterName(std::u16string_view name, bool* through_server = nullptr) {
    // The flag is cleared at the start and set on the last step, so it is true just for a name
    // that really went through this computer's server name. The returned view points into the
    // caller's text and must not outlive it.
    if (through_server) *through_server = false;
    if (!name.starts_with(u"\\\\")) return name;
    // Finds the backslash that ends the server name. In "\\PRINTHOST\Office" it is at 11, so
    // characters 2 to 10 are the server and the printer starts at 12. "\\PRINTHOST" has none, and
    // in "\\\Office" it is at 2, which leaves an empty server name; both are malformed.
    const size_t cut = name.find(u'\\', 2);
    if (cut == std::u16string_view::npos || cut == 2) return std::nullopt;
    // The last error is kept across the question for the computer's name, since failing to learn
    // it is handled here: the name is then treated as belonging to another server.
    const DWORD saved = GetLastError();
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    const bool known = GetComputerNameW(computer, &size) != FALSE;
    SetLastError(saved);
    if (!known || FoldName(name.substr(2, cut - 2)) != FoldName(computer)) return std::nullopt;
    if (through_server) *through_server = true;
    // May be empty, for "\\PRINTHOST\". ChangeConnection refuses that through ValidPrinterName,
    // and OpenPrinterW finds no printer for it, as AddPrinterW and SetPrinterW take no empty
    // names.
    return name.substr(cut + 1);
}

// The plain file name at the end of a Windows or host path.
std::u16string_view BaseName(std::u16string_view path) {
    // Cuts after the last slash of either kind: "C:\drv\model.DDD" gives "model.DDD". A path that
    // ends in a slash gives an empty name and "C:model.DDD" is returned whole with its colon;
    // ValidFileName refuses both. The result is a view into `path`.
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

// A name that passes can mean nothing but an entry directly in the folder it is appended to, since
// separators, colons, "." and ".." are refused. Control characters are refused as well, among them
// the newline used as kFileSeparator, so a joined list of dependent files splits back into the
// same names. It is applied both when a driver is installed and when its record is answered.
bool ValidFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
            c == u'*' || c == u'/' || c == u'\\')
            return false;
    return true;
}

// Whether two open files hold the same bytes (`size` each).
bool SameBytes(int a, int b, off_t size) {
    // The files are read with pread, which leaves their offsets alone: CopyIntoFolder goes on to
    // read `a` from its start when the two differ. A size of 100000 is compared as 65536 and then
    // 34464 bytes. A failed or short read counts as a difference, which leads to a fresh copy, and
    // size 0 is equal without reading. The caller has compared the sizes before.
    static constexpr size_t kChunk = 65536;
    std::vector<char> x(kChunk), y(kChunk);
    for (off_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(size - at, kChunk));
        if (pread(a, x.data(), want, at) != static_cast<ssize_t>(want) ||
            pread(b, y.data(), want, at) != static_cast<ssize_t>(want) || std::memcmp(x.data(), y.data(), want) != 0)
            return false;
        at += static_cast<off_t>(want);
    }
    return true;
}

// Copies a file into the driver folder by way of a temporary name, so a reader
// never sees half a driver file. A file already there with the same bytes is left as
// it is; `changed` tells whether the folder's file is new or other than before.
DWORD CopyIntoFolder(const std::string& source, const std::string& folder, const std::string& name,
                     bool* changed) {
    std::string target = folder + "/" + name;
    char real_source[PATH_MAX];
    char real_target[PATH_MAX];
    // Both paths are resolved through links before they are compared, so a driver file named by
    // its own place in the folder is not copied onto itself. When the target does not exist yet,
    // its realpath fails and the copy goes on. `changed` is left as it was, as nothing in the
    // folder changes.
    if (realpath(source.c_str(), real_source) && realpath(target.c_str(), real_target) &&
        std::string_view(real_source) == real_target)
        return ERROR_SUCCESS;  // already in place
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ErrnoToWin(errno, ERROR_FILE_NOT_FOUND);
    struct stat st;
    // A source that opens but is a folder or a device is reported as not found; just a regular
    // file can become a driver file.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return ERROR_FILE_NOT_FOUND;
    }
    // The sizes are compared first, which is cheap and is what SameBytes needs. With equal bytes
    // the file stays in place and `changed` is not set, so installing the same driver again does
    // not upgrade its printers.
    if (int old = open(target.c_str(), O_RDONLY | O_CLOEXEC); old >= 0) {
        struct stat held;
        const bool same = fstat(old, &held) == 0 && held.st_size == st.st_size && SameBytes(in, old, st.st_size);
        close(old);
        if (same) {
            close(in);
            return ERROR_SUCCESS;
        }
    }
    *changed = true;
    // The temporary name has the process id and a count within the process, as in
    // ".drv.so.4711.1.tmp", so neither another process nor another thread uses the same one. It is
    // in the driver folder itself because a rename replaces a file in one step just within one
    // file system.
    static std::atomic<unsigned> s_copies{0};
    std::string temp =
        folder + "/." + name + "." + std::to_string(getpid()) + "." + std::to_string(++s_copies) + ".tmp";
    // O_EXCL and O_NOFOLLOW make the open fail when something already has the temporary name, be
    // it a file or a link, instead of writing into it.
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (out < 0) {
        close(in);
        return ErrnoToWin(errno, ERROR_CANNOT_MAKE);
    }
    // Loaded by every user of the root: never writable by others, whatever the umask.
    (void)fchmod(out, 0755);
    char buffer[65536];
    DWORD code = ERROR_SUCCESS;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            code = ERROR_READ_FAULT;
            break;
        }
        if (got == 0) break;
        // A write may take fewer bytes than it was given, so this goes on from where it stopped:
        // after 4096 of 65536 bytes, the next one starts at 4096. A failure leaves this inner loop
        // alone; the test of `code` after it ends the outer one.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                code = ErrnoToWin(errno, ERROR_WRITE_FAULT);
                break;
            }
            done += put;
        }
        if (code != ERROR_SUCCESS) break;
    }
    close(in);
    // The close comes first in the condition so that the file is closed in either case. Its result
    // counts because some file systems report a failed write as late as this, and an error found
    // earlier is not overwritten by it.
    if (close(out) != 0 && code == ERROR_SUCCESS) code = ERROR_WRITE_FAULT;
    // Puts the finished file under its real name in one step. Processes that have the old file
    // open or mapped keep the old one, and those that open the name afterwards get the new one.
    if (code == ERROR_SUCCESS && rename(temp.c_str(), target.c_str()) != 0)
        code = ErrnoToWin(errno, ERROR_WRITE_FAULT);
    // Reached with the temporary file still there after a failed read, write, close or rename, so
    // none of them leaves it in the driver folder. `changed` is already set by then, and
    // AddPrinterDriverW does not use it after an error.
    if (code != ERROR_SUCCESS) unlink(temp.c_str());
    return code;
}

// Installs one driver file named by a caller: a path (host or Windows) is copied
// into the driver folder; a plain name is a file of that folder, supplied before
// or later. Answers the plain name to record.
DWORD InstallFile(const WCHAR* given, std::u16string_view fallback_folder, const std::string& host_folder,
                  std::u16string* recorded, bool* changed) {
    // Nothing is recorded or copied until the last part of the path has passed ValidFileName.
    // `recorded` gets just that part, whatever folder the caller named, so a driver's record holds
    // plain names that are looked up in the driver folder.
    std::u16string_view path = View(given);
    std::u16string_view name = BaseName(path);
    if (!ValidFileName(name)) return ERROR_INVALID_PARAMETER;
    *recorded = std::u16string(name);
    std::u16string source_path;
    if (name.size() == path.size()) {
        // With no folder to look in, a plain name is recorded without checking that the file
        // exists. AddPrinterDriverW passes such a folder for dependent files alone, and it is
        // empty there too when the driver file was given as a plain name.
        if (fallback_folder.empty()) return ERROR_SUCCESS;
        source_path = std::u16string(fallback_folder) + std::u16string(name);
    } else {
        source_path = std::u16string(path);
    }
    std::string source;
    // The path has at least one character here, since its last part is not empty. A leading slash
    // marks a host path, used as it is, such as "/tmp/model.DDD"; another form is taken as a
    // Windows path and goes through HostPath.
    if (source_path[0] == u'/') {
        source = ToUtf8(source_path);
    } else {
        std::optional<std::string> host = HostPath(source_path);
        // The reason for the refusal is taken from the last error that HostPath left, so no other
        // call may come between the two.
        if (!host) return GetLastError();
        source = *host;
    }
    if (name.size() == path.size()) {
        // A plain dependent file beside the driver: copied when it is there.
        struct stat st;
        // A missing plain file is still success: its name stays recorded and the file can be put
        // into the folder later. A file given with a path gets no such allowance, and
        // CopyIntoFolder reports it when it is missing.
        if (stat(source.c_str(), &st) != 0) return ERROR_SUCCESS;
    }
    return CopyIntoFolder(source, host_folder, ToUtf8(name), changed);
}

// Appends nine fields in the order of the query: 0 name, 1 environment, 2 driver, 3 data, 4
// configuration, 5 help, 6 dependent files, 7 monitor, 8 datatype. AddPrinterW, SetPrinterW and
// GetPrinterDriverW use these positions, and AddPrinterDriverW compares two such lists whole. The
// vector has to be empty on entry for the positions to hold. Nothing is added on an error.
DWORD LoadDriver(Database& db, std::u16string_view name, std::vector<std::optional<std::u16string>>* fields) {
    Stmt s(
        db,
        "SELECT name, environment, driver_path, data_file, config_file, help_file, dependent_files, monitor, "
        "default_datatype FROM drivers WHERE fold = ?1");
    if (!s.ok()) return s.prepare_error();
    std::u16string fold = FoldName(name);
    s.Bind(1, fold);
    int rc = s.Step();
    // A missing driver has its own code, apart from a failed read. AddPrinterDriverW relies on it
    // to tell a first installation, which is fine, from a store it could not read.
    if (rc == SQLITE_DONE) return ERROR_UNKNOWN_PRINTER_DRIVER;
    if (rc != SQLITE_ROW) return WinError(rc, false);
    for (int i = 0; i < 9; ++i) fields->push_back(s.OptionalText(i));
    return ERROR_SUCCESS;
}

// The printers whose driver is the one of folded name `fold`, with their names.
DWORD PrintersUsingDriver(Database& db, const std::u16string& fold,
                          std::vector<std::pair<int64_t, std::u16string>>* printers) {
    // The printers' rows keep the driver's spelling and no folded form of it, so the names are
    // folded and compared here and not in the query. `fold` must already be folded. The id order
    // fixes the order in which the printers are upgraded.
    Stmt s(db, "SELECT id, name, driver FROM printers ORDER BY id");
    if (!s.ok()) return s.prepare_error();
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        if (FoldName(s.Text(2)) == fold) printers->emplace_back(s.Int(0), s.Text(1));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

}  // namespace

// Ends a job that is still open when the last reference to the handle goes, as when a program
// closes its printer without ending the job. There is nobody left to report a failure to, so the
// result is dropped. It takes the store's mutex itself; the calls below declare their reference
// before the lock, so the lock is released first when both go out of scope.
PrinterHandle::~PrinterHandle() {
    if (job) {
        std::lock_guard lock(db->mutex);
        (void)FinishJob(*this, *job);
        job.reset();
    }
}

// Returns a shared reference, which keeps the handle object alive for the whole call even when
// another thread closes the handle meanwhile. The last error is already set when the result is
// null, so callers just return FALSE.
std::shared_ptr<PrinterHandle> LookupPrinter(HANDLE handle) {
    auto printer = LookupHandleAs<PrinterHandle>(handle);
    if (!printer) SetLastError(ERROR_INVALID_HANDLE);
    return printer;
}

// Reads the short form of a printer's row directly from the store. `out` is emptied first, so a
// printer that is not there gives success with an empty value, and just a failed query gives an
// error code. Callers that need the printer have to test the value.
DWORD ReadPrinterById(Database& db, int64_t id, std::optional<Database::HeldSummary>* out) {
    Stmt s(db, "SELECT name, driver, location, comment, attributes FROM printers WHERE id = ?1");
    if (!s.ok()) return s.prepare_error();
    s.Bind(1, id);
    int rc = s.Step();
    out->reset();
    if (rc == SQLITE_ROW)
        *out = Database::HeldSummary{s.Text(0), s.Text(1), s.OptionalText(2), s.OptionalText(3),
                                     static_cast<DWORD>(s.Int(4))};
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

// Used for level 1 and by PrinterExists, which are asked often. The empty answer for a missing
// printer is held like a found one, under the same id. Without a marked read it falls back to
// ReadPrinterById.
DWORD ReadPrinterByIdHeld(Database& db, int64_t id, std::optional<Database::HeldSummary>* out) {
    const HeldRead read(db);
    if (!read.marked()) return ReadPrinterById(db, id, out);
    if (auto held = db.held_summaries.find(id); held != db.held_summaries.end()) {
        *out = held->second;
        return ERROR_SUCCESS;
    }
    if (DWORD code = ReadPrinterById(db, id, out); code != ERROR_SUCCESS) return code;
    if (read.Holdable()) Hold(db.held_summaries, id, *out, kHeldPrinters);
    return ERROR_SUCCESS;
}

DWORD PrinterExists(Database& db, int64_t printer, bool* exists) {
    std::optional<Database::HeldSummary> row;
    if (DWORD code = ReadPrinterByIdHeld(db, printer, &row); code != ERROR_SUCCESS) return code;
    *exists = row.has_value();
    return ERROR_SUCCESS;
}

// Creates the folders after the part of the path that exists, from the outside in. With host
// "/r/c/a/b" and existing 4, the search finds the slash at 6 and makes "/r/c/a", then finds none
// and makes the whole path, which ends the loop. A folder that another process made in the
// meantime is accepted. On failure errno still tells the reason, and DriverHostFolder reads it.
bool MakeHostFolders(const ResolvedPath& path) {
    const std::string& host = path.host;
    for (size_t pos = path.existing; pos < host.size();) {
        pos = host.find('/', pos + 1);
        const std::string folder = host.substr(0, pos);
        // Written by its maker alone and read by all, whatever the umask: the machine's
        // folders (the driver folder among them) are the root owner's.
        if (mkdir(folder.c_str(), 0755) == 0)
            chmod(folder.c_str(), 0755);
        else if (errno != EEXIST)
            return false;
    }
    return true;
}

// Makes a folder writable for everyone with the sticky bit, so users can add files there but not
// remove each other's. It acts just when the process's effective user owns the folder, as another
// ordinary user could not change the mode, and leaves a folder alone that has the mode already.
// Failures are not reported.
void ShareHostFolder(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != 01777)
        chmod(path.c_str(), 01777);
}

// Turns the causes that mean the same everywhere, such as a full disk or missing rights, into
// their own codes. For the rest the caller's `fallback` says which step failed: an EIO while
// writing a driver file becomes ERROR_WRITE_FAULT, while the same error on opening its source
// becomes ERROR_FILE_NOT_FOUND.
DWORD ErrnoToWin(int error, DWORD fallback) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        default:
            return fallback;
    }
}

// The last part is the number in kDriverVersion. The result is a Windows path without a trailing
// backslash, which GetPrinterDriverW adds before appending a file name.
std::u16string DriverFolder() {
    return std::u16string(kDriverDirectory) + u"\\3";
}

// Gives the host path of the driver folder and makes the folder when it is missing, so even a
// question for the directory creates it. Resolving reports through the last error but making the
// folders through errno, so each failure is read from its own source. `host` is written on success
// alone.
DWORD DriverHostFolder(std::string* host) {
    std::optional<ResolvedPath> path = ResolveHostPath(DriverFolder());
    if (!path) return GetLastError();
    if (!MakeHostFolders(*path)) return ErrnoToWin(errno, ERROR_CANNOT_MAKE);
    *host = std::move(path->host);
    return ERROR_SUCCESS;
}

}  // namespace kelv::platform::store

using namespace kelv::platform;
using namespace kelv::platform::store;

WINBASEAPI BOOL WINAPI OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        if (!printer) return Fail(ERROR_INVALID_PARAMETER);
        *printer = nullptr;
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<Database> db = Database::Current(&error);
        if (!db) return Fail(error);
        auto handle = std::make_unique<PrinterHandle>();
        handle->db = db;
        std::u16string_view wanted = View(name);
        // An empty name opens the spooler itself and not a printer. The handle's printer id then
        // stays unset, which the calls that need a printer test for and answer with
        // ERROR_INVALID_HANDLE.
        if (wanted.empty()) {
            // A desired access of 0 is treated like no defaults at all and gives the plain right
            // to enumerate, or to print in the case of a printer below. The rights are settled
            // here once; later calls look at the handle's access and do not ask for them again.
            handle->access =
                defaults && defaults->DesiredAccess ? defaults->DesiredAccess : SERVER_ACCESS_ENUMERATE;
            if ((handle->access & SERVER_ACCESS_ADMINISTER) && (!IsAdministrator() || AccessDeniedOn()))
                return Fail(ERROR_ACCESS_DENIED);
        } else {
            std::optional<std::u16string_view> local = LocalPrinterName(wanted);
            if (!local) return Fail(ERROR_INVALID_PRINTER_NAME);
            {
                std::lock_guard lock(db->mutex);
                // Fills in the id and the stored spelling, so a handle opened as
                // "\\printhost\office" still has the name "Office". The mutex is held for this
                // lookup alone and is free again before the handle is registered.
                if (DWORD code = FindPrinterHeld(*db, *local, &handle->printer, &handle->name);
                    code != ERROR_SUCCESS)
                    return Fail(code);
            }
            if (!handle->printer) return Fail(ERROR_INVALID_PRINTER_NAME);
            handle->access =
                defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
            // Asking to administer is refused at the opening to those who may not, instead of
            // silently giving less. PRINTER_ALL_ACCESS includes that right, so it is refused in
            // the same way.
            if ((handle->access & PRINTER_ACCESS_ADMINISTER) && (!IsAdministrator() || AccessDeniedOn()))
                return Fail(ERROR_ACCESS_DENIED);
        }
        *printer = kelv::platform::RegisterHandle(std::move(handle));
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI ClosePrinter(HANDLE printer) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        // The lookup makes sure that the handle is a printer's before the general close is called
        // on it. Its reference is gone again at the end of this condition, so closing can drop the
        // last one and the destructor then finishes a job left open.
        if (!LookupPrinter(printer)) return FALSE;
        kelv::platform::CloseKernelHandle(printer);
        return TRUE;
    });
}

WINBASEAPI HANDLE WINAPI AddPrinterW(LPWSTR server, DWORD level, LPBYTE printer) {
    return Guarded(static_cast<HANDLE>(nullptr), true, [&]() -> HANDLE {
        if (!View(server).empty()) return Fail(ERROR_INVALID_NAME), nullptr;
        if (level != 2) return Fail(ERROR_INVALID_LEVEL), nullptr;
        if (!printer) return Fail(ERROR_INVALID_PARAMETER), nullptr;
        // The caller must be an administrator and also the owner of the root. This comes before
        // the record is looked into, so a caller without the rights learns nothing from the finer
        // errors below.
        if (!IsAdministrator() || !IsRootOwner() || AccessDeniedOn()) return Fail(ERROR_ACCESS_DENIED), nullptr;
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(printer);
        std::u16string_view name = View(info->pPrinterName);
        if (!ValidPrinterName(name)) return Fail(ERROR_INVALID_PRINTER_NAME), nullptr;
        if (View(info->pPortName).empty()) return Fail(ERROR_UNKNOWN_PORT), nullptr;
        if (View(info->pDriverName).empty()) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER), nullptr;
        size_t devmode_size = 0;
        if (info->pDevMode) {
            const DEVMODEW* dm = info->pDevMode;
            // These are the bounds AssignDevmode applies when it reads the value back, so what is
            // stored here is not dropped later. The size to store is the public part and the
            // driver's part together, for example 220 + 1024 = 1244 bytes.
            if (dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || dm->dmSize > sizeof(DEVMODEW))
                return Fail(ERROR_INVALID_PARAMETER), nullptr;
            devmode_size = size_t{dm->dmSize} + dm->dmDriverExtra;
        }
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<Database> db = Database::Current(&error);
        if (!db) return Fail(error), nullptr;
        // The lock is declared before the transaction, so on an early return the transaction ends
        // first and still under the mutex. Checking the driver and the name inside that same
        // transaction keeps another process from taking the name between the check and the insert.
        std::unique_lock lock(db->mutex);
        Transaction tx(*db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code), nullptr;
        std::vector<std::optional<std::u16string>> driver;
        if (DWORD code = LoadDriver(*db, View(info->pDriverName), &driver); code != ERROR_SUCCESS)
            return Fail(code), nullptr;
        int64_t existing = 0;
        if (DWORD code = FindPrinter(*db, name, &existing, nullptr); code != ERROR_SUCCESS)
            return Fail(code), nullptr;
        if (existing) return Fail(ERROR_PRINTER_ALREADY_EXISTS), nullptr;
        Stmt s(
            *db,
            "INSERT INTO printers(name, fold, driver, port, share, comment, location, print_processor, "
            "datatype, "
            "parameters, sep_file, attributes, priority, default_priority, start_time, until_time, devmode) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
        if (!s.ok()) return Fail(s.prepare_error()), nullptr;
        std::u16string fold = FoldName(name);
        s.Bind(1, name);
        s.Bind(2, fold);
        s.Bind(3, *driver[0]);  // the driver's own spelling
        s.Bind(4, View(info->pPortName));
        s.BindOptional(5, info->pShareName);
        s.BindOptional(6, info->pComment);
        s.BindOptional(7, info->pLocation);
        s.BindOptional(8, info->pPrintProcessor);
        s.BindOptional(9, info->pDatatype);
        s.BindOptional(10, info->pParameters);
        s.BindOptional(11, info->pSepFile);
        s.Bind(12, static_cast<int64_t>(info->Attributes));
        s.Bind(13, static_cast<int64_t>(info->Priority));
        s.Bind(14, static_cast<int64_t>(info->DefaultPriority));
        s.Bind(15, static_cast<int64_t>(info->StartTime));
        s.Bind(16, static_cast<int64_t>(info->UntilTime));
        if (info->pDevMode)
            s.BindBlob(17, info->pDevMode, devmode_size);
        else
            s.BindNull(17);
        if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true)), nullptr;
        // Belongs to the connection's latest insert, so it is read while the mutex still keeps
        // other threads from inserting through the same connection.
        int64_t id = sqlite3_last_insert_rowid(db->handle());
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code), nullptr;
        // The mutex has to be free before the event. RaisePrinterEvent reads the driver through
        // GetPrinterDriverW, which takes the same mutex, and the module may call the spooler as
        // well.
        lock.unlock();
        auto handle = std::make_unique<PrinterHandle>();
        handle->db = db;
        handle->printer = id;
        handle->name = std::u16string(name);
        handle->access = PRINTER_ALL_ACCESS;
        // The handle is registered before the event because the event finds the printer's driver
        // through it. What the module answers does not undo the printer, which is already
        // committed.
        HANDLE made = kelv::platform::RegisterHandle(std::move(handle));
        RaisePrinterEvent(made, std::u16string(name), PRINTER_EVENT_INITIALIZE);
        return made;
    });
}

WINBASEAPI BOOL WINAPI DeletePrinter(HANDLE printer) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        auto h = LookupPrinter(printer);
        if (!h) return FALSE;
        if (!h->printer) return Fail(ERROR_INVALID_HANDLE);
        // The right to administer was granted when the handle was opened. Owning the root is asked
        // for again at this moment, since the handle does not record it.
        if (!(h->access & PRINTER_ACCESS_ADMINISTER) || !IsRootOwner()) return Fail(ERROR_ACCESS_DENIED);
        if (WriteFaultOn()) return Fail(ERROR_CANTWRITE);
        // A printer with a job being written stays: the job would lose its printer
        // midway. Looked at before the driver hears of the removal, and again under
        // the write lock, where no job can start.
        int64_t running = 0;
        {
            std::lock_guard lock(h->db->mutex);
            if (DWORD code = FindRunningJob(*h->db, h->printer, &running); code != ERROR_SUCCESS) return Fail(code);
        }
        if (running != 0) return Fail(ERROR_PRINTER_HAS_JOBS_QUEUED);
        // The driver hears of it while the printer is still there to be opened.
        RaisePrinterEvent(printer, h->name, PRINTER_EVENT_DELETE);
        std::lock_guard lock(h->db->mutex);
        Transaction tx(*h->db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        if (DWORD code = FindRunningJob(*h->db, h->printer, &running); code != ERROR_SUCCESS) return Fail(code);
        if (running != 0) return Fail(ERROR_PRINTER_HAS_JOBS_QUEUED);
        // The printer's own row goes last, after the rows that refer to it. The order also matters
        // for the count below, which covers the latest statement alone: a count of 0 means the
        // printer itself was already gone, and then nothing is committed.
        for (const char* sql : {"DELETE FROM pdata WHERE printer = ?1", "DELETE FROM jobs WHERE printer = ?1",
                                "DELETE FROM user_devmodes WHERE printer = ?1",
                                "DELETE FROM connections WHERE printer = ?1", "DELETE FROM printers WHERE id = ?1"}) {
            Stmt s(*h->db, sql);
            if (!s.ok()) return Fail(s.prepare_error());
            s.Bind(1, h->printer);
            if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        }
        if (sqlite3_changes(h->db->handle()) == 0) return Fail(ERROR_INVALID_PRINTER_NAME);
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        // Comes after the commit, so a deletion that failed keeps the lock of a printer that still
        // exists. The caller's handle stays open and has to be closed as usual, though calls on it
        // no longer find a printer.
        RemovePrinterJobsLock(h->printer);
        return TRUE;
    });
}

namespace {

// Adds or removes the current user's connection `name` and, once stored, tells the
// printer's configuration module.
BOOL ChangeConnection(LPWSTR name, bool add) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        const std::u16string_view given = View(name);
        bool through_server = false;
        std::optional<std::u16string_view> local = LocalPrinterName(given, &through_server);
        // The name must have the form "\\SERVER\PRINTER" with this computer as the server. Plain
        // "Office" is a valid local name but leaves through_server false, so it is refused: a
        // local printer needs no connection.
        if (!local || !through_server || !ValidPrinterName(*local)) return Fail(ERROR_INVALID_PRINTER_NAME);
        if (WriteFaultOn()) return Fail(ERROR_CANTWRITE);
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<Database> db = Database::Current(&error);
        if (!db) return Fail(error);
        // The whole given name is folded, server included, so "\\printhost\office" and
        // "\\PRINTHOST\Office" are one connection of one user. The added row keeps the first
        // spelling, while the event passes on the one of the current call.
        const std::u16string user = DefaultsUser(), fold = FoldName(given);
        auto handle = std::make_unique<PrinterHandle>();
        handle->db = db;
        handle->access = PRINTER_ACCESS_USE;
        bool changed = false;
        {
            std::lock_guard lock(db->mutex);
            Transaction tx(*db);
            if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
            if (DWORD code = FindPrinter(*db, *local, &handle->printer, &handle->name); code != ERROR_SUCCESS)
                return Fail(code);
            if (!handle->printer) return Fail(ERROR_INVALID_PRINTER_NAME);
            // The parameters have the same numbers in both statements, so the user and the folded
            // name are bound for either. Deleting does not use 2 and 4, and 4 lies beyond its
            // parameters, so those two are bound just when adding.
            Stmt s(*db, add ? "INSERT INTO connections(user, name, fold, printer) VALUES(?1, ?2, ?3, ?4) "
                              "ON CONFLICT(user, fold) DO NOTHING"
                            : "DELETE FROM connections WHERE user = ?1 AND fold = ?3");
            if (!s.ok()) return Fail(s.prepare_error());
            s.Bind(1, user);
            if (add) {
                s.Bind(2, given);
                s.Bind(4, handle->printer);
            }
            s.Bind(3, fold);
            if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
            // An insert that meets an existing connection does nothing and counts 0 changes, which
            // is success without an event. A deletion that counts 0 had no connection to end and
            // is an error.
            changed = sqlite3_changes(db->handle()) != 0;
            if (!add && !changed) return Fail(ERROR_INVALID_PRINTER_NAME);
            if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        }
        if (!changed) return TRUE;  // a connection the user has already
        // This handle exists for the event alone, so that the module's driver can be read through
        // it, and it is closed straight afterwards. By now the block above has released the mutex.
        HANDLE made = kelv::platform::RegisterHandle(std::move(handle));
        RaisePrinterEvent(made, std::u16string(given),
                          add ? PRINTER_EVENT_ADD_CONNECTION : PRINTER_EVENT_DELETE_CONNECTION);
        kelv::platform::CloseKernelHandle(made);
        return TRUE;
    });
}

}  // namespace

WINBASEAPI BOOL WINAPI AddPrinterConnectionW(LPWSTR name) {
    return ChangeConnection(name, true);
}

WINBASEAPI BOOL WINAPI DeletePrinterConnectionW(LPWSTR name) {
    return ChangeConnection(name, false);
}

WINBASEAPI BOOL WINAPI SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        auto h = LookupPrinter(printer);
        if (!h) return FALSE;
        if (!h->printer) return Fail(ERROR_INVALID_HANDLE);
        if (level != 2 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
        // A command other than 0 asks to pause, resume or purge the printer, which this call does
        // not do; it refuses it instead of storing the record and ignoring the command.
        if (command != 0 || !info) return Fail(ERROR_INVALID_PARAMETER);
        // The user's own defaults need no more than a handle to print with.
        if (level != 9 && !(h->access & PRINTER_ACCESS_ADMINISTER)) return Fail(ERROR_ACCESS_DENIED);
        if (AccessDeniedOn()) return Fail(ERROR_ACCESS_DENIED);
        // Levels 8 and 9 share one layout, a single DEVMODE pointer, so the cast to
        // PRINTER_INFO_8W serves both.
        const DEVMODEW* dm = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(info)->pDevMode
                                        : reinterpret_cast<const PRINTER_INFO_8W*>(info)->pDevMode;
        size_t devmode_size = 0;
        // A null DEVMODE means something different at each level. Level 2 keeps the stored one,
        // level 9 removes the user's own defaults, and level 8 has nothing else to set and is
        // refused.
        if (dm) {
            if (dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || dm->dmSize > sizeof(DEVMODEW))
                return Fail(ERROR_INVALID_PARAMETER);
            devmode_size = size_t{dm->dmSize} + dm->dmDriverExtra;
        } else if (level == 8) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (WriteFaultOn()) return Fail(ERROR_CANTWRITE);
        Database& db = *h->db;
        std::unique_lock lock(db.mutex);
        Transaction tx(db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        bool exists = false;
        // Asked first because an UPDATE of a row that is gone succeeds without changing anything,
        // and at level 9 the INSERT would be made for a printer that no longer exists.
        if (DWORD code = PrinterExists(db, h->printer, &exists); code != ERROR_SUCCESS) return Fail(code);
        if (!exists) return Fail(ERROR_INVALID_PRINTER_NAME);
        if (level == 9) {
            const std::u16string user = DefaultsUser();
            Stmt s(db, dm ? "INSERT INTO user_devmodes(printer, user, devmode) VALUES(?1, ?2, ?3) "
                            "ON CONFLICT(printer, user) DO UPDATE SET devmode = excluded.devmode"
                          : "DELETE FROM user_devmodes WHERE printer = ?1 AND user = ?2");
            if (!s.ok()) return Fail(s.prepare_error());
            s.Bind(1, h->printer);
            s.Bind(2, user);
            if (dm) s.BindBlob(3, dm, devmode_size);
            if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        } else if (level == 8) {
            Stmt s(db, "UPDATE printers SET devmode = ?2 WHERE id = ?1");
            if (!s.ok()) return Fail(s.prepare_error());
            s.Bind(1, h->printer);
            s.BindBlob(2, dm, devmode_size);
            if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        } else {
            const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info);
            std::u16string_view name = View(p->pPrinterName);
            if (!ValidPrinterName(name)) return Fail(ERROR_INVALID_PRINTER_NAME);
            if (View(p->pPortName).empty()) return Fail(ERROR_UNKNOWN_PORT);
            std::vector<std::optional<std::u16string>> driver;
            if (DWORD code = LoadDriver(db, View(p->pDriverName), &driver); code != ERROR_SUCCESS)
                return Fail(code);
            int64_t same_name = 0;
            if (DWORD code = FindPrinter(db, name, &same_name, nullptr); code != ERROR_SUCCESS) return Fail(code);
            // Finding the printer itself under the new name is fine, so "Office" can be respelled
            // "OFFICE". Just another printer with the same folded name stops the change.
            if (same_name && same_name != h->printer) return Fail(ERROR_PRINTER_ALREADY_EXISTS);
            PrinterChange change;
            // Has to run before the UPDATE below, which overwrites the attributes and the driver
            // it reads. The driver names are compared folded, so naming the same driver in another
            // case is not told as a new driver.
            if (DWORD code = ReadPrinterChange(db, h->printer, &change); code != ERROR_SUCCESS) return Fail(code);
            change.new_attributes = p->Attributes;
            change.new_driver = FoldName(*driver[0]) != FoldName(change.old_driver);
            // A level 2 change replaces the whole record: optional texts the caller leaves out are
            // not taken over from the old row. The DEVMODE is the exception, where coalesce keeps
            // the stored one when 18 is bound as null.
            Stmt s(db,
                   "UPDATE printers SET name = ?2, fold = ?3, driver = ?4, port = ?5, share = ?6, comment = ?7, "
                   "location = ?8, print_processor = ?9, datatype = ?10, parameters = ?11, sep_file = ?12, "
                   "attributes = ?13, priority = ?14, default_priority = ?15, start_time = ?16, until_time = ?17, "
                   "devmode = coalesce(?18, devmode) WHERE id = ?1");
            if (!s.ok()) return Fail(s.prepare_error());
            std::u16string fold = FoldName(name);
            s.Bind(1, h->printer);
            s.Bind(2, name);
            s.Bind(3, fold);
            s.Bind(4, *driver[0]);
            s.Bind(5, View(p->pPortName));
            s.BindOptional(6, p->pShareName);
            s.BindOptional(7, p->pComment);
            s.BindOptional(8, p->pLocation);
            s.BindOptional(9, p->pPrintProcessor);
            s.BindOptional(10, p->pDatatype);
            s.BindOptional(11, p->pParameters);
            s.BindOptional(12, p->pSepFile);
            s.Bind(13, static_cast<int64_t>(p->Attributes));
            s.Bind(14, static_cast<int64_t>(p->Priority));
            s.Bind(15, static_cast<int64_t>(p->DefaultPriority));
            s.Bind(16, static_cast<int64_t>(p->StartTime));
            s.Bind(17, static_cast<int64_t>(p->UntilTime));
            if (dm)
                s.BindBlob(18, dm, devmode_size);
            else
                s.BindNull(18);
            if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
            if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
            // Changed after the commit, so a failed rename leaves the handle with the name the
            // store still has. The events below then carry the new name.
            h->name = std::u16string(name);
            // The events tell of a stored change, and the module may open the printer.
            lock.unlock();
            // A new driver is told of the printer before it hears of changed attributes. Both
            // events reach the new driver's module, since the driver is read from the stored row.
            // Going from 0x48 to 0x40 together with another driver gives the initialize event and
            // then one with old 0x48 and new 0x40.
            if (change.new_driver) RaisePrinterEvent(printer, h->name, PRINTER_EVENT_INITIALIZE);
            if (change.new_attributes != change.old_attributes) {
                // Lives on this stack frame, so the module may use the pointer during the call and
                // not afterwards. Its first field is its own size, 12 bytes for three DWORDs.
                PRINTER_EVENT_ATTRIBUTES_INFO attributes{sizeof(PRINTER_EVENT_ATTRIBUTES_INFO), change.old_attributes,
                                                         change.new_attributes};
                RaisePrinterEvent(printer, h->name, PRINTER_EVENT_ATTRIBUTES_CHANGED,
                                  reinterpret_cast<LPARAM>(&attributes));
            }
            return TRUE;
        }
        // Levels 8 and 9 end here. They change DEVMODEs alone and raise no event, whereas level 2
        // has committed and returned above.
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        auto h = LookupPrinter(printer);
        if (!h) return FALSE;
        if (!h->printer) return Fail(ERROR_INVALID_HANDLE);
        if (!FixedSize(level)) return Fail(ERROR_INVALID_LEVEL);
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        // A null buffer is accepted with size 0 alone, which is how a caller first asks for the
        // size it needs.
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        std::vector<PrinterRow> rows;
        {
            std::lock_guard lock(h->db->mutex);
            // Level 1 takes the short row, the others the whole one with DEVMODEs and job count.
            // The rows are copies, so the packing below runs without the mutex.
            DWORD code = level == 1 ? LoadPrinterSummary(*h->db, h->printer, &rows)
                                    : LoadPrinterHeld(*h->db, h->printer, &rows);
            if (code != ERROR_SUCCESS) return Fail(code);
        }
        // The handle can outlive its printer when the printer is deleted elsewhere, and the load
        // then succeeds without a row.
        if (rows.empty()) return Fail(ERROR_INVALID_HANDLE);
        return PackInto(buffer, size, needed, FixedSize(level), [&](Packer& packer, bool write) {
            PackPrinter(rows[0], level, buffer, packer, write);
        });
    });
}

WINBASEAPI BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size,
                                     LPDWORD needed, LPDWORD returned) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        if (!FixedSize(level) || level == 8 || level == 9) return Fail(ERROR_INVALID_LEVEL);
        if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        *returned = 0;
        if (!View(name).empty()) return Fail(ERROR_INVALID_NAME);
        std::vector<PrinterRow> rows;
        // Flags that ask for none of these kinds give a successful answer with no printers, and
        // the store is not opened for it.
        if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) {
            DWORD error = ERROR_SUCCESS;
            std::shared_ptr<Database> db = Database::Current(&error);
            if (!db) return Fail(error);
            std::lock_guard lock(db->mutex);
            if (DWORD code = LoadPrinters(*db, 0, &rows); code != ERROR_SUCCESS) return Fail(code);
            // The filter applies when the default printer is all that was asked for. Together with
            // another flag, such as PRINTER_ENUM_LOCAL, the default printer is already in the full
            // list.
            if (flags == PRINTER_ENUM_DEFAULT) {
                std::erase_if(
                    rows, [](const PrinterRow& p) { return !(p.attributes & PRINTER_ATTRIBUTE_DEFAULT); });
            }
        }
        // The records form an array at the start of the buffer, so the fixed part is the size of
        // one times their number. At level 4, with 24 bytes each, three printers take 72 bytes and
        // start at 0, 24 and 48. Each call packs one printer's strings, in the same order in both
        // passes.
        size_t fixed = FixedSize(level);
        BOOL ok = PackInto(buffer, size, needed, fixed * rows.size(), [&](Packer& packer, bool write) {
            // The measuring pass has no buffer to point into.
            for (size_t i = 0; i < rows.size(); ++i)
                PackPrinter(rows[i], level, write ? buffer + i * fixed : nullptr, packer, write);
        });
        // Stays 0 when the buffer is too small, so a caller does not walk records that were not
        // written.
        if (ok) *returned = static_cast<DWORD>(rows.size());
        return ok;
    });
}

WINBASEAPI BOOL WINAPI AddPrinterDriverW(LPWSTR server, DWORD level, LPBYTE driver_info) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        if (!View(server).empty()) return Fail(ERROR_INVALID_NAME);
        if (level != 2 && level != 3) return Fail(ERROR_INVALID_LEVEL);
        if (!driver_info) return Fail(ERROR_INVALID_PARAMETER);
        if (!IsAdministrator() || !IsRootOwner() || AccessDeniedOn()) return Fail(ERROR_ACCESS_DENIED);
        // The level 2 structure is the beginning of the level 3 one. Copying just the size of the
        // caller's level does not read past its structure, and the help file, the dependent files,
        // the monitor and the datatype stay null at level 2.
        DRIVER_INFO_3W info{};
        std::memcpy(&info, driver_info, level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_2W));
        std::u16string_view name = View(info.pName);
        if (name.empty() || name.size() > KELV_REG_MAX_KEY_NAME ||
            name.find(u'\\') != std::u16string_view::npos)
            return Fail(ERROR_INVALID_PARAMETER);
        std::u16string_view environment = View(info.pEnvironment);
        if (!environment.empty() && FoldName(environment) != FoldName(kEnvironment))
            return Fail(ERROR_INVALID_ENVIRONMENT);
        if (View(info.pDriverPath).empty() || View(info.pDataFile).empty() || View(info.pConfigFile).empty())
            return Fail(ERROR_INVALID_PARAMETER);
        std::string folder;
        if (DWORD code = DriverHostFolder(&folder); code != ERROR_SUCCESS) return Fail(code);
        // Plain dependent names are looked for beside the driver file.
        std::u16string_view driver_path = View(info.pDriverPath);
        // Keeps the driver's folder with its trailing separator: "C:\drv\drv.so" gives "C:\drv\".
        // A plain driver name gives an empty text, and plain dependent names are then recorded
        // without a copy.
        std::u16string beside(driver_path.substr(0, driver_path.size() - BaseName(driver_path).size()));
        std::u16string driver, data, config, help;
        // Collects over all the files: CopyIntoFolder sets it when one is new or different and
        // does not reset it. The copies are made before the mutex is taken, so other threads'
        // store calls do not wait for the file work.
        bool files_changed = false;
        if (DWORD code = InstallFile(info.pDriverPath, u"", folder, &driver, &files_changed); code != ERROR_SUCCESS)
            return Fail(code);
        if (DWORD code = InstallFile(info.pDataFile, u"", folder, &data, &files_changed); code != ERROR_SUCCESS)
            return Fail(code);
        if (DWORD code = InstallFile(info.pConfigFile, u"", folder, &config, &files_changed); code != ERROR_SUCCESS)
            return Fail(code);
        if (info.pHelpFile && *info.pHelpFile) {
            if (DWORD code = InstallFile(info.pHelpFile, u"", folder, &help, &files_changed); code != ERROR_SUCCESS)
                return Fail(code);
        }
        std::u16string dependents;
        // The names follow each other, each ended by a NUL, and an empty one ends the list. For
        // "a.so", NUL, "b.so", NUL, NUL the pointer moves on by 5 twice and then stands on the
        // final NUL. A null list has no files.
        for (const WCHAR* file = info.pDependentFiles; file && *file; file += View(file).size() + 1) {
            std::u16string recorded;
            if (DWORD code = InstallFile(file, beside, folder, &recorded, &files_changed); code != ERROR_SUCCESS)
                return Fail(code);
            if (!dependents.empty()) dependents += kFileSeparator;
            dependents += recorded;
        }
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<Database> db = Database::Current(&error);
        if (!db) return Fail(error);
        std::unique_lock lock(db->mutex);
        Transaction tx(*db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        // A driver of the same name is replaced, as an upgrade does; its printers are told
        // when a file or the record changes.
        std::vector<std::optional<std::u16string>> before;
        // Read before the upsert, as the old record cannot be read after it. An unknown driver is
        // expected for a first installation; another error ends the call.
        const DWORD known = LoadDriver(*db, name, &before);
        if (known != ERROR_SUCCESS && known != ERROR_UNKNOWN_PRINTER_DRIVER) return Fail(known);
        Stmt s(
            *db,
            "INSERT INTO drivers(name, fold, environment, version, driver_path, data_file, config_file, "
            "help_file, "
            "dependent_files, monitor, default_datatype) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
            "?11) "
            "ON CONFLICT(fold) DO UPDATE SET name = excluded.name, environment = excluded.environment, "
            "version = excluded.version, driver_path = excluded.driver_path, data_file = excluded.data_file, "
            "config_file = excluded.config_file, help_file = excluded.help_file, "
            "dependent_files = excluded.dependent_files, monitor = excluded.monitor, "
            "default_datatype = excluded.default_datatype");
        if (!s.ok()) return Fail(s.prepare_error());
        std::u16string fold = FoldName(name);
        s.Bind(1, name);
        s.Bind(2, fold);
        s.Bind(3, kEnvironment);
        s.Bind(4, static_cast<int64_t>(kDriverVersion));
        s.Bind(5, driver);
        s.Bind(6, data);
        s.Bind(7, config);
        // A missing help file or list is stored as NULL and not as an empty text, so
        // GetPrinterDriverW reads it back as absent.
        if (help.empty())
            s.BindNull(8);
        else
            s.Bind(8, help);
        if (dependents.empty())
            s.BindNull(9);
        else
            s.Bind(9, dependents);
        s.BindOptional(10, level == 3 ? info.pMonitorName : nullptr);
        s.BindOptional(11, level == 3 ? info.pDefaultDataType : nullptr);
        if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        std::vector<std::pair<int64_t, std::u16string>> upgraded;
        // A driver that was not known before has no earlier record to compare, so nothing is
        // upgraded. For a known one the new record is read back from the store, so both sides of
        // the comparison have the stored form. Changed files count too, since a file can get new
        // bytes under the same name.
        if (known == ERROR_SUCCESS) {
            std::vector<std::optional<std::u16string>> after;
            if (DWORD code = LoadDriver(*db, name, &after); code != ERROR_SUCCESS) return Fail(code);
            if (files_changed || after != before) {
                if (DWORD code = PrintersUsingDriver(*db, fold, &upgraded); code != ERROR_SUCCESS) return Fail(code);
            }
        }
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        lock.unlock();
        // Runs after the commit and without the mutex, because the modules read the new driver and
        // may call the spooler. Each printer gets a handle of its own for the time of the call.
        // The list was made inside the transaction, so it fits the record just stored.
        for (auto& [id, printer_name] : upgraded) {
            auto handle = std::make_unique<PrinterHandle>();
            handle->db = db;
            handle->printer = id;
            handle->name = printer_name;
            handle->access = PRINTER_ALL_ACCESS;
            HANDLE made = kelv::platform::RegisterHandle(std::move(handle));
            RaiseUpgradePrinter(made, printer_name);
            kelv::platform::CloseKernelHandle(made);
        }
        return TRUE;
    });
}

WINBASEAPI BOOL WINAPI DeletePrinterDriverW(LPWSTR server, LPWSTR environment, LPWSTR driver_name) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        if (!View(server).empty()) return Fail(ERROR_INVALID_NAME);
        if (!View(environment).empty() && FoldName(View(environment)) != FoldName(kEnvironment))
            return Fail(ERROR_INVALID_ENVIRONMENT);
        std::u16string_view name = View(driver_name);
        if (name.empty()) return Fail(ERROR_INVALID_PARAMETER);
        if (!IsAdministrator() || !IsRootOwner() || AccessDeniedOn()) return Fail(ERROR_ACCESS_DENIED);
        if (WriteFaultOn()) return Fail(ERROR_CANTWRITE);
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<Database> db = Database::Current(&error);
        if (!db) return Fail(error);
        std::lock_guard lock(db->mutex);
        Transaction tx(*db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        const std::u16string fold = FoldName(name);
        {
            // A driver that a printer still uses stays; its files stay in every case.
            Stmt users(*db, "SELECT driver FROM printers");
            // The statement lives in this inner block so that it is finished before the deletion
            // and the commit. The names are folded here, as in PrintersUsingDriver, because the
            // printers' rows keep the spelling alone.
            if (!users.ok()) return Fail(users.prepare_error());
            int rc;
            while ((rc = users.Step()) == SQLITE_ROW)
                if (FoldName(users.Text(0)) == fold) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
            if (rc != SQLITE_DONE) return Fail(WinError(rc, false));
        }
        Stmt s(*db, "DELETE FROM drivers WHERE fold = ?1");
        if (!s.ok()) return Fail(s.prepare_error());
        s.Bind(1, fold);
        if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        // Having deleted no row means that there was no such driver, and the call leaves without
        // committing.
        if (sqlite3_changes(db->handle()) == 0) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        return TRUE;
    });
}

namespace kelv::platform::store {
namespace {

// The row of the printer's driver, with the printer's row from one state of the store;
// answered from this process's last read while nothing was committed to the store since.
// ERROR_INVALID_HANDLE when the printer is not there. The caller holds the mutex.
DWORD LoadPrinterDriverHeld(Database& db, int64_t printer, std::vector<std::optional<std::u16string>>* d) {
    // `d` must be empty on entry, since LoadDriver appends to it and the fields are used by
    // position. Failures, a missing printer among them, are not held, so the next call asks the
    // store again.
    const HeldRead read(db);
    if (read.marked()) {
        if (auto held = db.held_drivers.find(printer); held != db.held_drivers.end()) {
            *d = held->second;
            return ERROR_SUCCESS;
        }
    }
    std::optional<Database::HeldSummary> row;
    {
        // The snapshot spans both queries. Without it another process could change the printer's
        // driver or delete the old one between them, and the name from the first would not fit the
        // second. It ends with this block, before the results are held.
        ReadSnapshot snapshot(db);
        if (DWORD code = ReadPrinterById(db, printer, &row); code != ERROR_SUCCESS) return code;
        if (!row) return ERROR_INVALID_HANDLE;
        if (DWORD code = LoadDriver(db, row->driver, d); code != ERROR_SUCCESS) return code;
    }
    // The printer's row read with it is held too.
    if (read.Holdable()) {
        Hold(db.held_drivers, printer, *d, kHeldPrinters);
        Hold(db.held_summaries, printer, std::move(row), kHeldPrinters);
    }
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kelv::platform::store

WINBASEAPI BOOL WINAPI GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer,
                                         DWORD size, LPDWORD needed) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        auto h = LookupPrinter(printer);
        if (!h) return FALSE;
        if (!h->printer) return Fail(ERROR_INVALID_HANDLE);
        if (level != 2 && level != 3) return Fail(ERROR_INVALID_LEVEL);
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        // Another environment is reported as an unknown driver here, while the calls that install
        // or delete drivers report the environment itself as invalid.
        if (!View(environment).empty() && FoldName(View(environment)) != FoldName(kEnvironment))
            return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        std::vector<std::optional<std::u16string>> d;
        {
            std::lock_guard lock(h->db->mutex);
            if (DWORD code = LoadPrinterDriverHeld(*h->db, h->printer, &d); code != ERROR_SUCCESS)
                return Fail(code);
        }
        // The store is shared by the root's users: a file it names that is no plain file of
        // the driver folder is never handed to a caller that loads it.
        for (size_t field = 2; field <= 6; ++field) {
            if (!d[field]) continue;
            std::u16string_view list = *d[field];
            // Dependent files are a list; the others one name each.
            const char16_t separator = field == 6 ? kFileSeparator : u'\0';
            while (!list.empty()) {
                // The end of the list stands in when no separator is left. For "a.so" and "b.so"
                // joined by a newline, the first round checks 4 characters and removes 5, the
                // second checks 4 and removes the 4 that remain. In the single-name fields a
                // newline is no separator and makes the name invalid.
                const size_t cut = std::min(list.find(separator), list.size());
                if (!ValidFileName(list.substr(0, cut))) return Fail(ERROR_INVALID_DATA);
                list.remove_prefix(std::min(cut + 1, list.size()));
            }
        }
        std::u16string folder = DriverFolder() + u"\\";
        // An absent file stays absent instead of becoming the bare folder path, so the caller can
        // tell that the driver has none.
        auto full = [&](const std::optional<std::u16string>& file) -> std::optional<std::u16string> {
            if (!file) return std::nullopt;
            return folder + *file;
        };
        // Dependent files: full paths, each NUL-terminated, and one more NUL at the end.
        std::optional<std::u16string> dependents;
        if (d[6]) {
            dependents.emplace();
            std::u16string_view list = *d[6];
            // There is one file more than there are separators. Each needs the folder and its NUL
            // in addition to its name, so the reservation covers the whole text and the appends
            // below do not have to move it.
            const size_t files = static_cast<size_t>(std::count(list.begin(), list.end(), kFileSeparator)) + 1;
            dependents->reserve(list.size() + files * (folder.size() + 1));
            while (!list.empty()) {
                size_t cut = std::min(list.find(kFileSeparator), list.size());
                dependents->append(folder).append(list.substr(0, cut)).push_back(u'\0');
                list.remove_prefix(std::min(cut + 1, list.size()));
            }
        }
        // Level 2 is the beginning of level 3, so one structure is filled for both and just this
        // many bytes of it are copied out.
        size_t fixed = level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
        return PackInto(buffer, size, needed, fixed, [&](Packer& packer, bool write) {
            DRIVER_INFO_3W info{};
            info.cVersion = kDriverVersion;
            info.pName = packer.Maybe(d[0]);
            info.pEnvironment = packer.Maybe(d[1]);
            info.pDriverPath = packer.Maybe(full(d[2]));
            info.pDataFile = packer.Maybe(full(d[3]));
            info.pConfigFile = packer.Maybe(full(d[4]));
            // The level 3 strings are packed at level 3 alone. At level 2 no copied field would
            // point to them, yet they would still add to the size the caller is told to provide.
            if (level == 3) {
                info.pHelpFile = packer.Maybe(full(d[5]));
                info.pDependentFiles = packer.Maybe(dependents);
                info.pMonitorName = packer.Maybe(d[7]);
                info.pDefaultDataType = packer.Maybe(d[8]);
            }
            if (write) std::memcpy(buffer, &info, fixed);
        });
    });
}

WINBASEAPI BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level,
                                                  LPBYTE buffer, DWORD size, LPDWORD needed) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        if (!View(server).empty()) return Fail(ERROR_INVALID_NAME);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        if (!View(environment).empty() && FoldName(View(environment)) != FoldName(kEnvironment))
            return Fail(ERROR_INVALID_ENVIRONMENT);
        std::string host;
        // Called for making the folders; the host path itself is not answered. A caller that
        // copies its files to the directory it gets back finds it there, with the version folder
        // below it.
        if (DWORD code = DriverHostFolder(&host); code != ERROR_SUCCESS) return Fail(code);
        std::u16string_view folder = kDriverDirectory;
        *needed = static_cast<DWORD>((folder.size() + 1) * 2);
        // The size needed is in bytes and counts the terminator: 37 characters and the NUL take 38
        // * 2 = 76. It is set before this test, so a call with a null buffer or with 75 bytes
        // fails but still tells the caller what to provide.
        if (!buffer || size < *needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, folder.data(), folder.size() * 2);
        // The copy above takes the characters without their terminator, so it is written here, at
        // the character after the last one; the size test has counted it.
        reinterpret_cast<LPWSTR>(buffer)[folder.size()] = 0;
        return TRUE;
    });
}
