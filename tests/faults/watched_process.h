// A program of ours run as a child whose standard output a test follows line by line, so that
// it can act at a known point of the story: kill, with SIGKILL as the system would, a process
// that the child started (the widget extension under simdevice).
// One object per test; not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace faults {

class WatchedProcess {
 public:
  explicit WatchedProcess(const std::vector<std::string>& argv);
  // Kills the child when it still runs.
  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  // Reads until a whole line of standard output containing `text` has arrived (lines read by
  // an earlier wait do not count again). False at the end of the output or after `timeout`.
  bool waitForLine(std::string_view text, std::chrono::milliseconds timeout);

  // SIGKILLs each process whose parent is the child and whose name begins with `name`, and
  // waits until it is gone. Gives how many there were.
  int killChildren(std::string_view name);

  // Reads everything that is left and waits for the child to end.
  testsupport::ProcessResult finish();

 private:
  // Reads what is waiting on either stream, up to `waitMs`; false once both are closed.
  bool pump(int waitMs);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
  size_t scanned_ = 0;  // where the next line to look at begins in outText_
};

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent);

}  // namespace faults
