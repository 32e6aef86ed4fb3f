#include "support/command_line.h"

#include <string_view>

#include <CLI/CLI.hpp>

namespace nexora {

namespace {

// CLI11 reads "--name=" as "--name" alone and takes the next argument as its value, and
// passes a flag "--name=true" as the flag alone. So every "--name=value" goes to CLI11 with
// this mark just after its "=", which no argument of a real command line can hold: a value
// given after "=" begins with it (an empty one stays a value, and a flag given one is told
// from the flag alone), and any argument that holds it is given back without it.
constexpr char InlineMark = '\0';

// CLI11's result for a flag given without a value.
constexpr std::string_view FlagAlone = "true";

constexpr std::string_view DoubleDash = "--";

} // namespace

TCommandLine::TCommandLine(TCommandLineTexts texts, TCommandLineSyntax syntax)
    : app_(std::make_unique<CLI::App>()), texts_(std::move(texts)), syntax_(syntax) {
  app_->set_help_flag();
  // What names no option is set aside in order, and dealt with by TakeSetAside.
  app_->allow_extras();
}

TCommandLine::~TCommandLine() = default;

bool TCommandLine::GivenInline(const std::string &value) { return value.starts_with(InlineMark); }

std::string TCommandLine::Unmarked(std::string text) {
  if (const std::size_t mark = text.find(InlineMark); mark != std::string::npos) {
    text.erase(mark, 1);
  }
  return text;
}

void TCommandLine::Flag(const std::string &names, std::function<void()> met) {
  CLI::Option *option = app_->add_flag(names);
  option->trigger_on_parse()->each([this, option, met = std::move(met)](const std::string &result) {
    TakeSetAside();
    if (result != FlagAlone) {
      throw ECommandLineError(syntax_.InlineValues ? texts_.TakesNoValue(option->get_name())
                                                   : texts_.UnknownOption(option->get_name() + "=" + Unmarked(result)));
    }
    met();
  });
}

void TCommandLine::Value(const std::string &names, std::function<void(const std::string &)> met) {
  CLI::Option *option = app_->add_option(names);
  option->type_size(1)->expected(1)->trigger_on_parse()->each(
      [this, option, met = std::move(met)](const std::string &result) {
        TakeSetAside();
        if (GivenInline(result) && !syntax_.InlineValues) {
          throw ECommandLineError(texts_.UnknownOption(option->get_name() + "=" + Unmarked(result)));
        }
        met(Unmarked(result));
      });
}

void TCommandLine::Arguments(std::function<void(const std::string &)> met) { arguments_ = std::move(met); }

void TCommandLine::TakeSetAside() {
  const std::vector<std::string> setAside = app_->remaining();
  for (; setAsideTaken_ < setAside.size(); ++setAsideTaken_) {
    const std::string argument = Unmarked(setAside[setAsideTaken_]);
    if (!optionsEnded_ && argument == DoubleDash && syntax_.DoubleDashEndsOptions) {
      optionsEnded_ = true;
    } else if (!optionsEnded_ && argument.starts_with("-")) {
      throw ECommandLineError(texts_.UnknownOption(argument));
    } else {
      arguments_(argument);
    }
  }
}

void TCommandLine::Read(const std::vector<std::string> &arguments) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed;
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    std::string marked = *argument;
    if (const std::size_t equals = marked.find('='); marked.starts_with(DoubleDash) && equals != std::string::npos) {
      marked.insert(equals + 1, 1, InlineMark);
    }
    reversed.push_back(std::move(marked));
  }
  try {
    app_->parse(reversed);
  } catch (const CLI::ArgumentMismatch &) {
    // An option that takes a value came last: what came before it goes first.
    TakeSetAside();
    throw ECommandLineError(texts_.NeedsValue(arguments.back()));
  }
  TakeSetAside();
}

} // namespace nexora
