// How the device reaches the widget extension: finds its executable, starts a fresh process
// for each batch of requests over the private channel, gives it a deadline, and reports a
// crash or hang with the process's exit status; and the background transfers it delivers to
// the extension. simdevice's single thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/device_environment.h"
#include "foundation/json_fwd.h"
#include "transfer_service/device_transfer_service.h"
#include "widgetkit/extension_channel.h"

namespace simdevice {

// Overrides for tests and benchmarks: another extension executable, another deadline, another
// memory limit (a sanitizer's own memory is not the extension's).
inline constexpr const char* kEnvExtensionExecutable = "SIMDEVICE_EXTENSION_EXECUTABLE";
inline constexpr const char* kEnvExtensionDeadlineMs = "SIMDEVICE_EXTENSION_DEADLINE_MS";
inline constexpr const char* kEnvExtensionMemoryLimitMb = "SIMDEVICE_EXTENSION_MEMORY_LIMIT_MB";
inline constexpr std::chrono::milliseconds kExtensionDeadline{10000};

// The folder of the programs and bundles simdevice starts (the extension, the host app, the
// development service): the build tree's bin/, beside simdevice; an install's PREFIX/lib/calmora.
std::string simdeviceDirectory();
// <simdevice dir>/PebblenookExtension unless overridden.
std::string extensionExecutable();
// How long the extension may take for a request, unless overridden.
std::chrono::milliseconds extensionDeadline();
// The dirty memory the home screen's extension may use, in KiB: the platform's, unless
// overridden.
long extensionMemoryLimitKiB();

// What one run of the extension gave: the replies it sent (in request order; fewer than asked
// when it failed), and how it ended.
struct ExtensionRun {
  std::vector<foundation::Json> replies;
  std::optional<std::string> failure;  // why not every request was answered
  widgetkit::ProcessExit exit;
};

// Starts the extension, sends the requests one after the other, closes the channel and waits
// for it to end. The extension's log lines reach standard output unchanged.
ExtensionRun runExtension(const std::vector<foundation::Json>& requests);

// Relaunches the extension with the events of a background URL session (the transfer service
// calls this once transfers of that session finished; `events` is a JSON array of their
// results). The reply says whether a widget took the events, whether its session received
// them and whether their completion was called.
ExtensionRun deliverBackgroundSessionEvents(const std::string& sessionIdentifier,
                                            const foundation::Json& events);

// The request that relaunches the extension with a background session's events.
foundation::Json backgroundEventsRequest(const std::string& sessionIdentifier,
                                         const foundation::Json& events);
// What the replies of such a run say about the delivery; `whyNot` when there was no reply.
transfers::Delivery deliveryOf(const std::string& sessionIdentifier,
                               const std::vector<foundation::Json>& replies,
                               const std::string& whyNot);

// The extension's bundle folder as the extension finds it: the installed copy when the device
// has one, else the build tree's "<extension executable>.appex".
std::string extensionBundlePath(const device::ContainerLayout& layout);

// The device's background transfers, and their events delivered to the extension, relaunched
// for them; the failures of a run printed on standard error (status 1 when there were any).
transfers::DeviceTransferService transferService(const device::ContainerLayout& layout);
transfers::Delivery deliverToExtension(const std::string& session, const foundation::Json& events);
int reportTransferFailures(const transfers::RunReport& run);

}  // namespace simdevice
