// Scenario files for `simdevice run`: a story in the device's virtual time, one step a line.
// Words are split as a shell splits them ('single' and "double" quotes group, a backslash
// escapes the next character); '#' starts a comment line; `title` and `note` take the rest of
// the line as prose. The steps, each with its form, an example and what it does, are the table
// of scenarioStepForms(): `simdevice run --help` prints it, docs/scenarios.md explains it with
// a whole scenario.
//
// Parsing is pure and checks every line before anything runs; a refused line's message gives
// the form that was expected with an example of it.
#pragma once

#include <string>
#include <vector>

#include "foundation/error.h"

namespace simdevice {

// A scenario refused: coded by the line it stands on (0: the file as a whole or a line's words).
inline constexpr const char* kScenarioErrorDomain = "ScenarioError";
namespace scenarioError {
foundation::Error atLine(int line, const std::string& message);  // "line N: MESSAGE"
foundation::Error unclosedQuote();
}  // namespace scenarioError

// One kind of step as people write it.
struct StepForm {
  const char* keyword;  // "advance", "expect entry"
  const char* usage;    // "advance DURATION"
  const char* example;  // "advance 1d12h"
  const char* meaning;  // what it does, in a few words
};
// Every step, in the order people meet them.
const std::vector<StepForm>& scenarioStepForms();
// The steps as `run --help` lists them: a form and its example a line, with what each does.
std::string scenarioStepsHelp();

struct ScenarioStep {
  int line = 0;
  std::string text;                // the line as written
  std::vector<std::string> words;  // the verb first
  // repeat: the count, the seconds between, and the step repeated
  int repeatCount = 0;
  double repeatEvery = 0;
  std::vector<std::string> repeated{};
  bool isExpectation() const { return !words.empty() && words.front() == "expect"; }
};

struct Scenario {
  std::string title;
  std::vector<ScenarioStep> steps;
};

// Splits a line into words as described above; an error for an unclosed quote.
foundation::Result<std::vector<std::string>> splitWords(const std::string& line);
// The scenario of a file's text; the error names the line.
foundation::Result<Scenario> parseScenario(const std::string& text);

}  // namespace simdevice
