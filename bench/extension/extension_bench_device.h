// The device container the extension benchmarks start PebblenookExtension in: the widget store
// filled with the benchmark's records and the device settings exported to the environment the
// extension inherits. Called from a benchmark's thread before it starts an extension.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "device/device_environment.h"
#include "foundation/sqlite_user_defaults.h"

namespace extension_bench {

using StoreValues = std::vector<std::pair<std::string, foundation::PropertyListValue>>;

// Makes "<temp>/<name>-<pid>", removed when the process exits, with `values` in the widget
// store; the device's clock stands at `now` (ISO 8601) in Madrid with the es_ES locale.
inline std::string makeBenchDevice(const std::string& name, const char* now,
                                   const StoreValues& values) {
  std::string dir =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  device::ContainerLayout layout{dir};
  device::makeDirectories(layout.appGroup());
  device::makeDirectories(layout.widgetKitDir());
  foundation::SqliteSuiteOpener opener(layout.appGroup());
  auto store = opener.open("group.com.calmora.calmorapp.widgets");
  for (const auto& [key, value] : values) store->set(key, value);
  store->synchronize();
  // Kept alive past static destruction for the exit handler that removes the folders.
  static auto* const made = new std::vector<std::string>();
  if (made->empty()) {
    std::atexit([] {
      for (const auto& d : *made) std::filesystem::remove_all(d);
    });
  }
  made->push_back(dir);
  ::setenv(device::kEnvContainer, dir.c_str(), 1);
  ::setenv(device::kEnvNow, now, 1);
  ::setenv("TZ", "Europe/Madrid", 1);
  ::setenv(device::kEnvLocale, "es_ES", 1);
  return dir;
}

}  // namespace extension_bench
