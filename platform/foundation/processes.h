// Starting and ending processes, behind one seam beside the file system's (file_system.h): a
// process started with its arguments, environment and descriptors, signalled, and waited for.
// Processes::real() is the one production instance; tests wrap it (ProcessesWrapper) to make a
// start fail without a missing executable or an exhausted machine. Thread-safe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"

namespace foundation {

struct ProcessSpec {
  std::string executable;
  std::vector<std::string> arguments{};  // after the executable's own name
  // Changes to our environment: "NAME=VALUE" sets a variable, "NAME" alone removes it.
  std::vector<std::string> environment{};
  // {the child's descriptor, ours}: our descriptor becomes the child's under that number.
  std::vector<std::pair<int, int>> descriptors{};
  std::string stdoutPath{};  // empty: ours; else this file, created or emptied
  std::string stderrPath{};  // empty: ours; else this file, created or emptied
};

class Processes {
 public:
  virtual ~Processes() = default;

  // The started process's id; the error of the start when it could not be (a missing or
  // unrunnable executable included: the failed execve is reported, not a child that exits).
  virtual Result<pid_t> start(const ProcessSpec& spec) = 0;
  virtual Result<void> signal(pid_t pid, int sig) = 0;
  // Waits up to `timeout` for the process to end: its wait status, or nothing while it runs.
  virtual std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout) = 0;

  // The machine's own processes.
  static Processes& real();
};

// Forwards every call to `target`: a test overrides just the call it breaks.
class ProcessesWrapper : public Processes {
 public:
  explicit ProcessesWrapper(Processes& target) : target_(target) {}
  Result<pid_t> start(const ProcessSpec& spec) override { return target_.start(spec); }
  Result<void> signal(pid_t pid, int sig) override { return target_.signal(pid, sig); }
  std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout) override {
    return target_.wait(pid, timeout);
  }

 private:
  Processes& target_;
};

}  // namespace foundation
