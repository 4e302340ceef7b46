/*
 * Appends each escaped line to the log, opening and closing the file on every call.
 */
#include "uikit/system_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "device/device_environment.h"

namespace uikit {

void SystemLogWriter::writeLine(std::string_view line) {
  std::string text = foundation::escapeControlCharacters(line);
  text.push_back('\n');
  auto openLog = [this] {
    return open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  };
  int fd = openLog();
  // A failed open may mean a missing folder: create it and retry once, else drop the line.
  if (fd < 0) {
    auto slash = path_.find_last_of('/');
    if (slash == std::string::npos || !device::makeDirectories(path_.substr(0, slash))) return;
    fd = openLog();
    if (fd < 0) return;
  }
  [[maybe_unused]] auto n = write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace uikit
