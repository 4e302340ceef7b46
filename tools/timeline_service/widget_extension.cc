/*
 * Runs the widget extension as a real process for each batch of requests at a moment of device
 * time, keeping or replacing that process according to the lifetime. run() first asks retire()
 * whether a kept process may serve this moment; the reasons are idleness, changed files on disk or
 * changed settings. If not, run() ends that process, then start()s one when none is kept, and
 * sends the batch request by request, each stamped with the moment. The one kept process lives in
 * kept_, and records_ holds a bounded history whose entry for it is reached by index through
 * record(), so record() is valid only while a process is kept. Printed lines are read from a
 * scratch file, starting at a remembered offset.
 */
#include "widget_extension.h"

#include "duration.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "device/device_environment.h"
#include "foundation/file_system.h"
#include "foundation/json.h"
#include "widgetkit/extension_channel.h"

namespace timelineservice {

using foundation::Json;

Json WidgetExtension::processes() const { return Json::array(); }

// running is derived rather than stored: a record counts as running exactly while it has no
// endedBecause.
Json ExtensionProcessRecord::toJson() const {
  return Json{{"id", id},
              {"startedAt", foundation::iso8601(startedAt)},
              {"requests", requests},
              {"running", !endedBecause.has_value()},
              {"endedBecause", endedBecause ? Json(*endedBecause) : Json(nullptr)}};
}

namespace {

// What the device looks at to tell that the extension on disk is no longer the one a process
// runs: the file's identity and its last change.
std::string fileIdentity(const std::string& path) {
  return path + ":" + foundation::fileVersion(path);
}

// Joins the executable, its bundle's Info.plist and, with a container, the installed copy's
// Info.plist, so a change to any of them yields a different string for retire() and
// changedOnDisk() to compare.
std::string extensionIdentity(const std::string& executable, const std::string& container) {
  // The bundle beside it (the build's resources) or the device's installed copy, whose
  // Info.plist a process reads once.
  std::string identity = fileIdentity(executable) + "|" + fileIdentity(executable + ".appex/Info.plist");
  if (!container.empty()) {
    identity += "|" + fileIdentity(device::ContainerLayout{container}.installedExtension() +
                                   "/Info.plist");
  }
  return identity;
}

// The settings a process started now gets, but its clock: every request names its moment.
std::vector<std::string> withoutClock(std::vector<std::string> settings) {
  // Drops entries that set the now or clock variable (NAME=...) or give the name alone, keeping
  // every other setting in order; start() then appends its own now and clock entries.
  std::erase_if(settings, [](const std::string& change) {
    for (std::string_view name : {device::kEnvNow, device::kEnvClock}) {
      if (change == name || change.starts_with(std::string(name) + "=")) return true;
    }
    return false;
  });
  return settings;
}

constexpr size_t kProcessRecords = 32;

}  // namespace

// Owns the kept process and its scratch log; destroying it through kept_.reset() removes the log
// file, so output must be read before the reset.
struct ProcessExtension::Kept {
  std::unique_ptr<widgetkit::ExtensionProcess> process;
  std::string logPath;
  std::streamoff logOffset = 0;
  std::string identity;
  std::vector<std::string> settings;
  foundation::Date lastRequestAt;
  // Index into records_ of this process's record; it stays valid because records are trimmed only
  // in start(), when no process is kept.
  size_t record = 0;

