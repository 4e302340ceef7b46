// The device's installed bundles (the extension's, the app's) are folders replaced whole: the
// new one is built aside, then takes the old one's place, so that a process never finds half
// of either. Used by `install` and `app install`, on simdevice's one thread.
#pragma once

#include <string>

namespace simdevice {

// Puts the folder `staging` in the place of `target` (replacing a previous one whole) or, when
// it cannot, puts everything back as it was and throws CommandError; `command` names the
// command in the message ("install", "app install").
void replaceInstalledFolder(const std::string& staging, const std::string& target,
                            const std::string& command);

}  // namespace simdevice
