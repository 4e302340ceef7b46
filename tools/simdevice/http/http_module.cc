// The HTTP module (see http_server.h): cpp-httplib behind the module's one exported entry.
#include <httplib.h>

#include <type_traits>

#include "http/http_server.h"

namespace simdevice::http {
namespace {

// Copies the method, path, Content-Type and body. Each regex match becomes a string, the whole
// match first and then its groups. `origin` is set only when the header is present, so an empty
// Origin header stays distinct from none.
Request requestOf(const httplib::Request& req) {
  Request r{req.method, req.path, req.get_header_value("Content-Type"), req.body, {}, {}, {}};
  for (const auto& m : req.matches) r.matches.push_back(m.str());
  r.host = req.get_header_value("Host");
  if (req.has_header("Origin")) r.origin = req.get_header_value("Origin");
  return r;
}

// Status and headers are always copied. Content is set only when the body or the type is
// non-empty, with the type defaulting to text/plain. Otherwise httplib's own body is left
// untouched.
void answer(const Response& from, httplib::Response& res) {
  res.status = from.status;
  for (const auto& [name, value] : from.headers) res.set_header(name, value);
  if (!from.body.empty() || !from.contentType.empty()) {
    res.set_content(from.body, from.contentType.empty() ? "text/plain" : from.contentType);
  }
}

class HttplibServer final : public Server {
 public:
  HttplibServer(std::vector<Route> routes, Handler onError, Gate gate) {
    if (gate) {
      server_.set_pre_routing_handler(
          [gate = std::move(gate)](const httplib::Request& req, httplib::Response& res) {
            Response r;
            // Unhandled lets httplib go on to routing. Handled sends the gate's filled Response,
            // and no route runs.
            if (gate(requestOf(req), r)) return httplib::Server::HandlerResponse::Unhandled;
            answer(r, res);
            return httplib::Server::HandlerResponse::Handled;
          });
    }
    // httplib also sets SO_REUSEPORT, which would let a second page share the port and take
    // half of the requests; a taken port must fail instead.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    for (auto& route : routes) {
      auto handler = [h = std::move(route.handler)](const httplib::Request& req,
                                                    httplib::Response& res) {
        Response r;
        h(requestOf(req), r);
        answer(r, res);
      };
      // Any method other than "POST" is registered as a GET route.
      if (route.method == "POST") {
        server_.Post(route.pattern, std::move(handler));
      } else {
        server_.Get(route.pattern, std::move(handler));
      }
    }
    // `onError` starts from the status and body httplib already chose. Only the body is carried
    // back, and only when `onError` changed it; the status and headers it sets are not copied into
    // `res`.
    server_.set_error_handler(
        [onError = std::move(onError)](const httplib::Request& req, httplib::Response& res) {
          Response r;
          r.status = res.status;
          r.body = res.body;
          onError(requestOf(req), r);
          if (r.body != res.body) {
            res.set_content(r.body, r.contentType.empty() ? "text/plain" : r.contentType);
          }
        });
  }

  int bind(int port) override {
    // With port 0, httplib picks a free port and returns its number, which is passed straight
    // through.
    if (port == 0) return server_.bind_to_any_port("127.0.0.1");
    return server_.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // Blocks on the socket bound by bind() until stop() is called.
  void listen() override { server_.listen_after_bind(); }
  void stop() override { server_.stop(); }

 private:
  httplib::Server server_;
};

}  // namespace
}  // namespace simdevice::http

// extern "C" with default visibility keeps the name unmangled and exported, so the loader can find
// it by the string kHttpModuleEntry.
extern "C" __attribute__((visibility("default"))) std::unique_ptr<simdevice::http::Server>
simdevice_makeHttpServer(std::vector<simdevice::http::Route> routes,
                         simdevice::http::Handler onError, simdevice::http::Gate gate) {
  return std::make_unique<simdevice::http::HttplibServer>(std::move(routes), std::move(onError),
                                                          std::move(gate));
}

// The entry's type is checked against the one the loader calls through.
static_assert(
    std::is_same_v<decltype(&simdevice_makeHttpServer), simdevice::http::HttpModuleEntry>);
