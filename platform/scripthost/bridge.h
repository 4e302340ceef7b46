// The bridge: one JavaScriptCore context running the app's script bundle, with the registered
// native modules offered to it as `NativeModules.<name>`, the app registry through which the
// bundle names its root component, the Linking events of opened URLs, console output to the
// log, and timers on the main queue. What the script throws and nobody catches (in a timer, a
// promise job, an event listener) is reported, never fatal: the context goes on running.
//
// Created by the base application delegate at launch; used only on the main queue's thread.
// The engine runs promise jobs at the end of every entry into it, so once a call returns its
// promise callbacks have run; drainJobs() also runs what the main queue holds (events,
// timers), which makes tests deterministic.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/clock.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "foundation/log.h"
#include "scripthost/native_module.h"
#include "uikit/application.h"
#include "uikit/main_queue.h"

namespace scripthost {

struct BridgeState;

struct BridgeOptions {
  std::optional<std::string> bundlePath;  // the script bundle; nothing when it has no location
  std::optional<uikit::LaunchOptions> launchOptions;
  ModuleServices services;
  uikit::MainQueue& mainQueue;
  // The device's clock for the script's Date; nothing: the engine's own (the system's) time.
  const foundation::Clock* clock = nullptr;
  const ModuleRegistry* registry = &ModuleRegistry::global();
  // Where an uncaught script error is also written, with its file, line and column (the
  // device's system log); nothing: the module log alone.
  foundation::LogSink* systemLog = nullptr;
};

class Bridge {
 public:
  explicit Bridge(BridgeOptions options);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Reads and evaluates the bundle. An Error when it has no location, cannot be read, or
  // throws; the bridge stays usable (modules, evaluate) either way.
  foundation::Result<void> loadBundle();
  bool loaded() const;
  const std::optional<foundation::Error>& loadError() const;

  // Runs the component registered under `moduleName` with
  // {"rootTag": tag, "initialProps": initialProps}; its result as JSON, or what it threw.
  foundation::Result<foundation::Json> runApplication(const std::string& moduleName,
                                                      const foundation::Json& initialProps,
                                                      int rootTag);

  // Hands an event to the script's listeners (Linking "url" events) from the main queue.
  void emitEvent(std::string type, foundation::Json payload);

  // Evaluates `source` as a script; its completion value as JSON (undefined: null).
  foundation::Result<foundation::Json> evaluate(std::string_view source,
                                                std::string_view sourceURL = "eval");

  // Runs the main queue until nothing is left for the script side to do.
  void drainJobs();

  uikit::MainQueue& mainQueue() const;
  const std::optional<uikit::LaunchOptions>& launchOptions() const;

 private:
  friend class ScriptCallDriver;  // calls into the context with its own argument values
  std::shared_ptr<BridgeState> state_;
};

}  // namespace scripthost
