// The live page's HTTP server on 127.0.0.1, behind a small interface of its own: cpp-httplib,
// with the TLS and compression libraries it links, lives in a module beside the executables that
// `serve` loads when it starts, so that no other command maps or initialises them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"

namespace simdevice::http {

struct Request {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  std::vector<std::string> matches;   // the route's pattern: the whole path, then its groups
  std::string host;                   // the Host header ("127.0.0.1:8080")
  std::optional<std::string> origin;  // the Origin header, when one was sent
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType;
  std::string body;
};

using Handler = std::function<void(const Request&, Response&)>;
// Sees every request before the routes: true lets it through, false refuses it with the answer
// it filled in.
using Gate = std::function<bool(const Request&, Response&)>;

// A GET or POST route: the first route whose method matches and whose pattern (a regular
// expression) matches the whole path answers.
struct Route {
  std::string method;
  std::string pattern;
  Handler handler;
};

class Server {
 public:
  virtual ~Server() = default;
  // Binds 127.0.0.1:`port` (0: any free port); the port bound, or -1.
  virtual int bind(int port) = 0;
  // Serves until stop().
  virtual void listen() = 0;
  // Ends listen(); safe from a signal handler and from any thread.
  virtual void stop() = 0;
};

// A server for `routes`, behind `gate`. `onError` sees every answer of status 400 or more (a
// route's refusal, or the server's own 404 for a path no route takes) and may fill its body.
foundation::Result<std::unique_ptr<Server>> makeServer(std::vector<Route> routes, Handler onError,
                                                       Gate gate);

// The module's file name and the one symbol it exports.
inline constexpr const char* kHttpModuleName = "libsimdevice_http.so";
inline constexpr const char* kHttpModuleEntry = "simdevice_makeHttpServer";
using HttpModuleEntry = std::unique_ptr<Server> (*)(std::vector<Route> routes, Handler onError,
                                                    Gate gate);

}  // namespace simdevice::http
