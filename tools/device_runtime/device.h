// The simulated device of one simdevice invocation: its global options turned into a
// DeviceEnvironment, its container laid out, and the result/exit plumbing the commands share.
// Single-threaded: simdevice runs one command per invocation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "device/device_clock.h"
#include "device/device_environment.h"
#include "foundation/clock.h"
#include "foundation/json_fwd.h"
#include "container_owner.h"
#include "foundation/log.h"
#include "timeline_service/widget_extension.h"

namespace simdevice {

// A command line the user got wrong, or a file it cannot read: `main` prints its message on
// standard error and ends with its exit status, 2 (usage) or 1 (failure).
class CommandError : public std::runtime_error {
 public:
  CommandError(const std::string& message, int exitStatus = 1)
      : std::runtime_error(message), exitStatus(exitStatus) {}
  int exitStatus;
};

struct GlobalOptions {
  std::string container;
  std::string now;
  std::string timeZone;
  std::optional<std::string> locale;  // nothing: the device's default; empty: no language
  std::string appearance = "light";
  std::string osVersion = "17.0";
  std::string deviceProfile = "iphone-13-pro-max";
  std::string out;  // --out FILE: where a command writes its JSON result
  bool noSettle = false;
  std::string extensionLifetime;  // keep | fresh | idle=DURATION; empty: as the command plays
};

class Device {
 public:
  GlobalOptions options;

  // Validates the options, creates the container and its folders, and exports the environment
  // for child processes. Throws CommandError on a bad option.
  void boot();

  const device::DeviceEnvironment& environment() const { return env_; }
  const device::ContainerLayout& layout() const { return layout_; }
  const foundation::Clock& clock() const { return *clock_; }
  device::DeviceClock& deviceClock() { return *clock_; }

  // The clock the container keeps (real time when none was set), and storing a new one, which
  // also becomes this command's clock and that of the processes it starts from now on.
  device::DeviceClockSetting storedClock() const;
  void storeClock(const device::DeviceClockSetting& setting);
  // Changes a setting of the device for the rest of this command (a scenario's steps).
  void setLocale(const std::string& locale);
  void setAppearance(device::Appearance appearance);
  foundation::LogSink& log() { return log_; }
  // How long the device keeps an extension process: --extension-lifetime when given, else
  // `played` (long-lived commands keep one, one-off commands start one per request).
  timelineservice::ExtensionLifetime extensionLifetime(
      timelineservice::ExtensionLifetime played) const {
    return lifetime_.value_or(played);
  }

  // The running device that owns the container (serve, run), when another process does.
  const std::optional<ContainerOwner>& owner() const { return owner_; }
  // A command that cannot be carried out by the running device is refused while one runs.
  void refuseWhileOwned(const std::string& command) const;
  // Hands a request to the running device (container_owner.h) and prints what it printed for
  // it; its result, or a CommandError with its message and status.
  foundation::Json askRunningDevice(const foundation::Json& request) const;

  // Writes a command's JSON result to --out (pretty, trailing newline) when given.
  void writeResult(const foundation::Json& result) const;

  // Boots the device and runs a command body, whose status is kept for `main` (exitStatus()).
  // Then, unless told not to (or --no-settle), settles the background transfers the command
  // left pending; a running device that owns the container settles its own. What the body
  // throws goes on to `main`, which prints it.
  enum class Settle { kAfterCommand, kNo };
  void run(const std::function<int()>& body, Settle settle = Settle::kAfterCommand);
  // The command only read the device: no widget runs after it, not even to settle transfers.
  void onlyRead() { onlyRead_ = true; }
  // The status the command that ran finished with.
  int exitStatus() const { return exitStatus_; }

 private:
  device::DeviceEnvironment env_;
  device::ContainerLayout layout_;
  std::unique_ptr<device::DeviceClock> clock_;
  foundation::StdoutLogSink log_;
  std::optional<timelineservice::ExtensionLifetime> lifetime_;
  std::optional<ContainerOwner> owner_;
  bool onlyRead_ = false;
  int exitStatus_ = 0;
};

// Performs the pending background transfers and delivers their events to the extension,
// relaunched for them (transfers_commands.cc). Does nothing with --no-settle.
void settleTransfers(Device& device);

}  // namespace simdevice
