#include "http/http_server.h"

#include "device/module.h"

namespace simdevice::http {

foundation::Result<std::unique_ptr<Server>> makeServer(std::vector<Route> routes, Handler onError) {
  auto entry = device::moduleEntry(kHttpModuleName, kHttpModuleEntry, "SimdeviceServeErrorDomain",
                                   "the HTTP server module");
  if (!entry) return entry.error();
  return reinterpret_cast<HttpModuleEntry>(entry.value())(std::move(routes), std::move(onError));
}

}  // namespace simdevice::http
