// kelv beside the host it runs on, on the real store: files and devices without end,
// secrets where other users read a process's arguments, models without their linked file,
// names the spooler cannot hold, a printer removed while it prints, a read-only, full or
// small disk, a second OS user. Every command fails with its cause and leaves nothing
// half done.
#include "kelv_processes_test_support.h"

#include <sstream>

namespace kelv::tool {
namespace {

// Files without end, or far larger than what reads them takes, are refused before they
// fill the memory.
TEST_F(KelvBesideOthers, EndlessAndHugeProfilesAreRefusedInTime) {
    const std::string huge = root() + "/huge.icc";
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 600ll << 20), 0);  // 600 MB, none of it written
        close(fd);
    }
    ExpectRefusedInTime({{"profile /dev/zero", "larger than 4194304 bytes"},
                         {"profile '" + huge + "'", "larger than 4194304 bytes"}});
}

TEST_F(KelvBesideOthers, ADumpOfADeviceWithoutEndEnds) {
    ExpectRefusedInTime({{"dump /dev/zero", "more than a job this tool lists"}});
}

// Whether other users of the machine, reading a running kelv's arguments
// (/proc/PID/cmdline), stop seeing `secret` beside `kept` while it runs (within 8 s of
// its start, a start on a busy machine included). `seen` gets the last arguments read, NULs as spaces.
bool SecretLeavesTheArguments(const std::vector<std::string>& words, const std::string& secret,
                              const std::string& kept, std::string* seen) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    bool left = false;
    for (const auto until = Clock::now() + std::chrono::seconds(8); !left && Clock::now() < until;) {
        std::ifstream in("/proc/" + std::to_string(child) + "/cmdline", std::ios::binary);
        std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) break;  // ended: nothing more to see
        for (char& c : read)
            if (c == '\0') c = ' ';
        if (!read.empty()) *seen = read;
        // Before the exec the arguments are this program's: only kelv's count.
        left = read.find(kept) != std::string::npos && read.find(secret) == std::string::npos;
        if (!left) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    int status = 0;
    (void)waitpid(child, &status, 0);
    return left;
}

struct SecretRow {
    std::vector<std::string> words;  // after "kelv --root ROOT"
    const char* secret;
    const char* kept;  // a word that stays readable
};

class SecretArguments : public KelvBesideOthers, public ::testing::WithParamInterface<SecretRow> {};

