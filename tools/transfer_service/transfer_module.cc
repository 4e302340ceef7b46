/*
 * Forwards a transfer to the transfer module's entry point, which device::moduleEntry looks up
 * once per process. When the lookup failed, each call returns an event for the task carrying an
 * unknown URL error with the lookup's description.
 */
#include <string>

#include "device/module.h"
#include "transfer_service/curl_transfer.h"

namespace transfers {

urlsession::TransferEvent performTransfer(uint64_t taskIdentifier,
                                          const urlsession::URLRequest& request,
                                          const std::string& bodyPath,
                                          std::chrono::milliseconds timeoutCap) {
  // Loaded once, by whichever thread transfers first.
  static const foundation::Result<void*> entry =
      device::moduleEntry(kTransferModuleName, kTransferModuleEntry, urlsession::kURLErrorDomain,
                          "the transfer module");
  // The failed lookup is kept in the static too, so it is not retried within the process.
  if (!entry) {
    urlsession::TransferEvent event;
    event.taskIdentifier = taskIdentifier;
    event.error =
        urlsession::urlError(urlsession::kURLErrorUnknown, entry.error().localizedDescription);
    return event;
  }
  return reinterpret_cast<TransferModuleEntry>(entry.value())(taskIdentifier, request, bodyPath,
                                                              timeoutCap);
}

}  // namespace transfers
