#include "scenario.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "foundation/date.h"
#include "time_text.h"

namespace simdevice {
namespace {

struct Arity {
  size_t min;
  size_t max;  // words after the verb
  const char* usage;
};

const std::map<std::string, Arity>& verbs() {
  static const std::map<std::string, Arity> table = {
      {"at", {1, 1, "at TIME"}},
      {"advance", {1, 1, "advance DURATION"}},
      {"call", {1, 1000, "call [--background] METHOD [ARG ...]"}},
      {"open", {1, 1, "open URL"}},
      {"tap", {3, 3, "tap KIND X Y | tap KIND --link N"}},
      {"locale", {1, 1, "locale ID"}},
      {"appearance", {1, 1, "appearance light|dark"}},
      {"place", {1, 1, "place KIND[:small|medium]"}},
      {"remove", {1, 1, "remove KIND"}},
      {"budget", {1, 1, "budget N"}},
      {"service", {1, 1, "service affirmation"}},
  };
  return table;
}

const std::map<std::string, Arity>& expectations() {
  static const std::map<std::string, Arity> table = {
      {"entry", {3, 3, "expect entry KIND FIELD VALUE"}},
      {"placeholder", {1, 1, "expect placeholder KIND"}},
      {"log", {1, 1, "expect log TEXT"}},
      {"link", {1, 1, "expect link URL"}},
      {"no", {1, 1, "expect no link"}},
      {"deferred", {2, 2, "expect deferred KIND N"}},
      {"failure", {2, 2, "expect failure KIND TEXT"}},
  };
  return table;
}

std::optional<std::string> checkStep(const std::vector<std::string>& words) {
  const std::string& verb = words.front();
  const size_t args = words.size() - 1;
  if (verb == "expect") {
    if (args == 0)
      return "expect what? (entry, placeholder, log, link, no link, deferred, failure)";
    auto it = expectations().find(words[1]);
    if (it == expectations().end()) return "unknown expectation " + words[1];
    if (args - 1 < it->second.min || args - 1 > it->second.max) {
      return std::string("expected ") + it->second.usage;
    }
    if (words[1] == "no" && words[2] != "link") return "expected expect no link";
    return std::nullopt;
  }
  auto it = verbs().find(verb);
  if (it == verbs().end()) return "unknown step " + verb;
  if (args < it->second.min || args > it->second.max) {
    return std::string("expected ") + it->second.usage;
  }
  if (verb == "advance" && !parseDuration(words[1])) return "not a duration: " + words[1];
  if (verb == "at" && !foundation::parseIso8601(words[1]))
    return "not an ISO 8601 time: " + words[1];
  if (verb == "service" && words[1] != "affirmation") return "expected service affirmation";
  if (verb == "appearance" && words[1] != "light" && words[1] != "dark") {
    return "expected appearance light|dark";
  }
  return std::nullopt;
}

}  // namespace

namespace scenarioError {

foundation::Error atLine(int line, const std::string& message) {
  return foundation::Error{kScenarioErrorDomain, line,
                           "line " + std::to_string(line) + ": " + message};
}

foundation::Error unclosedQuote() {
  return foundation::Error{kScenarioErrorDomain, 0, "a quote is not closed"};
}

}  // namespace scenarioError

foundation::Result<std::vector<std::string>> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) return scenarioError::unclosedQuote();
  if (inWord) words.push_back(std::move(word));
  return words;
}

foundation::Result<Scenario> parseScenario(const std::string& text) {
  Scenario scenario;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Comments, titles and notes are prose: their apostrophes are not quotes.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t verbEnd = std::min(line.find_first_of(" \t\r", first), line.size());
    const std::string verb = line.substr(first, verbEnd - first);
    if (verb == "title" || verb == "note") {
      std::string text = line.substr(verbEnd);
      text.erase(0, text.find_first_not_of(" \t"));
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
      if (text.empty()) return scenarioError::atLine(number, "expected " + verb + " TEXT");
      if (verb == "title") {
        scenario.title = std::move(text);
      } else {
        scenario.steps.push_back(ScenarioStep{number, line, {verb, std::move(text)}});
      }
      continue;
    }
    auto words = splitWords(line);
    if (!words) return scenarioError::atLine(number, words.error().localizedDescription);
    ScenarioStep step{number, line, *words};
    if (step.words.front() == "repeat") {
      // repeat N every DURATION: STEP
      if (step.words.size() < 5 || step.words[2] != "every" || !step.words[3].ends_with(":")) {
        return scenarioError::atLine(number, "expected repeat N every DURATION: STEP");
      }
      char* end = nullptr;
      const long count = std::strtol(step.words[1].c_str(), &end, 10);
      auto every = parseDuration(step.words[3].substr(0, step.words[3].size() - 1));
      if (*end != '\0' || count < 1 || count > 100000 || !every) {
        return scenarioError::atLine(number, "expected repeat N every DURATION: STEP");
      }
      step.repeatCount = static_cast<int>(count);
      step.repeatEvery = *every;
      step.repeated.assign(step.words.begin() + 4, step.words.end());
      if (step.repeated.front() == "expect" || step.repeated.front() == "repeat") {
        return scenarioError::atLine(number, "repeat takes a step, not " + step.repeated.front());
      }
      if (auto problem = checkStep(step.repeated)) return scenarioError::atLine(number, *problem);
    } else if (auto problem = checkStep(step.words)) {
      return scenarioError::atLine(number, *problem);
    }
    scenario.steps.push_back(std::move(step));
  }
  if (scenario.steps.empty()) return scenarioError::atLine(0, "the scenario has no steps");
  return scenario;
}

}  // namespace simdevice
