// The memory figures of the extension processes a benchmark ran, as memory.sh reads them:
// peak_dirty_MiB, the process's own dirty memory at its largest while the device watched it
// (what the platform's 30 MB limit counts), and peak_rss_MiB, its peak resident set. Used on
// the benchmark's thread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>

#include "widgetkit/extension_channel.h"

namespace extension_bench {

// The limit the device ends an extension over, in MiB.
constexpr double kLimitMiB = widgetkit::kExtensionMemoryLimitKiB / 1024.0;

struct PeakMemory {
  double dirtyMiB = 0;
  double residentMiB = 0;

  void add(const widgetkit::ProcessExit& exit) {
    dirtyMiB = std::max(dirtyMiB, exit.peakDirtyKiB / 1024.0);
    residentMiB = std::max(residentMiB, exit.maxRssKiB / 1024.0);
  }
  void report(benchmark::State& state) const {
    state.counters["peak_dirty_MiB"] = dirtyMiB;
    state.counters["peak_rss_MiB"] = residentMiB;
    state.counters["limit_MiB"] = kLimitMiB;
  }
};

}  // namespace extension_bench