// Secrets given on the command line are blanked where every user can read them: a
// passcode setting, and SNMP secrets however the options around them are written.
TEST_P(SecretArguments, AreBlankedWhileTheCommandRuns) {
    // A settings command waits meanwhile on a stopped holder of the model file's gate;
    // a discovery waits for answers.
    setenv("KELV_LOCK_WAIT_MS", "2500", 1);
    StopChildAt("share.gate", [] { Hold(Holder::kModelFileGate); });
    if (HasFatalFailure()) return;
    std::vector<std::string> words = {BuildOut() + "/kelv", "--root", root()};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    std::string seen;
    EXPECT_TRUE(SecretLeavesTheArguments(words, GetParam().secret, GetParam().kept, &seen)) << seen;
    setenv("KELV_LOCK_WAIT_MS", kShortWait, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SecretArguments,
    ::testing::Values(SecretRow{{"settings", "Demo", "--set", "5152=TOPSECRET1"}, "TOPSECRET1", "5152="},
                      SecretRow{{"settings", "Demo", "--set", "0x1420=TOPSECRET2"}, "TOPSECRET2", "0x1420="},
                      SecretRow{{"dma", "Demo", "set", "0x9009", "TOPSECRET3"}, "TOPSECRET3", "set 0x9009"},
                      SecretRow{{"devices", "-v", "3", "-u", "-c", "-A", "SNMPSECRET", "--timeout", "9000",
                                 "--retries", "0"},
                                "SNMPSECRET",
                                "-u -c -A"}));

// A passcode read from a file or standard input never stands on the command line, and
// an SNMP context longer than SNMP carries is refused.
TEST_F(KelvBesideOthers, PasscodesFromAFileAndLongContexts) {
    WriteHostFile("pass.txt", "FROMFILE\n");
    // A file that cannot be read, and a context too long, are refused beside the saves.
    auto missing_run = std::async(std::launch::async,
                                  [this] { return Kelv("settings Demo --set-file '5152=" + root() + "/none.txt'"); });
    auto context_run = std::async(std::launch::async, [this] {
        return Kelv("device 127.0.0.1 options -v 3 -u user -n " + std::string(33, 'c'));
    });
    const Timed from_file = Kelv("settings Demo --set-file '5152=" + root() + "/pass.txt'");
    EXPECT_EQ(from_file.status, 0) << from_file.out;
    const Timed from_input = Kelv("settings Demo --set-file 5152=- < '" + root() + "/pass.txt'");
    EXPECT_EQ(from_input.status, 0) << from_input.out;
    const Timed missing = missing_run.get();
    EXPECT_EQ(missing.status, 2) << missing.out;
    EXPECT_NE(missing.out.find("cannot read"), std::string::npos) << missing.out;
    const Timed show = Kelv("settings Demo");
    EXPECT_NE(show.out.find("   5152 Passcode                     ********\n"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("FROMFILE"), std::string::npos) << show.out;

    const Timed context = context_run.get();
    EXPECT_EQ(context.status, 2) << context.out;
    EXPECT_NE(context.out.find("longer than 32 characters"), std::string::npos) << context.out;
}

// The settings-access library's passcode, and a job's, come from a file or standard input
// too; a file that cannot be read stops the command before anything is done.
TEST_F(KelvBesideOthers, PasscodesFromAFileInEveryCommand) {
    WriteHostFile("pass.txt", "FROMFILE\n");
    WriteHostFile("api.txt", "FROMAPI\n");
    const Timed api = Kelv("dma Demo set 0x9009 --value-file - < '" + root() + "/api.txt'");
    EXPECT_EQ(api.status, 0) << api.out;
    const Timed job =
        Kelv("print Demo '" + Page() + "' -o '" + root() + "/job.prn' --set-file '5152=" + root() + "/pass.txt'");
    EXPECT_EQ(job.status, 0) << job.out;
    EXPECT_EQ(Kelv("print Demo '" + Page() + "' -o '" + root() + "/job.prn' --set-file 5152=/none").status, 2);
}

// A model whose linked model data file lies beside it is installed with it; without it,
// or with one the driver cannot read, it is refused for that reason and leaves nothing.
TEST_F(KelvBesideOthers, AModelIsInstalledWithItsLinkedFile) {
    // A driver folder without model files, and the model in a folder of its own.
    const std::string drivers = root() + "/drivers", models = root() + "/models";
    std::filesystem::create_directories(drivers);
    std::filesystem::create_directories(models);
    for (const auto& entry : std::filesystem::directory_iterator(BuildOut())) {
        const std::string name = entry.path().filename().string();
        const bool model = name.ends_with(".DDD") || name.ends_with(".cfg");
        if (entry.is_regular_file() && !model) std::filesystem::create_symlink(entry.path(), drivers + "/" + name);
    }
    auto copy = [&](const char* file) {
        std::filesystem::copy_file(BuildOut() + "/" + file, models + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    copy("KVC5500.DDD");
    copy("KVC5500L.cfg");
    const std::string add = " --driver-dir '" + drivers + "' --model '" + models + "/KVC5500.DDD'";
    auto lock_files = [&] {
        int n = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root() + "/c/Windows/Temp", ignored))
            n += entry.path().filename().string().starts_with("kelv-pd-") ? 1 : 0;
        return n;
    };
    const int locks_before = lock_files();

    const Timed missing = Kelv("printer add Missing" + add);
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("the linked model data file KVC5500L.DDD it names is not beside it"),
              std::string::npos)
        << missing.out;

    WriteHostFile("models/KVC5500L.DDD", "not a model data file");
    const Timed damaged = Kelv("printer add Damaged" + add);
    EXPECT_EQ(damaged.status, 1) << damaged.out;
    EXPECT_NE(damaged.out.find("cannot be read"), std::string::npos) << damaged.out;
    EXPECT_EQ(lock_files(), locks_before) << "a refused model left a lock file";

    copy("KVC5500L.DDD");
    const Timed whole = Kelv("printer add Whole" + add);
    ASSERT_EQ(whole.status, 0) << whole.out;
    auto list_run = std::async(std::launch::async, [this] { return Kelv("printer list"); });
    const Timed show = Kelv("settings Whole");
    EXPECT_EQ(show.status, 0) << show.out;
    const Timed list = list_run.get();
    EXPECT_EQ(list.out.find("Missing"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("Damaged"), std::string::npos) << list.out;
}

// A small file system of its own (tmpfs), unmounted after the case.
class SmallFileSystem : public KelvBesideOthers {
  protected:
    void SetUp() override {
        KelvBesideOthers::SetUp();
        if (HasFatalFailure()) return;
        small_ = root() + "/small";
        std::filesystem::create_directories(small_);
        if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + small_ + "' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "a file system cannot be mounted here";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) (void)!std::system(("umount -l '" + small_ + "' >/dev/null 2>&1").c_str());
        KelvBesideOthers::TearDown();
    }
    std::string small_;
    bool mounted_ = false;
};

// A root on a read-only file system or on a full one: the commands name that cause.
TEST_F(SmallFileSystem, ReadOnlyAndFullRootsAreNamed) {
    const std::string ro = small_ + "/ro", full = small_ + "/full";
    std::filesystem::create_directories(ro);
    std::filesystem::create_directories(full);
    ASSERT_EQ(KelvOn(ro, "printer list").status, 0);  // makes the store
    // Fill the file system to its last byte.
    {
        std::ofstream fill(small_ + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    {
        std::ofstream fill(small_ + "/fill-last", std::ios::binary);
        while (fill.put('x')) fill.flush();
    }
    const Timed no_space = KelvOn(full, "settings P1");
    EXPECT_EQ(no_space.status, 1) << no_space.out;
    EXPECT_NE(no_space.out.find("no space left on the disk"), std::string::npos) << no_space.out;

    // The store's log files stay beside it between commands; without them (a store put on
    // read-only media alone) it cannot be opened there.
    for (const char* log : {"/system.db-wal", "/system.db-shm"}) std::filesystem::remove(ro + log);
    ASSERT_EQ(std::system(("mount -o remount,ro '" + small_ + "' >/dev/null 2>&1").c_str()), 0);
    for (const char* command : {"settings P1", "jobheader P1", "faxcover P1"}) {
        const Timed read_only = KelvOn(ro, command);
        EXPECT_EQ(read_only.status, 1) << command << "\n" << read_only.out;
        EXPECT_NE(read_only.out.find("read-only file system"), std::string::npos) << command << "\n" << read_only.out;
    }
}

struct FullRow {
    const char* command;  // after "kelv"; DRIVERS stands for the built drivers
    rlim_t limit;         // bytes a file of the process may reach
};

class FailedSave : public KelvBesideOthers, public ::testing::WithParamInterface<FullRow> {
  protected:
    // kelv on this root as a process whose files may not grow past `limit` bytes (the host's
    // file size limit, with the signal that would end it ignored): every write of the store
    // past that size fails as on a disk that filled up under it. Its exit status and output.
    Timed KelvWithFileLimit(const std::string& args, rlim_t limit) const {
        const std::string command =
            "timeout -k 1 20 '" + BuildOut() + "/kelv' --root '" + root() + "' " + args + " 2>&1";
        int out[2];
        if (pipe(out) != 0) return {-1, "no pipe", {}};
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const rlimit files{limit, limit};
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &files) != 0) _exit(90);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(91);
        }
        close(out[1]);
        Timed run{-1, {}, {}};
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        (void)waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

// A save that the store cannot take, its files held below what the save writes: the
// command fails naming that cause (never the model), and a later listing shows what it
// showed before: the printer's settings and passcodes as they were, no printer half
// added; where something cannot be taken back, the message names what stays.
TEST_P(FailedSave, ChangesNothingALaterReadSees) {
    // The printers and the printer's settings as listed, read side by side.
    auto listings = [this] {
        auto printers = std::async(std::launch::async, [this] { return Kelv("printer list"); });
        const Timed settings = Kelv("settings Demo");
        return std::make_pair(printers.get(), settings);
    };
    const auto [listed, shown] = listings();
    ASSERT_EQ(shown.status, 0) << shown.out;
    const Timed run = KelvWithFileLimit(CommandOf(GetParam().command), GetParam().limit);
    ASSERT_NE(run.status, 0) << "the save fit below the limit; give a smaller one\n" << run.out;
    EXPECT_NE(run.out.find("would grow past the largest file this process may write"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("model file"), std::string::npos) << run.out;
    const auto [listed_after, shown_after] = listings();
    // A printer that could not be removed again is named, with what to do.
    const bool stays = run.out.find("\"P2\" could not be removed again") != std::string::npos &&
                       run.out.find("stays installed: remove it with \"kelv printer remove\"") != std::string::npos;
    if (stays) {
        EXPECT_NE(listed_after.out.find("P2\n"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(listed_after.out, listed.out) << run.out;
    }
    // What the listing shows otherwise than before, line by line.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const std::vector<std::string> was = lines(shown.out), now = lines(shown_after.out);
    std::string changed;
    for (size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
        const std::string a = i < was.size() ? was[i] : "", b = i < now.size() ? now[i] : "";
        if (a != b) changed += "  was: " + a + "\n  now: " + b + "\n";
    }
    EXPECT_TRUE(changed.empty()) << "kelv settings Demo shows otherwise after the failed save:\n"
                                 << changed << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    SmallFiles, FailedSave,
    // Limits from the store's writes: a record's save stopped early and late, with a new
    // passcode among its changes; the passcode alias of the settings-access library; a
    // printer's install stopped at its driver and at its first settings.
    ::testing::Values(FullRow{"settings Demo --set 5152=NEWPASS --set 5890=2222", 40000},
                      FullRow{"settings Demo --set 5152=NEWPASS --set 5890=2222", 75000},
                      FullRow{"dma Demo set 0x9009 NEWPASS", 40000},
                      // Limits past the store's own size: the store's log fills up after the
                      // record or the passcodes are stored, before the rest of the save.
                      FullRow{"settings Demo --set 5152=NEWPASS", 163840},
                      FullRow{"dma Demo set 0x0596 777", 155648},
                      FullRow{"dma Demo set 0x9009 NEWPASS", 151552},
                      FullRow{"printer add P2 --driver-dir DRIVERS", 25000},
                      FullRow{"printer add P2 --driver-dir DRIVERS", 40000}),
    // The command's name and the limit: "settings_at_40000".
    [](const ::testing::TestParamInfo<FullRow>& info) {
        const std::string command = info.param.command;
        return command.substr(0, command.find(' ')) + "_at_" + std::to_string(info.param.limit);
    });

// A print whose job would grow past the process's file size limit by about its last
// kilobyte (the job's elapsed times, in its notes, make its size differ by some bytes from
// one print to the next): the print fails, leaving neither a job in the spool folder nor
// an output file.
class FailedPrint : public FailedSave {};
TEST_F(FailedPrint, AJobCutShortByTheFileSizeLimitLeavesNothing) {
    std::vector<std::string> pages;
    for (int n = 1; n <= 3; ++n) {
        std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' width='210mm' height='297mm' viewBox='0 0 794 1123'>\n";
        for (int line = 1; line <= 60; ++line)
            svg += "<text x='48' y='" + std::to_string(43 + 17 * line) +
                   "' font-family='DejaVu Sans' font-size='13'>Page " + std::to_string(n) + ", line " +
                   std::to_string(line) +
                   ": the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.</text>\n";
        WriteHostFile("text-" + std::to_string(n) + ".svg", svg + "</svg>\n");
        pages.push_back("'" + root() + "/text-" + std::to_string(n) + ".svg'");
    }
    std::string args = "print Demo";
    for (const std::string& page : pages) args += " " + page;
    const std::string whole = root() + "/whole.prn", cut = root() + "/cut.prn";
    const Timed first = Kelv(args + " -o '" + whole + "'");
    ASSERT_EQ(first.status, 0) << first.out;
    const auto size = static_cast<rlim_t>(std::filesystem::file_size(whole));
    ASSERT_GT(size, 150000u) << "the job must outgrow the store's files";
    const std::string spool = root() + "/c/Windows/System32/spool/PRINTERS";
    auto spooled = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(spool))
            n += entry.path().extension() == ".prn" ? 1 : 0;
        return n;
    };
    const int before = spooled();
    const Timed run = KelvWithFileLimit(args + " -o '" + cut + "'", size - 1024);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("failed"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(cut)) << run.out;
    EXPECT_EQ(spooled(), before) << "a job cut short stays in the spool folder\n" << run.out;
}

// Printer names the spooler cannot hold, and a fax job without recipients, are refused
// with their cause.
TEST_F(KelvBesideOthers, RefusalsNameTheirCause) {
    const std::string driver = " --driver-dir '" + BuildOut() + "'";
    ExpectRefusedInTime({{"printer add " + std::string(300, 'n') + driver, "at most 220 characters"},
                         {"printer add 'a\\b'" + driver, "cannot name a printer"},
                         {"printer add 'a,b'" + driver, "cannot name a printer"},
                         {"printer add 'Demo '" + driver, "neither starts nor ends with a space"},
                         {"printer add ' Demo'" + driver, "neither starts nor ends with a space"},
                         {"printer add 'a\x7f" "b'" + driver, "cannot name a printer"}});
    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    ASSERT_EQ(fax.status, 0) << fax.out;
    ExpectRefusedInTime({{"print Fax '" + Page() + "' -o '" + root() + "/fax.prn'", "Enter at least one recipient"}});
}

// A printer is removed while it prints: the print is stopped (SIGSTOP) as soon as its
// job's spool file exists, so the job is running when the remove comes. The remove is
// refused, saying a job runs; the job completes; once it has ended the printer goes.
TEST_F(KelvBesideOthers, APrinterIsNotRemovedUnderARunningJob) {
    const std::string page = Page();
    const std::string kelv = BuildOut() + "/kelv", out = root() + "/print.out", job = root() + "/job.prn";
    // Spool files of jobs that have written something: their job header is out.
    const int before = SpoolFiles(true);
    std::vector<std::string> words = {kelv, "--root", root(), "print", "Demo"};
    for (int i = 0; i < 40; ++i) words.push_back(page);  // long enough to be caught running
    words.insert(words.end(), {"-o", job});
    const auto [print, running] =
        KelvStoppedOnceBegun(words, out, [this, before] { return SpoolFiles(true) > before; });
    ASSERT_GE(print, 0);
    const Timed remove = RemoveBesideStoppedPrint(print, running, [&] { return Kelv("printer remove Demo"); });
    int status = 0;
    ASSERT_EQ(waitpid(print, &status, 0), print);
    ASSERT_TRUE(running) << "the print's job never started";
    std::ifstream printed_file(out);
    const std::string printed((std::istreambuf_iterator<char>(printed_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(remove.status, 1) << remove.out;
    EXPECT_NE(remove.out.find("a job is printing on the printer; remove it once the job has ended"),
              std::string::npos)
        << remove.out;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("printed 40 pages on \"Demo\""), std::string::npos) << printed;
    EXPECT_EQ(Kelv("dump '" + job + "'").status, 0);
    const Timed again = Kelv("printer remove Demo");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(Kelv("printer list").out.find("no printers"), std::string::npos);
}

// A print killed while its job is written leaves its spool file and its place in the
// queue behind; the user's next print reclaims both, and the printer counts no job.
TEST_F(KelvBesideOthers, AKilledPrintsJobIsReclaimedByTheNextPrint) {
    const std::string page = Page();
    const int before = SpoolFiles();
    std::vector<std::string> words = {BuildOut() + "/kelv", "--root", root(), "print", "Demo"};
    for (int i = 0; i < 40; ++i) words.push_back(page);  // long enough to be caught running
    words.insert(words.end(), {"-o", root() + "/killed.prn"});
    const auto [print, running] =
        KelvStoppedOnceBegun(words, root() + "/print.out", [this, before] { return SpoolFiles(true) > before; });
    ASSERT_GE(print, 0);
    kill(print, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(print, &status, 0), print);
    ASSERT_TRUE(running) << "the print's job never started";
    ASSERT_EQ(SpoolFiles(), before + 1);
    const auto jobs = [] {
        HANDLE printer = nullptr;
        DWORD count = 99, needed = 0;
        if (OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, nullptr)) {
            (void)GetPrinterW(printer, 2, nullptr, 0, &needed);
            std::vector<BYTE> info(needed);
            if (needed > 0 && GetPrinterW(printer, 2, info.data(), needed, &needed))
                count = reinterpret_cast<PRINTER_INFO_2W*>(info.data())->cJobs;
            ClosePrinter(printer);
        }
        return count;
    };
    EXPECT_EQ(jobs(), 1u);
    const Timed next = Kelv("print Demo '" + page + "' -o '" + root() + "/next.prn'");
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(SpoolFiles(), before);
    EXPECT_EQ(jobs(), 0u);
}

// Two OS users of one root, made for the case (useradd) and removed after it, each
// under the usual umask: what the first one's commands make, the second one uses.
class TwoUsers : public KelvBesideOthers {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making users needs root (useradd)";
        KelvBesideOthers::SetUp();
        if (HasFatalFailure()) return;
        for (char who : {'a', 'b'}) {
            const std::string name = "kelvu" + std::to_string(getpid() % 100000) + who;
            if (std::system(("useradd --system --no-create-home --shell /usr/sbin/nologin " + name +
                             " >/dev/null 2>&1").c_str()) != 0)
                GTEST_SKIP() << "useradd failed";
            made_.push_back(name);
            const passwd* pw = getpwnam(name.c_str());
            ASSERT_NE(pw, nullptr);
            ids_.push_back({pw->pw_uid, pw->pw_gid});
        }
        // The root is the system's, shared by its users as a system's folders are; what
        // the commands make below it is theirs to make. The libraries are links to the
        // shared template's files, readable by all already, and stay as they are.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
            if (entry.is_regular_file() && entry.hard_link_count() > 1) continue;
            std::filesystem::permissions(entry.path(), entry.is_directory() ? std::filesystem::perms::all
                                                                            : std::filesystem::perms(0666));
        }
        std::filesystem::permissions(root(), std::filesystem::perms::all);
    }
    void TearDown() override {
        for (const std::string& name : made_) (void)!std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
        KelvBesideOthers::TearDown();
    }
    // kelv as user `who` (0 or 1) under umask 022: its exit status and output.
    Timed KelvAs(int who, const std::string& args) const {
        const auto [uid, gid] = ids_[static_cast<size_t>(who)];
        const std::string out = root() + "/out-" + std::to_string(who) + ".txt";
        const std::string command = "'" + BuildOut() + "/kelv' --root '" + root() + "' " + args + " >'" + out +
                                    "' 2>&1";
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            umask(022);
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(90);
            setenv("USER", who == 0 ? "ann" : "ben", 1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(91);
        }
        int status = 0;
        (void)waitpid(child, &status, 0);
        Timed run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile("out-" + std::to_string(who) + ".txt"),
                  Clock::now() - start};
        return run;
    }
    std::vector<std::string> made_;
    std::vector<std::pair<uid_t, gid_t>> ids_;
};

TEST_F(TwoUsers, TheSecondUserSealsAPasscodeAndPrints) {
    const std::string page = Page();
    for (int who : {0, 1}) {
        SCOPED_TRACE(who == 0 ? "first user" : "second user");
        const Timed set = KelvAs(who, "settings Demo --set 5152=PASS" + std::to_string(who));
        EXPECT_EQ(set.status, 0) << set.out;
        const Timed print =
            KelvAs(who, "print Demo '" + page + "' -o '" + root() + "/job-" + std::to_string(who) + ".prn'");
        EXPECT_EQ(print.status, 0) << print.out;
    }
    // Each user's own key stays that user's alone.
    for (const auto& entry : std::filesystem::directory_iterator(root() + "/users")) {
        struct stat st;
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
    }
}

}  // namespace
}  // namespace kelv::tool
