/*
 * Locates and runs the widget extension as a child process. The executable comes from an
 * environment override, or else sits next to the simdevice executable. runExtension flushes this
 * process's output, launches one process, sends its JSON requests one after another and collects
 * replies until the first failure, then waits for the process to finish. The file also picks an
 * extension bundle path for a container and finds or creates the shared "widget" subcommand group.
 */
#include "extension_service.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "device/device_environment.h"

namespace simdevice {

std::string simdeviceDirectory() { return device::executableDirectory(); }

std::string extensionExecutable() {
  // A variable that is set but empty counts as unset, so the default beside simdevice is used.
  if (const char* exe = std::getenv(kEnvExtensionExecutable); exe && *exe) return exe;
  return simdeviceDirectory() + "/PebblenookExtension";
}

std::chrono::milliseconds extensionDeadline() {
  if (const char* text = std::getenv(kEnvExtensionDeadlineMs); text && *text) {
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    // The whole text must be a positive decimal number. "1500" gives 1500 ms, while "15s", "0" or
    // "-3" fall back to kExtensionDeadline.
    if (*end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kExtensionDeadline;
}

ExtensionRun runExtension(const std::vector<foundation::Json>& requests) {
  // Our own buffered output goes first, so that it stays in order with the extension's lines.
  std::cout.flush();
  std::fflush(stdout);
  ExtensionRun run;
  std::string exe = extensionExecutable();
  auto process = widgetkit::ExtensionProcess::launch({exe, extensionDeadline()});
  // When the process cannot start, the run has no replies, carries the failure text and an exit
  // marked as exited with status 127, so callers can read it like a process that ended.
  if (!process) {
    run.failure =
        "cannot start the widget extension " + exe + ": " + process.error().localizedDescription;
    run.exit.exited = true;
    run.exit.status = 127;
    return run;
  }
  for (const auto& request : requests) {
    auto reply = (*process)->request(request);
    if (!reply) {
      run.failure = reply.error().localizedDescription;
      // Requests after the first failed one are not sent. Replies gathered so far are kept, and
      // the process is still finished below.
      break;
    }
    run.replies.push_back(std::move(reply).value());
  }
  run.exit = (*process)->finish();
  return run;
}

ExtensionRun deliverBackgroundSessionEvents(const std::string& sessionIdentifier,
                                            const foundation::Json& events) {
  return runExtension({foundation::Json{
      {"op", "backgroundEvents"}, {"identifier", sessionIdentifier}, {"events", events}}});
}

std::string extensionBundlePath(const device::ContainerLayout& layout) {
  std::error_code ec;
  // An extension installed in the container wins. The error_code keeps is_directory from throwing,
  // and an error counts as no directory. Otherwise the path is the executable's path with ".appex"
  // added, whether or not that exists.
  if (std::filesystem::is_directory(layout.installedExtension(), ec)) {
    return layout.installedExtension();
  }
  return extensionExecutable() + ".appex";
}

CLI::App* widgetCommandGroup(CLI::App& app) {
  // Looking up an existing "widget" group lets several command files add to the same group. A new
  // group demands exactly one subcommand.
  auto found = app.get_subcommands([](CLI::App* sub) { return sub->get_name() == "widget"; });
  if (!found.empty()) return found.front();
  CLI::App* widget = app.add_subcommand("widget", "the widget timeline service");
  widget->require_subcommand(1);
  return widget;
}

}  // namespace simdevice