  ~Kept() {
    if (!logPath.empty()) ::unlink(logPath.c_str());
  }
};

ProcessExtension::ProcessExtension(ProcessExtensionOptions options)
    : options_(std::move(options)) {}

ProcessExtension::~ProcessExtension() { end("the device stopped"); }

void ProcessExtension::setLifetime(ExtensionLifetime lifetime) {
  options_.lifetime = lifetime;
  // Under fresh no process may outlive a run, so a kept one is ended now rather than at its next
  // run.
  if (lifetime.mode == ExtensionLifetime::Mode::kFresh) end("the device now starts one per request");
}

ExtensionProcessRecord& ProcessExtension::record() { return records_.at(kept_->record); }

void ProcessExtension::end(const std::string& why) {
  if (!kept_) return;
  const widgetkit::ProcessExit& exit = kept_->process->finish();
  // A clean finish or a plain exit keeps the reason as given; otherwise the exit's description is
  // appended after "; it ".
  record().endedBecause = exit.clean() || exit.exited ? why : why + "; it " + exit.description();
  kept_.reset();
}

bool ProcessExtension::endIdle(foundation::Date now) {
  if (!kept_ || options_.lifetime.mode != ExtensionLifetime::Mode::kIdle) return false;
  // Example: with idleSeconds 600 and the last request at 1000 s, the process stays at 1599 and
  // ends at 1600.
  if (now.secondsSince1970 - kept_->lastRequestAt.secondsSince1970 <
      options_.lifetime.idleSeconds) {
    return false;
  }
  end("idle for " + durationText(options_.lifetime.idleSeconds));
  return true;
}

// Called only with a kept process; the checks run in order, so idleness is reported ahead of a
// change on disk or in settings.
std::optional<std::string> ProcessExtension::retire(foundation::Date at) const {
  if (options_.lifetime.mode == ExtensionLifetime::Mode::kIdle &&
      at.secondsSince1970 - kept_->lastRequestAt.secondsSince1970 >=
          options_.lifetime.idleSeconds) {
    return "idle for " + durationText(options_.lifetime.idleSeconds);
  }
  if (identityOnDisk() != kept_->identity) return "the installed extension changed";
  if (deviceSettings() != kept_->settings) return "the device's settings changed";
  return std::nullopt;
}

std::optional<std::string> ProcessExtension::start(foundation::Date at) {
  auto kept = std::make_unique<Kept>();
  // The pid and the next start number keep each process's log name apart; starts_ grows only after
  // a successful launch, so a failed attempt's name is used again.
  kept->logPath = options_.scratchDir + "/extension-" + std::to_string(::getpid()) + "-" +
                  std::to_string(starts_ + 1) + ".out";
  kept->settings = deviceSettings();
  kept->identity = identityOnDisk();
  // It starts at the moment of its first run; every request then names its own.
  std::vector<std::string> environment = kept->settings;
  environment.push_back(std::string(device::kEnvNow) + "=" + foundation::iso8601(at));
  environment.push_back(device::kEnvClock);
  widgetkit::ExtensionLaunch launch{
      .executable = options_.executable,
      .deadline = options_.deadline,
      .environment = std::move(environment),
      .stdoutPath = kept->logPath,
      .memoryLimitKiB = options_.memoryLimitKiB,
      .processes = options_.processes,
  };
  auto process = widgetkit::ExtensionProcess::launch(launch);
  if (!process) {
    return "cannot start the widget extension " + options_.executable + ": " +
           process.error().localizedDescription;
  }
  kept->process = std::move(process).value();
  ++starts_;
  while (records_.size() >= kProcessRecords) records_.pop_front();
  // At most 32 records are held, with the oldest dropped first; the index is taken after that
  // trim.
  records_.push_back(ExtensionProcessRecord{
      .id = kept->process->pid(), .startedAt = at, .requests = 0, .endedBecause = std::nullopt});
  kept->record = records_.size() - 1;
  kept_ = std::move(kept);
  return std::nullopt;
}

void ProcessExtension::readOutput(ExtensionRun& run) {
  std::ifstream printed(kept_->logPath, std::ios::binary);
  printed.seekg(kept_->logOffset);
  std::string line;
  while (std::getline(printed, line)) {
    if (printed.eof()) break;  // a line still being written is read with the next run
    // The offset advances only past complete lines, so a partial last line is read again from its
    // start next time.
    kept_->logOffset = printed.tellg();
    if (options_.echo) options_.echo->writeLine(line);
    run.log.push_back(std::move(line));
  }
}

ExtensionRun ProcessExtension::run(foundation::Date at, const std::vector<Json>& requests) {
  ExtensionRun run;
  const auto started = std::chrono::steady_clock::now();
  if (kept_) {
    // A kept process that may not serve this moment is ended before a new one is considered.
    if (auto why = retire(at)) end(*why);
  }
  if (!kept_) {
    if (auto failure = start(at)) {
      run.failure = *failure;
      return run;
    }
  }
  run.process = kept_->process->pid();
  // Set before the batch, so idleness counts from this run's moment whatever its outcome.
  kept_->lastRequestAt = at;
  for (Json request : requests) {
    // request is a copy, so the caller's requests stay without the now field.
    request["now"] = foundation::iso8601(at);
    auto reply = kept_->process->request(request);
    if (!reply) {
      run.failure = "the widget extension " + kept_->process->exit()->description();
      break;
    }
    ++record().requests;
    run.replies.push_back(std::move(reply).value());
  }
  run.peakDirtyKiB = kept_->process->takePeakDirtyKiB();
  run.peakResidentKiB = widgetkit::peakResidentKiB(kept_->process->pid()).value_or(0);
  // A failed request or the fresh lifetime ends the process here. Its exit report can raise the
  // peaks and says whether it went over the memory limit. Output is read after finish, so the
  // ended process's lines are taken before reset removes the log.
  if (run.failure || options_.lifetime.mode == ExtensionLifetime::Mode::kFresh) {
    const widgetkit::ProcessExit& exit = kept_->process->finish();
    if (!run.failure && !exit.clean()) {
      run.failure = "the widget extension answered, then " + exit.description();
    }
    run.peakDirtyKiB = std::max(run.peakDirtyKiB, exit.peakDirtyKiB);
    run.peakResidentKiB = std::max(run.peakResidentKiB, exit.maxRssKiB);
    run.overMemoryLimit = exit.overMemoryLimit;
    readOutput(run);
    record().endedBecause =
        run.failure ? "it " + exit.description() : "the device ends one after each run (fresh)";
    kept_.reset();
  } else {
    readOutput(run);
  }
  run.durationMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return run;
}

std::vector<std::string> ProcessExtension::deviceSettings() const {
  return options_.settings ? withoutClock(options_.settings()) : std::vector<std::string>{};
}

std::string ProcessExtension::identityOnDisk() const {
  return extensionIdentity(options_.executable, options_.container);
}

bool ProcessExtension::changedOnDisk() {
  std::string now = identityOnDisk();
  // The first call only stores the identity and reports false; later calls compare with the one
  // stored before.
  const bool changed = seenOnDisk_ && *seenOnDisk_ != now;
  seenOnDisk_ = std::move(now);
  return changed;
}

Json ProcessExtension::processes() const {
  Json list = Json::array();
  for (const auto& r : records_) list.push_back(r.toJson());
  return list;
}

}  // namespace timelineservice
