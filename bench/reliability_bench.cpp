// One printer under processes at once, killed midway: workers print on "Demo", fax to
// three recipients (a job each) on "Fax", set one item of the printer's record to values
// of their own, and each keep an item of their own up to date, all through kelv commands
// on one root, for KELV_RELIABILITY_SECONDS (default 60); every so often one of the
// running commands is killed (SIGKILL). This process reads the shared item throughout.
// Counted, each to be 0: jobs sent to the wrong recipient, jobs lost (a print that said
// so without its file), values no writer set, lost updates (an item that does not hold
// its writer's last saved value, or the one in flight when its writer was killed).
// Reported: the longest wait of a command that ran to its end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "program_folder.h"
#include "settings/items/item_access.h"
#include "settings/storage/printer_data.h"
#include "win/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr kelv::settings::DDMID kSharedItem = 5889;
// Two values whose bytes mixed give two others (0x0457, 0x2233): a mix shows.
constexpr uint64_t kSharedValues[] = {0x0433, 0x2257};
constexpr kelv::settings::DDMID kOwnItems[] = {5890, 5891};

struct Counts {
    std::mutex mutex;
    int64_t commands = 0, killed = 0, refused = 0;
    int64_t wrong_recipient = 0, lost_jobs = 0, foreign_values = 0, lost_updates = 0;
    double longest_wait = 0;
};

class Run {
  public:
    Run() {
        char pattern[] = "/tmp/kelv-reliability.XXXXXX";
        root_ = mkdtemp(pattern);
        out_ = kelv::bench::ProgramFolder();
        std::ofstream(root_ + "/page.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='96' height='48'/></svg>\n";
    }
    ~Run() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    bool SetUp() {
        return Kelv({"printer", "add", "Demo", "--driver-dir", out_, "--model", out_ + "/KVC5500.DDD"}).status == 0 &&
               Kelv({"printer", "add", "Fax", "--driver-dir", out_, "--model", out_ + "/KVFAX.DDD"}).status == 0 &&
               Kelv({"settings", "Demo", "--set", ItemSet(kSharedItem, kSharedValues[0])}).status == 0;
    }

    struct Result {
        int status = -1;  // -1 when killed
        std::string out;
    };
    // A kelv command on the root, open to the killer while it runs; its time counts
    // toward the longest wait when it ends by itself.
    Result Kelv(std::vector<std::string> words) {
        words.insert(words.begin(), {out_ + "/kelv", "--root", root_});
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        {
            std::lock_guard lock(running_mutex_);
            running_.insert(pid);
        }
        Result result;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
        close(pipe_fds[0]);
        int status = 0;
        (void)waitpid(pid, &status, 0);
        {
            std::lock_guard lock(running_mutex_);
            running_.erase(pid);
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::lock_guard lock(counts.mutex);
        ++counts.commands;
        if (WIFSIGNALED(status)) {
            ++counts.killed;
            return result;
        }
        result.status = WEXITSTATUS(status);
        counts.longest_wait = std::max(counts.longest_wait, took);
        if (result.status != 0 && result.out.find("another process") != std::string::npos) ++counts.refused;
        return result;
    }
    void KillOne(std::mt19937& random) {
        std::lock_guard lock(running_mutex_);
        if (running_.empty()) return;
        auto it = running_.begin();
        std::advance(it, static_cast<long>(random() % running_.size()));
        kill(*it, SIGKILL);
    }
    static std::string ItemSet(kelv::settings::DDMID item, uint64_t value) {
        return std::to_string(item) + "=" + std::to_string(value);
    }
    // The item as stored, or -1 when the record cannot be read now.
    int64_t StoredItem(kelv::settings::DDMID item) const {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        HANDLE printer = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, &defaults)) return -1;
        auto record = std::make_unique<kelv::settings::PrinterData>();
        DWORD length = sizeof *record;
        const bool read = kelv::settings::ReadStoredPrinterValue(printer, kelv::settings::kStoredPrinterData,
                                                                 record.get(), &length) != FALSE;
        ClosePrinter(printer);
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        if (!read ||
            kelv::settings::GetItemValue(item, nullptr, record.get(), &type, &size, &slot) != kelv::settings::kItemDone)
            return -1;
        return static_cast<int64_t>(slot);
    }

    Counts counts;

  private:
    std::string root_, out_;
    std::mutex running_mutex_;
    std::set<pid_t> running_;
};

void Printer(Run& run, int w, const std::atomic<bool>& stop) {
    for (int i = 0; !stop; ++i) {
        const std::string job = run.root() + "/p" + std::to_string(w) + "-" + std::to_string(i) + ".prn";
        const Run::Result r = run.Kelv({"print", "Demo", run.root() + "/page.svg", "-o", job});
        std::error_code ec;
        if (r.status == 0 && std::filesystem::file_size(job, ec) == 0) {
            std::lock_guard lock(run.counts.mutex);
            ++run.counts.lost_jobs;
        }
        std::filesystem::remove(job, ec);
    }
}

