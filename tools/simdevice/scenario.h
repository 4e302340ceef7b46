// Scenario files for `simdevice run`: a story in the device's virtual time, one step a line.
// Words are split as a shell splits them ('single' and "double" quotes group, a backslash
// escapes the next character); '#' starts a comment line. The steps:
//
//   title TEXT                          the report's heading
//   at TIME                             set the clock (ISO 8601 with Z or an offset)
//   advance DURATION                    move the clock on (90s, 15m, 2h, 1d, 1d12h)
//   call [--background] METHOD [ARG...] WidgetDataManager.METHOD(ARG...) in the host app; each
//                                       ARG a JavaScript expression, so '"text"' is a string
//   open URL                            open a link in the host app
//   tap KIND X Y | tap KIND --link N    tap a placed widget
//   locale ID | appearance light|dark   change a device setting
//   place KIND[:small|medium] | remove KIND | budget N
//   service affirmation                 start the development affirmation service (beside
//                                       simdevice, on a free loopback port, until the run ends)
//                                       and install the extension asking it for affirmations
//   note TEXT                           a heading in the report (what the next steps show)
//   repeat N every DURATION: STEP       N times: move the clock on, then STEP
//   expect entry KIND FIELD VALUE       the shown entry's field (VALUE as JSON, else as text)
//   expect placeholder KIND             the widget shows its placeholder
//   expect log TEXT                     a line printed by the last step holds TEXT
//   expect link URL | expect no link    what the last tap opened
//   expect deferred KIND N              N reload requests of the widget wait for its budget
//   expect failure KIND TEXT            the widget keeps an older entry, for a reason with TEXT
//
// Parsing is pure and checks every line before anything runs.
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
