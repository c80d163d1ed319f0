// A root shared by several OS users, as a print server is: the root's owner (here the
// test, as the superuser) installs; a victim and an attacker, two ordinary users of
// numeric ids of their own, print. Each case is an attack one user made on another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kelv_processes_test_support.h"
#include "testing/model_sources.h"

namespace kelv::tool {
namespace {

namespace fs = std::filesystem;
using kelv::testing::ReadWholeFile;

struct User {
    uid_t uid;
    const char* name;
};
// Ids no account uses; no account entry is needed to run as them.
constexpr User kOwner{0, "root"};
constexpr User kVictim{61101, "victim"};
constexpr User kAttacker{61102, "attacker"};

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Changes the store as a user who shares the root may, past any kelv command.
void WriteStore(const std::string& root, const std::string& sql, const std::string& blob = {}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root + "/system.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (sql.find('?') != std::string::npos)
        sqlite3_bind_blob(s, 1, blob.data(), static_cast<int>(blob.size()), nullptr);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// The last job number of a store file: the owner's part (system.db) or a user's own.
int64_t LastJob(const std::string& store) {
    sqlite3* db = nullptr;
    int64_t last = 0;
    if (sqlite3_open(store.c_str(), &db) != SQLITE_OK) return -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT seq FROM sqlite_sequence WHERE name = 'jobs'", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        last = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return last;
}

class SharedRoot : public KelvBesideOthers {
  protected:
    // Commands of several users at once, none of them stopped: each waits its turn at the
    // locks as long as a loaded machine makes the others' turns (the fixture's short wait
    // is for holders a case stops).
    static void WritersTakeTurns() { setenv("KELV_LOCK_WAIT_MS", "20000", 1); }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "playing other OS users needs the superuser (setuid)";
        KelvBesideOthers::SetUp();
        if (HasFatalFailure()) return;
        // The one step that shares a root: its owner makes it a folder every user may add
        // to and none may take another's from.
        ASSERT_EQ(chmod(root().c_str(), 01777), 0);
        for (const User& u : {kVictim, kAttacker}) {
            const std::string home = Home(u);
            fs::create_directories(home);
            ASSERT_EQ(chown(home.c_str(), u.uid, u.uid), 0);
            ASSERT_EQ(chmod(home.c_str(), 0700), 0);
        }
    }
    std::string Home(const User& u) const { return root() + "/home-" + u.name; }

    // kelv as `u` under `mask`: its exit status and everything it printed.
    Timed As(const User& u, const std::string& args, mode_t mask = 022, const std::string& on = {}) const {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return {-1, "no pipe", {}};
        const std::string command =
            "exec '" + BuildOut() + "/kelv' --root '" + (on.empty() ? root() : on) + "' " + args;
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            umask(mask);
            if (u.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(u.uid) != 0 || setuid(u.uid) != 0))
                _exit(90);
            setenv("USER", u.name, 1);
            setenv("HOME", u.uid != 0 ? Home(u).c_str() : "/root", 1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(91);
        }
        close(out[1]);
        std::string said;
        char chunk[4096];
        for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) != 0;) {
            if (got > 0)
                said.append(chunk, static_cast<size_t>(got));
            else if (errno != EINTR)
                break;
        }
        close(out[0]);
        int status = 0;
        (void)waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said, Clock::now() - start};
    }
    // A file planted by `u` (made here and given to them).
    void Plant(const User& u, const std::string& path, const std::string& bytes, mode_t mode) const {
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_EQ(chown(path.c_str(), u.uid, u.uid), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    std::string PageFor(const User& u) const {
        const std::string page = Home(u) + "/page.svg";
        Plant(u, page,
              "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='96' height='48'/></svg>\n",
              0600);
        return page;
    }
    // The store as the users shared it by hand before: open to every user.
    void OpenStoreToAll() const {
        for (const char* file : {"/system.db", "/system.db-wal", "/system.db-shm", "/share-modes.lck"})
            (void)chmod((root() + file).c_str(), 0666);
    }
    // Whether `u` may run `sql` on a store file with SQLite itself, past any kelv command.
    static bool SqlAs(const User& u, const std::string& file, const std::string& sql) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(u.uid) != 0 || setuid(u.uid) != 0) _exit(90);
            sqlite3* db = nullptr;
            int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            if (rc == SQLITE_OK) {
                sqlite3_busy_timeout(db, 5000);
                rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            }
            _exit(rc == SQLITE_OK ? 0 : 1);
        }
        int status = 0;
        (void)waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The rows of `sql` (a count) in a store file, read as the superuser.
    static int64_t CountIn(const std::string& file, const std::string& sql) {
        sqlite3* db = nullptr;
        int64_t count = -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                count = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return count;
    }
    std::string StoreOf(const User& u) const { return root() + "/users/" + u.name + "/store.db"; }
    static std::string DriverFolder(const std::string& root) {
        return root + "/c/Windows/System32/spool/drivers/x64/3";
    }
};

// An owner who shares the root does it once: the store follows its root, whatever the
// umask it was made under, and another user then prints on it under any umask of theirs.
TEST_F(SharedRoot, SharingTheRootIsOneStep) {
    ASSERT_EQ(chmod((root() + "/system.db").c_str(), 0644), 0);
    const Timed list = As(kOwner, "printer list");
    ASSERT_EQ(list.status, 0) << list.out;
    const Timed print =
        As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + Home(kVictim) + "/job.prn'", 077);
    EXPECT_EQ(print.status, 0) << print.out;
}

