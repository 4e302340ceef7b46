/*
 * Starts the app process. UIApplicationMain checks the principal class, the device environment and
 * the registered delegate factory, prepares the container folders and builds the services and the
 * UIApplication. It then claims the device-channel socket, creates the delegate, adds the channel
 * handlers and signal handling, calls the launch operation and runs the main queue until it is
 * stopped. Delegate classes live in a function-local static map, so registrations made by static
 * initializers find it already constructed. The request handlers capture the application and the
 * delegate by reference, so teardown closes the server before it destroys the delegate.
 */
#include "uikit/application_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>

#include "device/device_environment.h"
#include "foundation/json.h"
#include "foundation/sqlite_user_defaults.h"
#include "uikit/system_log.h"

namespace uikit {
namespace {

// A function-local static rather than a namespace-scope map, so that static initializers in other
// translation units never register into a map that is not yet constructed.
std::map<std::string, DelegateFactory, std::less<>>& delegateClasses() {
  static std::map<std::string, DelegateFactory, std::less<>> classes;
  return classes;
}

// The one queue a termination signal may stop. Set only while UIApplicationMain runs.
std::atomic<MainQueue*> gSignalQueue{nullptr};

// Installed for SIGINT and SIGTERM; while no queue is stored, before the run starts or after it
// ends, a signal does nothing.
void stopOnSignal(int) {
  if (MainQueue* queue = gSignalQueue.load()) queue->requestStop();
}

// The app bundle is named after the executable (calmoraappv2.app): the copy the device
// installed into its container (`simdevice app install`) when it has one, else the bundle
// beside the executable (bin/calmoraappv2.app).
std::string mainBundlePathFor(const device::ContainerLayout& layout,
                              const std::string& executable) {
  // Without a known executable path the bundle falls back to ./app.app in the working directory.
  if (executable.empty()) return "./app.app";
  // For a bare name rfind gives npos, and npos + 1 wraps to 0, so substr keeps the whole name; for
  // "/opt/bin/app" it keeps "app" and looks for an installed "app.app".
  const std::string installed =
      layout.installedBundle(executable.substr(executable.rfind('/') + 1) + ".app");
  struct stat st;
  // Only an existing directory counts; a missing path or a plain file falls back to the bundle
  // beside the executable, such as "/opt/bin/app.app".
  if (::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
  return executable + ".app";
}

}  // namespace

// A later registration under the same name replaces the earlier factory.
void registerDelegateClass(std::string className, DelegateFactory factory) {
  delegateClasses()[std::move(className)] = std::move(factory);
}

// The transparent comparator lets a string_view be looked up without building a std::string; an
// unknown name gives nullptr.
const DelegateFactory* findDelegateClass(std::string_view className) {
  auto it = delegateClasses().find(className);
  return it == delegateClasses().end() ? nullptr : &it->second;
}

std::string demangledClassName(const char* mangled) {
  int status = 0;
  // On failure status is nonzero and the mangled text is kept; the readable name is allocated with
  // malloc, hence the free below.
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : mangled;
  std::free(readable);
  // Only the part after the last "::" is kept, so "app::AppDelegate" becomes "AppDelegate".
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::optional<LaunchOptions> launchOptionsFromArguments(int argc, char** argv) {
  // The bound i + 1 < argc ensures the option always has a value after it: with argv {prog,
  // --launch-url} the loop never runs and there are no options. The first match wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], kLaunchURLArgument) == 0) {
      return LaunchOptions{{UIApplicationLaunchOptionsURLKey, argv[i + 1]}};
    }
  }
  return std::nullopt;
}

void addApplicationRequestHandlers(UIApplication& application, UIApplicationDelegate& delegate) {
  auto& handlers = application.deviceChannelHandlers();
  handlers.add(
      "open", [&application, &delegate](const foundation::Json& request, DeviceReply reply) {
        auto url = request.find("url");
        if (url == request.end() || !url->is_string())
          return reply.fail("\"open\" needs a \"url\"");
        // The request carries only the URL, so the delegate gets empty open-URL options.
        bool handled = delegate.openURL(application, url->get<std::string>(), OpenURLOptions{});
        reply.ok({{"handled", handled}});
      });
  handlers.add("continue",
               [&application, &delegate](const foundation::Json& request, DeviceReply reply) {
                 auto url = request.find("url");
                 if (url == request.end() || !url->is_string()) {
                   return reply.fail("\"continue\" needs a \"url\"");
                 }
                 // The activity keeps its default browsing-web type, and its restoration handler
                 // ignores whatever it receives.
                 UserActivity activity;
                 activity.webpageURL = url->get<std::string>();
                 bool handled = delegate.continueUserActivity(
                     application, activity, [](const std::vector<std::string>&) {});
                 reply.ok({{"handled", handled}});
               });
  handlers.add("idle", [&application](const foundation::Json&, DeviceReply reply) {
    // The reply is moved into a shared_ptr so the idle callback stays copyable while the single
    // reply waits for the queue to go idle.
    auto shared = std::make_shared<DeviceReply>(std::move(reply));
    application.mainQueue().notifyWhenIdle([shared] { shared->ok(); });
  });
  handlers.add("quit", [&application](const foundation::Json&, DeviceReply reply) {
    // The answer is sent before the stop is requested, so the device gets it while the channel is
    // still served.
    reply.ok();
    application.mainQueue().requestStop();
  });
}

void addDeviceClockHandler(UIApplication& application, device::DeviceClock& clock) {
  application.deviceChannelHandlers().add(
      "clock", [&clock](const foundation::Json& request, DeviceReply reply) {
        // A missing "setting" is passed on as null JSON, and any value fromJson does not accept is
        // answered with a failure.
        auto setting =
            device::DeviceClockSetting::fromJson(request.value("setting", foundation::Json()));
        if (!setting) return reply.fail("\"clock\" needs a clock \"setting\"");
        // The reply runs on the main queue, whose next pass looks at its timers again.
        clock.apply(*setting);
        // The reply reports the clock's time after the change, in ISO 8601 form.
        reply.ok({{"now", foundation::iso8601(clock.now())}});
      });
}

int UIApplicationMain(int argc, char** argv, const char* principalClassName,
                      std::string_view delegateClassName) {
  if (principalClassName != nullptr) {
    std::cerr << "UIApplicationMain: only the default application class exists here, not "
              << principalClassName << "\n";
    return 1;
  }
  // The environment comes first: the container layout, the clock and the bundle lookup are all
  // derived from it.
  auto environment = device::DeviceEnvironment::fromProcessEnvironment();
  if (!environment.ok()) {
    std::cerr << "UIApplicationMain: " << environment.error().localizedDescription << "\n";
    return 1;
  }
  const DelegateFactory* factory = findDelegateClass(delegateClassName);
  if (!factory) {
    std::cerr << "UIApplicationMain: no application delegate class named " << delegateClassName
              << "\n";
    return 1;
  }

  // The app group and widget folders exist before any service opens files in them; the
  // user-defaults opener is rooted at the app group.
  device::ContainerLayout layout{environment->container};
  if (!device::makeDirectories(layout.appGroup()) ||
      !device::makeDirectories(layout.widgetKitDir())) {
    std::cerr << "UIApplicationMain: cannot prepare the device container " << layout.root << "\n";
    return 1;
  }

  foundation::StdoutLogSink log;
  SystemLogWriter systemLog(layout.systemLog());
  // The clock, the logs and the queue are declared before the application that refers to them, so
  // they are destroyed after it.
  const auto clock = environment->makeClock();
  MainQueue mainQueue(*clock);
  foundation::SqliteSuiteOpener userDefaults(layout.appGroup());
  UIApplication application(ApplicationServices{log, systemLog, mainQueue, *clock, userDefaults,
                                                mainBundlePathFor(layout, device::executablePath()),
                                                layout.root});

  // Claim the channel before launching: one app process per device, as on the phone. Requests
  // that arrive during launch wait on the main queue until it runs.
  auto server = DeviceChannelServer::listen(layout.controlSocket(), mainQueue,
                                            application.deviceChannelHandlers(), log);
  // A failure here returns before any delegate exists, so no app code has run yet.
  if (!server.ok()) {
    std::cerr << "UIApplicationMain: " << server.error().localizedDescription << "\n";
    return 1;
  }

  // The delegate is created only once the channel is claimed, and its handlers are added before
  // the queue runs, so requests waiting from launch find them.
  std::unique_ptr<UIApplicationDelegate> delegate = (*factory)(application);
  addApplicationRequestHandlers(application, *delegate);
  addDeviceClockHandler(application, *clock);

  // The queue is published before the handlers are installed, so any signal that arrives after
  // installation has a queue to stop.
  gSignalQueue.store(&mainQueue);
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // Launch runs before the queue, so anything it schedules on the main queue waits for run() to
  // begin.
  delegate->didFinishLaunchingWithOptions(application, launchOptionsFromArguments(argc, argv));
  mainQueue.run();

  // Teardown order: unpublish the queue for signals, close the server and its connections while
  // the delegate its handlers refer to still exists, and only then destroy the delegate.
  gSignalQueue.store(nullptr);
  server.value().reset();
  delegate.reset();
  return 0;
}

}  // namespace uikit
