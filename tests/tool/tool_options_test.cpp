// The command line of nexora-blob-histogram.
#include <gtest/gtest.h>

#include <random>

#include "tool/tool_options.h"

namespace nexora {
namespace {

using TOutput = TToolOptions::TOutput;
using TArguments = std::vector<std::string>;

// The options as one comparable value.
auto Fields(const TToolOptions &o) {
  return std::tuple(o.help, o.version, o.headless, o.output, o.whatIf, o.pngPath, o.screenshotPath, o.width, o.height,
                    o.passwords, o.files);
}

TToolOptions Options(std::function<void(TToolOptions &)> change) {
  TToolOptions options;
  change(options);
  return options;
}

std::string Joined(const TArguments &arguments) {
  std::string text;
  for (const std::string &argument : arguments) {
    text += "[" + argument + "]";
  }
  return text;
}

TEST(ToolOptions, GoodCommandLines) {
  const std::vector<std::pair<TArguments, TToolOptions>> cases = {
      {{}, TToolOptions{}},
      {{"a.dat", "b.dat"}, Options([](auto &o) { o.files = {"a.dat", "b.dat"}; })},
      {{"--headless", "a.dat"}, Options([](auto &o) { o.headless = true, o.files = {"a.dat"}; })},
      {{"--headless", "--json", "a.dat", "b.dat"},
       Options([](auto &o) { o.headless = true, o.output = TOutput::Json, o.files = {"a.dat", "b.dat"}; })},
      {{"a.dat", "--csv", "--headless", "--csv"},
       Options([](auto &o) { o.headless = true, o.output = TOutput::Csv, o.files = {"a.dat"}; })},
      {{"--headless", "--png", "out.png", "--size", "640x360", "a.dat"}, Options([](auto &o) {
         o.headless = true, o.pngPath = "out.png", o.width = 640, o.height = 360, o.files = {"a.dat"};
       })},
      {{"--headless", "--png=o.png", "--size=1x16384", "a.dat"}, Options([](auto &o) {
         o.headless = true, o.pngPath = "o.png", o.width = 1, o.height = 16384, o.files = {"a.dat"};
       })},
      {{"--password", "p1", "--password=p=2", "--password", "--json", "a.dat"},
       Options([](auto &o) { o.passwords = {"p1", "p=2", "--json"}, o.files = {"a.dat"}; })},
      {{"--password="}, Options([](auto &o) { o.passwords = {""}; })},
      {{"--headless", "--", "-odd.dat", "--json"},
       Options([](auto &o) { o.headless = true, o.files = {"-odd.dat", "--json"}; })},
      {{"--size", "800x600"}, Options([](auto &o) { o.width = 800, o.height = 600; })},
      {{"--headless", "--what-if", "--csv", "a.dat"},
       Options([](auto &o) { o.headless = true, o.output = TOutput::Csv, o.whatIf = true, o.files = {"a.dat"}; })},
      {{"--screenshot", "w.png", "a.dat"}, Options([](auto &o) { o.screenshotPath = "w.png", o.files = {"a.dat"}; })},
      {{"--help"}, Options([](auto &o) { o.help = true; })},
      {{"--json", "--version"}, Options([](auto &o) { o.version = true, o.output = TOutput::Json; })},
      {{"--headless", "--help"}, Options([](auto &o) { o.help = true, o.headless = true; })},
  };
  for (const auto &[arguments, expected] : cases) {
    SCOPED_TRACE(Joined(arguments));
    EXPECT_EQ(Fields(ParseToolArguments(arguments)), Fields(expected));
  }
}

TEST(ToolOptions, UnusableCommandLinesAreUsageErrors) {
  const std::vector<TArguments> cases = {
      {"--bogus"},
      {"-x", "a.dat"},
      {"--headless"},
      {"--headless", "--json"},
      {"--json", "a.dat"},
      {"--csv", "a.dat"},
      {"--png", "o.png", "a.dat"},
      {"--headless", "--json", "--csv", "a.dat"},
      {"--headless", "--csv", "--json", "a.dat"},
      {"--headless", "--what-if", "a.dat"},
      {"--headless", "--json", "--what-if", "a.dat"},
      {"--csv", "--what-if", "a.dat"},
      {"--headless", "--csv", "--what-if=yes", "a.dat"},
      {"--png"},
      {"--password"},
      {"--size"},
      {"--headless", "--png=", "a.dat"},
      {"--screenshot", "w.png"},
      {"--screenshot=", "a.dat"},
      {"--headless", "--screenshot", "w.png", "a.dat"},
      {"--headless=yes", "a.dat"},
      {"--help=me"},
      {"--=", "a.dat"},
      {""},
      {"a.dat", ""},
      {"--size", "0x5"},
      {"--size", "5x0"},
      {"--size", "16385x1"},
      {"--size", "10x"},
      {"--size", "x10"},
      {"--size", "10x10x10"},
      {"--size", "10X10"},
      {"--size", " 10x10"},
      {"--size", "+5x5"},
      {"--size", "-5x5"},
      {"--size", "99999999999x1"},
  };
  for (const TArguments &arguments : cases) {
    SCOPED_TRACE(Joined(arguments));
    try {
      ParseToolArguments(arguments);
      ADD_FAILURE() << "accepted";
    } catch (const TUsageError &error) {
      EXPECT_STRNE(error.what(), "");
    }
  }
}

TEST(ToolOptions, HelpAndVersionTexts) {
  const std::string help = ToolHelpText();
  for (const char *option :
       {"--headless", "--json", "--csv", "--what-if", "--png", "--size", "--password", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.ends_with("\n"));
  EXPECT_TRUE(ToolVersionText().starts_with("nexora-blob-histogram "));
  EXPECT_TRUE(ToolVersionText().ends_with("\n"));
}

// Random argument lists from the options, their values and odd texts either parse into
// options that keep the rules or raise TUsageError; nothing else escapes.
TEST(ToolOptions, RandomArgumentListsParseOrRaiseUsageErrors) {
  const std::vector<std::string> vocabulary = {
      "--headless", "--json", "--csv", "--png", "--png=x.png", "--size", "--size=2x3", "--password", "--password=",
      "--help", "--version", "--", "-", "--=", "=", "x", "7x9", "0x0", "a.dat", "", "--size=", "-headless", "--jsonx",
      "\xff\xfe", "--png=", "16384x16384"};
  std::mt19937 random(20260101);
  std::uniform_int_distribution<std::size_t> length(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size());
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20'000; ++round) {
    TArguments arguments(length(random));
    for (std::string &argument : arguments) {
      const std::size_t index = pick(random);
      if (index < vocabulary.size()) {
        argument = vocabulary[index];
      } else {
        for (std::size_t k = length(random); k > 0; --k) {
          argument += static_cast<char>(byte(random));
        }
      }
    }
    SCOPED_TRACE(Joined(arguments));
    try {
      const TToolOptions options = ParseToolArguments(arguments);
      EXPECT_TRUE(options.width >= 1 && options.width <= 16384 && options.height >= 1 && options.height <= 16384);
      for (const std::string &file : options.files) {
        EXPECT_FALSE(file.empty());
      }
      if (!options.help && !options.version) {
        EXPECT_TRUE(options.headless || (options.output == TOutput::Log && options.pngPath.empty()));
        EXPECT_TRUE(!options.headless || !options.files.empty());
      }
    } catch (const TUsageError &) {
    }
  }
}

} // namespace
} // namespace nexora
