/*
 * Turns a scenario's text into checked steps and builds the `run --help` text about them.
 * parseScenario reads the text line by line: it skips blank and '#' lines, keeps title and note
 * lines as raw prose, splits every other line into words with splitWords, and unrolls the inner
 * step of a repeat. checkStep then works out the step's keyword, with expectations taking two or
 * three words, and takes the allowed word count and a content check from checks(). It takes the
 * usage and example for its message from forms(), which is built once from the product preview's
 * examples. Every error names the scenario line it comes from.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "device_runtime/product_preview.h"
#include "foundation/date.h"
#include "timeline_service/duration.h"
#include "timeline_service/extension_lifetime.h"

namespace simdevice {
namespace {

// Examples in the product's words (product_preview.h), for the steps that name a widget, a
// link or a call.
struct ProductExamples {
  std::string repeat, call, open, tap, place, remove, entry, placeholder, link, deferred, failure,
      picture;
};

const ProductExamples& productExamples() {
  // Built once, on the first call, as a function-local static; the lambda `text` folds its parts
  // into one std::string, so the parts may mix string literals and the preview's own strings.
  static const ProductExamples examples = [] {
    const preview::Examples& p = preview::productPreview().examples;
    auto text = [](auto... parts) { return (std::string() + ... + std::string(parts)); };
    return ProductExamples{
        .repeat = text("repeat 12 every 2h: tap ", p.tap),
        .call = text("call ", p.call),
        .open = text("open ", p.link),
        .tap = text("tap ", p.tap),
        .place = text("place ", p.kind, ":small"),
        .remove = text("remove ", p.otherKind),
        .entry = text("expect entry ", p.kind, " ", p.entryField),
        .placeholder = text("expect placeholder ", p.otherKind),
        .link = text("expect link ", p.link),
        .deferred = text("expect deferred ", p.otherKind, " 6"),
        .failure = text("expect failure ", p.kind, " \"was ended\""),
        .picture = text("expect picture ", p.kind, " ", p.picture),
    };
  }();
  return examples;
}

const std::vector<StepForm>& forms() {
  // The order here is the order of the help text and of the keyword lists in error messages. The
  // examples taken with c_str() point into the static productExamples(), which lives as long as
  // this table.
  static const std::vector<StepForm> all = [] {
    const ProductExamples& e = productExamples();
    return std::vector<StepForm>{
        {"title", "title TEXT", "title A week of streaks", "the report's heading"},
        {"note", "note TEXT", "note Monday: the user signs in",
         "a heading in the report over the steps that follow"},
        {"at", "at TIME", "at 2025-03-03T08:00:00+01:00",
         "set the device clock (ISO 8601 with Z or an offset)"},
        {"advance", "advance DURATION", "advance 1d12h",
         "move the clock on (90s, 15m, 2h, 1d, 1d12h); what falls due in between happens in "
         "order"},
        {"repeat", "repeat N every DURATION: STEP", e.repeat.c_str(),
         "N times: move the clock on, then do STEP"},
        {"call", "call [--background] METHOD [ARG ...]", e.call.c_str(),
         "METHOD(ARG, ...) of the host app's native module; each ARG is a JavaScript "
         "expression, so a text needs quotes of its own"},
        {"open", "open URL", e.open.c_str(), "open a link in the host app"},
        {"tap", "tap KIND X Y | tap KIND --link N", e.tap.c_str(),
         "tap a placed widget at X Y points within it, or on its N-th link (from 1)"},
        {"locale", "locale ID", "locale en_US", "change the device's language"},
        {"appearance", "appearance light|dark", "appearance dark",
         "change the device's appearance"},
        {"place", "place KIND[:small|medium]", e.place.c_str(), "put a widget on the home screen"},
        {"remove", "remove KIND", e.remove.c_str(), "take a widget off the home screen"},
        {"budget", "budget N", "budget 4", "every widget's reload budget, in timelines a day"},
        {"extension-lifetime", "extension-lifetime keep|fresh|idle=DURATION",
         "extension-lifetime idle=10m",
         "how long the device keeps an extension process: across requests, one per request, or "
         "until it has waited DURATION of device time"},
        {"service", "service affirmation", "service affirmation",
         "start the development affirmation service (until the run ends) and install the "
         "extension asking it for affirmations"},
        {"expect entry", "expect entry KIND FIELD VALUE", e.entry.c_str(),
         "the shown entry's field is VALUE (as JSON, else as text)"},
        {"expect placeholder", "expect placeholder KIND", e.placeholder.c_str(),
         "the widget shows its placeholder"},
        {"expect log", "expect log TEXT", "expect log \"HTTP Status Code: 200\"",
         "a line printed by the step before holds TEXT"},
        {"expect link", "expect link URL", e.link.c_str(), "the last tap opened URL"},
        {"expect no link", "expect no link", "expect no link", "the last tap opened nothing"},
        {"expect deferred", "expect deferred KIND N", e.deferred.c_str(),
         "N reload requests of the widget wait for its budget"},
        {"expect failure", "expect failure KIND TEXT", e.failure.c_str(),
         "the widget keeps an older entry, for a reason that holds TEXT"},
        {"expect picture", "expect picture KIND FILE", e.picture.c_str(),
         "the widget looks like the approved picture FILE (a PNG, beside the scenario): at most "
         "0.1% of its pixels differ by more than ΔE00 2; run --record writes it"},
    };
  }();
  return all;
}

// A linear search by keyword; nullptr when no form has it. Callers dereference the result only for
// keywords that are known to be in the table.
const StepForm* formNamed(const std::string& keyword) {
  for (const StepForm& form : forms()) {
    if (keyword == form.keyword) return &form;
  }
  return nullptr;
}

// For example, the budget form gives "expected budget N, for example: budget 4".
std::string expected(const StepForm& form) {
  return std::string("expected ") + form.usage + ", for example: " + form.example;
}

// With true it lists only the "expect ..." forms; with false it lists all the others, title, note
// and repeat included.
std::string keywords(bool expectations) {
  std::string list;
  for (const StepForm& form : forms()) {
    const bool isExpectation = std::string_view(form.keyword).starts_with("expect ");
    if (isExpectation != expectations) continue;
    list += (list.empty() ? "" : ", ") + std::string(form.keyword);
  }
  return list;
}

// True only when the whole text is a decimal integer in [min, 1000000]: "12x" fails because strtol
// stops before the 'x', and the empty text fails. A value that overflows is clamped to LONG_MAX
// and so is rejected by the upper bound.
bool isCount(const std::string& text, long min) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && n >= min && n <= 1000000;
}

// The whole text must parse as a finite double: "1e3" and "-2.5" pass, while "inf", "nan" and
// "3pt" fail.
bool isNumber(const std::string& text) {
  char* end = nullptr;
  const double n = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(n);
}

// Words after the keyword each form takes, and what else its words must be: nothing when the
// words fit, else what is wrong with them (the caller adds the expected form).
struct Check {
  // The allowed number of words after the ones that name the step; checkStep tests it before
  // calling `words`.
  size_t min;
  size_t max;
  // Receives only the words after the keyword, and only once their count is within [min, max], so
  // it may index up to min-1.
  std::optional<std::string> (*words)(const std::vector<std::string>& args);
};

std::optional<std::string> anything(const std::vector<std::string>&) { return std::nullopt; }

// The keys are the step keywords. Title, note and repeat are not among them because parseScenario
// handles them itself, so any of them inside a repeat reaches checkStep as an unknown step.
const std::map<std::string, Check>& checks() {
  static const std::map<std::string, Check> table = {
      {"at",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          if (foundation::parseIso8601(a[0])) return std::nullopt;
          return "not an ISO 8601 time: " + a[0];
        }}},
      {"advance",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          if (timelineservice::parseDuration(a[0])) return std::nullopt;
          return "not a duration: " + a[0];
        }}},
      {"call",
       {1, 1000,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          // a[0] is METHOD unless it is --background, in which case a second word must follow.
          if (a[0] == "--background" && a.size() < 2) return "METHOD is missing";
          return std::nullopt;
        }}},
      {"open", {1, 1, anything}},
      {"tap",
       {3, 3,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          // The words are KIND and then either "--link N", with N counted from 1, or two numbers X
          // Y. For "tap K --link 2", a is {K, --link, 2}.
          if (a[1] == "--link") {
            if (isCount(a[2], 1)) return std::nullopt;
            return "--link takes a number from 1, not " + a[2];
          }
          if (isNumber(a[1]) && isNumber(a[2])) return std::nullopt;
          return "X and Y are points within the widget, not " + a[1] + " " + a[2];
        }}},
      {"locale", {1, 1, anything}},
      {"appearance",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          if (a[0] == "light" || a[0] == "dark") return std::nullopt;
          return "not an appearance: " + a[0];
        }}},
      {"place",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          // A bare KIND passes with any text; after a colon only small or medium may follow, so
          // "K:" fails with an empty family.
          const size_t colon = a[0].find(':');
          if (colon == std::string::npos) return std::nullopt;
          const std::string family = a[0].substr(colon + 1);
          if (family == "small" || family == "medium") return std::nullopt;
          return "not a family: " + family;
        }}},
      {"remove", {1, 1, anything}},
      {"budget",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          if (isCount(a[0], 1)) return std::nullopt;
          return "not a number of timelines: " + a[0];
        }}},
      {"extension-lifetime",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          if (timelineservice::ExtensionLifetime::parse(a[0])) return std::nullopt;
          return "not an extension lifetime: " + a[0];
        }}},
      {"service",
       {1, 1,
        [](const std::vector<std::string>& a) -> std::optional<std::string> {
          if (a[0] == "affirmation") return std::nullopt;
          return "no service " + a[0];
        }}},
      {"expect entry", {3, 3, anything}},
      {"expect placeholder", {1, 1, anything}},
      {"expect log", {1, 1, anything}},
      {"expect link", {1, 1, anything}},
      {"expect no link", {0, 0, anything}},
      {"expect deferred",
       {2, 2,
        [](const std::vector<std::string>& a) -> std::
                                                  optional<std::string> {
                                                    // Zero is allowed here: no request waits for the
                                                    // budget.
                                                    if (isCount(a[1], 0)) return std::nullopt;
                                                    return "not a number of requests: " + a[1];
                                                  }}},
      {"expect failure", {2, 2, anything}},
      {"expect picture",
       {2, 2,
        [](const std::vector<std::string>& a) -> std::
                                                  optional<std::string> {
                                                    // Only pictures, so that --record never writes
                                                    // over anything else.
                                                    if (a[1].size() > 4 && a[1].ends_with(".png"))
                                                      return std::nullopt;
                                                    // The length test rejects a FILE that is only
                                                    // ".png".
                                                    return "FILE is a .png picture, not " + a[1];
                                                  }}},
  };
  return table;
}

// The words are never empty. parseScenario only passes a non-blank line, which always yields at
// least one word (even '' yields an empty one), or a repeated step of at least one word.
std::optional<std::string> checkStep(const std::vector<std::string>& words) {
  std::string keyword = words.front();
  size_t taken = 1;  // words that name the step
  if (keyword == "expect") {
    if (words.size() == 1) return "expect what? One of: " + keywords(/*expectations=*/true);
    keyword += " " + words[1];
    taken = 2;
    // "no" must be followed by "link": the keyword becomes "expect no link", and three words name
    // the step instead of two.
    if (words[1] == "no") {
      keyword += " link";
      if (words.size() < 3 || words[2] != "link") return expected(*formNamed("expect no link"));
      taken = 3;
    }
    // Rejects an unknown expectation here, so that its message lists the expectations rather than
    // the steps.
    if (!formNamed(keyword)) {
      return "unknown expectation \"" + words[1] +
             "\"; the expectations are: " + keywords(/*expectations=*/true);
    }
  }
  // For "expect entry K f 3", the keyword is "expect entry", taken is 2, and the args {K, f, 3}
  // fit the form's count of exactly 3.
  auto check = checks().find(keyword);
  if (check == checks().end()) {
    return "unknown step \"" + keyword + "\"; the steps are: " + keywords(/*expectations=*/false) +
           ", expect ... (simdevice run --help shows each)";
  }
  // Every key of checks() has a form with the same keyword, so once the lookup above succeeds this
  // pointer is never null.
  const StepForm& form = *formNamed(keyword);
  const std::vector<std::string> args(words.begin() + static_cast<long>(taken), words.end());
  if (args.size() < check->second.min || args.size() > check->second.max) return expected(form);
  if (auto wrong = check->second.words(args)) return *wrong + "; " + expected(form);
  return std::nullopt;
}

}  // namespace