// The owner's own printing preferences (B5) stay the owner's: the owner's printing defaults
// sheet starts from the printer's defaults, so its OK (landscape) stores no B5 for another
// user, who prints the printer's paper turned.
TEST_F(SharedRoot, TheOwnersPreferencesStayOutOfThePrintersDefaults) {
    OpenStoreToAll();
    WriteHostFile("b5.txt", "dialog sheet\nchoose 12320 #0\nchoose 1006 \"B5\"\nclick 1\n");
    WriteHostFile("landscape.txt", "dialog sheet\nchoose 12320 #0\nclick 3837\nclick 1\n");
    const Timed mine = As(kOwner, "ui Demo document --script '" + root() + "/b5.txt'");
    ASSERT_EQ(mine.status, 0) << mine.out;
    const Timed defaults = As(kOwner, "ui Demo document --host defaults --script '" + root() + "/landscape.txt'");
    ASSERT_EQ(defaults.status, 0) << defaults.out;
    const std::string job = Home(kVictim) + "/job.prn";
    const Timed print = As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + job + "'", 077);
    ASSERT_EQ(print.status, 0) << print.out;
    const Timed dump = As(kVictim, "dump '" + job + "'");
    EXPECT_EQ(dump.out.find("SIZE[182.0X257.0]"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("PAGEINFO=SIZE["), std::string::npos) << dump.out;
}

// The owner installs under umask 000: the driver folder with the folders above it, the
// fonts and every file in them stay the owner's to write.
TEST_F(SharedRoot, TheMachinesFilesAreTheOwnersToWriteUnderAnyUmask) {
    const std::string fresh = root() + "/fresh";
    ASSERT_TRUE(fs::create_directory(fresh));
    ASSERT_EQ(chmod(fresh.c_str(), 01777), 0);
    const std::string build = BuildOut();
    const mode_t saved = umask(0);
    const KelvRun add = RunKelvOn(
        fresh, "printer add Shared --driver-dir '" + build + "' --model '" + build + "/KVC5500.DDD'", 60);
    umask(saved);
    ASSERT_EQ(add.status, 0) << add.out;
    std::vector<std::string> machine = {fresh + "/c/Windows/Fonts"};
    for (fs::path at = DriverFolder(fresh); at != fresh; at = at.parent_path())
        machine.push_back(at.string());
    for (const std::string& folder : machine) {
        EXPECT_EQ(ModeOf(folder) & 022, 0u) << folder << " is writable by others";
        if (folder != machine[0] && folder != machine[1]) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(ModeOf(entry.path()) & 022, 0u) << entry.path() << " is writable by others";
        }
    }
}

// Another user who adds a printer with a driver of their own, or removes one, is refused
// with who may; the shared driver folder's libraries stay as built.
TEST_F(SharedRoot, OnlyTheOwnerInstallsAndRemoves) {
    OpenStoreToAll();
    // As a root the owner made under umask 000 had it.
    ASSERT_EQ(chmod(DriverFolder(root()).c_str(), 0777), 0);
    const std::string build = BuildOut();
    // The attacker's own "driver": a graphics module of theirs beside a real model.
    const std::string evil = Home(kAttacker) + "/drv";
    fs::create_directories(evil);
    fs::copy_file(build + "/KVC5500.DDD", evil + "/KVC5500.DDD");
    Plant(kAttacker, evil + "/libkelvgr.so", "attacker's code", 0755);
    ASSERT_EQ(chown(evil.c_str(), kAttacker.uid, kAttacker.uid), 0);
    ASSERT_EQ(chown((evil + "/KVC5500.DDD").c_str(), kAttacker.uid, kAttacker.uid), 0);
    for (const std::string& args :
         {"printer add Evil --driver-dir '" + evil + "' --model '" + evil + "/KVC5500.DDD'",
          std::string("printer remove Demo")}) {
        SCOPED_TRACE(args);
        const Timed run = As(kAttacker, args);
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("only the owner of the root"), std::string::npos) << run.out;
    }
    EXPECT_EQ(ReadWholeFile(DriverFolder(root()) + "/libkelvgr.so"), ReadWholeFile(build + "/libkelvgr.so"));
    EXPECT_NE(Kelv("printer list").out.find("Demo"), std::string::npos);
}

// Where the attacker may write (C:\Users\attacker), reached from the driver folder
// (C:\Windows\System32\spool\drivers\x64\3) by way of C:\.
constexpr char kUpAndOut[] = "..\\..\\..\\..\\..\\..\\Users\\attacker\\libx.so";

// A library there marks each load of it; the victim's prints say where.
class PlantedLibrary : public SharedRoot {
  protected:
    void SetUp() override {
        SharedRoot::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OpenStoreToAll();
        const std::string folder = root() + "/c/Users/attacker";
        fs::create_directories(folder);
        fs::copy_file(BuildOut() + "/libkelvloadmarker.so", folder + "/libx.so");
        ASSERT_EQ(chmod((folder + "/libx.so").c_str(), 0755), 0);
        marker_ = Home(kVictim) + "/loaded";
        setenv("KELV_LOAD_MARKER", marker_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KELV_LOAD_MARKER");
        SharedRoot::TearDown();
    }
    // The victim prints: false when the library was loaded.
    bool PrintsWithoutLoading() const {
        const Timed run =
            As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + Home(kVictim) + "/job.prn'");
        const bool loaded = fs::exists(marker_);
        fs::remove(marker_);
        EXPECT_FALSE(loaded) << run.out;
        return !loaded;
    }
    std::string marker_;
};

// The store is written by every user who shares the root: a driver file it names that is
// no plain file of the driver folder is never loaded into another user's print.
TEST_F(PlantedLibrary, TheStoreNamesItAsADriverFile) {
    for (const char* column : {"driver_path", "config_file"}) {
        SCOPED_TRACE(column);
        WriteStore(root(), std::string("UPDATE drivers SET ") + column + " = '" + kUpAndOut + "'");
        PrintsWithoutLoading();
        WriteStore(root(), "UPDATE drivers SET driver_path = 'libkelvgr.so', config_file = 'libkelvui.so'");
    }
}

