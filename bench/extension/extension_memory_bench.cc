// The memory of PebblenookExtension, started as the device starts it (a fresh process, the
// private channel on fd 3), answering timeline requests: one process per kind, and one process
// answering a timeline of every kind. The store holds a streak record, a user id, an
// affirmation and a week of moods, so every provider reads real data. Counters: peak_dirty_MiB
// (its own dirty memory, the largest the device saw: what the platform's 30 MB limit counts),
// peak_rss_MiB (the child's ru_maxrss) and the limit for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/extension/extension_bench_device.h"
#include "bench/extension/peak_memory.h"
#include "foundation/json.h"
#include "widgetkit/extension_channel.h"

namespace {

using extension_bench::PeakMemory;

const std::vector<std::string> kKinds = {"Checkin", "StreakWidget", "AffirmationWidget",
                                         "Binnacle"};

// A device container with data in the store, exported to the environment once.
const std::string& container() {
  using V = foundation::PropertyListValue;
  static const std::string dir = extension_bench::makeBenchDevice(
      "extension-memory", "2025-03-05T20:00:00Z",
      {{"sharedUid", V::string("user-1")},
       {"streakData", V::data(R"({"count":12,"timestamp":1741168800})")},
       {"affirmationData", V::data(R"({"text":"Hoy es un buen día","color":"gold"})")},
       {"affirmationLastFetchTime", V::date(foundation::Date{1741204000})},
       {"moodsDataKey", V::data(R"({"2025-03-05":"well","2025-03-04":"bad"})")}});
  return dir;
}

// Runs one extension process over `kinds` and adds its memory to `peak`.
void runExtension(const std::vector<std::string>& kinds, benchmark::State& state,
                  PeakMemory& peak) {
  container();
  auto process = widgetkit::ExtensionProcess::launch({EXTENSION_PATH, std::chrono::seconds(10)});
  if (!process) {
    state.SkipWithError(process.error().localizedDescription.c_str());
    return;
  }
  for (const auto& kind : kinds) {
    auto reply = (*process)->request({{"op", "timeline"}, {"kind", kind}});
    if (!reply || !reply->value("ok", false)) {
      state.SkipWithError(("timeline " + kind + " failed").c_str());
      return;
    }
  }
  peak.add((*process)->finish());
}

void BM_TimelineOfOneKind(benchmark::State& state) {
  const std::string& kind = kKinds[static_cast<size_t>(state.range(0))];
  state.SetLabel(kind);
  PeakMemory peak;
  for (auto _ : state) runExtension({kind}, state, peak);
  peak.report(state);
}
BENCHMARK(BM_TimelineOfOneKind)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TimelineOfEveryKindInOneProcess(benchmark::State& state) {
  PeakMemory peak;
  for (auto _ : state) runExtension(kKinds, state, peak);
  peak.report(state);
}
BENCHMARK(BM_TimelineOfEveryKindInOneProcess)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
