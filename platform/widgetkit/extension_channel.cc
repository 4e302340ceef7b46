#include "widgetkit/extension_channel.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "foundation/json.h"
#include "foundation/processes.h"

namespace widgetkit {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMemorySamplePeriod = std::chrono::milliseconds(5);

// Waits up to `period` for the process behind `pidfd` to end, woken by its exit, so that
// the device does not sleep past it; a plain sleep where there is none.
void awaitExit(int pidfd, std::chrono::milliseconds period) {
  if (pidfd < 0) {
    std::this_thread::sleep_for(period);
    return;
  }
  pollfd p{pidfd, POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(period.count()));
}

}  // namespace

namespace extensionError {

foundation::Error timedOut(std::string message) {
  return foundation::Error{kExtensionErrorDomain, ETIMEDOUT, std::move(message)};
}

foundation::Error processGone(std::string message) {
  return foundation::Error{kExtensionErrorDomain, EPIPE, std::move(message)};
}

foundation::Error posix(const std::string& what, int err) {
  return foundation::posixError(kExtensionErrorDomain, what, err);
}

}  // namespace extensionError

foundation::Json okReply() { return okReply(foundation::Json::object()); }

foundation::Json okReply(foundation::Json fields) {
  fields["ok"] = true;
  return fields;
}

foundation::Json errorReply(std::string_view code, std::string_view message) {
  return foundation::Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

foundation::Result<void> writeLine(int fd, std::string_view line) {
  std::string data(line);
  data += '\n';
  size_t done = 0;
  while (done < data.size()) {
    // send(2) rather than write(2): a peer that went away is an error here, not a SIGPIPE.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return extensionError::posix("channel write", errno);
    done += static_cast<size_t>(n);
  }
  return {};
}

foundation::Result<std::optional<std::string>> readLine(
    int fd, std::string& buffer, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    if (size_t nl = buffer.find('\n'); nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return std::optional<std::string>(std::move(line));
    }
    int timeoutMs = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return extensionError::timedOut("channel read: deadline passed");
      timeoutMs = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return extensionError::posix("channel poll", errno);
    if (ready == 0) return extensionError::timedOut("channel read: deadline passed");
    char chunk[8192];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return extensionError::posix("channel read", errno);
    if (n == 0) return std::optional<std::string>();  // a partial last line is dropped
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string ProcessExit::description() const {
  std::string text;
  if (exited) {
    text = "exited with status " + std::to_string(status);
  } else {
    text = "was killed by signal " + std::to_string(signal);
    if (const char* name = ::strsignal(signal)) text += std::string(" (") + name + ")";
  }
  if (killedAtDeadline) text = "did not answer before its deadline and " + text;
  if (overMemoryLimit) {
    char mib[64];
    std::snprintf(mib, sizeof mib, "%.1f MB of dirty memory, over its limit of %.0f MB",
                  peakDirtyKiB / 1024.0, memoryLimitKiB / 1024.0);
    text = std::string("was ended for using ") + mib;
  }
  return text;
}

foundation::Result<std::unique_ptr<ExtensionProcess>> ExtensionProcess::launch(
    const ExtensionLaunch& l) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    return extensionError::posix("socketpair", errno);
  }
  const int childEnd = sv[1];
  // The channel's end becomes the extension's kChannelFd, named in its environment.
  foundation::ProcessSpec spec{
      .executable = l.executable,
      .environment = l.environment,
      .descriptors = {{kChannelFd, childEnd}},
      .stdoutPath = l.stdoutPath,
  };
  spec.environment.push_back(std::string(kChannelFdEnv) + "=" + std::to_string(kChannelFd));
  foundation::Processes& processes = l.processes ? *l.processes : foundation::Processes::real();
  auto started = processes.start(spec);
  ::close(childEnd);
  if (!started) {
    ::close(sv[0]);
    return extensionError::posix("cannot start " + l.executable, started.error().code);
  }
  const pid_t pid = started.value();
  return std::unique_ptr<ExtensionProcess>(
      new ExtensionProcess(pid, sv[0], l.deadline, l.memoryLimitKiB));
}

ExtensionProcess::~ExtensionProcess() {
  if (!exit_) reap(/*killFirst=*/true);
  if (fd_ >= 0) ::close(fd_);
}