void Faxer(Run& run, int w, const std::atomic<bool>& stop) {
    for (int i = 0; !stop; ++i) {
        const std::string base = run.root() + "/f" + std::to_string(w) + "-" + std::to_string(i);
        std::vector<std::string> numbers;
        std::vector<std::string> words = {"print", "Fax", run.root() + "/page.svg", "-o", base + ".prn",
                                          "--set", "376=1", "--set", "379=0"};
        for (int k = 1; k <= 3; ++k) {
            numbers.push_back("07" + std::to_string(10 + w) + std::to_string(10000 + i) + std::to_string(k));
            words.insert(words.end(), {"--fax-to", numbers.back()});
        }
        const Run::Result r = run.Kelv(words);
        if (r.status != 0) continue;
        for (int k = 1; k <= 3; ++k) {
            const std::string file = k == 1 ? base + ".prn" : base + "-" + std::to_string(k) + ".prn";
            if (!std::filesystem::exists(file)) {
                std::lock_guard lock(run.counts.mutex);
                ++run.counts.lost_jobs;
                continue;
            }
            const Run::Result dump = run.Kelv({"dump", file});
            if (dump.status < 0) continue;  // the dump was killed, not the job
            bool wrong = dump.out.find("@FANU=" + numbers[k - 1]) == std::string::npos;
            for (int other = 1; other <= 3; ++other)
                wrong |= other != k && dump.out.find("@FANU=" + numbers[other - 1]) != std::string::npos;
            if (wrong) {
                std::lock_guard lock(run.counts.mutex);
                ++run.counts.wrong_recipient;
            }
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    }
}

void SharedWriter(Run& run, int w, const std::atomic<bool>& stop) {
    for (int i = 0; !stop; ++i)
        (void)run.Kelv({"settings", "Demo", "--set", Run::ItemSet(kSharedItem, kSharedValues[(w + i) % 2])});
}

// Keeps its own item at its latest value; at the end the item holds the last value
// saved, or one whose save was killed after it.
void OwnWriter(Run& run, int w, const std::atomic<bool>& stop) {
    std::vector<int64_t> allowed = {-2};
    for (int i = 0; !stop; ++i) {
        const int64_t value = 2000 + i % 1000;
        const Run::Result r = run.Kelv({"settings", "Demo", "--set", Run::ItemSet(kOwnItems[w], value)});
        if (r.status == 0 && r.out.find("printer data saved") != std::string::npos)
            allowed = {value};
        else if (r.status < 0)
            allowed.push_back(value);
    }
    const int64_t stored = run.StoredItem(kOwnItems[w]);
    if (allowed.front() != -2 && std::find(allowed.begin(), allowed.end(), stored) == allowed.end()) {
        std::lock_guard lock(run.counts.mutex);
        ++run.counts.lost_updates;
    }
}

void BM_OnePrinterUnderProcessesAtOnce(benchmark::State& state) {
    const char* given = std::getenv("KELV_RELIABILITY_SECONDS");
    const int seconds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 60;
    for (auto _ : state) {
        Run run;
        if (!run.SetUp()) {
            state.SkipWithError("the printers could not be set up");
            return;
        }
        kelv::testhooks::SetRoot(run.root());
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < 2; ++w) workers.emplace_back(Printer, std::ref(run), w, std::cref(stop));
        for (int w = 0; w < 2; ++w) workers.emplace_back(Faxer, std::ref(run), w, std::cref(stop));
        for (int w = 0; w < 2; ++w) workers.emplace_back(SharedWriter, std::ref(run), w, std::cref(stop));
        for (int w = 0; w < 2; ++w) workers.emplace_back(OwnWriter, std::ref(run), w, std::cref(stop));
        // The reader in this process, and the killer.
        std::thread reader([&] {
            while (!stop) {
                const int64_t value = run.StoredItem(kSharedItem);
                if (value >= 0 && value != static_cast<int64_t>(kSharedValues[0]) &&
                    value != static_cast<int64_t>(kSharedValues[1])) {
                    std::lock_guard lock(run.counts.mutex);
                    ++run.counts.foreign_values;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // leaves the writers room
            }
        });
        std::mt19937 random(80);
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 600));
            run.KillOne(random);
        }
        stop = true;
        for (std::thread& t : workers) t.join();
        reader.join();
        std::lock_guard lock(run.counts.mutex);
        state.counters["commands"] = static_cast<double>(run.counts.commands);
        state.counters["killed"] = static_cast<double>(run.counts.killed);
        state.counters["refused_held_lock"] = static_cast<double>(run.counts.refused);
        state.counters["wrong_recipient"] = static_cast<double>(run.counts.wrong_recipient);
        state.counters["lost_jobs"] = static_cast<double>(run.counts.lost_jobs);
        state.counters["values_no_writer_set"] = static_cast<double>(run.counts.foreign_values);
        state.counters["lost_updates"] = static_cast<double>(run.counts.lost_updates);
        state.counters["longest_wait_s"] = run.counts.longest_wait;
    }
}
BENCHMARK(BM_OnePrinterUnderProcessesAtOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
