// Runs a program of ours (simdevice, the deliverables) as a child process and captures what it
// printed, for tests that check a command line end to end.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;  // -signal when killed by a signal
  std::string out;
  std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& stdinText = "");

}  // namespace testsupport
