// simdevice's command groups. Each adds its subcommands to the command line; `main` lists them
// all in one table, in the order `simdevice --help` shows them. A subcommand's callback runs
// after parsing, on the device set up from the global options, and leaves its exit status in
// the device (Device::run).
#pragma once

#include <CLI/CLI.hpp>

#include "device.h"

namespace simdevice {

void addAppCommands(CLI::App& app, Device& device);        // app launch|open|continue|call, syslog
void addDefaultsCommands(CLI::App& app, Device& device);   // defaults read|write|delete|...
void addGalleryCommands(CLI::App& app, Device& device);    // gallery
void addHomeCommands(CLI::App& app, Device& device);       // home
void addInstallCommands(CLI::App& app, Device& device);    // install
void addReloadsCommands(CLI::App& app, Device& device);    // reloads
void addRunCommands(CLI::App& app, Device& device);        // run (scenario files)
void addServeCommands(CLI::App& app, Device& device);      // serve (the live page)
void addTapCommands(CLI::App& app, Device& device);        // tap
void addTimeCommands(CLI::App& app, Device& device);       // time
void addTransfersCommands(CLI::App& app, Device& device);  // transfers
void addWidgetCommands(CLI::App& app, Device& device);     // widget list|timeline|render|...

}  // namespace simdevice