// The graphics module's own strings name the settings-access library by a path.
TEST_F(PlantedLibrary, AResourceStringNamesIt) {
    const std::string script = root() + "/kelvgr.rc";
    std::string escaped;  // as a resource script writes a backslash
    for (const char* c = kUpAndOut; *c; ++c) escaped += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
    std::ofstream(script) << "STRINGTABLE\nBEGIN\n    32766 \"" + escaped +
                                 "\"\n    32767 \"kelvrs.xrs\"\nEND\n";
    const std::string strings = DriverFolder(root()) + "/kelvgr.xrs";
    fs::remove(strings);
    ASSERT_EQ(std::system(("'" + BuildOut() + "/rescomp' -o '" + strings + "' '" + script + "'").c_str()), 0);
    ASSERT_EQ(chmod(strings.c_str(), 0644), 0);
    PrintsWithoutLoading();
}

// Spool names another user took first at the next job numbers (a file others may write,
// one they may not, a link) are passed over: the job is neither written into them nor
// stopped by them, and what stays in the spool folder is the printing user's alone.
TEST_F(SharedRoot, SpoolNamesPlantedAtTheNextJobNumbersAreSkipped) {
    OpenStoreToAll();
    const std::string spool = root() + "/c/Windows/System32/spool/PRINTERS";
    fs::create_directories(spool);
    ASSERT_EQ(chmod(spool.c_str(), 01777), 0);
    // The victim's own part starts its numbers after the root's last.
    const int64_t next = LastJob(root() + "/system.db") + 1;
    ASSERT_GT(next, 0);
    const std::string planted[] = {spool + "/" + std::to_string(next) + ".prn",
                                   spool + "/" + std::to_string(next + 1) + ".prn",
                                   spool + "/" + std::to_string(next + 2) + ".prn"};
    Plant(kAttacker, planted[0], "", 0444);  // stops a job that writes into it
    Plant(kAttacker, planted[1], "", 0666);  // gets the job that writes into it
    Plant(kAttacker, Home(kAttacker) + "/sink", "", 0666);
    ASSERT_EQ(symlink((Home(kAttacker) + "/sink").c_str(), planted[2].c_str()), 0);
    ASSERT_EQ(lchown(planted[2].c_str(), kAttacker.uid, kAttacker.uid), 0);
    ASSERT_EQ(chmod(Home(kAttacker).c_str(), 0711), 0);
    // Names planted far ahead as well, more than a job passes over one by one.
    for (int64_t n = next + 3; n < next + 200; ++n)
        Plant(kAttacker, spool + "/" + std::to_string(n) + ".prn", "", 0444);
    for (int job = 0; job < 2; ++job) {
        const Timed print =
            As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + Home(kVictim) + "/job.prn'");
        EXPECT_EQ(print.status, 0) << print.out;
    }
    for (const std::string& file : {planted[0], planted[1], Home(kAttacker) + "/sink"})
        EXPECT_EQ(fs::file_size(file), 0u) << file << " received the victim's job";
    EXPECT_GT(fs::file_size(Home(kVictim) + "/job.prn"), 0u);
    // A job whose copy fails stays in the spool folder, for its user's eyes only.
    fs::create_directory(root() + "/locked");
    ASSERT_EQ(chmod((root() + "/locked").c_str(), 0755), 0);
    const Timed kept =
        As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + root() + "/locked/job.prn'");
    EXPECT_NE(kept.status, 0) << kept.out;
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(spool)) {
        struct stat st;
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        if (st.st_uid != kVictim.uid || entry.path().extension() != ".prn") continue;
        ++left;
        EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
    }
    EXPECT_GE(left, 1u) << kept.out;
}

// -o at a link another user planted in a folder both may write replaces the link: the
// file it points at keeps its bytes and its mode, and the job is the printing user's alone.
TEST_F(SharedRoot, AnOutputFileAtAPlantedLinkReplacesTheLink) {
    OpenStoreToAll();
    const std::string shared = root() + "/drop";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string precious = Home(kVictim) + "/precious";
    Plant(kVictim, precious, "the victim's own", 0600);
    ASSERT_EQ(chmod(Home(kVictim).c_str(), 0711), 0);
    const std::string out = shared + "/job.prn";
    ASSERT_EQ(symlink(precious.c_str(), out.c_str()), 0);
    ASSERT_EQ(lchown(out.c_str(), kAttacker.uid, kAttacker.uid), 0);
    const Timed print = As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + out + "'");
    EXPECT_EQ(print.status, 0) << print.out;
    EXPECT_EQ(ReadWholeFile(precious), "the victim's own");
    EXPECT_EQ(ModeOf(precious) & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(ModeOf(out))) << "the job went through the link";
    EXPECT_EQ(ModeOf(out) & 077, 0u);
}

