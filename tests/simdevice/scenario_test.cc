// Scenario files as people write them: every step of the table parses from its own example, a
// line that is wrong is refused with the form expected and an example of it, and `run --help`
// lists every step.
#include "scenario.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace {

using simdevice::parseScenario;

// A step is appended to each example because a title alone does not parse as a scenario. The title
// example sets the scenario's title and adds no step, so only the other forms are counted for two
// steps.
TEST(ScenarioForms, EveryExampleParsesAsTheStepItShows) {
  for (const simdevice::StepForm& form : simdevice::scenarioStepForms()) {
    SCOPED_TRACE(form.example);
    // A title alone is no scenario: a step follows it.
    auto scenario = parseScenario(std::string(form.example) + "\nadvance 1h\n");
    ASSERT_TRUE(scenario) << scenario.error().localizedDescription;
    const std::string keyword = form.keyword;
    if (keyword == "title") {
      EXPECT_EQ(scenario->title, "A week of streaks");
      continue;
    }
    // The example's own step plus the appended advance 1h; more would mean the example holds two
    // steps.
    ASSERT_EQ(scenario->steps.size(), 2u);
    const auto& words = scenario->steps.front().words;
    std::string named = words.front();
    // Expect forms are keyed by two words, such as "expect entry", but the negative form by three.
    // So "expect no" gains " link" to match the keyword "expect no link".
    if (named == "expect") named += " " + words[1] + (words[1] == "no" ? " link" : "");
    EXPECT_EQ(named, keyword);
  }
}

TEST(ScenarioErrors, AWrongLineNamesItsLineTheFormExpectedAndAnExample) {
  static const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"advance 3 days", "line 2: expected advance DURATION, for example: advance 1d12h"},
      {"advance soon", "line 2: not a duration: soon; expected advance DURATION, for example: "},
      {"at tomorrow", "line 2: not an ISO 8601 time: tomorrow; expected at TIME, for example: at "},
      {"tap Checkin 182", "line 2: expected tap KIND X Y | tap KIND --link N, for example: tap "},
      {"tap Checkin left top", "X and Y are points within the widget, not left top"},
      {"tap Checkin --link 0", "--link takes a number from 1, not 0"},
      {"appearance sepia", "not an appearance: sepia; expected appearance light|dark"},
      {"place StreakWidget:large", "not a family: large; expected place KIND[:small|medium]"},
      {"budget none", "not a number of timelines: none; expected budget N, for example: budget 4"},
      {"service weather", "no service weather; expected service affirmation"},
      {"call --background", "METHOD is missing; expected call [--background] METHOD [ARG ...]"},
      {"note", "line 2: expected note TEXT, for example: note "},
      {"wait 3h", "line 2: unknown step \"wait\"; the steps are: title, note, at, advance"},
      {"expect", "line 2: expect what? One of: expect entry, expect placeholder"},
      {"expect colour StreakWidget red", "unknown expectation \"colour\"; the expectations are: "},
      {"expect no tap", "expected expect no link, for example: expect no link"},
      {"expect entry StreakWidget displayStreakCount",
       "expected expect entry KIND FIELD VALUE, for example: expect entry StreakWidget "
       "displayStreakCount 3"},
      {"expect deferred Binnacle some", "not a number of requests: some"},
      // Only pictures: --record never writes over another kind of file.
      {"expect picture StreakWidget streak.scenario",
       "FILE is a .png picture, not streak.scenario; expected expect picture KIND FILE"},
      {"expect picture StreakWidget", "expected expect picture KIND FILE, for example: "},
      {"repeat 3 every 1h tap Checkin 1 1",
       "expected repeat N every DURATION: STEP, for example: repeat 12 every 2h: tap Checkin"},
      {"repeat many every 1h: advance 1h", "not a number of times: many"},
      {"repeat 3 every soon: advance 1h", "not a duration: soon:"},
      {"repeat 3 every 1h: expect no link", "repeat takes a step, not expect"},
      {"repeat 3 every 1h: tap Checkin 1", "line 2: expected tap KIND X Y | tap KIND --link N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The at line uses a full offset time, so the bad line is the only thing that can fail.
    auto scenario = parseScenario(std::string("at 2025-03-05T09:00:00+01:00\n") + c.line + "\n");
    ASSERT_FALSE(scenario);
    EXPECT_NE(scenario.error().localizedDescription.find(c.message), std::string::npos)
        << scenario.error().localizedDescription;
  }
}

// The path is kept as written, relative with .. or absolute, and becomes the step's last word
// unchanged. The error test above refuses a name not ending in .png.
TEST(ScenarioErrors, APictureTakesAPathOfAnyFolder) {
  for (const char* file : {"streak.png", "pictures/streak.png", "../approved/streak.png",
                           "/tmp/approved/streak.png"}) {
    SCOPED_TRACE(file);
    auto scenario = parseScenario(std::string("expect picture StreakWidget ") + file + "\n");
    ASSERT_TRUE(scenario) << scenario.error().localizedDescription;
    EXPECT_EQ(scenario->steps.front().words.back(), file);
  }
}

// Each form's usage must appear indented by two spaces and its example after "e.g. ", so a step
// added to scenarioStepForms without matching help text fails here. The run options are checked by
// name only.
TEST(RunHelp, ListsEveryStepWithItsExample) {
  auto r = testsupport::runProcess({SIMDEVICE_PATH, "run", "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const simdevice::StepForm& form : simdevice::scenarioStepForms()) {
    EXPECT_NE(r.out.find(std::string("  ") + form.usage), std::string::npos) << form.usage;
    EXPECT_NE(r.out.find(std::string("e.g. ") + form.example), std::string::npos) << form.example;
  }
  EXPECT_NE(r.out.find("--report DIR"), std::string::npos);
  EXPECT_NE(r.out.find("--record"), std::string::npos);
  EXPECT_NE(r.out.find("--verbose"), std::string::npos);
}

}  // namespace
