// `simdevice serve` as the serve tests start it: a child process on a container, its printed
// address read, a client for its page, ended with SIGTERM (stop() gives its wait status). A
// test that dies takes its device with it, so that an orphan never holds the test runner's
// output open.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "foundation/json.h"

namespace servetest {

using foundation::Json;

// `simdevice serve --port PORT` on a container, ended with SIGTERM.
class ServedDevice {
 public:
  ServedDevice(const std::string& container, std::vector<std::string> options, int port = 0) {
    std::vector<std::string> args = {SIMDEVICE_PATH, "--container", container, "--tz",
                                     "Europe/Madrid", "--locale",   "en_US"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"serve", "--port", std::to_string(port)});
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that dies takes its device with it (see serve_test.cc).
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(SIMDEVICE_PATH, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    std::smatch m;
    const std::regex address(R"(serving on http://127\.0\.0\.1:(\d+)\n)");
    while (!std::regex_search(printed, m, address)) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      printed.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (m.empty()) return;
    port_ = std::stoi(m[1]);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(60, 0);
  }
  ~ServedDevice() { stop(); }

  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  int port() const { return port_; }
  httplib::Client& client() { return *client_; }
  Json state() {
    auto r = client_->Get("/api/state");
    return r && r->status == 200 ? Json::parse(r->body) : Json();
  }
  int pictureStatus(const std::string& kind) {
    auto r = client_->Get("/api/widgets/" + kind + "/picture.png");
    return r ? r->status : 0;
  }
  httplib::Result post(const std::string& path, const Json& body) {
    return client_->Post(path.c_str(), body.dump(), "application/json");
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace servetest