// A user's data-protection key that another user planted (folders open to all first, then
// a key the attacker knows) is refused: no passcode is sealed with it.
TEST_F(SharedRoot, AKeyAnotherUserPlantedIsRefused) {
    OpenStoreToAll();
    const std::string users = root() + "/users";
    fs::create_directories(users + "/victim");
    for (const std::string& folder : {users, users + "/victim"}) {
        ASSERT_EQ(chown(folder.c_str(), kAttacker.uid, kAttacker.uid), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    Plant(kAttacker, users + "/victim/protect.key", std::string(32, 'k'), 0666);
    const Timed set = As(kVictim, "settings Demo --set 5152=VICTIMPASS");
    EXPECT_NE(set.status, 0) << set.out;
    EXPECT_EQ(set.out.find("VICTIMPASS"), std::string::npos) << set.out;
}

// One user's resend, under a strict umask, leaves the shared resend folder usable by the
// next; a host file name with backslashes stays one name and never reaches a job another
// user left in the spool folder.
TEST_F(SharedRoot, ResendsNeitherBlockNorReachAnotherUser) {
    OpenStoreToAll();
    const std::string job = Home(kVictim) + "/job.prn";
    ASSERT_EQ(As(kVictim, "print Demo '" + PageFor(kVictim) + "' -o '" + job + "'").status, 0);
    const Timed kept = As(kVictim, "print Demo --resend '" + job + "'", 077);
    ASSERT_EQ(kept.status, 0) << kept.out;
    const int64_t victims = LastJob(root() + "/users/victim/store.db");
    // From C:\kelv\resend\<own folder>\ up to C:\, then to a stored job the named file is
    // not (one readable to the attacker, so that the name alone decides: the victim's job
    // in the spool folder is theirs alone).
    const std::string profile = root() + "/c/Users/attacker";
    fs::create_directories(profile);
    ASSERT_EQ(chown(profile.c_str(), kAttacker.uid, kAttacker.uid), 0);
    ASSERT_EQ(chmod(profile.c_str(), 0700), 0);
    Plant(kAttacker, profile + "/stored.prn", ReadWholeFile(job), 0600);
    const std::string evil = Home(kAttacker) + "/evil\\..\\..\\..\\..\\Users\\attacker\\stored.prn";
    Plant(kAttacker, evil, "not a job", 0600);
    const Timed reached = As(kAttacker, "print Demo --resend '" + evil + "'");
    // The attacker's resend goes as far as the file it named, which is no job.
    EXPECT_NE(reached.status, 0) << reached.out;
    EXPECT_NE(reached.out.find("is not a stored print file"), std::string::npos) << reached.out;
    const std::string spooled =
        root() + "/c/Windows/System32/spool/PRINTERS/" + std::to_string(victims) + ".prn";
    EXPECT_TRUE(S_ISREG(ModeOf(spooled))) << spooled;
    EXPECT_EQ(ModeOf(spooled) & 077, 0u) << spooled;
}

// The machine's part of the store (printers, drivers, their data, the machine's keys) is
// written by the root's owner alone: one opened to every user by hand is the owner's
// again at the owner's next command, under any umask; another user's change of a
// printer-wide setting through kelv, and one written into the file past kelv, are refused.
TEST_F(SharedRoot, TheMachinesPartIsTheOwnersAloneToWrite) {
    OpenStoreToAll();
    const Timed before = As(kOwner, "settings Demo", 0);
    ASSERT_EQ(before.status, 0) << before.out;
    for (const char* file : {"/system.db", "/system.db-wal", "/system.db-shm"})
        EXPECT_EQ(ModeOf(root() + file) & 07777, 0644u) << file;
    EXPECT_FALSE(SqlAs(kAttacker, root() + "/system.db", "UPDATE drivers SET driver_path = 'libx.so'"));
    const Timed wide = As(kAttacker, "settings Demo --set 8205=1");
    EXPECT_EQ(wide.status, 1) << wide.out;
    EXPECT_NE(wide.out.find("only the owner of the root"), std::string::npos) << wide.out;
    const Timed through_dma = As(kAttacker, "dma Demo set 0x067F evil");
    EXPECT_EQ(through_dma.status, 1) << through_dma.out;
    EXPECT_NE(through_dma.out.find("kelv dma: only the owner of the root"), std::string::npos) << through_dma.out;
    EXPECT_EQ(As(kOwner, "settings Demo").out, before.out);
}

// A store whose owner has run no command since the root was shared lacks the log that
// other users read it through: another user's command makes none (made by that user, the
// owner could write the store no more), and once the owner has run one, all go on.
TEST_F(SharedRoot, AnotherUserNeverMakesTheStoresLog) {
    ASSERT_EQ(chmod((root() + "/system.db").c_str(), 0644), 0);
    for (const char* file : {"/system.db-wal", "/system.db-shm"}) fs::remove(root() + file);
    const Timed early = As(kVictim, "printer list");
    EXPECT_NE(early.status, 0) << early.out;
    for (const char* file : {"/system.db-wal", "/system.db-shm"})
        EXPECT_FALSE(fs::exists(root() + file)) << file << " made by another user";
    const Timed owner = As(kOwner, "settings Demo --set 5129=OwnerText");
    EXPECT_EQ(owner.status, 0) << owner.out;
    const Timed later = As(kVictim, "printer list");
    EXPECT_EQ(later.status, 0) << later.out;
}

// Each user's own items (a user ID, a passcode) are kept in a store of that user's own,
// which no other user may open: each sees their own, none another's, the owner's included.
TEST_F(SharedRoot, EachUsersOwnItemsAreTheirsAlone) {
    WritersTakeTurns();
    OpenStoreToAll();
    // Three users save at once, each their own.
    const std::vector<std::pair<User, std::string>> saves = {
        {kOwner, "settings Demo --set 5129=OwnerText"},
        {kVictim, "settings Demo --set 5129=VictimText --set 5152=VICTIMPASS"},
        {kAttacker, "settings Demo --set 5129=AttackText"}};
    std::vector<std::future<Timed>> runs;
    for (const auto& [u, args] : saves)
        runs.push_back(std::async(std::launch::async, [this, u, args] { return As(u, args, 077); }));
    for (auto& run : runs) {
        const Timed saved = run.get();
        EXPECT_EQ(saved.status, 0) << saved.out;
    }
    auto shown = std::async(std::launch::async, [this] { return As(kAttacker, "settings Demo"); });
    const Timed seen = As(kVictim, "settings Demo");
    const Timed other = shown.get();
    EXPECT_NE(seen.out.find("\"VictimText\""), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("5152 Passcode"), std::string::npos) << seen.out;
    EXPECT_EQ(seen.out.find("Text\"", seen.out.find("\"VictimText\"") + 12), std::string::npos) << seen.out;
    EXPECT_NE(other.out.find("\"AttackText\""), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find("5152 Passcode"), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find("Text\"", other.out.find("\"AttackText\"") + 12), std::string::npos) << other.out;
    for (const User& u : {kVictim, kAttacker}) {
        struct stat st;
        ASSERT_EQ(lstat(StoreOf(u).c_str(), &st), 0) << StoreOf(u);
        EXPECT_EQ(st.st_uid, u.uid);
        EXPECT_EQ(st.st_mode & 077, 0u) << StoreOf(u);
    }
    EXPECT_FALSE(SqlAs(kAttacker, StoreOf(kVictim), "SELECT count(*) FROM vals"));
}

// Each user's fax send list (`--fax-to`) is kept in the user's own store, not on the
// printer where every user would read it.
TEST_F(SharedRoot, EachUsersFaxRecipientsAreTheirsAlone) {
    WritersTakeTurns();
    const std::string build = BuildOut();
    ASSERT_EQ(As(kOwner, "printer add Fax --driver-dir '" + build + "' --model '" + build + "/KVFAX.DDD'").status, 0);
    std::vector<std::future<Timed>> faxes;
    for (const User& u : {kVictim, kAttacker}) {
        const std::string args = "print Fax '" + PageFor(u) + "' -o '" + Home(u) + "/fax.prn' --fax-to 5550100,Someone";
        faxes.push_back(std::async(std::launch::async, [this, u, args] { return As(u, args); }));
    }
    for (auto& fax : faxes) {
        const Timed sent = fax.get();
        EXPECT_EQ(sent.status, 0) << sent.out;
    }
    for (const User& u : {kVictim, kAttacker})
        EXPECT_GT(CountIn(StoreOf(u), "SELECT count(*) FROM user_pdata WHERE fold = 'faxsendlistsize'"), 0) << u.name;
    EXPECT_EQ(CountIn(root() + "/system.db", "SELECT count(*) FROM pdata WHERE fold GLOB 'faxsendlist*'"), 0);
}

// Two users printing at once on one root: every job gets a number of its own on the
// root, and each reaches its file.
TEST_F(SharedRoot, TwoUsersPrintingAtOnceGetJobsOfTheirOwn) {
    WritersTakeTurns();
    OpenStoreToAll();
    std::vector<std::future<Timed>> runs;
    std::vector<std::string> outputs;
    for (int round = 0; round < 2; ++round) {
        for (const User& u : {kVictim, kAttacker}) {
            const std::string page = PageFor(u), out = Home(u) + "/job" + std::to_string(round) + ".prn";
            outputs.push_back(out);
            runs.push_back(std::async(std::launch::async, [this, u, page, out] {
                return As(u, "print Demo '" + page + "' -o '" + out + "'");
            }));
        }
    }
    std::set<std::string> numbers;
    for (auto& run : runs) {
        const Timed printed = run.get();
        EXPECT_EQ(printed.status, 0) << printed.out;
        const size_t at = printed.out.find(" as job ");
        ASSERT_NE(at, std::string::npos) << printed.out;
        numbers.insert(printed.out.substr(at + 8, printed.out.find(':', at) - at - 8));
    }
    EXPECT_EQ(numbers.size(), runs.size());
    for (const std::string& out : outputs) EXPECT_GT(fs::file_size(out), 0u) << out;
}

// Each user's prints keep what they read of the Fonts folder's faces in a file of the
// user's own: another user's prints read the folder for themselves, and a kept file that
// another user planted where the owner keeps theirs, however whole, is not taken.
TEST_F(SharedRoot, EachUsersKeptFontFacesAreTheirsAlone) {
    WritersTakeTurns();
    OpenStoreToAll();
    setenv("KELV_DEBUG_OUTPUT", "1", 1);
    struct Restore {
        ~Restore() { unsetenv("KELV_DEBUG_OUTPUT"); }
    } restore;
    const auto reads = [this](const User& u) {
        const Timed printed = As(u, "print Demo '" + PageFor(u) + "' -o '" + Home(u) + "/job.prn'");
        EXPECT_EQ(printed.status, 0) << printed.out;
        size_t count = 0;
        for (size_t at = printed.out.find(": its faces read"); at != std::string::npos;
             at = printed.out.find(": its faces read", at + 1))
            ++count;
        return count;
    };
    const size_t all = static_cast<size_t>(std::distance(fs::directory_iterator(root() + "/c/Windows/Fonts"),
                                                         fs::directory_iterator()));
    fs::create_directories(Home(kOwner));
    const std::string owners = root() + "/font-faces.cache", victims = root() + "/users/victim/font-faces.cache";
    EXPECT_EQ(reads(kOwner), all);
    EXPECT_EQ(reads(kVictim), all);
    EXPECT_EQ(reads(kVictim), 0u);
    struct stat st;
    ASSERT_EQ(lstat(victims.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kVictim.uid);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A whole kept file of this build, the victim's, planted by the attacker in the owner's
    // place before the owner's next print.
    const std::string planted = ReadWholeFile(victims);
    ASSERT_FALSE(planted.empty());
    fs::remove(owners);
    Plant(kAttacker, owners, planted, 0644);
    EXPECT_EQ(reads(kOwner), all);
    ASSERT_EQ(lstat(owners.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOwner.uid);
    EXPECT_EQ(reads(kOwner), 0u);
    EXPECT_EQ(reads(kVictim), 0u);
}

// A store of an older root kept every user's rows in the one file: once its owner has run
// a command of this version, each user's own items are found in the user's own store.
TEST_F(SharedRoot, AStoreOfEveryUserIsTakenOverWithNothingLost) {
    WriteStore(root(), "PRAGMA user_version = 5");
    OpenStoreToAll();
    const Timed kept = As(kVictim, "settings Demo --set 5129=KeptText");
    ASSERT_EQ(kept.status, 0) << kept.out;
    ASSERT_EQ(As(kOwner, "printer list").status, 0);
    EXPECT_EQ(ModeOf(root() + "/system.db") & 07777, 0644u);
    const Timed seen = As(kVictim, "settings Demo");
    EXPECT_NE(seen.out.find("\"KeptText\""), std::string::npos) << seen.out;
    EXPECT_GT(CountIn(StoreOf(kVictim), "SELECT count(*) FROM vals"), 0);
}

// A user's own part made by the version before is brought up to date without taking the
// user's rows of the older shared store over again: what the user has removed from it
// since stays removed.
TEST_F(SharedRoot, AUsersPartOfTheVersionBeforeTakesNothingOverAgain) {
    WriteStore(root(), "PRAGMA user_version = 5");
    OpenStoreToAll();
    ASSERT_EQ(As(kVictim, "settings Demo --set 5129=KeptText").status, 0);
    ASSERT_EQ(As(kOwner, "printer list").status, 0);
    const Timed taken = As(kVictim, "settings Demo");
    ASSERT_NE(taken.out.find("\"KeptText\""), std::string::npos) << taken.out;
    // The user's part as the version before left it, once the user's own items were gone.
    ASSERT_TRUE(SqlAs(kVictim, StoreOf(kVictim),
                      "DELETE FROM vals; DELETE FROM keys WHERE id > 2; DELETE FROM user_devmodes; "
                      "PRAGMA user_version = 6"));
    const Timed seen = As(kVictim, "settings Demo");
    EXPECT_EQ(seen.status, 0) << seen.out;
    EXPECT_EQ(seen.out.find("\"KeptText\""), std::string::npos) << seen.out;
    EXPECT_EQ(CountIn(StoreOf(kVictim), "SELECT count(*) FROM vals"), 0);
    EXPECT_EQ(CountIn(StoreOf(kVictim), "PRAGMA user_version"), 7);
}

// The root's owner is an ordinary user, who cannot open another user's job: a printer
// they remove while that user's job runs stays until the job has ended, and the job
// completes. The print is stopped (SIGSTOP) once its job's spool file is there.
TEST_F(SharedRoot, AnOwnerRemovesNoPrinterUnderAnotherUsersRunningJob) {
    constexpr User kAdmin{61103, "admin"};
    OpenStoreToAll();
    ASSERT_EQ(chown(root().c_str(), kAdmin.uid, kAdmin.uid), 0);
    const std::string page = PageFor(kVictim), said = root() + "/print.out";
    const std::string victim = std::to_string(kVictim.uid);
    std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=" + victim, "--regid=" + victim,
                                      "--clear-groups", "/usr/bin/env", "USER=victim", "HOME=" + Home(kVictim),
                                      BuildOut() + "/kelv", "--root", root(), "print", "Demo"};
    for (int i = 0; i < 3; ++i) words.push_back(page);  // long enough to be caught running
    words.insert(words.end(), {"-o", Home(kVictim) + "/job.prn"});
    const int before = SpoolFiles();
    const auto [print, running] = KelvStoppedOnceBegun(words, said, [this, before] { return SpoolFiles() > before; });
    ASSERT_GE(print, 0);
    const Timed remove = RemoveBesideStoppedPrint(print, running, [&] { return As(kAdmin, "printer remove Demo"); });
    int status = 0;
    ASSERT_EQ(waitpid(print, &status, 0), print);
    ASSERT_TRUE(running) << "the victim's job never started";
    const std::string printed = ReadWholeFile(said);
    EXPECT_EQ(remove.status, 1) << remove.out;
    EXPECT_NE(remove.out.find("a job is printing on the printer; remove it once the job has ended"),
              std::string::npos)
        << remove.out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("printed 3 pages on \"Demo\""), std::string::npos) << printed;
    const Timed again = As(kAdmin, "printer remove Demo");
    EXPECT_EQ(again.status, 0) << again.out;
}

// Another user's job is running from the moment its file is there: a printer its owner
// removes right then stays. The job is stopped as its file is made.
TEST_F(SharedRoot, AnOwnerRemovesNoPrinterUnderAnotherUsersJobJustMade) {
    constexpr User kAdmin{61103, "admin"};
    OpenStoreToAll();
    ASSERT_EQ(chown(root().c_str(), kAdmin.uid, kAdmin.uid), 0);
    StopChildAt("job.file", [this] {
        if (setgroups(0, nullptr) != 0 || setgid(kVictim.uid) != 0 || setuid(kVictim.uid) != 0) _exit(90);
        setenv("USER", kVictim.name, 1);
        setenv("HOME", Home(kVictim).c_str(), 1);
        kelv::testhooks::SetUserName(u"victim");
        HANDLE printer = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, nullptr)) _exit(92);
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"page"), nullptr, nullptr};
        (void)StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    });
    if (HasFatalFailure()) return;
    const Timed remove = As(kAdmin, "printer remove Demo");
    EXPECT_EQ(remove.status, 1) << remove.out;
    EXPECT_NE(remove.out.find("a job is printing on the printer; remove it once the job has ended"),
              std::string::npos)
        << remove.out;
}