foundation::Result<foundation::Json> ExtensionProcess::request(const foundation::Json& request) {
  auto failed = [&](const std::string& what) {
    return extensionError::processGone("the extension process (pid " + std::to_string(pid_) + ") " +
                                       what);
  };
  if (exit_) return failed("has already ended");
  auto written = writeLine(fd_, request.dump());
  if (!written) {
    reap(/*killFirst=*/false);
    return failed(exit_->description() + " before answering");
  }
  // Read in short slices, looking at the process's memory between them, as the platform
  // watches an extension while it works.
  const auto deadline = Clock::now() + deadline_;
  auto line = readLine(fd_, buffer_, std::min(deadline, Clock::now() + kMemorySamplePeriod));
  while (!line && line.error().code == ETIMEDOUT && Clock::now() < deadline) {
    if (!withinMemoryLimit()) {
      reap(/*killFirst=*/true);
      return failed(exit_->description());
    }
    line = readLine(fd_, buffer_, std::min(deadline, Clock::now() + kMemorySamplePeriod));
  }
  if (line && !withinMemoryLimit()) {
    reap(/*killFirst=*/true);
    return failed(exit_->description());
  }
  if (!line) {
    // A peer that closed with our request unread resets the connection: that is an exit too.
    bool timedOut = line.error().code == ETIMEDOUT;
    reap(/*killFirst=*/timedOut);
    return failed(exit_->description() + (timedOut ? "" : " before answering"));
  }
  if (!line.value()) {
    reap(/*killFirst=*/false);
    return failed(exit_->description() + " before answering");
  }
  auto reply = foundation::parseJson(*line.value());
  if (!reply || !reply->is_object()) {
    reap(/*killFirst=*/true);
    return failed("answered with something that is not a reply");
  }
  return std::move(reply).value();
}

const ProcessExit& ExtensionProcess::finish() {
  if (exit_) return *exit_;
  ::shutdown(fd_, SHUT_RDWR);
  return reap(/*killFirst=*/false);
}

namespace {

// The sum of `fields` ("Name:" lines in kB) of /proc/PID/status: kernel counters, read without
// walking the process's pages. Nothing once the process is gone or when none is there.
std::optional<long> statusKiB(pid_t pid, std::initializer_list<const char*> fields) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return std::nullopt;
  std::optional<long> total;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    for (const char* field : fields) {
      const size_t n = std::strlen(field);
      long kib = 0;
      if (std::strncmp(line, field, n) == 0 && line[n] == ':' &&
          std::sscanf(line + n + 1, "%ld kB", &kib) == 1) {
        total = total.value_or(0) + kib;
      }
    }
  }
  std::fclose(file);
  return total;
}

}  // namespace

std::optional<long> dirtyMemoryKiB(pid_t pid) {
  // Its anonymous pages (all of them written: a page never written is not resident) and its
  // swapped-out pages: for a process started by exec, its private dirty memory within a few
  // pages. smaps_rollup gives the same sum but walks every page of the process each time,
  // holding its memory map, which the process then waits for: sampled every few milliseconds,
  // that walk cost the device a tenth of a demo week.
  return statusKiB(pid, {"RssAnon", "VmSwap"});
}

std::optional<long> peakResidentKiB(pid_t pid) { return statusKiB(pid, {"VmHWM"}); }

bool ExtensionProcess::withinMemoryLimit() {
  if (exit_) return !overMemoryLimit_;
  lastSample_ = Clock::now();
  if (auto dirty = dirtyMemoryKiB(pid_)) peakDirtyKiB_ = std::max(peakDirtyKiB_, *dirty);
  if (memoryLimitKiB_ > 0 && peakDirtyKiB_ > memoryLimitKiB_) overMemoryLimit_ = true;
  return !overMemoryLimit_;
}

const ProcessExit& ExtensionProcess::reap(bool killFirst) {
  if (exit_) return *exit_;
  // A sample taken within the period (after the last reply, mostly) stands.
  if (!killFirst && Clock::now() - lastSample_ >= kMemorySamplePeriod && !withinMemoryLimit()) {
    killFirst = true;
  }
  ProcessExit result;
  auto deadline = Clock::now() + deadline_;
  int status = 0;
  rusage usage{};
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    if (killFirst) {
      ::kill(pid_, SIGKILL);
      result.killedAtDeadline = true;
    }
    pid_t done = ::wait4(pid_, &status, killFirst ? 0 : WNOHANG, &usage);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) break;
    if (!killFirst && Clock::now() >= deadline) {
      killFirst = true;
      continue;
    }
    if (!killFirst) {
      awaitExit(pidfd, std::chrono::milliseconds(2));
      if (!withinMemoryLimit()) killFirst = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (WIFEXITED(status)) {
    result.exited = true;
    result.status = WEXITSTATUS(status);
    result.killedAtDeadline = false;  // it ended by itself after all
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.maxRssKiB = usage.ru_maxrss;
  result.peakDirtyKiB = peakDirtyKiB_;
  result.memoryLimitKiB = memoryLimitKiB_;
  if (overMemoryLimit_) {
    result.overMemoryLimit = true;
    result.killedAtDeadline = false;
  }
  exit_ = result;
  return *exit_;
}

}  // namespace widgetkit
