// Peak resident memory of PebblenookExtension, started as the device starts it (a fresh
// process, the private channel on fd 3), answering timeline requests: one process per kind,
// and one process answering a timeline of every kind. The store holds a streak record, a user
// id, an affirmation and a week of moods, so every provider reads real data. Counters:
// peak_rss_MiB (the child's ru_maxrss) and the 30 MB limit for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/extension/extension_bench_device.h"
#include "foundation/json.h"
#include "widgetkit/extension_channel.h"

namespace {

constexpr double kLimitMiB = 30.0;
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

// Runs one extension process over `kinds`; returns its peak RSS in MiB (0 on failure).
double runExtension(const std::vector<std::string>& kinds, benchmark::State& state) {
  container();
  auto process = widgetkit::ExtensionProcess::launch({EXTENSION_PATH, std::chrono::seconds(10)});
  if (!process) {
    state.SkipWithError(process.error().localizedDescription.c_str());
    return 0;
  }
  for (const auto& kind : kinds) {
    auto reply = (*process)->request({{"op", "timeline"}, {"kind", kind}});
    if (!reply || !reply->value("ok", false)) {
      state.SkipWithError(("timeline " + kind + " failed").c_str());
      return 0;
    }
  }
  return (*process)->finish().maxRssKiB / 1024.0;
}

void BM_TimelineOfOneKind(benchmark::State& state) {
  const std::string& kind = kKinds[static_cast<size_t>(state.range(0))];
  state.SetLabel(kind);
  double peak = 0;
  for (auto _ : state) peak = std::max(peak, runExtension({kind}, state));
  state.counters["peak_rss_MiB"] = peak;
  state.counters["limit_MiB"] = kLimitMiB;
}
BENCHMARK(BM_TimelineOfOneKind)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TimelineOfEveryKindInOneProcess(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) peak = std::max(peak, runExtension(kKinds, state));
  state.counters["peak_rss_MiB"] = peak;
  state.counters["limit_MiB"] = kLimitMiB;
}
BENCHMARK(BM_TimelineOfEveryKindInOneProcess)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