using RootData = KelvBesideOthers;

// A DEVMODE in the store whose sizes say more than its bytes hold, as the printer's
// default or a user's own, is taken as none: print and settings go on from the model's.
TEST_F(RootData, AShortDevmodeInTheStoreIsNeverReadPast) {
    // A DEVMODE head (dmSize 220 at byte 68, dmDriverExtra 5676 at byte 70) and nothing more.
    std::string head(72, '\0');
    head[68] = static_cast<char>(220);
    head[70] = static_cast<char>(5676 & 0xFF);
    head[71] = static_cast<char>(5676 >> 8);
    WriteStore(root(), "UPDATE printers SET devmode = ?", head);
    const std::string page = Page();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the printer's default" : "the user's own");
        if (round == 1) {
            WriteStore(root(), "UPDATE printers SET devmode = NULL");
            const passwd* me = getpwuid(geteuid());
            ASSERT_NE(me, nullptr);
            std::string user = me->pw_name;
            for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            WriteStore(root(),
                       "INSERT INTO user_devmodes(printer, user, devmode) SELECT id, '" + user +
                           "', ? FROM printers",
                       head);
        }
        // Each command read past either one before.
        const Timed run =
            Kelv(round == 0 ? "print Demo '" + page + "' -o '" + root() + "/job.prn'" : "settings Demo");
        EXPECT_EQ(run.status, 0) << run.out;
    }
}

