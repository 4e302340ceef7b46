/*
 * Runs the host app as a child process and drives it over its device channel. AppSession starts
 * the executable, retries the channel until that same pid answers, and sends every request through
 * request(), which turns a failed reply into a CommandError. A foreground interaction's span runs
 * from the journal size when it begins to the size when it ends, and noteForegroundSpan records it
 * at most once. AppHost keeps at most one AppSession: session() launches one when none runs and
 * waits until its script has loaded and is idle. Every event goes through exchange(), which drops
 * the session after a CommandError so that the next event launches a new app.
 */
#include "app_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "extension_service.h"
#include "foundation/file_system.h"
#include "foundation/json.h"
#include "foundation/processes.h"
#include "timeline_service/timeline_service.h"
#include "uikit/application_main.h"

namespace simdevice {
namespace {

using foundation::Json;
using namespace std::chrono_literals;

constexpr const char* kAppExecutable = "calmoraappv2";
constexpr const char* kBridgeModule = "WidgetDataManager";
// connect() keeps retrying the channel this long before giving up.
constexpr auto kStartTimeout = 20s;
constexpr auto kRequestTimeout = 60s;
// How long a SIGTERM or a quit request gets before waitFor reports failure; terminate() then uses
// SIGKILL.
constexpr auto kExitTimeout = 5s;

std::string appExecutablePath() { return simdeviceDirectory() + "/" + kAppExecutable; }

// The script the app would load now, as the device tells one from the next: the installed
// script when there is one, else the shipped one, with its identity and last change.
std::string scriptIdentity(const device::ContainerLayout& layout) {
  std::string identity;
  // Both candidates go into the string, so a change in the version reported for either file
  // changes the identity that scriptChanged compares, e.g. "A:v1;B:v2;".
  for (const std::string& path : {layout.installedApp() + "/main.jsbundle",
                                  appExecutablePath() + ".app/main.jsbundle"}) {
    identity += path + ":" + foundation::fileVersion(path) + ";";
  }
  return identity;
}

// Decodes a waitpid-style status; a child killed by SIGKILL gives "signal 9", a clean exit gives
// "exit status 0".
std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

AppSession::AppSession(Device& device, const std::optional<std::string>& launchURL, AppState state,
                       std::vector<std::string>* capture)
    : device_(device), state_(state), capture_(capture) {
  // Journal size before the app runs: the start of the first foreground span.
  journalAtLaunch_ = timelineservice::journalSize(device.layout());
  std::string path = appExecutablePath();
  // Checked before starting, so a missing build fails with a message that names the target.
  if (access(path.c_str(), X_OK) != 0) {
    throw CommandError{"the host app is missing: " + path + " (build the calmoraappv2 target)"};
  }
  foundation::ProcessSpec spec{.executable = path};
  if (launchURL) spec.arguments = {uikit::kLaunchURLArgument, *launchURL};
  // With a capture vector, stdout goes to a file under Run, which collectOutput reads a piece at a
  // time.
  if (capture_) {
    device::makeDirectories(device.layout().root + "/Run");
    capturePath_ = device.layout().root + "/Run/calmoraappv2.out";
    spec.stdoutPath = capturePath_;
  }
  auto started = foundation::Processes::real().start(spec);
  if (!started) throw CommandError{started.error().localizedDescription};
  pid_ = started.value();
  try {
    connect(device.layout().controlSocket());
  } catch (...) {
    terminate();  // a constructor that throws gets no destructor
    throw;
  }
}

AppSession::~AppSession() {
  // After terminate() pid_ is -1 on every path, so collectOutput then also takes the last
  // unfinished line and removes the capture file.
  terminate();
  noteForegroundSpan();
  collectOutput();
}

void AppSession::collectOutput() {
  if (capturePath_.empty()) return;
  std::ifstream printed(capturePath_, std::ios::binary);
  // Resume after the bytes already passed on, so each line reaches the capture only once.
  printed.seekg(captured_);
  for (std::string line; std::getline(printed, line);) {
    if (printed.eof() && pid_ > 0) break;  // a line still being written: the next collection's
    captured_ = printed.tellg();
    std::cout << line << "\n";
    capture_->push_back(std::move(line));
  }
  std::cout.flush();
  // While the app runs, the file is kept for the next collection; once it has ended, clearing
  // capturePath_ makes later calls return at once.
  if (pid_ > 0) return;
  ::unlink(capturePath_.c_str());
  capturePath_.clear();
}

void AppSession::beginInteraction(AppState state) {
  state_ = state;
  // A new interaction's span starts at the current journal size, so reload requests from earlier
  // interactions are not counted again.
  journalAtLaunch_ = timelineservice::journalSize(device_.layout());
}

void AppSession::endInteraction() {
  // The idle request returns once the script side has settled, so the span recorded next covers
  // what this interaction requested.
  request({{"op", "idle"}});
  noteForegroundSpan();
  collectOutput();
}

void AppSession::moveClock(const device::DeviceClockSetting& setting) {
  request({{"op", "clock"}, {"setting", setting.toJson()}});
}

void AppSession::terminate() {
  if (pid_ <= 0) return;
  foundation::ignoreResult(foundation::Processes::real().signal(pid_, SIGTERM),
                           "an app already gone is what we want");
  // SIGTERM first so the app can end by itself; waitFor clears pid_ when it does.
  if (!waitFor(kExitTimeout)) {
    foundation::ignoreResult(foundation::Processes::real().signal(pid_, SIGKILL),
                             "an app already gone is what we want");
    // Reaps the killed child so that no zombie is left; the result is not checked.
    foundation::Processes::real().wait(pid_, std::chrono::hours(1));
    pid_ = -1;
  }
}

Json AppSession::request(Json request, int refusalStatus) {
  auto reply = client_->request(std::move(request), kRequestTimeout);
  if (!reply.ok()) {
    throw CommandError{"calmoraappv2: " + reply.error().localizedDescription, refusalStatus};
  }
  return std::move(reply).value();
}

void AppSession::awaitLoadedAndIdle() {
  Json status = request({{"op", "script-status"}});
  // A missing "loaded" counts as not loaded, and an "error" that is not a string gives "unknown
  // reason".
  if (!status.value("loaded", false)) {
    std::string why = status.value("error", Json(nullptr)).is_string()
                          ? status["error"].get<std::string>()
                          : std::string("unknown reason");
    throw CommandError{"calmoraappv2: the script did not load: " + why};
  }
  // Lets the script's start-up work finish before any event is delivered.
  request({{"op", "idle"}});
}

void AppSession::finish() {
  // Idle before quit, so that work started by the last event finishes before the app is asked to
  // end.
  request({{"op", "idle"}});
  request({{"op", "quit"}});
  client_.reset();
  if (!waitFor(kExitTimeout)) throw CommandError{"calmoraappv2 did not end when asked"};
  noteForegroundSpan();  // before the device takes the reload requests the app made
  // Only a normal exit with status 0 passes; a signal or a non-zero status throws.
  if (!WIFEXITED(status_) || WEXITSTATUS(status_) != 0) {
    throw CommandError{"calmoraappv2 ended with " + describeStatus(status_)};
  }
}

void AppSession::connect(const std::string& socketPath) {
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::string lastProblem = "no answer";
  while (std::chrono::steady_clock::now() < deadline) {
    // A zero-timeout wait shows whether the child has already ended, so a crash at start-up is
    // reported at once instead of after kStartTimeout.
    if (auto ended = foundation::Processes::real().wait(pid_, 0ms)) {
      status_ = *ended;
      pid_ = -1;
      throw CommandError{"calmoraappv2 ended before it served the device (" +
                         describeStatus(status_) + ")"};
    }
    // Only the process started here counts: a stale app on the same socket is not ours.
    auto client = uikit::DeviceChannelClient::connect(socketPath, pid_);
    if (client.ok()) {
      client_ = std::move(client).value();
      return;
    }
    // The last connection error is kept for the final message; attempts repeat every 10 ms until
    // the deadline.
    lastProblem = client.error().localizedDescription;
    std::this_thread::sleep_for(10ms);
  }
  throw CommandError{"calmoraappv2 did not open its device channel: " + lastProblem};
}

bool AppSession::waitFor(std::chrono::milliseconds timeout) {
  // On success the status is kept and pid_ is cleared, which makes a later terminate() return at
  // once; on timeout nothing changes.
  auto ended = foundation::Processes::real().wait(pid_, timeout);
  if (!ended) return false;
  status_ = *ended;
  pid_ = -1;
  return true;
}

Json AppSession::callBridge(const std::string& method, const Json& expressions, int refusalStatus) {
  auto reply = request(
      {{"op", "call"}, {"module", kBridgeModule}, {"method", method}, {"args", expressions}},
      refusalStatus);
  // A reply without "result" yields JSON null.
  return reply.value("result", Json(nullptr));
}

void AppSession::noteForegroundSpan() {
  // Only foreground spans are recorded; switching to background afterwards keeps endInteraction
  // and the destructor from recording the same span twice.
  if (state_ != AppState::kForeground) return;
  timelineservice::recordForegroundSpan(device_.layout(), journalAtLaunch_,
                                        timelineservice::journalSize(device_.layout()));
  state_ = AppState::kBackground;  // once
}

AppHost::~AppHost() {
  try {
    end();
  } catch (const CommandError&) {
    // Ending the device ends the app however it went.
  }
}

AppSession& AppHost::session(AppState state, const std::optional<std::string>& launchURL,
                             bool& launched) {
  // True exactly when no session existed; a new session is loaded and idle before the caller's
  // request is sent, and launches_ counts each start.
  launched = !session_;
  if (!session_) {
    // Taken before the launch, so a script written while the app starts still shows up in
    // scriptChanged.
    scriptAtLaunch_ = scriptIdentity(device_.layout());
    session_ = std::make_unique<AppSession>(device_, launchURL, state, capture_);
    ++launches_;
    session_->awaitLoadedAndIdle();
  } else {
    session_->beginInteraction(state);
  }
  return *session_;
}

template <typename Work>
auto AppHost::exchange(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const CommandError&) {
    session_.reset();  // ends the process; the next event launches the app again
    throw;
  }
}

Json AppHost::call(const std::string& method, const Json& expressions, AppState state,
                   int refusalStatus) {
  return exchange([&] {
    bool launched = false;
    AppSession& app = session(state, std::nullopt, launched);
    Json result = app.callBridge(method, expressions, refusalStatus);
    app.endInteraction();
    return result;
  });
}

void AppHost::openURL(const std::string& url) {
  exchange([&] {
    bool launched = false;
    AppSession& app = session(AppState::kForeground, url, launched);
    // A freshly launched app already got the URL in its launch arguments, so only an app that was
    // already running gets an open request.
    if (!launched) app.request({{"op", "open"}, {"url", url}});
    app.endInteraction();
  });
}

void AppHost::deliver(const std::string& verb, const std::string& url) {
  exchange([&] {
    bool launched = false;
    AppSession& app = session(AppState::kForeground, std::nullopt, launched);
    // Sent even to an app just launched, which received no URL in its launch options.
    app.request({{"op", verb}, {"url", url}});
    app.endInteraction();
  });
}

void AppHost::launch(const std::optional<std::string>& url) {
  exchange([&] {
    bool launched = false;
    AppSession& app = session(AppState::kForeground, url, launched);
    // A running app only goes through the interaction; the url matters only for a cold launch.
    app.endInteraction();
  });
}

bool AppHost::scriptChanged() const {
  // False whenever no app runs, whatever the files on disk say.
  return session_ && scriptIdentity(device_.layout()) != scriptAtLaunch_;
}

void AppHost::clockMoved() {
  if (!session_) return;
  exchange([&] { session_->moveClock(device_.deviceClock().setting()); });
}

void AppHost::end() {
  if (!session_) return;
  // session_ is emptied before finish(), so when finish() throws, no session is left and the
  // AppSession destructor still ends the process.
  std::unique_ptr<AppSession> app = std::move(session_);
  app->finish();
}

}  // namespace simdevice
