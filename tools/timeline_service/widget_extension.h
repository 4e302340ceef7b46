// How the timeline service reaches the widget extension: one run of the extension at a moment
// of the device's time, answering a batch of requests (see widgetkit/extension_channel.h).
//
// The process variant plays the phone's handling of extension processes. A phone may keep a
// finished extension suspended and use it again for the next request, hours later, or end it
// at any time; a widget must work either way. `ExtensionLifetime` says which the device plays:
// `keep` reuses one process while the device runs, `fresh` starts one per run, `idle=D` ends
// a process after D of device time without a request. Under every lifetime a process is also
// ended when it goes over the memory limit, crashes or misses its deadline (the next run gets
// a new one), when the installed extension changes on disk, and when the device's settings
// change (it was started with them). Each request carries the moment it is made at, so a kept
// process lives by the device's clock. Tests put a fake in its place. One thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/json_fwd.h"
#include "foundation/log.h"
#include "timeline_service/extension_lifetime.h"
#include "widgetkit/extension_channel.h"

namespace widgetkit {
class ExtensionProcess;
}
namespace foundation {
class Processes;
}

namespace timelineservice {

using widgetkit::kExtensionMemoryLimitKiB;

struct ExtensionRun {
  std::vector<foundation::Json> replies;  // in request order; fewer when the run failed
  std::optional<std::string> failure;     // why not every request was answered
  std::vector<std::string> log;           // the lines the process printed
  long peakDirtyKiB = 0;
  long peakResidentKiB = 0;
  double durationMs = 0;
  bool overMemoryLimit = false;
  int process = 0;  // the id of the process that answered (its pid); 0: none started
};

class WidgetExtension {
 public:
  virtual ~WidgetExtension() = default;
  virtual ExtensionRun run(foundation::Date at, const std::vector<foundation::Json>& requests) = 0;
  // The processes started so far, newest last, as `home --out` and the page show them.
  virtual foundation::Json processes() const;
};

struct ProcessExtensionOptions {
  std::string executable;
  std::chrono::milliseconds deadline{10000};
  long memoryLimitKiB = kExtensionMemoryLimitKiB;
  std::string scratchDir;  // where each process's standard output is kept while it lives
  // Receives the lines the extension printed, after each run (the device's standard output).
  foundation::LogSink* echo = nullptr;
  ExtensionLifetime lifetime = ExtensionLifetime::fresh();
  // How processes are started; nothing: the machine's own.
  foundation::Processes* processes = nullptr;
  // The device's settings, as changes to the environment a process is started with
  // (DeviceEnvironment::processEnvironment()); asked at every run, so that a kept process
  // started under other settings is ended. Nothing: a process gets our own environment.
  std::function<std::vector<std::string>()> settings;
  // The device's container: its installed copy of the extension is watched beside the
  // executable. Empty: the executable alone.
  std::string container;
};

// One extension process as the device remembers it.
struct ExtensionProcessRecord {
  int id = 0;                       // its pid
  foundation::Date startedAt;       // in the device's time
  int requests = 0;                 // requests it answered
  std::optional<std::string> endedBecause;  // nothing while it runs
  foundation::Json toJson() const;
};

class ProcessExtension final : public WidgetExtension {
 public:
  explicit ProcessExtension(ProcessExtensionOptions options);
  ~ProcessExtension() override;
  ProcessExtension(const ProcessExtension&) = delete;
  ProcessExtension& operator=(const ProcessExtension&) = delete;

  ExtensionRun run(foundation::Date at, const std::vector<foundation::Json>& requests) override;
  foundation::Json processes() const override;

  void setLifetime(ExtensionLifetime lifetime);
  const ExtensionLifetime& lifetime() const { return options_.lifetime; }
  // Ends the kept process, if any, with `why` (the device stops, the build changed...).
  void end(const std::string& why);
  // Ends a kept process that has waited `idle` or longer by `now` (in the device's time);
  // whether it ended one.
  bool endIdle(foundation::Date now);
  // How many processes were started.
  int starts() const { return starts_; }
  // Whether the extension on disk (its executable, its bundle's Info.plist, the device's
  // installed copy) changed since the last time this was asked; the first call only looks.
  bool changedOnDisk();

 private:
  struct Kept;
  // Why the kept process may not take a run at `at`; nothing when it may.
  std::optional<std::string> retire(foundation::Date at) const;
  std::optional<std::string> start(foundation::Date at);
  // The device's settings a process started now gets (its clock aside).
  std::vector<std::string> deviceSettings() const;
  // The files that tell a rebuilt or reinstalled extension, as they are now.
  std::string identityOnDisk() const;
  void readOutput(ExtensionRun& run);
  ExtensionProcessRecord& record();

  ProcessExtensionOptions options_;
  std::unique_ptr<Kept> kept_;
  std::deque<ExtensionProcessRecord> records_;  // the latest few
  int starts_ = 0;
  std::optional<std::string> seenOnDisk_;
};

}  // namespace timelineservice