// What `kelv ARGS` on `root` read through its read calls (the kernel's rchar), taken from
// the ended process before it is reaped; -1 when it could not be run or failed.
long long KelvBytesRead(const std::string& kelv, const std::string& root, const std::string& args) {
    const std::string command = "exec '" + kelv + "' --root '" + root + "' " + args + " >/dev/null";
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) return -1;
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0) return -1;
    long long read_bytes = -1;
    std::ifstream io("/proc/" + std::to_string(child) + "/io");
    for (std::string field; io >> field;)
        if (field == "rchar:" && io >> read_bytes) break;
    int status = 0;
    (void)waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? read_bytes : -1;
}

// A print server's printers keep their printed jobs by the thousand: `kelv printer list`
// reads no more of the store with 500 kept by each of 41 printers than with none, also in
// a root whose store an older version made (brought up to date by the list).
TEST_F(RootData, ThePrinterListReadsNoneOfTheKeptHistory) {
    WriteStore(root(),
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
               "INSERT INTO printers(name, fold, driver, port, comment, location, print_processor, datatype, "
               "parameters, sep_file, attributes, priority, default_priority, start_time, until_time, devmode) "
               "SELECT 'Kept ' || i, 'kept ' || i, driver, port, comment, location, print_processor, datatype, "
               "parameters, sep_file, attributes | 256, priority, default_priority, start_time, until_time, devmode "
               "FROM printers, n WHERE name = 'Demo'");
    const Timed listed = Kelv("printer list");
    ASSERT_EQ(listed.status, 0) << listed.out;
    ASSERT_NE(listed.out.find("Kept 40\n"), std::string::npos) << listed.out;
    const long long without = KelvBytesRead(BuildOut() + "/kelv", root(), "printer list");
    ASSERT_GT(without, 0);
    WriteStore(root(),
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
               "INSERT INTO jobs(printer, document, status, pages) SELECT printers.id, 'kept', 128, 1 "
               "FROM printers, n");
    constexpr long long kFewPages = 4 * 4096;
    EXPECT_LE(KelvBytesRead(BuildOut() + "/kelv", root(), "printer list"), without + kFewPages);
    // The store as the version before made it: its first list brings it up to date.
    WriteStore(root(), "DROP INDEX jobs_by_state");
    WriteStore(root(), "DROP INDEX jobs_of_printer");
    WriteStore(root(), "CREATE INDEX jobs_by_printer ON jobs(printer, status)");
    WriteStore(root(), "PRAGMA user_version = 6");
    ASSERT_EQ(Kelv("printer list").status, 0);
    EXPECT_LE(KelvBytesRead(BuildOut() + "/kelv", root(), "printer list"), without + kFewPages);
}

