#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
} // namespace CLI

namespace nexora {

// A command line that cannot be used; the message is the program's own text for why.
class ECommandLineError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The program's texts for the faults the reading itself finds.
struct TCommandLineTexts {
  // An argument that begins with "-" and names no option, as given.
  std::function<std::string(const std::string &argument)> UnknownOption;
  // An option that takes a value, last on the line.
  std::function<std::string(const std::string &option)> NeedsValue;
  // A flag given a value after "=" (used only where "=" may give values).
  std::function<std::string(const std::string &option)> TakesNoValue;
};

// How the program's command line is written.
struct TCommandLineSyntax {
  // "--name=value" gives an option its value; without, the whole is an unknown option.
  bool InlineValues = false;
  // "--" ends the options: every argument after it is an argument; without, "--" is an
  // unknown option.
  bool DoubleDashEndsOptions = false;
};

// A program's command line read by CLI11, the options declared by name with what each does
// when met. Everything happens in the order of the arguments, so that the first fault on
// the line is the one reported: each option's action runs as the option is met (an option
// that takes a value takes the next argument whatever it is), and an argument that is no
// option goes to the arguments' action as it is met. An argument that begins with "-" (before
// "--" where that ends the options) and names no option is an unknown option. CLI11's own
// help and messages are not used: the program prints its own. One thread; read once.
class TCommandLine {
public:
  TCommandLine(TCommandLineTexts texts, TCommandLineSyntax syntax);
  ~TCommandLine();
  TCommandLine(const TCommandLine &) = delete;
  TCommandLine &operator=(const TCommandLine &) = delete;

  // An option without a value; names as CLI11 takes them ("--natural", "-h,--help").
  void Flag(const std::string &names, std::function<void()> met);
  // An option with one value.
  void Value(const std::string &names, std::function<void(const std::string &)> met);
  // What is neither an option nor an option's value; required before Read.
  void Arguments(std::function<void(const std::string &)> met);

  // Reads the arguments (the program's name not among them). Raises ECommandLineError with
  // the program's text for a fault it finds, or what an action raises.
  void Read(const std::vector<std::string> &arguments);

private:
  // Deals with the arguments CLI11 set aside since the last call (unknown options, "--",
  // arguments), in their order.
  void TakeSetAside();
  // Whether CLI11's value for an option came after "=" (marked by Read).
  static bool GivenInline(const std::string &value);
  // An argument or value as the command line gave it, without Read's mark.
  static std::string Unmarked(std::string text);

  std::unique_ptr<CLI::App> app_;
  TCommandLineTexts texts_;
  TCommandLineSyntax syntax_;
  std::function<void(const std::string &)> arguments_;
  std::size_t setAsideTaken_ = 0; // how many of CLI11's set-aside arguments were dealt with
  bool optionsEnded_ = false;     // "--" came
};

} // namespace nexora
