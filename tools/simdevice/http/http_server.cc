#include "http/http_server.h"

#include <exception>

#include "device/module.h"

namespace simdevice::http {
namespace {

// A route's handler whose exceptions stay on this side of the module: a handler that throws
// answers 500, its message in an EXCEPTION_WHAT header, as cpp-httplib itself answers.
Handler contained(Handler handler) {
  return [handler = std::move(handler)](const Request& req, Response& res) {
    auto fail = [&res](const char* what) {
      res = Response{};
      res.status = 500;
      std::string value;
      for (const char* c = what; *c; ++c) {
        if (*c == '\r') {
          value += "\\r";
        } else if (*c == '\n') {
          value += "\\n";
        } else {
          value += *c;
        }
      }
      res.headers.emplace_back("EXCEPTION_WHAT", value);
    };
    try {
      handler(req, res);
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("UNKNOWN");
    }
  };
}

}  // namespace

foundation::Result<std::unique_ptr<Server>> makeServer(std::vector<Route> routes, Handler onError,
                                                       Gate gate) {
  auto entry = device::moduleEntry(kHttpModuleName, kHttpModuleEntry, "SimdeviceServeErrorDomain",
                                   "the HTTP server module");
  if (!entry) return entry.error();
  for (auto& route : routes) route.handler = contained(std::move(route.handler));
  onError = contained(std::move(onError));
  return reinterpret_cast<HttpModuleEntry>(entry.value())(std::move(routes), std::move(onError),
                                                          std::move(gate));
}

}  // namespace simdevice::http
