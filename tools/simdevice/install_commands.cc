// `simdevice install [--setting KEY=VALUE ...]`: installs the widget extension's bundle (its
// Info.plist, string tables and pictures) from the build tree into the device, with deployment
// settings written into the installed Info.plist, the way a build with other settings would.
// Each install starts again from the build's bundle; the installed copy is replaced whole, so
// a failed install leaves the previous one in place. Setting values are never printed: ApiKey
// is a secret.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "bundle/bundle.h"
#include "commands.h"
#include "installed_folder.h"
#include "extension_service.h"
#include "foundation/json.h"

namespace simdevice {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> parseSettings(const std::vector<std::string>& settings) {
  std::map<std::string, std::string> out;
  for (const auto& s : settings) {
    size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw CommandError{
          "--setting: expected KEY=VALUE, got \"" + foundation::escapeControlCharacters(s) + "\"",
          2};
    }
    out[s.substr(0, eq)] = s.substr(eq + 1);
  }
  return out;
}

}  // namespace

std::string installExtensionBundle(Device& device,
                                   const std::map<std::string, std::string>& settings) {
  const std::string source = simdeviceDirectory() + "/PebblenookExtension.appex";
  const std::string sourceInfo = source + "/Info.plist";
  std::error_code ec;
  if (!fs::is_regular_file(sourceInfo, ec)) {
    throw CommandError{"install: no extension bundle at " + source +
                       " (build the pebblenook_assets target)"};
  }
  auto info = bundle::readPropertyList(sourceInfo);
  if (!info) {
    throw CommandError{"install: cannot read " + sourceInfo + ": " +
                       info.error().localizedDescription};
  }
  for (const auto& [key, value] : settings) {
    (*info.value().try_emplace(key).first).second = foundation::PropertyListValue::string(value);
  }

  const std::string target = device.layout().installedExtension();
  const std::string parent = fs::path(target).parent_path().string();
  if (!device::makeDirectories(parent)) throw CommandError{"install: cannot create " + parent};
  const std::string pid = std::to_string(::getpid());
  const std::string staging = target + ".installing-" + pid;
  fs::remove_all(staging, ec);
  fs::copy(source, staging, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    throw CommandError{"install: cannot copy " + source + " into the device"};
  }
  auto written = bundle::writePropertyList(info.value(), staging + "/Info.plist");
  if (!written) {
    fs::remove_all(staging, ec);
    throw CommandError{"install: cannot write the Info.plist: " +
                       written.error().localizedDescription};
  }
  replaceInstalledFolder(staging, target, "install");
  return target;
}

namespace {

int runInstall(Device& device, const std::vector<std::string>& settingArgs) {
  auto settings = parseSettings(settingArgs);
  const std::string target = installExtensionBundle(device, settings);
  foundation::Json keys = foundation::Json::array();
  std::string names;
  for (const auto& [key, value] : settings) {
    keys.push_back(key);
    names += (names.empty() ? "" : ", ") + key;
  }
  std::cout << "installed PebblenookExtension.appex into " << target;
  if (!names.empty()) std::cout << " with settings " << names;
  std::cout << "\n";
  device.writeResult(foundation::Json{{"installed", target}, {"settings", keys}});
  return 0;
}

}  // namespace

void addInstallCommands(Command& app, Device& device) {
  auto settings = std::make_shared<std::vector<std::string>>();
  auto cmd = app.subcommand("install", "install the widget extension's bundle");
  cmd.option("--setting", *settings, "KEY=VALUE written into the installed Info.plist").takeAll();
  cmd.callback([&device, settings] { device.run([&] { return runInstall(device, *settings); }); });
}
}  // namespace simdevice
