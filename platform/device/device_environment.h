// The simulated device as a process sees it: the settings that `simdevice` hands to every
// process it starts (container, clock, zone, locale, appearance, OS version, widget sizes),
// and where things live inside the device's container.
//
// The host app and the widget extension read it once, in `main`, and pass its pieces on as
// injected dependencies. Plain values; thread-safe once built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_clock.h"
#include "foundation/calendar.h"
#include "foundation/date.h"
#include "foundation/error.h"

namespace device {

// A setting the device handed over that a process cannot use.
inline constexpr const char* kDeviceErrorDomain = "SimDevice";
inline constexpr int kDeviceBadSetting = 1;
namespace deviceError {
foundation::Error badSetting(const std::string& what);
}  // namespace deviceError

enum class Appearance { kLight, kDark };

struct OsVersion {
  int major = 17;
  int minor = 0;
  bool isAtLeast(int maj, int min) const { return major > maj || (major == maj && minor >= min); }
  std::string text() const { return std::to_string(major) + "." + std::to_string(minor); }
};
std::optional<OsVersion> parseOsVersion(std::string_view text);

// The environment variables through which the device speaks to its processes.
inline constexpr const char* kEnvContainer = "SIMDEVICE_CONTAINER";
inline constexpr const char* kEnvNow = "SIMDEVICE_NOW";      // a frozen clock's time
inline constexpr const char* kEnvClock = "SIMDEVICE_CLOCK";  // a running clock (runningText)
inline constexpr const char* kEnvLocale = "SIMDEVICE_LOCALE";
inline constexpr const char* kEnvAppearance = "SIMDEVICE_APPEARANCE";
inline constexpr const char* kEnvOsVersion = "SIMDEVICE_OS_VERSION";
inline constexpr const char* kEnvDeviceProfile = "SIMDEVICE_DEVICE";
// The time zone travels in the standard `TZ`.

// A phone always has a language. A device given none takes the locale `LANG` names when ICU
// knows it, else kFallbackLocale: Spanish, the language the extension's string tables fall
// back to, so that a widget's texts and its dates and day names speak the same language.
inline constexpr const char* kFallbackLocale = "es_ES";
std::string defaultLocale();

struct DeviceEnvironment {
  std::string container;
  DeviceClockSetting clock;              // real time unless set
  std::string timeZone;                  // IANA identifier
  std::string locale = kFallbackLocale;  // e.g. es_ES; empty: no language, on purpose
  Appearance appearance = Appearance::kLight;
  OsVersion osVersion;
  std::string deviceProfile = "iphone-13-pro-max";

  // Reads the variables above (and TZ; LANG when the locale is not set); a malformed value is
  // an error naming it.
  static foundation::Result<DeviceEnvironment> fromProcessEnvironment();
  // The variables as changes to a process's environment ("NAME=VALUE" sets one, "NAME" alone
  // removes it): what a process started with them reads back as this environment.
  std::vector<std::string> processEnvironment() const;
  // Makes them our own, so that a child process started now sees this environment. Not while
  // other threads run: a thread that starts processes passes processEnvironment() instead.
  void exportToProcessEnvironment() const;
  // The device clock of the process: the one way every process builds it.
  std::unique_ptr<DeviceClock> makeClock() const { return std::make_unique<DeviceClock>(clock); }
};

// The per-user data directory used when no --container is given (created on first use):
// $XDG_DATA_HOME/simdevice, else ~/.local/share/simdevice.
std::string defaultContainer();

// Paths inside the device container. Every process derives them the same way.
struct ContainerLayout {
  std::string root;

  std::string appGroup() const { return root + "/AppGroup"; }  // the App Group container
  std::string reloadJournal() const { return root + "/WidgetKit/reloads.journal"; }
  std::string widgetKitDir() const { return root + "/WidgetKit"; }
  std::string systemLog() const { return root + "/Logs/system.log"; }
  // Bundles the device installed (`simdevice install`, `simdevice app install`), by folder
  // name; a process reads its own from here when present, else the one built beside its
  // executable.
  std::string installedBundle(const std::string& name) const { return root + "/Bundles/" + name; }
  std::string installedExtension() const { return installedBundle("PebblenookExtension.appex"); }
  std::string installedApp() const { return installedBundle("calmoraappv2.app"); }
  std::string transfersDir() const { return root + "/Transfers"; }
  std::string controlSocket() const { return root + "/Run/calmoraappv2.sock"; }
  // The device clock once set (absent: real time), and the home screen of placed widgets.
  std::string deviceClock() const { return root + "/Device/clock.json"; }
  std::string homeScreen() const { return root + "/WidgetKit/home.json"; }
  // The pictures and layouts of the entries the home screen holds.
  std::string widgetArchive() const { return root + "/WidgetKit/Archive"; }
  // Byte ranges of the reload journal written while the host app was in the foreground.
  std::string foregroundSpans() const { return root + "/WidgetKit/foreground.spans"; }
};

// The running program's own path (from /proc/self/exe), and its folder: deliverables find their
// bundles, and simdevice finds the deliverables, beside it. Empty / "." when unknown.
std::string executablePath();
std::string executableDirectory();

// A file or folder that ships with the programs, by name ("PebblenookExtension",
// "libwidgetkit_drawing.so", "simdevice-web"), found relative to the running executable so that
// the build tree and an install both work from any working directory: beside the executable
// (the build tree keeps everything in bin/; an install keeps the programs simdevice starts side
// by side in PREFIX/lib/calmora), else where an install puts it as seen from PREFIX/bin
// (PREFIX/lib/calmora, then PREFIX/share/calmora). The first that exists; the path beside the
// executable when none does, so that a message names where it was looked for.
std::string shippedPath(std::string_view name);

// mkdir -p with owner-only permissions for what it creates; false on failure.
bool makeDirectories(const std::string& path);

}  // namespace device
