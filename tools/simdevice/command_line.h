// simdevice's command line: its commands, their options and arguments, and what runs when one
// is chosen. A thin layer over CLI11, which only command_line.cc includes: CLI11 is header-only,
// and every unit that included it took seconds longer to compile. The command files describe
// their commands through these types; main parses. simdevice's single thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace simdevice {

// One option (a name starting with -) or positional argument of a command. The setters return
// the option, so that they chain after Command::option.
class Option {
 public:
  explicit Option(CLI::Option* option) : option_(option) {}

  Option& valueName(const std::string& name);  // what help shows for the value: URL, N, DIR
  Option& required();
  Option& expected(int min, int max);  // how many values one use takes
  Option& delimiter(char separator);   // "a,b,c" is three values
  Option& showDefault();               // help shows the value the variable starts with
  Option& takeAll();                   // every value of every use; no extra arguments after it

 private:
  CLI::Option* option_;
};

// A command or a group of commands. A plain handle: the command line that made it owns it, and
// it stays valid while that command line lives (callbacks may keep a copy).
class Command {
 public:
  explicit Command(CLI::App* app) : app_(app) {}

  Command subcommand(const std::string& name, const std::string& description);
  // The subcommand of that name when there is one.
  std::optional<Command> findSubcommand(const std::string& name) const;

  // The value is written to `value` when the command line is parsed, before callbacks run.
  Option option(const std::string& name, std::string& value, const std::string& description = "");
  Option option(const std::string& name, std::optional<std::string>& value,
                const std::string& description = "");
  Option option(const std::string& name, std::vector<std::string>& values,
                const std::string& description = "");
  Option option(const std::string& name, std::vector<double>& values,
                const std::string& description = "");
  Option option(const std::string& name, int& value, const std::string& description = "");
  Option option(const std::string& name, double& value, const std::string& description = "");
  Option flag(const std::string& name, bool& value, const std::string& description = "");

  Command& footer(const std::string& text);
  // --version prints `text` and ends the program with status 0, before any command runs.
  Command& version(const std::string& text);
  // What help's usage line shows after the command's name, one line per form, instead of the
  // one made from its options and arguments: for commands that read their own arguments, or
  // whose forms exclude each other ("KIND X Y", "KIND --link N").
  Command& usage(std::vector<std::string> forms);
  Command& requireSubcommands(int count);
  Command& requireSubcommands(int min, int max);
  // Options of the parent command may also follow this one.
  Command& acceptParentOptions();
  // What follows the command is left unparsed, for the callback to read from remaining():
  // arguments such as -1 or -string are values there, not options.
  Command& leaveArgumentsUnparsed();
  // Runs after the whole command line was parsed, when this command was chosen.
  Command& callback(std::function<void()> run);

  // Before parsing: the word of `argv` that names a subcommand of this command (the first that
  // is neither one of its options nor an option's value), or nothing when help, an option it
  // does not know or the end comes first.
  std::optional<std::string> subcommandWord(int argc, char** argv) const;

  // After parsing: the arguments left unparsed, and whether a subcommand was chosen.
  std::vector<std::string> remaining() const;
  bool choseSubcommand() const;

 private:
  CLI::App* app_;
};

// The whole command line: the root command and its parsing.
class CommandLine {
 public:
  explicit CommandLine(const std::string& description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  Command root() { return Command(app_.get()); }

  // Parses the arguments and runs the chosen command's callback. An exit status when parsing
  // ended the program instead: 0 after help, 2 for a command line it could not parse (an
  // unknown or missing command is named on standard error with the commands there are).
  std::optional<int> parse(int argc, char** argv);

 private:
  std::unique_ptr<CLI::App> app_;
};

}  // namespace simdevice
