// simdevice's command groups. Each adds its subcommands to the command line; `main` lists them
// all in one table, in the order `simdevice --help` shows them. A subcommand's callback runs
// after parsing, on the device set up from the global options, and leaves its exit status in
// the device (Device::run).
#pragma once

#include <map>
#include <string>

#include "command_line.h"
#include "device.h"

namespace simdevice {

// The `widget` command, created by whichever command file asks first (widget_commands.cc).
Command widgetCommandGroup(Command& app);
// Installs the build's extension bundle into the device with `settings` written into its
// Info.plist (install_commands.cc); the installed folder. Throws CommandError.
std::string installExtensionBundle(Device& device,
                                   const std::map<std::string, std::string>& settings);

void addAppCommands(Command& app, Device& device);        // app launch|open|continue|call, syslog
void addDefaultsCommands(Command& app, Device& device);   // defaults read|write|delete|...
void addGalleryCommands(Command& app, Device& device);    // gallery
void addHomeCommands(Command& app, Device& device);       // home
void addInstallCommands(Command& app, Device& device);    // install
void addReloadsCommands(Command& app, Device& device);    // reloads
void addRunCommands(Command& app, Device& device);        // run (scenario files)
void addServeCommands(Command& app, Device& device);      // serve (the live page)
void addTapCommands(Command& app, Device& device);        // tap
void addTimeCommands(Command& app, Device& device);       // time
void addTransfersCommands(Command& app, Device& device);  // transfers
void addWidgetCommands(Command& app, Device& device);     // widget list|timeline|render|...

}  // namespace simdevice