// A passcode given on the command line or in a file is never echoed, whatever the
// command says of it.
TEST_F(RootData, NoMessageShowsAPasscode) {
    WriteHostFile("secret.txt", "FILESECRET98765432109876543210\n");
    const std::string page = Page();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"settings Demo --set 5152=TOOLONGSECRET1234567890", "TOOLONGSECRET"},
        {"settings Demo --set-file 5152='" + root() + "/secret.txt'", "FILESECRET"},
        {"print Demo '" + page + "' --set 5130=SEC12345 -o '" + root() + "/job.prn'", "SEC12345"},
        {"print Demo '" + page + "' --set 5130=SECNOTNUM -o '" + root() + "/job.prn'", "SECNOTNUM"},
    };
    for (const auto& [args, secret] : rows) {
        SCOPED_TRACE(args);
        const Timed run = Kelv(args);
        EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
    }
}

// A printer name of bytes that are no UTF-8 is refused: two such names would both become
// the one of U+FFFD in their place, and a print meant for one would go to the other.
TEST_F(RootData, APrinterNameIsUtf8) {
    const Timed add = Kelv("printer add \"$(printf 'bad\\200\\201name')\"");
    EXPECT_EQ(add.status, 2) << add.out;
    EXPECT_NE(add.out.find("UTF-8"), std::string::npos) << add.out;
    EXPECT_EQ(Kelv("printer list").out.find("bad"), std::string::npos);
}


// A model's own texts reach the terminal with their control characters shown, never as
// the escapes that would retitle the window or forge a line of the listing.
TEST_F(RootData, AModelsTextsAreShownEscaped) {
    const std::string source =
        "file: ESC.DDD\ntitle: \"Esc\"\nversion: \"V:1.0.0\"\nmodel_name: \"Esc\"\n"
        "features:\n"
        "  - {id: 8, name: \"Paper \\x1b]0;owned\\x07Size\", list_kind: 2, default: 1, options: [{name: "
        "\"A4\\x1b[2J\", target_kind: 10, target_id: 9, value: {type: i16, value: 9}}]}\n"
        "papers:\n"
        "  - {id: 9, name: \"A4\\x1b[2J\", paper_kind: 1, size: [2100, 2970, 2100, 2970], bounds: [2016, 2886, "
        "2016, 2886], margins: [42, 42, 42, 42], word1: 9}\n";
    const auto files = kelv::testing::CompileModelSource(source);
    ASSERT_EQ(files.size(), 1u);
    WriteHostFile("ESC.DDD", std::string(files[0].bytes.begin(), files[0].bytes.end()));
    const Timed add = Kelv("printer add Esc --driver-dir '" + BuildOut() + "' --model '" + root() + "/ESC.DDD'");
    ASSERT_EQ(add.status, 0) << add.out;
    for (const char* args : {"settings Esc", "caps Esc"}) {
        SCOPED_TRACE(args);
        const Timed run = Kelv(args);
        EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("A4\\x1b[2J"), std::string::npos) << run.out;
    }
}

