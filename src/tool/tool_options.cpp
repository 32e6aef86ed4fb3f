/*
 * Turns the command line into TToolOptions. ParseToolArguments seeds the passwords with the
 * environment's, registers each option on a TCommandLine with a handler that fills options, reads
 * the arguments, and then checks the combinations in CheckCombination. Every problem surfaces as
 * TUsageError, including the command-line parser's own errors, which are rethrown as such.
 * ToolHelpText and ToolVersionText build the texts for --help and --version, substituting the
 * program's name.
 */
#include "tool/tool_options.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "support/command_line.h"

namespace nexora {

namespace {

// The largest PNG side accepted, in pixels.
constexpr int LargestImageSide = 16384;

// A positive side of at most LargestImageSide from the whole text.
std::optional<int> ImageSide(std::string_view text) {
  int value = 0;
  // from_chars accepts no leading spaces or plus sign, and the end check refuses trailing text, so
  // '640 ' and '640px' fail; a value too large for int also sets failure.
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < 1 || value > LargestImageSide) {
    return std::nullopt;
  }
  return value;
}

void ParseSize(std::string_view text, TToolOptions &options) {
  // Only the first 'x' splits, so '800x600x2' leaves the height text '600x2', which ImageSide
  // refuses; a text without 'x' fails both sides.
  const std::size_t cross = text.find('x');
  const std::optional<int> width = cross == std::string_view::npos ? std::nullopt : ImageSide(text.substr(0, cross));
  const std::optional<int> height = cross == std::string_view::npos ? std::nullopt : ImageSide(text.substr(cross + 1));
  // '903x480' passes; '0x480' fails because a width of 0 is below 1, and '903x' fails because the
  // empty height text does not parse.
  if (!width || !height) {
    throw TUsageError("--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(LargestImageSide) + ", not '" +
                      std::string(text) + "'");
  }
  options.width = *width;
  options.height = *height;
}

// The first line of the password file, without "\n" or "\r\n".
std::string PasswordFromFile(const std::string &path) {
  const auto failure = [&](const std::string &why) {
    return TUsageError("cannot read the password file '" + path + "': " + why);
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    throw failure(std::strerror(errno));
  }
  char *buffer = nullptr;
  std::size_t capacity = 0;
  // getline allocates the buffer itself and grows it to fit the whole first line, however long.
  const ssize_t length = ::getline(&buffer, &capacity, file.get());
  // errno is saved at once because the calls that follow may change it before it is reported.
  const int readError = errno;
  // The buffer is owned before the length is checked, so it is freed on the failing path too.
  const std::unique_ptr<char, void (*)(void *)> owned(buffer, &std::free);
  if (length < 0) {
    // A negative length is either a read error, reported with the saved errno, or end of file
    // before any byte, so a file with no bytes is refused.
    throw failure(std::ferror(file.get()) ? std::strerror(readError) : "it holds no line");
  }
  // The length is used rather than a NUL search, so NUL bytes inside the line are kept.
  std::string line(buffer, static_cast<std::size_t>(length));
  // Only one line end is stripped: 'pw\r\n' and 'pw\n' both become 'pw', but a trailing '\r'
  // without a '\n' stays.
  if (line.ends_with('\n')) {
    line.pop_back();
    if (line.ends_with('\r')) {
      line.pop_back();
    }
  }
  return line;
}

void SetOutput(TToolOptions::TOutput output, TToolOptions &options) {
  // Log is the starting output, so the first of --json or --csv is taken, repeating the same one
  // is allowed, and giving the other one is refused.
  if (options.output != TToolOptions::TOutput::Log && options.output != output) {
    throw TUsageError("--json and --csv exclude each other");
  }
  options.output = output;
}

// A path option's value, which may not be empty.
std::string FileName(const std::string &option, const std::string &value) {
  if (value.empty()) {
    throw TUsageError(option + " wants a file name");
  }
  return value;
}

void CheckCombination(const TToolOptions &options, bool sizeGiven) {
  // --help and --version skip every other check, so they are accepted with any combination.
  if (options.help || options.version) {
    return;
  }
  if (sizeGiven && options.pngPath.empty()) {
    throw TUsageError("--size needs --png");
  }
  if (options.whatIf && options.output != TToolOptions::TOutput::Csv) {
    throw TUsageError("--what-if needs --csv");
  }
  // Without --headless the window runs, so the output options are refused and --screenshot needs
  // files to run; with --headless, --screenshot is refused and files are required.
  if (!options.headless) {
    if (options.output == TToolOptions::TOutput::Json) {
      throw TUsageError("--json needs --headless");
    }
    if (options.output == TToolOptions::TOutput::Csv) {
      throw TUsageError("--csv needs --headless");
    }
    if (!options.pngPath.empty()) {
      throw TUsageError("--png needs --headless");
    }
    if (!options.screenshotPath.empty() && options.files.empty()) {
      throw TUsageError("--screenshot needs at least one FILE.dat");
    }
  } else if (!options.screenshotPath.empty()) {
    throw TUsageError("--screenshot is for the window; use --png with --headless");
  } else if (options.files.empty()) {
    throw TUsageError("--headless needs at least one FILE.dat");
  }
}

} // namespace

