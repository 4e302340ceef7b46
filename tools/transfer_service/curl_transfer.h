// One background download performed over libcurl, as the device's transfer service does it:
// TLS verified, the request's own timeout (capped by the device when told), redirects followed
// only within the request's scheme, the body written to a file of the device's choosing.
// Blocking; safe from any thread (each call has its own handle).
#pragma once

#include <chrono>
#include <string>

#include "urlsession/transfer_service.h"
#include "urlsession/url_request.h"

namespace transfers {

// Performs `request` for task `taskIdentifier`; the body goes to `bodyPath` (created 0600,
// removed again when the transfer fails). `timeoutCap`, when positive, shortens the request's
// timeout.
urlsession::TransferEvent performTransfer(uint64_t taskIdentifier,
                                          const urlsession::URLRequest& request,
                                          const std::string& bodyPath,
                                          std::chrono::milliseconds timeoutCap);

}  // namespace transfers