// What kelv print shows of a model (its default font) and of a fax recipient is shown
// with the control characters escaped, never as the escapes that would drive the terminal.
TEST_F(RootData, WhatPrintShowsIsEscaped) {
    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    ASSERT_EQ(fax.status, 0) << fax.out;
    std::string source = ReadWholeFile(BuildOut() + "/../fax_model/kvfax.yaml");
    // The cover font without the characters past 126: the second recipient's name cannot
    // be printed on their cover page, so no job is made for them and kelv names them.
    const std::string full = "last: 255\n      face: \"Kelv Sans\"";
    const size_t at = source.find(full);
    ASSERT_NE(at, std::string::npos) << "the fax model's cover font no longer reads as expected";
    source.replace(at, full.size(), "last: 126\n      face: \"Kelv Sans\"");
    const std::string face = "\"Kelv Sans\"";
    for (size_t next; (next = source.find(face)) != std::string::npos;)
        source.replace(next, face.size(), "\"Kelv\\x1b]0;owned\\x07Sans\"");
    const auto files = kelv::testing::CompileModelSource(source);
    ASSERT_FALSE(files.empty());
    WriteHostFile("c/Windows/System32/spool/drivers/x64/3/KVFAX.DDD",
                  std::string(files[0].bytes.begin(), files[0].bytes.end()));
    const Timed run =
        Kelv("print Fax '" + Page() + "' --show-device -o '" + root() +
             "/fax.prn' --fax-to 0301234,Berg --fax-to '0405678,M\xC3\xBC\x1b[2Jller' --set 376=1 "
             "--set 379=0");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("default font \"Kelv\\x1b]0;owned\\x07Sans\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("fax recipient 2 (0405678, M\xC3\xBC\\x1b[2Jller): no job was made for it"),
              std::string::npos)
        << run.out;
}

// A passcode sealed with a key the user no longer has is left out with a word naming
// where it was kept, never what it was.
TEST_F(RootData, APasscodeThatCannotBeOpenedIsSaidSo) {
    const Timed set = Kelv("settings Demo --set 5152=KEPTPASS1");
    ASSERT_EQ(set.status, 0) << set.out;
    const std::string users = root() + "/users";
    ASSERT_TRUE(fs::exists(users));
    for (const auto& user : fs::directory_iterator(users)) fs::remove(user.path() / "protect.key");
    const Timed show = Kelv("settings Demo");
    EXPECT_EQ(show.status, 0) << show.out;
    const std::string warning = "kelv: warning: the passcodes stored in PrinterDataSecrets cannot be opened";
    EXPECT_NE(show.out.find(warning), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("KEPTPASS1"), std::string::npos) << show.out;
    // A sheet's command runs in the module of kelv's further commands, whose own settings
    // code reads the passcodes: kelv says so all the same, once.
    for (const auto& user : fs::directory_iterator(users)) fs::remove(user.path() / "protect.key");
    WriteHostFile("cancel.txt", "dialog sheet\nclick 2\n");
    const Timed sheet = Kelv("ui Demo sample --script '" + root() + "/cancel.txt'");
    EXPECT_EQ(sheet.status, 0) << sheet.out;
    const size_t said = sheet.out.find(warning);
    EXPECT_NE(said, std::string::npos) << sheet.out;
    EXPECT_EQ(sheet.out.find(warning, said + 1), std::string::npos) << sheet.out;
    EXPECT_EQ(sheet.out.find("KEPTPASS1"), std::string::npos) << sheet.out;
}

// A model, resource container or configuration file of 3 GB (sparse: nothing is
// written) is refused by its size before a byte of it is read.
TEST_F(RootData, FilesOverTheirSizeAreRefusedUnread) {
    constexpr uintmax_t kHuge = uintmax_t{3} << 30;
    const std::string driver = root() + "/c/Windows/System32/spool/drivers/x64/3";
    const std::string big = root() + "/BIG.DDD";
    std::ofstream(big).close();
    fs::resize_file(big, kHuge);
    const Timed add = Kelv("printer add Big --driver-dir '" + BuildOut() + "' --model '" + big + "'");
    EXPECT_EQ(add.status, 1) << add.out;
    EXPECT_NE(add.out.find("is larger than 256 MB, the most a model data file may be"), std::string::npos)
        << add.out;
    const std::string page = Page();
    const std::string print = "print Demo '" + page + "' -o '" + root() + "/job.prn'";
    // A configuration file that large is no configuration: the print goes on without it.
    std::ofstream(driver + "/kelv.cfg").close();
    fs::resize_file(driver + "/kelv.cfg", kHuge);
    const Timed configured = Kelv(print);
    EXPECT_EQ(configured.status, 0) << configured.out;
    fs::remove(driver + "/kelv.cfg");
    // A resource container that large is named; the driver goes on with its own words.
    const std::string strings = driver + "/kelvrs.xrs";
    fs::remove(strings);  // may be a link to the built file: replaced, never cut
    std::ofstream(strings).close();
    fs::resize_file(strings, kHuge);
    const Timed contained = Kelv(print);
    EXPECT_EQ(contained.status, 0) << contained.out;
    EXPECT_NE(
        contained.out.find("kelv: warning: C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs is "
                           "larger than 256 MB, the most a resource container may be; it was not read"),
        std::string::npos)
        << contained.out;
    const std::string model = driver + "/KVC5500.DDD";
    fs::resize_file(model, kHuge);
    const Timed modelled = Kelv(print);
    EXPECT_EQ(modelled.status, 1) << modelled.out;
    EXPECT_NE(modelled.out.find("KVC5500.DDD is larger than 256 MB"), std::string::npos) << modelled.out;
}

// Tracing under umask 000 makes its folders the user's alone to write.
TEST_F(RootData, TheTraceFoldersFollowNoUmask) {
    WriteHostFile("c/Windows/System32/spool/drivers/x64/3/kelv.cfg", "[LOG]\nLog=0x31\n");
    const std::string page = Page();
    const mode_t saved = umask(0);
    const Timed run = Kelv("print Demo '" + page + "' -o '" + root() + "/job.prn'");
    umask(saved);
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* folder : {"/c/DEBUG_LOG", "/c/DEBUG_LOG/WIN2000"}) {
        ASSERT_TRUE(S_ISDIR(ModeOf(root() + folder))) << folder;
        EXPECT_EQ(ModeOf(root() + folder) & 022, 0u) << folder << " is writable by others";
    }
}

}  // namespace
}  // namespace kelv::tool
