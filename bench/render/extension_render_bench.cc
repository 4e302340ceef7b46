// PebblenookExtension drawing widgets, started as the device starts it (a fresh process, the
// private channel on fd 3): one picture per process, as the device asks for one `widget
// render`, and a run of pictures in one process, which shows the cost of a picture once the
// drawing services are up. The store holds a streak record, so the streak widget draws its
// real timeline entry. Counters: peak_dirty_MiB (its own dirty memory, the largest the device
// saw: what the platform's 30 MB limit of a widget extension counts), peak_rss_MiB (the child's
// ru_maxrss) and the limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/extension/extension_bench_device.h"
#include "bench/extension/peak_memory.h"
#include "foundation/json.h"
#include "widgetkit/extension_channel.h"

namespace {

using extension_bench::PeakMemory;

struct Case {
  const char* label;
  foundation::Json request;
};

const std::string& container() {
  static const std::string dir = extension_bench::makeBenchDevice(
      "extension-render", "2025-03-06T19:30:00Z",
      {{"streakData",
        foundation::PropertyListValue::data(R"({"count":12,"timestamp":1741168800})")}});
  return dir;
}

std::vector<Case> cases() {
  const std::string png = container() + "/widget.png";
  return {
      {"streak small 3x",
       {{"op", "render"}, {"kind", "StreakWidget"}, {"entry", 0}, {"scale", 3}, {"png", png}}},
      {"streak medium-size 3x",
       {{"op", "render"},
        {"kind", "StreakWidget"},
        {"entry", 0},
        {"width", 364},
        {"height", 170},
        {"scale", 3},
        {"png", png},
        {"layout", container() + "/layout.json"}}},
      {"checkin placeholder 3x",
       {{"op", "render"},
        {"kind", "Checkin"},
        {"entry", "placeholder"},
        {"scale", 3},
        {"png", png}}},
  };
}

// Runs one extension process drawing `count` pictures and adds its memory to `peak`. Adds the
// time of every picture after the first (which also starts Pango and reads the bundle) to
// `warmSeconds`.
void drawInOneProcess(const foundation::Json& request, int count, benchmark::State& state,
                      PeakMemory& peak, double* warmSeconds = nullptr) {
  auto process = widgetkit::ExtensionProcess::launch({EXTENSION_PATH, std::chrono::seconds(30)});
  if (!process) {
    state.SkipWithError(process.error().localizedDescription.c_str());
    return;
  }
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto reply = (*process)->request(request);
    if (warmSeconds && i > 0) {
      *warmSeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!reply || !reply->value("ok", false)) {
      state.SkipWithError(
          ("render failed: " + (reply ? reply->dump() : std::string("no reply"))).c_str());
      return;
    }
  }
  peak.add((*process)->finish());
}

void BM_OnePictureInAFreshExtension(benchmark::State& state) {
  const Case c = cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.label);
  PeakMemory peak;
  for (auto _ : state) drawInOneProcess(c.request, 1, state, peak);
  peak.report(state);
}
BENCHMARK(BM_OnePictureInAFreshExtension)
    ->DenseRange(0, 2)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 20 pictures in one process; per_picture_ms is the round trip of a picture once the drawing
// services are up (layout, drawing, PNG encoding and writing, the channel).
void BM_PicturesInOneExtension(benchmark::State& state) {
  constexpr int kPictures = 20;
  const Case c = cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.label);
  PeakMemory peak;
  double warmSeconds = 0;
  for (auto _ : state) drawInOneProcess(c.request, kPictures, state, peak, &warmSeconds);
  peak.report(state);
  state.counters["per_picture_ms"] =
      warmSeconds * 1000 / static_cast<double>(state.iterations() * (kPictures - 1));
}
BENCHMARK(BM_PicturesInOneExtension)
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
