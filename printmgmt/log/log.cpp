// The logging framework. What is hard: lines of one logger never interleave (the
// logger's lock is held while the line is built and every output writes), a line
// never exceeds 1024 characters, the root logger pushes its settings and outputs
// to every child (lock order: manager, root, child), and a file output rotates to
// "<path>.bak" before a line would take it past its size limit.
#include "printmgmt/log/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"
#include "win/fs.h"
#include "win/nls.h"

namespace kelv::pm {

// Carries printf-style messages from named loggers to shared outputs. The manager finds or creates
// loggers and outputs by name and owns them; its embedded root logger writes nothing itself but
// passes its settings and outputs on to its children. A log call tests the level mask, builds one
// line in a fixed buffer and hands it to each attached output. Many failed lookups give a static
// null object, so callers can go on logging without a check. LogByName, SocketLog and SnmpLog all
// go through one process-wide manager, created on first use and deleted at exit.
const char kIidLogObject[] = "da74598a-9178-43c9-86c6-cee9988f1b7f";
const char kIidLogger[] = "5fe5b960-6b6f-11d5-82ea-00e02941dfe1";
const char kIidLoggerControl[] = "d638c730-6b6f-11d5-82ea-00e02941dfe1";
const char kIidLoggerGroup[] = "a1fc9560-6b6f-11d5-82ea-00e02941dfe1";
const char kIidRootLogger[] = "34430190-6b77-11d5-82ea-00e02941dfe1";
const char kIidLogOutput[] = "13102460-7602-11d5-82f1-00e02941dfe1";
const char kIidFileLogOutput[] = "2fb9f6c0-7602-11d5-82f1-00e02941dfe1";

namespace {

constexpr char kNullMessage[] = "(client was about to output null message...)";
constexpr char kOptionPathKey[] = "ExtentionName";

// Compares 36 characters and the NUL, 37 bytes in all, so both ids must be at least that long.
// Case matters.
bool SameIid(const char* a, const char* b) {
    return std::memcmp(a, b, 37) == 0;
}
// Null matches nothing, not even another null.
bool SameText(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// Answers a query: `found` is the interface or null.
int Answer(const char* iid, void** out, void* found) {
    if (!iid || !out) return kPmBadArgument;
    *out = found;
    // By now a failed query has stored null through out; only the bad-argument return leaves the
    // caller's pointer untouched.
    return found ? 0 : kLogNoInterface;
}

// With length -1 the conversion counts the NUL as well: "a.log" gives 6, and the final resize
// takes it back to 5. A text that cannot be converted becomes an empty string.
std::u16string Wide(const char* text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// ---- null objects -------------------------------------------------------------

class CNullLoggerGroup final : public ILoggerGroup {
  public:
    int query_interface(const char* iid, void** out) override {
        if (!iid || !out) return kPmBadArgument;
        bool known = SameIid(iid, kIidLogObject) || SameIid(iid, kIidLoggerGroup);
        return Answer(iid, out, known ? static_cast<ILoggerGroup*>(this) : nullptr);
    }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    // The null objects are static and shared, so destroy must not free them.
    void destroy() override {}
    int add_child(ILogger*) override { return 0; }
    ILogger* remove_child(ILogger*) override { return nullptr; }
    int reset() override { return 0; }
};
CNullLoggerGroup g_null_group;

// Stands in wherever no real logger can be handed out. Calls succeed and drop what they are given,
// and the level of 0 tells a caller that no message is wanted.
class CNullLogger final : public ILogger {
  public:
    int query_interface(const char* iid, void** out) override {
        if (!iid || !out) return kPmBadArgument;
        void* found = nullptr;
        if (SameIid(iid, kIidLogObject) || SameIid(iid, kIidLogger)) found = static_cast<ILogger*>(this);
        // This class is not a group itself, so a query for one is answered with the separate
        // static null group.
        if (SameIid(iid, kIidLoggerGroup)) found = static_cast<ILoggerGroup*>(&g_null_group);
        return Answer(iid, out, found);
    }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    void destroy() override {}
    const char* name() override { return "null_session"; }
    int attach_output(ILogOutput*) override { return 0; }
    int set_level(uint32_t) override { return 0; }
    uint32_t level() override { return 0; }
    int set_indent(uint32_t) override { return 0; }
    uint32_t indent() override { return 0; }
    int set_header_fields(uint32_t) override { return 0; }
    uint32_t header_fields() override { return 0; }
    int set_radix(uint32_t) override { return 0; }
    uint32_t radix() override { return 10; }
    int reserved_logger_entry() override { return 0; }
    int log(uint32_t, const char*, ...) override { return 0; }
    int log_v(uint32_t, const char*, va_list) override { return 0; }
};
CNullLogger g_null_logger;

// The two outputs that write nothing; their kind is their name.
class CNullOutput : public IFileLogOutput {
  public:
    // The file flag decides whether a query for the file interface succeeds; without it, the
    // object admits only to being a plain output.
    explicit CNullOutput(const char* name, bool file) : name_(name), file_(file) {}
    int query_interface(const char* iid, void** out) override {
        if (!iid || !out) return kPmBadArgument;
        void* found = nullptr;
        if (SameIid(iid, kIidLogObject) || SameIid(iid, kIidLogOutput))
            found = static_cast<ILogOutput*>(this);
        if (file_ && SameIid(iid, kIidFileLogOutput)) found = static_cast<IFileLogOutput*>(this);
        return Answer(iid, out, found);
    }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    void destroy() override {}
    const char* kind() override { return name_; }
    const char* name() override { return name_; }
    int write(const char*) override { return 0; }
    bool set_size_limit(uint64_t) override { return true; }
    int set_path(const char*) override { return 0; }

  private:
    const char* name_;
    bool file_;
};
CNullOutput g_null_standard("null_standard", false);
CNullOutput g_null_file("null_file", true);

// Set once, at exit, before the manager is deleted. From then on GetLogManager creates no new
// manager and LoggerHolder::get gives the null logger.
std::atomic<bool> g_manager_gone{false};

// ---- outputs ------------------------------------------------------------------

class CStdoutLogOutput final : public ILogOutput {
  public:
    explicit CStdoutLogOutput(const char* name) : name_(name) {}
    int query_interface(const char* iid, void** out) override {
        if (!iid || !out) return kPmBadArgument;
        bool known = SameIid(iid, kIidLogObject) || SameIid(iid, kIidLogOutput);
        return Answer(iid, out, known ? static_cast<ILogOutput*>(this) : nullptr);
    }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    void destroy() override { delete this; }
    const char* kind() override { return "stdout"; }
    const char* name() override { return name_.c_str(); }
    int write(const char* line) override {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        // Flushed for each line, so the text has left the stdio buffer when write returns.
        std::fflush(stdout);
        return 0;
    }

  private:
    CPmsString name_;
};

// Opens its file at the first write, then keeps the handle and counts the size itself instead of
// asking the file system for each line. It has a lock of its own because several loggers may share
// one output, and their locks do not exclude each other.
class CFileLogOutput final : public IFileLogOutput {
  public:
    explicit CFileLogOutput(const char* name) : name_(name) {}
    ~CFileLogOutput() override { close(); }
    int query_interface(const char* iid, void** out) override {
        if (!iid || !out) return kPmBadArgument;
        void* found = nullptr;
        if (SameIid(iid, kIidLogObject) || SameIid(iid, kIidLogOutput))
            found = static_cast<ILogOutput*>(this);
        if (SameIid(iid, kIidFileLogOutput)) found = static_cast<IFileLogOutput*>(this);
        return Answer(iid, out, found);
    }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    void destroy() override { delete this; }
    const char* kind() override { return "file"; }
    const char* name() override { return name_.c_str(); }

    bool set_size_limit(uint64_t bytes) override {
        ScopedLock hold(lock_);
        // Takes effect at the next write: a limit set below the present size makes that line
        // rotate the file first.
        limit_ = bytes;
        return true;
    }

    int set_path(const char* path) override {
        if (!path) return kPmBadArgument;
        ScopedLock hold(lock_);
        // Setting the same path again keeps the open handle and the running size. Another path
        // closes the file, and the next write opens the new one and reads its size.
        if (std::strcmp(path, path_.c_str()) != 0) close();  // later lines go to the new path
        path_.assign(path);
        return 0;
    }

    int write(const char* line) override {
        ScopedLock hold(lock_);
        if (file_ == INVALID_HANDLE_VALUE) {
            if (!open(OPEN_ALWAYS)) return kLogCannotOpen;
            // OPEN_ALWAYS keeps the contents of an existing file, so the count has to start at its
            // real size and the file pointer has to go to the end. Without the move, new lines
            // would overwrite the oldest ones.
            LARGE_INTEGER size{};
            LARGE_INTEGER zero{};
            if (!GetFileSizeEx(file_, &size) || !SetFilePointerEx(file_, zero, nullptr, FILE_END)) {
                close();
                return kLogCannotOpen;
            }
            size_ = static_cast<uint64_t>(size.QuadPart);
        }
        uint64_t length = std::strlen(line);
        uint64_t n = length + 2;  // CR LF
        // A line that would not fit even in an empty file is refused before rotation, so it does
        // not cost the existing backup. With a limit of 100, a line of 99 characters needs 101
        // bytes and is turned away.
        if (n > limit_) return kLogLineTooLong;
        // Reaching the limit exactly is allowed. With a limit of 1000 and 950 bytes used, a line
        // of 48 characters (50 bytes) still fits, while one of 49 makes 1001 and rotates.
        if (size_ + n > limit_) {
            // The handle is opened without delete sharing, and Windows refuses to rename a file
            // held that way, so it must be closed before the move.
            close();
            rotate();
            // CREATE_ALWAYS empties whatever is still at the path, so size_ = 0 holds even when
            // the rename did not succeed.
            if (!open(CREATE_ALWAYS)) return kLogCannotOpen;
            size_ = 0;
        }
        // Text and line end go out in one WriteFile call.
        std::string bytes(line, length);
        bytes += "\r\n";
        DWORD written = 0;
        if (!WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            // Bytes of a partial write are in the file all the same, so they still count towards
            // the limit.
            size_ += written;
            return kPmFailed;  // never reported as written
        }
        size_ += n;
        return 0;
    }

  private:
    // On failure file_ is left as INVALID_HANDLE_VALUE, so the next write tries to open again. An
    // empty path fails before the file system is touched.
    bool open(DWORD disposition) {
        if (path_.is_empty()) return false;
        std::u16string path = Wide(path_.c_str());
        file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file_ != INVALID_HANDLE_VALUE;
    }
    // May be called when nothing is open; resetting the handle is what makes the next write
    // reopen.
    void close() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    // One backup generation: "<path>.bak".
    void rotate() {
        std::u16string path = Wide(path_.c_str());
        // With no current file there is nothing to back up, and going on would delete the old
        // backup for nothing.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        std::u16string backup = path + u".bak";
        // MoveFileW does not replace an existing target, so the previous backup has to go first.
        DeleteFileW(backup.c_str());
        MoveFileW(path.c_str(), backup.c_str());
    }

    CPmsString name_;
    CPmsString path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t limit_ = kDefaultLogFileLimit;
    uint64_t size_ = 0;
    CriticalSection lock_;
};

class CStdoutOutputFactory final : public ILogOutputFactory {
  public:
    // Never gives null: a null name, which the manager uses to ask for this kind's null object,
    // and a failed allocation both end in the static null output.
    ILogOutput* create(const char* name, ILogOptions*) override {
        if (!name) return &g_null_standard;
        ILogOutput* out = PmNew<CStdoutLogOutput>(name);
        return out ? out : &g_null_standard;
    }
    const char* kind() override { return "stdout"; }
};

class CFileOutputFactory final : public ILogOutputFactory {
  public:
    ILogOutput* create(const char* name, ILogOptions* options) override {
        if (!name) return &g_null_file;
        CFileLogOutput* out = PmNew<CFileLogOutput>(name);
        if (!out) return &g_null_file;
        // Without options the output is handed out with no path, and its writes answer
        // kLogCannotOpen until set_path is called. The manager creates its outputs this way.
        if (!options) return out;
        const char* path = options->has(kOptionPathKey) ? options->value() : nullptr;
        if (!path || out->set_path(path) != 0) {
            // Nothing else knows this output yet, so it has to be destroyed here before the null
            // one takes its place.
            out->destroy();
            return &g_null_file;
        }
        return out;
    }
    const char* kind() override { return "file"; }
};

}  // namespace

ILogOutput* NullStandardOutput() {
    return &g_null_standard;
}
IFileLogOutput* NullFileOutput() {
    return &g_null_file;
}

// ---- loggers ------------------------------------------------------------------

class CLogger : public ILogger, public ILoggerControl {
  public:
    explicit CLogger(const char* name) : name_(name) {}

    int query_interface(const char* iid, void** out) override {
        if (!iid || !out) return kPmBadArgument;
        return Answer(iid, out, find_interface(iid));
    }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    void destroy() override { delete this; }
    const char* name() override { return name_.c_str(); }

    int attach_output(ILogOutput* output) override {
        if (!output) return kPmBadArgument;
        ScopedLock hold(lock_);
        return append_output(output);
    }
    int set_level(uint32_t mask) override {
        level_ = mask;
        return 0;
    }
    uint32_t level() override { return level_; }
    int set_indent(uint32_t count) override {
        indent_ = count;
        indent_prefix_.free_storage();
        // The prefix is built once here, four spaces for each step, so a count of 3 gives 12
        // spaces. Building stops at the line limit because more could never be shown, which also
        // bounds the work for a huge count; indent() still reports the count as given.
        for (uint32_t i = 0; i < count && indent_prefix_.get_length() < kMaxLogLine; ++i)
            indent_prefix_.append("    ");
        return 0;
    }
    uint32_t indent() override { return indent_; }
    int set_header_fields(uint32_t flags) override {
        header_fields_ = flags;
        return 0;
    }
    uint32_t header_fields() override { return header_fields_; }
    int set_radix(uint32_t radix) override {
        // log_v has id formats for these two only; a refused value leaves the previous radix in
        // force.
        if (radix != 10 && radix != 16) return kPmBadArgument;
        radix_ = radix;
        return 0;
    }
    uint32_t radix() override { return radix_; }
    int reserved_logger_entry() override { return kLogNoLogger; }

    int log(uint32_t level, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        int result = log_v(level, format, args);
        va_end(args);
        return result;
    }
    int log_v(uint32_t level, const char* format, va_list args) override;

    int reset() override {
        ScopedLock hold(lock_);
        // Only the pointers are dropped, since the outputs belong to the manager. With a level of
        // 0 the logger then stays silent until set_level is called.
        outputs_.clear();
        level_ = 0;
        indent_ = 0;
        indent_prefix_.free_storage();
        header_fields_ = kHeaderAllFields;
        radix_ = 10;
        return 0;
    }

  protected:
    // Protected, so outside code has to go through destroy(), which the embedded root overrides to
    // do nothing.
    ~CLogger() override = default;

    virtual void* find_interface(const char* iid) {
        // The result travels as void*, so the cast to the exact interface must happen here: the
        // two bases sit at different addresses within the object.
        if (SameIid(iid, kIidLogObject) || SameIid(iid, kIidLogger)) return static_cast<ILogger*>(this);
        if (SameIid(iid, kIidLoggerControl)) return static_cast<ILoggerControl*>(this);
        return nullptr;
    }
    // Appends unless an output of that name is attached; caller holds the lock.
    int append_output(ILogOutput* output) {
        // Outputs are told apart by name, not by address. A second output with a name already
        // attached is dropped, and the answer is still 0.
        for (ILogOutput* o : outputs_)
            if (SameText(o->name(), output->name())) return 0;
        try {
            outputs_.push_back(output);
        } catch (const std::bad_alloc&) {
            return kPmNoMemory;
        }
        return 0;
    }

    // Not owned. The pointers must stay valid for as long as they are listed here.
    std::vector<ILogOutput*> outputs_;
    CPmsString name_;
    uint32_t level_ = 0;
    uint32_t indent_ = 0;
    CPmsString indent_prefix_;
    uint32_t header_fields_ = kHeaderAllFields;
    uint32_t radix_ = 10;
    CriticalSection lock_;
};

namespace {

// Matches exact values only, so a combined level that is none of these gets no tag even though it
// can pass the mask. The tags are all 7 characters wide, which keeps the text after them aligned.
const char* LevelTag(uint32_t level) {
    switch (level) {
        case kLogError:
            return "Error, ";
        case kLogWarn:
            return "Warn , ";
        case kLogInfo:
            return "Info , ";
        case kLogDebug:
            return "Debug, ";
        case kLogTrace:
            return "Trace, ";
        case kLogAll:
            return "All  , ";
        default:
            return "";
    }
}

// Appends formatted text to a line of at most kMaxLogLine characters.
class LineBuilder {
  public:
    LineBuilder() { line_[0] = line_[kMaxLogLine] = 0; }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        add_v(format, args);
        va_end(args);
    }
    void add_v(const char* format, va_list args) {
        if (used_ >= kMaxLogLine) return;
        // vsnprintf returns the length the text would have needed, not what was stored, hence the
        // min. With 1000 characters used and 50 more to come, 25 bytes are left, 24 characters and
        // a NUL are written, and used_ becomes 1024, not 1050. A negative result leaves the count
        // alone.
        int n = std::vsnprintf(line_ + used_, sizeof(line_) - used_, format, args);
        if (n > 0) used_ = std::min(kMaxLogLine, used_ + n);
    }
    // Copies the text as it is, so a percent sign in it is not taken as a format. What does not
    // fit is cut off: at 1020 used, a text of 12 characters adds 4.
    void add_text(const char* text, size_t length) {
        size_t room = static_cast<size_t>(kMaxLogLine - used_);
        if (length > room) length = room;
        std::memcpy(line_ + used_, text, length);
        used_ += static_cast<int>(length);
        line_[used_] = 0;
    }
    int used() const { return used_; }
    const char* text() const { return line_; }

  private:
    // One byte more than the limit, for the NUL of a full line.
    char line_[kMaxLogLine + 1];
    int used_ = 0;
};

}  // namespace

int CLogger::log_v(uint32_t level, const char* format, va_list args) {
    ScopedLock hold(lock_);
    // Level and mask need only one bit in common. A mask of 0 lets nothing through, and the test
    // comes before any formatting is done.
    if ((level & level_) == 0) return 0;
    LineBuilder line;
    if (header_fields_ & kHeaderLocalTime) {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        line.add("%04d/%02d/%02d %02d:%02d:%02d:%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond, t.wMilliseconds);
    } else {
        // As wide as the time stamp, 10 for the date, a space and 12 for the time, so the columns
        // line up when the field is switched off.
        line.add("%23s", "");
    }
    line.add(", ");
    // Both forms fill 8 columns for usual ids: 255 appears as 000000FF or as five spaces and 255.
    // Any radix other than 16 prints as decimal.
    const char* id_format = radix_ == 16 ? "%08X" : "%8d";
    if (header_fields_ & kHeaderProcessId)
        line.add(id_format, GetCurrentProcessId());
    else
        line.add("%8s", "");
    line.add(", ");
    if (header_fields_ & kHeaderThreadId)
        line.add(id_format, GetCurrentThreadId());
    else
        line.add("%8s", "");
    line.add(", ");
    // Padded and cut to 16 characters: "socket" is followed by ten spaces, and a longer name loses
    // its tail.
    line.add("%-16.16s", name_.c_str());
    line.add(", ");
    line.add("%s", LevelTag(level));
    line.add_text(indent_prefix_.c_str(), indent_prefix_.get_length());
    // A header and indent that already fill the line leave no room for the message. A null format
    // gets the fixed text, as vsnprintf must not be given a null format.
    if (line.used() < kMaxLogLine) {
        if (format)
            line.add_v(format, args);
        else
            line.add_text(kNullMessage, sizeof(kNullMessage) - 1);
    }
    int result = 0;
    // A failing output does not keep the line from the others. The last failure is returned, so a
    // later success does not hide it.
    for (ILogOutput* output : outputs_) {
        int r = output->write(line.text());
        if (r != 0) result = r;
    }
    return result;
}

// Keeps the settings that children share. Each change is stored and passed on under the root's
// lock, which add_child takes too, so a logger that joins meanwhile gets either the old state and
// then the change, or the new state at once.
class CRootLogger final : public CLogger, public IRootLogger {
  public:
    // The name under which the manager's lookups find the root; asking for a logger called "All"
    // gives this object and creates nothing.
    CRootLogger() : CLogger("All") {}

    int query_interface(const char* iid, void** out) override { return CLogger::query_interface(iid, out); }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return kLogReservedEntry; }
    void destroy() override {}  // embedded in the manager

    int attach_output(ILogOutput* output) override {
        if (!output) return kPmBadArgument;
        ScopedLock hold(lock_);
        // append_output answers 0 for a duplicate as well, so this check is what keeps a known
        // output from being offered to the children again.
        for (ILogOutput* o : outputs_)
            if (SameText(o->name(), output->name())) return 0;
        int r = append_output(output);
        if (r != 0) return r;
        int result = 0;
        // A child that cannot take the output does not stop the others. The last error is
        // returned, and the root keeps the output for children that join later.
        for (ILogger* child : children_)
            if (int c = child->attach_output(output); c != 0) result = c;
        return result;
    }
    int set_level(uint32_t mask) override {
        ScopedLock hold(lock_);
        level_ = mask;
        for (ILogger* child : children_) child->set_level(mask);
        return 0;
    }
    int set_indent(uint32_t count) override {
        ScopedLock hold(lock_);
        CLogger::set_indent(count);
        for (ILogger* child : children_) child->set_indent(count);
        return 0;
    }
    int set_header_fields(uint32_t flags) override {
        ScopedLock hold(lock_);
        header_fields_ = flags;
        for (ILogger* child : children_) child->set_header_fields(flags);
        return 0;
    }
    int set_radix(uint32_t radix) override {
        ScopedLock hold(lock_);
        radix_ = radix;  // not checked here; children refuse what they cannot use
        for (ILogger* child : children_) (void)child->set_radix(radix);
        return 0;
    }
    // The root only distributes settings; messages sent to it are refused, not passed to the
    // children.
    int log(uint32_t, const char*, ...) override { return kLogNoLogger; }
    int log_v(uint32_t, const char*, va_list) override { return kLogNoLogger; }

    int add_child(ILogger* logger) override {
        if (!logger) return kPmBadArgument;
        ScopedLock hold(lock_);
        for (ILogger* child : children_)
            if (child == logger) return 0;
        // The child takes over the root's whole state before it is listed. A radix that it refuses
        // is ignored, and the child keeps its own.
        logger->set_level(level_);
        logger->set_header_fields(header_fields_);
        (void)logger->set_radix(radix_);
        logger->set_indent(indent_);
        // On failure the child is not yet in children_, so there is nothing to take back here; the
        // caller still owns it and destroys it.
        for (ILogOutput* output : outputs_)
            if (int r = logger->attach_output(output); r != 0) return r;
        try {
            children_.push_back(logger);
        } catch (const std::bad_alloc&) {
            return kPmNoMemory;
        }
        return 0;
    }
    // Only unlinks: the logger comes back to the caller undestroyed, or null when it was not a
    // child.
    ILogger* remove_child(ILogger* logger) override {
        ScopedLock hold(lock_);
        for (auto it = children_.begin(); it != children_.end(); ++it) {
            if (*it == logger) {
                children_.erase(it);
                return logger;
            }
        }
        return nullptr;
    }
    int reset() override {
        ScopedLock hold(lock_);
        children_.clear();
        // CLogger::reset takes lock_ again while it is held here, so the lock has to allow
        // re-entry by the same thread, as Win32 critical sections do.
        return CLogger::reset();
    }

  private:
    void* find_interface(const char* iid) override {
        // find_logger_group casts the void* straight back to ILoggerGroup*, so exactly that
        // pointer has to be stored.
        if (SameIid(iid, kIidLoggerGroup)) return static_cast<ILoggerGroup*>(static_cast<IRootLogger*>(this));
        if (SameIid(iid, kIidRootLogger)) return static_cast<IRootLogger*>(this);
        return CLogger::find_interface(iid);
    }

    std::vector<ILogger*> children_;
};

// ---- manager ------------------------------------------------------------------

struct CLogManager::Impl {
    CriticalSection lock;
    std::vector<ILogger*> loggers;     // the root first; the others owned
    std::vector<ILogOutput*> outputs;  // owned
    std::vector<ILogOutputFactory*> factories;
    CStdoutOutputFactory stdout_factory;
    CFileOutputFactory file_factory;
    CRootLogger root;

