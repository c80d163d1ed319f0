// kelvpm's logging framework: named loggers with level bits, a root logger "All"
// whose settings and outputs reach every child, console and rotated-file outputs,
// and the process-wide log manager. Every level is off and no output is attached
// unless someone sets them; a disabled level costs one lock and one bit test.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <vector>

#include "printmgmt/base/pm_result.h"
#include "printmgmt/base/pm_sync.h"
#include "printmgmt/base/pms_string.h"

namespace kelv::pm {

enum LogLevel : uint32_t {
    kLogError = 1,
    kLogWarn = 2,
    kLogInfo = 4,
    kLogDebug = 8,
    kLogTrace = 16,
    kLogAll = 31,
};

enum HeaderFields : uint32_t {
    kHeaderLocalTime = 1,
    kHeaderProcessId = 2,
    kHeaderThreadId = 4,
    kHeaderAllFields = 7,
};

// Interface identifiers, compared exactly (36 characters and the NUL).
extern const char kIidLogObject[];
extern const char kIidLogger[];
extern const char kIidLoggerControl[];
extern const char kIidLoggerGroup[];
extern const char kIidRootLogger[];
extern const char kIidLogOutput[];
extern const char kIidFileLogOutput[];

// Size limit of a new file output, in bytes.
constexpr uint64_t kDefaultLogFileLimit = 4194304;
// Longest line, in characters (the header included).
constexpr int kMaxLogLine = 1024;

// Results of the logging framework beyond the library's own (printmgmt/base/pm_result.h).
constexpr int kLogNoInterface = -4;    // the object does not implement the interface asked for
constexpr int kLogReservedEntry = -5;  // what the reserved entry of every object answers
constexpr int kLogNoLogger = -6;       // no logger of that name; also the reserved logger entries
constexpr int kLogLineTooLong = -7;    // a line longer than the file output's size limit
constexpr int kLogCannotOpen = -10;    // the file output's file cannot be opened

class ILogObject {
  public:
    // 0 and the interface; kLogNoInterface and null when not implemented; -2 for null arguments.
    virtual int query_interface(const char* iid, void** out) = 0;
    virtual int query_interface_again(const char* iid, void** out) = 0;
    virtual int reserved_entry() = 0;  // kLogReservedEntry
    virtual void destroy() = 0;

  protected:
    virtual ~ILogObject() = default;
};

class ILogOutput : public ILogObject {
  public:
    virtual const char* kind() = 0;
    virtual const char* name() = 0;
    virtual int write(const char* line) = 0;
};

class IFileLogOutput : public ILogOutput {
  public:
    virtual bool set_size_limit(uint64_t bytes) = 0;
    virtual int set_path(const char* path) = 0;
};

class ILogger : public ILogObject {
  public:
    virtual const char* name() = 0;
    virtual int attach_output(ILogOutput* output) = 0;
    virtual int set_level(uint32_t mask) = 0;
    virtual uint32_t level() = 0;
    virtual int set_indent(uint32_t count) = 0;
    virtual uint32_t indent() = 0;
    virtual int set_header_fields(uint32_t flags) = 0;
    virtual uint32_t header_fields() = 0;
    virtual int set_radix(uint32_t radix) = 0;
    virtual uint32_t radix() = 0;
    virtual int reserved_logger_entry() = 0;  // kLogNoLogger
    virtual int log(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
    virtual int log_v(uint32_t level, const char* format, va_list args) = 0;
};

class ILoggerControl : public ILogObject {
  public:
    virtual int reset() = 0;
};

class ILoggerGroup : public ILogObject {
  public:
    virtual int add_child(ILogger* logger) = 0;
    virtual ILogger* remove_child(ILogger* logger) = 0;
    virtual int reset() = 0;
};

class IRootLogger : public ILoggerGroup {};

class ILogOptions {
  public:
    virtual bool has(const char* key) = 0;
    // The text of the key last asked for with `has`.
    virtual const char* value() = 0;

  protected:
    virtual ~ILogOptions() = default;
};

class ILogOutputFactory {
  public:
    // A new output of this kind; the kind's null output for a null name or a failure.
    virtual ILogOutput* create(const char* name, ILogOptions* options) = 0;
    virtual const char* kind() = 0;

  protected:
    virtual ~ILogOutputFactory() = default;
};

// The two outputs that write nothing, alive for the whole process.
ILogOutput* NullStandardOutput();
IFileLogOutput* NullFileOutput();

class CLogger;
class CRootLogger;

class CLogManager {
  public:
    ILogger* get_or_create_logger(const char* name, ILogOutput* output, int* error);
    ILoggerGroup* find_logger_group(const char* name, int* error);
    ILogger* get_logger(const char* name, int* error);
    ILoggerGroup* find_logger_group_again(const char* name, int* error);
    ILogOutput* get_or_create_output(const char* kind, const char* name);
    ILogOutput* find_output(const char* name, int* error);
    int add_output_factory(ILogOutputFactory* factory);
    // Destroys every output and logger; only while no holder has fetched its logger.
    int reset();

    // The registered factory of that kind (first in list order), else null.
    ILogOutputFactory* output_factory(const char* kind);
    ILogger* null_logger();
    ILoggerGroup* null_group();

    CLogManager();
    ~CLogManager();
    CLogManager(const CLogManager&) = delete;
    CLogManager& operator=(const CLogManager&) = delete;

  private:
    struct Impl;
    Impl* impl_;
};

// The process-wide manager, created on first use; the error (0) is written when given.
CLogManager* GetLogManager(int* error);
CLogManager* GetLogManager();

// Logs through the logger of that name, looked up on every call.
int LogByName(const char* name, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// One per module that logs: fetches its named logger once and keeps it.
class LoggerHolder {
  public:
    explicit LoggerHolder(const char* name) : name_(name) {}
    ILogger* get();

  private:
    std::atomic<ILogger*> logger_{nullptr};
    CPmsString name_;
    CriticalSection lock_;
};

// The loggers of the socket layer ("socket") and of the SNMP layer ("snmp").
ILogger* SocketLog();
ILogger* SnmpLog();

// Writes "[function] enter." at Trace now and "[function] exit." when it ends.
class TraceScope {
  public:
    TraceScope(ILogger* logger, const char* function);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

  private:
    ILogger* logger_;
    const char* function_;
};

}  // namespace kelv::pm
