// What a Bridge shares with the engine's callbacks and with the drivers that call into its
// context (script_call_driver.h). Internal to the script host; main queue's thread only.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripthost/bridge.h"
#include "scripthost/js_values.h"

namespace scripthost {

struct BridgeState {
  explicit BridgeState(BridgeOptions o) : options(std::move(o)) {}

  BridgeOptions options;
  JSGlobalContextRef ctx = nullptr;
  std::vector<std::unique_ptr<NativeModule>> modules;
  JSObjectRef emitter = nullptr;       // protected while the state lives
  JSObjectRef callAndAwait = nullptr;  // protected while the state lives
  bool loaded = false;
  std::optional<foundation::Error> loadError;

  struct Timer {
    uikit::MainQueue::TimerId queueTimer;
    JSObjectRef callback;
    std::vector<JSValueRef> arguments;
  };
  std::map<int64_t, Timer> timers;
  int64_t nextTimer = 1;

  void report(const std::string& what, JSValueRef exception) {
    const std::string line = "[ScriptHost] " + what + ": " + js::describeException(ctx, exception);
    options.services.log.writeLine(line);
    if (options.systemLog) options.systemLog->writeLine(line);
  }

  void releaseTimer(Timer& timer) {
    JSValueUnprotect(ctx, timer.callback);
    for (JSValueRef argument : timer.arguments) JSValueUnprotect(ctx, argument);
  }

  void fireTimer(int64_t id) {
    auto it = timers.find(id);
    if (it == timers.end()) return;
    Timer timer = std::move(it->second);
    timers.erase(it);
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(ctx, timer.callback, nullptr, timer.arguments.size(),
                           timer.arguments.data(), &exception);
    if (exception) report("Uncaught exception in a timer", exception);
    releaseTimer(timer);
  }
};

}  // namespace scripthost
