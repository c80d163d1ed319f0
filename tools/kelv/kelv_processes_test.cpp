// kelv beside other processes of one root, on the real store: a process stopped
// (SIGSTOP) while it holds a file's share gate, the store's write lock, the printer
// data's lock or the lock sheets save under, and writers of one record at the same time.
// Every command ends within its bounded wait, fails when it could not do its job and says
// why; no writer undoes another's change.
#include "kelv_processes_test_support.h"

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
        HANDLE printer = AdminHandle();
        ASSERT_NE(printer, nullptr);
        auto record = std::make_unique<kelv::settings::PrinterData>();
        DWORD length = sizeof *record;
        ASSERT_TRUE(kelv::settings::ReadStoredPrinterValue(printer, kelv::settings::kStoredPrinterData, record.get(),
                                                           &length));
        ClosePrinter(printer);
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
        HANDLE printer = AdminHandle();
        ASSERT_NE(printer, nullptr);
        auto record = std::make_unique<kelv::settings::PrinterData>();
        DWORD length = sizeof *record;
        ASSERT_TRUE(kelv::settings::ReadStoredPrinterValue(printer, kelv::settings::kStoredPrinterData, record.get(),
                                                           &length));
        ClosePrinter(printer);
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

}  // namespace
}  // namespace kelv::tool