namespace scenarioError {

foundation::Error atLine(int line, const std::string& message) {
  return foundation::Error{kScenarioErrorDomain, line,
                           "line " + std::to_string(line) + ": " + message};
}

// It carries no line number: parseScenario adds the line through atLine when it wraps this error.
foundation::Error unclosedQuote() {
  return foundation::Error{kScenarioErrorDomain, 0, "a quote is not closed"};
}

}  // namespace scenarioError

const std::vector<StepForm>& scenarioStepForms() { return forms(); }

// Each usage is padded to column 40, or moved onto a line of its own when it is too long for that.
// Its meaning is wrapped at word ends so that no line passes column 100 unless one word alone
// does, and the example comes last.
std::string scenarioStepsHelp() {
  constexpr size_t kColumn = 40, kWidth = 100;
  const std::string indent(kColumn, ' ');
  std::string text =
      "Scenario steps, one a line ('#' starts a comment; quotes group words as in a shell):\n";
  for (const StepForm& form : forms()) {
    std::string line = std::string("  ") + form.usage;
    line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + indent;
    // The meaning wrapped at word ends under its column, then the example.
    size_t used = kColumn;
    std::istringstream words(form.meaning);
    for (std::string word; words >> word;) {
      // The first word after the column never breaks, so a single overlong word stays on its line
      // instead of looping.
      if (used > kColumn && used + 1 + word.size() > kWidth) {
        line += "\n" + indent;
        used = kColumn;
      }
      if (used > kColumn) {
        line += ' ';
        ++used;
      }
      line += word;
      used += word.size();
    }
    text += line + "\n" + indent + "e.g. " + form.example + "\n";
  }
  return text +
         "\nA whole scenario, explained: docs/scenarios.md; a week of the demo: "
         "scenarios/demo-week.scenario\n";
}

