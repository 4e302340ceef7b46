/*
 * Turns the simulated device's settings into a DeviceEnvironment and back. fromProcessEnvironment
 * reads the SIMDEVICE_* variables, TZ and LANG. processEnvironment and exportToProcessEnvironment
 * write the same settings as environment changes for a child process to read back. The remaining
 * functions find the running executable, the files that ship beside it, and the per-user
 * container, and create directories.
 */
#include "device/device_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "calmora/build_info.h"

namespace device {
namespace {

// An unset variable and one set to "" both give "", so callers treat the two alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

namespace deviceError {

foundation::Error badSetting(const std::string& what) {
  return foundation::Error{kDeviceErrorDomain, kDeviceBadSetting, what};
}

}  // namespace deviceError

std::string defaultLocale() {
  if (auto fromLang = foundation::Locale::known(env("LANG"))) return fromLang->identifier();
  return kFallbackLocale;
}

// Accepts "X" or "X.Y", each part one to three decimal digits: "17" gives {17, 0} and "17.4" gives
// {17, 4}. "17.", ".4", "1.2.3" (minor "2.3" holds a dot), "+1" and "1000" all give nothing.
std::optional<OsVersion> parseOsVersion(std::string_view text) {
  OsVersion v{0, 0};
  size_t dot = text.find('.');
  auto number = [](std::string_view s, int& out) {
    // The three-digit cap keeps out * 10 far from int overflow.
    if (s.empty() || s.size() > 3) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  if (dot == std::string_view::npos) {
    if (!number(text, v.major)) return std::nullopt;
  } else if (!number(text.substr(0, dot), v.major) || !number(text.substr(dot + 1), v.minor)) {
    return std::nullopt;
  }
  return v;
}

// Returns at the first malformed setting, so the error names only that variable. SIMDEVICE_NOW
// takes precedence over SIMDEVICE_CLOCK when both are set; with neither, the clock keeps its
// default.
foundation::Result<DeviceEnvironment> DeviceEnvironment::fromProcessEnvironment() {
  DeviceEnvironment e;
  e.container = env(kEnvContainer);
  if (e.container.empty()) e.container = defaultContainer();
  if (auto now = env(kEnvNow); !now.empty()) {
    auto date = foundation::parseIso8601(now);
    if (!date)
      return deviceError::badSetting(std::string(kEnvNow) + " is not an ISO 8601 time: " + now);
    e.clock = DeviceClockSetting::frozen(*date);
  } else if (auto running = env(kEnvClock); !running.empty()) {
    auto setting = DeviceClockSetting::parseRunningText(running);
    if (!setting)
      return deviceError::badSetting(std::string(kEnvClock) +
                                     " is not a running clock: " + running);
    e.clock = *setting;
  }
  e.timeZone = foundation::TimeZone::current().identifier();
  // Uses getenv rather than env so that a set but empty SIMDEVICE_LOCALE stays an empty locale,
  // while only an unset one falls back to LANG. processEnvironment always writes the locale, so a
  // child reads back the same empty value.
  if (const char* locale = std::getenv(kEnvLocale)) {
    e.locale = foundation::Locale::named(locale).identifier();
  } else {
    e.locale = defaultLocale();
  }
  if (auto a = env(kEnvAppearance); !a.empty()) {
    // The match is exact and case-sensitive: "Dark" is an error.
    if (a != "light" && a != "dark")
      return deviceError::badSetting(std::string(kEnvAppearance) + ": " + a);
    e.appearance = a == "dark" ? Appearance::kDark : Appearance::kLight;
  }
  if (auto v = env(kEnvOsVersion); !v.empty()) {
    auto version = parseOsVersion(v);
    if (!version) return deviceError::badSetting(std::string(kEnvOsVersion) + " is not X.Y: " + v);
    e.osVersion = *version;
  }
  if (auto d = env(kEnvDeviceProfile); !d.empty()) e.deviceProfile = d;
  return e;
}

// Lists every variable, the unused clock one as a bare name to remove it, so a child never keeps a
// clock value inherited from this process. The zone goes out as TZ, which TimeZone::current reads.
std::vector<std::string> DeviceEnvironment::processEnvironment() const {
  auto set = [](const char* name, const std::string& value) {
    return std::string(name) + "=" + value;
  };
  std::vector<std::string> changes{set(kEnvContainer, container)};
  if (clock.mode == DeviceClockSetting::Mode::kFrozen) {
    changes.push_back(set(kEnvNow, foundation::iso8601(clock.anchor)));
    changes.push_back(kEnvClock);
  } else if (clock.mode == DeviceClockSetting::Mode::kRunning) {
    changes.push_back(kEnvNow);
    changes.push_back(set(kEnvClock, clock.runningText()));
  } else {
    changes.push_back(kEnvNow);
    changes.push_back(kEnvClock);
  }
  changes.push_back(set("TZ", timeZone));
  changes.push_back(set(kEnvLocale, locale));
  changes.push_back(set(kEnvAppearance, appearance == Appearance::kDark ? "dark" : "light"));
  changes.push_back(set(kEnvOsVersion, osVersion.text()));
  changes.push_back(set(kEnvDeviceProfile, deviceProfile));
  return changes;
}

// Uses the '=' convention of processEnvironment: a bare name is unset, otherwise the part after
// the first '=' overwrites any existing value.
void DeviceEnvironment::exportToProcessEnvironment() const {
  for (const std::string& change : processEnvironment()) {
    const size_t equals = change.find('=');
    if (equals == std::string::npos) {
      ::unsetenv(change.c_str());
    } else {
      ::setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
  }
}

std::string defaultContainer() {
  if (auto xdg = env("XDG_DATA_HOME"); !xdg.empty()) return xdg + "/simdevice";
  if (auto home = env("HOME"); !home.empty()) return home + "/.local/share/simdevice";
  // The last fallback is keyed by user id, so users on one host get separate folders.
  return "/tmp/simdevice-" + std::to_string(::getuid());
}

std::string executablePath() {
  char buffer[4096];
  // readlink does not NUL-terminate, so the string is built from n; failure (-1) and an empty
  // result both give "".
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string executableDirectory() {
  std::string path = executablePath();
  size_t slash = path.rfind('/');
  // A path with no slash, including an empty one, gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string shippedPath(std::string_view name) {
  const std::string directory = executableDirectory();
  const std::string beside = directory + "/" + std::string(name);
  struct stat st;
  // The first match wins: the file beside the executable. Otherwise each install-relative folder
  // from build_info is joined to the executable's folder and normalized, so ".." parts collapse.
  if (::stat(beside.c_str(), &st) == 0) return beside;
  for (const char* fromBin : {CALMORA_INSTALL_PROGRAMS_FROM_BIN, CALMORA_INSTALL_DATA_FROM_BIN}) {
    const auto installed =
        (std::filesystem::path(directory) / fromBin / name).lexically_normal().string();
    if (::stat(installed.c_str(), &st) == 0) return installed;
  }
  return beside;
}

// Calls mkdir on each prefix that ends before a slash and then on the whole path. "/a/b" tries
// "/a" and then "/a/b"; starting pos at 1 skips the root "/". EEXIST is tolerated for prefixes
// that already exist. The final stat rejects the case where the path exists as a file, which mkdir
// also reports as EEXIST.
bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace device
