// Scenario files for `simdevice run`, as anyone may write them. Parsing never crashes, and what
// it accepts is consistent: each step names a line of the file, in order, and its words come
// back unchanged when quoted again and split the way a line is split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "scenario.h"

namespace {

// Each word in single quotes; a single quote inside is closed, escaped and reopened.
std::string quoted(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += '\'';
    for (char c : word) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

size_t countLines(const std::string& text) {
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  auto scenario = simdevice::parseScenario(text);
  if (scenario) {
    int previous = 0;
    for (const simdevice::ScenarioStep& step : scenario->steps) {
      FUZZ_CHECK(step.line > previous);
      FUZZ_CHECK(static_cast<size_t>(step.line) <= countLines(text));
      FUZZ_CHECK(!step.words.empty());
      previous = step.line;
    }
  }

  // The first line's words survive quoting.
  const std::string first = text.substr(0, text.find('\n'));
  auto words = simdevice::splitWords(first);
  if (words) {
    auto again = simdevice::splitWords(quoted(*words));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == *words);
  }
  return 0;
}
