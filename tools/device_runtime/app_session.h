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

// The host app as a device that keeps running keeps it: launched when an event needs it and it
// does not run, then kept between events, living by the device clock, until the device ends it
// (a new language, the device stopping) or it ends itself. What it prints lands in `capture`.
class AppHost {
 public:
  AppHost(Device& device, std::vector<std::string>* capture)
      : device_(device), capture_(capture) {}
  ~AppHost();

  // WidgetDataManager.METHOD with the values of the script expressions, in the foreground or
  // the background; the reply's result.
  foundation::Json call(const std::string& method, const foundation::Json& expressions,
                        AppState state = AppState::kForeground, int refusalStatus = 1);
  // A link opened by the system (a tap): the running app opens it; an app that does not run is
  // launched with it in its launch options.
  void openURL(const std::string& url);
  // `open` or `continue` delivered to the app, launched first when it does not run.
  void deliver(const std::string& verb, const std::string& url);
  // A launch: nothing more when it runs already.
  void launch(const std::optional<std::string>& url);
  // The device clock moved: a running app follows it.
  void clockMoved();
  // Ends the app when it runs (waiting until its script side is idle).
  void end();
  bool running() const { return session_ != nullptr; }
  // Whether the script the app runs (the installed one, else the one it shipped with) changed
  // on disk since the running app was launched.
  bool scriptChanged() const;
  int launches() const { return launches_; }

 private:
  // The running app with an interaction begun in `state`; `launched` tells whether it was
  // launched for it (with `launchURL`).
  AppSession& session(AppState state, const std::optional<std::string>& launchURL,
                      bool& launched);
  // Runs an exchange with the app; an app that failed it is ended, so that the next event
  // launches a new one.
  template <typename Work>
  auto exchange(Work work) -> decltype(work());

  Device& device_;
  std::vector<std::string>* capture_;
  std::unique_ptr<AppSession> session_;
  std::string scriptAtLaunch_;
  int launches_ = 0;
};

}  // namespace simdevice
