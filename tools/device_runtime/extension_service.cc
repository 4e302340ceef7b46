/*
 * Finds and starts the widget extension and ties the background transfer service to it.
 * Environment variables may override the executable, the deadline and the memory limit; an empty,
 * absent or not wholly positive value falls back to the built-in one. runExtension starts one
 * process per batch and sends its requests in order; deliveryOf reads the first reply to judge a
 * background session's delivery.
 */
#include "extension_service.h"

#include "device.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "device/device_environment.h"
#include "foundation/json.h"
#include "timeline_service/widget_extension.h"

namespace simdevice {

std::string simdeviceDirectory() {
  // The folder is the parent of the path shippedPath gives for the extension.
  return std::filesystem::path(device::shippedPath("PebblenookExtension")).parent_path().string();
}

std::string extensionExecutable() {
  // An override that is set but empty is ignored.
  if (const char* exe = std::getenv(kEnvExtensionExecutable); exe && *exe) return exe;
  return simdeviceDirectory() + "/PebblenookExtension";
}

std::chrono::milliseconds extensionDeadline() {
  if (const char* text = std::getenv(kEnvExtensionDeadlineMs); text && *text) {
    char* end = nullptr;
    // The whole text must parse: "2500" gives 2500 ms, while "2500ms", "0" or "-5" give the
    // default.
    long ms = std::strtol(text, &end, 10);
    if (*end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kExtensionDeadline;
}

long extensionMemoryLimitKiB() {
  if (const char* text = std::getenv(kEnvExtensionMemoryLimitMb); text && *text) {
    char* end = nullptr;
    long mb = std::strtol(text, &end, 10);
    // Megabytes to KiB: "512" gives 512 * 1024 = 524288.
    if (*end == '\0' && mb > 0) return mb * 1024;
  }
  return timelineservice::kExtensionMemoryLimitKiB;
}

ExtensionRun runExtension(const std::vector<foundation::Json>& requests) {
  // Our own buffered output goes first, so that it stays in order with the extension's lines.
  std::cout.flush();
  // Both the C++ stream and C stdio are flushed, as either may hold buffered text.
  std::fflush(stdout);
  ExtensionRun run;
  std::string exe = extensionExecutable();
  auto process = widgetkit::ExtensionProcess::launch({exe, extensionDeadline()});
  // A failed launch reads as an exit with status 127 and no replies; finish is not called.
  if (!process) {
    run.failure =
        "cannot start the widget extension " + exe + ": " + process.error().localizedDescription;
    run.exit.exited = true;
    run.exit.status = 127;
    return run;
  }
  for (const auto& request : requests) {
    auto reply = (*process)->request(request);
    // The first failed request ends the batch; later requests are not sent.
    if (!reply) {
      run.failure = reply.error().localizedDescription;
      break;
    }
    run.replies.push_back(std::move(reply).value());
  }
  // finish runs after a failure too, so the exit of a launched process is always recorded.
  run.exit = (*process)->finish();
  return run;
}

foundation::Json backgroundEventsRequest(const std::string& sessionIdentifier,
                                         const foundation::Json& events) {
  return foundation::Json{
      {"op", "backgroundEvents"}, {"identifier", sessionIdentifier}, {"events", events}};
}

ExtensionRun deliverBackgroundSessionEvents(const std::string& sessionIdentifier,
                                            const foundation::Json& events) {
  return runExtension({backgroundEventsRequest(sessionIdentifier, events)});
}

transfers::Delivery deliveryOf(const std::string& sessionIdentifier,
                               const std::vector<foundation::Json>& replies,
                               const std::string& whyNot) {
  // No reply at all gives the caller's reason.
  if (replies.empty()) return {false, whyNot};
  const foundation::Json& reply = replies.front();
  // Checked in the order ok, handled, delivered; the first false gives the reason, "refused" when
  // an ok:false reply carries no error message.
  if (!reply.value("ok", false)) {
    return {false, reply.value("error", foundation::Json::object()).value("message", "refused")};
  }
  if (!reply.value("handled", false)) return {false, "no widget takes the session's events"};
  if (!reply.value("delivered", false)) return {false, "no session took the events"};
  // Once delivered it counts as done: a missing completion, or a count other than 1, only warns; a
  // reply without completions counts as 1.
  if (!reply.value("completed", false)) {
    std::cerr << "simdevice: the widget extension did not complete the events of "
              << sessionIdentifier << "\n";
  } else if (int times = reply.value("completions", 1); times != 1) {
    std::cerr << "simdevice: the widget extension completed the events of " << sessionIdentifier
              << " " << times << " times\n";
  }
  return {true, ""};
}

std::string extensionBundlePath(const device::ContainerLayout& layout) {
  std::error_code ec;
  // An error from is_directory counts as no installed copy.
  if (std::filesystem::is_directory(layout.installedExtension(), ec)) {
    return layout.installedExtension();
  }
  return extensionExecutable() + ".appex";
}

transfers::DeviceTransferService transferService(const device::ContainerLayout& layout) {
  return transfers::DeviceTransferService(layout, extensionBundlePath(layout));
}

transfers::Delivery deliverToExtension(const std::string& session, const foundation::Json& events) {
  ExtensionRun run = deliverBackgroundSessionEvents(session, events);
  // The failure text wins; without one, the exit's description is the reason.
  return deliveryOf(session, run.replies,
                    run.failure.value_or("the widget extension " + run.exit.description()));
}

int reportTransferFailures(const transfers::RunReport& run) {
  for (const auto& failure : run.failures) {
    std::cerr << "simdevice: background transfer events not delivered: " << failure << "\n";
  }
  return run.failures.empty() ? 0 : 1;
}

void settleTransfers(Device& device) {
  if (device.options.noSettle) return;
  auto transfers = transferService(device.layout());
  // Also a finished transfer whose events an earlier extension run did not take (it was killed
  // while taking them): the extension is relaunched for them again.
  auto listed = transfers.list();
  if (!listed) throw CommandError{listed.error().localizedDescription};
  // No records at all: the extension is not started.
  if (listed->empty()) return;
  auto run = transfers.performPending(deliverToExtension);
  if (!run) throw CommandError{run.error().localizedDescription};
  // Its status is dropped, so failures here print but leave the command's exit status as it was.
  reportTransferFailures(*run);
}

}  // namespace simdevice
