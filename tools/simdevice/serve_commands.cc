// `simdevice serve [--port N]`: the home screen in a browser. An HTTP server on 127.0.0.1 (never
// another address) serves the page (plain HTML, CSS and JavaScript from the project's web
// folder) and a JSON API over the live home screen of live_home.h; the page polls the state and
// fetches a widget's picture again when its version changes. It prints
// "serving on http://127.0.0.1:PORT" once it listens, and runs until interrupted.
//
// API (bodies are JSON; POSTs must say Content-Type: application/json, so that no other site's
// plain form can post to the device):
//   GET  /api/state                      the clock, settings, widgets, console and the
//                                        product's publish buttons ("publishActions":
//                                        [{"id", "label"}])
//   GET  /api/widgets/KIND/picture.png   the widget's current picture
//   POST /api/time                       run, freeze, set or advance the clock
//   POST /api/settings                   time zone, locale, appearance, OS version, phone
//   POST /api/tap                        {"kind", "x", "y"}: a tap at points in a widget
//   POST /api/publish                    {"what": ID, FIELD: VALUE ...}: the app publishes, as
//                                        the button ID does (publish_actions.h)
//   POST /api/app/call                   {"method", "args"}: a call of the app's native module
//   POST /api/app/event                  {"verb": "open" | "continue" | "launch", "url"}
// Settings also take {"extensionLifetime": "keep" | "fresh" | "idle=DURATION"}; the state
// shows "extensionLifetime", "extensionProcesses" (id, startedAt, requests, running,
// endedBecause) and "app" ({"running", "launches"}).
//   POST /api/widgets/KIND/reload        a reload request for one widget
// A bad request gets a 4xx with {"error": TEXT} and changes nothing. Only the page's own address
// is answered (see fromThePage); anything else gets 403.
#include <signal.h>
#include <strings.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "commands.h"
#include "container_owner.h"
#include "home_service.h"
#include "http/http_server.h"
#include "live_home.h"

