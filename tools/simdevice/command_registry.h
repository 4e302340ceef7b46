// How simdevice's commands plug in: each command file registers a function that adds its
// subcommands to the command line, with a static SIMDEVICE_COMMANDS(...) line. The registry is
// filled before `main` runs; `main` parses the global options and hands them to the commands.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "device.h"

namespace simdevice {

// Adds subcommands to `app`. The callbacks run after parsing, with the device set up from the
// global options; each returns the process exit status.
using CommandInstaller = std::function<void(CLI::App& app, Device& device)>;

std::vector<CommandInstaller>& commandInstallers();

struct CommandRegistration {
  explicit CommandRegistration(CommandInstaller installer) {
    commandInstallers().push_back(std::move(installer));
  }
};

#define SIMDEVICE_CONCAT_INNER(a, b) a##b
#define SIMDEVICE_CONCAT(a, b) SIMDEVICE_CONCAT_INNER(a, b)
#define SIMDEVICE_COMMANDS(installer) \
  static ::simdevice::CommandRegistration SIMDEVICE_CONCAT(kCommands_, __LINE__)(installer)

}  // namespace simdevice
