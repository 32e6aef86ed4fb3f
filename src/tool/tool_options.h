#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nexora {

// The command line of nexora-blob-histogram.
struct TToolOptions {
  enum class TOutput { Log, Json, Csv };

  bool help = false;
  bool version = false;
  bool headless = false;
  TOutput output = TOutput::Log;
  bool whatIf = false;  // with --csv: the what-if rows instead of the bars
  std::string pngPath;  // empty: no PNG
  std::string screenshotPath;  // the window's image after its runs; empty: the window stays
  int width = 903;      // of the PNG
  int height = 480;
  std::vector<std::string> passwords;
  std::vector<std::string> files;  // data files, as given
};

// A command line that cannot be used; its message says why. Exit status 2.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Raises TUsageError for an unknown option,
// a missing or malformed option value, --json/--csv/--png without --headless, --json with
// --csv, --what-if without --csv, --screenshot with --headless, or --headless or --screenshot without files.
TToolOptions ParseToolArguments(const std::vector<std::string> &arguments);

// The texts of --help and --version, each ending in a newline.
std::string ToolHelpText();
std::string ToolVersionText();

} // namespace nexora
