// One background download performed over libcurl, as the device's transfer service does it:
// TLS verified, the request's own timeout (capped by the device when told), redirects followed
// only within the request's scheme, the body written to a file of the device's choosing.
// Blocking; safe from any thread (each call has its own handle).
//
// libcurl and its TLS and name libraries live in a module beside the executables, loaded on the
// first transfer: a device command that performs none starts without them.
#pragma once

#include <chrono>
#include <string>

#include "urlsession/transfer_service.h"
#include "urlsession/url_request.h"

namespace transfers {

// Performs `request` for task `taskIdentifier`; the body goes to `bodyPath` (created 0600,
// removed again when the transfer fails). `timeoutCap`, when positive, shortens the request's
// timeout.
// When the module cannot be loaded, the event carries an error that says why.
urlsession::TransferEvent performTransfer(uint64_t taskIdentifier,
                                          const urlsession::URLRequest& request,
                                          const std::string& bodyPath,
                                          std::chrono::milliseconds timeoutCap);

// The module's file name, looked up in the executable's folder, and the one symbol it exports.
inline constexpr const char* kTransferModuleName = "libdevice_transfer_curl.so";
inline constexpr const char* kTransferModuleEntry = "transfers_performTransfer";
using TransferModuleEntry = urlsession::TransferEvent (*)(uint64_t taskIdentifier,
                                                          const urlsession::URLRequest& request,
                                                          const std::string& bodyPath,
                                                          std::chrono::milliseconds timeoutCap);

}  // namespace transfers
