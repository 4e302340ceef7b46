// How the timeline service reaches the widget extension: one run of the extension's process at a
// moment of the device's time, answering a batch of requests (see widgetkit/extension_channel.h).
// The process variant starts a fresh PebblenookExtension for each run, with the device clock
// frozen at that moment, under the platform's memory limit, and keeps what it printed. Tests
// put a fake in its place. One thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/json_fwd.h"
#include "foundation/log.h"

namespace timelineservice {

// The memory an extension may use, as the platform counts it (its own dirty memory).
inline constexpr long kExtensionMemoryLimitKiB = 30 * 1024;

struct ExtensionRun {
  std::vector<foundation::Json> replies;  // in request order; fewer when the run failed
  std::optional<std::string> failure;     // why not every request was answered
  std::vector<std::string> log;           // the lines the process printed
  long peakDirtyKiB = 0;
  long peakResidentKiB = 0;
  double durationMs = 0;
  bool overMemoryLimit = false;
};

class WidgetExtension {
 public:
  virtual ~WidgetExtension() = default;
  virtual ExtensionRun run(foundation::Date at, const std::vector<foundation::Json>& requests) = 0;
};

struct ProcessExtensionOptions {
  std::string executable;
  std::chrono::milliseconds deadline{10000};
  long memoryLimitKiB = kExtensionMemoryLimitKiB;
  std::string scratchDir;  // where the run's standard output is kept until it is read
  // Receives the lines the extension printed, after each run (the device's standard output).
  foundation::LogSink* echo = nullptr;
};

class ProcessExtension final : public WidgetExtension {
 public:
  explicit ProcessExtension(ProcessExtensionOptions options) : options_(std::move(options)) {}
  ExtensionRun run(foundation::Date at, const std::vector<foundation::Json>& requests) override;

 private:
  ProcessExtensionOptions options_;
};

}  // namespace timelineservice
