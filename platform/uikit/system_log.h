// The device's system log as an app writes to it (os_log / NSLog stand-in): each line is
// appended to ContainerLayout::systemLog(), which `simdevice syslog` prints oldest first.
//
// One write(2) with O_APPEND per line, so lines of several processes never interleave.
// Thread-safe. Control characters in a line are escaped so that one event stays one line.
#pragma once

#include <string>
#include <string_view>

#include "foundation/log.h"

namespace uikit {

class SystemLogWriter final : public foundation::LogSink {
 public:
  explicit SystemLogWriter(std::string path) : path_(std::move(path)) {}
  // Appends the line; creates the log (0600) and its folder when missing. A log that cannot
  // be written loses the line, as a full system log would: logging never fails the caller.
  void writeLine(std::string_view line) override;

 private:
  std::string path_;
};

}  // namespace uikit
