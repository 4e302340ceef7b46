// simdevice: plays the phone's operating system for the host app and the widget extension.
// Parses the global options, boots the device, and runs the one command that was asked for.
#include "command_line.h"
#include "commands.h"
#include "device.h"

namespace {

// Every command group simdevice has, in the order its help lists them.
using AddCommands = void (*)(simdevice::Command& app, simdevice::Device& device);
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

}  // namespace

int main(int argc, char** argv) {
  simdevice::CommandLine commandLine{
      "simdevice: a simulated iPhone for the Calmora app and its widgets"};
  simdevice::Command cli = commandLine.root();
  cli.requireSubcommands(1);
  cli.acceptParentOptions();  // global options may also follow the command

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

  for (AddCommands add : kCommandGroups) add(cli, device);

  if (auto status = commandLine.parse(argc, argv)) return *status;
  // The chosen command's callback left its status in the device.
  return device.exitStatus();
}
