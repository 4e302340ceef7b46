// simdevice: plays the phone's operating system for the host app and the widget extension.
// Parses the global options, boots the device, and runs the one command that was asked for.
#include <exception>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "calmora/build_info.h"
#include "command_line.h"
#include "commands.h"
#include "device.h"

namespace {

// Every command group simdevice has, in the order its help lists them, with the commands each
// adds at the top level.
using AddCommands = void (*)(simdevice::Command& app, simdevice::Device& device);
struct CommandGroup {
  std::initializer_list<std::string_view> commands;
  AddCommands add;
};
const CommandGroup kCommandGroups[] = {
    {{"app", "syslog"}, simdevice::addAppCommands},    // app_commands.cc
    {{"defaults"}, simdevice::addDefaultsCommands},    // defaults_commands.cc
    {{"gallery"}, simdevice::addGalleryCommands},      // gallery_commands.cc
    {{"home"}, simdevice::addHomeCommands},            // home_commands.cc
    {{"install"}, simdevice::addInstallCommands},      // install_commands.cc
    {{"reloads"}, simdevice::addReloadsCommands},      // reloads_commands.cc
    {{"run"}, simdevice::addRunCommands},              // run_commands.cc
    {{"serve"}, simdevice::addServeCommands},          // serve_commands.cc
    {{"tap"}, simdevice::addTapCommands},              // tap_commands.cc
    {{"time"}, simdevice::addTimeCommands},            // time_commands.cc
    {{"transfers"}, simdevice::addTransfersCommands},  // transfers_commands.cc
    {{"widget"}, simdevice::addWidgetCommands},        // widget_commands.cc
};

const CommandGroup* groupOf(const std::optional<std::string>& command) {
  if (!command) return nullptr;
  for (const CommandGroup& group : kCommandGroups) {
    for (std::string_view name : group.commands) {
      if (name == *command) return &group;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  simdevice::CommandLine commandLine{
      "simdevice: a simulated iPhone for the Calmora app and its widgets"};
  simdevice::Command cli = commandLine.root();
  cli.requireSubcommands(1);
  cli.acceptParentOptions();  // global options may also follow the command
  cli.version("simdevice " CALMORA_VERSION);

  simdevice::Device device;
  auto& o = device.options;
  cli.option("--container", o.container, "device data root (default: per-user data dir)");
  cli.option("--now", o.now, "freeze the device clock (ISO 8601 with Z or an offset)");
  cli.option("--tz", o.timeZone, "IANA time zone of the device (default: TZ, else system)");
  cli.option("--locale", o.locale,
             "device locale such as es_ES (default: from LANG, else es_ES; \"\" for none)");
  cli.option("--appearance", o.appearance, "light or dark").showDefault();
  cli.option("--os-version", o.osVersion, "iOS version X.Y").showDefault();
  cli.option("--device", o.deviceProfile, "iPhone model for widget sizes").showDefault();
  cli.option("--out", o.out, "write the command's result as JSON to this file");
  cli.flag("--no-settle", o.noSettle, "leave background transfers pending");
  cli.option("--extension-lifetime", o.extensionLifetime,
             "how long an extension process lives on: keep, fresh or idle=DURATION (default: "
             "keep while the device runs: run, serve, gallery, time advance|run; else fresh)")
      .valueName("LIFETIME");

  // Only the group of the command asked for is built, as building all of them took a tenth of
  // a start-up (some 0.8 M instructions and 25 pages of heap). Help, a mistake or no command
  // sees every group, so that the usage and the error list all commands.
  const CommandGroup* named = groupOf(cli.subcommandWord(argc, argv));
  for (const CommandGroup& group : kCommandGroups) {
    if (!named || &group == named) group.add(cli, device);
  }

  // Every error of a command ends here, once: its message on standard error and a non-zero
  // status, whatever threw it (a JSON value of the wrong type included).
  try {
    if (auto status = commandLine.parse(argc, argv)) return *status;
  } catch (const simdevice::CommandError& e) {
    std::cerr << "simdevice: " << e.what() << "\n";
    return e.exitStatus;
  } catch (const std::exception& e) {
    std::cerr << "simdevice: " << e.what() << "\n";
    return 1;
  }
  // The chosen command's callback left its status in the device.
  return device.exitStatus();
}