TToolOptions ParseToolArguments(const std::vector<std::string> &arguments,
                                const std::optional<std::string> &environmentPassword) {
  TToolOptions options;
  // An environment password goes first among the passwords; an empty one is ignored.
  if (environmentPassword && !environmentPassword->empty()) {
    options.passwords.push_back(*environmentPassword);
  }
  bool sizeGiven = false;
  TCommandLine line(
      {// A name no option has, given a value, is refused as a flag given one.
       .UnknownOption =
           [](const std::string &argument) {
             // For example, '--nope=1' yields 'option --nope takes no value', while '--nope'
             // yields 'unknown option '--nope''.
             const std::size_t equals = argument.find('=');
             return equals == std::string::npos ? "unknown option '" + argument + "'"
                                                : "option " + argument.substr(0, equals) + " takes no value";
           },
       .NeedsValue = [](const std::string &option) { return "option " + option + " wants a value"; },
       .TakesNoValue = [](const std::string &option) { return "option " + option + " takes no value"; }},
      {.InlineValues = true, .DoubleDashEndsOptions = true});
  line.Value("--password", [&](const std::string &value) { options.passwords.push_back(value); });
  // The file is read while the arguments are parsed, so an unreadable file stops parsing at that
  // point with a usage error.
  line.Value("--password-file", [&](const std::string &value) { options.passwords.push_back(PasswordFromFile(value)); });
  line.Value("--png", [&](const std::string &value) { options.pngPath = FileName("--png", value); });
  line.Value("--screenshot", [&](const std::string &value) { options.screenshotPath = FileName("--screenshot", value); });
  line.Value("--size", [&](const std::string &value) {
    // sizeGiven is set only after ParseSize succeeds; CheckCombination needs it because options
    // alone cannot show whether --size was given.
    ParseSize(value, options);
    sizeGiven = true;
  });
  line.Flag("--help", [&] { options.help = true; });
  line.Flag("--version", [&] { options.version = true; });
  line.Flag("--headless", [&] { options.headless = true; });
  line.Flag("--json", [&] { SetOutput(TToolOptions::TOutput::Json, options); });
  line.Flag("--csv", [&] { SetOutput(TToolOptions::TOutput::Csv, options); });
  line.Flag("--what-if", [&] { options.whatIf = true; });
  line.Arguments([&](const std::string &argument) {
    if (argument.empty()) {
      throw TUsageError("an empty file name");
    }
    options.files.push_back(argument);
  });
  try {
    // Handlers run inside Read, so a TUsageError from a handler such as PasswordFromFile passes
    // out unchanged, while the parser's own errors are turned into TUsageError below.
    line.Read(arguments);
  } catch (const ECommandLineError &error) {
    throw TUsageError(error.what());
  }
  // Combinations are checked only after every argument is read, so option order never affects
  // them.
  CheckCombination(options, sizeGiven);
  return options;
}

