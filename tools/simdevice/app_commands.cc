// `simdevice app ...` and `simdevice syslog`: the operating system's side of the host app.
// Each app command launches calmoraappv2 (found beside simdevice) as a child process, waits
// until its script has loaded and settled, delivers its one event over the device channel,
// waits until the script side is idle again and ends the app; the device's timeline service
// then takes the reload requests it made. On a container a running device owns (serve), the
// event goes to that device's running app instead. The app's log lines reach standard output
// directly, since the child shares it. `app install` chooses the script the app runs
// (app_install.h).
#include <fstream>
#include <iostream>
#include <optional>

#include "app_install.h"
#include "app_session.h"
#include "commands.h"
#include "foundation/json.h"
#include "home_service.h"

namespace simdevice {
namespace {

using foundation::Json;

constexpr const char* kAppUsage =
    "usage: simdevice app launch [--url URL]\n"
    "       simdevice app open URL\n"
    "       simdevice app continue URL\n"
    "       simdevice app call [--background] METHOD [ARG ...]   (each ARG a JavaScript "
    "expression)\n"
    "       simdevice app install --bundle FILE | --demo";

CommandError appUsage(const std::string& problem) {
  return CommandError{problem + "\n" + kAppUsage, 2};
}

int runLaunch(Device& device, const std::optional<std::string>& url) {
  if (device.owner()) {
    Json event{{"op", "appEvent"}, {"verb", "launch"}};
    if (url) event["url"] = *url;
    device.askRunningDevice(event);
    return 0;
  }
  AppSession app(device, url);
  app.awaitLoadedAndIdle();
  app.finish();
  takeReloadRequests(device);
  return 0;
}

// `open` and `continue`: the event goes to the running app once its script has loaded.
int runDeliver(Device& device, const std::string& verb, const std::string& url) {
  if (url.empty()) throw appUsage("app " + verb + ": needs exactly one URL");
  if (device.owner()) {
    device.askRunningDevice({{"op", "appEvent"}, {"verb", verb}, {"url", url}});
    return 0;
  }
  AppSession app(device, std::nullopt);
  app.awaitLoadedAndIdle();
  app.request({{"op", verb}, {"url", url}});
  app.finish();
  takeReloadRequests(device);
  return 0;
}

int runCall(Device& device, std::vector<std::string> args) {
  AppState state = AppState::kForeground;
  if (!args.empty() && args.front() == "--background") {
    state = AppState::kBackground;
    args.erase(args.begin());
  }
  if (args.empty()) throw appUsage("app call: missing METHOD");
  std::string method = args.front();
  Json expressions = Json::array();
  for (size_t i = 1; i < args.size(); ++i) expressions.push_back(args[i]);
  if (device.owner()) {
    // The running device's app takes the call; the page shows its effect at once.
    device.writeResult(device.askRunningDevice({{"op", "call"},
                                                {"method", method},
                                                {"expressions", expressions},
                                                {"background", state == AppState::kBackground}}));
    return 0;
  }
  AppSession app(device, std::nullopt, state);
  app.awaitLoadedAndIdle();
  // A method or an argument the command line got wrong is a usage error.
  Json result = app.callBridge(method, expressions, /*refusalStatus=*/2);
  app.finish();
  device.writeResult(result);
  takeReloadRequests(device);
  return 0;
}

int runInstall(Device& device, const std::optional<std::string>& bundle, bool demo) {
  if (bundle.has_value() == demo)
    throw appUsage("app install: needs either --bundle FILE or --demo");
  std::string script;
  if (demo) {
    script = restoreShippedAppScript(device);
    std::cout << "the host app runs its shipped script bundle again: " << script << "\n";
  } else {
    script = installAppScript(device, *bundle);
    std::cout << "installed " << *bundle << " as the host app's script bundle: " << script << "\n";
  }
  device.writeResult(Json{{"script", script}});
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

}  // namespace

void addAppCommands(Command& cli, Device& device) {
  auto app = cli.subcommand("app", "launch the host app, open links in it, call its bridge");
  app.footer(kAppUsage);
  app.requireSubcommands(1);

  auto url = std::make_shared<std::optional<std::string>>();
  auto launch = app.subcommand("launch", "cold-launch the app, with a link if given");
  launch.option("--url", *url, "the link in the launch options").valueName("URL");
  launch.callback([&device, url] { device.run([&] { return runLaunch(device, *url); }); });

  for (const char* verb : {"open", "continue"}) {
    auto link = std::make_shared<std::string>();
    auto cmd =
        app.subcommand(verb, std::string(verb) == "open" ? "open a link in the running app"
                                                         : "continue a user activity with a link");
    cmd.usage({"URL"});
    cmd.option("URL", *link, "the link");
    cmd.callback([&device, link, verb = std::string(verb)] {
      device.run([&] { return runDeliver(device, verb, *link); });
    });
  }

  auto call = app.subcommand(
      "call",
      "call WidgetDataManager.METHOD with ARG script expressions; the result goes to --out");
  call.footer(
      "usage: simdevice app call [--background] METHOD [ARG ...]   (each ARG a JavaScript "
      "expression)");
  call.usage({"[--background] METHOD [ARG ...]"});
  // Script expressions such as -1 are arguments, not options: they are parsed here.
  call.leaveArgumentsUnparsed();
  call.callback([call, &device] {
    auto args = takeOutOption(device, call.remaining());
    device.run([&] { return runCall(device, args); });
  });

  auto bundle = std::make_shared<std::optional<std::string>>();
  auto demo = std::make_shared<bool>(false);
  auto install =
      app.subcommand("install", "install a script bundle of one's own into the host app");
  install.option("--bundle", *bundle, "the script bundle (JavaScript) the app runs from now on")
      .valueName("FILE");
  install.flag("--demo", *demo, "go back to the demo script the app ships with");
  install.callback([&device, bundle, demo] {
    device.run([&] { return runInstall(device, *bundle, *demo); }, Device::Settle::kNo);
  });

  auto syslog = cli.subcommand("syslog", "print the device's system log, oldest first");
  syslog.callback(
      [&device] { device.run([&] { return runSyslog(device); }, Device::Settle::kNo); });
}
}  // namespace simdevice
