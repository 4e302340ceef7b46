/*
 * Turns the global options into a checked DeviceEnvironment and a laid-out container, and keeps
 * the state a command shares: clock, owner and exit status. boot must run before layout(), clock()
 * or owner() are used; run calls it, then the body, then settles transfers. Clock, locale and
 * appearance changes are exported again at once, so processes started later see them.
 */
#include "device.h"

#include <fstream>
#include <iostream>

#include "device/device_profile.h"
#include "foundation/file_system.h"
#include "foundation/json.h"
#include "foundation/state_file.h"

namespace simdevice {
void Device::boot() {
  env_.container = options.container.empty() ? device::defaultContainer() : options.container;
  // A given --now freezes the clock; without it the clock is read from the container near the end
  // of boot, once layout_ exists.
  if (!options.now.empty()) {
    auto now = foundation::parseIso8601(options.now);
    if (!now) {
      throw CommandError{"--now: not an ISO 8601 time with Z or an offset: " + options.now, 2};
    }
    env_.clock = device::DeviceClockSetting::frozen(*now);
  }
  if (!options.timeZone.empty()) {
    if (!foundation::TimeZone::named(options.timeZone)) {
      throw CommandError{"--tz: unknown time zone: " + options.timeZone, 2};
    }
    env_.timeZone = options.timeZone;
  } else {
    env_.timeZone = foundation::TimeZone::current().identifier();
  }
  // No --locale gives the default, an empty one gives a device without a language, and any other
  // must be a known locale, kept as its identifier.
  if (!options.locale) {
    env_.locale = device::defaultLocale();
  } else if (options.locale->empty()) {
    env_.locale.clear();  // a device without a language, asked for on purpose
  } else {
    auto locale = foundation::Locale::known(*options.locale);
    if (!locale) {
      throw CommandError{"--locale: unknown locale: " + *options.locale +
                             " (expected a language and region such as es_ES, or \"\" for none)",
                         2};
    }
    env_.locale = locale->identifier();
  }
  // Only these exact words pass, so the mapping below treats everything but dark as light.
  if (options.appearance != "light" && options.appearance != "dark") {
    throw CommandError{"--appearance: expected light or dark, got " + options.appearance, 2};
  }
  env_.appearance =
      options.appearance == "dark" ? device::Appearance::kDark : device::Appearance::kLight;
  auto version = device::parseOsVersion(options.osVersion);
  if (!version) throw CommandError{"--os-version: expected X.Y, got " + options.osVersion, 2};
  env_.osVersion = *version;
  // Known names are joined by a comma and space: profiles a and b give "a, b".
  if (!device::deviceProfileNamed(options.deviceProfile)) {
    std::string known;
    for (const auto& profile : device::deviceProfiles()) {
      known += (known.empty() ? "" : ", ") + std::string(profile.name);
    }
    throw CommandError{
        "--device: unknown iPhone model " + options.deviceProfile + "; known: " + known, 2};
  }
  env_.deviceProfile = options.deviceProfile;
  if (!options.extensionLifetime.empty()) {
    lifetime_ = timelineservice::ExtensionLifetime::parse(options.extensionLifetime);
    if (!lifetime_) {
      throw CommandError{"--extension-lifetime: expected keep, fresh or idle=DURATION (such as "
                         "idle=10m), got " + options.extensionLifetime,
                         2};
    }
  }

  layout_ = device::ContainerLayout{env_.container};
  // All folders are made before the owner check and the clock read below; one that cannot be made
  // ends the command with status 1.
  for (const auto& dir :
       {layout_.root, layout_.appGroup(), layout_.widgetKitDir(), layout_.root + "/Logs",
        layout_.transfersDir(), layout_.root + "/Device"}) {
    if (!device::makeDirectories(dir)) {
      throw CommandError{"cannot create the device container folder " + dir};
    }
  }
  auto owner = ownerOf(layout_);
  if (!owner) throw CommandError{owner.error().localizedDescription};
  owner_ = *owner;
  // storedClock reads layout_, so this must follow its assignment; a --now given on the command
  // line wins over the stored clock.
  if (options.now.empty()) env_.clock = storedClock();
  clock_ = env_.makeClock();
  env_.exportToProcessEnvironment();
}

device::DeviceClockSetting Device::storedClock() const {
  const std::string path = layout_.deviceClock();
  auto text = foundation::readStateFile(path);
  // Three outcomes: a read error throws, no file means the clock was never set, and text is parsed
  // and checked.
  if (!text) throw CommandError{text.error().localizedDescription};
  if (!*text) return device::DeviceClockSetting::real();  // never set
  auto json = foundation::parseStateObject(**text);
  // A parse error joins the same Result, so bad JSON and a bad setting both give one damaged-file
  // message with its advice.
  auto setting = json ? device::DeviceClockSetting::checkedFromJson(*json)
                      : foundation::Result<device::DeviceClockSetting>(json.error());
  if (!setting) {
    throw CommandError{foundation::damagedStateFile(
                           "the device clock", path, setting.error().localizedDescription,
                           "remove it for the real time, or set the clock with `simdevice --now "
                           "TIME time set TIME`")
                           .localizedDescription};
  }
  return *setting;
}

void Device::storeClock(const device::DeviceClockSetting& setting) {
  // The write comes first; this command's clock and environment change only when it succeeds.
  auto written = foundation::FileSystem::real().replace(layout_.deviceClock(),
                                                        setting.toJson().dump(2) + "\n");
  if (!written) {
    throw CommandError{"cannot set the device clock: " + written.error().localizedDescription};
  }
  env_.clock = setting;
  clock_->apply(setting);
  env_.exportToProcessEnvironment();
}

void Device::setLocale(const std::string& locale) {
  // Unlike --locale in boot, any name whose Locale has a language code is taken here, not only a
  // known one.
  auto named = foundation::Locale::named(locale);
  if (!named.languageCode()) throw CommandError{"unknown locale: " + locale, 2};
  env_.locale = named.identifier();
  env_.exportToProcessEnvironment();
}

void Device::setAppearance(device::Appearance appearance) {
  env_.appearance = appearance;
  env_.exportToProcessEnvironment();
}

void Device::refuseWhileOwned(const std::string& command) const {
  if (!owner_) return;
  throw CommandError{"the device in " + layout_.root + " is run by " + owner_->describe() +
                     ", which cannot carry out `" + command + "`; stop it first" +
                     (owner_->page.empty() ? "" : ", or use its page")};
}

foundation::Json Device::askRunningDevice(const foundation::Json& request) const {
  // owner_ must be set, so callers check owner() first. The lines print before the status is read,
  // so they show even for a refusal; a reply without a status counts as 1.
  foundation::Json reply = askOwner(*owner_, request);
  for (const auto& line : reply.value("lines", foundation::Json::array())) {
    if (line.is_string()) std::cout << line.get<std::string>() << "\n";
  }
  std::cout.flush();
  const int status = reply.value("status", 1);
  if (status != 0) {
    throw CommandError{reply.value("error", std::string("the running device refused")), status};
  }
  return reply.value("result", foundation::Json(nullptr));
}

void Device::writeResult(const foundation::Json& result) const {
  if (options.out.empty()) return;
  // The stream is checked after opening and again after writing, so a failed write is reported
  // too.
  std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
  if (!file) throw CommandError{"--out: cannot write " + options.out};
  file << result.dump(2) << "\n";
  if (!file) throw CommandError{"--out: cannot write " + options.out};
}

void Device::run(const std::function<int()>& body, Settle settle) {
  boot();
  exitStatus_ = body();
  // Skipped when another process owns the container, when the command only read, or with kNo. A
  // body that throws skips this and leaves exitStatus_ as it was.
  if (settle == Settle::kAfterCommand && !owner_ && !onlyRead_) settleTransfers(*this);
}

}  // namespace simdevice
