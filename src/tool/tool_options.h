#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nexora {

// The program's name, which begins its error lines.
inline constexpr std::string_view ToolProgramName = "nexora-blob-histogram";
// The environment variable that may hold a password for encrypted tables.
inline constexpr const char *ToolPasswordVariable = "NEXORA_PASSWORD";

// The command line of nexora-blob-histogram.
struct TToolOptions {
  enum class TOutput { Log, Json, Csv };

  bool help = false;
  bool version = false;
  bool headless = false;
  TOutput output = TOutput::Log;
  bool whatIf = false;        // with --csv: the what-if rows instead of the bars
  std::string pngPath;        // empty: no PNG
  std::string screenshotPath; // the window's image after its runs; empty: the window stays
  int width = 903;            // of the PNG
  int height = 480;
  // The environment's password first, then those of --password and --password-file in order.
  std::vector<std::string> passwords;
  std::vector<std::string> files; // data files, as given
  // Not an option: the program sets it when standard error is a terminal, and the headless
  // run then shows each file's progress there.
  bool progress = false;
};

// A command line that cannot be used; its message says why. Exit status 2.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name; environmentPassword is the value of
// ToolPasswordVariable (empty or missing: none). --password-file F reads F's first line,
// without its line end, as a password. Raises TUsageError for an unknown option, a missing
// or malformed option value, a password file that cannot be read or holds no line,
// --json/--csv/--png without --headless, --json with --csv, --what-if without --csv,
// --size without --png, --screenshot with --headless, or --headless or --screenshot
// without files.
TToolOptions ParseToolArguments(const std::vector<std::string> &arguments,
                                const std::optional<std::string> &environmentPassword = std::nullopt);

// The texts of --help and --version, each ending in a newline.
std::string ToolHelpText();
std::string ToolVersionText();

} // namespace nexora
