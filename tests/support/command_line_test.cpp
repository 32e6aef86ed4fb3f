// The command-line reader both programs declare their options with, over CLI11: what each
// argument becomes, in order, under both syntaxes, and which fault is reported first.
#include <gtest/gtest.h>

#include "support/command_line.h"

namespace nexora {
namespace {

using TArguments = std::vector<std::string>;

// Reads the arguments with a flag --flag (also -f), a value option --value and the
// arguments, and tells what happened in order: "flag", "value=V", "argument=A", and last
// "fault: TEXT" for a fault found.
std::string Events(const TArguments &arguments, TCommandLineSyntax syntax) {
  std::string events;
  TCommandLine line({.UnknownOption = [](const std::string &argument) { return "unknown " + argument; },
                     .NeedsValue = [](const std::string &option) { return option + " needs a value"; },
                     .TakesNoValue = [](const std::string &option) { return option + " takes none"; }},
                    syntax);
  line.Flag("-f,--flag", [&] { events += "flag "; });
  line.Value("--value", [&](const std::string &value) { events += "value=" + value + " "; });
  line.Arguments([&](const std::string &argument) {
    if (argument == "bad") {
      throw std::invalid_argument("a bad argument");
    }
    events += "argument=" + argument + " ";
  });
  try {
    line.Read(arguments);
  } catch (const ECommandLineError &error) {
    events += std::string("fault: ") + error.what();
  } catch (const std::invalid_argument &error) {
    events += std::string("raised: ") + error.what();
  }
  return events;
}

std::string Joined(const TArguments &arguments) {
  std::string text;
  for (const std::string &argument : arguments) {
    text += "[" + argument + "]";
  }
  return text;
}

TEST(CommandLine, EachArgumentInOrderAndTheFirstFault) {
  constexpr TCommandLineSyntax Plain{.InlineValues = false, .DoubleDashEndsOptions = false};
  constexpr TCommandLineSyntax WithEquals{.InlineValues = true, .DoubleDashEndsOptions = true};
  const struct {
    TArguments Arguments;
    TCommandLineSyntax Syntax;
    std::string Events;
  } cases[] = {
      {{}, Plain, ""},
      {{"a", "--flag", "b", "-f", "--value", "v", "c"}, Plain, "argument=a flag argument=b flag value=v argument=c "},
      // A value is the next argument whatever it holds.
      {{"--value", "--flag", "--value", "--", "--value", "-x", "--value", ""}, Plain,
       "value=--flag value=-- value=-x value= "},
      {{"--value", "--other=1"}, Plain, "value=--other=1 "},
      {{"--value", "--other="}, WithEquals, "value=--other= "},
      // "=" gives a value only where the syntax has it; an empty one is a value too.
      {{"--value=v", "--value=", "--value=a=b"}, WithEquals, "value=v value= value=a=b "},
      {{"a", "--value=v"}, Plain, "argument=a fault: unknown --value=v"},
      {{"--flag=x"}, Plain, "fault: unknown --flag=x"},
      {{"--flag="}, Plain, "fault: unknown --flag="},
      {{"--flag=true"}, WithEquals, "fault: --flag takes none"},
      {{"--flag="}, WithEquals, "fault: --flag takes none"},
      // Whatever begins with "-" and names no option is unknown, "-" and "-5" too.
      {{"a", "--nope", "b"}, Plain, "argument=a fault: unknown --nope"},
      {{"-x"}, Plain, "fault: unknown -x"},
      {{"-"}, WithEquals, "fault: unknown -"},
      {{"-5"}, WithEquals, "fault: unknown -5"},
      {{"--nope=1"}, WithEquals, "fault: unknown --nope=1"},
      // "--" ends the options only where the syntax says so.
      {{"--", "-x", "--flag", "--", ""}, WithEquals, "argument=-x argument=--flag argument=-- argument= "},
      {{"a", "--"}, Plain, "argument=a fault: unknown --"},
      // The first fault on the line is the one reported, whoever finds it.
      {{"--nope", "--flag=x"}, WithEquals, "fault: unknown --nope"},
      {{"--flag=x", "--nope"}, WithEquals, "fault: --flag takes none"},
      {{"--nope", "--value"}, Plain, "fault: unknown --nope"},
      {{"bad", "--nope"}, Plain, "raised: a bad argument"},
      {{"--nope", "bad"}, Plain, "fault: unknown --nope"},
      {{"a", "bad", "--value"}, Plain, "argument=a raised: a bad argument"},
      {{"a", "--value"}, Plain, "argument=a fault: --value needs a value"},
      {{"--value="}, Plain, "fault: unknown --value="},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Joined(c.Arguments));
    EXPECT_EQ(Events(c.Arguments, c.Syntax), c.Events);
  }
}

} // namespace
} // namespace nexora
