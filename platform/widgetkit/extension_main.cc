// The widget extension process's entry (widget.h): reads the device's settings, builds the
// widget environment over the platform's services (the container's store and reload journal,
// the bundle's resources, a main queue, the transfer service), and serves the device's channel
// with an ExtensionHost. The composition root of every extension process.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include "bundle/bundle.h"
#include "device/device_environment.h"
#include "foundation/dispatch_queue.h"
#include "foundation/notification_center.h"
#include "foundation/sqlite_user_defaults.h"
#include "urlsession/transfer_store.h"
#include "widgetkit/extension_channel.h"
#include "widgetkit/extension_host.h"
#include "widgetkit/widget_center.h"

namespace widgetkit {

namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The installed copy when the device has one, else the bundle folder beside the executable
// (the build tree's "<executable>.appex").
std::string extensionBundlePath(const device::ContainerLayout& layout) {
  if (isDirectory(layout.installedExtension())) return layout.installedExtension();
  return device::executablePath() + ".appex";
}

}  // namespace

int widgetBundleMain(const WidgetBundle& bundle) { return widgetBundleMain(bundle, nullptr); }

int widgetBundleMain(const WidgetBundle& bundle, EntryRendererFactory makeRenderer) {
  auto device = device::DeviceEnvironment::fromProcessEnvironment();
  if (!device) {
    std::cerr << "PebblenookExtension: " << device.error().localizedDescription << "\n";
    return 78;
  }
  const char* fdText = std::getenv(kChannelFdEnv);
  char* end = nullptr;
  long fd = fdText ? std::strtol(fdText, &end, 10) : -1;
  if (!fdText || *end != '\0' || fd < 0) {
    std::cerr << "PebblenookExtension: started without the device's channel; the device "
                 "(simdevice) starts the widget extension\n";
    return 2;
  }

  const auto clock = device->makeClock();
  // The system's zone only when the device names none it knows (value_or would look it up
  // every time).
  auto named = foundation::TimeZone::named(device->timeZone);
  foundation::TimeZone zone = named ? *named : foundation::TimeZone::current();
  foundation::Locale locale = foundation::Locale::named(device->locale);
  device::ContainerLayout layout{device->container};
  foundation::SqliteSuiteOpener stores(layout.appGroup());
  foundation::StdoutLogSink log;
  JournalWidgetCenter widgetCenter(layout.reloadJournal());
  const std::string bundlePath = extensionBundlePath(layout);
  const bundle::Bundle resources = bundle::Bundle::at(bundlePath);
  // Read once, on first use: an installed extension's Info.plist is fixed for its process.
  auto infoDictionary = [&resources]() { return resources.infoDictionary(); };
  foundation::SerialQueue mainQueue("main");
  foundation::NotificationCenter notificationCenter;
  urlsession::ContainerTransferService transfers(layout.transfersDir(), infoDictionary);

  WidgetEnvironment env{
      .clock = *clock,
      .calendar = foundation::Calendar(zone, *clock),
      .locale = locale,
      .stores = stores,
      .log = log,
      .widgetCenter = widgetCenter,
      .localizedString =
          [&resources, locale](std::string_view key) {
            return resources.localizedString(key, locale);
          },
      .infoDictionary = infoDictionary,
      .osVersion = device->osVersion,
      .appearance = device->appearance,
      .deviceProfile = device->deviceProfile,
      .mainQueue = &mainQueue,
      .notificationCenter = &notificationCenter,
      .transfers = &transfers,
  };
  ExtensionHost host(bundle, env);
  host.setDeviceTimeSetter(
      [&clock](foundation::Date at) { clock->apply(device::DeviceClockSetting::frozen(at)); });
  if (makeRenderer) host.setRenderer(makeRenderer(bundlePath));
  return host.serve(static_cast<int>(fd));
}

int NSExtensionMain(int argc, char** argv, int (*principal)()) {
  (void)argc;
  (void)argv;
  // The channel may close under a reply when the device gives up on us; that is an error to
  // report, not a signal to die of.
  ::signal(SIGPIPE, SIG_IGN);
  return principal();
}

}  // namespace widgetkit
