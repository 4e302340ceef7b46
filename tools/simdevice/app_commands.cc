// `simdevice app ...` and `simdevice syslog`: the operating system's side of the host app.
// Each app command launches calmoraappv2 (found beside simdevice) as a child process, waits
// until its script has loaded and settled, delivers its one event over the device channel,
// waits until the script side is idle again and ends the app. The app's log lines reach
// standard output directly, since the child shares it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "command_registry.h"
#include "extension_service.h"
#include "uikit/application_main.h"
#include "uikit/device_channel.h"

extern char** environ;

namespace simdevice {
namespace {

using foundation::Json;
using namespace std::chrono_literals;

constexpr const char* kAppExecutable = "calmoraappv2";
constexpr const char* kBridgeModule = "WidgetDataManager";
constexpr auto kStartTimeout = 20s;
constexpr auto kRequestTimeout = 60s;
constexpr auto kExitTimeout = 5s;

constexpr const char* kUsage =
    "usage: simdevice app launch [--url URL]\n"
    "       simdevice app open URL\n"
    "       simdevice app continue URL\n"
    "       simdevice app call METHOD [ARG ...]   (each ARG a JavaScript expression)";

CommandError usage(const std::string& problem) { return CommandError{problem + "\n" + kUsage, 2}; }

std::string appExecutablePath() { return simdeviceDirectory() + "/" + kAppExecutable; }

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// One run of the host app: started on construction, ended (politely, then by force) at the
// latest on destruction, so that no command leaves an app behind.
class AppSession {
 public:
  AppSession(Device& device, const std::optional<std::string>& launchURL) {
    std::string path = appExecutablePath();
    if (access(path.c_str(), X_OK) != 0) {
      throw CommandError{"the host app is missing: " + path + " (build the calmoraappv2 target)"};
    }
    std::vector<std::string> args = {path};
    if (launchURL) {
      args.push_back(uikit::kLaunchURLArgument);
      args.push_back(*launchURL);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      throw CommandError{"cannot start " + path};
    }
    try {
      connect(device.layout().controlSocket());
    } catch (...) {
      terminate();  // a constructor that throws gets no destructor
      throw;
    }
  }

  ~AppSession() { terminate(); }

  void terminate() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waitFor(kExitTimeout)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // `refusalStatus`: the exit status when the app refuses the request itself (a method or an
  // argument the command line got wrong is a usage error).
  Json request(Json request, int refusalStatus = 1) {
    auto reply = client_->request(std::move(request), kRequestTimeout);
    if (!reply.ok()) {
      throw CommandError{"calmoraappv2: " + reply.error().localizedDescription, refusalStatus};
    }
    return std::move(reply).value();
  }

  // The script must have loaded; then its start-up work runs to its end.
  void awaitLoadedAndIdle() {
    Json status = request({{"op", "script-status"}});
    if (!status.value("loaded", false)) {
      std::string why = status.value("error", Json(nullptr)).is_string()
                            ? status["error"].get<std::string>()
                            : std::string("unknown reason");
      throw CommandError{"calmoraappv2: the script did not load: " + why};
    }
    request({{"op", "idle"}});
  }

  // Waits until the script side is idle, then ends the app and checks how it ended.
  void finish() {
    request({{"op", "idle"}});
    request({{"op", "quit"}});
    client_.reset();
    if (!waitFor(kExitTimeout)) throw CommandError{"calmoraappv2 did not end when asked"};
    if (!WIFEXITED(status_) || WEXITSTATUS(status_) != 0) {
      throw CommandError{"calmoraappv2 ended with " + describeStatus(status_)};
    }
  }

 private:
  void connect(const std::string& socketPath) {
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    std::string lastProblem = "no answer";
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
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
      lastProblem = client.error().localizedDescription;
      std::this_thread::sleep_for(10ms);
    }
    throw CommandError{"calmoraappv2 did not open its device channel: " + lastProblem};
  }

  bool waitFor(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t done = waitpid(pid_, &status_, WNOHANG);
      if (done == pid_ || done < 0) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  pid_t pid_ = -1;
  int status_ = 0;
  std::unique_ptr<uikit::DeviceChannelClient> client_;
};

int runLaunch(Device& device, const std::optional<std::string>& url) {
  AppSession app(device, url);
  app.awaitLoadedAndIdle();
  app.finish();
  return 0;
}

// `open` and `continue`: the event goes to the running app once its script has loaded.
int runDeliver(Device& device, const std::string& verb, const std::string& url) {
  if (url.empty()) throw usage("app " + verb + ": needs exactly one URL");
  AppSession app(device, std::nullopt);
  app.awaitLoadedAndIdle();
  app.request({{"op", verb}, {"url", url}});
  app.finish();
  return 0;
}

int runCall(Device& device, const std::vector<std::string>& args) {
  if (args.empty()) throw usage("app call: missing METHOD");
  std::string method = args.front();
  Json expressions = Json::array();
  for (size_t i = 1; i < args.size(); ++i) expressions.push_back(args[i]);
  AppSession app(device, std::nullopt);
  app.awaitLoadedAndIdle();
  auto reply = app.request(
      {{"op", "call"}, {"module", kBridgeModule}, {"method", method}, {"args", expressions}},
      /*refusalStatus=*/2);
  app.finish();
  device.writeResult(reply.value("result", Json(nullptr)));
  return 0;
}

int runSyslog(Device& device) {
  std::ifstream log(device.layout().systemLog(), std::ios::binary);
  if (!log) return 0;  // nothing logged yet
  std::string line;
  while (std::getline(log, line)) std::cout << line << "\n";
  std::cout.flush();
  return 0;
}

// "--out FILE" may follow the verb; it is the device's global option, not an argument.
std::vector<std::string> takeOutOption(Device& device, std::vector<std::string> args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--out") {
      device.options.out = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  return args;
}

void install(CLI::App& cli, Device& device) {
  auto* app = cli.add_subcommand("app", "launch the host app, open links in it, call its bridge");
  app->footer(kUsage);
  app->require_subcommand(1);

  auto url = std::make_shared<std::optional<std::string>>();
  auto* launch = app->add_subcommand("launch", "cold-launch the app, with a link if given");
  launch->add_option("--url", *url, "the link in the launch options")->option_text("URL");
  launch->callback([&device, url] { device.run([&] { return runLaunch(device, *url); }); });

  for (const char* verb : {"open", "continue"}) {
    auto link = std::make_shared<std::string>();
    auto* cmd = app->add_subcommand(verb, std::string(verb) == "open"
                                              ? "open a link in the running app"
                                              : "continue a user activity with a link");
    cmd->add_option("URL", *link, "the link");
    cmd->callback([&device, link, verb = std::string(verb)] {
      device.run([&] { return runDeliver(device, verb, *link); });
    });
  }

  auto* call = app->add_subcommand(
      "call",
      "call WidgetDataManager.METHOD with ARG script expressions; the result goes to --out");
  call->footer("usage: simdevice app call METHOD [ARG ...]   (each ARG a JavaScript expression)");
  // Script expressions such as -1 are arguments, not options: they are parsed here.
  call->prefix_command();
  call->fallthrough(false);
  call->callback([call, &device] {
    auto args = takeOutOption(device, call->remaining());
    device.run([&] { return runCall(device, args); });
  });

  auto* syslog = cli.add_subcommand("syslog", "print the device's system log, oldest first");
  syslog->callback([&device] { device.run([&] { return runSyslog(device); }); });
}

SIMDEVICE_COMMANDS(install);

}  // namespace
}  // namespace simdevice
