// The development affirmation service run as a real process on a free loopback port, and a
// plain HTTP/1.1 exchange that reports exactly what came back (also a body cut short), for
// tests of the service and of the fetch client that talks to it.
// One object per test; not shared between threads.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class AffirmationServiceProcess {
 public:
  // Starts `binary --port 0` (unless `args` name a port) plus `args`, with `environment`
  // ("NAME=value") added; the environment's AFFIRMATION_SERVICE_API_KEY is dropped unless given
  // there. Waits for the line that names the port; port() is 0 when the service did not come up.
  AffirmationServiceProcess(const std::string& binary, std::vector<std::string> args = {},
                            std::vector<std::string> environment = {});
  ~AffirmationServiceProcess();
  AffirmationServiceProcess(const AffirmationServiceProcess&) = delete;
  AffirmationServiceProcess& operator=(const AffirmationServiceProcess&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The first line the service printed, without its newline.
  const std::string& firstLine() const { return firstLine_; }
  // Sends `signal` and waits for the exit: the exit code, -signal when killed by one, or -1000
  // when it did not end within 20 seconds (it is then killed).
  int stop(int signal = 15);
  // Everything the process wrote to standard output and standard error; complete after stop().
  std::string output() const { return firstLine_ + "\n" + rest_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int exitCode_ = 0;
  std::string firstLine_;
  std::string rest_;
  std::thread drain_;
};

struct HttpAnswer {
  bool connected = false;
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Content-Length as announced, and whether that many bytes arrived before the end.
  long long contentLength = -1;
  bool complete = false;
};

// One request on a fresh connection ("Connection: close"); reads until the peer closes.
HttpAnswer httpExchange(int port, const std::string& method, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& headers = {},
                        const std::string& body = "");

}  // namespace testsupport
