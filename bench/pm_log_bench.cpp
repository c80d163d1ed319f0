// kelvpm's logging: a call at a disabled level (the common case: nothing in the
// system switches levels on) should cost one lock and one bit test; an enabled
// line is built in a stack buffer without allocation.
#include <benchmark/benchmark.h>

#include "printmgmt/base/pms_string.h"
#include "printmgmt/log/log.h"

namespace {

using namespace kelv::pm;

class DiscardOutput final : public ILogOutput {
  public:
    int query_interface(const char*, void** out) override { return *out = nullptr, -4; }
    int query_interface_again(const char* iid, void** out) override { return query_interface(iid, out); }
    int reserved_entry() override { return -5; }
    void destroy() override {}
    const char* kind() override { return "discard"; }
    const char* name() override { return "discard"; }
    int write(const char* line) override {
        benchmark::DoNotOptimize(line);
        return 0;
    }
};

void DisabledLevel(benchmark::State& state) {
    ILogger* logger = GetLogManager()->get_logger("bench-off", nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(logger->log(kLogDebug, "packet %d from %s", 42, "10.0.0.1"));
}
BENCHMARK(DisabledLevel);

void EnabledLine(benchmark::State& state) {
    static DiscardOutput discard;
    ILogger* logger = GetLogManager()->get_logger("bench-on", nullptr);
    logger->attach_output(&discard);
    logger->set_level(kLogAll);
    for (auto _ : state)
        benchmark::DoNotOptimize(logger->log(kLogDebug, "packet %d from %s", 42, "10.0.0.1"));
}
BENCHMARK(EnabledLine);

void ShortStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        CPmsString s("1.3.6.1.2.1");
        s.append(".25.3.2.1.5");
        s.append('1');
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(ShortStringAppend);

}  // namespace