namespace simdevice {
namespace {

namespace fs = std::filesystem;
using foundation::Json;

// The page's files: the copy shipped with the executable once installed, else the project's
// folder, so that a page edited in the build tree is served as it stands.
std::string webRoot() {
  if (const char* dir = std::getenv("SIMDEVICE_WEB_ROOT"); dir && *dir) return dir;
  const std::string shipped = device::shippedPath("simdevice-web");
  if (fs::is_directory(shipped)) return shipped;
  return SIMDEVICE_WEB_SOURCE_DIR;
}

void sendJson(http::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.headers.emplace_back("Cache-Control", "no-store");
  res.body = body.dump();
  res.contentType = "application/json";
}

void refuse(http::Response& res, const Refusal& r) {
  sendJson(res, Json{{"error", r.message}}, r.status);
}

// The JSON body of a POST, or a refusal.
std::optional<Json> jsonBody(const http::Request& req, http::Response& res) {
  if (req.contentType.rfind("application/json", 0) != 0) {
    refuse(res, {415, "send the body as application/json"});
    return std::nullopt;
  }
  auto body = foundation::parseJson(req.body);
  if (!body || !body->is_object()) {
    refuse(res, {400, "the body is not a JSON object"});
    return std::nullopt;
  }
  return std::move(body).value();
}

const char* contentType(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

// A file of the web folder; nothing outside it, whatever the request's path says.
void serveFile(const std::string& root, const std::string& requestPath, http::Response& res) {
  // Browsers ask for /favicon.ico on their own; the page's icon answers.
  std::string relative = requestPath == "/"              ? "index.html"
                         : requestPath == "/favicon.ico" ? "favicon.svg"
                                                         : requestPath.substr(1);
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  const fs::path file = fs::weakly_canonical(base / relative, ec);
  const auto [end, _] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (ec || end != base.end() || !fs::is_regular_file(file)) {
    refuse(res, {404, "no such page"});
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.headers.emplace_back("Cache-Control", "no-store");
  res.body = std::move(bytes);
  res.contentType = contentType(file);
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether a request comes to the address the page printed and, when it names its origin, from
// the page itself. A web page elsewhere can make a name of its own resolve to 127.0.0.1 (DNS
// rebinding); its requests then carry that name as their Host, and its origin.
bool fromThePage(const http::Request& req, int port) {
  const std::string suffix = ":" + std::to_string(port);
  bool ourHost = false;
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    // A browser leaves out the port it would use anyway.
    ourHost = ourHost || sameText(req.host, std::string(name) + suffix) ||
              (port == 80 && sameText(req.host, name));
  }
  return ourHost && (!req.origin || sameText(*req.origin, "http://" + req.host));
}

std::atomic<http::Server*> gServer{nullptr};

void stopServer(int) {
  if (http::Server* s = gServer.load()) s->stop();
}

int runServe(Device& device, int port) {
  if (port < 0 || port > 65535) throw CommandError{"serve: --port: 0 to 65535", 2};
  const std::string root = webRoot();
  if (!fs::is_regular_file(root + "/index.html")) {
    throw CommandError{"serve: the page's files are missing: " + root};
  }

  // A damaged home screen is reported before the page takes the device.
  checkHomeScreen(device.layout());
  // One device per container: the page owns it while it runs.
  std::optional<ContainerOwner> heldBy;
  auto owned = OwnerLock::take(device.layout(), "serve", heldBy);
  if (!owned) {
    throw CommandError{heldBy ? "serve: the device in " + device.layout().root + " is run by " +
                                    heldBy->describe() + " already"
                              : "serve: cannot take the device in " + device.layout().root};
  }

  LiveHome home(device);
  home.start();

  std::vector<http::Route> routes;
  auto get = [&](const char* pattern, http::Handler handler) {
    routes.push_back({"GET", pattern, std::move(handler)});
  };
  get("/api/state",
      [&](const http::Request&, http::Response& res) { sendJson(res, home.state()); });
  get(R"(/api/widgets/([A-Za-z0-9]+)/picture\.png)",
      [&](const http::Request& req, http::Response& res) {
        auto png = home.picture(req.matches[1]);
        if (!png) return refuse(res, {404, "no picture of that widget"});
        res.headers.emplace_back("Cache-Control", "no-store");
        res.body = *png;
        res.contentType = "image/png";
      });
  auto post = [&](const char* pattern, auto handler) {
    routes.push_back({"POST", pattern, [handler](const http::Request& req, http::Response& res) {
                        auto body = jsonBody(req, res);
                        if (!body) return;
                        Json result = Json::object();
                        if (auto refusal = handler(req, *body, result))
                          return refuse(res, *refusal);
                        sendJson(res, result);
                      }});
  };
  post("/api/time", [&](const http::Request&, const Json& body, Json&) { return home.time(body); });
  post("/api/settings",
       [&](const http::Request&, const Json& body, Json&) { return home.settings(body); });
  post("/api/tap", [&](const http::Request&, const Json& body, Json& result) {
    return home.tap(body, result);
  });
  post("/api/publish", [&](const http::Request&, const Json& body, Json& result) {
    return home.publish(body, result);
  });
  post("/api/app/call", [&](const http::Request&, const Json& body, Json& result) {
    return home.call(body, result);
  });
  post("/api/app/event", [&](const http::Request&, const Json& body, Json& result) {
    return home.appEvent(body, result);
  });
  post(R"(/api/widgets/([A-Za-z0-9]+)/reload)",
       [&](const http::Request& req, const Json&, Json&) { return home.reload(req.matches[1]); });
  get(R"(/api/.*)", [](const http::Request&, http::Response& res) {
    refuse(res, {404, "no such API"});
  });
  get(R"(/.*)",
      [root](const http::Request& req, http::Response& res) { serveFile(root, req.path, res); });
  std::atomic<int> bound{0};
  auto gate = [&bound](const http::Request& req, http::Response& res) {
    if (fromThePage(req, bound)) return true;
    refuse(res, {403, "this device answers only its own page's address"});
    return false;
  };
  auto made = http::makeServer(
      std::move(routes),
      [](const http::Request&, http::Response& res) {
        if (res.body.empty()) {
          res.body = Json{{"error", "HTTP " + std::to_string(res.status)}}.dump();
          res.contentType = "application/json";
        }
      },
      gate);
  if (!made) throw CommandError{"serve: " + made.error().localizedDescription};
  http::Server& server = *made.value();

  bound = server.bind(port);
  if (bound < 0) {
    throw CommandError{"serve: cannot listen on 127.0.0.1:" + std::to_string(port) +
                           ": the port is taken (--port 0 picks a free one)",
                       2};
  }
  const std::string page = "http://127.0.0.1:" + std::to_string(bound);
  // Other simdevice commands on this container reach the device through its channel.
  std::string problem;
  device::makeDirectories(device.layout().root + "/Run");
  auto channel = CommandChannelServer::listen(
      commandChannelPath(device.layout()),
      [&home](const Json& request) { return home.commandRequest(request); }, problem);
  if (!channel) throw CommandError{"serve: " + problem};
  if (auto told = owned->announce(page, commandChannelPath(device.layout())); !told) {
    throw CommandError{"serve: cannot say where the page is: " + told.error().localizedDescription};
  }
  gServer = &server;
  ::signal(SIGINT, stopServer);
  ::signal(SIGTERM, stopServer);

  std::atomic<bool> stopping{false};
  std::thread clock([&] {
    while (!stopping) {
      home.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::cout << "serving on " << page << std::endl;
  server.listen();
  stopping = true;
  clock.join();
  gServer = nullptr;
  return 0;
}

}  // namespace

void addServeCommands(Command& app, Device& device) {
  auto port = std::make_shared<int>(8080);
  auto cmd = app.subcommand("serve", "the home screen in a browser, on 127.0.0.1");
  cmd.option("--port", *port, "port to listen on (0: any free port)").showDefault();
  cmd.callback([&device, port] { device.run([&] { return runServe(device, *port); }); });
}
}  // namespace simdevice