std::string ToolHelpText() {
  constexpr std::string_view text =
      "Usage: {program} [--password P | --password-file F]... [--screenshot OUT.png]\n"
      "       {margin} [FILE.dat]...\n"
      "       {program} --headless [--json | --csv [--what-if]] [--png OUT.png [--size WxH]]\n"
      "       {margin} [--password P | --password-file F]... FILE.dat...\n"
      "\n"
      "Counts the records of every BLOB field of each table by BLOB size and draws the\n"
      "counts as bars, one series per field; the bar colours tell sizes at or below the\n"
      "field's average from those above it and sizes below the table's BLOB block size\n"
      "from the others. Tells what the values cost in the BLOB file and which block size\n"
      "would cost least.\n"
      "\n"
      "Without --headless the window opens and runs each FILE.dat given. Where the window\n"
      "cannot be seen (--screenshot, or the offscreen or minimal Qt platform) it closes\n"
      "after the runs, and a table whose password was not given fails at once.\n"
      "  --screenshot OUT.png  without --headless: save the window as a PNG image once the\n"
      "                  files have run, and close it (works without a display too)\n"
      "  --headless      run the files without a window and print the log lines\n"
      "  --json          with --headless: print one JSON document instead; each run has\n"
      "                  \"cancelled\": true when Ctrl-C ended it, else false\n"
      "  --csv           with --headless: print item,field,label,count,colour,cancelled\n"
      "                  rows instead\n"
      "  --what-if       with --csv: print what each field and the table would take in the\n"
      "                  BLOB file at block sizes 64 to 65536 and its own instead:\n"
      "                  file,field,blockSize,blocks,fileBytes,averageChain,suggested,\n"
      "                  cancelled rows\n"
      "  --png OUT.png   with --headless: also save the chart as a PNG image\n"
      "  --size WxH      with --png: the chart's size in pixels (default 903x480)\n"
      "  --password P    a password for encrypted tables (repeatable); a password on the\n"
      "                  command line can be seen by other users (in ps): prefer the\n"
      "                  ways below\n"
      "  --password-file F  the first line of file F (without its line end) is a password\n"
      "                  (repeatable); a file that cannot be read or is empty is a usage\n"
      "                  error\n"
      "  --help          print this text\n"
      "  --version       print the version\n"
      "\n"
      "Environment: {variable}, when set and not empty, is a password too.\n"
      "\n"
      "Errors go to standard error as \"{program}: FILE: message\". With --headless on\n"
      "a terminal, standard error also shows each file's progress on one line.\n"
      "\n"
      "Ctrl-C during a headless run ends the run under way as a cancel would (its log ends\n"
      "with \" Cancelled \"), skips the files after it and still prints the output of the\n"
      "runs so far, the cancelled one marked: \"cancelled\" in JSON; in CSV the last column,\n"
      "1 on each row of the cancelled run (0 otherwise), and a run that left no row gets one\n"
      "with only its file (in the first column) and that 1. A second Ctrl-C ends at once.\n"
      "\n"
      "Exit status: 0 when every run ended, 1 when any run ended by an error, 2 for a\n"
      "command line that cannot be used, 130 when Ctrl-C stopped a headless run.\n";
  // Placeholders are replaced in a copy. {margin} becomes spaces as wide as the program name, so
  // each continuation line lines up under its usage line.
  std::string help(text);
  for (const auto &[token, value] :
       {std::pair<std::string_view, std::string>{"{program}", std::string(ToolProgramName)},
        {"{margin}", std::string(ToolProgramName.size(), ' ')},
        {"{variable}", ToolPasswordVariable}}) {
    // The search resumes after the inserted value, so a value that contained its own token would
    // not be replaced again.
    for (std::size_t at = help.find(token); at != std::string::npos; at = help.find(token, at + value.size())) {
      help.replace(at, token.size(), value);
    }
  }
  return help;
}

// The version text ends in a newline, ready to print as it is.
std::string ToolVersionText() { return std::string(ToolProgramName) + " " + NEXORA_TOOL_VERSION + "\n"; }

} // namespace nexora
