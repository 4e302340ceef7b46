/*
 * Swaps a staged folder into the target's place by renaming the old target aside under a name
 * ending in this process's id, renaming the staging folder in, and only then deleting the old
 * copy. When a rename fails, the old folder is put back where possible and the staging copy is
 * removed before throwing.
 */
#include "installed_folder.h"

#include <unistd.h>

#include <filesystem>

#include "device.h"

namespace simdevice {

void replaceInstalledFolder(const std::string& staging, const std::string& target,
                            const std::string& command) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string previous = target + ".previous-" + std::to_string(::getpid());
  const bool hadPrevious = fs::exists(target, ec);
  if (hadPrevious) fs::rename(target, previous, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    throw CommandError{command + ": cannot replace " + target};
  }
  fs::rename(staging, target, ec);
  if (ec) {
    // The previous folder is renamed back first, so `target` holds the old bundle again before the
    // throw.
    if (hadPrevious) fs::rename(previous, target, ec);
    fs::remove_all(staging, ec);
    throw CommandError{command + ": cannot move the bundle to " + target};
  }
  fs::remove_all(previous, ec);
}

}  // namespace simdevice