    // Takes no lock, and neither does find; callers hold the manager's lock. The first match wins,
    // so a factory added later under "stdout" or "file" is never reached behind the built-in ones.
    ILogOutputFactory* factory_of(const char* kind) {
        for (ILogOutputFactory* f : factories)
            if (SameText(f->kind(), kind)) return f;
        return nullptr;
    }
    ILogger* find(const char* name) {
        for (ILogger* l : loggers)
            if (SameText(l->name(), name)) return l;
        return nullptr;
    }
};

CLogManager::CLogManager() : impl_(new Impl) {
    impl_->factories.push_back(&impl_->stdout_factory);
    impl_->factories.push_back(&impl_->file_factory);
    // The same chain of casts as in reset(), where the root is recognised by comparing pointers.
    impl_->loggers.push_back(static_cast<ILogger*>(static_cast<CLogger*>(&impl_->root)));
}

CLogManager::~CLogManager() {
    (void)reset();
    impl_->root.reset();
    delete impl_;
}

ILogOutputFactory* CLogManager::output_factory(const char* kind) {
    ScopedLock hold(impl_->lock);
    return impl_->factory_of(kind);
}

ILogger* CLogManager::null_logger() {
    return &g_null_logger;
}
ILoggerGroup* CLogManager::null_group() {
    return &g_null_group;
}

// Never gives null; the error value tells a real logger from the null one. The output is used only
// for a logger created by this call: if the name exists, that logger comes back as it is and the
// output is ignored.
ILogger* CLogManager::get_or_create_logger(const char* name, ILogOutput* output, int* error) {
    int ignored;
    int& err = error ? *error : ignored;
    if (!name) {
        err = kPmBadArgument;
        return &g_null_logger;
    }
    ScopedLock hold(impl_->lock);
    if (ILogger* found = impl_->find(name)) {
        err = 0;
        return found;
    }
    CLogger* fresh = PmNew<CLogger>(name);
    if (!fresh) {
        err = kPmNoMemory;
        return &g_null_logger;
    }
    // Joining the root first gives the new logger the common settings and outputs before anyone
    // can look it up, because the manager's lock is still held.
    if (int r = impl_->root.add_child(fresh); r != 0) {
        err = r;
        fresh->destroy();
        return &g_null_logger;
    }
    if (output) {
        if (int r = fresh->attach_output(output); r != 0) {
            err = r;
            // Must come before destroy, or the root would keep a pointer to a deleted logger and
            // use it at its next settings change.
            impl_->root.remove_child(fresh);
            fresh->destroy();
            return &g_null_logger;
        }
    }
    try {
        impl_->loggers.push_back(fresh);
    } catch (const std::bad_alloc&) {
        impl_->root.remove_child(fresh);
        fresh->destroy();
        err = kPmNoMemory;
        return &g_null_logger;
    }
    err = 0;
    return fresh;
}

// The two failures differ: a null name gives the null group, while an unknown name gives a null
// pointer, which the caller has to check. Unlike get_or_create_logger it creates nothing. An
// ordinary logger has no group interface and ends in kPmFailed; the root answers.
ILoggerGroup* CLogManager::find_logger_group(const char* name, int* error) {
    int ignored;
    int& err = error ? *error : ignored;
    if (!name) {
        err = kPmBadArgument;
        return &g_null_group;
    }
    ScopedLock hold(impl_->lock);
    ILogger* logger = impl_->find(name);
    if (!logger) {
        err = kLogNoLogger;
        return nullptr;
    }
    void* group = nullptr;
    if (logger->query_interface(kIidLoggerGroup, &group) != 0 || !group) {
        err = kPmFailed;
        return nullptr;
    }
    err = 0;
    return static_cast<ILoggerGroup*>(group);
}

ILogger* CLogManager::get_logger(const char* name, int* error) {
    return get_or_create_logger(name, nullptr, error);
}

ILoggerGroup* CLogManager::find_logger_group_again(const char* name, int* error) {
    return find_logger_group(name, error);
}

ILogOutput* CLogManager::get_or_create_output(const char* kind, const char* name) {
    ScopedLock hold(impl_->lock);
    // Creating with a null name asks the factory for its null object. A missing kind counts as
    // "stdout", and a kind without a factory gives null.
    if (!kind || !name) {
        ILogOutputFactory* f = impl_->factory_of(kind ? kind : "stdout");
        return f ? f->create(nullptr, nullptr) : nullptr;
    }
    for (ILogOutput* o : impl_->outputs) {
        // Names are unique across kinds. If "x" exists as a stdout output and is asked for as
        // "file", the result is the file kind's null output, not a second "x".
        if (!SameText(o->name(), name)) continue;
        if (SameText(o->kind(), kind)) return o;
        ILogOutputFactory* f = impl_->factory_of(kind);
        return f ? f->create(nullptr, nullptr) : nullptr;
    }
    ILogOutputFactory* f = impl_->factory_of(kind);
    if (!f) return nullptr;
    ILogOutput* created = f->create(name, nullptr);
    // The list owns its entries, so the static null outputs stay out of it. A creation that failed
    // is therefore tried again at the next request.
    if (created && created != &g_null_standard && created != &g_null_file) {
        try {
            impl_->outputs.push_back(created);
        } catch (const std::bad_alloc&) {
            created->destroy();
            return f->create(nullptr, nullptr);
        }
    }
    return created;
}

// An unknown name is not an error: the answer is the null standard output with error 0, so a
// caller has to compare with NullStandardOutput() to notice.
ILogOutput* CLogManager::find_output(const char* name, int* error) {
    int ignored;
    int& err = error ? *error : ignored;
    if (!name) {
        err = kPmBadArgument;
        return &g_null_standard;
    }
    ScopedLock hold(impl_->lock);
    err = 0;
    for (ILogOutput* o : impl_->outputs)
        if (SameText(o->name(), name)) return o;
    return &g_null_standard;
}

// The factory is neither copied nor owned and stays listed through reset(), so it must outlive its
// use by the manager.
int CLogManager::add_output_factory(ILogOutputFactory* factory) {
    if (!factory) return kPmBadArgument;
    ScopedLock hold(impl_->lock);
    try {
        impl_->factories.push_back(factory);
    } catch (const std::bad_alloc&) {
        return kPmNoMemory;
    }
    return 0;
}

// Goes back to the state after construction, except that added factories stay. Destroying a file
// output closes its file, and pointers to outputs and created loggers handed out before are no
// longer valid.
int CLogManager::reset() {
    ScopedLock hold(impl_->lock);
    for (ILogOutput* o : impl_->outputs) o->destroy();
    impl_->outputs.clear();
    ILogger* root = static_cast<ILogger*>(static_cast<CLogger*>(&impl_->root));
    for (ILogger* l : impl_->loggers)
        if (l != root) l->destroy();
    impl_->loggers.clear();
    // Makes the root forget its children, which were deleted just above, and its outputs.
    impl_->root.reset();
    impl_->loggers.push_back(root);
    return 0;
}

// ---- process-wide access ------------------------------------------------------

namespace {
CriticalSection g_manager_creation_lock;
std::atomic<CLogManager*> g_manager{nullptr};

void DestroyManagerAtExit() {
    // Set before the delete, so a request arriving in between gets no second manager.
    g_manager_gone = true;
    delete g_manager.exchange(nullptr);
}
}  // namespace

CLogManager* GetLogManager(int* error) {
    CLogManager* manager = g_manager.load();
    if (!manager) {
        ScopedLock hold(g_manager_creation_lock);
        // Another thread may have created the manager while this one waited for the lock, so the
        // pointer is read again.
        manager = g_manager.load();
        if (!manager && !g_manager_gone) {
            try {
                manager = AllocationShouldFail() ? nullptr : new CLogManager;
            } catch (const std::bad_alloc&) {
                manager = nullptr;  // the next call tries again
            }
            if (manager) {
                g_manager = manager;
                // Registered together with the creation, which succeeds only once per process, so
                // the handler runs once.
                std::atexit(DestroyManagerAtExit);
            }
        }
    }
    if (error) *error = manager ? 0 : kPmNoMemory;
    return manager;
}

CLogManager* GetLogManager() {
    return GetLogManager(nullptr);
}

// Creates the logger when the name is new, so a first message leaves a logger behind. The result
// is the manager's or lookup's error, otherwise that of log_v, where 0 also covers a message the
// mask held back.
int LogByName(const char* name, uint32_t level, const char* format, ...) {
    int error = 0;
    CLogManager* manager = GetLogManager(&error);
    if (!manager) return error;
    ILogger* logger = manager->get_logger(name, &error);
    if (error != 0) return error;
    va_list args;
    va_start(args, format);
    int result = logger->log_v(level, format, args);
    va_end(args);
    return result;
}

ILogger* LoggerHolder::get() {
    // Comes before the cached pointer is looked at, because the logger behind it is deleted
    // together with the manager.
    if (g_manager_gone) return &g_null_logger;
    ILogger* logger = logger_.load();
    if (logger) return logger;
    ScopedLock hold(lock_);
    logger = logger_.load();
    if (!logger) {
        CLogManager* manager = GetLogManager();
        // The null logger is not cached here, so a later call tries for the manager again.
        if (!manager) return &g_null_logger;
        logger = manager->get_logger(name_.c_str(), nullptr);
        logger_ = logger;
    }
    return logger;
}

namespace {
// Holding only the name, these look up their logger at the first get(), not during static
// initialisation.
LoggerHolder g_socket_holder("socket");
LoggerHolder g_snmp_holder("snmp");
}  // namespace

ILogger* SocketLog() {
    return g_socket_holder.get();
}
ILogger* SnmpLog() {
    return g_snmp_holder.get();
}

// Logs on entry and, through the destructor, on every way out of the scope. Logger and function
// name are kept as plain pointers and must stay valid until then; the logger is used at once and
// must not be null.
TraceScope::TraceScope(ILogger* logger, const char* function) : logger_(logger), function_(function) {
    logger_->log(kLogTrace, "[%s] enter.", function_);
}

TraceScope::~TraceScope() {
    logger_->log(kLogTrace, "[%s] exit.", function_);
}

}  // namespace kelv::pm
