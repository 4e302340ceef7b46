// `simdevice app install`: which script bundle the device's host app runs. A script of one's
// own is installed as a copy of the app bundle built beside simdevice with the script as its
// main.jsbundle, in the device's container (ContainerLayout::installedApp()), where the app
// looks first; going back to the demo removes that copy, so the app runs the script it
// shipped with. The device keeps its own copy: the file may change or go once installed.
// Used by app_commands.cc, on simdevice's single thread.
#pragma once

#include <string>

#include "device.h"

namespace simdevice {

// Installs the script bundle `file` into the device's host app and returns the installed
// script's path. Throws CommandError, having changed nothing, when the file cannot be read or
// the app cannot be installed.
std::string installAppScript(Device& device, const std::string& file);

// Removes an installed script of one's own; returns the path of the shipped script the app
// runs from now on. Throws CommandError when the installed copy cannot be removed.
std::string restoreShippedAppScript(Device& device);

}  // namespace simdevice
