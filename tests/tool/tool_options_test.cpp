// The command line of nexora-blob-histogram.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "storage/file_test_support.h"
#include "tool/tool_options.h"

namespace nexora {
namespace {

using TOutput = TToolOptions::TOutput;
using TArguments = std::vector<std::string>;

// The options as one comparable value.
auto Fields(const TToolOptions &o) {
  // Packs the fields into a tuple, so one EXPECT_EQ compares them all and gtest prints both sides
  // on a mismatch.
  return std::tuple(o.help, o.version, o.headless, o.output, o.whatIf, o.pngPath, o.screenshotPath, o.width, o.height,
                    o.passwords, o.files);
}

// Returns default options with the given changes applied, for writing expected values inline.
TToolOptions Options(std::function<void(TToolOptions &)> change) {
  TToolOptions options;
  change(options);
  return options;
}

// Brackets each argument so that empty arguments and spaces show in the trace.
std::string Joined(const TArguments &arguments) {
  std::string text;
  for (const std::string &argument : arguments) {
    text += "[" + argument + "]";
  }
  return text;
}

TEST(ToolOptions, GoodCommandLines) {
  // Options and files mix in any order, and repeating --csv is fine. --password takes the next
  // argument even if it looks like an option, and --password= splits at the first '='. After --
  // every argument is a file. --help and --version need neither files nor --headless.
  const std::vector<std::pair<TArguments, TToolOptions>> cases = {
      {{}, TToolOptions{}},
      {{"a.dat", "b.dat"}, Options([](auto &o) {
         o.files = {"a.dat", "b.dat"};
       })},
      {{"--headless", "a.dat"}, Options([](auto &o) { o.headless = true, o.files = {"a.dat"}; })},
      {{"--headless", "--json", "a.dat", "b.dat"}, Options([](auto &o) {
         o.headless = true, o.output = TOutput::Json, o.files = {"a.dat", "b.dat"};
       })},
      {{"a.dat", "--csv", "--headless", "--csv"},
       Options([](auto &o) { o.headless = true, o.output = TOutput::Csv, o.files = {"a.dat"}; })},
      {{"--headless", "--png", "out.png", "--size", "640x360", "a.dat"}, Options([](auto &o) {
         o.headless = true, o.pngPath = "out.png", o.width = 640, o.height = 360, o.files = {"a.dat"};
       })},
      {{"--headless", "--png=o.png", "--size=1x16384", "a.dat"}, Options([](auto &o) {
         o.headless = true, o.pngPath = "o.png", o.width = 1, o.height = 16384, o.files = {"a.dat"};
       })},
      {{"--password", "p1", "--password=p=2", "--password", "--json", "a.dat"}, Options([](auto &o) {
         o.passwords = {"p1", "p=2", "--json"}, o.files = {"a.dat"};
       })},
      {{"--password="}, Options([](auto &o) { o.passwords = {""}; })},
      {{"--headless", "--", "-odd.dat", "--json"}, Options([](auto &o) {
         o.headless = true, o.files = {"-odd.dat", "--json"};
       })},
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
  // These are rejected: unknown options, and --json, --csv or --png without --headless or without
  // files. So are two output formats and --what-if except with --csv under --headless. A value on
  // a flag, a missing value and an empty argument are rejected too. So is a --size that is not
  // strictly digits x digits within 1 to 16384, --size without --png, and --screenshot with
  // --headless or without a file.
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
      {"--size", "800x600"},
      {"--headless", "--size", "640x360", "a.dat"},
      {"--screenshot", "w.png", "--size=640x360", "a.dat"},
      {"--password-file"},
      {"--password-file="},
  };
  for (const TArguments &arguments : cases) {
    SCOPED_TRACE(Joined(arguments));
    try {
      ParseToolArguments(arguments);
      ADD_FAILURE() << "accepted";
    } catch (const TUsageError &error) {
      // Every rejection carries a message.
      EXPECT_STRNE(error.what(), "");
    }
  }
}

TEST(ToolOptions, HelpAndVersionTexts) {
  const std::string help = ToolHelpText();
  // The help must mention each option, the environment variable, the cancelled marking and the 130
  // status.
  for (const char *option :
       {"--headless", "--json", "--csv", "--what-if", "--png", "--size", "--password", "--password-file",
        "NEXORA_PASSWORD", "(in ps)", "cancelled", "130", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.ends_with("\n"));
  EXPECT_TRUE(ToolVersionText().starts_with("nexora-blob-histogram "));
  EXPECT_TRUE(ToolVersionText().ends_with("\n"));
}

// Passwords come from the environment, --password and the first line of --password-file
// files, in that order; a file that cannot be read or holds no line is a usage error.
TEST(ToolOptions, PasswordsFromTheEnvironmentTheCommandLineAndFiles) {
  testing::TTempDir dir;
  // Writes a file in the temporary folder and returns its path.
  const auto file = [&](const std::string &name, const std::string &content) {
    std::ofstream(dir.File(name), std::ios::binary) << content;
    return dir.File(name);
  };
  const std::string lines = file("lines", "first secret\nsecond\n");
  const std::string crlf = file("crlf", "dos\r\nnext\r\n");
  const std::string bare = file("bare", " spaces kept ");
  const std::string blank = file("blank", "\nlater");
  const std::string empty = file("empty", "");
  const std::string unreadable = file("unreadable", "x\n");
  // With no permissions at all, an ordinary user cannot open the file.
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  // A user such as root reads the file anyway, and in that case the unreadable check below is
  // skipped.
  const bool rootReadsAnything = std::ifstream(unreadable).good();
  struct TCase {
    std::string name;
    TArguments arguments;
    std::optional<std::string> environment;
    std::optional<std::vector<std::string>> passwords; // missing: a usage error
  };
  // The environment comes first, then --password and --password-file in command-line order. Only a
  // file's first line counts, without its \n or \r\n and with its spaces kept. An empty variable
  // adds nothing, while an empty first line adds an empty password.
  const std::vector<TCase> cases = {
      {"none", {"a.dat"}, std::nullopt, std::vector<std::string>{}},
      {"an empty variable gives none", {"a.dat"}, "", std::vector<std::string>{}},
      {"all three in order",
       {"--password-file", lines, "--password", "p", "--password-file=" + crlf, "a.dat"},
       "env",
       std::vector<std::string>{"env", "first secret", "p", "dos"}},
      {"a last line without its end",
       {"--password-file", bare},
       std::nullopt,
       std::vector<std::string>{" spaces kept "}},
      {"an empty first line", {"--password-file", blank}, std::nullopt, std::vector<std::string>{""}},
      {"an empty file", {"--password-file", empty}, std::nullopt, std::nullopt},
      {"a missing file", {"--password-file", dir.File("missing")}, std::nullopt, std::nullopt},
      {"a folder", {"--password-file", dir.File("")}, std::nullopt, std::nullopt},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    try {
      const TToolOptions options = ParseToolArguments(test.arguments, test.environment);
      ASSERT_TRUE(test.passwords) << "accepted";
      EXPECT_EQ(options.passwords, *test.passwords);
    } catch (const TUsageError &error) {
      EXPECT_FALSE(test.passwords) << error.what();
      // A failure names the password file in its message.
      EXPECT_NE(std::string(error.what()).find("password file"), std::string::npos) << error.what();
    }
  }
  if (!rootReadsAnything) {
    EXPECT_THROW(ParseToolArguments({"--password-file", unreadable}), TUsageError);
  }
  // Restores permissions so that the temporary folder can be removed.
  std::filesystem::permissions(unreadable, std::filesystem::perms::owner_all);
}

// Random argument lists from the options, their values and odd texts either parse into
// options that keep the rules or raise TUsageError; nothing else escapes.
TEST(ToolOptions, RandomArgumentListsParseOrRaiseUsageErrors) {
  // Options, their values and malformed near-misses, including an empty argument and bytes that
  // are not UTF-8.
  const std::vector<std::string> vocabulary = {"--headless", "--json",     "--csv",      "--png",       "--png=x.png",
                                               "--size",     "--size=2x3", "--password", "--password=", "--help",
                                               "--version",  "--",         "-",          "--=",         "=",
                                               "x",          "7x9",        "0x0",        "a.dat",       "",
                                               "--size=",    "-headless",  "--jsonx",    "\xff\xfe",    "--png=",
                                               "16384x16384"};
  std::mt19937 random(20260101);
  std::uniform_int_distribution<std::size_t> length(0, 6);
  // The range reaches vocabulary.size(), one past the end, and that value selects a random-byte
  // argument instead.
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size());
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20'000; ++round) {
    TArguments arguments(length(random));
    for (std::string &argument : arguments) {
      const std::size_t index = pick(random);
      if (index < vocabulary.size()) {
        argument = vocabulary[index];
      } else {
        // A random argument of 0 to 6 arbitrary bytes.
        for (std::size_t k = length(random); k > 0; --k) {
          argument += static_cast<char>(byte(random));
        }
      }
    }
    SCOPED_TRACE(Joined(arguments));
    try {
      const TToolOptions options = ParseToolArguments(arguments);
      // Accepted sizes stay within 1 to 16384.
      EXPECT_TRUE(options.width >= 1 && options.width <= 16384 && options.height >= 1 && options.height <= 16384);
      for (const std::string &file : options.files) {
        EXPECT_FALSE(file.empty());
      }
      if (!options.help && !options.version) {
        // Outside help and version: a non-headless run means log output and no PNG, a headless run
        // means at least one file, and without --png the size stays 903x480.
        EXPECT_TRUE(options.headless || (options.output == TOutput::Log && options.pngPath.empty()));
        EXPECT_TRUE(!options.headless || !options.files.empty());
        EXPECT_TRUE(!options.pngPath.empty() || (options.width == 903 && options.height == 480));
      }
    } catch (const TUsageError &) {
    }
  }
}

} // namespace
} // namespace nexora
