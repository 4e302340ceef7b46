/*
 * Escapes control characters and implements the two sinks, each of which escapes a line before it
 * stores or writes it. The stdout sink appends the line break and writes under its mutex until
 * every byte is out. The memory sink keeps escaped lines without a line break.
 */
#include "foundation/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace foundation {

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void StdoutLogSink::writeLine(std::string_view line) {
  std::string whole = escapeControlCharacters(line);
  whole += '\n';
  // The lock covers the whole loop, so a short write is completed before another thread's line can
  // start.
  std::lock_guard lock(mutex_);
  const char* p = whole.data();
  size_t left = whole.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    // A short write advances past the bytes already written and writes the rest.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void MemoryLogSink::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(escapeControlCharacters(line));
}

std::vector<std::string> MemoryLogSink::lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller reads it without holding the lock.
  return lines_;
}

void MemoryLogSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace foundation
