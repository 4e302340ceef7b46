// UIApplicationMain and the things around it: the process's entry into UIKit, the registry of
// application-delegate classes that it instantiates by name, and the autorelease-pool scope
// that wraps `main`.
//
// Called once, from the app's `main` on the main thread. It reads the device environment that
// simdevice exported, creates the process-wide services (standard-output log, system log,
// user-defaults opener, widget center, main queue), instantiates the delegate, calls its launch
// operation, opens the device channel and runs the main queue until the device ends the app.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "uikit/application.h"

namespace uikit {

// The command-line option through which the device passes the URL of a cold launch; it
// becomes UIApplicationLaunchOptionsURLKey in the launch options.
inline constexpr const char* kLaunchURLArgument = "--launch-url";

using DelegateFactory = std::function<std::unique_ptr<UIApplicationDelegate>(UIApplication&)>;

// Registers a delegate class under its name; done by static initializers before `main`.
void registerDelegateClass(std::string className, DelegateFactory factory);
const DelegateFactory* findDelegateClass(std::string_view className);

// The class's own name without namespaces, as Objective-C would print it.
std::string demangledClassName(const char* mangled);
template <typename T>
std::string NSStringFromClass() {
  return demangledClassName(typeid(T).name());
}

struct DelegateClassRegistration {
  DelegateClassRegistration(std::string className, DelegateFactory factory) {
    registerDelegateClass(std::move(className), std::move(factory));
  }
};

#define UIKIT_REGISTER_DELEGATE_CLASS(Class)                                            \
  static const ::uikit::DelegateClassRegistration kDelegateClassRegistration_##Class(   \
      ::uikit::NSStringFromClass<Class>(), [](::uikit::UIApplication& application) {    \
        return std::unique_ptr<::uikit::UIApplicationDelegate>(new Class(application)); \
      })

// Runs the app. `principalClassName` names a UIApplication subclass; only the default class
// (nullptr) exists off the device. Returns the process exit status: 0 once the device ended the
// app, 1 when the app could not start (bad environment, unknown delegate, channel taken).
int UIApplicationMain(int argc, char** argv, const char* principalClassName,
                      std::string_view delegateClassName);

// The launch options that the command line describes: nothing without a launch URL.
std::optional<LaunchOptions> launchOptionsFromArguments(int argc, char** argv);

// Adds the requests that UIKit itself answers on the device channel: "open", "continue",
// "idle" and "quit". Exposed for tests that drive an application without a process around it.
void addApplicationRequestHandlers(UIApplication& application, UIApplicationDelegate& delegate);

// Adds "clock" {"setting": DeviceClockSetting JSON}: the device moved its clock while the app
// runs; timers that fall due by the jump run next.
void addDeviceClockHandler(UIApplication& application, device::DeviceClock& clock);

// Objective-C's @autoreleasepool: there is no reference counting to drain off the device, so
// the scope only marks where the app's objects live, as `main` shows it.
template <typename Body>
auto autoreleasepool(Body&& body) {
  return body();
}

}  // namespace uikit
