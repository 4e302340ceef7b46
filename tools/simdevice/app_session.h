// One run of the host app calmoraappv2 (found beside simdevice) as the device starts it: a
// child process whose script is loaded and settled before any event is delivered over the
// device channel, ended once the script side is idle. A run in the foreground marks the reload
// requests it makes as free of the widgets' refresh budget; a background run (as from a
// background task) does not. Used by the app, tap and run commands; simdevice's one thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "foundation/json_fwd.h"
#include "uikit/device_channel.h"

namespace simdevice {

enum class AppState { kForeground, kBackground };

class AppSession {
 public:
  // Starts the app (a cold launch with `launchURL` in its launch options when given) and waits
  // for its device channel. Throws CommandError when it cannot. With `capture`, what the app
  // prints is also kept there (and printed once the app ended).
  AppSession(Device& device, const std::optional<std::string>& launchURL,
             AppState state = AppState::kForeground, std::vector<std::string>* capture = nullptr);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  // `refusalStatus`: the exit status when the app refuses the request itself.
  foundation::Json request(foundation::Json request, int refusalStatus = 1);
  // The script must have loaded; then its start-up work runs to its end.
  void awaitLoadedAndIdle();
  // Waits until the script side is idle, then ends the app and checks how it ended.
  void finish();

  // Calls WidgetDataManager.METHOD with the values of the script expressions; the reply's
  // result ({"resolved": V} or {"rejected": {...}}).
  foundation::Json callBridge(const std::string& method, const foundation::Json& expressions,
                              int refusalStatus = 1);

  // An app the device keeps running between events: each event starts an interaction in the
  // foreground or the background, and ending it waits until the script side is idle, marks
  // the reload requests it made while in the foreground, and collects what it printed.
  void beginInteraction(AppState state);
  void endInteraction();
  // The device's clock moved: the running app lives by the new one.
  void moveClock(const device::DeviceClockSetting& setting);

 private:
  void connect(const std::string& socketPath);
  bool waitFor(std::chrono::milliseconds timeout);
  void terminate();
  void noteForegroundSpan();
  void collectOutput();

  Device& device_;
  AppState state_;
  std::vector<std::string>* capture_;
  std::string capturePath_;
  std::streamoff captured_ = 0;  // how much of the capture file was read
  uint64_t journalAtLaunch_ = 0;
  pid_t pid_ = -1;
  int status_ = 0;
  std::unique_ptr<uikit::DeviceChannelClient> client_;
};

}  // namespace simdevice
