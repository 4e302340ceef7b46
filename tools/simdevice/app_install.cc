/*
 * Installs a script bundle into the device's host app, or removes the installed copy so the app
 * goes back to its shipped script. Installing reads the whole script first, then copies the app
 * bundle found beside simdevice into a staging folder next to the device's installed-app path. It
 * overwrites main.jsbundle in that copy and hands the staging folder to replaceInstalledFolder.
 * Restoring renames the installed copy aside before deleting it. Both temporary names carry the
 * process id.
 */
#include "app_install.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extension_service.h"
#include "installed_folder.h"

namespace simdevice {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppBundleName = "calmoraappv2.app";
constexpr const char* kScriptName = "main.jsbundle";

std::string shippedAppBundle() { return simdeviceDirectory() + "/" + kAppBundleName; }

// The whole file, read before anything in the device is touched.
std::string readScript(const std::string& file) {
  std::error_code ec;
  // The error code is ignored: a path whose kind cannot be checked is not treated as a folder, and
  // the open below reports the failure instead.
  if (fs::is_directory(file, ec)) {
    throw CommandError{"app install: " + file + " is a folder, not a script bundle"};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CommandError{"app install: cannot read " + file + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << in.rdbuf();
  // bad() is set only when reading fails, not at end of file; an empty file gives an empty script.
  if (in.bad()) throw CommandError{"app install: cannot read " + file};
  return text.str();
}

}  // namespace

std::string installAppScript(Device& device, const std::string& file) {
  const std::string script = readScript(file);
  const std::string source = shippedAppBundle();
  std::error_code ec;
  // Checked before anything is created in the device, so a missing build fails with the device
  // untouched.
  if (!fs::is_directory(source, ec)) {
    throw CommandError{"app install: no app bundle at " + source +
                       " (build the calmoraappv2 target)"};
  }

  const std::string target = device.layout().installedApp();
  const std::string parent = fs::path(target).parent_path().string();
  if (!device::makeDirectories(parent)) throw CommandError{"app install: cannot create " + parent};
  // For example, target "/c/App.app" and process 4242 give "/c/App.app.installing-4242", in the
  // same parent folder as the target.
  const std::string staging = target + ".installing-" + std::to_string(::getpid());
  // Clears whatever an earlier run with the same process id left behind, so the copy starts into
  // an empty path.
  fs::remove_all(staging, ec);
  fs::copy(source, staging, fs::copy_options::recursive, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    throw CommandError{"app install: cannot copy " + source + " into the device"};
  }
  const std::string stagedScript = staging + "/" + kScriptName;
  {
    // trunc replaces the shipped main.jsbundle in the staged copy; the shipped bundle itself is
    // never written.
    std::ofstream out(stagedScript, std::ios::binary | std::ios::trunc);
    out << script;
    // close() flushes, so a failed write shows in the stream state that is checked next.
    out.close();
    if (!out) {
      fs::remove_all(staging, ec);
      throw CommandError{"app install: cannot write " + stagedScript};
    }
  }
  replaceInstalledFolder(staging, target, "app install");
  return target + "/" + kScriptName;
}

std::string restoreShippedAppScript(Device& device) {
  const std::string target = device.layout().installedApp();
  std::error_code ec;
  if (fs::exists(target, ec)) {
    // Out of the app's way in one step, so that a launch never finds half a bundle.
    const std::string removing = target + ".removing-" + std::to_string(::getpid());
    fs::rename(target, removing, ec);
    if (ec) throw CommandError{"app install: cannot remove " + target};
    fs::remove_all(removing, ec);
  }
  // Returned whether or not an installed copy existed.
  return shippedAppBundle() + "/" + kScriptName;
}

}  // namespace simdevice
