#include "foundation/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace foundation {
namespace {

// The signals this process has a handler for: the started process must not run one of them in
// the memory it shares with us until it has replaced itself.
std::vector<int> handledSignals() {
  std::vector<int> handled;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;  // the C library's own
    if ((action.sa_flags & SA_SIGINFO) ||
        (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN)) {
      handled.push_back(sig);
    }
  }
  return handled;
}

// Our environment with `changes` applied.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  auto named = [](const std::string& change) { return change.substr(0, change.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& c) { return named(c) == name; });
    if (!changed) env.push_back(entry);
  }
  for (const auto& change : changes) {
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// The child's side of a start: vfork, then in the child (in our memory until execve, system
// calls only) every signal we handle back to its default, the descriptors in place, the
// standard streams redirected, and execve; a failure is written to `reportWrite`. Every signal
// is blocked around the vfork, so that no handler of ours runs in the child. Kept apart so
// that nothing the child reads lives in a register the vfork could clobber.
__attribute__((noinline)) pid_t forkAndExec(const ProcessSpec& spec, char* const argv[],
                                            char* const envp[],
                                            const std::vector<std::pair<int, int>>& moved,
                                            const std::vector<int>& handled, int reportWrite) {
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::vfork();
  if (pid == 0) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig : handled) ::sigaction(sig, &byDefault, nullptr);
    int failure = 0;
    for (const auto& [child, ours] : moved) {
      if (!failure && ::dup2(ours, child) < 0) failure = errno;
    }
    auto redirect = [&failure](const char* path, int target, int flags) {
      if (failure || !path) return;
      const int fd = ::open(path, flags, 0600);
      if (fd < 0 || (fd != target && ::dup2(fd, target) < 0)) failure = errno;
      if (fd > target) ::close(fd);
    };
    if (!spec.stdoutPath.empty()) {
      redirect(spec.stdoutPath.c_str(), STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (!spec.stderrPath.empty()) {
      redirect(spec.stderrPath.c_str(), STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (!failure) {
      ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
      ::execve(spec.executable.c_str(), argv, envp);
      failure = errno;
    }
    while (::write(reportWrite, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  const int forkErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = forkErrno;
  return pid;
}

// Starts the process with vfork: what posix_spawn does, without the stack of its own that
// posix_spawn maps and unmaps around each start (the unmapping flushes the address space from
// every CPU the child ran on: some 0.8 ms more per start on the machines this runs on), and
// with every signal we handle reset in the child before it can run. The child reports a failed
// execve through a pipe that closes on success.
class PosixProcesses final : public Processes {
 public:
  Result<pid_t> start(const ProcessSpec& spec) override {
    std::vector<std::string> env = environmentWith(spec.environment);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {spec.executable};
    args.insert(args.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Every descriptor the child takes, moved above all the numbers it takes them as, so that
    // one dup2 never overwrites the source of the next.
    int highest = 2;
    for (const auto& [child, ours] : spec.descriptors) highest = std::max(highest, child);
    std::vector<std::pair<int, int>> moved;
    auto closeMoved = [&] {
      for (const auto& [child, ours] : moved) ::close(ours);
    };
    for (const auto& [child, ours] : spec.descriptors) {
      const int above = ::fcntl(ours, F_DUPFD_CLOEXEC, highest + 1);
      if (above < 0) {
        const int err = errno;
        closeMoved();
        return posixError(kPosixErrorDomain, "cannot start " + spec.executable, err);
      }
      moved.emplace_back(child, above);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      const int err = errno;
      closeMoved();
      return posixError(kPosixErrorDomain, "cannot start " + spec.executable, err);
    }
    for (int i = 0; i < 2; ++i) {
      if (report[i] > highest) continue;
      const int above = ::fcntl(report[i], F_DUPFD_CLOEXEC, highest + 1);
      ::close(report[i]);
      report[i] = above;
    }
    const std::vector<int> handled = handledSignals();
    const pid_t pid = forkAndExec(spec, argv.data(), envp.data(), moved, handled, report[1]);
    const int forkError = pid < 0 ? errno : 0;
    ::close(report[1]);
    closeMoved();
    int failure = forkError;
    if (pid > 0) {
      ssize_t n;
      while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
      }
      if (n != sizeof failure) failure = 0;  // closed by the execve: started
      if (failure != 0) ::waitpid(pid, nullptr, 0);
    }
    ::close(report[0]);
    if (failure != 0) return posixError(kPosixErrorDomain, "cannot start " + spec.executable, failure);
    return pid;
  }

  Result<void> signal(pid_t pid, int sig) override {
    if (::kill(pid, sig) != 0) {
      return posixError(kPosixErrorDomain, "cannot signal process " + std::to_string(pid), errno);
    }
    return {};
  }

  std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Woken by the process's end where the kernel gives a descriptor for it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> ended;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        ended = status;
        break;
      }
      if (done < 0 && errno != EINTR) {
        ended = 0;  // not ours, or already reaped
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
      } else {
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
      }
    }
    if (pidfd >= 0) ::close(pidfd);
    return ended;
  }
};

}  // namespace

Processes& Processes::real() {
  static PosixProcesses posix;
  return posix;
}

}  // namespace foundation
