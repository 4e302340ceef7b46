/*
 * Builds the timeline service for the home screen from a Device and holds the steps commands share
 * around it: load checks, saving, settling transfers, moving the device clock and finding a tapped
 * link. HomeService keeps one extension for its whole life; reload rebuilds the timeline service
 * around it, and close ends it and then saves. Transfers settled here run through that kept
 * extension at a given time, and their lines are returned.
 */
#include "home_service.h"

#include <filesystem>
#include <iostream>

#include "device/device_profile.h"
#include "extension_service.h"
#include "foundation/json.h"
#include "timeline_service/home_screen_file.h"

namespace simdevice {
namespace {

timelineservice::ProcessExtensionOptions extensionOptions(
    Device& device, foundation::LogSink* echo, timelineservice::ExtensionLifetime lifetime) {
  timelineservice::ProcessExtensionOptions options;
  options.lifetime = lifetime;
  options.executable = extensionExecutable();
  options.deadline = extensionDeadline();
  options.memoryLimitKiB = extensionMemoryLimitKiB();
  options.scratchDir = device.layout().widgetKitDir();
  // Without an echo sink the extension's output goes to the device's log.
  options.echo = echo ? echo : &device.log();
  // Read on each call, so setLocale or setAppearance reaches processes started later; the Device
  // is captured by reference and must outlive these options.
  options.settings = [&device] { return device.environment().processEnvironment(); };
  options.container = device.layout().root;
  return options;
}

}  // namespace

timelineservice::ServiceOptions homeServiceOptions(const device::ContainerLayout& layout,
                                                   const device::DeviceEnvironment& env) {
  timelineservice::ServiceOptions options;
  options.layout = layout;
  options.locale = env.locale;
  options.appearance = env.appearance == device::Appearance::kDark ? "dark" : "light";
  // Zone, OS version and profile in one space-separated text.
  options.environment = env.timeZone + " " + env.osVersion.text() + " " + env.deviceProfile;
  // An unknown profile name takes the default profile's scale instead of failing.
  options.scale =
      device::deviceProfileNamed(env.deviceProfile).value_or(device::defaultDeviceProfile()).scale;
  return options;
}

HomeService::HomeService(Device& device, foundation::LogSink* echo,
                         timelineservice::ExtensionLifetime played)
    : device_(device),
      extension_(extensionOptions(device, echo, device.extensionLifetime(played))) {
  device::makeDirectories(device.layout().widgetArchive());
  reload();
}

void HomeService::reload() {
  timelineservice::ServiceOptions options =
      homeServiceOptions(device_.layout(), device_.environment());
  // With --no-settle no hook is set and the transfer records are not read.
  if (!device_.options.noSettle) {
    // A damaged transfer record is reported before the home screen changes anything.
    if (auto listed = transferService(device_.layout()).list(); !listed) {
      throw CommandError{listed.error().localizedDescription};
    }
    // The hook captures this, so it must not run after this HomeService is gone.
    options.settleTransfers = [this](foundation::Date at) {
      return settleTransfersAt(device_.layout(), extension_, at);
    };
  }
  service_ = std::make_unique<timelineservice::TimelineService>(std::move(options), extension_);
  // A home that loaded with an error stops the command before anything changes or is saved.
  refuseDamagedHome(*service_);
}

void HomeService::close() {
  // The extension ends first, so even a save that throws leaves it ended.
  extension_.end("the command that ran it ended");
  saveHome(*service_);
}

void saveHome(const timelineservice::TimelineService& home) {
  if (auto saved = home.save(); !saved) {
    throw CommandError{"cannot save the home screen: " + saved.error().localizedDescription};
  }
}

void refuseDamagedHome(const timelineservice::TimelineService& home) {
  if (const auto& damaged = home.loadError()) throw CommandError{damaged->localizedDescription};
}

void checkHomeScreen(const device::ContainerLayout& layout) {
  if (auto read = timelineservice::readHomeScreen(layout); !read) {
    throw CommandError{read.error().localizedDescription};
  }
}

std::vector<std::string> settleTransfersAt(const device::ContainerLayout& layout,
                                           timelineservice::WidgetExtension& extension,
                                           foundation::Date at) {
  std::vector<std::string> printed;
  transfers::DeviceTransferService transfers = transferService(layout);
  // Also finished transfers whose events a killed extension run never took.
  auto listed = transfers.list();
  if (!listed) throw CommandError{listed.error().localizedDescription};
  if (listed->empty()) return printed;
  // Each session's events go to the kept extension at `at`; its log lines are gathered in order,
  // with failure lines after them.
  auto deliver = [&](const std::string& session, const foundation::Json& events) {
    timelineservice::ExtensionRun run =
        extension.run(at, {backgroundEventsRequest(session, events)});
    printed.insert(printed.end(), run.log.begin(), run.log.end());
    return deliveryOf(session, run.replies, run.failure.value_or("the widget extension failed"));
  };
  auto run = transfers.performPending(deliver);
  if (!run) throw CommandError{run.error().localizedDescription};
  // Each failure goes both to standard error and into the returned lines.
  for (const auto& failure : run->failures) {
    std::string line = "simdevice: background transfer events not delivered: " + failure;
    std::cerr << line << "\n";
    printed.push_back(std::move(line));
  }
  return printed;
}

void takeReloadRequests(Device& device) {
  std::error_code ec;
  // No home screen file, or an error asking for it, means nothing to catch up, and no HomeService
  // is made.
  if (!std::filesystem::exists(device.layout().homeScreen(), ec)) return;
  HomeService home(device, nullptr, timelineservice::ExtensionLifetime::keep());
  home->catchUp(device.clock().now());
  home.close();
}

foundation::Date realNow() { return foundation::SystemClock().now(); }

void moveDeviceClock(Device& device, timelineservice::TimelineService& home, foundation::Date to,
                     const device::DeviceClockSetting& next) {
  // Order matters: catch up at the old time, store the new clock, advance to `to`, rewind to the
  // new now, then catch up there; a home not yet initialized skips the first catch-up.
  if (home.initialized()) home.catchUp(device.clock().now());
  device.storeClock(next);
  home.advanceTo(to);
  home.rewindTo(device.clock().now());
  home.catchUp(device.clock().now());
}

std::optional<std::string> tapLink(const timelineservice::TimelineService& home,
                                   const std::string& kind, foundation::Date now,
                                   const std::vector<double>& point, int link) {
  // An unknown kind is a usage error with status 2; a widget showing nothing gives no link.
  const timelineservice::PlacedWidget* widget = home.find(kind);
  if (!widget) throw CommandError{"tap: no " + kind + " on the home screen", 2};
  const timelineservice::ShownEntry* shown = widget->shownAt(now);
  if (!shown) return std::nullopt;
  // link counts from 1: link 2 of three gives links[1]; a link past the end gives none, and 0 or
  // below uses the point, which needs exactly two numbers.
  if (link > 0) {
    auto links = timelineservice::linksOf(*shown);
    if (static_cast<size_t>(link) > links.size()) return std::nullopt;
    return links[static_cast<size_t>(link) - 1].url;
  }
  if (point.size() != 2) return std::nullopt;
  return timelineservice::linkAt(*shown, point[0], point[1]);
}

}  // namespace simdevice
