// Runs a command several times on one processor core and prints the median processor time
// (user + system, from the child's own resource usage, to the microsecond) and the largest
// peak memory of the runs: the measure of bench/print_vs_gs.sh, finer than time(1)'s 10 ms.
//   run_usage RUNS CORE COMMAND [ARGS...]   ->   "<median ms> <peak MB>" on standard output
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <vector>

namespace {

double Milliseconds(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

// One run with standard output and error thrown away; false when it could not run or failed.
bool RunOnce(char** command, int core, double* cpu_ms, double* peak_mb) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  *cpu_ms = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  *peak_mb = usage.ru_maxrss / 1024.0;  // ru_maxrss is in kilobytes
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: run_usage RUNS CORE COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int core = std::atoi(argv[2]);
  if (runs < 1 || core < 0) {
    std::fprintf(stderr, "run_usage: RUNS must be 1 or more and CORE 0 or more\n");
    return 2;
  }
  std::vector<double> times;
  double peak = 0;
  for (int i = 0; i < runs; ++i) {
    double cpu = 0, mb = 0;
    if (!RunOnce(argv + 3, core, &cpu, &mb)) {
      std::fprintf(stderr, "run_usage: %s failed (run %d)\n", argv[3], i + 1);
      return 1;
    }
    times.push_back(cpu);
    peak = std::max(peak, mb);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f %.1f\n", times[times.size() / 2], peak);
  return 0;
}
