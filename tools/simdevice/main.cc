// simdevice: plays the phone's operating system for the host app and the widget extension.
// Parses the global options, boots the device, and runs the one command that was asked for.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands.h"
#include "device.h"

namespace {

// Every command group simdevice has, in the order its help lists them.
using AddCommands = void (*)(CLI::App& app, simdevice::Device& device);
constexpr AddCommands kCommandGroups[] = {
    simdevice::addAppCommands,        // app_commands.cc
    simdevice::addDefaultsCommands,   // defaults_commands.cc
    simdevice::addGalleryCommands,    // gallery_commands.cc
    simdevice::addHomeCommands,       // home_commands.cc
    simdevice::addInstallCommands,    // install_commands.cc
    simdevice::addReloadsCommands,    // reloads_commands.cc
    simdevice::addRunCommands,        // run_commands.cc
    simdevice::addServeCommands,      // serve_commands.cc
    simdevice::addTapCommands,        // tap_commands.cc
    simdevice::addTimeCommands,       // time_commands.cc
    simdevice::addTransfersCommands,  // transfers_commands.cc
    simdevice::addWidgetCommands,     // widget_commands.cc
};

// When the command line names no command that exists at the level it stopped at, says which
// word that was and what the commands there are. False for any other mistake.
bool reportUnknownCommand(CLI::App& cli) {
  CLI::App* level = &cli;
  std::string path = "simdevice";
  while (!level->get_subcommands().empty()) {
    level = level->get_subcommands().front();
    path += " " + level->get_name();
  }
  const auto commands = level->get_subcommands({});
  if (commands.empty()) return false;
  std::string names;
  for (const CLI::App* c : commands) names += (names.empty() ? "" : ", ") + c->get_name();
  std::string word;
  for (const std::string& arg : cli.remaining()) {
    if (!arg.empty() && arg.front() != '-') {
      word = arg;
      break;
    }
  }
  if (word.empty()) {
    std::cerr << path << ": a command is required: " << names << "\n";
  } else {
    std::cerr << path << ": unknown command \"" << word << "\"; the commands are: " << names
              << "\n";
  }
  std::cerr << "Run " << path << " --help for more.\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"simdevice: a simulated iPhone for the Calmora app and its widgets"};
  cli.require_subcommand(1);
  cli.fallthrough();  // global options may also follow the command

  simdevice::Device device;
  auto& o = device.options;
  cli.add_option("--container", o.container, "device data root (default: per-user data dir)");
  cli.add_option("--now", o.now, "freeze the device clock (ISO 8601 with Z or an offset)");
  cli.add_option("--tz", o.timeZone, "IANA time zone of the device (default: TZ, else system)");
  cli.add_option("--locale", o.locale,
                 "device locale such as es_ES (default: from LANG, else es_ES; \"\" for none)");
  cli.add_option("--appearance", o.appearance, "light or dark")->capture_default_str();
  cli.add_option("--os-version", o.osVersion, "iOS version X.Y")->capture_default_str();
  cli.add_option("--device", o.deviceProfile, "iPhone model for widget sizes")
      ->capture_default_str();
  cli.add_option("--out", o.out, "write the command's result as JSON to this file");
  cli.add_flag("--no-settle", o.noSettle, "leave background transfers pending");

  for (AddCommands add : kCommandGroups) add(cli, device);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0 && reportUnknownCommand(cli)) return 2;
    // Help exits 0; any command line it cannot parse is a usage error.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  // The chosen command's callback left its status in the device.
  return device.exitStatus();
}
