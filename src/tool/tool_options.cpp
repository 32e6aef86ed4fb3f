#include "tool/tool_options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace nexora {

namespace {

constexpr std::string_view ProgramName = "nexora-blob-histogram";
// The largest PNG side accepted, in pixels.
constexpr int LargestImageSide = 16384;

// A positive side of at most LargestImageSide from the whole text.
std::optional<int> ImageSide(std::string_view text) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < 1 || value > LargestImageSide) {
    return std::nullopt;
  }
  return value;
}

void ParseSize(std::string_view text, TToolOptions &options) {
  const std::size_t cross = text.find('x');
  const std::optional<int> width = cross == std::string_view::npos ? std::nullopt : ImageSide(text.substr(0, cross));
  const std::optional<int> height =
      cross == std::string_view::npos ? std::nullopt : ImageSide(text.substr(cross + 1));
  if (!width || !height) {
    throw TUsageError("--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(LargestImageSide) + ", not '" +
                      std::string(text) + "'");
  }
  options.width = *width;
  options.height = *height;
}

// Reads the arguments one by one; an option's value is the next argument or follows "=".
class TArgumentReader {
public:
  explicit TArgumentReader(const std::vector<std::string> &arguments) : arguments_(arguments) {}

  TToolOptions Read() {
    TToolOptions options;
    bool optionsEnded = false;
    while (next_ < arguments_.size()) {
      const std::string &argument = arguments_[next_++];
      if (optionsEnded || !argument.starts_with("-")) {
        AddFile(argument, options);
      } else if (argument == "--") {
        optionsEnded = true;
      } else {
        ReadOption(argument, options);
      }
    }
    return options;
  }

private:
  void ReadOption(const std::string &argument, TToolOptions &options) {
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (equals != std::string::npos) {
      inlineValue_ = argument.substr(equals + 1);
    } else {
      inlineValue_.reset();
    }
    if (name == "--password") {
      options.passwords.push_back(Value(name));
    } else if (name == "--png") {
      options.pngPath = Value(name);
      if (options.pngPath.empty()) {
        throw TUsageError("--png wants a file name");
      }
    } else if (name == "--screenshot") {
      options.screenshotPath = Value(name);
      if (options.screenshotPath.empty()) {
        throw TUsageError("--screenshot wants a file name");
      }
    } else if (name == "--size") {
      ParseSize(Value(name), options);
    } else {
      ReadFlag(name, options);
    }
  }

  void ReadFlag(const std::string &name, TToolOptions &options) {
    if (inlineValue_) {
      throw TUsageError("option " + name + " takes no value");
    }
    if (name == "--help") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--headless") {
      options.headless = true;
    } else if (name == "--json") {
      SetOutput(TToolOptions::TOutput::Json, options);
    } else if (name == "--csv") {
      SetOutput(TToolOptions::TOutput::Csv, options);
    } else if (name == "--what-if") {
      options.whatIf = true;
    } else {
      throw TUsageError("unknown option '" + name + "'");
    }
  }

  static void SetOutput(TToolOptions::TOutput output, TToolOptions &options) {
    if (options.output != TToolOptions::TOutput::Log && options.output != output) {
      throw TUsageError("--json and --csv exclude each other");
    }
    options.output = output;
  }

  static void AddFile(const std::string &argument, TToolOptions &options) {
    if (argument.empty()) {
      throw TUsageError("an empty file name");
    }
    options.files.push_back(argument);
  }

  std::string Value(const std::string &name) {
    if (inlineValue_) {
      return *inlineValue_;
    }
    if (next_ == arguments_.size()) {
      throw TUsageError("option " + name + " wants a value");
    }
    return arguments_[next_++];
  }

  const std::vector<std::string> &arguments_;
  std::size_t next_ = 0;
  std::optional<std::string> inlineValue_;
};

void CheckCombination(const TToolOptions &options) {
  if (options.help || options.version) {
    return;
  }
  if (options.whatIf && options.output != TToolOptions::TOutput::Csv) {
    throw TUsageError("--what-if needs --csv");
  }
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

TToolOptions ParseToolArguments(const std::vector<std::string> &arguments) {
  TToolOptions options = TArgumentReader(arguments).Read();
  CheckCombination(options);
  return options;
}

std::string ToolHelpText() {
  const std::string program(ProgramName);
  return "Usage: " + program + " [--password P]... [--screenshot OUT.png] [FILE.dat]...\n"
         "       " + program + " --headless [--json | --csv [--what-if]] [--png OUT.png [--size WxH]]\n"
         "       " + std::string(program.size(), ' ') + " [--password P]... FILE.dat...\n"
         "\n"
         "Counts the records of every BLOB field of each table by BLOB size and draws the\n"
         "counts as bars, one series per field; the bar colours tell sizes at or below the\n"
         "field's average from those above it and sizes below the table's BLOB block size\n"
         "from the others. Tells what the values cost in the BLOB file and which block size\n"
         "would cost least.\n"
         "\n"
         "Without --headless the window opens and runs each FILE.dat given.\n"
         "  --screenshot OUT.png  without --headless: save the window as a PNG image once the\n"
         "                  files have run, and close it (works without a display too)\n"
         "  --headless      run the files without a window and print the log lines\n"
         "  --json          with --headless: print one JSON document instead\n"
         "  --csv           with --headless: print item,field,label,count,colour rows instead\n"
         "  --what-if       with --csv: print what each field and the table would take in the\n"
         "                  BLOB file at block sizes 64 to 65536 and its own instead:\n"
         "                  file,field,blockSize,blocks,fileBytes,averageChain,suggested rows\n"
         "  --png OUT.png   with --headless: also save the chart as a PNG image\n"
         "  --size WxH      the chart's size in pixels (default 903x480)\n"
         "  --password P    a password for encrypted tables (repeatable)\n"
         "  --help          print this text\n"
         "  --version       print the version\n"
         "\n"
         "Exit status: 0 when every run ended, 1 when any run ended by an error, 2 for a\n"
         "command line that cannot be used.\n";
}

std::string ToolVersionText() { return std::string(ProgramName) + " " + NEXORA_TOOL_VERSION + "\n"; }

} // namespace nexora