// Splits a line in the manner of a shell. Spaces, tabs and CR separate words; single or double
// quotes group words; quoted text joins the text next to it, so a"b c"d gives the single word "ab
// cd", and '' gives an empty word.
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
  // Lines are numbered from 1, blank and comment lines included, so the numbers match the file.
  for (int number = 1; std::getline(in, line); ++number) {
    // Comments, titles and notes are prose: their apostrophes are not quotes.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t verbEnd = std::min(line.find_first_of(" \t\r", first), line.size());
    const std::string verb = line.substr(first, verbEnd - first);
    if (verb == "title" || verb == "note") {
      // Leading spaces and tabs are dropped from the rest of the line, and trailing CR and spaces
      // are trimmed below. A title or note with nothing left is an error.
      std::string text = line.substr(verbEnd);
      text.erase(0, text.find_first_not_of(" \t"));
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
      if (text.empty()) return scenarioError::atLine(number, expected(*formNamed(verb)));
      if (verb == "title") {
        scenario.title = std::move(text);
      } else {
        // A note becomes a step whose words are {"note", TEXT}; the run reads the heading from
        // words[1].
        scenario.steps.push_back(ScenarioStep{number, line, {verb, std::move(text)}});
      }
      continue;
    }
    auto words = splitWords(line);
    if (!words) return scenarioError::atLine(number, words.error().localizedDescription);
    ScenarioStep step{number, line, *words};
    if (step.words.front() == "repeat") {
      // repeat N every DURATION: STEP
      const std::string form = expected(*formNamed("repeat"));
      // For "repeat 12 every 2h: tap K 10 20" the words are {repeat, 12, every, "2h:", tap, K, 10,
      // 20}. The duration is "2h" with its colon cut off, and the repeated step is {tap, K, 10,
      // 20}. Fewer than five words means no step follows.
      if (step.words.size() < 5 || step.words[2] != "every" || !step.words[3].ends_with(":")) {
        return scenarioError::atLine(number, form);
      }
      auto every = timelineservice::parseDuration(step.words[3].substr(0, step.words[3].size() - 1));
      // The count must lie between 1 and 100000, below isCount's own upper bound. std::stol runs
      // only after isCount has passed, so it cannot throw here.
      if (!isCount(step.words[1], 1) || std::stol(step.words[1]) > 100000) {
        return scenarioError::atLine(number,
                                     "not a number of times: " + step.words[1] + "; " + form);
      }
      if (!every) {
        return scenarioError::atLine(number, "not a duration: " + step.words[3] + "; " + form);
      }
      step.repeatCount = std::stoi(step.words[1]);
      step.repeatEvery = *every;
      step.repeated.assign(step.words.begin() + 4, step.words.end());
      // A repeat holds exactly one action step: no expectations and no nested repeats.
      if (step.repeated.front() == "expect" || step.repeated.front() == "repeat") {
        return scenarioError::atLine(number, "repeat takes a step, not " + step.repeated.front());
      }
      // Any problem with the repeated step is reported at the repeat's line.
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
