/*
 * A constant table of device profiles, each pairing a name with its small and medium widget sizes
 * and its screen scale, with lookups over it and conversions between widget families and their
 * names. Several models share one size pair, which the named constants above hold. The table lives
 * in static storage, so spans and references handed out stay valid for the program's life.
 */
#include "device/device_profile.h"

#include <array>

namespace device {
namespace {

// Widget sizes by screen class, as the platform's design guidelines list them.
constexpr Size kSmall170{170, 170}, kMedium170{364, 170};  // 428/430-point-wide screens
constexpr Size kSmall169{169, 169}, kMedium169{360, 169};  // 414 x 896
constexpr Size kSmall159{159, 159}, kMedium159{348, 157};  // 414 x 736
constexpr Size kSmall158{158, 158}, kMedium158{338, 158};  // 390/393-point-wide screens
constexpr Size kSmall155{155, 155}, kMedium155{329, 155};  // 375 x 812
constexpr Size kSmall148{148, 148}, kMedium148{321, 148};  // 375 x 667

// Only the first entry's position matters: defaultDeviceProfile returns it, and its name equals
// kDefaultDeviceProfile. Lookup stops at the first match, so a duplicated name would only ever
// find its first entry.
constexpr std::array kProfiles = {
    DeviceProfile{"iphone-13-pro-max", kSmall170, kMedium170, 3},
    DeviceProfile{"iphone-12-pro-max", kSmall170, kMedium170, 3},
    DeviceProfile{"iphone-14-plus", kSmall170, kMedium170, 3},
    DeviceProfile{"iphone-14-pro-max", kSmall170, kMedium170, 3},
    DeviceProfile{"iphone-15-pro-max", kSmall170, kMedium170, 3},
    DeviceProfile{"iphone-15-plus", kSmall170, kMedium170, 3},
    DeviceProfile{"iphone-11", kSmall169, kMedium169, 2},
    DeviceProfile{"iphone-11-pro-max", kSmall169, kMedium169, 3},
    DeviceProfile{"iphone-xr", kSmall169, kMedium169, 2},
    DeviceProfile{"iphone-8-plus", kSmall159, kMedium159, 3},
    DeviceProfile{"iphone-13", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-13-pro", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-12", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-12-pro", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-14", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-14-pro", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-15", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-15-pro", kSmall158, kMedium158, 3},
    DeviceProfile{"iphone-11-pro", kSmall155, kMedium155, 3},
    DeviceProfile{"iphone-12-mini", kSmall155, kMedium155, 3},
    DeviceProfile{"iphone-13-mini", kSmall155, kMedium155, 3},
    DeviceProfile{"iphone-se-2", kSmall148, kMedium148, 2},
    DeviceProfile{"iphone-se-3", kSmall148, kMedium148, 2},
    DeviceProfile{"iphone-8", kSmall148, kMedium148, 2},
};

}  // namespace

std::string_view familyName(WidgetFamily family) {
  // Any family other than kSystemSmall maps to "systemMedium".
  return family == WidgetFamily::kSystemSmall ? "systemSmall" : "systemMedium";
}

std::optional<WidgetFamily> familyNamed(std::string_view name) {
  // The match is case-sensitive: "Small" gives nothing.
  if (name == "systemSmall" || name == "small") return WidgetFamily::kSystemSmall;
  if (name == "systemMedium" || name == "medium") return WidgetFamily::kSystemMedium;
  return std::nullopt;
}

std::span<const DeviceProfile> deviceProfiles() { return kProfiles; }

// A linear search that returns a copy. Its name view points at a string literal, so the copy stays
// valid.
std::optional<DeviceProfile> deviceProfileNamed(std::string_view name) {
  for (const DeviceProfile& p : kProfiles) {
    if (p.name == name) return p;
  }
  return std::nullopt;
}

const DeviceProfile& defaultDeviceProfile() { return kProfiles.front(); }

}  // namespace device
