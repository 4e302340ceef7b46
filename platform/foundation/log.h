// Log lines: the one way every component of the product reports what it does.
//
// Components receive a LogSink and write one whole line per event. The production sink writes
// to standard output; a line is written with a single call under a lock, so lines from several
// threads never interleave. A value that holds a line break or another control character is
// escaped (as \n, \t, \u001b ...) so that one event always stays on one line. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes `line` as one line. The sink adds the line break; control characters inside `line`
  // are escaped by the sink, never passed through.
  virtual void writeLine(std::string_view line) = 0;
};

// Writes to standard output (or another file descriptor), one write(2) per line.
class StdoutLogSink final : public LogSink {
 public:
  explicit StdoutLogSink(int fd = 1) : fd_(fd) {}
  void writeLine(std::string_view line) override;

 private:
  int fd_;
  std::mutex mutex_;
};

// Keeps the lines in memory; used by tests and by tools that capture a component's output.
class MemoryLogSink final : public LogSink {
 public:
  void writeLine(std::string_view line) override;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Replaces every control character (below 0x20, and 0x7f) by a visible escape: \n, \r, \t,
// or \u00XX. Everything else, including UTF-8 sequences, is kept as it is.
std::string escapeControlCharacters(std::string_view text);

}  // namespace foundation
