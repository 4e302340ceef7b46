// DeviceTransferService: the device's side of background URL sessions. Widget extensions
// record their downloads in the device's transfers folder (urlsession/transfer_store.h); this
// service lists them, performs the pending ones out of the extension's process (over libcurl,
// the body written to a temporary file in the container), and delivers each session's results
// to the extension, which the caller relaunches for them. A transfer stays listed until its
// events were taken by a session; one whose events no session took is kept, finished, for the
// next delivery.
//
// Callers: simdevice, which settles transfers after a command and offers `transfers [--run]`,
// and the timeline service as virtual time moves. One caller at a time per container.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/device_environment.h"
#include "foundation/json_fwd.h"
#include "urlsession/transfer_store.h"

namespace transfers {

// A device setting that shortens every transfer's timeout (milliseconds), so that tests of a
// slow service need not wait the request's 60 seconds.
inline constexpr const char* kEnvTransferTimeoutMs = "SIMDEVICE_TRANSFER_TIMEOUT_MS";

// What delivering one session's events gave: whether a session took them, or why not.
struct Delivery {
  bool taken = false;
  std::string failure;  // empty when taken
};
// Hands `events` (a JSON array of urlsession::TransferEvent) to the extension for `session`,
// relaunching it through its background-events path.
using EventDelivery =
    std::function<Delivery(const std::string& session, const foundation::Json& events)>;

// What one run of `performPending` did.
struct RunReport {
  std::vector<urlsession::TransferRecord> performed;  // with their results
  std::vector<std::string> failures;  // deliveries not taken, results that could not be recorded
};

class DeviceTransferService {
 public:
  // `extensionBundle`: the folder whose Info.plist holds the settings the requests refer to.
  DeviceTransferService(const device::ContainerLayout& layout, std::string extensionBundle);

  // Every recorded transfer, pending and finished, by task identifier; an Error naming a
  // record that cannot be read back (TransferStore::list).
  foundation::Result<std::vector<urlsession::TransferRecord>> list() const;
  foundation::Result<bool> hasPending() const;

  // Performs every pending transfer, then delivers every finished one, session by session.
  // A damaged record is the Error, and nothing is performed or delivered.
  foundation::Result<RunReport> performPending(const EventDelivery& deliver);

  // The timeout cap from kEnvTransferTimeoutMs; zero when unset.
  static std::chrono::milliseconds timeoutCap();

 private:
  urlsession::TransferRecord perform(urlsession::TransferRecord record) const;

  urlsession::TransferStore store_;
  std::string extensionBundle_;
};

// One line per transfer for people: task, session, state, method and URL, and the result
// (status or error). Never a header value.
std::string describe(const urlsession::TransferRecord& record);

}  // namespace transfers
