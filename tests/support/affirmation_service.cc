/*
 * Runs the affirmation service as a child process and talks raw HTTP/1.1 to it over loopback. The
 * constructor builds argv and the environment, forks, sends the child's stdout and stderr into one
 * pipe, reads the first line to learn the port, then hands the pipe to a draining thread that
 * appends everything else to rest_. stop() signals the child, reaps it and joins that thread, so
 * output is only complete afterwards; the destructor calls it. httpExchange opens a fresh
 * connection per request, sends it whole, reads until close or timeout, and parses status,
 * lower-cased headers and body.
 */
#include "support/affirmation_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace testsupport {
namespace {

// The first bounds the whole wait for the service's first line; the second bounds each wait for
// response bytes.
constexpr int kStartTimeoutMs = 20'000;
constexpr int kReadTimeoutMs = 30'000;

// Reads one byte at a time until a newline, so that nothing after the line is taken.
bool readLine(int fd, std::string& line) {
  // One deadline covers the whole line rather than each byte, so a slow trickle still ends in
  // false after 20 seconds.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    // Fails when time is up or poll times out or errors; `line` keeps whatever arrived so far.
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    char c;
    if (::read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

std::string lower(std::string text) {
  // Passes each byte as unsigned char so values above 127 are valid arguments to tolower.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

AffirmationServiceProcess::AffirmationServiceProcess(const std::string& binary,
                                                     std::vector<std::string> args,
                                                     std::vector<std::string> environment) {
  std::vector<std::string> argv = {binary};
  // --port 0 is added only when args lack that exact token, so an explicit port wins.
  if (std::find(args.begin(), args.end(), "--port") == args.end()) {
    argv.insert(argv.end(), {"--port", "0"});
  }
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // Drops the inherited API key variable; 28 is the prefix length including '='. A key given in
    // `environment` is appended afterwards, so it is the one the child sees.
    if (std::strncmp(*e, "AFFIRMATION_SERVICE_API_KEY=", 28) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), environment.begin(), environment.end());

  int out[2];
  // On pipe failure pid_ stays -1 and port_ 0, so stop() returns at once.
  if (::pipe(out)) return;
  pid_ = ::fork();
  // In the child both output streams go to the pipe's write end; if execve fails the child exits
  // with 127.
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    // The char pointers point into argv and env, which are not changed again before execve.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    for (auto& s : env) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The port is taken only when the first line starts with the expected prefix; otherwise port_
  // stays 0, signalling that the service did not come up.
  if (readLine(out[0], firstLine_)) {
    const std::string prefix = "listening on http://127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) port_ = std::atoi(firstLine_.c_str() + prefix.size());
  }
  // Keep reading so that the service never blocks on a full pipe.
  drain_ = std::thread([this, fd = out[0]] {
    char buf[4096];
    ssize_t n;
    // Retries on EINTR and stops at end-of-file, which arrives once every write end is closed.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) rest_.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  });
}

AffirmationServiceProcess::~AffirmationServiceProcess() { stop(); }

int AffirmationServiceProcess::stop(int signal) {
  // Only the first call signals and reaps; later calls, and calls after a failed start, return the
  // stored code.
  if (pid_ <= 0) return exitCode_;
  ::kill(pid_, signal);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  // Polls every 10 ms with WNOHANG until the child is reaped or 20 seconds pass.
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(10'000);
  }
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    exitCode_ = -1000;
  } else {
    // A normal exit gives its code and a death by signal its negated number, e.g. -15 after
    // SIGTERM.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  pid_ = -1;
  if (drain_.joinable()) drain_.join();
  return exitCode_;
}

HttpAnswer httpExchange(int port, const std::string& method, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& body) {
  HttpAnswer answer;
  // Any failure to create or connect the socket returns a default answer with connected false.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  answer.connected = true;

  // Connection: close makes the server end the stream, which is how the read loop knows the
  // response is over; Content-Length is always sent, 0 for an empty body.
  std::string request = method + " " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; partial sends continue from the
    // offset reached.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }

  std::string raw;
  char buf[65536];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    // Stops on 30 seconds of silence, an error or the peer closing; a body cut short is kept as
    // received.
    if (::poll(&pfd, 1, kReadTimeoutMs) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);

  // Without the blank line ending the headers, the answer keeps status 0, no headers and no body.
  size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return answer;
  std::string head = raw.substr(0, headEnd);
  answer.body = raw.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  if (size_t space = statusLine.find(' '); space != std::string::npos) {
    // The status is the number after the first space, e.g. 200 in "HTTP/1.1 200 OK".
    answer.status = std::atoi(statusLine.c_str() + space + 1);
  }
  // Walks header lines from one CRLF to the next; a repeated name overwrites the earlier value
  // under its lower-cased form, and values lose leading spaces.
  for (size_t pos = lineEnd; pos != std::string::npos && pos < head.size();) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    std::string line =
        head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t colon = line.find(':'); colon != std::string::npos) {
      size_t valueStart = line.find_first_not_of(' ', colon + 1);
      answer.headers[lower(line.substr(0, colon))] =
          valueStart == std::string::npos ? "" : line.substr(valueStart);
    }
    pos = end;
  }
  if (auto it = answer.headers.find("content-length"); it != answer.headers.end()) {
    answer.contentLength = std::atoll(it->second.c_str());
    // Without the header contentLength stays -1 and complete false; otherwise complete means the
    // received body length equals the announced one.
    answer.complete = static_cast<long long>(answer.body.size()) == answer.contentLength;
  }
  return answer;
}

}  // namespace testsupport
