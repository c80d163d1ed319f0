// kelv beside other processes of one root, on the real store: a process stopped
// (SIGSTOP) while it holds a file's share gate, the store's write lock, the printer
// data's lock or the lock sheets save under, writers of one record at the same time, a
// fax beside another process's job, and a printer removed under a command. Every command
// ends within its bounded wait, fails when it could not do its job and says why; no writer
// undoes or mixes into another's change, and no job goes to another's recipient.
#include "kelv_processes_test_support.h"

#include "platform/lock_wait.h"

namespace kelv::tool {
namespace {

struct StoppedRow {
    Holder holder;
    const char* command;  // after "kelv"; PAGE and OUT stand for a page and a job file
    const char* says;
};

class StoppedHolder : public KelvBesideOthers, public ::testing::WithParamInterface<StoppedRow> {};

// Each command beside a stopped holder of a lock it needs ends within its bounded wait,
// fails, and says that another process holds the lock (or keeps the store busy); a
// reader of the store goes on while a store commit is stopped.
TEST_P(StoppedHolder, CommandsEndInTimeAndSayWhy) {
    const StoppedRow& row = GetParam();
    const Holder holder = row.holder;
    StopChildAt(StepOf(holder), [holder] { Hold(holder); });
    if (HasFatalFailure()) return;
    const std::string command = CommandOf(row.command);
    if (row.says == nullptr) {
        const Timed run = Kelv(command);
        EXPECT_EQ(run.status, 0) << run.out;
        return;
    }
    ExpectRefusedInTime({{command, row.says}});
}

INSTANTIATE_TEST_SUITE_P(
    Locks, StoppedHolder,
    ::testing::Values(StoppedRow{Holder::kModelFileGate, "settings Demo", "another process holds the file"},
                      StoppedRow{Holder::kModelFileGate, "check Demo", "another process holds the file"},
                      StoppedRow{Holder::kModelFileGate, "caps Demo", "another process holds the file"},
                      StoppedRow{Holder::kModelFileGate, "print Demo PAGE -o OUT", "another process holds the file"},
                      StoppedRow{Holder::kStoreCommit, "settings Demo --set 4359=2", "the store is busy"},
                      StoppedRow{Holder::kStoreCommit, "printer add Second --driver-dir DRIVERS", "the store is busy"},
                      StoppedRow{Holder::kStoreCommit, "print Demo PAGE -o OUT", "the store is busy"},
                      StoppedRow{Holder::kStoreCommit, "settings Demo", nullptr},
                      StoppedRow{Holder::kPrinterDataLock, "settings Demo", "another process holds the lock"},
                      StoppedRow{Holder::kPrinterDataLock, "caps Demo", "another process holds the lock"},
                      StoppedRow{Holder::kPrinterDataLock, "check Demo", "another process holds the lock"},
                      StoppedRow{Holder::kPrinterDataLock, "dma Demo get 0x0401", "another process holds the lock"},
                      StoppedRow{Holder::kPrinterDataLock, "dma Demo set 0x0401 Office", "another process holds the lock"},
                      StoppedRow{Holder::kRecordWriter, "settings Demo --set 5890=2001", "another process holds the lock"},
                      StoppedRow{Holder::kRecordWriter, "dma Demo set 0x0401 Office", "another process holds the lock"},
                      StoppedRow{Holder::kRecordWriter, "dma Demo set 0xA001 Office", "another process holds the lock"},
                      StoppedRow{Holder::kRecordWriter, "print Demo PAGE -o OUT --fax-to 0301234,Berg",
                                 "another process holds the lock"}));

// Writers of one printer's shared data at the same time, each changing its own item.
class ConcurrentWriters : public KelvBesideOthers {
  protected:
    void SetUp() override {
        KelvBesideOthers::SetUp();
        setenv("KELV_LOCK_WAIT_MS", "3000", 1);  // writers take turns, none is stopped
    }
    struct Writer {
        std::string command;  // the value stands as %d
        std::string last;     // the last value reported saved
        std::string failure;
    };
    // One round: the writers start together, so that each one reads what it changes before
    // another saves; each must say `saved`. Writer w sets 2000 + 100 w + round.
    void RunRound(std::vector<Writer>* writers, int round, const char* saved) {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < writers->size(); ++w) {
            threads.emplace_back([this, &writer = (*writers)[w], round, w, saved] {
                const int value = 2000 + static_cast<int>(w) * 100 + round;
                char command[96];
                std::snprintf(command, sizeof command, writer.command.c_str(), value);
                const Timed run = Kelv(command);
                if (run.status != 0 || run.out.find(saved) == std::string::npos)
                    writer.failure = std::string(command) + ":\n" + run.out;
                else
                    writer.last = std::to_string(value);
            });
        }
        for (std::thread& t : threads) t.join();
        for (const Writer& w : *writers) ASSERT_TRUE(w.failure.empty()) << w.failure;
    }
    // The printer's record as stored, read through an administrator's handle.
    static void ReadRecord(std::unique_ptr<kelv::settings::PrinterData>* record) {
        HANDLE printer = AdminHandle();
        ASSERT_NE(printer, nullptr);
        *record = std::make_unique<kelv::settings::PrinterData>();
        DWORD length = sizeof **record;
        ASSERT_TRUE(kelv::settings::ReadStoredPrinterValue(printer, kelv::settings::kStoredPrinterData,
                                                           record->get(), &length));
        ClosePrinter(printer);
    }
    static constexpr int kRounds = 2;
};

// Writers of one printer's record, each changing its own item again and again at the
// same time (two through the settings command, one through the settings-access
// library): every change each one reported saved stays, none is undone by another's save.
TEST_F(ConcurrentWriters, KeepEachOthersChanges) {
    std::vector<Writer> writers = {{"settings Demo --set 5890=%d", "", ""},
                                   {"settings Demo --set 5891=%d", "", ""},
                                   {"dma Demo set 0x0401 Office%d", "", ""}};
    // After each round the stored record holds every writer's value.
    for (int round = 0; round < kRounds; ++round) {
        RunRound(&writers, round, "printer data saved");
        if (HasFatalFailure()) return;
        std::unique_ptr<kelv::settings::PrinterData> record;
        ASSERT_NO_FATAL_FAILURE(ReadRecord(&record));
        for (kelv::settings::DDMID item : {5890, 5891}) {
            WORD type = 0;
            LONG size = 0;
            uint64_t slot = 0;
            ASSERT_EQ(kelv::settings::GetItemValue(item, nullptr, record.get(), &type, &size, &slot),
                      kelv::settings::kItemDone);
            EXPECT_EQ(std::to_string(slot), writers[item - 5890u].last)
                << "round " << round << ": item " << item << " lost its writer's value";
        }
    }
    setenv("KELV_LOCK_WAIT_MS", kShortWait, 1);
    const Timed text = Kelv("dma Demo get 0x0401");
    EXPECT_NE(text.out.find("0x0401 = \"Office" + writers[2].last + "\""), std::string::npos) << text.out;
}

// The fax cover texts of the printer's fax send list, set through the settings-access
// library by two writers at the same time (the cover line and the notes): each one's
// text stays, none is undone by the other's save.
TEST_F(ConcurrentWriters, FaxTextsKeepEachOthersChanges) {
    std::vector<Writer> writers = {{"dma Demo set 0xA001 Line%d", "", ""}, {"dma Demo set 0xA002 Notes%d", "", ""}};
    // The texts as stored: UTF-16 fields of the send list's header, the cover line at
    // byte 18 (41 characters), the notes at byte 100 (671 characters).
    auto text_at = [](const BYTE* block, size_t offset, size_t chars) {
        std::string text;
        for (size_t i = 0; i < chars && (block[offset + 2 * i] | block[offset + 2 * i + 1]) != 0; ++i)
            text += static_cast<char>(block[offset + 2 * i]);
        return text;
    };
    for (int round = 0; round < kRounds; ++round) {
        RunRound(&writers, round, "fax send list saved");
        if (HasFatalFailure()) return;
        HANDLE printer = AdminHandle();
        ASSERT_NE(printer, nullptr);
        uint16_t recipients = 0;
        BYTE* list = kelv::settings::FetchFaxSendListBlock(printer, 0, 0, nullptr, &recipients);
        ClosePrinter(printer);
        ASSERT_NE(list, nullptr) << "round " << round << ": no fax send list stored";
        EXPECT_EQ(text_at(list, 18, 41), "Line" + writers[0].last) << "round " << round;
        EXPECT_EQ(text_at(list, 100, 671), "Notes" + writers[1].last) << "round " << round;
        (void)kelv::settings::FreeFaxSendListBlock(list);
    }
}

// One item changed by two writers, each from the record as it loaded it: the writer that
// saves last leaves its whole value, never a mix of both. The first writer is kelv
// settings; the later one loaded the record before that save, as an open sheet has it,
// and saves after it (a process of the case's own, held between its load and its save).
// Each row's later value differs from the start in other bytes than the first one's.
TEST_F(ConcurrentWriters, TheLaterWriterOfAnItemLeavesItsWholeValue) {
    struct Row {
        kelv::settings::DDMID item;
        uint32_t start, first, later;
    };
    for (const Row& row : {Row{5889, 0x0433, 0x0457, 0x2233}, Row{5890, 0x0433, 0x2233, 0x0457}}) {
        SCOPED_TRACE(row.item);
        const std::string set = "settings Demo --set " + std::to_string(row.item) + "=";
        const Timed start = Kelv(set + std::to_string(row.start));
        ASSERT_EQ(start.status, 0) << start.out;
        ChildProcess sheet([row](ChildProcess& self) {
            HANDLE printer = AdminHandle();
            kelv::settings::ModelContext* context = printer ? kelv::settings::OpenModelContext(printer) : nullptr;
            if (context == nullptr) return 100;
            auto before = std::make_unique<kelv::settings::PrinterData>();
            if (!kelv::settings::LoadPrinterData(printer, before.get(), context)) return 101;
            auto changed = std::make_unique<kelv::settings::PrinterData>(*before);
            WORD type = 0;
            LONG size = 0;
            uint64_t slot = 0;
            if (kelv::settings::GetItemValue(row.item, nullptr, changed.get(), &type, &size, &slot) !=
                kelv::settings::kItemDone)
                return 102;
            slot = row.later;
            if (kelv::settings::SetItemValue(row.item, nullptr, changed.get(), type, size, &slot) !=
                kelv::settings::kItemDone)
                return 103;
            self.Ready();
            return kelv::settings::UpdatePrinterData(printer, context, before.get(), changed.get(), FALSE) ? 0 : 104;
        });
        ASSERT_TRUE(sheet.WaitReady());
        const Timed first = Kelv(set + std::to_string(row.first));
        EXPECT_EQ(first.status, 0) << first.out;
        sheet.Go();
        ASSERT_EQ(sheet.Wait(), 0);
        std::unique_ptr<kelv::settings::PrinterData> record;
        ASSERT_NO_FATAL_FAILURE(ReadRecord(&record));
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(kelv::settings::GetItemValue(row.item, nullptr, record.get(), &type, &size, &slot),
                  kelv::settings::kItemDone);
        EXPECT_EQ(slot, row.later) << "neither writer set this value";
    }
}

struct WaitRow {
    Holder holder;
    const char* command;  // after "kelv"; PAGE and OUT stand for a page and a job file
    const char* note;     // the debugger's note of a whole wait, with the wait's length
    int status;           // the command's exit status
};

class OneWholeWait : public KelvBesideOthers, public ::testing::WithParamInterface<WaitRow> {};

// Behind a stopped holder, a command waits out one whole wait, however many modules it
// loads and however often they meet the lock: the next waits for that lock are short.
TEST_P(OneWholeWait, BehindAStoppedHolder) {
    const WaitRow& row = GetParam();
    const Holder holder = row.holder;
    StopChildAt(StepOf(holder), [holder] { Hold(holder); });
    if (HasFatalFailure()) return;
    setenv("KELV_LOCK_WAIT_MS", "1000", 1);
    setenv("KELV_DEBUG_OUTPUT", "1", 1);
    const Timed run = Kelv(CommandOf(row.command));
    unsetenv("KELV_DEBUG_OUTPUT");
    setenv("KELV_LOCK_WAIT_MS", kShortWait, 1);
    EXPECT_EQ(run.status, row.status) << run.out;
    size_t whole = 0;
    for (size_t at = run.out.find(row.note); at != std::string::npos; at = run.out.find(row.note, at + 1)) ++whole;
    EXPECT_EQ(whole, 1u) << run.out;
    EXPECT_LT(run.took, kBound) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Locks, OneWholeWait,
    // A job reads the record as the save kept it, in each module that reads it.
    ::testing::Values(WaitRow{Holder::kPrinterDataKept, "print Demo PAGE -o OUT", "lock not had within 1000 ms", 0},
                      WaitRow{Holder::kStoreCommit, "settings Demo --set 5890=2001", "busy for 1000 ms", 1},
                      WaitRow{Holder::kStoreCommit, "dma Demo set 0x0401 Office", "busy for 1000 ms", 1}));

// The printer's record and the printer-wide margins of its papers, as stored.
std::string StoredRecords() {
    HANDLE printer = AdminHandle();
    if (!printer) return "(no printer)";
    std::string bytes(kelv::settings::kPrinterDataBytes, '\0');
    DWORD length = static_cast<DWORD>(bytes.size());
    if (!kelv::settings::ReadStoredPrinterValue(printer, kelv::settings::kStoredPrinterData, bytes.data(), &length))
        length = 0;
    bytes.resize(length);
    kelv::settings::PaperMarginSet* set = kelv::settings::LoadPaperMarginSet(printer);
    bytes += set == nullptr ? "(no margins)" : "margins " + std::to_string(set->count) + ":";
    if (set != nullptr && set->array != nullptr)
        bytes.append(reinterpret_cast<const char*>(set->array), set->size);
    if (set != nullptr) (void)kelv::settings::FreePaperMarginSet(set);
    ClosePrinter(printer);
    return bytes;
}

struct SheetRow {
    const char* sheet;  // after "kelv ui Demo"
    const char* script;
    const char* shows;  // in the output, or null
};

class SheetBesideAStoppedSave : public KelvBesideOthers, public ::testing::WithParamInterface<SheetRow> {};

// A sheet that saves while another sheet's save is stopped holding the sheets' lock:
// within the bounded wait the save fails, the user is told (each box as the script
// expects it) and nothing is stored; the margins page stays open with what was typed.
TEST_P(SheetBesideAStoppedSave, StoresNothingAndSaysSo) {
    StopChildAt("sheet.locked", [] { Hold(Holder::kSheetSave); });
    if (HasFatalFailure()) return;
    const SheetRow& row = GetParam();
    const std::string stored = StoredRecords();
    WriteHostFile("script.txt", row.script);
    const Timed run = Kelv(std::string("ui Demo ") + row.sheet + " --script '" + root() + "/script.txt'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_LT(run.took, kBound) << run.out;
    EXPECT_EQ(run.out.find("kelv ui: "), std::string::npos) << run.out;
    if (row.shows != nullptr) {
        EXPECT_NE(run.out.find(row.shows), std::string::npos) << run.out;
    }
    EXPECT_TRUE(StoredRecords() == stored) << "a save beside the stopped one stored something";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SheetBesideAStoppedSave,
    ::testing::Values(
        // The printing defaults' own margins of a paper.
        SheetRow{"document --host defaults",
                 "dialog sheet\nchoose 12320 #0\nclick 1354\nclick 2\n"
                 "dialog sheet\nchoose 12320 #2\nclick 1658\nset 1666 \"12.0\"\nclick 1\n"
                 "box IDOK \"The margins could not all be saved. Those saved so far are kept; try OK again.\"\n"
                 "snapshot kept\nclick 2\n",
                 "Edit id=1666 text=\"12.0\""},
        // A custom paper size: the dialog stays open with what was typed.
        // Closing the dialog, the sheet too finds its record cannot be stored.
        SheetRow{"device",
                 "dialog sheet\nclick 1065\nbox IDOK \"The printer's settings could not be stored.\"\n"
                 "dialog 514\nclick 1010\nset 1010 \"150.0\"\nclick 1306\n"
                 "box IDOK \"Not every custom paper size could be saved for this printer.\"\n"
                 "snapshot kept\nclick 1305\n",
                 "Edit id=1010 text=\"150.0\""},
        // The device sheet's record.
        SheetRow{"device", "dialog sheet\nclick 1\nbox IDOK \"The printer's settings could not be stored.\"\n",
                 nullptr}));

// A fax to three recipients, a job each, while another process faxes: the fax is
// stopped (SIGSTOP) as soon as its document's job has begun, and the other fax takes
// the next job id meanwhile. Each recipient's file holds that recipient's job, the other
// print keeps its own job, and no job stays in the spool folder.
TEST_F(KelvBesideOthers, AFaxToSeveralRecipientsTakesOnlyItsOwnJobs) {
    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    ASSERT_EQ(fax.status, 0) << fax.out;
    const std::string page = Page();
    const std::string kelv = BuildOut() + "/kelv", out = root() + "/fax.out", job = root() + "/fax.prn";
    const int before = SpoolFiles();
    const char* numbers[] = {"0301234", "0405678", "0509999"};
    std::vector<std::string> words = {kelv, "--root", root(), "print", "Fax"};
    for (int i = 0; i < 6; ++i) words.push_back(page);  // long enough to be caught before its end
    words.insert(words.end(), {"-o", job, "--fax-to", std::string(numbers[0]) + ",Anna", "--fax-to",
                               std::string(numbers[1]) + ",Bert", "--fax-to", std::string(numbers[2]) + ",Carl",
                               "--set", "376=1", "--set", "379=0"});
    const auto [print, begun] =
        KelvStoppedOnceBegun(words, out, [this, before] { return SpoolFiles() > before; });
    ASSERT_GE(print, 0);
    // Stopped inside the store transaction that starts its job, the fax would hold the
    // store: it is let go on a little and stopped again until the store takes a write.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Fax"), &printer, &admin));
    kelv::platform::SetLockWait(50);
    bool writable = false;
    for (int tries = 0; begun && !writable && tries < 200; ++tries) {
        DWORD value = 1;
        writable = SetPrinterDataW(printer, const_cast<LPWSTR>(u"KelvProbe"), REG_DWORD,
                                   reinterpret_cast<BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
        if (writable) break;
        kill(print, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(print, SIGSTOP);
    }
    kelv::platform::SetLockWait(0);
    ClosePrinter(printer);
    const std::string other_job = root() + "/other.prn";
    const Timed other = Kelv("print Fax '" + page + "' -o '" + other_job + "' --fax-to 0609999,Dora");
    kill(print, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(print, &status, 0), print);
    ASSERT_TRUE(begun) << "the fax's job never began";
    std::ifstream printed_file(out);
    const std::string printed((std::istreambuf_iterator<char>(printed_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    for (int k = 2; k <= 3; ++k)
        EXPECT_NE(printed.find("fax recipient " + std::to_string(k) + " as job"), std::string::npos) << printed;
    // Each job names its recipients in its header: "@FANU=NUMBER{...}".
    auto names = [](const std::string& file, const std::string& number) {
        return kelv::testing::ReadWholeFile(file).find("@FANU=" + number + "{") != std::string::npos;
    };
    const std::string files[] = {job, root() + "/fax-2.prn", root() + "/fax-3.prn"};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(names(files[k], numbers[r]), r == k) << files[k] << " and recipient " << r + 1 << "\n" << printed;
        EXPECT_FALSE(names(files[k], "0609999")) << files[k] << " holds the other fax's job\n" << printed;
    }
    for (int r = 0; r < 3; ++r) EXPECT_FALSE(names(other_job, numbers[r])) << "the other fax holds the fax's job";
    EXPECT_TRUE(names(other_job, "0609999")) << other.out;
    EXPECT_EQ(SpoolFiles(), before) << "a job stays in the spool folder\n" << printed;
}

// A command that waits for the printer data's lock (held by a stopped writer) while
// another process removes its printer: once the lock is let go, the command fails saying
// that the printer was removed meanwhile, not blaming the printer's model or the driver.
struct RemovedRow {
    const char* command;  // after "kelv"; PAGE, OUT and DRIVERS as CommandOf has them
    const char* removed;
    const char* says;
};

class RemovedMeanwhile : public KelvBesideOthers, public ::testing::WithParamInterface<RemovedRow> {};

TEST_P(RemovedMeanwhile, TheCommandSaysSo) {
    {
        const RemovedRow& row = GetParam();
        StopChildAt("printer-data.locked", [] { Hold(Holder::kRecordWriter); });
        if (HasFatalFailure()) return;
        const std::string kelv = BuildOut() + "/kelv", out = root() + "/command.out";
        const std::string line = "'" + kelv + "' --root '" + root() + "' " + CommandOf(row.command);
        const pid_t command = fork();
        ASSERT_GE(command, 0);
        if (command == 0) {
            setenv("KELV_LOCK_WAIT_MS", "20000", 1);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl("/bin/sh", "sh", "-c", ("exec " + line).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The command waits for the lock once it has the lock's file open.
        const std::string fds = "/proc/" + std::to_string(command) + "/fd";
        bool waiting = false;
        for (const auto until = Clock::now() + kBound; !waiting && Clock::now() < until;) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(fds, ec))
                waiting |= std::filesystem::read_symlink(entry.path(), ec).filename() == "kelv-printer-data.lock";
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Timed remove = Kelv(std::string("printer remove ") + row.removed);
        kill(stopped_->pid(), SIGCONT);
        stopped_->Kill();
        stopped_.reset();
        int status = 0;
        ASSERT_EQ(waitpid(command, &status, 0), command);
        const std::string said = kelv::testing::ReadWholeFile(out);
        ASSERT_TRUE(waiting) << "the command never waited for the lock\n" << said;
        ASSERT_EQ(remove.status, 0) << remove.out;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_EQ(Kelv("printer list").out.find(std::string(row.removed) + "\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RemovedMeanwhile,
    // A print with a fax recipient stores the send list under the lock before its job.
    ::testing::Values(RemovedRow{"print Demo PAGE -o OUT --fax-to 0301234,Anna", "Demo",
                                 "\"Demo\" was removed by another process before the job started; nothing was printed"},
                      RemovedRow{"settings Demo --set 5890=2001", "Demo",
                                 "\"Demo\" was removed by another process meanwhile"},
                      RemovedRow{"printer add P2 --driver-dir DRIVERS", "P2",
                                 "\"P2\" was removed by another process while it was being added; nothing was "
                                 "installed"}));

}  // namespace
}  // namespace kelv::tool
