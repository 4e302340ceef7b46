// `--help` on every command and subcommand of simdevice prints its usage and does nothing else
// (the device is not even booted: its container is never made), and a command that does not
// exist is named, with the commands there are.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calmora/build_info.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

class Help : public ::testing::Test {
 protected:
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", container()});
    return testsupport::runProcess(args);
  }
  std::string container() const { return dir_ / "device"; }
  testsupport::TempDir dir_;
};

// The names under "Subcommands:" in a help text.
std::vector<std::string> subcommandsIn(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Subcommands:", 0) == 0) {
      inside = true;
    } else if (inside && line.rfind("  ", 0) == 0) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    } else if (inside && !line.empty()) {
      inside = false;
    }
  }
  return names;
}

TEST_F(Help, EveryCommandAnswersHelpWithItsUsageAndDoesNothingElse) {
  std::vector<std::vector<std::string>> pending = {{}};
  size_t checked = 0;
  while (!pending.empty()) {
    std::vector<std::string> path = pending.back();
    pending.pop_back();
    std::vector<std::string> args = path;
    args.push_back("--help");
    auto r = sim(args);
    std::string name = "simdevice";
    for (const auto& word : path) name += " " + word;
    SCOPED_TRACE(name + " --help");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(container())) << "the command ran";
    for (const std::string& sub : subcommandsIn(r.out)) {
      std::vector<std::string> deeper = path;
      deeper.push_back(sub);
      pending.push_back(deeper);
    }
    ++checked;
  }
  // The top level, app's and defaults' verbs, widget's: the walk did reach them.
  EXPECT_GT(checked, 15u);
}

TEST_F(Help, VersionPrintsTheProjectsVersionAndDoesNothingElse) {
  for (const auto& args : {std::vector<std::string>{"--version"},
                           std::vector<std::string>{"--tz", "UTC", "--version"}}) {
    auto r = sim(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "simdevice " CALMORA_VERSION "\n");
    EXPECT_FALSE(std::filesystem::exists(container())) << "the command ran";
  }
}

// A usage line reads as what a person types, also for commands that read their own arguments.
TEST_F(Help, UsageLinesShowTheArgumentsAsTyped) {
  static const struct {
    std::vector<std::string> command;
    const char* usage;
  } cases[] = {
      {{"tap"}, " tap KIND X Y\n   or: "},
      {{"tap"}, " tap KIND --link N\n"},
      {{"app", "call"}, " app call [--background] METHOD [ARG ...]\n"},
      {{"app", "open"}, " app open URL\n"},
      {{"defaults", "read"}, " defaults read SUITE [KEY]\n"},
      {{"defaults", "write"}, " defaults write SUITE KEY -TYPE VALUE\n"},
      {{"run"}, " run [OPTIONS] SCENARIO\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    auto r = sim(args);
    SCOPED_TRACE(c.usage);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(0x)"), std::string::npos) << r.out;
  }
}

TEST_F(Help, AnUnknownCommandIsNamedWithTheCommandsThereAre) {
  static const struct {
    std::vector<std::string> args;
    const char* named;
    const char* listed;
  } cases[] = {
      {{"frobnicate"}, "simdevice: unknown command \"frobnicate\"", "app, syslog, defaults"},
      {{"--tz", "UTC", "frobnicate"}, "simdevice: unknown command \"frobnicate\"", "widget"},
      // Options before the word, written either way, and a value that is a command's name.
      {{"--tz=UTC", "--no-settle", "--out", "widget", "frobnicate"},
       "simdevice: unknown command \"frobnicate\"",
       "app, syslog, defaults"},
      {{"app", "frobnicate"},
       "simdevice app: unknown command \"frobnicate\"",
       "launch, open, continue, call"},
      {{"defaults", "frob"}, "simdevice defaults: unknown command \"frob\"", "read, read-type"},
      {{}, "simdevice: a command is required", "app, syslog, defaults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    auto r = sim(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.listed), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(container()));
  }
}

}  // namespace
