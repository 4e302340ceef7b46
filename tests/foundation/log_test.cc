/*
 * Checks two rules of the log sink: escapeControlCharacters turns line breaks, tabs and other
 * control bytes into visible escapes but leaves multibyte UTF-8 text alone, and StdoutLogSink
 * writes each line whole even when many threads write to one descriptor at once.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace foundation {
namespace {

TEST(LogLines, ControlCharactersNeverSplitAnEvent) {
  EXPECT_EQ(escapeControlCharacters("a\nb\rc\td"), "a\\nb\\rc\\td");
  EXPECT_EQ(escapeControlCharacters(std::string("x\x1b[31m\x7f", 7)), "x\\u001b[31m\\u007f");
  // Bytes of multibyte UTF-8 sequences are not control characters, so accented letters and the
  // emoji pass through unchanged.
  EXPECT_EQ(escapeControlCharacters("Sé tú ✨"), "Sé tú ✨");
}

TEST(LogLines, LinesFromManyThreadsStayWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  constexpr int kThreads = 8, kLines = 200;
  std::string payload(300, 'x');
  std::string captured;
  // The reader drains the pipe while the writers run, so no writer blocks on a full pipe buffer.
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) captured.append(buf, static_cast<size_t>(n));
  });
  {
    StdoutLogSink sink(fds[1]);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) sink.writeLine("[T" + std::to_string(t) + "] " + payload);
      });
    }
    for (auto& w : writers) w.join();
  }
  ::close(fds[1]);
  // The write end was closed first; otherwise read would never return 0 and this join would hang.
  reader.join();
  ::close(fds[0]);
  std::istringstream in(captured);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    // Each line is "[Tn] " (five characters for a one-digit thread number) plus the 300-byte
    // payload, so any interleaving of two writes changes some line's length.
    ASSERT_EQ(line.size(), 5 + payload.size()) << "a line was torn: " << line.substr(0, 40);
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace foundation
