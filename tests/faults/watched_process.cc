/*
 * Runs a command with its output and errors on pipes and its input on /dev/null, so a test can
 * watch what it prints, kill its child processes at a chosen moment and then collect how it ended.
 * Child processes are found by scanning /proc and reading each process's stat file for its parent
 * id. pump is the only reader of the pipes; waitForLine and finish both drive it, so text seen
 * while waiting is still in the result. Calls go: construct, then waitForLine or killChildren as
 * needed, then finish, which reaps the command; the destructor kills and reaps it if finish was
 * never called.
 */
#include "watched_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace faults {

namespace {

// The name, state and parent of a process, from /proc/PID/stat ("PID (NAME) STATE PPID ...").
bool readStat(pid_t pid, std::string& name, pid_t& parent, char* stateOut = nullptr) {
  std::string text;
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // Any process on the machine may end between being listed and its stat being read: the
    // read then fails (ESRCH) and the stream throws.
    return false;
  }
  // The name sits between the first '(' and the last ')', because a name may itself hold
  // parentheses or spaces.
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  long ppid = 0;
  // After the ')' come the state and the parent; for "42 (sh) S 7 ..." this gives state 'S' and
  // parent 7.
  if (!(rest >> state >> ppid)) return false;
  parent = static_cast<pid_t>(ppid);
  if (stateOut) *stateOut = state;
  return true;
}

// A killed child stays a zombie until its parent reaps it: it no longer runs.
bool alive(pid_t pid) {
  std::string name;
  pid_t parent = 0;
  char state = 0;
  return readStat(pid, name, parent, &state) && state != 'Z';
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only all-digit entries are processes; for "self", strtol stops at 's', so end does not point
    // at the terminator.
    if (*end != '\0' || pid <= 0) continue;
    std::string name;
    pid_t ppid = 0;
    if (readStat(static_cast<pid_t>(pid), name, ppid) && ppid == parent) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return children;
}

WatchedProcess::WatchedProcess(const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (::pipe(out) || ::pipe(err)) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent closed its write ends just above, so a read returns 0 only once every holder of the
  // command's output and error streams has exited.
  out_ = out[0];
  err_ = err[0];
}

WatchedProcess::~WatchedProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool WatchedProcess::pump(int waitMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  const int ready = ::poll(fds, 2, waitMs);
  if (ready < 0 && errno != EINTR) return false;
  int* ends[2] = {&out_, &err_};
  std::string* sinks[2] = {&outText_, &errText_};
  for (int i = 0; i < 2; ++i) {
    // A hung-up or failed pipe is read too; a read of 0 closes that end and sets it to -1.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      *ends[i] = -1;
    }
  }
  // True while either pipe is open; finish loops on this until both reach end of stream.
  return out_ >= 0 || err_ >= 0;
}

bool WatchedProcess::waitForLine(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // scanned_ marks where the last scan stopped, so each line is matched at most once, and a
    // later call resumes after a matched line.
    for (size_t end; (end = outText_.find('\n', scanned_)) != std::string::npos;) {
      const std::string_view line(outText_.data() + scanned_, end - scanned_);
      scanned_ = end + 1;
      if (line.find(text) != std::string_view::npos) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // With both pipes closed, the wait ends only when no complete unread line is left to scan.
    if (out_ < 0 || !pump(static_cast<int>(left.count()))) {
      if (outText_.find('\n', scanned_) == std::string::npos) return false;
    }
  }
}

int WatchedProcess::killChildren(std::string_view name) {
  int killed = 0;
  for (pid_t child : childrenOf(pid_)) {
    std::string childName;
    pid_t parent = 0;
    if (!readStat(child, childName, parent) || childName.rfind(name, 0) != 0) continue;
    if (::kill(child, SIGKILL) == 0) ++killed;
    // Gone once it is a zombie (our child reaps it) or reaped.
    for (int i = 0; i < 2000 && alive(child); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return killed;
}

testsupport::ProcessResult WatchedProcess::finish() {
  testsupport::ProcessResult result;
  while (pump(-1)) {
  }
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    // A death by signal becomes a negative code: SIGKILL gives -9.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  pid_ = -1;
  result.out = outText_;
  result.err = errText_;
  return result;
}

}  // namespace faults
